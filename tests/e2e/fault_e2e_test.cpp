// The program under hostile conditions: broken standard streams, overlong
// tokens, a very long session, a trap deep in a call chain. Every run must
// end either with status 0 after 999 or with status 217 and one well-formed
// report, never by a signal and never hanging.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "program_runner.h"
#include "report_matcher.h"
#include "tiles/quembrant.h"

namespace {

const std::string BANNER = "Test de la fonction Quembrant\r\nTapez 999 pour sortir...\r\n\r\n";
const std::string RA_PROMPT = "R.A. (degre) : ";
const std::string DEC_PROMPT = "Dec. (degre) : ";

// One answered position, as standard output shows it.
std::string position(double ra, double dec) {
  const double pi = 3.141592653589793;
  return RA_PROMPT + DEC_PROMPT + "Fichier : " + Quembrant(ra / 180.0 * pi, dec / 180.0 * pi) +
         "\r\n";
}

// Where two long texts first differ, with a little context, instead of
// printing both.
std::string first_difference(const std::string& got, const std::string& expected) {
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  if (at == got.size() && at == expected.size()) return "";
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(at) + "\n got: " + got.substr(from, 80) +
         "\n expected: " + expected.substr(from, 80);
}

struct Fault {
  const char* what;
  RunOptions options;
  std::string out;                     // standard output, exactly
  std::string error;                   // the report's error line; empty: standard error closed
  const char* wine_differs = nullptr;  // why Wine cannot show this case, if it cannot
};

// Windows reports a write to a pipe without reader as ERROR_NO_DATA (232),
// as the Linux program does for EPIPE; Wine does not.
constexpr const char* WINE_PIPE_WITHOUT_READER =
    "Wine reports a write to a pipe without reader as ERROR_PIPE_NOT_CONNECTED (233)";

std::vector<Fault> faults() {
  std::vector<Fault> f;
  RunOptions o;

  o = {};
  o.input = "10 20\n999\n";
  o.close_stdout = true;
  f.push_back(
      {"standard output closed: the banner fails", o, "", "EInOutError: Invalid file handle"});

  o = {};
  o.close_stdin = true;
  f.push_back({"standard input closed: the first read fails", o, BANNER + RA_PROMPT,
               "EInOutError: Invalid file handle",
               "Wine hands a closed descriptor 0 to the program as a handle to something else, "
               "whose ReadFile fails with ERROR_INVALID_FUNCTION (1)"});

  o = {};
  o.stdin_file = ".";
  f.push_back({"standard input a directory", o, BANNER + RA_PROMPT, "EInOutError: Access denied",
               "Wine's ReadFile on a directory fails with ERROR_INVALID_FUNCTION (1)"});

  o = {};
  o.input = "abc\n";
  o.close_stderr = true;
  f.push_back({"standard error closed during a failed read", o, BANNER + RA_PROMPT, ""});

  o = {};
  o.input = "Inf 0\n";
  o.close_stderr = true;
  f.push_back({"standard error closed during a trap: Fichier still comes out", o,
               BANNER + RA_PROMPT + DEC_PROMPT + "Fichier : ", ""});

  o = {};
  o.input = "10 20\n999\n";
  o.stdout_reader_gone = true;
  f.push_back({"the reader of standard output gone from the start", o, "",
               "EInOutError: Unknown Run-Time error : 232", WINE_PIPE_WITHOUT_READER});

  o = {};
  o.input = "10 20\n999\n";
  o.stdout_reader_leaves_after = (BANNER + RA_PROMPT).size();
  f.push_back({"the reader of standard output leaves after the first prompt", o, BANNER + RA_PROMPT,
               "EInOutError: Unknown Run-Time error : 232", WINE_PIPE_WITHOUT_READER});
  return f;
}

TEST(FaultMatrix, BrokenStandardStreamsEndInTheReport) {
  for (const Fault& f : faults()) {
    SCOPED_TRACE(f.what);
    if (f.wine_differs != nullptr && under_wine()) {
      std::printf("[ SKIPPED  ] under Wine: %s: %s\n", f.what, f.wine_differs);
      continue;
    }
    const RunResult r = run_program(f.options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 217);
    EXPECT_EQ(r.out, f.out);
    if (f.error.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(IsReport(r.err, f.error));
    }
  }
}

TEST(LongTokens, SplitEvery255Bytes) {
  // 10,000 bytes: 39 pieces of 255 ("0...0" then a digit) and 55 more, so
  // 40 numbers: 0 1 2 ... 9 0 1 ... 8 7, answered as 20 positions.
  std::string long_token;
  std::string expected = BANNER;
  std::vector<double> numbers;
  for (int i = 0; i < 39; ++i) {
    long_token += std::string(254, '0') + static_cast<char>('0' + i % 10);
    numbers.push_back(i % 10);
  }
  long_token += std::string(54, '0') + "7";
  numbers.push_back(7);
  ASSERT_EQ(long_token.size(), 10000u);
  for (std::size_t i = 0; i < numbers.size(); i += 2)
    expected += position(numbers[i], numbers[i + 1]);
  expected += RA_PROMPT;

  struct Case {
    const char* what;
    std::string input;
    std::string out;
    std::string error;
  };
  const Case cases[] = {
      {"255 bytes: one token", std::string(252, '0') + "1.5 -2 999\n",
       BANNER + position(1.5, -2) + RA_PROMPT, ""},
      {"256 bytes: 255, then the last byte", std::string(255, '0') + "7 999\n",
       BANNER + position(0, 7) + RA_PROMPT, ""},
      {"256 bytes: a minus sign and zeros, then a digit", "-" + std::string(254, '0') + "5 999",
       BANNER + position(-0.0, 5) + RA_PROMPT, ""},
      {"10,000 bytes: 40 numbers", long_token + " 999\r\n", expected, ""},
      {"10,000 bytes of letters: the first piece fails", std::string(10000, 'x') + "\n",
       BANNER + RA_PROMPT, "EInOutError: Invalid input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_program(c.input);
    EXPECT_EQ(r.out, c.out) << first_difference(r.out, c.out);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 217);
      EXPECT_TRUE(IsReport(r.err, c.error));
    }
  }
}

