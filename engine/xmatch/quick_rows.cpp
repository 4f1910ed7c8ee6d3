// Rows of a CSV file scanned quickly (quick_rows.h).
#include "quick_rows.h"

#include <algorithm>
#include <cstring>

namespace engine::xmatch {

RowScan scan_row_quick(const char* p, const char* end, bool at_end, std::size_t want_a,
                       std::size_t want_b) {
  const auto n = static_cast<std::size_t>(end - p);
  const auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
  if (lf == nullptr || std::memchr(p, '"', static_cast<std::size_t>(lf - p)) != nullptr)
    return scan_row(p, end, at_end, want_a, want_b);
  RowScan s{};
  s.status = RowStatus::ok;
  s.row_end = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
  s.next = lf + 1;
  s.line_ends = 1;
  // Fields up to the last one wanted split one by one; the commas after it
  // only counted.
  const std::size_t last_wanted = std::max(want_a, want_b);
  const char* fb = p;
  for (;;) {
    const auto* comma =
        static_cast<const char*>(std::memchr(fb, ',', static_cast<std::size_t>(s.row_end - fb)));
    const char* fe = comma != nullptr ? comma : s.row_end;
    const std::size_t k = s.fields++;
    if (k == want_a) s.a = std::string_view(fb, static_cast<std::size_t>(fe - fb));
    if (k == want_b) s.b = std::string_view(fb, static_cast<std::size_t>(fe - fb));
    if (comma == nullptr) break;
    fb = comma + 1;
    if (k == last_wanted) {
      s.fields += static_cast<std::size_t>(std::count(fb, s.row_end, ',')) + 1;
      break;
    }
  }
  return s;
}

}  // namespace engine::xmatch
