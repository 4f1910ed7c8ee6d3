// Positions to files: tile ids and paths of arrays of positions in degrees,
// and the path of one position.
#include <pybind11/stl.h>

#include <string>

#include "arguments.h"
#include "fp_scope.h"
#include "tiles/cells.h"
#include "tiles/quembrant.h"

namespace molvard_python {

namespace {

// Tile ids of N positions (store.h: NOT_IN_STORE, INVALID_POSITION marks).
void ids_of_degrees(const double* ra, const double* dec, std::size_t n, std::int64_t* ids) {
  for (std::size_t i = 0; i < n; ++i) ids[i] = tiles::tile_id_of_degrees(ra[i], dec[i]);
}

// The console's path of one position in degrees, written with LAYOUT; false
// where the console would trap.
bool console_path(double ra, double dec, const tiles::StoreLayout& layout, std::string& out) {
  if (!tiles::cells_of_degrees(ra, dec).valid) return false;
  double alpha, delta;
  {
    tiles::FpScope scope;
    alpha = tiles::fixe(tiles::fixe(ra) / 180.0 * 3.141592653589793);
    delta = tiles::fixe(tiles::fixe(dec) / 180.0 * 3.141592653589793);
  }
  const std::string text = Quembrant(alpha, delta);
  const tiles::StoreLayout store{};
  out.assign(layout.root);
  for (std::size_t k = store.root.size(); k < text.size(); ++k)
    out.push_back(text[k] == store.separator ? layout.separator : text[k]);
  return true;
}

// Paths of N positions; an empty path where the console would trap.
void paths_of_degrees(const double* ra, const double* dec, std::size_t n,
                      const tiles::StoreLayout& layout, PathTexts& texts) {
  texts.text.clear();
  texts.offsets.assign(1, 0);
  std::string path;
  for (std::size_t i = 0; i < n; ++i) {
    if (console_path(ra[i], dec[i], layout, path))
      texts.text.insert(texts.text.end(), path.begin(), path.end());
    texts.offsets.push_back(texts.text.size());
  }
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
    ids_of_degrees(a, d, n, out);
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
  std::string out;
  if (!console_path(ra, dec, layout.view(), out)) throw py::value_error(position_problem(ra, dec));
  return out;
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
