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
        A malformed row ("FILE:LINE: ..."), a column missing, or the same
        input given twice.
    molvard.StoreError
        A store that holds another catalogue (nothing is changed then); a
        ValueError.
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
    """The store's manifest (molvard-store.json) as a dict, read and
    checked by the engine, as every command reads it.

    Raises
    ------
    FileNotFoundError
        No such directory.
    NotADirectoryError
        STORE is a file.
    molvard.StoreError
        The directory is not a finished store (no manifest), or its manifest
        is damaged or of another format version.
    """
    return json.loads(_core.store_manifest(os.fspath(store)))


def _frame_of_text(m, rows, dtypes):
    """The dataframe of rows (bytes, each ending in a line feed) under the
    store's header."""
    return frames.from_rows(m["columns"], m["header"].encode("utf-8"), rows, dtypes)


def _is_sky_region(r):
    return type(r).__module__.split(".")[0] == "regions"


def _region_shapes(region):
    """The shapes of a region as select takes it (a list of the core's shape
    tuples), from ("cone", ra, dec, radius), ("box", ...), ("polygon", ras,
    decs), ("ellipse", ...), an astropy sky region or a list of them; or,
    for the name of a DS9 region file, its (text, name)."""
    if isinstance(region, (str, os.PathLike)):
        return molvard._ds9_file(region)
    if isinstance(region, (tuple, list)) and region and isinstance(region[0], str):
        kind = region[0]
        if kind in ("cone", "box"):
            want = 3 if kind == "cone" else 4
            if len(region) != want + 1:
                raise TypeError(f"a {kind} region has {want} numbers, not {region!r}")
            return [(kind, *(float(v) for v in region[1:]), False)]
        if kind == "polygon" and len(region) == 3:
            ra, dec = molvard._vertex_arrays(region[1], region[2])
            return [("polygon", ra, dec, False)]
        if kind == "ellipse" and len(region) == 6:
            return [("ellipse", *(float(v) for v in region[1:]), False)]
    elif _is_sky_region(region) or (
        isinstance(region, (tuple, list)) and region and all(map(_is_sky_region, region))
    ):
        return molvard._sky_region_shapes(region)
    raise TypeError(
        "region must be ('cone', ra, dec, radius), ('box', ra_min, ra_max, dec_min, dec_max), "
        "('polygon', ras, decs), ('ellipse', ra, dec, a, b, pa), an astropy sky region or the "
        f"name of a DS9 region file, not {region!r}"
    )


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
        as ``molvard.region`` takes it), or the name of a DS9 region file.
    dtypes : mapping, optional
        Dtypes of columns; the others are inferred (``molvard.frames``).

    Returns
    -------
    pandas.DataFrame
        The store's columns; files in store order, rows in file order: the
        rows `molvard select` writes for the same region, chosen by the
        engine's select and its one inside test per shape (a cone:
        great-circle distance from the centre <= radius, as `molvard xmatch`
        measures it), so that a row on an edge goes the same way in every
        front end.
    """
    m = manifest(store)
    shapes = _region_shapes(region)
    if isinstance(shapes, tuple):  # a DS9 file's text and name
        rows = _core.select_ds9_rows(os.fspath(store), *shapes)
    else:
        rows = _core.select_rows(os.fspath(store), shapes)
    return _frame_of_text(m, rows, dtypes)


def positions(
    store: Store, region: Union[Tuple, Sequence, None] = None
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The positions of a store's rows, read from its position index
    without parsing text.

    Parameters
    ----------
    store : str or path
        A finished store.
    region : tuple, astropy sky region or DS9 file name, optional
        As :func:`select` takes it: only the rows inside it (by the same
        inside test, so the rows :func:`select` gives, in the same order).
        None: every row of the store's tile files.

    Returns
    -------
    (tile_id, ra, dec) : numpy arrays of int64, float64, float64
        Files in store order, rows in file order: each row's tile id (its
        file, ``molvard.ids_to_paths``), right ascension and declination in
        degrees (the doubles the console's reader gives for the row's text).
        ``outside.csv`` has no positions. A store made before the index
        (format version 1) is read through its text, to the same arrays.
    """
    if region is None:
        return _core.select_positions(os.fspath(store), None)
    shapes = _region_shapes(region)
    if isinstance(shapes, tuple):  # a DS9 file's text and name
        return _core.select_ds9_positions(os.fspath(store), *shapes)
    return _core.select_positions(os.fspath(store), shapes)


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
    left, separation, rows = _core.match_store(
        os.fspath(store), np.ascontiguousarray(ra.ravel()), np.ascontiguousarray(dec.ravel()),
        float(radius), bool(all)
    )
    columns, header = m["columns"], m["header"].encode("utf-8")
    if len(set(columns)) == len(columns):
        found = frames.series_of_rows(columns, header, rows, dtypes)
    else:
        found = frames.from_rows(columns, header, rows, dtypes)
    return left, separation, found
