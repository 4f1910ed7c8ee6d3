// molvard paths [FILE]: the path (or the tile id) of every position of a
// file, one line out per line in.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "input_file.h"
#include "paths.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace molvard {

namespace {

struct PathsArguments {
  std::string file = "-";
  PathsOptions options;
};

void run_paths(Run& run, const PathsArguments& a) {
  if (run.out.json) throw UsageError("paths writes lines, not JSON: leave out --json");
  std::FILE* in = stdin;
  if (a.file != "-") {
    in = open_input(a.file);
  }
#ifdef _WIN32
  _setmode(_fileno(in), _O_BINARY);
#endif
  run.status = write_paths(in, a.options, run.layout.store, run.out);
  if (in != stdin) std::fclose(in);
}

Action define_paths(CLI::App& command) {
  auto args = std::make_shared<PathsArguments>();
  // A file name may start with / on Windows too (a path under Wine, say): no
  // /option there.
  command.allow_windows_style_options(false);
  command.add_option("FILE", args->file, "file of positions; - or none: standard input")
      ->type_name("");
  command.add_flag("--keep-going", args->options.keep_going,
                   "an empty line for a bad line, and go on; the count of bad lines at the end");
  command.add_flag("--with-input", args->options.with_input,
                   "write RA,DEC,PATH: the two numbers as they stand, then the result");
  command.add_flag("--ids", args->options.ids,
                   "tile ids instead of paths (-1 for a position outside the store)");
  return [args](Run& r) { run_paths(r, *args); };
}

}  // namespace

const Command paths_command{
    "paths",
    "the path of every position of a file, one line out per line in: each line a right "
    "ascension and a declination in degrees, separated by blanks or one comma; blank lines, "
    "lines starting with # and a header line of words first are skipped",
    define_paths};

}  // namespace molvard
