// --format and --output.
#include "table_options.h"

#include "arguments.h"
#include "engine/error.h"
#include "output.h"

namespace molvard {

// Binds a command's format and output options to its TableArguments, resolves them to one engine
// format, and feeds produced CSV bytes to an engine writer. Parsing fills the arguments, which
// must therefore still be alive then; write_table resolves the format before it opens anything.
void add_table_options(CLI::App& command, TableArguments& a) {
  add_option(command, "--format", a.format,
             "csv (default: the rows' bytes as stored), votable (VOTable 1.4, typed columns) or "
             "fits (a FITS binary table; needs --output)")
      ->type_name("FORMAT");
  command.add_flag("--binary2", a.binary2, "votable: the rows as BINARY2 rather than TABLEDATA");
  add_option(command, "--output", a.output, "FILE to write (default: standard output)")
      ->type_name("FILE");
}

engine::TableFormat table_format(const TableArguments& a) {
  const auto f = engine::table_format_of_name(a.format);
  // A name that gives votable_binary2 is refused too: votable with --binary2 is the one way to
  // that format.
  if (!f || *f == engine::TableFormat::votable_binary2)
    throw UsageError("--format " + in_quotes(a.format) + ": give csv, votable or fits");
  if (a.binary2 && *f != engine::TableFormat::votable)
    throw UsageError("--binary2: only with --format votable");
  return a.binary2 ? engine::TableFormat::votable_binary2 : *f;
}

void write_table(Run& run, const TableArguments& a, const engine::TableDescription& description,
                 const std::function<void(const engine::TableSink&)>& produce) {
  const engine::TableFormat format = table_format(a);
  // A FITS table's size comes at its end, so it is not streamed to standard
  // output.
  if (format == engine::TableFormat::fits && (a.output.empty() || a.output == "-"))
    throw UsageError(
        "--format fits needs a file (FITS is not written to standard output): give --output "
        "FILE");
  engine::TableWriterPtr w =
      engine::open_table(format, description, a.output, [&](const char* d, std::size_t n) {
        // A failed write shows in the flag, so it is tested after each piece; the throw passes
        // through PRODUCE and ends its work early.
        put(run.out, std::string_view(d, n));
        if (run.out.failed) throw engine::Error(engine::ErrorKind::io, "standard output failed");
      });
  produce([&](const char* d, std::size_t n) { engine::add_table_csv(*w, d, n); });
  // Reached only when PRODUCE returns normally; an exception from it skips this close.
  engine::close_table(*w, {});
}

}  // namespace molvard
