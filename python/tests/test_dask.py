"""Catalogues by tile: assign_tiles on pandas and Dask dataframes, and
partition_by_tile (a store, as molvard partition makes one) on a
LocalCluster of two worker processes against a single-process pandas run of
the same data, crash and rerun included."""

import io
import os
import pathlib

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import molvard
import molvard.dask as mdask


@pytest.fixture(scope="module")
def catalogue(tmp_path_factory):
    """About a million rows in four CSV files: a dense field across right
    ascension 0 and the equator, the whole sky thinly, both polar caps, and
    rows outside the store (beyond the turn, beyond a pole, NaN)."""
    rng = np.random.default_rng(7)
    n_field, n_sky, n_caps = 990_000, 400, 6_000
    ra = np.concatenate(
        [
            rng.uniform(358.0, 362.0, n_field) % 360.0,
            rng.uniform(0.0, 360.0, n_sky),
            rng.uniform(0.0, 360.0, n_caps),
            rng.uniform(360.0, 400.0, 300),
            rng.uniform(0.0, 360.0, 300),
            [np.nan] * 10,
        ]
    )
    dec = np.concatenate(
        [
            rng.uniform(-2.0, 3.0, n_field),
            np.degrees(np.arcsin(rng.uniform(-1, 1, n_sky))),
            rng.choice([-1.0, 1.0], n_caps) * rng.uniform(87.9, 90.0, n_caps),
            rng.uniform(-10.0, 10.0, 300),
            rng.uniform(90.0, 100.0, 300) * rng.choice([-1.0, 1.0], 300),
            [1.0] * 10,
        ]
    )
    order = rng.permutation(len(ra))
    frame = pd.DataFrame(
        {
            "source": np.arange(len(ra), dtype=np.int64),
            "ra": np.round(ra[order], 6),
            "dec": np.round(dec[order], 6),
            "mag": np.round(rng.uniform(8, 21, len(ra)), 3),
        }
    )
    directory = tmp_path_factory.mktemp("catalogue")
    files = []
    for k, chunk in enumerate(np.array_split(frame, 4)):
        path = directory / f"part{k}.csv"
        chunk.to_csv(path, index=False)
        files.append(str(path))
    return files


def _read_pandas(files):
    return pd.concat([pd.read_csv(f) for f in files], ignore_index=True)


def _read_dask(files):
    return dd.read_csv(files, blocksize=6_000_000)


def _tree(directory):
    """Every file of the store but its manifest (which names the run's own
    files of the dataframe's partitions, under the directory): relative
    path to bytes."""
    root = pathlib.Path(directory)
    return {
        str(p.relative_to(root)): p.read_bytes()
        for p in root.rglob("*")
        if p.is_file() and p.name != "molvard-store.json"
    }


@pytest.fixture(scope="module")
def reference(catalogue, tmp_path_factory):
    """The single-process pandas run."""
    frame = _read_pandas(catalogue)
    directory = tmp_path_factory.mktemp("reference")
    summary = mdask.partition_by_tile(frame, directory)
    return frame, summary, _tree(directory)


def test_assign_tiles_pandas_and_dask(catalogue):
    frame = _read_pandas(catalogue)
    expected = molvard.radec_to_ids(frame.ra.to_numpy(), frame.dec.to_numpy(), strict=False)
    plain = mdask.assign_tiles(frame)
    assert plain["tile"].dtype == np.int64
    assert np.array_equal(plain["tile"].to_numpy(), expected)
    assert list(plain.columns) == ["source", "ra", "dec", "mag", "tile"]
    # NaN positions are marked, not refused, in a catalogue.
    assert np.all(expected[frame.ra.isna().to_numpy()] == molvard.INVALID_POSITION)

    lazy = mdask.assign_tiles(_read_dask(catalogue).rename(columns={"ra": "alpha"}), ra="alpha",
                              column="file")
    assert lazy._meta["file"].dtype == np.int64
    assert lazy.npartitions > 1
    result = lazy.compute(scheduler="synchronous")
    assert np.array_equal(result["file"].to_numpy(), expected)


