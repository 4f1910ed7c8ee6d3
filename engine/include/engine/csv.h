// Rows of a CSV file as RFC 4180 writes them: fields separated by commas,
// double-quoted fields that may hold commas, line breaks and quotes written
// twice (""), rows ending in CR LF or LF.
#ifndef ENGINE_CSV_H
#define ENGINE_CSV_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class RowStatus {
  ok,
  incomplete,          // the bytes end inside the row and more may follow
  unterminated_quote,  // the input ends inside a quoted field
  quote_in_field,      // a quote inside a field that does not start with one
  text_after_quote,    // a quoted field followed by something else than , or a line end
};

// A short English text for a status other than ok and incomplete.
const char* row_status_text(RowStatus s);

// One row scanned.
//   row_end    end of the row's bytes, its line end excluded
//   next       start of the next row (past the line end)
//   fields     number of fields
//   line_ends  line feeds from the row's start to next (quoted ones too)
//   a, b       content of the fields numbered want_a and want_b (from 0),
//              quotes taken off (a "" inside stays as it is); empty when
//              the row has no such field
struct RowScan {
  RowStatus status;
  const char* row_end;
  const char* next;
  std::size_t fields;
  std::size_t line_ends;
  std::string_view a, b;
};

// True for a blank line, scanned by S from P: nothing between two line ends
// (outside quotes), in a catalogue of FIELDS columns. A blank line holds no
// row when there are two columns or more (one field could be an empty
// value); readers skip it and count its line.
inline bool is_blank_line(const char* p, const RowScan& s, std::size_t fields) {
  return fields >= 2 && s.status == RowStatus::ok && s.row_end == p && s.fields == 1;
}

// Scans the row that starts at P, never reading at or past END.
//
// Given:
//   p, end          the bytes; P is the start of a row
//   at_end          true when END is the end of the input: a last row
//                   without a line end is a row, and an open quote there is
//                   unterminated
//   want_a, want_b  fields whose content to return
// Returned (function value):
//                   the scan. For a status other than ok and incomplete,
//                   row_end and next are still set: the row is taken to end
//                   at the first line feed after P with an even number of
//                   quotes between (see next_row_start), so that a bad row
//                   can be set aside and the next one read.
//
// Notes:
// 1) Line ends are LF and CR LF. A CR not followed by LF is a byte of the
//    field, inside quotes or not (never the end of a row).
// 2) The row's bytes are [p, row_end): a caller that writes them with LF
//    after gives the row byte for byte, only its line end made LF.
RowScan scan_row(const char* p, const char* end, bool at_end, std::size_t want_a,
                 std::size_t want_b);

// The same scan, a byte at a time: scan_row reads the common rows by their
// commas, quotes and line ends found 64 bytes at a time, and leaves every
// other row to this one; the two agree on every input.
RowScan scan_row_bytewise(const char* p, const char* end, bool at_end, std::size_t want_a,
                          std::size_t want_b);

// A field of a row: its bytes [begin, end), quotes taken off; DOUBLED
// when it holds doubled quotes, each of which stands for one.
struct FieldSpan {
  const char* begin;
  const char* end;
  bool doubled;
  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
};

// scan_row, and every field of the row in FIELDS (for a row of status ok:
// s.fields of them), from the one reading of the row.
RowScan scan_row_fields(const char* p, const char* end, bool at_end, std::size_t want_a,
                        std::size_t want_b, std::vector<FieldSpan>& fields);

// The start of the row after the one that starts at P: the byte after the
// first line feed with an even number of quotes between P and it. Returns
// nullptr when there is none before END. This is where scan_row ends a row
// that is well formed, so it finds rows without reading their fields.
const char* next_row_start(const char* p, const char* end);

// The last row start in (P, END]: the byte after the last line feed of
// [p, end) with an even number of quotes before it, counting from P (a row
// start). Returns P when there is none.
const char* last_row_start(const char* p, const char* end);

// The quotes in [p, end).
std::size_t count_quotes(const char* p, const char* end);

// Line feeds in [p, end).
std::size_t count_line_feeds(const char* p, const char* end);

// The fields of a well-formed row [p, row_end), quotes taken off and ""
// made ".
std::vector<std::string> row_fields(const char* p, const char* row_end);

}  // namespace engine

#endif
