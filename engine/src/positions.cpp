// Reading a store's position index.
#include "engine/positions.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/error.h"
#include "os.h"

namespace engine {

// Opens a position index, checks its header and table of tiles, and later reads the records of one
// tile at a time. open_positions keeps the header and table in memory but closes the file;
// read_tile_positions opens it again by the stored path and uses an entry of that table to find
// its records. The table is checked at opening, each tile's records only when they are read.
// Structures are read straight into memory, which is why the byte order is fixed here.
static_assert(std::endian::native == std::endian::little,
              "the index is little-endian and read as it lies");

namespace {

[[noreturn]] void damaged(const std::string& path, const std::string& what) {
  throw Error(ErrorKind::store, engine::quoted(path) + " is damaged: " + what +
                                    "; run molvard verify, or partition the catalogue again");
}

// Reads N bytes at OFFSET of PATH's open FD into TO; false at the file's end.
bool read_at(int fd, const std::string& path, std::uint64_t offset, char* to, std::size_t n) {
  const long long got = os::read_at(fd, offset, to, n);
  if (got < 0) throw_io("read", path, errno);
  return static_cast<std::size_t>(got) == n;
}

}  // namespace

// An open descriptor of the index, closed with the last holder.
struct PositionsFile {
  int fd = -1;
  ~PositionsFile() {
    if (fd >= 0) os::close_file(fd);
  }
};

std::uint64_t positions_checksum(const void* data, std::size_t size) {
  return XXH3_64bits(data, size);
}

namespace {

// Opens the index at PATH and reads and checks its header against the
// file's size; its entries not read.
PositionsIndex open_header(const std::string& path) {
  PositionsIndex x;
  x.path = path;
  bool not_regular = false;
  auto f = std::make_shared<PositionsFile>();
  f->fd = os::open_read_regular(path, not_regular);
  x.file = f;
  if (f->fd < 0) {
    if (not_regular) damaged(path, "not a regular file");
    throw_io("open", path, errno);
  }
  const std::int64_t size = os::size_of(f->fd);
  if (size < 0) throw_io("read", path, errno);
  x.size = static_cast<std::uint64_t>(size);
  PositionsHeader& h = x.header;
  if (!read_at(f->fd, path, 0, reinterpret_cast<char*>(&h), sizeof h))
    damaged(path, "shorter than its header");
  if (std::memcmp(h.magic, POSITIONS_MAGIC, sizeof h.magic) != 0)
    damaged(path, "it does not begin as a position index");
  if (h.version != POSITIONS_VERSION) {
    throw Error(ErrorKind::store, engine::quoted(path) + ": a position index of version " +
                                      std::to_string(h.version) + "; this molvard reads " +
                                      std::to_string(POSITIONS_VERSION));
  }
  if (h.record_size != sizeof(PositionRecord) || h.entry_size != sizeof(PositionsEntry) ||
      h.zero != 0 || h.entries_at != sizeof h || h.tiles > (x.size - sizeof h) / h.entry_size ||
      h.records_at != h.entries_at + h.tiles * h.entry_size ||
      h.rows > (UINT64_MAX - h.records_at) / h.record_size)
    damaged(path, "its header does not fit the file");
  if (h.records_at + h.rows * h.record_size != x.size)
    damaged(path, std::to_string(x.size) + " bytes where its header gives " +
                      std::to_string(h.records_at + h.rows * h.record_size) +
                      (x.size < h.records_at + h.rows * h.record_size ? " (cut short)" : ""));
  return x;
}

// Entry I of the index (I < tiles).
PositionsEntry entry_at(int fd, const PositionsIndex& x, std::uint64_t i) {
  PositionsEntry e;
  if (!read_at(fd, x.path, x.header.entries_at + i * sizeof e, reinterpret_cast<char*>(&e),
               sizeof e))
    damaged(x.path, "cut short");
  return e;
}

// The first entry whose tile id is ID or more, by bisection of the entries
// [LO, tiles).
std::uint64_t first_entry_from(int fd, const PositionsIndex& x, std::uint64_t lo, std::int64_t id) {
  std::uint64_t hi = x.header.tiles;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (entry_at(fd, x, mid).tile_id < static_cast<std::uint64_t>(id)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

namespace {

// Reads the whole table of entries of X (open on FD) and checks it: its
// checksum, ids increasing, records following one another and adding up.
void read_entries(int fd, PositionsIndex& x) {
  const std::string& path = x.path;
  const PositionsHeader& h = x.header;
  x.entries.resize(h.tiles);
  if (!read_at(fd, path, h.entries_at, reinterpret_cast<char*>(x.entries.data()),
               x.entries.size() * sizeof(PositionsEntry)))
    damaged(path, "cut short");
  if (positions_checksum(x.entries.data(), x.entries.size() * sizeof(PositionsEntry)) !=
      h.entries_checksum)
    damaged(path, "its table of tiles does not match its checksum");
  std::uint64_t next = 0;
  for (std::size_t i = 0; i < x.entries.size(); ++i) {
    const PositionsEntry& e = x.entries[i];
    if ((i > 0 && e.tile_id <= x.entries[i - 1].tile_id) || e.first != next || e.rows == 0)
      damaged(path, "its table of tiles is out of order");
    next += e.rows;
  }
  if (next != h.rows) damaged(path, "its tiles do not add up to its rows");
}

}  // namespace

PositionsIndex open_positions(const std::string& path) {
  PositionsIndex x = open_header(path);
  read_entries(x.file->fd, x);
  return x;
}

PositionsIndex open_positions(const std::string& path, std::span<const tiles::TileRange> ranges) {
  PositionsIndex x = open_header(path);
  const int fd = x.file->fd;
  const PositionsHeader& h = x.header;
  // Two bisections a range: for many ranges of a small store, one read of
  // the whole table costs less.
  if (ranges.size() * 4096 >= h.tiles) {
    read_entries(fd, x);
    return x;
  }
  std::uint64_t from = 0;  // entries before it are below the ranges still to come
  for (const tiles::TileRange& r : ranges) {
    // The range's first entry by bisection, then its entries read a block
    // at a time until one is past it.
    constexpr std::uint64_t BLOCK = 256;
    std::uint64_t i = first_entry_from(fd, x, from, r.first);
    for (bool past = false; !past && i < h.tiles;) {
      const std::uint64_t n = std::min(BLOCK, h.tiles - i);
      const std::size_t at = x.entries.size();
      x.entries.resize(at + n);
      if (!read_at(fd, path, h.entries_at + i * sizeof(PositionsEntry),
                   reinterpret_cast<char*>(x.entries.data() + at), n * sizeof(PositionsEntry)))
        damaged(path, "cut short");
      std::size_t keep = at;
      while (keep < x.entries.size() && x.entries[keep].tile_id < static_cast<std::uint64_t>(r.end))
        ++keep;
      past = keep < x.entries.size();
      i += keep - at;
      x.entries.resize(keep);
    }
    from = i;
  }
  // What is read is checked as far as it can be without the whole table:
  // ids increasing, records within the index and following one another.
  for (std::size_t i = 0; i < x.entries.size(); ++i) {
    const PositionsEntry& e = x.entries[i];
    if ((i > 0 && e.tile_id <= x.entries[i - 1].tile_id) || e.rows == 0 || e.first > h.rows ||
        e.rows > h.rows - e.first)
      damaged(path, "its table of tiles is out of order");
  }
  return x;
}

std::vector<PositionRecord> read_tile_positions(const PositionsIndex& index,
                                                const PositionsEntry& entry) {
  std::vector<PositionRecord> records(entry.rows);
  // The file as the index was opened, else opened again.
  bool not_regular = false;
  const PositionsFile again{index.file ? -1 : os::open_read_regular(index.path, not_regular)};
  const int fd = index.file ? index.file->fd : again.fd;
  if (fd < 0) throw_io("open", index.path, errno);
  const std::size_t bytes = records.size() * sizeof(PositionRecord);
  if (!read_at(fd, index.path, index.header.records_at + entry.first * sizeof(PositionRecord),
               reinterpret_cast<char*>(records.data()), bytes))
    damaged(index.path, "cut short");
  if (positions_checksum(records.data(), bytes) != entry.checksum)
    damaged(index.path, "the positions of tile " + std::to_string(entry.tile_id) +
                            " do not match their checksum");
  return records;
}

}  // namespace engine
