#!/usr/bin/python3
"""Cross-match figures: `molvard xmatch` end to end, and astropy beside it.

1. A store catalogue of STORE_ROWS rows of 12 columns, spread at about 200
   rows a file over a square field across right ascension 0 and the
   equator, partitioned with `molvard partition`.
2. A left catalogue of LEFT rows in random order: 80% within 1 arcsecond of
   a store row (a random offset in a disc of 1 arcsecond), 20% anywhere in
   the field.
3. `molvard xmatch STORE left.csv --radius 1 --jobs JOBS > out.csv` (a new
   file), run through /usr/bin/time: left rows per second of wall-clock and
   of CPU time (user + system), peak resident memory.
4. On a subset of SUBSET left rows, side by side: `molvard xmatch` on the
   subset's CSV, end to end, and astropy's match_coordinates_sky on arrays
   already in memory (its CSV reading not counted); both times (wall-clock
   and CPU: on a shared machine the CPU times are the fairer), the ratios,
   and the matches compared: the same nearest store row and separations
   within 1e-6 arcseconds for every left row matched within the radius.

    /usr/bin/python3 bench/xmatch_bench.py [--build build] [--store-rows 20000000]
        [--left 10000000] [--subset 1000000] [--jobs 1] [--work DIR]

Run it with Debian's /usr/bin/python3 (numpy, pandas, astropy).
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

ARCSEC = 1.0 / 3600.0
ROWS_PER_FILE = 200


def field_side(store_rows):
    """Side in degrees of the square field that holds ROWS_PER_FILE a file."""
    files = max(store_rows / ROWS_PER_FILE, 1.0)
    return math.sqrt(files) * 0.25


def wrap(ra):
    return np.mod(ra, 360.0)


def store_catalogue(path, rows, seed, side=None):
    """STORE_ROWS rows: source_id, ra, dec and 9 more columns, in a square
    field of SIDE degrees (by default the one of ROWS_PER_FILE a file)."""
    rng = np.random.default_rng(seed)
    side = side or field_side(rows)
    ra = wrap(rng.uniform(-side / 2, side / 2, rows))
    dec = rng.uniform(-side / 2, side / 2, rows)
    frame = pd.DataFrame({
        "source_id": np.arange(rows, dtype=np.int64) * 7 + 1000000000,
        "ra": ra, "dec": dec,
        "parallax": rng.normal(1.0, 0.5, rows),
        "pmra": rng.normal(0.0, 5.0, rows),
        "pmdec": rng.normal(0.0, 5.0, rows),
        "phot_g_mean_mag": rng.uniform(8.0, 21.0, rows),
        "phot_bp_mean_mag": rng.uniform(8.0, 21.0, rows),
        "phot_rp_mean_mag": rng.uniform(8.0, 21.0, rows),
        "ruwe": rng.uniform(0.8, 1.6, rows),
        "quality": rng.integers(0, 8, rows),
        "ref_epoch": np.full(rows, 2016.0),
    })
    frame.to_csv(path, index=False, float_format="%.10g")


def left_catalogue(path, store_ra, store_dec, rows, seed):
    """ROWS rows: id, ra, dec, mag; 80% near store rows, 20% anywhere."""
    rng = np.random.default_rng(seed)
    near = int(rows * 0.8)
    pick = rng.integers(0, len(store_ra), near)
    # A random offset in a disc of 1 arcsecond.
    r = np.sqrt(rng.uniform(0.0, 1.0, near)) * ARCSEC
    t = rng.uniform(0.0, 2 * math.pi, near)
    dec0 = store_dec[pick]
    dec = np.clip(dec0 + r * np.sin(t), -90.0, 90.0)
    ra = wrap(store_ra[pick] + r * np.cos(t) / np.cos(np.radians(dec0)))
    side = field_side(len(store_ra))
    ra = np.concatenate([ra, wrap(rng.uniform(-side / 2, side / 2, rows - near))])
    dec = np.concatenate([dec, rng.uniform(-side / 2, side / 2, rows - near)])
    order = rng.permutation(rows)
    frame = pd.DataFrame({
        "id": np.arange(rows, dtype=np.int64),
        "ra": ra[order], "dec": dec[order],
        "mag": rng.uniform(10.0, 22.0, rows),
    })
    frame.to_csv(path, index=False, float_format="%.10f")
    return frame


def measured(build, args, out_path):
    """Runs molvard with ARGS, standard output to OUT_PATH: wall s, CPU s, peak MiB."""
    # A regular file left by an earlier run is removed, so that no truncation
    # is charged to this one; anything else (/dev/null) is left as it is.
    if os.path.isfile(out_path) and not os.path.islink(out_path):
        os.remove(out_path)
    start = time.perf_counter()
    with open(out_path, "wb") as out:
        proc = subprocess.run(
            ["/usr/bin/time", "-f", "%U %S %M", os.path.join(build, "bin", "molvard")] + args,
            stdout=out, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    lines = proc.stderr.strip().splitlines()
    if proc.returncode != 0:
        sys.exit("molvard " + " ".join(args) + " failed:\n" + proc.stderr)
    user, system, rss = lines[-1].split()
    return wall, float(user) + float(system), int(rss) / 1024.0, lines[:-1]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default="build")
    p.add_argument("--store-rows", type=int, default=20_000_000)
    p.add_argument("--left", type=int, default=10_000_000)
    p.add_argument("--subset", type=int, default=1_000_000)
    p.add_argument("--jobs", type=int, default=1)
    p.add_argument("--work", default=None, help="directory for the catalogues (kept)")
    a = p.parse_args()

    work = a.work or tempfile.mkdtemp(prefix="xmatch-bench-")
    os.makedirs(work, exist_ok=True)
    store_csv = os.path.join(work, f"store-{a.store_rows}.csv")
    store = os.path.join(work, f"store-{a.store_rows}")
    if not os.path.exists(store_csv):
        print(f"making {store_csv}", flush=True)
        store_catalogue(store_csv, a.store_rows, 1)
    if not os.path.exists(os.path.join(store, "molvard-store.json")):
        print(f"partitioning into {store}", flush=True)
        wall, cpu, rss, _ = measured(a.build, ["partition", store, store_csv], os.devnull)
        print(f"  partition: {wall:.1f} s")
    cat = pd.read_csv(store_csv, usecols=["source_id", "ra", "dec"], float_precision="round_trip")
    store_ra, store_dec = cat["ra"].to_numpy(), cat["dec"].to_numpy()

    left_csv = os.path.join(work, f"left-{a.left}.csv")
    subset_csv = os.path.join(work, f"left-{a.left}-subset-{a.subset}.csv")
    if not os.path.exists(left_csv):
        print(f"making {left_csv}", flush=True)
        left = left_catalogue(left_csv, store_ra, store_dec, a.left, 2)
        left.head(a.subset).to_csv(subset_csv, index=False, float_format="%.10f")

    print(f"store {a.store_rows} rows, field {field_side(a.store_rows):.2f} degrees square; "
          f"left {a.left} rows; radius 1 arcsec; --jobs {a.jobs}; "
          f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores", flush=True)
    out_csv = os.path.join(work, "out.csv")
    args = ["xmatch", store, left_csv, "--radius", "1", "--jobs", str(a.jobs)]
    wall, cpu, rss, _ = measured(a.build, args, out_csv)
    print(f"molvard xmatch: {wall:.2f} s wall, {cpu:.2f} s CPU, "
          f"{a.left / wall / 1e6:.2f} M left rows/s wall, {a.left / cpu / 1e6:.2f} M/s CPU, "
          f"peak {rss:.0f} MiB")

    # The subset, side by side with astropy.
    sub_out = os.path.join(work, "out-subset.csv")
    args = ["xmatch", store, subset_csv, "--radius", "1", "--jobs", str(a.jobs)]
    wall_m, cpu_m, _, _ = measured(a.build, args, sub_out)
    from astropy import units as u
    from astropy.coordinates import SkyCoord, match_coordinates_sky
    sub = pd.read_csv(subset_csv, float_precision="round_trip")
    left_coord = SkyCoord(sub["ra"].to_numpy() * u.deg, sub["dec"].to_numpy() * u.deg)
    store_coord = SkyCoord(store_ra * u.deg, store_dec * u.deg)
    start, start_cpu = time.perf_counter(), time.process_time()
    idx, sep, _ = match_coordinates_sky(left_coord, store_coord)
    wall_a, cpu_a = time.perf_counter() - start, time.process_time() - start_cpu
    sep_arcsec = sep.to_value(u.arcsec)
    print(f"subset of {a.subset}: molvard xmatch {wall_m:.2f} s wall, {cpu_m:.2f} s CPU "
          f"(CSV to CSV), astropy match_coordinates_sky {wall_a:.2f} s wall, {cpu_a:.2f} s CPU "
          f"(arrays in memory): {wall_a / wall_m:.1f} times faster in wall-clock time, "
          f"{cpu_a / cpu_m:.1f} times in CPU time")

    # The same matches: nearest store row and separation.
    got = pd.read_csv(sub_out, float_precision="round_trip")
    got_sep = dict(zip(got["id"].to_numpy(), got["separation_arcsec"].to_numpy()))
    got_row = dict(zip(got["id"].to_numpy(), got["source_id"].to_numpy()))
    ids = sub["id"].to_numpy()
    want_source = cat["source_id"].to_numpy()[idx]
    mismatched = 0
    worst = 0.0
    for i, s, src in zip(ids, sep_arcsec, want_source):
        if s <= 1.0 - 1e-6:
            if got_row.get(i) != src:
                mismatched += 1
            else:
                worst = max(worst, abs(got_sep[i] - s))
        elif s > 1.0 + 1e-6 and i in got_row:
            mismatched += 1
    matched = int(np.count_nonzero(sep_arcsec <= 1.0))
    print(f"agreement: {matched} left rows matched by astropy, {len(got)} by molvard, "
          f"{mismatched} different, largest separation difference {worst:.2e} arcsec")
    return 0 if mismatched == 0 and worst <= 1e-6 else 1


if __name__ == "__main__":
    sys.exit(main())
