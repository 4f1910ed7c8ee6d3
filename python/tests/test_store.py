"""Reading a store from Python: select of cones and boxes, and xmatch of
positions, against brute force over every row, on a small store made by
the engine's partition."""

import os

import numpy as np
import pandas as pd
import pytest

import molvard


@pytest.fixture(scope="module")
def store(tmp_path_factory):
    """A dense field across right ascension 0 and the equator, rows on cell
    edges and at a pole, duplicates, and outside rows."""
    rng = np.random.default_rng(11)
    n = 6000
    ra = np.concatenate([rng.uniform(-0.6, 0.6, n) % 360.0, [0.25, 0.5, 359.75, 3.25, 10.0, 10.0]])
    dec = np.concatenate([rng.uniform(-0.4, 0.4, n), [0.0, 0.25, -0.25, 81.5, 89.9, 89.9]])
    ra, dec = np.round(ra, 7), np.round(dec, 7)
    frame = pd.DataFrame(
        {
            "id": np.arange(len(ra), dtype=np.int64) + 2**60,
            "RA": [repr(float(v)) for v in ra],
            "Dec": [repr(float(v)) for v in dec],
            "name": ["NA" if i % 7 == 0 else f"s,{i}" for i in range(len(ra))],
        }
    )
    directory = tmp_path_factory.mktemp("store")
    ids = molvard.radec_to_ids(ra, dec)
    catalogue = directory / "catalogue.csv"
    frame.to_csv(catalogue, index=False, lineterminator="\n")
    directory = directory / "store"
    molvard.partition(directory, str(catalogue))
    return directory, frame, ra, dec, ids


def _great_circle(ra1, dec1, ra2, dec2):
    """Haversine in long double, degrees."""
    r = np.pi / np.longdouble(180)
    a1, d1 = np.asarray(ra1, np.longdouble) * r, np.asarray(dec1, np.longdouble) * r
    a2, d2 = np.asarray(ra2, np.longdouble) * r, np.asarray(dec2, np.longdouble) * r
    h = np.sin((d2 - d1) / 2) ** 2 + np.cos(d1) * np.cos(d2) * np.sin((a2 - a1) / 2) ** 2
    return 2 * np.arcsin(np.sqrt(np.minimum(h, 1))) / r


@pytest.mark.parametrize(
    "region",
    [
        ("cone", 0.0, 0.0, 0.3),
        ("cone", 359.9, 0.1, 0.05),
        ("cone", 0.25, 0.0, 0.0),
        ("box", 359.5, 0.5, -0.25, 0.25),
        ("box", 0.25, 0.5, 0.0, 0.25),
    ],
)
def test_select_is_brute_force(store, region):
    directory, frame, ra, dec, ids = store
    got = molvard.select(directory, region, dtypes={"id": np.int64, "name": object})
    if region[0] == "cone":
        inside = _great_circle(ra, dec, region[1], region[2]) <= region[3]
        # rows within 1e-9 degrees of the edge may go either way
        edge = np.abs(_great_circle(ra, dec, region[1], region[2]) - region[3]) < 1e-9
    else:
        lo, hi, dlo, dhi = region[1:]
        in_ra = (ra >= lo) & (ra <= hi) if lo <= hi else (ra >= lo) | (ra <= hi)
        inside = in_ra & (dec >= dlo) & (dec <= dhi)
        edge = np.zeros(len(ra), bool)
    expected = set(frame.id[inside & ~edge])
    assert expected <= set(got.id) <= set(frame.id[inside | edge])
    # Store order: by tile, then file order.
    tile_of = dict(zip(frame.id, ids))
    got_tiles = [tile_of[i] for i in got.id]
    assert got_tiles == sorted(got_tiles)
    # The texts as stored ("NA" stays a text), the position texts too.
    by_id = frame.set_index("id")
    assert got.name.tolist() == by_id.name[got.id].tolist()
    assert [repr(v) for v in got.RA] == by_id.RA[got.id].tolist()
    assert list(got.columns) == ["id", "RA", "Dec", "name"]


def _unit(ra, dec):
    a, d = np.radians(np.asarray(ra, np.float64)), np.radians(np.asarray(dec, np.float64))
    return np.stack([np.cos(d) * np.cos(a), np.cos(d) * np.sin(a), np.sin(d)], axis=-1)


