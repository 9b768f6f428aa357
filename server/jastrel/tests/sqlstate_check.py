#!/usr/bin/env python3
"""Fails when a source of the SQL layer writes a SQLSTATE as a literal
outside the one table of them (util/sqlstates.def): a state of the table
written out in place of its SQLSTATE_ name, or a state the table lacks
given to one of the calls that record a condition. Comments and tests
are left alone (a test pins the bytes a client sees). Argument: the
server folder."""
import os
import re
import sys

TABLE = "jastrel/util/sqlstates.def"
# Calls whose second argument is the SQLSTATE of the condition they record.
RECORDERS = (r"\b(?:diagAddCond|diagAddCondition|excRaiseState|alRaiseCode|alRaiseMessage|alRecord)"
             r"\s*\(\s*[^,()]+,\s*\"(\w{5})\"")
LITERAL = re.compile(r"\"([0-9A-Z]{5})\"")


def code_of(line):
    """The line without a // comment, string contents kept."""
    quoted = False
    i = 0
    while i < len(line):
        c = line[i]
        if c == "\\" and quoted:
            i += 2
            continue
        if c == "\"":
            quoted = not quoted
        elif c == "'" and not quoted:
            end = line.find("'", i + 1)
            if 0 < end <= i + 3:
                i = end + 1
                continue
        elif not quoted and line.startswith("//", i):
            return line[:i]
        i += 1
    return line


def main():
    server = os.path.abspath(sys.argv[1])
    with open(os.path.join(server, TABLE), encoding="utf-8") as f:
        states = dict((s, n) for n, s in re.findall(r"STATE\((\w+), \"(\w{5})\"\)", f.read()))
    found = 0
    for folder, _, files in os.walk(os.path.join(server, "jastrel")):
        if "/tests" in folder + "/":
            continue
        for file in files:
            if not file.endswith((".cpp", ".h", ".y")):
                continue
            path = os.path.join(folder, file)
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().split("\n")
            for at, line in enumerate(lines):
                if line.lstrip().startswith("#include"):
                    continue
                code = code_of(line)
                where = f"{os.path.relpath(path, server)}:{at + 1}"
                for state in LITERAL.findall(code):
                    if state in states:
                        found += 1
                        print(f"{where}: \"{state}\" written out: SQLSTATE_{states[state]}")
                for state in re.findall(RECORDERS, code):
                    if state not in states:
                        found += 1
                        print(f"{where}: \"{state}\" is not in {TABLE}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
