// Store rows read back into numpy columns without a Python object per
// field where a column's every field is a plain decimal number, read
// exactly as Python's float() and int() read them; the other columns as
// texts, for the package to convert as it converts what pandas' reader
// gives. What may not read the same way (a quote or carriage return in an
// unquoted field, a number out of range, bytes that are not UTF-8) is left
// to pandas' reader, so that the fast reading never gives another value.
#include <pybind11/stl.h>

#include <cfenv>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"

namespace molvard_python {

namespace {

// The shape of one field, as bits so that a column's shape is the OR of its
// fields'.
enum : unsigned {
  SHAPE_EMPTY = 1,    // no text
  SHAPE_INTEGER = 2,  // -?digits
  SHAPE_DECIMAL = 4,  // -?digits.digits with an exponent; either digits may be missing
  SHAPE_OTHER = 8,    // anything else, quoted fields included
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

unsigned shape_of(const char* b, const char* e) {
  if (b == e) return SHAPE_EMPTY;
  const char* p = b;
  if (*p == '-') ++p;
  const char* whole = p;
  while (p < e && is_digit(*p)) ++p;
  const bool whole_digits = p > whole;
  if (p == e) return whole_digits ? SHAPE_INTEGER : SHAPE_OTHER;
  bool fraction_digits = false;
  if (*p == '.') {
    const char* f = ++p;
    while (p < e && is_digit(*p)) ++p;
    fraction_digits = p > f;
  }
  if (!whole_digits && !fraction_digits) return SHAPE_OTHER;
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const char* x = p;
    while (p < e && is_digit(*p)) ++p;
    if (p == x) return SHAPE_OTHER;
  }
  return p == e ? SHAPE_DECIMAL : SHAPE_OTHER;
}

// The end of the field that starts at P (a comma, a line feed or END),
// quotes honoured; QUOTED tells whether it was quoted.
const char* field_end(const char* p, const char* end, bool& quoted) {
  quoted = p < end && *p == '"';
  if (!quoted) {
    while (p < end && *p != ',' && *p != '\n') ++p;
    return p;
  }
  ++p;
  while (p < end) {
    if (*p == '"') {
      if (p + 1 < end && p[1] == '"') {
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    ++p;
  }
  while (p < end && *p != ',' && *p != '\n') ++p;
  return p;
}

// Calls FIELD(row, column, begin, end, quoted) for every field of ROWS, in
// order; false when a row has another number of fields than COLUMNS.
template <class Field>
bool for_each_field(std::string_view rows, std::size_t columns, Field&& field) {
  const char* p = rows.data();
  const char* end = p + rows.size();
  std::size_t row = 0;
  while (p < end) {
    std::size_t column = 0;
    for (;;) {
      bool quoted = false;
      const char* e = field_end(p, end, quoted);
      if (column >= columns) return false;
      field(row, column, p, e, quoted);
      ++column;
      if (e == end || *e == '\n') {
        p = e == end ? e : e + 1;
        break;
      }
      p = e + 1;
    }
    if (column != columns) return false;
    ++row;
  }
  return true;
}

enum class Want { infer, float64, int64, skip };

Want want_of(const std::string& s) {
  if (s == "infer") return Want::infer;
  if (s == "float64") return Want::float64;
  if (s == "int64") return Want::int64;
  if (s == "skip") return Want::skip;
  throw py::value_error("a column is read as 'infer', 'float64', 'int64' or 'skip', not '" + s +
                        "'");
}

enum class Kind { float64, int64, text };

// What a column of SHAPE is read as: numbers, or texts for the package to
// convert or infer from.
Kind kind_of(Want want, unsigned shape) {
  if (want == Want::skip) return Kind::text;
  if (shape & SHAPE_OTHER) return Kind::text;
  if (want == Want::int64) return shape == SHAPE_INTEGER ? Kind::int64 : Kind::text;
  if (want == Want::float64) return Kind::float64;
  // As the package infers: integers when every field is one, floats when
  // a field is a decimal or none has a value; integers with missing values
  // (nullable integers) are left to it.
  if (shape == SHAPE_INTEGER) return Kind::int64;
  if ((shape & SHAPE_DECIMAL) || shape == SHAPE_EMPTY) return Kind::float64;
  return Kind::text;
}

// Where a field of a text column lies.
struct Span {
  const char* begin;
  const char* end;
  bool quoted;
};

// The text of a field as pandas' reader gives it, quotes taken off and ""
// read as one quote, into OUT; false for a field it might read otherwise
// (a quote inside an unquoted field, text after the closing quote, a
// carriage return outside quotes).
bool field_text(const Span& f, std::string& out) {
  out.clear();
  if (!f.quoted) {
    for (const char* p = f.begin; p < f.end; ++p)
      if (*p == '"' || *p == '\r') return false;
    out.assign(f.begin, f.end);
    return true;
  }
  const char* p = f.begin + 1;
  while (p < f.end) {
    if (*p == '"') {
      if (p + 1 < f.end && p[1] == '"') {
        out.push_back('"');
        p += 2;
        continue;
      }
      return p + 1 == f.end;
    }
    out.push_back(*p++);
  }
  return false;  // no closing quote
}

// An object array of str of the fields, or None when one of them is not
// read as pandas reads it, or is not UTF-8.
py::object text_array(const std::vector<Span>& spans) {
  py::array a(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(spans.size())});
  auto** items = static_cast<PyObject**>(a.mutable_data());
  std::string text;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!field_text(spans[i], text)) return py::none();
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), nullptr);
    if (s == nullptr) {
      PyErr_Clear();
      return py::none();
    }
    // A new array of objects holds None or nothing in each slot.
    Py_XDECREF(items[i]);
    items[i] = s;
  }
  return a;
}

