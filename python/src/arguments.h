// What the bindings share: the layout of a copy of the store from the
// Python arguments, numpy arrays of paths, and the texts of bad input.
#ifndef MOLVARD_PYTHON_ARGUMENTS_H
#define MOLVARD_PYTHON_ARGUMENTS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tiles/regions.h"
#include "tiles/tile_path.h"

namespace molvard_python {

namespace py = pybind11;

// Root and separator of a copy of the store, as given to a function
// (None: the store's own, G:\MOLVARD and "\"). The text lives as long as the
// object, StoreLayout only points to it.
struct Layout {
  std::string root;
  char separator;
  tiles::StoreLayout view() const { return tiles::StoreLayout{root, separator}; }
};
Layout layout_of(const std::optional<std::string>& root,
                 const std::optional<std::string>& separator);

// Paths written one after another into one buffer: path i is
// text[offsets[i], offsets[i + 1]).
struct PathTexts {
  std::vector<char> text;
  std::vector<std::size_t> offsets;
};

// A numpy array of str (dtype U, as wide as the longest path) from the
// texts, filled without the GIL.
py::array string_array(const PathTexts& texts);

// The shortest text that reads back to X (as Python's repr).
std::string number_text(double x);

// Raises ValueError unless both arrays have the same length.
void check_same_length(std::size_t n_ra, std::size_t n_dec);

// Why a position is refused ("ra nan, dec 1: not a number"): NaN,
// infinite, or too large for the console's cell arithmetic; and the same
// for the position at INDEX of an array.
std::string position_problem(double ra, double dec);
std::string bad_position_text(std::size_t index, double ra, double dec);

// A contiguous one-dimensional array of doubles or of int64.
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Ids = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Why a tile id is no file of the store.
std::string bad_id_text(std::int64_t id);

// The ids of ranges of files, in order; and whether each is wholly inside
// the region.
py::array_t<std::int64_t> ids_of_ranges(const std::vector<tiles::TileRange>& ranges);
py::array_t<bool> full_of_ranges(const std::vector<tiles::TileRange>& ranges);

// Shapes given as tuples (regions.cpp: shapes_of), and the region they
// make; ValueError naming WHAT and what is wrong.
std::vector<tiles::Shape> shapes_of(const py::list& items);
tiles::Region region_of_shapes(const py::list& items, const std::string& what);
// The region of a DS9 region TEXT read from the file NAME; ValueError naming
// the file and line.
tiles::Region region_of_ds9(const std::string& text, const std::string& name);

// The pieces of the module, one file each.
void add_positions(py::module_& m);
void add_files(py::module_& m);
void add_regions(py::module_& m);
void add_match(py::module_& m);
void add_partition(py::module_& m);
void add_store_read(py::module_& m);
void add_store_match(py::module_& m);
void add_assemble(py::module_& m);
void add_columns(py::module_& m);
void add_select(py::module_& m);
void add_engine_errors(py::module_& m);

}  // namespace molvard_python

#endif
