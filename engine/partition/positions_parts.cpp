// The parts of the position index and their join into one file.
#include "positions_parts.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/bytes.h"
#include "engine/column_types.h"
#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/positions.h"
#include "file_moves.h"
#include "os.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// The names of parts and the join's search of the directory both build on this prefix, and the
// join takes its length from here.
constexpr const char* PART_PREFIX = "positions-";
// Bytes gathered before a write, in each of a part's two files and in the
// join: a few of these stay well inside the least memory budget.
constexpr std::size_t FLUSH_BYTES = std::size_t{1} << 18;

// The id is padded to seven digits, so 42 gives positions-0000042. The join passes over a name
// with more or fewer digits, so ids have to stay below 10,000,000.
std::string part_stem(const std::string& runs_dir, std::uint32_t first_id) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%07u", static_cast<unsigned>(first_id));
  return runs_dir + "/" + PART_PREFIX + digits;
}

// A file written through a buffer under a temporary name.
struct PartFile {
  // The bytes go to temp; path gets the file only when close() renames it. An fd of -1 means that
  // no file is open.
  std::string path, temp;
  int fd = -1;
  Bytes pending;

  void open(const std::string& final_path) {
    path = final_path;
    temp = temporary_beside(path);
    fd = os::create_file(temp);
    if (fd < 0) throw_io("create", temp, errno);
  }
  void flush() {
    if (pending.empty()) return;
    if (!os::write_all(fd, pending.data(), pending.size())) throw_io("write", temp, errno);
    pending.clear();
  }
  // Keeps the bytes in the order added: what is pending is written before anything that would not
  // fit beside it. With 262,130 bytes pending, 24 more would pass 262,144, so the buffer is
  // written first and the 24 begin a new one.
  void add(const void* data, std::size_t n) {
    if (pending.size() + n > FLUSH_BYTES) flush();
    // Data as large as the buffer goes straight to the file. Nothing is pending here: any pending
    // byte would have made the sum pass the limit and been flushed above.
    if (n >= FLUSH_BYTES) {
      if (!os::write_all(fd, static_cast<const char*>(data), n)) throw_io("write", temp, errno);
      return;
    }
    if (pending.capacity() < FLUSH_BYTES) pending.reserve(FLUSH_BYTES);
    const std::size_t at = pending.size();
    pending.resize(at + n);
    std::memcpy(pending.data() + at, data, n);
  }
  // Flushes while fd is still held, then forgets fd before closing it, so that the destructor does
  // not close it a second time if the close or the rename throws.
  void close() {
    flush();
    const int f = fd;
    fd = -1;
    if (!os::close_file(f)) throw_io("write", temp, errno);
    rename_or_throw(temp, path);
  }
  // Finds fd open only when close() was not reached or its flush threw. The pending bytes are then
  // dropped and the file is not renamed.
  ~PartFile() {
    if (fd >= 0) os::close_file(fd);
  }
};

}  // namespace

// The state of one part while its tiles are written: open_positions_part, then
// begin_tile_positions and add_rows_positions for each tile, then close_positions_part. The tile,
// hash and carry belong to the current tile; count and types run on over the whole part.
struct PositionsPart {
  PartFile records, entries;
  std::string types_path;
  std::size_t ra_field = 0, dec_field = 0;
  std::uint64_t count = 0;  // records written to the part
  bool in_tile = false;
  // Its rows and bytes grow as rows come, and end_tile fills in the checksum. It keeps its id
  // after the tile ends.
  PositionsEntry tile{};
  // Over the current tile's records only, in the order they are written.
  XXH3_state_t hash;
  Bytes carry;                    // the start of a row cut between pieces
  std::uint64_t carry_at = 0;     // where it starts in its file
  std::vector<FieldSpan> fields;  // of the row being recorded
  std::string scratch;
  bool typing_only = false;  // outside.csv: its rows' columns, no records
  std::vector<ColumnStats> types;
};

namespace {

// Ends the current tile, if there is one; both the next begin and the close of the part come here.
// A carry still held means that the tile's last row never ended.
void end_tile(PositionsPart& p) {
  if (!p.carry.empty())
    throw Error(ErrorKind::internal,
                "the last row of tile " + std::to_string(p.tile.tile_id) + " has no line end");
  if (!p.in_tile) return;
  p.in_tile = false;
  // A tile without rows gets no entry, which agrees with the join: it expects entries only for
  // groups whose row count is not zero.
  if (p.tile.rows == 0 || p.typing_only) return;
  p.tile.checksum = XXH3_64bits_digest(&p.hash);
  p.entries.add(&p.tile, sizeof p.tile);
}

}  // namespace

