"""Catalogues by tile: tile ids for the rows of pandas and Dask dataframes,
a dataframe made into a store, CSV files made into a store by Dask
workers, and a dataframe cross-matched against a store.

``assign_tiles(df)`` adds a column of tile ids (int64; -1 for a position
outside the store, -2 for one on which the console would trap) to a pandas
or a Dask dataframe.

``partition_by_tile(df, directory)`` makes DIRECTORY a store of the
dataframe's rows, the one ``molvard partition`` makes from the same rows as
CSV (every command and function that reads a store reads it)::

    directory/N45.50/10.25N45.50.RADX    rows of G:\\MOLVARD\\N45.50\\10.25N45.50.RADX
    directory/poles/S89.RADX             rows of G:\\MOLVARD\\poles\\S89.RADX
    directory/outside.csv                rows not in the store (outside
                                         [0, 360) x [-90, 90], NaN, ...)
    directory/rejected.csv               (empty)
    directory/molvard-files.csv          the index
    directory/molvard-store.json         the manifest

How it works, and why a rerun is safe:

1. Each input partition i, on whatever worker Dask gives it, is written as
   a CSV file of the catalogue, ``.molvard-frames/part-<i>.csv`` (its
   header, then its rows in order, in the package's CSV writing), under a
   temporary name and then renamed. A partition whose file is there is not
   read again by a rerun.
2. Those files go into the store by ``partition_files`` (its blocks split,
   its runs merged and its files written by tasks, rows out = rows in
   checked input by input, the manifest written last), which the manifest
   records as its inputs; then ``.molvard-frames`` is removed.

So a run that dies part way (a worker killed, the client gone) can be run
again into the same directory, with the same input split into the same
partitions, and ends with the same store and no row twice. A run into a
finished store writes nothing: the partitions' CSV texts are made again on
the workers and compared by size and checksum with the manifest's inputs.
Memory: a worker holds one input partition (and its CSV text) at a time. A
run must use a directory of its own (one catalogue per directory) on a file
system that every worker sees.
"""

import dataclasses
import json
import os
import shutil
import uuid

from typing import Any, Optional, Union

import numpy as np
import pandas as pd

import molvard
from molvard import _molvard as _core

#: A pandas or a Dask dataframe.
Frame = Any

TILE_DTYPE = np.int64
OUTSIDE_NAME = _core.OUTSIDE_NAME
# The dataframe's partitions as CSV files while a run lasts.
_FRAMES = _core.FRAMES_NAME


def _degrees_of(column):
    """A column of positions as float64 degrees: a missing value (NaN,
    None, pd.NA, an empty or non-numeric text) as NaN, which no file holds."""
    if isinstance(column.dtype, np.dtype) and column.dtype.kind == "f":
        return column.to_numpy(dtype=np.float64)
    return pd.to_numeric(column, errors="coerce").to_numpy(dtype=np.float64, na_value=np.nan)


def _tile_ids_of(frame, ra, dec):
    return molvard.radec_to_ids(_degrees_of(frame[ra]), _degrees_of(frame[dec]), strict=False)


def _assign_partition(frame, ra, dec, column):
    ids = _tile_ids_of(frame, ra, dec)
    return frame.assign(**{column: pd.Series(ids, index=frame.index, dtype=TILE_DTYPE)})


def _check_columns(columns, ra, dec, new_column=None):
    for name in (ra, dec):
        if name not in columns:
            raise KeyError(f"no column {name!r} in the catalogue (columns: {list(columns)})")
    if new_column is not None and new_column in columns:
        raise ValueError(
            f"the catalogue has a column {new_column!r} already: the tile column would overwrite "
            f"it; give the tile column another name"
        )


def _is_dask(df):
    return type(df).__module__.startswith("dask.")


