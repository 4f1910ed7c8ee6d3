// Buffered standard input and output. Each stream keeps its error state: an
// I/O error code, 0 while all is well; once set, the stream does nothing more.
#ifndef CONSOLE_STD_STREAMS_H
#define CONSOLE_STD_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

inline constexpr std::size_t STREAM_BUFFER_SIZE = 256;

// The state comes first, on the same cache line as the start of the buffer:
// a prompt, or a token early in the buffer, touches one line.
struct alignas(64) InputStream {
  std::size_t pos;
  std::size_t len;
  bool ended;  // the system said the input is over: no more reads
  std::uint32_t error;
  // The data, then room for reading a short number a word at a time near
  // its end (number_parser.h); refills fill the first STREAM_BUFFER_SIZE.
  char buffer[STREAM_BUFFER_SIZE + 17];
};

struct alignas(64) OutputStream {
  std::size_t len;
  std::uint32_t error;
  platform::StdStream target;
  char buffer[STREAM_BUFFER_SIZE];
};

extern InputStream standard_input;
extern OutputStream standard_output;

// Makes at least one byte available in the buffer, refilling it with one
// system read when it is used up. False at the end of the input or when the
// read failed (the error is then set).
bool input_fill(InputStream& in);

// Adds text to the buffer, flushing whenever it is full.
[[gnu::cold]] void output_put_all(OutputStream& out, std::string_view text);

// Copies N bytes, 16 to 64 of them, in four moves of 16 that may overlap:
// a tile path, without a call to the library's memcpy.
inline void copy_16_to_64(char* to, const char* from, std::size_t n) {
  const std::size_t half = n > 32 ? 16 : 0;
  std::memcpy(to, from, 16);
  std::memcpy(to + half, from + half, 16);
  std::memcpy(to + n - 16 - half, from + n - 16 - half, 16);
  std::memcpy(to + n - 16, from + n - 16, 16);
}

// The same; text that fits in the room left is copied here, inline.
inline void output_put(OutputStream& out, std::string_view text) {
  if (out.error == 0 && text.size() <= sizeof out.buffer - out.len) [[likely]] {
    if (text.size() >= 16 && text.size() <= 64)
      copy_16_to_64(out.buffer + out.len, text.data(), text.size());
    else
      std::memcpy(out.buffer + out.len, text.data(), text.size());
    out.len += text.size();
    return;
  }
  output_put_all(out, text);
}

// Sets the stream's error after a write that failed or took fewer bytes
// than asked.
[[gnu::cold, gnu::noinline]] void output_write_failed(OutputStream& out, std::ptrdiff_t written);

// Hands the buffer to the system in one write. A write that fails or takes
// fewer bytes than asked sets the error (101 for a short write) and drops
// the buffer, so that no byte is ever written twice.
inline void output_flush(OutputStream& out) {
  if (out.error != 0 || out.len == 0) return;
  const std::ptrdiff_t written = platform::write_stream(out.target, out.buffer, out.len);
  if (written != static_cast<std::ptrdiff_t>(out.len)) [[unlikely]]
    output_write_failed(out, written);
  out.len = 0;
}

#endif
