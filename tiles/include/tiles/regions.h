// Files of the store that a region of the sky touches: a box of right
// ascension and declination, a cone, the neighbours of a file and the files
// within a margin of it.
#ifndef TILES_REGIONS_H
#define TILES_REGIONS_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tiles/errors.h"
#include "tiles/store.h"

namespace tiles {

// Files with ids first to end - 1, in store order. full: every position of
// each of these files is in the region (only when coverage was asked for;
// otherwise false).
struct TileRange {
  std::int64_t first;
  std::int64_t end;
  bool full;
  friend constexpr bool operator==(const TileRange&, const TileRange&) = default;
};

// Files that hold at least one position of a box, and no other.
//
// Given:
//   ra_min, ra_max    double  right ascension, degrees, each in [0, 360];
//                             360 and 0 are the same right ascension, except
//                             that ra_max 360 means to the end of the turn.
//                             ra_min > ra_max: the box crosses 0.
//   dec_min, dec_max  double  declination, degrees, in [-90, 90], min <= max
//   coverage          bool    also tell the files wholly inside the box
// Returned:
//   out               the files as ranges in store order, adjacent ranges of
//                     the same coverage merged (out is cleared first)
//   (function value)  RegionError::none, or why the box is refused (out is
//                     then empty)
//
// Notes:
// 1) The right ascensions of the box, as doubles of [0, 360): ra_min to
//    ra_max when ra_min <= ra_max (an ra_max of 360 reaching the greatest
//    double below 360); 0 to ra_max and ra_min to the end of the turn when
//    ra_min > ra_max. An ra_min of 360 is 0 (so 360 360 is the whole turn,
//    as 0 360 is), and -0 is 0. Two parts with no double between them
//    (ra_min the double just above ra_max) are the whole turn.
// 2) Exact: cells and rings are read from the files' exact bounds
//    (bounds.h), so the files are exactly those holding a double of the
//    box, Quembrant's quirks included (3.25 is in the cell 3.00, 81.5 in
//    the band 81.25, a declination of -4e-322 in N0.00).
// 3) full: the least and greatest doubles of the file, in both
//    coordinates, lie in the box. A polar file is full only when the box
//    takes the whole turn.
// 4) The checks, in order: a NaN or infinite value (not_a_number), a right
//    ascension outside [0, 360], a declination outside [-90, 90], dec_min
//    above dec_max.
// 5) No trap escapes; the caller's floating-point state is left as found.
RegionError box_tiles(double ra_min, double ra_max, double dec_min, double dec_max,
                      std::vector<TileRange>& out, bool coverage = false);

// Files that hold a position within a great-circle distance of a centre.
//
// Given:
//   ra, dec   double  centre, degrees: ra in [0, 360], dec in [-90, 90]
//   radius    double  degrees, in [0, 180]
//   coverage  bool    also tell the files wholly inside the cone
// Returned:
//   out               as for box_tiles
//   (function value)  as for box_tiles
//
// Notes:
// 1) Never a file missing: every file with a position within radius is in
//    out. Each file in out has a position within radius + 1e-9 degrees.
// 2) full: every position of the file within radius - 1e-9 degrees at
//    least; a file with a position beyond radius + 1e-9 is never full.
// 3) Works across right ascension 0, over a pole, for a radius of 0 and up
//    to 180 (the whole store, every file full). A right ascension of 360 is
//    0. A pole within the radius makes the rings round it whole.
// 4) The checks, in order: a NaN or infinite value (not_a_number), the
//    right ascension outside [0, 360], the declination outside [-90, 90],
//    the radius outside [0, 180].
// 5) No trap escapes; the caller's floating-point state is left as found.
RegionError cone_tiles(double ra, double dec, double radius, std::vector<TileRange>& out,
                       bool coverage = false);

// Files that share an edge or a corner with a file: across right ascension
// 0, across the equator (N0.00 and S0.00), into the polar cap (each file of
// the band 87.75 borders poles\N88.00, whose neighbours are all the files of
// that band and N88.25).
//
// Given:
//   f        TileFile  any
// Returned:
//   out               the neighbours as ranges in store order, f not among
//                     them (empty on an error)
//   (function value)  RegionError::none, or not_a_file when f is no file of
//                     the store
//
// Notes:
// 1) A polar file spans the whole turn: its neighbours are the whole rings
//    next to it, and it is the neighbour of every file of an ordinary ring
//    next to it.
// 2) No floating-point operation.
RegionError neighbour_tiles(const TileFile& f, std::vector<TileRange>& out);

// The other files that hold a position within MARGIN degrees of some
// position of a file (a cross-match radius around a tile).
//
// Given:
//   f        TileFile  a file of the store
//   margin   double    degrees, in [0, 180]; 0 gives neighbour_tiles
// Returned:
//   out               as for neighbour_tiles
//   (function value)  RegionError::none, or the first of not_a_number,
//                     radius_outside (the margin), not_a_file (f)
//
// Notes:
// 1) Never a file missing; each file in out within margin + 1e-9 degrees
//    of the file (a file is in when its nearest point to f is within
//    margin + 1e-10 degrees).
// 2) A polar file spans the whole turn: rings next to it, or a polar ring
//    next to f, are whole. A margin of 180 gives the whole store but f.
// 3) No trap escapes; the caller's floating-point state is left as found.
RegionError margin_tiles(const TileFile& f, double margin, std::vector<TileRange>& out);

// ---------------------------------------------------------------------------
// Regions as one value: a box, a cone, a polygon or an ellipse, or a union
// of them less other shapes (a DS9 region file). Built once by make_region,
// then asked for its files (region_tiles) or whether it holds a position
// (contains), as often as needed.

enum class ShapeKind { box, cone, polygon, ellipse };

// A shape as given, degrees throughout.
//   box      values: ra_min, ra_max, dec_min, dec_max (as box_tiles)
//   cone     values: ra, dec, radius (as cone_tiles)
//   polygon  ra, dec: the vertices in order; complement: the larger part
//   ellipse  values: ra, dec (the centre), a, b (semi-axes), pa (position
//            angle of the axis a, east of north)
//   excluded true: the shape is taken away from the others (a DS9 shape
//            written with a leading minus)
//   refused  not none for a shape that could not be drawn (rectangle_shape
//            of bad values): make_region refuses it with this error
struct Shape {
  ShapeKind kind = ShapeKind::box;
  double values[5] = {};
  std::vector<double> ra, dec;
  bool complement = false;
  bool excluded = false;
  RegionError refused = RegionError::none;
};

Shape box_shape(double ra_min, double ra_max, double dec_min, double dec_max);
Shape cone_shape(double ra, double dec, double radius);
Shape polygon_shape(std::span<const double> ra, std::span<const double> dec,
                    bool complement = false);
Shape ellipse_shape(double ra, double dec, double a, double b, double pa);

// A rectangle drawn in the plane tangent to the sky at its centre (the
// plane of the ellipses, make_region's note 2), as a polygon of its four
// corners joined by great circles: HEIGHT degrees along position angle pa,
// WIDTH across it, each side at half its length from the centre. ra in
// [0, 360], dec in [-90, 90], width and height in (0, 180); other values
// give a shape that make_region refuses (refused: not_a_number,
// ra_outside, dec_outside, axis_outside).
Shape rectangle_shape(double ra, double dec, double width, double height, double pa);

// Why make_region refused a region: the error, the shape (index in the list
// given) and, for edges_cross, two edges that cross (edge i joins vertex i
// to vertex i + 1, the last one vertex n - 1 to vertex 0; indices from 0
// among the vertices as given).
struct RegionFailure {
  RegionError error = RegionError::none;
  int shape = -1;
  int edge_a = -1;
  int edge_b = -1;
};

// What is wrong with a region make_region refused, for a message after
// the region's name: "line L: " (LINES: the DS9 file's line of each shape)
// or, with several shapes and no lines, "shape K: ", then the error
// (region_error_text), its vertices and edges counted from 1: "edges 1 and
// 3 cross (edge N joins vertex N to the next one)", "vertices 2 and 4 are
// opposite each other". The one wording of every face.
std::string region_failure_text(const RegionFailure& f, std::size_t shapes,
                                std::span<const int> lines = {});

struct PreparedRegion;  // the shapes worked out (unit vectors, edges, frames)

// Owns the prepared form of a region; a copy copies it (no reference count:
// a Region may be copied to another thread freely).
struct PreparedCopy {
  PreparedRegion* p = nullptr;
  PreparedCopy() = default;
  explicit PreparedCopy(PreparedRegion* q) : p(q) {}
  PreparedCopy(const PreparedCopy& o);
  PreparedCopy& operator=(const PreparedCopy& o);
  PreparedCopy(PreparedCopy&& o) noexcept : p(o.p) { o.p = nullptr; }
  PreparedCopy& operator=(PreparedCopy&& o) noexcept;
  ~PreparedCopy();
  explicit operator bool() const { return p != nullptr; }
};

// A region ready for queries. A default Region is empty: no file, no
// position.
struct Region {
  std::vector<Shape> shapes;
  PreparedCopy prepared;
};

// Checks the shapes and prepares the region they make: the union of the
// shapes not excluded, less the union of the excluded ones.
//
// Given:
//   shapes   span<const Shape>  at least one not excluded
// Returned:
//   out               the region (left empty on a refusal)
//   (function value)  RegionFailure: error none, or the first refusal
//
// Notes:
// 1) Polygon. Edges are the shorter great-circle arcs between consecutive
//    vertices, the last vertex joined to the first; vertices repeated one
//    after the other count once. Any simple polygon, convex or not, of any
//    size, across right ascension 0 or round a pole. The inside is the
//    smaller of the two parts the boundary makes (the part on the left of
//    the boundary when both are half the sphere), the larger one with
//    complement. Refused: fewer than 3 distinct vertices
//    (too_few_vertices), consecutive vertices opposite each other
//    (antipodal_vertices), edges that cross, touch or overlap other than
//    consecutive edges at their common vertex (edges_cross, naming two of
//    them).
// 2) Ellipse. The positions x with x . c > 0 whose gnomonic projection on
//    the plane tangent to the sphere at the centre c,
//        xi = x . u / x . c,   eta = x . v / x . c,
//    satisfies (xi / tan a)^2 + (eta / tan b)^2 <= 1, where u is the unit
//    vector of the tangent plane at position angle pa (east of north) and v
//    the one at pa + 90 degrees. Along its axes the ellipse reaches exactly
//    a and b degrees (great-circle distance) from the centre, and a rotated
//    rectangle drawn in the same plane has great circles for edges. a and b
//    are in (0, 90), either may be the larger. North and east at the
//    centre are those of its right ascension, also at a pole.
// 3) Box and cone: as box_tiles and cone_tiles.
// 4) The checks of a shape's numbers, in order: not_a_number, ra_outside,
//    dec_outside, then the shape's own (dec_min_above_max, radius_outside,
//    axis_outside, sizes_differ, too_few_vertices, antipodal_vertices,
//    edges_cross). A region whose shapes are all excluded is no_shape.
// 5) No trap escapes; the caller's floating-point state is left as found.
RegionFailure make_region(std::span<const Shape> shapes, Region& out);

// Files that a region touches.
//
// Given:
//   region    Region  made by make_region
//   coverage  bool    also tell the files wholly inside the region
// Returned:
//   out       the files as ranges in store order, adjacent ranges of the
//             same coverage merged (out is cleared first)
//
// Notes:
// 1) One shape: box and cone as box_tiles and cone_tiles. Polygon and
//    ellipse: never a file missing (every file with a position inside is
//    in out), and each file in out has a position within 1e-9 degrees of
//    the region; full only when every position of the file is inside, and
//    never when the boundary passes within 1e-10 degrees of it.
// 2) Several shapes: a file is in out when some included shape touches it
//    and no excluded shape holds it wholly; it is full when an included
//    shape holds it wholly and no excluded shape touches it. Never a file
//    missing; a file in out may hold only positions that an excluded shape
//    takes away, when an excluded edge passes through it.
// 3) Agrees with contains: a position inside the region is in a file of
//    out (the file Quembrant gives for it); every position of a full file
//    is inside.
// 4) How: each ring of files is cut by the shape's boundary. The right
//    ascensions where the boundary meets the ring's declinations (widened
//    by 1e-10 degrees) are worked out in closed form for a polygon's
//    great-circle edges and from the roots of a trigonometric polynomial
//    for an ellipse; the cells they reach are partial. Between them no
//    boundary passes: each run of cells is wholly inside or wholly
//    outside, decided at one position (for a polygon by counting the edges
//    that cross the ring's middle parallel from a position tested once).
// 5) No trap escapes; the caller's floating-point state is left as found.
void region_tiles(const Region& region, std::vector<TileRange>& out, bool coverage = false);

// True when the region holds the position (right ascension in [0, 360),
// declination in [-90, 90], degrees); false outside those ranges, for NaN,
// and for an empty Region.
//
// Notes:
// 1) Box: the doubles of the box exactly (as box_tiles). Cone: the
//    distance from the centre (separation.h: centre first, a centre at
//    right ascension 360 taken as 0) at most the radius, every position
//    for a radius of 180. Polygon and ellipse: as defined for make_region.
// 2) The one inside test of every reader of a store: a position on or near
//    an edge goes the same way whatever reads it.
// 3) No trap escapes; the caller's floating-point state is left as found.
bool contains(const Region& region, double ra_deg, double dec_deg);

// The same for whole arrays: inside[i] for ra_deg[i], dec_deg[i] (the three
// spans of one size).
void contains(const Region& region, std::span<const double> ra_deg, std::span<const double> dec_deg,
              std::span<bool> inside);

// Calls F(id) for each tile id of RANGES, in order: the one way to go
// through the files of an answer.
template <class F>
void for_each_id(std::span<const TileRange> ranges, F f) {
  for (const TileRange& r : ranges)
    for (std::int64_t id = r.first; id < r.end; ++id) f(id, r.full);
}

// Number of files in RANGES.
std::int64_t count_ids(std::span<const TileRange> ranges);

}  // namespace tiles

#endif
