#!/usr/bin/env python3
"""Whole-process benchmark of the console in batch use.

Generates a file of positions, then runs, alternating, the console
(quembrant < positions, standard output to /dev/null) and the floor program
console_floor, which makes the very same read and write calls and computes
nothing. Prints the console/floor ratio of CPU time (user + system), the
median over the pairs, and the console's peak resident memory.

    bench/batch_bench.py [--build build] [--positions 200000] [--pairs 21]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

BANNER_WRITES = 3
READ_SIZE = 256


def positions_text(count, seed):
    """Lines "ra dec" in degrees: mostly ordinary cells, some in the polar
    cap, some beyond one turn or negative, a few large values."""
    rng = random.Random(seed)
    lines = []
    for i in range(count):
        kind = i % 20
        if kind < 16:
            ra = rng.uniform(0.0, 360.0)
            dec = rng.uniform(-87.99, 87.99)
        elif kind < 18:
            ra = rng.uniform(0.0, 360.0)
            dec = rng.choice((-1, 1)) * rng.uniform(88.0, 90.0)
        elif kind == 18:
            ra = rng.uniform(-720.0, 720.0)
            dec = rng.uniform(-90.0, 90.0)
        else:
            ra = rng.uniform(-1e9, 1e9)
            dec = rng.uniform(-1e6, 1e6)
        digits = rng.choice((2, 3, 4, 6))
        lines.append(f"{ra:.{digits}f} {dec:.{digits}f}\n")
    lines.append("999\n")
    return "".join(lines)


def schedule(text, output):
    """The floor's schedule (see console_floor.cpp) from the positions and
    the console's output: the size of each result line and the reads made
    while each value is read. A token is read up to the blank after it, so
    the reads made by then are those that reach that blank's offset."""
    results = output.split(b"\r\n")
    sizes = [len(r) + 2 for r in results if r.startswith(b"R.A. (degre) : Dec. (degre) : Fichier : ")]
    sizes = [s - 30 for s in sizes]  # less the two prompts before it
    records = bytearray()
    reads = 0
    offset = 0
    lines = text.split("\n")[:-1]
    for n, line in enumerate(lines):
        tokens = line.split(" ")
        ends = []
        at = offset
        for t in tokens:
            at += len(t)
            ends.append(at)  # offset of the blank after the token
            at += 1
        wanted = [e // READ_SIZE + 1 for e in ends]
        ra_reads = wanted[0] - reads
        reads = wanted[0]
        if len(tokens) == 1:
            records += bytes((0, ra_reads))
            break
        dec_reads = wanted[1] - reads
        reads = wanted[1]
        assert 0 <= ra_reads < 16 and 0 <= dec_reads < 16 and 0 < sizes[n] < 256
        records += bytes((sizes[n], ra_reads | dec_reads << 4))
        offset += len(line) + 1
    assert len(records) == 2 * len(lines)
    return bytes(records)


def io_calls(command, stdin_path):
    """The reads of standard input and writes of standard output of one run,
    as strace shows them: (call, size asked, size done)."""
    with tempfile.NamedTemporaryFile(mode="r") as log, open(stdin_path, "rb") as stdin:
        subprocess.run(["strace", "-qq", "-e", "trace=read,write", "-e", "signal=none",
                        "-s", "0", "-o", log.name] + command,
                       stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        calls = []
        for line in log:
            name = line.split("(", 1)[0]
            fd = line.split("(", 1)[1].split(",", 1)[0]
            if (name, fd) in (("read", "0"), ("write", "1")):
                asked = line.rsplit(")", 1)[0].rsplit(",", 1)[1].strip()
                done = line.rsplit("=", 1)[1].strip()
                calls.append((name, asked, done))
        return calls


def run_measured(runner, stdin_path, command):
    out = subprocess.run([runner, stdin_path] + command, capture_output=True, text=True,
                         check=True).stdout.split()
    status, user, system, maxrss = (int(v) for v in out)
    if status != 0:
        sys.exit(f"{command[0]} ended with status {status}")
    return (user + system) / 1e6, maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build directory (default: build)")
    parser.add_argument("--positions", type=int, default=200_000)
    parser.add_argument("--pairs", type=int, default=21)
    parser.add_argument("--seed", type=int, default=2024)
    args = parser.parse_args()

    bin_dir = os.path.join(args.build, "bin")
    console = os.path.join(bin_dir, "quembrant")
    floor = os.path.join(bin_dir, "console_floor")
    runner = os.path.join(bin_dir, "run_measured")
    for program in (console, floor, runner):
        if not os.access(program, os.X_OK):
            sys.exit(f"missing {program}: build first (cmake --build {args.build})")

    with tempfile.TemporaryDirectory() as work:
        text = positions_text(args.positions, args.seed)
        positions = os.path.join(work, "positions.txt")
        with open(positions, "w") as f:
            f.write(text)

        # One plain run: the output gives the size of every result line.
        with open(positions, "rb") as stdin:
            done = subprocess.run([console], stdin=stdin, capture_output=True)
        if done.returncode != 0 or done.stderr:
            sys.exit(f"console failed on the positions (status {done.returncode})")
        plan = os.path.join(work, "schedule.bin")
        with open(plan, "wb") as f:
            f.write(schedule(text, done.stdout))

        # Same calls, same sizes, same order: checked on the whole run.
        if shutil.which("strace"):
            a = io_calls([console], positions)
            b = io_calls([floor, plan], positions)
            if a != b:
                sys.exit("the floor's reads and writes differ from the console's")
            print(f"system calls: {sum(c[0] == 'read' for c in a)} reads and "
                  f"{sum(c[0] == 'write' for c in a)} writes, the same in both (strace)")
        else:
            print("strace not found: the floor's calls are not checked")

        ratios, console_cpu, floor_cpu, console_rss, floor_rss = [], [], [], [], []
        for _ in range(args.pairs):
            c, c_rss = run_measured(runner, positions, [console])
            f_, f_rss = run_measured(runner, positions, [floor, plan])
            ratios.append(c / f_)
            console_cpu.append(c)
            floor_cpu.append(f_)
            console_rss.append(c_rss)
            floor_rss.append(f_rss)

    print(f"positions: {args.positions}, pairs: {args.pairs}")
    print(f"console CPU time: median {statistics.median(console_cpu) * 1e3:.1f} ms "
          f"({statistics.median(console_cpu) / args.positions * 1e9:.0f} ns per position)")
    print(f"floor CPU time:   median {statistics.median(floor_cpu) * 1e3:.1f} ms")
    print(f"console/floor CPU time: median {statistics.median(ratios):.3f} "
          f"(min {min(ratios):.3f}, max {max(ratios):.3f})")
    print(f"console peak resident memory: {max(console_rss)} KiB "
          f"({max(console_rss) / 1024:.2f} MiB); floor: {max(floor_rss)} KiB")


if __name__ == "__main__":
    main()
