#include <tiles/bounds.h>
#include <tiles/cells.h>
#include <tiles/quembrant.h>
#include <tiles/tile_path.h>

#include <cstdio>

int main() {
  const std::string path =
      Quembrant(10.3 / 180.0 * 3.141592653589793, 45.6 / 180.0 * 3.141592653589793);
  std::puts(path.c_str());
  if (path != "G:\\MOLVARD\\N45.50\\10.25N45.50.RADX") return 1;

  // The store as a whole, through the installed headers: the file of the
  // same position, by its id, its path and its bounds.
  const std::int64_t id = tiles::tile_id_of_degrees(10.3, 45.6);
  const tiles::TileFile f = tiles::tile_of_id(id);
  tiles::TileBounds b{};
  if (tiles::tile_bounds(f, b) != tiles::RegionError::none) return 1;
  std::printf("%lld %g %g %g %g\n", static_cast<long long>(id), b.ra_min, b.ra_max, b.dec_min,
              b.dec_max);
  if (tiles::tile_path(f) != path) return 1;
  return b.ra_min <= 10.3 && 10.3 <= b.ra_max && b.dec_min <= 45.6 && 45.6 <= b.dec_max ? 0 : 1;
}
