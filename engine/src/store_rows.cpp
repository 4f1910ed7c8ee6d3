// A store's tile files read for its readers, checked: read_tile_file,
// read_tile_rows (store_rows.h).
#include "engine/store_rows.h"

#include <cmath>

#include "engine/columns.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/store_files.h"

namespace engine {

ListedFiles listed_files(const std::string& store, const Manifest& m) {
  ListedFiles files;
  for (const IndexEntry& e : read_index(store, m))
    if (e.rows > 0) files.emplace(e.path, e.rows);
  return files;
}

namespace {

// LINE: of the file, or 0 for the whole file.
[[noreturn]] void damaged(const std::string& store, const std::string& path,
                          const std::string& what, std::uint64_t line = 0) {
  std::string text = quoted(path);
  if (line != 0) {
    text += ':';
    text += std::to_string(line);
  }
  throw Error(ErrorKind::store,
              text + ": " + what + "; the store is damaged: run molvard verify " + quoted(store));
}

}  // namespace

bool read_tile_file(const std::string& store, const Manifest& m, const ListedFiles& listed,
                    std::int64_t id, std::string& bytes, std::size_t& rows_start) {
  const auto group = static_cast<std::uint32_t>(id);
  const std::string path = group_path(store, group);
  const bool is_listed = listed.count(group_name(group)) > 0;
  bool not_regular = false;
  if (!read_whole_regular_file(path, bytes, not_regular)) {
    if (not_regular) damaged(store, path, "not a regular file (a FIFO, a device or a socket?)");
    if (is_listed) damaged(store, path, "missing, though the store's index lists it");
    return false;
  }
  if (!is_listed) damaged(store, path, "a file the store's index does not list");
  const std::string& header = m.header;
  if (bytes.size() <= header.size() || bytes.compare(0, header.size(), header) != 0 ||
      bytes[header.size()] != '\n')
    damaged(store, path, "its first line is not the store's header");
  rows_start = header.size() + 1;
  return true;
}

void check_tile_rows(const std::string& store, const ListedFiles& listed, std::int64_t id,
                     std::uint64_t rows) {
  const auto group = static_cast<std::uint32_t>(id);
  const auto it = listed.find(group_name(group));
  const std::uint64_t want = it == listed.end() ? 0 : it->second;
  if (rows != want)
    damaged(store, group_path(store, group),
            std::to_string(rows) + " rows where the store's index lists " + std::to_string(want));
}

namespace {

// The store Error of a row of PATH (from LINE) that is malformed or has
// another number of fields than the header.
void check_row(const std::string& store, const std::string& path, const Manifest& m,
               const RowScan& s, std::uint64_t line) {
  if (s.status != RowStatus::ok) damaged(store, path, row_status_text(s.status), line);
  if (s.fields != m.columns.size())
    damaged(store, path,
            std::to_string(s.fields) + " fields where the header has " +
                std::to_string(m.columns.size()),
            line);
}

}  // namespace

std::uint64_t check_tile_file_rows(const std::string& store, const Manifest& m,
                                   const ListedFiles& listed, std::int64_t id,
                                   std::string_view bytes, std::size_t rows_start) {
  const std::string path = group_path(store, static_cast<std::uint32_t>(id));
  const char* const end = bytes.data() + bytes.size();
  std::uint64_t line = 2, rows = 0;
  // Fields only, positions not read: no column is sought.
  constexpr std::size_t NO_LIMIT = static_cast<std::size_t>(-1);
  for (const char* p = bytes.data() + rows_start; p < end; ++rows) {
    const RowScan s = scan_row(p, end, true, NO_LIMIT, NO_LIMIT);
    check_row(store, path, m, s, line);
    line += s.line_ends;
    p = s.next;
  }
  check_tile_rows(store, listed, id, rows);
  return rows;
}

bool read_tile_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                    std::int64_t id, StoreFileRows& out) {
  out.start.clear();
  out.size.clear();
  out.ra.clear();
  out.dec.clear();
  std::size_t rows_start = 0;
  if (!read_tile_file(store, m, listed, id, out.bytes, rows_start)) return false;
  const std::string path = group_path(store, static_cast<std::uint32_t>(id));
  const char* const begin = out.bytes.data();
  const char* const end = begin + out.bytes.size();
  std::uint64_t line = 2;
  for (const char* p = begin + rows_start; p < end;) {
    const RowScan s = scan_row(p, end, true, m.ra_field, m.dec_field);
    check_row(store, path, m, s, line);
    double ra = NAN, dec = NAN;
    if (!read_degrees(s.a, ra) || !read_degrees(s.b, dec))
      damaged(store, path, "a position that does not read as numbers", line);
    out.start.push_back(static_cast<std::uint64_t>(p - begin));
    out.size.push_back(static_cast<std::uint64_t>(s.row_end - p));
    out.ra.push_back(ra);
    out.dec.push_back(dec);
    line += s.line_ends;
    p = s.next;
  }
  check_tile_rows(store, listed, id, out.start.size());
  return true;
}

}  // namespace engine
