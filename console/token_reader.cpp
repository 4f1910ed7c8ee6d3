// Token reader.
#include "token_reader.h"

#include "number_parser.h"
#include "run_errors.h"

namespace {
constexpr unsigned char kCtrlZ = 26;
constexpr unsigned char kLastBlank = 32;
}  // namespace

void read_number(InputStream& in, double& value) {
  if (in.error != 0) return;

  // Blanks, across as many lines and refills as it takes.
  bool skipped = false;
  for (;;) {
    if (in.pos == in.len && !input_fill(in)) {
      if (in.error != 0) return;
      if (skipped) {
        value = 0.0;
      } else {
        in.error = kErrorInvalidInput;
      }
      return;
    }
    const auto c = static_cast<unsigned char>(in.buffer[in.pos]);
    if (c == kCtrlZ) {
      in.error = kErrorInvalidInput;
      return;
    }
    if (c > kLastBlank) break;
    ++in.pos;
    skipped = true;
  }

  // The token, up to the next blank (left unread) or the end of the input.
  // Usually it is a plain number followed by a blank in the buffer: it is
  // then read where it lies, in one pass.
  const char* const start = in.buffer + in.pos;
  const std::size_t available = in.len - in.pos;
  double plain = 0.0;
  const char* const stop = parse_plain_number(start, start + available, plain);
  if (stop != nullptr && stop != start + available && stop - start <= std::ptrdiff_t{kMaxToken} &&
      static_cast<unsigned char>(*stop) <= kLastBlank) {
    in.pos += static_cast<std::size_t>(stop - start);
    value = plain;
    return;
  }

  // Otherwise the token is gathered first, in the buffer when the blank
  // after it is there too.
  const std::size_t limit = available < kMaxToken ? available : kMaxToken;
  std::size_t length = 0;
  while (length<limit&& static_cast<unsigned char>(start[length])> kLastBlank) ++length;
  if (length < available || length == kMaxToken) {
    in.pos += length;
    if (!parse_number(start, length, value)) in.error = kErrorInvalidInput;
    return;
  }

  // The token runs to the end of the buffer: gather it across refills.
  char token[kMaxToken];
  for (std::size_t i = 0; i < length; ++i) token[i] = start[i];
  in.pos += length;
  while (length < kMaxToken && input_fill(in)) {
    const char c = in.buffer[in.pos];
    if (static_cast<unsigned char>(c) <= kLastBlank) break;
    token[length++] = c;
    ++in.pos;
  }
  if (in.error != 0) return;

  if (!parse_number(token, length, value)) in.error = kErrorInvalidInput;
}
