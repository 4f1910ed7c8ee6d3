"""Pictures: the exact outlines of the files, a region over them."""

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import molvard  # noqa: E402


def _rectangles(ax):
    (collection,) = ax.collections
    return [p.get_extents(transform=None) for p in collection.get_paths()], collection


@pytest.mark.parametrize("ra, dec, radius", [(10.0, 45.0, 1.0), (0.0, 0.0, 0.75)])
def test_outlines_are_the_files_bounds(ra, dec, radius, tmp_path):
    ids, full = molvard.cone(ra, dec, radius, ids=True, coverage=True)
    ax = molvard.plot(ids, region=("cone", ra, dec, radius), full=full)
    rects, collection = _rectangles(ax)
    assert len(rects) == len(ids)
    b = molvard.bounds(ids)
    # Right ascensions within half a turn of the centre: across 0 the files
    # at 359.x are drawn just left of 0, not a turn away.
    lo = b[:, 0] - 360.0 * np.round((b[:, 0] - ra) / 360.0)
    for r, bl, bb in zip(rects, lo, b):
        # (drawn in doubles: the corner a denormal away from 0 comes out 0)
        assert (r.x0, r.y0, r.y1) == pytest.approx((bl, bb[2], bb[3]), abs=1e-12)
        assert r.x1 - r.x0 == pytest.approx(bb[1] - bb[0])
    assert np.all(np.abs(lo - ra) < 2 * radius + 0.5)
    # Filled exactly where the file is wholly inside the cone.
    assert np.array_equal(collection.get_facecolors()[:, 3] > 0, full)
    (line,) = ax.lines
    dist = np.hypot((line.get_xdata() - ra) * np.cos(np.radians(dec)), line.get_ydata() - dec)
    assert np.allclose(dist, radius, rtol=0.02)
    ax.figure.savefig(tmp_path / "cone.png")
    assert (tmp_path / "cone.png").stat().st_size > 1000
    plt.close(ax.figure)


def test_paths_and_a_box_on_given_axes():
    fig, ax = plt.subplots()
    paths = molvard.box(359.5, 0.5, -0.25, 0.25)
    assert molvard.plot(paths, ax=ax, region=("box", 359.5, 0.5, -0.25, 0.25)) is ax
    rects, _ = _rectangles(ax)
    assert len(rects) == len(paths)
    b = molvard.bounds(paths)
    lo = np.where(b[:, 0] > 180, b[:, 0] - 360, b[:, 0])
    hi = lo + b[:, 1] - b[:, 0]
    # Across 0 in one piece: from the cell at 359.x to the one at 0.x.
    assert min(r.x0 for r in rects) == pytest.approx(lo.min()) and lo.min() > -1
    assert max(r.x1 for r in rects) == pytest.approx(hi.max()) and hi.max() < 1
    # The polar files are drawn a whole turn wide.
    ax2 = molvard.plot(molvard.cone(0.0, 90.0, 1.5, ids=True))
    rects, _ = _rectangles(ax2)
    assert max(r.x1 - r.x0 for r in rects) == pytest.approx(360.0)
    with pytest.raises(ValueError, match="region must be"):
        molvard.plot([0], region=("circle", 1, 2, 3))
    plt.close("all")
