// The lines of molvard paths: the path (or the tile id) of every position
// of a file, one line out per line in, streaming.
#ifndef MOLVARD_PATHS_H
#define MOLVARD_PATHS_H

#include <cstdio>

#include "output.h"
#include "tiles/tile_path.h"

namespace molvard {

// What paths writes for each position line.
struct PathsOptions {
  bool keep_going = false;  // a bad line gives an empty line, and the run goes on
  bool with_input = false;  // RA,DEC,PATH: the input texts before the result
  bool ids = false;         // tile ids instead of paths
};

// Reads the lines of IN and writes one line per position line to OUT, in
// the paths of LAYOUT. Messages for bad lines go to standard error. Returns
// the exit status: STATUS_OK, or STATUS_BAD_DATA after a bad line (the first one
// ends the run unless keep_going), a read error or a failed write.
int write_paths(std::FILE* in, const PathsOptions& options, const tiles::StoreLayout& layout,
                Output& out);

}  // namespace molvard

#endif
