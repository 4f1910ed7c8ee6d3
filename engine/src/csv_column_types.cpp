// The column types of a CSV file, read through once.
#include <cstring>

#include "engine/bytes.h"
#include "engine/column_types.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/partition.h"

namespace engine {

// Reads a CSV input piece by piece and reports each header column's type, longest value and number
// of empty fields. Once read_header has the header, scan_row finds each row and add_row_types
// folds it into stats. A row cut off by the end of the buffer waits for the next piece, and a bad
// row throws a data Error with its line.
std::vector<ColumnInfo> csv_column_types(const std::string& name) {
  auto in = open_input(name);
  constexpr std::size_t PIECE = std::size_t{1} << 20;
  Bytes buffer;
  std::size_t used = 0;  // bytes of buffer not yet taken
  bool at_end = false;
  auto more = [&] {
    if (buffer.size() < used + PIECE) buffer.resize(used + PIECE);
    const std::size_t n = read_input(*in, std::span<char>(buffer.data() + used, PIECE));
    used += n;
    // Only a read of no bytes marks the end; a short one does not.
    at_end = n == 0;
  };
  InputHeader header;
  for (more(); !read_header(std::span<const char>(buffer.data(), used), at_end, name, header);)
    more();
  std::uint64_t line = header.lines + 1;
  std::vector<ColumnStats> stats(header.names.size());
  std::size_t start = header.consumed;
  for (;;) {
    const char* p = buffer.data() + start;
    const char* const end = buffer.data() + used;
    while (p < end) {
      // No field has the index SIZE_MAX, so scan_row picks out no field's text.
      const RowScan s = scan_row(p, end, at_end, SIZE_MAX, SIZE_MAX);
      if (s.status == RowStatus::incomplete) break;
      if (s.status != RowStatus::ok)
        throw Error(ErrorKind::data,
                    name + ":" + std::to_string(line) + ": " + row_status_text(s.status));
      if (!is_blank_line(p, s, header.names.size())) {
        if (s.fields != header.names.size())
          throw Error(ErrorKind::data,
                      name + ":" + std::to_string(line) + ": " + std::to_string(s.fields) +
                          " fields where the header has " + std::to_string(header.names.size()));
        add_row_types(stats, p, s.row_end, ValuePlace{0, line});
      }
      line += s.line_ends;
      p = s.next;
    }
    const std::size_t rest = static_cast<std::size_t>(end - p);
    if (at_end) break;
    if (rest > MAX_ROW_BYTES + 2)
      throw Error(ErrorKind::data, name + ":" + std::to_string(line) + ": a row longer than " +
                                       std::to_string(MAX_ROW_BYTES) + " bytes");
    // The rest may overlap its new place. It moves before more(), whose resize can move the
    // buffer, so p and end are taken afresh each round.
    std::memmove(buffer.data(), p, rest);
    used = rest;
    start = 0;
    more();
  }
  std::vector<ColumnInfo> infos;
  for (std::size_t k = 0; k < header.names.size(); ++k)
    infos.push_back(
        ColumnInfo{header.names[k], column_type(stats[k]), stats[k].longest, stats[k].nulls});
  return infos;
}

}  // namespace engine