def _tangent(ra, dec, centre_ra, centre_dec, pa):
    """Gnomonic coordinates at the centre: along position angle PA and
    across it; NaN on the far half of the sky."""
    x, c = _unit(ra, dec), _unit(centre_ra, centre_dec)
    a, d, p = np.radians(centre_ra), np.radians(centre_dec), np.radians(pa)
    north = np.array([-np.sin(d) * np.cos(a), -np.sin(d) * np.sin(a), np.cos(d)])
    east = np.array([-np.sin(a), np.cos(a), 0.0])
    u = np.cos(p) * north + np.sin(p) * east
    v = -np.sin(p) * north + np.cos(p) * east
    z = x @ c
    z = np.where(z > 0, z, np.nan)
    return (x @ u) / z, (x @ v) / z


def _brute_inside(region, ra, dec):
    """(inside, near the edge) of every position, from the shape's own
    definition, in numpy."""
    kind = region[0]
    if kind == "cone":
        dist = _great_circle(ra, dec, region[1], region[2])
        return dist <= region[3], np.abs(dist - region[3]) < 1e-9
    if kind == "polygon":
        # Convex: inside every edge's great circle, on the same side.
        v = _unit(region[1], region[2])
        normals = np.cross(v, np.roll(v, -1, axis=0))
        normals /= np.linalg.norm(normals, axis=1)[:, None]
        sides = _unit(ra, dec) @ normals.T
        inside = np.all(sides >= 0, axis=1) | np.all(sides <= 0, axis=1)
        return inside, np.any(np.abs(sides) < 1e-10, axis=1)
    if kind == "ellipse":
        _, c_ra, c_dec, a, b, pa = region
        along, across = _tangent(ra, dec, c_ra, c_dec, pa)
        q = (along / np.tan(np.radians(a))) ** 2 + (across / np.tan(np.radians(b))) ** 2
        return q <= 1, np.abs(q - 1) < 1e-9
    _, c_ra, c_dec, width, height, pa = region  # a rectangle
    along, across = _tangent(ra, dec, c_ra, c_dec, pa)
    q = np.maximum(np.abs(along) / np.tan(np.radians(height / 2)),
                   np.abs(across) / np.tan(np.radians(width / 2)))
    return q <= 1, np.abs(q - 1) < 1e-9


_POLYGON = ("polygon", [359.7, 0.4, 0.3, 359.8], [-0.3, -0.2, 0.3, 0.25])


def _astropy(kind):
    import astropy.units as u
    from astropy.coordinates import SkyCoord
    from regions import (CircleSkyRegion, EllipseSkyRegion, PolygonSkyRegion,
                         RectangleSkyRegion)

    centre = SkyCoord(0.1 * u.deg, -0.05 * u.deg)
    if kind == "circle":
        return CircleSkyRegion(centre, 0.2 * u.deg), ("cone", 0.1, -0.05, 0.2)
    if kind == "polygon":
        return PolygonSkyRegion(SkyCoord(_POLYGON[1], _POLYGON[2], unit="deg")), _POLYGON
    if kind == "ellipse":
        # Width along the longitude axis turned by the angle: a = width / 2
        # at position angle angle + 90.
        r = EllipseSkyRegion(centre, width=0.5 * u.deg, height=0.2 * u.deg, angle=20 * u.deg)
        return r, ("ellipse", 0.1, -0.05, 0.25, 0.1, 110.0)
    r = RectangleSkyRegion(centre, width=0.4 * u.deg, height=0.3 * u.deg, angle=15 * u.deg)
    return r, ("rectangle", 0.1, -0.05, 0.4, 0.3, 15.0)


@pytest.mark.parametrize(
    "region",
    [
        _POLYGON,
        ("polygon", [0.5, 0.1, 359.6], [-0.35, 0.3, 0.0]),
        ("ellipse", 0.0, 0.0, 0.3, 0.1, 30.0),
        ("ellipse", 359.8, 0.1, 0.2, 0.2, 0.0),
        "circle",
        "polygon",
        "ellipse",
        "rectangle",
    ],
)
def test_select_of_polygons_ellipses_and_astropy_regions_is_brute_force(store, region):
    directory, frame, ra, dec, ids = store
    if isinstance(region, str):
        given, shape = _astropy(region)
    else:
        given, shape = region, region
    got = molvard.select(directory, given, dtypes={"id": np.int64, "name": object})
    inside, edge = _brute_inside(shape, ra, dec)
    expected = set(frame.id[inside & ~edge])
    assert len(expected) > 50
    assert expected <= set(got.id) <= set(frame.id[inside | edge])
    tile_of = dict(zip(frame.id, ids))
    got_tiles = [tile_of[i] for i in got.id]
    assert got_tiles == sorted(got_tiles)


