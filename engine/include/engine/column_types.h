// The type of each column of a catalogue, read from all its values.
#ifndef ENGINE_COLUMN_TYPES_H
#define ENGINE_COLUMN_TYPES_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/csv.h"

namespace engine {

// int64: every value an integer that fits in 64 bits (an optional sign and
// decimal digits); float64 ("double"): every value a number as the console
// reads one; text: anything else. An empty field is a null and fits every
// type; a column of nulls only is text.
enum class ColumnType { int64, float64, text };

// "int64", "double", "text".
const char* column_type_name(ColumnType t);
// The type of a name above; empty for another name.
std::optional<ColumnType> column_type_of_name(std::string_view name);

// Where a value was seen: the group (a tile id, or OUTSIDE_GROUP) of the
// store's file and the byte its row starts at. The smallest is the first in
// store order.
struct ValuePlace {
  std::uint32_t group = UINT32_MAX;
  std::uint64_t at = 0;
  bool operator<(const ValuePlace& o) const {
    return group != o.group ? group < o.group : at < o.at;
  }
};

// What the values of one column have been so far.
//   values, nulls      non-empty and empty fields
//   longest            bytes of the longest value (quotes taken off)
//   not_integer, not_number  the first value that is not one
//   ascii              every value of bytes below 128 only
//   min, max           of the values while they are integers
struct ColumnStats {
  std::uint64_t values = 0;
  std::uint64_t nulls = 0;
  std::uint64_t longest = 0;
  bool ascii = true;
  std::int64_t min = INT64_MAX, max = INT64_MIN;
  ValuePlace not_integer, not_number;
  bool integer() const { return not_integer.group == UINT32_MAX; }
  bool number() const { return not_number.group == UINT32_MAX; }
};

// A column as a store's manifest records it.
//   type    from its values, or as --type set it
//   width   bytes of its longest value
//   nulls   empty fields
//   ascii   every value ASCII (else UTF-8, or any bytes)
//   min, max  an int64 column's least and greatest values
struct ColumnInfo {
  std::string name;
  ColumnType type = ColumnType::text;
  std::uint64_t width = 0;
  std::uint64_t nulls = 0;
  bool ascii = true;
  std::int64_t min = INT64_MAX, max = INT64_MIN;
};

// The type the values give.
ColumnType column_type(const ColumnStats& s);

// A type asked for a column (--type NAME=TYPE): checked against every value.
struct TypeOverride {
  std::string column;
  ColumnType type;
};
// Reads NAME=TYPE; throws a usage Error for another form or type.
TypeOverride read_type_override(std::string_view text);
// Throws a usage Error for an override of a column not in NAMES, or two of
// one column.
void check_type_overrides(const std::vector<TypeOverride>& overrides,
                          const std::vector<std::string>& names);

// The columns NAMES as STATS give them, with OVERRIDES. For an override
// that a value does not fit, calls REFUSE(k, place of the first such value,
// "an integer" or "a number"), which throws.
template <class Refuse>
std::vector<ColumnInfo> column_infos(const std::vector<std::string>& names,
                                     const std::vector<ColumnStats>& stats,
                                     const std::vector<TypeOverride>& overrides, Refuse&& refuse) {
  std::vector<ColumnInfo> infos;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const ColumnStats s = k < stats.size() ? stats[k] : ColumnStats{};
    ColumnInfo c{names[k], column_type(s), s.longest, s.nulls, s.ascii, s.min, s.max};
    for (const TypeOverride& o : overrides) {
      if (o.column != names[k]) continue;
      if (o.type == ColumnType::int64 && !s.integer()) refuse(k, s.not_integer, "an integer");
      if (o.type == ColumnType::float64 && !s.number()) refuse(k, s.not_number, "a number");
      c.type = o.type;
    }
    infos.push_back(c);
  }
  return infos;
}

// Adds the fields of a well-formed row [P, ROW_END) (no line end) to STATS,
// one entry a field (STATS grows to the row's fields), the row being at
// PLACE. A row's fields are what engine::row_fields gives.
void add_row_types(std::vector<ColumnStats>& stats, const char* p, const char* row_end,
                   ValuePlace place);

// Fields of a row already read as numbers by read_degrees (columns.h), by
// their index; SIZE_MAX for none.
struct NumberFields {
  std::size_t a = SIZE_MAX, b = SIZE_MAX;
};

// The same for a row's fields as scan_row_fields gives them (csv.h);
// SCRATCH holds a field's text with its doubled quotes made single. The
// fields lie in memory that can be read up to READABLE (bytes past a field
// are then loaded sixteen at a time, never used; nullptr: only the
// fields' own bytes); the fields READ need no second look at their number.
void add_field_types(std::vector<ColumnStats>& stats, std::span<const FieldSpan> fields,
                     std::string& scratch, ValuePlace place, const char* readable = nullptr,
                     NumberFields read = {});

// Adds FROM's values to INTO (column by column; INTO grows).
void merge_column_stats(std::vector<ColumnStats>& into, const std::vector<ColumnStats>& from);

// True when VALUE (a field, quotes taken off) is an integer that fits:
// blanks (code 32 or below) around it left out, an optional sign and
// decimal digits. Sets N.
bool read_int64(std::string_view value, std::int64_t& n);

// Calls F(k, value) for each field k of the well-formed row [P, ROW_END),
// its value with quotes taken off and "" made " (in SCRATCH when it had to
// change, else a view of the row).
template <class F>
void for_each_field(const char* p, const char* row_end, std::string& scratch, F&& f);

}  // namespace engine

#include "engine/column_fields.inl"

#endif
