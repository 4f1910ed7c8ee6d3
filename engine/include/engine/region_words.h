// A region of the sky from its words, as molvard select and the service's
// select take them: "cone RA DEC RADIUS", "box RA_MIN RA_MAX DEC_MIN
// DEC_MAX", "polygon RA1 DEC1 RA2 DEC2 RA3 DEC3 ...", "ellipse RA DEC A B
// PA", "region FILE" (a DS9 region file), degrees.
#ifndef ENGINE_REGION_WORDS_H
#define ENGINE_REGION_WORDS_H

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/select.h"
#include "tiles/regions.h"

namespace engine {

// The forms a region is given in, for messages and help.
extern const char* const REGION_FORMS;

// The text of a DS9 region file named NAME (molvard: the file, or standard
// input for "-"). Throws an Error of its own for a file it cannot read.
using RegionFileReader = std::function<std::string(const std::string& name)>;

// The region of WORDS.
//
// Given:
//   words       the form's name, then its numbers (the console's reading of
//               each word) or, for region, a file's name
//   complement  a polygon: the larger of the two parts its boundary makes
//   read_file   reads a DS9 file for "region FILE"; null: that form is
//               refused (a service never opens a path a request names)
// Returned:
//   (function value)  the region, as engine::cone_region, box_region and
//                     shape_region make them
//
// Notes:
// 1) Throws a usage Error for a form it does not know or a wrong count of
//    numbers (naming the forms), a word that is not a number (naming the
//    word), and a region that tiles::make_region refuses (what is wrong,
//    then what holds).
SelectRegion region_of_words(std::span<const std::string> words, bool complement,
                             const RegionFileReader& read_file);

// The words of TEXT, split at blanks and commas ("cone 10 45 0.5",
// "cone,10,45,0.5").
std::vector<std::string> split_region_words(std::string_view text);

// What to do about a refused region: "; give 0 to 180 degrees" and the
// like, empty for none.
const char* region_advice(tiles::RegionError e);

// The region of SHAPES, or a usage Error: WHAT (a command and its
// arguments, or a file's name), what is wrong and what holds; for a file,
// the line of each shape (LINES, from 1) is named.
tiles::Region region_of_shapes(std::span<const tiles::Shape> shapes, const std::string& what,
                               std::span<const int> lines = {});

}  // namespace engine

#endif
