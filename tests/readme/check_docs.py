#!/usr/bin/env python3
"""Checks that the docs stay true to the program:

- every option that `molvard --help-all` lists is on the reference page
  docs/reference/molvard.md, and every command has a heading or an entry
  there;
- every relative link of README.md, CHANGES.md and docs/ leads to a file
  that is there.

usage: check_docs.py SOURCE_DIR BIN_DIR
"""

import os
import re
import subprocess
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("usage: ")[1])
    source, bin_dir = sys.argv[1], sys.argv[2]
    faults = []
    help_all = subprocess.run([os.path.join(bin_dir, "molvard"), "--help-all"], check=True,
                              capture_output=True, text=True).stdout
    reference_path = os.path.join(source, "docs", "reference", "molvard.md")
    reference = open(reference_path, encoding="utf-8").read()
    options = sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", help_all)))
    for option in options:
        if not re.search(rf"`[^`\n]*{re.escape(option)}(?![\w-])[^`\n]*`", reference):
            faults.append(f"{reference_path}: no `{option}` (molvard --help-all lists it)")
    commands = re.findall(r"^([a-z]+)$", help_all, re.M)
    for command in commands:
        if not re.search(rf"(^#+ .*\b{command}\b|`(molvard )?{command}\b)", reference, re.M):
            faults.append(f"{reference_path}: the command {command} is not described")
    pages = ["README.md", "CHANGES.md"]
    for d, _, names in os.walk(os.path.join(source, "docs")):
        pages += [os.path.relpath(os.path.join(d, n), source) for n in names if n.endswith(".md")]
    for page in pages:
        path = os.path.join(source, page)
        if not os.path.exists(path):
            faults.append(f"{page}: missing")
            continue
        text = open(path, encoding="utf-8").read()
        for number, line in enumerate(text.split("\n"), 1):
            for target in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"^[a-z]+:", target) or target.startswith("#"):
                    continue
                file = os.path.normpath(os.path.join(os.path.dirname(path), target.split("#")[0]))
                if not os.path.exists(file):
                    faults.append(f"{page}:{number}: the link {target} leads to no file")
    for f in faults:
        print(f)
    print(f"{len(options)} options, {len(commands)} commands, {len(pages)} pages: "
          f"{len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
