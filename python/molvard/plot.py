"""Pictures of files of the store on right ascension and declination axes.

``molvard.plot(files, ax=None, region=None, full=None)`` (this module is
callable, the same as ``molvard.plot.plot``) draws the exact outline of each
file, a rectangle from its least to its greatest right ascension and
declination (molvard.bounds), and a region over them: ``("cone", ra, dec,
radius)``, ``("box", ra_min, ra_max, dec_min, dec_max)``, ``("polygon", ras,
decs)`` (edges drawn along their great circles) or ``("ellipse", ra, dec, a,
b, pa)`` (as molvard.ellipse draws it). Right ascension
grows to the left, as on the sky; the files are drawn in one turn around
the region's (or their own) right ascension, so a set across 0 stays in one
piece. Needs matplotlib, imported only when drawing.
"""

import math
import sys
import types

import numpy as np

import molvard


def _mean_ra(ra_deg):
    mid = np.radians(np.asarray(ra_deg, float))
    return math.degrees(math.atan2(np.sin(mid).mean(), np.cos(mid).mean())) % 360.0


def _centre_ra(bounds, region):
    if region is not None:
        kind = region[0]
        if kind in ("cone", "ellipse"):
            return float(region[1])
        if kind == "polygon":
            return _mean_ra(region[1])
        lo, hi = float(region[1]), float(region[2])
        return ((lo + hi + (360.0 if lo > hi else 0.0)) / 2.0) % 360.0
    mid = np.radians((bounds[:, 0] + bounds[:, 1]) / 2.0)
    return math.degrees(math.atan2(np.sin(mid).mean(), np.cos(mid).mean())) % 360.0


def _near(ra, centre):
    """RA (degrees) moved by whole turns to within half a turn of CENTRE."""
    return ra - 360.0 * np.round((ra - centre) / 360.0)


def _cone_outline(ra, dec, radius, points=361):
    """The circle at RADIUS degrees around (RA, DEC), as (ra, dec) arrays."""
    d, r = math.radians(dec), math.radians(radius)
    theta = np.linspace(0.0, 2.0 * math.pi, points)
    sin_dec = np.sin(d) * np.cos(r) + np.cos(d) * np.sin(r) * np.cos(theta)
    dec2 = np.arcsin(np.clip(sin_dec, -1.0, 1.0))
    dra = np.arctan2(np.sin(theta) * np.sin(r) * np.cos(d), np.cos(r) - np.sin(d) * sin_dec)
    return ra + np.degrees(dra), np.degrees(dec2)


def _unit(ra, dec):
    ra, dec = np.radians(ra), np.radians(dec)
    return np.stack([np.cos(dec) * np.cos(ra), np.cos(dec) * np.sin(ra), np.sin(dec)], -1)


def _ra_dec(v):
    v = v / np.linalg.norm(v, axis=-1, keepdims=True)
    ra = np.degrees(np.arctan2(v[..., 1], v[..., 0])) % 360.0
    return ra, np.degrees(np.arcsin(np.clip(v[..., 2], -1.0, 1.0)))


def _unwrap(ra):
    """Right ascensions along a line, moved by whole turns to run on without
    a jump of more than half a turn."""
    return np.degrees(np.unwrap(np.radians(ra)))


def _polygon_outline(ras, decs, points=33):
    """The edges of a spherical polygon along their great circles."""
    v = _unit(np.asarray(ras, float), np.asarray(decs, float))
    t = np.linspace(0.0, 1.0, points)[:, None]
    pieces = []
    for a, b in zip(v, np.roll(v, -1, axis=0)):
        theta = math.atan2(np.linalg.norm(np.cross(a, b)), float(np.dot(a, b)))
        if theta == 0.0:
            continue
        s = math.sin(theta)
        pieces.append((np.sin((1 - t) * theta) * a + np.sin(t * theta) * b) / s)
    ra, dec = _ra_dec(np.concatenate(pieces))
    return _unwrap(ra), dec


def _ellipse_outline(ra, dec, a, b, pa, points=361):
    """The ellipse drawn in the plane tangent at its centre (molvard.ellipse)."""
    r, d, p = math.radians(ra), math.radians(dec), math.radians(pa)
    c = np.array([math.cos(d) * math.cos(r), math.cos(d) * math.sin(r), math.sin(d)])
    east = np.array([-math.sin(r), math.cos(r), 0.0])
    north = np.array([-math.sin(d) * math.cos(r), -math.sin(d) * math.sin(r), math.cos(d)])
    u = math.sin(p) * east + math.cos(p) * north
    w = math.cos(p) * east - math.sin(p) * north
    psi = np.linspace(0.0, 2.0 * math.pi, points)[:, None]
    x = c + math.tan(math.radians(a)) * np.cos(psi) * u + math.tan(math.radians(b)) * np.sin(psi) * w
    ra2, dec2 = _ra_dec(x)
    return _unwrap(ra2), dec2


