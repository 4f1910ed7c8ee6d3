"""Positions to files: paths and tile ids bit for bit those of the console
(and of `molvard paths`), over random, boundary and quirk positions."""

import numpy as np
import pytest

import molvard
from conftest import console_paths, molvard_lines


def _in_store(ra, dec):
    return (ra >= 0) & (ra < 360) & (dec >= -90) & (dec <= 90)


def _around(values):
    """Each value and the doubles just below and above it."""
    v = np.asarray(values, dtype=np.float64)
    return np.concatenate([v, np.nextafter(v, -np.inf), np.nextafter(v, np.inf)])


@pytest.fixture(scope="module")
def positions(rng):
    n = 20000
    groups = []
    # Uniform over the sphere.
    groups.append((rng.uniform(0, 360, n), np.degrees(np.arcsin(rng.uniform(-1, 1, n)))))
    # Every right-ascension cell boundary and its neighbouring doubles.
    ra_edges = _around(np.arange(0, 1441) * 0.25)
    groups.append((ra_edges, rng.uniform(-87, 87, len(ra_edges))))
    # Every declination band boundary (polar thresholds too) and neighbours.
    dec_edges = _around(np.arange(-360, 361) * 0.25)
    groups.append((rng.uniform(0, 360, len(dec_edges)), dec_edges))
    # Outside the store but accepted by the console: right ascension not
    # reduced, declination beyond the poles, large values.
    groups.append((rng.uniform(-1000, 1000, 2000), rng.uniform(-200, 200, 2000)))
    groups.append((np.array([1e15, -1e15, 7.5e17, 1e-300, -5e-324]), np.array([1.0, -1, 45, 0, 0])))
    # Declinations around zero: -0 and the tiny negatives that still convert
    # to -0 are north.
    tiny = np.array([-0.0, 0.0, -5e-324, -4.45e-322, -4.5e-322, -1e-320, -1e-300, 5e-324])
    groups.append((np.full(len(tiny), 12.3), tiny))
    ra = np.concatenate([g[0] for g in groups])
    dec = np.concatenate([g[1] for g in groups])
    return ra, dec


def test_paths_are_the_consoles(positions):
    ra, dec = positions
    expected = console_paths(ra, dec)
    got = molvard.radec_to_paths(ra, dec)
    assert got.dtype.kind == "U"
    mismatch = np.flatnonzero(got != expected)
    assert len(mismatch) == 0, [(ra[i], dec[i], got[i], expected[i]) for i in mismatch[:5]]
    # One at a time, the same (a sample: the scalar path costs a call each).
    for i in range(0, len(ra), 97):
        assert molvard.radec_to_path(ra[i], dec[i]) == expected[i]


def test_tile_ids_name_the_consoles_file_or_mark_outside(positions):
    ra, dec = positions
    expected = console_paths(ra, dec)
    ids = molvard.radec_to_ids(ra, dec)
    assert ids.dtype == np.int64
    inside = _in_store(ra, dec)
    assert np.all(ids[~inside] == molvard.NOT_IN_STORE)
    assert np.all((ids[inside] >= 0) & (ids[inside] < molvard.STORE_SIZE))
    assert np.array_equal(molvard.ids_to_paths(ids[inside]), expected[inside])


# Quirks of the console's arithmetic, as the store documents them.
QUIRKS = [
    # (ra, dec, path): a right ascension of exactly 3.25 is in the cell 3.00
    (3.25, 10.0, "G:\\MOLVARD\\N10.00\\3.00N10.00.RADX"),
    # a declination of exactly 81.5 is in the band 81.25, -81.5 in S81.25
    (10.0, 81.5, "G:\\MOLVARD\\N81.25\\10.00N81.25.RADX"),
    (10.0, -81.5, "G:\\MOLVARD\\S81.25\\10.00S81.25.RADX"),
    # the greatest double below 360 is still in the cell 359.75
    (359.99999999999994, 10.0, "G:\\MOLVARD\\N10.00\\359.75N10.00.RADX"),
    # negative zero is north
    (10.0, -0.0, "G:\\MOLVARD\\N0.00\\10.00N0.00.RADX"),
    # the polar thresholds: 88 and 89 on the polar side
    (10.0, 88.0, "G:\\MOLVARD\\poles\\N88.00.RADX"),
    (10.0, -89.0, "G:\\MOLVARD\\poles\\S89.RADX"),
    (0.0, 90.0, "G:\\MOLVARD\\poles\\N89.RADX"),
]


@pytest.mark.parametrize("ra, dec, expected", QUIRKS)
def test_quirks(ra, dec, expected):
    assert molvard.radec_to_path(ra, dec) == expected
    assert molvard.radec_to_paths([ra], [dec])[0] == expected
    assert molvard.ids_to_paths(molvard.radec_to_ids(ra, dec)) == expected
    assert console_paths([ra], [dec])[0] == expected


