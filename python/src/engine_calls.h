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

// Runs F without the GIL; an engine Error becomes OSError (a read or
// write failed) or ValueError (anything else).
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
  std::string error;
  engine::ErrorKind kind = engine::ErrorKind::usage;
  {
    py::gil_scoped_release free;
    try {
      return f();
    } catch (const engine::Error& e) {
      kind = e.kind;
      error = e.what();
    }
  }
  if (kind == engine::ErrorKind::io) {
    PyErr_SetString(PyExc_OSError, error.c_str());
    throw py::error_already_set();
  }
  throw py::value_error(error);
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
