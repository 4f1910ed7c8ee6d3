// Reading one number from a buffered input stream, token by token.
#ifndef CONSOLE_TOKEN_READER_H
#define CONSOLE_TOKEN_READER_H

#include "std_streams.h"

// Longest token; a longer run of non-blanks is split, its rest becoming the
// next token.
inline constexpr std::size_t MAX_TOKEN = 255;

// Reads one number into VALUE. Every byte of code 32 or below is a blank and
// is skipped first, across lines; the token is the run of bytes above 32
// that follows, and the byte that ends it stays unread. Byte 26 (Ctrl-Z)
// stands for the end of the input and is never consumed.
//
// The read fails (error 106) when the input ends, or a 26 stands, before any
// blank was skipped, when a 26 follows skipped blanks, and when the token is
// no number. When the input ends after skipped blanks, VALUE becomes 0 and
// the read succeeds; the next one fails. A failed system read sets its own
// error. Does nothing once the stream's error is set.
void read_number(InputStream& in, double& value);

#endif
