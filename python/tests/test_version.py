"""The package's version is the project's, the one the programs print."""

import re

import molvard
from conftest import molvard_lines


def test_version_is_the_programs():
    assert re.fullmatch(r"\d+\.\d+\.\d+", molvard.__version__)
    assert molvard_lines("--version") == [f"molvard {molvard.__version__}"]
