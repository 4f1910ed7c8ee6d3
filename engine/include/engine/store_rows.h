// A store file read whole, with where each row is and each row's position,
// for matching against it.
#ifndef ENGINE_STORE_ROWS_H
#define ENGINE_STORE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/csv.h"

namespace engine {

// The rows of one store file, in file order: row i is bytes[start[i],
// start[i] + size[i]) (no line end), at ra[i], dec[i] (degrees).
struct StoreFileRows {
  std::string bytes;
  std::vector<std::uint64_t> start;
  std::vector<std::uint64_t> size;
  std::vector<double> ra, dec;
};

// Reads a store file.
//
// Given:
//   path                 the file
//   ra_field, dec_field  size_t  the fields of the position (the manifest's)
// Returned:
//   out     its bytes, and its rows after the header line (the buffers'
//           room is reused); a position that does not read as the console
//           reads numbers is NaN
//   status  RowStatus::ok, or the fault of the first malformed row
//   (function value)  false when there is no such file (OUT empty)
//
// Notes:
// 1) Throws an io Error naming PATH when it cannot be opened or read.
bool read_store_rows(const std::string& path, std::size_t ra_field, std::size_t dec_field,
                     StoreFileRows& out, RowStatus& status);

}  // namespace engine

#endif
