// The lines the cross-match writes: the joined header, matched rows and
// unmatched left rows. Internal to the cross-match.
#ifndef ENGINE_XMATCH_OUTPUT_ROWS_H
#define ENGINE_XMATCH_OUTPUT_ROWS_H

#include <string>
#include <string_view>
#include <vector>

namespace engine::xmatch {

// Name of the last column.
inline constexpr std::string_view SEPARATION_COLUMN = "separation_arcsec";

// The header line of the output, without its line end: the left header as
// it stands, then the store's columns, then separation_arcsec.
//
// Given:
//   left_line    the left header line as read (no line end)
//   left_names   its column names, unquoted
//   store_line   the store's header line as stored (no line end)
//   store_names  its column names, unquoted
// Returned (function value):
//   the header line
//
// Notes:
// 1) The names are xmatch_output_names' (xmatch.h). When no store name is
//    renamed, the store's header line is copied as it stands; otherwise the
//    store's columns are written name by name, a name quoted as CSV quotes
//    it when it holds a comma, a quote or a line break.
std::string output_header(std::string_view left_line, const std::vector<std::string>& left_names,
                          std::string_view store_line, const std::vector<std::string>& store_names);

// Appends to OUT a matched line: the left row, the store row, the separation
// in arcseconds (the shortest text that reads back to the double), and a
// line feed.
void append_match(std::string& out, std::string_view left_row, std::string_view store_row,
                  double separation_arcsec);

// Appends to OUT a left row with no match: the row, an empty field for each
// of STORE_COLUMNS store columns and for the separation, and a line feed.
void append_unmatched(std::string& out, std::string_view left_row, std::size_t store_columns);

}  // namespace engine::xmatch

#endif
