// The engine's errors as Python exceptions (engine_calls.h).
#include "engine_calls.h"

namespace molvard_python {

namespace {

// Creates StoreError when the module is set up and registers one translator that turns engine
// errors leaving a binding into Python exceptions. A system error number decides first, then the
// error's kind; add_engine_errors must run before store_error is used.
PyObject* store_error = nullptr;

// Sets the Python error of E.
void set_engine_error(const engine::Error& e) {
  if (e.error_number != 0) {
    PyObject* error = PyObject_CallFunction(PyExc_OSError, "is", e.error_number, e.what());
    if (error == nullptr) return;  // the call's own error stays set
    // Calling OSError with an errno may give a subclass, such as FileNotFoundError for ENOENT, so
    // the type is taken from the object made.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    Py_DECREF(error);
    return;
  }
  PyObject* type = PyExc_ValueError;
  switch (e.kind) {
    case engine::ErrorKind::io:
      type = PyExc_OSError;
      break;
    case engine::ErrorKind::store:
    case engine::ErrorKind::refused:
      type = store_error;
      break;
    case engine::ErrorKind::internal:
      type = PyExc_RuntimeError;
      break;
    case engine::ErrorKind::usage:
    case engine::ErrorKind::data:
      break;
  }
  PyErr_SetString(type, e.what());
}

}  // namespace

void add_engine_errors(py::module_& m) {
  store_error = PyErr_NewExceptionWithDoc(
      "molvard._molvard.StoreError",
      "A store that is missing its manifest, incomplete, damaged, or that holds another "
      "catalogue than the one given.",
      PyExc_ValueError, nullptr);
  m.add_object("StoreError", py::handle(store_error));
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Exceptions other than engine::Error pass out of here, and pybind11 offers them to its
      // other translators.
      if (p) std::rethrow_exception(p);
    } catch (const engine::Error& e) {
      set_engine_error(e);
    }
  });
}

PyObject* store_error_class() { return store_error; }

}  // namespace molvard_python
