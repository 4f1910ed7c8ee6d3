"""The engine's partition from Python: the same store as `molvard
partition`, byte for byte; a rerun changes nothing; another catalogue is
refused; select reads it back."""

import gzip
import json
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


def test_the_position_index_reads_with_numpy_as_its_layout_says(inputs, tmp_path):
    """numpy.memmap over docs/reference/store.md's layout, against the files' text:
    each record's position is its row's RA and Dec, its offset where the row
    starts, a tile's rows one range in file order."""
    import csv
    import io

    store = tmp_path / "store"
    subprocess.run([program("molvard"), "partition", str(store), *inputs], check=True)
    path = store / "molvard-positions.bin"
    tiles, rows, entries_at, records_at = np.fromfile(path, "<u8", 8)[3:7].astype(int)
    assert path.read_bytes()[:8] == b"MVPOSIDX"
    entries = np.memmap(path, mode="r", offset=entries_at, shape=(tiles,), dtype=[
        ("tile_id", "<u8"), ("first", "<u8"), ("rows", "<u8"), ("bytes", "<u8"),
        ("checksum", "<u8")])
    records = np.memmap(path, mode="r", offset=records_at, shape=(rows,), dtype=[
        ("ra", "<f8"), ("dec", "<f8"), ("offset", "<u8")])
    assert path.stat().st_size == records_at + 24 * rows
    listed = (store / "molvard-files.csv").read_text().splitlines()[1:]
    names = molvard.ids_to_paths(entries["tile_id"].astype(np.int64), root="", separator="/")
    assert [n[1:] for n in names] == [line.split(",")[0] for line in listed]
    assert int(entries["rows"].sum()) == rows == 3005 - 3  # outside: far, nan, NA
    assert np.array_equal(entries["first"], np.concatenate([[0], np.cumsum(entries["rows"])[:-1]]))
    for entry, name in zip(entries, names):
        text = (store / name[1:]).read_bytes()
        assert entry["bytes"] == len(text)
        mine = records[entry["first"]:entry["first"] + entry["rows"]]
        ends = list(mine["offset"][1:]) + [len(text)]
        assert mine["offset"][0] == text.index(b"\n") + 1
        for record, end in zip(mine, ends):
            row = text[record["offset"]:end]
            assert row.endswith(b"\n")
            fields = next(csv.reader(io.StringIO(row.decode())))
            assert (float(fields[2]), float(fields[3])) == (record["ra"], record["dec"])


def test_positions_are_the_rows_select_gives(inputs, tmp_path):
    store = tmp_path / "store"
    subprocess.run([program("molvard"), "partition", str(store), *inputs], check=True)
    # The same store read through its text: version 1, no index.
    old = tmp_path / "old"
    subprocess.run(["cp", "-r", str(store), str(old)], check=True)
    (old / "molvard-positions.bin").unlink()
    manifest = json.loads((old / "molvard-store.json").read_text())
    manifest["version"] = 1
    del manifest["positions"], manifest["positions_bytes"]
    (old / "molvard-store.json").write_text(json.dumps(manifest))
    for region in [("cone", 0.5, 0.0, 0.7), ("box", 359.5, 1.5, -0.5, 0.25),
                   ("polygon", [0.1, 1.2, 0.4], [-0.8, 0.0, 0.9]), None]:
        ids, ra, dec = molvard.positions(store, region)
        assert ids.dtype == np.int64 and ra.dtype == dec.dtype == np.float64
        assert np.array_equal(ids, molvard.radec_to_ids(ra, dec))
        if region is not None:
            rows = molvard.select(store, region, dtypes={"RA": float, "Dec": float})
            assert np.array_equal(rows["RA"].to_numpy(), ra)
            assert np.array_equal(rows["Dec"].to_numpy(), dec)
            assert len(ra) > 100
        else:
            assert len(ra) == 3005 - 3  # every row but the three outside
        for got, want in zip(molvard.positions(old, region), (ids, ra, dec)):
            assert np.array_equal(got, want)
