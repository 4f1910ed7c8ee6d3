"""Polygons, ellipses and regions (astropy-regions sky regions, DS9
files): the files `molvard` gives, bit for bit, positions inside them, and
refusals that say why."""

import math

import numpy as np
import pytest

import molvard
from conftest import molvard_lines

POLYGONS = [
    # (ras, decs, complement)
    ([10.1, 10.9, 10.4], [20.1, 20.3, 20.95], False),
    ([359.2, 0.9, 0.1], [-1.3, -0.8, 0.7], False),  # across right ascension 0
    ([30, 33, 33, 31, 31, 30], [-10, -10, -9, -9, -6, -6], False),  # concave L
    ([0, 90, 180, 270], [86, 86.5, 86, 87], False),  # round the north pole
    ([10.1, 10.9, 10.4], [20.1, 20.3, 20.95], True),  # the rest of the sky
]


def _flat(ras, decs):
    return [repr(float(v)) for pair in zip(ras, decs) for v in pair]


@pytest.mark.parametrize("ras, decs, complement", POLYGONS)
def test_polygon_is_molvards(ras, decs, complement):
    extra = ["--complement"] if complement else []
    lines = molvard_lines("polygon", *_flat(ras, decs), "--coverage", *extra)
    expected = np.array([line.rsplit(" ", 1)[0] for line in lines])
    expected_full = np.array([line.endswith(" full") for line in lines])
    paths, full = molvard.polygon(ras, decs, complement=complement, coverage=True)
    assert np.array_equal(paths, expected)
    assert np.array_equal(full, expected_full)
    ids = molvard.polygon(np.array(ras), np.array(decs), complement=complement, ids=True)
    assert np.array_equal(molvard.names(ids), expected)


def test_ellipse_is_molvards_and_holds_its_positions(rng):
    for ra, dec, a, b, pa in [(150.3, 2.2, 0.7, 0.3, 35), (0.1, -20, 2, 1, 100), (45, 87, 4, 2.5, 10)]:
        lines = molvard_lines("ellipse", ra, dec, a, b, pa)
        ids = molvard.ellipse(ra, dec, a, b, pa, ids=True)
        assert np.array_equal(molvard.names(ids), np.array(lines))
        # Positions drawn inside, in the tangent plane, fall in its files.
        n = 3000
        psi = rng.uniform(0, 2 * math.pi, n)
        s = np.sqrt(rng.uniform(0, 1, n))
        r, d, p = map(math.radians, (ra, dec, pa))
        c = np.array([math.cos(d) * math.cos(r), math.cos(d) * math.sin(r), math.sin(d)])
        east = np.array([-math.sin(r), math.cos(r), 0.0])
        north = np.array([-math.sin(d) * math.cos(r), -math.sin(d) * math.sin(r), math.cos(d)])
        u = math.sin(p) * east + math.cos(p) * north
        w = math.cos(p) * east - math.sin(p) * north
        x = (c + (s * np.cos(psi))[:, None] * math.tan(math.radians(a)) * u
             + (s * np.sin(psi))[:, None] * math.tan(math.radians(b)) * w)
        x /= np.linalg.norm(x, axis=1, keepdims=True)
        pra = np.degrees(np.arctan2(x[:, 1], x[:, 0])) % 360.0
        pdec = np.degrees(np.arcsin(x[:, 2]))
        assert np.all(np.isin(molvard.tile_ids(pra, pdec), ids))


def test_refusals_say_why():
    with pytest.raises(ValueError, match="edges 1 and 3 cross"):
        molvard.polygon([10, 12, 12, 10], [10, 12, 10, 12])
    with pytest.raises(ValueError, match="fewer than 3 distinct vertices"):
        molvard.polygon([10, 11, 10], [10, 10, 10])
    with pytest.raises(ValueError, match="different lengths"):
        molvard.polygon([10, 11, 12], [10, 10])
    with pytest.raises(ValueError, match="size outside"):
        molvard.ellipse(10, 10, 95, 1, 0)
    with pytest.raises(TypeError):
        molvard.ellipse(10, 10, 1)


regions = pytest.importorskip("regions")
from astropy import units as u  # noqa: E402
from astropy.coordinates import SkyCoord  # noqa: E402

DS9_TEXT = """# Region file format: DS9 version 4.1
global color=green dashlist=8 3 width=1 font="helvetica 10 normal roman" select=1
fk5
circle(202.4696,47.1952,180") # color=red
ellipse(13:29:52.7,+47:11:43,180",72",30)
box(202.6,47.3,360",180",45)
polygon(202.2,47.0,202.3,47.0,202.25,47.1)
-circle(202.4696,47.1952,20")
"""


def test_sky_regions_are_the_ds9_shapes(tmp_path):
    # Each astropy-regions sky region gives what its DS9 line gives to
    # molvard region: the same angles, the same conventions.
    centre = SkyCoord(202.6 * u.deg, 47.3 * u.deg)
    cases = [
        (regions.CircleSkyRegion(centre, 0.3 * u.deg), "circle(202.6,47.3,0.3)"),
        (regions.EllipseSkyRegion(centre, 1.0 * u.deg, 0.4 * u.deg, 30 * u.deg),
         "ellipse(202.6,47.3,0.5,0.2,30)"),
        (regions.RectangleSkyRegion(centre, 1.0 * u.deg, 0.4 * u.deg, 45 * u.deg),
         "box(202.6,47.3,1,0.4,45)"),
        (regions.PolygonSkyRegion(SkyCoord([202.2, 202.3, 202.25], [47.0, 47.0, 47.1], unit="deg")),
         "polygon(202.2,47.0,202.3,47.0,202.25,47.1)"),
    ]
    for i, (sky, line) in enumerate(cases):
        f = tmp_path / f"r{i}.reg"
        f.write_text(f"fk5\n{line}\n")
        expected = np.array(molvard_lines("region", str(f)))
        assert np.array_equal(molvard.region(sky), expected), line
        assert np.array_equal(molvard.region(str(f)), expected), line
        # astropy-regions writes the region back in DS9's form: the same files.
        g = tmp_path / f"w{i}.reg"
        sky.write(str(g), format="ds9", overwrite=True)
        assert np.array_equal(molvard.region(g), expected), line


def test_a_ds9_file_with_an_excluded_shape(tmp_path):
    f = tmp_path / "m51.reg"
    f.write_text(DS9_TEXT)
    lines = molvard_lines("region", str(f), "--coverage")
    paths, full = molvard.region(f, coverage=True)
    assert np.array_equal(paths, np.array([line.rsplit(" ", 1)[0] for line in lines]))
    # The union as astropy-regions reads the file, less the excluded circle.
    read = regions.Regions.read(str(f), format="ds9")
    assert np.array_equal(molvard.region(read), paths)
    bad = tmp_path / "bad.reg"
    bad.write_text("fk5\ncircle(1,2,3)\nannulus(1,2,3,4)\n")
    with pytest.raises(ValueError, match=r"line 3: unsupported shape 'annulus'"):
        molvard.region(bad)
