// Spherical polygons: checked, oriented, their files ring by ring.
//
// Notes:
// 1) Orientation. The part on the left of the edges has the area
//    2 pi - (sum of the turning angles at the vertices, left turns
//    positive). The region is that part, or the other one when it is the
//    larger (half the sphere: the left one), the complement turning it over.
// 2) Containment. For a triangle fan from a point q, the signed solid
//    angles of (q, a, b) over the edges add up to the left part's area when
//    -q lies outside it and to that area less 4 pi when -q lies inside
//    (each from tan(W / 2) = q . (a x b) / (1 + q . a + q . b + a . b)). So
//    x is in the left part exactly when the sum for q = -x is below the area
//    less 2 pi: a decision 2 pi away from either value, whatever the size of
//    the polygon.
// 3) Rings. Along an edge z = R cos(t - phi), so the pieces of an edge within
//    the declinations of a ring come in closed form (two arc cosines), and the
//    right ascension along a great-circle arc shorter than half a turn moves
//    one way over less than 180 degrees: a piece's right ascensions run
//    between those of its ends. Near a tangent the arc cosines lose
//    accuracy, but there the arc runs along the ring's edge: what is gained or
//    lost lies within the ring's 1e-10 degrees of widening. A piece's cells
//    are read from the directions of its ends (arc_cells.h), from their
//    right ascensions only where the directions cannot tell.
// 4) Runs between the pieces. The edges crossing the ring's middle parallel
//    are counted (an end is above when its z is at least the parallel's, the
//    same for both edges at a vertex, so the count's parity is exact); each
//    crossing lies within a piece. One position's side and the parity of the
//    crossings between it and a run give the run's side. A run's middle
//    lies beyond the cells of every piece, at least half a cell from them,
//    so a crossing is on the same side of it as the start of its piece: the
//    crossing counts at that right ascension, known or roughly worked out
//    (within 1e-3 degrees). A polygon of few edges takes each run's side
//    from note 5 instead, for less work than the crossings.
// 5) That position's side: the north pole's (note 2, once per polygon)
//    and the parity of the edges crossing the meridian arc from the pole
//    down to it (an end is east when its component along the meridian's
//    normal is at least 0, the same for both edges at a vertex). When an
//    edge passes within about 5e-8 radians of the pole, note 2 at the
//    position itself.
#include "polygon.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arc_cells.h"
#include "region_checks.h"
#include "ring_cut.h"
#include "tiles/bounds.h"

