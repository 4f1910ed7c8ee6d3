"""The files of the quarter-degree sky tile store, over numpy arrays.

Angles are in degrees everywhere, converted as the console converts a typed
value; every answer is bit for bit what the library and the ``molvard``
program give. Array-likes go in, numpy arrays come out, and the array work
runs without the GIL.

Where astropy is installed, any angle may be a ``Quantity`` (converted to
degrees) and a ``SkyCoord`` may stand in place of the two angles of a
position: ``paths(coord)``, ``tile_ids(coord)``, ``cone(coord, radius)``.
A SkyCoord in an equatorial frame (ICRS, FK5, ...) gives its own right
ascension and declination; one in another frame is converted to ICRS.

Store order and tile ids
------------------------
The files of the store, ``STORE_SIZE`` (1,013,770) in all, in order from the
south pole to the north pole: S89, S88.75, S88.50, S88.25, S88.00 (the
polar files, one each), then the bands S87.75 down to S0.00, then N0.00 up
to N87.75 (1,440 files each, by right ascension from 0.00 to 359.75), then
N88.00 to N88.75 and N89. A file's tile id is its index in that order, 0 to
STORE_SIZE - 1. ``NOT_IN_STORE`` (-1) marks a position with a right
ascension outside [0, 360) or a declination outside [-90, 90];
``INVALID_POSITION`` (-2) one on which the console would trap (NaN,
infinite, too large), which the functions refuse with ValueError unless
asked to mark it (``strict=False``).

Paths are written as the console writes them (``G:\\MOLVARD\\N45.50\\
10.25N45.50.RADX``); ``root`` and ``separator`` give the paths of a copy of
the store elsewhere (``root="/srv/molvard", separator="/"``), both in what
the functions write and in the paths they read.
"""

import numpy as np

from . import _molvard as _core
from ._molvard import (
    BANDS,
    CAP_FILES,
    INVALID_POSITION,
    NOT_IN_STORE,
    RA_CELLS,
    ROWS,
    STORE_SIZE,
)

__all__ = [
    "path",
    "paths",
    "tile_ids",
    "names",
    "ids",
    "bounds",
    "box",
    "cone",
    "polygon",
    "ellipse",
    "region",
    "neighbours",
    "plot",
    "STORE_SIZE",
    "NOT_IN_STORE",
    "INVALID_POSITION",
    "RA_CELLS",
    "BANDS",
    "CAP_FILES",
    "ROWS",
]

_EQUATORIAL_FRAMES = ("icrs", "fk5", "fk4", "fk4noeterms", "gcrs", "cirs", "precessedgeocentric")


def _from_astropy(x):
    # Only a value of astropy's own classes needs astropy: the package never
    # imports it for anything else.
    return type(x).__module__.startswith("astropy")


def _is_skycoord(x):
    if not _from_astropy(x):
        return False
    from astropy.coordinates import SkyCoord

    return isinstance(x, SkyCoord)


def _degrees(x, what):
    """An angle (or array of angles) in degrees: a Quantity converted, any
    other value as it is."""
    if type(x) is float:
        return x
    if _from_astropy(x):
        from astropy import units as u

        if isinstance(x, u.Quantity):
            try:
                return x.to_value(u.deg)
            except u.UnitConversionError:
                raise ValueError(f"{what} must be an angle, not a quantity in {x.unit}") from None
    return x


def _coord_degrees(coord):
    """Right ascension and declination of a SkyCoord, degrees."""
    if coord.frame.name not in _EQUATORIAL_FRAMES:
        coord = coord.icrs
    return coord.ra.deg, coord.dec.deg