def assign_tiles(df: Frame, ra: str = "ra", dec: str = "dec", column: str = "tile") -> Frame:
    """A column of tile ids for the rows of a dataframe.

    Parameters
    ----------
    df : pandas.DataFrame or dask.dataframe.DataFrame
        The catalogue.
    ra, dec : str
        Columns of the position, degrees. A missing value (NaN, None,
        pd.NA, an empty or non-numeric text) is a position with no value.
    column : str, default "tile"
        Name of the new column; it must not be a column of DF already.

    Returns
    -------
    pandas.DataFrame or dask.dataframe.DataFrame
        DF with COLUMN added last (int64): the tile id, ``NOT_IN_STORE``
        (-1) outside the store, ``INVALID_POSITION`` (-2) for a position with
        no value or one on which the console would trap. Lazily for Dask.

    Raises
    ------
    KeyError
        For a position column that DF lacks.
    ValueError
        When COLUMN is a column of DF already.
    """
    _check_columns(df.columns, ra, dec, column)
    if not _is_dask(df):
        return _assign_partition(df, ra, dec, column)
    meta = _assign_partition(df._meta, ra, dec, column)
    return df.map_partitions(_assign_partition, ra, dec, column, meta=meta)


@dataclasses.dataclass
class PartitionSummary:
    """What partition_by_tile made.

    Attributes
    ----------
    rows_in : int
        Rows read.
    rows_out : int
        Rows in the store, as its manifest says (checked equal to the rows
        read, input by input, before the store was finished).
    files : int
        Files of the store that hold rows, outside.csv included when it
        does.
    counts : pandas.Series
        Rows of each of those files, indexed by tile id (-1 for
        outside.csv).
    """

    rows_in: int
    rows_out: int
    files: int
    counts: pd.Series


def _named(error, path):
    """ERROR (an OSError) naming PATH, if it names no file yet: a full disk
    says which file could not be written."""
    if error.filename is not None:
        return error
    return OSError(error.errno, error.strerror, path)


def _write_atomically(path, data, tmp_dir):
    os.makedirs(tmp_dir, exist_ok=True)
    tmp = os.path.join(tmp_dir, f"{os.path.basename(path)}.{uuid.uuid4().hex}.tmp")
    try:
        with open(tmp, "wb") as f:
            f.write(data)
    except OSError as e:
        raise _named(e, tmp) from e
    os.replace(tmp, path)


def _csv_records(frame, header):
    """FRAME as CSV (UTF-8 bytes, records ending in LF) and the byte offset
    where each record ends.

    Every value is written as pandas writes it for CSV: integers in full
    (above 2**53 too), floats in their shortest text that reads back to the
    same double, a missing value as an empty field. A field holding a
    quote, a comma, a line feed or a carriage return is quoted, so that a
    reader finds the same records. (Written with CR LF record ends, which
    makes the csv module quote a lone CR as well as LF; the CR of each
    record end, outside any quotes, is then dropped.)"""
    data = frame.to_csv(index=False, header=header, lineterminator="\r\n").encode("utf-8")
    b = np.frombuffer(data, dtype=np.uint8)
    # Quotes so far, mod 2: 0 outside a quoted field. A uint8 sum wraps at
    # 256 and keeps its parity.
    outside = (np.cumsum(b == 34, dtype=np.uint8) & 1) == 0
    record_lf = np.flatnonzero((b == 10) & outside)
    keep = np.ones(len(b), dtype=bool)
    keep[record_lf - 1] = False
    ends = record_lf + 1 - np.arange(1, len(record_lf) + 1)
    return b[keep].tobytes(), ends


def _frame_path(directory, index):
    return os.path.join(directory, _FRAMES, f"part-{index:06d}.csv")


def _frame_text(frame, ra, dec, tile_column):
    """Input partition FRAME as the CSV file of the catalogue that stands
    for it: its header then its rows in order (with the tile id column
    when asked)."""
    if tile_column is not None:
        frame = frame.assign(**{tile_column: _tile_ids_of(frame, ra, dec)})
    data, ends = _csv_records(frame, header=True)
    if len(ends) != len(frame) + 1:
        raise RuntimeError(f"{len(frame)} rows made {len(ends) - 1} CSV records")
    return data


