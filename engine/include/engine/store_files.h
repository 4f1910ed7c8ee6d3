// Writing the files of a store: each file of a group once, its header line
// then its rows, under a staging directory that a run later moves into
// place.
#ifndef ENGINE_STORE_FILES_H
#define ENGINE_STORE_FILES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/limits.h"

namespace engine {

struct PositionsPart;

// Where the files go and what each begins with.
//   dir        the directory that takes the store's layout (band
//              directories, poles, outside.csv, rejected.csv)
//   header     the header line, as in the first input, with LF
//   rows       rows written, per group id (GROUP_COUNT entries)
//   input_rows rows written, per input
// Rows counted by group id, over the ids from the least one counted to the
// greatest: a writer of a range of files holds a table of its range only.
struct RowsById {
  std::uint32_t first = 0;
  std::vector<std::uint64_t> rows;  // rows[k]: of group first + k
  void add(std::uint32_t id, std::uint64_t n) {
    if (rows.empty()) first = id;
    if (id < first) {
      rows.insert(rows.begin(), first - id, 0);
      first = id;
    }
    if (id - first >= rows.size()) rows.resize(id - first + 1, 0);
    rows[id - first] += n;
  }
  std::uint64_t of(std::uint32_t id) const {
    return id >= first && id - first < rows.size() ? rows[id - first] : 0;
  }
  // The same rows for every id.
  bool operator==(const RowsById& o) const {
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (rows[k] != o.of(first + static_cast<std::uint32_t>(k))) return false;
    for (std::size_t k = 0; k < o.rows.size(); ++k)
      if (o.rows[k] != of(o.first + static_cast<std::uint32_t>(k))) return false;
    return true;
  }
};

struct FileTarget {
  std::string dir;
  std::string header;
  RowsById rows;
  std::vector<std::uint64_t> input_rows;
  // Band directories made so far, one flag per ring of the store.
  std::unique_ptr<std::atomic<bool>[]> made;
  // The part of the position index its tile files' rows go to, when one
  // is written (add_positions_part).
  std::shared_ptr<PositionsPart> positions;
};

// A target for DIR with HEADER, counting rows of INPUTS inputs.
std::unique_ptr<FileTarget> make_file_target(const std::string& dir, const std::string& header,
                                             std::size_t inputs);

// The tile files T writes from FIRST_ID on also give their rows'
// positions (fields RA_FIELD and DEC_FIELD) to a part of the position index
// in RUNS_DIR; end_positions_part puts it in place once every file is
// written.
void add_positions_part(FileTarget& t, const std::string& runs_dir, std::uint32_t first_id,
                        std::size_t ra_field, std::size_t dec_field);
void end_positions_part(FileTarget& t);

// The path of a group's file under DIR: DIR/N45.50/10.25N45.50.RADX,
// DIR/poles/S89.RADX, DIR/outside.csv, DIR/rejected.csv ('/' separators).
std::string group_path(const std::string& dir, std::uint32_t id);

// The path of a group's file relative to the root: N45.50/10.25N45.50.RADX.
std::string group_name(std::uint32_t id);

// The band directory of a tile id under DIR, "" for outside and rejected.
std::string group_dir(const std::string& dir, std::uint32_t id);

// A piece of a file's rows: SIZE bytes, ROWS rows of input INPUT.
struct RowPiece {
  const char* data;
  std::size_t size;
  std::uint32_t rows;
  std::uint32_t input;
};

// Writes the file of group ID: the header, then the pieces in order, made
// once (a file there is replaced). Counts the rows. Throws an io Error that
// names the file. Threads may write files of different groups at once.
void write_group_file(FileTarget& t, std::uint32_t id, std::span<const RowPiece> pieces);

// The same, streaming: open, append, close. Rows are counted by append.
// The bytes gather in the file's buffer (kept between files when the
// GroupFile is reused) and go out in as few writes as they fit, most files
// in one.
struct GroupFile {
  int fd = -1;
  std::uint32_t id = 0;
  std::string path;
  Bytes pending;         // bytes not written yet
  std::uint64_t at = 0;  // bytes given so far, the header's included
};
void open_group_file(FileTarget& t, std::uint32_t id, GroupFile& f);
void append_group_file(FileTarget& t, GroupFile& f, const RowPiece& piece);
void close_group_file(GroupFile& f);

}  // namespace engine

#endif