def _position_arrays(ra, dec):
    """Both angles of positions as float64 arrays of one shape."""
    if dec is None:
        if not _is_skycoord(ra):
            raise TypeError("give ra and dec, or one SkyCoord")
        ra, dec = _coord_degrees(ra)
    ra = np.asarray(_degrees(ra, "ra"), dtype=np.float64)
    dec = np.asarray(_degrees(dec, "dec"), dtype=np.float64)
    if ra.shape != dec.shape:
        raise ValueError(
            f"ra and dec have different lengths ({_length(ra)} and {_length(dec)})"
            if ra.ndim <= 1 and dec.ndim <= 1
            else f"ra and dec have different shapes ({ra.shape} and {dec.shape})"
        )
    return ra, dec


def _length(a):
    return "a scalar" if a.ndim == 0 else len(a)


def _shaped(result, shape):
    return result.reshape(shape) if shape else result[0]


def _scalar(x, what):
    value = _degrees(x, what)
    if isinstance(value, np.ndarray):
        if value.ndim != 0:
            raise ValueError(f"{what} must be one angle")
        value = value[()]
    return float(value)


def path(ra, dec=None, *, root=None, separator=None):
    """Path of the file that holds one position (degrees), the text the
    console prints for it (any position it accepts: the right ascension is
    not reduced). ValueError where the console would trap."""
    if dec is None and _is_skycoord(ra):
        ra, dec = _coord_degrees(ra)
    return _core.path(_scalar(ra, "ra"), _scalar(dec, "dec"), root, separator)


def paths(ra, dec=None, *, root=None, separator=None, strict=True):
    """Paths (numpy str array, the shape of the input) of positions in
    degrees, as the console gives them. ValueError for a position on which
    the console would trap (NaN, infinite, too large); with strict=False its
    path is the empty string instead."""
    ra, dec = _position_arrays(ra, dec)
    out = _core.paths(ra.ravel(), dec.ravel(), root, separator, strict)
    return _shaped(out, ra.shape)


def tile_ids(ra, dec=None, *, strict=True):
    """Tile ids (int64, the shape of the input) of positions in degrees:
    NOT_IN_STORE (-1) outside the store. ValueError for a position on which
    the console would trap; with strict=False it is marked
    INVALID_POSITION (-2)."""
    ra, dec = _position_arrays(ra, dec)
    out = _core.tile_ids(ra.ravel(), dec.ravel(), strict)
    return _shaped(out, ra.shape)


def _id_array(ids):
    a = np.asarray(ids)
    if a.dtype.kind not in "iu" and a.size:
        raise TypeError(f"tile ids must be integers, not {a.dtype}")
    return a.astype(np.int64, copy=False)


def names(ids, *, root=None, separator=None):
    """Paths (numpy str array) of tile ids. ValueError for an id outside
    0 to STORE_SIZE - 1."""
    a = _id_array(ids)
    return _shaped(_core.names(a.ravel(), root, separator), a.shape)


def _path_array(paths_):
    a = np.asarray(paths_)
    if a.dtype.kind == "O" or (a.size == 0 and a.dtype.kind not in "US"):
        a = a.astype(str)
    if a.dtype.kind not in "US":
        raise TypeError(f"paths must be str, not {a.dtype}")
    return a


def ids(paths_, *, root=None, separator=None):
    """Tile ids (int64) of paths of the store. ValueError, with the reason,
    for a text that is not the path of a file of the store."""
    a = _path_array(paths_)
    return _shaped(_core.ids(np.ascontiguousarray(a.ravel()), root, separator), a.shape)


def _ids_of_files(files, root, separator):
    """Tile ids of paths or ids, either kind, one or many."""
    a = np.asarray(files)
    if a.dtype.kind in "iu":
        return a.astype(np.int64, copy=False)
    return ids(a, root=root, separator=separator)


def bounds(files, *, root=None, separator=None):
    """Exact bounds of files (paths or tile ids), degrees as typed at the
    console: the least and greatest right ascension and declination that give
    the file. One file: a tuple (ra_min, ra_max, dec_min, dec_max); many: an
    (n, 4) array."""
    a = _ids_of_files(files, root, separator)
    out = _core.bounds(a.ravel())
    if a.ndim == 0:
        return tuple(float(v) for v in out[0])
    return out.reshape(a.shape + (4,))


