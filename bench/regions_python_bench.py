#!/usr/bin/python3
"""molvard.polygon beside healpy's query_polygon, side by side in one run.

The same convex polygons (a 1 x 1 degree rectangle turned by 30 degrees, and
a regular hexagon 5 degrees across, at positions drawn uniformly on the
sphere between declinations -80 and 80) given to molvard.polygon (tile ids)
and to healpy.query_polygon (nside 256, inclusive=True): microseconds per
call, each a call from Python, best of several passes, and the ratio.

    PYTHONPATH=build/python /usr/bin/python3 bench/regions_python_bench.py [--shapes 2000]

Debian's /usr/bin/python3 (numpy, healpy). Nothing here is a test: the
figures go to docs/benchmarks.md.
"""

import argparse
import math
import time

import healpy as hp
import numpy as np

import molvard

NSIDE = 256


def tangent_polygon(ra, dec, offsets):
    """Vertices at tangent-plane offsets (degrees, east and north) from a
    centre, as (ras, decs) degrees."""
    r, d = math.radians(ra), math.radians(dec)
    c = np.array([math.cos(d) * math.cos(r), math.cos(d) * math.sin(r), math.sin(d)])
    east = np.array([-math.sin(r), math.cos(r), 0.0])
    north = np.array([-math.sin(d) * math.cos(r), -math.sin(d) * math.sin(r), math.cos(d)])
    v = c + np.tan(np.radians(offsets[:, :1])) * east + np.tan(np.radians(offsets[:, 1:])) * north
    v /= np.linalg.norm(v, axis=1, keepdims=True)
    return np.degrees(np.arctan2(v[:, 1], v[:, 0])) % 360.0, np.degrees(np.arcsin(v[:, 2]))


def shapes(kind, n, rng):
    ra = rng.uniform(0, 360, n)
    dec = np.degrees(np.arcsin(rng.uniform(math.sin(math.radians(-80)), math.sin(math.radians(80)), n)))
    if kind == "rectangle":
        t = math.radians(30)
        corners = np.array([[-0.5, -0.5], [0.5, -0.5], [0.5, 0.5], [-0.5, 0.5]])
        rot = np.array([[math.cos(t), -math.sin(t)], [math.sin(t), math.cos(t)]])
        offsets = corners @ rot.T
    else:
        a = np.radians(np.arange(6) * 60.0)
        offsets = 2.5 * np.stack([np.cos(a), np.sin(a)], 1)
    return [tangent_polygon(r, d, offsets) for r, d in zip(ra, dec)]


def per_call(fn, items, passes):
    best = math.inf
    for _ in range(passes):
        t = time.perf_counter()
        for item in items:
            fn(item)
        best = min(best, time.perf_counter() - t)
    return best / len(items) * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shapes", type=int, default=2000, help="polygons of each kind")
    parser.add_argument("--passes", type=int, default=5)
    args = parser.parse_args()
    rng = np.random.default_rng(7)
    print(f"{args.shapes} polygons of each kind, best of {args.passes} passes, nside {NSIDE}")
    print(f"{'shape':<28}{'molvard us':>12}{'healpy us':>12}{'ratio':>8}{'files':>8}{'pixels':>8}")
    for kind in ("rectangle", "hexagon"):
        items = shapes(kind, args.shapes, rng)
        vectors = [hp.ang2vec(ra, dec, lonlat=True) for ra, dec in items]
        ours = per_call(lambda p: molvard.polygon(p[0], p[1], ids=True), items, args.passes)
        theirs = per_call(lambda v: hp.query_polygon(NSIDE, v, inclusive=True), vectors, args.passes)
        files = np.mean([len(molvard.polygon(ra, dec, ids=True)) for ra, dec in items[:200]])
        pixels = np.mean([len(hp.query_polygon(NSIDE, v, inclusive=True)) for v in vectors[:200]])
        name = "1x1 deg rectangle, 30 deg" if kind == "rectangle" else "hexagon 5 deg across"
        print(f"{name:<28}{ours:>12.1f}{theirs:>12.1f}{ours / theirs:>8.2f}{files:>8.0f}{pixels:>8.0f}")


if __name__ == "__main__":
    main()
