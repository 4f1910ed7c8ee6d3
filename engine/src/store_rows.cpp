// A store's tile files read for its readers, checked: read_tile_file,
// read_tile_rows (store_rows.h).
#include "engine/store_rows.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "engine/columns.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/store_files.h"
#include "os.h"
#include "tiles/store.h"
#include "tiles/tile_path.h"

namespace engine {

namespace {

// True when TEXT begins with the line HEADER, LF ended, and goes on.
bool starts_with_header(std::string_view text, const std::string& header) {
  return text.size() > header.size() && text.compare(0, header.size(), header) == 0 &&
         text[header.size()] == '\n';
}

// The table of an empty listing: every row count 0, its pages untouched.
ListedFiles empty_listing() {
  ListedFiles files;
  const auto n = static_cast<std::size_t>(tiles::STORE_SIZE);
  files.rows.reset(static_cast<std::uint64_t*>(std::calloc(n, sizeof(std::uint64_t))));
  if (!files.rows) throw std::bad_alloc();
  files.size = n;
  return files;
}

// The tile id of a name of the listing; -1 for a name that is no tile
// file's, or another spelling of one than the store writes, which names no
// file a reader looks for.
std::int64_t listed_id(std::string_view name) {
  const tiles::StoreLayout layout{"", '/'};
  char text[128], again[tiles::TILE_PATH_EXTRA + 1];
  if (name.size() + 1 > sizeof text) return -1;
  text[0] = '/';
  std::memcpy(text + 1, name.data(), name.size());
  const tiles::PathReading r = tiles::read_tile_path({text, name.size() + 1}, layout);
  if (r.error != tiles::PathError::none || !tiles::is_store_file(r.file)) return -1;
  const std::size_t n = tiles::write_tile_path(r.file, layout, again);
  if (std::string_view(again, n) != std::string_view(text, name.size() + 1)) return -1;
  return tiles::tile_id(r.file);
}

// The listing read in pieces where it is asked: its lines are in tile id
// order, as the store writes it, so that the lines of a range of ids are
// found by bisection over the file's bytes.
struct ListingPieces {
  std::string path;
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t rows_start = 0;  // the first line after "path,rows"
  std::string buffer;            // the bytes [at, at + buffer.size()) of the file
  std::uint64_t at = 0;
  // Bytes read at once: few for a bisection's probe, many for a walk.
  std::size_t piece = std::size_t{1} << 16;

  ~ListingPieces() {
    if (fd >= 0) os::close_file(fd);
  }

  [[noreturn]] void bad() const { throw Error(ErrorKind::store, quoted(path) + ": a bad line"); }

  // The bytes from OFFSET on, at least N of them unless the file ends
  // first, in buffer (from buffer[OFFSET - at]).
  void need(std::uint64_t offset, std::size_t n) {
    if (offset >= at && offset + n <= at + buffer.size()) return;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(n, piece), size - std::min(offset, size)));
    buffer.resize(want);
    const long long got = os::read_at(fd, offset, buffer.data(), want);
    if (got < 0) throw_io("read", path, errno);
    buffer.resize(static_cast<std::size_t>(got));
    at = offset;
  }

  // The line starting at START, without its line end (it ends at the
  // file's end when that comes first); the offset of the next line in NEXT.
  std::string_view line(std::uint64_t start, std::uint64_t& next) {
    for (std::size_t n = 512;; n *= 2) {
      need(start, n);
      const std::string_view b = std::string_view(buffer).substr(start - at);
      const std::size_t nl = b.find('\n');
      if (nl != std::string_view::npos) {
        next = start + nl + 1;
        return b.substr(0, nl);
      }
      if (start + b.size() >= size) {
        next = size;
        return b;
      }
      if (n > (std::size_t{1} << 20)) bad();
    }
  }

