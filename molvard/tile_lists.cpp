// Paths and lists of files written out; paths read back.
#include "tile_lists.h"

#include <string>

#include "arguments.h"

namespace molvard {

// Writes store paths and lists of them into the run's output buffer, as lines or JSON, and reads
// paths given by the user. Writing and reading both take the layout from the Run, so they agree on
// root and separator. answer_each_path sends each path through read_path and calls the answer only
// for a good one.
std::string last_tile_id() { return std::to_string(tiles::STORE_SIZE - 1); }

void put_path(Run& run, const tiles::TileFile& f) {
  // room gives space for the longest path of the layout; used then grows only by the bytes really
  // written.
  char* p = room(run.out, longest_path(run.layout));
  run.out.used += tiles::write_tile_path(f, run.layout.store, p);
}

void put_tile_ranges(Run& run, const std::vector<tiles::TileRange>& ranges, bool coverage) {
  Output& out = run.out;
  // sizeof counts the terminating zero too, so this adds 9 bytes: 8 for the longer word and one
  // for the line end.
  const std::size_t longest = longest_path(run.layout) + sizeof " partial";
  std::size_t index = 0;
  std::string scratch(longest_path(run.layout), '\0');
  if (out.json) put(out, '[');
  tiles::for_each_id(ranges, [&](std::int64_t id, bool full) {
    const tiles::TileFile f = tiles::tile_of_id(id);
    if (out.json) {
      put_json_separator(out, index++);
      if (coverage) put(out, "{\"path\":");
      // The path goes through scratch because put_json_string writes its own quoted form to the
      // output.
      const std::size_t n = tiles::write_tile_path(f, run.layout.store, scratch.data());
      put_json_string(out, std::string_view(scratch.data(), n));
      if (coverage) put(out, full ? ",\"coverage\":\"full\"}" : ",\"coverage\":\"partial\"}");
      return;
    }
    // The common case in one piece: the path and its line end.
    char* p = room(out, longest);
    char* end = p + tiles::write_tile_path(f, run.layout.store, p);
    if (coverage) {
      const std::string_view word = full ? " full" : " partial";
      end = std::copy(word.begin(), word.end(), end);
    }
    *end++ = '\n';
    out.used += static_cast<std::size_t>(end - p);
  });
  if (out.json) put(out, "]\n");
}

const char* read_path(Run& run, std::string_view path, tiles::TileFile& f) {
  // F is assigned only on success; after an error it keeps what the caller had in it.
  const tiles::PathReading reading = tiles::read_tile_path(path, run.layout.store);
  if (reading.error == tiles::PathError::none) {
    f = reading.file;
    return nullptr;
  }
  const char* const error = tiles::path_error_text(reading.error);
  message(in_quotes(path) + " is not a file of the store: " + error + " (a path is like " +
          tiles::tile_path(tiles::TileFile{false, 182, 41}, run.layout.store) +
          "; --root and --separator give the layout of a copy)");
  // Nothing here resets the status, so one bad path marks the whole run even when later paths are
  // good.
  run.status = STATUS_BAD_DATA;
  return error;
}

void answer_each_path(Run& run, const std::vector<std::string>& paths, FileAnswer answer) {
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
        answer(out, f);
      }
      put(out, '}');
      continue;
    }
    if (error == nullptr) answer(out, f);
    put(out, '\n');  // a bad path leaves its line empty
  }
  if (out.json) put(out, "]\n");
}

}  // namespace molvard
