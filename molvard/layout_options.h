// --root and --separator: where the copy of the store lives that the paths
// name, both in what molvard writes and in the paths it reads.
#ifndef MOLVARD_LAYOUT_OPTIONS_H
#define MOLVARD_LAYOUT_OPTIONS_H

#include <string>

#include "tiles/tile_path.h"

namespace CLI {
class App;
}

namespace molvard {

// The options as given, and the layout made of them.
struct Layout {
  std::string root = "G:\\MOLVARD";
  std::string separator = "\\";
  tiles::StoreLayout store;  // valid after finish_layout; its root points into root
};

// Adds --root DIR and --separator CHAR to APP.
void add_layout_options(CLI::App& app, Layout& layout);

// Checks the options once the command line is read and makes layout.store.
// Throws UsageError for a separator that is not one byte. Separators at the
// end of the root are dropped: --root /srv/molvard/ is /srv/molvard, and
// --root / --separator / gives /N45.50/10.25N45.50.RADX.
void finish_layout(Layout& layout);

// Longest path in this layout.
inline std::size_t longest_path(const Layout& layout) {
  return layout.store.root.size() + tiles::TILE_PATH_EXTRA;
}

}  // namespace molvard

#endif
