#!/usr/bin/python3
"""Peak resident memory of molvard partition and xmatch against --jobs.

Makes a catalogue (store_bench.make_catalogue, ROWS rows of about 100
bytes), then runs, each as its own process, and prints its peak RSS:
  molvard partition --memory 32 (the least budget) with --jobs 1, 2, 64;
  molvard xmatch --memory 16 (its least) of the catalogue against that
  store, radius 1 arcsecond, with --jobs 1, 2, 64.
--memory bounds the whole process whatever --jobs is: the peaks should
stay near the budget (the program's code and libraries add some MiB).

    bench/memory_bench.py --build build --work /var/tmp/memory-bench --rows 1500000
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def peak(command):
    """Runs COMMAND (output to /dev/null); its wall time, peak RSS in MiB
    and standard error. The peak of a child counts what it held before its
    exec too: this process stays small (the catalogue is made by another)."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(command, stdout=null, stderr=subprocess.PIPE)
        err = p.stderr.read().decode()
        _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(command)}: status {status}\n{err}")
    return wall, usage.ru_maxrss / 1024, err.strip()


def main():
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("--build", default="build")
    a.add_argument("--work", default="/var/tmp/memory-bench")
    a.add_argument("--rows", type=int, default=1_500_000)
    a.add_argument("--files", type=int, default=9000)
    o = a.parse_args()
    molvard = os.path.join(o.build, "bin", "molvard")
    os.makedirs(o.work, exist_ok=True)
    cat = os.path.join(o.work, "cat.csv")
    if not os.path.exists(cat):
        subprocess.run([sys.executable, "-c",
                        f"import store_bench; store_bench.make_catalogue({cat!r}, {o.rows}, "
                        f"{o.files})"], cwd=HERE, check=True)
    size = os.path.getsize(cat) / 2**20
    print(f"catalogue: {o.rows} rows, {size:.0f} MiB; {os.cpu_count()} cores")
    print(f"{'command':<40} {'wall s':>7} {'peak MiB':>9}  note")
    store = os.path.join(o.work, "store")
    for jobs in (1, 2, 64):
        shutil.rmtree(store, ignore_errors=True)
        wall, rss, err = peak([molvard, "partition", store, cat, "--memory", "32",
                               "--jobs", str(jobs)])
        print(f"{'partition --memory 32 --jobs ' + str(jobs):<40} {wall:7.2f} {rss:9.1f}  {err}")
    for jobs in (1, 2, 64):
        wall, rss, err = peak([molvard, "xmatch", store, cat, "--radius", "1", "--memory", "16",
                               "--jobs", str(jobs)])
        note = err.splitlines()[0] if err else ""
        print(f"{'xmatch --memory 16 --jobs ' + str(jobs):<40} {wall:7.2f} {rss:9.1f}  {note}")
    shutil.rmtree(store, ignore_errors=True)


if __name__ == "__main__":
    main()
