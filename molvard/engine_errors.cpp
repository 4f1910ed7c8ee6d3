// The engine's errors as molvard's messages and exit statuses.
#include "engine_errors.h"

#include "arguments.h"
#include "engine/error.h"

namespace molvard {

void run_engine(Run& run, const std::function<void()>& work) {
  try {
    work();
  } catch (const engine::Error& e) {
    if (e.kind == engine::ErrorKind::usage) throw UsageError(e.what());
    message(e.what());
    run.status = kBadData;
  }
}

}  // namespace molvard
