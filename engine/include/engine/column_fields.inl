// The fields of a row, one at a time (see column_types.h).
#include <cstring>

namespace engine {

template <class F>
void for_each_field(const char* p, const char* row_end, std::string& scratch, F&& f) {
  std::size_t k = 0;
  const char* q = p;
  for (;;) {
    if (q < row_end && *q == '"') {
      const char* const start = ++q;
      bool doubled = false;
      while (q < row_end) {
        if (*q == '"') {
          if (q + 1 < row_end && q[1] == '"') {
            doubled = true;
            q += 2;
            continue;
          }
          break;
        }
        ++q;
      }
      if (!doubled) {
        f(k, std::string_view(start, static_cast<std::size_t>(q - start)));
      } else {
        scratch.clear();
        for (const char* c = start; c < q; ++c) {
          scratch.push_back(*c);
          if (*c == '"') ++c;
        }
        f(k, std::string_view(scratch));
      }
      if (q < row_end) ++q;  // the closing quote
    } else {
      const void* comma = std::memchr(q, ',', static_cast<std::size_t>(row_end - q));
      const char* const e = comma ? static_cast<const char*>(comma) : row_end;
      f(k, std::string_view(q, static_cast<std::size_t>(e - q)));
      q = e;
    }
    ++k;
    if (q >= row_end) break;
    ++q;  // the comma
  }
}

}  // namespace engine
