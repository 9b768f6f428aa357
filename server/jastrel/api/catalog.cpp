// The catalog function (command 59): a driver's catalog question turned into
// one SELECT over the catalog views, run as a statement of the session.
// Every string of the request reaches the text as one literal with its
// quotes doubled, so a name can never change what the statement selects.
//
// Each statement is one template: "$" stands for the views schema, "@1" to
// "@6" for the condition suffix of string 1 to 6 and "&" for a text the
// function adds (a type list, a closing clause). A template is split once
// per schema, so a request only appends its pieces.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

// apiCmdCatalog casts the request's data block straight to CatalogInfo, so these offsets are part
// of the protocol with the client. The padding at 20 puts the six string pointers on an 8-byte
// boundary, from 24 to 64, which makes 72 bytes in all. Moving or resizing a member stops the
// build here instead of misreading requests.
static_assert(offsetof(CatalogInfo, Function) == 0 && offsetof(CatalogInfo, bMetadata) == 4 &&
              offsetof(CatalogInfo, iParam1) == 8 && offsetof(CatalogInfo, iParam2) == 12 &&
              offsetof(CatalogInfo, iParam3) == 16 && offsetof(CatalogInfo, Padding) == 20 &&
              offsetof(CatalogInfo, szParam1) == 24 && offsetof(CatalogInfo, szParam6) == 64 &&
              sizeof(CatalogInfo) == 72);