std::shared_ptr<PositionsPart> open_positions_part(const std::string& runs_dir,
                                                   std::uint32_t first_id, std::size_t ra_field,
                                                   std::size_t dec_field) {
  make_directories(runs_dir);
  auto p = std::make_shared<PositionsPart>();
  p->ra_field = ra_field;
  p->dec_field = dec_field;
  const std::string stem = part_stem(runs_dir, first_id);
  p->records.open(stem + ".records");
  p->entries.open(stem + ".entries");
  p->types_path = stem + ".types";
  return p;
}

void begin_tile_positions(PositionsPart& p, std::uint32_t id, std::uint64_t header_bytes) {
  // Worked out before end_tile clears in_tile, since afterwards the test would hold for every id.
  // After tile 12, a begin for 12 or 9 throws.
  const bool follows = !p.in_tile || id > p.tile.tile_id;
  end_tile(p);
  if (!follows) throw Error(ErrorKind::internal, "tile files written out of order");
  p.in_tile = true;
  p.typing_only = id >= OUTSIDE_GROUP;
  // The tile's first record is numbered within this part; the join adds the records of the parts
  // before it. The byte count starts at the header's length.
  p.tile = PositionsEntry{id, p.count, 0, header_bytes, 0};
  XXH3_64bits_reset(&p.hash);
}

namespace {

// Records the row S scanned (its fields into p.fields), at byte AT of its
// file; its bytes can be read up to READABLE.
void record_row(PositionsPart& p, const RowScan& s, std::uint64_t at, const char* readable) {
  const ValuePlace place{static_cast<std::uint32_t>(p.tile.tile_id), at};
  // Rows outside the tiles add to the column types only: their status is not tested, no position
  // is read, and count stays as it is.
  if (p.typing_only) {
    add_field_types(p.types, p.fields, p.scratch, place, readable);
    return;
  }
  PositionRecord r{0.0, 0.0, at};
  if (s.status != RowStatus::ok || !read_degrees(s.a, r.ra) || !read_degrees(s.b, r.dec))
    throw Error(ErrorKind::internal, "a row of tile " + std::to_string(p.tile.tile_id) +
                                         " has no position when written");
  add_field_types(p.types, p.fields, p.scratch, place, readable,
                  NumberFields{p.ra_field, p.dec_field});
  // The file and the checksum must take the same bytes in the same order, or the entry would not
  // match its records.
  p.records.add(&r, sizeof r);
  XXH3_64bits_update(&p.hash, &r, sizeof r);
  ++p.tile.rows;
  ++p.count;
}

}  // namespace

// A piece may end inside a row. The unfinished row is kept in carry, which begins at a row start,
// and the next call completes it.
void add_rows_positions(PositionsPart& p, const char* data, std::size_t size, std::uint64_t at) {
  p.tile.bytes += size;
  // A row cut between two pieces: its start was kept; as many of these
  // bytes join it as end it (a row is short next to a piece, most times).
  if (!p.carry.empty()) {
    const std::size_t kept = p.carry.size();
    // Each try scans the kept row again from its start, so the bytes borrowed double to keep the
    // tries few: for a piece of 10,000 bytes they are 4096, 8192, then 10,000.
    for (std::size_t take = std::min<std::size_t>(size, 4096);; take = std::min(size, 2 * take)) {
      p.carry.resize(kept);
      p.carry.insert(p.carry.end(), data, data + take);
      const char* const b = p.carry.data();
      const RowScan s =
          scan_row_fields(b, b + p.carry.size(), false, p.ra_field, p.dec_field, p.fields);
      if (s.status != RowStatus::incomplete) {
        // The row began in an earlier piece, so its place is carry_at and not at.
        record_row(p, s, p.carry_at, b + p.carry.size());
        // Only the bytes that ended the row are skipped in data. With 30 bytes kept and a row of
        // 50, used is 20; anything borrowed past that is scanned again below.
        const std::size_t used = static_cast<std::size_t>(s.next - b) - kept;
        p.carry.clear();
        data += used;
        size -= used;
        at += used;
        break;
      }
      // The carry now holds the whole piece and carry_at still stands, so one row may run over
      // several pieces.
      if (take == size) return;  // all of it still in the row
    }
  }
  const char* q = data;
  const char* const end = data + size;
  while (q < end) {
    const RowScan s = scan_row_fields(q, end, false, p.ra_field, p.dec_field, p.fields);
    if (s.status == RowStatus::incomplete) {
      p.carry.assign(q, end);
      // With at 1000 and the unfinished row 480 bytes into data, the row starts at byte 1480 of
      // its file.
      p.carry_at = at + static_cast<std::uint64_t>(q - data);
      return;
    }
    record_row(p, s, at + static_cast<std::uint64_t>(q - data), end);
    q = s.next;
  }
}

