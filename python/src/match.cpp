// The cross-match's pieces from Python: the one great-circle distance, and
// the names of a match's output columns (positions against a store:
// store_match.cpp).
#include <pybind11/stl.h>

#include "arguments.h"
#include "engine/xmatch.h"
#include "tiles/separation.h"

namespace molvard_python {

namespace {

py::array_t<double> separation(const Doubles& ra1, const Doubles& dec1, const Doubles& ra2,
                               const Doubles& dec2) {
  const std::size_t n = static_cast<std::size_t>(ra1.size());
  if (static_cast<std::size_t>(dec1.size()) != n || static_cast<std::size_t>(ra2.size()) != n ||
      static_cast<std::size_t>(dec2.size()) != n)
    throw py::value_error("the four arrays of positions must have one length");
  py::array_t<double> out(static_cast<py::ssize_t>(n));
  double* o = out.mutable_data();
  const double *a1 = ra1.data(), *d1 = dec1.data(), *a2 = ra2.data(), *d2 = dec2.data();
  {
    py::gil_scoped_release free;
    for (std::size_t i = 0; i < n; ++i)
      o[i] = tiles::separation_degrees(a1[i], d1[i], a2[i], d2[i]);
  }
  return out;
}

// The names of a cross-match's store columns and separation column after
// the left's: the engine's one rule.
py::tuple xmatch_output_names(const std::vector<std::string>& left,
                              const std::vector<std::string>& store) {
  const engine::XmatchNames n = engine::xmatch_output_names(left, store);
  return py::make_tuple(n.store, n.separation);
}

}  // namespace

void add_match(py::module_& m) {
  m.def("xmatch_output_names", &xmatch_output_names, py::arg("left"), py::arg("store"),
        "(store column names, separation column name) of a cross-match's output after the "
        "left catalogue's columns, as molvard xmatch names them.");
  m.def("separation", &separation, py::arg("ra1"), py::arg("dec1"), py::arg("ra2"), py::arg("dec2"),
        "Great-circle separations, degrees: the distance of the cross-match and of\n"
        "a cone (the first position a cone's centre or a left position).");
}

}  // namespace molvard_python
