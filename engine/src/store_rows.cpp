// A store file read with its rows and their positions: read_store_rows
// (store_rows.h).
#include "engine/store_rows.h"

#include <cmath>

#include "engine/columns.h"
#include "engine/input.h"

namespace engine {

bool read_store_rows(const std::string& path, std::size_t ra_field, std::size_t dec_field,
                     StoreFileRows& out, RowStatus& status) {
  out.start.clear();
  out.size.clear();
  out.ra.clear();
  out.dec.clear();
  status = RowStatus::ok;
  if (!read_whole_file(path, out.bytes)) return false;
  const char* const begin = out.bytes.data();
  const char* const end = begin + out.bytes.size();
  const char* p = begin;
  bool header = true;
  while (p < end) {
    const RowScan s = scan_row(p, end, true, ra_field, dec_field);
    if (s.status != RowStatus::ok) {
      status = s.status;
      return true;
    }
    if (!header) {
      double ra = NAN, dec = NAN;
      read_degrees(s.a, ra);
      read_degrees(s.b, dec);
      out.start.push_back(static_cast<std::uint64_t>(p - begin));
      out.size.push_back(static_cast<std::uint64_t>(s.row_end - p));
      out.ra.push_back(ra);
      out.dec.push_back(dec);
    }
    header = false;
    p = s.next;
  }
  return true;
}

}  // namespace engine
