// The commands of molvard. Each command file defines one Command: its name,
// its help line, and a function that adds its arguments to its subcommand
// and returns the action that runs once the whole command line has been
// read. main.cpp holds the table of them and adds them all the same way.
#ifndef MOLVARD_COMMANDS_H
#define MOLVARD_COMMANDS_H

#include <functional>
#include <string>
#include <vector>

#include "layout_options.h"
#include "output.h"

namespace CLI {
class App;
}

namespace molvard {

// What a command needs when it runs: the layout of the store's copy, where
// its output goes, and the exit status so far (STATUS_BAD_DATA once an argument was
// named as bad data on standard error).
struct Run {
  Layout layout;
  Output out;
  int status = 0;
  // Set by the subcommand that the command line chose.
  std::function<void(Run&)> action;
  // The command line as given, the program's name first.
  std::vector<std::string> arguments;
};

// What a command does with the arguments its subcommand has read.
using Action = std::function<void(Run&)>;

struct Command {
  std::string name;
  std::string help;
  // Adds the command's arguments and options to COMMAND (its own
  // subcommand) and returns its action, which reads them when it runs.
  Action (*define)(CLI::App& command);
};

extern const Command path_command;
extern const Command bounds_command;
extern const Command box_command;
extern const Command cone_command;
extern const Command polygon_command;
extern const Command ellipse_command;
extern const Command region_command;
extern const Command neighbours_command;
extern const Command list_command;
extern const Command id_command;
extern const Command name_command;
extern const Command paths_command;
extern const Command partition_command;
extern const Command select_command;
extern const Command info_command;
extern const Command verify_command;
extern const Command upgrade_command;
extern const Command xmatch_command;
#ifdef MOLVARD_SERVE
extern const Command serve_command;  // not in the Windows build
#endif

}  // namespace molvard

#endif
