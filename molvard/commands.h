// The commands of molvard. Each command file adds its subcommand to the
// program's CLI::App: its arguments, its help, and the action that runs once
// the whole command line has been read.
#ifndef MOLVARD_COMMANDS_H
#define MOLVARD_COMMANDS_H

#include <functional>

#include "layout_options.h"
#include "output.h"

namespace CLI {
class App;
}

namespace molvard {

// What a command needs when it runs: the layout of the store's copy, where
// its output goes, and the exit status so far (kBadData once an argument was
// named as bad data on standard error).
struct Run {
  Layout layout;
  Output out;
  int status = 0;
  // Set by the subcommand that the command line chose.
  std::function<void(Run&)> action;
};

void add_path_command(CLI::App& app, Run& run);
void add_bounds_command(CLI::App& app, Run& run);
void add_box_command(CLI::App& app, Run& run);
void add_cone_command(CLI::App& app, Run& run);
void add_neighbours_command(CLI::App& app, Run& run);
void add_list_command(CLI::App& app, Run& run);
void add_id_command(CLI::App& app, Run& run);
void add_name_command(CLI::App& app, Run& run);

}  // namespace molvard

#endif
