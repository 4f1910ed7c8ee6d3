"""The files of the quarter-degree sky tile store, over numpy arrays.

Angles are in degrees everywhere, converted as the console converts a typed
value; every answer is bit for bit what the library and the ``molvard``
program give. Array-likes go in, numpy arrays come out, and the array work
runs without the GIL.

Where astropy is installed, any angle may be a ``Quantity`` (converted to
degrees) and a ``SkyCoord`` may stand in place of the two angles of a
position: ``radec_to_paths(coord)``, ``radec_to_ids(coord)``,
``cone(coord, radius)``. Masked entries of masked arrays are positions with
no value.

The conversions say their direction: ``radec_to_ids``, ``radec_to_paths``
(``dtype=bytes`` for a compact array), ``radec_to_path``, ``ids_to_paths``,
``paths_to_ids``. Each returns an array of its input's shape (0-d for one
value), except ``radec_to_path``, which returns a str. The names of the
previous release (``tile_ids``, ``paths``, ``path``, ``names``, ``ids``)
still work, with a DeprecationWarning, and go in the next.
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

import warnings
from typing import TYPE_CHECKING, Any, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _molvard as _core
from ._molvard import (
    BANDS,
    CAP_FILES,
    INVALID_POSITION,
    NOT_IN_STORE,
    RA_CELLS,
    RINGS,
    STORE_SIZE,
    StoreError,
)
from ._version import __version__

if TYPE_CHECKING:  # pragma: no cover
    from astropy.coordinates import SkyCoord

__all__ = [
    "radec_to_path",
    "radec_to_paths",
    "radec_to_ids",
    "ids_to_paths",
    "paths_to_ids",
    "bounds",
    "box",
    "cone",
    "polygon",
    "ellipse",
    "region",
    "neighbours",
    "plot",
    "partition",
    "select",
    "positions",
    "xmatch",
    "StoreError",
    "STORE_SIZE",
    "NOT_IN_STORE",
    "INVALID_POSITION",
    "RA_CELLS",
    "BANDS",
    "CAP_FILES",
    "RINGS",
]

#: Angles: degrees as numbers (array-likes), or astropy Quantities.
Angles = Union[float, npt.ArrayLike, Any]
#: Files of the store: paths (str) or tile ids (int), one or many.
Files = Union[str, int, npt.ArrayLike]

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
        if _is_skycoord(x):
            raise TypeError(
                f"{what} is a SkyCoord: pass the SkyCoord alone, in place of both ra and dec"
            )
    return x


def _coord_degrees(coord):
    """Right ascension and declination of a SkyCoord, degrees, in ICRS (the
    store's frame): its own in ICRS, or in FK5 of equinox J2000 (as a DS9
    file's fk5 is taken); converted to ICRS from any other frame (galactic,
    FK4, FK5 of another equinox, GCRS, CIRS, ...). Whatever representation
    it holds (spherical, cartesian, ...)."""
    from astropy.coordinates import UnitSphericalRepresentation

    if not _is_icrs_like(coord.frame):
        coord = coord.icrs
    data = coord.frame.data
    if not isinstance(data, UnitSphericalRepresentation) and hasattr(data, "norm"):
        norm = np.asarray(data.norm().value)
        if np.any(norm == 0):
            raise ValueError("a SkyCoord at the origin (a zero vector) has no direction on the sky")
    spherical = data.represent_as(UnitSphericalRepresentation)
    return spherical.lon.deg, spherical.lat.deg


def _is_icrs_like(frame):
    """True for ICRS, and for FK5 of equinox J2000, whose axes a store takes
    as ICRS's."""
    if frame.name == "icrs":
        return True
    if frame.name == "fk5":
        from astropy.time import Time

        return frame.equinox == Time("J2000")
    return False


def _masked(a):
    return isinstance(a, np.ma.MaskedArray)


def _nullable(a):
    """True for a pandas array or Series of a nullable dtype (Float64,
    Int64, ...), whose missing values are pd.NA."""
    if not type(a).__module__.startswith("pandas"):
        return False
    import pandas as pd

    return pd.api.types.is_extension_array_dtype(getattr(a, "dtype", None))