namespace {

// The most characters read from any one string. What follows is dropped without an error, so a
// name of 200 characters is compared by its first 128.
constexpr size_t kParamMax = 128;

// Typed nulls (the dialect reads a bare NULL operand as a column name): the
// result column keeps a type a driver can bind.
#define NULL_TEXT "CASE WHEN 1=0 THEN ' ' END"
#define NULL_INT "CASE WHEN 1=0 THEN 0 END"
// A stored rule letter other than R, D, C or N gives null, not an error.
#define RULE(c) "CASE " c " WHEN 'R' THEN 1 WHEN 'D' THEN 4 WHEN 'C' THEN 0 WHEN 'N' THEN 2 ELSE NULL END"
#define TYPE_TEXT \
  "CASE T.type WHEN 'S' THEN 'SYSTEM TABLE' WHEN 'B' THEN 'TABLE' WHEN 'R' THEN 'VIEW' WHEN 'U' THEN 'VIEW' " \
  "ELSE 'UNKNOWN' END"
// tables() uses this list twice, once to show these views and once to hide them. Keeping one list
// makes the two conditions exact opposites.
#define VIEW_NAMES                                                                                        \
  "('AUTHORIZATIONS','COLPRIVS','COLUMNS','CONSTRAINTS','CONSTRAINTCOLS','DATATYPES','DOMAINPRIVS','DOMAINS'," \
  "'FOREIGNKEYS','SCHEMAPRIVS','SCHEMAS','TABLES','TABPRIVS','VIEWTEXT')"
// The type of the column's constraint of kind k as alias a (a left join:
// null for a column without one).
#define CONSTRAINT_JOIN(k, a)                                                                                   \
  " LEFT JOIN (SELECT K.tableid, K.colno, N.type FROM $.constraintcols K, $.constraints N WHERE K.constraintid " \
  "= N.constraintid AND N.type = '" k "') " a " ON " a ".tableid = C.tableid AND " a ".colno = C.colno"

// No template contains "@1". The first string therefore never narrows a result; it matters only to
// the check of exact requests in suffixes() and as the type name in typeInfo().
constexpr const char kColumnPrivileges[] =
    "SELECT S.name TABLE_SCHEM, T.name TABLE_NAME, C.name COLUMN_NAME, A.name GRANTEE, P.privilege PRIVILEGE, "
    "P.grantable IS_GRANTABLE FROM $.colprivs P, $.schemas S, $.tables T, $.columns C, $.authorizations A "
    "WHERE P.tableid = T.tableid AND T.schemaid = S.schemaid AND C.tableid = P.tableid AND C.colno = P.colno "
    "AND A.authid = P.grantee AND S.name @2 AND T.name @3 AND C.name @4 AND P.privilege IN ('S','I','U','R') "
    "ORDER BY 1, 2, 3";

// The left join keeps a column that has no NN constraint and gives it a null NULLABLE. ORDER BY
// goes by position, and 9 is ORDINAL_POSITION, so adding a result column before it means
// renumbering the sort.
constexpr const char kColumns[] =
    "SELECT S.name TABLE_SCHEM, T.name TABLE_NAME, C.name COLUMN_NAME, C.datatype DATA_TYPE, "
    "C.length COLUMN_SIZE, C.scale DECIMAL_DIGITS, NN.type NULLABLE, C.remarks REMARKS, "
    "C.colno ORDINAL_POSITION, D.type TYPE_NAME FROM $.schemas S JOIN $.tables T ON S.schemaid = T.schemaid "
    "JOIN $.columns C ON T.tableid = C.tableid" CONSTRAINT_JOIN("NN", "NN") " JOIN $.datatypes D ON D.datatype = "
    "C.datatype WHERE S.name @2 AND T.name @3 AND C.name @4 ORDER BY 1, 2, 9";

// It ends in an open WHERE, and each user appends its own conditions. Both statements thus return
// the same columns, and a driver can bind the empty answer just like the full one.
#define FOREIGN_KEYS_HEAD                                                                                    \
  "SELECT 'A' PKTABLE_CAT, PS.name PKTABLE_SCHEM, PT.name PKTABLE_NAME, PC.name PKCOLUMN_NAME, "             \
  "'A' FKTABLE_CAT, FS.name FKTABLE_SCHEM, FT.name FKTABLE_NAME, FC.name FKCOLUMN_NAME, FK.keyseq KEY_SEQ, " \
  RULE("F.onupdate") " UPDATE_RULE, " RULE("F.ondelete") " DELETE_RULE, FN.name FK_NAME, PN.name PK_NAME, "  \
  "7 DEFERRABILITY FROM $.constraints FN, $.constraintcols FK, $.tables FT, $.schemas FS, $.columns FC, "    \
  "$.foreignkeys F, $.constraints PN, $.constraintcols PK, $.tables PT, $.schemas PS, $.columns PC WHERE "
// "PK.keyseq = FK.keyseq" pairs each referencing column with its counterpart; without it a key of
// two columns would give four rows instead of two. Strings 2 and 3 select the referenced table,
// strings 5 and 6 the referencing one.
constexpr const char kForeignKeys[] = FOREIGN_KEYS_HEAD
    "FN.type = 'FK' AND FN.enabled = 'Y' AND FK.constraintid = FN.constraintid AND FT.tableid = FN.tableid "
    "AND FS.schemaid = FT.schemaid AND FC.tableid = FT.tableid AND FC.colno = FK.colno "
    "AND F.constraintid = FN.constraintid AND PN.constraintid = F.refconstraintid "
    "AND PK.constraintid = PN.constraintid AND PK.keyseq = FK.keyseq AND PT.tableid = PN.tableid "
    "AND PS.schemaid = PT.schemaid AND PC.tableid = PT.tableid AND PC.colno = PK.colno AND PS.name @2 "
    "AND PT.name @3 AND FS.name @5 AND FT.name @6 ORDER BY 1, 2, 3, 4, 5, 6";
// Foreign keys are listed for administrators only.
constexpr const char kNoForeignKeys[] = FOREIGN_KEYS_HEAD "1=0 ORDER BY 1, 2, 3, 4, 5, 6";

constexpr const char kPrimaryKeys[] =
    "SELECT 'A' TABLE_CAT, S.name TABLE_SCHEM, T.name TABLE_NAME, C.name COLUMN_NAME, K.keyseq KEY_SEQ, "
    "N.name PK_NAME FROM $.constraints N, $.constraintcols K, $.tables T, $.schemas S, $.columns C "
    "WHERE N.type = 'PK' AND K.constraintid = N.constraintid AND T.tableid = N.tableid "
    "AND S.schemaid = T.schemaid AND C.tableid = T.tableid AND C.colno = K.colno AND S.name @2 AND T.name @3 "
    "AND C.name @4 ORDER BY 1, 2, 3, 4, 5";

// The "&" follows "@3" without a space, so the added text must begin with one, and it may refer to
// the alias CN. A column without a UK constraint has a null CN.type, which falls into the ELSE
// branch and counts as not unique.
constexpr const char kStatistics[] =
    "SELECT 'A' TABLE_CAT, S.name TABLE_SCHEM, T.name TABLE_NAME, "
    "CASE WHEN CN.type = 'UK' THEN 0 ELSE 1 END NON_UNIQUE, " NULL_TEXT " INDEX_QUALIFIER, C.name INDEX_NAME, "
    "3 TYPE, C.colno ORDINAL_POSITION2, C.name COLUMN_NAME, " NULL_TEXT " ASC_OR_DESC, " NULL_INT
    " CARDINALITY, " NULL_INT " PAGES, " NULL_TEXT " FILTER_CONDITION FROM $.schemas S JOIN $.tables T ON "
    "S.schemaid = T.schemaid JOIN $.columns C ON T.tableid = C.tableid" CONSTRAINT_JOIN("UK", "CN")
    " WHERE C.datatype <> 23 AND S.name @2 AND T.name @3& ORDER BY 1, 2, 3";

// The condition 1=0 makes this statement and the next one return no rows while still delivering
// column names and types. Neither has a slot, so the request's strings cannot change their text.
constexpr const char kProcedures[] =
    "SELECT 'A' PROCEDURE_CAT, S.name PROCEDURE_SCHEM, T.name PROCEDURE_NAME, " NULL_INT " NUM_INPUT_PARAMS, " NULL_INT
    " NUM_OUTPUT_PARAMS, " NULL_INT " NUM_RESULT_SETS, T.remarks REMARKS, 0 PROCEDURE_TYPE FROM $.schemas S, "
    "$.tables T WHERE S.schemaid = T.schemaid AND 1=0 ORDER BY 1, 2, 3";

constexpr const char kProcedureColumns[] =
    "SELECT 'A' PROCEDURE_CAT, S.name PROCEDURE_SCHEM, T.name PROCEDURE_NAME, C.name COLUMN_NAME, 0 COLUMN_TYPE, "
    "0 DATA_TYPE, D.type TYPE_NAME, C.length COLUMN_SIZE, C.length BUFFER_LENGTH, C.scale DECIMAL_DIGITS, " NULL_INT
    " NUM_PREC_RADIX, 2 NULLABLE, C.remarks REMARKS, " NULL_TEXT " COLUMN_DEF, 0 SQL_DATA_TYPE, " NULL_INT
    " SQL_DATETIME_SUB, " NULL_INT " CHAR_OCTET_LENGTH, 1 ORDINAL_POSITION, " NULL_TEXT
    " IS_NULLABLE FROM $.schemas S, $.tables T, $.columns C, $.datatypes D WHERE S.schemaid = T.schemaid "
    "AND T.tableid = C.tableid AND D.datatype = C.datatype AND 1=0 ORDER BY 1, 2, 3, 4";

constexpr const char kTablePrivileges[] =
    "SELECT S.name TABLE_SCHEM, T.name TABLE_NAME, A.name GRANTEE, P.privilege PRIVILEGE, "
    "P.grantable IS_GRANTABLE FROM $.tabprivs P, $.schemas S, $.tables T, $.authorizations A "
    "WHERE P.tableid = T.tableid AND T.schemaid = S.schemaid AND A.authid = P.grantee AND S.name @2 "
    "AND T.name @3 AND P.privilege IN ('S','I','U','D','R') ORDER BY 1, 2, 4";

// The FROM clause yields one row per table, and DISTINCT folds these into a single row because
// every column is constant.
constexpr const char kCatalogs[] =
    "SELECT DISTINCT 'A' TABLE_CAT, " NULL_TEXT " TABLE_SCHEM, " NULL_TEXT " TABLE_NAME, " NULL_TEXT
    " TABLE_TYPE, " NULL_TEXT " REMARKS FROM $.tables T ORDER BY 1";
constexpr const char kSchemas[] = "SELECT " NULL_TEXT " TABLE_CAT, S.name TABLE_SCHEM, " NULL_TEXT
                                  " TABLE_NAME, " NULL_TEXT " TABLE_TYPE, " NULL_TEXT
                                  " REMARKS FROM $.schemas S ORDER BY 2";
constexpr const char kTableTypes[] = "SELECT " NULL_TEXT " TABLE_CAT, " NULL_TEXT
                                     " TABLE_SCHEM, T.name TABLE_NAME, " TYPE_TEXT " TABLE_TYPE, " NULL_TEXT
                                     " REMARKS FROM $.tables T ORDER BY 3";
// "&": the type list and, for users other than administrators, the views
// of PUBLIC shown or hidden.
constexpr const char kTables[] =
    "SELECT 'A' TABLE_CAT, S.name TABLE_SCHEM, T.name TABLE_NAME, " TYPE_TEXT " TABLE_TYPE, T.remarks REMARKS "
    "FROM $.schemas S, $.tables T WHERE S.schemaid = T.schemaid AND S.name @2 AND T.name @3 AND (T.type & "
    "ORDER BY 1, 2, 3, 4";

// The added text stands directly before ORDER BY, so it must end in a space. When it is empty, all
// types are listed.
constexpr const char kTypeInfo[] = "SELECT DISTINCT D.datatype, D.type FROM $.datatypes D &ORDER BY 2";

constexpr const char kKeyColumns[] =
    "SELECT C.name COLUMN_NAME, D.type TYPE_NAME, C.datatype DATA_TYPE, C.length COLUMN_SIZE, "
    "C.scale DECIMAL_DIGITS FROM $.constraints N, $.constraintcols K, $.columns C, $.tables T, $.schemas S, "
    "$.datatypes D WHERE N.type IN ('PK','UK') AND K.constraintid = N.constraintid AND C.tableid = K.tableid "
    "AND C.colno = K.colno AND T.tableid = N.tableid AND S.schemaid = T.schemaid AND D.datatype = C.datatype "
    "AND S.name @2 AND T.name @3 ORDER BY 2";

// A template split for one views schema: the text with the schema put in,
// and where each suffix (0 to 5) or the added text (6) goes.
struct Split {
  // The template without its markers, with the schema name already in place of each "$".
  std::string text;
  // Offsets into text in ascending order. expand() copies the stretch between one slot and the
  // next and relies on that order.
  std::vector<std::pair<size_t, int>> slots;
};
struct Compiled {
  Split views[2];  // "public", "system"
};

// Splits a template for both schemas. For example "S.name @2 AND" becomes the text "S.name  AND"
// with the slot (7, 1): offset 7, second string. An "@" not followed by 1 to 6 is copied as it is,
// but "$" and "&" are always markers and cannot appear literally in a template. Callers keep the
// result in a function-local static, so each template is split at its first use only.
Compiled compile(const char* tmpl) {
  Compiled c;
  const char* const schema[2] = {"public", "system"};
  for (int v = 0; v < 2; v++) {
    Split& s = c.views[v];
    for (const char* p = tmpl; *p; p++) {
      if (*p == '$') {
        s.text += schema[v];
      } else if (*p == '@' && p[1] >= '1' && p[1] <= '6') {
        s.slots.emplace_back(s.text.size(), p[1] - '1');
        p++;
      } else if (*p == '&') {
        s.slots.emplace_back(s.text.size(), 6);
      } else {
        s.text += *p;
      }
    }
  }
  return c;
}

// Folds ASCII letters only, whatever the locale; bytes of multibyte characters pass unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Appends the condition suffix of string in (null counts as empty); false,
// with nothing appended, for an empty exact name.
bool appendSuffix(std::string* out, const char* in, bool exact) {
  const char* text = in ? in : "";
  size_t n = 0;
  bool wild = false;
  // Stops at the terminator or at kParamMax and notes on the way whether a wildcard occurs among
  // the characters that will be used.
  for (; n < kParamMax && text[n]; n++) wild |= text[n] == '%' || text[n] == '_';
  if (!n) {
    if (exact) return false;
    // In pattern mode a missing string puts no restriction on the name.
    out->append("LIKE '%'");
    return true;
  }
  // In exact mode "%" and "_" are ordinary characters. A pattern without wildcards becomes a plain
  // equality too.
  const bool like = !exact && wild;
  // Room for every character doubled, then cut to what was written.
  const size_t at = out->size();
  // The 20 extra bytes cover the longest opening (6) plus the longest closing (12). begin may be
  // taken only after the resize, which can move the buffer.
  out->resize(at + 2 * n + 20);
  char* const begin = out->data() + at;
  char* d = begin;
  if (like) {
    memcpy(d, "LIKE '", 6);
    d += 6;
  } else {
    memcpy(d, "= '", 3);
    d += 3;
  }
  for (size_t i = 0; i < n; i++) {
    // Patterns are folded to upper case and exact names keep theirs. So the pattern ab_ gives LIKE
    // 'AB_' ESCAPE '\', and the exact name o'x gives = 'o''x'.
    const char c = exact ? text[i] : upper(text[i]);
    *d++ = c;
    if (c == '\'') *d++ = '\'';
  }
  // A lone wildcard matches as it is; any other takes the escape clause.
  if (like && n > 1) {
    // With the escape clause a driver can ask for a literal wildcard: T\_X matches only the name
    // T_X. The underscore still counts as a wildcard in the scan above, which is what leads to the
    // LIKE form here.
    memcpy(d, "' ESCAPE '\\'", 12);
    d += 12;
  } else {
    *d++ = '\'';
  }
  out->resize(at + static_cast<size_t>(d - begin));
  return true;
}

// One request's values for the slots. The strings are pointers into the caller's CatalogInfo and
// are not copied, so that must outlive the call to expand(). A string left null reads as "no
// restriction" as long as exact is false.
struct Request {
  const char* s[6] = {};
  bool exact = false;
  int view = 0;  // 1: system
  std::string* out = nullptr;
};

// Builds the statement in *r.out, replacing what was there. added goes in verbatim, without
// quoting, so callers may build it only from constants and numbers and never from a string of the
// request. The result of appendSuffix is not looked at here: suffixes() must already have refused
// an exact request with an empty name, or a condition would be left without its operand.
void expand(const Compiled& c, const Request& r, const std::string& added = std::string()) {
  const Split& s = c.views[r.view];
  std::string& out = *r.out;
  out.clear();
  out.reserve(s.text.size() + 256 + added.size());
  size_t at = 0;
  for (const auto& [offset, slot] : s.slots) {
    out.append(s.text.data() + at, offset - at);
    at = offset;
    if (slot == 6)
      out += added;
    else
      appendSuffix(&out, r.s[slot], r.exact);
  }
  // The rest after the last slot, or the whole text for a template without slots.
  out.append(s.text.data() + at, s.text.size() - at);
}

// In exact mode every string of the first count must be given.
bool suffixes(const CatalogInfo& info, int count, Request* r) {
  // Fills the request's strings and mode. In exact mode even a string the template does not use
  // must be present: with a count of 6, a primary key request lacking its sixth string is refused.
  // After false the request is only partly filled and must not be expanded.
  const char* const p[6] = {info.szParam1, info.szParam2, info.szParam3, info.szParam4, info.szParam5, info.szParam6};
  r->exact = info.bMetadata == 1;
  for (int k = 0; k < count; k++) {
    r->s[k] = p[k];
    if (r->exact && (!p[k] || !*p[k])) return false;
  }
  return true;
}

// The values 1, 2 and 3 of iParam1 select fixed lists and need no strings, so they are answered
// before the check. Any other value is a set of type bits for CorvaneTableTypes.
int64_t tables(const CatalogInfo& info, Request* r, bool dba) {
  switch (info.iParam1) {
    case 1: {
      static const Compiled c = compile(kCatalogs);
      expand(c, *r);
      return 0;
    }
    case 3: {
      static const Compiled c = compile(kSchemas);
      expand(c, *r);
      return 0;
    }
    case 2: {
      static const Compiled c = compile(kTableTypes);
      expand(c, *r);
      return 0;
    }
    default:
      break;
  }
  if (!suffixes(info, 3, r)) return -267;
  std::string added;
  CorvaneTableTypes(&added, info.iParam1);
  // The template has opened a bracket before T.type, and each branch must close it. It also keeps
  // the OR below from escaping the schema and table conditions. For bits 0x30 and an ordinary user
  // the condition reads (T.type IN ('B','S') OR (S.name = 'PUBLIC' AND T.name in (...))).
  if (!dba && (info.iParam1 & 0x20)) {
    // The views of PUBLIC count as system tables, within what the schema
    // and table conditions select.
    added += " OR (S.name = 'PUBLIC' AND T.name in " VIEW_NAMES "))\n";
  } else {
    added += ")";
    // An ordinary user who did not ask for system tables does not see these views, even when views
    // are requested. Administrators get neither condition.
    if (!dba) added += " AND (S.name != 'PUBLIC' OR T.name NOT in " VIEW_NAMES ")\n";
  }
  static const Compiled c = compile(kTables);
  expand(c, *r, added);
  return 0;
}

struct TypeName {
  const char* name;
  int64_t type;
};
// Several spellings share one number. The whole name must match apart from case, so "integer" is
// found but "CHAR(10)" is not.
constexpr TypeName kTypeNames[] = {
    {"CHAR", 6},       {"CHARACTER", 6},   {"VARCHAR", 9},  {"CHARACTER VARYING", 9},
    {"VARBINARY", 23}, {"BINARY VARYING", 23}, {"LONGVARBINARY", 24}, {"BLOB", 24},
    {"DECIMAL", 8},    {"BIGINT", 21},     {"UNSIGNED", 21}, {"INT", 2},
    {"INTEGER", 2},    {"SMALLINT", 1},    {"DOUBLE", 3},   {"DOUBLE PRECISION", 3},
    {"FLOAT", 3},      {"REAL", 15},       {"DATE", 4},     {"TIME", 7},
    {"TIMESTAMP", 11}};
// The numbers a request may give instead of a name; -1 asks for all types.
constexpr int64_t kTypeNumbers[] = {1, 2, 3, 4, 6, 7, 8, 9, 11, 15, 21, 23, 24, -1};

bool sameFolded(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (upper(*a) != upper(*b)) return false;
  // Both strings must end together, otherwise CHAR would match CHARACTER.
  return !*a && !*b;
}

// A given name takes precedence: when it is unknown the request fails, and iParam1 is not tried
// instead. "integer" leads to "WHERE D.datatype = 2 ", while the number -1 leads to no condition
// at all.
int64_t typeInfo(const CatalogInfo& info, const Request& r) {
  int64_t type = 0;
  bool found = false;
  const char* name = info.szParam1;
  if (name && *name) {
    for (const TypeName& t : kTypeNames)
      if (sameFolded(name, t.name)) {
        type = t.type;
        found = true;
      }
  } else {
    for (int64_t t : kTypeNumbers)
      if (t == info.iParam1) {
        type = t;
        found = true;
      }
  }
  if (!found) return -267;
  static const Compiled c = compile(kTypeInfo);
  expand(c, r, type == -1 ? std::string() : "WHERE D.datatype = " + std::to_string(type) + " ");
  return 0;
}

int64_t plain(const Compiled& c, const Request& r) {
  expand(c, r);
  return 0;
}

}  // namespace

