// The functions of CFITSIO that the FITS writer calls, found in the
// library when FITS is first asked for: a run that writes no FITS never
// loads it (nor what it loads: libcurl and its TLS libraries, some 5 ms of
// every program's start).
#ifndef ENGINE_SRC_CFITSIO_FUNCTIONS_H
#define ENGINE_SRC_CFITSIO_FUNCTIONS_H

#include <fitsio.h>

namespace engine {

struct CfitsioFunctions {
  decltype(&ffimem) create_memfile;
  decltype(&ffdkinit) create_diskfile;
  decltype(&ffclos) close_file;
  decltype(&ffcrtb) create_tbl;
  decltype(&ffgerr) get_errstatus;
  decltype(&ffpcl) write_col;
  decltype(&ffpky) write_key;
  decltype(&ffpkys) write_key_str;
};

// CFITSIO's functions, the library loaded on the first call; throws a
// usage Error saying what to install when it cannot be loaded.
const CfitsioFunctions& cfitsio();

}  // namespace engine

#endif
