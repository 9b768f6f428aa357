#!/usr/bin/env python3
"""Fails when a source file of the server defines its own copy of an engine
code the engine's headers name (a constexpr ARG of the code's value under one
of the private names it was known by). Argument: the server folder."""
import os
import re
import sys

ENGINE_HEADERS = ("engine/rpu2/rpu.h", "engine/cpu2/cpu.h")

# Engine name: the private names its copies had.
PRIVATE = {
    "COL_INFO_ROWS": ("kColRows", "kColumnRows", "kRowsOfColumn"),
    "COL_INFO_SET": ("kRowsOfSelection", "kSelRows", "kSelectedRows"),
    "COL_SELECT_IN": ("kAmong",),
    "COL_SELECT_NOTIN": ("kNotAmong",),
    "DOM_ENT_ENTER": ("kEnterText", "kFindOrEnter"),
    "DOM_INFO_TYPE": ("kDomKind", "kDomValueType"),
    "REL_ATT_NORMAL": ("kColumnKind", "kNormalAttribute", "kPlainAttribute"),
    "REL_COMMIT_COLLECT": ("kCommitAndCollect",),
    "REL_COMMIT_PLAIN": ("kPlainCommit",),
    "REL_CREATE_SQL": ("kBaseRelation", "kSqlStorage"),
    "REL_CREATE_TEMPORARY": ("kTempDomain", "kTempRelation"),
    "REL_END_STATEMENT_KEEP": ("kKeep",),
    "REL_END_STATEMENT_UNDO": ("kUndo",),
    "REL_REMOVE_RELATION": ("kRemoveRelation",),
    "REL_REMOVE_SELECTOR": ("kRemoveSelection", "kRemoveSelector"),
}


def engine_values(root):
    values = {}
    for header in ENGINE_HEADERS:
        with open(os.path.join(root, header), encoding="utf-8") as f:
            for name, value in re.findall(r"\b([A-Z][A-Z0-9_]+)\s*=\s*(-?\d+)", f.read()):
                values.setdefault(name, int(value))
    return values


def main():
    server = os.path.abspath(sys.argv[1])
    values = engine_values(os.path.dirname(server))
    wanted = {(n, values[e]): e for e, names in PRIVATE.items() for n in names}
    found = 0
    for folder, _, files in os.walk(server):
        for file in files:
            if not file.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, file)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for decl in re.findall(r"constexpr\s+ARG\s+([^;]*);", text):
                for name, value in re.findall(r"(k\w+)\s*=\s*(-?\d+)", decl):
                    if (name, int(value)) in wanted:
                        found += 1
                        print(f"{os.path.relpath(path, server)}: {name} = {value} copies {wanted[name, int(value)]}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
