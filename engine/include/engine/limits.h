// Limits and fixed names of the store's data engine.
#ifndef ENGINE_LIMITS_H
#define ENGINE_LIMITS_H

#include <cstddef>
#include <cstdint>

#include "tiles/store.h"

namespace engine {

// Longest line of a file of positions (molvard paths), line end included;
// a longer line is a bad line.
inline constexpr std::size_t MAX_POSITION_LINE_BYTES = std::size_t{1} << 18;

// Longest row of a catalogue, line ends inside quoted fields included, its
// own line end not: 1 MiB. A longer row is a malformed row.
inline constexpr std::size_t MAX_ROW_BYTES = std::size_t{1} << 20;

// Groups a row can go to: the tile ids 0 to tiles::STORE_SIZE - 1, then the
// rows whose position is not in the store (outside.csv) and the malformed
// rows kept with --keep-going (rejected.csv).
inline constexpr std::uint32_t OUTSIDE_GROUP = static_cast<std::uint32_t>(tiles::STORE_SIZE);
inline constexpr std::uint32_t REJECTED_GROUP = OUTSIDE_GROUP + 1;
inline constexpr std::uint32_t GROUP_COUNT = REJECTED_GROUP + 1;

// Version of the store's layout and manifest: 2 has the position index, 3
// the columns' types too; a store of version 1, without the index, is read
// through its text, one of version 1 or 2 has no types (its columns are
// read as text where a type is needed).
inline constexpr int STORE_FORMAT_VERSION = 3;
inline constexpr int OLDEST_STORE_FORMAT_VERSION = 1;

// Names under the store's root.
inline constexpr const char* MANIFEST_NAME = "molvard-store.json";
inline constexpr const char* INDEX_NAME = "molvard-files.csv";
inline constexpr const char* POSITIONS_NAME = "molvard-positions.bin";
inline constexpr const char* OUTSIDE_NAME = "outside.csv";
inline constexpr const char* REJECTED_NAME = "rejected.csv";
// The identity of a run under way, written before anything else.
inline constexpr const char* RUN_NAME = ".molvard-run.json";
// Where a run builds the store's files before they are moved into place,
// and where it keeps its temporary files.
inline constexpr const char* STAGING_NAME = ".molvard-staging";
// Where the Python package's partition_by_tile writes a dataframe's
// partitions as CSV files while its run lasts (a run's leftover, as the
// staging directory is).
inline constexpr const char* FRAMES_NAME = ".molvard-frames";

// Memory budget of a partition by default, and the least one accepted, MiB.
inline constexpr std::size_t DEFAULT_MEMORY_MIB = 256;
inline constexpr std::size_t MIN_MEMORY_MIB = 32;

}  // namespace engine

#endif
