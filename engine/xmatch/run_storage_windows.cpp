// Storage of run files on Windows: given back when the run is removed
// (run_storage.h).
#include "run_storage.h"

namespace engine::xmatch {

bool give_back_storage(std::FILE*, std::uint64_t, std::uint64_t) { return false; }

}  // namespace engine::xmatch
