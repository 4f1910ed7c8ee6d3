// Token reader.
#include "token_reader.h"

#include "numbers/number_parser.h"
#include "run_errors.h"

static_assert(sizeof InputStream::buffer >= STREAM_BUFFER_SIZE + SHORT_NUMBER_REACH,
              "a short number near the end of the data is read a word at a time");

namespace {
constexpr unsigned char CTRL_Z = 26;
constexpr unsigned char LAST_BLANK = 32;

// The bytes that separate tokens: 32 and below, but for Ctrl-Z.
bool is_blank(unsigned char c) { return c <= LAST_BLANK && c != CTRL_Z; }

// A byte that ends a token: a blank or Ctrl-Z.
bool is_blank_or_end(char c) { return static_cast<unsigned char>(c) <= LAST_BLANK; }

// The common case, read where it lies in one pass: blanks, then a plain
// number and the blank after it, all in the buffer. Returns false, the
// stream untouched, for anything else.
bool read_plain_in_buffer(InputStream& in, double& value) {
  const char* p = in.buffer + in.pos;
  const char* const end = in.buffer + in.len;
  while (p != end && is_blank(static_cast<unsigned char>(*p))) ++p;
  double plain = 0.0;
  const char* stop = parse_short_number(p, end, plain);
  if (stop == nullptr) {
    stop = parse_plain_number(p, end, plain);
    if (stop == nullptr || stop == end || stop - p > std::ptrdiff_t{MAX_TOKEN} ||
        !is_blank_or_end(*stop))
      return false;
  }
  in.pos = static_cast<std::size_t>(stop - in.buffer);
  value = plain;
  return true;
}

// Every other case: blanks across refills, the end of the input, tokens
// split by a refill, words, long and faulty tokens.
[[gnu::noinline]] void read_number_in_full(InputStream& in, double& value) {
  // Blanks, across as many lines and refills as it takes.
  bool skipped = false;
  for (;;) {
    if (in.pos == in.len && !input_fill(in)) {
      if (in.error != 0) return;
      if (skipped) {
        value = 0.0;
      } else {
        in.error = ERROR_INVALID_INPUT;
      }
      return;
    }
    const auto c = static_cast<unsigned char>(in.buffer[in.pos]);
    if (c == CTRL_Z) {
      in.error = ERROR_INVALID_INPUT;
      return;
    }
    if (c > LAST_BLANK) break;
    ++in.pos;
    skipped = true;
  }

  // The token, up to the next blank (left unread) or the end of the input,
  // gathered first, in the buffer when the blank after it is there too.
  const char* const start = in.buffer + in.pos;
  const std::size_t available = in.len - in.pos;
  const std::size_t limit = available < MAX_TOKEN ? available : MAX_TOKEN;
  std::size_t length = 0;
  while (length < limit && !is_blank_or_end(start[length])) ++length;
  if (length < available || length == MAX_TOKEN) {
    in.pos += length;
    if (!parse_number(start, length, value)) in.error = ERROR_INVALID_INPUT;
    return;
  }

  // The token runs to the end of the buffer: gather it across refills.
  char token[MAX_TOKEN];
  for (std::size_t i = 0; i < length; ++i) token[i] = start[i];
  in.pos += length;
  while (length < MAX_TOKEN && input_fill(in)) {
    const char c = in.buffer[in.pos];
    if (is_blank_or_end(c)) break;
    token[length++] = c;
    ++in.pos;
  }
  if (in.error != 0) return;

  if (!parse_number(token, length, value)) in.error = ERROR_INVALID_INPUT;
}

}  // namespace

void read_number(InputStream& in, double& value) {
  if (in.error != 0 || read_plain_in_buffer(in, value)) return;
  read_number_in_full(in, value);
}
