// A store file read whole for Python: the engine's reader, its faults as
// ValueError.
#ifndef MOLVARD_PYTHON_STORE_FILE_ROWS_H
#define MOLVARD_PYTHON_STORE_FILE_ROWS_H

#include <cstddef>
#include <string>

#include "engine/store_rows.h"

namespace molvard_python {

// Reads PATH into OUT (engine::read_store_rows), positions from fields
// RA_FIELD and DEC_FIELD. Returns false when there is no such file; throws
// ValueError ("PATH: reason") for a file that cannot be read or holds a
// malformed row. Needs no GIL.
bool read_store_rows(const std::string& path, std::size_t ra_field, std::size_t dec_field,
                     engine::StoreFileRows& out);

}  // namespace molvard_python

#endif
