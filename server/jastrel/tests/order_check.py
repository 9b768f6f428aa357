#!/usr/bin/env python3
"""Fails when a library of the SQL layer's map (README.md, "Libraries, lowest
first") needs a name that only a library later in the map defines: the call
goes up, against the map's direction. Arguments: [--cache DIR] the README,
then name=path for each static library. A pair that may stand is listed in
ALLOWED with what removes it; a listed pair no longer seen fails too, so the
list only shrinks."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from names_check import cached_names  # noqa: E402

# (lower library, higher library it calls): what removes the pair. None
# stands: a lower library reaches a higher one through a table of entries
# filled at start-up (the map's "service tables").
ALLOWED = {}


def map_order(readme):
    order = []
    in_map = False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                in_map = line.strip() == "## Libraries, lowest first"
                continue
            cells = line.split("|")
            if not in_map or len(cells) < 4:
                continue
            for name in re.findall(r"`(jastrel_[a-z0-9_]+)`", cells[2]):
                if name not in order:
                    order.append(name)
    return order


def undefined_names(library):
    out = subprocess.run(["nm", "-g", "-p", "--undefined-only", library], capture_output=True, text=True,
                         check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.split()}


def main():
    args = sys.argv[1:]
    cache = None
    if args[:1] == ["--cache"]:
        cache, args = args[1], args[2:]
    order = map_order(args[0])
    paths = dict(a.split("=", 1) for a in args[1:])
    placed = [n for n in order if n in paths]
    missing = [n for n in order if n not in paths]
    if missing:
        print("in the map but not built: " + " ".join(missing))
        return 1
    rank = {n: i for i, n in enumerate(placed)}
    defined = {n: cached_names(paths[n], cache) for n in placed}
    undefined = {n: undefined_names(paths[n]) for n in placed}
    upward = {}
    for lower in placed:
        for name in undefined[lower]:
            owners = [n for n in placed if name in defined[n]]
            if owners and all(rank[o] > rank[lower] for o in owners):
                upward.setdefault((lower, min(owners, key=rank.get)), set()).add(name)
    failed = 0
    for (lower, higher), names in sorted(upward.items(), key=lambda p: (rank[p[0][0]], rank[p[0][1]])):
        if (lower, higher) in ALLOWED:
            continue
        failed = 1
        shown = ", ".join(sorted(subprocess.run(["c++filt"], input="\n".join(names), capture_output=True,
                                                text=True).stdout.split("\n"))[:8])
        print(f"{lower} calls {higher}, later in the map: {len(names)} names ({shown})")
    for pair in sorted(set(ALLOWED) - set(upward)):
        failed = 1
        print(f"{pair[0]} no longer calls {pair[1]}: remove the pair from ALLOWED")
    # A pair closes a cycle when the higher library also calls the lower one.
    cycles = sum(1 for (lower, higher) in upward if undefined[higher] & defined[lower])
    print(f"{len(upward)} upward pairs ({sum(map(len, upward.values()))} names), {cycles} closing a cycle, "
          f"{len(ALLOWED)} allowed")
    return failed


if __name__ == "__main__":
    sys.exit(main())
