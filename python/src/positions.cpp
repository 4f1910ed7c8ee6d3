// Positions to files: tile ids and paths of arrays of positions in degrees,
// and the path of one position.
#include <pybind11/stl.h>

#include <string>

#include "arguments.h"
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
    const std::size_t k =
        tiles::paths_degrees(ra + done, dec + done, n - done, layout, texts.text.data() + base,
                             texts.text.size() - base, texts.offsets.data() + done);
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
    tiles::tile_ids_degrees(a, d, n, out);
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
  m.def("path", &path, py::arg("ra"), py::arg("dec"), py::arg("root") = py::none(),
        py::arg("separator") = py::none(), "Path of one position in degrees.");
}

}  // namespace molvard_python
