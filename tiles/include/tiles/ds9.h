// Regions written in the text of a DS9 region file. Pure: the caller reads
// the file, this reads the text.
#ifndef TILES_DS9_H
#define TILES_DS9_H

#include <string>
#include <string_view>
#include <vector>

#include "tiles/regions.h"

namespace tiles {

// Outcome of reading a DS9 region text: the shapes, each with the line it
// came from (from 1), or an error that names the line.
struct Ds9Reading {
  std::vector<Shape> shapes;
  std::vector<int> lines;
  int error_line = 0;  // 0: no error
  std::string error;   // what is wrong, for a message after "line N: "
};

// Reads the shapes of a DS9 region text.
//
// Given:
//   text     string_view  the whole text of a region file
// Returned (function value):
//            Ds9Reading   the shapes in order, or the first error
//
// Notes:
// 1) Lines end in LF or CR LF; a line may hold several parts separated by
//    semicolons. A part is a comment (from #), the line "global ..." (its
//    properties are ignored), a coordinate system, or a shape with its
//    arguments in parentheses or after blanks, separated by commas or
//    blanks, and properties after # (ignored).
// 2) Coordinate systems: fk5, icrs and j2000 (the same as fk5), taken alike
//    (the store's positions are given in either). Any other (image,
//    physical, galactic, ecliptic, fk4, b1950, linear ...) is an error, and
//    so is a shape before any coordinate system.
// 3) Shapes: circle(ra, dec, radius) a cone; ellipse(ra, dec, r1, r2
//    [, angle]) an ellipse with semi-axis r1 at position angle angle + 90
//    and r2 at angle (DS9's angle turns from west through north; 0 lays r1
//    east-west); box(ra, dec, width, height [, angle]) a polygon whose
//    corners are those of the rectangle drawn in the plane tangent at the
//    centre, width along position angle angle + 90, height along angle,
//    each side at a distance of half its length from the centre, joined by
//    great circles (the same plane as the ellipses: make_region's note 2);
//    polygon(ra1, dec1, ra2, dec2, ...). A shape written with a leading
//    minus is excluded (taken away from the others), with a leading plus
//    or nothing included. Any other shape (point, line, annulus, text,
//    vector, panda, ...) is an error.
// 4) Right ascensions: degrees (10.5, 10.5d), or hours as h:m:s or
//    10h30m15s. Declinations: degrees (-45.2, -45.2d), or d:m:s or
//    -45d12m3s. Sizes and angles: degrees, or with the suffix d (degrees),
//    ' (minutes of arc) or " (seconds of arc). A sexagesimal value has one
//    sign, before its first field; a sign inside it (20:-30:10, +-10), or
//    minutes or seconds of 60 or more, is an error.
// 5) A UTF-8 byte-order mark at the start is skipped. UTF-16 text, or text
//    with a NUL byte, is an error that says so (on the line of the first
//    NUL).
// 6) No floating-point trap escapes; the caller's state is left as found.
Ds9Reading read_ds9_region(std::string_view text);

}  // namespace tiles

#endif
