// molvard region FILE: the files a DS9 region file touches.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "input_file.h"
#include "region_errors.h"
#include "tile_lists.h"
#include "tiles/ds9.h"
#include "tiles/regions.h"

namespace molvard {

namespace {

// Reads a DS9 region file, builds one region from its shapes and prints the files that region
// touches. run_region goes from text to shapes to region to tile ranges, and an error in the
// file's syntax or in its shapes stops it with a UsageError before the ranges are written.
// define_region supplies the arguments through an object that the returned action shares.
struct RegionArguments {
  std::string file;
  bool coverage = false;
};

void run_region(Run& run, const RegionArguments& a) {
  const std::string text = read_whole_file(a.file);
  const tiles::Ds9Reading reading = tiles::read_ds9_region(text);
  // Lines count from 1, so 0 means that the whole file was read.
  if (reading.error_line != 0)
    throw UsageError(in_quotes(a.file) + ": line " + std::to_string(reading.error_line) + ": " +
                     reading.error);
  // reading.lines goes along so that a refusal of a shape can name the line it was written on.
  const tiles::Region region =
      make_region_or_throw(reading.shapes, in_quotes(a.file), reading.lines);
  std::vector<tiles::TileRange> ranges;
  tiles::region_tiles(region, ranges, a.coverage);
  put_tile_ranges(run, ranges, a.coverage);
}

Action define_region(CLI::App& command) {
  auto args = std::make_shared<RegionArguments>();
  command.allow_windows_style_options(false);
  add_positional(command, "FILE", args->file,
                 "a DS9 region file in fk5 or icrs: circle, ellipse, box, polygon; a leading "
                 "minus takes a shape away");
  command.add_flag("--coverage", args->coverage,
                   "\" full\" after a file wholly inside the region, \" partial\" after the "
                   "others");
  return [args](Run& r) { run_region(r, *args); };
}

}  // namespace

const Command region_command{
    "region",
    "the files that hold a position of the region of a DS9 region file (the union of its "
    "shapes less those written with a leading minus)",
    define_region};

}  // namespace molvard
