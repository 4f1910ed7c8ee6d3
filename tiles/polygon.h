// Spherical polygons of the regions: checked, oriented, cut into rings.
// Internal to the library; run inside its floating-point environment.
#ifndef TILES_POLYGON_H
#define TILES_POLYGON_H

#include <span>
#include <vector>

#include "tiles/regions.h"
#include "vec3.h"

namespace tiles {

// An edge: the shorter great-circle arc from a to b. Along it, the point
// at angle t from a is a cos t + c sin t (t from 0 to theta), whose z is
// R cos(t - phi); its z runs over [z_min, z_max].
struct PolygonEdge {
  Vec3 a, b;
  Vec3 axb;     // a x b
  double ab;    // a . b
  Vec3 normal;  // a x b made unit
  Vec3 c;       // normal x a
  double theta;
  double R, phi;
  double cos_phi, sin_phi;  // a.z / R, c.z / R
  double z_min, z_max;
  double ra_a, ra_b;  // right ascensions of a and b, degrees
};

struct PreparedPolygon {
  std::vector<PolygonEdge> edges;
  std::vector<std::size_t> by_z_min;  // indices of the edges in order of z_min
  double area_left = 0;               // steradians of the part on the left of the edges
  bool flip = false;                  // the region is the part on the right
  double dec_min = 0, dec_max = 0;    // of the boundary, degrees
  bool pole_clear = false;            // no edge within about 5e-8 radians of the north pole
  bool north_inside = false;          // the north pole is in the region (when pole_clear)
};

// Checks and prepares a polygon (make_region's note 1). On a refusal,
// edge_a and edge_b name two crossing edges (edges_cross).
RegionError prepare_polygon(std::span<const double> ra, std::span<const double> dec,
                            bool complement, PreparedPolygon& out, int& edge_a, int& edge_b);

bool polygon_contains(const PreparedPolygon& p, Vec3 x);

// Adds the files of the polygon to out, in store order.
void polygon_tiles(const PreparedPolygon& p, bool coverage, std::vector<TileRange>& out);

}  // namespace tiles

#endif
