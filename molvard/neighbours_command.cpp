// molvard neighbours PATH [--margin DEG]: the files around a file.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "region_errors.h"
#include "tile_lists.h"
#include "tiles/regions.h"

namespace molvard {

namespace {

struct NeighboursArguments {
  std::string path;
  std::string margin;  // empty: not given
};

void run_neighbours(Run& run, const NeighboursArguments& a) {
  // The margin is a usage error, checked before the path is.
  const bool with_margin = !a.margin.empty();
  const double margin = with_margin ? read_number(a.margin, "--margin") : 0.0;
  std::vector<tiles::TileRange> ranges;
  if (with_margin) {
    // A file that exists for the check alone: the margin's range does not
    // depend on it.
    check_region(tiles::margin_tiles(tiles::TileFile{false, 0, 0}, margin, ranges),
                 "neighbours --margin", {a.margin});
  }
  tiles::TileFile f{};
  if (const char* error = read_path(run, a.path, f); error != nullptr) {
    if (run.out.json) {
      // Still one document: the path as given and what is wrong with it.
      put(run.out, "{\"path\":");
      put_json_string(run.out, a.path);
      put(run.out, ",\"error\":");
      put_json_string(run.out, error);
      put(run.out, "}\n");
    }
    return;
  }
  if (with_margin) {
    tiles::margin_tiles(f, margin, ranges);
  } else {
    tiles::neighbour_tiles(f, ranges);
  }
  put_tile_ranges(run, ranges, false);
}

Action define_neighbours(CLI::App& command) {
  auto args = std::make_shared<NeighboursArguments>();
  add_positional(command, "PATH", args->path, "path of a file of the store");
  add_option(command, "--margin", args->margin,
             "degrees, 0 to 180: the other files that hold a position within this great-circle "
             "distance of a position of the file (0: the neighbours)")
      ->type_name("DEG");
  return [args](Run& r) { run_neighbours(r, *args); };
}

}  // namespace

const Command neighbours_command{
    "neighbours",
    "the files that share an edge or a corner with a file, or with --margin the files within "
    "a margin of it",
    define_neighbours};

}  // namespace molvard
