// molvard name ID...: the files of tile ids.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "tile_lists.h"

namespace molvard {

namespace {

void run_name(Run& run, const std::vector<std::string>& texts) {
  // Every id must read before anything is written: one that does not is a
  // usage error.
  std::vector<std::int64_t> ids(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!read_integer(texts[i], ids[i])) {
      throw UsageError("ID " + in_quotes(texts[i]) + " is not a tile id: give whole numbers 0 to " +
                       last_tile_id() + " (see molvard id)");
    }
  }
  Output& out = run.out;
  if (out.json) put(out, '[');
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const bool in_store = ids[i] >= 0 && ids[i] < tiles::STORE_SIZE;
    if (!in_store) {
      message("ID " + in_quotes(texts[i]) + " is outside the store: tile ids are 0 to " +
              last_tile_id() + ", one per file in store order");
      run.status = STATUS_BAD_DATA;
    }
    if (out.json) {
      put_json_separator(out, i);
      put(out, "{\"id\":");
      if (in_store) {
        put_integer(out, ids[i]);
        put(out, ",\"path\":");
        put_json_string(out, tiles::tile_path(tiles::tile_of_id(ids[i]), run.layout.store));
      } else {
        put_json_string(out, texts[i]);  // as given
        put(out, ",\"error\":\"outside the store\"");
      }
      put(out, '}');
      continue;
    }
    if (in_store) put_path(run, tiles::tile_of_id(ids[i]));
    put(out, '\n');  // an id outside the store leaves its line empty
  }
  if (out.json) put(out, "]\n");
}

Action define_name(CLI::App& command) {
  auto texts = std::make_shared<std::vector<std::string>>();
  add_positionals(command, "ID", *texts, "tile ids, 0 to " + last_tile_id());
  return [texts](Run& r) { run_name(r, *texts); };
}

}  // namespace

const Command name_command{"name", "the path of the file of each tile id", define_name};

}  // namespace molvard
