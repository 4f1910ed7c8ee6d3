"""Inputs as users give them: masked arrays, SkyCoords of any
representation, texts with a NUL or beyond ASCII, ids beyond int64, and the
messages of mistaken calls; the old names and the compact paths."""

import warnings

import numpy as np
import pytest

import molvard

S89 = "G:\\MOLVARD\\poles\\S89.RADX"


# Masked entries are positions with no value: marked like NaN when asked,
# refused otherwise, whichever of the two angles is masked.
@pytest.mark.parametrize(
    "ra_mask, dec_mask", [([0, 1, 0], [0, 0, 0]), ([0, 0, 0], [0, 1, 0]), ([0, 1, 0], [0, 1, 0])]
)
def test_masked_entries_are_missing(ra_mask, dec_mask):
    ra = np.ma.array([10.3, 20.0, 3.25], mask=ra_mask)
    dec = np.ma.array([45.6, 1.0, 81.5], mask=dec_mask)
    plain_ra, plain_dec = np.array([10.3, 20.0, 3.25]), np.array([45.6, 1.0, 81.5])
    for f in (molvard.radec_to_ids, molvard.radec_to_paths):
        with pytest.raises(ValueError, match=r"position 1: masked \(no value\)"):
            f(ra, dec)
    ids = molvard.radec_to_ids(ra, dec, strict=False)
    expected = molvard.radec_to_ids(plain_ra, plain_dec)
    assert ids.tolist() == [expected[0], molvard.INVALID_POSITION, expected[2]]
    for dtype in (str, bytes):
        got = molvard.radec_to_paths(ra, dec, strict=False, dtype=dtype)
        assert got[1] == dtype() and got[0] == molvard.radec_to_paths(plain_ra, plain_dec, dtype=dtype)[0]
    # A masked array with nothing masked is an ordinary array.
    assert np.array_equal(molvard.radec_to_ids(np.ma.array(plain_ra), plain_dec), expected)


def test_masked_ids_and_angles_are_refused():
    with pytest.raises(ValueError, match=r"ids\[1\] is masked"):
        molvard.ids_to_paths(np.ma.array([0, 1], mask=[0, 1]))
    with pytest.raises(ValueError, match="radius is masked"):
        molvard.cone(10.0, 20.0, np.ma.masked)


# A NUL inside a text, or at its end (where numpy would drop it), is
# refused, never read up to the NUL.
@pytest.mark.parametrize(
    "given",
    [
        [S89 + "\0junk"],
        [S89 + "\0"],
        S89 + "\0",
        np.array([S89 + "\0junk"]),
        np.array([S89.encode() + b"\0junk"]),
        np.array([S89 + "\0junk"], dtype=object),
    ],
)
def test_a_path_with_a_nul_is_refused(given):
    with pytest.raises(ValueError, match="holds a NUL character"):
        molvard.paths_to_ids(given)
    with pytest.raises(ValueError, match="holds a NUL character"):
        molvard.bounds(given)


def test_a_root_with_a_nul_is_refused():
    with pytest.raises(ValueError, match="root holds a NUL"):
        molvard.radec_to_paths([1.0], [1.0], root="/srv\0/x")


# A root beyond ASCII is written as the text it is, and read back.
@pytest.mark.parametrize("root", ["/données/catalogue", "/星/表", "/tmp/𝔰"])
def test_a_root_beyond_ascii(root):
    ra, dec = np.array([10.3, 3.25]), np.array([45.6, -89.5])
    got = molvard.radec_to_paths(ra, dec, root=root, separator="/")
    assert got.tolist() == [root + "/N45.50/10.25N45.50.RADX", root + "/poles/S89.RADX"]
    ids = molvard.radec_to_ids(ra, dec)
    assert np.array_equal(molvard.ids_to_paths(ids, root=root, separator="/"), got)
    assert np.array_equal(molvard.paths_to_ids(got, root=root, separator="/"), ids)
    assert molvard.radec_to_path(10.3, 45.6, root=root, separator="/") == got[0]
    as_bytes = molvard.radec_to_paths(ra, dec, root=root, separator="/", dtype=bytes)
    assert [b.decode() for b in as_bytes] == got.tolist()
    assert np.array_equal(molvard.paths_to_ids(as_bytes, root=root, separator="/"), ids)


# Ids that int64 cannot hold are refused with their own value.
@pytest.mark.parametrize(
    "given, shown",
    [
        (np.array([0, 2**63], dtype=np.uint64), 2**63),
        (np.array([0, 2**64 - 1], dtype=np.uint64), 2**64 - 1),
        ([0, 2**64 - 1], 2**64 - 1),
        ([0, 2**70], 2**70),
        ([0, -(2**70)], -(2**70)),
    ],
)
def test_ids_beyond_int64(given, shown):
    with pytest.raises(ValueError, match=rf"ids\[1\]: tile id {shown} is not a file of the store"):
        molvard.ids_to_paths(given)
    with pytest.raises(ValueError, match=rf"tile id {shown} is not"):
        molvard.bounds(given)
    assert molvard.ids_to_paths(np.array([molvard.STORE_SIZE - 1], dtype=np.uint64))[0].endswith(
        "N89.RADX"
    )


