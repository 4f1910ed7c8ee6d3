// Positions to files: tile ids and paths of arrays of positions in degrees,
// and the path of one position.
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "large_buffer.h"
#include "tiles/arrays.h"

namespace molvard_python {

namespace {

// Paths of N positions, the console's text for each (empty where it would
// trap), into TEXTS: the buffer grows until every path is in.
void paths_of_degrees(const double* ra, const double* dec, std::size_t n,
                      const tiles::StoreLayout& layout, PathTexts& texts) {
  texts.offsets.assign(n + 1, 0);
  texts.text.resize(n * (layout.root.size() + tiles::TILE_PATH_EXTRA) + layout.root.size() +
                    tiles::POSITION_PATH_EXTRA);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t base = texts.offsets[done];
    const std::size_t k = tiles::paths_degrees({ra + done, n - done}, {dec + done, n - done},
                                               layout, std::span(texts.text).subspan(base),
                                               std::span(texts.offsets).subspan(done));
    for (std::size_t i = done; i <= done + k; ++i) texts.offsets[i] += base;
    done += k;
    if (done < n) texts.text.resize(2 * texts.text.size());
  }
  texts.text.resize(texts.offsets[n]);
}

py::array_t<std::int64_t> tile_ids(const Doubles& ra, const Doubles& dec, bool strict) {
  const std::size_t n = static_cast<std::size_t>(ra.size());
  check_same_length(n, static_cast<std::size_t>(dec.size()));
  py::array_t<std::int64_t> ids(static_cast<py::ssize_t>(n));
  const double* a = ra.data();
  const double* d = dec.data();
  std::int64_t* out = ids.mutable_data();
  std::size_t bad = n;
  {
    py::gil_scoped_release free;
    tiles::tile_ids_degrees({a, n}, {d, n}, {out, n});
    if (strict)
      for (std::size_t i = 0; i < n && bad == n; ++i)
        if (out[i] == tiles::INVALID_POSITION) bad = i;
  }
  if (bad < n) throw py::value_error(bad_position_text(bad, a[bad], d[bad]));
  return ids;
}

py::array paths(const Doubles& ra, const Doubles& dec, const std::optional<std::string>& root,
                const std::optional<std::string>& separator, bool strict) {
  const std::size_t n = static_cast<std::size_t>(ra.size());
  check_same_length(n, static_cast<std::size_t>(dec.size()));
  const Layout layout = layout_of(root, separator);
  const double* a = ra.data();
  const double* d = dec.data();
  PathTexts texts;
  std::size_t bad = n;
  {
    py::gil_scoped_release free;
    paths_of_degrees(a, d, n, layout.view(), texts);
    if (strict)
      for (std::size_t i = 0; i < n && bad == n; ++i)
        if (texts.offsets[i] == texts.offsets[i + 1]) bad = i;
  }
  if (bad < n) throw py::value_error(bad_position_text(bad, a[bad], d[bad]));
  return string_array(texts);
}

// Room for a path of the store beyond its root: the longest is
// "\S87.75\359.75S87.75.RADX".
constexpr std::size_t STORE_PATH_LONGEST = 25;

// A block of N fixed-width byte strings, as numpy's dtype S lays them out;
// freed by the capsule of the array it ends in.
struct FixedTexts {
  char* data = nullptr;
  std::size_t width = 0;
  ~FixedTexts() { std::free(data); }
};

// Makes the room of T a block of N texts of WIDTH; what it held is to be
// written again.
bool widen(FixedTexts& t, std::size_t n, std::size_t width) {
  char* grown = static_cast<char*>(std::realloc(t.data, std::max<std::size_t>(n * width, 1)));
  if (grown == nullptr) return false;
  t.data = grown;
  t.width = width;
  return true;
}

// Fills rows first .. end - 1 of T (fixed width, NUL-padded) with their
// paths, a block of positions at a time, straight into the array. Stops at
// the first path longer than the width, with LONGEST set to its length. BAD
// is the first row with no path (the console would trap), or left as it is.
void fill_paths(const double* ra, const double* dec, std::size_t first, std::size_t end,
                const tiles::StoreLayout& layout, FixedTexts& t, std::size_t& longest,
                std::size_t& bad) {
  constexpr std::size_t BLOCK = 1 << 16;
  PathTexts block;
  for (std::size_t done = first; done < end; done += BLOCK) {
    const std::size_t k = std::min(BLOCK, end - done);
    paths_of_degrees(ra + done, dec + done, k, layout, block);
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t length = block.offsets[i + 1] - block.offsets[i];
      if (length > t.width) {
        longest = length;
        return;
      }
      if (length == 0 && bad > done + i) bad = done + i;
      char* cell = t.data + (done + i) * t.width;
      std::memcpy(cell, block.text.data() + block.offsets[i], length);
      std::memset(cell + length, 0, t.width - length);
    }
  }
}