def test_reference_run_counts_every_row(reference):
    frame, summary, tree = reference
    ids = molvard.radec_to_ids(frame.ra.to_numpy(), frame.dec.to_numpy(), strict=False)
    keys = np.where(ids < 0, molvard.NOT_IN_STORE, ids)
    counts = pd.Series(keys).value_counts().sort_index()
    assert summary.rows_in == summary.rows_out == len(frame)
    assert np.array_equal(summary.counts.index.to_numpy(), counts.index.to_numpy())
    assert np.array_equal(summary.counts.to_numpy(), counts.to_numpy())
    # A store: its tile files (listed in its index), outside.csv,
    # rejected.csv, the index, the position index and the manifest,
    # nothing else.
    assert summary.files == len(counts)
    assert len(tree) == (counts.index >= 0).sum() + 4
    assert "molvard-positions.bin" in tree
    some = int(counts.index[-1])
    name = molvard.ids_to_paths([some], root="", separator="/")[0][1:]
    assert name in tree and "poles/N89.RADX" in tree and "poles/S89.RADX" in tree
    assert "outside.csv" in tree and tree["rejected.csv"] == b"source,ra,dec,mag\n"
    # A file holds exactly its rows, in the catalogue's order: a tile's, and
    # the outside rows (NaN positions among them).
    for file, rows in ((name, keys == some), ("outside.csv", keys == molvard.NOT_IN_STORE)):
        got = pd.read_csv(io.BytesIO(tree[file]))
        assert got.equals(frame[rows].reset_index(drop=True))


def test_local_cluster_run_equals_pandas_run(catalogue, reference, tmp_path):
    _, summary, tree = reference
    with LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, Client(cluster):
        df = _read_dask(catalogue)
        assert df.npartitions >= 4
        got = mdask.partition_by_tile(df, tmp_path / "out")
    assert got.rows_in == got.rows_out == summary.rows_in
    assert got.counts.equals(summary.counts)
    written = _tree(tmp_path / "out")
    assert written.keys() == tree.keys()
    differing = [k for k in tree if written[k] != tree[k]]
    assert not differing, differing[:5]


class WorkerDied(Exception):
    pass


def test_a_store_that_every_command_reads(reference, tmp_path):
    frame, summary, _ = reference
    directory = tmp_path / "store"
    mdask.partition_by_tile(frame.head(5000), directory)
    m = molvard.store.manifest(directory)
    assert m["rows"] == 5000 and m["columns"] == ["source", "ra", "dec", "mag"]
    # The inputs it records are the dataframe's partitions, as CSV files.
    assert [pathlib.Path(i["name"]).name for i in m["inputs"]] == ["part-000000.csv"]
    # Read back by the engine's one select: the same rows as the frame's.
    inside = frame.head(5000)
    inside = inside[inside.ra.notna() & (inside.ra < 360) & (inside.dec.abs() <= 90)]
    got = molvard.select(directory, ("box", 0, 360, -90, 90))
    assert sorted(got.source) == sorted(inside.source)
    # No leftover of the run beside the store.
    assert not (directory / ".molvard-frames").exists()