def _write_frame(frame, index, directory, ra, dec, tile_column):
    """One task: input partition INDEX as its CSV file, written under a
    temporary name and renamed."""
    data = _frame_text(frame, ra, dec, tile_column)
    _write_atomically(_frame_path(directory, index), data, os.path.join(directory, _FRAMES, "tmp"))


def _frame_identity(frame, ra, dec, tile_column):
    """One task: the size and checksum of input partition FRAME's CSV
    file, as a store's manifest records them (nothing written)."""
    from molvard import _molvard as core

    data = _frame_text(frame, ra, dec, tile_column)
    return len(data), core.checksum(data)


def _summary_of(directory):
    """The PartitionSummary of the finished store DIRECTORY."""
    from molvard import _molvard as core
    from molvard import store as _store

    m = _store.manifest(directory)
    paths, rows = core.store_index(directory)
    ids = molvard.paths_to_ids(
        [os.path.join(directory, p) for p in paths], root=directory, separator="/"
    )
    counts = pd.Series(
        np.asarray(rows, dtype=np.int64), index=pd.Index(ids.astype(TILE_DTYPE), name="tile"),
        name="rows",
    )
    if m["outside"] > 0:
        counts[molvard.NOT_IN_STORE] = m["outside"]
    counts = counts.sort_index()
    rows_in = sum(i["rows"] for i in m["inputs"])
    return PartitionSummary(rows_in=rows_in, rows_out=m["rows"], files=len(counts), counts=counts)


def _check_finished(directory, df, columns, ra, dec, tile_column, scheduler, progress):
    """A run into a finished store: the same catalogue (every partition's
    CSV file of the same size and checksum as the store's inputs, compared
    by the engine as a run compares them; nothing written, so that a
    read-only store is checked too) or a ValueError saying what differs."""
    from molvard import _molvard as core

    if _is_dask(df):
        import dask

        identity = dask.delayed(_frame_identity, pure=False)
        now = list(
            _compute([identity(p, ra, dec, tile_column) for p in df.to_delayed()], scheduler,
                     progress)
        )
    else:
        now = [_frame_identity(df, ra, dec, tile_column)]
    inputs = [(_frame_path(directory, i), size, checksum) for i, (size, checksum) in enumerate(now)]
    differs = core.store_differences(directory, inputs, columns, ra, dec)
    if differs:
        raise ValueError(
            f"{directory} holds another catalogue; nothing was changed. What differs: "
            + "; ".join(differs)
        )


def _data_token(df):
    """Dask's deterministic token of DF (a pandas frame's values; a Dask
    frame's inputs and graph)."""
    try:
        from dask.base import tokenize
    except ImportError:  # a pandas frame without Dask installed
        import hashlib

        values = pd.util.hash_pandas_object(df, index=True).to_numpy().tobytes()
        return hashlib.sha256(values + repr(list(df.columns)).encode()).hexdigest()
    return tokenize(df)


def _check_run(directory, npartitions, columns, data):
    """The run's description, written by the first run into DIRECTORY; a
    later run must be the same catalogue, split the same way. DATA is Dask's
    token of the dataframe: the values of a pandas frame, the files (names,
    sizes, times) a Dask frame is read from and what is done to them."""
    path = os.path.join(directory, _FRAMES, "run.json")
    run = {"partitions": npartitions, "columns": columns, "data": data}
    if os.path.exists(path):
        with open(path) as f:
            before = json.load(f)
        if before != run:
            if before.get("data") != data and before.get("columns") == columns:
                raise ValueError(
                    f"{directory} holds another run: the same columns, other data (another "
                    "dataframe, or input files changed since); use a new directory, or remove "
                    "this one to start again"
                )
            raise ValueError(
                f"{directory} holds another run ({before['partitions']} partitions, columns "
                f"{before['columns']}); this one has {npartitions} partitions, columns {columns}"
            )
    else:
        _write_atomically(path, json.dumps(run).encode(), os.path.join(directory, _FRAMES, "tmp"))


