// molvard paths end to end: the same bytes as the console's "Fichier : "
// lines for every line the console accepts, and the bad lines, --keep-going,
// --with-input, --ids, the layout options and the exit statuses.
// MOLVARD_PROGRAM and QUEMBRANT_PROGRAM in the environment point the tests
// at other builds (whitespace-separated, e.g. under Wine).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

std::vector<std::string> molvard_command() {
  return command_from_environment("MOLVARD_PROGRAM", MOLVARD_DEFAULT_PROGRAM);
}

RunResult molvard(const std::vector<std::string>& args, const std::string& input) {
  RunOptions options;
  options.command = molvard_command();
  options.command.insert(options.command.end(), args.begin(), args.end());
  options.input = input;
  return run_program(options);
}

// The paths the console prints for LINES ("ra dec" each), in order.
std::string console_paths(const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  input += "999\n";
  const RunResult r = run_program(input);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string paths;
  const std::string mark = "Fichier : ";
  for (std::size_t at = r.out.find(mark); at != std::string::npos; at = r.out.find(mark, at)) {
    at += mark.size();
    const std::size_t end = r.out.find("\r\n", at);
    paths += r.out.substr(at, end - at) + "\n";
  }
  return paths;
}

// Lines the console accepts: random positions in the store and around it,
// the quirk cells, the polar thresholds, positions outside the store, the
// last quarter count in int64, the console's number syntax.
std::vector<std::string> accepted_lines() {
  std::vector<std::string> lines = {"3.25 0",
                                    "0 81.5",
                                    "0 -81.5",
                                    "359.99999999999994 10",
                                    "0 -0.0",
                                    "0 -4.45e-322",
                                    "0 -4.5e-322",
                                    "0 88",
                                    "0 87.99999999999999",
                                    "0 89",
                                    "200 -90",
                                    "360 10",
                                    "999.5 -45.6",
                                    "10 100",
                                    "2.3e18 0",
                                    "-1e17 -1e3",
                                    "-.5 -.5",
                                    "1e+ 2E-",
                                    ". -e5",
                                    "+10.3 +45.6",
                                    "  10.3\t45.6  ",
                                    "1E2 5e-1",
                                    "-720.125 1e-3",
                                    "0.1 -0.1"};
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> ra(-20.0, 380.0), dec(-92.0, 92.0);
  std::uniform_int_distribution<int> digits(0, 9);
  for (int i = 0; i < 20000; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %.*f", digits(gen), ra(gen), digits(gen), dec(gen));
    lines.push_back(text);
  }
  return lines;
}

TEST(MolvardPaths, TheConsolesPathsByteForByte) {
  const std::vector<std::string> lines = accepted_lines();
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  const RunResult r = molvard({"paths"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, console_paths(lines));
}

const std::string ROOT = R"(G:\MOLVARD\)";
const std::string P1 = ROOT + R"(N45.50\10.25N45.50.RADX)"
                              "\n";  // 10.3 45.6
const std::string P2 = ROOT + R"(S0.00\20.00S0.00.RADX)"
                              "\n";  // 20 -0.1

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string input;
  std::string out;  // standard output, exactly
  int status;
  std::vector<std::string> errs;  // each a part of standard error; none: it is empty
};

// clang-format off
const Case CASES[] = {
    // Lines skipped: blank, comments, a header of words first; line ends.
    {"header, comment, blank lines", {"paths"}, "ra,dec\n# x\n\n10.3,45.6\n  \n20 -0.1\n", P1 + P2, 0, {}},
    {"a quoted CSV header", {"paths"}, "\"ra\",\"dec\"\n10.3 45.6\n", P1, 0, {}},
    {"CR LF line ends, no end on the last", {"paths"}, "10.3 45.6\r\n20 -0.1", P1 + P2, 0, {}},
    {"standard input as -", {"paths", "-"}, "10.3 45.6\n", P1, 0, {}},
    // A bad line ends the run after the lines before it, status 1.
    {"not a number", {"paths"}, "10.3 45.6\nabc 5\n20 -0.1\n", P1, 1, {"line 2: 'abc' is not a number"}},
    {"a header after the first line", {"paths"}, "10.3 45.6\nra dec\n", P1, 1, {"line 2: 'ra'"}},
    {"line numbers count every line", {"paths"}, "# x\n\n10.3 45.6\n1 2 3\n", P1, 1, {"line 4: a right ascension and a declination"}},
    {"one number", {"paths"}, "10.3\n", "", 1, {"line 1:"}},
    {"two commas", {"paths"}, "10.3,,45.6\n", "", 1, {"line 1:"}},
    {"a NaN: the console traps", {"paths"}, "10.3 45.6\nnan 0\n", P1, 1, {"line 2: the console stops on a floating-point trap"}},
    // --keep-going: an empty line for each bad line, the count at the end.
    {"keep going", {"paths", "--keep-going"}, "10.3 45.6\nabc 5\n0 inf\n3e18 0\n1e308 1\n20 -0.1\n",
     P1 + "\n\n\n\n" + P2, 1, {"line 2:", "line 3:", "line 4:", "line 5:", "4 bad lines"}},
    {"keep going, nothing bad", {"paths", "--keep-going"}, "10.3 45.6\n", P1, 0, {}},
    // --with-input and --ids, the layout options.
    {"with input", {"paths", "--with-input"}, "10.3,45.6\n 2e1\t-.1\n",
     "10.3,45.6," + P1 + "2e1,-.1," + P2, 0, {}},
    {"ids: first, last, outside the store", {"paths", "--ids"}, "0 -90\n0 90\n400 0\n359.99999999999994 -0\n",
     "0\n1013769\n-1\n508324\n", 0, {}},
    {"ids with input", {"paths", "--ids", "--with-input"}, "0 90\n", "0,90,1013769\n", 0, {}},
    {"another root and separator", {"--root", "/srv/molvard", "--separator", "/", "paths"}, "10.3 45.6\n0 -88\n",
     "/srv/molvard/N45.50/10.25N45.50.RADX\n/srv/molvard/poles/S88.00.RADX\n", 0, {}},
    // Usage errors.
    {"a file that cannot be opened", {"paths", "/nonexistent/positions.txt"}, "", "", 2, {"cannot read '/nonexistent/positions.txt': no such file"}},
    {"JSON is not written, the refusal is", {"--json", "paths"}, "10.3 45.6\n",
     "{\"error\":\"paths writes lines, not JSON: leave out --json\"}\n", 2, {"--json"}},
    {"an unknown option", {"paths", "--fast"}, "", "", 2, {"--fast"}},
};
// clang-format on

TEST(MolvardPaths, LinesOptionsAndStatuses) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    const RunResult r = molvard(c.args, c.input);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.errs.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("molvard: ", 0), 0u) << r.err;
    }
    for (const std::string& e : c.errs) EXPECT_NE(r.err.find(e), std::string::npos) << r.err;
  }
}

// A file named on the command line, with a line longer than the block the
// input is read in: that line is bad, the lines around it are read.
TEST(MolvardPaths, FileWithAnOverlongLine) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("molvard_paths_" + std::to_string(::getpid()));
  {
    std::ofstream out(file, std::ios::binary);
    out << "10.3 45.6\n" << std::string(300000, '1') << " 5\n20 -0.1\n";
  }
  const RunResult r = molvard({"paths", "--keep-going", file.string()}, "");
  std::filesystem::remove(file);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, P1 + "\n" + P2);
  EXPECT_NE(r.err.find("molvard: line 2: the line is longer than"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 bad line"), std::string::npos) << r.err;
}

}  // namespace
