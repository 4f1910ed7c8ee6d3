// Arbitrary bytes on standard input, read number after number by the
// console's token reader, against a model of the tokens and an exact
// reference for their values.
//
// Input: the first byte chooses how the bytes arrive (0: a file, whole
// 256-byte reads; n: packets of n bytes, so that every read returns at most
// n bytes and tokens straddle refills anywhere); the rest is the input.
//
// Checks, with the program's floating-point traps enabled during each read
// (a trap is a finding):
//   - each read succeeds exactly when the model says so, and a failed read
//     is error 106, Invalid input;
//   - an accepted token's value is the reference value, bit for bit (any
//     NaN for a NaN);
//   - the reader stops at the first failure.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "console/run_errors.h"
#include "console/token_reader.h"
#include "decimal_reference.h"
#include "numbers/fp_env.h"
#include "tiles/mxcsr.h"

namespace {

constexpr std::size_t MAX_PACKETS = 128;

// The reader's rules, one read at a time.
struct TokenModel {
  std::string_view data;
  std::size_t pos = 0;

  // Next read: accepted with its token, or failed.
  bool next(std::string_view& token) {
    bool skipped = false;
    while (pos < data.size() && static_cast<unsigned char>(data[pos]) <= 32 && data[pos] != 26) {
      ++pos;
      skipped = true;
    }
    if (pos == data.size()) {
      token = {};
      return skipped;  // blanks then the end: 0, once
    }
    if (data[pos] == 26) return false;
    const std::size_t start = pos;
    while (pos < data.size() && pos - start<MAX_TOKEN&& static_cast<unsigned char>(data[pos])> 32)
      ++pos;
    token = data.substr(start, pos - start);
    return true;
  }
};

// The file behind standard input, kept above descriptor 2 whatever the
// fuzzer started with, and the socket pairs made later kept there too.
int file_input() {
  static const int fd = [] {
    for (int standard = 0; standard <= 2; ++standard)
      if (fcntl(standard, F_GETFD) == -1) open("/dev/null", O_RDWR);
    return memfd_create("token_reader_fuzz", 0);
  }();
  return fd;
}

// Puts DATA on standard input, arriving in reads of at most CHUNK bytes
// (CHUNK 0: a plain file).
void set_standard_input(std::string_view data, std::size_t chunk) {
  if (chunk == 0) {
    const int fd = file_input();
    FUZZ_CHECK(ftruncate(fd, 0) == 0, "ftruncate");
    FUZZ_CHECK(pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size()),
               "pwrite");
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    FUZZ_CHECK(dup2(fd, 0) == 0, "dup2");
    return;
  }
  file_input();
  if (data.size() / chunk >= MAX_PACKETS) chunk = data.size() / MAX_PACKETS + 1;
  int pair[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) == 0, "socketpair");
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    const std::size_t n = data.size() - at < chunk ? data.size() - at : chunk;
    FUZZ_CHECK(write(pair[1], data.data() + at, n) == static_cast<ssize_t>(n), "packet write");
  }
  close(pair[1]);  // the end of the input after the last packet
  FUZZ_CHECK(dup2(pair[0], 0) == 0, "dup2");
  close(pair[0]);
}

std::string printable(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 32 && u < 127) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = bytes[0] < 0x80 ? 0 : bytes[0] - 0x7F;  // 1 to 128
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  set_standard_input(data, chunk);
  standard_input = InputStream{};

  TokenModel model{data};
  // Each read takes at least one byte or ends the input: this many reads
  // reach the failure.
  for (std::size_t read = 0; read <= data.size() + 1; ++read) {
    std::string_view token;
    const bool token_ok = model.next(token);
    const ReferenceNumber expected = !token_ok       ? ReferenceNumber{false, false, 0}
                                     : token.empty() ? ReferenceNumber{true, false, 0.0}
                                                     : reference_number(token);

    double value = -1234.5;
    fp_set_traps();
    read_number(standard_input, value);
    fp_restore(tiles::MXCSR_ALL_MASKED);

    const std::string shown = printable(token);
    if (!expected.accepted) {
      FUZZ_CHECK(standard_input.error == ERROR_INVALID_INPUT,
                 "read %zu, token '%s': expected Invalid input, got error %u value %.17g", read,
                 shown.c_str(), standard_input.error, value);
      // Once failed, the stream stays failed and leaves the value alone.
      double after = -1234.5;
      read_number(standard_input, after);
      FUZZ_CHECK(standard_input.error == ERROR_INVALID_INPUT && after == -1234.5,
                 "read after the failure");
      return 0;
    }
    FUZZ_CHECK(standard_input.error == 0, "read %zu, token '%s': unexpected error %u", read,
               shown.c_str(), standard_input.error);
    if (expected.is_nan) {
      FUZZ_CHECK(value != value, "token '%s': expected NaN, got %.17g", shown.c_str(), value);
    } else {
      FUZZ_CHECK(same_bits(value, expected.value),
                 "token '%s': expected %.17g (%a), got %.17g (%a)", shown.c_str(), expected.value,
                 expected.value, value, value);
    }
  }
  FUZZ_CHECK(false, "the reader never failed on %zu bytes", data.size());
  return 0;
}
