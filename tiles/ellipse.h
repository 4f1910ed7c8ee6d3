// Ellipses of the regions, drawn in the plane tangent at their centre
// (make_region's note 2): checked, cut into rings. Internal to the library;
// run inside its floating-point environment.
#ifndef TILES_ELLIPSE_H
#define TILES_ELLIPSE_H

#include <vector>

#include "tiles/regions.h"
#include "vec3.h"

namespace tiles {

// The boundary is X(psi) = c + ta cos(psi) u + tb sin(psi) v, psi in
// [0, 2 pi), made unit: c the centre, u and v the unit vectors of the axes
// a and b in the tangent plane, ta = tan a, tb = tan b.
struct PreparedEllipse {
  Vec3 c, u, v;
  double ta = 0, tb = 0;
  double dec_min = 0, dec_max = 0;  // round the boundary, degrees
};

RegionError prepare_ellipse(double ra, double dec, double a, double b, double pa,
                            PreparedEllipse& out);

bool ellipse_contains(const PreparedEllipse& e, Vec3 x);

void ellipse_tiles(const PreparedEllipse& e, bool coverage, std::vector<TileRange>& out);

// Points of a tangent plane: c + xi e + eta n made unit, for xi and eta in
// units of the plane (tangents of angles from the centre). Used for the
// corners of a rotated box drawn in the same plane.
Vec3 tangent_plane_point(Vec3 c, Vec3 east, Vec3 north, double xi, double eta);

}  // namespace tiles

#endif
