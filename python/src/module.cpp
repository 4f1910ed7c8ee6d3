// The core of the molvard package: the library's functions over numpy
// arrays, in degrees. The package's __init__ adds the argument handling
// (array-likes, astropy angles, layouts of paths).
#include "arguments.h"

PYBIND11_MODULE(_molvard, m) {
  m.doc() = "Core of the molvard package (see molvard).";
  molvard_python::add_engine_errors(m);
  molvard_python::add_positions(m);
  molvard_python::add_files(m);
  molvard_python::add_regions(m);
  molvard_python::add_match(m);
  molvard_python::add_partition(m);
  molvard_python::add_store_read(m);
  molvard_python::add_store_match(m);
  molvard_python::add_assemble(m);
  molvard_python::add_columns(m);
  molvard_python::add_select(m);
}
