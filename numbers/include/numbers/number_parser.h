// Reading a number token: decimal text to the nearest double.
#ifndef CONSOLE_NUMBER_PARSER_H
#define CONSOLE_NUMBER_PARSER_H

#include <cstddef>

// Parses TOKEN (LENGTH bytes, no blank inside) as one decimal number and
// stores its value in VALUE. Returns false, leaving VALUE alone, when the
// token as a whole is not a number.
//
// Accepted: an optional sign; digits with an optional full stop; an optional
// exponent: E or e, an optional sign, digits. Inf and Nan in any letter case
// after an optional sign. With no digit before the exponent ("." or "E5") the
// value is 0; an exponent sign with no digit after it is exponent 0; a token
// that ends right after the exponent letter is rejected. The first 19
// significant digits are kept, the 20th rounds them half to even and later
// digits only break ties; the result is then the double nearest that decimal.
// Too large gives an infinity, too small a zero, each with its sign.
//
// No floating-point trap fires inside, whatever the token.
bool parse_number(const char* token, std::size_t length, double& value);

// Reads a number of the common form (an optional sign, one to 19 digits with
// an optional full stop, an optional exponent whose letter is followed by a
// sign or a digit) from the start of TEXT, never past END, and stores its
// value in VALUE. Returns where the number stops, or nullptr, leaving VALUE
// alone, when TEXT does not start with that form. A token that is exactly
// such a number gets the same value from parse_number. No trap fires inside.
const char* parse_plain_number(const char* text, const char* end, double& value);

// Bytes that parse_short_number may read from the start of TEXT, past END
// too: the buffer must have that many beyond its data.
inline constexpr std::size_t SHORT_NUMBER_REACH = 17;

// Reads a short number: an optional sign, then at most 15 bytes of digits
// with at most one full stop, at least one digit, followed by a byte of 32
// or below that lies before END. Stores its value in VALUE and returns where
// it stops (at that byte), or nullptr for anything else. Works on 16 bytes
// at once, without a branch on the digits; reads SHORT_NUMBER_REACH bytes
// from TEXT. The value is parse_number's. No trap fires inside.
const char* parse_short_number(const char* text, const char* end, double& value);

#endif