def _client_of(scheduler):
    """The distributed Client that runs SCHEDULER's work, or None."""
    try:
        from distributed import Client, get_client
    except ImportError:
        return None
    if isinstance(scheduler, Client):
        return scheduler
    if scheduler is not None:
        return None
    try:
        return get_client()
    except ValueError:
        return None


def _compute(tasks, scheduler, progress):
    """dask.compute of TASKS; with PROGRESS, under Dask's progress bar: the
    distributed one on a Client's cluster, the local one otherwise."""
    import dask

    if not progress or not tasks:
        return dask.compute(*tasks, scheduler=scheduler)
    client = _client_of(scheduler)
    if client is not None:
        from distributed import progress as show

        futures = client.compute(list(tasks))
        show(futures)
        return tuple(client.gather(futures))
    from dask.diagnostics import ProgressBar

    with ProgressBar():
        return dask.compute(*tasks, scheduler=scheduler)


def partition_by_tile(
    df: Frame,
    directory: Union[str, "os.PathLike[str]"],
    ra: str = "ra",
    dec: str = "dec",
    *,
    tile_column: Optional[str] = None,
    scheduler: Any = None,
    progress: bool = False,
) -> PartitionSummary:
    """Makes DIRECTORY a store of the rows of a dataframe.

    See the module's help for the store under DIRECTORY, how a run goes and
    why a run that died can be run again.

    Parameters
    ----------
    df : pandas.DataFrame or dask.dataframe.DataFrame
        The catalogue. A pandas dataframe is one partition, worked in this
        process; a Dask one runs on the current scheduler.
    directory : str or path
        The store's directory (made if missing), one catalogue per
        directory.
    ra, dec : str
        Columns of the position, degrees. Rows whose position has no value
        (NaN, None, pd.NA, an empty or non-numeric text) or is outside the
        store go to outside.csv; they never stop the run.
    tile_column : str, optional
        Also write the tile id in a last column of that name, which must not
        be a column of DF already.
    scheduler : optional
        Passed to ``dask.compute`` (None: the current scheduler, such as a
        distributed Client's cluster).
    progress : bool, default False
        Show Dask's progress bar: ``distributed.progress`` on a Client's
        cluster, ``dask.diagnostics.ProgressBar`` otherwise.

    Returns
    -------
    PartitionSummary

    Raises
    ------
    ValueError
        DIRECTORY holds another catalogue or another run (nothing is
        changed then), or TILE_COLUMN is a column of DF.
    OSError
        A write failed (a full disk, ...), naming the file; or the rows
        written differ from the rows read.

    Notes
    -----
    Values are written as pandas writes them for CSV: integers in full
    (above 2**53 too, nullable ones with an empty field for a missing
    value), floats as the shortest text that reads back to the same double,
    texts as they are ("NA" stays NA), quoted where they hold a comma, a
    quote, a line feed or a carriage return. ``molvard.frames.read_csv``
    reads them back to the same values.
    """
    _check_columns(df.columns, ra, dec, tile_column)
    directory = os.path.abspath(os.fspath(directory))
    meta = df._meta if _is_dask(df) else df.head(0)
    if tile_column is not None:
        meta = meta.assign(**{tile_column: pd.Series([], dtype=TILE_DTYPE)})
    columns = [str(c) for c in meta.columns]
    frames = os.path.join(directory, _FRAMES)
    if os.path.exists(os.path.join(directory, _core.MANIFEST_NAME)):
        _check_finished(directory, df, columns, ra, dec, tile_column, scheduler, progress)
        shutil.rmtree(frames, ignore_errors=True)
        return _summary_of(directory)

    # Step 1: each input partition as a CSV file, by a task of its own; one
    # written by a run before is kept.
    if _is_dask(df):
        import dask

        partitions = df.to_delayed()
        npartitions = len(partitions)
        _check_run(directory, npartitions, columns, _data_token(df))
        todo = [i for i in range(npartitions) if not os.path.exists(_frame_path(directory, i))]
        write = dask.delayed(_write_frame, pure=False)
        _compute(
            [write(partitions[i], i, directory, ra, dec, tile_column) for i in todo],
            scheduler,
            progress,
        )
    else:
        npartitions = 1
        _check_run(directory, npartitions, columns, _data_token(df))
        if not os.path.exists(_frame_path(directory, 0)):
            _write_frame(df, 0, directory, ra, dec, tile_column)

    # Step 2: those files into the store, as partition_files makes it.
    paths = [_frame_path(directory, i) for i in range(npartitions)]
    try:
        partition_files(paths, directory, ra=ra, dec=dec, scheduler=scheduler, progress=progress)
    except ValueError:
        # Refused (another catalogue there): nothing of this run is kept.
        shutil.rmtree(frames, ignore_errors=True)
        raise
    shutil.rmtree(frames, ignore_errors=True)
    return _summary_of(directory)


