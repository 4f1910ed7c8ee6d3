"""The engine's partition from Python: the same store as `molvard
partition`, byte for byte; a rerun changes nothing; another catalogue is
refused; select reads it back."""

import gzip
import pathlib
import subprocess

import numpy as np
import pandas as pd
import pytest

import molvard
from conftest import program


def _tree(directory):
    root = pathlib.Path(directory)
    return {str(p.relative_to(root)): p.read_bytes() for p in root.rglob("*") if p.is_file()}


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """Two CSV files of one catalogue, one gzipped: rows on cell edges, at
    the poles, outside, quoted fields with commas, quotes and line breaks,
    CRLF line ends, a comment before the header."""
    rng = np.random.default_rng(3)
    directory = tmp_path_factory.mktemp("inputs")
    n = 3000
    ra = np.round(rng.uniform(-1.0, 2.0, n) % 360.0, 6)
    dec = np.round(rng.uniform(-1.0, 1.0, n), 6)
    lines = ["# a comment line", "id,name,RA,Dec"]
    for i in range(n):
        name = ['"a, b"', '"say ""hi"""', '"line\nbreak"', "plain"][i % 4]
        lines.append(f"{2**62 + i},{name},{ra[i]!r},{dec[i]!r}")
    lines += ["9,edge,3.25,81.5", "10,pole,10,-90", "11,far,400,1", "12,nan,,5", "13,NA,NA,NA"]
    first = directory / "a.csv"
    first.write_bytes(("\r\n".join(lines[:1600]) + "\r\n").encode())
    second = directory / "b.csv.gz"
    second.write_bytes(gzip.compress(("\n".join(lines[1:2] + lines[1600:]) + "\n").encode()))
    return [str(first), str(second)]


def test_the_same_store_as_molvard_partition(inputs, tmp_path):
    subprocess.run([program("molvard"), "partition", str(tmp_path / "cli"), *inputs], check=True)
    got = molvard.partition(tmp_path / "py", inputs, jobs=2)
    assert got["rows"] == 3005 and not got["unchanged"]
    assert got["ra_column"] == "RA" and got["dec_column"] == "Dec"
    cli, py = _tree(tmp_path / "cli"), _tree(tmp_path / "py")
    assert cli.keys() == py.keys()
    assert [k for k in cli if cli[k] != py[k]] == []
    # Again: nothing changes.
    again = molvard.partition(tmp_path / "py", inputs)
    assert again["unchanged"] and _tree(tmp_path / "py") == py
    # Another catalogue into it: refused, nothing changed.
    with pytest.raises(ValueError, match="holds another catalogue"):
        molvard.partition(tmp_path / "py", inputs[:1])
    assert _tree(tmp_path / "py") == py

    # Read back: every row of a box, values as written.
    frame = molvard.select(tmp_path / "py", ("box", 359.0, 1.0, -1.0, 1.0),
                           dtypes={"id": np.int64, "name": object})
    assert frame.id.dtype == np.int64 and (frame.id >= 2**62).all()
    assert set(frame.name) <= {"a, b", 'say "hi"', "line\nbreak", "plain"}
    whole = molvard.select(tmp_path / "py", ("cone", 0.0, 0.0, 180.0))
    assert len(whole) == 3000 + 2  # all rows but the three outside


def test_errors_from_the_engine(inputs, tmp_path):
    with pytest.raises(ValueError, match="--ra|column"):
        molvard.partition(tmp_path / "x", inputs, ra="alpha")
    bad = tmp_path / "bad.csv"
    bad.write_text("ra,dec\n1,2\n3,4,5\n")
    with pytest.raises(ValueError, match=r"bad.csv:3:"):
        molvard.partition(tmp_path / "y", [str(bad)])