def _float_array(x):
    """X as a float64 array and the mask of its missing values (None when
    it can have none): a numpy masked array's masked entries and a pandas
    nullable array's pd.NA become NaN, and are in the mask."""
    if _masked(x):
        return (np.ma.filled(np.ma.asarray(x, dtype=np.float64), np.nan),
                np.ma.getmaskarray(x))
    if _nullable(x):
        import pandas as pd

        return x.to_numpy(dtype=np.float64, na_value=np.nan), np.asarray(pd.isna(x))
    return np.asarray(x, dtype=np.float64), None


def _position_arrays(ra, dec, strict=True, what="positions"):
    """Both angles of positions as float64 arrays of one shape. Masked
    entries (numpy masked arrays, pandas' pd.NA) become NaN (no value):
    refused with strict, marked otherwise."""
    if dec is None:
        if not _is_skycoord(ra):
            raise TypeError(
                "give ra and dec, or one SkyCoord" + (" (got ra alone)" if ra is not None else "")
            )
        ra, dec = _coord_degrees(ra)
    ra, dec = _degrees(ra, "ra"), _degrees(dec, "dec")
    ra, ra_mask = _float_array(ra)
    dec, dec_mask = _float_array(dec)
    if ra.shape != dec.shape:
        raise ValueError(
            f"ra and dec have different lengths ({_length(ra)} and {_length(dec)})"
            if ra.ndim <= 1 and dec.ndim <= 1
            else f"ra and dec have different shapes ({ra.shape} and {dec.shape})"
        )
    mask = None
    if ra_mask is not None or dec_mask is not None:
        mask = np.zeros(ra.shape, bool)
        for m in (ra_mask, dec_mask):
            if m is not None:
                mask |= m
    if strict and mask is not None and mask.any():
        index = int(np.flatnonzero(mask.ravel())[0])
        raise ValueError(f"position {index}: masked (no value); strict=False marks it instead")
    return ra, dec


def _length(a):
    return "a scalar" if a.ndim == 0 else len(a)


def _shaped(result, shape):
    return result.reshape(shape) if shape else result[0]


def _scalar(x, what):
    if x is np.ma.masked or (_masked(x) and np.ma.getmaskarray(x).any()):
        raise ValueError(f"{what} is masked (no value)")
    value = _degrees(x, what)
    if isinstance(value, np.ndarray):
        if value.ndim != 0:
            raise ValueError(f"{what} must be one angle")
        value = value[()]
    try:
        return float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{what} must be an angle in degrees, not {value!r}") from None


def radec_to_path(
    ra: Union[float, Any], dec: Optional[float] = None, *, root: Optional[str] = None,
    separator: Optional[str] = None
) -> str:
    """Path of the file that holds one position.

    Parameters
    ----------
    ra, dec : float or astropy Quantity
        The position, degrees. ``radec_to_path(coord)`` takes a SkyCoord.
    root, separator : str, optional
        Root and separator of a copy of the store (default ``G:\\MOLVARD``
        and a backslash).

    Returns
    -------
    str
        The text the console prints for the position. The right ascension is
        not reduced: any position the console accepts has a path.

    Raises
    ------
    ValueError
        Where the console would trap (NaN, infinite, too large).
    """
    if dec is None and _is_skycoord(ra):
        ra, dec = _coord_degrees(ra)
    if dec is None:
        raise TypeError("give ra and dec, or one SkyCoord")
    return _core.path(_scalar(ra, "ra"), _scalar(dec, "dec"), root, separator)


def radec_to_paths(
    ra: Angles, dec: Optional[Angles] = None, *, root: Optional[str] = None,
    separator: Optional[str] = None, strict: bool = True, dtype: type = str
) -> np.ndarray:
    """Paths of the files that hold positions.

    Parameters
    ----------
    ra, dec : array_like or astropy Quantity
        Positions, degrees, of one shape; or a SkyCoord in place of both.
        Masked entries of a masked array are positions with no value.
    root, separator : str, optional
        Root and separator of a copy of the store.
    strict : bool, default True
        Refuse a position the console would trap on (NaN, infinite, too
        large, masked) with ValueError. With ``strict=False`` its path is
        empty.
    dtype : {str, bytes}, default str
        ``str``: a numpy str array (dtype U, four bytes a character).
        ``bytes``: a numpy bytes array (dtype S, one byte a character,
        NUL-padded to the longest path: 35 bytes a path with the default
        root), the compact form for many millions of paths; ``.astype(str)``
        gives the str array.

    Returns
    -------
    numpy.ndarray
        Always an array, of the shape of the input (0-d for one position).
    """
    if dtype not in (str, bytes, "U", "S"):
        raise ValueError(f"dtype must be str or bytes, not {dtype!r}")
    ra, dec = _position_arrays(ra, dec, strict)
    make = _core.paths if dtype in (str, "U") else _core.paths_bytes
    return make(ra.ravel(), dec.ravel(), root, separator, strict).reshape(ra.shape)