_TILE = "__molvard_tile__"


def _output_names(left_columns, store_columns):
    """(store column names, separation column name) in the output, by the
    engine's rule, as `molvard xmatch` names them: a name the left has (or
    one taken before it) gets the suffix _store, again until it is new."""
    from molvard import _molvard as core

    return core.xmatch_output_names([str(c) for c in left_columns], list(store_columns))


def _sample_rows(store, size=1 << 18):
    """About SIZE bytes of the store's rows: its first files, by name, with
    their header lines left out."""
    rows = []
    got = 0
    bands = sorted(e.name for e in os.scandir(store) if e.is_dir())
    for band in bands:
        names = sorted(e.name for e in os.scandir(os.path.join(store, band)) if e.is_file())
        for name in names:
            if not name.endswith(".RADX"):
                continue
            with open(os.path.join(store, band, name), "rb") as f:
                f.readline()
                text = f.read(size - got)
                if f.read(1):
                    # Cut at a line end (perhaps inside a quoted field: then
                    # the sample does not parse, and the texts are kept).
                    text = text[: text.rfind(b"\n") + 1]
            rows.append(text)
            got += len(text)
            if got >= size // 2:
                return b"".join(rows)
    return b"".join(rows)


def _store_dtypes(store, m):
    """Dtypes of the store's columns inferred from a sample of its rows, as
    dask.dataframe.read_csv infers them from the start of its first file;
    integers as nullable Int64 or UInt64, since a partition may hold a
    missing value, and a left join's rows with no match have none."""
    from molvard import frames

    columns = m["columns"]
    sample = _sample_rows(store)
    if not sample:
        return {c: object for c in columns}
    try:
        found = frames.from_rows(columns, m["header"].encode("utf-8"), sample).dtypes
    except (ValueError, pd.errors.ParserError):
        return {c: object for c in columns}
    nullable = {np.dtype(np.int64): pd.Int64Dtype(), np.dtype(np.uint64): pd.UInt64Dtype()}
    return {c: nullable.get(found[c], found[c]) for c in columns}


def _match_partition(frame, store, radius_arcsec, how, all_, ra, dec, dtypes):
    from molvard import store as _store

    m = _store.manifest(store)
    columns = m["columns"]
    left = frame.drop(columns=[_TILE]) if _TILE in frame.columns else frame
    position, separation, found = _store._matched(
        m, _degrees_of(left[ra]), _degrees_of(left[dec]), store, radius_arcsec, all_, dtypes
    )
    names, sep = _output_names(left.columns, columns)
    picked = left.iloc[position].reset_index(drop=True)
    every = list(left.columns) + names + [sep]
    if isinstance(found, dict) and len(set(every)) == len(every):
        # One frame made of the columns: one copy of the store's values.
        out = pd.DataFrame(
            {**{c: picked[c] for c in left.columns},
             **{n: found[c] for n, c in zip(names, columns)},
             sep: separation}
        )
    else:
        right = pd.DataFrame(found).set_axis(names, axis=1)
        right[sep] = separation
        out = pd.concat([picked, right], axis=1)
    if how == "left":
        alone = np.setdiff1d(np.arange(len(left)), position)
        if len(alone):
            rest = left.iloc[alone].reset_index(drop=True)
            out = pd.concat([out, rest], ignore_index=True)
            position = np.concatenate([position, alone])
        out = out.iloc[np.argsort(position, kind="stable")].reset_index(drop=True)
    out[sep] = out[sep].astype(np.float64, copy=False)
    return out


