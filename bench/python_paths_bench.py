#!/usr/bin/python3
"""Paths of many positions from Python, in one process: the rate and the
memory of the compact form (numpy bytes, dtype S) beside the str form
(dtype U, four bytes a character).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_paths_bench.py \
        [--positions 50000000] [--form bytes|str]

Prints the time, the paths per second, the array's size and the peak
resident memory of the process (its input arrays included, shown apart).
One form per run, so that the peak is that form's. Nothing here is a test.
"""

import argparse
import resource
import time

import numpy as np

import molvard


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def resident_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() / 2**20


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--positions", type=int, default=50_000_000)
    parser.add_argument("--form", choices=["bytes", "str"], default="bytes")
    args = parser.parse_args()
    n = args.positions
    rng = np.random.default_rng(5)
    ra = rng.uniform(0.0, 360.0, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    before = resident_mib()
    t, cpu = time.perf_counter(), time.process_time()
    paths = molvard.radec_to_paths(ra, dec, dtype=bytes if args.form == "bytes" else str)
    elapsed, cpu = time.perf_counter() - t, time.process_time() - cpu
    after = peak_mib()
    # Yardstick for the machine's load in the same run: tile ids of the
    # same positions.
    t = time.perf_counter()
    molvard.radec_to_ids(ra, dec)
    ids_time = time.perf_counter() - t
    print(f"radec_to_paths, {n} positions, dtype {paths.dtype}:")
    print(f"  {elapsed:.2f} s, {n / elapsed / 1e6:.1f} M paths/s; CPU time {cpu:.2f} s, "
          f"{n / cpu / 1e6:.1f} M paths/s "
          f"(radec_to_ids of the same: {n / ids_time / 1e6:.0f} M/s)")
    print(f"  array {paths.nbytes / 2**20:.0f} MiB ({paths.itemsize} bytes a path)")
    print(f"  peak resident {after:.0f} MiB; before the call {before:.0f} MiB (the input "
          f"arrays and the interpreter): {after - before:.0f} MiB for the paths")


if __name__ == "__main__":
    main()
