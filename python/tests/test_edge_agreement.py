"""A row on a region's edge goes the same way in every front end: `molvard
select` (each shape, and the same shape as a DS9 file), `molvard.select`,
the region's own inside test (`molvard.region`'s shapes), and for a cone
the distance (`molvard select --distance`, `molvard xmatch`,
`molvard.xmatch`, the core's separation). The rows are on and within 1e-12
degrees of each shape's boundary, so that the last bits of the inside test
decide them."""

import numpy as np
import pytest

import molvard
from molvard import _molvard as core

from conftest import molvard_lines

NEAR = [-1e-12, -3e-13, -1e-13, 0.0, 1e-13, 3e-13, 1e-12]


def _offset(ra, dec, bearing, distance):
    """The position DISTANCE degrees from (RA, DEC) along BEARING (degrees
    east of north), by the direct formula in long double, rounded to
    double."""
    r = np.pi / np.longdouble(180)
    d1, a1 = np.longdouble(dec) * r, np.longdouble(ra) * r
    t, s = np.asarray(bearing, np.longdouble) * r, np.asarray(distance, np.longdouble) * r
    d2 = np.arcsin(np.sin(d1) * np.cos(s) + np.cos(d1) * np.sin(s) * np.cos(t))
    a2 = a1 + np.arctan2(np.sin(t) * np.sin(s) * np.cos(d1), np.cos(s) - np.sin(d1) * np.sin(d2))
    return (np.asarray(a2 / r, np.float64) % 360.0), np.asarray(d2 / r, np.float64)


def _cone_edge(ra, dec, radius, n=400, seed=1):
    rng = np.random.default_rng(seed)
    bearing = rng.uniform(0, 360, n)
    distance = radius + rng.choice(NEAR, n)
    return _offset(ra, dec, bearing, distance)


def _box_edge(ra_min, ra_max, dec_min, dec_max, n=400, seed=2):
    rng = np.random.default_rng(seed)
    side = rng.integers(0, 4, n)
    along_ra = rng.uniform(ra_min, ra_max if ra_max > ra_min else ra_max + 360, n) % 360
    along_dec = rng.uniform(dec_min, dec_max, n)
    near = rng.choice(NEAR, n)
    ra = np.where(side == 0, ra_min + near, np.where(side == 1, ra_max + near, along_ra)) % 360
    dec = np.where(side == 2, dec_min + near, np.where(side == 3, dec_max + near, along_dec))
    # Exactly on the bounds too.
    ra[:8], dec[:8] = ra_min, np.linspace(dec_min, dec_max, 8)
    return ra, dec


def _polygon_edge(ra, dec, n=400, seed=3):
    """Points on the great-circle edges of a polygon, moved by up to 1e-12
    degrees across them."""
    rng = np.random.default_rng(seed)
    ra, dec = np.asarray(ra, float), np.asarray(dec, float)
    k = len(ra)
    v = np.stack([np.cos(np.radians(dec)) * np.cos(np.radians(ra)),
                  np.cos(np.radians(dec)) * np.sin(np.radians(ra)), np.sin(np.radians(dec))], -1)
    edge = rng.integers(0, k, n)
    t = rng.uniform(0, 1, n)
    a, b = v[edge], v[(edge + 1) % k]
    p = a * (1 - t)[:, None] + b * t[:, None]
    normal = np.cross(a, b)
    normal /= np.linalg.norm(normal, axis=1)[:, None]
    p += normal * np.radians(rng.choice(NEAR, n))[:, None]
    p /= np.linalg.norm(p, axis=1)[:, None]
    return np.degrees(np.arctan2(p[:, 1], p[:, 0])) % 360, np.degrees(np.arcsin(p[:, 2]))


def _ellipse_edge(ra, dec, a, b, pa, n=400, seed=4):
    """Points on the ellipse drawn in the plane tangent at its centre (the
    shape's definition), moved by up to 1e-12 degrees outwards or in."""
    rng = np.random.default_rng(seed)
    t = rng.uniform(0, 2 * np.pi, n)
    scale = 1 + rng.choice(NEAR, n) / min(a, b)
    xi, eta = np.tan(np.radians(a)) * np.cos(t) * scale, np.tan(np.radians(b)) * np.sin(t) * scale
    c = np.array([np.cos(np.radians(dec)) * np.cos(np.radians(ra)),
                  np.cos(np.radians(dec)) * np.sin(np.radians(ra)), np.sin(np.radians(dec))])
    north = np.array([-np.sin(np.radians(dec)) * np.cos(np.radians(ra)),
                      -np.sin(np.radians(dec)) * np.sin(np.radians(ra)), np.cos(np.radians(dec))])
    east = np.array([-np.sin(np.radians(ra)), np.cos(np.radians(ra)), 0.0])
    p_ = np.radians(pa)
    u = np.cos(p_) * north + np.sin(p_) * east
    w = np.cos(p_ + np.pi / 2) * north + np.sin(p_ + np.pi / 2) * east
    p = c + xi[:, None] * u + eta[:, None] * w
    p /= np.linalg.norm(p, axis=1)[:, None]
    return np.degrees(np.arctan2(p[:, 1], p[:, 0])) % 360, np.degrees(np.arcsin(p[:, 2]))


