// Rows of a CSV file.
#include "engine/csv.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace engine {

namespace {

// Bytes that end an unquoted field or need a closer look.
struct Specials {
  bool table[256] = {};
  constexpr Specials() {
    table[static_cast<unsigned char>(',')] = true;
    table[static_cast<unsigned char>('\n')] = true;
    table[static_cast<unsigned char>('\r')] = true;
    table[static_cast<unsigned char>('"')] = true;
  }
};
constexpr Specials SPECIALS;

bool special(char c) { return SPECIALS.table[static_cast<unsigned char>(c)]; }

// The bad row at P: to the next row start by quote parity, or to the end.
RowScan bad_row(RowScan s, const char* p, const char* end, bool at_end, RowStatus status) {
  const char* next = next_row_start(p, end);
  if (next == nullptr) {
    if (!at_end) {
      s.status = RowStatus::incomplete;
      return s;
    }
    next = end;
    s.row_end = end;
  } else {
    s.row_end = next - 1;
    if (s.row_end > p && s.row_end[-1] == '\r') --s.row_end;
  }
  s.status = status;
  s.next = next;
  s.line_ends = count_line_feeds(p, next);
  s.a = s.b = {};
  return s;
}

}  // namespace

const char* row_status_text(RowStatus s) {
  switch (s) {
    case RowStatus::unterminated_quote:
      return "a quoted field is not closed before the end of the input";
    case RowStatus::quote_in_field:
      return "a quote inside a field that is not quoted (write the field in quotes, and each "
             "quote in it twice)";
    case RowStatus::text_after_quote:
      return "text after the closing quote of a field (a quote inside a quoted field is "
             "written twice)";
    default:
      return "";
  }
}

std::size_t count_line_feeds(const char* p, const char* end) {
  std::size_t n = 0;
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (lf == nullptr) break;
    ++n;
    p = static_cast<const char*>(lf) + 1;
  }
  return n;
}

const char* next_row_start(const char* p, const char* end) {
  bool quoted = false;
  while (p < end) {
    if (!quoted) {
      // The next quote or line feed, whichever comes first.
      const char* q =
          static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      const char* stop = q != nullptr ? q : end;
      const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
      if (lf != nullptr) return static_cast<const char*>(lf) + 1;
      if (q == nullptr) return nullptr;
      quoted = true;
      p = q + 1;
    } else {
      const void* q = std::memchr(p, '"', static_cast<std::size_t>(end - p));
      if (q == nullptr) return nullptr;
      quoted = false;
      p = static_cast<const char*>(q) + 1;
    }
  }
  return nullptr;
}

std::size_t count_quotes(const char* p, const char* end) {
  // Sixteen bytes at a time: each byte of ACC counts the quotes in its lane,
  // up to 255, then the lanes are summed.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i zero = _mm_setzero_si128();
  std::size_t n = 0;
  while (end - p >= 16) {
    __m128i acc = zero;
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, quote));
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  for (; p < end; ++p) n += *p == '"' ? 1 : 0;
  return n;
}

const char* last_row_start(const char* p, const char* end) {
  // The quotes before each line feed, counted back from the end: a line
  // feed ends a row when an even number of quotes comes before it.
  std::size_t quotes = count_quotes(p, end);  // in [p, at)
  const char* at = end;
  for (;;) {
    while (at > p && at[-1] != '\n') {
      --at;
      if (*at == '"') --quotes;
    }
    if (at == p) return p;
    if (quotes % 2 == 0) return at;
    --at;  // past the line feed, no quote
  }
}

namespace {

// Bit I set when byte I of [at, at + 64) is a comma, a quote, a CR or a LF;
// bytes at or past END give no bit.
std::uint64_t special_bits(const char* at, const char* end) {
  std::uint64_t bits = 0;
  if (end - at >= 64) {
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, quote)),
                       _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
      bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
    }
    return bits;
  }
  for (int i = 0; at + i < end; ++i)
    if (special(at[i])) bits |= std::uint64_t{1} << i;
  return bits;
}

