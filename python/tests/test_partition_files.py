"""partition_files: CSV files split into blocks by Dask workers with the
engine, merged into the store `molvard partition` makes from the same
files, byte for byte; a worker or the client killed and the run taken up;
more blocks than the open-file limit."""

import bisect
import gzip
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest
from distributed import Client, LocalCluster

import molvard.dask as mdask
from conftest import program

RUNS = ".molvard-staging/runs"


def _tree(directory):
    root = pathlib.Path(directory)
    return {str(p.relative_to(root)): p.read_bytes() for p in root.rglob("*") if p.is_file()}


def _assert_same_tree(got, want):
    got, want = _tree(got), _tree(want)
    assert got.keys() == want.keys(), sorted(got.keys() ^ want.keys())[:5]
    differing = [k for k in want if got[k] != want[k]]
    assert not differing, differing[:5]


def _molvard_partition(store, files):
    subprocess.run([program("molvard"), "partition", str(store), *files], check=True,
                   capture_output=True)


def _catalogue_lines(n, seed):
    """Rows of every kind: quoted fields with commas, quotes, line breaks
    (LF and CR LF) and a lone CR, rows on cell edges, at the poles and at
    RA 0 and 360, rows outside the store (beyond the turn or a pole,
    empty, NaN, text), and blank lines."""
    rng = np.random.default_rng(seed)
    ra = np.round(rng.uniform(-2.0, 3.0, n) % 360.0, 6)
    dec = np.round(rng.uniform(-2.0, 2.0, n), 6)
    notes = ['"a, b"', '"say ""hi"""', '"line\nbreak"', '"two\r\nlines\nhere"', '"lone\rcr"',
             "plain", ""]
    lines = [f"{2**62 + i},{notes[i % len(notes)]},{ra[i]!r},{dec[i]!r}" for i in range(n)]
    specials = ["9,edge,3.25,81.5", "10,pole,10,-90", "11,north,0,90", "12,zero,0,0",
                "13,turn,360,1", "14,far,400,1", "15,beyond,5,91", "16,empty,,5",
                "17,nan,nan,5", "18,NA,NA,NA", '19,"quoted ra","1.5","2.5"',
                "", ""]  # blank lines: no rows, counted
    for k, row in enumerate(specials):
        lines.insert((k * 997) % n, row)
    return lines


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """Three files of one catalogue: CRLF with a comment line before the
    header, LF without a last line end, and a .gz one."""
    directory = tmp_path_factory.mktemp("inputs")
    header = "id,note,RA,Dec"
    rows = _catalogue_lines(600, 11)
    first = directory / "a.csv"
    first.write_bytes(("# made by the test\r\n" + "\r\n".join([header] + rows[:250]) + "\r\n")
                      .encode())
    second = directory / "b.csv"
    second.write_bytes("\n".join([header] + rows[250:450]).encode())
    third = directory / "c.csv.gz"
    third.write_bytes(gzip.compress(("\n".join([header] + rows[450:]) + "\n").encode()))
    return [str(first), str(second), str(third)]


def _reference_blocks(data, start, block_bytes, longest_row=1 << 20):
    """The blocks of DATA from START (a row start after the header), by the
    rule itself: a block from POS ends at the last row start (just after a
    line feed with an even number of quotes before it) at most BLOCK_BYTES
    after POS, once more than BLOCK_BYTES are left; with none, at the first
    row start after, within the longest row; otherwise the rest is one
    block."""
    starts, quoted = [], False
    for i in range(start, len(data)):
        if data[i] == ord('"'):
            quoted = not quoted
        elif data[i] == ord("\n") and not quoted:
            starts.append(i + 1)
    blocks, pos = [], start
    while len(data) - pos > block_bytes:
        k = bisect.bisect_right(starts, pos + block_bytes)
        if k > 0 and starts[k - 1] > pos:
            cut = starts[k - 1]
        elif k < len(starts) and starts[k] - pos <= block_bytes + longest_row:
            cut = starts[k]
        else:
            break
        blocks.append((pos, cut))
        pos = cut
    if len(data) > pos:
        blocks.append((pos, len(data)))
    return blocks


