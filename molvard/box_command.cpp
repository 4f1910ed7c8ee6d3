// molvard box RA_MIN RA_MAX DEC_MIN DEC_MAX: the files a box touches.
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

// The bounds stay as text until the action runs, so that messages can show them as they were
// typed.
struct BoxArguments {
  std::string ra_min, ra_max, dec_min, dec_max;
  bool coverage = false;
};

void run_box(Run& run, const BoxArguments& a) {
  const double ra_min = read_number(a.ra_min, "RA_MIN");
  const double ra_max = read_number(a.ra_max, "RA_MAX");
  const double dec_min = read_number(a.dec_min, "DEC_MIN");
  const double dec_max = read_number(a.dec_max, "DEC_MAX");
  std::vector<tiles::TileRange> ranges;
  // The bounds go on in the order given: 350 and 10 mean the 20 degrees across right ascension 0,
  // and sorting them would select the other 340.
  check_region(tiles::box_tiles(ra_min, ra_max, dec_min, dec_max, ranges, a.coverage), "box",
               {a.ra_min, a.ra_max, a.dec_min, a.dec_max});
  put_tile_ranges(run, ranges, a.coverage);
}

Action define_box(CLI::App& command) {
  // CLI11 keeps references to these fields and fills them after this function has returned, so
  // they live on the heap; the copy of the pointer in the returned action keeps them alive until
  // it runs.
  auto args = std::make_shared<BoxArguments>();
  // Positionals are filled in the order they are added, so these four calls fix the order on the
  // command line.
  add_positional(command, "RA_MIN", args->ra_min,
                 "degrees, 0 to 360; above RA_MAX, the box crosses right ascension 0");
  add_positional(command, "RA_MAX", args->ra_max,
                 "degrees, 0 to 360 (360: to the end of the turn)");
  add_positional(command, "DEC_MIN", args->dec_min, "degrees, -90 to 90");
  add_positional(command, "DEC_MAX", args->dec_max, "degrees, DEC_MIN to 90");
  command.add_flag("--coverage", args->coverage,
                   "\" full\" after a file wholly inside the box, \" partial\" after the others");
  return [args](Run& r) { run_box(r, *args); };
}

}  // namespace

const Command box_command{
    "box", "the files that hold a position of a box of right ascension and declination",
    define_box};

}  // namespace molvard
