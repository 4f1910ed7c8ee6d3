#!/usr/bin/python3
"""Whole-process figures of molvard partition and select.

Makes a catalogue (ROWS rows of 12 columns, about 100 bytes a row, over
about FILES files of the store, denser along a great circle as real skies
are), then times, each as its own process:
  molvard partition --jobs 1, --jobs 2, and --jobs 1 on the gzip of the
  catalogue (wall and CPU time, peak resident memory);
  cp -r of the finished store on the same file system, beside them;
  molvard select of a 1-degree cone against cat over the same files.
With --full-sky, also a catalogue of one row in every one of the 1,013,770
files (--full-sky-only: that alone; --full-sky-work DIR: its store in DIR,
for example a tmpfs when the disk is slow to create a million files). The
full scale is --rows 20000000 --files 100000.

    bench/store_bench.py --build build --work /var/tmp/store-bench --rows 2000000 --files 10000
"""
import argparse
import gzip
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

import numpy as np


def make_catalogue(path, rows, files, seed=1):
    """ROWS rows over a band of about FILES files; 60% of them within a
    degree or two of a great circle tilted 8 degrees across the band."""
    rng = np.random.default_rng(seed)
    bands = max(1, round(files / 1440))
    half = bands * 0.25 / 2
    with open(path, "w", newline="") as out:
        out.write("source_id,ra,dec,parallax,pmra,pmdec,g_mag,bp_mag,rp_mag,flags,name,epoch\n")
        chunk = 500_000
        for start in range(0, rows, chunk):
            n = min(chunk, rows - start)
            ra = rng.uniform(0, 360, n)
            near = rng.random(n) < 0.6
            tilt = np.radians(min(8.0, 0.8 * half))
            circle = np.degrees(np.arctan(np.tan(tilt) * np.sin(np.radians(ra))))
            dec = np.where(near, circle + rng.normal(0, 1.0, n), rng.uniform(-half, half, n))
            dec = np.clip(dec, -half, half - 1e-9)
            ids = np.arange(start, start + n)
            cols = [
                ids.astype(str),
                np.char.mod("%.8f", ra),
                np.char.mod("%.8f", dec),
                np.char.mod("%.4f", rng.normal(1, 0.5, n)),
                np.char.mod("%.3f", rng.normal(0, 5, n)),
                np.char.mod("%.3f", rng.normal(0, 5, n)),
                np.char.mod("%.4f", rng.uniform(8, 21, n)),
                np.char.mod("%.4f", rng.uniform(8, 21, n)),
                np.char.mod("%.4f", rng.uniform(8, 21, n)),
                rng.integers(0, 1024, n).astype(str),
                np.char.add(np.char.add('"Star ', ids.astype(str)), '"'),
                np.full(n, "2016.0"),
            ]
            lines = cols[0]
            for c in cols[1:]:
                lines = np.char.add(np.char.add(lines, ","), c)
            out.write("\n".join(lines.tolist()))
            out.write("\n")


def make_full_sky(path, seed=2):
    """One row in every file of the store: the centre of each cell."""
    rng = np.random.default_rng(seed)
    with open(path, "w") as out:
        out.write("source_id,ra,dec\n")
        k = 0
        for sign in (-1, 1):
            for band in range(352):
                dec = sign * (band * 0.25 + 0.125)
                ra = np.arange(1440) * 0.25 + 0.125
                out.write("".join(f"{k + i},{r:.4f},{dec:.4f}\n" for i, r in enumerate(ra)))
                k += 1440
            for d in (88.125, 88.375, 88.625, 88.875, 89.5):
                out.write(f"{k},{rng.uniform(0, 360):.4f},{sign * d:.4f}\n")
                k += 1


def timed(command, **kw):
    """Runs COMMAND under /usr/bin/time (this interpreter's own memory would
    count in a child's peak); returns wall seconds, CPU seconds and peak
    resident memory (MiB)."""
    report = "/tmp/store_bench_time.txt"
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%U %S %M", *command], **kw)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(command)}")
    user, system, kib = open(report).read().split()[-3:]
    return wall, float(user) + float(system), int(kib) / 1024