  // The start of the first line that starts at OFFSET or after (SIZE when
  // none does).
  std::uint64_t line_start_from(std::uint64_t offset) {
    if (offset <= rows_start) return rows_start;
    std::uint64_t next = 0;
    line(offset - 1, next);  // the rest of the line that holds offset - 1
    return next;
  }

  // The id of the first line from START on that names a tile file, the
  // start of that line in START and of the next in NEXT; -1 at the end.
  std::int64_t id_from(std::uint64_t& start, std::uint64_t& next, std::uint64_t& rows) {
    for (; start < size; start = next) {
      std::string_view name;
      if (!split_index_line(line(start, next), name, rows)) bad();
      const std::int64_t id = listed_id(name);
      if (id >= 0) return id;
    }
    next = size;
    return -1;
  }

  // The start of the first line from FROM (a line start) whose tile id is
  // WANT or more (SIZE when none is), by bisection, then a short walk.
  // Bisection keeps LO a line start with every tile line before it below
  // WANT, and HI a line start from which every tile line is WANT or more.
  std::uint64_t first_line_from(std::uint64_t from, std::int64_t want) {
    std::uint64_t lo = from, hi = size;
    piece = 1024;
    while (hi - lo > 8192) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      const std::uint64_t line_start = line_start_from(mid);
      if (line_start >= hi) break;  // a line longer than the span: walk it
      std::uint64_t s = line_start, next = 0, rows = 0;
      const std::int64_t id = id_from(s, next, rows);
      if (id >= 0 && id < want && next <= hi) {
        lo = next;
      } else {
        hi = line_start;
      }
    }
    piece = std::size_t{1} << 14;
    for (std::uint64_t s = lo, next = 0, rows = 0;; s = next) {
      const std::int64_t id = id_from(s, next, rows);
      if (id < 0) return size;
      if (id >= want) return s;
    }
  }
};

void add_listed(ListedFiles& files, std::int64_t id, std::uint64_t rows) {
  files.rows[static_cast<std::size_t>(id)] = rows;
}

}  // namespace

ListedFiles listed_files(const std::string& store, const Manifest& m) {
  ListedFiles files = empty_listing();
  for_each_index_line(store + "/" + m.index, [&](std::string_view name, std::uint64_t rows) {
    const std::int64_t id = listed_id(name);
    if (id >= 0) add_listed(files, id, rows);
  });
  return files;
}

ListedFiles listed_files(const std::string& store, const Manifest& m,
                         std::span<const tiles::TileRange> ranges) {
  ListingPieces l;
  l.path = store + "/" + m.index;
  bool not_regular = false;
  l.fd = os::open_read_regular(l.path, not_regular);
  const std::int64_t size = l.fd < 0 ? -1 : os::size_of(l.fd);
  // A range costs a bisection of a few small reads: for many ranges of a
  // small listing one read of it all costs less.
  if (size < 0 || ranges.size() * 32768 >= static_cast<std::uint64_t>(size))
    return listed_files(store, m);
  l.size = static_cast<std::uint64_t>(size);
  std::uint64_t next = 0;
  l.line(0, next);  // path,rows
  l.rows_start = next;
  ListedFiles files = empty_listing();
  std::uint64_t from = l.rows_start;
  for (const tiles::TileRange& r : ranges) {
    std::uint64_t s = l.first_line_from(from, r.first), rows = 0;
    for (;; s = next) {
      const std::int64_t id = l.id_from(s, next, rows);
      if (id < 0 || id >= r.end) break;
      if (id >= r.first) add_listed(files, id, rows);
    }
    from = s;
  }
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
  if (!starts_with_header(bytes, m.header))
    damaged(store, path, "its first line is not the store's header");
  rows_start = m.header.size() + 1;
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

// Scans the rows for their form and number without reading positions, for a caller that will copy
// the file as it stands. Returns the row count once it agrees with the index.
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
    // Moves on by the line ends the scan met rather than by one, so the number in a message is a
    // line of the file and not a count of rows.
    line += s.line_ends;
    p = s.next;
  }
  check_tile_rows(store, listed, id, rows);
  return rows;
}

