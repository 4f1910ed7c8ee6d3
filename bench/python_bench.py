#!/usr/bin/python3
"""The molvard Python package beside healpy, side by side in one run.

1. tile_ids against healpy's ang2pix (nside 256, lonlat) on the same 2 M
   positions (uniform on the sphere, degrees): positions per second, best of
   several runs.
2. cone (tile ids) against healpy's query_disc (nside 256, inclusive) on the
   same 1-degree discs: microseconds per call, each a call from Python.
3. partition_by_tile over a synthetic catalogue in CSV files: rows per second
   on a distributed.LocalCluster of two worker processes against one process
   (Dask's synchronous scheduler), the CSV reading included.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py \
        [--positions 2000000] [--cones 2000] [--rows 2000000]

Debian's /usr/bin/python3 (numpy, healpy, dask, distributed). Nothing here
is a test: the figures go to docs/benchmarks.md.
"""

import argparse
import math
import os
import shutil
import tempfile
import time

import healpy as hp
import numpy as np

import molvard

NSIDE = 256


def best(fn, repeats):
    """Least wall time of REPEATS calls of FN."""
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def bench_tile_ids(n, repeats):
    rng = np.random.default_rng(1)
    ra = rng.uniform(0.0, 360.0, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    ours = best(lambda: molvard.radec_to_ids(ra, dec), repeats)
    theirs = best(lambda: hp.ang2pix(NSIDE, ra, dec, lonlat=True), repeats)
    print(f"tile_ids, {n} positions:        {n / ours / 1e6:8.1f} M/s  ({ours * 1e3:.1f} ms)")
    print(f"healpy ang2pix nside {NSIDE}:      {n / theirs / 1e6:8.1f} M/s  ({theirs * 1e3:.1f} ms)")
    print(f"  ratio: {theirs / ours:.1f} x")


def bench_cones(n, repeats):
    rng = np.random.default_rng(2)
    ra = rng.uniform(0.0, 360.0, n).tolist()
    dec = np.degrees(np.arcsin(rng.uniform(-0.98, 0.98, n))).tolist()
    vecs = [hp.ang2vec(r, d, lonlat=True) for r, d in zip(ra, dec)]
    radius = math.radians(1.0)
    files = sum(len(molvard.cone(r, d, 1.0, ids=True)) for r, d in zip(ra, dec)) / n
    cells = sum(len(hp.query_disc(NSIDE, v, radius, inclusive=True)) for v in vecs) / n

    def ours():
        for r, d in zip(ra, dec):
            molvard.cone(r, d, 1.0, ids=True)

    def theirs():
        for v in vecs:
            hp.query_disc(NSIDE, v, radius, inclusive=True)

    t_ours = best(ours, repeats) / n
    t_theirs = best(theirs, repeats) / n
    print(f"cone 1 degree, ids ({files:.0f} files):     {t_ours * 1e6:6.2f} us per call")
    print(f"healpy query_disc inclusive ({cells:.0f} cells): {t_theirs * 1e6:6.2f} us per call")
    print(f"  ratio: {t_theirs / t_ours:.1f} x")


def write_catalogue(directory, rows, files):
    """ROWS rows in FILES CSV files: a dense field of 5 x 5 degrees and the
    whole sky thinly (one row in a hundred)."""
    import pandas as pd

    rng = np.random.default_rng(3)
    n_sky = rows // 100
    ra = np.concatenate([rng.uniform(40.0, 45.0, rows - n_sky), rng.uniform(0.0, 360.0, n_sky)])
    dec = np.concatenate(
        [rng.uniform(-30.0, -25.0, rows - n_sky), np.degrees(np.arcsin(rng.uniform(-1, 1, n_sky)))]
    )
    order = rng.permutation(rows)
    frame = pd.DataFrame(
        {
            "source": np.arange(rows, dtype=np.int64),
            "ra": np.round(ra[order], 6),
            "dec": np.round(dec[order], 6),
            "mag": np.round(rng.uniform(8.0, 21.0, rows), 3),
        }
    )
    paths = []
    for k, chunk in enumerate(np.array_split(frame, files)):
        path = os.path.join(directory, f"catalogue-{k}.csv")
        chunk.to_csv(path, index=False)
        paths.append(path)
    return paths


def bench_partitioner(rows, files):
    import dask.dataframe as dd
    from distributed import Client, LocalCluster

    from molvard.dask import partition_by_tile

    work = tempfile.mkdtemp(prefix="molvard-bench-")
    try:
        paths = write_catalogue(work, rows, files)
        blocksize = max(os.path.getsize(paths[0]) // 2, 1 << 20)

        def run(out, **kwargs):
            df = dd.read_csv(paths, blocksize=blocksize)
            t = time.perf_counter()
            summary = partition_by_tile(df, os.path.join(work, out), **kwargs)
            elapsed = time.perf_counter() - t
            assert summary.rows_out == rows
            return elapsed, summary.files, df.npartitions

        one, nfiles, parts = run("one", scheduler="synchronous")
        with LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
        ) as cluster, Client(cluster):
            two, _, _ = run("two")
        print(f"partition_by_tile, {rows} rows in {parts} partitions -> {nfiles} files:")
        print(f"  one process (synchronous):   {rows / one / 1e6:6.2f} M rows/s  ({one:.1f} s)")
        print(f"  LocalCluster, 2 workers:     {rows / two / 1e6:6.2f} M rows/s  ({two:.1f} s)")
        print(f"  ratio: {one / two:.2f} x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--positions", type=int, default=2_000_000)
    parser.add_argument("--cones", type=int, default=2000)
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--files", type=int, default=4)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--skip-dask", action="store_true")
    args = parser.parse_args()
    print(f"molvard {molvard.__file__}, healpy {hp.__version__}, {os.cpu_count()} cores")
    bench_tile_ids(args.positions, args.repeats)
    bench_cones(args.cones, max(args.repeats // 2, 3))
    if not args.skip_dask:
        bench_partitioner(args.rows, args.files)


if __name__ == "__main__":
    main()