def radec_to_ids(ra: Angles, dec: Optional[Angles] = None, *, strict: bool = True) -> np.ndarray:
    """Tile ids of the files that hold positions.

    Parameters
    ----------
    ra, dec : array_like or astropy Quantity
        Positions, degrees, of one shape; or a SkyCoord in place of both.
        Masked entries of a masked array are positions with no value.
    strict : bool, default True
        Refuse a position the console would trap on (NaN, infinite, too
        large, masked) with ValueError. With ``strict=False`` it is marked
        ``INVALID_POSITION`` (-2).

    Returns
    -------
    numpy.ndarray of int64
        Always an array, of the shape of the input (0-d for one position):
        the tile id (0 to ``STORE_SIZE - 1``), or ``NOT_IN_STORE`` (-1) for
        a position outside [0, 360) x [-90, 90].
    """
    ra, dec = _position_arrays(ra, dec, strict)
    return _core.tile_ids(ra.ravel(), dec.ravel(), strict).reshape(ra.shape)


def _deprecated(old, new):
    warnings.warn(
        f"molvard.{old} is renamed molvard.{new}; the old name goes in the next release",
        DeprecationWarning,
        stacklevel=3,
    )


def __getattr__(name):
    # ROWS was the count of rings of files (declination bands from S89 to
    # N89); "row" now means a catalogue's record only.
    if name == "ROWS":
        warnings.warn(
            "molvard.ROWS is renamed molvard.RINGS; the old name goes in the next release",
            DeprecationWarning,
            stacklevel=2,
        )
        return RINGS
    raise AttributeError(f"module 'molvard' has no attribute {name!r}")


def _old_shape(result):
    """The shapes the old names gave: a scalar for one position."""
    return result[()] if result.ndim == 0 else result


def path(ra, dec=None, *, root=None, separator=None):
    """Deprecated name of :func:`radec_to_path`."""
    _deprecated("path", "radec_to_path")
    return radec_to_path(ra, dec, root=root, separator=separator)


def paths(ra, dec=None, *, root=None, separator=None, strict=True):
    """Deprecated name of :func:`radec_to_paths` (a str, not a 0-d array, for
    one position)."""
    _deprecated("paths", "radec_to_paths")
    return _old_shape(radec_to_paths(ra, dec, root=root, separator=separator, strict=strict))


def tile_ids(ra, dec=None, *, strict=True):
    """Deprecated name of :func:`radec_to_ids` (an int, not a 0-d array, for
    one position)."""
    _deprecated("tile_ids", "radec_to_ids")
    return _old_shape(radec_to_ids(ra, dec, strict=strict))


def _bad_id(index, value):
    return ValueError(
        f"ids[{index}]: tile id {value} is not a file of the store (ids run from 0 to "
        f"{STORE_SIZE - 1})"
    )


def _id_array(ids):
    """Tile ids as int64, checked where int64 could not hold them: an
    unsigned id of 2**63 or more, or a Python int beyond 64 bits, is refused
    with its own value, never wrapped to a negative one."""
    if _masked(ids):
        mask = np.ma.getmaskarray(ids)
        if mask.any():
            raise ValueError(f"ids[{int(np.flatnonzero(mask.ravel())[0])}] is masked (no value)")
        ids = np.ma.getdata(ids)
    a = np.asarray(ids)
    if a.dtype.kind == "f" and isinstance(ids, (list, tuple)):
        # Python ints beyond 64 bits make numpy choose float: each is
        # checked as the int it is.
        a = np.asarray(ids, dtype=object)
    if a.dtype.kind == "O":
        flat = a.ravel()
        for i, v in enumerate(flat):
            if not isinstance(v, (int, np.integer)) or isinstance(v, bool):
                raise TypeError(f"tile ids must be integers, not {type(v).__name__} ({v!r})")
            if not 0 <= v < STORE_SIZE:
                raise _bad_id(i, v)
        return flat.astype(np.int64).reshape(a.shape)
    if a.dtype.kind not in "iu" and a.size:
        raise TypeError(f"tile ids must be integers, not {a.dtype}")
    too_large = np.uint64(np.iinfo(np.int64).max)
    if a.dtype.kind == "u" and a.size and np.any(a > too_large):
        i = int(np.flatnonzero(a.ravel() > too_large)[0])
        raise _bad_id(i, int(a.ravel()[i]))
    return a.astype(np.int64, copy=False)


