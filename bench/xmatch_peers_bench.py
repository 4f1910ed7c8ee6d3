#!/usr/bin/python3
"""The cross-match beside its peers: `molvard xmatch`, astropy and STILTS.

1. A store catalogue of STORE_ROWS rows of 12 columns in a square field of
   SIDE degrees across right ascension 0 and the equator, partitioned with
   `molvard partition` (the position index with it).
2. A left catalogue of as many rows, each a store row moved by a random
   offset of JITTER arcseconds (a normal spread on each axis), in random
   order: id, ra, dec, mag.
3. Side by side, each run ROUNDS times in turn (the best of each kept, as
   this machine's speed moves from one minute to the next):
   - `molvard xmatch STORE left.csv --radius 1 --jobs 1` into a new file;
   - astropy: SkyCoord of both tables built from arrays already in memory,
     then match_coordinates_sky (its CSV reading not counted);
   - STILTS `tskymatch2` of the same two tables as FITS, find=best1
     join=1and2 error=1, on one core (JAVA_TOOL_OPTIONS
     -XX:ActiveProcessorCount=1), output to a new FITS file.
   The ratios of their times to molvard's, and the pairs compared: the same
   store row for every left row that astropy matches within the radius, and
   as many pairs from STILTS.
4. With --perf, where molvard's time goes: `perf record` of one more run,
   the functions over 1% of the samples.

    /usr/bin/python3 bench/xmatch_peers_bench.py [--build build] [--store-rows 1000000]
        [--side 10] [--jitter 0.3] [--rounds 3] [--no-stilts] [--perf] [--work DIR] [--json F]

Run it with Debian's /usr/bin/python3 (numpy, pandas, astropy); STILTS is
Debian's stilts.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xmatch_bench import measured, store_catalogue  # noqa: E402

ARCSEC = 1.0 / 3600.0


def left_catalogue(path, store, jitter_arcsec, seed):
    """Every store row moved by JITTER arcseconds, in random order."""
    rng = np.random.default_rng(seed)
    n = len(store)
    dec0 = store["dec"].to_numpy()
    dec = np.clip(dec0 + rng.normal(0.0, jitter_arcsec * ARCSEC, n), -90.0, 90.0)
    ra = np.mod(store["ra"].to_numpy() +
                rng.normal(0.0, jitter_arcsec * ARCSEC, n) / np.cos(np.radians(dec0)), 360.0)
    order = rng.permutation(n)
    frame = pd.DataFrame({"id": np.arange(n, dtype=np.int64), "ra": ra[order],
                          "dec": dec[order], "mag": rng.uniform(10.0, 22.0, n)})
    frame.to_csv(path, index=False, float_format="%.10f")


def timed(command, env=None):
    """Wall-clock seconds of COMMAND; its failure ends the run."""
    start = time.perf_counter()
    proc = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          env=env)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(" ".join(command) + " failed:\n" + proc.stderr)
    return wall


def perf_profile(build, args, out_path, work):
    """The functions over 1% of a perf record of molvard ARGS."""
    data = os.path.join(work, "perf.data")
    with open(out_path, "wb") as out:
        proc = subprocess.run(["perf", "record", "-o", data, "--",
                               os.path.join(build, "bin", "molvard")] + args,
                              stdout=out, stderr=subprocess.DEVNULL)
    if proc.returncode != 0:
        return ["(perf record failed; Debian: linux-perf)"]
    report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--percent-limit",
                             "1", "--stdio", "--sort", "dso,sym"],
                            capture_output=True, text=True).stdout
    return [line.strip() for line in report.splitlines() if line.strip()[:1].isdigit()]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default="build")
    p.add_argument("--store-rows", type=int, default=1_000_000)
    p.add_argument("--side", type=float, default=10.0, help="degrees")
    p.add_argument("--jitter", type=float, default=0.3, help="arcseconds")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--no-stilts", action="store_true")
    p.add_argument("--perf", action="store_true")
    p.add_argument("--work", default=None, help="directory for the catalogues (kept)")
    p.add_argument("--json", default=None, help="the figures, as JSON")
    a = p.parse_args()

    work = a.work or tempfile.mkdtemp(prefix="xmatch-peers-")
    os.makedirs(work, exist_ok=True)
    tag = f"{a.store_rows}-{a.side:g}"
    store_csv = os.path.join(work, f"store-{tag}.csv")
    store = os.path.join(work, f"store-{tag}")
    left_csv = os.path.join(work, f"left-{tag}.csv")
    if not os.path.exists(store_csv):
        print(f"making {store_csv}", flush=True)
        store_catalogue(store_csv, a.store_rows, 1, side=a.side)
    if not os.path.exists(os.path.join(store, "molvard-store.json")):
        print(f"partitioning into {store}", flush=True)
        measured(a.build, ["partition", store, store_csv], os.devnull)
    cat = pd.read_csv(store_csv, float_precision="round_trip")
    if not os.path.exists(left_csv):
        print(f"making {left_csv}", flush=True)
        left_catalogue(left_csv, cat, a.jitter, 2)
    left = pd.read_csv(left_csv, float_precision="round_trip")

    stilts = None if a.no_stilts else shutil.which("stilts")
    if stilts:
        from astropy.table import Table
        for frame, name in ((cat, "store"), (left, "left")):
            path = os.path.join(work, f"{name}-{tag}.fits")
            if not os.path.exists(path):
                Table.from_pandas(frame).write(path, overwrite=True)
    elif not a.no_stilts:
        print("no stilts on the PATH (Debian: stilts): left out", flush=True)

    from astropy import units as u
    from astropy.coordinates import SkyCoord, match_coordinates_sky
    left_ra, left_dec = left["ra"].to_numpy(), left["dec"].to_numpy()
    store_ra, store_dec = cat["ra"].to_numpy(), cat["dec"].to_numpy()

    out_csv = os.path.join(work, "out.csv")
    molvard_args = ["xmatch", store, left_csv, "--radius", "1", "--jobs", "1"]
    stilts_out = os.path.join(work, "out-stilts.fits")
    stilts_cmd = [stilts, "tskymatch2", f"in1={os.path.join(work, f'left-{tag}.fits')}",
                  f"in2={os.path.join(work, f'store-{tag}.fits')}", "ra1=ra", "dec1=dec",
                  "ra2=ra", "dec2=dec", "error=1", "find=best1", "join=1and2",
                  f"out={stilts_out}"] if stilts else None
    stilts_env = dict(os.environ, JAVA_TOOL_OPTIONS="-XX:ActiveProcessorCount=1")

    times = {"molvard": [], "astropy": [], "stilts": []}
    peak = 0.0
    print(f"store {a.store_rows} rows in {a.side:g} x {a.side:g} degrees, left {len(left)} rows "
          f"moved {a.jitter:g} arcsec; radius 1 arcsec; {a.rounds} rounds; "
          f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores", flush=True)
    for r in range(a.rounds):
        wall, _, rss, _ = measured(a.build, molvard_args, out_csv)
        times["molvard"].append(wall)
        peak = max(peak, rss)
        start = time.perf_counter()
        left_coord = SkyCoord(left_ra * u.deg, left_dec * u.deg)
        store_coord = SkyCoord(store_ra * u.deg, store_dec * u.deg)
        idx, sep, _ = match_coordinates_sky(left_coord, store_coord)
        times["astropy"].append(time.perf_counter() - start)
        if stilts_cmd:
            if os.path.exists(stilts_out):
                os.remove(stilts_out)
            times["stilts"].append(timed(stilts_cmd, stilts_env))
        print(f"round {r + 1}: " + ", ".join(f"{k} {v[-1]:.2f} s" for k, v in times.items() if v),
              flush=True)

    best = {k: min(v) for k, v in times.items() if v}
    ratios = {k: best[k] / best["molvard"] for k in best if k != "molvard"}

    # The same pairs.
    got = pd.read_csv(out_csv, float_precision="round_trip")
    got_row = dict(zip(got["id"].to_numpy(), got["source_id"].to_numpy()))
    sep_arcsec = sep.to_value(u.arcsec)
    want = cat["source_id"].to_numpy()[idx]
    ids = left["id"].to_numpy()
    inside = sep_arcsec <= 1.0 - 1e-6
    differ = sum(1 for i, s in zip(ids[inside], want[inside]) if got_row.get(i) != s)
    agreement = {"molvard_pairs": len(got), "astropy_within_radius": int(inside.sum()),
                 "different_from_astropy": differ}
    if stilts_cmd:
        from astropy.table import Table
        agreement["stilts_pairs"] = len(Table.read(stilts_out))

    print(f"best of {a.rounds}: " + ", ".join(f"{k} {v:.3f} s" for k, v in best.items()))
    print("molvard xmatch --jobs 1 is " +
          ", ".join(f"{v:.1f} times faster than {k}" for k, v in ratios.items()) +
          f"; peak {peak:.0f} MiB")
    print("pairs: " + ", ".join(f"{k} {v}" for k, v in agreement.items()))
    profile = perf_profile(a.build, molvard_args, out_csv, work) if a.perf else []
    for line in profile:
        print("  " + line)
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"store_rows": a.store_rows, "side_deg": a.side, "jitter_arcsec": a.jitter,
                       "rounds": a.rounds, "times_s": times, "best_s": best, "ratios": ratios,
                       "molvard_peak_mib": peak, "agreement": agreement, "profile": profile,
                       "cores": os.cpu_count()}, f, indent=1)
    ok = differ == 0 and (not stilts_cmd or agreement["stilts_pairs"] == len(got))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
