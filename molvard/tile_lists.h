// Files of the store written out: single paths and lists of files in store
// order, as lines or as JSON.
#ifndef MOLVARD_TILE_LISTS_H
#define MOLVARD_TILE_LISTS_H

#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "tiles/regions.h"
#include "tiles/store.h"

namespace molvard {

// The greatest tile id, as text: "1013769".
std::string last_tile_id();

// The path of F, with no line end.
void put_path(Run& run, const tiles::TileFile& f);

// Every file of RANGES, in order, one path per line; with COVERAGE, " full"
// or " partial" after each. With --json: an array of paths, or with
// COVERAGE of objects {"path": ..., "coverage": "full" | "partial"}.
void put_tile_ranges(Run& run, const std::vector<tiles::TileRange>& ranges, bool coverage);

// Reads PATH in the layout of RUN into F. Returns nullptr, or what is wrong
// with PATH after a message on standard error that names it and says what
// a path is like (the exit status becomes STATUS_BAD_DATA).
const char* read_path(Run& run, std::string_view path, tiles::TileFile& f);

// What a command says of one file: with --json the members of its object
// after "path" (each beginning with a comma), else the text of its line
// without the line end.
using FileAnswer = void (*)(Output& out, const tiles::TileFile& f);

// One answer per path of PATHS, in order: a line each, or with --json one
// array of objects {"path": ..., <ANSWER's members>}. A path that is no file
// is named on standard error (read_path) and leaves an empty line, or an
// object {"path": ..., "error": ...}.
void answer_each_path(Run& run, const std::vector<std::string>& paths, FileAnswer answer);

}  // namespace molvard

#endif
