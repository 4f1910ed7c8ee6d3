// The lines the cross-match writes (output_rows.h).
#include "output_rows.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace engine::xmatch {

namespace {

void append_field(std::string& out, std::string_view name) {
  if (name.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += name;
    return;
  }
  out += '"';
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string output_header(std::string_view left_line, const std::vector<std::string>& left_names,
                          std::string_view store_line,
                          const std::vector<std::string>& store_names) {
  std::set<std::string, std::less<>> taken(left_names.begin(), left_names.end());
  taken.insert(std::string(SEPARATION_COLUMN));
  const bool clash = std::any_of(store_names.begin(), store_names.end(),
                                 [&](const std::string& n) { return taken.count(n) > 0; });
  std::string out(left_line);
  out += ',';
  if (!clash) {
    out += store_line;
  } else {
    for (std::size_t i = 0; i < store_names.size(); ++i) {
      std::string name = store_names[i];
      while (taken.count(name) > 0) name += "_store";
      taken.insert(name);
      if (i > 0) out += ',';
      append_field(out, name);
    }
  }
  out += ',';
  out += SEPARATION_COLUMN;
  return out;
}

void append_match(std::string& out, std::string_view left_row, std::string_view store_row,
                  double separation_arcsec) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, separation_arcsec);
  out += left_row;
  out += ',';
  out += store_row;
  out += ',';
  out.append(text, r.ptr);
  out += '\n';
}

void append_unmatched(std::string& out, std::string_view left_row, std::size_t store_columns) {
  out += left_row;
  out.append(store_columns + 1, ',');
  out += '\n';
}

}  // namespace engine::xmatch
