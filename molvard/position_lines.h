// Lines of a file of positions, for molvard paths: a right ascension and a
// declination in degrees, in the console's number syntax.
#ifndef MOLVARD_POSITION_LINES_H
#define MOLVARD_POSITION_LINES_H

#include <cstddef>
#include <string_view>

namespace molvard {

// Bytes that the reading of a line may look at past the end of the data:
// the buffer that holds the lines must have that many more.
inline constexpr std::size_t LINE_REACH = 17;

// What one line holds.
//   skipped   a blank line or a comment (its first byte that is not a blank
//             is #)
//   header    the first line that is not skipped, when it is a line of
//             words: each field starts with a letter, _ or ", and the line
//             is no position
//   position  two numbers: ra and dec, as the console reads them, and their
//             texts as they stand
//   bad       anything else; error says what is wrong (a text to follow
//             "line N: ")
struct PositionLine {
  enum Kind { skipped, header, position, bad } kind = skipped;
  double ra = 0;
  double dec = 0;
  std::string_view ra_text;
  std::string_view dec_text;
  const char* error = nullptr;
  std::string_view bad_field;  // the field that is no number, for the message
};

// Reads the line [BEGIN, END) (without its line feed). Blanks are the bytes
// of code 32 and below, as at the console; the two numbers are separated by
// blanks or by one comma with blanks around it or not. FIRST is true for
// the first line that is neither blank nor a comment, which may be a header.
// The byte at END must be a blank (the line feed, say), and the bytes after
// it up to END + LINE_REACH readable.
PositionLine read_position_line(const char* begin, const char* end, bool first);

}  // namespace molvard

#endif
