// The writers behind open_table: one per format, given a row's fields one
// at a time, in order.
#ifndef ENGINE_SRC_TABLE_WRITER_H
#define ENGINE_SRC_TABLE_WRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/table_output.h"

namespace engine {

// A value of a field as its column's type reads it.
//   null     an empty field
//   i, d     the value of an int64 or double column
//   text     the field (text columns)
struct TableValue {
  bool null = false;
  std::int64_t i = 0;
  double d = 0.0;
  std::string_view text;
};

struct FormatWriter {
  virtual ~FormatWriter() = default;
  virtual void begin_row() = 0;
  virtual void value(std::size_t k, const TableValue& v) = 0;
  virtual void end_row() = 0;
  virtual void close(const std::vector<std::pair<std::string, std::string>>& infos) = 0;
};

std::unique_ptr<FormatWriter> votable_writer(const TableDescription& d, bool binary2,
                                             TableSink out);
// To the file PATH, or (PATH empty) in memory, given to OUT when closed.
// A usage Error in a build without FITS.
std::unique_ptr<FormatWriter> fits_writer(const TableDescription& d, const std::string& path,
                                          TableSink out);

}  // namespace engine

#endif
