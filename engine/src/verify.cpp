// The check of a whole store against its manifest.
#include <bit>
#include <filesystem>
#include <map>
#include <vector>

#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/positions.h"
#include "engine/select.h"
#include "engine/store_files.h"
#include "tiles/cells.h"
#include "tiles/tile_path.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// The position index as verify reads it: opened, or the fault that stops
// its use.
struct IndexCheck {
  bool present = false;
  PositionsIndex index;
  // By tile id, pointing into index.entries, so index must not be changed once this is filled.
  // check_file removes an entry when it meets the file, and what is left at the end belongs to no
  // file.
  std::map<std::uint64_t, const PositionsEntry*> entries;
};

// Checks one file (against POSITIONS' records of it, when given); returns
// its rows.
std::uint64_t check_file(const std::string& store, const Manifest& m, std::uint32_t id,
                         std::vector<std::string>& faults, IndexCheck* positions = nullptr) {
  const std::string path = store + "/" + group_name(id);
  const std::string& name = path;
  std::string data;
  bool not_regular = false;
  // A file that cannot be read counts as 0 rows, so the totals in verify_store may differ as well
  // and add their own faults.
  if (!read_whole_regular_file(path, data, not_regular)) {
    faults.push_back(name + (not_regular ? ": not a regular file (a FIFO, a device or a socket?)"
                                         : ": missing"));
    return 0;
  }
  const char* p = data.data();
  const char* const end = p + data.size();
  const char* first = next_row_start(p, end);
  // The null test has to come first, as first - 1 is the newline that ends the header. For a file
  // starting a,b and a newline, first is p + 4 and the text compared is the 3 bytes before the
  // newline. A wrong header is reported and the rows are still checked; without any line ending
  // there are no rows to check.
  if (first == nullptr || std::string(p, first - 1) != m.header) {
    faults.push_back(name + ":1: the header line is not the store's");
    if (first == nullptr) return 0;
  }
  // The index's records of the file: each row's numbers and start.
  std::vector<PositionRecord> records;
  // Once set, rows are no longer compared with the records, while their shape and tile are still
  // checked. This keeps one bad index from giving a fault per row.
  bool records_fault = false;
  if (positions != nullptr) {
    const auto it = positions->entries.find(id);
    if (it == positions->entries.end()) {
      faults.push_back(positions->index.path + ": no positions of " + name);
      records_fault = true;
    } else {
      if (it->second->bytes != data.size())
        faults.push_back(name + ": " + std::to_string(data.size()) +
                         " bytes, the position index (" + positions->index.path + ") says " +
                         std::to_string(it->second->bytes));
      try {
        records = read_tile_positions(positions->index, *it->second);
      } catch (const Error& e) {
        faults.push_back(e.what());
        records_fault = true;
      }
      // Done after the last use of the entry, and also when its records could not be read, so the
      // tile is not reported again as one without a file.
      positions->entries.erase(it);
    }
  }
  std::uint64_t rows = 0, line = 2;
  for (const char* q = first; q < end;) {
    const RowScan s = scan_row(q, end, true, m.ra_field, m.dec_field);
    ++rows;
    // Rows of the rejected group are counted and nothing more; they are not held to the column
    // count or to a position.
    if (id != REJECTED_GROUP) {
      if (s.status != RowStatus::ok || s.fields != m.columns.size()) {
        faults.push_back(name + ":" + std::to_string(line) + ": a malformed row");
      } else {
        double a = 0.0, d = 0.0;
        // Keeps this value when either coordinate cannot be read, so such a row is accepted in the
        // outside group and is a fault in a tile file.
        std::int64_t tile = tiles::NOT_IN_STORE;
        if (read_degrees(s.a, a) && read_degrees(s.b, d)) tile = tiles::tile_id_of_degrees(a, d);
        if (positions != nullptr && !records_fault) {
          // Measured from the start of the file, header included, as the record's offset is
          // compared with it.
          const std::uint64_t at = static_cast<std::uint64_t>(q - p);
          // Here rows already includes this row, so its record is records[rows - 1]. Malformed
          // rows are counted too, which keeps later rows in step with their records.
          if (rows > records.size()) {
            faults.push_back(name + ":" + std::to_string(line) + ": a row the position index (" +
                             positions->index.path + ") does not have");
            records_fault = true;
          } else if (const PositionRecord& r = records[rows - 1];
                     std::bit_cast<std::uint64_t>(r.ra) != std::bit_cast<std::uint64_t>(a) ||
                     std::bit_cast<std::uint64_t>(r.dec) != std::bit_cast<std::uint64_t>(d) ||
                     r.offset != at) {
            faults.push_back(name + ":" + std::to_string(line) + ": the position index (" +
                             positions->index.path +
                             ") does not give this row's position and start");
          }
        }
        const bool in_store = tile >= 0;
        // The outside group must hold no row whose position has a tile; any other file must hold
        // rows of its own tile alone. In the file of tile 12, a row whose position gives tile 15
        // is a fault.
        if (id == OUTSIDE_GROUP ? in_store : tile != static_cast<std::int64_t>(id)) {
          faults.push_back(name + ":" + std::to_string(line) + ": the row's position is " +
                           (in_store ? "in " + group_name(static_cast<std::uint32_t>(tile))
                                     : std::string("not in the store")));
        }
      }
    }
    line += s.line_ends;
    q = s.next;
  }
  // The loop cannot notice records left over after the last row, so the counts are compared here.
  // A surplus row reported above has set records_fault and is not reported twice.
  if (positions != nullptr && !records_fault && rows != records.size())
    faults.push_back(name + ": " + std::to_string(rows) + " rows, the position index (" +
                     positions->index.path + ") gives " + std::to_string(records.size()));
  return rows;
}

}  // namespace

