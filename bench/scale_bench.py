#!/usr/bin/python3
"""A full-sky store at scale: every step of a store's life, timed beside its
yardstick in the same run.

1. A synthetic full-sky catalogue of ROWS rows, about 120 bytes a row: 40%
   uniform on the sphere, 50% in a band along the galactic plane (latitude
   spread 3 degrees), 10% in a dozen dense clusters (0.3 degree spread);
   columns as a source table has them: source_id, ra and dec with 10
   decimals, their errors, four magnitudes (a tenth of each empty), a
   flag, a quoted name. Written once (--gzip: gzip), or with --stream fed
   straight into `molvard partition STORE -`, so that no copy of the
   catalogue is kept on disk (the Dask step is then left out).
2. molvard partition (--jobs: the cores), beside `cp -r` of the store made;
   molvard verify.
3. molvard select of cones of 1, 10 and 30 degrees at the galactic centre
   and of a polygon along the galactic plane, each beside `cat` of the
   files it touches; select --count of the whole sky.
4. molvard xmatch of LEFT rows drawn from the store (0.3 arcsecond jitter,
   radius 1 arcsecond); beside it, on a subset of at most 1 M of those left
   rows (those within 20 degrees of the galactic centre), molvard xmatch
   and astropy's match_coordinates_sky of the same rows against the store
   rows around them (SkyCoord construction included): their ratio.
5. molvard.dask.partition_files on a local cluster of two single-thread
   workers into a second store, compared with the first file by file, beside
   `molvard partition --jobs 2`.

For each step: wall and CPU time, peak resident memory, bytes and files
written, and the ratio to its yardstick (above 1: slower than the
yardstick, but for the astropy ratio, which is how many times faster molvard
is). A table and JSON on standard output; progress on standard error. What
it made is removed at the end unless --keep.

    PYTHONPATH=build/python /usr/bin/python3 bench/scale_bench.py --bin build/bin \\
        --rows 100000000 --left 10000000 --work /var/tmp/scale

The figures of several runs (their JSON) into one plot of the cost per row,
and into one Markdown table:

    /usr/bin/python3 bench/scale_bench.py --plot docs/scale.png run-1M.json run-10M.json ...
    /usr/bin/python3 bench/scale_bench.py --markdown run-1M.json run-10M.json ...
"""

import argparse
import gzip
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dask_bench import tree_digest  # noqa: E402

# ICRS to galactic: g = R e for unit vectors.
GALACTIC = np.array([[-0.0548755604162154, -0.8734370902348850, -0.4838350155487132],
                     [+0.4941094278755837, -0.4448296299600112, +0.7469822444972189],
                     [-0.8676661490190047, -0.1980763734312015, +0.4559837761750669]])
GALACTIC_CENTRE = (266.40499, -28.93617)
CHUNK = 1_000_000


