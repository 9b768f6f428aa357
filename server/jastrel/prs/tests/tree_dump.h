// A compact text form of parse trees for the golden files: one node per
// line, indented under the link that leads to it. Untyped nodes carry no
// size, so a shape table per tag names each word and says whether it is a
// value, a link, a text or a column symbol. A node reached again is shown
// as @n: BETWEEN, RIGHT, NULLIF and GREATEST share operands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"

namespace treedump {

// Word kinds: v value, l link, t text, s column symbol. A link may force the
// shape of its target where the tag alone does not tell it (FROM items hold
// their tag in word 4, aggregates and window functions share codes with
// other nodes).
struct Word {
  // Three more letters are in use. 'V' is a value printed even when it is 0, while 'v' hides a 0.
  // 'p' and 'i' occur only in the shared query shape, and Dumper::node turns them into a text,
  // value or link according to the node's tag.
  char kind;
  const char* name;
  // Either a key of byName or one of the words resolve handles itself: from, winop, ddl, authname,
  // updatability, setting, escape. Null leaves the choice to the tag. A name that neither knows
  // yields no shape, and the target prints as "?" with its first word.
  const char* shape = nullptr;
};
struct Shape {
  const char* name;
  // Position is meaning: words[i] describes the i-th word in memory, so unused words need an entry
  // too, or the ones after them would be read from the wrong place. A list may stop short of the
  // node's end but must not run past it, because node reads each word listed unless a limit cuts
  // it off.
  std::vector<Word> words;  // words after the tag, or all words of an untagged shape
  // When false, the first word is already data (a text pointer in table_name), so node starts
  // reading at word 0 and prints no number after the name.
  bool tagged = true;
};

inline const Shape* byName(const std::string& n);

// Builds the words of a function node from one letter per operand: "llv" gives links a1 and a2 and
// value a3. There are four names, so kinds may hold at most four letters. The names are static
// because Word keeps only the pointer.
inline std::vector<Word> fnWords(const char* kinds) {
  static const char* names[] = {"a1", "a2", "a3", "a4"};
  std::vector<Word> w;
  for (int i = 0; kinds[i]; ++i) w.push_back({kinds[i], names[i]});
  return w;
}

// The table is built on the first call and not changed afterwards, so the Shape pointers that
// resolve takes from it stay valid for the whole run. If a tag is assigned twice while building,
// the later entry wins.
inline const std::map<int64_t, Shape>& byTag() {
  static const std::map<int64_t, Shape> m = [] {
    std::map<int64_t, Shape> t;
    // One layout serves all the query tags below, although two of its words change meaning with
    // the tag: sFirstTokenPos is a text in some data-changing statements, and rpInto is a plain
    // value in two of the tags and a link in the others.
    const Shape q{"query",
                  {{'l', "next"}, {'l', "rpSelectList"}, {'l', "rpFromList"}, {'l', "rpWhere"},
                   {'l', "rpOptimizerDirectives"}, {'v', "nHostVars"}, {'p', "sFirstTokenPos"}, {'v', "flags"},
                   {'l', "rpGroupBy"}, {'l', "rpHaving"}, {'l', "rpWithSample"}, {'l', "rpOrderBy"},
                   {'l', "rpFetchFirst"}, {'l', "rpSubjectTable", "table_name"}, {'i', "rpInto"},
                   {'v', "rpProjBuf"}, {'v', "rpUnionExpr"}, {'l', "rpWithSubs"}}};
    for (int64_t tag : {2014, 2197, 2015, 2016, 2017, 2033, 2128}) t[tag] = q;
    t[2079] = {"domain_query", {{'l', "item", "ddl"}, {'l', "table", "table_name"}}};
    t[303] = t[333] = {"union_op", {{'l', "rpLeft"}, {'l', "rpRight"}}};
    t[1100] = t[1051] = {"select_item", {{'l', "rpProjList"}}};
    t[3000] = t[1007] = t[1027] = {
        "sel_setname_expr", {{'l', "next"}, {'t', "rpszField"}, {'l', "rpExpr"}, {'t', "rpszHeading"}}};
    t[1069] = {"sel_setname_star", {{'l', "next"}, {'v', "nil2"}, {'t', "rpszName"}, {'v', "nil4"}}};
    for (int64_t tag : {127, 129, 130, 131, 132}) t[tag] = {"table_ref", {{'l', "next"}, {'l', "rpItem", "from"}}};
    t[1046] = {"ord_by_clause", {{'l', "rpList"}}};
    t[1052] = {"grp_by_clause", {{'l', "rpList"}}};
    t[1049] = {"order_defn", {{'l', "next"}, {'l', "rpBy"}, {'v', "dir"}}};
    t[2139] = {"fetch_first", {{'l', "count"}, {'l', "within"}}};
    t[1041] = {"with_sample", {{'l', "num"}, {'l', "den"}}};
    t[2011] = {"join_order", {{'l', "next"}, {'l', "tables", "dirtable"}, {'v', "ellipses"}}};
    t[1002] = {"single_table_list", {{'v', "PlaceHolder"}, {'l', "rpTableElement", "table_name"}}};
    t[1008] = {"name_defn", {{'l', "next"}, {'s', "rpstTnode"}, {'v', "sColNo"}}};
    // The operand needs the forced winop shape because its codes collide with tags here: 1117
    // would otherwise be read as semSPEC_CONT instead of an aggregate.
    t[1108] = {"sel_fun_in_expr", {{'l', "rpExpr", "winop"}, {'v', "negativeOne"}, {'v', "nil"}}};
    // resultType and domainId use 'V' so that a 0 in them still shows in the golden text instead
    // of looking like a missing word.
    t[2517] = {"window_expr",
               {{'l', "operation", "winop"}, {'l', "rpExpr"}, {'v', "type"}, {'v', "num"}, {'l', "rpCont"},
                {'l', "partition"}, {'l', "order"}, {'V', "resultType"}, {'V', "domainId"}}};
    t[2187] = {"predicate", {{'l', "rpLeftExpr"}, {'l', "rpRightExpr"}, {'v', "op"}, {'l', "Escape", "escape"}}};
    t[2198] = {"basic_subquery_predicate", {{'l', "rpLeftExpr"}, {'l', "rpSubQuery"}, {'v', "op"}, {'v', "quantifier"}}};
    t[2199] = {"exists_predicate", {{'l', "rpSubQuery"}}};
    t[2212] = {"inlist_predicate", {{'l', "rpLeftExpr"}, {'l', "rpConstList"}, {'v', "op"}, {'v', "quantifier"}}};
    t[1029] = {"OR", {{'l', "left"}, {'l', "right"}}};
    // A value word comes before the operands, so they sit in words 2 and 3 of the node, whereas OR
    // has them in words 1 and 2. Any code that walks conditions by index has to keep this
    // difference.
    t[1193] = {"AND", {{'v', "n"}, {'l', "left"}, {'l', "right"}}};
    t[1125] = {"NOT", {{'l', "operand"}}};
    t[1019] = {"null", {{'v', "nil"}}};
    t[1117] = {"semSPEC_CONT", {{'v', "op"}}};
    t[1044] = {"field_name_in_expr", {{'s', "rpstTnode"}, {'v', "nil"}}};
    t[1096] = t[2191] = t[2192] = {
        "semHOSTVAR", {{'l', "next"}, {'v', "sequence"}, {'t', "rpszName"}, {'t', "rpszSubfield"}, {'l', "number"}}};
    t[2514] = {"scalar_subquery", {{'l', "rpQuery"}}};
    t[152] = {"function_invocation",
              {{'l', "rpName", "three_part_name"}, {'l', "rpExprList", "expr_list"}, {'v', "nArgs"}}};
    t[2109] = {"case", {{'l', "whens"}, {'l', "else"}}};
    t[2110] = {"when", {{'l', "next"}, {'l', "cond"}, {'l', "value"}}};
    t[1080] = {"genkey", {{'l', "list", "expr_list"}}};
    t[1144] = {"value_list", {{'l', "a1"}, {'l', "a2"}}};
    // Groups function codes by operand layout. They all print as "fn" followed by the tag, so the
    // number is what tells them apart in a dump.
    struct Fn {
      const char* kinds;
      std::vector<int64_t> codes;
    };
    const Fn fns[] = {
        {"ll", {51, 52, 53, 54, 1204, 1206, 1075, 5685, 5686, 5687, 5688, 5689, 1205, 1141, 1175, 1188, 1126, 1162,
                1203}},
        {"llv", {1079, 1166, 1167, 1168, 1201}},
        {"l", {77, 78, 79, 80, 81, 82, 83, 1142, 1135, 1136}},
        {"lv", {1122, 73, 72, 87, 1143, 74, 1082, 1087, 5709}},
        {"lvv", {71}},
        {"lll", {1202, 1074, 1210, 1211}},
        {"v", {1169}},
        {"lllv", {1200}},
        {"llvv", {1078}},
    };
    // A code of 0 is skipped, so it cannot register a shape for tag 0 and make zeroed nodes look
    // like functions.
    for (const Fn& f : fns)
      for (int64_t c : f.codes)
        if (c) t[c] = {"fn", fnWords(f.kinds)};
    // The codes left out have no entry in this table at all. A plain link to a node tagged 5708
    // therefore prints "?5708", and its operands are not followed.
    for (int64_t c = 5701; c <= 5748; ++c)
      if (c != 5708 && !(c >= 5715 && c <= 5721) && c != 5728 && c != 5729) t[c] = {"fn", fnWords("lv")};
    return t;
  }();
  return m;
}

// Shapes chosen by name rather than by tag. Most are untagged and end in false; param, diag,
// trig_event and string leave that out and so take the default, which means their first word is a
// tag and their list starts at the second.
inline const Shape* byName(const std::string& n) {
  static const std::map<std::string, Shape> m = {
      {"table_name",
       {"table_name",
        {{'t', "rpszTableName"}, {'t', "rpszAuthId"}, {'t', "rpszLocationName"}, {'t', "rpszCorrName"},
         {'v', "tag"}, {'v', "order"}},
        false}},
      {"joined_table",
       {"joined_table",
        {{'l', "rpLeft"}, {'l', "rpRight"}, {'v', "kindOfJoin"}, {'l', "rpJoinCondition"}, {'v', "tag"}},
        false}},
      {"subq_table",
       {"subq_table", {{'l', "rpQuery"}, {'t', "rpszCorrName"}, {'l', "rpNames"}, {'v', "nDepth"}, {'v', "tag"}}, false}},
      {"remote_table",
       {"remote_table",
        {{'t', "rpszStmt"}, {'t', "rpszCorrName"}, {'t', "rpszConnName"}, {'v', "nil"}, {'v', "tag"}},
        false}},
      {"three_part_name", {"three_part_name", {{'t', "rpszName"}, {'t', "rpszAuthId"}, {'t', "rpszLocation"}}, false}},
      {"expr_list", {"expr_list", {{'l', "rpExpr"}, {'l', "next", "expr_list"}, {'v', "origType"}}, false}},
      {"dirtable", {"dirtable", {{'l', "table", "table_name"}, {'l', "next", "dirtable"}}, false}},
      {"pair", {"pair", {{'l', "first"}, {'l', "second"}}, false}},
      {"routine_name", {"routine_name", {{'t', "name"}, {'t', "schema"}}, false}},
      {"param", {"param", {{'l', "next", "param"}, {'t', "name"}, {'l', "type", "ddl"}, {'v', "nil"}}}},
      {"target", {"target", {{'t', "name"}, {'t', "q1"}, {'t', "q2"}}, false}},
      {"vlist", {"value", {{'l', "expr"}, {'l', "next", "vlist"}}, false}},
      {"sqlstates", {"sqlstate", {{'t', "state"}, {'l', "next", "sqlstates"}}, false}},
      {"diag", {"item", {{'l', "next", "diag"}, {'t', "target"}}}},
      {"trig_event", {"event", {{'l', "columns", "long_item"}, {'v', "count"}}}},
      {"trig_when", {"when", {{'l', "condition"}, {'v', "nil"}, {'v', "start"}, {'v', "length"}}, false}},
      {"long_item", {"long_item", {{'t', "name"}, {'l', "next", "long_item"}}, false}},
      {"name0", {"name", {{'t', "name"}, {'v', "nil"}}, false}},
      {"text1", {"text", {{'t', "text"}}, false}},
      {"string", {"string", {{'t', "text"}, {'v', "length"}}}},
      {"authid", {"authid", {{'t', "name"}, {'t', "password"}}, false}},
      {"alter_auth",
       {"alter_auth",
        {{'t', "password"}, {'v', "nil"}, {'t', "defaultSchema"}, {'t', "external"},
         {'l', "defaultPartition", "table_name"}},
        false}},
      {"schema_elem", {"schema_elem", {{'v', "kind"}, {'l', "next", "schema_elem"}}, false}},
      {"tnitem", {"table_item", {{'l', "table", "table_name"}, {'v', "nil"}}, false}},
  };
  auto it = m.find(n);
  return it == m.end() ? nullptr : &it->second;
}

// The statement nodes of DDL, privileges, sessions and routines, and the
// nodes inside them. Their tags overlap the query tags (1100 DROP VIEW and a
// select item, 1008 a column definition and a name, 2109 a CASE statement
// and a CASE expression), so a chunk's root and the links marked "ddl" look
// here first.
inline const Shape* ddl(int64_t tag) {
  static const std::map<int64_t, Shape> m = [] {
    std::map<int64_t, Shape> t;
    // The next link is forced to "ddl" so that a whole list stays in this table. Without it the
    // second column of a CREATE TABLE, tag 1008, would fall to byTag and be read as a name_defn.
    const Word next{'l', "next", "ddl"};
    const Word table{'l', "table", "table_name"};
    t[2010] = {"create_table", {table, {'l', "elements", "ddl"}, {'l', "dimensionOf", "table_name"}, {'v', "paren"}}};
    t[2031] = {"dimension_table",
               {table, {'l', "elements", "ddl"}, {'l', "dimensionOf", "table_name"}, {'v', "paren"}}};
    t[2022] = {"create_table_as", {table, {'v', "nil"}, {'l', "query"}, {'v', "nil4"}}};
    t[2034] = {"dimension_table_as", {table, {'l', "query"}, {'l', "dimensionOf", "table_name"}}};
    t[2023] = {"remote_table", {table, {'t', "connection"}, {'l', "remote", "table_name"}, {'l', "query"}}};
    t[1059] = t[1081] = t[2021] = {"view", {table, {'l', "names"}, {'l', "partition", "ddl"}, {'v', "nil"}}};
    t[2300] = t[2301] = t[2302] = {"partitioning", {{'l', "key", "long_item"}, {'l', "members", "ddl"}, {'v', "paren"}}};
    t[2303] = {"partition_member", {next, table, {'l', "bound", "string"}}};
    t[2018] = t[2019] = t[2032] = {"table_statement", {table}};
    t[1008] = {"column", {next, {'s', "column"}, {'l', "type", "ddl"}, {'l', "mods", "ddl"}}};
    t[2184] = {"like", {next, table}};
    t[2183] = t[2179] = t[2180] = {"column_constraint", {next, {'t', "constraint"}}};
    t[2185] = {"default", {next, {'l', "value"}}};
    t[2038] = {"check", {next, {'t', "constraint"}, {'l', "condition"}, {'v', "from"}, {'v', "to"}}};
    t[2039] = t[2040] = {"key", {next, {'l', "columns"}, {'t', "constraint"}}};
    t[2041] = {"foreign_key",
               {next, {'l', "columns"}, {'t', "constraint"}, table, {'l', "refColumns", "long_item"},
                {'l', "actions", "ddl"}}};
    for (int64_t c : {2050, 2264, 2265, 2266, 2267}) t[c] = {"ref_actions", {{'v', "first"}, {'v', "second"}}};
    t[characterT] = t[varcharT] = t[binaryT] = {"type", {{'l', "length"}}};
    t[decimalT] = {"type", {{'l', "precision"}, {'l', "scale"}}};
    // An empty word list is still a known shape: the node prints its name and tag and nothing more
    // is read from it.
    for (int64_t c : {smallintT, integerT, unsignedT, floatT, double_floatT, timestampT, dateT, timeT})
      t[c] = {"type", {}};
    t[1] = {"domain_type", {table}};
    for (int64_t c : {2012, 1100, 1083, 2230}) t[c] = {"drop", {table, {'v', "behaviour"}}};
    t[2229] = t[2231] = {"drop", {{'t', "name"}, {'v', "behaviour"}}};
    t[2025] = {"drop_connection", {{'t', "name"}, {'v', "behaviour"}, {'v', "full"}}};
    t[2253] = t[2254] = {"rename", {table, {'t', "to"}}};
    t[2026] = {"alter_table", {{'l', "table", "ddl"}, {'l', "alteration", "ddl"}, {'v', "start"}}};
    // Under a "ddl" link a first word of 0 means this wrapper, with the table in its third word.
    // ALTER TABLE reaches its table this way.
    t[0] = {"table_wrap", {{'v', "nil"}, table}};
    t[2027] = t[2233] = t[2042] = {"alteration", {{'l', "what", "ddl"}}};
    t[2030] = {"rename_column", {{'t', "from"}, {'t', "to"}}};
    t[2061] = {"drop_constraint", {{'l', "name", "name0"}, {'v', "behaviour"}}};
    t[2234] = {"drop_column", {{'t', "name"}, {'v', "behaviour"}}};
    t[2043] = t[2044] = t[2045] = {"alteration", {{'v', "nil"}}};
    t[2222] = {"enable_constraints", {{'l', "name", "name0"}, {'v', "behaviour"}, {'l', "exceptions"}}};
    t[2226] = {"disable_constraints", {{'l', "name", "name0"}, {'v', "behaviour"}}};
    t[1137] = {"create_matjoin", {table, {'l', "join"}}};
    t[1138] = t[1139] = {"matjoin", {table}};
    t[2150] = {"create_schema", {{'l', "name", "ddl"}, {'l', "elements", "schema_elem"}}};
    t[2237] = {"schema_name", {{'t', "schema"}, {'t', "authid"}}};
    for (int64_t c : {2244, 2245, 2246, 2247, 2248, 2249, 2255})
      t[c] = {"schema_element", {{'v', "start"}, {'v', "end"}, {'v', "kind"}, {'t', "headings"}}};
    t[2508] = {"set_schema", {{'t', "schema"}}};
    t[2213] = {"create_authid",
               {{'l', "authid", "authid"}, {'l', "defaultSchema", "text1"}, {'l', "external", "text1"}}};
    t[2251] = {"alter_authid", {{'t', "authid"}, {'l', "change", "alter_auth"}}};
    t[2024] = {"create_connection",
               {{'t', "name"}, {'t', "for"}, {'t', "database"}, {'l', "authid", "authid"}, {'v', "full"}}};
    t[352] = {"grant", {{'l', "what", "ddl"}, {'l', "to", "authname"}, {'v', "withGrant"}}};
    t[353] = {"revoke", {{'l', "what", "ddl"}, {'l', "from", "authname"}, {'v', "behaviour"}}};
    t[803] = {"grant_option_for", {{'l', "what", "ddl"}}};
    t[1063] = {"privileges", {{'l', "privileges", "ddl"}, {'v', "on"}, {'l', "object", "ddl"}}};
    t[2252] = {"all_privileges", {{'v', "nil"}, {'v', "on"}, {'l', "object", "ddl"}}};
    t[1060] = {"owner", {{'v', "nil"}}};
    t[2238] = {"dba", {{'t', "word"}}};
    t[1061] = {"privilege_list", {{'l', "list", "ddl"}}};
    t[1111] = {"object", {{'l', "item", "tnitem"}}};
    // Privileges come in three sizes: a bare next link, next plus an unused word, and next plus a
    // column list. Putting a code in the wrong group would either hide its columns or read a word
    // that the node does not have.
    for (int64_t c : {285, 283, 273, 406}) t[c] = {"privilege", {next}};
    for (int64_t c : {801, 661, 483, 288}) t[c] = {"privilege", {next, {'v', "nil"}}};
    for (int64_t c : {2216, 2217, 2218, 2219}) t[c] = {"privilege", {next, {'l', "columns", "long_item"}}};
    // These four codes are aggregates when reached through winop. Here they are domain items with
    // a single count link, so the link's forced shape decides the reading.
    t[1121] = t[1102] = t[1103] = t[1104] = {"domain_item", {{'l', "count"}}};
    for (int64_t c : {2091, 2092})
      t[c] = {"routine_head",
              {{'l', "name", "routine_name"}, {'l', "params", "param"}, {'l', "returns", "ddl"}, {'v', "w4"},
               {'v', "w5"}, {'v', "w6"}}};
    const Word label{'t', "label"};
    t[2100] = {"begin", {label, {'v', "atomic"}}};
    for (int64_t c : {2101, 2118, 2116, 2209, 2119}) t[c] = {"marker", {label}};
    // Nodes that consist of a tag alone. 2139 is among them although byTag gives it two links as
    // fetch_first, so it must be found here before that table is tried.
    for (int64_t c : {2102, 2096, 2111, 2114, 2142, 2139}) t[c] = {"marker", {}};
    t[2134] = t[2135] = t[2136] = {"condition_class", {{'v', "nil"}}};
    t[2094] = t[2095] = {"if", {{'l', "condition"}}};
    t[2109] = t[2110] = {"case", {{'l', "value"}}};
    t[2117] = {"for", {{'l', "variable"}, {'l', "query"}, {'t', "cursor"}, label}};
    t[2115] = {"loop", {{'l', "condition"}, label}};
    t[2210] = {"repeat_end", {label, {'l', "condition"}}};
    t[2098] = {"return", {{'l', "value"}}};
    t[2103] = {"assignment", {{'l', "target", "target"}, {'l', "value"}}};
    t[2097] = {"call", {{'l', "name", "routine_name"}, {'l', "arguments", "vlist"}}};
    t[2161] = {"recompile", {{'l', "name", "routine_name"}}};
    t[2121] = t[2122] = t[2211] = {"named", {{'t', "name"}}};
    t[2104] = {"variables", {{'l', "names"}, {'l', "type", "ddl"}, {'l', "default", "ddl"}}};
    t[2123] = {"cursor", {{'t', "name"}, {'v', "hold"}, {'l', "query"}, {'l', "updatability", "updatability"}}};
    t[2120] = {"fetch", {{'t', "cursor"}, {'l', "into"}, {'l', "direction", "ddl"}}};
    t[2129] = {"condition", {{'t', "name"}, {'l', "sqlstate", "ddl"}}};
    t[2130] = {"handler",
               {{'l', "routine", "routine_name"}, {'l', "arguments", "vlist"}, {'t', "type"},
                {'l', "conditions", "ddl"}}};
    t[2131] = {"sqlstates", {{'v', "nil"}, {'l', "list", "sqlstates"}}};
    t[2133] = {"named_condition", {{'v', "nil"}, {'t', "name"}}};
    t[2149] = {"signal", {{'v', "kind"}, {'t', "name"}, {'l', "arguments", "vlist"}}};
    t[2137] = {"diagnostics", {{'l', "items", "diag"}}};
    t[2138] = {"diagnostics_exception", {{'l', "items", "diag"}, {'l', "number"}}};
    t[2080] = {"trigger",
               {{'l', "name", "routine_name"}, {'v', "time"}, {'l', "event", "trig_event"}, table, {'l', "order"},
                {'l', "references", "ddl"}, {'v', "forEachRow"}, {'l', "when", "trig_when"}}};
    for (int64_t c : {2083, 2084, 2085, 2086}) t[c] = {"alias", {next, {'t', "name"}}};
    // With 'V' both states are visible in the dump; a plain 'v' would print nothing for 0.
    t[2202] = {"trigger_state", {{'V', "enabled"}}};
    t[2090] = {"alter_session_set", {{'t', "name"}, {'l', "value", "setting"}}};
    // The remount word may lie beyond the node in a routine's chunk, in which case the limit given
    // to Dumper::tree keeps it from being read.
    t[1072] = {"commit", {{'v', "remount"}}};
    t[1073] = {"rollback", {{'v', "work"}, {'t', "savepoint"}}};
    t[2503] = {"savepoint", {{'t', "name"}}};
    t[2509] = {"transaction_modes", {{'l', "modes", "ddl"}}};
    t[2510] = t[2511] = {"transaction_mode", {next, {'v', "value"}}};
    t[2512] = t[2513] = {"transaction_mode", {next, {'l', "value"}}};
    t[2502] = {"shutdown", {{'V', "mode"}, {'v', "keep"}, {'t', "keepChange"}, {'v', "setCurrent"}}};
    return t;
  }();
  auto it = m.find(tag);
  return it == m.end() ? nullptr : &it->second;
}

// Aggregates and window functions (the operation of a window or aggregate
// wrapper).
inline const Shape* winop(int64_t tag) {
  // Looked up without a fallback: an operation missing here prints as "?" and its code, even when
  // byTag knows the same number. That keeps 1029 a window function under this link and OR
  // elsewhere.
  static const std::map<int64_t, Shape> m = [] {
    std::map<int64_t, Shape> t;
    // 1106 and 1108 are left out of the aggregate range; 1108 is the tag of the wrapper whose
    // rpExpr leads here.
    for (int64_t c = 1102; c <= 1121; ++c)
      if (c != 1106 && c != 1108) t[c] = {"sel_fun", {{'l', "rpExpr"}, {'v', "allDistinct"}}};
    for (int64_t c : {1025, 1026, 1027, 1028, 1029}) t[c] = {"window_fun", {{'v', "nil"}}};
    t[1030] = {"ntile", {{'l', "n"}}};
    t[1039] = t[1040] = {"offset_fun", {{'l', "expr"}, {'l', "offset"}, {'l', "default"}}};
    return t;
  }();
  auto it = m.find(tag);
  return it == m.end() ? nullptr : &it->second;
}

// Walks a tree depth first and numbers nodes in the order they are first met, so the text does not
// depend on addresses. Numbers and text carry over between calls to tree on one object: a second
// tree continues the count and may refer back to the first with @n. The nodes must therefore stay
// in place while the object is in use.
class Dumper {
 public:
  std::string out;

