#!/usr/bin/env python3
"""Fails when a name is defined by two of the static libraries a test program
links: a double linked beside the library it stands in for, or two doubles
of one library. Arguments: [--cache DIR] the program's name, then its
libraries. With --cache, each library's names are kept in DIR under its
size and time of change: the programs share most libraries, and reading
each library once per build, not once per program, is most of the cost."""
import hashlib
import os
import subprocess
import sys


def strong_names(library):
    out = subprocess.run(["nm", "-g", "-p", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # Weak, unique and common definitions may repeat; strong ones may not.
        if len(parts) == 3 and parts[1] in "TDBR":
            names.add(parts[2])
    return names


def cached_names(library, cache):
    if cache is None:
        return strong_names(library)
    st = os.stat(library)
    stamp = f"{os.path.realpath(library)} {st.st_size} {st.st_mtime_ns}"
    path = os.path.join(cache, hashlib.sha1(os.path.realpath(library).encode()).hexdigest())
    try:
        with open(path, encoding="utf-8") as f:
            if f.readline().rstrip("\n") == stamp:
                return set(f.read().split())
    except FileNotFoundError:
        pass
    names = strong_names(library)
    os.makedirs(cache, exist_ok=True)
    # Written aside and renamed: programs checked at once never read half a file.
    tmp = f"{path}.{os.getpid()}"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(stamp + "\n" + "\n".join(sorted(names)) + "\n")
    os.replace(tmp, path)
    return names


def main():
    args = sys.argv[1:]
    cache = None
    if args[:1] == ["--cache"]:
        cache, args = args[1], args[2:]
    program, libraries = args[0], sorted(set(args[1:]))
    owner = {}
    clashes = []
    for library in libraries:
        for name in cached_names(library, cache):
            if name in owner and owner[name] != library:
                clashes.append((name, owner[name], library))
            owner.setdefault(name, library)
    for name, first, second in sorted(clashes):
        demangled = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
        print(f"{program}: {demangled} defined in {first} and {second}")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
