// Calls into the store engine from the bindings: run without the GIL, an
// engine Error raised as the Python exception that fits, a manifest as a dict.
#ifndef MOLVARD_PYTHON_ENGINE_CALLS_H
#define MOLVARD_PYTHON_ENGINE_CALLS_H

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "engine/error.h"
#include "engine/manifest.h"

namespace molvard_python {

namespace py = pybind11;

// molvard.StoreError: a store that is missing its manifest, incomplete,
// damaged, or holding another catalogue (a ValueError). Made with the
// module, which also registers the translation of every engine Error that
// leaves a binding into its Python exception (engine_errors.cpp): the one
// place where the engine's kinds meet Python's classes.
//   a system error behind it   OSError(errno, text): FileNotFoundError,
//                              NotADirectoryError, ... by the errno
//   io                         OSError
//   store, refused             molvard.StoreError
//   internal                   RuntimeError
//   usage, data                ValueError
PyObject* store_error_class();

// Runs F without the GIL; an engine Error that leaves it becomes its Python
// exception once the GIL is back.
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
  py::gil_scoped_release free;
  return f();
}

// The facts of a store's manifest that Python callers read.
inline py::dict manifest_dict(const engine::Manifest& m) {
  py::dict d;
  d["rows"] = m.rows;
  d["files"] = m.files;
  d["outside"] = m.outside;
  d["rejected"] = m.rejected;
  d["columns"] = m.columns;
  d["ra_column"] = m.ra_column;
  d["dec_column"] = m.dec_column;
  return d;
}

}  // namespace molvard_python

#endif
