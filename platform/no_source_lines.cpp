// Builds without line information: trace lines carry addresses only.
#include "platform/platform.h"

namespace platform {

bool source_line(std::uintptr_t, SourceLine&) { return false; }

}  // namespace platform
