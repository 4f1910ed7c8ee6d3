"""Dataframes into a store and back: values as they went in, the tile
column never over another, missing positions outside, and the failures a
user meets (a full disk, a read-only store, a directory beyond ASCII)."""

import io
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

import molvard
import molvard.dask as mdask
from molvard.frames import read_csv


def _written(directory):
    """The store's files that hold rows: the tile files its index lists,
    and outside.csv."""
    root = pathlib.Path(directory)
    index = pd.read_csv(root / "molvard-files.csv")
    return [root / p for p in index["path"]] + [root / "outside.csv"]


def _read_back(directory, dtypes):
    frames = [read_csv(p, dtypes) for p in _written(directory)]
    return pd.concat(frames, ignore_index=True).sort_values("key").reset_index(drop=True)


def _catalogue():
    """A row per value that pandas or CSV could change on the way."""
    n = 9
    return pd.DataFrame(
        {
            "key": np.arange(n, dtype=np.int64),
            "ra": [10.3, 10.3, 200.0, 3.25, 0.0, 359.9, 10.31, 45.0, 90.0],
            "dec": [45.6, 45.6, -30.0, 81.5, 0.0, -89.5, 45.61, 1.0, 2.0],
            # integers beyond 2**53, and the ends of int64
            "big": np.array(
                [2**53 + 1, 9007199254740993, -(2**63), 2**63 - 1, 0, 1, -1, 2**62 + 3, 7],
                dtype=np.int64,
            ),
            "nullable": pd.array([1, None, 2**60 + 1, None, 5, 6, 7, 8, 9], dtype="Int64"),
            # floats whose shortest text is long, subnormals, and signed zero
            "f": [0.1, 1 / 3, 1e-310, -0.0, 2**0.5, 1e308, 5e-324, np.nan, 123456789.123456789],
            # texts pandas reads as missing, and fields CSV must quote
            "text": ["NA", "null", "N/A", "", "a\rb", 'say "hi"', "x,y", "line\nbreak", "crlf\r\n"],
            "maybe": pd.array([True, None, False, True, False, True, None, True, False],
                              dtype="boolean"),
        }
    )


def test_values_come_back_as_they_went_in(tmp_path):
    frame = _catalogue()
    summary = mdask.partition_by_tile(frame, tmp_path)
    assert summary.rows_in == summary.rows_out == len(frame)
    back = _read_back(tmp_path, frame.dtypes)
    # The empty text is the one value that comes back missing (an empty
    # field is how a missing value is written).
    expected = frame.copy()
    expected.loc[expected.text == "", "text"] = np.nan
    pd.testing.assert_frame_equal(back, expected, check_exact=True)
    # Floats to the bit (assert_frame_equal takes -0.0 == 0.0).
    assert np.array_equal(back.f.to_numpy().view(np.int64), frame.f.to_numpy().view(np.int64))
    # Every file is valid CSV for Python's reader too, a lone CR included.
    import csv

    for p in _written(tmp_path):
        with open(p, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        assert all(len(r) == len(frame.columns) for r in rows), p


def test_the_tile_column_never_overwrites_a_column(tmp_path):
    frame = _catalogue().rename(columns={"text": "tile"})
    with pytest.raises(ValueError, match="column 'tile' already"):
        mdask.partition_by_tile(frame, tmp_path, tile_column="tile")
    with pytest.raises(ValueError, match="column 'tile' already"):
        mdask.assign_tiles(frame)
    assert not any(tmp_path.iterdir())
    # Another name is fine, written last.
    mdask.partition_by_tile(frame, tmp_path, tile_column="file_id")
    back = _read_back(tmp_path, {})
    assert list(back.columns) == list(frame.columns) + ["file_id"]
    assert back.file_id.tolist() == [
        int(i) if i >= 0 else -1 for i in molvard.radec_to_ids(frame.ra, frame.dec)
    ]


def test_missing_positions_go_outside_and_never_stop_the_run(tmp_path):
    frame = pd.DataFrame(
        {
            "key": np.arange(6),
            "ra": pd.array([10.3, None, 10.3, 20.0, 30.0, 40.0], dtype="Float64"),
            "dec": pd.array(["45.6", "1.0", None, "", "nope", "1.5"], dtype="string"),
        }
    )
    summary = mdask.partition_by_tile(frame, tmp_path)
    assert summary.rows_in == summary.rows_out == 6
    assert summary.counts.to_dict() == {
        -1: 4,
        int(molvard.radec_to_ids(10.3, 45.6)): 1,
        int(molvard.radec_to_ids(40.0, 1.5)): 1,
    }
    outside = read_csv(tmp_path / "outside.csv", {"key": np.int64, "dec": "string"})
    assert outside.key.tolist() == [1, 2, 3, 4]
    assert outside.dec.tolist()[-1] == "nope"


def test_a_directory_beyond_ascii(tmp_path):
    directory = tmp_path / "données-星"
    frame = _catalogue()
    mdask.partition_by_tile(frame, directory)
    expected = molvard.ids_to_paths(
        molvard.radec_to_ids(10.3, 45.6), root=str(directory), separator="/"
    )
    assert os.path.exists(str(expected))
    # Nothing beside it under a mangled name.
    assert [p.name for p in tmp_path.iterdir()] == ["données-星"]


def _run(code, *prefix):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run(
        [*prefix, sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, env=env,
    )


def test_a_failed_write_names_the_file(tmp_path):
    # A file size limit stands for a full disk: the write fails part way,
    # and the error says which file.
    _catalogue().to_pickle(tmp_path / "frame.pkl")
    code = f"""
        import resource, signal
        import pandas as pd
        import molvard.dask as mdask
        frame = pd.read_pickle({str(tmp_path / 'frame.pkl')!r})
        frame = pd.concat([frame] * 2000, ignore_index=True)
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
        mdask.partition_by_tile(frame, {str(tmp_path / 'out')!r})
    """
    done = _run(code)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert "File too large" in last and str(tmp_path / "out" / ".molvard-frames" / "tmp") in last, last


def test_a_finished_store_on_a_read_only_mount_is_checked(tmp_path):
    frame = _catalogue()
    first = mdask.partition_by_tile(frame, tmp_path / "store")
    frame.to_pickle(tmp_path / "frame.pkl")
    code = f"""
        import pandas as pd
        import molvard.dask as mdask
        frame = pd.read_pickle({str(tmp_path / 'frame.pkl')!r})
        print(mdask.partition_by_tile(frame, {str(tmp_path / 'store')!r}).rows_out)
        open({str(tmp_path / 'store' / 'probe')!r}, "w")
    """
    store = str(tmp_path / "store")
    done = _run(
        f"import subprocess, sys; sys.exit(subprocess.run(['sh', '-c', 'mount --bind -o ro {store} "
        f"{store} && exec \"$0\" -c \"$1\"', sys.executable, {textwrap.dedent(code)!r}]).returncode)",
        "unshare", "-m",
    )
    if "unshare" in done.stderr and "Operation not permitted" in done.stderr:
        pytest.skip("no mount namespace here: " + done.stderr.strip())
    assert done.stdout.strip() == str(first.rows_out), done.stderr
    # The store was read only: the probe could not be written.
    assert "Read-only file system" in done.stderr


def test_progress_shows_dasks_bar(tmp_path, capsys):
    dd = pytest.importorskip("dask.dataframe")
    df = dd.from_pandas(_catalogue(), npartitions=3)
    mdask.partition_by_tile(df, tmp_path, scheduler="synchronous", progress=True)
    assert "Completed" in capsys.readouterr().out
