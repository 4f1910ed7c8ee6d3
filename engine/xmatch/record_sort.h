// Records sorted by a key within a memory budget: held in memory while they
// fit, written out as sorted runs beyond it, and read back in key order by
// merging the runs. Internal to the cross-match.
#ifndef ENGINE_XMATCH_RECORD_SORT_H
#define ENGINE_XMATCH_RECORD_SORT_H

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class ReleaseBehind;
}

namespace engine::xmatch {

// Four unsigned integers compared in turn.
struct SortKey {
  std::uint64_t k[4];
  friend constexpr auto operator<=>(const SortKey&, const SortKey&) = default;
  friend constexpr bool operator==(const SortKey&, const SortKey&) = default;
};

// A record held in memory: its key and its payload, in a block of the
// arena.
struct HeldRecord {
  SortKey key;
  const char* data;
  std::uint64_t size;
};

// A block of the arena: a big block (big_blocks.h), or one of its own for
// a payload larger than that.
struct ArenaBlock {
  char* data = nullptr;
  bool big = false;
  ArenaBlock() = default;
  ArenaBlock(char* d, bool b) : data(d), big(b) {}
  ArenaBlock(ArenaBlock&& o) noexcept : data(o.data), big(o.big) { o.data = nullptr; }
  ArenaBlock& operator=(ArenaBlock&& o) noexcept;
  ArenaBlock(const ArenaBlock&) = delete;
  ArenaBlock& operator=(const ArenaBlock&) = delete;
  ~ArenaBlock();
};

// Payloads held in memory: blocks that are filled one after the other and
// never moved, so that a record's bytes stay where they are.
// After a spill the big blocks are kept and filled again (the pages are
// already there); blocks of a single large payload are given back.
struct Arena {
  std::vector<ArenaBlock> blocks;
  std::vector<ArenaBlock> spare;  // big blocks to fill again
  std::size_t used = 0;           // bytes of the last block taken
  std::size_t last_size = 0;
  std::size_t total = 0;  // bytes of payloads held (the blocks hold up to one block more)
};

// Room for sorting the records held: as many records again. Sorts may
// share one, one at a time, so that its pages, touched by one sort, serve
// the next instead of fresh ones the system must clear.
struct SortRoom {
  std::mutex lock;
  std::vector<HeldRecord> records;
};

// Records being gathered.
//   dir     directory of the run files (made by the caller, removed by it)
//   name    first part of the run files' names
//   budget  bytes of records held in memory before a run is written
//   io_buffer  bytes of the buffer of each run file written or read
//   read_once  the records are merged once (start_merge): the storage of
//              the run bytes read is given back as the merge goes
struct RecordSort {
  std::filesystem::path dir;
  std::string name;
  std::size_t budget = 0;
  std::size_t io_buffer = std::size_t{1} << 18;
  bool read_once = false;
  Arena arena;
  std::vector<HeldRecord> held;
  std::shared_ptr<SortRoom> room = std::make_shared<SortRoom>();  // kept from one run to the next
  std::vector<std::filesystem::path> runs;
  std::uint64_t count = 0;
};

// Adds a record. Records of equal keys come back in the order they were
// added. Throws an io Error naming the file when a run cannot be
// written.
void add_record(RecordSort& s, const SortKey& key, std::string_view payload);

// The same with the payload left where it is, not copied: its bytes must
// stay there, unchanged, until the records are merged (end_merge). They do
// not count against the budget: the caller counts the memory they lie in.
void add_record_in_place(RecordSort& s, const SortKey& key, std::string_view payload);

// The pages of the sorts' room put to use while no sort needs them: S,
// which holds no record yet, takes the room's list as its own (the room
// is left without); FROM, whose records are done with (merged to the end),
// leaves its list to the room. The lists' pages were touched already:
// reused, the system need not clear fresh ones.
void hold_in_room(RecordSort& s);
void leave_to_room(RecordSort& from);

// A run file being read: its records are taken from a buffer that is
// filled with large reads; the current record's payload points into it.
//   buffer[begin, end)  read and not yet taken
struct RunReader {
  int fd = -1;  // the engine's descriptor (engine/src/os.h)
  std::filesystem::path path;
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t begin = 0, end = 0;
  std::uint64_t base = 0;           // file offset of buffer[0]
  bool give_back = false;           // the storage of what was read goes back
  ReleaseBehind* behind = nullptr;  // through this, before the file is closed
  std::uint64_t given = 0;          // up to this offset
  SortKey key{};
  std::string_view payload;
  bool done = false;
};

// The records of a RecordSort in key order.
//   taken  the run of the record given last, on top of the heap, is to be
//          moved on at the next call (its payload is in use until then)
struct RecordMerge {
  std::shared_ptr<ReleaseBehind> behind;  // gives back what the runs read
  std::vector<RunReader> runs;
  std::vector<std::size_t> heap;  // run indexes, the least key on top
  bool taken = false;
  const RecordSort* memory = nullptr;
  std::size_t next_held = 0;
};

// Starts reading S in key order; S must not be added to meanwhile.
void start_merge(RecordSort& s, RecordMerge& m);

// The next record: false at the end. PAYLOAD stays valid until the next
// call.
bool next_record(RecordMerge& m, SortKey& key, std::string_view& payload);

// Closes the runs being read.
void end_merge(RecordMerge& m);

}  // namespace engine::xmatch

#endif