namespace {

// Binary search, which works because open_positions accepts only tables with strictly rising ids.
// Null when the tile has no entry.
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
  // Expected to throw with the file's own fault; if it returns, the file reads well by itself and
  // the index is named instead.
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

std::optional<PositionsIndex> store_positions(const std::string& store, const Manifest& m,
                                              std::span<const tiles::TileRange> ranges) {
  if (m.positions.empty()) return std::nullopt;
  return open_positions(store + "/" + m.positions, ranges);
}

bool read_index_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                     const PositionsIndex& x, std::int64_t id, bool rows_only,
                     std::vector<PositionRecord>& records, std::uint64_t& rows) {
  records.clear();
  rows = 0;
  const std::vector<const PositionsEntry*> e = index_files(store, m, listed, x, {&id, 1});
  if (e.empty()) return false;
  rows = e[0]->rows;
  if (!rows_only) records = read_tile_positions(x, *e[0]);
  return true;
}

namespace {

// Files asked about by one thread, at least: a thread's start costs some
// tens of microseconds, a stat one or two.
constexpr std::size_t FILES_A_THREAD = 512;
constexpr unsigned MOST_THREADS = 8;

// Calls WORK(i) for each i of [0, N), which throws nothing, from several
// threads at once when N is large (each file's stat waits on the kernel's
// lookup of its path, not on the others').
void for_each_file(std::size_t n, const std::function<void(std::size_t)>& work) {
  const auto some = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) work(i);
  };
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
      {n / FILES_A_THREAD, MOST_THREADS, std::max(1u, std::thread::hardware_concurrency())}));
  if (threads <= 1) {
    some(0, n);
    return;
  }
  const std::size_t share = (n + threads - 1) / threads;
  const auto run = [&](unsigned t) { some(std::min(n, t * share), std::min(n, (t + 1) * share)); };
  std::vector<std::thread> started;
  started.reserve(threads);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      started.emplace_back(run, t);
    } catch (const std::system_error&) {
      break;  // the shares of threads that could not start are done here
    }
  }
  run(0);
  for (unsigned t = static_cast<unsigned>(started.size()) + 1; t < threads; ++t) run(t);
  for (std::thread& t : started) t.join();
}

}  // namespace

std::vector<const PositionsEntry*> index_files(const std::string& store, const Manifest& m,
                                               const ListedFiles& listed, const PositionsIndex& x,
                                               std::span<const std::int64_t> ids,
                                               const IndexFileWork& each) {
  // The tiles that have a file as both indexes tell: the disk is not asked
  // about the others (a file there that neither lists is for verify to
  // find).
  std::vector<std::int64_t> there;
  std::vector<std::size_t> place;  // in IDS
  std::vector<const PositionsEntry*> entries;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const PositionsEntry* e = entry_of(x, ids[k]);
    if (e == nullptr && listed_rows(listed, ids[k]) == 0) continue;
    there.push_back(ids[k]);
    place.push_back(k);
    entries.push_back(e);
  }
  // One call a file for its kind and size, then EACH for a file that
  // passes; what fails is said below, for the first file in order.
  std::vector<std::int64_t> sizes(there.size(), -1);
  std::vector<std::exception_ptr> failed(there.size());
  const auto sound = [&](std::size_t i) {
    const PositionsEntry* e = entries[i];
    return e != nullptr && e->rows == listed_rows(listed, there[i]) && sizes[i] >= 0 &&
           static_cast<std::uint64_t>(sizes[i]) == e->bytes;
  };
  for_each_file(there.size(), [&](std::size_t i) {
    try {
      sizes[i] = os::regular_file_size(group_path(store, static_cast<std::uint32_t>(there[i])));
      if (each && sound(i)) each(place[i], *entries[i]);
    } catch (...) {
      failed[i] = std::current_exception();
    }
  });
  for (std::size_t i = 0; i < there.size(); ++i) {
    if (failed[i]) std::rethrow_exception(failed[i]);
    if (!sound(i)) index_disagrees(store, m, listed, x, there[i]);
  }
  return entries;
}

