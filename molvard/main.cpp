// molvard: the files of the sky tile store from a shell or a script.
#include <xmmintrin.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "engine/spill_dir.h"
#include "layout_options.h"
#include "output.h"
#include "tiles/mxcsr.h"

namespace molvard {

namespace {

// What each command's exit statuses mean.
constexpr const char* PATH_STATUSES =
    "Exit status: 0 done; 1 bad data (a path that is no file of the store, an id outside it, a "
    "position on which the console would trap: named on standard error, the other arguments "
    "still answered, each with an empty line); 2 a usage error.";
constexpr const char* STORE_STATUSES =
    "Exit status: 0 done; 1 bad data, a store that is missing, damaged or holds another "
    "catalogue, or a read or write that failed (named on standard error, with the file and "
    "line); 2 a usage error.";
constexpr const char* VERIFY_STATUSES =
    "Exit status: 0 the store is sound; 1 faults found (each named on standard error, with "
    "its file and line) or a store that cannot be read; 2 a usage error.";
constexpr const char* SERVE_STATUSES =
    "Exit status: 0 stopped by Ctrl-C or SIGTERM; 1 a store that cannot be served or an "
    "address that cannot be listened on; 2 a usage error.";

constexpr const char* PATHS_GROUP = "Paths and regions (no store needed)";
constexpr const char* DATA_GROUP = "The store's data";
constexpr const char* MATCH_GROUP = "Matching and serving";

// The commands, in the order of the help, each in its group with what its
// exit statuses mean. One a line, so that a new command is one line added.
struct Listed {
  const Command* command;
  const char* group;
  const char* statuses;
};
// clang-format off
const Listed COMMANDS[] = {
    {&path_command, PATHS_GROUP, PATH_STATUSES},
    {&bounds_command, PATHS_GROUP, PATH_STATUSES},
    {&box_command, PATHS_GROUP, PATH_STATUSES},
    {&cone_command, PATHS_GROUP, PATH_STATUSES},
    {&polygon_command, PATHS_GROUP, PATH_STATUSES},
    {&ellipse_command, PATHS_GROUP, PATH_STATUSES},
    {&region_command, PATHS_GROUP, PATH_STATUSES},
    {&neighbours_command, PATHS_GROUP, PATH_STATUSES},
    {&list_command, PATHS_GROUP, PATH_STATUSES},
    {&id_command, PATHS_GROUP, PATH_STATUSES},
    {&name_command, PATHS_GROUP, PATH_STATUSES},
    {&paths_command, PATHS_GROUP, PATH_STATUSES},
    {&partition_command, DATA_GROUP, STORE_STATUSES},
    {&select_command, DATA_GROUP, STORE_STATUSES},
    {&info_command, DATA_GROUP, STORE_STATUSES},
    {&verify_command, DATA_GROUP, VERIFY_STATUSES},
    {&upgrade_command, DATA_GROUP, STORE_STATUSES},
    {&xmatch_command, MATCH_GROUP, STORE_STATUSES},
#ifdef MOLVARD_SERVE
    {&serve_command, MATCH_GROUP, SERVE_STATUSES},
#endif
};
// clang-format on

// Adds C to APP: its subcommand, its arguments, and its action, which
// becomes RUN's when the command line chooses it.
void add_command(CLI::App& app, const Listed& l, Run& run) {
  const Command& c = *l.command;
  CLI::App* command = app.add_subcommand(c.name, c.help);
  command->group(l.group);
  command->footer(l.statuses);
  Action action = c.define(*command);
  command->callback([&run, action] { run.action = action; });
}

std::string command_names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (!names.empty()) names += ", ";
    names += command->get_name();
  }
  return names;
}

// The message for a command line that CLI11 refused.
std::string parse_error_text(CLI::App& app, const CLI::ParseError& e) {
  const bool no_command = app.get_subcommands().empty();
  if (no_command && !app.remaining().empty()) {
    return "unknown command " + in_quotes(app.remaining().front()) + "; the commands are " +
           command_names(app) + " (molvard --help)";
  }
  if (no_command && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    return "give a command: " + command_names(app) + " (molvard --help)";
  }
  std::string text = e.what();
  const CLI::App* command = no_command ? nullptr : app.get_subcommands().front();
  text +=
      command != nullptr ? " (molvard " + command->get_name() + " --help)" : " (molvard --help)";
  return text;
}

