// The type of each column, read from its values.
#include "engine/column_types.h"

#include <emmintrin.h>

#include <algorithm>

#include "engine/columns.h"
#include "engine/error.h"

namespace engine {

// Decides whether a column holds int64, double or text from what its values showed. add_row_types
// folds each field of a row into that column's ColumnStats, merge_column_stats joins stats
// gathered separately, and column_type reads the verdict from them. The override functions parse a
// type the user gives instead and check its column against the header, with type names taken from
// column_type_name in both directions.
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
  // Only empty fields, or no rows at all, say nothing about a type, so the column is text.
  if (s.values == 0) return ColumnType::text;
  if (s.integer()) return ColumnType::int64;
  if (s.number()) return ColumnType::float64;
  return ColumnType::text;
}

TypeOverride read_type_override(std::string_view text) {
  // The last equals sign splits the text, so a name may hold one itself: a=b=int64 gives column
  // a=b. Without any sign the type stays empty and is refused below, as is an empty name.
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
    // Only earlier entries are compared, so an override is not matched against itself.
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
    // Bytes below '0' wrap round to a large unsigned number, so the one test against 9 refuses
    // them too.
    const unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d > 9) return false;
    // For 12, v goes 0, -1, -12 and is negated at the end. An overflow returns false and leaves n
    // untouched.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, d, &v)) return false;
  }
  // 9223372036854775808 without a minus sign reaches INT64_MIN here, and its negation does not
  // fit.
  if (!negative && v == INT64_MIN) return false;
  n = negative ? v : -v;
  return true;
}

namespace {

// True for the commonest number's text, blanks around it left out: an
// optional sign, digits, and a full stop with digits after or none. Every
// such text is a number read_degrees takes (a subset of its syntax), told
// here without working out its value.
bool is_plain_decimal_bytewise(std::string_view v) {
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

// The same, sixteen bytes at once when V is that short, has no blanks at
// its ends and sixteen bytes can be read from its start (before READABLE).
// The bytes past V are loaded, never looked at.
bool is_plain_decimal(std::string_view v, const char* readable) {
  const std::size_t n = v.size();
  if (n > 16 || readable == nullptr || readable - v.data() < 16)
    return is_plain_decimal_bytewise(v);
  const unsigned char first = static_cast<unsigned char>(v[0]);
  if (first <= 32 || static_cast<unsigned char>(v[n - 1]) <= 32)
    return is_plain_decimal_bytewise(v);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data()));
  const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
  const unsigned stops =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('.'))));
  const unsigned start = first == '+' || first == '-' ? 1 : 0;
  // The bytes after the sign: a digit first, then digits and one stop at most.
  const unsigned body = ((1u << n) - 1) & ~((1u << start) - 1);
  const unsigned body_stops = stops & body;
  return ((digits & body) >> start & 1) != 0 && ((digits | body_stops) & body) == body &&
         (body_stops & (body_stops - 1)) == 0;
}

// True when no byte of V is 0x80 or above; sixteen at once while they can
// be read (before READABLE).
bool is_ascii(std::string_view v, const char* readable) {
  const char* p = v.data();
  const char* const e = p + v.size();
  if (readable != nullptr)
    for (; p < e && readable - p >= 16; p += 16) {
      const unsigned high = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
      const std::size_t left = static_cast<std::size_t>(e - p);
      if ((left >= 16 ? high : high & ((1u << left) - 1)) != 0) return false;
    }
  for (; p < e; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// Adds the value V of a column to S, the row being at PLACE; V can be read
// to READABLE (see is_plain_decimal); READ_AS_NUMBER when read_degrees
// already took it.
inline void add_value(ColumnStats& s, std::string_view v, ValuePlace place, const char* readable,
                      bool read_as_number) {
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
    if (read_as_number || is_plain_decimal(v, readable) || read_degrees(v, d)) return;
    s.not_number = place;
  }
  // A number is ASCII: only text is looked at.
  if (s.ascii && !is_ascii(v, readable)) s.ascii = false;
}

}  // namespace

void add_row_types(std::vector<ColumnStats>& stats, const char* p, const char* row_end,
                   ValuePlace place) {
  std::string scratch;
  for_each_field(p, row_end, scratch, [&](std::size_t k, std::string_view v) {
    if (k >= stats.size()) stats.resize(k + 1);
    add_value(stats[k], v, place, nullptr, false);
  });
}

void add_field_types(std::vector<ColumnStats>& stats, std::span<const FieldSpan> fields,
                     std::string& scratch, ValuePlace place, const char* readable,
                     NumberFields read) {
  if (stats.size() < fields.size()) stats.resize(fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const FieldSpan& f = fields[k];
    if (!f.doubled) {
      add_value(stats[k], std::string_view(f.begin, f.size()), place, readable,
                k == read.a || k == read.b);
      continue;
    }
    scratch.clear();
    for (const char* c = f.begin; c < f.end; ++c) {
      scratch.push_back(*c);
      if (*c == '"') ++c;
    }
    add_value(stats[k], scratch, place, nullptr, false);
  }
}

void merge_column_stats(std::vector<ColumnStats>& into, const std::vector<ColumnStats>& from) {
  // Columns that only the other side has start from fresh stats, then take its counts.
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
    // The smaller place is the earlier one, so the result does not depend on the merge order. This
    // needs an unset place to compare greater than a real one.
    a.not_integer = std::min(a.not_integer, b.not_integer);
    a.not_number = std::min(a.not_number, b.not_number);
  }
}

}  // namespace engine
