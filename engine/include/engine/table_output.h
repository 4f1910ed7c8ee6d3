// Rows written as a table for other tools: CSV as read, a VOTable
// (TABLEDATA or BINARY2) or a FITS binary table, each column with its type.
#ifndef ENGINE_TABLE_OUTPUT_H
#define ENGINE_TABLE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/column_types.h"
#include "engine/manifest.h"

namespace engine {

enum class TableFormat { csv, votable, votable_binary2, fits };

// The format of a name: csv, votable, votable-binary2, fits; empty for
// another name.
std::optional<TableFormat> table_format_of_name(std::string_view name);

// A column of a table.
//   type   the values' type (a text column holds any bytes)
//   width  bytes of its longest value (a FITS text column's width; 0:
//          unknown, taken as 1)
//   ascii  a text column of ASCII values only: a VOTable char column (else
//          unicodeChar, UTF-16 in BINARY2)
//   unit, ucd  where known ("deg", "pos.eq.ra;meta.main"), else empty
//   min, max   an int64 column's least and greatest values (none when min
//              > max): a FITS null is a value outside them
//   omit       a field of the CSV rows left out of the table (not of CSV)
struct TableField {
  std::string name;
  ColumnType type = ColumnType::text;
  std::uint64_t width = 0;
  bool ascii = false;
  std::string unit;
  std::string ucd;
  std::int64_t min = INT64_MAX, max = INT64_MIN;
  bool omit = false;
};

// A table's facts: its name, a line of description, its columns, and
// INFO elements (name, value) put before its rows in a VOTable.
struct TableDescription {
  std::string name;
  std::string description;
  std::vector<TableField> fields;
  std::vector<std::pair<std::string, std::string>> infos;
};

// The fields of a store's columns: the manifest's types (text of unknown
// width for a store without them), the position columns in degrees with
// the UCDs of the main position (pos.eq.ra;meta.main, pos.eq.dec;meta.main).
std::vector<TableField> store_table_fields(const Manifest& m);

struct TableWriter;
struct TableWriterDelete {
  void operator()(TableWriter* w) const;
};
using TableWriterPtr = std::unique_ptr<TableWriter, TableWriterDelete>;

// Where the bytes of a table go, in order.
using TableSink = std::function<void(const char* data, std::size_t size)>;

// Opens a table of DESCRIPTION written as FORMAT to the file PATH, or to
// OUT when PATH is empty or "-" (a FITS table is then made whole in memory,
// its size known only at the end, and given to OUT by close_table). The
// file is written under a temporary name beside it and renamed into place
// by close_table: a run that fails leaves no part of a table. Throws a
// usage Error for FITS in a build without FITS; an io Error naming a file
// that cannot be made or written.
TableWriterPtr open_table(TableFormat format, const TableDescription& description,
                          const std::string& path, TableSink out);

// CSV bytes of the table, in order and in pieces of any size: its header
// line first (left out of every format but CSV), then its rows. Every
// value of an int64 or double column must read as one (an empty field is a
// null): another throws a data Error naming the column and the value.
void add_table_csv(TableWriter& w, const char* data, std::size_t size);

// At most LIMIT rows: add_table_csv throws TableFull at a row beyond them
// (a CSV table is then read row by row; without a limit its bytes pass as
// they come, uncounted).
struct TableFull {};
void limit_table_rows(TableWriter& w, std::uint64_t limit);

// Ends the table: the rows added (a last row without line end too), the
// closing elements, and TRAILING_INFOS as INFO elements after the table (a
// VOTable's QUERY_STATUS OVERFLOW). Returns the rows written.
std::uint64_t close_table(TableWriter& w,
                          const std::vector<std::pair<std::string, std::string>>& trailing_infos);

// TEXT as XML (or HTML) character data or a double-quoted attribute's
// value, appended to OUT: & < > " escaped, and what XML 1.0 cannot hold
// (control characters but tab, LF and CR; bytes that are not UTF-8) as
// U+FFFD.
void append_xml_text(std::string& out, std::string_view text);

// A VOTable with no rows: what an IVOA service answers to an error (an INFO
// named Error beside DALI's QUERY_STATUS ERROR, both with MESSAGE), or the
// fields of a table alone (MESSAGE empty).
std::string votable_error(const std::string& message);
std::string votable_metadata(const TableDescription& description);

}  // namespace engine

#endif