def test_select_of_a_list_of_astropy_regions_is_their_union(store):
    directory = store[0]
    (circle, _), (ellipse, _) = _astropy("circle"), _astropy("ellipse")
    ids = lambda r: set(molvard.select(directory, r, dtypes={"id": np.int64}).id)
    both = ids([circle, ellipse])
    assert both == ids(circle) | ids(ellipse) and both != ids(circle)


def test_select_of_a_region_it_cannot_take(store):
    directory = store[0]
    for bad in [("triangle", 1, 2, 3), ("cone", 1.0, 2.0), ("polygon", [1, 2], [3]), 42]:
        with pytest.raises((TypeError, ValueError)):
            molvard.select(directory, bad)


def test_select_of_no_store(tmp_path):
    with pytest.raises(ValueError, match="not a finished store"):
        molvard.select(tmp_path, ("cone", 0.0, 0.0, 1.0))
    with pytest.raises(FileNotFoundError, match="no such directory"):
        molvard.select(tmp_path / "nope", ("cone", 0.0, 0.0, 1.0))


@pytest.mark.parametrize("radius", [0.0, 2.0, 36.0, 900.0])
def test_xmatch_is_brute_force(store, rng, radius):
    directory, frame, ra, dec, _ = store
    # Sources near rows (jittered), on duplicates and edges, and far away.
    pick = rng.integers(0, len(ra), 300)
    left_ra = np.concatenate([(ra[pick] + rng.uniform(-5e-4, 5e-4, 300)) % 360, ra[-6:], [180.0, np.nan]])
    left_dec = np.concatenate([dec[pick] + rng.uniform(-5e-4, 5e-4, 300), dec[-6:], [10.0, 1.0]])
    for all_ in (False, True):
        got = molvard.xmatch(left_ra, left_dec, directory, radius, all=all_, dtypes={"id": np.int64})
        assert list(got.columns) == ["left", "id", "RA", "Dec", "name", "separation_arcsec"]
        assert np.all(np.diff(got.left) >= 0)
        for i in range(len(left_ra)):
            d = _great_circle(ra, dec, left_ra[i], left_dec[i]) * 3600
            mine = got[got.left == i]
            within = np.flatnonzero(d <= radius) if np.isfinite(left_ra[i]) else []
            if not all_:
                if len(within) == 0:
                    assert len(mine) == 0
                    continue
                best = within[np.argmin(d[within])]
                assert len(mine) == 1
                assert abs(float(mine.separation_arcsec.iloc[0]) - float(d[best])) < 1e-6
                assert abs(float(d[frame.id.tolist().index(mine.id.iloc[0])]) - float(d[best])) < 1e-6
            else:
                assert sorted(mine.id) == sorted(frame.id[within])
                assert np.all(np.diff(mine.separation_arcsec) >= 0)
                assert np.allclose(
                    mine.separation_arcsec,
                    np.sort(d[within]).astype(float), rtol=0, atol=1e-6,
                )


