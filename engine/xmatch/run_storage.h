// Giving back the storage of the part of a run file already read, for run
// files read once and removed after: the files written next take the
// memory (or disk) just freed. One file per system: run_storage_linux.cpp,
// run_storage_windows.cpp. Internal to the cross-match.
#ifndef ENGINE_XMATCH_RUN_STORAGE_H
#define ENGINE_XMATCH_RUN_STORAGE_H

#include <cstdint>
#include <cstdio>

namespace engine::xmatch {

// Gives back the storage of bytes [offset, offset + n) of FILE, opened to
// read and write; they read as zeros after, the size unchanged. False where
// the system cannot; nothing changes then.
bool give_back_storage(std::FILE* file, std::uint64_t offset, std::uint64_t n);

}  // namespace engine::xmatch

#endif
