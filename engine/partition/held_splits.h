// Split blocks held in memory until their bytes pass a limit, then spilled
// as one run; their buffers kept for the splits that follow. The one
// spill-and-hold of both drivers of a partition: threads (partition.cpp)
// and tasks (assemble.cpp).
#ifndef ENGINE_PARTITION_HELD_SPLITS_H
#define ENGINE_PARTITION_HELD_SPLITS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/runs.h"
#include "engine/split.h"

namespace engine {

class HeldSplits {
 public:
  // LIMIT: bytes held (memory_of) past which the caller spills; SPARES:
  // most split buffers kept for reuse.
  void set_limits(std::size_t limit, std::size_t spares) {
    limit_ = limit;
    spares_kept_ = spares;
  }

  // A split to fill: a spare one (its buffers' room kept) or a new one.
  BlockSplit take_spare();

  // Holds S, a split of the input INPUT; true when the splits held now pass
  // the limit (the caller spills them).
  bool hold(std::uint32_t input, BlockSplit s);

  bool empty() const { return held_.empty(); }

  // The splits held, in the order held, as blocks of a run.
  std::vector<RunBlock> blocks() const;

  // Writes the splits held as the run PATH (write_run; STARTS, when given,
  // where its rings begin), then releases them.
  void spill(const std::string& path, RunStarts* starts = nullptr);

  // Lets the splits held go, their buffers kept as spares.
  void release();

  // Gives the spare buffers' memory back (for the merge that follows).
  void drop_spares() { spares_ = {}; }

 private:
  struct Held {
    std::uint32_t input;
    BlockSplit split;
  };
  std::vector<Held> held_;
  std::vector<BlockSplit> spares_;
  std::size_t bytes_ = 0;
  std::size_t limit_ = 0;
  std::size_t spares_kept_ = 0;
};

}  // namespace engine

#endif
