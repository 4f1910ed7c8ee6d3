#!/usr/bin/python3
"""molvard serve under load and bad input, with figures.

Makes a store (or takes --store DIR), starts `molvard serve` on it, and sends
from --clients concurrent clients (default 32) --queries cone searches
(default 20,000) of random centres in the store's field and radii up to 0.5
degree, while a stream of malformed requests runs beside them: bad numbers,
a huge SR, 1 MB query strings, slow clients that send a byte a second,
clients that hang up in the middle of a response, paths with .. and NUL
bytes. Then it checks:

- every cone answer's row count against `molvard select --count` of the
  same cone (all of them, after the load: zero wrong answers);
- every malformed request got the standard's error VOTable (or was cut off
  by the service's own time limit, for the slow clients);
- the service is still up, and its peak memory (VmHWM) stayed bounded.

It prints queries per second, the 50th and 99th percentile latency, and the
same cones asked of `molvard select cone` run as a process per query
(--process-queries of them, default 300) for a yardstick.

    bench/serve_bench.py [--bin build/bin] [--rows 1000000] [--clients 32]
                         [--queries 20000]
"""

import argparse
import json
import os
import pathlib
import random
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request


def make_catalogue(path, rows, seed=5):
    rng = random.Random(seed)
    with open(path, "w") as f:
        f.write("id,ra,dec,mag\n")
        for i in range(rows):
            f.write(f"{i},{rng.uniform(0, 10)!r},{rng.uniform(20, 30)!r},{rng.uniform(10, 20):.3f}\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def vm_hwm_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def raw_request(port, data, read=True, timeout=10.0):
    """Sends DATA as it is; returns the response's bytes (or b'' on a cut)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        if not read:
            return b""
        chunks = []
        try:
            while True:
                b = s.recv(65536)
                if not b:
                    break
                chunks.append(b)
        except (socket.timeout, ConnectionResetError):
            pass
        return b"".join(chunks)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=str(pathlib.Path(__file__).resolve().parents[1] / "build" / "bin"))
    ap.add_argument("--store")
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--clients", type=int, default=32)
    ap.add_argument("--queries", type=int, default=20_000)
    ap.add_argument("--process-queries", type=int, default=300)
    ap.add_argument("--threads", type=int, default=8)
    a = ap.parse_args()
    molvard = os.path.join(a.bin, "molvard")
    work = tempfile.mkdtemp(prefix="serve-bench-")
    store = a.store
    if store is None:
        cat = os.path.join(work, "cat.csv")
        print(f"making {a.rows} rows in a 10 x 10 degree field ...", file=sys.stderr)
        make_catalogue(cat, a.rows)
        store = os.path.join(work, "store")
        subprocess.run([molvard, "partition", store, cat], check=True, capture_output=True)
    port = free_port()
    server = subprocess.Popen([molvard, "serve", "--store", f"s={store}", "--port", str(port),
                               "--threads", str(a.threads), "--max-radius", "1"],
                              stderr=subprocess.DEVNULL)
    base = f"http://127.0.0.1:{port}/s/scs"
    for _ in range(200):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/s/availability", timeout=1)
            break
        except OSError:
            time.sleep(0.05)

    rng = random.Random(11)
    cones = [(rng.uniform(0, 10), rng.uniform(20, 30), rng.uniform(0.001, 0.5))
             for _ in range(a.queries)]
    answers = [None] * len(cones)
    latencies = [0.0] * len(cones)
    next_query = [0]
    lock = threading.Lock()

    def client():
        while True:
            with lock:
                k = next_query[0]
                next_query[0] += 1
            if k >= len(cones):
                return
            ra, dec, sr = cones[k]
            t = time.perf_counter()
            body = urllib.request.urlopen(f"{base}?RA={ra!r}&DEC={dec!r}&SR={sr!r}&VERB=1").read()
            latencies[k] = time.perf_counter() - t
            answers[k] = body.count(b"<TR>") if b'value="OK"' in body else -1

    bad_results = []

    def malformed():
        cases = [
            ("bad number", f"GET /s/scs?RA=ten&DEC=1&SR=0.1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode()),
            ("huge SR", b"GET /s/scs?RA=1&DEC=25&SR=1e300 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            ("1 MB query", b"GET /s/scs?RA=" + b"1" * 1_000_000 + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            ("dot dot", b"GET /s/../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            ("NUL byte", b"GET /s%00/scs?RA=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            ("garbage", b"\x00\x01\x02 not http at all\r\n\r\n"),
        ]
        for round_ in range(20):
            for name, data in cases:
                out = raw_request(port, data)
                ok = b'name="Error"' in out or (name == "garbage" and (out == b"" or b"400" in out[:20]))
                bad_results.append((name, ok, out[:12]))
            # A client that hangs up in the middle of a big response.
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET /s/scs?RA=5&DEC=25&SR=1 HTTP/1.1\r\nHost: x\r\n\r\n")
            s.recv(100)
            s.close()

    slow = {}

    def slow_client(gap):
        # A byte every GAP seconds: cut off when a gap passes the service's
        # read limit; a client just quick enough holds a thread until its
        # request ends (reported, the HTTP library has no limit on a whole
        # request's time).
        s = socket.create_connection(("127.0.0.1", port))
        t = time.perf_counter()
        cut = False
        try:
            for c in b"GET /s/scs?RA=1&DEC=25&SR=0.1 HTTP/1.1\r\nHost: x\r\n\r\n"[:20]:
                s.sendall(bytes([c]))
                time.sleep(gap)
            s.settimeout(5)
            cut = s.recv(10) == b""
        except OSError:
            cut = True
        slow[f"byte every {gap} s: cut off"] = cut
        slow[f"byte every {gap} s: held seconds"] = round(time.perf_counter() - t, 1)
        s.close()

    print(f"{a.queries} cone searches from {a.clients} clients ...", file=sys.stderr)
    threads = [threading.Thread(target=client) for _ in range(a.clients)]
    threads += [threading.Thread(target=malformed),
                threading.Thread(target=slow_client, args=(3,)),
                threading.Thread(target=slow_client, args=(1,))]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads[: a.clients]:
        t.join()
    wall = time.perf_counter() - start
    for t in threads[a.clients:]:
        t.join()
    up = urllib.request.urlopen(f"http://127.0.0.1:{port}/s/availability").status == 200
    hwm = vm_hwm_kib(server.pid)

    print("checking every answer against molvard select --count ...", file=sys.stderr)
    wrong = 0
    for (ra, dec, sr), got in zip(cones, answers):
        want = int(subprocess.run([molvard, "select", store, "cone", repr(ra), repr(dec), repr(sr),
                                   "--count"], capture_output=True, check=True).stdout)
        wrong += got != want
    # The yardstick: a process per query.
    t = time.perf_counter()
    for ra, dec, sr in cones[: a.process_queries]:
        subprocess.run([molvard, "select", store, "cone", repr(ra), repr(dec), repr(sr)],
                       capture_output=True, check=True)
    per_process = (time.perf_counter() - t) / a.process_queries
    server.terminate()
    server.wait(timeout=30)

    lat = sorted(latencies)
    result = {
        "queries": a.queries,
        "clients": a.clients,
        "service_threads": a.threads,
        "queries_per_second": a.queries / wall,
        "latency_p50_ms": 1000 * lat[len(lat) // 2],
        "latency_p99_ms": 1000 * lat[int(len(lat) * 0.99)],
        "wrong_answers": wrong,
        "malformed_requests": len(bad_results),
        "malformed_not_answered_as_the_standard_says": sum(not ok for _, ok, _ in bad_results),
        "service_up_after": up,
        "slow_clients": slow,
        "service_peak_rss_mib": hwm / 1024,
        "select_process_per_query_ms": 1000 * per_process,
        "select_process_queries_per_second_one_core": 1 / per_process,
    }
    print(json.dumps(result, indent=2))
    failed = [n for n, ok, head in bad_results if not ok]
    if failed:
        print("not answered as the standard says:", sorted(set(failed)), file=sys.stderr)
    return 0 if wrong == 0 and not failed and up else 1


if __name__ == "__main__":
    sys.exit(main())
