// Rows of a CSV file scanned quickly: the common row, with no quote, by
// searching for its line feed and its commas; any other row by the
// engine's scanner. Internal to the cross-match.
#ifndef ENGINE_XMATCH_QUICK_ROWS_H
#define ENGINE_XMATCH_QUICK_ROWS_H

#include <cstddef>

#include "engine/csv.h"

namespace engine::xmatch {

// Scans the row that starts at P, as engine::scan_row does.
//
// Given:
//   p, end, at_end, want_a, want_b  as for engine::scan_row
// Returned (function value):
//   the same RowScan as engine::scan_row gives for these arguments
//
// Notes:
// 1) A row with no quote before its line feed is split at its commas
//    (memchr); its line end is the line feed, with the CR before it if
//    there is one. Every other row (a quote in it, no line feed before
//    END) goes to engine::scan_row.
RowScan scan_row_quick(const char* p, const char* end, bool at_end, std::size_t want_a,
                       std::size_t want_b);

}  // namespace engine::xmatch

#endif
