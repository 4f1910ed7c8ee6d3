// molvard xmatch STORE FILE --radius ARCSEC: each row of a catalogue with
// the nearest store row within the radius, or every one, as CSV.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <thread>

#include "arguments.h"
#include "commands.h"
#include "engine/column_types.h"
#include "engine/manifest.h"
#include "engine/xmatch.h"
#include "engine_errors.h"
#include "table_options.h"

namespace molvard {

namespace {

// Declares the options of a command that joins a catalogue to a store by position, checks their
// text, and runs the engine's join into the chosen table format. Parsing fills one shared argument
// object, which the returned action later hands to run_xmatch. That method turns the text into
// numbers and, for formats other than CSV, first has the output columns described. The joined CSV
// bytes then go from the engine through the sink of write_table to the writer, and the row counts
// come back for a closing message.
struct XmatchArguments {
  std::string store;
  std::string file;
  // Kept as text until run_xmatch reads it, so that the range error can quote what was typed.
  std::string radius;
  std::string ra;
  std::string dec;
  bool all = false;
  bool left = false;
  std::string memory = std::to_string(engine::XMATCH_DEFAULT_MEMORY_MIB);
  // Zero stands for as many threads as the machine has cores; run_xmatch replaces it.
  std::string jobs = "0";
  std::string temp_dir;
  TableArguments table;
};

// The output's columns: the left's (their types read from all the left
// file's values), the store's, separation_arcsec.
engine::TableDescription xmatch_table(const XmatchArguments& a, const engine::XmatchCommand& c) {
  // CSV output never comes here and so may still read standard input. The other formats read the
  // left file twice, here for the types and again in the join, which a stream does not allow.
  if (a.file == "-")
    throw UsageError("--format " + a.table.format +
                     ": the left catalogue must be a file (its columns' types are read from it "
                     "before the output begins), not standard input");
  const engine::XmatchLeftColumns typed = engine::xmatch_left_columns(c);
  const std::vector<engine::ColumnInfo>& left = typed.columns;
  std::vector<std::string> left_names;
  for (const engine::ColumnInfo& info : left) left_names.push_back(info.name);
  const engine::Manifest m = engine::read_manifest(a.store);
  // Store names are chosen with the left names known, so that a name found on both sides does not
  // appear twice in the output.
  const engine::XmatchNames names = engine::xmatch_output_names(left_names, m.columns);
  engine::TableDescription d;
  d.name = "xmatch";
  for (std::size_t k = 0; k < left.size(); ++k) {
    engine::TableField f{left[k].name, left[k].type, left[k].width, left[k].ascii,
                         "",           "",           left[k].min,   left[k].max};
    // The position columns are known by index, whatever the catalogue calls them.
    if (k == typed.ra || k == typed.dec) {
      f.unit = "deg";
      f.ucd = k == typed.ra ? "pos.eq.ra;meta.main" : "pos.eq.dec;meta.main";
    }
    d.fields.push_back(f);
  }
  std::vector<engine::TableField> store = engine::store_table_fields(m);
  for (std::size_t k = 0; k < store.size(); ++k) {
    // Names and fields are paired by index, so both must follow the manifest's column order.
    store[k].name = names.store[k];
    // The left position is already marked as the main one. Dropping the mark from the store's
    // leaves a single main right ascension and declination in the table.
    if (store[k].ucd == "pos.eq.ra;meta.main") store[k].ucd = "pos.eq.ra";
    if (store[k].ucd == "pos.eq.dec;meta.main") store[k].ucd = "pos.eq.dec";
    d.fields.push_back(store[k]);
  }
  d.fields.push_back(engine::TableField{names.separation, engine::ColumnType::float64, 0, true,
                                        "arcsec", "pos.angDistance"});
  return d;
}

void run_xmatch(Run& run, const XmatchArguments& a) {
  if (run.out.json) throw UsageError("xmatch writes a table, not JSON: leave out --json");
  // Needed already here to decide whether columns must be described; write_table derives it again
  // from the same arguments.
  const engine::TableFormat format = table_format(a.table);
  const double radius = read_number(a.radius, "--radius", "arcseconds");
  // Written as a negated range test so that a NaN, for which both comparisons are false, is
  // refused as well. Both bounds are allowed.
  if (!(radius >= 0.0 && radius <= engine::XMATCH_MAX_RADIUS_ARCSEC)) {
    throw UsageError("--radius " + in_quotes(a.radius) +
                     " is outside [0, 3600] arcseconds (0 matches the same positions only)");
  }
  const std::size_t memory_mib = read_memory_mib(a.memory, engine::XMATCH_MIN_MEMORY_MIB);
  const unsigned jobs = read_jobs(a.jobs);
  engine::XmatchCommand c;
  c.store = a.store;
  c.input = a.file;
  c.ra_column = a.ra;
  c.dec_column = a.dec;
  c.options.radius_arcsec = radius;
  c.options.all = a.all;
  c.options.left = a.left;
  // MiB to bytes: 512 becomes 536870912.
  c.options.memory_bytes = memory_mib << 20;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
  c.options.jobs = jobs > 0 ? jobs : std::max(1u, std::thread::hardware_concurrency());
  c.options.temp_parent = a.temp_dir;
  engine::XmatchCounts counts;
  run_engine(run, [&] {
    engine::TableDescription d;
    // For CSV the description stays empty, and the left file is not read ahead for its types.
    if (format != engine::TableFormat::csv) d = xmatch_table(a, c);
    write_table(run, a.table, d, [&](const engine::TableSink& sink) {
      // The counts are assigned only when the join returns, so they mean nothing after a failure;
      // the status test below comes before their use.
      counts = engine::run_xmatch(
          c, [&sink](std::string_view bytes) { sink(bytes.data(), bytes.size()); });
    });
  });
  if (run.status != STATUS_OK) {
    run.out.used = 0;  // nothing more of a failed run
    return;
  }
  // Both numbers must count left rows, not pairs: with --all a row can have several matches, and a
  // larger matched count would wrap this unsigned difference. With 10 rows and 7 matched, 3 are
  // reported.
  const std::uint64_t unmatched = counts.left_rows - counts.matched;
  if (!a.left && unmatched > 0) {
    message("xmatch: " + std::to_string(unmatched) + " of " + std::to_string(counts.left_rows) +
            " left rows unmatched and not written (" + std::to_string(counts.not_in_store) +
            " with no position in the store or not a number); --left writes them");
  }
}

Action define_xmatch(CLI::App& command) {
  // Shared because the options refer to these fields during parsing and the action reads them
  // afterwards, both after this function has returned.
  auto args = std::make_shared<XmatchArguments>();
  // Keeps an argument that begins with a slash, such as an absolute path, from being taken for an
  // option.
  command.allow_windows_style_options(false);
  add_positional(command, "STORE", args->store, "the store's directory (molvard partition)");
  add_positional(command, "FILE", args->file,
                 "the left catalogue: CSV with a header line, .gz, or - for standard input");
  add_option(command, "--radius", args->radius, "the largest separation, 0 to 3600 arcseconds")
      ->type_name("ARCSEC")
      ->required();
  command.add_flag("--all", args->all, "every store row within the radius, nearest first");
  command.add_flag("--left", args->left,
                   "also the left rows with no match, with empty store fields");
  add_option(command, "--ra", args->ra,
             "the left catalogue's right ascension column (default: the one named ra, case "
             "ignored)")
      ->type_name("NAME");
  add_option(command, "--dec", args->dec,
             "the left catalogue's declination column (default: the one named dec, case "
             "ignored)")
      ->type_name("NAME");
  add_option(command, "--memory", args->memory,
             "memory budget, MiB (default " + std::to_string(engine::XMATCH_DEFAULT_MEMORY_MIB) +
                 ", least " + std::to_string(engine::XMATCH_MIN_MEMORY_MIB) +
                 "); left rows beyond it spill to --temp-dir")
      ->type_name("MIB");
  add_option(command, "--jobs", args->jobs, "threads matching store files (default: the cores)")
      ->type_name("N");
  add_option(command, "--temp-dir", args->temp_dir,
             "DIR for the spills, up to about the left catalogue's size and its matches' "
             "(default: TMPDIR, else the system's temporary directory)")
      ->type_name("DIR");
  add_table_options(command, args->table);
  return [args](Run& r) { run_xmatch(r, *args); };
}

}  // namespace

const Command xmatch_command{
    "xmatch",
    "each row of a catalogue with the nearest store row within a radius (--all: every one), as "
    "CSV, VOTable or FITS: the left columns, the store's (a name already taken gets _store), "
    "separation_arcsec; left rows in input order, rows byte for byte as in their files",
    define_xmatch};

}  // namespace molvard