def remove(path):
    if os.path.exists(path):
        shutil.rmtree(path)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--work", default="/var/tmp/store-bench")
    p.add_argument("--rows", type=int, default=2_000_000)
    p.add_argument("--files", type=int, default=10_000)
    p.add_argument("--selects", type=int, default=11, help="select/cat pairs")
    p.add_argument("--full-sky", action="store_true")
    p.add_argument("--full-sky-only", action="store_true")
    p.add_argument("--full-sky-work", help="where the full-sky store goes (default: --work)")
    a = p.parse_args()
    molvard = os.path.abspath(os.path.join(a.build, "bin", "molvard"))
    os.makedirs(a.work, exist_ok=True)
    if not a.full_sky_only:
        catalogue_figures(a, molvard)
    if a.full_sky or a.full_sky_only:
        full_sky_figures(a, molvard)


def catalogue_figures(a, molvard):
    csv = os.path.join(a.work, "catalogue.csv")
    if not os.path.exists(csv) or os.path.getsize(csv) == 0 or a.rows != int(
            open(csv + ".rows").read() if os.path.exists(csv + ".rows") else -1):
        t = time.perf_counter()
        make_catalogue(csv, a.rows, a.files)
        with open(csv + ".rows", "w") as f:
            f.write(str(a.rows))
        subprocess.run(["gzip", "-1", "-k", "-f", csv], check=True)
        print(f"catalogue made in {time.perf_counter() - t:.1f} s")
    size = os.path.getsize(csv)
    print(f"catalogue: {a.rows} rows, {size / 1e6:.0f} MB, {os.cpu_count()} CPUs, "
          f"load {os.getloadavg()[0]:.1f}")

    figures = []
    stores = {}
    for name, inputs, jobs in (("--jobs 1", [csv], 1), ("--jobs 2", [csv], 2),
                               (".gz, --jobs 1", [csv + ".gz"], 1)):
        store = os.path.join(a.work, "store-" + str(len(stores)))
        remove(store)
        subprocess.run(["sync"])
        wall, cpu, rss = timed([molvard, "partition", store, *inputs, "--jobs", str(jobs)])
        stores[name] = store
        figures.append((name, wall, cpu, rss))
        print(f"partition {name}: {wall:.2f} s wall ({a.rows / wall / 1e6:.2f} M rows/s), "
              f"{cpu:.2f} s CPU, peak {rss:.0f} MiB", flush=True)
    copy = os.path.join(a.work, "copy")
    remove(copy)
    subprocess.run(["sync"])
    cp_wall, cp_cpu, _ = timed(["cp", "-r", stores["--jobs 1"], copy])
    print(f"cp -r of the store: {cp_wall:.2f} s wall, {cp_cpu:.2f} s CPU; "
          f"partition --jobs 1 / cp -r = {figures[0][1] / cp_wall:.2f}")
    remove(copy)

    # select of a 1-degree cone on the great circle against cat of its files.
    store = stores["--jobs 1"]
    centre = ["30", "0.3", "1"]
    paths = subprocess.run([molvard, "cone", *centre, "--root", store, "--separator", "/"],
                           check=True, capture_output=True, text=True).stdout.split()
    paths = [q for q in paths if os.path.exists(q)]
    ratios = []
    for _ in range(a.selects):
        with open(os.devnull, "w") as null:
            s, _, _ = timed([molvard, "select", store, "cone", *centre], stdout=null)
            c, _, _ = timed(["cat", *paths], stdout=null)
        ratios.append(s / c)
    print(f"select of a 1-degree cone ({len(paths)} files): select/cat median "
          f"{statistics.median(ratios):.2f} (min {min(ratios):.2f}, max {max(ratios):.2f})")
    for s in stores.values():
        remove(s)



def full_sky_figures(a, molvard):
    sky = os.path.join(a.work, "full-sky.csv")
    if not os.path.exists(sky):
        make_full_sky(sky)
    work = a.full_sky_work or a.work
    os.makedirs(work, exist_ok=True)
    store = os.path.join(work, "full-sky")
    remove(store)
    subprocess.run(["sync"])
    wall, cpu, rss = timed([molvard, "partition", store, sky])
    info = json.loads(subprocess.run([molvard, "info", store, "--json"], check=True,
                                     capture_output=True, text=True).stdout)
    print(f"full sky, {info['files']:,} files, store under {work}: {wall:.1f} s wall, "
          f"{cpu:.1f} s CPU, peak {rss:.0f} MiB", flush=True)
    copy = os.path.join(work, "full-sky-copy")
    remove(copy)
    cp_wall, cp_cpu, _ = timed(["cp", "-r", store, copy])
    print(f"cp -r of it: {cp_wall:.1f} s wall, {cp_cpu:.1f} s CPU; partition / cp -r = "
          f"{wall / cp_wall:.2f}")
    remove(copy)
    remove(store)

if __name__ == "__main__":
    main()
