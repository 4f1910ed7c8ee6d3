// A store's manifest for Python, read and checked by the engine's one
// reader.
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "arguments.h"
#include "engine/checksum.h"
#include "engine/columns.h"
#include "engine/limits.h"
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

// What differs between the catalogue STORE holds and one of INPUTS (name,
// size, checksum) under the header COLUMNS with the position columns RA
// and DEC (empty: ra and dec, case ignored): the engine's one comparison,
// as a run into the store makes it. Empty when they are the same.
std::vector<std::string> store_differences(
    const std::string& store,
    const std::vector<std::tuple<std::string, std::uint64_t, std::string>>& inputs,
    const std::vector<std::string>& columns, const std::string& ra, const std::string& dec) {
  return without_gil([&] {
    engine::Manifest now;
    for (const auto& [name, size, checksum] : inputs)
      now.inputs.push_back(engine::InputRecord{name, size, checksum, 0});
    now.columns = columns;
    const engine::ColumnChoice c = engine::choose_columns(columns, ra, dec);
    now.ra_column = c.ra_name;
    now.dec_column = c.dec_name;
    return engine::identity_differences(engine::read_manifest(store), now);
  });
}

// The store's index as the engine reads it: its tile files' paths under
// the store, and their rows.
std::pair<std::vector<std::string>, std::vector<std::uint64_t>> store_index(
    const std::string& store) {
  return without_gil([&] {
    std::pair<std::vector<std::string>, std::vector<std::uint64_t>> out;
    for (const engine::IndexEntry& e : engine::read_index(store, engine::read_manifest(store))) {
      out.first.push_back(e.path);
      out.second.push_back(e.rows);
    }
    return out;
  });
}

}  // namespace

void add_store_read(py::module_& m) {
  // The names of a store's own files, as the engine writes them.
  m.attr("MANIFEST_NAME") = engine::MANIFEST_NAME;
  m.attr("OUTSIDE_NAME") = engine::OUTSIDE_NAME;
  m.attr("FRAMES_NAME") = engine::FRAMES_NAME;
  m.def("store_manifest", &store_manifest, py::arg("store"),
        "The manifest of a store, read and checked by the engine, as JSON text.");
  m.def("checksum", &checksum_of, py::arg("data"),
        "The checksum a store's manifest records for an input of these bytes.");
  m.def("store_index", &store_index, py::arg("store"),
        "The store's index, read by the engine: (paths under the store, rows of each).");
  m.def("store_differences", &store_differences, py::arg("store"), py::arg("inputs"),
        py::arg("columns"), py::arg("ra") = "", py::arg("dec") = "",
        "What differs between the catalogue STORE holds and one of INPUTS ((name, size,\n"
        "checksum) each) and COLUMNS, as a run into the store compares them; empty: the same.");
}

}  // namespace molvard_python
