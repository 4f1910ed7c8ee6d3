// molvard list: every file of the store, in store order.
#include <CLI/CLI.hpp>
#include <vector>

#include "commands.h"
#include "tile_lists.h"

namespace molvard {

void add_list_command(CLI::App& app, Run& run) {
  CLI::App* command =
      app.add_subcommand("list", "every file of the store, in store order (the order of tile ids)");
  command->callback([&run] {
    run.action = [](Run& r) {
      put_tile_ranges(r, {tiles::TileRange{0, tiles::STORE_SIZE, false}}, false);
    };
  });
}

}  // namespace molvard