def _region_title(region):
    if region[0] == "polygon":
        return f"polygon of {len(region[1])} vertices"
    return f"{region[0]} {', '.join(f'{float(v):g}' for v in region[1:])}"


def plot(files, ax=None, region=None, full=None, root=None, separator=None, **style):
    """Draws the outlines of FILES (paths or tile ids) on AX (a new figure's
    axes if None) and REGION over them; FULL (bools, one per file, as
    cone(..., coverage=True) gives) fills the files wholly inside. STYLE
    goes to the outlines (edgecolor, linewidth, ...). Returns the axes."""
    import matplotlib.pyplot as plt
    from matplotlib.collections import PatchCollection
    from matplotlib.patches import Rectangle

    files = np.atleast_1d(np.asarray(files))
    if files.dtype.kind not in "iu":
        files = molvard.paths_to_ids(files, root=root, separator=separator)
    bounds = molvard.bounds(files).reshape(-1, 4)
    if ax is None:
        _, ax = plt.subplots(figsize=(6, 5))
    centre = _centre_ra(bounds, region) if len(bounds) or region is not None else 180.0

    polar = files.astype(np.int64) < molvard.CAP_FILES
    polar |= files.astype(np.int64) >= molvard.STORE_SIZE - molvard.CAP_FILES
    ra_lo = np.where(polar, centre - 180.0, _near(bounds[:, 0], centre))
    ra_hi = np.where(polar, centre + 180.0, ra_lo + (bounds[:, 1] - bounds[:, 0]))
    fills = np.zeros(len(files), bool) if full is None else np.asarray(full, bool)
    style = {"edgecolor": "tab:blue", "linewidth": 0.6, **style}
    rects = [
        Rectangle((lo, b[2]), hi - lo, b[3] - b[2])
        for lo, hi, b in zip(ra_lo, ra_hi, bounds)
    ]
    faces = [(0.12, 0.47, 0.71, 0.3) if f else (0.0, 0.0, 0.0, 0.0) for f in fills]
    ax.add_collection(PatchCollection(rects, facecolor=faces, **style))

    xs, ys = [ra_lo, ra_hi], [bounds[:, 2], bounds[:, 3]]
    if region is not None:
        kind = region[0]
        if kind == "cone":
            cra, cdec = _cone_outline(*map(float, region[1:4]))
            cra = _near(cra, centre)
        elif kind == "box":
            lo, hi, dlo, dhi = map(float, region[1:5])
            lo = _near(np.array(lo), centre)
            hi = lo + ((float(region[2]) - float(region[1])) % 360.0 or 360.0)
            cra = np.array([lo, hi, hi, lo, lo])
            cdec = np.array([dlo, dlo, dhi, dhi, dlo])
        elif kind == "polygon":
            cra, cdec = _polygon_outline(region[1], region[2])
            cra = cra - 360.0 * np.round((cra.mean() - centre) / 360.0)
        elif kind == "ellipse":
            cra, cdec = _ellipse_outline(*map(float, region[1:6]))
            cra = cra - 360.0 * np.round((cra.mean() - centre) / 360.0)
        else:
            raise ValueError(
                "region must be ('cone', ra, dec, radius), ('box', ...), ('polygon', ras, decs) "
                f"or ('ellipse', ra, dec, a, b, pa), not {kind!r}")
        ax.plot(cra, cdec, color="tab:red", linewidth=1.2, label=_region_title(region))
        xs.append(cra)
        ys.append(cdec)
    x, y = np.concatenate(xs), np.concatenate(ys)
    if len(x):
        pad_x = 0.05 * (x.max() - x.min()) or 0.5
        pad_y = 0.05 * (y.max() - y.min()) or 0.5
        ax.set_xlim(x.max() + pad_x, x.min() - pad_x)
        ax.set_ylim(max(y.min() - pad_y, -90.5), min(y.max() + pad_y, 90.5))
        # Degrees of right ascension shrink by cos(declination) on the sky.
        mid = math.radians((y.max() + y.min()) / 2.0)
        ax.set_aspect(1.0 / max(math.cos(mid), 0.1), adjustable="box")
    ax.set_xlabel("right ascension (degrees)")
    ax.set_ylabel("declination (degrees)")
    title = f"{len(files)} files of the store"
    if region is not None:
        title = f"{_region_title(region)}: {title}"
    if fills.any():
        title += f", {int(fills.sum())} wholly inside (filled)"
    ax.set_title(title)
    return ax


class _CallableModule(types.ModuleType):
    def __call__(self, *args, **kwargs):
        return plot(*args, **kwargs)


sys.modules[__name__].__class__ = _CallableModule