// The special bytes of a row in order, 64 bytes at a time.
struct Specials64 {
  const char* base;
  const char* end;
  std::uint64_t bits;

  Specials64(const char* p, const char* e) : base(p), end(e), bits(special_bits(p, e)) {}
  // The next special byte, or nullptr at END.
  const char* next() {
    while (bits == 0) {
      if (end - base <= 64) return nullptr;
      base += 64;
      bits = special_bits(base, end);
    }
    const int i = std::countr_zero(bits);
    bits &= bits - 1;
    return base + i;
  }
};

// The common row, read by its special bytes only: fields unquoted or
// quoted, ended by LF or CR LF before END. Returns false for anything else
// (a fault, a lone CR, no line end before END), which the full reader
// takes, from P again; where it returns true, S is what that reader gives.
//
// Each field's content (quotes off) goes to FIELD(k, begin, end, doubled),
// DOUBLED when it holds doubled quotes; a false return may follow some.
template <class Field>
bool scan_common_row(const char* p, const char* end, Field&& field, RowScan& s) {
  Specials64 sp(p, end);
  std::size_t quoted_line_feeds = 0;
  const char* fb = p;  // the field's first byte
  for (std::size_t k = 0;; ++k) {
    const char* x = sp.next();
    if (x == nullptr) return false;
    const char* content = fb;
    const char* content_end;
    bool doubled = false;
    if (x == fb && *x == '"') {
      content = fb + 1;
      for (;;) {
        const char* y = sp.next();
        if (y == nullptr) return false;
        if (*y == '\n') ++quoted_line_feeds;
        if (*y != '"') continue;
        if (y + 1 == end) return false;
        if (y[1] == '"') {
          sp.next();  // the second quote of the pair
          doubled = true;
          continue;
        }
        content_end = y;
        break;
      }
      x = sp.next();
      if (x != content_end + 1) return false;  // text after the closing quote, or END
    } else {
      content_end = x;
    }
    field(k, content, content_end, doubled);
    switch (*x) {
      case ',':
        fb = x + 1;
        continue;
      case '\n':
        s.next = x + 1;
        break;
      case '\r':
        if (x + 1 == end || x[1] != '\n') return false;
        s.next = x + 2;
        break;
      default:  // a quote inside an unquoted field
        return false;
    }
    s.status = RowStatus::ok;
    s.row_end = x;
    s.fields = k + 1;
    s.line_ends = 1 + quoted_line_feeds;
    return true;
  }
}

template <class Field>
RowScan scan_bytewise(const char* p, const char* end, bool at_end, Field&& field) {
  RowScan s{};
  s.status = RowStatus::ok;
  bool any_quote = false;
  const char* q = p;
  for (;;) {
    const std::size_t k = s.fields++;
    const char* fb;
    const char* fe;
    bool doubled = false;
    if (q < end && *q == '"') {
      any_quote = true;
      fb = ++q;
      for (;;) {
        const char* qq =
            static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
        if (qq == nullptr) {
          return bad_row(s, p, end, at_end, RowStatus::unterminated_quote);
        }
        if (qq + 1 < end && qq[1] == '"') {
          doubled = true;
          q = qq + 2;
          continue;
        }
        if (qq + 1 == end && !at_end) {
          s.status = RowStatus::incomplete;
          return s;
        }
        fe = qq;
        q = qq + 1;
        break;
      }
      if (q < end && *q != ',' && *q != '\n') {
        if (*q != '\r' || q + 1 == end || q[1] != '\n') {
          if (*q == '\r' && q + 1 == end && !at_end) {
            s.status = RowStatus::incomplete;
            return s;
          }
          return bad_row(s, p, end, at_end, RowStatus::text_after_quote);
        }
      }
    } else {
      fb = q;
      for (;;) {
        while (q < end && !special(*q)) ++q;
        if (q == end || *q == ',' || *q == '\n') break;
        if (*q == '"') return bad_row(s, p, end, at_end, RowStatus::quote_in_field);
        // A CR: the line end when LF follows, else a byte of the field.
        if (q + 1 == end) {
          if (!at_end) {
            s.status = RowStatus::incomplete;
            return s;
          }
          ++q;
          continue;
        }
        if (q[1] == '\n') break;
        ++q;
      }
      fe = q;
    }
    field(k, fb, fe, doubled);
    if (q == end) {
      if (!at_end) {
        s.status = RowStatus::incomplete;
        return s;
      }
      s.row_end = end;
      s.next = end;
      break;
    }
    if (*q == ',') {
      ++q;
      continue;
    }
    s.row_end = q;
    s.next = q + (*q == '\r' ? 2 : 1);
    break;
  }
  // Only a quoted field holds line feeds of its own.
  s.line_ends = any_quote ? count_line_feeds(p, s.next) : (s.next != s.row_end ? 1 : 0);
  return s;
}

