// molvard's standard output and standard error: results through one big
// buffer, line by line or as one JSON document; messages on standard error.
#ifndef MOLVARD_OUTPUT_H
#define MOLVARD_OUTPUT_H

#include <cstddef>
#include <memory>
#include <string_view>

namespace molvard {

// Exit statuses.
inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_BAD_DATA =
    1;                                  // a bad path, an id outside the store, a trapping position
inline constexpr int STATUS_USAGE = 2;  // the command line itself is wrong

// Standard output and standard error as bytes: no translation of line ends
// (a line ends in a line feed on Windows too). Call once, first.
void set_binary_streams();

// Writes "molvard: " and TEXT and a line end on standard error, at once.
void message(std::string_view text);

// Results on standard output, through a buffer of BUFFER_SIZE bytes that is
// written out when it fills and by flush().
struct Output {
  static constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 20;
  std::unique_ptr<char[]> buffer{new char[BUFFER_SIZE]};
  std::size_t used = 0;
  bool json = false;    // --json: one JSON document instead of lines
  bool failed = false;  // a write to standard output failed; nothing more is written
};

// Writes the buffer out. Returns false, with a message on standard error
// (none for a reader that went away, as with `molvard list | head`), when
// standard output cannot take it.
bool flush(Output& out);

// Room for N bytes (N at most BUFFER_SIZE) at the end of the buffer, which
// is flushed first when they do not fit. Add what was written to out.used.
char* room(Output& out, std::size_t n);

void put(Output& out, std::string_view text);
void put(Output& out, char c);

// The shortest text that reads back to X (std::to_chars): 0.25, -0,
// 359.99999999999994, -4.4e-322. X is finite.
void put_number(Output& out, double x);
void put_integer(Output& out, long long n);

// TEXT as a JSON string, quotes included. Bytes that are not UTF-8 (a root
// given with --root may hold any) come out as U+FFFD.
void put_json_string(Output& out, std::string_view text);

// Separators of a JSON array or object: before the item INDEX (from 0), a
// comma after the first.
inline void put_json_separator(Output& out, std::size_t index) {
  if (index > 0) put(out, ',');
}

}  // namespace molvard

#endif
