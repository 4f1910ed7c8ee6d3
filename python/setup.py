"""Builds the extension molvard._molvard, and the library under it, with
CMake from the source tree this directory is in; the rest of the package is
plain Python. pyproject.toml holds the package's description.

CMake options may be added in the environment variable CMAKE_ARGS (for
example -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs."""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent.parent


def project_version():
    """The version of the CMake project, the one place it is written."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*quembrant\s+VERSION\s+([0-9][0-9.]*)", text)
    if found is None:
        sys.exit(f"no project version in {SOURCE / 'CMakeLists.txt'}")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake",
            "-S", str(SOURCE),
            "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DMOLVARD_PYTHON=ON",
            "-DBUILD_TESTING=OFF",
            "-DQUEMBRANT_BENCH=OFF",
            *shlex.split(os.environ.get("CMAKE_ARGS", "")),
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "_molvard", "-j", jobs], check=True
        )
        built = sorted((build / "python" / "molvard").glob("_molvard*.so"))
        if not built:
            sys.exit(f"the CMake build in {build} made no _molvard extension")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[0], target)
        # The package's __version__, written by CMake beside the extension.
        shutil.copy2(build / "python" / "molvard" / "_version.py", target.parent / "_version.py")


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("molvard._molvard")], cmdclass={"build_ext": CMakeBuild})