def crossmatch(
    left: Frame,
    store: Union[str, "os.PathLike[str]"],
    radius_arcsec: float,
    how: str = "inner",
    all: bool = False,
    *,
    ra: str = "ra",
    dec: str = "dec",
    dtypes: Optional[dict] = None,
) -> Frame:
    """Cross-match of a catalogue against a store, partition by partition.

    Parameters
    ----------
    left : pandas.DataFrame or dask.dataframe.DataFrame
        The catalogue to match, with positions in degrees.
    store : str or path
        A finished store.
    radius_arcsec : float
        0 to 3600.
    how : {"inner", "left"}
        "inner": the left rows with a match; "left": every left row, with
        empty store fields where there is none.
    all : bool, default False
        Every store row within the radius, nearest first; otherwise the
        nearest (ties to the first in store order).
    ra, dec : str
        Position columns of LEFT.
    dtypes : dict, optional
        Dtypes of store columns. The others are inferred from a sample of
        the store's rows (its first files by name, some 256 KiB), as
        dask.dataframe.read_csv infers from the start of its first file,
        but with integers as nullable Int64 or UInt64 and floats read to
        the bit. A store value that does not fit its column's dtype raises
        ValueError naming the column: give it here (object keeps the stored
        texts, as `molvard xmatch` writes them).

    Returns
    -------
    pandas.DataFrame or dask.dataframe.DataFrame
        The left columns, the store's, then separation_arcsec, named as
        `molvard xmatch` names them: separation_arcsec gets the suffix
        _store when the left has a column of that name, and a store column
        whose name is taken gets it too (again, until it is new). A Dask result is lazy and
        partitioned by tile: the left rows are shuffled so that the rows of
        one tile are in one partition, each matched with the engine's
        kernel against its files and their margins; within a partition, left
        rows keep their order.
    """
    from molvard import store as _store

    if how not in ("inner", "left"):
        raise ValueError(f"how must be 'inner' or 'left', not {how!r}")
    if not 0.0 <= float(radius_arcsec) <= 3600.0:
        raise ValueError(f"radius {radius_arcsec} arcsec: must be from 0 to 3600")
    m = _store.manifest(store)
    _check_columns(left.columns, ra, dec)
    store = os.path.abspath(os.fspath(store))
    dtypes = _store_dtypes(store, m) | dict(dtypes or {})
    args = (store, float(radius_arcsec), how, bool(all), ra, dec, dtypes)
    if not _is_dask(left):
        return _match_partition(left, *args)
    with_tiles = assign_tiles(left, ra, dec, column=_TILE)
    by_tile = with_tiles.shuffle(on=_TILE)
    meta = _match_partition(with_tiles._meta, *args)
    return by_tile.map_partitions(_match_partition, *args, meta=meta)


@dataclasses.dataclass
class StoreSummary:
    """What partition_files made.

    Attributes
    ----------
    unchanged : bool
        The store held this catalogue already (nothing was split).
    blocks : int
        Blocks the inputs were cut into.
    split : int
        Blocks split by this run (the others were split by a run before).
    rows, files, outside, rejected : int
        As the store's manifest says.
    """

    unchanged: bool
    blocks: int
    split: int
    rows: int
    files: int
    outside: int
    rejected: int


def _split_block(store, k, name, block, spec, memory_mib):
    """One Dask task: block K of input NAME into its run file."""
    from molvard import _molvard as core

    input_, begin, end, last, gzip = block
    fields, ra, dec, keep_going = spec
    return core.split_block_run(
        store, k, name, input_, begin, end, last, gzip, fields, ra, dec, keep_going, memory_mib
    )


