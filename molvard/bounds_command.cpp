// molvard bounds PATH...: the exact bounds of files.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "tile_lists.h"
#include "tiles/bounds.h"

namespace molvard {

namespace {

// RA_MIN RA_MAX DEC_MIN DEC_MAX, or their members.
void answer_bounds(Output& out, const tiles::TileFile& f) {
  tiles::TileBounds b{};
  tiles::tile_bounds(f, b);  // a file read from its path
  const double values[4] = {b.ra_min, b.ra_max, b.dec_min, b.dec_max};
  const char* const names[4] = {",\"ra_min\":", ",\"ra_max\":", ",\"dec_min\":", ",\"dec_max\":"};
  for (int k = 0; k < 4; ++k) {
    if (out.json) {
      put(out, names[k]);
    } else if (k > 0) {
      put(out, ' ');
    }
    put_number(out, values[k]);
  }
}

void run_bounds(Run& run, const std::vector<std::string>& paths) {
  answer_each_path(run, paths, answer_bounds);
}

Action define_bounds(CLI::App& command) {
  auto paths = std::make_shared<std::vector<std::string>>();
  add_positionals(command, "PATH", *paths, "paths of files of the store");
  return [paths](Run& r) { run_bounds(r, *paths); };
}

}  // namespace

const Command bounds_command{
    "bounds",
    "RA_MIN RA_MAX DEC_MIN DEC_MAX of each file: the least and greatest degrees that give it",
    define_bounds};

}  // namespace molvard
