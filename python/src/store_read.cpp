// A store's manifest for Python, read and checked by the engine's one
// reader.
#include <string>

#include "arguments.h"
#include "engine/checksum.h"
#include "engine/manifest.h"
#include "engine_calls.h"

namespace molvard_python {

namespace {

// The manifest of STORE as the engine reads and checks it, as JSON text.
std::string store_manifest(const std::string& store) {
  return without_gil([&] { return engine::manifest_json(engine::read_manifest(store)); });
}

// The checksum the store records for an input of these bytes.
std::string checksum_of(const py::bytes& data) {
  const std::string_view bytes(data);
  return without_gil([&] {
    auto state = engine::start_checksum();
    engine::add_to_checksum(*state, {bytes.data(), bytes.size()});
    return engine::checksum_text(*state);
  });
}

}  // namespace

void add_store_read(py::module_& m) {
  m.def("store_manifest", &store_manifest, py::arg("store"),
        "The manifest of a store, read and checked by the engine, as JSON text.");
  m.def("checksum", &checksum_of, py::arg("data"),
        "The checksum a store's manifest records for an input of these bytes.");
}

}  // namespace molvard_python
