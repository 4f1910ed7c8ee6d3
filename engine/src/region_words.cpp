// Regions from their words, for every face that takes a region as text.
#include "engine/region_words.h"

#include "engine/error.h"
#include "numbers/number_parser.h"
#include "tiles/ds9.h"

namespace engine {

// Also the body of the message region_of_words gives when no form matches.
const char* const REGION_FORMS =
    "cone RA DEC RADIUS, box RA_MIN RA_MAX DEC_MIN DEC_MAX, polygon RA1 DEC1 RA2 DEC2 RA3 DEC3 "
    "[...], ellipse RA DEC A B PA, or region FILE (a DS9 region file)";

namespace {

// WORD as the console reads a number; a usage Error naming WHAT otherwise.
double number_word(const std::string& word, const char* what) {
  // Stays 0 only until parse_number fills it; a word that is refused never gets as far as the
  // return.
  double value = 0;
  // The console never reads an empty token; parse_number would take it as 0.
  if (word.empty() || !parse_number(word.data(), word.size(), value))
    throw Error(ErrorKind::usage,
                std::string(what) + " " + quoted(word) +
                    " is not a number: write degrees as the console reads numbers, for example "
                    "10.3, -45.25 or 1e-3");
  return value;
}

}  // namespace

// The advice is joined straight onto the failure's text, so each one begins with its own
// semicolon. There is no default case: an error without advice leaves the switch and gives the
// empty string, which adds nothing to the message.
const char* region_advice(tiles::RegionError e) {
  switch (e) {
    case tiles::RegionError::not_a_number:
      return "; give finite degrees";
    case tiles::RegionError::ra_outside:
      return "; right ascensions are 0 to 360 degrees (RA_MIN above RA_MAX crosses 0)";
    case tiles::RegionError::dec_outside:
      return "; declinations are -90 to 90 degrees";
    case tiles::RegionError::dec_min_above_max:
      return "; give DEC_MIN first, then DEC_MAX";
    case tiles::RegionError::radius_outside:
      return "; give 0 to 180 degrees";
    case tiles::RegionError::axis_outside:
      return "; give semi-axes above 0 and below 90 degrees, sides of a box below 180";
    case tiles::RegionError::too_few_vertices:
      return "; give at least 3 distinct vertices, RA DEC each";
    case tiles::RegionError::antipodal_vertices:
      return "; the edge between them has no one shorter great circle: add a vertex between";
    case tiles::RegionError::edges_cross:
      return "; a polygon's boundary must not cross or touch itself: order the vertices round "
             "it";
    case tiles::RegionError::sizes_differ:
      return "; give RA DEC pairs";
    case tiles::RegionError::no_shape:
      return "; a region needs a shape that is not excluded";
    case tiles::RegionError::not_a_file:
    case tiles::RegionError::none:
      break;
  }
  return "";
}

// Turns shapes into a checked region or throws a usage Error that begins with WHAT. LINES, where
// given, goes to region_failure_text along with the number of shapes; shapes typed as words have
// no lines.
tiles::Region region_of_shapes(std::span<const tiles::Shape> shapes, const std::string& what,
                               std::span<const int> lines) {
  tiles::Region region;
  const tiles::RegionFailure f = tiles::make_region(shapes, region);
  if (f.error == tiles::RegionError::none) return region;
  throw Error(ErrorKind::usage, what + ": " + tiles::region_failure_text(f, shapes.size(), lines) +
                                    region_advice(f.error));
}

// Commas and white space separate alike and runs of them count as one, so no word is ever empty:
// "cone 10.3, -45.25,,1" gives cone, 10.3, -45.25 and 1.
std::vector<std::string> split_region_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no separator after it to push it.
  if (!word.empty()) words.push_back(word);
  return words;
}

// The first word picks the shape and the number of words must fit it. A cone, box or ellipse with
// the wrong number of words matches no branch and ends at the general message at the bottom.
SelectRegion region_of_words(std::span<const std::string> r, bool complement,
                             const RegionFileReader& read_file) {
  const std::string kind = r.empty() ? "" : r[0];
  // Tested before the shape's own words, so --complement with another shape is refused even when
  // the rest is also wrong.
  if (complement && kind != "polygon")
    throw Error(ErrorKind::usage, "--complement: only for a polygon");
  // The counts include the shape's name: 4 words are the name and three numbers.
  if (kind == "cone" && r.size() == 4)
    return cone_region(number_word(r[1], "RA"), number_word(r[2], "DEC"),
                       number_word(r[3], "RADIUS"));
  if (kind == "box" && r.size() == 5)
    return box_region(number_word(r[1], "RA_MIN"), number_word(r[2], "RA_MAX"),
                      number_word(r[3], "DEC_MIN"), number_word(r[4], "DEC_MAX"));
  // The words joined by single spaces, to name the region in the messages below.
  std::string what;
  for (const std::string& t : r) what += (what.empty() ? "" : " ") + t;
  if (kind == "polygon") {
    // With the name counted, whole pairs make an odd number of words: a triangle has 7. Six words
    // are five numbers, and are refused. Whether the vertices are enough is left to make_region.
    if (r.size() % 2 == 0)
      throw Error(ErrorKind::usage,
                  what + ": give RA DEC pairs (" + std::to_string(r.size() - 1) + " numbers)");
    std::vector<double> ra, dec;
    for (std::size_t i = 1; i < r.size(); i += 2) {
      ra.push_back(number_word(r[i], "RA"));
      dec.push_back(number_word(r[i + 1], "DEC"));
    }
    const tiles::Shape shape = tiles::polygon_shape(ra, dec, complement);
    return shape_region(region_of_shapes(std::span(&shape, 1), what));
  }
  if (kind == "ellipse" && r.size() == 6) {
    const tiles::Shape shape = tiles::ellipse_shape(
        number_word(r[1], "RA"), number_word(r[2], "DEC"), number_word(r[3], "A"),
        number_word(r[4], "B"), number_word(r[5], "PA"));
    return shape_region(region_of_shapes(std::span(&shape, 1), what));
  }
  // READ_FILE may be empty, for a caller that takes no files; the branch below then gives its own
  // message.
  if (kind == "region" && r.size() == 2 && read_file) {
    const std::string text = read_file(r[1]);
    const tiles::Ds9Reading reading = tiles::read_ds9_region(text);
    if (reading.error_line != 0)
      throw Error(ErrorKind::usage, quoted(r[1]) + ": line " + std::to_string(reading.error_line) +
                                        ": " + reading.error);
    // The lines go along so that a failure can be tied to the place in the file its shape came
    // from.
    return shape_region(region_of_shapes(reading.shapes, quoted(r[1]), reading.lines));
  }
  if (kind == "region" && !read_file)
    throw Error(ErrorKind::usage,
                "a region FILE is not taken here: give the shape itself (cone, box, polygon or "
                "ellipse)");
  // Reached with no words, an unknown shape or a wrong number of words.
  throw Error(ErrorKind::usage, std::string("give a region: ") + REGION_FORMS +
                                    " (degrees, as molvard cone, box, polygon, ellipse and region "
                                    "take them)");
}

}  // namespace engine
