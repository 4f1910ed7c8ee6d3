// A store assembled from blocks split apart, by other processes or other
// machines that see the store's directory (Dask workers). The stages:
//   plan_blocks      every input read once: its size and checksum, its
//                    header (checked against the first's), and the byte
//                    ranges of its blocks, each starting at a row start
//   open_assembly    the store checked against the plan (the same catalogue
//                    or nothing there), the run's identity and plan written;
//                    a run stopped part way is taken up where it was
//   split_block_run  one block split by tile into a run file under the
//                    store's temporary area, in any process
//   merge_block_runs the runs merged in rounds, at most 64 open files (or
//                    merge_rounds: each group of a round a task of its own)
//   write_files_between  the files of a range of ids, each written once, in
//                    any process (ranges from file_cuts)
//   finish_assembly  rows out = rows in; index, manifest, and the files
//                    moved into place
// The store is the one partition() makes from the same inputs, byte for
// byte. A stage killed at any moment and run again (the same plan) ends
// with the same bytes.
#ifndef ENGINE_ASSEMBLE_H
#define ENGINE_ASSEMBLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/manifest.h"
#include "engine/partition.h"
#include "engine/runs.h"
#include "engine/split.h"

namespace engine {

// A block: bytes [begin, end) of input INPUT's file, BEGIN at a row start;
// LAST when it ends the input. A .gz input is one block of its whole
// content (gzip true): BEGIN is the length of its comments and header in
// the decompressed content, END is 0.
struct BlockRange {
  std::uint32_t input;
  std::uint64_t begin;
  std::uint64_t end;
  bool last;
  bool gzip;
};

// The plan of a run.
//   identity      inputs (name, size, checksum), header, columns; counts 0
//   spec          how rows are read
//   header_lines  per input, the line feeds before its first row
//   blocks        in input order, each input's in file order
struct BlockPlan {
  Manifest identity;
  SplitSpec spec;
  std::vector<std::uint64_t> header_lines;
  std::vector<BlockRange> blocks;
};

// Reads every input once (O.inputs, O.ra_column, O.dec_column,
// O.keep_going; standard input is refused) and cuts plain files into
// blocks of about BLOCK_BYTES at row starts, quotes minded. A row longer
// than BLOCK_BYTES makes its block longer. Throws a usage Error (columns),
// a data Error (a header that differs, naming the file) or an io Error.
BlockPlan plan_blocks(const PartitionOptions& o, std::size_t block_bytes);

// The state of a store at the start of an assembly.
//   finished  the store holds this catalogue (already, or now that a run
//             whose files were all staged has been moved into place):
//             nothing is left to do; manifest is the store's
//   created   the store's directory was made by this call
struct AssemblyStart {
  bool finished = false;
  bool created = false;
  Manifest manifest;
};

// Checks ROOT against PLAN and prepares the run: a finished store of the
// same catalogue is left as it is; another catalogue (finished or part
// built) or a directory holding other files is refused (a refused Error
// saying what differs; nothing changed). A run of the same plan stopped
// part way keeps the blocks it split; any other leftover is cleared.
AssemblyStart open_assembly(const std::string& root, const BlockPlan& plan);

// What splitting block K gave (kept beside its run file).
//   rows, rejected, line_ends, blank_lines
//                               as BlockSplit's, for the whole block
//   row_bytes                   bytes of its rows per row of the store
//                               (tiles::RINGS entries, then one for outside
//                               and rejected rows): where the files' bytes
//                               are, to share out the writing
//   faulty, fault_line, fault   a malformed row (keep_going false): its
//                               first line counted from the block's first
//                               line as 0; no run file is written then
struct BlockRecord {
  std::uint64_t rows = 0;
  std::uint64_t rejected = 0;
  std::uint64_t line_ends = 0;
  std::uint64_t blank_lines = 0;
  std::vector<std::uint64_t> row_bytes;
  bool faulty = false;
  std::uint64_t fault_line = 0;
  std::string fault;
};

// Splits block B of input NAME into the run file of block K under ROOT,
// holding at most about MEMORY_MIB MiB. The run file and its record are
// written under temporary names and renamed: a block is done once its
// record is there, and splitting it again gives the same bytes. Throws an
// io Error.
BlockRecord split_block_run(const std::string& root, std::size_t k, const std::string& name,
                            const BlockRange& b, const SplitSpec& spec, std::size_t memory_mib);

// True when block K's run is done; its record in OUT.
bool block_done(const std::string& root, std::size_t k, BlockRecord& out);

// Merges the runs of PLAN's blocks (all done: a store Error otherwise) in
// rounds of at most 64 open files, the same rounds at every attempt, each
// merged run made under a temporary name, renamed, then its sources
// removed; clears the staging directory of files a stopped attempt wrote.
// Returns the runs left (at most 64), in block order.
std::vector<std::string> merge_block_runs(const std::string& root, const BlockPlan& plan,
                                          std::size_t memory_mib);

// The same in steps that separate tasks can take: the rounds (each a list
// of groups of runs.h merge_groups, each merged into its OUT; the groups of a round are
// independent, a round needs the one before), each group merged by
// merge_run_group, then clear_stopped_writes. The runs left are the OUTs of
// the last round (the blocks' runs when there is none). merge_block_runs
// is these steps on one thread.
std::vector<std::vector<MergeGroup>> merge_rounds(const std::string& root, const BlockPlan& plan);

// Merges G's runs into G.out within about MEMORY_MIB MiB (under a
// temporary name, renamed), then removes them; a group whose OUT is there
// already only removes them. Safe to run again after a kill.
void merge_run_group(const MergeGroup& g, std::size_t memory_mib);

// Removes from the staging directory the files that a write stopped part
// way left: they are written again.
void clear_stopped_writes(const std::string& root);

// Cuts of the group ids into PARTS ranges of about equal bytes, at rows of
// the store outside the polar caps (no two ranges share a directory), from
// the blocks' records: PARTS + 1 ids from 0 to GROUP_COUNT.
std::vector<std::uint32_t> file_cuts(const std::string& root, const BlockPlan& plan,
                                     std::size_t parts);

// The files of a range of groups, and their rows: ids (increasing) and
// rows of each file written, rows per input.
struct FilesWritten {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> input_rows;
};

// Writes the files of the groups in [first_id, end_id) of RUNS into ROOT's
// staging directory, each once, with HEADER (no line end) first; INPUTS
// inputs. Processes may write separate ranges at once.
//
// With GIVE_BACK, the storage of the runs' bytes goes back as they are read,
// so that the files written take memory (or disk) the system has just used
// rather than fresh; on a virtual machine's memory that is several times
// quicker. Those bytes are then gone: a mark left in the runs' area first
// says so, and from then on runs_given_back is true for every range that
// meets [first_id, end_id). Only a range of whole rings (file_cuts'
// ranges) gives anything back.
FilesWritten write_files_between(const std::string& root, const std::string& header,
                                 std::size_t inputs, const std::vector<std::string>& runs,
                                 std::uint32_t first_id, std::uint32_t end_id,
                                 std::size_t memory_mib, bool give_back = false);

// True when a write_files_between with GIVE_BACK of a range that meets
// [first_id, end_id) started on ROOT's runs: their bytes there may read as
// zeros, and the blocks must be split again (forget_block_runs) before
// those files are written again.
bool runs_given_back(const std::string& root, std::uint32_t first_id, std::uint32_t end_id);

// Removes every block's run and record, the merged runs and the marks of
// runs given back; the plan stays. Every block is then split again.
void forget_block_runs(const std::string& root);

// Checks the rows written (WRITTEN, every range) against the rows the
// blocks read, writes the counts, the index and the manifest, and moves
// the files into place; STAGE (may be empty) is told each stage. Returns
// the manifest. Throws an io Error when rows out differ from rows in (the
// run is cleared then).
Manifest finish_assembly(const std::string& root, const BlockPlan& plan,
                         const std::vector<FilesWritten>& written,
                         const std::function<void(const char*)>& stage);

// Clears a run that cannot finish (a malformed row): the temporary area
// and the run's identity, and ROOT when CREATED and empty.
void abandon_assembly(const std::string& root, bool created);

}  // namespace engine

#endif
