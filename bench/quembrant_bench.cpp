// Time per call of the hot procedures of a batch run: Quembrant over a mix of
// positions, the number parser over typical tokens, the cell text.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cell.h"
#include "numbers/number_parser.h"
#include "tiles/quembrant.h"

namespace {

constexpr double PI = 3.141592653589793;

double radians(double degres) { return degres / 180.0 * PI; }

// Right ascension and declination in degrees: ordinary cells in both
// hemispheres and around zero, the polar cap and the top file, turns beyond
// one and large values (long cell texts, rounded to ten digits).
constexpr std::array<std::array<double, 2>, 16> POSITIONS = {{
    {10.3, 45.6},
    {359.99, -12.25},
    {3.25, 81.5},
    {0.0, 0.0},
    {-0.1, -0.1},
    {187.63, 33.17},
    {271.5, -60.04},
    {45.0, 88.3},
    {120.0, -89.5},
    {15.75, 87.99},
    {-10.3, 5.5},
    {400.0, -45.6},
    {123456.78, 2.0},
    {1e15, -1e10},
    {66.6, 12.5},
    {299.9, -75.25},
}};

void BM_Quembrant(benchmark::State& state) {
  std::vector<std::array<double, 2>> positions;
  for (const auto& p : POSITIONS) positions.push_back({radians(p[0]), radians(p[1])});
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = positions[i];
    i = (i + 1) % positions.size();
    std::string chemin = Quembrant(p[0], p[1]);
    benchmark::DoNotOptimize(chemin.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Quembrant);

// Tokens as a file of positions holds them: right ascensions and signed
// declinations with two to six decimals, in an order the branch predictor
// cannot learn, and a few whole numbers.
std::vector<std::string> typical_tokens() {
  std::vector<std::string> tokens;
  std::mt19937_64 hasard(2024);
  std::uniform_real_distribution<double> ad(0.0, 360.0);
  std::uniform_real_distribution<double> dec(-90.0, 90.0);
  constexpr int DECIMALES[] = {2, 3, 4, 6};
  char texte[32];
  for (int i = 0; i < 4096; ++i) {
    const int decimales = DECIMALES[hasard() % 4];
    const double valeur = (i % 2 == 0) ? ad(hasard) : dec(hasard);
    if (i % 64 == 63)
      std::snprintf(texte, sizeof texte, "%d", static_cast<int>(valeur));
    else
      std::snprintf(texte, sizeof texte, "%.*f", decimales, valeur);
    tokens.emplace_back(texte);
  }
  return tokens;
}

void BM_ParseNumber(benchmark::State& state) {
  const std::vector<std::string> tokens = typical_tokens();
  std::size_t i = 0;
  double value = 0.0;
  for (auto _ : state) {
    const std::string& t = tokens[i];
    i = (i + 1) % tokens.size();
    const bool ok = parse_number(t.data(), t.size(), value);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseNumber);

// The same tokens as the reader meets them in its buffer: followed by a
// blank and more bytes. Arg 0: the plain reading, one byte at a time; arg 1:
// the short-number reading, 16 bytes at once.
void BM_NumberInBuffer(benchmark::State& state) {
  std::vector<std::string> buffers;
  for (const std::string& t : typical_tokens()) buffers.push_back(t + " 17.25 -3.5 0.125 4");
  const bool short_form = state.range(0) == 1;
  std::size_t i = 0;
  double value = 0.0;
  for (auto _ : state) {
    const std::string& b = buffers[i];
    i = (i + 1) % buffers.size();
    const char* const end = b.data() + b.size();
    const char* stop = short_form ? parse_short_number(b.data(), end, value)
                                  : parse_plain_number(b.data(), end, value);
    benchmark::DoNotOptimize(stop);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NumberInBuffer)->Arg(0)->Arg(1);

// Long tokens: 20 significant digits and an exponent beyond the exact powers
// (the library's conversion).
void BM_ParseNumberLong(benchmark::State& state) {
  constexpr std::array<std::string_view, 3> LONG = {"123.45678901234567891", "1.5e-300",
                                                    "6.02214076e+23"};
  std::size_t i = 0;
  double value = 0.0;
  for (auto _ : state) {
    const std::string_view t = LONG[i];
    i = (i + 1) % LONG.size();
    benchmark::DoNotOptimize(t.data());
    const bool ok = parse_number(t.data(), t.size(), value);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseNumberLong);

void BM_CellText(benchmark::State& state) {
  constexpr std::array<float, 8> VALUES = {10.25f,  45.5f, 0.0f,       359.75f,
                                           -10.25f, 3.0f,  123456.75f, 1e15f};
  std::size_t i = 0;
  char text[tiles::CELL_TEXT_MAX + 1];
  for (auto _ : state) {
    float v = VALUES[i];
    i = (i + 1) % VALUES.size();
    benchmark::DoNotOptimize(v);
    const std::size_t n = tiles::cell_text(v, text);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CellText);

}  // namespace

BENCHMARK_MAIN();
