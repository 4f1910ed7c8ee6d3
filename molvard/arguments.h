// The arguments of the command line: options and positionals added to a
// CLI::App, numbers in the console's syntax, tile ids.
#ifndef MOLVARD_ARGUMENTS_H
#define MOLVARD_ARGUMENTS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace molvard {

// A usage error found after parsing (a number that does not read, a value
// out of its range): the message, without "molvard: ". Exit status STATUS_USAGE.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The command line as CLI11 is to read it. A negative number that does not
// start with a digit (-.5, -Inf, -nan, -e3: all numbers to the console)
// would be taken for an option; it is marked so that it stays an argument,
// and the helpers below take the mark off again.
std::vector<std::string> protect_negative_numbers(int argc, const char* const* argv);

// After the command's name, a word that names another command (select's
// region "cone", say) is an argument: it is marked the same way.
void protect_command_names(std::vector<std::string>& args, const std::vector<std::string>& names);

// An option with one value, a required positional, and a positional that
// takes one or more values, each read into TARGET with the mark of
// protect_negative_numbers taken off.
CLI::Option* add_option(CLI::App& app, const std::string& name, std::string& target,
                        const std::string& description);
CLI::Option* add_positional(CLI::App& app, const std::string& name, std::string& target,
                            const std::string& description);
CLI::Option* add_positionals(CLI::App& app, const std::string& name,
                             std::vector<std::string>& target, const std::string& description);

// TEXT read as the console reads a number (numbers/number_parser.h): an
// optional sign, digits with a full stop, an exponent, Inf, Nan; the nearest
// double. Throws UsageError naming WHAT ("RA_MIN"), TEXT and the UNIT the
// value is written in when TEXT is not a number.
double read_number(std::string_view text, std::string_view what, std::string_view unit = "degrees");

// TEXT as a tile id: an optional sign and decimal digits. Returns false
// when TEXT is not such a number; an id beyond the range of int64 comes out
// as INT64_MAX or INT64_MIN (outside the store either way).
bool read_integer(std::string_view text, std::int64_t& value);

// TEXT as a whole number of digits alone; false for anything else, or one
// beyond MOST.
bool read_count(std::string_view text, std::uint64_t most, std::uint64_t& value);

// TEXT as --memory's budget: a whole number of MiB from LEAST to
// MAX_MEMORY_MIB. Throws UsageError naming OPTION otherwise (a sign, a
// fraction, a number too large).
inline constexpr std::size_t MAX_MEMORY_MIB = std::size_t{1} << 24;  // 16 TiB
std::size_t read_memory_mib(std::string_view text, std::size_t least);

// TEXT as --jobs: a whole number of threads, 0 for one a core. More than
// the cores are cut to the cores, and that is said on standard error.
// Throws UsageError otherwise.
unsigned read_jobs(std::string_view text);

// "'TEXT'", for messages.
std::string in_quotes(std::string_view text);

}  // namespace molvard

#endif
