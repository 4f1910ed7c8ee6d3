// The console program end to end: standard input in, standard output,
// standard error and the exit status out, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"
#include "report_matcher.h"

namespace {

// Runs the program once per scripted input and compares what comes out with literal expectations
// built from the strings below. The session table covers normal endings, failed reads and
// floating-point traps. Two further tests send standard output to a full device and look inside
// the trace of a trap report. They share the error texts, so a change of wording in the program
// has to be made here too.
const std::string BANNER = "Test de la fonction Quembrant\r\nTapez 999 pour sortir...\r\n\r\n";
const std::string RA_PROMPT = "R.A. (degre) : ";
const std::string DEC_PROMPT = "Dec. (degre) : ";
const std::string INVALID_INPUT = "EInOutError: Invalid input";
const std::string INVALID_OP = "EInvalidOp: Invalid floating point operation";
const std::string OVERFLOW_REPORT = "EOverflow: Floating point overflow";

// Gives the complete line for an answered position. Rows that trap inside Quembrant spell out the
// bare label "Fichier : " instead, because no path or line end follows it there.
std::string result_line(const std::string& path) { return "Fichier : " + path + "\r\n"; }

struct Session {
  const char* what;
  std::string input;
  // Typed input is not part of this text, so prompts run together: "10 20 999" on any line layout
  // gives both prompts, the result line, then one more R.A. prompt, at which 999 is read.
  std::string out;  // standard output, exactly
  // In this table 0 goes with a session ended by 999, and 217 with a failed read or a trap.
  int status;
  std::string error;  // the report's error line; empty: nothing on stderr
};

// clang-format off
const Session SESSIONS[] = {
    {"one position, then 999",
     "10.3\n45.6\n999\n",
     BANNER + RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\N45.50\10.25N45.50.RADX)") + RA_PROMPT, 0, ""},
    {"999 ends at once",       "999\n",    BANNER + RA_PROMPT, 0, ""},
    {"999.0 ends at once",     "999.0\n",  BANNER + RA_PROMPT, 0, ""},
    {"9.99e2 ends at once",    "9.99e2\n", BANNER + RA_PROMPT, 0, ""},
    {"999 without a line end", "999",      BANNER + RA_PROMPT, 0, ""},
    {"999.5 is a position",
     "999.5\n-45.6\n999\n",
     BANNER + RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\S45.50\999.50S45.50.RADX)") + RA_PROMPT, 0, ""},
    {"one line answers both prompts",
     "10.3 45.6\r\n3.25 88.3\r\n999\r\n",
     BANNER + RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\N45.50\10.25N45.50.RADX)") +
         RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\poles\N88.25.RADX)") + RA_PROMPT, 0, ""},
    {"quarter-degree round trip: 3.25 lands in 3.00",
     "3.25 -90 999",
     BANNER + RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\poles\S89.RADX)") + RA_PROMPT, 0, ""},
    {"3.25 at the equator",
     "3.25 0 999",
     BANNER + RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\N0.00\3.00N0.00.RADX)") + RA_PROMPT, 0, ""},
    {"the two-line file ends in an extra pass with 0",
     "10\n20\n",
     BANNER + RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\N20.00\10.00N20.00.RADX)") + RA_PROMPT + DEC_PROMPT,
     217, INVALID_INPUT},
    {"end of input at the first prompt", "", BANNER + RA_PROMPT, 217, INVALID_INPUT},
    {"abc",   "abc\n",  BANNER + RA_PROMPT, 217, INVALID_INPUT},
    {"12,5",  "12,5\n", BANNER + RA_PROMPT, 217, INVALID_INPUT},
    {"1e",    "1e\n",   BANNER + RA_PROMPT, 217, INVALID_INPUT},
    {"a bad declination", "10 x\n", BANNER + RA_PROMPT + DEC_PROMPT, 217, INVALID_INPUT},
    {"Ctrl-Z at the first prompt", "\x1a" "10 20\n", BANNER + RA_PROMPT, 217, INVALID_INPUT},
    {"Ctrl-Z right after the right ascension", "10\x1a", BANNER + RA_PROMPT + DEC_PROMPT, 217, INVALID_INPUT},
    {"Nan traps at the comparison with 999", "Nan\n", BANNER + RA_PROMPT, 217, INVALID_OP},
    {"Inf traps inside Quembrant; Fichier comes out after the report",
     "Inf\n0\n", BANNER + RA_PROMPT + DEC_PROMPT + "Fichier : ", 217, INVALID_OP},
    {"a NaN declination traps inside Quembrant",
     "10 nan\n", BANNER + RA_PROMPT + DEC_PROMPT + "Fichier : ", 217, INVALID_OP},
    {"1e308 overflows inside Quembrant",
     "1e308 45\n", BANNER + RA_PROMPT + DEC_PROMPT + "Fichier : ", 217, OVERFLOW_REPORT},
    {"an earlier result stays where it is",
     "1 2 1e308 1\n", BANNER + RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\N2.00\1.00N2.00.RADX)") +
         RA_PROMPT + DEC_PROMPT + "Fichier : ", 217, OVERFLOW_REPORT},
    {"a 256-byte token is split in two: 255 bytes, then the rest",
     std::string(254, '0') + "12 999\n",
     BANNER + RA_PROMPT + DEC_PROMPT + result_line(R"(G:\MOLVARD\N2.00\1.00N2.00.RADX)") + RA_PROMPT, 0, ""},
};
// clang-format on

TEST(ConsoleSession, StandardOutputStatusAndReport) {
  for (const Session& s : SESSIONS) {
    SCOPED_TRACE(s.what);
    // Each row gets a run of its own, so a row that ends in a trap cannot affect the next one.
    const RunResult r = run_program(s.input);
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.status, s.status);
    if (s.error.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(IsReport(r.err, s.error));
    }
  }
}

// The input is a valid session that would otherwise end with status 0, so the 217 comes from the
// output side alone.
TEST(ConsoleSession, StandardOutputOnAFullDisk) {
  RunOptions options;
  options.input = "10 20\n999\n";
  // On Linux this device opens normally and fails every write with ENOSPC, so the error appears
  // when the program writes, not when the stream is set up.
  options.stdout_file = "/dev/full";
  const RunResult r = run_program(options);
  EXPECT_EQ(r.status, 217);
  EXPECT_TRUE(IsReport(r.err, "EInOutError: Disk Full"));
}

TEST(ConsoleSession, TrapReportTracesTheCallChain) {
  // The trap inside Quembrant: the trapping instruction, then the return
  // addresses up through the dialogue.
  const RunResult r = run_program("1e308 0\n");
  // Stops the test here on a mismatch, since the checks below read the same text and would only
  // add noise.
  ASSERT_TRUE(IsReport(r.err, OVERFLOW_REPORT));
  // The trapping address counts as one line, so three means at least two return addresses. It is a
  // lower bound because the exact depth depends on how calls are inlined.
  EXPECT_GE(TraceLines(r.err), 3u);
  // Under Wine only the report's form and the number of trace lines are checked.
  if (!under_wine()) {
    // Built with line information, the program's own frames carry it.
    EXPECT_NE(r.err.find(" of tiles/quembrant.cpp\r\n"), std::string::npos) << r.err;
    // Finding the dialogue's file as well shows that the walk went past Quembrant into its caller.
    // The closing "\r\n" ties the match to the end of a trace line.
    EXPECT_NE(r.err.find(" of console/dialogue.cpp\r\n"), std::string::npos) << r.err;
  }
}

}  // namespace