namespace tiles {

namespace {

constexpr double TWO_PI = 2.0 * 3.141592653589793;

// Two vertices closer than this (radians, sine of the angle) are one.
constexpr double SAME_VERTEX = 1e-14;
// Vertices opposite within this make an edge of no defined great circle.
constexpr double OPPOSITE = 1e-12;

// T less a whole number of turns, in [0, 2 pi): fmod's exact remainder,
// which is T itself within a turn either way.
double within_turn(double t) {
  if (!(std::fabs(t) < TWO_PI)) t = std::fmod(t, TWO_PI);
  if (t < 0) t += TWO_PI;
  return t;
}

// The edge from a to b, whose right ascensions (ra_degrees_of) are ra_a and
// ra_b.
PolygonEdge make_edge(Vec3 a, Vec3 b, double ra_a, double ra_b) {
  PolygonEdge e{};
  e.a = a;
  e.b = b;
  e.axb = cross(a, b);
  e.ab = dot(a, b);
  e.normal = unit(e.axb);
  e.c = cross(e.normal, a);
  e.theta = std::atan2(norm(e.axb), e.ab);
  e.R = std::hypot(a.z, e.c.z);
  e.phi = std::atan2(e.c.z, a.z);
  e.cos_phi = e.R > 0.0 ? a.z / e.R : 1.0;
  e.sin_phi = e.R > 0.0 ? e.c.z / e.R : 0.0;
  e.z_min = std::min(a.z, b.z);
  e.z_max = std::max(a.z, b.z);
  // The highest and lowest points of the great circle, when on the arc.
  const auto on_arc = [&](double t) { return within_turn(t) <= e.theta; };
  if (on_arc(e.phi)) e.z_max = std::max(e.z_max, e.R);
  if (on_arc(e.phi + TWO_PI / 2)) e.z_min = std::min(e.z_min, -e.R);
  e.ra_a = ra_a;
  e.ra_b = ra_b;
  return e;
}

Vec3 edge_point(const PolygonEdge& e, double t) {
  if (t <= 0.0) return e.a;
  if (t >= e.theta) return e.b;
  return std::cos(t) * e.a + std::sin(t) * e.c;
}

// Whether p (a unit vector on the great circle of the arc a b, normal n)
// lies on the arc, ends included, give or take the rounding: two edges that
// come within about 1e-15 radians of each other touch.
bool on_arc(Vec3 a, Vec3 b, Vec3 n, Vec3 p) {
  constexpr double TOUCH = 1e-15;
  return dot(cross(a, p), n) >= -TOUCH && dot(cross(p, b), n) >= -TOUCH;
}

// Whether two edges meet.
bool edges_meet(const PolygonEdge& e, const PolygonEdge& f) {
  if (e.z_max < f.z_min || f.z_max < e.z_min) return false;
  const double sc = dot(e.axb, f.a), sd = dot(e.axb, f.b);
  if ((sc > 0 && sd > 0) || (sc < 0 && sd < 0)) return false;
  const double sa = dot(f.axb, e.a), sb = dot(f.axb, e.b);
  if ((sa > 0 && sb > 0) || (sa < 0 && sb < 0)) return false;
  const Vec3 p = cross(e.normal, f.normal);
  if (norm(p) < 1e-15) {
    // One great circle: the arcs meet when an end of one lies on the other.
    return on_arc(e.a, e.b, e.normal, f.a) || on_arc(e.a, e.b, e.normal, f.b) ||
           on_arc(f.a, f.b, f.normal, e.a) || on_arc(f.a, f.b, f.normal, e.b);
  }
  const Vec3 q = unit(p);
  const Vec3 mq = -1.0 * q;
  return (on_arc(e.a, e.b, e.normal, q) && on_arc(f.a, f.b, f.normal, q)) ||
         (on_arc(e.a, e.b, e.normal, mq) && on_arc(f.a, f.b, f.normal, mq));
}

// Consecutive edges e (into v) and f (out of v) that fold back onto each
// other.
bool folds_back(const PolygonEdge& e, const PolygonEdge& f) {
  return norm(cross(e.normal, f.normal)) < 1e-15 && dot(e.normal, f.normal) < 0.0;
}

double turning_angle(const PolygonEdge& in, const PolygonEdge& out) {
  const Vec3 n1 = in.axb, n2 = out.axb;
  return std::atan2(dot(cross(n1, n2), in.b), dot(n1, n2));
}

bool in_left_part(const PreparedPolygon& p, Vec3 x) {
  double sum = 0.0;
  for (const PolygonEdge& e : p.edges) {
    const double num = -dot(x, e.axb);
    const double den = 1.0 - dot(x, e.a) - dot(x, e.b) + e.ab;
    sum += 2.0 * std::atan2(num, den);
  }
  return sum < p.area_left - TWO_PI;
}

// The first two components of a point of an edge, in place of its right
// ascension.
struct Direction {
  double x, y;
};

// A piece of an edge within a ring: from t0 to t1 along the edge, and where
// it starts: its right ascension r0 when known, else the direction of it
// (r0 then NaN).
struct EdgePiece {
  double t0, t1, r0;
  Direction start;
};

constexpr double NOT_KNOWN = std::numeric_limits<double>::quiet_NaN();

// Pieces of the edge within z_lo..z_hi: their cells in cells (none in a
// polar ring, where only whether the ring is met counts: a placeholder) and
// where they lie along the edge in pieces.
//
// Notes:
// 1) A piece ends at a vertex (t at most 0, or at least theta) or where the
//    edge's z is z_hi or z_lo: at t = phi +- b (less whole turns), b =
//    acos(x), x = z / R. There the point cos t a + sin t c comes without a
//    sine or cosine of t: cos b = x, sin b = sqrt((1 - x)(1 + x)) (accurate
//    also near a tangent), and phi's by a.z / R, c.z / R.
// 2) The cells from the ends' directions (arc_cells.h); from their right
//    ascensions (ra_degrees_of of edge_point) where those cannot tell.
void add_pieces(const PolygonEdge& e, const RowZone& z, bool polar, std::vector<CellSpan>& cells,
                std::vector<EdgePiece>& pieces) {
  if (e.z_max < z.z_lo || e.z_min > z.z_hi) return;
  const auto ra_at = [&](double t) {
    if (t <= 0.0) return e.ra_a;
    if (t >= e.theta) return e.ra_b;
    return ra_degrees_of(edge_point(e, t));
  };
  // The point at t, from the cosine and sine of t - phi (note 1).
  const auto direction_at = [&](double t, double cu, double su) {
    if (t <= 0.0) return Direction{e.a.x, e.a.y};
    if (t >= e.theta) return Direction{e.b.x, e.b.y};
    const double ct = cu * e.cos_phi - su * e.sin_phi, st = su * e.cos_phi + cu * e.sin_phi;
    return Direction{ct * e.a.x + st * e.c.x, ct * e.a.y + st * e.c.y};
  };
  const auto add = [&](double t0, double t1, Direction p0, Direction p1) {
    if (polar) {
      if (cells.empty()) cells.push_back({0, 0});
      pieces.push_back(EdgePiece{t0, t1, 0.0, p0});
      return;
    }
    if (add_arc_cells(p0.x, p0.y, p1.x, p1.y, cells)) {
      pieces.push_back(EdgePiece{t0, t1, t0 <= 0.0 ? e.ra_a : NOT_KNOWN, p0});
      return;
    }
    const double r0 = ra_at(t0);
    const double r1 = ra_at(t1);
    double d = r1 - r0;
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    add_span_cells(d >= 0 ? RaSpan{r0, r0 + d} : RaSpan{r0 + d, r0}, cells);
    pieces.push_back(EdgePiece{t0, t1, r0, p0});
  };
  if (e.z_min >= z.z_lo && e.z_max <= z.z_hi) {
    add(0.0, e.theta, Direction{e.a.x, e.a.y}, Direction{e.b.x, e.b.y});
    return;
  }
  const double x_hi = std::clamp(z.z_hi / e.R, -1.0, 1.0);
  const double x_lo = std::clamp(z.z_lo / e.R, -1.0, 1.0);
  const double b_hi = std::acos(x_hi);
  const double b_lo = std::acos(x_lo);
  const double s_hi = std::sqrt((1.0 - x_hi) * (1.0 + x_hi));
  const double s_lo = std::sqrt((1.0 - x_lo) * (1.0 + x_lo));
  // t - phi at each end of the pieces: its value, cosine and sine.
  struct Angle {
    double u, c, s;
  };
  const Angle us[2][2] = {{{b_hi, x_hi, s_hi}, {b_lo, x_lo, s_lo}},
                          {{-b_lo, x_lo, -s_lo}, {-b_hi, x_hi, -s_hi}}};
  for (const auto& u : us) {
    for (int k = -1; k <= 1; ++k) {
      const double t0 = std::max(0.0, u[0].u + e.phi + k * TWO_PI);
      const double t1 = std::min(e.theta, u[1].u + e.phi + k * TWO_PI);
      if (t0 <= t1) add(t0, t1, direction_at(t0, u[0].c, u[0].s), direction_at(t1, u[1].c, u[1].s));
    }
  }
}

// An edge that meets a ring, and its pieces there.
struct RowEdge {
  const PolygonEdge* e;
  std::size_t first_piece, end_piece;
};

// Where the edge crosses the parallel of z_mid, as right ascensions (note
// 4): for a crossing within one of the edge's pieces, the right ascension
// of the piece's start.
void add_crossings(const RowEdge& re, const std::vector<EdgePiece>& pieces, double z_mid,
                   std::vector<double>& crossings) {
  const PolygonEdge& e = *re.e;
  if (e.z_max < z_mid || e.z_min > z_mid) return;
  const auto ra_at = [&](double t) {
    for (std::size_t i = re.first_piece; i < re.end_piece; ++i) {
      const EdgePiece& q = pieces[i];
      if (q.t0 <= t && t <= q.t1)
        return std::isnan(q.r0) ? rough_ra_degrees(q.start.x, q.start.y) : q.r0;
    }
    return ra_degrees_of(edge_point(e, t));
  };
  const bool above_a = e.a.z >= z_mid, above_b = e.b.z >= z_mid;
  const double beta = e.R > 0.0 ? std::acos(std::clamp(z_mid / e.R, -1.0, 1.0)) : 0.0;
  double found[2];
  int n = 0;
  for (const double u : {beta, -beta}) {
    const double t = within_turn(e.phi + u);
    if (t <= e.theta && n < 2) found[n++] = t;
  }
  if (above_a != above_b) {
    if (n == 0) found[n++] = std::fabs(e.a.z - z_mid) < std::fabs(e.b.z - z_mid) ? 0.0 : e.theta;
    crossings.push_back(ra_at(found[0]));
  } else if (n == 2) {
    crossings.push_back(ra_at(found[0]));
    crossings.push_back(ra_at(found[1]));
  }
}

// The side of the position whose right ascension has the direction (x, y)
// (any positive multiple of its cosine and sine) and whose z is the sine of
// its declination (off the boundary), from the north pole's (note 5).
bool side_from_pole(const PreparedPolygon& p, double x, double y, double z) {
  const Vec3 h{x, y, 0.0}, m{-y, x, 0.0};
  bool inside = p.north_inside;
  for (const PolygonEdge& e : p.edges) {
    const double da = dot(e.a, m), db = dot(e.b, m);
    if ((da >= 0.0) == (db >= 0.0)) continue;
    // The crossing, on the chord from a to b (weights of one sign).
    const Vec3 q = db * e.a + (-da) * e.b;
    const double s = db - da;
    const Vec3 qs = s > 0 ? q : -1.0 * q;
    if (dot(qs, h) > 0.0 && qs.z > z * norm(qs)) inside = !inside;
  }
  return inside;
}

// With this many edges or fewer, each run's side is worked out from the
// pole's (note 5) rather than from the crossings of the ring (note 4): fewer
// operations than the crossings' right ascensions, and the same sides.
constexpr std::size_t FEW_EDGES = 8;

struct PolygonRuns final : RunTest {
  const PreparedPolygon& p;
  const RowZone& zone;
  const std::vector<RowEdge>& ring_edges;  // the edges that meet the ring
  const std::vector<EdgePiece>& pieces;    // their pieces
  std::vector<double>& crossings;          // sorted, once worked out
  bool have_ref = false;
  bool have_crossings = false;
  double ref_ra = 0;
  bool ref_inside = false;

