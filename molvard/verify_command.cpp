// molvard verify STORE: every file of a store read back and checked.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "engine/select.h"
#include "engine_errors.h"

namespace molvard {

namespace {

// Has the engine check one store and turns the list of faults into messages and an exit status. An
// empty list prints nothing and leaves the status alone.
void run_verify(Run& run, const std::string& store) {
  if (run.out.json) throw UsageError("verify writes no result: leave out --json");
  run_engine(run, [&] {
    const std::vector<std::string> faults = engine::verify_store(store);
    for (const std::string& f : faults) message(f);
    // The count comes after the faults themselves, and the bad-data status is set here because
    // faults are returned as a list, not thrown.
    if (!faults.empty()) {
      message(std::to_string(faults.size()) + (faults.size() == 1 ? " fault" : " faults") + " in " +
              store);
      run.status = STATUS_BAD_DATA;
    }
  });
}

Action define_verify(CLI::App& command) {
  auto store = std::make_shared<std::string>();
  command.allow_windows_style_options(false);
  add_positional(command, "STORE", *store, "a store made by molvard partition");
  // The captured pointer keeps the string alive until the action runs.
  return [store](Run& r) { run_verify(r, *store); };
}

}  // namespace

const Command verify_command{
    "verify",
    "reads every file of a store back: headers, each row in its file, the counts of the "
    "manifest; exit status 1 and each fault named",
    define_verify};

}  // namespace molvard
