// molvard serve: stores as an IVOA Simple Cone Search service over HTTP.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "engine/manifest.h"
#include "engine_errors.h"
#ifdef MOLVARD_SERVICE_HERE
#include "http_server.h"
#else
#include <cstring>
#include <system_error>

#include "engine/error.h"
#include "platform/platform.h"
#endif

namespace molvard {

namespace {

// Serves stores over HTTP, in one of two ways chosen at build time. With MOLVARD_SERVICE_HERE,
// run_serve turns the arguments into service::ServeOptions, checks names, ranges and manifests in
// that order, and hands over to service::serve. Without it, run_serve looks for the molvard-serve
// program and replaces this process with it, passing on the same arguments. define_serve is common
// to both, so both accept the same command line. The numbers are held as text so that a refusal
// can quote them as given.
struct ServeArguments {
  std::vector<std::string> dirs;
  std::vector<std::string> stores;  // NAME=DIR
  std::string bind = "127.0.0.1";
  std::string port = "8080";
  std::string threads = "8";
  std::string max_radius = "10";
  std::string max_rows = "100000";
};

#ifdef MOLVARD_SERVICE_HERE

// The whole name must be made of the allowed characters: sky-2.1 passes, a/b does not. The cast
// matters because std::isalnum is undefined for a negative char.
bool is_name(const std::string& n) {
  if (n.empty()) return false;
  for (const char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
      return false;
  // As URL path segments these two mean the current and the parent directory, so they cannot name
  // a store.
  return n != "." && n != "..";
}

// The cast at the end relies on read_count keeping v within most. For --port, the text 0 is read
// but lies below least, and the error names 1 to 65535.
unsigned whole_number(const std::string& text, const char* option, unsigned least, unsigned most) {
  std::uint64_t v = 0;
  if (!read_count(text, most, v) || v < least)
    throw UsageError(std::string(option) + " " + in_quotes(text) + ": give a whole number from " +
                     std::to_string(least) + " to " + std::to_string(most));
  return static_cast<unsigned>(v);
}

void run_serve(Run& run, const ServeArguments& a) {
  if (run.out.json) throw UsageError("serve writes no result: leave out --json");
  service::ServeOptions o;
  for (const std::string& dir : a.dirs) {
    std::string name = std::filesystem::path(dir).lexically_normal().filename().string();
    // A trailing slash leaves an empty filename: data/sky/ gives "", and its parent path data/sky
    // then gives sky. For / the name stays empty and is refused below.
    if (name.empty())
      name = std::filesystem::path(dir).lexically_normal().parent_path().filename().string();
    o.stores.push_back({name, dir});
  }
  for (const std::string& s : a.stores) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) throw UsageError("--store " + in_quotes(s) + ": give NAME=DIR");
    // Split at the first =, so the directory may hold more of them: sky=/d/a=b gives sky and
    // /d/a=b.
    o.stores.push_back({s.substr(0, eq), s.substr(eq + 1)});
  }
  if (o.stores.empty()) throw UsageError("give a store: molvard serve DIR, or --store NAME=DIR");
  for (std::size_t i = 0; i < o.stores.size(); ++i) {
    const std::string& n = o.stores[i].name;
    if (!is_name(n))
      throw UsageError("store name " + in_quotes(n) +
                       ": use letters, digits, _, - and . only (it is part of URLs); give "
                       "--store NAME=DIR");
    // Names from DIR and from --store share one list, so a/sky and b/sky clash here as well.
    for (std::size_t j = 0; j < i; ++j)
      if (o.stores[j].name == n)
        throw UsageError("two stores named " + in_quotes(n) + ": give --store NAME=DIR");
  }
  o.bind = a.bind;
  o.port = static_cast<int>(whole_number(a.port, "--port", 1, 65535));
  o.threads = whole_number(a.threads, "--threads", 1, 1024);
  o.limits.max_radius_deg = read_number(a.max_radius, "--max-radius");
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(o.limits.max_radius_deg > 0 && o.limits.max_radius_deg <= 180))
    throw UsageError("--max-radius " + in_quotes(a.max_radius) + ": give 0 to 180 degrees");
  o.limits.max_rows = whole_number(a.max_rows, "--max-rows", 1, 100000000);
  run_engine(run, [&] {
    // Every store must be a finished one now; a store rebuilt later is read
    // anew by each request.
    for (const service::ServedStore& s : o.stores) engine::read_manifest(s.dir);
    service::serve(o);
  });
}

#else

// The service is the program molvard-serve, the commands of this one and
// the service with them: this process becomes it, given the same command
// line, so that no other command loads the HTTP and TLS libraries.
void run_serve(Run& run, const ServeArguments&) {
  const std::string dir = platform::program_directory();
  std::string tried;
  // The program's own directory comes first, then MOLVARD_SERVE_DIR below it.
  for (const std::string& beside : {std::string(), std::string(MOLVARD_SERVE_DIR)}) {
    const std::string path = dir + "/" + beside + (beside.empty() ? "" : "/") + "molvard-serve";
    std::error_code e;
    // With an empty dir the path would start at the root, so it is not tried. The error_code
    // overload reports a failed lookup as false instead of throwing.
    if (dir.empty() || !std::filesystem::is_regular_file(path, e)) {
      tried += (tried.empty() ? "" : ", ") + in_quotes(path);
      continue;
    }
    // Coming back from this call is treated as failure, with an errno value for strerror; the
    // other place is then not tried.
    const int error = platform::replace_process(path, run.arguments);
    run_engine(run, [&] {
      throw engine::Error(engine::ErrorKind::io,
                          "cannot start " + in_quotes(path) + ": " + std::strerror(error));
    });
    return;
  }
  // Reached only when neither place gave a regular file, so tried lists both paths.
  run_engine(run, [&] {
    throw engine::Error(engine::ErrorKind::io, "no molvard-serve beside molvard (looked for " +
                                                   tried + "): install molvard again");
  });
}

#endif

Action define_serve(CLI::App& command) {
  auto args = std::make_shared<ServeArguments>();
  command.allow_windows_style_options(false);
  command.add_option("DIR", args->dirs, "a store, served under its directory's name")
      ->type_name("");
  command.add_option("--store", args->stores, "a store served under NAME; repeat for more")
      ->type_name("NAME=DIR");
  // The defaults are the initializers in ServeArguments; the help texts repeat them, so change
  // both together.
  add_option(command, "--bind", args->bind, "the address to listen on (default 127.0.0.1)")
      ->type_name("ADDRESS");
  add_option(command, "--port", args->port, "the port (default 8080)")->type_name("PORT");
  add_option(command, "--threads", args->threads, "requests answered at once (default 8)")
      ->type_name("N");
  add_option(command, "--max-radius", args->max_radius,
             "the largest cone radius SR taken, degrees (default 10)")
      ->type_name("DEG");
  add_option(command, "--max-rows", args->max_rows,
             "the most rows in one response (default 100000; MAXREC asks for fewer)")
      ->type_name("N");
  return [args](Run& r) { run_serve(r, *args); };
}

}  // namespace

const Command serve_command{
    "serve",
    "serves stores over HTTP: an IVOA Simple Cone Search at /NAME/scs (TOPCAT, STILTS, pyvo), "
    "VOSI at /NAME/availability and /NAME/capabilities, and a page at /",
    define_serve};

}  // namespace molvard
