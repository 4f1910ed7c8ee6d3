/*
 * Cuts a report into lines, then consumes the expected parts of each from the front of a view.
 * IsReport checks line ends and line count before it indexes any line, then the contents from top
 * to bottom, and stops at the first mismatch with a message that shows it. TraceLines shares the
 * splitting but checks no form, so its count means something only for a report that IsReport
 * accepts.
 */
#include "report_matcher.h"

#include <string_view>
#include <vector>

namespace {

// Cuts TEXT at each LF and drops one CR before it. A final LF opens no further line: "a\r\n\r\n"
// gives "a" and "". Empty text gives no lines and leaves ALL_CRLF true.
std::vector<std::string> split_lines(const std::string& text, bool& all_crlf) {
  std::vector<std::string> lines;
  all_crlf = true;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      all_crlf = false;
      lines.push_back(text.substr(start));
      break;
    }
    // When lf == start, the byte before is the previous line's LF or lies outside the text, so it
    // is not looked at.
    if (lf == start || text[lf - 1] != '\r') all_crlf = false;
    lines.push_back(text.substr(start, lf - start - (lf > start && text[lf - 1] == '\r')));
    start = lf + 1;
  }
  return lines;
}

// Consumes PREFIX at the front of TEXT.
bool take(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Consumes "$" and sixteen upper-case hexadecimal digits, into ADDRESS.
bool take_address(std::string_view& text, std::string& address) {
  // A failure can leave TEXT without its "$"; callers then give up on the whole line.
  if (!take(text, "$") || text.size() < 16) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  address = text.substr(0, 16);
  text.remove_prefix(16);
  return true;
}

// "  $ADDRESS", then optionally " line N of FILE" (N from 1, FILE without
// blanks).
bool is_trace_line(std::string_view line, std::string& address) {
  if (!take(line, "  ") || !take_address(line, address)) return false;
  if (line.empty()) return true;
  if (!take(line, " line ") || line.empty() || line[0] < '1' || line[0] > '9') return false;
  while (!line.empty() && line[0] >= '0' && line[0] <= '9') line.remove_prefix(1);
  return take(line, " of ") && !line.empty() && line.find(' ') == std::string_view::npos;
}

}  // namespace

testing::AssertionResult IsReport(const std::string& report, const std::string& error_line) {
  bool all_crlf = false;
  const std::vector<std::string> lines = split_lines(report, all_crlf);
  if (!all_crlf)
    return testing::AssertionFailure() << "a line does not end with CR LF:\n" << report;
  // Three lines are not trace lines, so 4 to 20 lines mean 1 to 17 trace lines.
  if (lines.size() < 4 || lines.size() > 20)
    return testing::AssertionFailure() << lines.size() << " lines:\n" << report;

  std::string detected;
  std::string_view header = lines[0];
  if (!take(header, "An unhandled exception occurred at ") || !take_address(header, detected) ||
      header != ":")
    return testing::AssertionFailure() << "header: " << lines[0];
  if (lines[1] != error_line)
    return testing::AssertionFailure()
           << "error line: '" << lines[1] << "', expected '" << error_line << "'";
  // With at least four lines, i == 2 is always reached, so the header's address is always
  // compared. The last line is left for the check after the loop.
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    std::string address;
    if (!is_trace_line(lines[i], address))
      return testing::AssertionFailure() << "trace line " << i << ": " << lines[i];
    if (i == 2 && address != detected)
      return testing::AssertionFailure() << "first trace line is not the detection address";
  }
  if (!lines.back().empty()) return testing::AssertionFailure() << "no final empty line";
  return testing::AssertionSuccess();
}

std::size_t TraceLines(const std::string& report) {
  bool all_crlf = false;
  const std::vector<std::string> lines = split_lines(report, all_crlf);
  // Four lines give 1; below three, the unsigned subtraction would wrap.
  return lines.size() < 3 ? 0 : lines.size() - 3;
}