def say(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


def galactic_to_equatorial(l, b):
    l, b = np.radians(l), np.radians(b)
    g = np.stack([np.cos(b) * np.cos(l), np.cos(b) * np.sin(l), np.sin(b)])
    e = GALACTIC.T @ g
    ra = np.degrees(np.arctan2(e[1], e[0])) % 360.0
    dec = np.degrees(np.arcsin(np.clip(e[2], -1.0, 1.0)))
    return ra, dec


def sky_positions(rng, n, clusters):
    """N positions of the mix: uniform, galactic band, clusters."""
    kind = rng.choice(3, size=n, p=[0.4, 0.5, 0.1])
    ra = rng.uniform(0.0, 360.0, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    band = kind == 1
    ra[band], dec[band] = galactic_to_equatorial(rng.uniform(0.0, 360.0, band.sum()),
                                                 np.clip(rng.normal(0.0, 3.0, band.sum()), -89, 89))
    near = kind == 2
    which = rng.integers(0, len(clusters), near.sum())
    c_ra, c_dec = clusters[which, 0], clusters[which, 1]
    d = np.clip(c_dec + rng.normal(0.0, 0.3, near.sum()), -90.0, 90.0)
    ra[near] = (c_ra + rng.normal(0.0, 0.3, near.sum()) / np.cos(np.radians(c_dec))) % 360.0
    dec[near] = d
    return ra, dec


def digits(values, width):
    """Non-negative integers as WIDTH ASCII digits each, zero-padded: a
    uint8 matrix of one row a value."""
    out = np.empty((len(values), width), np.uint8)
    v = values.astype(np.int64)
    for k in range(width - 1, -1, -1):
        out[:, k] = v % 10 + 48
        v //= 10
    return out


def byte_column(c, n):
    return np.full((n, 1), ord(c), np.uint8)


def fixed_decimal(x, int_width, decimals):
    """|X| with DECIMALS decimals: its digits, and which of them to keep
    (leading zeros of the integer part dropped, one digit always kept)."""
    scale = 10 ** decimals
    fixed = np.rint(np.abs(x) * scale).astype(np.int64)
    whole = digits(fixed // scale, int_width)
    keep = np.ones_like(whole, dtype=bool)
    for k in range(int_width - 1):
        keep[:, k] = np.any(whole[:, :k + 1] != 48, axis=1)
    parts = [whole, byte_column(".", len(x)), digits(fixed % scale, decimals)]
    kept = [keep, np.ones((len(x), 1), bool), np.ones((len(x), decimals), bool)]
    return np.hstack(parts), np.hstack(kept), fixed


def catalogue_text(rng, start, ra, dec):
    """The CSV rows of ids START.. at RA, DEC, as bytes."""
    n = len(ra)
    ids = np.arange(start, start + n, dtype=np.int64) + 100_000_000_000
    # A right ascension that rounds up to 360 is 0.
    ra = np.where(np.rint(ra * 1e10) >= 360 * 10 ** 10, 0.0, ra)
    ra_b, ra_k, _ = fixed_decimal(ra, 3, 10)
    dec_b, dec_k, dec_fixed = fixed_decimal(dec, 2, 10)
    sign = np.where((dec < 0) & (dec_fixed != 0), ord("-"), ord("+")).astype(np.uint8)[:, None]
    cols, keep = [], []

    def add(block, kept=None):
        cols.append(block)
        keep.append(np.ones(block.shape, bool) if kept is None else kept)

    comma = byte_column(",", n)
    add(digits(ids, 12))
    add(comma)
    add(ra_b, ra_k)
    add(comma)
    add(sign, sign != ord("+"))
    add(dec_b, dec_k)
    for _ in range(2):  # the errors
        add(comma)
        add(np.hstack([byte_column("0", n), byte_column(".", n),
                       digits(rng.integers(0, 1_000_000, n), 6)]))
    for _ in range(4):  # magnitudes, a tenth of them empty
        add(comma)
        mag, mag_k, _ = fixed_decimal(rng.uniform(8.0, 21.0, n), 2, 4)
        empty = rng.random(n) < 0.1
        add(mag, mag_k & ~empty[:, None])
    add(comma)
    add(digits(rng.choice(4, n, p=[0.85, 0.1, 0.04, 0.01]), 1))
    add(comma)
    name = np.frombuffer(b'"Source ', np.uint8)
    add(np.hstack([np.tile(name, (n, 1)), digits(ids, 12), byte_column('"', n)]))
    add(byte_column("\n", n))
    block = np.hstack(cols)
    return block[np.hstack(keep)].tobytes()


def write_catalogue(out, rows, seed=1):
    """Writes ROWS rows of the catalogue to the binary stream OUT."""
    rng = np.random.default_rng(seed)
    centres = rng.uniform(0, 1, (12, 2))
    clusters = np.stack([centres[:, 0] * 360, np.degrees(np.arcsin(centres[:, 1] * 1.8 - 0.9))], 1)
    out.write(b"source_id,ra,dec,ra_error,dec_error,g_mag,bp_mag,rp_mag,w1_mag,flag,name\n")
    written = 0
    last = time.perf_counter()
    for start in range(0, rows, CHUNK):
        n = min(CHUNK, rows - start)
        ra, dec = sky_positions(rng, n, clusters)
        data = catalogue_text(rng, start, ra, dec)
        out.write(data)
        written += len(data)
        if time.perf_counter() - last > 5:
            last = time.perf_counter()
            say(f"catalogue: {start + n:,} rows, {written / 1e9:.1f} GB")
    return written


def timed(command, stdout=None, stdin=None):
    """COMMAND under /usr/bin/time: wall seconds, CPU seconds (user +
    system, its children's included), peak resident MiB."""
    report = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"scale_bench_time_{os.getpid()}")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%U %S %M", *map(str, command)],
                          stdout=stdout, stdin=stdin)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"scale_bench: failed with status {proc.returncode}: {' '.join(map(str, command))}")
    user, system, kib = open(report).read().split()[-3:]
    os.remove(report)
    return wall, float(user) + float(system), int(kib) / 1024


