// A store file read for Python: its bytes, where each row is, and each
// row's position read as the console reads numbers (NaN where there is
// none), without making a dataframe of it.
#include <cerrno>
#include <cstring>
#include <string>

#include "arguments.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/manifest.h"
#include "engine_calls.h"
#include "store_file_rows.h"

namespace molvard_python {

bool read_store_rows(const std::string& path, std::size_t ra_field, std::size_t dec_field,
                     engine::StoreFileRows& out) {
  engine::RowStatus status = engine::RowStatus::ok;
  bool present = false;
  present = engine::read_store_rows(path, ra_field, dec_field, out, status);
  if (status != engine::RowStatus::ok)
    throw py::value_error(path + ": " + engine::row_status_text(status));
  return present;
}

namespace {

py::tuple read_store_file(const std::string& path, std::size_t ra_field, std::size_t dec_field) {
  engine::StoreFileRows rows;
  bool present = false;
  {
    py::gil_scoped_release free;
    present = read_store_rows(path, ra_field, dec_field, rows);
  }
  if (!present) throw py::value_error(path + ": " + std::strerror(ENOENT));
  const std::size_t n = rows.start.size();
  py::array_t<std::int64_t> starts(static_cast<py::ssize_t>(n));
  py::array_t<std::int64_t> ends(static_cast<py::ssize_t>(n));
  auto* s = starts.mutable_data();
  auto* e = ends.mutable_data();
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = static_cast<std::int64_t>(rows.start[i]);
    e[i] = static_cast<std::int64_t>(rows.start[i] + rows.size[i]);
  }
  return py::make_tuple(py::bytes(rows.bytes), starts, ends,
                        py::array_t<double>(rows.ra.size(), rows.ra.data()),
                        py::array_t<double>(rows.dec.size(), rows.dec.data()));
}

// The manifest of STORE as the engine reads and checks it, as JSON text.
std::string store_manifest(const std::string& store) {
  return without_gil([&] { return engine::manifest_json(engine::read_manifest(store)); });
}

}  // namespace

void add_store_read(py::module_& m) {
  m.def("store_manifest", &store_manifest, py::arg("store"),
        "The manifest of a store, read and checked by the engine, as JSON text.");
  m.def("read_store_file", &read_store_file, py::arg("path"), py::arg("ra_field"),
        py::arg("dec_field"),
        "A store file: (bytes, row starts, row ends, ra, dec), the header line left out.");
}

}  // namespace molvard_python
