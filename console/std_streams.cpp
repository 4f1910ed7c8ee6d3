// Buffered standard streams.
#include "std_streams.h"

#include <cstring>

#include "run_errors.h"

// Refills the input buffer once it is used up and sends output on when its buffer is full. System
// failures become I/O error codes kept in the stream, which stop later reads and writes.
InputStream standard_input{};
OutputStream standard_output{0, 0, platform::StdStream::output, {}};

bool input_fill(InputStream& in) {
  if (in.pos < in.len) return true;
  if (in.ended || in.error != 0) return false;
  const platform::IoResult r = platform::read_input(in.buffer, STREAM_BUFFER_SIZE);
  in.pos = 0;
  in.len = 0;
  if (r.error == SYSTEM_BROKEN_PIPE || (r.error == 0 && r.count == 0)) {
    in.ended = true;
    return false;
  }
  if (r.error != 0) {
    in.error = io_error_from_system(r.error);
    return false;
  }
  in.len = r.count;
  return true;
}

void output_write_failed(OutputStream& out, std::ptrdiff_t written) {
  platform::IoResult r{static_cast<std::size_t>(written), 0};
  // A negative count carries no error code, so the platform is asked for the outcome; otherwise
  // the count itself shows a short write.
  if (written < 0) r = platform::write_failed(out.target, out.buffer, out.len);
  if (r.error != 0)
    out.error = io_error_from_system(r.error);
  else if (r.count != out.len)
    out.error = ERROR_SHORT_WRITE;
}

void output_put_all(OutputStream& out, std::string_view text) {
  while (out.error == 0 && !text.empty()) {
    // The flush empties the buffer even when it fails, so room is never 0 here: 300 bytes into an
    // empty buffer go as 256, a flush, then 44.
    if (out.len == sizeof out.buffer) output_flush(out);
    const std::size_t room = sizeof out.buffer - out.len;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(out.buffer + out.len, text.data(), n);
    out.len += n;
    text.remove_prefix(n);
  }
}
