#!/usr/bin/python3
"""Whole catalogues: figures of the array functions and of `molvard paths`.

1. The array functions (bench/arrays_bench.cpp, Google Benchmark): tile ids
   from degrees and paths into a buffer, positions per second on one core,
   on every SIMD path the processor has.
2. `molvard paths positions.txt > /dev/null` over a file of typical lines
   (two numbers with four to six decimals), run through run_measured: lines
   per second of CPU time (user + system) and of wall-clock time, and the
   peak resident memory.
3. For scale, healpy's ang2pix over numpy arrays, and plain numpy arithmetic
   for the same cell steps (no traps, no exactness checks, no ids).

    /usr/bin/python3 bench/paths_bench.py [--build build] [--lines 10000000] [--runs 5]

Run it with Debian's /usr/bin/python3, which has numpy and healpy.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def positions_file(path, count, seed):
    """COUNT lines "ra dec", uniform on the sphere's box, four to six decimals."""
    rng = random.Random(seed)
    with open(path, "w") as f:
        chunk = []
        for _ in range(count):
            ra = rng.uniform(0.0, 360.0)
            dec = rng.uniform(-90.0, 90.0)
            chunk.append(f"{ra:.{rng.randint(4, 6)}f} {dec:.{rng.randint(4, 6)}f}\n")
            if len(chunk) == 100000:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))


def array_figures(build):
    """Median positions/s of each benchmark of arrays_bench."""
    out = subprocess.run(
        [os.path.join(build, "bin", "arrays_bench"), "--benchmark_format=json",
         "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median" and "items_per_second" in b:
            figures[b["run_name"]] = b["items_per_second"]
    return figures


def molvard_figures(build, positions, lines, runs):
    """Medians over RUNS of lines/s (CPU and wall) and the peak memory."""
    measured = os.path.join(build, "bin", "run_measured")
    molvard = os.path.join(build, "bin", "molvard")
    cpu, wall, rss = [], [], []
    for _ in range(runs):
        start = time.perf_counter()
        result = subprocess.run([measured, "/dev/null", molvard, "paths", positions],
                                check=True, capture_output=True, text=True).stdout.split()
        elapsed = time.perf_counter() - start
        status, user_us, system_us, maxrss_kib = (int(x) for x in result)
        if status != 0:
            sys.exit(f"molvard paths ended with status {status}")
        cpu.append(lines / ((user_us + system_us) / 1e6))
        wall.append(lines / elapsed)
        rss.append(maxrss_kib)
    return statistics.median(cpu), statistics.median(wall), max(rss)


def yardsticks(count):
    """healpy's ang2pix (nside 1024, ring) and numpy's cell steps, positions/s."""
    import numpy as np
    rng = np.random.default_rng(1)
    ra = rng.uniform(0.0, 360.0, count)
    dec = rng.uniform(-90.0, 90.0, count)
    figures = {}

    def best(f):
        times = []
        for _ in range(7):
            start = time.perf_counter()
            f()
            times.append(time.perf_counter() - start)
        return count / min(times)

    try:
        import healpy
        figures["healpy ang2pix, nside 1024"] = best(
            lambda: healpy.ang2pix(1024, ra, dec, lonlat=True))
    except ImportError:
        figures["healpy ang2pix (healpy not installed)"] = float("nan")

    def numpy_cells():
        a = np.trunc(ra / 180.0 * np.pi / np.pi * 180.0 * 4.0).astype(np.int64)
        d = np.trunc(np.abs(dec / 180.0 * np.pi) / np.pi * 180.0 * 4.0).astype(np.int64)
        return a, d

    figures["numpy, the cell steps only"] = best(numpy_cells)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--lines", type=int, default=10_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--yardstick-positions", type=int, default=2_000_000)
    args = parser.parse_args()

    print("array functions, one core (median of 5):")
    for name, rate in sorted(array_figures(args.build).items()):
        print(f"  {name:40s} {rate / 1e6:8.1f} M positions/s")

    with tempfile.TemporaryDirectory() as tmp:
        positions = os.path.join(tmp, "positions.txt")
        positions_file(positions, args.lines, 5)
        cpu, wall, rss = molvard_figures(args.build, positions, args.lines, args.runs)
    print(f"molvard paths FILE > /dev/null, {args.lines} lines (median of {args.runs}):")
    print(f"  {cpu / 1e6:.1f} M lines/s of CPU time, {wall / 1e6:.1f} M lines/s of wall time, "
          f"peak resident memory {rss / 1024:.2f} MiB")

    print(f"for scale, {args.yardstick_positions} positions in numpy arrays (best of 7):")
    for name, rate in yardsticks(args.yardstick_positions).items():
        print(f"  {name:40s} {rate / 1e6:8.1f} M positions/s")


if __name__ == "__main__":
    main()