CONES = [(10.0, 45.0, 0.5), (0.0, 0.0, 0.5), (359.9, -30.0, 0.25), (120.0, 89.8, 0.5)]
BOX = (359.5, 0.75, -0.5, 0.25)
POLYGON = ([10.0, 11.0, 10.6], [20.0, 20.2, 21.0])
ELLIPSE = (200.0, -45.0, 0.6, 0.3, 30.0)


@pytest.fixture(scope="module")
def edge_store(tmp_path_factory):
    parts = [_cone_edge(*c, seed=i) for i, c in enumerate(CONES)]
    parts += [_box_edge(*BOX), _polygon_edge(*POLYGON), _ellipse_edge(*ELLIPSE)]
    ra = np.concatenate([p[0] for p in parts])
    dec = np.concatenate([p[1] for p in parts])
    keep = (ra >= 0) & (ra < 360) & (np.abs(dec) <= 90)
    ra, dec = ra[keep], dec[keep]
    directory = tmp_path_factory.mktemp("edges")
    catalogue = directory / "edges.csv"
    with open(catalogue, "w") as f:
        f.write("id,ra,dec\n")
        for i, (r, d) in enumerate(zip(ra, dec)):
            f.write(f"{i},{float(r)!r},{float(d)!r}\n")
    store = directory / "store"
    molvard.partition(store, str(catalogue))
    return store, ra, dec, directory


def _ids(lines):
    return sorted(int(line.split(",")[0]) for line in lines[1:])


def _shapes(kind, values):
    if kind == "polygon":
        return [("polygon", np.asarray(values[0], float), np.asarray(values[1], float), False)]
    return [(kind, *map(float, values), False)]


def _command(kind, values):
    if kind == "polygon":
        return ["polygon"] + [v for pair in zip(*values) for v in pair]
    return [kind, *values]


def _ds9(kind, values):
    if kind == "cone":
        return "fk5\ncircle({},{},{}d)\n".format(*values)
    if kind == "polygon":
        return "fk5\npolygon({})\n".format(",".join(str(v) for p in zip(*values) for v in p))
    if kind == "ellipse":
        ra, dec, a, b, pa = values
        # DS9's first axis lies along the longitude axis turned by its angle
        # towards north: at position angle angle + 90.
        return f"fk5\nellipse({ra},{dec},{a}d,{b}d,{pa - 90})\n"
    return None


REGIONS = [("cone", c) for c in CONES] + [
    ("box", BOX), ("polygon", POLYGON), ("ellipse", ELLIPSE)]


@pytest.mark.parametrize("kind, values", REGIONS)
def test_every_front_end_takes_the_same_rows(edge_store, kind, values):
    store, ra, dec, directory = edge_store
    inside = core.shapes_contain(_shapes(kind, values), ra, dec)
    want = sorted(np.flatnonzero(inside).tolist())
    # Rows on both sides of the edge, so that the table decides something.
    near = np.count_nonzero(core.shapes_contain(_shapes(kind, values), ra, dec))
    assert 0 < near < len(ra)
    command = molvard_lines("select", store, *_command(kind, values))
    assert _ids(command) == want
    region = (kind, *values) if kind != "polygon" else ("polygon", *values)
    assert sorted(molvard.select(store, region).id.tolist()) == want
    text = _ds9(kind, values)
    if text is not None:
        ds9 = directory / f"{kind}.reg"
        ds9.write_text(text)
        assert _ids(molvard_lines("select", store, "region", ds9)) == want
        assert sorted(molvard.select(store, str(ds9)).id.tolist()) == want


@pytest.mark.parametrize("cone", CONES)
def test_a_cone_is_its_distance_in_every_front_end(edge_store, cone):
    store, ra, dec, directory = edge_store
    c_ra, c_dec, radius = cone
    separation = core.separation(np.full(len(ra), c_ra), np.full(len(ra), c_dec), ra, dec)
    want = sorted(np.flatnonzero(separation <= radius).tolist())
    # select --distance: the distance is the one a row is inside by.
    lines = molvard_lines("select", store, "cone", *cone, "--distance")
    assert _ids(lines) == want
    for line in lines[1:]:
        i, _, _, distance = line.split(",")
        assert float(distance) == separation[int(i)]
    # The cross-match of the centre with every store row within the radius
    # (radius in arcseconds: radius * 3600 / 3600 is the radius exactly).
    left = directory / "centre.csv"
    left.write_text(f"name,ra,dec\ncentre,{c_ra!r},{c_dec!r}\n")
    lines = molvard_lines("xmatch", store, left, "--radius", radius * 3600, "--all")
    found = sorted(int(line.split(",")[3]) for line in lines[1:])
    assert found == want
    for line in lines[1:]:
        fields = line.split(",")
        assert float(fields[-1]) == separation[int(fields[3])] * 3600
    got = molvard.xmatch([c_ra], [c_dec], store, radius * 3600, all=True, dtypes={"id": np.int64})
    assert sorted(got.id.tolist()) == want
    assert np.array_equal(got.separation_arcsec.to_numpy(), separation[got.id.to_numpy()] * 3600)
