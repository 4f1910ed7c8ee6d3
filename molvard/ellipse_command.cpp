// molvard ellipse RA DEC A B PA: the files an ellipse touches.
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

// Lists the files an ellipse touches, in stages: the five texts become a shape, the shape a
// region, and the region the ranges of tiles that are printed. define_ellipse only binds the texts
// and the flag; run_ellipse does the work later, when the chosen command's action is called.
struct EllipseArguments {
  std::string ra, dec, a, b, pa;
  bool coverage = false;
};

void run_ellipse(Run& run, const EllipseArguments& a) {
  const tiles::Shape shape =
      tiles::ellipse_shape(read_number(a.ra, "RA"), read_number(a.dec, "DEC"),
                           read_number(a.a, "A"), read_number(a.b, "B"), read_number(a.pa, "PA"));
  // The span views the one local shape as a list of length 1. The text is rebuilt from the
  // arguments as typed, so 10 20 2 1 30 gives "ellipse 10 20 2 1 30".
  const tiles::Region region = make_region_or_throw(
      std::span(&shape, 1), "ellipse " + a.ra + " " + a.dec + " " + a.a + " " + a.b + " " + a.pa);
  std::vector<tiles::TileRange> ranges;
  // The same flag goes to the search and to the printing, so that both work in one mode.
  tiles::region_tiles(region, ranges, a.coverage);
  put_tile_ranges(run, ranges, a.coverage);
}

Action define_ellipse(CLI::App& command) {
  // The parser holds references into this object, so it must outlive define_ellipse; the captured
  // pointer sees to that.
  auto args = std::make_shared<EllipseArguments>();
  add_positional(command, "RA", args->ra, "centre's right ascension, degrees, 0 to 360");
  add_positional(command, "DEC", args->dec, "centre's declination, degrees, -90 to 90");
  add_positional(command, "A", args->a, "semi-axis along PA, degrees, above 0 and below 90");
  add_positional(command, "B", args->b, "semi-axis across PA, degrees, above 0 and below 90");
  add_positional(command, "PA", args->pa, "position angle of A, degrees east of north");
  command.add_flag("--coverage", args->coverage,
                   "\" full\" after a file wholly inside the ellipse, \" partial\" after the "
                   "others");
  return [args](Run& r) { run_ellipse(r, *args); };
}

}  // namespace

const Command ellipse_command{
    "ellipse",
    "the files that hold a position of an ellipse drawn in the plane tangent to the sky at its "
    "centre (gnomonic): semi-axes A and B reach A and B degrees from the centre",
    define_ellipse};

}  // namespace molvard