  // A statement chunk's root: its tag is read as a statement node first.
  // Words at or past limit (the chunk's header) are not the node's: a
  // routine's COMMIT is shorter than a statement's.
  void tree(const void* root, bool statement = false, const void* limit = nullptr) {
    // A null limit switches the check in node off. The limit is set anew on each call, so one
    // given for an earlier tree does not linger.
    limit_ = static_cast<const char*>(limit);
    // root must not be null, since resolve reads its first word at once. Links inside the tree
    // need no such care because node drops the zero ones before it recurses.
    node("", root, statement ? "ddl" : nullptr, 0);
  }

 private:
  // Node address to the number printed after '#'. It decides whether a node is printed in full or
  // as a back reference.
  std::map<const void*, int> seen_;
  const char* limit_ = nullptr;

  static std::string text(int64_t w) {
    if (!w) return "-";
    return "\"" + std::string(reinterpret_cast<const char*>(w)) + "\"";
  }
  // Gives name/correlation/schema with "-" for a missing part, so a column A without either reads
  // A/-/-. The flags follow only when set, as a number from 0 to 255. The symbol's own name must
  // be present.
  static std::string symbol(int64_t w) {
    if (!w) return "-";
    const auto* s = reinterpret_cast<const tnode*>(w);
    std::string r = std::string(s->symbol) + "/" + (s->corrname ? s->corrname : "-") + "/" +
                    (s->uSchemaName ? s->uSchemaName : "-");
    if (s->typesymb) r += " flags=" + std::to_string(static_cast<unsigned char>(s->typesymb));
    return r;
  }
  // Prints a constant from its type word n[1] and the data that starts at n[3]. The bits above the
  // low 28 choose the form: 4 and up is a string, 1 and 2 go through ctml2asc, and the rest are
  // integers or raw bytes.
  static std::string constant(const int64_t* n) {
    char buf[128];
    auto t = static_cast<uint64_t>(n[1]);
    std::string r;
    std::snprintf(buf, sizeof buf, "type=0x%08llx", static_cast<unsigned long long>(t));
    r = buf;
    uint64_t cls = t >> 28;
    const auto* value = reinterpret_cast<const unsigned char*>(n + 3);
    if (cls >= 4) {
      // For strings n[3] is a pointer to the bytes rather than the bytes themselves. The length is
      // in the low 28 bits of the type, so 0x40000003 means three bytes; no terminator is looked
      // for, and a zero byte shows as \x00.
      const auto* s = reinterpret_cast<const unsigned char*>(n[3]);
      r += " value=";
      if (!s) return r + "-";
      size_t len = t & 0x0FFFFFFF;
      for (size_t i = 0; i < len; ++i) {
        // Bytes outside printable ASCII are written in hex, which keeps a constant on one line:
        // byte 0x0a becomes \x0a instead of breaking the dump.
        if (s[i] >= 32 && s[i] < 127) {
          r += static_cast<char>(s[i]);
        } else {
          std::snprintf(buf, sizeof buf, "\\x%02x", s[i]);
          r += buf;
        }
      }
      return r;
    }
    if (cls == 1 || cls == 2) {
      char num[96] = {};
      ctml2asc(num, const_cast<unsigned char*>(value), 60, static_cast<int>(t & 0xFF));
      std::string v = num;
      // The leading blanks of the converted number are removed. If the text were all blanks,
      // find_first_not_of would return npos and erase would empty it.
      v.erase(0, v.find_first_not_of(' '));
      return r + " value=" + v;
    }
    // Both integer types are read as a full 64-bit word.
    if (t == static_cast<uint64_t>(smallintT) || t == static_cast<uint64_t>(integerT)) return r + " value=" + std::to_string(n[3]);
    r += " bytes=";
    // Bits 16 to 23 of the type give the byte count, so 0x00040000 prints four bytes as eight hex
    // digits, in memory order.
    for (uint64_t i = 0; i < ((t >> 16) & 0xFF); ++i) {
      std::snprintf(buf, sizeof buf, "%02x", value[i]);
      r += buf;
    }
    return r;
  }

