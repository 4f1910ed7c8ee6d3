// A store file read for Python: its bytes, where each row is, and each
// row's position read as the console reads numbers (NaN where there is
// none), without making a dataframe of it.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "arguments.h"
#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "store_file_rows.h"

namespace molvard_python {

std::string read_store_rows(const std::string& path, std::size_t ra_field, std::size_t dec_field,
                            StoreFileRows& out) {
  // The buffers are cleared, not freed: a caller may reuse them.
  out.starts.clear();
  out.ends.clear();
  out.ra.clear();
  out.dec.clear();
  try {
    if (!engine::read_whole_file(path, out.text)) return path + ": " + std::strerror(ENOENT);
  } catch (const engine::Error& e) {
    out.text.clear();
    return e.what();
  }
  const char* begin = out.text.data();
  const char* end = begin + out.text.size();
  const char* p = begin;
  bool header = true;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  while (p < end) {
    const engine::RowScan r = engine::scan_row(p, end, true, ra_field, dec_field);
    if (r.status != engine::RowStatus::ok) return path + ": " + engine::row_status_text(r.status);
    if (!header) {
      out.starts.push_back(p - begin);
      out.ends.push_back(r.row_end - begin);
      double a = nan, d = nan;
      if (!engine::read_degrees(r.a, a)) a = nan;
      if (!engine::read_degrees(r.b, d)) d = nan;
      out.ra.push_back(a);
      out.dec.push_back(d);
    }
    header = false;
    p = r.next;
  }
  return {};
}

namespace {

py::tuple read_store_file(const std::string& path, std::size_t ra_field, std::size_t dec_field) {
  StoreFileRows rows;
  std::string error;
  {
    py::gil_scoped_release free;
    error = read_store_rows(path, ra_field, dec_field, rows);
  }
  if (!error.empty()) throw py::value_error(error);
  return py::make_tuple(py::bytes(rows.text),
                        py::array_t<std::int64_t>(rows.starts.size(), rows.starts.data()),
                        py::array_t<std::int64_t>(rows.ends.size(), rows.ends.data()),
                        py::array_t<double>(rows.ra.size(), rows.ra.data()),
                        py::array_t<double>(rows.dec.size(), rows.dec.data()));
}

}  // namespace

void add_store_read(py::module_& m) {
  m.def("read_store_file", &read_store_file, py::arg("path"), py::arg("ra_field"),
        py::arg("dec_field"),
        "A store file: (bytes, row starts, row ends, ra, dec), the header line left out.");
}

}  // namespace molvard_python
