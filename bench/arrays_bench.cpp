// Positions per second of the array functions, on every SIMD path this
// processor has, over 1 M typical positions (uniform on [0, 360) x
// [-90, 90] degrees, in an order the branch predictor cannot learn).
// Items per second in the report are positions per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "simd_paths.h"
#include "tiles/arrays.h"

namespace {

using namespace tiles;

// Times three array functions on one shared set of random positions, built once and read-only
// afterwards. Each benchmark first checks that its SIMD path exists, then takes the catalogue and
// allocates its output outside the timed loop, so the loop covers the conversion call alone. One
// iteration converts the whole array, and the count of iterations is multiplied by N for the
// report.
constexpr std::size_t N = 1 << 20;

struct Catalogue {
  std::vector<double> ra, dec, ra_rad, dec_rad;
  Catalogue() : ra(N), dec(N), ra_rad(N), dec_rad(N) {
    // The fixed seed gives each run the same positions, so timings of different paths compare like
    // with like.
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> a(0.0, 360.0), d(-90.0, 90.0);
    for (std::size_t i = 0; i < N; ++i) {
      ra[i] = a(gen);
      dec[i] = d(gen);
      // The same positions in radians, e.g. 90 degrees gives 0.5 * pi = 1.5708.
      ra_rad[i] = ra[i] / 180.0 * 3.141592653589793;
      dec_rad[i] = dec[i] / 180.0 * 3.141592653589793;
    }
  }
};

const Catalogue& catalogue() {
  // Built at the first call, so a run whose paths are all skipped never pays for it.
  static const Catalogue c;
  return c;
}

void TileIds(benchmark::State& state, SimdPath p, bool degrees) {
  if (!simd_path_available(p)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  const Catalogue& c = catalogue();
  // Both branches are lvalues of one type, so the reference binds to the catalogue's own vector
  // and no 8 MiB copy is made.
  const std::vector<double>& ra = degrees ? c.ra : c.ra_rad;
  const std::vector<double>& dec = degrees ? c.dec : c.dec_rad;
  std::vector<std::int64_t> ids(N);
  for (auto _ : state) {
    tile_ids_on(p, degrees, ra.data(), dec.data(), N, ids.data());
    benchmark::DoNotOptimize(ids.data());
    // Makes the compiler treat the results as read, so their stores must reach memory in every
    // iteration.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(N));
}

void Cells(benchmark::State& state, SimdPath p) {
  if (!simd_path_available(p)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  const Catalogue& c = catalogue();
  std::vector<PositionCells> cells(N);
  for (auto _ : state) {
    // The literal true says degrees, and must agree with the arrays passed.
    cells_on(p, true, c.ra.data(), c.dec.data(), N, cells.data());
    benchmark::DoNotOptimize(cells.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(N));
}

void Paths(benchmark::State& state, SimdPath p) {
  if (!simd_path_available(p)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  const Catalogue& c = catalogue();
  const StoreLayout layout;
  // Sized per position from the layout's root, so a longer root enlarges the buffer.
  std::vector<char> buffer(N * (layout.root.size() + TILE_PATH_EXTRA));
  std::vector<std::size_t> offsets(N + 1);
  for (auto _ : state) {
    const std::size_t k = paths_on(p, true, c.ra.data(), c.dec.data(), N, layout, buffer.data(),
                                   buffer.size(), offsets.data());
    benchmark::DoNotOptimize(k);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(N));
}

// Every path is registered whatever the processor; availability is tested when the benchmark runs.
BENCHMARK_CAPTURE(TileIds, degrees_avx512, SimdPath::avx512, true);
BENCHMARK_CAPTURE(TileIds, degrees_avx2, SimdPath::avx2, true);
BENCHMARK_CAPTURE(TileIds, degrees_sse2, SimdPath::sse2, true);
BENCHMARK_CAPTURE(TileIds, radians_avx512, SimdPath::avx512, false);
BENCHMARK_CAPTURE(Cells, degrees_avx512, SimdPath::avx512);
BENCHMARK_CAPTURE(Cells, degrees_avx2, SimdPath::avx2);
BENCHMARK_CAPTURE(Cells, degrees_sse2, SimdPath::sse2);
BENCHMARK_CAPTURE(Paths, degrees_avx512, SimdPath::avx512);
BENCHMARK_CAPTURE(Paths, degrees_avx2, SimdPath::avx2);
BENCHMARK_CAPTURE(Paths, degrees_sse2, SimdPath::sse2);

}  // namespace

BENCHMARK_MAIN();