# The input is read in pieces of a mebibyte: blocks and rows that cross
# the pieces' edges, quoted line breaks among them.
@pytest.mark.parametrize("block_bytes", [7, 150, 2000, 300_000, 1 << 20, 5 << 20])
def test_blocks_end_at_row_starts(tmp_path, block_bytes):
    from molvard import _molvard as core

    header = "id,note,RA,Dec"
    rows = _catalogue_lines(60_000, 5)
    data = ("# a comment\n" + "\n".join([header] + rows) + "\n").encode()
    path = tmp_path / "blocks.csv"
    path.write_bytes(data)
    start = data.index(b"\n", data.index(header.encode())) + 1
    plan = core.plan_blocks([str(path)], "", "", False, block_bytes)
    got = [(b[1], b[2]) for b in plan.blocks]
    assert got == _reference_blocks(data, start, block_bytes)
    assert [b[3] for b in plan.blocks] == [False] * (len(got) - 1) + [True]


@pytest.fixture(scope="module")
def reference(inputs, tmp_path_factory):
    store = tmp_path_factory.mktemp("reference") / "store"
    _molvard_partition(store, inputs)
    return store


@pytest.fixture(scope="module")
def client():
    with LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, Client(cluster) as c:
        yield c


# Block sizes: smaller than a row (every block holds one row, most quoted
# line breaks fall at a block's edge), some dozens of rows, the whole file.
@pytest.mark.parametrize("blocksize", [7, 2000, "64MiB"])
def test_the_same_store_as_molvard_partition(client, inputs, reference, tmp_path, blocksize):
    store = tmp_path / "store"
    got = mdask.partition_files(inputs, store, blocksize=blocksize)
    assert not got.unchanged and got.split == got.blocks
    if blocksize == 7:
        # One block a row in the plain files, one for the .gz file.
        assert got.blocks > 450
    _assert_same_tree(store, reference)
    for command in (["info", str(store)], ["verify", str(store)]):
        subprocess.run([program("molvard"), *command], check=True, capture_output=True)
    again = mdask.partition_files(inputs, store, blocksize=blocksize)
    assert again.unchanged and again.split == 0 and again.rows == got.rows == 611
    _assert_same_tree(store, reference)


def test_select_reads_the_store_back(client, inputs, reference, tmp_path):
    store = tmp_path / "store"
    mdask.partition_files(inputs, store, ra="RA", dec="Dec", blocksize=1000)
    for region in (["cone", "0.1", "0.2", "1.5"], ["box", "359", "1", "-1", "1"]):
        ours = subprocess.run([program("molvard"), "select", str(store), *region], check=True,
                              capture_output=True).stdout
        theirs = subprocess.run([program("molvard"), "select", str(reference), *region],
                                check=True, capture_output=True).stdout
        assert ours == theirs and ours.count(b"\n") > 30


def _molvard_error(args):
    r = subprocess.run([program("molvard"), *args], capture_output=True)
    assert r.returncode == 1
    return r.stderr.decode().strip().removeprefix("molvard: ")


def test_refusals_and_malformed_rows(client, inputs, tmp_path):
    # A malformed row: the message of molvard partition, and no store.
    bad = tmp_path / "bad.csv"
    rows = ["id,ra,dec"] + [f'{i},{i % 360}.5,"{i % 80}.25"' for i in range(3000)]
    rows[2100] = '2099,"open\nquote,1'
    bad.write_text("\n".join(rows) + "\n")
    want = _molvard_error(["partition", str(tmp_path / "ref"), str(bad)])
    assert want.startswith(f"{bad}:2101:")
    with pytest.raises(ValueError) as e:
        mdask.partition_files([str(bad)], tmp_path / "bad-store", blocksize=500)
    assert str(e.value) == want
    assert not (tmp_path / "bad-store").exists()

    # Another catalogue into a finished store, or a part-built one.
    store = tmp_path / "store"
    mdask.partition_files(inputs[:2], store, blocksize=4000)
    before = _tree(store)
    with pytest.raises(ValueError, match="holds another catalogue"):
        mdask.partition_files(inputs, store, blocksize=4000)
    with pytest.raises(ValueError, match="holds another catalogue"):
        mdask.partition_files(inputs[:2], store, ra="Dec", dec="RA", blocksize=4000)
    assert _tree(store) == before

    # Headers that differ, a column missing.
    other = tmp_path / "other.csv"
    other.write_text("id,ra,dec,extra\n1,2,3,4\n")
    with pytest.raises(ValueError, match="header differs"):
        mdask.partition_files([inputs[0], str(other)], tmp_path / "s2")
    with pytest.raises(ValueError, match="nope"):
        mdask.partition_files(inputs, tmp_path / "s3", ra="nope")
    assert not (tmp_path / "s2").exists() and not (tmp_path / "s3").exists()


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """A catalogue of some 4 MB, some 200 blocks of 20 kB, and its
    store from molvard partition."""
    directory = tmp_path_factory.mktemp("large")
    path = directory / "large.csv"
    path.write_bytes(("id,note,ra,dec\n" + "\n".join(_catalogue_lines(80_000, 5)) + "\n").encode())
    store = directory / "reference"
    _molvard_partition(store, [str(path)])
    return str(path), store


