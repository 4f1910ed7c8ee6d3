// molvard path RA DEC: the path that the console prints for a position.
#include <CLI/CLI.hpp>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "tiles/cells.h"
#include "tiles/quembrant.h"

namespace molvard {

namespace {

struct PathArguments {
  std::string ra;
  std::string dec;
};

// Quembrant's path with the root and separators of the layout: the root
// G:\MOLVARD replaced, each backslash after it made the separator. The
// position need not be in the store (a right ascension of 400 or -10 has a
// path too, as at the console).
std::string in_layout(const std::string& path, const tiles::StoreLayout& layout) {
  constexpr std::string_view ROOT = "G:\\MOLVARD";
  std::string text(layout.root);
  for (std::size_t i = ROOT.size(); i < path.size(); ++i)
    text.push_back(path[i] == '\\' ? layout.separator : path[i]);
  return text;
}

void run_path(Run& run, const PathArguments& a) {
  const double ra = read_number(a.ra, "RA");
  const double dec = read_number(a.dec, "DEC");
  // Quembrant only where the console would not stop on a trap; the check
  // runs the same arithmetic with every trap masked.
  if (!tiles::cells_of_degrees(ra, dec).valid) {
    message("position " + in_quotes(a.ra) + " " + in_quotes(a.dec) +
            ": the console stops here on a floating-point trap (NaN, infinite, or a "
            "magnitude of about 2.3e18 degrees or more); give finite degrees");
    run.status = STATUS_BAD_DATA;
    if (run.out.json) {
      // Still one document: the position as given and what is wrong.
      put(run.out, "{\"ra\":");
      put_json_string(run.out, a.ra);
      put(run.out, ",\"dec\":");
      put_json_string(run.out, a.dec);
      put(run.out, ",\"error\":\"the console stops here on a floating-point trap\"}\n");
    }
    return;
  }
  const std::string path = in_layout(
      Quembrant(tiles::console_radians(ra), tiles::console_radians(dec)), run.layout.store);
  if (run.out.json) {
    put(run.out, "{\"path\":");
    put_json_string(run.out, path);
    put(run.out, "}\n");
  } else {
    put(run.out, path);
    put(run.out, '\n');
  }
}

Action define_path(CLI::App& command) {
  auto args = std::make_shared<PathArguments>();
  add_positional(command, "RA", args->ra, "right ascension, degrees (not reduced to [0, 360))");
  add_positional(command, "DEC", args->dec, "declination, degrees");
  return [args](Run& r) { run_path(r, *args); };
}

}  // namespace

const Command path_command{
    "path", "the path of the file that holds a position, as the console prints it", define_path};

}  // namespace molvard
