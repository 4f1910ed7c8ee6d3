// --root and --separator.
#include "layout_options.h"

#include <CLI/CLI.hpp>

#include "arguments.h"

namespace molvard {

namespace {

// Longer roots are refused: a path always fits the output buffer.
constexpr std::size_t LONGEST_ROOT = 4096;

}  // namespace

// The parser keeps references to layout.root and layout.separator, so layout must live until the
// command line is read. An option not given leaves the member's default.
void add_layout_options(CLI::App& app, Layout& layout) {
  add_option(app, "--root", layout.root,
             "root directory of the store's copy, in the paths written and read "
             "(default G:\\MOLVARD)")
      ->type_name("DIR");
  add_option(app, "--separator", layout.separator,
             "one character between the parts of a path (default \\)")
      ->type_name("CHAR");
}

void finish_layout(Layout& layout) {
  // The size counts bytes: an empty text is refused, and so is a character that UTF-8 writes in
  // two or more.
  if (layout.separator.size() != 1) {
    throw UsageError("--separator '" + layout.separator +
                     "': give one character, for example --separator /");
  }
  // Measured before separators at the end are dropped: 4096 bytes pass, 4097 do not.
  if (layout.root.size() > LONGEST_ROOT) {
    throw UsageError("--root: a root of " + std::to_string(layout.root.size()) +
                     " bytes; give at most " + std::to_string(LONGEST_ROOT));
  }
  const char separator = layout.separator[0];
  while (!layout.root.empty() && layout.root.back() == separator) layout.root.pop_back();
  // Comes last, because a later change to layout.root could leave the view in store pointing at
  // old text.
  layout.store = tiles::StoreLayout{layout.root, separator};
}

}  // namespace molvard
