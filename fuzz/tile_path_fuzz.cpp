// Reading tile paths back, on any bytes, in three layouts: the store's own
// (G:\MOLVARD with "\"), a copy under /srv/molvard with "/", and an empty
// root with "/" (paths that begin with the separator).
//
// Input: any bytes, read as a path in each layout.
//
// Checks: either read_tile_path names what is wrong (a non-empty text), or it
// gives a file of the store whose path, written in the same layout, is the
// input byte for byte, and whose tile id leads back to the same file.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "tiles/store.h"
#include "tiles/tile_path.h"

namespace {

constexpr tiles::StoreLayout LAYOUTS[] = {
    {},
    {"/srv/molvard", '/'},
    {"", '/'},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  for (const tiles::StoreLayout& layout : LAYOUTS) {
    const tiles::PathReading reading = tiles::read_tile_path(input, layout);
    if (reading.error != tiles::PathError::none) {
      FUZZ_CHECK(
          std::strlen(tiles::path_error_text(reading.error)) > 0 && reading.file == tiles::NO_FILE,
          "an empty error or a file for '%.*s'", static_cast<int>(size), input.data());
      continue;
    }
    const tiles::TileFile f = reading.file;
    FUZZ_CHECK(tiles::is_store_file(f), "'%.*s' read as no file of the store (%d %d %d)",
               static_cast<int>(size), input.data(), f.south, f.band, f.ra_cell);
    const std::string written = tiles::tile_path(f, layout);
    FUZZ_CHECK(written == input, "'%.*s' read as the file of '%s'", static_cast<int>(size),
               input.data(), written.c_str());
    const std::int64_t id = tiles::tile_id(f);
    FUZZ_CHECK(id >= 0 && id < tiles::STORE_SIZE && tiles::tile_of_id(id) == f,
               "'%s': id %lld does not lead back to it", written.c_str(),
               static_cast<long long>(id));
  }
  return 0;
}
