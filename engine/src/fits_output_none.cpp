// A build without CFITSIO (the Windows one): no FITS output.
#include "engine/error.h"
#include "table_writer.h"

namespace engine {

std::unique_ptr<FormatWriter> fits_writer(const TableDescription&, const std::string&, TableSink) {
  throw Error(ErrorKind::usage,
              "--format fits: this build of molvard has no FITS output (it is built without "
              "CFITSIO); write votable, or use a build that has it");
}

}  // namespace engine