def _records(store):
    runs = pathlib.Path(store) / RUNS
    return len(list(runs.glob("block-*.rows"))) if runs.exists() else 0


def test_a_worker_killed_during_the_run(client, large, tmp_path):
    path, reference = large
    store = tmp_path / "store"
    result, errors = [], []

    def run():
        try:
            result.append(mdask.partition_files([path], store, blocksize=20_000))
        except Exception as e:  # noqa: BLE001 - handed to the test's thread
            errors.append(e)

    thread = threading.Thread(target=run)
    thread.start()
    while _records(store) < 20 and thread.is_alive():
        time.sleep(0.005)
    killed_while_running = thread.is_alive()
    victim = next(iter(client.run(os.getpid).values()))
    os.kill(victim, signal.SIGKILL)
    thread.join(timeout=300)
    assert not errors, errors
    assert killed_while_running
    assert result[0].blocks > 150 and result[0].rows == 80_011
    _assert_same_tree(store, reference)
    client.wait_for_workers(2, timeout=60)


_CLIENT = textwrap.dedent(
    """
    import sys
    from distributed import Client, LocalCluster
    import molvard.dask as mdask

    if __name__ == "__main__":
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            blocks = mdask.partition_files([sys.argv[1]], sys.argv[2], blocksize=int(sys.argv[3]))
            print(blocks.blocks)
    """
)