def tree_size(root):
    files, size = 0, 0
    for d, _, names in os.walk(root):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(d, name))
    return files, size


class Steps:
    def __init__(self):
        self.rows = []

    def add(self, name, wall, cpu, rss, bytes_written=None, files_written=None, yardstick=None,
            yardstick_wall=None, ratio=None):
        if ratio is None and yardstick_wall:
            ratio = wall / yardstick_wall
        r = dict(step=name, wall_s=round(wall, 3), cpu_s=round(cpu, 3), peak_rss_mib=round(rss, 1),
                 bytes_written=bytes_written, files_written=files_written, yardstick=yardstick,
                 yardstick_wall_s=None if yardstick_wall is None else round(yardstick_wall, 3),
                 ratio=None if ratio is None else round(ratio, 3))
        self.rows.append(r)
        say(f"{name}: {wall:.2f} s" + (f", {ratio:.2f} x {yardstick}" if ratio else ""))

    def table(self):
        lines = [f"{'step':34s} {'wall s':>8s} {'CPU s':>8s} {'RSS MiB':>8s} {'MB out':>9s} "
                 f"{'files':>9s}  yardstick (wall s): ratio"]
        for r in self.rows:
            mb = "" if r["bytes_written"] is None else f"{r['bytes_written'] / 1e6:.1f}"
            files = "" if r["files_written"] is None else f"{r['files_written']:,}"
            yard = "" if r["yardstick"] is None else (
                f"{r['yardstick']}" + ("" if r["yardstick_wall_s"] is None
                                       else f" ({r['yardstick_wall_s']:.2f})") +
                ("" if r["ratio"] is None else f": {r['ratio']:.2f}"))
            lines.append(f"{r['step']:34s} {r['wall_s']:8.2f} {r['cpu_s']:8.2f} "
                         f"{r['peak_rss_mib']:8.1f} {mb:>9s} {files:>9s}  {yard}")
        return "\n".join(lines)


def left_catalogue(path, store, rows, seed=7):
    """ROWS left rows drawn from the store's rows (its position index), each
    moved by a 0.3 arcsecond jitter. Returns their positions."""
    import molvard
    ra, dec = molvard.positions(store)[1:]
    rng = np.random.default_rng(seed)
    pick = rng.choice(len(ra), size=min(rows, len(ra)), replace=False)
    sigma = 0.3 / 3600 / np.sqrt(2)
    d = np.clip(dec[pick] + rng.normal(0, sigma, len(pick)), -90, 90)
    r = (ra[pick] + rng.normal(0, sigma, len(pick)) / np.maximum(np.cos(np.radians(d)), 1e-6)) % 360
    write_positions(path, r, d)
    return r, d


