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

Action define_id(CLI::App& command) {
  auto paths = std::make_shared<std::vector<std::string>>();
  add_positionals(command, "PATH", *paths, "paths of files of the store");
  return [paths](Run& r) { run_id(r, *paths); };
}

}  // namespace

const Command id_command{
    "id", "the tile id of each file: its index in store order, 0 to " + last_tile_id(), define_id};

}  // namespace molvard
