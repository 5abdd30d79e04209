#!/usr/bin/env python3
"""compare_golden.py PROGRAM GOLDEN [NAME=VALUE ...]

Runs PROGRAM and compares what it prints with the text of GOLDEN, in which each @NAME@ stands for VALUE (the
values that depend on the build's site). Any difference fails, printed as a unified diff."""

import difflib
import subprocess
import sys


def main():
    program, golden, *settings = sys.argv[1:]
    with open(golden, encoding="utf-8") as f:
        expected = f.read()
    for setting in settings:
        name, value = setting.split("=", 1)
        if f"@{name}@" not in expected:
            sys.exit(f"{golden} has no @{name}@")
        expected = expected.replace(f"@{name}@", value)
    actual = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    if actual == expected:
        return 0
    sys.stdout.writelines(difflib.unified_diff(expected.splitlines(keepends=True), actual.splitlines(keepends=True),
                                               fromfile=golden, tofile=program))
    return 1


if __name__ == "__main__":
    sys.exit(main())
