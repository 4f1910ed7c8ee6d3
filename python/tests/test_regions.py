"""Boxes, cones and neighbours: the files `molvard` gives, bit for bit,
and refused regions."""

import math

import numpy as np
import pytest

import molvard
from conftest import molvard_lines

CONES = [
    # (ra, dec, radius): ordinary, across right ascension 0 and 360
    (10.0, 45.0, 1.0),
    (0.0, 0.0, 0.75),
    (359.9, -30.0, 2.0),
    (360.0, 12.5, 0.5),
    # centres on band and cell edges, the quirk cells
    (3.25, 81.5, 0.3),
    (90.25, -0.0, 0.25),
    # over a pole and into the polar cap
    (45.0, 89.5, 2.0),
    (200.0, -87.9, 0.4),
    # a radius of 0, of 90 and more, of 180 (the whole store)
    (123.4, -56.7, 0.0),
    (10.0, 20.0, 90.0),
    (300.0, -5.0, 135.0),
    (0.0, 90.0, 180.0),
]


@pytest.mark.parametrize("ra, dec, radius", CONES)
def test_cone_is_molvards(ra, dec, radius):
    lines = molvard_lines("cone", repr(ra), repr(dec), repr(radius), "--coverage")
    expected = np.array([line.rsplit(" ", 1)[0] for line in lines])
    expected_full = np.array([line.endswith(" full") for line in lines])
    paths, full = molvard.cone(ra, dec, radius, coverage=True)
    assert np.array_equal(paths, expected)
    assert np.array_equal(full, expected_full)
    ids = molvard.cone(ra, dec, radius, ids=True)
    assert ids.dtype == np.int64 and np.all(np.diff(ids) > 0)
    assert np.array_equal(molvard.ids_to_paths(ids), expected)


def test_cone_misses_no_position_within_its_radius(rng):
    # Positions drawn inside each cone (by great-circle distance) all fall
    # in files the cone gives.
    for ra, dec, radius in CONES[:9]:
        n = 4000
        r = np.radians(radius) * np.sqrt(rng.uniform(0, 1, n))
        theta = rng.uniform(0, 2 * math.pi, n)
        d = math.radians(dec)
        sin_dec = np.sin(d) * np.cos(r) + np.cos(d) * np.sin(r) * np.cos(theta)
        dec2 = np.degrees(np.arcsin(np.clip(sin_dec, -1, 1)))
        dra = np.arctan2(np.sin(theta) * np.sin(r) * np.cos(d), np.cos(r) - np.sin(d) * sin_dec)
        ra2 = (ra + np.degrees(dra)) % 360.0
        ids = molvard.radec_to_ids(ra2, np.clip(dec2, -90, 90))
        assert np.all(np.isin(ids, molvard.cone(ra, dec, radius, ids=True)))


BOXES = [
    (10.0, 11.0, 45.0, 46.0),
    # across right ascension 0, to the end of the turn, the whole turn
    (359.0, 1.0, -1.0, 1.0),
    (350.0, 360.0, -10.0, -9.5),
    (0.0, 360.0, 87.5, 90.0),
    # edges of the quirk cells, a box of one point
    (3.25, 3.25, 81.5, 81.5),
    (0.0, 0.0, -0.0, -0.0),
    (100.0, 100.5, -90.0, -88.0),
]


@pytest.mark.parametrize("box", BOXES)
def test_box_is_molvards(box):
    lines = molvard_lines("box", *map(repr, box), "--coverage")
    paths, full = molvard.box(*box, coverage=True)
    assert np.array_equal(paths, [line.rsplit(" ", 1)[0] for line in lines])
    assert np.array_equal(full, [line.endswith(" full") for line in lines])
    assert np.array_equal(molvard.ids_to_paths(molvard.box(*box, ids=True)), paths)


@pytest.mark.parametrize(
    "path, margin",
    [
        ("G:\\MOLVARD\\N45.50\\10.25N45.50.RADX", 0.0),
        # across right ascension 0 and across the equator
        ("G:\\MOLVARD\\N0.00\\0.00N0.00.RADX", 0.0),
        ("G:\\MOLVARD\\S0.00\\359.75S0.00.RADX", 0.0),
        # into the polar cap, and the polar file whose neighbours are a band
        ("G:\\MOLVARD\\N87.75\\100.00N87.75.RADX", 0.0),
        ("G:\\MOLVARD\\poles\\N88.00.RADX", 0.0),
        # a margin of a cross-match radius, and a large one
        ("G:\\MOLVARD\\S30.25\\200.50S30.25.RADX", 0.01),
        ("G:\\MOLVARD\\N60.00\\0.25N60.00.RADX", 3.0),
    ],
)
def test_neighbours_are_molvards(path, margin):
    expected = molvard_lines("neighbours", path, "--margin", repr(margin))
    assert np.array_equal(molvard.neighbours(path, margin=margin), expected)
    found = molvard.neighbours(int(molvard.paths_to_ids([path])[0]), margin=margin, ids=True)
    assert np.array_equal(molvard.ids_to_paths(found), expected)


def test_ids_names_and_bounds_are_molvards(rng):
    ids = np.concatenate([[0, 4, 5, molvard.STORE_SIZE - 1], rng.integers(0, molvard.STORE_SIZE, 200)])
    names = molvard_lines("name", *ids)
    assert np.array_equal(molvard.ids_to_paths(ids), names)
    assert np.array_equal(molvard.paths_to_ids(names), np.array(molvard_lines("id", *names), dtype=np.int64))
    bounds = np.array([line.split() for line in molvard_lines("bounds", *names)], dtype=np.float64)
    assert np.array_equal(molvard.bounds(names), bounds)


@pytest.mark.parametrize(
    "call, reason",
    [
        (lambda: molvard.cone(10.0, 20.0, -1.0), "radius outside"),
        (lambda: molvard.cone(10.0, 20.0, 180.5), "radius outside"),
        (lambda: molvard.cone(10.0, 20.0, float("nan")), "not a finite number"),
        (lambda: molvard.cone(361.0, 20.0, 1.0), "right ascension outside"),
        (lambda: molvard.cone(10.0, 90.5, 1.0), "declination outside"),
        (lambda: molvard.box(10.0, 11.0, 5.0, 4.0), "DEC_MIN"),
        (lambda: molvard.box(-1.0, 11.0, 4.0, 5.0), "right ascension outside"),
        (lambda: molvard.neighbours(molvard.STORE_SIZE), "not a file of the store"),
        (lambda: molvard.neighbours("G:\\MOLVARD\\N45.50", margin=1.0), "not a file of the store"),
        (lambda: molvard.neighbours(0, margin=181.0), "outside"),
    ],
)
def test_refused_regions(call, reason):
    with pytest.raises(ValueError, match=reason):
        call()


def test_angles_of_regions_in_other_units():
    u = pytest.importorskip("astropy.units")
    from astropy.coordinates import SkyCoord

    expected = molvard.cone(10.0, 45.0, 1.0, ids=True)
    centre = SkyCoord(10.0 * u.deg, 45.0 * u.deg)
    assert np.array_equal(molvard.cone(centre, 60 * u.arcmin, ids=True), expected)
    assert np.array_equal(molvard.cone(10.0 * u.deg, 45.0, 1.0, ids=True), expected)
    with pytest.raises(ValueError, match="radius must be an angle"):
        molvard.cone(centre, 1.0 * u.s)
