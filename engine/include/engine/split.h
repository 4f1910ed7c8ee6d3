// The split of a block of rows: each row to the group of its file, rows of
// a group in input order. A block is a byte range of one input that starts
// at a row start and, unless it ends the input, ends at one; blocks can be
// split independently (threads, or workers of another process) and their
// groups put together in block order give each file's rows in input order.
#ifndef ENGINE_SPLIT_H
#define ENGINE_SPLIT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/limits.h"

namespace engine {

// How rows are read.
//   fields      the header's number of fields: a row with another count is
//               malformed
//   ra, dec     field numbers of the position (columns.h)
//   keep_going  a malformed row goes to REJECTED_GROUP instead of stopping
//               the split
struct SplitSpec {
  std::size_t fields;
  std::size_t ra;
  std::size_t dec;
  bool keep_going;
};

// The rows of one group of a block: bytes [offset, offset + size) of
// BlockSplit::bytes, `rows` rows each ending in LF.
struct Group {
  std::uint32_t id;  // tile id, OUTSIDE_GROUP or REJECTED_GROUP
  std::uint32_t rows;
  std::uint64_t offset;
  std::uint64_t size;
};

// A block split.
//   bytes      the rows of the block grouped: groups in increasing id,
//              within a group rows in block order, each row its bytes as in
//              the input with its line end made LF
//   groups     the groups, in increasing id
//   rows       rows read (rejected ones included)
//   rejected   rows put in REJECTED_GROUP
//   line_ends  line feeds in the block (for the line numbers of the next)
//   faulty     a malformed row stopped the split (keep_going false): then
//              fault_line is its first line, counted from the block's first
//              line as 0, and fault says what is wrong; bytes and groups
//              are empty
struct BlockSplit {
  Bytes bytes;
  std::vector<Group> groups;
  std::uint64_t rows = 0;
  std::uint64_t rejected = 0;
  std::uint64_t line_ends = 0;
  std::uint64_t blank_lines = 0;  // lines with nothing on them, skipped (csv.h is_blank_line)
  // Rows outside whose position is not a number: text that does not read as
  // one, or a value Quembrant would trap on (NaN, infinite, too large).
  std::uint64_t not_a_number = 0;
  bool faulty = false;
  std::uint64_t fault_line = 0;
  std::string fault;
};

// Splits a block.
//
// Given:
//   block       the block: rows of one input after its header, starting at a
//               row start
//   at_end      true when the block ends its input (a last row without its
//               line end is a row); false: the block ends at a row start
//   spec        how rows are read
// Returned:
//   out         the split (cleared first; the room of its buffers is reused)
//
// Notes:
// 1) A row's group is the tile id of its position: its RA and Dec fields
//    read as the console reads numbers (columns.h read_degrees) and passed
//    to tiles::tile_ids_degrees, so that the file is the one that
//    `molvard path --root STORE --separator / RA DEC` names. An empty field,
//    text, NaN, a value on which the console would trap, a right ascension
//    outside [0, 360) or a declination outside [-90, 90] give OUTSIDE_GROUP.
// 2) Malformed: a field count other than spec.fields, a quote problem
//    (csv.h), a row longer than MAX_ROW_BYTES.
// 3) No floating-point trap escapes; the caller's MXCSR is left as found.
void split_block(std::span<const char> block, bool at_end, const SplitSpec& spec, BlockSplit& out);

// How a memory budget of BUDGET bytes is shared by a split of THREADS
// threads (1: the reader splits what it reads):
//   threads  the threads to start: no more than the budget feeds (each
//            keeps some three blocks of at least 1 MiB in flight, and these
//            take half the budget at most)
//   block    bytes read a block: smaller with more threads, so that the
//            blocks in flight (two a thread queued or being split, one
//            being read; each its input, its split and its row tables)
//            take a bounded part of the budget
//   hold     bytes of splits held before they are spilled to a run
//   merge    bytes for merging the runs
struct SplitSizes {
  unsigned threads;
  std::size_t block, hold, merge;
};
SplitSizes split_sizes(std::size_t budget, unsigned threads);

// The memory a split holds (its bytes, its groups), for a memory budget.
std::size_t memory_of(const BlockSplit& b);

// What a reader of an input splits next, of the bytes it holds.
//   block     DATA up to USED, its last row start: split it, keep the rest
//             for the next block
//   last      all of DATA, the input's end
//   more      no row start in DATA yet (a row longer than a block): read on
//             into a larger block
//   too_long  no row start within MAX_ROW_BYTES and a block: the run stops
//             (too_long_text)
enum class BlockCut { block, last, more, too_long };
BlockCut cut_block(std::span<const char> data, bool at_end, std::size_t block_bytes,
                   std::size_t& used);

// "the row is longer than ... bytes ...": the fault of a row over
// MAX_ROW_BYTES, however it is found.
std::string too_long_text();

// Block boundaries of a buffer of rows.
//
// Given:
//   rows        rows, starting at a row start
//   target      bytes wanted per block
// Returned (function value):
//               the offsets where blocks start: 0 first, then increasing,
//               each a row start (quote-aware, csv.h last_row_start) about
//               TARGET bytes after the one before; the last block ends at
//               the end of ROWS. A row longer than TARGET makes its block longer.
std::vector<std::size_t> block_starts(std::span<const char> rows, std::size_t target);

}  // namespace engine

#endif