  PolygonRuns(const PreparedPolygon& pp, const RowZone& z, const std::vector<RowEdge>& edges,
              const std::vector<EdgePiece>& ps, std::vector<double>& c)
      : p(pp), zone(z), ring_edges(edges), pieces(ps), crossings(c) {}

  bool inside(const RunMiddle& m) override {
    if (p.pole_clear && p.edges.size() <= FEW_EDGES) return side_from_pole(p, m.x, m.y, zone.mid.s);
    const double ra = m.ra;
    if (!have_ref) {
      have_ref = true;
      ref_ra = ra;
      ref_inside = p.pole_clear ? side_from_pole(p, m.x, m.y, zone.mid.s)
                                : polygon_contains(p, unit_of_degrees(ra, zone.dec_mid));
      return ref_inside;
    }
    if (!have_crossings) {
      have_crossings = true;
      crossings.clear();
      for (const RowEdge& e : ring_edges) add_crossings(e, pieces, zone.mid.s, crossings);
      std::sort(crossings.begin(), crossings.end());
    }
    const auto below = [&](double x) {
      return std::upper_bound(crossings.begin(), crossings.end(), x) - crossings.begin();
    };
    const auto between =
        ra >= ref_ra ? below(ra) - below(ref_ra)
                     : static_cast<std::ptrdiff_t>(crossings.size()) - (below(ref_ra) - below(ra));
    return ref_inside != ((between & 1) != 0);
  }
};

}  // namespace

RegionError prepare_polygon(std::span<const double> ra, std::span<const double> dec,
                            bool complement, PreparedPolygon& out, int& edge_a, int& edge_b) {
  if (ra.size() != dec.size()) return RegionError::sizes_differ;
  for (std::size_t i = 0; i < ra.size(); ++i)
    if (!is_number(ra[i]) || !is_number(dec[i])) return RegionError::not_a_number;
  for (std::size_t i = 0; i < ra.size(); ++i)
    if (!ra_in_range(ra[i])) return RegionError::ra_outside;
  for (std::size_t i = 0; i < ra.size(); ++i)
    if (!dec_in_range(dec[i])) return RegionError::dec_outside;

  // The distinct vertices, each with its index as given.
  std::vector<Vec3> v;
  std::vector<int> index;
  v.reserve(ra.size());
  index.reserve(ra.size());
  for (std::size_t i = 0; i < ra.size(); ++i) {
    const Vec3 p = unit_of_degrees(ra[i], dec[i]);
    if (!v.empty() && norm(cross(v.back(), p)) <= SAME_VERTEX && dot(v.back(), p) > 0) continue;
    v.push_back(p);
    index.push_back(static_cast<int>(i));
  }
  while (v.size() > 1 && norm(cross(v.back(), v.front())) <= SAME_VERTEX &&
         dot(v.back(), v.front()) > 0) {
    v.pop_back();
    index.pop_back();
  }
  if (v.size() < 3) return RegionError::too_few_vertices;
  const std::size_t n = v.size();
  out.edges.clear();
  out.edges.reserve(n);
  // Each vertex's right ascension, shared by its two edges.
  const double ra_first = ra_degrees_of(v[0]);
  double ra_a = ra_first;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 a = v[i], b = v[(i + 1) % n];
    if (dot(a, b) < 0 && norm(cross(a, b)) <= OPPOSITE) {
      edge_a = index[i];
      edge_b = index[(i + 1) % n];
      return RegionError::antipodal_vertices;
    }
    const double ra_b = i + 1 < n ? ra_degrees_of(b) : ra_first;
    out.edges.push_back(make_edge(a, b, ra_a, ra_b));
    ra_a = ra_b;
  }
  // A simple boundary: no two edges meet but consecutive ones at their
  // common vertex. The pairs whose declinations overlap, in order of their
  // lowest points; the first pair in the order of the edges is named.
  for (std::size_t i = 0; i < n; ++i) {
    if (folds_back(out.edges[i], out.edges[(i + 1) % n])) {
      edge_a = index[i];
      edge_b = index[(i + 1) % n];
      return RegionError::edges_cross;
    }
  }
  std::vector<std::size_t>& order = out.by_z_min;
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return out.edges[x].z_min < out.edges[y].z_min; });
  std::size_t best_i = n, best_j = n;
  for (std::size_t k = 0; k < n; ++k) {
    const PolygonEdge& e = out.edges[order[k]];
    for (std::size_t l = k + 1; l < n && out.edges[order[l]].z_min <= e.z_max; ++l) {
      const std::size_t i = std::min(order[k], order[l]), j = std::max(order[k], order[l]);
      if (j == i + 1 || (i == 0 && j == n - 1)) continue;
      if ((i < best_i || (i == best_i && j < best_j)) && edges_meet(out.edges[i], out.edges[j])) {
        best_i = i;
        best_j = j;
      }
    }
  }
  if (best_i < n) {
    edge_a = index[best_i];
    edge_b = index[best_j];
    return RegionError::edges_cross;
  }
  double turning = 0.0;
  double z_min = 1.0, z_max = -1.0;
  for (std::size_t i = 0; i < n; ++i) {
    turning += turning_angle(out.edges[i], out.edges[(i + 1) % n]);
    z_min = std::min(z_min, out.edges[i].z_min);
    z_max = std::max(z_max, out.edges[i].z_max);
  }
  out.area_left = TWO_PI - turning;
  out.flip = (out.area_left > TWO_PI) != complement;
  out.dec_min = std::asin(std::clamp(z_min, -1.0, 1.0)) / RADIANS_PER_DEGREE;
  out.dec_max = std::asin(std::clamp(z_max, -1.0, 1.0)) / RADIANS_PER_DEGREE;
  out.pole_clear = z_max < 1.0 - 1e-15;
  out.north_inside = polygon_contains(out, Vec3{0, 0, 1});
  return RegionError::none;
}

