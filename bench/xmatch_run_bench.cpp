// Left rows per second of a cross-match run without the CSV reading: rows
// and store files given from memory (engine/xmatch.h), 200 store rows a
// file over a field, left rows 80% within 1 arcsecond of a store row and
// 20% anywhere in the field, in random order; radius 1 arcsecond. Run by
// hand (docs/benchmarks.md).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/xmatch.h"
#include "tiles/cells.h"

namespace {

constexpr double ARCSEC = 1.0 / 3600.0;

// Input of one run, kept in memory. Store rows are grouped by the id of the file their position
// falls in; left, ra, dec and ids are parallel, entry i of each describing left row i.
struct Catalogues {
  std::map<std::int64_t, engine::StoreFileRows> files;
  std::vector<std::string> left;
  std::vector<double> ra, dec;
  std::vector<std::int64_t> ids;
};

std::string text_of(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10f", x);
  return b;
}

// Makes the rows for a given size once and keeps them, so both memory budgets run on the same
// data. A map never moves its elements, so the returned reference stays valid when another size is
// added. LEFT must be above zero: an empty left list marks a size not made yet.
const Catalogues& catalogues(std::size_t left) {
  static std::map<std::size_t, Catalogues> made;
  Catalogues& c = made[left];
  if (!c.left.empty()) return c;
  std::mt19937_64 gen(1);
  const std::size_t store = left;  // as many store rows as left rows
  // Side in degrees of a square field holding 200 rows per 0.25 x 0.25 degree cell: 1,000,000 rows
  // fill 5000 cells, so the side is about 70.7 * 0.25 = 17.7 degrees.
  const double side = std::sqrt(static_cast<double>(store) / 200.0) * 0.25;
  std::uniform_real_distribution<double> u(0.0, side), unit(0.0, 1.0);
  std::vector<double> sra(store), sdec(store);
  for (std::size_t i = 0; i < store; ++i) {
    sra[i] = 10.0 + u(gen);
    sdec[i] = u(gen);
    engine::StoreFileRows& f = c.files[tiles::tile_id_of_degrees(sra[i], sdec[i])];
    engine::add_store_row(f,
                          std::to_string(i) + "," + text_of(sra[i]) + "," + text_of(sdec[i]) +
                              ",12.345,0.5,1.25,-3.5,17.25,18.5,16.75,1.02,2016.0",
                          sra[i], sdec[i]);
  }
  std::uniform_int_distribution<std::size_t> pick(0, store - 1);
  for (std::size_t i = 0; i < left; ++i) {
    double ra, dec;
    if (i % 5 == 4) {
      ra = 10.0 + u(gen), dec = u(gen);
    } else {
      const std::size_t k = pick(gen);
      // The square root spreads points evenly over the disc: a draw of 0.25 gives half the radius,
      // and a quarter of the points fall in that inner quarter of the area.
      const double r = std::sqrt(unit(gen)) * ARCSEC, t = unit(gen) * 2 * std::numbers::pi;
      dec = sdec[k] + r * std::sin(t);
      // A step in right ascension shrinks on the sky by the cosine of the declination, so it is
      // divided by it to keep the offset within 1 arcsecond.
      ra = sra[k] + r * std::cos(t) / std::cos(sdec[k] * std::numbers::pi / 180);
    }
    c.left.push_back(std::to_string(i) + "," + text_of(ra) + "," + text_of(dec) + ",15.5");
    c.ra.push_back(ra);
    c.dec.push_back(dec);
    c.ids.push_back(tiles::tile_id_of_degrees(ra, dec));
  }
  return c;
}

void BM_XmatchRun(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Catalogues& c = catalogues(n);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "xmatch-run-bench";
  std::filesystem::create_directories(dir);
  std::size_t bytes = 0;
  double add_s = 0, match_s = 0, write_s = 0;
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    engine::XmatchOptions o;
    o.radius_arcsec = 1.0;
    o.memory_bytes = static_cast<std::size_t>(state.range(1)) << 20;
    o.temp_dir = dir;
    engine::Xmatch x = engine::start_xmatch(o);
    for (std::size_t i = 0; i < n; ++i)
      engine::add_left_row(x, c.left[i], c.ids[i], c.ra[i], c.dec[i]);
    const auto t1 = std::chrono::steady_clock::now();
    // False tells of an id with no store rows. The rows are copied, since the catalogue must serve
    // the next iteration; match_s includes that copy.
    engine::match_store(x, [&](std::int64_t id, std::size_t, engine::StoreFileRows& out) {
      const auto f = c.files.find(id);
      if (f == c.files.end()) return false;
      out = f->second;
      return true;
    });
    const auto t2 = std::chrono::steady_clock::now();
    // Reset at each iteration, so out_MB is the output of one run and not the sum.
    bytes = 0;
    // The sink only counts bytes, so write_s holds no cost of writing the result to a file.
    engine::write_xmatch(x, "h\n", 12, [&](std::string_view b) { bytes += b.size(); });
    const auto t3 = std::chrono::steady_clock::now();
    add_s += seconds(t0, t1), match_s += seconds(t1, t2), write_s += seconds(t2, t3);
  }
  // Wall-clock seconds of each step, per iteration.
  const double it = static_cast<double>(state.iterations());
  state.counters["add_s"] = add_s / it;
  state.counters["match_s"] = match_s / it;
  state.counters["write_s"] = write_s / it;
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
}
// Left rows, memory budget in MiB (the default, and one that spills).
BENCHMARK(BM_XmatchRun)->Args({1000000, 512})->Args({1000000, 64})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
