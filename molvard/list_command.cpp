// molvard list: every file of the store, in store order.
#include <CLI/CLI.hpp>
#include <vector>

#include "commands.h"
#include "tile_lists.h"

namespace molvard {

namespace {

Action define_list(CLI::App&) {
  return [](Run& r) { put_tile_ranges(r, {tiles::TileRange{0, tiles::STORE_SIZE, false}}, false); };
}

}  // namespace

const Command list_command{
    "list", "every file of the store, in store order (the order of tile ids)", define_list};

}  // namespace molvard
