"""Reading a store that `molvard partition` made: the rows of a region, and
the store rows near positions.

A store is a directory: one file per tile, STORE/N45.50/10.25N45.50.RADX
(the header line, then the rows), STORE/outside.csv, and
STORE/molvard-store.json, written last, which names the columns and the
position columns."""

import json
import os
from typing import Any, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd

import molvard
from molvard import _molvard as _core
from molvard import frames

MANIFEST = "molvard-store.json"
ARCSEC = 1.0 / 3600.0

Store = Union[str, "os.PathLike[str]"]


def partition(
    store: Store,
    files: Union[str, Sequence[str]],
    *,
    ra: Optional[str] = None,
    dec: Optional[str] = None,
    keep_going: bool = False,
    memory_mib: int = 256,
    jobs: int = 0,
    progress: bool = False,
) -> dict:
    """The rows of a catalogue's CSV files into a store: the engine's
    partition, the same store `molvard partition` makes, byte for byte.

    Parameters
    ----------
    store : str or path
        The store's directory (made if missing).
    files : str or sequence of str
        CSV files of one catalogue, header line first (.gz read through
        zlib, "-" standard input).
    ra, dec : str, optional
        Position columns (default: those named ra and dec, case ignored).
    keep_going : bool, default False
        Malformed rows into STORE/rejected.csv instead of stopping.
    memory_mib : int, default 256
        Memory budget.
    jobs : int, default 0
        Threads (0: the processor's cores). The store is the same bytes
        whatever the number.
    progress : bool, default False
        Progress on standard error.

    Returns
    -------
    dict
        ``unchanged`` (the store held this catalogue already), ``rows``,
        ``files``, ``outside``, ``rejected``, ``columns``, ``ra_column``,
        ``dec_column``.

    Raises
    ------
    ValueError
        A malformed row ("FILE:LINE: ..."), a column missing, or a store that
        holds another catalogue (nothing is changed then).
    OSError
        A read or write failed, naming the file.
    """
    if isinstance(files, (str, os.PathLike)):
        files = [files]
    return _core.partition(
        os.fspath(store), [os.fspath(f) for f in files], ra or "", dec or "", keep_going,
        memory_mib, jobs, progress,
    )


def manifest(store: Store) -> dict:
    """The store's manifest (molvard-store.json) as a dict.

    Raises
    ------
    FileNotFoundError
        No such directory.
    ValueError
        The directory is not a finished store (no manifest).
    """
    store = os.fspath(store)
    if not os.path.isdir(store):
        raise FileNotFoundError(f"{store}: no such directory")
    path = os.path.join(store, MANIFEST)
    if not os.path.exists(path):
        raise ValueError(
            f"{store} is not a finished store: no {MANIFEST} (a partition not run, or not finished)"
        )
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _fields(m):
    columns = list(m["columns"])
    return columns.index(m["ra_column"]), columns.index(m["dec_column"])


def _read_file(store, tile_id, fields):
    """A tile's file: (bytes, row starts, row ends, ra, dec), positions read
    from each row's text as the console reads numbers; None when the store
    has no such file (no row there)."""
    path = str(molvard.ids_to_paths(tile_id, root=os.fspath(store), separator="/"))
    if not os.path.exists(path):
        return None
    return _core.read_store_file(path, *fields)


def _frame_of_rows(m, rows, dtypes):
    """The dataframe of row texts (bytes), under the store's header."""
    return _frame_of_text(m, b"".join(r + b"\n" for r in rows), dtypes)


def _frame_of_text(m, rows, dtypes):
    """The dataframe of rows (bytes, each ending in a line feed) under the
    store's header."""
    return frames.from_rows(m["columns"], m["header"].encode("utf-8"), rows, dtypes)


def _is_sky_region(r):
    return type(r).__module__.split(".")[0] == "regions"


def _region(region):
    """(kind, args) of a region as select takes it: ("cone", (ra, dec,
    radius)) and ("box", (...)) as the engine's select reads them, or
    ("shapes", [shape tuples]) for a polygon, an ellipse or an astropy
    region."""
    if isinstance(region, (tuple, list)) and region and isinstance(region[0], str):
        kind = region[0]
        if kind in ("cone", "box"):
            want = 3 if kind == "cone" else 4
            if len(region) != want + 1:
                raise TypeError(f"a {kind} region has {want} numbers, not {region!r}")
            return kind, tuple(float(v) for v in region[1:])
        if kind == "polygon" and len(region) == 3:
            ra, dec = molvard._vertex_arrays(region[1], region[2])
            return "shapes", [("polygon", ra, dec, False)]
        if kind == "ellipse" and len(region) == 6:
            return "shapes", [("ellipse", *(float(v) for v in region[1:]), False)]
    elif _is_sky_region(region) or (
        isinstance(region, (tuple, list)) and region and all(map(_is_sky_region, region))
    ):
        return "shapes", molvard._sky_region_shapes(region)
    raise TypeError(
        "region must be ('cone', ra, dec, radius), ('box', ra_min, ra_max, dec_min, dec_max), "
        "('polygon', ras, decs), ('ellipse', ra, dec, a, b, pa) or an astropy sky region, "
        f"not {region!r}"
    )


