// Paths of the files of the store, written and read back.
#ifndef TILES_TILE_PATH_H
#define TILES_TILE_PATH_H

#include <cstddef>
#include <string>
#include <string_view>

#include "tiles/errors.h"
#include "tiles/store.h"

namespace tiles {

// Where a copy of the store lives: its root directory (without a trailing
// separator) and its path separator. The default is the store's own,
// G:\MOLVARD with "\", the paths Quembrant gives.
struct StoreLayout {
  std::string_view root = "G:\\MOLVARD";
  char separator = '\\';
};

// Longest path of a file, beyond the length of the root.
inline constexpr std::size_t TILE_PATH_EXTRA = 32;

// Writes the path of a file.
//
// Given:
//   f        TileFile     any
//   layout   StoreLayout  root and separator
//   out      char*        room for layout.root.size() + TILE_PATH_EXTRA bytes
// Returned (function value):
//            size_t       length of the path written (no NUL is added); 0,
//                         nothing written, when f is no file of the store
//                         (is_store_file false): no path is empty
//
// Notes:
// 1) With the default layout the text is the one Quembrant returns for every
//    position of the file: root\N45.50\10.25N45.50.RADX,
//    root\poles\N88.25.RADX, root\poles\S89.RADX.
// 2) No floating-point operation: pure integer work.
std::size_t write_tile_path(const TileFile& f, const StoreLayout& layout, char* out);

// The same, as a string: empty when f is no file of the store.
std::string tile_path(const TileFile& f, const StoreLayout& layout = {});

// Outcome of reading a path: the file, or why the text is none (file is
// then NO_FILE).
struct PathReading {
  TileFile file;
  PathError error;  // PathError::none when the text is the path of a file
};

// Reads the path of a file of the store.
//
// Given:
//   text     string_view  any bytes
//   layout   StoreLayout  root and separator the path is written with
// Returned (function value):
//            PathReading  the file, or error: why the text is no path of a
//                         file (errors.h; path_error_text gives a short
//                         English text for a message after the path)
//
// Notes:
// 1) Only the exact text that write_tile_path gives is accepted: the same
//    root (compared byte for byte), separator, cell texts without padding or
//    extra zeros (N5.00, not N05.00 or N5.0), the hemisphere of the
//    directory repeated in the file name, ".RADX" in upper case.
// 2) Right ascensions 0.00 to 359.75, bands 0.00 to 87.75 below poles,
//    88.00 to 88.75 and 89 in it.
PathReading read_tile_path(std::string_view text, const StoreLayout& layout = {});

}  // namespace tiles

#endif
