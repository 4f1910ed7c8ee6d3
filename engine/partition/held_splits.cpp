// Split blocks held in memory, spilled as one run past a limit.
#include "held_splits.h"

#include <utility>

namespace engine {

// Buffers go round between two lists: take_spare hands one out, hold keeps it filled, and release,
// also called by spill, returns it to the spares.
BlockSplit HeldSplits::take_spare() {
  if (spares_.empty()) return BlockSplit{};
  BlockSplit s = std::move(spares_.back());
  spares_.pop_back();
  return s;
}

bool HeldSplits::hold(std::uint32_t input, BlockSplit s) {
  bytes_ += memory_of(s);
  held_.push_back(Held{input, std::move(s)});
  return bytes_ > limit_;
}

// The blocks point into held_, so use them before the next hold or release.
std::vector<RunBlock> HeldSplits::blocks() const {
  std::vector<RunBlock> blocks;
  blocks.reserve(held_.size());
  for (const Held& h : held_) blocks.push_back(RunBlock{&h.split, h.input});
  return blocks;
}

void HeldSplits::spill(const std::string& path, RunStarts* starts) {
  if (held_.empty()) return;
  write_run(path, blocks(), starts);
  release();
}

void HeldSplits::release() {
  for (Held& h : held_) {
    // Splits beyond spares_kept_ are freed by the clear below.
    if (spares_.size() < spares_kept_) spares_.push_back(std::move(h.split));
  }
  held_.clear();
  bytes_ = 0;
}

}  // namespace engine
