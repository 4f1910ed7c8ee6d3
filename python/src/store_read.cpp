// A store file read for Python: its bytes, where each row is, and each
// row's position read as the console reads numbers (NaN where there is
// none), without making a dataframe of it.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "arguments.h"
#include "engine/columns.h"
#include "engine/csv.h"

namespace molvard_python {

namespace {

py::tuple read_store_file(const std::string& path, std::size_t ra_field, std::size_t dec_field) {
  std::string text;
  std::vector<std::int64_t> starts, ends;
  std::vector<double> ra, dec;
  std::string error;
  {
    py::gil_scoped_release free;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = path + ": " + std::strerror(errno);
    } else {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      const char* begin = text.data();
      const char* end = begin + text.size();
      const char* p = begin;
      bool header = true;
      const double nan = std::numeric_limits<double>::quiet_NaN();
      while (p < end) {
        const engine::RowScan r = engine::scan_row(p, end, true, ra_field, dec_field);
        if (r.status != engine::RowStatus::ok) {
          error = path + ": " + engine::row_status_text(r.status);
          break;
        }
        if (!header) {
          starts.push_back(p - begin);
          ends.push_back(r.row_end - begin);
          double a = nan, d = nan;
          if (!engine::read_degrees(r.a, a)) a = nan;
          if (!engine::read_degrees(r.b, d)) d = nan;
          ra.push_back(a);
          dec.push_back(d);
        }
        header = false;
        p = r.next;
      }
    }
  }
  if (!error.empty()) throw py::value_error(error);
  return py::make_tuple(py::bytes(text), py::array_t<std::int64_t>(starts.size(), starts.data()),
                        py::array_t<std::int64_t>(ends.size(), ends.data()),
                        py::array_t<double>(ra.size(), ra.data()),
                        py::array_t<double>(dec.size(), dec.data()));
}

}  // namespace

void add_store_read(py::module_& m) {
  m.def("read_store_file", &read_store_file, py::arg("path"), py::arg("ra_field"),
        py::arg("dec_field"),
        "A store file: (bytes, row starts, row ends, ra, dec), the header line left out.");
}

}  // namespace molvard_python
