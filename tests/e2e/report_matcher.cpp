#include "report_matcher.h"

#include <regex>
#include <vector>

namespace {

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
    if (lf == start || text[lf - 1] != '\r') all_crlf = false;
    lines.push_back(text.substr(start, lf - start - (lf > start && text[lf - 1] == '\r')));
    start = lf + 1;
  }
  return lines;
}

}  // namespace

testing::AssertionResult IsReport(const std::string& report, const std::string& error_line) {
  bool all_crlf = false;
  const std::vector<std::string> lines = split_lines(report, all_crlf);
  if (!all_crlf)
    return testing::AssertionFailure() << "a line does not end with CR LF:\n" << report;
  if (lines.size() < 4 || lines.size() > 20)
    return testing::AssertionFailure() << lines.size() << " lines:\n" << report;

  static const std::regex header("An unhandled exception occurred at \\$([0-9A-F]{16}):");
  static const std::regex trace("  \\$([0-9A-F]{16})( line [1-9][0-9]* of [^ ]+)?");
  std::smatch m;
  if (!std::regex_match(lines[0], m, header))
    return testing::AssertionFailure() << "header: " << lines[0];
  const std::string detected = m[1];
  if (lines[1] != error_line)
    return testing::AssertionFailure()
           << "error line: '" << lines[1] << "', expected '" << error_line << "'";
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    if (!std::regex_match(lines[i], m, trace))
      return testing::AssertionFailure() << "trace line " << i << ": " << lines[i];
    if (i == 2 && m[1] != detected)
      return testing::AssertionFailure() << "first trace line is not the detection address";
  }
  if (!lines.back().empty()) return testing::AssertionFailure() << "no final empty line";
  return testing::AssertionSuccess();
}

std::size_t TraceLines(const std::string& report) {
  bool all_crlf = false;
  const std::vector<std::string> lines = split_lines(report, all_crlf);
  return lines.size() < 3 ? 0 : lines.size() - 3;
}
