// molvard select STORE REGION: the rows of a region, as CSV.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "engine/error.h"
#include "engine/select.h"
#include "engine_errors.h"

namespace molvard {

namespace {

struct SelectArguments {
  std::string store;
  std::vector<std::string> region;
  bool distance = false;
  bool count = false;
};

engine::SelectRegion make_region(const std::vector<std::string>& r) {
  const std::string kind = r.empty() ? "" : r[0];
  if (kind == "cone" && r.size() == 4) {
    return engine::cone_region(read_number(r[1], "RA"), read_number(r[2], "DEC"),
                               read_number(r[3], "RADIUS"));
  }
  if (kind == "box" && r.size() == 5) {
    return engine::box_region(read_number(r[1], "RA_MIN"), read_number(r[2], "RA_MAX"),
                              read_number(r[3], "DEC_MIN"), read_number(r[4], "DEC_MAX"));
  }
  throw UsageError(
      "give a region: cone RA DEC RADIUS, or box RA_MIN RA_MAX DEC_MIN DEC_MAX (degrees, as "
      "molvard cone and molvard box take them)");
}

void run_select(Run& run, const SelectArguments& a) {
  if (run.out.json) throw UsageError("select writes CSV, not JSON: leave out --json");
  run_engine(run, [&] {
    const engine::SelectRegion region = make_region(a.region);
    if (a.distance && !region.has_distance) throw UsageError("--distance: only for a cone");
    engine::SelectOptions options;
    options.count = a.count;
    options.distance = a.distance;
    const std::uint64_t rows =
        engine::select_rows(a.store, region, options, [&](const char* data, std::size_t n) {
          put(run.out, std::string_view(data, n));
          if (run.out.failed) throw engine::Error(engine::ErrorKind::io, "standard output failed");
        });
    if (a.count) put(run.out, std::to_string(rows) + "\n");
  });
}

Action define_select(CLI::App& command) {
  auto args = std::make_shared<SelectArguments>();
  command.allow_windows_style_options(false);
  add_positional(command, "STORE", args->store, "a store made by molvard partition");
  add_positionals(command, "REGION", args->region,
                  "cone RA DEC RADIUS, or box RA_MIN RA_MAX DEC_MIN DEC_MAX (degrees)");
  command.add_flag("--distance", args->distance,
                   "a cone: a last column distance_deg, the distance from the centre");
  command.add_flag("--count", args->count, "only the number of rows");
  return [args](Run& r) { run_select(r, *args); };
}

}  // namespace

const Command select_command{
    "select",
    "the rows of a store inside a region, as CSV: the header line, then rows in store order, "
    "bytes as stored",
    define_select};

}  // namespace molvard