// Paths as one numpy bytes array (dtype S, NUL-padded to the longest): a
// path costs its width in bytes, not four bytes a character. Large arrays
// are cut into one part per core, each filled by a thread of its own; the
// bytes are the same either way.
py::array paths_bytes(const Doubles& ra, const Doubles& dec, const std::optional<std::string>& root,
                      const std::optional<std::string>& separator, bool strict) {
  const std::size_t n = static_cast<std::size_t>(ra.size());
  check_same_length(n, static_cast<std::size_t>(dec.size()));
  const Layout layout = layout_of(root, separator);
  const double* a = ra.data();
  const double* d = dec.data();
  auto texts = std::make_unique<FixedTexts>();
  std::size_t bad = n;
  bool out_of_memory = false;
  {
    py::gil_scoped_release free;
    texts->width = layout.root.size() + STORE_PATH_LONGEST;
    texts->data = static_cast<char*>(allocate_large(n * texts->width));
    out_of_memory = texts->data == nullptr;
    // Parts of at least a million positions, one a core.
    constexpr std::size_t PART_LEAST = std::size_t{1} << 20;
    const std::size_t parts = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), n / PART_LEAST), 1, 64);
    // Each part's longest path beyond the width (0: the part is filled).
    std::vector<std::size_t> longest(parts, 0), first_bad(parts, n);
    const auto part = [&](std::size_t j) {
      fill_paths(a, d, n * j / parts, n * (j + 1) / parts, layout.view(), *texts, longest[j],
                 first_bad[j]);
    };
    if (!out_of_memory) {
      std::vector<std::thread> threads;
      for (std::size_t j = 1; j < parts; ++j) threads.emplace_back(part, j);
      part(0);
      for (std::thread& t : threads) t.join();
    }
    // A path longer than the width (a right ascension of very many digits):
    // the array is widened and filled again.
    std::size_t wider = *std::max_element(longest.begin(), longest.end());
    while (!out_of_memory && wider > 0) {
      if (!widen(*texts, n, wider)) {
        out_of_memory = true;
        break;
      }
      wider = 0;  // stays 0 unless a path is longer still
      std::fill(first_bad.begin(), first_bad.end(), n);
      fill_paths(a, d, 0, n, layout.view(), *texts, wider, first_bad[0]);
    }
    bad = *std::min_element(first_bad.begin(), first_bad.end());
  }
  if (out_of_memory) throw std::bad_alloc();
  if (strict && bad < n) throw py::value_error(bad_position_text(bad, a[bad], d[bad]));
  FixedTexts* owned = texts.release();
  py::capsule free_texts(owned, [](void* p) { delete static_cast<FixedTexts*>(p); });
  return py::array(py::dtype("S" + std::to_string(owned->width)),
                   std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)},
                   std::vector<py::ssize_t>{static_cast<py::ssize_t>(owned->width)}, owned->data,
                   free_texts);
}

std::string path(double ra, double dec, const std::optional<std::string>& root,
                 const std::optional<std::string>& separator) {
  const Layout layout = layout_of(root, separator);
  PathTexts texts;
  paths_of_degrees(&ra, &dec, 1, layout.view(), texts);
  if (texts.text.empty()) throw py::value_error(position_problem(ra, dec));
  return std::string(texts.text.begin(), texts.text.end());
}

}  // namespace

void add_positions(py::module_& m) {
  m.def("tile_ids", &tile_ids, py::arg("ra"), py::arg("dec"), py::arg("strict") = true,
        "Tile ids (int64) of positions in degrees; -1 outside the store, -2 where the\n"
        "console would trap (ValueError instead when strict).");
  m.def("paths", &paths, py::arg("ra"), py::arg("dec"), py::arg("root") = py::none(),
        py::arg("separator") = py::none(), py::arg("strict") = true,
        "Paths (numpy str array) of positions in degrees, as the console gives them.");
  m.def("paths_bytes", &paths_bytes, py::arg("ra"), py::arg("dec"), py::arg("root") = py::none(),
        py::arg("separator") = py::none(), py::arg("strict") = true,
        "Paths (numpy bytes array, dtype S) of positions in degrees.");
  m.def("path", &path, py::arg("ra"), py::arg("dec"), py::arg("root") = py::none(),
        py::arg("separator") = py::none(), "Path of one position in degrees.");
}

}  // namespace molvard_python
