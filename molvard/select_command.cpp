// molvard select STORE REGION: the rows of a region, as CSV.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "engine/error.h"
#include "engine/manifest.h"
#include "engine/region_words.h"
#include "engine/select.h"
#include "engine_errors.h"
#include "input_file.h"
#include "table_options.h"

namespace molvard {

namespace {

// Parses a store, a region and output flags, then passes the matching rows to write_table or
// prints only their number. define_select binds the options to a shared SelectArguments, which the
// returned action keeps alive because parsing fills it after define_select has returned.
// run_select refuses clashing options before it calls the engine.
struct SelectArguments {
  std::string store;
  std::vector<std::string> region;
  bool distance = false;
  bool count = false;
  bool complement = false;
  TableArguments table;
};

void run_select(Run& run, const SelectArguments& a) {
  if (run.out.json) throw UsageError("select writes a table, not JSON: leave out --json");
  const engine::TableFormat format = table_format(a.table);
  // A count is one bare line on run.out, so a table format or an output file has nothing to apply
  // to.
  if (a.count && (format != engine::TableFormat::csv || !a.table.output.empty()))
    throw UsageError("--count writes a number: leave out --format and --output");
  run_engine(run, [&] {
    const engine::SelectRegion region =
        engine::region_of_words(a.region, a.complement, read_whole_file);
    // Whether the region has a distance is known only once its words are parsed, so this check
    // cannot stand with the ones above.
    if (a.distance && !region.has_distance) throw UsageError("--distance: only for a cone");
    engine::SelectOptions options;
    options.count = a.count;
    options.distance = a.distance;
    if (a.count) {
      // The sink is passed empty here; the return value is the result.
      const std::uint64_t rows = engine::select_rows(a.store, region, options, {});
      put(run.out, std::to_string(rows) + "\n");
      return;
    }
    engine::TableDescription d;
    d.name = "select";
    // For CSV d.fields stays empty; the manifest is read here only to describe the columns of the
    // other formats.
    if (format != engine::TableFormat::csv) {
      const engine::Manifest m = engine::read_manifest(a.store);
      d.fields = engine::store_table_fields(m);
      // Must stay last and in step with options.distance, which asks for the same column in the
      // rows.
      if (a.distance)
        d.fields.push_back(engine::TableField{"distance_deg", engine::ColumnType::float64, 0, true,
                                              "deg", "pos.angDistance"});
    }
    write_table(run, a.table, d, [&](const engine::TableSink& sink) {
      engine::select_rows(a.store, region, options, sink);
    });
  });
}

Action define_select(CLI::App& command) {
  auto args = std::make_shared<SelectArguments>();
  command.allow_windows_style_options(false);
  add_positional(command, "STORE", args->store, "a store made by molvard partition");
  add_positionals(command, "REGION", args->region,
                  std::string(engine::REGION_FORMS) + " (degrees)");
  command.add_flag("--distance", args->distance,
                   "a cone: a last column distance_deg, the distance from the centre");
  command.add_flag("--count", args->count, "only the number of rows");
  command.add_flag("--complement", args->complement,
                   "a polygon: the larger of the two parts its boundary makes");
  add_table_options(command, args->table);
  return [args](Run& r) { run_select(r, *args); };
}

}  // namespace

const Command select_command{
    "select",
    "the rows of a store inside a region, as CSV (the header line, then rows in store order, "
    "bytes as stored), VOTable or FITS",
    define_select};

}  // namespace molvard
