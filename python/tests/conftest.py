"""Shared helpers: the programs the package must agree with, bit for bit."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

BIN_DIR = pathlib.Path(
    os.environ.get("MOLVARD_BIN_DIR", pathlib.Path(__file__).resolve().parents[2] / "build" / "bin")
)


def program(name):
    path = BIN_DIR / name
    if not path.exists():
        pytest.fail(f"{path} is not built (set MOLVARD_BIN_DIR to the build's bin directory)")
    return str(path)


def console_paths(ra, dec):
    """Paths the console prints for positions typed in degrees (repr text)."""
    typed = "".join(f"{float(r)!r}\n{float(d)!r}\n" for r, d in zip(ra, dec)) + "999\n"
    out = subprocess.run(
        [program("quembrant")], input=typed.encode(), capture_output=True, check=True
    ).stdout.decode()
    paths = [line.split("Fichier : ", 1)[1] for line in out.splitlines() if "Fichier : " in line]
    assert len(paths) == len(ra), out[-500:]
    return np.array(paths)


def molvard_lines(*args, stdin=None):
    """Lines that `molvard ARGS` writes (exit status 0 required)."""
    out = subprocess.run(
        [program("molvard"), *map(str, args)], input=stdin, capture_output=True, check=True
    ).stdout.decode()
    return out.splitlines()


@pytest.fixture(scope="session")
def rng():
    return np.random.default_rng(20240612)
