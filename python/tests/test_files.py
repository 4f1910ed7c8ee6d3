"""Files of the store: ids and paths both ways, exact bounds."""

import numpy as np

import molvard
from conftest import console_paths


def test_every_file_round_trips_through_id_and_path():
    ids = np.arange(molvard.STORE_SIZE, dtype=np.int64)
    names = molvard.ids_to_paths(ids)
    assert len(np.unique(names)) == molvard.STORE_SIZE
    assert np.array_equal(molvard.paths_to_ids(names), ids)
    # Store order: south pole first, north pole last, bands by right ascension.
    assert list(names[[0, 4, 5, 1444, 1445]]) == [
        "G:\\MOLVARD\\poles\\S89.RADX",
        "G:\\MOLVARD\\poles\\S88.00.RADX",
        "G:\\MOLVARD\\S87.75\\0.00S87.75.RADX",
        "G:\\MOLVARD\\S87.75\\359.75S87.75.RADX",
        "G:\\MOLVARD\\S87.50\\0.00S87.50.RADX",
    ]
    assert names[-1] == "G:\\MOLVARD\\poles\\N89.RADX"


def test_bounds_lie_in_the_file_and_the_next_double_outward_does_not(rng):
    ids = np.concatenate(
        [np.arange(6), rng.integers(0, molvard.STORE_SIZE, 3000), molvard.STORE_SIZE - np.arange(1, 7)]
    )
    b = molvard.bounds(ids)
    ra_min, ra_max, dec_min, dec_max = b.T
    mid_ra, mid_dec = (ra_min + ra_max) / 2, (dec_min + dec_max) / 2
    corners = [(ra_min, mid_dec), (ra_max, mid_dec), (mid_ra, dec_min), (mid_ra, dec_max)]
    for ra, dec in corners:
        assert np.array_equal(molvard.radec_to_ids(ra, dec), ids)
    outward = [
        (np.nextafter(ra_min, -np.inf), mid_dec),
        (np.nextafter(ra_max, np.inf), mid_dec),
        (mid_ra, np.nextafter(dec_min, -np.inf)),
        (mid_ra, np.nextafter(dec_max, np.inf)),
    ]
    for ra, dec in outward:
        assert not np.any(molvard.radec_to_ids(ra, dec) == ids)
    # The console agrees on the corners (its paths are the names).
    ra = np.concatenate([c[0] for c in corners])
    dec = np.concatenate([c[1] for c in corners])
    assert np.array_equal(console_paths(ra, dec), molvard.ids_to_paths(np.tile(ids, 4)))


def test_bounds_of_one_file_by_path_or_id():
    path = "G:\\MOLVARD\\N81.25\\3.00N81.25.RADX"
    one = molvard.bounds(path)
    assert isinstance(one, tuple) and len(one) == 4
    assert one == molvard.bounds(int(molvard.paths_to_ids([path])[0]))
    # The cell 3.00 holds 3.25 itself, the band 81.25 holds 81.5 itself.
    assert one[1] == 3.25 and one[3] == 81.5
    assert molvard.bounds([path, path]).shape == (2, 4)