def _region_result(result, as_ids, coverage, root, separator):
    if coverage:
        found, full = result
        return (found if as_ids else _core.names(found, root, separator)), full
    return result if as_ids else _core.names(result, root, separator)


def box(ra_min, ra_max, dec_min, dec_max, *, ids=False, coverage=False, root=None,
        separator=None):
    """Files (paths, or tile ids with ids=True) in store order that hold a
    position of the box, and no other; ra_min > ra_max crosses right
    ascension 0, ra_max 360 reaches the end of the turn. With coverage=True,
    a pair: the files and a bool array, True for a file wholly inside."""
    result = _core.box(
        _scalar(ra_min, "ra_min"),
        _scalar(ra_max, "ra_max"),
        _scalar(dec_min, "dec_min"),
        _scalar(dec_max, "dec_max"),
        coverage,
    )
    return _region_result(result, ids, coverage, root, separator)


def cone(ra, dec, radius=None, *, ids=False, coverage=False, root=None, separator=None):
    """Files (paths, or tile ids with ids=True) in store order that hold a
    position within RADIUS degrees (great circle) of the centre: never one
    missing, each within RADIUS + 1e-9 degrees. ``cone(coord, radius)`` takes
    a SkyCoord centre. ValueError for a radius outside [0, 180]. coverage as
    for box (full: every position within RADIUS - 1e-9 degrees)."""
    if type(ra) is not float or type(dec) is not float or type(radius) is not float:
        if radius is None and _is_skycoord(ra):
            ra, dec, radius = *_coord_degrees(ra), dec
        if radius is None:
            raise TypeError("cone needs ra, dec and radius, or a SkyCoord and radius")
        ra, dec, radius = _scalar(ra, "ra"), _scalar(dec, "dec"), _scalar(radius, "radius")
    return _region_result(_core.cone(ra, dec, radius, coverage), ids, coverage, root, separator)


def _vertex_arrays(ra, dec):
    if dec is None:
        if not _is_skycoord(ra):
            raise TypeError("give ra and dec arrays of the vertices, or one SkyCoord of them")
        ra, dec = _coord_degrees(ra)
    ra = np.ascontiguousarray(np.ravel(_degrees(ra, "ra")), dtype=np.float64)
    dec = np.ascontiguousarray(np.ravel(_degrees(dec, "dec")), dtype=np.float64)
    return ra, dec


def polygon(ra, dec=None, *, complement=False, ids=False, coverage=False, root=None,
            separator=None):
    """Files (paths, or tile ids with ids=True) in store order that hold a
    position of a spherical polygon: vertices RA, DEC (degrees, arrays in
    order; or one SkyCoord of them), edges the shorter great-circle arcs
    between consecutive vertices, the last joined to the first. Any simple
    polygon, convex or not, of any size, across right ascension 0 or round a
    pole; the inside is the smaller part, the larger with complement=True.
    Never a file missing, each within 1e-9 degrees of the polygon.
    ValueError for fewer than 3 distinct vertices, consecutive opposite
    vertices, or edges that cross (named, edge i joining vertex i to the
    next). coverage as for box."""
    ra, dec = _vertex_arrays(ra, dec)
    result = _core.polygon(ra, dec, bool(complement), coverage)
    return _region_result(result, ids, coverage, root, separator)


def ellipse(ra, dec, a, b=None, pa=None, *, ids=False, coverage=False, root=None,
            separator=None):
    """Files (paths, or tile ids with ids=True) in store order that hold a
    position of an ellipse: centre RA, DEC (or a SkyCoord, then
    ``ellipse(coord, a, b, pa)``), semi-axis A (degrees) at position angle
    PA (degrees east of north) and B across it, both in (0, 90). The ellipse
    is drawn in the plane tangent to the sky at its centre (gnomonic): the
    positions x with (x.u / x.c / tan A)^2 + (x.v / x.c / tan B)^2 <= 1,
    reaching A and B degrees from the centre along its axes. Never a file
    missing, each within 1e-9 degrees. coverage as for box."""
    if pa is None:
        if not _is_skycoord(ra):
            raise TypeError("ellipse needs ra, dec, a, b and pa, or a SkyCoord, a, b and pa")
        ra, dec, a, b, pa = *_coord_degrees(ra), dec, a, b
    result = _core.ellipse(
        _scalar(ra, "ra"), _scalar(dec, "dec"), _scalar(a, "a"), _scalar(b, "b"),
        _scalar(pa, "pa"), coverage)
    return _region_result(result, ids, coverage, root, separator)