def write_positions(path, ra, dec):
    with open(path, "wb") as out:
        out.write(b"lid,ra,dec\n")
        for start in range(0, len(ra), CHUNK):
            r, d = ra[start:start + CHUNK], dec[start:start + CHUNK]
            n = len(r)
            r = np.where(np.rint(r * 1e10) >= 360 * 10 ** 10, 0.0, r)
            ra_b, ra_k, _ = fixed_decimal(r, 3, 10)
            dec_b, dec_k, dec_fixed = fixed_decimal(d, 2, 10)
            sign = np.where((d < 0) & (dec_fixed != 0), ord("-"), ord("+")).astype(np.uint8)[:, None]
            block = np.hstack([digits(np.arange(start, start + n), 10), byte_column(",", n), ra_b,
                               byte_column(",", n), sign, dec_b, byte_column("\n", n)])
            keep = np.hstack([np.ones((n, 11), bool), ra_k, np.ones((n, 1), bool),
                              sign != ord("+"), dec_k, np.ones((n, 1), bool)])
            out.write(block[keep].tobytes())


def separation_deg(ra1, dec1, ra2, dec2):
    r1, d1, r2, d2 = map(np.radians, (ra1, dec1, ra2, dec2))
    s = np.sin((d2 - d1) / 2) ** 2 + np.cos(d1) * np.cos(d2) * np.sin((r2 - r1) / 2) ** 2
    return np.degrees(2 * np.arcsin(np.sqrt(s)))