def test_messages_of_mistaken_calls():
    u = pytest.importorskip("astropy.units")
    from astropy.coordinates import SkyCoord

    coord = SkyCoord(10 * u.deg, 20 * u.deg)
    with pytest.raises(TypeError, match="pass the SkyCoord alone"):
        molvard.radec_to_ids(coord, 5.0)
    with pytest.raises(TypeError, match="pass the SkyCoord alone"):
        molvard.radec_to_paths(1.0, coord)
    with pytest.raises(TypeError, match="give ra and dec, or one SkyCoord"):
        molvard.radec_to_ids([1.0, 2.0])
    with pytest.raises(TypeError, match=r"a file is a path \(str\) or a tile id \(int\), not 5.0"):
        molvard.neighbours(5.0)
    with pytest.raises(TypeError, match="a path .str. or a tile id"):
        molvard.bounds(np.array([1.5]))
    with pytest.raises(TypeError, match="cone takes a SkyCoord and a radius"):
        molvard.cone(coord, 1.0, 2.0)


def test_skycoords_of_any_representation():
    u = pytest.importorskip("astropy.units")
    from astropy.coordinates import SkyCoord

    # Positions away from file edges: the cartesian round trip moves them
    # by an ulp or so.
    spherical = SkyCoord([10.3, 200.1] * u.deg, [45.6, -30.1] * u.deg, distance=[2, 3] * u.kpc)
    cartesian = SkyCoord(spherical.cartesian, frame="icrs", representation_type="cartesian")
    expected = molvard.radec_to_ids([10.3, 200.1], [45.6, -30.1])
    assert np.array_equal(molvard.radec_to_ids(cartesian), expected)
    assert np.array_equal(molvard.radec_to_ids(spherical), expected)
    with pytest.raises(ValueError, match="at the origin"):
        molvard.radec_to_ids(SkyCoord(x=0, y=0, z=0, unit="kpc", representation_type="cartesian"))


def test_cone_of_a_skycoord_with_the_radius_by_name():
    u = pytest.importorskip("astropy.units")
    from astropy.coordinates import SkyCoord

    coord = SkyCoord(10 * u.deg, 45 * u.deg)
    expected = molvard.cone(10.0, 45.0, 1.0, ids=True)
    for got in (
        molvard.cone(coord, radius=1.0, ids=True),
        molvard.cone(coord, 1.0, ids=True),
        molvard.cone(coord, radius=60 * u.arcmin, ids=True),
    ):
        assert np.array_equal(got, expected)


# The old names give what they gave, with a DeprecationWarning naming the new.
@pytest.mark.parametrize(
    "old, new, args",
    [
        ("path", "radec_to_path", (10.3, 45.6)),
        ("paths", "radec_to_paths", ([10.3, 1.0], [45.6, 2.0])),
        ("tile_ids", "radec_to_ids", ([10.3, 1.0], [45.6, 2.0])),
        ("names", "ids_to_paths", ([0, 5],)),
        ("ids", "paths_to_ids", ([S89],)),
    ],
)
def test_old_names_warn_and_agree(old, new, args):
    with pytest.warns(DeprecationWarning, match=f"molvard.{old} is renamed molvard.{new}"):
        got = getattr(molvard, old)(*args)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert np.array_equal(got, getattr(molvard, new)(*args))
    # One position: a scalar, as before.
    with pytest.warns(DeprecationWarning):
        assert isinstance(molvard.paths(10.3, 45.6), str)
        assert isinstance(molvard.tile_ids(10.3, 45.6), np.integer)


def test_old_count_of_rings_warns_and_agrees():
    with pytest.warns(DeprecationWarning, match="molvard.ROWS is renamed molvard.RINGS"):
        assert molvard.ROWS == molvard.RINGS == 714
    with pytest.raises(AttributeError, match="no attribute 'RING'"):
        molvard.RING


def test_compact_paths_are_the_str_paths(rng):
    ra = np.concatenate([rng.uniform(0, 360, 200_000), [1e15, -3.0, 400.0], rng.uniform(0, 360, 5)])
    dec = np.concatenate([rng.uniform(-90, 90, 200_000), [1.0, 95.0, -91.0], rng.uniform(-90, 90, 5)])
    text = molvard.radec_to_paths(ra, dec)
    compact = molvard.radec_to_paths(ra, dec, dtype=bytes)
    assert compact.dtype.kind == "S"
    # Wide enough for the long text of a position far outside the store,
    # which comes after the first block of positions.
    assert compact.dtype.itemsize == max(len(p) for p in text)
    assert np.array_equal(compact.astype(str), text)
    inside = compact[:200_000]
    assert molvard.radec_to_paths(ra[:200_000], dec[:200_000], dtype=bytes).dtype.itemsize == 35
    assert np.array_equal(molvard.paths_to_ids(inside), molvard.radec_to_ids(ra[:200_000], dec[:200_000]))
    with pytest.raises(ValueError, match="position 3: ra nan"):
        molvard.radec_to_paths([1.0, 2.0, 3.0, np.nan], [1.0, 2.0, 3.0, 4.0], dtype=bytes)


def test_compact_paths_of_many_positions_are_those_of_their_pieces(rng):
    # Enough positions to be cut into parts worked side by side, with a long
    # path and positions with no path late in the array.
    n = 2_500_000
    ra, dec = rng.uniform(0, 360, n), rng.uniform(-90, 90, n)
    ra[2_000_000], ra[1_900_000], dec[2_400_000] = 1e15, np.nan, np.inf
    whole = molvard.radec_to_paths(ra, dec, dtype=bytes, strict=False)
    step = 400_000
    pieces = np.concatenate([
        molvard.radec_to_paths(ra[i:i + step], dec[i:i + step], dtype=bytes, strict=False)
        for i in range(0, n, step)
    ])
    assert whole.dtype == pieces.dtype and whole.dtype.itemsize > 35
    assert np.array_equal(whole, pieces)
    assert whole[1_900_000] == b"" and whole[2_400_000] == b""
    with pytest.raises(ValueError, match="position 1900000: ra nan"):
        molvard.radec_to_paths(ra, dec, dtype=bytes)
