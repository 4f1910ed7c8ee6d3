// The engine's errors as molvard's messages and exit statuses.
#ifndef MOLVARD_ENGINE_ERRORS_H
#define MOLVARD_ENGINE_ERRORS_H

#include <functional>

#include "commands.h"

namespace molvard {

// Runs WORK; an engine::Error becomes a message on standard error and the
// exit status: the one place where the engine's kinds meet the statuses (a
// usage error: STATUS_USAGE, after nothing written; anything else STATUS_BAD_DATA, an
// internal one said to be the program's fault).
void run_engine(Run& run, const std::function<void()>& work);

}  // namespace molvard

#endif