// The same suffix rules as in the statements, for a single string. On false, szOut is left empty.
bool CorvanePattern(std::string* szOut, const char* szIn, int32_t bMetadata) {
  szOut->clear();
  return appendSuffix(szOut, szIn, bMetadata == 1);
}

// Turns type bits into an IN list: 0x60 gives IN ('S','R','U'). The value 2 stands for all bits
// from 0x10 to 0x400, and a value with none of these bits set means base tables only.
void CorvaneTableTypes(std::string* szTypes, int32_t iTypes) {
  uint32_t mask = iTypes == 2 ? 0x7F0u : static_cast<uint32_t>(iTypes);
  if (!(mask & 0x7F0u)) mask = 0x10;
  std::string list;
  if (mask & 0x10) list += "'B'";
  if (mask & 0x20) list += list.empty() ? "'S'" : ",'S'";
  if (mask & 0x40) list += list.empty() ? "'R','U'" : ",'R','U'";
  // Reached when only bits from 0x80 to 0x400 are set. An IN list may not be empty, so a
  // placeholder keeps the statement valid.
  if (list.empty()) list = "'x'";
  *szTypes = "IN (" + list + ")";
}

// Only chooses and fills the template; nothing is executed. *error is set before the checks and is
// still set after success, so callers must go by the return value.
int64_t CorvaneCatalogText(const CatalogInfo* info, bool dba, std::string* out, const char** error) {
  Request r;
  r.view = dba ? 1 : 0;
  r.out = out;
  *error = "missing catalog parameter";
  const int32_t fn = info->Function;
  // Functions 9 and 10 are left out because they check for themselves: 9 needs three strings at
  // most, and 10 can work from a number alone. For the others this check comes first, so an
  // unknown function in exact mode may be reported as a missing parameter.
  if (fn != 9 && fn != 10 && !suffixes(*info, 6, &r)) return -267;
  switch (fn) {
    case 1: {
      static const Compiled c = compile(kColumnPrivileges);
      return plain(c, r);
    }
    case 2: {
      static const Compiled c = compile(kColumns);
      return plain(c, r);
    }
    case 3: {
      static const Compiled all = compile(kForeignKeys), none = compile(kNoForeignKeys);
      return plain(dba ? all : none, r);
    }
    case 4: {
      static const Compiled c = compile(kPrimaryKeys);
      return plain(c, r);
    }
    case 5: {
      static const Compiled c = compile(kStatistics);
      // The test of iParam3 comes first: 0 gives an empty result whatever iParam1 says. Otherwise
      // iParam1 equal to 1 keeps the unique columns only.
      expand(c, r, info->iParam3 == 0 ? " AND 1=0" : info->iParam1 == 1 ? " AND CN.Type='UK'" : "");
      return 0;
    }
    case 6: {
      static const Compiled c = compile(kProcedures);
      return plain(c, r);
    }
    case 7: {
      static const Compiled c = compile(kProcedureColumns);
      return plain(c, r);
    }
    case 8: {
      static const Compiled c = compile(kTablePrivileges);
      return plain(c, r);
    }
    case 9:
      return tables(*info, &r, dba);
    case 10:
      *error = "unknown data type";
      return typeInfo(*info, r);
    case 11: {
      static const Compiled c = compile(kKeyColumns);
      return plain(c, r);
    }
    default:
      *error = "unknown catalog function";
      return -267;
  }
}

int64_t CorvaneCatalog(envblock* envptr, const CatalogInfo* pCatalogInfo) {
  std::string sql;
  const char* error = nullptr;
  // The session's sysman flag decides both the views schema and which variant of the foreign key
  // and table lists is used.
  if (CorvaneCatalogText(pCatalogInfo, envptr->sysman != 0, &sql, &error) < 0) {
    excRaiseState(envptr, SQLSTATE_SYNTAX_OR_ACCESS, -267, error);
  }
  return CmdExec(envptr, sql.c_str());
}

int64_t apiCmdCatalog(envblock* env, int64_t, int64_t, QueryValues* q) {
  // The size is checked before the cast, so a short block is never read as a CatalogInfo. A longer
  // one is accepted and its tail ignored.
  if (!q->pvData1 || q->iData1Size < static_cast<int32_t>(sizeof(CatalogInfo))) return -16;
  return CorvaneCatalog(env, static_cast<const CatalogInfo*>(q->pvData1));
}