def _write_files(store, header, inputs, runs, first_id, end_id, memory_mib):
    """One Dask task: the store's files of the ids [first_id, end_id), the
    runs' storage given back as they are read; None when an earlier attempt
    at these ids (a task whose worker died) gave back some of their bytes
    already: the blocks must be split again."""
    from molvard import _molvard as core

    if core.runs_given_back(store, first_id, end_id):
        return None
    return core.write_files_between(
        store, header, inputs, runs, first_id, end_id, memory_mib, give_back=True
    )


def _parallelism(scheduler):
    """Tasks that can run at once: the threads of a distributed cluster,
    else the processor's cores (1 for the synchronous scheduler)."""
    if scheduler in ("sync", "synchronous", "single-threaded"):
        return 1
    client = _client_of(scheduler)
    if client is not None:
        return max(1, sum(client.nthreads().values()))
    return os.cpu_count() or 1


def _bytes_of(size):
    if isinstance(size, str):
        from dask.utils import parse_bytes

        return int(parse_bytes(size))
    return int(size)


def _split_blocks(store, plan, names, memory_mib, scheduler, progress, created):
    """The blocks of PLAN not split yet, split by Dask tasks; the indices of
    those split. A malformed row abandons the run and raises ValueError
    naming its file and line."""
    from molvard import _molvard as core

    blocks = plan.blocks
    records = {k: core.block_done(store, k) for k in range(len(blocks))}
    todo = [k for k, r in records.items() if r is None]
    if todo:
        import dask

        split = dask.delayed(_split_block, pure=False)
        absolute = os.path.abspath(store)
        tasks = [
            split(absolute, k, os.path.abspath(names[blocks[k][0]]), blocks[k], plan.spec,
                  memory_mib)
            for k in todo
        ]
        for k, r in zip(todo, _compute(tasks, scheduler, progress)):
            records[k] = r

    # The first malformed row, in input order, with its line in its file.
    lines = list(plan.header_lines)
    for k, block in enumerate(blocks):
        rows, rejected, line_ends, faulty, fault_line, fault = records[k]
        if faulty:
            core.abandon_assembly(store, created)
            raise ValueError(f"{names[block[0]]}:{lines[block[0]] + fault_line + 1}: {fault}")
        lines[block[0]] += line_ends
    return todo


def _merge_group(out, runs, memory_mib):
    """One Dask task: a group of at most 64 runs merged into one."""
    from molvard import _molvard as core

    core.merge_run_group(out, runs, memory_mib)
    return out


def _merge_runs(store, plan, memory_mib, scheduler, progress):
    """The blocks' runs merged down to at most 64, round after round, the
    groups of a round merged by tasks at once (on the workers); the runs
    left."""
    from molvard import _molvard as core

    rounds = core.merge_rounds(store, plan)
    if not rounds:
        return core.merge_block_runs(store, plan, memory_mib)  # nothing to merge
    for groups in rounds:
        if len(groups) == 1:
            runs = [_merge_group(groups[0][0], groups[0][1], memory_mib)]
            continue
        import dask

        merge = dask.delayed(_merge_group, pure=False)
        runs = list(
            _compute([merge(out, group, memory_mib) for out, group in groups], scheduler, progress)
        )
    core.clear_stopped_writes(store)
    return runs


def _write_store_files(store, plan, inputs, memory_mib, scheduler, progress):
    """The store's files, each range of ids written by a task of its own:
    the tasks' results, or None when a task found runs given back by an
    earlier attempt (the blocks must be split again). Every task runs to its
    end before the results are looked at, so that none is still writing
    when the blocks are split again."""
    from molvard import _molvard as core

    runs = _merge_runs(store, plan, memory_mib, scheduler, progress)
    cuts = core.file_cuts(store, plan, _parallelism(scheduler))
    ranges = [(lo, hi) for lo, hi in zip(cuts[:-1], cuts[1:]) if lo < hi]
    write = _write_files
    if len(ranges) > 1:
        import dask

        write = dask.delayed(_write_files, pure=False)
    args = (os.path.abspath(store), plan.header, inputs, runs)
    parts = [write(*args, lo, hi, memory_mib) for lo, hi in ranges]
    if len(ranges) > 1:
        parts = _compute(parts, scheduler, progress)
    return None if any(p is None for p in parts) else list(parts)


