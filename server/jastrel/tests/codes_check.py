#!/usr/bin/env python3
"""Fails when a source file of the server defines its own copy of a code
another layer names: an integer constexpr passed only as the code of one
engine call whose codes the engine's headers name (col_info, rel_remove,
...), one of the private names such copies had, or a tree tag of
semnodes.def's TAG list (semtags.h) tested or written as a node's tag.
Argument: the server folder."""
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
    "COL_TYPE_EMPTY": ("kEmptyKind", "kNeverWritten", "kEmptyResult", "kEmptyColumn", "kNeverAssigned"),
    "COL_TYPE_META": ("kMetaKind",),
    "COL_TYPE_FUNCTION": ("kPressedKind", "kKind20"),
    "COL_TYPE_GROUP": ("kGroupProtoKind",),
    "REL_ATT_FUNCTION": ("kFunctionAttribute", "kResultAttribute", "kMetaAttribute", "kViewAttribute", "kResultAtt",
                         "kLiteralAttribute"),
    "COL_AGG_FIRST": ("kFirstOfGroup",),
}

INTEGER_TYPES = r"(?:XLONG|int64_t|int32_t|int16_t|int|long|uint32_t|uint64_t|ARG|EID|AID|RID|DID|CID|size_t)"

# A tag tested or written as a node's tag word (word 0 or a named tag word).
TAG_USES = (r"\[0\]\s*(?:==|!=)\s*{n}\b", r"\b{n}\s*(?:==|!=)\s*\w+(?:\[0\]|\[\w*_tag\])",
            r"_tag\]\s*(?:==|!=|=)\s*{n}\b", r"\[0\]\s*=\s*{n}\b", r"\btag\s*(?:==|!=)\s*{n}\b",
            r"\b{n}\s*(?:==|!=)\s*tag\b", r"\bword\([^()]*,\s*0\)\s*(?:==|!=)\s*{n}\b",
            r"\w*(?:Tag|tag)\w*\s*(?:==|!=)\s*{n}\b", r"\bcase\s+{n}\s*:")


def tag_values(root):
    with open(os.path.join(root, "server/jastrel/sem/tree/semnodes.def"), encoding="utf-8") as f:
        return {int(v): n for n, v in re.findall(r"TAG\((\w+), (\d+)\)", f.read())}


def tag_copy(text, name, value, tags):
    # Operator codes share a few values with tags (54, 55); a function node's
    # first word is its operator, so those count only under a tag's name.
    if value not in tags or (value in (54, 55) and "Param" not in name):
        return None
    if any(re.search(p.format(n=name), text) for p in TAG_USES):
        return "semTAG_" + tags[value]
    return None


def engine_values(root):
    values = {}
    for header in ENGINE_HEADERS:
        with open(os.path.join(root, header), encoding="utf-8") as f:
            for name, value in re.findall(r"\b([A-Z][A-Z0-9_]+)\s*=\s*(-?\d+)", f.read()):
                values.setdefault(name, int(value))
    return values


# An engine call and the prefix of the names of its codes.
CALLS = (
    (r"col_info\(", "COL_INFO_"), (r"col_exist\w*\(", "COL_EXIST_"), (r"col_select\w*\(", "COL_SELECT_"),
    (r"col_setop\w*\(", "COL_SETOP_"), (r"rel_remove\(", "REL_REMOVE_"), (r"dom_info\(", "DOM_INFO_"),
    (r"dom_ent\w*\(", "DOM_ENT_"), (r"rel_commit\(", "REL_COMMIT_"), (r"rel_end_statement\(", "REL_END_STATEMENT_"),
    (r"rel_create_att\(", "REL_ATT_"), (r"rel_create_(?:rel|dom)\(", "REL_CREATE_"),
)


def named_by_call(values):
    table = []
    for call, prefix in CALLS:
        codes = {}
        for name, value in values.items():
            if name.startswith(prefix):
                codes.setdefault(value, name)
        table.append((re.compile(call), codes))
    return table


def call_copy(lines, at, name, value, calls):
    """The engine name when every use of the constant is the code of one named call."""
    uses = [line for i, line in enumerate(lines) if i != at and re.search(r"\b" + name + r"\b", line)]
    target = None
    for use in uses:
        hits = {codes[value] for call, codes in calls if call.search(use) and value in codes}
        if len(hits) != 1 or (target and hits != {target}):
            return None
        target = hits.pop()
    return target


def main():
    server = os.path.abspath(sys.argv[1])
    values = engine_values(os.path.dirname(server))
    tags = tag_values(os.path.dirname(server))
    wanted = {(n, values[e]): e for e, names in PRIVATE.items() for n in names}
    calls = named_by_call(values)
    found = 0
    for folder, _, files in os.walk(server):
        for file in files:
            if not file.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, file)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            lines = text.split("\n")
            for at, line in enumerate(lines):
                for decl in re.findall(r"constexpr\s+" + INTEGER_TYPES + r"\s+([^;]*)", line):
                    for name, value in re.findall(r"(k\w+)\s*=\s*(-?\d+)\b", decl):
                        value = int(value)
                        engine = (wanted.get((name, value)) or call_copy(lines, at, name, value, calls)
                                  or tag_copy(text, name, value, tags))
                        if engine:
                            found += 1
                            print(f"{os.path.relpath(path, server)}:{at + 1}: {name} = {value} copies {engine}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