namespace {

// A part's column types as text, a line a column: values, nulls, longest,
// then the first value not an integer and the first not a number (group
// and byte; 4294967295 0 for none), then 1 for ASCII values only, else 0,
// then the least and greatest integer values.
std::string types_text(const std::vector<ColumnStats>& types) {
  std::string t;
  for (const ColumnStats& s : types) {
    // This order is the file's format: read_types_text takes the same eight numbers back by index.
    for (const std::uint64_t n :
         {s.values, s.nulls, s.longest, std::uint64_t{s.not_integer.group}, s.not_integer.at,
          std::uint64_t{s.not_number.group}, s.not_number.at, std::uint64_t{s.ascii}}) {
      t += std::to_string(n);
      t += ' ';
    }
    t += std::to_string(s.min) + ' ' + std::to_string(s.max) + '\n';
  }
  return t;
}

std::vector<ColumnStats> read_types_text(const std::string& path) {
  std::string text;
  bool not_regular = false;
  if (!read_whole_regular_file(path, text, not_regular)) throw_io("read", path, errno);
  std::vector<ColumnStats> types;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    std::uint64_t n[8];
    const char* q = text.data() + at;
    for (std::uint64_t& x : n) {
      char* next = nullptr;
      x = std::strtoull(q, &next, 10);
      q = next;
    }
    char* next = nullptr;
    const long long least = std::strtoll(q, &next, 10);
    const long long greatest = std::strtoll(q = next, &next, 10);
    q = next;
    // The numbers must end exactly at the line feed, so one too many is refused. The two groups
    // are tested against 32 bits before the casts below would cut them.
    if (q != text.data() + end || n[3] > UINT32_MAX || n[5] > UINT32_MAX || n[7] > 1)
      throw Error(ErrorKind::io, engine::quoted(path) + " is damaged");
    ColumnStats s;
    s.values = n[0];
    s.nulls = n[1];
    s.longest = n[2];
    s.not_integer = ValuePlace{static_cast<std::uint32_t>(n[3]), n[4]};
    s.not_number = ValuePlace{static_cast<std::uint32_t>(n[5]), n[6]};
    s.ascii = n[7] == 1;
    s.min = least;
    s.max = greatest;
    types.push_back(s);
    at = end + 1;
  }
  // The loop stops at a last line without its line feed, which leaves at short of the end.
  if (at != text.size()) throw Error(ErrorKind::io, engine::quoted(path) + " is cut short");
  return types;
}

}  // namespace

void close_positions_part(PositionsPart& p) {
  // Adds the last tile's entry, so it must come before the entries file is closed.
  end_tile(p);
  // The types go first: a part is whole when its entries are there.
  write_file_atomically(p.types_path, types_text(p.types));
  p.records.close();
  p.entries.close();
}

namespace {

// The join's first pass fills in records; its second uses the count to shift entries and to check
// the copy.
struct Part {
  std::uint32_t first_id;
  std::string stem;
  std::uint64_t records;  // in its records file
};

std::uint64_t size_of_file(const std::string& path) {
  std::error_code e;
  const std::uintmax_t n = fs::file_size(path, e);
  if (e) throw Error(ErrorKind::io, "cannot read " + engine::quoted(path) + ": " + e.message());
  return n;
}

}  // namespace

bool is_positions_part(const std::string& name) { return name.starts_with(PART_PREFIX); }