def run(a):
    molvard = os.path.join(a.bin, "molvard")
    work = pathlib.Path(a.keep or a.work)
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    steps = Steps()
    jobs = a.jobs or os.cpu_count()
    store = work / "store"
    catalogue = None
    say(f"{a.rows:,} rows, {a.left:,} left rows, {jobs} jobs, in {work}")

    # 1-2. The catalogue, the store.
    if a.stream:
        gen = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--write-catalogue",
                                str(a.rows)], stdout=subprocess.PIPE)
        wall, cpu, rss = timed([molvard, "partition", store, "-", "--jobs", jobs], stdin=gen.stdout)
        gen.stdout.close()
        if gen.wait() != 0:
            sys.exit("scale_bench: the catalogue's writer failed")
        size = None
    else:
        catalogue = work / ("catalogue.csv.gz" if a.gzip else "catalogue.csv")
        t = time.perf_counter()
        with (gzip.open(catalogue, "wb", compresslevel=1) if a.gzip else open(catalogue, "wb")) as f:
            write_catalogue(f, a.rows)
        size = os.path.getsize(catalogue)
        say(f"catalogue: {size / 1e9:.2f} GB in {time.perf_counter() - t:.0f} s")
        wall, cpu, rss = timed([molvard, "partition", store, catalogue, "--jobs", jobs])
    files, store_bytes = tree_size(store)
    copy = work / "store-copy"
    cp_wall = timed(["cp", "-r", store, copy])[0]
    shutil.rmtree(copy)
    steps.add(f"partition --jobs {jobs}", wall, cpu, rss, store_bytes, files, "cp -r of the store",
              cp_wall)
    partition_wall = wall
    steps.add("verify", *timed([molvard, "verify", store], stdout=subprocess.DEVNULL))

    # 3. Regions.
    ra0, dec0 = GALACTIC_CENTRE
    l = np.array([0.0, 30.0, 30.0, 0.0])
    b = np.array([-2.0, -2.0, 2.0, 2.0])
    pra, pdec = galactic_to_equatorial(l, b)
    polygon = [f"{x:.6f}" for pair in zip(pra, pdec) for x in pair]
    regions = [(f"select cone {r} deg", ["cone", ra0, dec0, r], ["cone", ra0, dec0, r])
               for r in (1, 10, 30)]
    regions.append(("select galactic-plane polygon", ["polygon", *polygon], ["polygon", *polygon]))
    out = work / "selected.csv"
    for name, region, listing in regions:
        with open(out, "wb") as f:
            wall, cpu, rss = timed([molvard, "select", store, *region], stdout=f)
        written = os.path.getsize(out)
        paths = subprocess.run([molvard, *map(str, listing), "--root", store, "--separator", "/"],
                               check=True, capture_output=True, text=True).stdout.split()
        paths = [p for p in paths if os.path.exists(p)]
        listed = work / "touched.txt"
        listed.write_text("\n".join(paths) + "\n")
        with open(out, "wb") as f:
            cat_wall = timed(["xargs", "-a", listed, "cat"], stdout=f)[0]
        steps.add(name, wall, cpu, rss, written, 1, f"cat of {len(paths):,} files", cat_wall)
    os.remove(out)
    steps.add("select --count whole sky",
              *timed([molvard, "select", store, "cone", 0, 90, 180, "--count"],
                     stdout=subprocess.DEVNULL))

    # 4. The cross-match.
    left = work / "left.csv"
    say("left rows from the store's index")
    lra, ldec = left_catalogue(left, store, a.left)
    pairs = work / "pairs.csv"
    wall, cpu, rss = timed([molvard, "xmatch", store, left, "--radius", 1, "--jobs", jobs,
                            "--output", pairs])
    steps.add(f"xmatch {len(lra):,} left rows", wall, cpu, rss, os.path.getsize(pairs), 1)
    # The same against astropy, on left rows around the galactic centre.
    import molvard as mv
    from astropy import units as u
    from astropy.coordinates import SkyCoord, match_coordinates_sky
    near = separation_deg(ra0, dec0, lra, ldec) < 20
    sub = np.flatnonzero(near)[:1_000_000]
    sub_file = work / "left-subset.csv"
    write_positions(sub_file, lra[sub], ldec[sub])
    wall, cpu, rss = timed([molvard, "xmatch", store, sub_file, "--radius", 1, "--jobs", 1,
                            "--output", pairs])
    matched = sum(1 for _ in open(pairs)) - 1
    _, sra, sdec = mv.positions(str(store), ("cone", ra0, dec0, 20.01))
    t = time.perf_counter()
    idx, sep, _ = match_coordinates_sky(SkyCoord(lra[sub] * u.deg, ldec[sub] * u.deg),
                                        SkyCoord(sra * u.deg, sdec * u.deg))
    astropy_matched = int((sep.arcsec <= 1).sum())
    astropy_wall = time.perf_counter() - t
    if astropy_matched != matched:
        say(f"xmatch subset: molvard {matched} pairs, astropy {astropy_matched}")
    steps.add(f"xmatch --jobs 1, {len(sub):,} left rows", wall, cpu, rss, os.path.getsize(pairs), 1,
              "astropy match_coordinates_sky", astropy_wall, ratio=astropy_wall / wall)
    for p in (pairs, left, sub_file):
        os.remove(p)

    # 5. Dask.
    if catalogue is not None and not a.no_dask:
        from distributed import Client, LocalCluster

        import molvard.dask as mdask
        second = work / "store-dask"
        say("partition_files on a local cluster of two workers")
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            t = time.perf_counter()
            mdask.partition_files([str(catalogue)], str(second), blocksize=a.blocksize)
            wall = time.perf_counter() - t
        yard = partition_wall if jobs == 2 else timed(
            [molvard, "partition", work / "store-j2", catalogue, "--jobs", 2])[0]
        shutil.rmtree(work / "store-j2", ignore_errors=True)
        say("comparing the two stores")
        same = tree_digest(store) == tree_digest(second)
        files, size2 = tree_size(second)
        steps.add("dask partition_files, 2 workers", wall, 0.0, 0.0, size2, files,
                  "molvard partition --jobs 2", yard)
        steps.rows[-1]["same_store"] = same
        if not same:
            sys.exit("scale_bench: the Dask store differs from the partition's")
        shutil.rmtree(second)

    result = dict(rows=a.rows, left=a.left, jobs=jobs, cores=os.cpu_count(),
                  catalogue_bytes=size, date=time.strftime("%Y-%m-%d"),
                  machine=os.uname().machine, steps=steps.rows)
    print(steps.table())
    print(json.dumps(result, indent=1))
    if a.json:
        pathlib.Path(a.json).write_text(json.dumps(result, indent=1) + "\n")
    if not a.keep:
        shutil.rmtree(work)


