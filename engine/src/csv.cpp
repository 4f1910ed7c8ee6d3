// Rows of a CSV file.
#include "engine/csv.h"

#include <algorithm>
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
constexpr Specials kSpecials;

bool special(char c) { return kSpecials.table[static_cast<unsigned char>(c)]; }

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

const char* last_row_start(const char* p, const char* end) {
  const char* last = p;
  bool quoted = false;
  const char* at = p;
  while (at < end) {
    const char* q =
        static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
    const char* stop = q != nullptr ? q : end;
    if (!quoted) {
      // The last line feed of this stretch outside quotes.
      for (const char* s = stop; s > at;) {
        --s;
        if (*s == '\n') {
          last = s + 1;
          break;
        }
      }
    }
    if (q == nullptr) break;
    quoted = !quoted;
    at = q + 1;
  }
  return last;
}

RowScan scan_row(const char* p, const char* end, bool at_end, std::size_t want_a,
                 std::size_t want_b) {
  RowScan s{};
  s.status = RowStatus::ok;
  bool any_quote = false;
  const char* q = p;
  for (;;) {
    const std::size_t k = s.fields++;
    const char* fb;
    const char* fe;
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
    if (k == want_a) s.a = std::string_view(fb, static_cast<std::size_t>(fe - fb));
    if (k == want_b) s.b = std::string_view(fb, static_cast<std::size_t>(fe - fb));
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
