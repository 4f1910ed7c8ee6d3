#!/usr/bin/python3
"""Dask figures: molvard.dask.partition_files and molvard.dask.crossmatch
beside the command line on the same cores.

1. A catalogue of ROWS rows of 12 columns (about 100 bytes a row, over
   about FILES files, denser along a great circle: store_bench.py's).
2. Its store made four ways, each timed on its own (the clusters are
   started before the clock starts):
     molvard partition --jobs 1 and --jobs 2;
     partition_files on a LocalCluster of 1 single-thread worker, and of 2;
   every store compared with the first, file by file (the same bytes).
   Each store is removed once its digest is taken, and an untimed
   partition goes first, so that every timed run starts just after a
   store was removed: on a virtual machine, memory the guest has not used
   lately costs several times more to write into than memory just freed,
   and a run after stores left in place would write only into the former.
3. A left catalogue of LEFT rows (80% within 1 arcsecond of a store row,
   20% anywhere in the field), matched within 1 arcsecond:
     molvard xmatch --jobs 2 (CSV in, CSV out);
     crossmatch of dask.dataframe.read_csv on a LocalCluster of 2
     single-thread workers (after a small match that loads what a first
     task loads), computed to a pandas frame, then kept on the workers
     (persisted: the result made there, not brought to the client);
   the matches compared: the same left rows, the same store row for each,
   separations within 1e-6 arcsec; then crossmatch again on a cluster set
   up for one machine (no compression between processes, workers' malloc
   keeping large blocks), which must give the same frame.
Rates are rows of the catalogue (left rows for the match) per second of
wall-clock time. The full scale is --rows 20000000 --files 100000
--left 10000000.

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_bench.py --bin build/bin \\
        --rows 2000000 --files 10000 --left 1000000 --blocksize 32MiB
"""

import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from store_bench import make_catalogue  # noqa: E402


def tree_digest(store):
    h = hashlib.sha256()
    root = pathlib.Path(store)
    for p in sorted(root.rglob("*")):
        if p.is_file():
            h.update(str(p.relative_to(root)).encode() + b"\0")
            h.update(p.read_bytes())
    return h.hexdigest()


def timed(fn):
    t = time.perf_counter()
    out = fn()
    return time.perf_counter() - t, out


