// A store's tile files read for its readers, checked: read_tile_file,
// read_tile_rows (store_rows.h).
#include "engine/store_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "engine/columns.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/store_files.h"
#include "os.h"
#include "tiles/store.h"
#include "tiles/tile_path.h"

namespace engine {

ListedFiles listed_files(const std::string& store, const Manifest& m) {
  ListedFiles files;
  const auto n = static_cast<std::size_t>(tiles::STORE_SIZE);
  files.rows.reset(static_cast<std::uint64_t*>(std::calloc(n, sizeof(std::uint64_t))));
  if (!files.rows) throw std::bad_alloc();
  files.size = n;
  const tiles::StoreLayout layout{"", '/'};
  char text[128], again[tiles::TILE_PATH_EXTRA + 1];
  text[0] = '/';
  for_each_index_line(store + "/" + m.index, [&](std::string_view name, std::uint64_t rows) {
    // A name that is no tile file's names no file a reader looks for.
    if (name.size() + 1 > sizeof text) return;
    std::memcpy(text + 1, name.data(), name.size());
    const tiles::PathReading r = tiles::read_tile_path({text, name.size() + 1}, layout);
    if (r.error != tiles::PathError::none || !tiles::is_store_file(r.file)) return;
    // The name as the store writes it, not another spelling of the file.
    const std::size_t n = tiles::write_tile_path(r.file, layout, again);
    if (std::string_view(again, n) != std::string_view(text, name.size() + 1)) return;
    files.rows[static_cast<std::size_t>(tiles::tile_id(r.file))] = rows;
  });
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
  const bool is_listed = listed.rows_of(id) > 0;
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
  const std::uint64_t want = listed.rows_of(id);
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

namespace {

const PositionsEntry* entry_of(const PositionsIndex& x, std::int64_t id) {
  const auto it = std::lower_bound(
      x.entries.begin(), x.entries.end(), static_cast<std::uint64_t>(id),
      [](const PositionsEntry& e, std::uint64_t want) { return e.tile_id < want; });
  return it != x.entries.end() && it->tile_id == static_cast<std::uint64_t>(id) ? &*it : nullptr;
}

std::uint64_t listed_rows(const ListedFiles& listed, std::int64_t id) { return listed.rows_of(id); }

// Reads the file of ID as a reader without an index does, for the message
// that names its fault; when it finds none, the index disagrees with it.
[[noreturn]] void index_disagrees(const std::string& store, const Manifest& m,
                                  const ListedFiles& listed, const PositionsIndex& x,
                                  std::int64_t id) {
  StoreFileRows rows;
  read_tile_rows(store, m, listed, id, rows);
  damaged(store, x.path,
          "the position index disagrees with " +
              quoted(group_path(store, static_cast<std::uint32_t>(id))));
}

}  // namespace

std::optional<PositionsIndex> store_positions(const std::string& store, const Manifest& m) {
  if (m.positions.empty()) return std::nullopt;
  return open_positions(store + "/" + m.positions);
}

bool read_index_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                     const PositionsIndex& x, std::int64_t id, bool rows_only,
                     std::vector<PositionRecord>& records, std::uint64_t& rows) {
  records.clear();
  rows = 0;
  const PositionsEntry* e = entry_of(x, id);
  const std::uint64_t want = listed_rows(listed, id);
  // No file there, as both indexes tell: the disk is not asked (a file
  // there that neither lists is for verify to find).
  if (e == nullptr && want == 0) return false;
  if (e == nullptr || e->rows != want) index_disagrees(store, m, listed, x, id);
  // One call for the file's kind and size.
  const std::int64_t size =
      os::regular_file_size(group_path(store, static_cast<std::uint32_t>(id)));
  if (size < 0 || static_cast<std::uint64_t>(size) != e->bytes)
    index_disagrees(store, m, listed, x, id);
  rows = e->rows;
  if (!rows_only) records = read_tile_positions(x, *e);
  return true;
}

bool read_tile_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                    std::int64_t id, StoreFileRows& out, const PositionsIndex* positions) {
  if (positions != nullptr) {
    out.start.clear();
    out.size.clear();
    out.ra.clear();
    out.dec.clear();
    const PositionsEntry* e = entry_of(*positions, id);
    if (e == nullptr && listed_rows(listed, id) == 0)
      return read_tile_rows(store, m, listed, id, out);
    std::size_t rows_start = 0;
    if (!read_tile_file(store, m, listed, id, out.bytes, rows_start) || e == nullptr ||
        e->rows != listed_rows(listed, id) || e->bytes != out.bytes.size())
      index_disagrees(store, m, listed, *positions, id);
    const std::vector<PositionRecord> records = read_tile_positions(*positions, *e);
    const std::uint64_t size = out.bytes.size();
    std::uint64_t at = rows_start;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::uint64_t next = i + 1 < records.size() ? records[i + 1].offset : size;
      if (records[i].offset != at || next <= at || next > size || out.bytes[next - 1] != '\n')
        index_disagrees(store, m, listed, *positions, id);
      out.start.push_back(at);
      out.size.push_back(next - 1 - at);
      out.ra.push_back(records[i].ra);
      out.dec.push_back(records[i].dec);
      at = next;
    }
    if (at != size) index_disagrees(store, m, listed, *positions, id);
    return true;
  }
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
