// Time per call of the store queries: bounds of a file, a cone and a box as
// ranges of tile ids and as paths, the neighbours of a file, a tile id to
// its path and back, a rotated rectangle, a 100-vertex polygon and an
// ellipse as ranges of tile ids. Run by hand (docs/benchmarks.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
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
    TileBounds b{};
    tile_bounds(tile_of_id(spread(i++)), b);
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

// A 1 x 1 degree rectangle turned by 30 degrees at declination 45 (drawn
// in its tangent plane, four great-circle edges), made and cut into files
// at each call, its centre moving in right ascension.
void BM_RotatedRectangleIds(benchmark::State& state) {
  std::vector<TileRange> out;
  double ra = 0.0;
  for (auto _ : state) {
    const Shape s = rectangle_shape(ra, 45.0, 1.0, 1.0, 30.0);
    Region r;
    make_region(std::span(&s, 1), r);
    region_tiles(r, out);
    benchmark::DoNotOptimize(out.data());
    ra = ra < 359.0 ? ra + 0.2371 : 0.0;
  }
}
BENCHMARK(BM_RotatedRectangleIds);

// A star of 50 points (100 vertices, not convex) 10 degrees across, at
// declination -30: checked, oriented and cut into files at each call.
void BM_Star100Ids(benchmark::State& state) {
  std::vector<TileRange> out;
  std::vector<double> ras(100), decs(100);
  double ra = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const double r = i % 2 == 0 ? 5.0 : 3.0, t = i * 3.141592653589793 / 50;
      decs[static_cast<std::size_t>(i)] = -30.0 + r * std::sin(t);
      ras[static_cast<std::size_t>(i)] =
          ra + 20.0 + r * std::cos(t) / std::cos(30.0 / 57.29577951308232);
    }
    const Shape s = polygon_shape(ras, decs);
    Region r;
    make_region(std::span(&s, 1), r);
    region_tiles(r, out);
    benchmark::DoNotOptimize(out.data());
    ra = ra < 300.0 ? ra + 0.2371 : 0.0;
  }
}
BENCHMARK(BM_Star100Ids);

// An ellipse of 1 x 0.5 degrees (semi-axes) at declination 45.
void BM_EllipseIds(benchmark::State& state) {
  std::vector<TileRange> out;
  double ra = 0.0;
  for (auto _ : state) {
    const Shape s = ellipse_shape(ra, 45.0, 1.0, 0.5, 30.0);
    Region r;
    make_region(std::span(&s, 1), r);
    region_tiles(r, out);
    benchmark::DoNotOptimize(out.data());
    ra = ra < 359.0 ? ra + 0.2371 : 0.0;
  }
}
BENCHMARK(BM_EllipseIds);

// Whether a position lies in the star of BM_Star100Ids (100 edges).
void BM_Star100Contains(benchmark::State& state) {
  std::vector<double> ras(100), decs(100);
  for (int i = 0; i < 100; ++i) {
    const double r = i % 2 == 0 ? 5.0 : 3.0, t = i * 3.141592653589793 / 50;
    decs[static_cast<std::size_t>(i)] = -30.0 + r * std::sin(t);
    ras[static_cast<std::size_t>(i)] = 20.0 + r * std::cos(t) / std::cos(30.0 / 57.29577951308232);
  }
  const Shape s = polygon_shape(ras, decs);
  Region r;
  make_region(std::span(&s, 1), r);
  double x = 15.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(contains(r, x, -30.5));
    x = x < 25.0 ? x + 0.0137 : 15.0;
  }
}
BENCHMARK(BM_Star100Contains);

}  // namespace

BENCHMARK_MAIN();
