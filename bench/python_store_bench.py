#!/usr/bin/python3
"""A store from Python, end to end: the engine's partition of CSV files
(molvard.partition, one and two threads, beside `molvard partition`), then
matching positions against it (molvard.xmatch in this process, and
molvard.dask.crossmatch on a LocalCluster of two single-thread workers).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_store_bench.py \
        [--rows 1000000] [--left 100000] [--bin build/bin]

The catalogue: ROWS rows of 8 columns, a dense 10 x 10 degree field and the
whole sky thinly; the left positions drawn near catalogue rows (within 1
arcsec) plus 20% random ones, matched within 1 arcsec. Nothing here is a
test: the figures go to docs/benchmarks.md.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

import numpy as np
import pandas as pd

import molvard
import molvard.dask as mdask


def write_catalogue(path, rows, rng):
    n_sky = rows // 10
    ra = np.concatenate([rng.uniform(30, 40, rows - n_sky), rng.uniform(0, 360, n_sky)])
    dec = np.concatenate([rng.uniform(-5, 5, rows - n_sky),
                          np.degrees(np.arcsin(rng.uniform(-1, 1, n_sky)))])
    frame = pd.DataFrame({
        "source_id": np.arange(rows, dtype=np.int64) + 2**60,
        "ra": np.round(ra, 7), "dec": np.round(dec, 7),
        "g": np.round(rng.uniform(8, 21, rows), 4), "bp": np.round(rng.uniform(8, 21, rows), 4),
        "rp": np.round(rng.uniform(8, 21, rows), 4), "pm": np.round(rng.normal(0, 5, rows), 3),
        "flag": rng.integers(0, 4, rows),
    })
    frame.to_csv(path, index=False)
    return ra, dec


def timed(fn):
    t = time.perf_counter()
    out = fn()
    return time.perf_counter() - t, out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--left", type=int, default=100_000)
    parser.add_argument("--bin", default="build/bin")
    args = parser.parse_args()
    rng = np.random.default_rng(9)
    work = tempfile.mkdtemp(prefix="molvard-store-bench-")
    try:
        csv = os.path.join(work, "catalogue.csv")
        ra, dec = write_catalogue(csv, args.rows, rng)
        size = os.path.getsize(csv) / 1e6
        print(f"catalogue: {args.rows} rows, {size:.0f} MB; load {os.getloadavg()[0]:.1f}")
        for jobs in (1, 2):
            t, r = timed(lambda: molvard.partition(os.path.join(work, f"py{jobs}"), [csv], jobs=jobs))
            print(f"molvard.partition jobs={jobs}: {t:.2f} s, {args.rows / t / 1e6:.2f} M rows/s, "
                  f"{r['files']} files")
        t, _ = timed(lambda: subprocess.run(
            [os.path.join(args.bin, "molvard"), "partition", "--jobs", "2", os.path.join(work, "cli"), csv],
            check=True))
        print(f"molvard partition --jobs 2:  {t:.2f} s, {args.rows / t / 1e6:.2f} M rows/s")
        store = os.path.join(work, "py2")

        k = args.left - args.left // 5
        pick = rng.integers(0, args.rows, k)
        jitter = 1.0 / 3600.0
        left_ra = np.concatenate([(ra[pick] + rng.uniform(-jitter, jitter, k) / np.cos(np.radians(dec[pick]))) % 360,
                                  rng.uniform(0, 360, args.left - k)])
        left_dec = np.concatenate([np.clip(dec[pick] + rng.uniform(-jitter, jitter, k), -90, 90),
                                   np.degrees(np.arcsin(rng.uniform(-1, 1, args.left - k)))])
        order = rng.permutation(args.left)
        left = pd.DataFrame({"ra": left_ra[order], "dec": left_dec[order],
                             "n": np.arange(args.left)})
        t, found = timed(lambda: molvard.xmatch(left.ra, left.dec, store, 1.0))
        print(f"molvard.xmatch, {args.left} positions: {t:.2f} s, {args.left / t / 1e6:.3f} M/s, "
              f"{len(found)} matched")

        import dask.dataframe as dd
        from distributed import Client, LocalCluster

        ddf = dd.from_pandas(left, npartitions=8)
        t1, one = timed(lambda: mdask.crossmatch(ddf, store, 1.0).compute(scheduler="synchronous"))
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            t2, two = timed(lambda: mdask.crossmatch(ddf, store, 1.0).compute())
        assert len(one) == len(two) == len(found)
        print(f"crossmatch, one process: {t1:.2f} s, {args.left / t1 / 1e6:.3f} M/s; "
              f"LocalCluster 2 workers: {t2:.2f} s, {args.left / t2 / 1e6:.3f} M/s")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
