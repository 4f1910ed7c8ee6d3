// molvard polygon RA1 DEC1 RA2 DEC2 RA3 DEC3 [...]: the files a polygon
// touches.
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

// Turns a flat list of RA DEC texts into one spherical polygon and prints the files it touches.
// define_polygon binds the command line to a shared PolygonArguments and returns an action; when
// that action runs, run_polygon checks the count, parses the numbers, has the region built and
// passes its tile ranges to put_tile_ranges. An odd count or a refused polygon ends in a
// UsageError before that last step.
struct PolygonArguments {
  std::vector<std::string> numbers;
  bool coverage = false;
  bool complement = false;
};

void run_polygon(Run& run, const PolygonArguments& a) {
  std::string what = "polygon";
  for (const std::string& n : a.numbers) what += " " + n;
  // Must come before the loop, which reads numbers[i + 1]: with 5 numbers, i = 4 would read index
  // 5, past the end.
  if (a.numbers.size() % 2 != 0)
    throw UsageError(what + ": give RA DEC pairs (" + std::to_string(a.numbers.size()) +
                     " numbers)");
  std::vector<double> ra, dec;
  for (std::size_t i = 0; i < a.numbers.size(); i += 2) {
    ra.push_back(read_number(a.numbers[i], "RA"));
    dec.push_back(read_number(a.numbers[i + 1], "DEC"));
  }
  const tiles::Shape shape = tiles::polygon_shape(ra, dec, a.complement);
  const tiles::Region region = make_region_or_throw(std::span(&shape, 1), what);
  std::vector<tiles::TileRange> ranges;
  tiles::region_tiles(region, ranges, a.coverage);
  put_tile_ranges(run, ranges, a.coverage);
}

Action define_polygon(CLI::App& command) {
  // Shared because the options write into it during parsing and the returned action reads it after
  // this function has returned; the lambda's copy of the pointer keeps it alive.
  auto args = std::make_shared<PolygonArguments>();
  add_positionals(command, "RA_DEC", args->numbers,
                  "the vertices in order, RA DEC each, degrees; at least 3");
  command.add_flag("--coverage", args->coverage,
                   "\" full\" after a file wholly inside the polygon, \" partial\" after the "
                   "others");
  command.add_flag("--complement", args->complement,
                   "the larger of the two parts the boundary makes, not the smaller");
  return [args](Run& r) { run_polygon(r, *args); };
}

}  // namespace

const Command polygon_command{
    "polygon",
    "the files that hold a position of a spherical polygon: edges are the shorter great-circle "
    "arcs between consecutive vertices, the last joined to the first; any simple polygon, "
    "convex or not; the inside is the smaller part",
    define_polygon};

}  // namespace molvard