// The fields WANT_A and WANT_B into S.
struct TwoFields {
  std::size_t want_a, want_b;
  RowScan* s;
  void operator()(std::size_t k, const char* b, const char* e, bool) const {
    if (k == want_a) s->a = std::string_view(b, static_cast<std::size_t>(e - b));
    if (k == want_b) s->b = std::string_view(b, static_cast<std::size_t>(e - b));
  }
};

// Every field into FIELDS, from the first again at each attempt.
struct AllFields {
  std::vector<FieldSpan>* fields;
  void operator()(std::size_t k, const char* b, const char* e, bool doubled) const {
    if (k == 0) fields->clear();
    fields->push_back(FieldSpan{b, e, doubled});
  }
};

}  // namespace

RowScan scan_row(const char* p, const char* end, bool at_end, std::size_t want_a,
                 std::size_t want_b) {
  RowScan s{};
  if (scan_common_row(p, end, TwoFields{want_a, want_b, &s}, s)) return s;
  return scan_row_bytewise(p, end, at_end, want_a, want_b);
}

RowScan scan_row_bytewise(const char* p, const char* end, bool at_end, std::size_t want_a,
                          std::size_t want_b) {
  RowScan s{};
  RowScan f = scan_bytewise(p, end, at_end, TwoFields{want_a, want_b, &s});
  f.a = s.a;
  f.b = s.b;
  return f;
}

RowScan scan_row_fields(const char* p, const char* end, bool at_end, std::size_t want_a,
                        std::size_t want_b, std::vector<FieldSpan>& fields) {
  // The two fields asked for from the attempt that answers, as scan_row
  // takes them.
  RowScan two{};
  const auto both = [&](std::size_t k, const char* b, const char* e, bool doubled) {
    AllFields{&fields}(k, b, e, doubled);
    TwoFields{want_a, want_b, &two}(k, b, e, doubled);
  };
  fields.clear();
  if (scan_common_row(p, end, both, two)) return two;
  fields.clear();
  two = RowScan{};
  RowScan s = scan_bytewise(p, end, at_end, both);
  s.a = two.a;
  s.b = two.b;
  return s;
}

std::vector<std::string> row_fields(const char* p, const char* row_end) {
  std::vector<std::string> fields;
  std::string field;
  const char* q = p;
  for (;;) {
    field.clear();
    if (q < row_end && *q == '"') {
      ++q;
      while (q < row_end) {
        if (*q == '"') {
          if (q + 1 < row_end && q[1] == '"') {
            field.push_back('"');
            q += 2;
            continue;
          }
          ++q;
          break;
        }
        field.push_back(*q++);
      }
    } else {
      while (q < row_end && *q != ',') field.push_back(*q++);
    }
    fields.push_back(field);
    if (q >= row_end) break;
    ++q;  // the comma
  }
  return fields;
}

}  // namespace engine
