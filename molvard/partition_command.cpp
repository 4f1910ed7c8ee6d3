// molvard partition STORE FILE...: the rows of a catalogue into a store.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "engine/limits.h"
#include "engine/partition.h"
#include "engine_errors.h"

namespace molvard {

namespace {

// The command line as text beside the engine's options. CLI11 writes the column names and the
// flags straight into options; store, inputs, memory, jobs and types wait here until run_partition
// checks or converts them.
struct PartitionArguments {
  std::string store;
  std::vector<std::string> inputs;
  // Defaults are text too, so they pass through the same readers as a given value; for jobs, "0"
  // means one thread a core.
  std::string memory = std::to_string(engine::DEFAULT_MEMORY_MIB);
  std::string jobs = "0";
  std::vector<std::string> types;
  engine::PartitionOptions options;
};

// Completes a.options in place and appends to its types, so it is meant to run once for each
// parsed command line.
void run_partition(Run& run, PartitionArguments& a) {
  // Thrown before the engine is touched; run_molvard catches it, puts the message in the JSON
  // error document and returns STATUS_USAGE.
  if (run.out.json) throw UsageError("partition writes no result: leave out --json");
  a.options.store = a.store;
  a.options.inputs = a.inputs;
  a.options.memory_mib = read_memory_mib(a.memory, engine::MIN_MEMORY_MIB);
  a.options.jobs = read_jobs(a.jobs);
  // The type overrides are read inside the callback so that an engine::Error raised there is
  // turned into a message and status like one from the partition itself.
  run_engine(run, [&] {
    for (const std::string& t : a.types) a.options.types.push_back(engine::read_type_override(t));
    const engine::PartitionResult r = engine::partition(a.options);
    const engine::Manifest& m = r.manifest;
    if (r.unchanged) {
      message(a.store + " already holds this catalogue (" + std::to_string(m.rows) +
              " rows): nothing changed");
      // Leaves only the lambda; run.status stays as it was, so an unchanged store counts as
      // success.
      return;
    }
    if (m.outside > 0) {
      // Set aside, not lost: said, so that no row goes there unseen.
      const std::uint64_t nan = r.outside_not_a_number;
      // The split is given only when r.counted is set; otherwise the total stands alone. With
      // m.outside 5 and nan 2 it reads "(not a number 2, out of range 3)".
      const std::string why = r.counted
                                  ? " (not a number " + std::to_string(nan) + ", out of range " +
                                        std::to_string(m.outside - nan) + ")"
                                  : "";
      message(std::to_string(m.outside) + (m.outside == 1 ? " row" : " rows") +
              " outside the store" + why + ": " + a.store + "/" + engine::OUTSIDE_NAME);
    }
    // Rows set aside are reported but leave run.status alone, so the exit status is still 0.
    if (m.rejected > 0) {
      message(std::to_string(m.rejected) +
              (m.rejected == 1 ? " malformed row" : " malformed rows") + " set aside in " +
              a.store + "/" + engine::REJECTED_NAME);
    }
  });
}

Action define_partition(CLI::App& command) {
  // CLI11 keeps references to these fields and fills them during the parse, after this function
  // has returned; the action's copy of the pointer keeps them alive until it has run.
  auto args = std::make_shared<PartitionArguments>();
  command.allow_windows_style_options(false);
  add_positional(command, "STORE", args->store, "the store's directory (made if missing)");
  add_positionals(command, "FILE", args->inputs,
                  "CSV files of one catalogue, header line first (.gz read through zlib, - "
                  "standard input)");
  add_option(command, "--ra", args->options.ra_column,
             "the right ascension's column (default: the one named ra, case ignored)")
      ->type_name("NAME");
  add_option(command, "--dec", args->options.dec_column,
             "the declination's column (default: the one named dec, case ignored)")
      ->type_name("NAME");
  command.add_flag("--keep-going", args->options.keep_going,
                   "malformed rows into STORE/rejected.csv, and go on");
  add_option(command, "--memory", args->memory,
             "memory budget, MiB (default " + std::to_string(engine::DEFAULT_MEMORY_MIB) +
                 ", least " + std::to_string(engine::MIN_MEMORY_MIB) +
                 "); rows beyond it spill to runs under STORE/.molvard-staging")
      ->type_name("MIB");
  add_option(command, "--jobs", args->jobs, "threads (default: the processor's cores)")
      ->type_name("N");
  // Added on CLI11 directly because the add_option helper reads into a single string, while this
  // option collects several.
  command
      .add_option("--type", args->types,
                  "a column's type in the manifest, checked against every value (int64, double "
                  "or text; default: the type all its values have); repeat for more columns")
      ->type_name("NAME=TYPE");
  command.add_flag("--progress", args->options.progress,
                   "progress on standard error even when it is not a terminal");
  return [args](Run& r) { run_partition(r, *args); };
}

}  // namespace

const Command partition_command{
    "partition",
    "the rows of a catalogue (CSV) into a store directory, one file per tile, as molvard path "
    "--root STORE --separator / names them",
    define_partition};

}  // namespace molvard
