// Token reader over standard input: blanks, the 255-byte split, Ctrl-Z and
// the end-of-input rules.
#include "console/token_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/run_errors.h"

namespace {

// Outcome of successive reads: the value, or "fail" once the error is set.
std::vector<std::string> read_all(const std::string& input, int reads) {
  // The reader takes its bytes from descriptor 0, so the input goes into a temporary file that
  // stands in for standard input until the end of this function.
  std::FILE* file = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), file);
  std::fflush(file);
  std::rewind(file);
  const int saved = dup(0);
  dup2(fileno(file), 0);
  // Descriptor 0 now shares its file offset with the temporary file; reading must start at byte 0,
  // not where the writing ended.
  lseek(0, 0, SEEK_SET);

  // The stream is a global: bytes or an error left by an earlier call would otherwise carry over
  // into this one.
  standard_input = InputStream{};
  std::vector<std::string> out;
  for (int i = 0; i < reads; ++i) {
    // 0 is a legitimate result for trailing blanks, so a read that leaves the value untouched must
    // show up as -1.
    double value = -1;
    read_number(standard_input, value);
    if (standard_input.error != 0) {
      out.push_back("fail " + std::to_string(standard_input.error));
      break;
    }
    char text[64];
    // 17 significant digits tell any two doubles apart, which is why 10.3 is listed as
    // 10.300000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    out.push_back(text);
  }
  // Closing the temporary file alone would leave descriptor 0 open on it, so the saved one is put
  // back first.
  dup2(saved, 0);
  close(saved);
  std::fclose(file);
  return out;
}

using V = std::vector<std::string>;

struct ReaderCase {
  const char* what;
  std::string input;
  V reads;
};

// Leading zeros fill the token to 255 bytes while its value stays 7; a following 9 then reads as a
// separate 9 if split, or 79 if not.
const std::string LONG255 = std::string(254, '0') + "7";

// clang-format off
const ReaderCase CASES[] = {
    {"two numbers on one line",          "10.3 45.6\n",      {"10.300000000000001", "45.600000000000001", "0", "fail 106"}},
    {"blanks across lines and controls", "\t\r\n\n  \x01 5\x1f\x7f", {"5", "fail 106"}},
    {"the two-line file: extra pass with 0", "10\r\n20\r\n", {"10", "20", "0", "fail 106"}},
    {"no final line end: no extra pass", "10\n20",     {"10", "20", "fail 106"}},
    {"empty input fails at once",        "",                 {"fail 106"}},
    {"only blanks: 0, then the failure", "  \n",             {"0", "fail 106"}},
    {"Ctrl-Z where the read starts",     "\x1a" "5",         {"fail 106"}},
    {"Ctrl-Z ends a token like a blank", "5\x1a" "6",        {"5", "fail 106"}},
    {"Ctrl-Z after skipped blanks fails", "5 \x1a",          {"5", "fail 106"}},
    {"Ctrl-Z is never consumed",         "5\n\x1a\n7\n",     {"5", "fail 106"}},
    {"a bad token fails",                "1 12,5 3",         {"1", "fail 106"}},
    {"255 bytes make one token",         LONG255 + " 8",    {"7", "8", "fail 106"}},
    {"256 bytes are split",              LONG255 + "9 8",   {"7", "9", "8", "fail 106"}},
    {"a token across the 256-byte buffer",
        std::string(250, ' ') + "123456789 4",               {"123456789", "4", "fail 106"}},
    // The second read brings 2 bytes; the old bytes after them, which would
    // make the token 12345.5, are no data.
    {"a short refill ends the token",
        "7 345.5" + std::string(249, ' ') + "12",            {"7", "345.5", "12", "fail 106"}},
};
// clang-format on

TEST(TokenReader, ReadsNumbersAsTokens) {
  // The longest expected list has four entries, so six reads carry each case through to its
  // failure.
  for (const ReaderCase& c : CASES) EXPECT_EQ(read_all(c.input, 6), c.reads) << c.what;
}

TEST(TokenReader, TokensEndingAtEveryPlaceNearTheBufferEnd) {
  // Each token ends once on the last byte of the first buffer, on either
  // side of it, and across its last words.
  for (const char* token : {"-1234.5678", "271.123456", "-812345678.12", "7", "-0.5"}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.17g", std::strtod(token, nullptr));
    // The ten bytes of 271.123456 end exactly at byte 256 after 246 blanks; with 247 to 255 blanks
    // the token straddles the boundary.
    for (std::size_t lead = 230; lead <= 260; ++lead) {
      const std::string input = std::string(lead, ' ') + token + " 25.75\n";
      EXPECT_EQ(read_all(input, 4), (V{expected, "25.75", "0", "fail 106"}))
          << token << " after " << lead << " blanks";
    }
  }
}

TEST(TokenReader, TheByteEndingATokenStaysUnread) {
  std::FILE* file = std::tmpfile();
  std::fputs("12 rest", file);
  // Rewinding also writes out the buffered text, so the bytes are in the file before descriptor 0
  // reads them.
  std::rewind(file);
  const int saved = dup(0);
  dup2(fileno(file), 0);
  standard_input = InputStream{};
  double value = 0;
  read_number(standard_input, value);
  EXPECT_EQ(value, 12);
  // What lies between pos and len has been read from the system but not consumed; the blank after
  // 12 must be its first byte.
  EXPECT_EQ(std::string(standard_input.buffer + standard_input.pos,
                        standard_input.len - standard_input.pos),
            " rest");
  dup2(saved, 0);
  close(saved);
  std::fclose(file);
}

TEST(TokenReader, AFailedSystemReadKeepsItsOwnCode) {
  const int saved = dup(0);
  close(0);  // EBADF: invalid handle, 6
  standard_input = InputStream{};
  double value = 0;
  read_number(standard_input, value);
  // A failed read must stay distinct from the end of input, which gives 106.
  EXPECT_EQ(standard_input.error, 6u);
  dup2(saved, 0);
  close(saved);
}

}  // namespace
