"""Positions and regions given in other frames than ICRS, and missing
values of every kind numpy and pandas have: each converted, refused or
marked, never used as it stands."""

import numpy as np
import pandas as pd
import pytest

import molvard

coordinates = pytest.importorskip("astropy.coordinates")
u = pytest.importorskip("astropy.units")
regions = pytest.importorskip("regions")
# GCRS and CIRS need Earth orientation tables: the ones astropy ships, with
# no download (the tests run with no network).
pytest.importorskip("astropy.utils.iers").conf.auto_download = False


def _along(centre, pa_deg, distances_deg):
    """Positions (ICRS degrees) along position angle PA, in CENTRE's own
    frame, at the distances given."""
    points = centre.directional_offset_by(pa_deg * u.deg, np.asarray(distances_deg) * u.deg)
    icrs = points.icrs
    return icrs.ra.deg, icrs.dec.deg


@pytest.mark.parametrize(
    "make",
    [
        lambda c: regions.EllipseSkyRegion(c, width=4 * u.deg, height=0.5 * u.deg, angle=0 * u.deg),
        lambda c: regions.RectangleSkyRegion(c, width=4 * u.deg, height=0.5 * u.deg,
                                             angle=0 * u.deg),
        lambda c: regions.EllipseSkyRegion(c, width=4 * u.deg, height=0.5 * u.deg,
                                           angle=35 * u.deg),
    ],
)
def test_a_shape_in_galactic_keeps_its_angle_in_icrs(make):
    centre = coordinates.SkyCoord(l=30 * u.deg, b=10 * u.deg, frame="galactic")
    shape = make(centre)
    ids = set(molvard.region(shape, ids=True).tolist())
    # The width's axis: the longitude axis (towards the west on the sky, as
    # an image's x axis) turned anti-clockwise by the angle, towards
    # galactic north: position angle 270 + angle, the line of 90 + angle.
    pa = 90.0 + shape.angle.to_value(u.deg)
    ra, dec = _along(centre, pa, np.linspace(-1.95, 1.95, 79))
    assert set(molvard.radec_to_ids(ra, dec).tolist()) <= ids
    # Across the width, 1 degree out: outside, so the shape is not a disc.
    ra, dec = _along(centre, pa + 90, [-1.0, 1.0])
    assert not set(molvard.radec_to_ids(ra, dec).tolist()) & ids


@pytest.mark.parametrize(
    "frame",
    [
        dict(frame="fk4"),
        dict(frame="fk5", equinox="J1950"),
        dict(frame="gcrs"),
        dict(frame="cirs"),
        dict(frame="galactic"),
    ],
)
def test_skycoords_of_other_frames_are_converted_to_icrs(frame):
    rng = np.random.default_rng(3)
    ra, dec = rng.uniform(0, 360, 200), rng.uniform(-80, 80, 200)
    if frame["frame"] == "galactic":
        c = coordinates.SkyCoord(l=ra * u.deg, b=dec * u.deg, **frame)
    else:
        c = coordinates.SkyCoord(ra=ra * u.deg, dec=dec * u.deg, **frame)
    icrs = c.icrs
    assert np.array_equal(molvard.radec_to_ids(c), molvard.radec_to_ids(icrs.ra.deg, icrs.dec.deg))
    # And as a region: a polygon's vertices and a circle's centre.
    circle = regions.CircleSkyRegion(c[0], radius=0.3 * u.deg)
    got = molvard.region(circle, ids=True)
    want = molvard.cone(float(icrs[0].ra.deg), float(icrs[0].dec.deg), 0.3, ids=True)
    assert np.array_equal(got, want)


def test_icrs_and_fk5_j2000_are_taken_as_they_are():
    ra, dec = np.array([10.1, 200.2]), np.array([45.3, -60.4])
    for frame in ("icrs", "fk5"):
        c = coordinates.SkyCoord(ra=ra * u.deg, dec=dec * u.deg, frame=frame)
        assert np.array_equal(molvard.radec_to_ids(c), molvard.radec_to_ids(ra, dec))


@pytest.mark.parametrize(
    "ras, decs",
    [
        (np.ma.masked_all(3), np.ma.masked_all(3)),
        (np.ma.array([10.0, 11.0, 10.5], mask=[False, True, False]), [20.0, 20.0, 21.0]),
        (pd.array([10.0, 11.0, None], dtype="Float64"), [20.0, 20.0, 21.0]),
    ],
)
def test_masked_polygon_vertices_are_refused(ras, decs):
    with pytest.raises(ValueError, match=r"vertex \d \(counted from 1\): .* masked"):
        molvard.polygon(ras, decs)


def test_pandas_missing_values_are_marked_as_numpy_masks_are():
    ra = pd.Series([10.0, None, 200.0], dtype="Float64")
    dec = pd.Series([20.0, 5.0, pd.NA], dtype="Float64")
    ids = molvard.radec_to_ids(ra, dec, strict=False)
    plain = molvard.radec_to_ids([10.0], [20.0])
    assert ids.tolist() == [int(plain[0]), molvard.INVALID_POSITION, molvard.INVALID_POSITION]
    with pytest.raises(ValueError, match="position 1: masked"):
        molvard.radec_to_ids(ra, dec)
    # A nullable column with no missing value is read as its numbers.
    assert np.array_equal(
        molvard.radec_to_ids(pd.Series([10.0], dtype="Float64"), pd.Series([20.0], dtype="Float64")),
        plain)


def test_a_store_path_that_is_a_file_says_so(tmp_path):
    f = tmp_path / "cat.csv"
    f.write_text("ra,dec\n1,2\n")
    with pytest.raises(NotADirectoryError, match="is a file, not a store"):
        molvard.select(f, ("cone", 1.0, 2.0, 1.0))
    with pytest.raises(FileNotFoundError, match="no such directory"):
        molvard.select(tmp_path / "nope", ("cone", 1.0, 2.0, 1.0))
    with pytest.raises(molvard.StoreError, match="not a finished store"):
        molvard.select(tmp_path, ("cone", 1.0, 2.0, 1.0))
