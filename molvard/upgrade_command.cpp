// molvard upgrade STORE: a store made before brought to the current format.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "engine/limits.h"
#include "engine/partition.h"
#include "engine_errors.h"

namespace molvard {

namespace {

// Runs the engine's upgrade of one store and reports the outcome as a message, since the command
// has no result for standard output. define_upgrade binds the path and returns the action that
// calls run_upgrade.
void run_upgrade(Run& run, const std::string& store) {
  if (run.out.json) throw UsageError("upgrade writes no result: leave out --json");
  run_engine(run, [&] {
    const engine::UpgradeResult r = engine::upgrade_store(store);
    // There are three outcomes: upgraded, with the rows and bytes of the index; already current,
    // with the staging directory of a stopped upgrade removed; or already current and untouched.
    // The second is told apart because something on disk did change.
    message(r.upgraded
                ? store + ": the position index (" + std::to_string(r.rows) + " rows, " +
                      std::to_string(r.bytes) + " bytes) and the column types written; format " +
                      "version " + std::to_string(engine::STORE_FORMAT_VERSION)
                : store + " is of format version " + std::to_string(engine::STORE_FORMAT_VERSION) +
                      " already" +
                      (r.leftover_removed ? " (a stopped upgrade's staging directory removed)"
                                          : "; nothing was changed"));
  });
}

Action define_upgrade(CLI::App& command) {
  // Held by shared_ptr because parsing fills the string after this function returns.
  auto store = std::make_shared<std::string>();
  command.allow_windows_style_options(false);
  add_positional(command, "STORE", *store, "a store made by molvard partition");
  return [store](Run& r) { run_upgrade(r, *store); };
}

}  // namespace

const Command upgrade_command{
    "upgrade",
    "brings a store made before to the current format (version 3: the position index and the "
    "columns' types), in place, after checking the store as verify does; a store of the "
    "current format is left as it is",
    define_upgrade};

}  // namespace molvard
