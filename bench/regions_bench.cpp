// Time per call of the store queries: bounds of a file, a cone and a box as
// ranges of tile ids and as paths, the neighbours of a file, a tile id to
// its path and back. Run by hand (docs/regions.md).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "tiles/bounds.h"
#include "tiles/regions.h"
#include "tiles/store.h"
#include "tiles/tile_path.h"

namespace {

using namespace tiles;

// Files spread over the store, so that no answer is the same twice running.
std::int64_t spread(std::int64_t i) { return (i * 7919 + 12345) % STORE_SIZE; }

void BM_Bounds(benchmark::State& state) {
  std::int64_t i = 0;
  for (auto _ : state) {
    const TileBounds b = tile_bounds(tile_of_id(spread(i++)));
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_Bounds);

// A cone of 1 degree at declination 45, its centre moving in right
// ascension by a little less than a cell at each call.
void BM_ConeIds(benchmark::State& state) {
  std::vector<TileRange> out;
  double ra = 0.0;
  for (auto _ : state) {
    cone_tiles(ra, 45.0, 1.0, out);
    benchmark::DoNotOptimize(out.data());
    ra = ra < 359.0 ? ra + 0.2371 : 0.0;
  }
}
BENCHMARK(BM_ConeIds);

void BM_ConePaths(benchmark::State& state) {
  std::vector<TileRange> out;
  const StoreLayout layout;
  char path[64];
  double ra = 0.0;
  std::size_t files = 0;
  for (auto _ : state) {
    cone_tiles(ra, 45.0, 1.0, out);
    for (const TileRange& t : out) {
      for (std::int64_t id = t.first; id < t.end; ++id) {
        const std::size_t n = write_tile_path(tile_of_id(id), layout, path);
        benchmark::DoNotOptimize(path[n - 1]);
        ++files;
      }
    }
    ra = ra < 359.0 ? ra + 0.2371 : 0.0;
  }
  state.counters["files"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ConePaths);

// A box of 1 x 1 degree, moving like the cone.
void BM_BoxIds(benchmark::State& state) {
  std::vector<TileRange> out;
  double ra = 0.0;
  for (auto _ : state) {
    box_tiles(ra, ra + 1.0, 45.1, 46.1, out);
    benchmark::DoNotOptimize(out.data());
    ra = ra < 358.0 ? ra + 0.2371 : 0.0;
  }
}
BENCHMARK(BM_BoxIds);

void BM_Neighbours(benchmark::State& state) {
  std::vector<TileRange> out;
  std::int64_t i = 0;
  for (auto _ : state) {
    neighbour_tiles(tile_of_id(spread(i++)), out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Neighbours);

void BM_IdToPathAndBack(benchmark::State& state) {
  const StoreLayout layout;
  char path[64];
  std::int64_t i = 0;
  for (auto _ : state) {
    const std::size_t n = write_tile_path(tile_of_id(spread(i++)), layout, path);
    const PathReading back = read_tile_path(std::string_view(path, n), layout);
    benchmark::DoNotOptimize(tile_id(back.file));
  }
}
BENCHMARK(BM_IdToPathAndBack);

}  // namespace

BENCHMARK_MAIN();