def plot(png, files):
    """Seconds per million rows of each step against rows, one line a step."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    runs = sorted((json.loads(pathlib.Path(f).read_text()) for f in files), key=lambda r: r["rows"])
    steps = [step_key(s["step"]) for s in runs[-1]["steps"]]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for name in steps:
        xs, ys = [], []
        for r in runs:
            s = next((s for s in r["steps"] if step_key(s["step"]) == name), None)
            if s is None or s["wall_s"] <= 0:
                continue
            xs.append(r["rows"])
            ys.append(s["wall_s"] / rows_of(r, s["step"]) * 1e6)
        if len(xs) > 1:
            ax.plot(xs, ys, marker="o", label=name)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("catalogue rows")
    ax.set_ylabel("seconds per million rows (left rows for xmatch)")
    ax.legend(fontsize=7)
    ax.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(png, dpi=110)


def step_key(step):
    """A step's name without its counts, the same at every size."""
    return re.sub(r"--jobs \d+", "--jobs N", re.sub(r"[\d,]+ left rows", "N left rows", step))


def rows_of(run, step):
    """The rows a step's cost is per: the left rows it names for a
    cross-match, else the catalogue's."""
    m = re.search(r"([\d,]+) left rows", step)
    return int(m.group(1).replace(",", "")) if m else run["rows"]


def markdown(files):
    """The figures of several runs as one Markdown table: each step's wall
    time and ratio at each size, and its seconds per million rows."""
    runs = sorted((json.loads(pathlib.Path(f).read_text()) for f in files), key=lambda r: r["rows"])
    names = [step_key(s["step"]) for s in runs[-1]["steps"]]
    head = "| step | " + " | ".join(f"{r['rows'] / 1e6:g} M rows: s (ratio) | s per M rows" for r in runs)
    print(head + " |")
    print("|---" * (1 + 2 * len(runs)) + "|")
    for name in names:
        cells = []
        for r in runs:
            s = next((s for s in r["steps"] if step_key(s["step"]) == name), None)
            if s is None:
                cells += ["", ""]
                continue
            per = rows_of(r, s["step"]) / 1e6
            ratio = "" if s["ratio"] is None else f" ({s['ratio']:.2f})"
            cells += [f"{s['wall_s']:.2f}{ratio}", f"{s['wall_s'] / per:.3f}"]
        print(f"| {name} | " + " | ".join(cells) + " |")


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rows", type=int, default=100_000_000)
    p.add_argument("--left", type=int, default=10_000_000)
    p.add_argument("--bin", default="build/bin", help="where molvard is")
    p.add_argument("--work", default="/var/tmp/molvard-scale", help="where it all is made")
    p.add_argument("--keep", metavar="DIR", help="make it all in DIR and keep it")
    p.add_argument("--jobs", type=int, default=0, help="partition and xmatch threads (0: the cores)")
    p.add_argument("--gzip", action="store_true", help="the catalogue written as gzip")
    p.add_argument("--stream", action="store_true",
                   help="the catalogue streamed into partition -, never on disk (no Dask step)")
    p.add_argument("--no-dask", action="store_true")
    p.add_argument("--blocksize", default="64MiB", help="partition_files blocks")
    p.add_argument("--json", help="the figures as JSON to this file too")
    p.add_argument("--plot", metavar="PNG", help="plot the JSON files given after the options")
    p.add_argument("--markdown", action="store_true",
                   help="the JSON files given after the options as one Markdown table")
    p.add_argument("--write-catalogue", type=int, help=argparse.SUPPRESS)
    p.add_argument("runs", nargs="*", help="JSON files of runs, for --plot")
    a = p.parse_args()
    if a.write_catalogue is not None:
        write_catalogue(sys.stdout.buffer, a.write_catalogue)
        return
    if a.plot:
        plot(a.plot, a.runs)
        return
    if a.markdown:
        markdown(a.runs)
        return
    run(a)


if __name__ == "__main__":
    main()
