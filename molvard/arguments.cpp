// Options, positionals and numbers of the command line.
#include "arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <limits>
#include <thread>

#include "numbers/number_parser.h"
#include "output.h"

namespace molvard {

namespace {

// Put before a negative number that CLI11 would take for an option. A byte
// that no one types in an argument.
constexpr char MARK = '\x1f';

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes the mark off a value that protect_negative_numbers marked.
void unmark_value(std::string& text) {
  // A lone mark byte stays as it is, because protect_negative_numbers and protect_command_names
  // put the mark in front of at least one character. One mark comes off, no more.
  if (text.size() >= 2 && text[0] == MARK) text.erase(0, 1);
}

// CLI11 takes the returned string as an error message, so the empty one means success. The text is
// changed in place before it reaches the option's target.
const CLI::Validator& unmark() {
  static const CLI::Validator validator(
      [](std::string& text) {
        unmark_value(text);
        return std::string();
      },
      "", "unmark");
  return validator;
}

}  // namespace

std::vector<std::string> protect_negative_numbers(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    double value = 0;
    // Only what parse_number accepts is marked: "-.5" becomes the mark and "-.5", while an option
    // such as "--coverage" passes untouched. "-45.25" needs no mark, since a digit follows its
    // sign.
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' && !is_digit(arg[1]) &&
        parse_number(arg.data(), arg.size(), value)) {
      arg.insert(arg.begin(), MARK);
    }
    args.push_back(std::move(arg));
  }
  return args;
}

void protect_command_names(std::vector<std::string>& args, const std::vector<std::string>& names) {
  bool command_seen = false;
  for (std::string& arg : args) {
    const bool is_name = std::find(names.begin(), names.end(), arg) != names.end();
    // The first command name stays bare so that CLI11 finds the subcommand; later ones are marked.
    // In "select cone", "cone" gets the mark. An argument marked earlier equals no name, so it is
    // not marked twice.
    if (is_name && command_seen) arg.insert(arg.begin(), MARK);
    command_seen = command_seen || is_name;
  }
}

CLI::Option* add_option(CLI::App& app, const std::string& name, std::string& target,
                        const std::string& description) {
  return app.add_option(name, target, description)->transform(unmark());
}

CLI::Option* add_positional(CLI::App& app, const std::string& name, std::string& target,
                            const std::string& description) {
  return add_option(app, name, target, description)->required()->type_name("");
}

CLI::Option* add_positionals(CLI::App& app, const std::string& name,
                             std::vector<std::string>& target, const std::string& description) {
  // With a vector target, CLI11 runs the transform on each value, so every path loses its own
  // mark.
  return app.add_option(name, target, description)->transform(unmark())->required()->type_name("");
}

double read_number(std::string_view text, std::string_view what, std::string_view unit) {
  double value = 0;
  // The console never reads an empty token; parse_number would take it as 0.
  if (text.empty() || !parse_number(text.data(), text.size(), value)) {
    throw UsageError(std::string(what) + " " + in_quotes(text) + " is not a number: write " +
                     std::string(unit) +
                     " as the console reads numbers, for example 10.3, -45.25 or 1e-3");
  }
  return value;
}

bool read_integer(std::string_view text, std::int64_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  const bool plus = first != last && *first == '+';
  if (plus) ++first;
  // std::from_chars takes a minus but no plus, so the plus is skipped by hand. Without the second
  // test "+-5" would read as -5.
  if (first == last || (plus && *first == '-')) return false;
  const auto [end, error] = std::from_chars(first, last, value);
  // This comes before the range test: on overflow std::from_chars still moves past all the digits,
  // so a long number with a letter after it is refused, not clamped.
  if (end != last || (end == first)) return false;
  // std::from_chars leaves the value unchanged on overflow, so it is set here by the sign:
  // 9223372036854775808 gives INT64_MAX.
  if (error == std::errc::result_out_of_range) {
    value = *first == '-' ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
    return true;
  }
  return error == std::errc();
}

bool read_count(std::string_view text, std::uint64_t most, std::uint64_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first == last || *first < '0' || *first > '9') return false;
  const auto [end, error] = std::from_chars(first, last, value);
  // A number above the limit is already stored in the value when false is returned, so callers use
  // it only after true.
  return end == last && error == std::errc() && value <= most;
}

std::size_t read_memory_mib(std::string_view text, std::size_t least) {
  std::uint64_t mib = 0;
  if (!read_count(text, MAX_MEMORY_MIB, mib) || mib < least) {
    std::string range = std::to_string(least);
    range += " to ";
    range += std::to_string(MAX_MEMORY_MIB);
    throw UsageError("--memory " + in_quotes(text) + ": give a whole number of MiB, " + range);
  }
  return static_cast<std::size_t>(mib);
}

unsigned read_jobs(std::string_view text) {
  std::uint64_t n = 0;
  // Above 1048576 the count is a usage error; between the cores and that limit it is cut below.
  if (!read_count(text, 1u << 20, n))
    throw UsageError("--jobs " + in_quotes(text) +
                     ": give a whole number of threads (0: one a core)");
  // hardware_concurrency may return 0 when the count is unknown; that is taken as one core.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // With 8 cores, 16 is reported and becomes 8. A 0 is never above the cores, so it is returned as
  // 0 and the caller has to turn it into a thread count.
  if (n > cores) {
    std::string text_out = "--jobs ";
    text_out += std::to_string(n);
    text_out += ": this machine has ";
    text_out += std::to_string(cores);
    text_out += cores == 1 ? " core; 1 thread" : " cores; " + std::to_string(cores) + " threads";
    message(text_out);
    return cores;
  }
  return static_cast<unsigned>(n);
}

std::string in_quotes(std::string_view text) {
  std::string q = "'";
  q.append(text);
  q.push_back('\'');
  return q;
}

}  // namespace molvard
