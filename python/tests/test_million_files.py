"""A store with a row in every one of its 1,013,770 files, made and read
under a low open-file limit and the least memory budget: what a full-sky
catalogue asks of the partition, the readers and verify at a million files."""

import json
import resource
import subprocess

import numpy as np
import pytest

from conftest import program

FILES = 1_013_770


def low_file_limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))


def run(*args, **kw):
    return subprocess.run([program("molvard"), *map(str, args)], capture_output=True, text=True,
                          preexec_fn=low_file_limit, **kw)


@pytest.fixture(scope="module")
def full_sky(tmp_path_factory):
    """The catalogue: the centre of every file's cell, one row each."""
    d = tmp_path_factory.mktemp("million")
    lines = ["source_id,ra,dec"]
    k = 0
    for sign in (-1, 1):
        for band in range(352):
            dec = sign * (band * 0.25 + 0.125)
            ra = np.arange(1440) * 0.25 + 0.125
            lines += [f"{k + i},{r:.4f},{dec:.4f}" for i, r in enumerate(ra)]
            k += 1440
        for cap in (88.125, 88.375, 88.625, 88.875, 89.5):
            lines.append(f"{k},{123.0:.4f},{sign * cap:.4f}")
            k += 1
    assert k == FILES
    (d / "full.csv").write_text("\n".join(lines) + "\n")
    store = d / "sky"
    r = run("partition", store, d / "full.csv", "--memory", 32, "--jobs", 2)
    assert r.returncode == 0, r.stderr
    return d, store


def test_every_file_is_made_listed_and_read(full_sky):
    d, store = full_sky
    info = run("info", store, "--json")
    assert info.returncode == 0, info.stderr
    facts = json.loads(info.stdout)
    assert facts["files"] == FILES and facts["rows"] == FILES
    count = run("select", store, "cone", 0, 90, 180, "--count")
    assert count.returncode == 0 and count.stdout == f"{FILES}\n", count.stderr
    # A small cone's rows: the cells' centres within it, as the text says.
    rows = run("select", store, "cone", 10.125, 45.125, 0.3)
    assert rows.returncode == 0, rows.stderr
    got = sorted(tuple(line.split(",")[1:]) for line in rows.stdout.splitlines()[1:])
    assert ("10.1250", "45.1250") in got and len(got) == 5  # the centre and its four neighbours


def test_verify_walks_a_million_files(full_sky):
    _, store = full_sky
    r = run("verify", store)
    assert r.returncode == 0, r.stdout + r.stderr


def test_a_rerun_into_the_finished_store_changes_nothing(full_sky):
    d, store = full_sky
    before = (store / "molvard-store.json").read_bytes()
    r = run("partition", store, d / "full.csv", "--memory", 32)
    assert r.returncode == 0, r.stderr
    assert (store / "molvard-store.json").read_bytes() == before
