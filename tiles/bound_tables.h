// The bounds of bounds.h as one array, for the library's loops over many
// cells. Internal to the library.
#ifndef TILES_BOUND_TABLES_H
#define TILES_BOUND_TABLES_H

namespace tiles {

// ra_cell_start(k) for k from 0 to RA_CELLS, at index k.
const double* ra_cell_starts();

}  // namespace tiles

#endif
