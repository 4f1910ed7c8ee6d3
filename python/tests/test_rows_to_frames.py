"""Store rows into dataframes: the engine's reading of plain numbers and
texts gives the same frame, to the bit, as pandas' reader of the same text,
whatever the columns hold."""

import io

import numpy as np
import pandas as pd
import pytest

from molvard import _molvard as core
from molvard import frames

# Columns of five fields each, grouped by what the engine must do with them.
COLUMNS = {
    # Plain numbers: read by the engine.
    "ints": ["1", "-2", "007", "-0", "9223372036854775807"],
    "floats": ["1.5", "-.5", "5.", "1e5", "-2E-3"],
    "ints_floats_missing": ["1", "2.5", "", "3", "4"],
    "none": ["", "", "", "", ""],
    "exact": ["0.1000000000000000055511151231257827021181583404541015625",
              "2.2250738585072011e-308", "4.9e-324", "1.7976931348623157e308",
              "123456789012345678901234567890"],
    # Numbers the engine leaves to the package: out of range, missing in a
    # column of integers, forms beyond the plain one.
    "uint64": ["1", "9223372036854775808", "3", "4", "5"],
    "below_int64": ["-9223372036854775809", "1", "2", "3", "4"],
    "ints_missing": ["1", "", "3", "4", "5"],
    "underflow": ["1e-400", "1", "2", "3", "4"],
    "overflow": ["1e400", "1", "2", "3", "4"],
    "plus": ["+1", "2", "3", "4", "5"],
    "blank": [" 1", "2", "3", "4", "5"],
    "quoted_number": ['"1.5"', "2", "3", "4", "5"],
    "nan_inf": ["nan", "inf", "-inf", "4", "5"],
    # Texts.
    "texts": ['"a,b"', '"say ""hi"""', "NA", "null", ""],
    "line_breaks": ['"one\ntwo"', '"cr\rinside"', '"\r\n"', "x", "y"],
    "utf8": ["\u00e9toile", '"\u2605,\u2605"', "\U0001f30c", "", "e"],
    "quote_inside": ['ab"c', "d", "e", "f", "g"],
}
NAMES = list(COLUMNS)
HEADER = ",".join(NAMES).encode()
ROWS = b"".join(
    (",".join(COLUMNS[name][i] for name in NAMES) + "\n").encode() for i in range(5)
)


def _pandas_reading(rows, dtypes):
    return frames.from_text(frames.read_text(io.BytesIO(HEADER + b"\n" + rows)), dtypes)


def _same(fast, slow):
    pd.testing.assert_frame_equal(fast, slow, check_exact=True)
    for name in fast.columns:
        if fast[name].dtype.kind == "f":
            bits = [np.asarray(f[name], np.float64).view(np.int64) for f in (fast, slow)]
            assert np.array_equal(*bits), name


@pytest.mark.parametrize(
    "dtypes",
    [
        None,
        {"ints": np.int64, "floats": np.float64, "ints_floats_missing": np.float64,
         "ints_missing": "Int64", "texts": object},
        {"ints": "Int64", "floats": object, "none": np.float64, "uint64": "UInt64",
         "utf8": "string"},
    ],
)
def test_the_engine_reads_rows_as_pandas_does(dtypes):
    _same(frames.from_rows(NAMES, HEADER, ROWS, dtypes), _pandas_reading(ROWS, dtypes))


def test_which_columns_the_engine_reads():
    got = dict(zip(NAMES, core.parse_columns(ROWS, len(NAMES), ["infer"] * len(NAMES))))
    assert got["ints"].dtype == np.int64 and got["ints"].tolist() == [1, -2, 7, 0, 2**63 - 1]
    for name in ("floats", "ints_floats_missing", "none", "exact"):
        assert got[name].dtype == np.float64, name
    # Out of range: read by pandas.
    for name in ("uint64", "below_int64", "underflow", "overflow"):
        assert got[name] is None, name
    # Texts, unquoted, for the package to infer from.
    assert got["ints_missing"].tolist() == ["1", "", "3", "4", "5"]
    assert got["texts"].tolist() == ["a,b", 'say "hi"', "NA", "null", ""]
    assert got["line_breaks"].tolist() == ["one\ntwo", "cr\rinside", "\r\n", "x", "y"]
    assert got["quoted_number"][0] == "1.5" and got["plus"][0] == "+1"
    assert got["quote_inside"] is None
    # Asked as float64, the integers are doubles; as int64, floats are texts.
    as_float, as_int = core.parse_columns(b"1,2.5\n-3,4\n", 2, ["float64", "int64"])
    assert as_float.dtype == np.float64 and as_float.tolist() == [1.0, -3.0]
    assert as_int.tolist() == ["2.5", "4"]


def test_rows_the_engine_cannot_split_go_to_pandas():
    bad_utf8 = b"1,\xff\n2,x\n"
    assert core.parse_columns(bad_utf8, 2, ["infer", "infer"])[1] is None
    # A row with a field too many or too few: nothing read.
    assert core.parse_columns(b"1,2\n3\n", 2, ["infer", "infer"]) == [None, None]
    assert core.parse_columns(b"1,2,3\n", 2, ["infer", "infer"]) == [None, None]


def test_a_value_that_does_not_fit_its_dtype_names_the_column():
    with pytest.raises(ValueError, match="column 'b' as float64"):
        frames.from_rows(["a", "b"], b"a,b", b"1,2\n3,star\n", {"b": np.float64})
    with pytest.raises(ValueError, match="column 'a'.*missing.*Int64"):
        frames.from_rows(["a", "b"], b"a,b", b"1,2\n,3\n", {"a": np.int64})