def test_store_edges_of_tile_ids():
    ra = np.array([360.0, np.nextafter(360.0, 0), -0.0, -5e-324, 10.0, 10.0, 10.0])
    dec = np.array([0.0, 0.0, 0.0, 0.0, 90.0, np.nextafter(90.0, 100), -90.0])
    ids = molvard.radec_to_ids(ra, dec)
    # 360 is outside [0, 360); -0 is inside; the least negative double is
    # outside though the console's path names the cell 0.00.
    assert ids[0] == molvard.NOT_IN_STORE and ids[3] == molvard.NOT_IN_STORE
    assert ids[5] == molvard.NOT_IN_STORE
    assert list(molvard.ids_to_paths(ids[[1, 2, 4, 6]])) == [
        "G:\\MOLVARD\\N0.00\\359.75N0.00.RADX",
        "G:\\MOLVARD\\N0.00\\0.00N0.00.RADX",
        "G:\\MOLVARD\\poles\\N89.RADX",
        "G:\\MOLVARD\\poles\\S89.RADX",
    ]
    assert molvard.radec_to_path(-5e-324, 0.0) == "G:\\MOLVARD\\N0.00\\0.00N0.00.RADX"


def test_shapes_and_array_likes(rng):
    ra = rng.uniform(0, 360, (3, 4))
    dec = rng.uniform(-90, 90, (3, 4))
    ids = molvard.radec_to_ids(ra, dec)
    assert ids.shape == (3, 4)
    assert np.array_equal(ids.ravel(), molvard.radec_to_ids(ra.ravel(), dec.ravel()))
    assert molvard.radec_to_paths(ra, dec).shape == (3, 4)
    # Lists, float32 (widened exactly) and scalars.
    assert np.array_equal(molvard.radec_to_ids(list(ra[0]), list(dec[0])), ids[0])
    r32, d32 = ra[0].astype(np.float32), dec[0].astype(np.float32)
    assert np.array_equal(
        molvard.radec_to_ids(r32, d32), molvard.radec_to_ids(r32.astype(float), d32.astype(float))
    )
    # The shape of the input, always an array: 0-d for one position.
    one = molvard.radec_to_paths(10.3, 45.6)
    assert isinstance(one, np.ndarray) and one.shape == () and one.dtype.kind == "U"
    assert molvard.radec_to_ids(10.3, 45.6).shape == ()
    assert molvard.radec_to_ids(10.3, 45.6) == molvard.radec_to_ids([10.3], [45.6])[0]
    assert molvard.radec_to_ids([], []).shape == (0,)
    assert molvard.radec_to_paths([], []).shape == (0,)
    assert molvard.ids_to_paths(np.zeros((2, 0), dtype=int)).shape == (2, 0)
    assert molvard.paths_to_ids(molvard.ids_to_paths([[0, 1], [2, 3]])).shape == (2, 2)
    assert isinstance(molvard.radec_to_path(10.3, 45.6), str)


def test_layout_of_a_copy(rng):
    ra, dec = rng.uniform(0, 360, 500), rng.uniform(-90, 90, 500)
    default = molvard.radec_to_paths(ra, dec)
    copy = molvard.radec_to_paths(ra, dec, root="/srv/molvard", separator="/")
    expected = np.char.replace(np.char.replace(default, "G:\\MOLVARD", "/srv/molvard"), "\\", "/")
    assert np.array_equal(copy, expected)
    ids = molvard.radec_to_ids(ra, dec)
    assert np.array_equal(molvard.ids_to_paths(ids, root="/srv/molvard", separator="/"), copy)
    assert np.array_equal(molvard.paths_to_ids(copy, root="/srv/molvard", separator="/"), ids)


def test_astropy_angles_and_coordinates(rng):
    pytest.importorskip("astropy")
    import astropy.units as u
    from astropy.coordinates import SkyCoord

    ra, dec = rng.uniform(0, 360, 300), rng.uniform(-90, 90, 300)
    ids = molvard.radec_to_ids(ra, dec)
    # Angles converted to degrees by astropy: compared with the same degrees.
    q_ra, q_dec = (ra * u.deg).to(u.arcmin), (dec * u.deg).to(u.rad)
    assert np.array_equal(
        molvard.radec_to_ids(q_ra, q_dec), molvard.radec_to_ids(q_ra.to_value(u.deg), q_dec.to_value(u.deg))
    )
    coord = SkyCoord(ra * u.deg, dec * u.deg)
    assert np.array_equal(molvard.radec_to_ids(coord), ids)
    assert np.array_equal(molvard.radec_to_paths(coord), molvard.radec_to_paths(ra, dec))
    assert molvard.radec_to_path(coord[7]) == molvard.radec_to_path(ra[7], dec[7])
    # Another frame: its ICRS position.
    gal = coord.galactic
    icrs = gal.icrs
    assert np.array_equal(molvard.radec_to_ids(gal), molvard.radec_to_ids(icrs.ra.deg, icrs.dec.deg))


def test_paths_and_ids_are_those_of_molvard_paths(positions):
    ra, dec = positions
    typed = "".join(f"{float(r)!r} {float(d)!r}\n" for r, d in zip(ra, dec)).encode()
    assert np.array_equal(molvard.radec_to_paths(ra, dec), np.array(molvard_lines("paths", stdin=typed)))
    ids = np.array(molvard_lines("paths", "--ids", stdin=typed), dtype=np.int64)
    assert np.array_equal(molvard.radec_to_ids(ra, dec), ids)
    copy = molvard_lines("--root", "/srv/molvard", "--separator", "/", "paths", stdin=typed)
    assert np.array_equal(molvard.radec_to_paths(ra, dec, root="/srv/molvard", separator="/"), copy)
