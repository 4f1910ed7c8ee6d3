// The lines the cross-match writes (output_rows.h).
#include "output_rows.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "engine/xmatch.h"

namespace engine::xmatch {

namespace {

// A quote inside a quoted name is doubled, so a"b comes out as "a""b"; a name with no comma, quote
// or line break is copied bare.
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

}  // namespace engine::xmatch

namespace engine {

XmatchNames xmatch_output_names(const std::vector<std::string>& left_names,
                                const std::vector<std::string>& store_names) {
  using xmatch::SEPARATION_COLUMN;
  std::set<std::string, std::less<>> taken(left_names.begin(), left_names.end());
  XmatchNames out;
  // The separation takes its name before the store columns do, so a store column also called
  // separation_arcsec is the one renamed.
  out.separation = std::string(SEPARATION_COLUMN);
  while (taken.count(out.separation) > 0) out.separation += "_store";
  taken.insert(out.separation);
  for (const std::string& n : store_names) {
    std::string name = n;
    while (taken.count(name) > 0) name += "_store";
    // Names already given out count as taken too: with a on the left and a, a_store in the store,
    // the results are a_store and a_store_store.
    taken.insert(name);
    out.store.push_back(std::move(name));
  }
  return out;
}

}  // namespace engine

namespace engine::xmatch {

std::string output_header(std::string_view left_line, const std::vector<std::string>& left_names,
                          std::string_view store_line,
                          const std::vector<std::string>& store_names) {
  const XmatchNames names = xmatch_output_names(left_names, store_names);
  std::string out(left_line);
  out += ',';
  // Equal lists mean nothing was renamed, and copying the line keeps the store's own quoting.
  if (names.store == store_names) {
    out += store_line;
  } else {
    for (std::size_t i = 0; i < names.store.size(); ++i) {
      if (i > 0) out += ',';
      append_field(out, names.store[i]);
    }
  }
  out += ',';
  append_field(out, names.separation);
  return out;
}

void append_match(std::string& out, std::string_view left_row, std::string_view store_row,
                  double separation_arcsec) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room; it writes no terminator, hence the append up to r.ptr.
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
  // One comma opens each empty field: 3 store columns give 4 commas, the last for the separation.
  out.append(store_columns + 1, ',');
  out += '\n';
}

}  // namespace engine::xmatch
