// The columns of a catalogue's positions, and their numbers.
#include "engine/columns.h"

#include "engine/error.h"
#include "numbers/number_parser.h"

namespace engine {

namespace {

// Finds the two position columns in a header and reads the numbers in their fields. choose_columns
// calls pick once for each column; pick turns an option or a default name into one index, or
// throws a usage Error that lists the header through name_list. read_degrees works apart from
// these, on one field's text.
bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded, whatever the locale; other bytes must be equal.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// FLAG: the command line's option ("--ra"); FALLBACK also Python's keyword.
std::size_t pick(const std::vector<std::string>& names, const std::string& option,
                 const char* fallback, const char* flag) {
  const std::string give = std::string("give ") + flag + " NAME (in Python, " + fallback + "=NAME)";
  std::vector<std::size_t> found;
  // An exact match wins over one that ignores case: with columns RA and ra, the option ra picks
  // the second alone. Without an option both match the default name, which is refused below as
  // ambiguous.
  if (!option.empty()) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == option) found.push_back(i);
  }
  if (found.empty()) {
    const std::string wanted = option.empty() ? fallback : option;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (same_ignoring_case(names[i], wanted)) found.push_back(i);
  }
  if (found.empty()) {
    std::string text =
        (option.empty() ? std::string("no column is named ") + fallback + " (case ignored); " + give
                        : std::string(flag) + " " + quoted(option) + ": no such column") +
        "; the header's columns are " + name_list(names);
    // A carriage return inside a name: the header ran on past its line.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].find('\r') == std::string::npos) continue;
      text += "\nColumn " + std::to_string(i + 1) +
              " holds a carriage return (CR): the header ran on past the end of its line. The "
              "file may end its lines with CR alone; make them LF or CRLF (tr '\\r' '\\n')";
      break;
    }
    throw Error(ErrorKind::usage, text);
  }
  // Reached also with an exact option, when the header holds the same name twice.
  if (found.size() > 1) {
    std::vector<std::string> matched;
    for (std::size_t i : found) matched.push_back(names[i]);
    throw Error(ErrorKind::usage, std::string(flag) + ": " + std::to_string(found.size()) +
                                      " columns match (" + name_list(matched) + "); " + give +
                                      " exactly; the header's columns are " + name_list(names));
  }
  return found[0];
}

// The cast keeps bytes from 0x80 up from counting as blanks where char is signed.
bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string name_list(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) {
    // quoted adds two quote marks, so text is empty only before the first name, even if that name
    // is empty.
    if (!text.empty()) text += ", ";
    text += quoted(n);
  }
  return text;
}

ColumnChoice choose_columns(const std::vector<std::string>& names, const std::string& ra_option,
                            const std::string& dec_option) {
  ColumnChoice c;
  c.ra = pick(names, ra_option, "ra", "--ra");
  c.dec = pick(names, dec_option, "dec", "--dec");
  // Each pick knows nothing of the other, so both options can lead to one column.
  if (c.ra == c.dec) {
    throw Error(ErrorKind::usage, "--ra and --dec name the same column " + quoted(names[c.ra]) +
                                      "; the header's columns are " + name_list(names));
  }
  c.ra_name = names[c.ra];
  c.dec_name = names[c.dec];
  return c;
}

bool read_degrees(std::string_view field, double& value) {
  const char* p = field.data();
  const char* e = p + field.size();
  while (p < e && is_blank(*p)) ++p;
  while (e > p && is_blank(e[-1])) --e;
  if (p == e) return false;
  // The common form where it lies, else the full reader: the same value for
  // the same text.
  double v;
  // Stopping anywhere before e means the fast parser did not take the whole text, so its v is
  // dropped and the full reader starts again from p.
  if (parse_plain_number(p, e, v) != e) {
    for (const char* q = p; q < e; ++q)
      if (is_blank(*q)) return false;  // two tokens
    if (!parse_number(p, static_cast<std::size_t>(e - p), v)) return false;
  }
  // Assigned only on success; on false the caller's value is unchanged.
  value = v;
  return true;
}

}  // namespace engine
