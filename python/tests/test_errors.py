"""Bad input: ValueError with the reason, never a wrong answer."""

import numpy as np
import pytest

import molvard

NAN, INF = float("nan"), float("inf")


# Positions on which the console would trap: refused by every function that
# takes positions, with the position's index and the reason.
@pytest.mark.parametrize(
    "ra, dec, reason",
    [
        (NAN, 10.0, "not a number"),
        (10.0, NAN, "not a number"),
        (INF, 10.0, "infinite"),
        (10.0, -INF, "infinite"),
        # degrees whose conversion to radians overflows, and quarter counts
        # beyond the int64 range
        (1e308, 10.0, "too large"),
        (10.0, 3e18, "too large"),
    ],
)
def test_positions_the_console_would_trap_on(ra, dec, reason):
    ras, decs = np.array([1.0, 2.0, ra]), np.array([1.0, 2.0, dec])
    for f in (molvard.radec_to_ids, molvard.radec_to_paths):
        with pytest.raises(ValueError, match=f"position 2: .*{reason}"):
            f(ras, decs)
    with pytest.raises(ValueError, match=reason):
        molvard.radec_to_path(ra, dec)
    # Asked to mark them instead: the library's marks.
    assert molvard.radec_to_ids(ras, decs, strict=False)[2] == molvard.INVALID_POSITION
    assert molvard.radec_to_paths(ras, decs, strict=False)[2] == ""


def test_arrays_of_different_lengths():
    with pytest.raises(ValueError, match=r"different lengths \(3 and 2\)"):
        molvard.radec_to_ids([1.0, 2.0, 3.0], [1.0, 2.0])
    with pytest.raises(ValueError, match="different"):
        molvard.radec_to_paths(np.zeros((2, 3)), np.zeros((3, 2)))
    with pytest.raises(ValueError, match="different lengths"):
        molvard.radec_to_paths([1.0, 2.0], 3.0)


@pytest.mark.parametrize(
    "text, reason",
    [
        # only the exact text of a path is read: the case of the extension,
        # the hemisphere repeated, no padding, the root byte for byte
        ("G:\\MOLVARD\\N45.50\\10.25N45.50.radx", "does not end in .RADX"),
        ("G:\\MOLVARD\\N45.50\\10.25S45.50.RADX", "does not repeat the hemisphere"),
        ("G:\\MOLVARD\\N05.50\\10.25N05.50.RADX", "not a band 0.00 to 87.75"),
        ("/srv/N45.50/10.25N45.50.RADX", "root of the store"),
        ("", "root of the store"),
        # the ranges of the store: polar bands only under poles, the turn
        ("G:\\MOLVARD\\N88.00\\10.25N88.00.RADX", "not a band 0.00 to 87.75"),
        ("G:\\MOLVARD\\N45.50\\360.00N45.50.RADX", "right ascension 0.00 to 359.75"),
        # text beyond ASCII is shown as it was typed
        ("G:\\MOLVARD\\N45.50\\10.25N45.50.RADXé", "RADXé' is not"),
    ],
)
def test_paths_that_are_no_file(text, reason):
    with pytest.raises(ValueError, match=r"paths\[1\]: '.*' is not a file of the store: ") as e:
        molvard.paths_to_ids(["G:\\MOLVARD\\poles\\S89.RADX", text])
    assert reason in str(e.value)
    with pytest.raises(ValueError, match="is not a file of the store"):
        molvard.bounds(text)


@pytest.mark.parametrize("bad", [-1, molvard.STORE_SIZE, -2, 2**40])
def test_ids_outside_the_store(bad):
    with pytest.raises(ValueError, match=f"ids\\[1\\]: tile id {bad} is not a file of the store"):
        molvard.ids_to_paths([0, bad])
    with pytest.raises(ValueError, match=f"tile id {bad} is not a file"):
        molvard.bounds([0, bad])


def test_ids_must_be_integers():
    with pytest.raises(TypeError):
        molvard.ids_to_paths([1.5])


def test_layout_arguments():
    with pytest.raises(ValueError, match="separator must be one ASCII character"):
        molvard.radec_to_paths([1.0], [1.0], separator="//")


def test_angles_in_other_units():
    u = pytest.importorskip("astropy.units")
    with pytest.raises(ValueError, match="ra must be an angle"):
        molvard.radec_to_ids(10 * u.m, 10 * u.deg)
