// Files that a box or a cone touches.
#include "tiles/regions.h"

#include <span>
#include <string>
#include <vector>

#include "arguments.h"
#include "tiles/ds9.h"

namespace molvard_python {

// Expands ranges into one id per element, in the order for_each_id visits them. The array is sized
// by count_ids beforehand and written through a bare pointer, so the two must agree on the number
// of ids. It makes a numpy array, so the caller must hold the GIL.
py::array_t<std::int64_t> ids_of_ranges(const std::vector<tiles::TileRange>& ranges) {
  py::array_t<std::int64_t> ids(static_cast<py::ssize_t>(tiles::count_ids(ranges)));
  std::int64_t* out = ids.mutable_data();
  tiles::for_each_id(ranges, [&](std::int64_t id, bool) { *out++ = id; });
  return ids;
}

// The coverage flags by the same walk as ids_of_ranges, so element i here belongs to element i
// there as long as both get the same ranges.
py::array_t<bool> full_of_ranges(const std::vector<tiles::TileRange>& ranges) {
  py::array_t<bool> full(static_cast<py::ssize_t>(tiles::count_ids(ranges)));
  bool* out = full.mutable_data();
  tiles::for_each_id(ranges, [&](std::int64_t, bool f) { *out++ = f; });
  return full;
}

namespace {

// The ids, or the ids and their coverage, of a region; ValueError with the
// reason for a region refused.
py::object region_result(tiles::RegionError e, const std::vector<tiles::TileRange>& ranges,
                         bool coverage, const std::string& what) {
  // Checked before the ranges are looked at, so a refused region never yields a partial list of
  // ids.
  if (e != tiles::RegionError::none)
    throw py::value_error(what + ": " + tiles::region_error_text(e));
  // The return type follows the flag: a bare array of ids without coverage, a tuple of two arrays
  // of equal length with it.
  if (!coverage) return ids_of_ranges(ranges);
  return py::make_tuple(ids_of_ranges(ranges), full_of_ranges(ranges));
}

// The coverage flag goes both to the search that fills the ranges and to region_result, which
// decides whether the flags are returned. The four limits are put into the message in the order
// they were given.
py::object box(double ra_min, double ra_max, double dec_min, double dec_max, bool coverage) {
  std::vector<tiles::TileRange> ranges;
  const tiles::RegionError e = tiles::box_tiles(ra_min, ra_max, dec_min, dec_max, ranges, coverage);
  return region_result(e, ranges, coverage,
                       "box " + number_text(ra_min) + " " + number_text(ra_max) + " " +
                           number_text(dec_min) + " " + number_text(dec_max));
}

// Follows the same path as box: the search reports its error as a value, and region_result turns
// that into an exception or into arrays.
py::object cone(double ra, double dec, double radius, bool coverage) {
  std::vector<tiles::TileRange> ranges;
  const tiles::RegionError e = tiles::cone_tiles(ra, dec, radius, ranges, coverage);
  return region_result(
      e, ranges, coverage,
      "cone " + number_text(ra) + " " + number_text(dec) + " radius " + number_text(radius));
}

py::array_t<std::int64_t> neighbours(std::int64_t id, double margin) {
  // Valid ids run from 0 to STORE_SIZE - 1. The check comes before tile_of_id, and it also refuses
  // the -1 and -2 that tile_ids can return when it is not strict.
  if (id < 0 || id >= tiles::STORE_SIZE) throw py::value_error(bad_id_text(id));
  std::vector<tiles::TileRange> ranges;
  // Declared outside the block because the error is read, and the array made, only once the GIL is
  // held again.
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

// The region of SHAPES; ValueError naming WHAT and what is wrong.
tiles::Region region_or_throw(const std::vector<tiles::Shape>& shapes, const std::string& what,
                              const std::vector<int>& lines = {}) {
  // LINES is passed on for the failure text, so that shapes read from a text can be traced to
  // where they stood; it stays empty for shapes that came from Python values.
  tiles::Region region;
  const tiles::RegionFailure f = tiles::make_region(shapes, region);
  if (f.error == tiles::RegionError::none) return region;
  throw py::value_error(what + ": " + tiles::region_failure_text(f, shapes.size(), lines));
}

// The files of a region made of SHAPES.
py::object shapes_result(const std::vector<tiles::Shape>& shapes, bool coverage,
                         const std::string& what, const std::vector<int>& lines = {}) {
  // Made before the GIL is released: a bad shape throws here, and the search below works on a
  // finished C++ value.
  const tiles::Region region = region_or_throw(shapes, what, lines);
  std::vector<tiles::TileRange> ranges;
  {
    py::gil_scoped_release free;
    tiles::region_tiles(region, ranges, coverage);
  }
  // A refused region has already thrown, so the error is none and region_result only makes the
  // arrays.
  return region_result(tiles::RegionError::none, ranges, coverage, what);
}

// Copies the values, so a shape made from them does not depend on the numpy array staying alive.
// It reads size() consecutive doubles from the start of the buffer.
std::vector<double> doubles_of(const Doubles& a) {
  return std::vector<double>(a.data(), a.data() + a.size());
}

// The lengths are compared first, since each vertex pairs one ra with one dec. The message gives
// the number of vertices rather than their coordinates, which could be very many.
py::object polygon(const Doubles& ra, const Doubles& dec, bool complement, bool coverage) {
  check_same_length(static_cast<std::size_t>(ra.size()), static_cast<std::size_t>(dec.size()));
  return shapes_result({tiles::polygon_shape(doubles_of(ra), doubles_of(dec), complement)},
                       coverage, "polygon of " + std::to_string(ra.size()) + " vertices");
}

// A region of a single shape, sent through shapes_result like a polygon or a list of shapes, so
// errors and coverage are handled alike.
py::object ellipse(double ra, double dec, double a, double b, double pa, bool coverage) {
  return shapes_result({tiles::ellipse_shape(ra, dec, a, b, pa)}, coverage,
                       "ellipse " + number_text(ra) + " " + number_text(dec) + " " +
                           number_text(a) + " " + number_text(b) + " " + number_text(pa));
}

py::object shapes(const py::list& items, bool coverage) {
  return shapes_result(shapes_of(items), coverage, "region");
}

// Whether each position is in the region of SHAPES (tiles::contains).
py::array_t<bool> shapes_contain(const py::list& items, const Doubles& ra, const Doubles& dec) {
  // One length for both arrays is what lets the spans below share n.
  check_same_length(static_cast<std::size_t>(ra.size()), static_cast<std::size_t>(dec.size()));
  tiles::Region region;
  const tiles::RegionFailure f = tiles::make_region(shapes_of(items), region);
  if (f.error != tiles::RegionError::none)
    throw py::value_error(std::string("region: ") + tiles::region_error_text(f.error));
  // Allocated while the GIL is still held, because making a numpy array needs it; the block below
  // only writes into its buffer.
  py::array_t<bool> inside(ra.size());
  const std::size_t n = static_cast<std::size_t>(ra.size());
  {
    py::gil_scoped_release free;
    tiles::contains(region, std::span<const double>(ra.data(), n),
                    std::span<const double>(dec.data(), n),
                    std::span<bool>(inside.mutable_data(), n));
  }
  return inside;
}

// The files of a DS9 region text.
py::object ds9(const std::string& text, const std::string& name, bool coverage) {
  // Syntax errors and refused shapes both throw here, with NAME in front, before any search
  // starts.
  const tiles::Region region = region_of_ds9(text, name);
  std::vector<tiles::TileRange> ranges;
  {
    py::gil_scoped_release free;
    tiles::region_tiles(region, ranges, coverage);
  }
  return region_result(tiles::RegionError::none, ranges, coverage, name);
}

}  // namespace

// Shapes given as tuples: ("cone", ra, dec, radius), ("ellipse", ra, dec,
// a, b, pa), ("rectangle", ra, dec, width, height, pa), ("polygon", ras,
// decs), ("box", ra_min, ra_max, dec_min, dec_max), each with a last item
// True when excluded.
std::vector<tiles::Shape> shapes_of(const py::list& items) {
  std::vector<tiles::Shape> out;
  for (const py::handle item : items) {
    const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    const std::string kind = t[0].cast<std::string>();
    // Reads item i of the tuple as a number. Item 0 is the kind, so a shape's numbers start at 1:
    // ("cone", 10.0, 20.0, 1.5, False) becomes cone_shape(10.0, 20.0, 1.5).
    const auto v = [&](std::size_t i) { return t[i].cast<double>(); };
    tiles::Shape s;
    if (kind == "cone") {
      s = tiles::cone_shape(v(1), v(2), v(3));
    } else if (kind == "ellipse") {
      s = tiles::ellipse_shape(v(1), v(2), v(3), v(4), v(5));
    } else if (kind == "rectangle") {
      s = tiles::rectangle_shape(v(1), v(2), v(3), v(4), v(5));
    } else if (kind == "box") {
      s = tiles::box_shape(v(1), v(2), v(3), v(4));
    } else if (kind == "polygon") {
      const Doubles ra = t[1].cast<Doubles>(), dec = t[2].cast<Doubles>();
      // Checked here as well as in polygon(), since polygons inside a list of shapes do not pass
      // through that function.
      check_same_length(static_cast<std::size_t>(ra.size()), static_cast<std::size_t>(dec.size()));
      s = tiles::polygon_shape(doubles_of(ra), doubles_of(dec));
    } else {
      throw py::value_error("unknown shape " + kind);
    }
    // Taken from the end because the kinds differ in length: the flag is item 3 for a polygon, 4
    // for a cone, 5 for a box and 6 for an ellipse or a rectangle. It is set after the branches,
    // as each of them assigns the whole shape.
    s.excluded = t[t.size() - 1].cast<bool>();
    out.push_back(std::move(s));
  }
  return out;
}

// Joins the two steps for callers outside this file, such as the row selection. It reads a Python
// list, so it must run with the GIL held.
tiles::Region region_of_shapes(const py::list& items, const std::string& what) {
  return region_or_throw(shapes_of(items), what);
}

// Fails in two stages: first for text that cannot be read, then for shapes that make no region.
// The second stage gets the reading's line numbers, so its message can draw on them too.
tiles::Region region_of_ds9(const std::string& text, const std::string& name) {
  const tiles::Ds9Reading r = tiles::read_ds9_region(text);
  if (r.error_line != 0)
    throw py::value_error(name + ": line " + std::to_string(r.error_line) + ": " + r.error);
  return region_or_throw(r.shapes, name, r.lines);
}

void add_regions(py::module_& m) {
  // Coverage is off by default throughout, so these calls return a plain array of ids unless it is
  // asked for.
  m.def("polygon", &polygon, py::arg("ra"), py::arg("dec"), py::arg("complement") = false,
        py::arg("coverage") = false,
        "Ids of the files that hold a position of a spherical polygon.");
  m.def("ellipse", &ellipse, py::arg("ra"), py::arg("dec"), py::arg("a"), py::arg("b"),
        py::arg("pa"), py::arg("coverage") = false,
        "Ids of the files that hold a position of an ellipse in the tangent plane.");
  m.def("shapes", &shapes, py::arg("shapes"), py::arg("coverage") = false,
        "Ids of the files of a union of shapes less the excluded ones.");
  m.def("shapes_contain", &shapes_contain, py::arg("shapes"), py::arg("ra"), py::arg("dec"),
        "Whether each position is in the region of a union of shapes less the excluded ones.");
  m.def("ds9", &ds9, py::arg("text"), py::arg("name"), py::arg("coverage") = false,
        "Ids of the files of the region of a DS9 region text.");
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
