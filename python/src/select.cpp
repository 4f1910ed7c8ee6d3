// The rows of a region of a store for Python: the engine's select, the
// same rows `molvard select` writes.
#include "engine/select.h"

#include <string>

#include "arguments.h"
#include "engine_calls.h"

namespace molvard_python {

namespace {

// The rows inside REGION, each ending in LF, without the header line.
py::bytes rows_inside(const std::string& store, const tiles::Region& shapes) {
  const engine::SelectRegion region = engine::shape_region(shapes);
  std::string rows;
  without_gil([&] {
    bool header = true;
    engine::select_rows(store, region, engine::SelectOptions{},
                        [&](const char* data, std::size_t n) {
                          if (header) {
                            header = false;  // the first call is the header line
                            return;
                          }
                          rows.append(data, n);
                        });
  });
  return py::bytes(rows);
}

py::bytes select_rows(const std::string& store, const py::list& shapes) {
  return rows_inside(store, region_of_shapes(shapes, "region"));
}

py::bytes select_ds9_rows(const std::string& store, const std::string& text,
                          const std::string& name) {
  return rows_inside(store, region_of_ds9(text, name));
}

}  // namespace

void add_select(py::module_& m) {
  m.def("select_rows", &select_rows, py::arg("store"), py::arg("shapes"),
        "The rows of a store inside the region of shapes, as `molvard select` writes them, "
        "without the header line.");
  m.def("select_ds9_rows", &select_ds9_rows, py::arg("store"), py::arg("text"), py::arg("name"),
        "The same for the region of a DS9 region text (read from the file NAME).");
}

}  // namespace molvard_python