def test_rerun_after_a_crash_ends_with_the_same_files(catalogue, tmp_path, monkeypatch):
    # Four input partitions of the catalogue, and the store of a run of them
    # that nothing stopped.
    with dask.config.set(scheduler="synchronous"):
        df = _read_dask(catalogue).partitions[:4]
        summary = mdask.partition_by_tile(df, tmp_path / "whole")
        tree = _tree(tmp_path / "whole")
        write, split = mdask._write_frame, mdask._split_blocks

        # Dies in step 1: partition 2's file written, a temporary file left
        # half written.
        def dies_in_step_1(frame, index, directory, *args):
            write(frame, index, directory, *args)
            if index == 2:
                pathlib.Path(directory, ".molvard-frames", "tmp", "part-3.csv.dead.tmp").write_text(
                    "source,ra"
                )
                raise WorkerDied()

        # Dies in step 2: the blocks split, no file of the store written.
        def dies_in_step_2(*args):
            split(*args)
            raise WorkerDied()

        for crash in ("step 1", "step 2"):
            out = tmp_path / crash.replace(" ", "")
            with monkeypatch.context() as m:
                if crash == "step 1":
                    m.setattr(mdask, "_write_frame", dies_in_step_1)
                else:
                    m.setattr(mdask, "_split_blocks", dies_in_step_2)
                with pytest.raises(WorkerDied):
                    mdask.partition_by_tile(df, out)
            assert _tree(out) != tree
            again = mdask.partition_by_tile(df, out)
            assert again.rows_in == again.rows_out == summary.rows_in
            assert again.counts.equals(summary.counts)
            assert _tree(out) == tree, crash
        # A run into a store already complete changes nothing.
        third = mdask.partition_by_tile(df, out)
        assert third.counts.equals(summary.counts)
        assert _tree(out) == tree


def test_a_directory_holds_one_run(catalogue, tmp_path):
    df = _read_dask(catalogue).partitions[:2]
    with dask.config.set(scheduler="synchronous"):
        mdask.partition_by_tile(df, tmp_path)
        tree = _tree(tmp_path)
        with pytest.raises(ValueError, match="holds another catalogue.*the store holds 2 input"):
            mdask.partition_by_tile(df.partitions[:1], tmp_path)
        # The same shape, other values: refused, nothing changed.
        other = df.assign(dec=df["dec"] + 0.5)
        with pytest.raises(
            ValueError, match="holds another catalogue.*input 1 '.*part-000000.csv' has changed"
        ):
            mdask.partition_by_tile(other, tmp_path)
        assert _tree(tmp_path) == tree
    # A run stopped part way is taken up by the same dataframe only.
    frame = pd.DataFrame({"ra": [10.0, 20.0], "dec": [1.0, 2.0], "name": ["a", "b"]})
    part = tmp_path / "part"
    mdask._check_run(str(part), 1, ["ra", "dec", "name"], mdask._data_token(frame))
    with pytest.raises(ValueError, match="the same columns, other data"):
        mdask.partition_by_tile(frame.assign(name=["a", "c"]), part)
    # A pandas frame likewise: the same values are the same run, others not.
    first = mdask.partition_by_tile(frame, tmp_path / "pandas")
    again = mdask.partition_by_tile(frame.copy(), tmp_path / "pandas")
    assert again.counts.equals(first.counts)
    with pytest.raises(ValueError, match="holds another catalogue"):
        mdask.partition_by_tile(frame.assign(name=["a", "c"]), tmp_path / "pandas")
    with pytest.raises(KeyError, match="no column 'alpha'"):
        mdask.partition_by_tile(df, tmp_path, ra="alpha")


def test_text_fields_with_commas_quotes_and_line_breaks(tmp_path):
    # Quoted fields: a line break inside one is not a row of its own.
    frame = pd.DataFrame(
        {
            "ra": [10.1, 10.2, 200.0, 10.15, 500.0],
            "dec": [45.6, 45.6, -30.0, 45.55, 0.0],
            "name": ['a, "b"', "line\nbreak", "plain", "c\r\nd", "far, away"],
        }
    )
    summary = mdask.partition_by_tile(frame, tmp_path, tile_column="tile")
    assert summary.rows_in == summary.rows_out == 5
    index = pd.read_csv(tmp_path / "molvard-files.csv")
    back = pd.concat(
        [pd.read_csv(tmp_path / p) for p in list(index["path"]) + ["outside.csv"]]
    )
    expected = mdask.assign_tiles(frame)
    assert back.sort_values("name").reset_index(drop=True).equals(
        expected.sort_values("name").reset_index(drop=True)
    )
    assert summary.counts.to_dict() == {-1: 1, **expected.tile[expected.tile >= 0].value_counts().to_dict()}
