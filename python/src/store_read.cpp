// A store's manifest for Python, read and checked by the engine's one
// reader.
#include <string>

#include "arguments.h"
#include "engine/manifest.h"
#include "engine_calls.h"

namespace molvard_python {

namespace {

// The manifest of STORE as the engine reads and checks it, as JSON text.
std::string store_manifest(const std::string& store) {
  return without_gil([&] { return engine::manifest_json(engine::read_manifest(store)); });
}

}  // namespace

void add_store_read(py::module_& m) {
  m.def("store_manifest", &store_manifest, py::arg("store"),
        "The manifest of a store, read and checked by the engine, as JSON text.");
}

}  // namespace molvard_python