  // Finds the shape for a node, or null if there is none. A forced name is tried first; some of
  // them end the search, while ddl, setting and escape may drop through to the tag table at the
  // end.
  const Shape* resolve(const void* p, const char* forced, int64_t* tag) {
    const auto* n = static_cast<const int64_t*>(p);
    *tag = n[0];
    if (forced) {
      std::string f = forced;
      if (f == "from") {
        *tag = n[4];
        // The tags 129 to 132 index this array, so 131 picks names[2], subq_table. The range test
        // comes first because any other value would index outside the array.
        static const char* names[] = {"table_name", "joined_table", "subq_table", "remote_table"};
        return *tag >= 129 && *tag <= 132 ? byName(names[*tag - 129]) : nullptr;
      }
      if (f == "winop") return winop(n[0]);
      if (f == "ddl") {
        // A tag that is no statement node falls through to byTag, so a query or expression under a
        // "ddl" link still gets its normal shape.
        if (const Shape* d = ddl(n[0])) return d;
      } else if (f == "authname") {
        // The public node has no name word in its shape, so nothing after its next link is read.
        static const Shape pub{"public", {{'l', "next", "authname"}}},
            user{"user", {{'l', "next", "authname"}, {'t', "name"}}};
        return n[0] == 1065 ? &pub : &user;
      } else if (f == "updatability") {
        static const Shape readOnly{"read_only", {{'v', "nil"}}}, update{"for_update", {{'v', "nil"}, {'l', "columns"}}};
        return n[0] == 2215 ? &readOnly : &update;
      } else if (f == "setting") {
        // Anything but a constant is read as an authid. A constant drops through, and node prints
        // it before it looks at the shape.
        if (n[0] != semTAG_PCON) return byName("authid");
      } else
      if (f == "escape") {
        static const Shape host{"escape_host", {{'l', "hostvar"}}}, str{"escape_string", {{'t', "text"}}};
        if (n[0] == semTAG_HOSTVAR) return &host;
        if (n[0] == 305) return &str;
      } else {
        return byName(f);
      }
    }
    auto it = byTag().find(n[0]);
    return it == byTag().end() ? nullptr : &it->second;
  }

