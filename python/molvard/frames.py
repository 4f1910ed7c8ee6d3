"""CSV text of the store back into pandas dataframes, the values as they
were written: integers in full, floats to the bit, texts such as "NA" and
"null" as texts."""

import io
from typing import IO, Mapping, Optional, Union

import numpy as np
import pandas as pd

Source = Union[str, "os.PathLike[str]", IO[bytes], IO[str]]


def _nullable_ints(col, dtype):
    return pd.array([pd.NA if v == "" else int(v) for v in col], dtype=dtype)


def _from_text(col: pd.Series, dtype) -> pd.Series:
    """A column of texts (an empty text for a missing value) as DTYPE."""
    dtype = pd.api.types.pandas_dtype(dtype)
    missing = col == ""
    if isinstance(dtype, pd.api.extensions.ExtensionDtype):
        if isinstance(dtype, pd.CategoricalDtype):
            return col.where(~missing, None).astype(dtype)
        if dtype.kind in "iu":
            return pd.Series(_nullable_ints(col, dtype), index=col.index)
        if dtype.kind == "f":
            values = col.where(~missing, "nan").astype(np.float64)
            return pd.Series(pd.array(values, dtype=dtype), index=col.index).mask(missing)
        if dtype.kind == "b":
            return pd.Series(
                pd.array([pd.NA if v == "" else v == "True" for v in col], dtype=dtype),
                index=col.index,
            )
        if isinstance(dtype, pd.StringDtype):
            return col.where(~missing, None).astype(dtype)
        return col.where(~missing, None).astype(dtype)
    if dtype.kind in "iu":
        if missing.any():
            raise ValueError(
                f"column {col.name!r}: a missing value in a column of {dtype}; give a nullable "
                f"dtype ({str(dtype).capitalize()})"
            )
        return col.astype(dtype)
    if dtype.kind == "f":
        return col.where(~missing, "nan").astype(dtype)
    if dtype.kind == "b":
        return col.map({"True": True, "False": False})
    if dtype.kind == "M":
        return pd.to_datetime(col.where(~missing, None))
    return col.where(~missing, np.nan)


def read_csv(source: Source, dtypes: Optional[Mapping[str, object]] = None) -> pd.DataFrame:
    """A CSV text of the store as a dataframe.

    Parameters
    ----------
    source : path or file
        CSV with its header line, as the store's files hold it.
    dtypes : mapping of column name to dtype, optional
        The columns' dtypes (for example ``df.dtypes`` of the catalogue that
        was written). Columns not named are inferred as pandas infers them.

    Returns
    -------
    pandas.DataFrame
        Only an empty field is missing: "NA", "null" and the like stay text.
        Floats read back to the same double; integers above 2**53 keep their
        value in an integer column.
    """
    return from_text(read_text(source), dtypes)


def read_text(source: Source, usecols=None) -> pd.DataFrame:
    """A CSV text as a dataframe of its fields' texts (an empty field as
    the empty text); USECOLS: only those columns."""
    return pd.read_csv(source, dtype=str, keep_default_na=False, na_filter=False, usecols=usecols)


def _wants(columns, dtypes):
    """How the engine reads each column: 'infer' (not given), 'float64',
    'int64' (also for Int64, whose missing values it leaves to the Python
    reading) or 'skip'."""
    wants = []
    for name in columns:
        if name not in dtypes:
            wants.append("infer")
            continue
        dtype = pd.api.types.pandas_dtype(dtypes[name])
        if dtype == np.float64:
            wants.append("float64")
        elif dtype == np.int64 or dtype == pd.Int64Dtype():
            wants.append("int64")
        else:
            wants.append("skip")
    return wants


def from_rows(columns, header: bytes, rows: bytes,
              dtypes: Optional[Mapping[str, object]] = None) -> pd.DataFrame:
    """The dataframe of rows (bytes, each ending in a line feed) under the
    header line HEADER of COLUMNS: the same frame as from_text of their
    texts, with the columns of plain decimal numbers read by the engine
    without a Python object per field."""
    if not rows or len(set(columns)) != len(columns):
        return from_text(read_text(io.BytesIO(header + b"\n" + rows)), dtypes)
    # Built from the dict alone: with columns= as well, pandas 1.5 turns
    # every column into an array of objects first.
    return pd.DataFrame(series_of_rows(columns, header, rows, dtypes))


def series_of_rows(columns, header: bytes, rows: bytes,
                   dtypes: Optional[Mapping[str, object]] = None) -> dict:
    """The columns of from_rows, as a dict of Series in the order of
    COLUMNS (which must be distinct names)."""
    from molvard import _molvard as core

    dtypes = {} if dtypes is None else dict(dtypes)
    # No rows: every column None, read from the header alone by pandas.
    parsed = core.parse_columns(rows, len(columns), _wants(columns, dtypes))
    rest = [name for name, values in zip(columns, parsed) if values is None]
    text = read_text(io.BytesIO(header + b"\n" + rows), usecols=rest) if rest else None
    out = {}
    for name, values in zip(columns, parsed):
        if values is None or values.dtype == object:
            col = text[name] if values is None else pd.Series(values, name=name)
            if name not in dtypes:
                out[name] = _infer(col)
                continue
            try:
                out[name] = _from_text(col, dtypes[name])
            except (ValueError, TypeError) as e:
                if str(e).startswith("column "):
                    raise
                raise ValueError(
                    f"column {name!r} as {pd.api.types.pandas_dtype(dtypes[name])}: {e}"
                ) from e
        elif name in dtypes and pd.api.types.pandas_dtype(dtypes[name]) == pd.Int64Dtype():
            out[name] = pd.Series(pd.arrays.IntegerArray(values, np.zeros(len(values), bool)))
        else:
            out[name] = pd.Series(values)
    return out


def from_text(text: pd.DataFrame, dtypes: Optional[Mapping[str, object]] = None) -> pd.DataFrame:
    """A dataframe of texts (read_text) with each column as DTYPES says, or
    inferred; see read_csv."""
    dtypes = {} if dtypes is None else dict(dtypes)
    out = {}
    for name in text.columns:
        if name in dtypes:
            out[name] = _from_text(text[name], dtypes[name])
        else:
            out[name] = _infer(text[name])
    return pd.DataFrame(out, columns=text.columns)


def _infer(col: pd.Series) -> pd.Series:
    """As pandas would infer the column, but with floats read to the bit
    and only an empty field missing."""
    present = col[col != ""]
    for kind in (np.int64, np.uint64):
        try:
            if len(present) == len(col):
                return col.astype(kind)
            if len(present):
                present.astype(kind)
                return pd.Series(_nullable_ints(col, "Int64" if kind is np.int64 else "UInt64"), index=col.index)
        except (ValueError, OverflowError):
            pass
    try:
        return col.where(col != "", "nan").astype(np.float64)
    except ValueError:
        return col.where(col != "", np.nan)
