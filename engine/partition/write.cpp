// Writing the files of a store.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/error.h"
#include "engine/store_files.h"
#include "os.h"
#include "positions_parts.h"
#include "tiles/tile_path.h"

namespace engine {

namespace {

// The id must be a tile's: callers deal with OUTSIDE_GROUP and REJECTED_GROUP first, as those have
// fixed names and no tile path.
std::string tile_text(std::uint32_t id, const std::string& dir) {
  const tiles::StoreLayout layout{dir, '/'};
  char text[4096 + tiles::TILE_PATH_EXTRA];
  std::string path;
  // The stack buffer has room for a DIR of up to 4096 bytes plus TILE_PATH_EXTRA; a longer one
  // takes the allocating call, with the same layout.
  if (dir.size() <= 4096) {
    return std::string(text, tiles::write_tile_path(tiles::tile_of_id(id), layout, text));
  }
  return tiles::tile_path(tiles::tile_of_id(id), layout);
}

// Keeps one flag per ring, so the file system is asked about a directory only until its flag is
// set. Two threads may both find the flag clear: create_directories accepts a directory that
// exists already, so both go on.
void make_band_dir(FileTarget& t, std::uint32_t id) {
  if (id >= OUTSIDE_GROUP) return;
  const tiles::TileFile f = tiles::tile_of_id(id);
  // Slot 0 is for tiles whose band is BANDS or more; ring r takes slot r + 1, hence the RINGS + 1
  // slots of make_file_target.
  const std::size_t slot = f.band >= tiles::BANDS
                               ? 0
                               : static_cast<std::size_t>(tiles::ring_of_band(f.south, f.band) + 1);
  if (t.made[slot].load(std::memory_order_acquire)) return;
  const std::string dir = group_dir(t.dir, id);
  std::error_code e;
  std::filesystem::create_directories(dir, e);
  if (e)
    throw Error(ErrorKind::io, "cannot make the directory " + quoted(dir) + ": " + e.message());
  // Set only after the directory exists: a thread that reads true here may create files in it
  // straight away.
  t.made[slot].store(true, std::memory_order_release);
}

}  // namespace

std::unique_ptr<FileTarget> make_file_target(const std::string& dir, const std::string& header,
                                             std::size_t inputs) {
  auto t = std::make_unique<FileTarget>();
  t->dir = dir;
  t->header = header;
  t->input_rows.assign(inputs, 0);
  constexpr std::size_t RING_SLOTS = tiles::RINGS + 1;
  t->made.reset(new std::atomic<bool>[RING_SLOTS]);
  for (std::size_t i = 0; i < RING_SLOTS; ++i) t->made[i] = false;
  return t;
}

std::string group_path(const std::string& dir, std::uint32_t id) {
  if (id == OUTSIDE_GROUP) return dir + "/" + OUTSIDE_NAME;
  if (id == REJECTED_GROUP) return dir + "/" + REJECTED_NAME;
  return tile_text(id, dir);
}

std::string group_name(std::uint32_t id) {
  if (id == OUTSIDE_GROUP) return OUTSIDE_NAME;
  if (id == REJECTED_GROUP) return REJECTED_NAME;
  const std::string path = tile_text(id, "");
  // With an empty DIR the path begins with '/', which would make the name absolute.
  return path.substr(1);  // without the root's separator
}

// Empty for the ids from OUTSIDE_GROUP up, which have no band directory.
std::string group_dir(const std::string& dir, std::uint32_t id) {
  if (id >= OUTSIDE_GROUP) return "";
  const std::string path = tile_text(id, dir);
  return path.substr(0, path.rfind('/'));
}

void add_positions_part(FileTarget& t, const std::string& runs_dir, std::uint32_t first_id,
                        std::size_t ra_field, std::size_t dec_field) {
  t.positions = open_positions_part(runs_dir, first_id, ra_field, dec_field);
}

void end_positions_part(FileTarget& t) {
  if (t.positions) close_positions_part(*t.positions);
}

// Writes a group whose pieces are all in memory in one go; open_group_file, append_group_file and
// close_group_file do the same for rows that arrive bit by bit.
void write_group_file(FileTarget& t, std::uint32_t id, std::span<const RowPiece> pieces) {
  if (t.positions && id <= OUTSIDE_GROUP) {
    begin_tile_positions(*t.positions, id, t.header.size());
    // Offsets count from the start of the file: with a header of 100 bytes, pieces of 40 and 60
    // bytes begin at 100 and 140.
    std::uint64_t at = t.header.size();
    for (const RowPiece& p : pieces) {
      add_rows_positions(*t.positions, p.data, p.size, at);
      at += p.size;
    }
  }
  make_band_dir(t, id);
  const std::string path = group_path(t.dir, id);
  const int fd = os::create_file(path);
  if (fd < 0) throw_io("create", path, errno);
  std::vector<os::Piece> all;
  all.reserve(pieces.size() + 1);
  all.push_back(os::Piece{t.header.data(), t.header.size()});
  std::uint64_t rows = 0;
  for (const RowPiece& p : pieces) {
    all.push_back(os::Piece{p.data, p.size});
    rows += p.rows;
  }
  if (!os::write_pieces(fd, all.data(), all.size())) {
    // Kept before the close, which may overwrite errno.
    const int e = errno;
    os::close_file(fd);
    throw_io("write", path, e);
  }
  if (!os::close_file(fd)) throw_io("write", path, errno);
  t.rows.add(id, rows);
  for (const RowPiece& p : pieces) {
    // Input counts are shared between threads: only the writer of the
    // group's range touches them through its own copy (see the callers).
    t.input_rows[p.input] += p.rows;
  }
}

namespace {

// Bytes gathered before a write: most tile files fit whole.
constexpr std::size_t PENDING_BYTES = std::size_t{1} << 20;

void write_pending(GroupFile& f) {
  if (f.pending.empty()) return;
  if (!os::write_all(f.fd, f.pending.data(), f.pending.size())) {
    const int e = errno;
    // Emptied before the close: close_group_file writes what is pending, so it would come back
    // here and fail again without end.
    f.pending.clear();
    close_group_file(f);
    throw_io("write", f.path, e);
  }
  f.pending.clear();
}

}  // namespace

void open_group_file(FileTarget& t, std::uint32_t id, GroupFile& f) {
  make_band_dir(t, id);
  f.id = id;
  f.path = group_path(t.dir, id);
  f.fd = os::create_file(f.path);
  if (f.fd < 0) throw_io("create", f.path, errno);
  // The header waits in the buffer with the first rows; a group without rows still gets it on
  // close.
  f.pending.assign(t.header.begin(), t.header.end());
  f.at = t.header.size();
  if (t.positions && id <= OUTSIDE_GROUP) begin_tile_positions(*t.positions, id, t.header.size());
}

void append_group_file(FileTarget& t, GroupFile& f, const RowPiece& piece) {
  if (t.positions && f.id <= OUTSIDE_GROUP)
    add_rows_positions(*t.positions, piece.data, piece.size, f.at);
  // Counts buffered bytes too, so it is the offset the next piece will have in the file, not what
  // has been written.
  f.at += piece.size;
  // Earlier rows go out first, which keeps the file in order when the piece below is written
  // directly. With 700,000 bytes pending, a piece of 400,000 passes 1,048,576: the 700,000 are
  // written and the 400,000 start the buffer anew.
  if (f.pending.size() + piece.size > PENDING_BYTES) write_pending(f);
  if (piece.size >= PENDING_BYTES) {
    if (!os::write_all(f.fd, piece.data, piece.size)) {
      const int e = errno;
      close_group_file(f);
      throw_io("write", f.path, e);
    }
  } else {
    const std::size_t at = f.pending.size();
    f.pending.resize(at + piece.size);
    std::memcpy(f.pending.data() + at, piece.data, piece.size);
  }
  t.rows.add(f.id, piece.rows);
  t.input_rows[piece.input] += piece.rows;
}

// Must be called for the last rows to reach the file. A second call does nothing, since the
// descriptor is set to -1 even when closing fails.
void close_group_file(GroupFile& f) {
  if (f.fd < 0) return;
  if (!f.pending.empty()) write_pending(f);
  const bool ok = os::close_file(f.fd);
  f.fd = -1;
  if (!ok) throw_io("write", f.path, errno);
}

}  // namespace engine