// Whether the command line asks for JSON (--json before any --), for the
// errors found before or while it is read.
bool asks_json(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") return false;
    if (a == "--json") return true;
  }
  return false;
}

// A refused command line: the message on standard error and, with --json,
// the one JSON document {"error": ...} on standard output.
int refuse(Output& out, bool json, const std::string& text) {
  message(text);
  out.used = 0;  // nothing of a refused command is written
  if (json) {
    put(out, "{\"error\":");
    put_json_string(out, text);
    put(out, "}\n");
    flush(out);
  }
  return STATUS_USAGE;
}

int run_molvard(int argc, const char* const* argv) {
  set_binary_streams();
#ifdef SIGPIPE
  // A reader that goes away ends the run with a status, never a signal.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // An interrupt (Ctrl-C, SIGTERM, SIGHUP) removes the cross-match's spills
  // before the process ends as it would have.
  engine::remove_spills_on_interrupt();
  // The library's floating-point work masks every trap whatever this is;
  // Quembrant, called on positions that cannot trap, runs in it as well.
  _mm_setcsr(tiles::MXCSR_ALL_MASKED);

  Run run;
  run.arguments.assign(argv, argv + argc);
  CLI::App app(
      "The sky tile store: a catalogue into a store of quarter-degree tile files "
      "(partition), its rows out by region (select) or matched against another "
      "catalogue (xmatch), served to VO tools (serve); and the files themselves: the "
      "path of a position, the exact bounds of a file, the files of a box, a cone, a "
      "polygon, an ellipse or a DS9 region file, neighbours, tile ids. Degrees "
      "everywhere, numbers as the console reads them. molvard COMMAND --help for a "
      "command's arguments, molvard --help-all for every command's.",
      "molvard");
  app.set_version_flag("--version", "molvard " MOLVARD_VERSION);
  app.set_help_all_flag("--help-all", "Print every command's help, options and defaults, and exit");
  app.require_subcommand(1);
  // Options begin with - on Windows too: an argument /srv/molvard/... is a
  // path.
  app.allow_windows_style_options(false);
  app.fallthrough();  // the options below may come after the command too
  add_layout_options(app, run.layout);
  app.add_flag("--json", run.out.json, "one JSON document instead of lines");
  app.footer(
      "Exit status: 0 done; 1 bad data, a damaged store or a read or write that failed "
      "(named on standard error); 2 a usage error. Each command's --help says what its "
      "statuses mean.");
  for (const Listed& l : COMMANDS) add_command(app, l, run);

  std::vector<std::string> args = protect_negative_numbers(argc, argv);
  std::vector<std::string> names;
  for (const Listed& l : COMMANDS) names.push_back(l.command->name);
  protect_command_names(args, names);
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    put(run.out, app.help());
    return flush(run.out) ? STATUS_OK : STATUS_BAD_DATA;
  } catch (const CLI::CallForAllHelp&) {
    put(run.out, app.help("", CLI::AppFormatMode::All));
    return flush(run.out) ? STATUS_OK : STATUS_BAD_DATA;
  } catch (const CLI::CallForVersion& e) {
    put(run.out, std::string(e.what()) + "\n");
    return flush(run.out) ? STATUS_OK : STATUS_BAD_DATA;
  } catch (const CLI::ParseError& e) {
    return refuse(run.out, asks_json(argc, argv), parse_error_text(app, e));
  }

  try {
    finish_layout(run.layout);
    run.action(run);
  } catch (const UsageError& e) {
    return refuse(run.out, run.out.json, e.what());
  }
  const bool written = flush(run.out);
  return written ? run.status : STATUS_BAD_DATA;
}

}  // namespace

}  // namespace molvard

int main(int argc, char** argv) {
  // Never an exception out of main: a message and a status instead.
  try {
    return molvard::run_molvard(argc, argv);
  } catch (const std::bad_alloc&) {
    molvard::message("out of memory");
  } catch (const std::exception& e) {
    molvard::message(std::string("internal error: ") + e.what());
  } catch (...) {
    molvard::message("internal error");
  }
  return molvard::STATUS_BAD_DATA;
}
