// Lines of a file of positions.
#include "position_lines.h"

#include "numbers/number_parser.h"

namespace molvard {

namespace {

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

const char* skip_blanks(const char* p, const char* end) {
  while (p != end && is_blank(*p)) ++p;
  return p;
}

// End of the field at P: the first blank or comma.
const char* field_end(const char* p, const char* end) {
  while (p != end && !is_blank(*p) && *p != ',') ++p;
  return p;
}

// The number in [P, E), read as the console reads a token: by the full
// reader, or the plain form where it lies. Both give the same value for the
// same text.
bool read_number(const char* p, const char* e, double& value) {
  if (parse_plain_number(p, e, value) == e) return true;
  return parse_number(p, static_cast<std::size_t>(e - p), value);
}

bool starts_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '"';
}

// True when every field of the line starts like a word.
bool all_words(const char* p, const char* end) {
  bool any = false;
  for (p = skip_blanks(p, end); p != end; p = skip_blanks(p, end)) {
    if (*p == ',') {
      ++p;
      continue;
    }
    if (!starts_word(*p)) return false;
    any = true;
    p = field_end(p, end);
  }
  return any;
}

constexpr const char* TWO_NUMBERS =
    "a right ascension and a declination are needed, separated by blanks or one comma";

}  // namespace

PositionLine read_position_line(const char* begin, const char* end, bool first) {
  PositionLine line;
  line.kind = PositionLine::skipped;
  const char* p = skip_blanks(begin, end);
  if (p == end || *p == '#') return line;

  // The common line: two short numbers, blanks between them and after them.
  // Each is read where it lies and stops at the blank after it (the byte at
  // END is one).
  const char* const ra_stop = parse_short_number(p, end + 1, line.ra);
  if (ra_stop != nullptr && ra_stop != end) {
    const char* const dec_begin = skip_blanks(ra_stop, end);
    const char* const dec_stop =
        dec_begin == end ? nullptr : parse_short_number(dec_begin, end + 1, line.dec);
    if (dec_stop != nullptr && skip_blanks(dec_stop, end) == end) {
      line.kind = PositionLine::position;
      line.ra_text = std::string_view(p, static_cast<std::size_t>(ra_stop - p));
      line.dec_text = std::string_view(dec_begin, static_cast<std::size_t>(dec_stop - dec_begin));
      return line;
    }
  }

  // Two fields, blanks or one comma between them, nothing after.
  const char* const ra_begin = p;
  const char* const ra_end = field_end(p, end);
  p = skip_blanks(ra_end, end);
  if (p != end && *p == ',') p = skip_blanks(p + 1, end);
  const char* const dec_begin = p;
  const char* const dec_end = field_end(p, end);
  const bool two_fields =
      ra_end != ra_begin && dec_end != dec_begin && skip_blanks(dec_end, end) == end;

  line.kind = PositionLine::bad;
  if (two_fields) {
    line.ra_text = std::string_view(ra_begin, static_cast<std::size_t>(ra_end - ra_begin));
    line.dec_text = std::string_view(dec_begin, static_cast<std::size_t>(dec_end - dec_begin));
    const bool ra_read = read_number(ra_begin, ra_end, line.ra);
    const bool dec_read = ra_read && read_number(dec_begin, dec_end, line.dec);
    if (ra_read && dec_read) {
      line.kind = PositionLine::position;
      return line;
    }
    line.error = "is not a number in the console's syntax";
    line.bad_field = ra_read ? line.dec_text : line.ra_text;
  } else {
    line.error = TWO_NUMBERS;
  }
  if (first && all_words(begin, end)) {
    line = PositionLine();
    line.kind = PositionLine::header;
  }
  return line;
}

}  // namespace molvard
