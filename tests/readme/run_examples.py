#!/usr/bin/env python3
"""Runs the examples of a Markdown file against the programs of a build.

Two kinds of fenced block are examples (the info string says so):

  ```sh example        a shell script: run with bash -e -u -o pipefail; it
                       must end with status 0
  ```console example   a transcript: each line "$ COMMAND" is run with bash,
                       and what it writes (standard output, then standard
                       error) must be exactly the lines after it, up to the
                       next "$ " line or the end of the block

Every other block is left alone. All examples run in order, in one fresh
temporary directory (an example may use the files an earlier one wrote),
with the build's bin directory first on the PATH. Each failure names the
line of the file where its block or command is.

usage: run_examples.py FILE BIN_DIR
"""

import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(sh|console) example\s*$")
TIMEOUT = 120


def examples(path):
    """(line number, kind, lines) of each example block of PATH."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if m:
            start = i + 1
            i += 1
            body = []
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            if i == len(lines):
                sys.exit(f"{path}:{start}: the example block is not closed")
            found.append((start, m.group(1), body))
        i += 1
    return found


def run(script, cwd, env):
    return subprocess.run(
        ["bash", "-euo", "pipefail", "-c", script],
        cwd=cwd,
        env=env,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=TIMEOUT,
    )


def transcript(start, body):
    """(line number, command, expected output) of each $ line of a block."""
    steps = []
    for offset, line in enumerate(body):
        if line.startswith("$ "):
            steps.append([start + offset + 1, line[2:], []])
        elif steps:
            steps[-1][2].append(line)
        elif line.strip():
            sys.exit(f"line {start + offset + 1}: a console example begins with '$ '")
    return steps


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("usage: ")[1])
    path, bin_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    blocks = examples(path)
    if not blocks:
        sys.exit(f"{path}: no example blocks (```sh example or ```console example)")
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C.UTF-8")
    failures = 0
    commands = 0
    with tempfile.TemporaryDirectory() as work:
        for start, kind, body in blocks:
            if kind == "sh":
                commands += 1
                r = run("\n".join(body), work, env)
                if r.returncode != 0:
                    failures += 1
                    print(f"{path}:{start}: the sh example ended with status {r.returncode}")
                    print(r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
                continue
            for line, command, expected in transcript(start, body):
                commands += 1
                r = run(command, work, env)
                got = (r.stdout + r.stderr).decode(errors="replace")
                want = "".join(e + "\n" for e in expected)
                if got != want:
                    failures += 1
                    print(f"{path}:{line}: $ {command}")
                    print("  shown:\n" + "".join("    " + e + "\n" for e in expected), end="")
                    print("  written:\n" + "".join("    " + g + "\n" for g in got.split("\n")[:-1]), end="")
                    if got and not got.endswith("\n"):
                        print("    (no line feed at the end)")
    print(f"{path}: {len(blocks)} example blocks, {commands} commands, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