def left_catalogue(path, catalogue, rows, seed=5):
    """ROWS positions: 80% within 1 arcsecond of a row of CATALOGUE, 20%
    anywhere in its band."""
    rng = np.random.default_rng(seed)
    some = pd.read_csv(catalogue, usecols=["ra", "dec"])
    ra0, dec0 = some["ra"].to_numpy(float), some["dec"].to_numpy(float)
    near = int(rows * 0.8)
    pick = rng.integers(0, len(ra0), near)
    r = np.sqrt(rng.uniform(0, 1, near)) / 3600.0
    t = rng.uniform(0, 2 * np.pi, near)
    dec = np.clip(dec0[pick] + r * np.sin(t), -90, 90)
    ra = (ra0[pick] + r * np.cos(t) / np.cos(np.radians(dec0[pick]))) % 360
    far = rows - near
    ra = np.concatenate([ra, rng.uniform(0, 360, far)])
    dec = np.concatenate([dec, rng.uniform(dec0.min(), dec0.max(), far)])
    order = rng.permutation(rows)
    pd.DataFrame({"id": np.arange(rows), "ra": ra[order], "dec": dec[order]}).to_csv(
        path, index=False, float_format="%.10f")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default="build/bin")
    p.add_argument("--work", default="/var/tmp/dask-bench")
    p.add_argument("--rows", type=int, default=2_000_000)
    p.add_argument("--files", type=int, default=10_000)
    p.add_argument("--left", type=int, default=1_000_000)
    p.add_argument("--blocksize", default="32MiB")
    p.add_argument("--memory-mib", type=int, default=256, help="per partition_files task")
    p.add_argument("--catalogue", default=None,
                   help="an existing catalogue to partition instead of making one (kept)")
    args = p.parse_args()

    from distributed import Client, LocalCluster, wait

    import molvard.dask as mdask

    molvard_bin = os.path.join(args.bin, "molvard")
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    if args.catalogue:
        csv = os.path.abspath(args.catalogue)
        with open(csv, "rb") as f:
            args.rows = sum(1 for _ in f) - 1
    else:
        csv = str(work / "catalogue.csv")
        make_catalogue(csv, args.rows, args.files)
    size = os.path.getsize(csv) / 1e6
    print(f"catalogue: {args.rows} rows, {size:.0f} MB; cores {os.cpu_count()}; "
          f"load {os.getloadavg()[0]:.1f}")

    results = {}

    def report(name, seconds, rows):
        results[name] = seconds
        print(f"{name:44s} {seconds:7.2f} s  {rows / seconds / 1e6:6.2f} M rows/s  "
              f"load {os.getloadavg()[0]:.1f}", flush=True)

    def cli_partition(store, jobs):
        subprocess.run([molvard_bin, "partition", "--jobs", str(jobs), store, csv], check=True)

    digests = {}

    def done_with(store):
        digests[store] = tree_digest(store)
        shutil.rmtree(store)

    # An untimed store first, removed like the others: the first timed run
    # starts as the others do.
    cli_partition(str(work / "untimed"), 1)
    done_with(str(work / "untimed"))
    for jobs in (1, 2):
        store = str(work / f"cli{jobs}")
        t, _ = timed(lambda: cli_partition(store, jobs))
        report(f"molvard partition --jobs {jobs}", t, args.rows)
        done_with(store)
    for workers in (1, 2):
        store = str(work / f"dask{workers}")
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            t, s = timed(lambda: mdask.partition_files([csv], store, blocksize=args.blocksize,
                                                       memory_mib=args.memory_mib))
        report(f"partition_files, {workers} worker(s), {s.blocks} blocks", t, args.rows)
        done_with(store)
    same = len(set(digests.values())) == 1
    print(f"stores byte for byte the same: {same}")
    if not same:
        sys.exit(f"stores differ: {digests}")
    print(f"partition_files 2 workers / 1 worker: "
          f"{results[next(k for k in results if k.startswith('partition_files, 1'))] / results[next(k for k in results if k.startswith('partition_files, 2'))]:.2f}; "
          f"2 workers / molvard partition --jobs 2: "
          f"{results['molvard partition --jobs 2'] / results[next(k for k in results if k.startswith('partition_files, 2'))]:.2f}")

    if args.left == 0:
        shutil.rmtree(work, ignore_errors=True)
        return
    store = str(work / "store")
    cli_partition(store, 2)
    left = str(work / "left.csv")
    left_catalogue(left, csv, args.left)
    out = work / "xmatch.csv"
    with open(out, "wb") as f:
        t, _ = timed(lambda: subprocess.run(
            [molvard_bin, "xmatch", "--radius", "1", "--jobs", "2", store, left], stdout=f,
            check=True))
    report("molvard xmatch --jobs 2", t, args.left)
    cli_matches = sum(1 for _ in open(out, "rb")) - 1

    import dask
    import dask.dataframe as dd

    def crossmatch_on_two_workers(settings):
        """On a fresh cluster with SETTINGS, its workers first given a small
        match (untimed: what a first task loads): seconds and frame of the
        match computed to the client, then seconds of the same kept on the
        workers (persisted: the result's partitions made there, left there)."""
        with dask.config.set(settings), LocalCluster(
                n_workers=2, threads_per_worker=1, processes=True,
                dashboard_address=None) as cluster, Client(cluster):
            small = dd.from_pandas(pd.read_csv(left, nrows=2000), npartitions=2)
            mdask.crossmatch(small, store, 1.0).compute()
            t, found = timed(lambda: mdask.crossmatch(
                dd.read_csv(left, blocksize="16MiB"), store, 1.0).compute())

            def kept():
                on_workers = mdask.crossmatch(
                    dd.read_csv(left, blocksize="16MiB"), store, 1.0).persist()
                wait(on_workers)
                return len(on_workers)
            t_kept, rows_kept = timed(kept)
            if rows_kept != len(found):
                sys.exit(f"crossmatch kept on the workers has {rows_kept} rows, "
                         f"computed to the client {len(found)}")
            return t, found, t_kept

    t, found, t_kept = crossmatch_on_two_workers({})
    report("crossmatch, 2 workers", t, args.left)
    report("crossmatch, 2 workers, kept on them", t_kept, args.left)
    print(f"matches: molvard xmatch {cli_matches}, crossmatch {len(found)}; "
          f"crossmatch / molvard xmatch rate: {results['molvard xmatch --jobs 2'] / t:.2f} "
          f"({results['molvard xmatch --jobs 2'] / t_kept:.2f} kept on the workers)")

    # The same on a cluster set up for one machine. What workers send each
    # other is not compressed: the bytes never cross a network. And the
    # workers' malloc keeps large blocks in its heap rather than mapping
    # each one afresh: Dask starts workers with MALLOC_TRIM_THRESHOLD_ set,
    # which stops glibc from raising its mmap threshold as it otherwise
    # does, so that every array above 128 KiB is faulted in and zeroed anew.
    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ"))
    environ["MALLOC_MMAP_THRESHOLD_"] = 256 << 20
    t, again, t_kept = crossmatch_on_two_workers(
        {"distributed.comm.compression": None, "distributed.nanny.pre-spawn-environ": environ})
    report("crossmatch, 2 workers set for one machine", t, args.left)
    report("crossmatch, set for one machine, kept", t_kept, args.left)
    print(f"crossmatch set for one machine / molvard xmatch rate: "
          f"{results['molvard xmatch --jobs 2'] / t:.2f} "
          f"({results['molvard xmatch --jobs 2'] / t_kept:.2f} kept on the workers)")
    if not again.equals(found):
        sys.exit("crossmatch gave another frame on the cluster set for one machine")
    # The same store row for each left row, at the same separation.
    cli = pd.read_csv(out, usecols=["id", "source_id", "separation_arcsec"])
    both = cli.merge(found[["id", "source_id", "separation_arcsec"]], on="id",
                     suffixes=("_cli", "_dask"))
    alone = len(cli) + len(found) - 2 * len(both)
    other = int((both.source_id_cli.astype("Int64") != both.source_id_dask.astype("Int64")).sum())
    gap = float((both.separation_arcsec_cli - both.separation_arcsec_dask).abs().max())
    print(f"left rows in one result only: {alone}; other store row: {other}; "
          f"largest separation difference: {gap:.3g} arcsec")
    if alone or other or not gap <= 1e-6:
        sys.exit("crossmatch and molvard xmatch differ")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
