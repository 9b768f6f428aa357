#!/usr/bin/env python3
"""Fails when a source file of the server defines its own copy of a code
another layer names: an integer constexpr passed only as the code of one
engine call whose codes the engine's headers name (col_info, rel_remove,
...), one of the private names such copies had, or a tree tag of
semnodes.def's TAG list (semtags.h) tested or written as a node's tag; and
when a tag of that list is written as a number where a node's tag is tested
or written. Argument: the server folder."""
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

# A tag tested or written as a node's tag word: word 0, a named tag word, a
# word holding a parameter's or grouping item's tag, a variable named for a
# tag, the first word given to a node builder, or a case of a switch over one
# of these. {n} is a constant's name or an inline number.
TAG_USES = (r"\[0\]\s*(?:==|!=|=)\s*{n}\b", r"_tag\]\s*(?:==|!=|=)\s*{n}\b",
            r"\b{n}\s*(?:==|!=)\s*\w+(?:\[0\]|\[\w*_tag\])", r"\b\w*(?:Tag|tag)\w*\s*(?:==|!=)\s*{n}\b",
            r"\b{n}\s*(?:==|!=)\s*\w*(?:Tag|tag)\w*\b", r"\bword\([^()]*,\s*0\)\s*(?:==|!=)\s*{n}\b",
            r"(?:lParmType|_parameterType\]|_colSpecd\]|_parmType\])\s*(?:==|!=|=)\s*{n}\b",
            r"\bwords\(\w+,\s*\w+,\s*\{{{n}\b", r"\btyped\(\w+,\s*\w+,\s*\w+,\s*\{{{n}\b",
            r"\bxbuildnode\([^,()]+,[^,()]+,\s*\d+,\s*{n}\b",
            r"\bprsBuildNode\([^,()]+,[^,()]+,[^,()]+,\s*\d+,\s*{n}\b",
            r"\bNODE\({n}\b", r"\bTYPED\(\w+,\s*{n}\b", r"\b(?:queryNode|dmlNode)\(\w+,\s*\w+,\s*{n}\b")
SWITCH = re.compile(r"\bswitch\s*\((.*)\)")
TAG_SWITCH = re.compile(r"[Tt]ag|\[0\]|word\([^()]*,\s*0\)|lParmType|_parameterType|_colSpecd")


def tag_values(root):
    with open(os.path.join(root, "server/jastrel/sem/tree/semnodes.def"), encoding="utf-8") as f:
        values = {}
        for n, v in re.findall(r"TAG\((\w+), (\d+)\)", f.read()):
            values.setdefault(int(v), n)
        return values


def code_lines(text):
    """Each line without its comment, and whether it lies in a switch over a tag."""
    over_tag = False
    for line in text.split("\n"):
        code = line.split("//")[0]
        m = SWITCH.search(code)
        if m:
            over_tag = bool(TAG_SWITCH.search(m.group(1)))
        yield code, over_tag


def used_as_tag(text, n):
    lines = [(code, over) for code, over in code_lines(text) if n in code]
    if any(re.search(p.format(n=n), code) for p in TAG_USES for code, _ in lines):
        return True
    return any(over and re.search(r"\bcase\s+" + n + r"\s*:", code) for code, over in lines)


def tag_copy(text, name, value, tags):
    # Operator codes share a few values with tags (54, 55); a function node's
    # first word is its operator, so those count only under a tag's name.
    if value not in tags or (value in (54, 55) and "Param" not in name):
        return None
    return "semTAG_" + tags[value] if used_as_tag(text, name) else None


def inline_tags(text, tags):
    """(line, value) of each tag number written inline where a tag is tested or written."""
    found = []
    patterns = [re.compile(p.format(n=r"(\d+)")) for p in TAG_USES]
    for at, (code, over) in enumerate(code_lines(text)):
        if not re.search(r"\d{3}", code):
            continue
        values = {int(v) for p in patterns for v in p.findall(code)}
        if over:
            values |= {int(v) for v in re.findall(r"\bcase\s+(\d+)\s*:", code)}
        # Below 100 a number is as often a node type or an operator.
        found += [(at, v) for v in sorted(values) if v >= 100 and v in tags]
    return found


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
    sources = {}
    for folder, _, files in os.walk(server):
        for file in files:
            if file.endswith((".cpp", ".h", ".y")):
                path = os.path.join(folder, file)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[path] = f.read()
    found = 0
    for path, text in sources.items():
        lines = text.split("\n")
        for at, line in enumerate(lines):
            for decl in re.findall(r"constexpr\s+" + INTEGER_TYPES + r"\s+([^;]*)", line):
                for name, value in re.findall(r"\b([A-Za-z_]\w*)\s*=\s*(-?\d+)\b", decl):
                    value = int(value)
                    # A header's constant is used wherever it is included.
                    users = text
                    if path.endswith(".h") and value in tags:
                        users = "\n".join(t for t in sources.values() if name in t)
                    engine = (wanted.get((name, value)) or call_copy(lines, at, name, value, calls)
                              or tag_copy(users, name, value, tags))
                    if engine:
                        found += 1
                        print(f"{os.path.relpath(path, server)}:{at + 1}: {name} = {value} copies {engine}")
        for at, value in inline_tags(text, tags):
            found += 1
            print(f"{os.path.relpath(path, server)}:{at + 1}: tag {value} written inline: semTAG_{tags[value]}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
