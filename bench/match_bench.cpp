// Left positions per second of the matching kernel (engine/match.h): a file
// of the store and its eight neighbours, each of N rows, against left
// positions in the middle file, 80% within 1 arcsecond of a store row and
// 20% anywhere in the file; radius 1 arcsecond. Also the time to organise a
// file. Run by hand (docs/benchmarks.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "engine/match.h"

namespace {

constexpr double ARCSEC = 1.0 / 3600.0;
constexpr double CELL = 0.25;

struct Field {
  std::vector<engine::MatchFile> files;
  std::vector<double> left_ra, left_dec;
};

// Files of the 3 x 3 cells round (45.00, 45.00), ROWS rows each, in store
// order (south row first, then right ascension).
Field field(std::size_t rows, std::size_t left) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(0.0, CELL), jitter(-ARCSEC / 1.5, ARCSEC / 1.5);
  Field f;
  std::vector<double> centre_ra, centre_dec;
  for (int dr = -1; dr <= 1; ++dr) {
    for (int dc = -1; dc <= 1; ++dc) {
      std::vector<double> ra(rows), dec(rows);
      for (std::size_t i = 0; i < rows; ++i) {
        ra[i] = 45.0 + dc * CELL + u(gen);
        dec[i] = 45.0 + dr * CELL + u(gen);
      }
      if (dr == 0 && dc == 0) centre_ra = ra, centre_dec = dec;
      f.files.push_back(engine::match_file(ra, dec));
    }
  }
  std::uniform_int_distribution<std::size_t> pick(0, rows - 1);
  for (std::size_t i = 0; i < left; ++i) {
    if (i % 5 == 4) {
      f.left_ra.push_back(45.0 + u(gen));
      f.left_dec.push_back(45.0 + u(gen));
    } else {
      const std::size_t k = pick(gen);
      f.left_dec.push_back(centre_dec[k] + jitter(gen));
      f.left_ra.push_back(centre_ra[k] +
                          jitter(gen) / std::cos(centre_dec[k] * std::numbers::pi / 180.0));
    }
  }
  return f;
}

void run(benchmark::State& state, bool all) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::size_t left = 100000;
  const Field f = field(rows, left);
  std::vector<const engine::MatchFile*> files;
  for (const engine::MatchFile& m : f.files) files.push_back(&m);
  std::vector<engine::MatchFound> out;
  for (auto _ : state) {
    if (all) {
      engine::match_all(files, f.left_ra, f.left_dec, ARCSEC, out);
    } else {
      engine::match_nearest(files, f.left_ra, f.left_dec, ARCSEC, out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * left));
  state.counters["found"] = static_cast<double>(out.size());
}

void BM_MatchNearest(benchmark::State& state) { run(state, false); }
void BM_MatchAll(benchmark::State& state) { run(state, true); }
// 200 rows a file (a full-sky survey of 2 billion stars), 30,000 (the
// densest star fields).
BENCHMARK(BM_MatchNearest)->Arg(200)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchAll)->Arg(200)->Arg(30000)->Unit(benchmark::kMillisecond);

// Rows organised per second.
void BM_MatchFile(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> u(0.0, CELL);
  std::vector<double> ra(rows), dec(rows);
  for (std::size_t i = 0; i < rows; ++i) ra[i] = 45.0 + u(gen), dec[i] = 45.0 + u(gen);
  for (auto _ : state) {
    engine::MatchFile m = engine::match_file(ra, dec);
    benchmark::DoNotOptimize(m.entries.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_MatchFile)->Arg(200)->Arg(30000);

}  // namespace

BENCHMARK_MAIN();
