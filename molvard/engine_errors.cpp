// The engine's errors as molvard's messages and exit statuses.
#include "engine_errors.h"

#include "arguments.h"
#include "engine/error.h"

namespace molvard {

void run_engine(Run& run, const std::function<void()>& work) {
  try {
    work();
  } catch (const engine::Error& e) {
    switch (e.kind) {
      case engine::ErrorKind::usage:
        throw UsageError(e.what());
      case engine::ErrorKind::internal:
        message(std::string("internal error: ") + e.what());
        break;
      case engine::ErrorKind::data:
      case engine::ErrorKind::io:
      case engine::ErrorKind::refused:
      case engine::ErrorKind::store:
        message(e.what());
        break;
    }
    run.status = kBadData;
  }
}

}  // namespace molvard
