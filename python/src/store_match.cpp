// Positions matched against a store from Python: the engine's cross-match
// (xmatch_positions), the same store rows, separations, ties and memory
// budget as molvard xmatch.
#include <string>

#include "arguments.h"
#include "engine/xmatch.h"
#include "engine_calls.h"

namespace molvard_python {

namespace {

// (left, separation_arcsec, rows): the index of each matched position, the
// separation, and the store rows matched, each followed by a line feed, in
// one bytes object; in the order of the positions, each one's rows nearest
// first.
py::tuple match_store(const std::string& store, const Doubles& ra, const Doubles& dec,
                      double radius_arcsec, bool all, std::size_t memory_mib, unsigned jobs) {
  check_same_length(static_cast<std::size_t>(ra.size()), static_cast<std::size_t>(dec.size()));
  engine::XmatchOptions o;
  o.radius_arcsec = radius_arcsec;
  o.all = all;
  o.memory_bytes = memory_mib << 20;
  o.jobs = jobs == 0 ? 1 : jobs;
  const std::size_t n = static_cast<std::size_t>(ra.size());
  const engine::PositionMatches found = without_gil([&] {
    return engine::xmatch_positions(store, {ra.data(), n}, {dec.data(), n}, o);
  });
  const auto m = static_cast<py::ssize_t>(found.left.size());
  py::array_t<std::int64_t> left(m);
  py::array_t<double> separation(m);
  auto* l = left.mutable_data();
  auto* s = separation.mutable_data();
  for (std::size_t i = 0; i < found.left.size(); ++i) {
    l[i] = static_cast<std::int64_t>(found.left[i]);
    s[i] = found.separation_arcsec[i];
  }
  return py::make_tuple(left, separation, py::bytes(found.rows));
}

}  // namespace

void add_store_match(py::module_& m) {
  m.def("match_store", &match_store, py::arg("store"), py::arg("ra"), py::arg("dec"),
        py::arg("radius_arcsec"), py::arg("all") = false,
        py::arg("memory_mib") = engine::XMATCH_DEFAULT_MEMORY_MIB, py::arg("jobs") = 1,
        "Positions (degrees) against a store, by the engine's cross-match: (left,\n"
        "separation_arcsec, rows), in the order of the positions; rows are the store rows\n"
        "matched, each ending in a line feed.");
}

}  // namespace molvard_python
