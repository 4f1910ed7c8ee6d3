// The type of each column, read from its values.
#include "engine/column_types.h"

#include <algorithm>

#include "engine/columns.h"
#include "engine/error.h"

namespace engine {

const char* column_type_name(ColumnType t) {
  switch (t) {
    case ColumnType::int64:
      return "int64";
    case ColumnType::float64:
      return "double";
    case ColumnType::text:
      break;
  }
  return "text";
}

std::optional<ColumnType> column_type_of_name(std::string_view name) {
  for (ColumnType t : {ColumnType::int64, ColumnType::float64, ColumnType::text})
    if (name == column_type_name(t)) return t;
  return std::nullopt;
}

ColumnType column_type(const ColumnStats& s) {
  if (s.values == 0) return ColumnType::text;
  if (s.integer()) return ColumnType::int64;
  if (s.number()) return ColumnType::float64;
  return ColumnType::text;
}

TypeOverride read_type_override(std::string_view text) {
  const std::size_t eq = text.rfind('=');
  const std::optional<ColumnType> type =
      eq == std::string_view::npos ? std::nullopt : column_type_of_name(text.substr(eq + 1));
  if (eq == 0 || !type)
    throw Error(ErrorKind::usage, "--type " + std::string(text) +
                                      ": give NAME=TYPE, TYPE one of int64, double, text");
  return TypeOverride{std::string(text.substr(0, eq)), *type};
}

void check_type_overrides(const std::vector<TypeOverride>& overrides,
                          const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    const std::string& c = overrides[i].column;
    if (std::find(names.begin(), names.end(), c) == names.end())
      throw Error(ErrorKind::usage, "--type " + c + "=...: no column " + quoted(c) +
                                        "; the columns are " + name_list(names));
    for (std::size_t j = 0; j < i; ++j)
      if (overrides[j].column == c)
        throw Error(ErrorKind::usage, "--type " + c + "=...: given twice");
  }
}

bool read_int64(std::string_view value, std::int64_t& n) {
  const char* p = value.data();
  const char* e = p + value.size();
  while (p < e && static_cast<unsigned char>(*p) <= 32) ++p;
  while (e > p && static_cast<unsigned char>(e[-1]) <= 32) --e;
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == e) return false;
  // Built as a negative number, whose range holds INT64_MIN.
  std::int64_t v = 0;
  for (; p < e; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d > 9) return false;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, d, &v)) return false;
  }
  if (!negative && v == INT64_MIN) return false;
  n = negative ? v : -v;
  return true;
}

namespace {

// True for the commonest number's text, blanks around it left out: an
// optional sign, digits, and a full stop with digits after or none. Every
// such text is a number read_degrees takes (a subset of its syntax), told
// here without working out its value.
bool is_plain_decimal(std::string_view v) {
  const char* p = v.data();
  const char* e = p + v.size();
  while (p < e && static_cast<unsigned char>(*p) <= 32) ++p;
  while (e > p && static_cast<unsigned char>(e[-1]) <= 32) --e;
  if (p < e && (*p == '+' || *p == '-')) ++p;
  const char* const digits = p;
  while (p < e && static_cast<unsigned>(*p - '0') <= 9) ++p;
  if (p == digits) return false;
  if (p < e && *p == '.') ++p;
  while (p < e && static_cast<unsigned>(*p - '0') <= 9) ++p;
  return p == e;
}

// Adds the value V of a column to S, the row being at PLACE.
inline void add_value(ColumnStats& s, std::string_view v, ValuePlace place) {
  if (v.empty()) {
    ++s.nulls;
    return;
  }
  ++s.values;
  s.longest = std::max<std::uint64_t>(s.longest, v.size());
  if (s.number()) {
    std::int64_t n;
    if (s.integer() && read_int64(v, n)) {
      s.min = std::min(s.min, n);
      s.max = std::max(s.max, n);
      return;
    }
    if (s.integer()) s.not_integer = place;
    double d;
    if (is_plain_decimal(v) || read_degrees(v, d)) return;
    s.not_number = place;
  }
  // A number is ASCII: only text is looked at.
  if (s.ascii)
    for (const char c : v)
      if (static_cast<unsigned char>(c) >= 0x80) {
        s.ascii = false;
        break;
      }
}

}  // namespace

void add_row_types(std::vector<ColumnStats>& stats, const char* p, const char* row_end,
                   ValuePlace place) {
  std::string scratch;
  for_each_field(p, row_end, scratch, [&](std::size_t k, std::string_view v) {
    if (k >= stats.size()) stats.resize(k + 1);
    add_value(stats[k], v, place);
  });
}

void add_field_types(std::vector<ColumnStats>& stats, std::span<const FieldSpan> fields,
                     std::string& scratch, ValuePlace place) {
  if (stats.size() < fields.size()) stats.resize(fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const FieldSpan& f = fields[k];
    if (!f.doubled) {
      add_value(stats[k], std::string_view(f.begin, f.size()), place);
      continue;
    }
    scratch.clear();
    for (const char* c = f.begin; c < f.end; ++c) {
      scratch.push_back(*c);
      if (*c == '"') ++c;
    }
    add_value(stats[k], scratch, place);
  }
}

void merge_column_stats(std::vector<ColumnStats>& into, const std::vector<ColumnStats>& from) {
  if (into.size() < from.size()) into.resize(from.size());
  for (std::size_t k = 0; k < from.size(); ++k) {
    ColumnStats& a = into[k];
    const ColumnStats& b = from[k];
    a.values += b.values;
    a.nulls += b.nulls;
    a.longest = std::max(a.longest, b.longest);
    a.ascii = a.ascii && b.ascii;
    a.min = std::min(a.min, b.min);
    a.max = std::max(a.max, b.max);
    a.not_integer = std::min(a.not_integer, b.not_integer);
    a.not_number = std::min(a.not_number, b.not_number);
  }
}

}  // namespace engine
