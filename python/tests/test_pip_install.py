"""pip install ./python as a user does it: offline, no build isolation, in a
fresh virtual environment over Debian's interpreter and its packages; then
the wheel that build makes installed into a second environment. Each
imports the package from a directory away from the source tree.

Works on a copy of the source tree (without build directories), so that the
build pip makes in it leaves the real tree as it was."""

import os
import pathlib
import shutil
import subprocess
import sys

SOURCE = pathlib.Path(
    os.environ.get("MOLVARD_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2])
)

CHECK = """
import sys, molvard
assert molvard.__file__.startswith(sys.prefix), (molvard.__file__, sys.prefix)
print(molvard.radec_to_path(10.3, 45.6), int(molvard.radec_to_ids(3.25, 81.5)))
import molvard.dask, molvard.frames
"""
EXPECTED = "G:\\MOLVARD\\N45.50\\10.25N45.50.RADX 974897"


def _run(*args, cwd):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    if shutil.which("ccache"):
        env["CMAKE_ARGS"] = "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
        env.setdefault("CCACHE_BASEDIR", str(cwd))
    done = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    assert done.returncode == 0, (args, done.stdout[-3000:], done.stderr[-3000:])
    return done.stdout


def _venv(path, cwd):
    _run("/usr/bin/python3", "-m", "venv", "--system-site-packages", str(path), cwd=cwd)
    return str(path / "bin" / "python3")


def test_pip_install_then_the_wheel_elsewhere(tmp_path):
    tree = tmp_path / "source"
    shutil.copytree(
        SOURCE,
        tree,
        ignore=shutil.ignore_patterns(".git", "build", "build-*", "*.egg-info", "__pycache__"),
    )
    away = tmp_path / "elsewhere"
    away.mkdir()

    first = _venv(tmp_path / "first", tmp_path)
    _run(first, "-m", "pip", "install", "--no-build-isolation", "--no-index", "./python", cwd=tree)
    assert _run(first, "-c", CHECK, cwd=away).strip() == EXPECTED

    wheels = tmp_path / "wheels"
    _run(first, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
         "-w", str(wheels), "./python", cwd=tree)
    (wheel,) = wheels.glob("molvard-*.whl")
    second = _venv(tmp_path / "second", tmp_path)
    _run(second, "-m", "pip", "install", "--no-index", str(wheel), cwd=away)
    assert _run(second, "-c", CHECK, cwd=away).strip() == EXPECTED
