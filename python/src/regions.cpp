// Files that a box or a cone touches.
#include "tiles/regions.h"

#include <string>
#include <vector>

#include "arguments.h"

namespace molvard_python {

py::array_t<std::int64_t> ids_of_ranges(const std::vector<tiles::TileRange>& ranges) {
  std::int64_t n = 0;
  for (const tiles::TileRange& r : ranges) n += r.end - r.first;
  py::array_t<std::int64_t> ids(static_cast<py::ssize_t>(n));
  std::int64_t* out = ids.mutable_data();
  for (const tiles::TileRange& r : ranges)
    for (std::int64_t id = r.first; id < r.end; ++id) *out++ = id;
  return ids;
}

py::array_t<bool> full_of_ranges(const std::vector<tiles::TileRange>& ranges) {
  std::int64_t n = 0;
  for (const tiles::TileRange& r : ranges) n += r.end - r.first;
  py::array_t<bool> full(static_cast<py::ssize_t>(n));
  bool* out = full.mutable_data();
  for (const tiles::TileRange& r : ranges)
    for (std::int64_t id = r.first; id < r.end; ++id) *out++ = r.full;
  return full;
}

namespace {

// The ids, or the ids and their coverage, of a region; ValueError with the
// reason for a region refused.
py::object region_result(tiles::RegionError e, const std::vector<tiles::TileRange>& ranges,
                         bool coverage, const std::string& what) {
  if (e != tiles::RegionError::none)
    throw py::value_error(what + ": " + tiles::region_error_text(e));
  if (!coverage) return ids_of_ranges(ranges);
  return py::make_tuple(ids_of_ranges(ranges), full_of_ranges(ranges));
}

py::object box(double ra_min, double ra_max, double dec_min, double dec_max, bool coverage) {
  std::vector<tiles::TileRange> ranges;
  const tiles::RegionError e = tiles::box_tiles(ra_min, ra_max, dec_min, dec_max, ranges, coverage);
  return region_result(e, ranges, coverage,
                       "box " + number_text(ra_min) + " " + number_text(ra_max) + " " +
                           number_text(dec_min) + " " + number_text(dec_max));
}

py::object cone(double ra, double dec, double radius, bool coverage) {
  std::vector<tiles::TileRange> ranges;
  const tiles::RegionError e = tiles::cone_tiles(ra, dec, radius, ranges, coverage);
  return region_result(
      e, ranges, coverage,
      "cone " + number_text(ra) + " " + number_text(dec) + " radius " + number_text(radius));
}

py::array_t<std::int64_t> neighbours(std::int64_t id, double margin) {
  if (id < 0 || id >= tiles::STORE_SIZE) throw py::value_error(bad_id_text(id));
  std::vector<tiles::TileRange> ranges;
  tiles::RegionError e = tiles::RegionError::none;
  {
    py::gil_scoped_release free;
    e = tiles::margin_tiles(tiles::tile_of_id(id), margin, ranges);
  }
  if (e != tiles::RegionError::none)
    throw py::value_error(std::string("margin ") + number_text(margin) + ": " +
                          tiles::region_error_text(e));
  return ids_of_ranges(ranges);
}

}  // namespace

void add_regions(py::module_& m) {
  m.def("box", &box, py::arg("ra_min"), py::arg("ra_max"), py::arg("dec_min"), py::arg("dec_max"),
        py::arg("coverage") = false,
        "Ids of the files that hold a position of the box (and, with coverage, whether\n"
        "each is wholly inside).");
  m.def("cone", &cone, py::arg("ra"), py::arg("dec"), py::arg("radius"),
        py::arg("coverage") = false,
        "Ids of the files that hold a position within RADIUS degrees of the centre.");
  m.def("neighbours", &neighbours, py::arg("id"), py::arg("margin") = 0.0,
        "Ids of the files within MARGIN degrees of a file (its neighbours for 0).");
}

}  // namespace molvard_python