def _inside(kind, args, ra, dec):
    """Which of the positions (degrees) are in the region, exactly."""
    if kind == "shapes":
        return _core.shapes_contain(args, ra, dec)
    if kind == "cone":
        c_ra, c_dec, radius = args
        n = len(ra)
        sep = _core.separation(ra, dec, np.full(n, c_ra), np.full(n, c_dec))
        return sep <= radius
    ra_min, ra_max, dec_min, dec_max = args
    in_dec = (dec >= dec_min) & (dec <= dec_max)
    if ra_min <= ra_max:
        return in_dec & (ra >= ra_min) & (ra <= ra_max)
    return in_dec & ((ra >= ra_min) | (ra <= ra_max))


def select(
    store: Store, region: Union[Tuple, Sequence], *, dtypes: Optional[Mapping[str, Any]] = None
) -> pd.DataFrame:
    """The rows of a store inside a region.

    Parameters
    ----------
    store : str or path
        A finished store.
    region : tuple or astropy sky region
        As ``molvard.plot`` takes one, degrees: ``("cone", ra, dec,
        radius)``, ``("box", ra_min, ra_max, dec_min, dec_max)``,
        ``("polygon", ras, decs)`` or ``("ellipse", ra, dec, a, b, pa)``,
        with the meanings of ``molvard.cone``, ``molvard.box``,
        ``molvard.polygon`` and ``molvard.ellipse``; or an astropy-regions
        sky region (``CircleSkyRegion``, ``EllipseSkyRegion``,
        ``RectangleSkyRegion``, ``PolygonSkyRegion``, or a list of them,
        as ``molvard.region`` takes it).
    dtypes : mapping, optional
        Dtypes of columns; the others are inferred (``molvard.frames``).

    Returns
    -------
    pandas.DataFrame
        The store's columns; files in store order, rows in file order. A
        row is in when its position, read from its own text, is inside the
        region (a cone: great-circle distance <= radius). Files wholly
        inside are taken whole. For a polygon, an ellipse or an astropy
        region, a row is in as ``molvard.region`` defines the shape (a
        position within about 1e-15 radians of the boundary may go either
        way).
    """
    m = manifest(store)
    kind, args = _region(region)
    if kind == "cone":
        ids, full = molvard.cone(*args, ids=True, coverage=True)
    elif kind == "box":
        ids, full = molvard.box(*args, ids=True, coverage=True)
    else:
        ids, full = _core.shapes(args, True)
    fields = _fields(m)
    rows = []
    for tile, whole in zip(ids.tolist(), full.tolist()):
        f = _read_file(store, tile, fields)
        if f is None:
            continue
        data, starts, ends, ra, dec = f
        keep = np.arange(len(starts)) if whole else np.flatnonzero(_inside(kind, args, ra, dec))
        rows.extend(data[starts[i]:ends[i]] for i in keep.tolist())
    return _frame_of_rows(m, rows, dtypes)


def xmatch(
    ra: Any, dec: Any, store: Store, radius: float, *, all: bool = False,
    dtypes: Optional[Mapping[str, Any]] = None
) -> pd.DataFrame:
    """The store rows within a radius of positions.

    Parameters
    ----------
    ra, dec : array_like
        Positions, degrees. A position with no value or outside the store
        matches nothing.
    store : str or path
        A finished store.
    radius : float
        Arcseconds, 0 to 3600.
    all : bool, default False
        Every store row within the radius, nearest first; otherwise the
        nearest only (ties to the first in store order: file, then row).
    dtypes : mapping, optional
        Dtypes of store columns; the others are inferred.

    Returns
    -------
    pandas.DataFrame
        One row per match, in the order of the positions: ``left`` (the
        index of the position in RA and DEC), the store's columns, and
        ``separation_arcsec`` (Vincenty's formula, as `molvard xmatch`).
    """
    m = manifest(store)
    left, separation, found = _matched(m, ra, dec, store, radius, all, dtypes)
    if isinstance(found, dict) and not {"left", "separation_arcsec"} & set(found):
        return pd.DataFrame({"left": left, **found, "separation_arcsec": separation})
    out = pd.DataFrame(found)
    out.insert(0, "left", left)
    out["separation_arcsec"] = separation
    return out


def _matched(m, ra, dec, store, radius, all, dtypes):
    """(left, separation_arcsec, store columns) of xmatch: the store columns
    of the rows matched as a dict of Series, or a dataframe when the store
    has two columns of one name."""
    if not 0.0 <= float(radius) <= 3600.0:
        raise ValueError(f"radius {radius} arcsec: must be from 0 to 3600")
    ra, dec = molvard._position_arrays(ra, dec, strict=False)
    left, sep, rows = _core.match_store(
        os.fspath(store), *_fields(m), np.ascontiguousarray(ra.ravel()),
        np.ascontiguousarray(dec.ravel()), float(radius) * ARCSEC, all
    )
    columns, header = m["columns"], m["header"].encode("utf-8")
    if len(set(columns)) == len(columns):
        found = frames.series_of_rows(columns, header, rows, dtypes)
    else:
        found = frames.from_rows(columns, header, rows, dtypes)
    return left, sep / ARCSEC, found
