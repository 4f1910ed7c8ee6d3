// Run files: the groups of several blocks, sorted by group id, spilled to
// disk when the blocks held in memory reach the budget; and their merge
// into the store's files, each file written once.
//
// A run file is a sequence of entries in increasing id (equal ids in block
// order), each a RunEntry followed by its SIZE bytes of rows.
#ifndef ENGINE_RUNS_H
#define ENGINE_RUNS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/split.h"
#include "engine/store_files.h"
#include "tiles/store.h"

namespace engine {

struct RunEntry {
  std::uint32_t id;
  std::uint32_t input;
  std::uint32_t rows;
  std::uint32_t reserved;
  std::uint64_t size;
};

// A split block and the input it comes from (its index in the inputs).
struct RunBlock {
  const BlockSplit* split;
  std::uint32_t input;
};

// The groups of BLOCKS in increasing id, groups of one id in block order:
// (block index, group index) pairs.
struct GroupRef {
  std::uint32_t block;
  std::uint32_t group;
};
std::vector<GroupRef> sorted_groups(const std::vector<RunBlock>& blocks);

// Where a run file's entries of each ring begin, so that the files of
// separate ranges of rows can be merged at once. run_cut(k) is the first id
// of ring k for k < tiles::RINGS, then the first id of no tile
// (OUTSIDE_GROUP), then GROUP_COUNT at k = RUN_CUTS. A RunStarts holds
// RUN_CUTS + 1 offsets: [k] is where the first entry with an id of at least
// run_cut(k) begins, the last the file's size.
inline constexpr std::size_t RUN_CUTS = tiles::RINGS + 1;
std::uint32_t run_cut(std::size_t k);

// The k of the range [run_cut(k), run_cut(k + 1)) that holds ID, an id
// below OUTSIDE_GROUP, or RUN_CUTS - 1 for outside and rejected rows.
std::size_t run_cut_of(std::uint32_t id);

// Cuts of the store into at most PARTS ranges of rings of about equal
// COST (RUN_CUTS entries, one a ring, the last for outside and
// rejected rows), so that threads or tasks each write the files of one:
// run_cut numbers, 0 first and RUN_CUTS last, increasing. Cuts fall only
// between rings outside the polar caps, whose files share one
// directory.
std::vector<std::size_t> band_cuts(std::span<const std::uint64_t> cost, std::size_t parts);
using RunStarts = std::vector<std::uint64_t>;

// Runs merged at once at most: the open files of a merge, whatever the
// number of runs. More are first merged into fewer, in rounds.
inline constexpr std::size_t MERGE_FAN_IN = 64;

// One group of a round of that pre-merge: RUNS merged into OUT.
struct MergeGroup {
  std::string out;
  std::vector<std::string> runs;
};

// The groups of one round over RUNS: consecutive runs, MERGE_FAN_IN at most
// a group, group g merged into OUT_NAME(g). Their OUTs, in order, are the
// runs of the next round.
std::vector<MergeGroup> merge_groups(const std::vector<std::string>& runs,
                                     const std::function<std::string(std::size_t)>& out_name);

// Writes the groups of BLOCKS (in block order) to a new run file at PATH;
// with STARTS, where its rings begin. Throws an io Error naming PATH.
void write_run(const std::string& path, const std::vector<RunBlock>& blocks,
               RunStarts* starts = nullptr);

// Writes the files of the groups of BLOCKS (in block order) with ids in
// [first_id, end_id) into T, each once.
void write_blocks(const std::vector<RunBlock>& blocks, std::uint32_t first_id, std::uint32_t end_id,
                  FileTarget& t);

// Merges RUNS (paths, in block order) into one run file at OUT; with
// STARTS, where its rings begin.
void merge_run_files(const std::vector<std::string>& runs, const std::string& out,
                     std::size_t buffer_bytes, RunStarts* starts = nullptr);

// The same for the ids in [run_cut(first_cut), run_cut(end_cut)) only,
// reading only those bytes of each run (STARTS: one per run): threads
// write the files of separate ranges at once. With RELEASE_READ, the
// storage of the run bytes read is given back as the merge goes, so that
// the files written take it: for runs read once and removed after, never
// read again (those bytes read as zeros after).
void merge_runs_in_cuts(const std::vector<std::string>& runs, const std::vector<RunStarts>& starts,
                        std::size_t first_cut, std::size_t end_cut, FileTarget& t,
                        std::size_t buffer_bytes, bool release_read = false);

// The same for the groups with ids in [first_id, end_id) only: processes
// that write files of separate ranges at once. STARTS holds one entry per
// run: where its rings begin, for a run whose starts were kept, and
// then only the rings holding those ids are read; or empty, and then
// the run is read from its start, the entries below FIRST_ID read past.
// With RELEASE_READ, the storage of the bytes read goes back as the merge
// goes, of the runs read exactly through their rings: when FIRST_ID
// and END_ID are both ring cuts (run_cut) and the run's starts were
// kept, so that no byte of another range is read. Those bytes read as zeros
// after.
void merge_runs_between(const std::vector<std::string>& runs, const std::vector<RunStarts>& starts,
                        std::uint32_t first_id, std::uint32_t end_id, FileTarget& t,
                        std::size_t buffer_bytes, bool release_read = false);

}  // namespace engine

#endif