  // The caller has already written the indent and link name; this finishes that line and then
  // writes the children below it. indent is the depth of the node's own line, and children get two
  // more blanks.
  void node(const std::string& indent, const void* p, const char* forced, int64_t queryTag) {
    (void)queryTag;
    auto found = seen_.find(p);
    if (found != seen_.end()) {
      out += "@" + std::to_string(found->second) + "\n";
      return;
    }
    int id = static_cast<int>(seen_.size()) + 1;
    // Recorded before the children are visited, so a link back to a node still being printed ends
    // as @n instead of recursing forever.
    seen_[p] = id;
    const auto* n = static_cast<const int64_t*>(p);
    int64_t tag;
    const Shape* s = resolve(p, forced, &tag);
    out += "#" + std::to_string(id) + " ";
    // The constant test applies only where the first word can be a tag. Under other forced shapes
    // that word may be a pointer or another value, and a chance match must not turn the node into
    // a constant.
    if (n[0] == semTAG_PCON && (!forced || std::strcmp(forced, "escape") == 0 || std::strcmp(forced, "setting") == 0 ||
                         std::strcmp(forced, "ddl") == 0)) {
      out += "const " + constant(n) + "\n";
      return;
    }
    // With no shape the node's size and links are unknown, so only its first word is shown and the
    // walk stops here.
    if (!s) {
      out += "?" + std::to_string(n[0]) + "\n";
      return;
    }
    out += std::string(s->name) + (s->tagged ? " " + std::to_string(n[0]) : "");
    const int64_t* w = s->tagged ? n + 1 : n;
    // Links are kept back until all the plain words are out, because a child printed at once would
    // split its parent's line.
    std::vector<std::pair<const Word*, int64_t>> links;
    for (size_t i = 0; i < s->words.size(); ++i) {
      // Tested before the word is loaded, so nothing at or past the limit is touched. Links found
      // earlier in the node are still followed, and the same limit holds for the nodes below.
      if (limit_ && reinterpret_cast<const char*>(w + i) >= limit_) break;
      const Word& word = s->words[i];
      int64_t v = w[i];
      char kind = word.kind;
      bool dml = n[0] == semTAG_INSERT || n[0] == semTAG_UPDATE || n[0] == semTAG_DELETE ||
                 n[0] == semTAG_INSERT_SELECT || n[0] == semTAG_SELECT_INTO;
      // Both rewrites depend on n[0] being a real tag, which holds because 'p' and 'i' appear only
      // in the tagged query shape. Reading a number as text would dereference it, so a new
      // statement tag with a text in this word has to join the test above.
      if (kind == 'p') kind = dml ? 't' : 'v';
      if (kind == 'i') kind = n[0] == semTAG_QUERY || n[0] == semTAG_NESTED_QUERY ? 'v' : 'l';
      switch (kind) {
        case 'V':  // shown also when 0
          out += " " + std::string(word.name) + "=" + std::to_string(v);
          break;
        case 'v':
          if (v) out += " " + std::string(word.name) + "=" + std::to_string(v);
          break;
        case 't':
          if (v) out += " " + std::string(word.name) + "=" + text(v);
          break;
        case 's':
          out += " " + std::string(word.name) + "=" + symbol(v);
          break;
        // Links end up here, and so would any letter the switch does not know, which would then be
        // followed as a pointer. A zero link leaves no trace in the dump.
        default:
          if (v) links.emplace_back(&word, v);
      }
    }
    out += "\n";
    // Children come in word order, each on a line that starts with its link name. The link's
    // forced shape goes along, since the child's own first word may not identify it.
    for (auto& [word, v] : links) {
      out += indent + "  " + word->name + ": ";
      node(indent + "  ", reinterpret_cast<const void*>(v), word->shape, n[0]);
    }
  }
};

}  // namespace treedump
