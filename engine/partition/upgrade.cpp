// The position index added to a store made before it.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/partition.h"
#include "engine/select.h"
#include "engine/store_files.h"
#include "file_moves.h"
#include "positions_parts.h"
#include "staging.h"
#include "tiles/store.h"
#include "tiles/tile_path.h"

namespace engine {

namespace fs = std::filesystem;

// Builds the index in staging from the rows already in the store, then renames it into place and
// rewrites the manifest last. Until that last write the manifest on disk still gives the old
// version.
UpgradeResult upgrade_store(const std::string& store) {
  Manifest m = read_manifest(store);
  UpgradeResult result;
  // A staging directory beside a manifest is what a run killed before left
  // (an upgrade, or a partition after its manifest went into place): no
  // part of the store.
  const std::string staging = staging_dir(store);
  std::error_code e;
  result.leftover_removed = fs::exists(staging, e);
  if (result.leftover_removed) fs::remove_all(staging, e);
  // A store already at this format or a later one gets no more than the removal of leftovers.
  if (m.version >= STORE_FORMAT_VERSION) {
    result.bytes = m.positions_bytes;
    return result;
  }
  const std::vector<std::string> faults = verify_store(store);
  if (!faults.empty()) {
    throw Error(ErrorKind::store, quoted(store) + " is not upgraded: molvard verify finds " +
                                      std::to_string(faults.size()) +
                                      (faults.size() == 1 ? " fault" : " faults") +
                                      ", the first: " + faults.front() + "; nothing was changed");
  }
  // The files' rows per tile, in store order, from the store's index.
  std::vector<std::uint64_t> rows_per_group(GROUP_COUNT, 0);
  std::vector<std::uint32_t> ids;
  for (const IndexEntry& e : read_index(store, m)) {
    // The index holds paths relative to the store; the added slash makes them paths under an empty
    // root, which the reader turns back into a tile.
    const tiles::PathReading r = tiles::read_tile_path("/" + e.path, tiles::StoreLayout{"", '/'});
    if (r.error != tiles::PathError::none || e.rows == 0) continue;
    const auto id = static_cast<std::uint32_t>(tiles::tile_id(r.file));
    rows_per_group[id] = e.rows;
    ids.push_back(id);
  }
  // The tiles are then read in increasing id, and the outside rows follow them, as OUTSIDE_GROUP
  // is above the tile ids.
  std::sort(ids.begin(), ids.end());

  const std::string runs = staging + "/runs";
  make_directories(runs);
  // The target serves here just to carry the positions part: no file is written through it, and
  // there are no inputs to count.
  auto target = make_file_target(store, m.header + "\n", 0);
  add_positions_part(*target, runs, 0, m.ra_field, m.dec_field);
  std::string bytes;
  for (const std::uint32_t id : ids) {
    const std::string path = group_path(store, id);
    bool not_regular = false;
    if (!read_whole_regular_file(path, bytes, not_regular)) throw_io("read", path, errno);
    // Positions are offsets in the whole file, header included. With a header of 40 characters the
    // rows begin at byte 41, after its line end, and both the data pointer and the offset start
    // there.
    begin_tile_positions(*target->positions, id, m.header.size() + 1);
    add_rows_positions(*target->positions, bytes.data() + m.header.size() + 1,
                       bytes.size() - m.header.size() - 1, m.header.size() + 1);
  }
  // outside.csv's rows have columns too.
  const std::string outside = store + "/" + OUTSIDE_NAME;
  bool not_regular = false;
  if (!read_whole_regular_file(outside, bytes, not_regular)) throw_io("read", outside, errno);
  // A file with nothing after its header line gets no entry.
  if (bytes.size() > m.header.size() + 1) {
    begin_tile_positions(*target->positions, OUTSIDE_GROUP, m.header.size() + 1);
    add_rows_positions(*target->positions, bytes.data() + m.header.size() + 1,
                       bytes.size() - m.header.size() - 1, m.header.size() + 1);
  }
  // The part is closed before the join below reads it from the runs directory.
  end_positions_part(*target);
  const std::string staged = staging + "/" + POSITIONS_NAME;
  const JoinedPositions joined = join_positions_parts(runs, staged, rows_per_group);
  result.bytes = joined.bytes;
  m.column_types = decide_column_types(store, m, joined.types, {});
  // Counts the rows in tiles; those in the outside file are left out.
  for (const std::uint32_t id : ids) result.rows += rows_per_group[id];
  m.version = STORE_FORMAT_VERSION;
  m.positions = POSITIONS_NAME;
  m.positions_bytes = result.bytes;
  test_kill_point(1);
  // The index goes first, so that a manifest naming it is not in place before the file is.
  rename_or_throw(staged, store + "/" + POSITIONS_NAME);
  test_kill_point(2);
  write_file_atomically(store + "/" + MANIFEST_NAME, manifest_json(m));
  test_kill_point(3);
  // A failure here is ignored; the next upgrade removes the directory at its start.
  fs::remove_all(staging, e);
  result.upgraded = true;
  return result;
}

}  // namespace engine