def ids_to_paths(
    ids: npt.ArrayLike, *, root: Optional[str] = None, separator: Optional[str] = None
) -> np.ndarray:
    """Paths of files given by tile id.

    Parameters
    ----------
    ids : array_like of int
        Tile ids, 0 to ``STORE_SIZE - 1``.
    root, separator : str, optional
        Root and separator of a copy of the store.

    Returns
    -------
    numpy.ndarray of str
        Always an array, of the shape of the input (0-d for one id).

    Raises
    ------
    ValueError
        For an id outside the store, named with its index and value.
    """
    a = _id_array(ids)
    return _core.names(a.ravel(), root, separator).reshape(a.shape)


def _check_no_nul(texts):
    """numpy drops a str's trailing NULs, so a NUL is looked for in the
    Python texts themselves before they become an array."""
    if isinstance(texts, (str, bytes)):
        texts = [texts]
    if isinstance(texts, (list, tuple)):
        for i, t in enumerate(texts):
            if isinstance(t, (str, bytes)) and ("\0" if isinstance(t, str) else b"\0") in t:
                raise ValueError(
                    f"paths[{i}]: {t!r} is not a file of the store: it holds a NUL character"
                )


def _path_array(paths_):
    _check_no_nul(paths_)
    a = np.asarray(paths_)
    if a.dtype.kind == "O" or (a.size == 0 and a.dtype.kind not in "US"):
        _check_no_nul(list(a.ravel()))
        a = a.astype(str)
    if a.dtype.kind not in "US":
        raise TypeError(f"paths must be str, not {a.dtype}")
    return a


def paths_to_ids(
    paths: npt.ArrayLike, *, root: Optional[str] = None, separator: Optional[str] = None
) -> np.ndarray:
    """Tile ids of files given by path.

    Parameters
    ----------
    paths : array_like of str or bytes
        Paths of files of the store, exactly as the console writes them
        (with ``root`` and ``separator`` for a copy of the store).
    root, separator : str, optional
        Root and separator of a copy of the store.

    Returns
    -------
    numpy.ndarray of int64
        Always an array, of the shape of the input (0-d for one path).

    Raises
    ------
    ValueError
        With the reason, for a text that is not the path of a file of the
        store (a NUL character in it included).
    """
    a = _path_array(paths)
    return _core.ids(np.ascontiguousarray(a.ravel()), root, separator).reshape(a.shape)


def names(ids, *, root=None, separator=None):
    """Deprecated name of :func:`ids_to_paths` (a str for one id)."""
    _deprecated("names", "ids_to_paths")
    return _old_shape(ids_to_paths(ids, root=root, separator=separator))


def ids(paths_, *, root=None, separator=None):
    """Deprecated name of :func:`paths_to_ids` (an int for one path)."""
    _deprecated("ids", "paths_to_ids")
    return _old_shape(paths_to_ids(paths_, root=root, separator=separator))


def _ids_of_files(files, root, separator, what="files"):
    """Tile ids of paths or ids, either kind, one or many."""
    if _masked(files):
        return _id_array(files)
    a = np.asarray(files)
    if a.dtype.kind in "US" or (
        a.dtype.kind == "O" and a.size and isinstance(a.ravel()[0], (str, bytes))
    ):
        return paths_to_ids(files, root=root, separator=separator)
    if a.dtype.kind in "iuO" or a.size == 0:
        return _id_array(a)
    if a.dtype.kind == "f" and isinstance(files, (list, tuple)):
        return _id_array(files)
    raise TypeError(
        f"{what}: a file is a path (str) or a tile id (int), not {files!r} ({a.dtype})"
    )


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


