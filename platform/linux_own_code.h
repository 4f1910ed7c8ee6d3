// Bounds of the program's own code on Linux, from the linker.
#ifndef PLATFORM_LINUX_OWN_CODE_H
#define PLATFORM_LINUX_OWN_CODE_H

#include <cstdint>

extern "C" char __executable_start[];
extern "C" char etext[];

namespace platform {

inline bool in_own_code(std::uintptr_t address) {
  return address >= reinterpret_cast<std::uintptr_t>(__executable_start) &&
         address < reinterpret_cast<std::uintptr_t>(etext);
}

}  // namespace platform

#endif
