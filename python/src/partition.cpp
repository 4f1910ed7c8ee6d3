// A catalogue's CSV files into a store, from Python: the engine's partition,
// the same store `molvard partition` makes, byte for byte.
#include "engine/partition.h"

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "engine_calls.h"

namespace molvard_python {

namespace {

// Copies the arguments into the engine's options, runs the engine with the GIL released, and
// flattens the outcome into one dict: the manifest's entries stand at the same level as the
// "unchanged" flag.
py::dict partition(const std::string& store, const std::vector<std::string>& inputs,
                   const std::string& ra, const std::string& dec, bool keep_going,
                   std::size_t memory_mib, unsigned jobs, bool progress) {
  engine::PartitionOptions o;
  o.store = store;
  o.inputs = inputs;
  o.ra_column = ra;
  o.dec_column = dec;
  o.keep_going = keep_going;
  o.memory_mib = memory_mib;
  o.jobs = jobs;
  o.progress = progress;
  // The arguments are C++ strings, vectors and numbers by now, so the run touches no Python
  // object; the dict is built only after the GIL is back.
  const engine::PartitionResult r = without_gil([&] { return engine::partition(o); });
  py::dict d;
  d["unchanged"] = r.unchanged;
  // Written after "unchanged", so a manifest entry of that name would replace the flag.
  for (const auto& [key, value] : manifest_dict(r.manifest)) d[key] = value;
  return d;
}

}  // namespace

void add_partition(py::module_& m) {
  m.def("partition", &partition, py::arg("store"), py::arg("inputs"), py::arg("ra") = "",
        py::arg("dec") = "", py::arg("keep_going") = false,
        py::arg("memory_mib") = engine::DEFAULT_MEMORY_MIB, py::arg("jobs") = 0u,
        py::arg("progress") = false, "The engine's partition of CSV files into a store.");
}

}  // namespace molvard_python
