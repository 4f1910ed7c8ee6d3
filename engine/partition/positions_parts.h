// The position index as a partition writes it: each writer of a range of
// tile files writes its part (records and entries, in increasing id) while
// it writes the files; the finish joins the parts, in id order, into the
// store's one index file. Parts live in the staging's runs directory.
#ifndef ENGINE_PARTITION_POSITIONS_PARTS_H
#define ENGINE_PARTITION_POSITIONS_PARTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/column_types.h"

namespace engine {

struct PositionsPart;

// A part for the writer of the files from FIRST_ID on, in RUNS_DIR; the
// rows' positions are their fields RA_FIELD and DEC_FIELD.
std::shared_ptr<PositionsPart> open_positions_part(const std::string& runs_dir,
                                                   std::uint32_t first_id, std::size_t ra_field,
                                                   std::size_t dec_field);

// The file of tile ID begins (ids increase within a part) with a header
// line of HEADER_BYTES: its rows follow.
void begin_tile_positions(PositionsPart& p, std::uint32_t id, std::uint64_t header_bytes);

// Rows of the tile begun, SIZE bytes at DATA, whole rows each ending in LF,
// the first at byte AT of its file.
void add_rows_positions(PositionsPart& p, const char* data, std::size_t size, std::uint64_t at);

// Ends the part: written out and put under its final name. Throws an io
// Error naming the file.
void close_positions_part(PositionsPart& p);

// True for the name of a part's file (or of one being written).
bool is_positions_part(const std::string& name);

// Joins the parts in RUNS_DIR into the index file PATH (written under a
// temporary name, synced, renamed), checking that each tile has the rows
// ROWS_PER_GROUP gives it. Returns its size in bytes, and the columns'
// values in the files the parts were written with (tile files and
// outside.csv).
struct JoinedPositions {
  std::uint64_t bytes = 0;
  std::vector<ColumnStats> types;
};
JoinedPositions join_positions_parts(const std::string& runs_dir, const std::string& path,
                                     const std::vector<std::uint64_t>& rows_per_group);

// The columns of M with the types of STATS and OVERRIDES (see
// finish_store); the files of the store are in DIR.
struct Manifest;
std::vector<ColumnInfo> decide_column_types(const std::string& dir, const Manifest& m,
                                            const std::vector<ColumnStats>& stats,
                                            const std::vector<TypeOverride>& overrides);

}  // namespace engine

#endif
