// molvard select STORE REGION: the rows of a region, as CSV.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "engine/error.h"
#include "engine/manifest.h"
#include "engine/select.h"
#include "engine_errors.h"
#include "input_file.h"
#include "region_errors.h"
#include "table_options.h"
#include "tiles/ds9.h"
#include "tiles/regions.h"

namespace molvard {

namespace {

// Selects the rows of a store that lie in a region and writes them as a table, or writes just
// their number. run_select settles the output format first, then inside run_engine has make_region
// turn the region words into an engine region, and select_rows either returns a count or feeds the
// sink that write_table provides. Polygons, ellipses and DS9 files pass through shapes_region,
// while cones and boxes go straight to the engine. Conflicting options are refused before any row
// is selected.
struct SelectArguments {
  std::string store;
  std::vector<std::string> region;
  bool distance = false;
  bool count = false;
  bool complement = false;
  TableArguments table;
};

constexpr const char* REGION_FORMS =
    "cone RA DEC RADIUS, box RA_MIN RA_MAX DEC_MIN DEC_MAX, polygon RA1 DEC1 RA2 DEC2 RA3 DEC3 "
    "[...], ellipse RA DEC A B PA, or region FILE (a DS9 region file)";

// A polygon, an ellipse or a DS9 file's shapes, refused as molvard polygon,
// ellipse and region refuse them.
engine::SelectRegion shapes_region(std::span<const tiles::Shape> shapes, const std::string& what,
                                   std::span<const int> lines = {}) {
  return engine::shape_region(make_region_or_throw(shapes, what, lines));
}

// The first word picks the form and the number of words must fit it. A known word with a wrong
// count, such as "cone 10 20", matches no branch and falls through to the last throw, which lists
// all the forms.
engine::SelectRegion make_region(const std::vector<std::string>& r, bool complement) {
  // The region may be empty; the test keeps r[0] from being read then, and the empty kind ends at
  // the last throw.
  const std::string kind = r.empty() ? "" : r[0];
  if (complement && kind != "polygon") throw UsageError("--complement: only for a polygon");
  if (kind == "cone" && r.size() == 4) {
    return engine::cone_region(read_number(r[1], "RA"), read_number(r[2], "DEC"),
                               read_number(r[3], "RADIUS"));
  }
  if (kind == "box" && r.size() == 5) {
    return engine::box_region(read_number(r[1], "RA_MIN"), read_number(r[2], "RA_MAX"),
                              read_number(r[3], "DEC_MIN"), read_number(r[4], "DEC_MAX"));
  }
  std::string what;
  // Joins the words with single blanks, none in front, to quote the region in error messages.
  for (const std::string& t : r) what += (what.empty() ? "" : " ") + t;
  if (kind == "polygon") {
    // r also holds the word "polygon", so complete pairs make its size odd: three vertices are 7
    // words. With 6 words there are 5 numbers, and the loop below would read one past the end.
    if (r.size() % 2 == 0)
      throw UsageError(what + ": give RA DEC pairs (" + std::to_string(r.size() - 1) + " numbers)");
    std::vector<double> ra, dec;
    for (std::size_t i = 1; i < r.size(); i += 2) {
      ra.push_back(read_number(r[i], "RA"));
      dec.push_back(read_number(r[i + 1], "DEC"));
    }
    const tiles::Shape shape = tiles::polygon_shape(ra, dec, complement);
    return shapes_region(std::span(&shape, 1), what);
  }
  if (kind == "ellipse" && r.size() == 6) {
    const tiles::Shape shape = tiles::ellipse_shape(
        read_number(r[1], "RA"), read_number(r[2], "DEC"), read_number(r[3], "A"),
        read_number(r[4], "B"), read_number(r[5], "PA"));
    return shapes_region(std::span(&shape, 1), what);
  }
  if (kind == "region" && r.size() == 2) {
    const std::string text = read_whole_file(r[1]);
    const tiles::Ds9Reading reading = tiles::read_ds9_region(text);
    if (reading.error_line != 0)
      throw UsageError(in_quotes(r[1]) + ": line " + std::to_string(reading.error_line) + ": " +
                       reading.error);
    return shapes_region(reading.shapes, in_quotes(r[1]), reading.lines);
  }
  throw UsageError(std::string("give a region: ") + REGION_FORMS +
                   " (degrees, as molvard cone, box, polygon, ellipse and region take them)");
}

void run_select(Run& run, const SelectArguments& a) {
  if (run.out.json) throw UsageError("select writes a table, not JSON: leave out --json");
  const engine::TableFormat format = table_format(a.table);
  // table_format has already resolved the format, so asking for csv explicitly does not trip this
  // test; any other format or an output name does.
  if (a.count && (format != engine::TableFormat::csv || !a.table.output.empty()))
    throw UsageError("--count writes a number: leave out --format and --output");
  run_engine(run, [&] {
    const engine::SelectRegion region = make_region(a.region, a.complement);
    // Tested on the built region rather than on its first word, so the engine decides which
    // regions have a distance.
    if (a.distance && !region.has_distance) throw UsageError("--distance: only for a cone");
    engine::SelectOptions options;
    options.count = a.count;
    options.distance = a.distance;
    if (a.count) {
      // The sink is left empty because only the returned count is used here. The return below
      // leaves the lambda, not run_select.
      const std::uint64_t rows = engine::select_rows(a.store, region, options, {});
      put(run.out, std::to_string(rows) + "\n");
      return;
    }
    engine::TableDescription d;
    d.name = "select";
    // CSV goes without field descriptions, so the manifest is read here only for the other
    // formats.
    if (format != engine::TableFormat::csv) {
      const engine::Manifest m = engine::read_manifest(a.store);
      d.fields = engine::store_table_fields(m);
      // Appended after the store's own fields because the distance is the last column of each row;
      // the order of the fields has to match that of the columns.
      if (a.distance)
        d.fields.push_back(engine::TableField{"distance_deg", engine::ColumnType::float64, 0, true,
                                              "deg", "pos.angDistance"});
    }
    // write_table supplies the sink, and the selection runs inside this callback. The region and
    // options are captured by reference and outlive the call.
    write_table(run, a.table, d, [&](const engine::TableSink& sink) {
      engine::select_rows(a.store, region, options, sink);
    });
  });
}

Action define_select(CLI::App& command) {
  // Outlives this function through the copy in the returned lambda, since parsing fills the fields
  // only later.
  auto args = std::make_shared<SelectArguments>();
  // STORE, or the file name after "region", may start with /, which must not be taken for an
  // option.
  command.allow_windows_style_options(false);
  add_positional(command, "STORE", args->store, "a store made by molvard partition");
  add_positionals(command, "REGION", args->region, std::string(REGION_FORMS) + " (degrees)");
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
