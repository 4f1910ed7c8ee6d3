// The engine's errors as molvard's messages and exit statuses.
#include "engine_errors.h"

#include <new>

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
    run.status = STATUS_BAD_DATA;
  } catch (const std::bad_alloc&) {
    // The run stops; a partition's store is left as a rerun finishes it.
    message("out of memory (the system refused an allocation); give a smaller --memory");
    run.status = STATUS_BAD_DATA;
  }
}

}  // namespace molvard