bool polygon_contains(const PreparedPolygon& p, Vec3 x) { return in_left_part(p, x) != p.flip; }

void polygon_tiles(const PreparedPolygon& p, bool coverage, std::vector<TileRange>& out) {
  int first = 0, last = 0;
  rings_of_declinations(p.dec_min, p.dec_max, first, last);
  const auto south_inside = [&] {
    return p.pole_clear ? side_from_pole(p, 1.0, 0.0, sin_cos_degrees(-90.0).s)
                        : polygon_contains(p, Vec3{0, 0, -1});
  };
  add_whole_rings(0, first - 1, first > 0 && south_inside(), coverage, out);
  const std::size_t n = p.edges.size();
  std::vector<EdgePiece> pieces;
  std::vector<double> crossings;
  std::vector<CellSpan> cells;
  std::vector<RowEdge> ring_edges;  // edges met by this ring or above it
  pieces.reserve(2 * n);
  cells.reserve(4 * n);
  ring_edges.reserve(n);
  std::size_t next = 0;  // edges by their lowest points: those not yet met
  for (int r = first; r <= last; ++r) {
    const RowZone& z = ring_zone(r);
    // The edges that meet the ring: in once their lowest point is below
    // the ring's top, out once their highest is below its bottom (which
    // only rises from ring to ring).
    for (; next < n && p.edges[p.by_z_min[next]].z_min <= z.z_hi; ++next)
      ring_edges.push_back(RowEdge{&p.edges[p.by_z_min[next]], 0, 0});
    ring_edges.erase(std::remove_if(ring_edges.begin(), ring_edges.end(),
                                    [&](const RowEdge& e) { return e.e->z_max < z.z_lo; }),
                     ring_edges.end());
    const bool polar = ring_is_polar(r);
    cells.clear();
    pieces.clear();
    for (RowEdge& e : ring_edges) {
      e.first_piece = pieces.size();
      add_pieces(*e.e, z, polar, cells, pieces);
      e.end_piece = pieces.size();
    }
    PolygonRuns runs(p, z, ring_edges, pieces, crossings);
    add_cut_cells(r, cells, runs, coverage, out);
  }
  add_whole_rings(
      last + 1, RINGS - 1,
      last < RINGS - 1 && (p.pole_clear ? p.north_inside : polygon_contains(p, Vec3{0, 0, 1})),
      coverage, out);
}

}  // namespace tiles
