#!/usr/bin/env python3
"""Fails when a name is defined by two of the static libraries a test program
links: a double linked beside the library it stands in for, or two doubles
of one library. Arguments: the program's name, then its libraries."""
import subprocess
import sys


def strong_names(library):
    out = subprocess.run(["nm", "-g", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # Weak, unique and common definitions may repeat; strong ones may not.
        if len(parts) == 3 and parts[1] in "TDBR":
            names.add(parts[2])
    return names


def main():
    program, libraries = sys.argv[1], sorted(set(sys.argv[2:]))
    owner = {}
    clashes = []
    for library in libraries:
        for name in strong_names(library):
            if name in owner and owner[name] != library:
                clashes.append((name, owner[name], library))
            owner.setdefault(name, library)
    for name, first, second in sorted(clashes):
        demangled = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
        print(f"{program}: {demangled} defined in {first} and {second}")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
