// The position index of a store (molvard-positions.bin): every row of every
// tile file as its two numbers and where its text starts, so that a reader
// tests rows without reading their text. The layout is for any program to
// read (docs/reference/store.md, "The position index"): little-endian, fixed widths,
//
//   header   64 bytes
//     0  8 bytes  magic "MVPOSIDX"
//     8  u32      version (1)
//    12  u32      record size (24)
//    16  u32      entry size (40)
//    20  u32      0
//    24  u64      tiles: entries, one per tile file (files with rows)
//    32  u64      rows: records, one per row of the tile files
//    40  u64      byte offset of the entries (64)
//    48  u64      byte offset of the records (64 + 40 x tiles)
//    56  u64      XXH3 64-bit (seed 0) of the entries' bytes
//   entries  one per tile file, in increasing tile id
//     u64 tile id, u64 first record, u64 rows, u64 the tile file's size in
//     bytes, u64 XXH3 64-bit of the tile's records' bytes
//   records  one per row, a tile's rows one contiguous range in file order
//     f64 ra, f64 dec (degrees: the doubles the console's reader gives for
//     the row's own text, bit for bit), u64 byte offset of the row's first
//     byte in its file (the header line is at 0)
//
// outside.csv and rejected.csv have no records: their rows have no
// position in the store.
#ifndef ENGINE_POSITIONS_H
#define ENGINE_POSITIONS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tiles/regions.h"

namespace engine {

inline constexpr char POSITIONS_MAGIC[8] = {'M', 'V', 'P', 'O', 'S', 'I', 'D', 'X'};
inline constexpr std::uint32_t POSITIONS_VERSION = 1;

struct PositionsHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t record_size;
  std::uint32_t entry_size;
  std::uint32_t zero;
  std::uint64_t tiles;
  std::uint64_t rows;
  std::uint64_t entries_at;
  std::uint64_t records_at;
  std::uint64_t entries_checksum;
};
static_assert(sizeof(PositionsHeader) == 64);

struct PositionsEntry {
  std::uint64_t tile_id;
  std::uint64_t first;
  std::uint64_t rows;
  std::uint64_t bytes;
  std::uint64_t checksum;
};
static_assert(sizeof(PositionsEntry) == 40);

struct PositionRecord {
  double ra;
  double dec;
  std::uint64_t offset;
};
static_assert(sizeof(PositionRecord) == 24);

// XXH3 64-bit (seed 0) of SIZE bytes: the checksums of the entries and of
// a tile's records.
std::uint64_t positions_checksum(const void* data, std::size_t size);

// A store's position index, opened: its header and entries, checked (magic,
// version, sizes against the file's, the entries' checksum, ids increasing
// and records in order). Throws a store Error naming PATH and what is wrong
// ("... is damaged: ...; run molvard verify").
// The index file as opened, for the reads of its records (closed with the
// last copy of its PositionsIndex).
struct PositionsFile;

struct PositionsIndex {
  std::string path;
  PositionsHeader header{};
  std::vector<PositionsEntry> entries;
  std::uint64_t size = 0;  // of the file, bytes
  std::shared_ptr<const PositionsFile> file;
};
PositionsIndex open_positions(const std::string& path);

// The same with the entries of the tiles of RANGES only (increasing and
// apart, as tiles::region_tiles gives them), found by bisection: a reader
// of a small region of a million-file store reads a few pages of the
// table, not all of its 40 MB. The entries read are checked as far as they
// can be without the rest (ids increasing, records inside the index); the
// table's checksum, which needs the whole table, is for open_positions
// (and verify). A reader still checks each entry it uses against the tile
// file's size, the listing's rows and its records' checksum.
PositionsIndex open_positions(const std::string& path, std::span<const tiles::TileRange> ranges);

// The records of ENTRY, read from the index and checked against the
// entry's checksum (a store Error naming the file and the tile otherwise).
std::vector<PositionRecord> read_tile_positions(const PositionsIndex& index,
                                                const PositionsEntry& entry);

}  // namespace engine

#endif
