// Refused regions as usage errors.
#include "region_errors.h"

#include "arguments.h"
#include "engine/error.h"
#include "engine/region_words.h"

namespace molvard {

// Turns a refused region, whether it comes as a RegionError code or as a thrown engine::Error,
// into the UsageError that the commands raise for bad arguments.
void check_region(tiles::RegionError e, const std::string& command,
                  const std::vector<std::string>& arguments) {
  if (e == tiles::RegionError::none) return;
  std::string text = command;
  for (const std::string& a : arguments) text += " " + a;
  text += ": ";
  text += tiles::region_error_text(e);
  text += engine::region_advice(e);
  throw UsageError(text);
}

tiles::Region make_region_or_throw(std::span<const tiles::Shape> shapes, const std::string& what,
                                   std::span<const int> lines) {
  try {
    return engine::region_of_shapes(shapes, what, lines);
  } catch (const engine::Error& e) {
    // Only the text survives: the kind of the engine error is dropped, whatever it was.
    throw UsageError(e.what());
  }
}

}  // namespace molvard
