// molvard id PATH...: tile ids of files.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "tile_lists.h"

namespace molvard {

namespace {

void run_id(Run& run, const std::vector<std::string>& paths) {
  Output& out = run.out;
  if (out.json) put(out, '[');
  for (std::size_t i = 0; i < paths.size(); ++i) {
    tiles::TileFile f{};
    const char* const error = read_path(run, paths[i], f);
    if (out.json) {
      put_json_separator(out, i);
      put(out, "{\"path\":");
      put_json_string(out, paths[i]);
      if (error != nullptr) {
        put(out, ",\"error\":");
        put_json_string(out, error);
      } else {
        put(out, ",\"id\":");
        put_integer(out, tiles::tile_id(f));
      }
      put(out, '}');
      continue;
    }
    if (error == nullptr) put_integer(out, tiles::tile_id(f));
    put(out, '\n');  // a bad path leaves its line empty
  }
  if (out.json) put(out, "]\n");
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