def partition_files(
    paths: Union[str, "os.PathLike[str]", list],
    store: Union[str, "os.PathLike[str]"],
    ra: Optional[str] = None,
    dec: Optional[str] = None,
    blocksize: Union[int, str] = "64MiB",
    *,
    keep_going: bool = False,
    memory_mib: int = 256,
    scheduler: Any = None,
    progress: bool = False,
) -> StoreSummary:
    """The rows of a catalogue's CSV files into a store, split by Dask
    workers with the engine: the store `molvard partition STORE FILES...`
    makes from the same files, byte for byte.

    Parameters
    ----------
    paths : str, path or list of them
        CSV files of one catalogue, header line first; a name ending in .gz
        is read through zlib. The names are recorded in the manifest as
        given.
    store : str or path
        The store's directory (made if missing), on a file system that
        every worker sees.
    ra, dec : str, optional
        Position columns (default: those named ra and dec, case ignored).
    blocksize : int or str, default "64MiB"
        Bytes per block of a plain file (a .gz file is one block). Blocks
        start at row starts, quoted line breaks minded; a row longer than a
        block makes its block longer.
    keep_going : bool, default False
        Malformed rows into STORE/rejected.csv instead of stopping.
    memory_mib : int, default 256
        Memory of one task (its block is read in pieces, and spilled to disk
        beyond it), and of the final merge.
    scheduler : optional
        Passed to ``dask.compute`` (None: the current scheduler, such as a
        distributed Client's cluster).
    progress : bool, default False
        Show Dask's progress bar.

    Returns
    -------
    StoreSummary

    Raises
    ------
    ValueError
        A malformed row ("FILE:LINE: ..."; the store is left as it was), a
        column missing, inputs whose headers differ, or a store that holds
        another catalogue (nothing is changed then).
    OSError
        A read or write failed, naming the file; or the rows written differ
        from the rows read.

    Notes
    -----
    The client reads every input once (size, checksum, header, where the
    blocks start). Each task splits one block by tile into a run file under
    STORE/.molvard-staging/runs, written under a temporary name and renamed,
    then records its row count beside it. Tasks merge the runs in rounds of
    at most 64 open files (the groups of a round at once); then tasks write
    the store's files,
    each once, a range of ids each (about equal bytes, one task per worker
    thread), giving back the storage of the run bytes they read as they
    go; the client checks rows out = rows in input by input, and writes
    the index and the manifest, last.

    A run killed at any moment (a worker, the client) and run again with the
    same files and block size keeps the blocks already split and ends with
    the same bytes; once a write task has given back run bytes, its retry
    or the rerun splits every block again. Different inputs or columns into
    an existing or part-built store are refused.
    """
    from molvard import _molvard as core

    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    names = [os.fspath(p) for p in paths]
    store = os.fspath(store)
    plan = core.plan_blocks(names, ra or "", dec or "", keep_going, _bytes_of(blocksize))
    start = core.open_assembly(store, plan)
    blocks = plan.blocks
    fields = ("rows", "files", "outside", "rejected")
    if start["finished"]:
        return StoreSummary(True, len(blocks), 0, *(start[f] for f in fields))

    split_here = set()
    # A second round only when the first found runs given back by a write
    # that stopped (a worker or the client killed), which lost their bytes.
    for again in (False, True):
        if again or core.runs_given_back(store):
            core.forget_block_runs(store)
        split_here.update(
            _split_blocks(store, plan, names, memory_mib, scheduler, progress, start["created"])
        )
        parts = _write_store_files(store, plan, len(names), memory_mib, scheduler, progress)
        if parts is not None:
            break
    else:
        raise RuntimeError(
            f"{store}: the runs' bytes were given back again while they were being split anew; "
            "run again"
        )
    done = core.finish_assembly(store, plan, parts)
    return StoreSummary(False, len(blocks), len(split_here), *(done[f] for f in fields))
