// CFITSIO loaded on first use (cfitsio_functions.h). CFITSIO_LIBRARY, the
// library's file name (its soname), comes from the build.
#include "cfitsio_functions.h"

#include <string>

#include "engine/error.h"
#include "os.h"

namespace engine {

namespace {

[[noreturn]] void missing(const std::string& what) {
  throw Error(ErrorKind::usage, "--format fits needs the CFITSIO library " CFITSIO_LIBRARY ", " +
                                    what + ": install it (Debian: libcfitsio10), or write votable");
}

template <class F>
void find(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(os::library_function(library, name));
  if (f == nullptr) missing(std::string("which has no function ") + name);
}

CfitsioFunctions load() {
  void* library = os::load_library(CFITSIO_LIBRARY);
  if (library == nullptr) missing("which cannot be loaded");
  CfitsioFunctions c{};
  find(library, "ffimem", c.create_memfile);
  find(library, "ffdkinit", c.create_diskfile);
  find(library, "ffclos", c.close_file);
  find(library, "ffcrtb", c.create_tbl);
  find(library, "ffgerr", c.get_errstatus);
  find(library, "ffpcl", c.write_col);
  find(library, "ffpky", c.write_key);
  find(library, "ffpkys", c.write_key_str);
  return c;
}

}  // namespace

const CfitsioFunctions& cfitsio() {
  // A failure to load is thrown again on the next call.
  static const CfitsioFunctions c = load();
  return c;
}

}  // namespace engine
