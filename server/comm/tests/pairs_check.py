#!/usr/bin/env python3
"""Fails when two of the given static libraries need each other: each needs a
name only the other defines. Such a pair is resolved by a narrow header or a
table of entries filled at start-up, never by linking both ways. Arguments:
name=path for each library."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../jastrel/tests"))
from names_check import strong_names  # noqa: E402


def undefined_names(library):
    out = subprocess.run(["nm", "-g", "-p", "--undefined-only", library], capture_output=True, text=True,
                         check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.split()}


def main():
    paths = dict(a.split("=", 1) for a in sys.argv[1:])
    defined = {n: strong_names(p) for n, p in paths.items()}
    needed = {n: undefined_names(p) for n, p in paths.items()}
    names = sorted(paths)
    failed = 0
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if needed[a] & defined[b] and needed[b] & defined[a]:
                failed = 1
                print(f"{a} and {b} need each other: {sorted(needed[a] & defined[b])[:4]}, "
                      f"{sorted(needed[b] & defined[a])[:4]}")
    print(f"{len(names)} libraries, {'a pair' if failed else 'no pair'} needing each other")
    return failed


if __name__ == "__main__":
    sys.exit(main())