def cone(ra, dec=None, radius=None, *, ids=False, coverage=False, root=None, separator=None):
    """Files (paths, or tile ids with ids=True) in store order that hold a
    position within RADIUS degrees (great circle) of the centre: never one
    missing, each within RADIUS + 1e-9 degrees. ``cone(coord, radius)`` takes
    a SkyCoord centre. ValueError for a radius outside [0, 180]. coverage as
    for box (full: every position within RADIUS - 1e-9 degrees)."""
    if type(ra) is not float or type(dec) is not float or type(radius) is not float:
        if _is_skycoord(ra):
            if dec is not None and radius is not None:
                raise TypeError("cone takes a SkyCoord and a radius, or ra, dec and radius")
            ra, dec, radius = *_coord_degrees(ra), (radius if radius is not None else dec)
        if radius is None:
            raise TypeError("cone needs ra, dec and radius, or a SkyCoord and radius")
        ra, dec, radius = _scalar(ra, "ra"), _scalar(dec, "dec"), _scalar(radius, "radius")
    return _region_result(_core.cone(ra, dec, radius, coverage), ids, coverage, root, separator)


def _vertex_arrays(ra, dec):
    if dec is None:
        if not _is_skycoord(ra):
            raise TypeError("give ra and dec arrays of the vertices, or one SkyCoord of them")
        ra, dec = _coord_degrees(ra)
    out = []
    for values, what in ((ra, "ra"), (dec, "dec")):
        a, mask = _float_array(_degrees(values, what))
        if mask is not None and mask.any():
            index = int(np.flatnonzero(np.ravel(mask))[0])
            raise ValueError(f"vertex {index + 1} (counted from 1): {what} is masked (no value)")
        out.append(np.ascontiguousarray(np.ravel(a)))
    return out[0], out[1]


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
    vertices, or edges that cross (named, edge N joining vertex N to the
    next, counted from 1 as `molvard polygon` counts them); masked vertices. coverage as for box."""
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
    angle = _scalar(r.angle, "angle") + _north_turn(r.center)
    if name == "EllipseSkyRegion":
        return [("ellipse", ra, dec, width / 2, height / 2, angle + 90.0, excluded)]
    return [("rectangle", ra, dec, width, height, angle, excluded)]


def _ds9_file(name):
    """(text, name) of a DS9 region file."""
    import os

    name = os.fspath(name)
    with open(name, "rb") as f:
        return f.read().decode("utf-8", errors="replace"), name


def _north_turn(centre):
    """Degrees from ICRS north to the north of CENTRE's own frame at
    CENTRE, east of north: what a shape's angle, given in its frame, gains
    in ICRS. 0 for a frame taken as ICRS."""
    if _is_icrs_like(centre.frame):
        return 0.0
    from astropy.coordinates import SkyCoord
    from astropy import units as u

    pole = SkyCoord(0 * u.deg, 90 * u.deg, frame=centre.frame)
    here = centre.icrs
    if float(here.separation(pole.icrs).deg) < 1e-9:
        # At the frame's pole its north is the direction of its longitude
        # 180: the direction away from the longitude 0 meridian's start.
        toward = SkyCoord(180 * u.deg, 89 * u.deg, frame=centre.frame).icrs
        return float(here.position_angle(toward).deg)
    return float(here.position_angle(pole.icrs).deg)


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
        result = _core.ds9(*_ds9_file(r), coverage)
    else:
        result = _core.shapes(_sky_region_shapes(r), coverage)
    return _region_result(result, ids, coverage, root, separator)


def neighbours(file, *, margin=0.0, ids=False, root=None, separator=None):
    """The other files (paths, or tile ids with ids=True) that share an edge
    or a corner with FILE (a path or a tile id), in store order; with a
    margin, those that hold a position within MARGIN degrees of the file."""
    a = _ids_of_files(file, root, separator, "neighbours")
    if a.ndim != 0:
        raise ValueError("neighbours takes one file")
    found = _core.neighbours(int(a), _scalar(margin, "margin"))
    return found if ids else _core.names(found, root, separator)


# Reading a store: the rows of a region, the store rows near positions.
from .store import partition, positions, select, xmatch  # noqa: E402

# molvard.plot(files, ...) draws the outlines of files: the module molvard.plot
# is itself callable (it needs matplotlib only when it draws).
from . import plot  # noqa: E402