def _client_process(tmp_path, *args):
    script = tmp_path / "client.py"
    script.write_text(_CLIENT)
    return subprocess.Popen([sys.executable, str(script), *map(str, args)],
                            start_new_session=True, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


# Kill points: after some blocks are split; after all are (the merge and
# the final moves under way, or done).
@pytest.mark.parametrize("records", [30, "all"])
def test_the_client_killed_then_a_rerun(client, large, tmp_path, records):
    path, reference = large
    store = tmp_path / "store"
    p = _client_process(tmp_path, path, store, 20_000)
    from molvard import _molvard as core

    n = len(core.plan_blocks([path], "", "", False, 20_000).blocks)
    wanted = 30 if records == 30 else n
    while p.poll() is None and _records(store) < wanted:
        time.sleep(0.001)
    alive = p.poll() is None
    os.kill(p.pid, signal.SIGKILL)
    p.wait()
    if records == 30:
        assert alive, p.stderr.read().decode()[-2000:]
    # The client's workers go with it.
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    got = mdask.partition_files([path], store, blocksize=20_000)
    if records == 30:
        assert not got.unchanged and 0 < got.split < got.blocks
    _assert_same_tree(store, reference)


_LIMITED = textwrap.dedent(
    """
    import resource, sys
    from distributed import Client, LocalCluster
    import molvard.dask as mdask

    if __name__ == "__main__":
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            got = mdask.partition_files([sys.argv[1]], sys.argv[2], blocksize=int(sys.argv[3]))
            print(got.blocks, got.split, resource.getrlimit(resource.RLIMIT_NOFILE)[0])
    """
)


def test_more_blocks_than_the_open_file_limit(large, tmp_path):
    path, reference = large
    store = tmp_path / "store"
    script = tmp_path / "limited.py"
    script.write_text(_LIMITED)
    r = subprocess.run([sys.executable, str(script), path, str(store), "3500"],
                       capture_output=True, timeout=600)
    assert r.returncode == 0, r.stderr.decode()[-3000:]
    blocks, split, limit = map(int, r.stdout.split())
    assert blocks == split > 1100 and limit == 1024
    _assert_same_tree(store, reference)


def _split_and_merged(path, store, block_bytes):
    """The stages of partition_files up to the runs' merge, in this process:
    the plan and the runs left to write the files from."""
    from molvard import _molvard as core

    plan = core.plan_blocks([path], "", "", False, block_bytes)
    core.open_assembly(store, plan)
    for k, block in enumerate(plan.blocks):
        core.split_block_run(store, k, path, *block, *plan.spec, 64)
    return plan, core.merge_block_runs(store, plan, 64)


# Each run keeps beside it where its band rows begin, so that the task
# writing a range of files reads only its part. Runs whose starts are
# missing (written by an earlier release) or do not fit the run are read
# from their start instead, to the same files. Blocks of 200 kB: runs as
# split; of 20 kB: more than 64, merged once before the files are written.
@pytest.mark.parametrize("block_bytes", [200_000, 20_000])
def test_runs_without_their_starts_give_the_same_files(large, tmp_path, block_bytes):
    from molvard import _molvard as core

    path, reference = large
    store = str(tmp_path / "store")
    plan, runs = _split_and_merged(path, store, block_bytes)
    assert len(runs) > 3 and all(os.path.exists(r + ".starts") for r in runs)
    for i, run in enumerate(runs):
        starts = pathlib.Path(run + ".starts")
        if i % 3 == 0:
            starts.unlink()
        elif i % 3 == 1:
            starts.write_bytes(starts.read_bytes()[:-8])
        else:
            # Offsets past the run's end.
            starts.write_bytes(bytes(len(starts.read_bytes()) - 8) + b"\xff" * 8)
    cuts = core.file_cuts(store, plan, 3)
    parts = [core.write_files_between(store, plan.header, 1, runs, lo, hi, 64)
             for lo, hi in zip(cuts[:-1], cuts[1:]) if lo < hi]
    assert len(parts) == 3
    core.finish_assembly(store, plan, parts)
    _assert_same_tree(store, reference)


def _zero_pages(path, start, end):
    """Whole pages of zeros in bytes [start, end) of a file."""
    data = pathlib.Path(path).read_bytes()[start:end]
    page = 4096
    first = -start % page
    return sum(1 for at in range(first, len(data) - page + 1, page)
               if not any(data[at:at + page]))


# A write task gives back the storage of the run bytes it reads, so that the
# files it writes take it. If its worker dies after that, those bytes are
# gone: its retry, and a rerun by a new client, split the blocks again
# instead of reading zeros. Blocks of 200 kB: the blocks' own runs; of 20
# kB: runs merged first.
@pytest.mark.parametrize("block_bytes", [200_000, 20_000])
def test_runs_given_back_by_a_write_that_stopped(large, tmp_path, block_bytes):
    from molvard import _molvard as core

    path, reference = large
    store = str(tmp_path / "store")
    plan, runs = _split_and_merged(path, store, block_bytes)
    cuts = core.file_cuts(store, plan, 2)
    (lo, mid), (_, hi) = zip(cuts[:-1], cuts[1:])
    assert 0 < mid < hi
    zeros_before = sum(_zero_pages(r, 0, os.path.getsize(r)) for r in runs)
    # The first range written, giving its bytes back; then the task's
    # worker dies before its result reaches the client.
    core.write_files_between(store, plan.header, 1, runs, lo, mid, 64, give_back=True)
    assert sum(_zero_pages(r, 0, os.path.getsize(r)) for r in runs) > zeros_before + 50
    assert core.runs_given_back(store, lo, mid) and core.runs_given_back(store, mid - 1, hi)
    assert core.runs_given_back(store)
    assert not core.runs_given_back(store, mid, hi)
    # Its retry does not read them; the other range still can be written.
    args = (store, plan.header, 1, runs)
    assert mdask._write_files(*args, lo, mid, 64) is None
    assert mdask._write_files(*args, mid, hi, 64) is not None
    # A rerun splits every block again and makes the same store.
    got = mdask.partition_files([path], store, blocksize=block_bytes, scheduler="sync")
    assert not got.unchanged and got.split == got.blocks == len(plan.blocks)
    _assert_same_tree(store, reference)