namespace {

// The rows of a file's TEXT (its rows from ROWS_START) from its index
// records, into OUT: false where the text does not agree with them (a
// row's start, a line end before each next row, the file's size).
bool rows_from_records(std::string_view text, std::size_t rows_start,
                       const std::vector<PositionRecord>& records, StoreFileRows& out) {
  const std::uint64_t size = text.size();
  std::uint64_t at = rows_start;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint64_t next = i + 1 < records.size() ? records[i + 1].offset : size;
    if (records[i].offset != at || next <= at || next > size || text[next - 1] != '\n')
      return false;
    out.start.push_back(at);
    out.size.push_back(next - 1 - at);
    out.ra.push_back(records[i].ra);
    out.dec.push_back(records[i].dec);
    at = next;
  }
  return at == size;
}

void clear_rows(StoreFileRows& out) {
  out.mapped.reset();
  out.start.clear();
  out.size.clear();
  out.ra.clear();
  out.dec.clear();
}

}  // namespace

MappedFile::~MappedFile() {
  if (data != nullptr) os::unmap(data, size);
}

bool map_tile_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                   std::int64_t id, StoreFileRows& out, const PositionsIndex& positions,
                   std::uint64_t wanted) {
  // Anything but a sound file of the index's size that the system maps:
  // read as read_tile_rows reads it, which says what is wrong.
  const auto read = [&] { return read_tile_rows(store, m, listed, id, out, &positions); };
  const PositionsEntry* e = entry_of(positions, id);
  if (e == nullptr || e->rows != listed_rows(listed, id)) return read();
  // A mapping costs more than a read of a small file (the calls that map
  // and unmap it, which threads take one at a time, and its page faults),
  // or of one whose rows are mostly not wanted.
  if (e->bytes < MAPPED_LEAST_BYTES || wanted * MAPPED_SHARE < e->rows || e->bytes > SIZE_MAX)
    return read();
  bool not_regular = false;
  const int fd =
      os::open_read_regular(group_path(store, static_cast<std::uint32_t>(id)), not_regular);
  if (fd < 0) return read();
  const std::int64_t size = os::size_of(fd);
  const auto n = static_cast<std::size_t>(e->bytes);
  const char* p =
      size >= 0 && static_cast<std::uint64_t>(size) == e->bytes ? os::map_read(fd, n) : nullptr;
  os::close_file(fd);
  if (p == nullptr) return read();
  auto file = std::make_shared<MappedFile>();
  file->data = p;
  file->size = n;
  const std::string_view text(p, n);
  clear_rows(out);
  out.bytes.clear();
  if (!starts_with_header(text, m.header) ||
      !rows_from_records(text, m.header.size() + 1, read_tile_positions(positions, *e), out))
    return read();
  out.mapped = std::move(file);
  return true;
}

bool read_tile_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                    std::int64_t id, StoreFileRows& out, const PositionsIndex* positions) {
  if (positions != nullptr) {
    clear_rows(out);
    const PositionsEntry* e = entry_of(*positions, id);
    if (e == nullptr && listed_rows(listed, id) == 0)
      return read_tile_rows(store, m, listed, id, out);
    std::size_t rows_start = 0;
    if (!read_tile_file(store, m, listed, id, out.bytes, rows_start) || e == nullptr ||
        e->rows != listed_rows(listed, id) || e->bytes != out.bytes.size())
      index_disagrees(store, m, listed, *positions, id);
    if (!rows_from_records(out.bytes, rows_start, read_tile_positions(*positions, *e), out))
      index_disagrees(store, m, listed, *positions, id);
    return true;
  }
  clear_rows(out);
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
