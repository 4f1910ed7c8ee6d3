// Partition: the rows of a catalogue (CSV files) into a store directory,
// one file per tile. The stages, one file each under engine/partition/:
//   plan       the inputs' identity and headers, the position columns
//              (plan.cpp; for tasks, the blocks too: assemble.h)
//   split      blocks of rows grouped by tile (split.h, split.cpp)
//   spill, merge  runs beyond the memory budget, merged in rounds of at
//              most 64 (runs.h, runs.cpp)
//   write      each tile file written once, rows in input order
//              (store_files.h, write.cpp)
//   finish     rows out = rows in per input, the index, the manifest, and
//              the files moved into place (finish_store, finish.cpp; the
//              store directory's states, staging.cpp)
// Two drivers run the same stages: partition() on threads (partition.cpp)
// and the tasks of assemble.h (assemble.cpp), each safely against a kill
// at any moment.
#ifndef ENGINE_PARTITION_H
#define ENGINE_PARTITION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/split.h"

namespace engine {

struct PartitionOptions {
  std::string store;
  std::vector<std::string> inputs;  // "-": standard input
  std::string ra_column;            // empty: the column ra, case ignored
  std::string dec_column;           // empty: the column dec, case ignored
  bool keep_going = false;
  std::size_t memory_mib = DEFAULT_MEMORY_MIB;
  unsigned jobs = 0;  // threads; 0: the processor's cores
  bool progress = false;
  std::vector<TypeOverride> types;  // --type NAME=TYPE
};

struct PartitionResult {
  bool unchanged = false;  // the store already held this catalogue
  Manifest manifest;
  // Of the rows outside the store (manifest.outside), those whose position
  // does not read as numbers (the others are outside the store's ranges or
  // trap); known (counted set) for a run that read its inputs.
  std::uint64_t outside_not_a_number = 0;
  bool counted = false;
};

// The header of an input.
//   line      the header line, without its line end
//   names     its column names
//   consumed  bytes of the input up to the first row (comments, header)
//   lines     line feeds in those bytes
struct InputHeader {
  std::string line;
  std::vector<std::string> names;
  std::size_t consumed = 0;
  std::uint64_t lines = 0;
};

// Reads the header from CONTENT, the start of an input's content: lines
// starting with # skipped, then the header row (quotes allowed). A UTF-8
// byte-order mark at the start is no part of the first name; LINE keeps it
// when the header is the first line (the bytes as read).
// Returns false when more bytes are needed (at_end false); throws a data
// Error naming NAME for an input without a header or a malformed one.
bool read_header(std::span<const char> content, bool at_end, const std::string& name,
                 InputHeader& out);

// Reads IN (the input NAME) until its header is whole, by read_header.
// BUFFER is left holding every byte read, the header's first; AT_END says
// whether that was all of the content.
struct InputStream;
InputHeader read_input_header(InputStream& in, const std::string& name, Bytes& buffer,
                              bool& at_end);

// The position columns of a store of header FIRST (O's ra_column and
// dec_column, columns.h choose_columns) into M (header, columns, position
// columns and fields), and how its rows are read. Throws a usage Error.
SplitSpec choose_store_columns(const InputHeader& first, const PartitionOptions& o, Manifest& m);

// Throws a data Error naming NAME when header H's columns differ from
// FIRST's, the header of the input FIRST_NAME: one catalogue has one header.
void check_same_header(const InputHeader& first, const std::string& first_name,
                       const InputHeader& h, const std::string& name);

// The plan: what the store will say of its inputs (names, sizes and, with
// CHECKSUMS, checksums of the regular files, each read once here for it;
// without, and for standard input, they come from the split's reading),
// the header and the position columns, and how rows are read. Every
// regular input's header is checked against the first's. Throws a usage Error (columns), a data
// Error (a header that differs, naming the file) or an io Error.
struct Plan {
  Manifest identity;  // inputs, header, columns; counts 0
  SplitSpec spec;
};
Plan plan_partition(const PartitionOptions& options, bool checksums);

// Everything: plan, check the store, split, merge, finish. Throws an
// Error: refused (another catalogue, or no store there), data
// ("FILE:LINE: what"), io, usage. After an Error the store is as it was
// before the run. A run killed at any moment and run again ends with the
// files of an uninterrupted run.
PartitionResult partition(const PartitionOptions& options);

// The end of every run whose files are in STAGING (ROOT's staging
// directory): rows out = rows in, input by input (an io Error otherwise),
// then M's counts, the index and the manifest written in STAGING, empty
// outside.csv and rejected.csv made where missing, and everything moved
// into place. STAGE (may be empty) is told each stage. The columns' types
// are the values' (tile files and outside.csv), with OVERRIDES: one that a
// value does not fit throws a usage Error naming the value's file and line.
void finish_store(const std::string& root, Manifest& m, const std::vector<std::uint64_t>& rows_in,
                  const std::vector<std::uint64_t>& rows_out,
                  const std::vector<std::uint64_t>& rows_per_group,
                  const std::function<void(const char*)>& stage,
                  const std::vector<TypeOverride>& overrides = {});

// Brings STORE, a store of format version 1 or 2, to the current version in
// place: its tile files read in store order (and outside.csv), the
// position index written under the staging directory and moved into place
// (the same bytes where a store of version 2 had it), the columns' types
// read from the values, then the new manifest written over the old (the
// one step that makes the store one of the current version). A
// store that verify_store finds faulty is refused (a store Error naming its
// first fault), nothing changed but the removal of a staging directory
// left beside its manifest by a run killed before. Killed at any moment,
// the store is the old one (a leftover index or staging directory beside it
// is ignored by its readers; verify names the staging directory; the next
// upgrade replaces both) or the new. For a store of the current version,
// upgraded is false and nothing changes but that removal.
struct UpgradeResult {
  bool upgraded = false;
  bool leftover_removed = false;  // a stopped run's staging directory
  std::uint64_t rows = 0;         // records in the index
  std::uint64_t bytes = 0;        // its size
};
UpgradeResult upgrade_store(const std::string& store);

}  // namespace engine

#endif