// Gathers the faults as text and goes on after each, so one run can report many; an empty result
// means none was found. Errors from reading the manifest or the index file are not caught here and
// end the check. Both maps, index and positions.entries, work as lists to tick off: a file found
// on disk is removed, and the remainder is reported after the walk.
std::vector<std::string> verify_store(const std::string& store) {
  const Manifest m = read_manifest(store);
  std::vector<std::string> faults;
  std::map<std::string, std::uint64_t> index;
  for (const IndexEntry& e : read_index(store, m)) index[e.path] = e.rows;
  std::uint64_t total = 0;
  std::uint64_t files = 0;
  IndexCheck positions;
  if (!m.positions.empty()) {
    // An index that cannot be opened becomes one fault and leaves present false; the tile files
    // are then checked without it.
    try {
      positions.index = open_positions(store + "/" + m.positions);
      positions.present = true;
      // Filled after index has its final value, since the pointers refer to its own entries.
      for (const PositionsEntry& e : positions.index.entries) positions.entries[e.tile_id] = &e;
      if (positions.index.size != m.positions_bytes)
        faults.push_back(positions.index.path + ": " + std::to_string(positions.index.size) +
                         " bytes, the manifest says " + std::to_string(m.positions_bytes));
    } catch (const Error& e) {
      faults.push_back(e.what());
    }
  }
  // Every tile file on disk: in the index, with its rows.
  std::error_code ec;
  // Given ec, a directory that cannot be opened yields no entries instead of throwing; files the
  // index lists there then come out as missing below.
  for (const fs::directory_entry& dir : fs::directory_iterator(store, ec)) {
    const std::string top = dir.path().filename().string();
    if (top == STAGING_NAME || top == RUN_NAME || top == FRAMES_NAME) {
      faults.push_back(store + "/" + top +
                       ": left by a partition stopped after its manifest was in place (the "
                       "store is whole), or by a molvard upgrade stopped part way; run that "
                       "command again, which removes it");
      continue;
    }
    // Plain files at the top are passed over here; the outside and rejected groups are checked by
    // name after the walk.
    if (!dir.is_directory()) continue;
    for (const fs::directory_entry& f : fs::directory_iterator(dir.path(), ec)) {
      const std::string short_name =
          dir.path().filename().string() + "/" + f.path().filename().string();
      const std::string name = store + "/" + short_name;
      const tiles::PathReading reading =
          tiles::read_tile_path("/" + short_name, tiles::StoreLayout{"", '/'});
      // A foreign file is reported but adds nothing to files or total.
      if (reading.error != tiles::PathError::none) {
        faults.push_back(name + ": not a file of the store");
        continue;
      }
      const auto id = static_cast<std::uint32_t>(tiles::tile_id(reading.file));
      const std::uint64_t rows =
          check_file(store, m, id, faults, positions.present ? &positions : nullptr);
      ++files;
      total += rows;
      const auto it = index.find(short_name);
      if (it == index.end()) {
        faults.push_back(name + ": not in the index " + m.index);
      } else {
        if (it->second != rows) {
          faults.push_back(name + ": " + std::to_string(rows) + " rows, the index says " +
                           std::to_string(it->second));
        }
        index.erase(it);
      }
    }
  }
  for (const auto& [id, entry] : positions.entries)
    faults.push_back(positions.index.path + ": positions of " +
                     group_name(static_cast<std::uint32_t>(id)) +
                     ", which is no file of the store");
  for (const auto& [name, rows] : index)
    faults.push_back(name + ": missing (the index gives it " + std::to_string(rows) + " rows)");
  // No positions are passed for these two groups, so their rows are not compared with the position
  // index.
  const std::uint64_t outside = check_file(store, m, OUTSIDE_GROUP, faults);
  const std::uint64_t rejected = check_file(store, m, REJECTED_GROUP, faults);
  if (outside != m.outside)
    faults.push_back(store + "/" + OUTSIDE_NAME + ": " + std::to_string(outside) +
                     " rows, the manifest says " + std::to_string(m.outside));
  if (rejected != m.rejected)
    faults.push_back(store + "/" + REJECTED_NAME + ": " + std::to_string(rejected) +
                     " rows, the manifest says " + std::to_string(m.rejected));
  // Counts tile files alone, while the row total below adds the outside and rejected rows: 100 in
  // tiles, 3 outside and 2 rejected must match a manifest that says 105.
  if (files != m.files)
    faults.push_back(store + ": " + std::to_string(files) + " tile files, the manifest says " +
                     std::to_string(m.files));
  if (total + outside + rejected != m.rows)
    faults.push_back(std::to_string(total + outside + rejected) +
                     " rows in the files, the manifest says " + std::to_string(m.rows));
  return faults;
}

}  // namespace engine
