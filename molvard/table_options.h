// --format and --output of the commands that write a table (select,
// xmatch), and the writing itself through the engine's table output.
#ifndef MOLVARD_TABLE_OPTIONS_H
#define MOLVARD_TABLE_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "commands.h"
#include "engine/table_output.h"

namespace molvard {

struct TableArguments {
  std::string format = "csv";
  bool binary2 = false;
  std::string output;
};

void add_table_options(CLI::App& command, TableArguments& a);

// The format asked; a usage error for another.
engine::TableFormat table_format(const TableArguments& a);

// Writes the table DESCRIPTION whose CSV bytes (header line, then rows)
// PRODUCE gives to the sink it is handed, as A asks: to --output, or to
// standard output through RUN's buffer.
void write_table(Run& run, const TableArguments& a, const engine::TableDescription& description,
                 const std::function<void(const engine::TableSink&)>& produce);

}  // namespace molvard

#endif
