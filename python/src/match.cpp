// Cross-matching from Python: the engine's kernel over numpy arrays, and its
// great-circle separations.
#include "engine/match.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "arguments.h"

namespace molvard_python {

namespace {

// The rows of one file (or one whole catalogue), organised for matching.
struct Catalogue {
  engine::MatchFile file;
};

std::unique_ptr<Catalogue> catalogue(const Doubles& ra, const Doubles& dec) {
  const std::size_t n = static_cast<std::size_t>(ra.size());
  check_same_length(n, static_cast<std::size_t>(dec.size()));
  auto c = std::make_unique<Catalogue>();
  const std::span<const double> a(ra.data(), n);
  const std::span<const double> d(dec.data(), n);
  {
    py::gil_scoped_release free;
    c->file = engine::match_file(a, d);
  }
  return c;
}

py::tuple match(const std::vector<const Catalogue*>& files, const Doubles& ra, const Doubles& dec,
                double radius_deg, bool all) {
  const std::size_t n = static_cast<std::size_t>(ra.size());
  check_same_length(n, static_cast<std::size_t>(dec.size()));
  std::vector<const engine::MatchFile*> searched;
  for (const Catalogue* c : files) {
    if (c == nullptr) throw py::type_error("files must be MatchFile objects, not None");
    searched.push_back(&c->file);
  }
  const std::span<const double> a(ra.data(), n);
  const std::span<const double> d(dec.data(), n);
  std::vector<engine::MatchFound> found;
  bool ok;
  {
    py::gil_scoped_release free;
    ok = all ? engine::match_all(searched, a, d, radius_deg, found)
             : engine::match_nearest(searched, a, d, radius_deg, found);
  }
  if (!ok)
    throw py::value_error("radius " + number_text(radius_deg) +
                          " degrees: must be a number from 0 to 180");
  const auto m = static_cast<py::ssize_t>(found.size());
  py::array_t<std::int64_t> left(m), file(m), row(m);
  py::array_t<double> separation(m);
  auto* l = left.mutable_data();
  auto* f = file.mutable_data();
  auto* r = row.mutable_data();
  auto* s = separation.mutable_data();
  for (std::size_t i = 0; i < found.size(); ++i) {
    l[i] = static_cast<std::int64_t>(found[i].left);
    f[i] = static_cast<std::int64_t>(found[i].file);
    r[i] = static_cast<std::int64_t>(found[i].row);
    s[i] = found[i].separation_deg;
  }
  return py::make_tuple(left, file, row, separation);
}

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
      o[i] = engine::separation_degrees(a1[i], d1[i], a2[i], d2[i]);
  }
  return out;
}

}  // namespace

void add_match(py::module_& m) {
  py::class_<Catalogue>(m, "MatchFile",
                        "Rows of a store file (or a catalogue), organised for matching.")
      .def(py::init(&catalogue), py::arg("ra"), py::arg("dec"))
      .def_property_readonly("rows", [](const Catalogue& c) { return c.file.rows; });
  m.def("match", &match, py::arg("files"), py::arg("ra"), py::arg("dec"), py::arg("radius_deg"),
        py::arg("all") = false,
        "Left positions against MatchFiles: (left, file, row, separation_deg) arrays.");
  m.def("separation", &separation, py::arg("ra1"), py::arg("dec1"), py::arg("ra2"), py::arg("dec2"),
        "Great-circle separations, degrees, as the matching computes them.");
}

}  // namespace molvard_python