// Rows matched, by column: a float64 or int64 array of the columns of plain
// numbers, an object array of the texts of the others, or None where the
// package's reader must read the column.
py::list parse_columns(const py::bytes& rows_bytes, std::size_t columns,
                       const std::vector<std::string>& wants) {
  if (wants.size() != columns)
    throw py::value_error("one way of reading per column: " + std::to_string(columns) +
                          " columns, " + std::to_string(wants.size()) + " given");
  std::vector<Want> want;
  for (const std::string& w : wants) want.push_back(want_of(w));
  char* data = nullptr;
  py::ssize_t size = 0;
  if (PyBytes_AsStringAndSize(rows_bytes.ptr(), &data, &size) != 0) throw py::error_already_set();
  const std::string_view rows(data, static_cast<std::size_t>(size));

  std::vector<unsigned> shape(columns, 0);
  std::size_t n = 0;
  bool well_formed = true;
  {
    py::gil_scoped_release free;
    well_formed = for_each_field(
        rows, columns,
        [&](std::size_t row, std::size_t c, const char* b, const char* e, bool quoted) {
          shape[c] |= quoted ? SHAPE_OTHER : shape_of(b, e);
          n = row + 1;
        });
  }
  py::list out;
  if (!well_formed || n == 0) {
    for (std::size_t c = 0; c < columns; ++c) out.append(py::none());
    return out;
  }
  std::vector<Kind> kind(columns);
  for (std::size_t c = 0; c < columns; ++c) kind[c] = kind_of(want[c], shape[c]);

  std::vector<py::array> arrays(columns);
  std::vector<double*> doubles(columns, nullptr);
  std::vector<std::int64_t*> ints(columns, nullptr);
  std::vector<std::vector<Span>> spans(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    if (kind[c] == Kind::float64) {
      py::array_t<double> a(static_cast<py::ssize_t>(n));
      doubles[c] = a.mutable_data();
      arrays[c] = a;
    } else if (kind[c] == Kind::int64) {
      py::array_t<std::int64_t> a(static_cast<py::ssize_t>(n));
      ints[c] = a.mutable_data();
      arrays[c] = a;
    } else {
      spans[c].reserve(n);
    }
  }
  std::vector<char> failed(columns, 0);
  {
    py::gil_scoped_release free;
    // Reading may raise the inexact flag: the caller's flags and modes come
    // back as they were.
    std::fenv_t env;
    std::feholdexcept(&env);
    for_each_field(rows, columns,
                   [&](std::size_t row, std::size_t c, const char* b, const char* e, bool quoted) {
                     if (kind[c] == Kind::float64) {
                       double v = std::numeric_limits<double>::quiet_NaN();
                       if (b != e) {
                         auto r = std::from_chars(b, e, v);
                         if (r.ec != std::errc() || r.ptr != e) failed[c] = 1;
                       }
                       doubles[c][row] = v;
                     } else if (kind[c] == Kind::int64) {
                       std::int64_t v = 0;
                       auto r = std::from_chars(b, e, v);
                       if (r.ec != std::errc() || r.ptr != e) failed[c] = 1;
                       ints[c][row] = v;
                     } else {
                       spans[c].push_back(Span{b, e, quoted});
                     }
                   });
    std::fesetenv(&env);
  }
  for (std::size_t c = 0; c < columns; ++c) {
    if (kind[c] == Kind::text)
      out.append(text_array(spans[c]));
    else if (failed[c])
      out.append(py::none());
    else
      out.append(arrays[c]);
  }
  return out;
}

}  // namespace

void add_columns(py::module_& m) {
  m.def("parse_columns", &parse_columns, py::arg("rows"), py::arg("columns"), py::arg("wants"),
        "Rows of CSV text (each ending in a line feed) by column: per column, 'infer',\n"
        "'float64', 'int64' or 'skip' (texts). Returns, per column, a float64 or int64\n"
        "array of a column of plain decimal numbers, an object array of the texts of\n"
        "another, or None where the package's reader must read it (a number out of\n"
        "range, a field it might read otherwise, bytes that are not UTF-8).");
}

}  // namespace molvard_python
