// The rows of a region of a store for Python: the engine's select, the
// same rows `molvard select` writes.
#include "engine/select.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "arguments.h"
#include "engine_calls.h"

namespace molvard_python {

namespace {

// The rows inside REGION, each ending in LF, without the header line.
py::bytes rows_inside(const std::string& store, const tiles::Region& shapes) {
  // The engine selects by its own region type, so the shapes are converted once, before the GIL is
  // released.
  const engine::SelectRegion region = engine::shape_region(shapes);
  std::string rows;
  // The rows gather in a C++ string because the callback runs without the GIL and may not touch
  // Python objects; the bytes object is made afterwards. All selected rows are therefore held in
  // memory at once.
  without_gil([&] {
    bool header = true;
    engine::select_rows(store, region, engine::SelectOptions{},
                        [&](const char* data, std::size_t n) {
                          // The flag lives outside the callback so that it lasts from call to
                          // call. This relies on the engine giving the header a call of its own:
                          // whatever the first call carries is dropped.
                          if (header) {
                            header = false;  // the first call is the header line
                            return;
                          }
                          rows.append(data, n);
                        });
  });
  return py::bytes(rows);
}

// The list is turned into a region first, while the GIL is held; rows_inside then needs nothing
// from Python until its result is ready.
py::bytes select_rows(const std::string& store, const py::list& shapes) {
  return rows_inside(store, region_of_shapes(shapes, "region"));
}

// NAME is not opened here: TEXT is the content, and NAME only begins the error messages.
py::bytes select_ds9_rows(const std::string& store, const std::string& text,
                          const std::string& name) {
  return rows_inside(store, region_of_ds9(text, name));
}

// The positions of the rows inside SHAPES (every row for None): tile ids,
// ra, dec as numpy arrays.
py::tuple positions_inside(const std::string& store, const engine::SelectRegion* region) {
  engine::RowPositions p = without_gil([&] { return engine::select_positions(store, region); });
  auto array = [](auto& v) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    // Hands the vector to numpy without copying its elements: it moves to the heap, the array
    // points into it, and the capsule deletes it when the array no longer needs it. Each array
    // owns its own vector, so one may outlive the others.
    auto* held = new std::vector<T>(std::move(v));
    py::capsule owner(held, [](void* q) { delete static_cast<std::vector<T>*>(q); });
    return py::array_t<T>(static_cast<py::ssize_t>(held->size()), held->data(), owner);
  };
  return py::make_tuple(array(p.tile_id), array(p.ra), array(p.dec));
}

py::tuple select_positions(const std::string& store, const py::object& shapes) {
  // None means no region at all, passed on as a null pointer; an empty list is not the same and
  // goes through region_of_shapes like any other list.
  if (shapes.is_none()) return positions_inside(store, nullptr);
  const engine::SelectRegion region =
      engine::shape_region(region_of_shapes(shapes.cast<py::list>(), "region"));
  // The region is a local, lent by address for the length of this call.
  return positions_inside(store, &region);
}

py::tuple select_ds9_positions(const std::string& store, const std::string& text,
                               const std::string& name) {
  // Always has a region, so unlike select_positions it offers no way to ask for every row.
  const engine::SelectRegion region = engine::shape_region(region_of_ds9(text, name));
  return positions_inside(store, &region);
}

}  // namespace

void add_select(py::module_& m) {
  m.def("select_positions", &select_positions, py::arg("store"), py::arg("shapes"),
        "(tile ids, ra, dec) of the rows of a store inside the region of shapes (every row "
        "for None), from the position index.");
  m.def("select_ds9_positions", &select_ds9_positions, py::arg("store"), py::arg("text"),
        py::arg("name"), "The same for the region of a DS9 region text.");
  m.def("select_rows", &select_rows, py::arg("store"), py::arg("shapes"),
        "The rows of a store inside the region of shapes, as `molvard select` writes them, "
        "without the header line.");
  m.def("select_ds9_rows", &select_ds9_rows, py::arg("store"), py::arg("text"), py::arg("name"),
        "The same for the region of a DS9 region text (read from the file NAME).");
}

}  // namespace molvard_python
