// A store file read whole: its bytes, where each row is, and each row's
// position read from its text as the console reads numbers (NaN where there
// is none). The header line is left out.
#ifndef MOLVARD_PYTHON_STORE_FILE_ROWS_H
#define MOLVARD_PYTHON_STORE_FILE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace molvard_python {

struct StoreFileRows {
  std::string text;
  std::vector<std::int64_t> starts, ends;  // row i is text[starts[i], ends[i])
  std::vector<double> ra, dec;             // degrees
};

// Reads PATH into OUT (its buffers' room reused), positions from fields
// RA_FIELD and DEC_FIELD.
// Returns an empty text, or the error ("PATH: reason") of a file that cannot
// be read or holds a malformed row.
std::string read_store_rows(const std::string& path, std::size_t ra_field, std::size_t dec_field,
                            StoreFileRows& out);

}  // namespace molvard_python

#endif
