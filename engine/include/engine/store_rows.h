// A store's tile file read whole for a reader, checked, with where each
// row is and each row's position (select, the cross-match).
#ifndef ENGINE_STORE_ROWS_H
#define ENGINE_STORE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/csv.h"
#include "engine/manifest.h"
#include "engine/positions.h"

namespace engine {

// A store file mapped into memory (map_tile_rows), unmapped with the last
// holder of it.
struct MappedFile {
  const char* data = nullptr;
  std::size_t size = 0;
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
};

// The rows of one store file, in file order: row i is text()[start[i],
// start[i] + size[i]) (no line end), at ra[i], dec[i] (degrees). The text
// is BYTES, read, or the file MAPPED.
struct StoreFileRows {
  std::string bytes;
  std::shared_ptr<const MappedFile> mapped;
  std::vector<std::uint64_t> start;
  std::vector<std::uint64_t> size;
  std::vector<double> ra, dec;
  std::string_view text() const {
    return mapped ? std::string_view(mapped->data, mapped->size) : std::string_view(bytes);
  }
};

// The tile files of a store that hold rows, with their numbers of rows,
// from its index (molvard-files.csv): a table by tile id, so that a
// full-sky store's million files are read without a string or a hash each.
struct ListedFiles {
  // By tile id, 0 where none is listed. The table is asked of the system
  // zeroed (calloc), so that only the pages of listed tiles are touched: a
  // small store's reader does not clear 8 MB first.
  std::unique_ptr<std::uint64_t[], void (*)(void*)> rows{nullptr, std::free};
  std::size_t size = 0;
  std::uint64_t rows_of(std::int64_t id) const {
    return id >= 0 && static_cast<std::uint64_t>(id) < size ? rows[static_cast<std::size_t>(id)]
                                                            : 0;
  }
};
ListedFiles listed_files(const std::string& store, const Manifest& m);

// The same for the tiles of RANGES only (increasing and apart, as
// tiles::region_tiles gives them): rows_of any other tile is 0. The
// listing's lines are in tile id order, so that those of a range are found
// by bisection over its bytes and the rest is not read: a small region of
// a million-file store reads a few pages of its 25 MB listing. A listing
// whose lines are out of order can hide a line here; the readers' checks
// of each file against both indexes and the disk then refuse the store.
ListedFiles listed_files(const std::string& store, const Manifest& m,
                         std::span<const tiles::TileRange> ranges);

// Reads the tile file of ID for a reader of STORE, checked as far as a
// reader can check it cheaply, so that a damaged store gives an error, never
// a wrong answer.
//
// Given:
//   store, m, listed  the store, its manifest and listed_files
//   id                a tile id
// Returned:
//   bytes             the whole file (its room reused)
//   rows_start        where its rows begin, after the header line
//   (function value)  false when the store has no file there: none listed,
//                     none on disk
//
// Notes:
// 1) Throws a store Error naming the file and saying to run molvard verify
//    when the file is listed but missing, or there but not listed, when it
//    is no regular file (a FIFO, a device or a socket, never waited on), or
//    when its first line is not the manifest's header. An io Error when it
//    cannot be read.
bool read_tile_file(const std::string& store, const Manifest& m, const ListedFiles& listed,
                    std::int64_t id, std::string& bytes, std::size_t& rows_start);

// Throws the store Error of read_tile_file for the file of ID whose ROWS
// (as counted by a reader) are not the number the index lists.
void check_tile_rows(const std::string& store, const ListedFiles& listed, std::int64_t id,
                     std::uint64_t rows);

// Checks the rows of a file read by read_tile_file (BYTES, its rows from
// ROWS_START) as a reader that copies them whole can: each row well formed
// with the header's number of fields, as many as the index lists. Returns
// that number; throws the store Error of read_tile_rows otherwise.
std::uint64_t check_tile_file_rows(const std::string& store, const Manifest& m,
                                   const ListedFiles& listed, std::int64_t id,
                                   std::string_view bytes, std::size_t rows_start);

// The same, and the file's rows with their positions (degrees, read as the
// console reads numbers), every row checked: a malformed row, one with another number of fields
// than the header, or one whose position does not read as a number, is a
// store Error "'FILE':LINE: what ...; run molvard verify"; so is another
// number of rows than the index lists.
//
// With POSITIONS, the store's position index (store_positions), the rows'
// positions and starts are its records (checked against their checksum),
// and the text is only checked to agree with them: the file's size, a line
// end before each row. Where they disagree the file is read as without an
// index, for the message that names the fault, and a store Error says that
// the index disagrees with the file when its text is sound.
bool read_tile_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                    std::int64_t id, StoreFileRows& out, const PositionsIndex* positions = nullptr);

// The same through the index POSITIONS, the file mapped rather than read
// where the system can, the file has MAPPED_LEAST_BYTES at least and
// WANTED of its rows (those the caller may keep) are one in MAPPED_SHARE
// of them at least: OUT.mapped then holds the text, OUT.bytes is empty;
// the mapping takes the memory a read would. Otherwise, and for a file
// that does not agree with the index, read_tile_rows with POSITIONS (which
// names what is wrong).
inline constexpr std::uint64_t MAPPED_SHARE = 4;
inline constexpr std::uint64_t MAPPED_LEAST_BYTES = std::uint64_t{1} << 16;
bool map_tile_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                   std::int64_t id, StoreFileRows& out, const PositionsIndex& positions,
                   std::uint64_t wanted);

// A store's position index, opened and checked (open_positions); none for a
// store of version 1, which has no index. With RANGES, only their tiles'
// entries (open_positions with ranges).
std::optional<PositionsIndex> store_positions(const std::string& store, const Manifest& m);
std::optional<PositionsIndex> store_positions(const std::string& store, const Manifest& m,
                                              std::span<const tiles::TileRange> ranges);

// The positions of tile ID's rows from the index X alone, the file's text
// unread but its size and kind checked as read_tile_rows checks them
// (RECORDS empty when the store has no file there). With ROWS_ONLY, the
// records are not read either: only their number, in ROWS. False when the
// store has no file there.
bool read_index_rows(const std::string& store, const Manifest& m, const ListedFiles& listed,
                     const PositionsIndex& x, std::int64_t id, bool rows_only,
                     std::vector<PositionRecord>& records, std::uint64_t& rows);

// The index entries of the tiles of IDS that have a file, in the order of
// IDS, each file's size and kind checked as read_index_rows checks them,
// then EACH(k, entry) called for the file of IDS[k]:
// both from several threads at once when there are many files, so EACH
// must be safe to call so. Throws what read_index_rows or EACH throws, for
// the first file in order that fails.
using IndexFileWork = std::function<void(std::size_t, const PositionsEntry&)>;
std::vector<const PositionsEntry*> index_files(const std::string& store, const Manifest& m,
                                               const ListedFiles& listed, const PositionsIndex& x,
                                               std::span<const std::int64_t> ids,
                                               const IndexFileWork& each = {});

}  // namespace engine

#endif