TEST(LongSession, AMillionPositionsThroughAPipe) {
  // Positions in every notation the reader takes, separated by every kind of
  // blank; standard output compared byte for byte with the paths Quembrant
  // gives for the values the C library reads from the same texts.
  const int count = under_wine() ? 10000 : 1000000;
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> ra_range(-400.0, 800.0);  // never 999
  std::uniform_real_distribution<double> dec_range(-95.0, 95.0);
  const char* const formats[] = {"%.17g", "%.3f", "%.0f", "%.6e", "%+.2f", "%.9g"};
  const char* const blanks[] = {" ", "\n", "\r\n", "\t", "  \r\n\r\n"};
  std::string input;
  std::string expected = BANNER;
  input.reserve(static_cast<std::size_t>(count) * 48);
  expected.reserve(static_cast<std::size_t>(count) * 80);
  char text[64];
  for (int i = 0; i < count; ++i) {
    double values[2] = {ra_range(random), dec_range(random)};
    for (double& v : values) {
      std::snprintf(text, sizeof text, formats[random() % 6], v);
      v = std::strtod(text, nullptr);
      input += text;
      input += blanks[random() % 5];
    }
    expected += position(values[0], values[1]);
  }
  input += "999\r\n";
  expected += RA_PROMPT;

  const RunResult r = run_program(input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == expected) << first_difference(r.out, expected);
}

TEST(DeepTrap, TheTraceStopsAt16ReturnAddresses) {
  // A division by zero under some forty frames of the program's own code:
  // the detection address and exactly 16 return addresses, all with lines.
  RunOptions options;
  options.command = {QUEMBRANT_DEEP_TRAP_PROGRAM};
  const RunResult r = run_program(options);
  EXPECT_EQ(r.status, 217);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(IsReport(r.err, "EZeroDivide: Floating point division by zero"));
  EXPECT_EQ(TraceLines(r.err), 17u);
  std::size_t with_line = 0;
  for (std::size_t at = r.err.find(" of tests/e2e/deep_trap.cpp\r\n"); at != std::string::npos;
       at = r.err.find(" of tests/e2e/deep_trap.cpp\r\n", at + 1))
    ++with_line;
  EXPECT_EQ(with_line, 17u) << r.err;
}

}  // namespace
