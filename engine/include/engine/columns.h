// The header line of a catalogue and the columns of its positions.
#ifndef ENGINE_COLUMNS_H
#define ENGINE_COLUMNS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The position columns of a header.
//   ra, dec           field numbers, from 0
//   ra_name, dec_name their names as the header writes them
struct ColumnChoice {
  std::size_t ra;
  std::size_t dec;
  std::string ra_name;
  std::string dec_name;
};

// Picks the right ascension and declination columns.
//
// Given:
//   names       the header's column names (quotes taken off)
//   ra_option   --ra NAME, or empty: the column named ra, case ignored
//   dec_option  --dec NAME, or empty: the column named dec, case ignored
// Returned (function value):
//               the choice
//
// Notes:
// 1) A name given is matched exactly; when no column has it exactly, a
//    single column with it in another letter case is taken.
// 2) A column missing, or matched by more than one column, throws a usage
//    Error that says which and lists the header's names.
ColumnChoice choose_columns(const std::vector<std::string>& names, const std::string& ra_option,
                            const std::string& dec_option);

// The names as a list for messages: 'a', 'b', 'c'.
std::string name_list(const std::vector<std::string>& names);

// A field read as the console reads a number: blanks (bytes of code 32 or
// below) around it are left out, and what remains must be one number in the
// console's syntax (an optional sign, digits with a full stop, an exponent,
// Inf, Nan). Returns false, VALUE unchanged, for an empty field or text.
// No floating-point trap fires, whatever the caller's environment.
bool read_degrees(std::string_view field, double& value);

}  // namespace engine

#endif