def _sky_region_shapes(r):
    """The shape tuples of an astropy-regions sky region (or of each in a
    list or Regions): Circle-, Ellipse-, Rectangle- and PolygonSkyRegion.
    Ellipses and rectangles take their width along the longitude axis
    turned by their angle towards north, as DS9 does: A (half the width) at
    position angle angle + 90."""
    name = type(r).__name__
    if name == "Regions" or isinstance(r, (list, tuple)):
        return [s for each in r for s in _sky_region_shapes(each)]
    excluded = not getattr(r, "meta", {}).get("include", True)
    if name == "PolygonSkyRegion":
        ra, dec = _coord_degrees(r.vertices)
        return [("polygon", np.asarray(ra, np.float64), np.asarray(dec, np.float64), excluded)]
    if name not in ("CircleSkyRegion", "EllipseSkyRegion", "RectangleSkyRegion"):
        raise TypeError(
            f"region takes CircleSkyRegion, EllipseSkyRegion, RectangleSkyRegion, "
            f"PolygonSkyRegion or a DS9 file name, not {name}")
    ra, dec = (float(v) for v in _coord_degrees(r.center))
    if name == "CircleSkyRegion":
        return [("cone", ra, dec, _scalar(r.radius, "radius"), excluded)]
    width, height = _scalar(r.width, "width"), _scalar(r.height, "height")
    angle = _scalar(r.angle, "angle")
    if name == "EllipseSkyRegion":
        return [("ellipse", ra, dec, width / 2, height / 2, angle + 90.0, excluded)]
    return [("rectangle", ra, dec, width, height, angle, excluded)]


def region(r, *, ids=False, coverage=False, root=None, separator=None):
    """Files (paths, or tile ids with ids=True) in store order of a region:
    an astropy-regions sky region (CircleSkyRegion, EllipseSkyRegion,
    RectangleSkyRegion, PolygonSkyRegion; a list of them or a Regions is
    their union, less those whose meta says include=False), or the name of
    a DS9 region file (fk5 or icrs; circle, ellipse, box, polygon; a shape
    with a leading minus is taken away). A rectangle's corners are drawn in
    the plane tangent at its centre and joined by great circles. ValueError
    naming the line of a DS9 file that cannot be read. coverage as for box
    (several shapes: full when wholly inside an included shape and touching
    no excluded one)."""
    import os

    if isinstance(r, (str, os.PathLike)):
        name = os.fspath(r)
        with open(name, "rb") as f:
            text = f.read().decode("utf-8", errors="replace")
        result = _core.ds9(text, name, coverage)
    else:
        result = _core.shapes(_sky_region_shapes(r), coverage)
    return _region_result(result, ids, coverage, root, separator)


def neighbours(file, *, margin=0.0, ids=False, root=None, separator=None):
    """The other files (paths, or tile ids with ids=True) that share an edge
    or a corner with FILE (a path or a tile id), in store order; with a
    margin, those that hold a position within MARGIN degrees of the file."""
    a = _ids_of_files(file, root, separator)
    if a.ndim != 0:
        raise ValueError("neighbours takes one file")
    found = _core.neighbours(int(a), _scalar(margin, "margin"))
    return found if ids else _core.names(found, root, separator)


# molvard.plot(files, ...) draws the outlines of files: the module molvard.plot
# is itself callable (it needs matplotlib only when it draws).
from . import plot  # noqa: E402
