// Which storage of a file read once goes back as it is read: the whole
// pages between what went back already and what was read. Shared by the
// readers of partition's runs and of the cross-match's sorted runs.
#ifndef ENGINE_SRC_PAGES_READ_H
#define ENGINE_SRC_PAGES_READ_H

#include <cstdint>

namespace engine {

// The pages [start, end) of a file to give back.
//
// Given:
//   given     the offset up to which its storage went back already
//   read_to   the offset up to which it was read
//   at_least  bytes: fewer are not worth a call
// Returned:
//   start, end        the whole pages between GIVEN and READ_TO
//   (function value)  true when there are at least AT_LEAST bytes of them
//
// Notes:
// 1) A page that bytes not yet read share (at READ_TO), or that bytes
//    before GIVEN share (another reader's range of the same file), is kept.
inline bool pages_read(std::uint64_t given, std::uint64_t read_to, std::uint64_t at_least,
                       std::uint64_t& start, std::uint64_t& end) {
  constexpr std::uint64_t PAGE = 4096;
  start = (given + PAGE - 1) / PAGE * PAGE;
  end = read_to / PAGE * PAGE;
  return end > start && end - start >= at_least;
}

}  // namespace engine

#endif
