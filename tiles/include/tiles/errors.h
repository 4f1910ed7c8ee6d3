// Why a call of the library was refused: the errors of the region queries
// and of reading a path back, each with a short English text.
#ifndef TILES_ERRORS_H
#define TILES_ERRORS_H

namespace tiles {

// Why a region, or a file given to a query, was refused.
enum class RegionError {
  none,
  not_a_number,        // a NaN or infinite value
  ra_outside,          // a right ascension outside [0, 360]
  dec_outside,         // a declination outside [-90, 90]
  dec_min_above_max,   // a box whose DEC_MIN is above its DEC_MAX
  radius_outside,      // a radius or margin outside [0, 180]
  axis_outside,        // an ellipse's semi-axis outside (0, 90), a box side outside (0, 180)
  too_few_vertices,    // a polygon with fewer than 3 distinct vertices
  antipodal_vertices,  // a polygon with two consecutive vertices opposite
  edges_cross,         // a polygon whose edges cross or touch (not simple)
  sizes_differ,        // a polygon's right ascensions and declinations differ in number
  no_shape,            // a region with no shape to include
  not_a_file,          // a TileFile or tile id that is not in the store
};

// Short English text of an error, for a message ("radius outside [0, 180]").
const char* region_error_text(RegionError e);

// Why a text is not the path of a file of the store (read_tile_path). The
// values ending in _outside are well-formed paths whose cell lies outside
// the store (N88.00 as a band directory, a right ascension 360.00, a polar
// file N45.00); the others are texts that are no path of the store's form.
enum class PathError {
  none,
  wrong_root,            // not the root and a separator at the start
  wrong_directory,       // a directory that is neither "poles" nor N... or S...
  band_text,             // a band directory whose cell text is malformed
  band_outside,          // a band directory past 87.75
  no_band_separator,     // nothing or no separator after the band directory
  ra_text,               // a file name that does not begin with a cell text
  ra_outside,            // a right ascension cell past 359.75
  band_not_repeated,     // a file name without its directory's hemisphere and band
  not_radx,              // a name that does not end in ".RADX" (or goes on after it)
  no_polar_separator,    // "poles" not followed by a separator
  polar_hemisphere,      // a polar file name that does not begin with N or S
  polar_band_text,       // a polar file name whose cell text is malformed
  polar_band_outside,    // a polar file other than 88.00 to 88.75 and 89
};

// Short English text of a path error, for a message after the path ("the
// file name does not end in .RADX"). Values with the same text: band_text
// and band_outside, ra_text and ra_outside, polar_band_text and
// polar_band_outside.
const char* path_error_text(PathError e);

// True for the errors of a well-formed path whose cell lies outside the
// store (band_outside, ra_outside, polar_band_outside).
constexpr bool path_outside_store(PathError e) {
  return e == PathError::band_outside || e == PathError::ra_outside ||
         e == PathError::polar_band_outside;
}

}  // namespace tiles

#endif