@pytest.mark.parametrize("how, all_", [("inner", False), ("left", False), ("inner", True)])
def test_dask_crossmatch_is_xmatch(store, rng, how, all_):
    dd = pytest.importorskip("dask.dataframe")
    import molvard.dask as mdask

    directory, frame, ra, dec, _ = store
    pick = rng.integers(0, len(ra), 500)
    left = pd.DataFrame(
        {
            "ra": np.concatenate([(ra[pick] + rng.uniform(-3e-4, 3e-4, 500)) % 360, [45.0, np.nan]]),
            "dec": np.concatenate([dec[pick] + rng.uniform(-3e-4, 3e-4, 500), [45.0, 0.0]]),
            "name": [f"left {i}" for i in range(502)],
            "big": np.arange(502, dtype=np.int64) + 2**62,
        }
    )
    expected = molvard.xmatch(left.ra, left.dec, directory, 1.5, all=all_)
    lazy = mdask.crossmatch(dd.from_pandas(left, npartitions=4), directory, 1.5, how=how, all=all_)
    got = lazy.compute(scheduler="synchronous")
    assert list(got.columns) == ["ra", "dec", "name", "big", "id", "RA", "Dec", "name_store",
                                 "separation_arcsec"]
    assert got.big.dtype == np.int64
    # Store dtypes as inferred from the store's rows, integers nullable.
    assert got.id.dtype == pd.Int64Dtype() and got.RA.dtype == got.Dec.dtype == np.float64
    assert got.name_store.dtype == object
    got = got.sort_values(["big", "separation_arcsec", "id"], kind="stable").reset_index(drop=True)
    matched = got.dropna(subset=["id"])
    exp = expected.assign(big=left.big.to_numpy()[expected.left])
    exp = exp.sort_values(["big", "separation_arcsec", "id"], kind="stable").reset_index(drop=True)
    assert matched.big.tolist() == exp.big.tolist()
    assert matched.id.astype(np.int64).tolist() == exp.id.tolist()
    assert np.array_equal(matched.separation_arcsec.to_numpy(), exp.separation_arcsec.to_numpy())
    unmatched = set(left.big) - set(exp.big)
    if how == "left":
        assert set(got.big[got.id.isna()]) == unmatched and len(got) == len(exp) + len(unmatched)
    else:
        assert len(got) == len(exp)


@pytest.mark.parametrize("how", ["inner", "left"])
def test_crossmatch_names_its_columns_as_molvard_xmatch(store, tmp_path, how):
    """A left frame that has the store's names, their _store forms and
    separation_arcsec already: every output name unique, as `molvard
    xmatch` writes them."""
    from conftest import molvard_lines
    import molvard.dask as mdask

    directory, frame, ra, dec, _ = store
    left = pd.DataFrame({"RA": ra[:40], "Dec": dec[:40], "name": "x", "name_store": "y",
                         "separation_arcsec": -1.0, "id_store": 7})
    got = mdask.crossmatch(left, directory, 2.0, how=how, ra="RA", dec="Dec")
    csv = tmp_path / "left.csv"
    left.to_csv(csv, index=False)
    header = molvard_lines("xmatch", directory, csv, "--ra", "RA", "--dec", "Dec",
                           "--radius", "2")[0]
    assert list(got.columns) == header.split(",")
    assert len(set(got.columns)) == len(got.columns)
    assert (got.separation_arcsec == -1.0).all() and got.name_store.eq("y").all()
    assert got.separation_arcsec_store.max() <= 2.0


def test_dask_crossmatch_of_a_store_whose_rows_differ_from_its_sample(tmp_path):
    """The store's dtypes come from its first files: a later value that does
    not fit raises, naming the column, and dtypes= mends it."""
    dd = pytest.importorskip("dask.dataframe")
    import molvard.dask as mdask

    ra, dec = np.array([10.1, 200.1]), np.array([-30.1, 40.1])
    # The first file by name is N40.00/..., its rows numbers, more than the
    # sample takes. A number beyond the doubles is left to pandas' reader.
    rows = [f"{ra[1]!r},{dec[1]!r},12.5,1e400\n" * 20000, f"{ra[0]!r},{dec[0]!r},bright,2\n"]
    (tmp_path / "catalogue.csv").write_text("ra,dec,mag,size\n" + "".join(rows))
    tmp_path = tmp_path / "store"
    molvard.partition(tmp_path, str(tmp_path.parent / "catalogue.csv"))
    left = dd.from_pandas(pd.DataFrame({"ra": ra, "dec": dec}), npartitions=1)
    with pytest.raises(ValueError, match="column 'mag' as float64: .*'bright'"):
        mdask.crossmatch(left, tmp_path, 1.0).compute(scheduler="synchronous")
    got = mdask.crossmatch(left, tmp_path, 1.0, dtypes={"mag": object})
    got = got.compute(scheduler="synchronous").sort_values("ra_store")
    assert got.mag.tolist() == ["bright", "12.5"] and got["size"].tolist() == [2.0, np.inf]
    found = molvard.xmatch(ra, dec, tmp_path, 1.0, dtypes={"mag": object})
    assert found["size"].tolist() == [2.0, np.inf] and found.mag.tolist() == ["bright", "12.5"]
