// The manifest of a store (molvard-store.json, written last) and the
// identity of a run (the same facts about the inputs, written first).
#ifndef ENGINE_MANIFEST_H
#define ENGINE_MANIFEST_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_types.h"

namespace engine {

// An input as the store knows it. checksum is empty for standard input
// until it has been read.
struct InputRecord {
  std::string name;
  std::uint64_t size = 0;
  std::string checksum;
  std::uint64_t rows = 0;
};

// What a store holds.
//   header        the header line of every file, without its line end
//   columns       its names
//   ra_column, dec_column, ra_field, dec_field: the position columns
//   rows          rows read from all inputs; outside, rejected: of them,
//                 those in outside.csv and rejected.csv
//   files         tile files written (rows in each: the index file)
//   positions     the position index's file name and size in bytes; empty
//                 for a store of version 1, which has none
//   column_types  each column's type, width and nulls (in header order);
//                 empty for a store of version 1 or 2, which has none
struct Manifest {
  int version = 0;
  std::string header;
  std::vector<std::string> columns;
  std::string ra_column;
  std::string dec_column;
  std::uint64_t ra_field = 0;
  std::uint64_t dec_field = 0;
  std::vector<InputRecord> inputs;
  std::uint64_t rows = 0;
  std::uint64_t outside = 0;
  std::uint64_t rejected = 0;
  std::uint64_t blank_lines = 0;  // skipped, holding no row; in the file only when some
  std::uint64_t files = 0;
  std::string index;
  std::string positions;
  std::uint64_t positions_bytes = 0;
  std::vector<ColumnInfo> column_types;
};

std::string manifest_json(const Manifest& m);

// Reads STORE's manifest. Throws a store Error when STORE or its manifest
// is missing ("STORE: no such directory", "STORE is not a finished store:
// no molvard-store.json (a partition not run, or not finished)") or the
// manifest cannot be read.
Manifest read_manifest(const std::string& store);
// The same for a manifest file at PATH.
Manifest read_manifest_file(const std::string& path);

// The differences that make two catalogues different, for a refusal: the
// inputs in order, by their content (sizes and checksums: the same file
// under another name is the same input; by their names only where a
// checksum is not known, standard input not yet read matching any), and
// the position columns. Empty when they are the same.
std::vector<std::string> identity_differences(const Manifest& in_store, const Manifest& now);

// The index file: one line "path,rows" per tile file, in store order, after
// the header line "path,rows".
struct IndexEntry {
  std::string path;
  std::uint64_t rows;
};
std::vector<IndexEntry> read_index(const std::string& store, const Manifest& m);

// F(path, rows) for each line of the index file PATH, in order, without
// making a string of each. Throws a store Error for a file that cannot be
// read or a line that is not "path,rows".
void for_each_index_line(const std::string& path,
                         const std::function<void(std::string_view, std::uint64_t)>& f);

// A line of the index file without its line end, "path,rows": false when
// it is not that form.
bool split_index_line(std::string_view line, std::string_view& name, std::uint64_t& rows);

}  // namespace engine

#endif
