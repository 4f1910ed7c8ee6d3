// The one great-circle distance from Python (positions against a
// store: store_match.cpp).
#include "arguments.h"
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

}  // namespace

void add_match(py::module_& m) {
  m.def("separation", &separation, py::arg("ra1"), py::arg("dec1"), py::arg("ra2"), py::arg("dec2"),
        "Great-circle separations, degrees: the distance of the cross-match and of\n"
        "a cone (the first position a cone's centre or a left position).");
}

}  // namespace molvard_python
