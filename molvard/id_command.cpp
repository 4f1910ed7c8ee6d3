// molvard id PATH...: tile ids of files.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "tile_lists.h"

namespace molvard {

namespace {

// The tile id, or its member.
void answer_id(Output& out, const tiles::TileFile& f) {
  if (out.json) put(out, ",\"id\":");
  put_integer(out, tiles::tile_id(f));
}

void run_id(Run& run, const std::vector<std::string>& paths) {
  answer_each_path(run, paths, answer_id);
}

}  // namespace

void add_id_command(CLI::App& app, Run& run) {
  auto paths = std::make_shared<std::vector<std::string>>();
  CLI::App* command =
      app.add_subcommand("id", "the tile id of each file: its index in store order, 0 to 1013769");
  add_positionals(*command, "PATH", *paths, "paths of files of the store");
  command->callback([&run, paths] { run.action = [paths](Run& r) { run_id(r, *paths); }; });
}

}  // namespace molvard
