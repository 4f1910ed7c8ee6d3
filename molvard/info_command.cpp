// molvard info STORE: what a store's manifest says.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "engine/manifest.h"
#include "engine_errors.h"

namespace molvard {

namespace {

// Reads a store's manifest once and writes it either as one JSON object or as lines of a name and
// a value. run_info does its work inside run_engine, so that an engine error becomes a message and
// an exit status. The JSON form is built piece by piece and returns before the lines begin. Both
// forms go into run.out, whose remaining bytes main flushes after the action.
void put_line(Output& out, const std::string& name, const std::string& value) {
  put(out, name + ": " + value + "\n");
}

void run_info(Run& run, const std::string& store) {
  run_engine(run, [&] {
    // The manifest is complete before the first byte is put out, so one that cannot be read leaves
    // no half-written document.
    const engine::Manifest m = engine::read_manifest(store);
    Output& out = run.out;
    if (out.json) {
      put(out, "{\"version\":" + std::to_string(m.version) + ",\"columns\":[");
      for (std::size_t i = 0; i < m.columns.size(); ++i) {
        put_json_separator(out, i);
        // Strings of the manifest go through put_json_string for their quotes and escapes; numbers
        // are joined on as they are.
        put_json_string(out, m.columns[i]);
      }
      put(out, "],\"ra_column\":");
      put_json_string(out, m.ra_column);
      put(out, ",\"dec_column\":");
      put_json_string(out, m.dec_column);
      put(out, ",\"inputs\":[");
      for (std::size_t i = 0; i < m.inputs.size(); ++i) {
        put_json_separator(out, i);
        put(out, "{\"name\":");
        put_json_string(out, m.inputs[i].name);
        put(out, ",\"size\":" + std::to_string(m.inputs[i].size) + ",\"checksum\":");
        put_json_string(out, m.inputs[i].checksum);
        put(out, ",\"rows\":" + std::to_string(m.inputs[i].rows) + "}");
      }
      put(out, "],\"rows\":" + std::to_string(m.rows) + ",\"files\":" + std::to_string(m.files) +
                   ",\"outside\":" + std::to_string(m.outside) +
                   ",\"rejected\":" + std::to_string(m.rejected) +
                   ",\"blank_lines\":" + std::to_string(m.blank_lines) + ",\"positions\":");
      // The member "positions" is written either way, as null when the manifest names no such
      // file, so a reader can count on the key.
      if (m.positions.empty()) {
        put(out, "null");
      } else {
        put(out, "{\"file\":");
        put_json_string(out, m.positions);
        put(out, ",\"bytes\":" + std::to_string(m.positions_bytes) + "}");
      }
      put(out, ",\"column_types\":");
      // No types give null rather than an empty array. Each branch closes the outer object itself,
      // so a member added after this one must move those braces.
      if (m.column_types.empty()) {
        put(out, "null}\n");
      } else {
        put(out, "[");
        for (std::size_t i = 0; i < m.column_types.size(); ++i) {
          const engine::ColumnInfo& c = m.column_types[i];
          put_json_separator(out, i);
          put(out, "{\"name\":");
          put_json_string(out, c.name);
          put(out, std::string(",\"type\":\"") + engine::column_type_name(c.type) +
                       "\",\"width\":" + std::to_string(c.width) +
                       ",\"nulls\":" + std::to_string(c.nulls) + "}");
        }
        put(out, "]}\n");
      }
      // Leaves the lambda only; run_info ends too, because nothing follows run_engine.
      return;
    }
    std::string columns;
    // The comma goes in front once there is text to separate: ra, dec and mag become "ra,dec,mag".
    for (const std::string& c : m.columns) columns += (columns.empty() ? "" : ",") + c;
    put_line(out, "version", std::to_string(m.version));
    put_line(out, "columns", columns);
    put_line(out, "ra column", m.ra_column);
    put_line(out, "dec column", m.dec_column);
    for (const engine::InputRecord& i : m.inputs) {
      put_line(out, "input",
               i.name + " " + std::to_string(i.size) + " bytes " + i.checksum + " " +
                   std::to_string(i.rows) + " rows");
    }
    put_line(out, "rows", std::to_string(m.rows));
    put_line(out, "files", std::to_string(m.files));
    put_line(out, "outside", std::to_string(m.outside));
    put_line(out, "rejected", std::to_string(m.rejected));
    // A count of zero gets no line here, while the JSON form writes blank_lines even when it is 0.
    if (m.blank_lines != 0) put_line(out, "blank lines", std::to_string(m.blank_lines));
    put_line(out, "position index",
             m.positions.empty()
                 ? std::string("none (a store of version 1: read through its text)")
                 : m.positions + " " + std::to_string(m.positions_bytes) + " bytes");
    // With no types this is the last line written, since the loop below then has nothing to go
    // through.
    if (m.column_types.empty()) {
      put_line(
          out, "column types",
          "none (a store of version " + std::to_string(m.version) + ": molvard upgrade adds them)");
    }
    for (const engine::ColumnInfo& c : m.column_types) {
      // A column mag with width 8 and 3 nulls ends in "longest 8 bytes, 3 empty". Width 1 says "1
      // byte", and zero nulls leave the last part out.
      std::string t = c.name + " " + engine::column_type_name(c.type) + ", longest " +
                      std::to_string(c.width) + (c.width == 1 ? " byte" : " bytes");
      if (c.nulls != 0) t += ", " + std::to_string(c.nulls) + " empty";
      put_line(out, "column", t);
    }
  });
}

Action define_info(CLI::App& command) {
  auto store = std::make_shared<std::string>();
  command.allow_windows_style_options(false);
  add_positional(command, "STORE", *store, "a store made by molvard partition");
  return [store](Run& r) { run_info(r, *store); };
}

}  // namespace

const Command info_command{
    "info",
    "what a store holds, from its manifest: columns, position columns, inputs, rows, files, "
    "rows outside and rejected",
    define_info};

}  // namespace molvard