// Goes through the entries twice, because the header stands first in the file and holds their
// totals and checksum. The first pass checks and sums them, the second writes them.
JoinedPositions join_positions_parts(const std::string& runs_dir, const std::string& path,
                                     const std::vector<std::uint64_t>& rows_per_group) {
  std::vector<Part> parts;
  std::error_code e;
  for (const fs::directory_entry& d : fs::directory_iterator(runs_dir, e)) {
    const std::string name = d.path().filename().string();
    if (!name.starts_with(PART_PREFIX) || !name.ends_with(".entries")) continue;
    const std::string digits = name.substr(std::strlen(PART_PREFIX), 7);
    // A part's entries name is exactly 10 + 7 + 8 = 25 characters long; others are passed over.
    if (digits.size() != 7 || name.size() != std::strlen(PART_PREFIX) + 7 + 8) continue;
    parts.push_back(Part{static_cast<std::uint32_t>(std::stoul(digits)),
                         runs_dir + "/" + name.substr(0, name.size() - 8), 0});
  }
  if (e) throw Error(ErrorKind::io, "cannot list " + engine::quoted(runs_dir) + ": " + e.message());
  // The directory is listed in no set order, while the ids must increase across the parts and the
  // records must follow their entries.
  std::sort(parts.begin(), parts.end(),
            [](const Part& a, const Part& b) { return a.first_id < b.first_id; });

  // First through the entries: their checksum and the totals, each part's
  // entries checked against its records and the rows written.
  PositionsHeader h{};
  std::memcpy(h.magic, POSITIONS_MAGIC, sizeof h.magic);
  h.version = POSITIONS_VERSION;
  h.record_size = sizeof(PositionRecord);
  h.entry_size = sizeof(PositionsEntry);
  h.entries_at = sizeof h;
  XXH3_state_t hash;
  XXH3_64bits_reset(&hash);
  std::uint64_t last_id = 0;
  // Gives f each entry with its first record renumbered for the joined file, and returns the
  // part's rows. If the parts before hold 500 records, a first of 20 becomes 520. An entry cut
  // between two pieces waits in carry.
  auto each_entry = [&](const Part& part, std::uint64_t base, auto&& f) {
    std::uint64_t rows = 0;
    Bytes carry;
    read_file_in_pieces(part.stem + ".entries", FLUSH_BYTES, [&](const char* data, std::size_t n) {
      carry.insert(carry.end(), data, data + n);
      std::size_t at = 0;
      for (; carry.size() - at >= sizeof(PositionsEntry); at += sizeof(PositionsEntry)) {
        PositionsEntry x;
        std::memcpy(&x, carry.data() + at, sizeof x);
        x.first += base;
        rows += x.rows;
        f(x);
      }
      carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(at));
    });
    if (!carry.empty())
      throw Error(ErrorKind::io, engine::quoted(part.stem + ".entries") + " is cut short");
    return rows;
  };
  JoinedPositions joined;
  for (const Part& part : parts)
    merge_column_stats(joined.types, read_types_text(part.stem + ".types"));
  std::uint64_t tiles_expected = 0;
  for (std::uint32_t id = 0; id < OUTSIDE_GROUP; ++id) tiles_expected += rows_per_group[id] != 0;
  for (Part& part : parts) {
    part.records = each_entry(part, h.rows, [&](const PositionsEntry& x) {
      // The id is tested before it indexes rows_per_group. The test on h.tiles lets tile 0 come
      // first, as last_id also starts at 0.
      if (x.tile_id >= OUTSIDE_GROUP || (h.tiles > 0 && x.tile_id <= last_id) ||
          x.rows != rows_per_group[x.tile_id])
        throw Error(ErrorKind::internal, "the position index's part " + engine::quoted(part.stem) +
                                             " does not match the files");
      last_id = x.tile_id;
      ++h.tiles;
      // Taken after the renumbering, so the checksum is that of the entries as the second pass
      // writes them.
      XXH3_64bits_update(&hash, &x, sizeof x);
    });
    if (size_of_file(part.stem + ".records") != part.records * sizeof(PositionRecord))
      throw Error(ErrorKind::io, engine::quoted(part.stem + ".records") + " is cut short");
    h.rows += part.records;
  }
  // The checks above see only entries that exist; this one finds a tile with rows but no entry.
  if (h.tiles != tiles_expected)
    throw Error(ErrorKind::internal, "the position index has " + std::to_string(h.tiles) +
                                         " tiles where the store has " +
                                         std::to_string(tiles_expected) + " files");
  h.records_at = h.entries_at + h.tiles * sizeof(PositionsEntry);
  h.entries_checksum = XXH3_64bits_digest(&hash);

  // Then the file: header, entries, records.
  PartFile out;
  out.open(path);
  out.add(&h, sizeof h);
  std::uint64_t base = 0;
  for (const Part& part : parts) {
    // The bases are the same as in the first pass, so these are the bytes already summed.
    each_entry(part, base, [&](const PositionsEntry& x) { out.add(&x, sizeof x); });
    base += part.records;
  }
  // Each part's records as they are, copied inside the system.
  out.flush();
  // The copy writes to out.fd directly, past the buffer of out, which is why the flush has to come
  // before it.
  for (const Part& part : parts) {
    const std::string records = part.stem + ".records";
    bool not_regular = false;
    const int fd = os::open_read_regular(records, not_regular);
    if (fd < 0) throw_io("open", records, errno);
    const long long copied = os::copy_rest(fd, out.fd);
    // Saved before close_file, which may change errno.
    const int e = errno;
    os::close_file(fd);
    if (copied < 0) throw_io("copy", records, e);
    if (static_cast<std::uint64_t>(copied) != part.records * sizeof(PositionRecord))
      throw Error(ErrorKind::io, engine::quoted(records) + " changed while it was joined");
  }
  // The rename comes only after every part is copied; an error before it leaves whatever was at
  // path as it was.
  out.close();
  joined.bytes = h.records_at + h.rows * sizeof(PositionRecord);
  return joined;
}

}  // namespace engine
