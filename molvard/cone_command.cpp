// molvard cone RA DEC RADIUS: the files a cone touches.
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

// Turns three texts and a flag into the list of files a cone touches. define_cone binds a shared
// argument object to the parser and returns an action. That action runs once the command line is
// read: run_cone reads the numbers, has the cone's ranges filled and prints them.
struct ConeArguments {
  std::string ra, dec, radius;
  bool coverage = false;
};

void run_cone(Run& run, const ConeArguments& a) {
  const double ra = read_number(a.ra, "RA");
  const double dec = read_number(a.dec, "DEC");
  const double radius = read_number(a.radius, "RADIUS");
  std::vector<tiles::TileRange> ranges;
  // The call inside fills ranges before check_region sees its result, so the ranges are ready for
  // the line below.
  check_region(tiles::cone_tiles(ra, dec, radius, ranges, a.coverage), "cone",
               {a.ra, a.dec, a.radius});
  put_tile_ranges(run, ranges, a.coverage);
}

Action define_cone(CLI::App& command) {
  // Shared, because the parser writes into these fields after define_cone has returned; the lambda
  // keeps them alive until the run.
  auto args = std::make_shared<ConeArguments>();
  add_positional(command, "RA", args->ra, "centre's right ascension, degrees, 0 to 360");
  add_positional(command, "DEC", args->dec, "centre's declination, degrees, -90 to 90");
  add_positional(command, "RADIUS", args->radius, "degrees, 0 to 180 (180: the whole store)");
  command.add_flag("--coverage", args->coverage,
                   "\" full\" after a file wholly inside the cone, \" partial\" after the others");
  return [args](Run& r) { run_cone(r, *args); };
}

}  // namespace

const Command cone_command{
    "cone", "the files that hold a position within RADIUS degrees (great circle) of a centre",
    define_cone};

}  // namespace molvard
