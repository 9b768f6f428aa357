// Catalog queries as SQL over the server's own catalog tables: the argument
// forms (exact names, patterns, identifiers), the table-type lists and the
// text of each catalog function. Every argument becomes one quoted literal
// (its quotes doubled), so no argument can add SQL of its own.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/session/clisession.h"

namespace {

// CliCatalogPattern cuts an argument to this many bytes, which keeps the finished comparison
// inside the 320 bytes that finish writes.
constexpr int32_t kArgumentLimit = 128;

// Changes ASCII letters only and depends on no locale, so the bytes of multi-byte characters pass
// through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends `text` to a literal being written: its single quotes doubled.
void literalPart(std::string* out, const std::string& text) {
  for (char c : text) {
    *out += c;
    // O'HARA goes out as O''HARA. The caller writes the enclosing quotes itself, so this must be
    // given the bare text, and only once.
    if (c == '\'') *out += '\'';
  }
}

// Each `out` passed here must hold 320 bytes. The longest comparison fits: 128 quotes double to
// 256, and LIKE, the enclosing quotes and the ESCAPE clause add 19 more. Raising kArgumentLimit
// means raising this size and the callers' buffers too, or the closing quote could be cut off.
void finish(char* out, const std::string& text) { std::snprintf(out, 320, "%s", text.c_str()); }

// Names that the table list (function 9) hides in schema SYSTEM from a session that is not an
// administrator's.
const char* kSystemTables =
    "'AUTHORIZATIONS','BLOBS','CATALOGQEPS','CHECKTEXT','COLPRIVS','COLUMNS','CONNECTIONS','CONSTRAINTCOLS',"
    "'CONSTRAINTS','DATABASES','DATATYPES','DBAPRIVS','DEFAULTS','DOMAINPRIVS','DOMAINS','ERRORS','FOREIGNKEYS',"
    "'FUNCTIONS','PLUGINPARAMS','PLUGINS','QEPDEPS','QEPS','QEPTEXT','REMOTETABS','ROUTDEPS','ROUTINEPARMS',"
    "'ROUTINEPRIVS','ROUTINES','ROUTINESTMTS','SCHEMAPRIVS','SCHEMAS','TABLES','TABPRIVS','VIEWCOLS','VIEWDEPS',"
    "'VIEWSEM','VIEWTEXT'";

// Joins the type data kept in the mivo_cat tables under the alias CAT, one row per schema, table
// and column name. The ON clause is left to the caller. Function 11 strips the leading LEFT JOIN
// to use the rest as a plain FROM item, so the text has to keep starting with exactly those words.
const char* kOverlayColumns =
    "LEFT JOIN (SELECT CC.schemaname AS SchemaName, CC.tablename AS TableName, CC.columnname AS ColumnName, "
    "CD.Datatype AS Datatype, CD.Prec AS Prec, CD.Scale AS Scale, CT.name AS dt_name FROM public.mivo_cat_column CC "
    "INNER JOIN public.mivo_cat_domain CD ON CC.domid = CD.domid INNER JOIN public.mivo_cat_datatype CT ON "
    "CD.datatype = CT.datatype ) CAT";

// Builds a column that is NULL in each row but still has a type: the branch never taken lends the
// type of `value`, so '' gives a character column and 1 a numeric one.
std::string nullOf(const char* value, const char* alias) {
  return std::string("CASE WHEN 1=0 THEN ") + value + " ELSE NULL END AS " + alias;
}

// The comparisons of one call, refused arguments noted.
struct Arguments {
  // The comparisons go straight into string expressions, where an error code could not be
  // returned. A refusal is therefore remembered in `refused`, and CliCatalogText looks at it once,
  // after the text is built.
  const CliCatalogInfo* info;
  bool refused = false;
  std::string compare(int index, bool pattern) {
    char out[320];
    // A null return means a null argument where an exact identifier is required. The empty string
    // handed back leaves the query incomplete, which does no harm because a refused query is
    // cleared and not sent.
    if (!CliCatalogPattern(out, info->szParam[index], info->bMetadata, pattern)) {
      refused = true;
      return "";
    }
    return out;
  }
};

// The type numbers function 10 accepts. -1 is among them and stands for no filter, so all types
// are listed.
bool knownType(int32_t type) {
  static const int32_t types[] = {-1, 0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 15, 21, 23, 24, 25, 26, 32};
  for (int32_t t : types)
    if (t == type) return true;
  return false;
}

}  // namespace

// The range test comes before the lookup, so 0, 12 or a negative number gives UNKNOWN without
// reading outside the twelve names.
const char* CliCatalogName(int32_t function) {
  static const char* names[] = {"UNKNOWN",   "COLUMNPRIVILEGES", "COLUMNS",        "FOREIGNKEYS",
                                "UNKNOWN",   "INDEXES",          "PROCEDURES",     "PROCEDURECOLUMNS",
                                "TABLEPRIVILEGES", "TABLES",     "TYPES",          "UNIQUEKEYS"};
  return function >= 1 && function <= 11 ? names[function] : "UNKNOWN";
}

// Turns one argument into the right-hand side of a comparison, operator included, so that callers
// write only the column name before it. With `metadata` set the text is an identifier and
// `pattern` matters only for null; otherwise `pattern` chooses between an exact name and a search
// pattern. Returns `out`, or null when the argument is refused.
char* CliCatalogPattern(char* out, const char* text, int32_t metadata, int32_t pattern) {
  if (!text) {
    // The one refusal: an identifier argument may be null only where a pattern would have been
    // allowed. Any other null matches every name.
    if (metadata && !pattern) return nullptr;
    finish(out, "LIKE '%'");
    return out;
  }
  // The length is bounded, so text longer than the limit is cut without an error and no terminator
  // is looked for beyond 128 bytes.
  std::string t(text, strnlen(text, kArgumentLimit));
  std::string result;
  if (metadata) {
    // A leading double quote marks a delimited identifier: its case is kept, its double quotes are
    // dropped and the blanks at both ends go. "My Tab " in double quotes becomes = 'My Tab', while
    // my tab without them becomes = 'MY TAB'.
    if (!t.empty() && t[0] == '"') {
      std::string kept;
      for (char c : t)
        if (c != '"') kept += c;
      size_t first = kept.find_first_not_of(' ');
      t = first == std::string::npos ? "" : kept.substr(first);
    } else {
      for (char& c : t) c = upper(c);
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    result = "= '";
    literalPart(&result, t);
    result += "'";
  } else if (!pattern) {
    result = "= '";
    literalPart(&result, t);
    result += "'";
    // The whole comparison can be raised at once because the operator and the quotes around the
    // name hold no letters.
    for (char& c : result) c = upper(c);
  } else {
    // '"' escapes the next '"', '_' or '%'; any other '"' is dropped.
    std::string escaped;
    // Two versions are built side by side, since only the end of the text tells whether a live
    // wildcard occurs: `escaped` keeps the escape characters for LIKE, `plain` holds the bare name
    // for an equality test.
    std::string plain;
    bool pair = false;
    bool wildcard = false;
    for (size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if (c == '"') {
        if (i + 1 < t.size() && (t[i + 1] == '"' || t[i + 1] == '_' || t[i + 1] == '%')) {
          escaped += '"';
          escaped += t[i + 1];
          plain += t[i + 1];
          pair = true;
          // Stepping over the escaped character keeps it from being seen as a wildcard or as the
          // start of another pair.
          ++i;
        }
        continue;
      }
      if (c == '_' || c == '%') wildcard = true;
      escaped += upper(c);
      plain += upper(c);
    }
    // a"_b% has a live % and becomes LIKE 'A"_B%' ESCAPE '"'. a"_b has only an escaped underscore
    // and becomes = 'A_B'.
    if (wildcard) {
      result = "LIKE '";
      literalPart(&result, escaped);
      result += "'";
      // The clause is added only when an escape was really written; without one, no double quote
      // can be left in the pattern.
      if (pair) result += " ESCAPE '\"'";
    } else {
      result = "= '";
      literalPart(&result, plain);
      result += "'";
    }
  }
  finish(out, result);
  return out;
}

// Turns the bits of `mask` into an IN list over the type letters of the tables catalog. Bit 0x20
// depends on the session: an administrator gets 'S', others get 'R','U'. Mask 0x30 thus gives IN
// ('B','S') for an administrator and IN ('B','R','U') for the rest.
char* CliCatalogTableTypes(char* out, int32_t mask, int32_t administrator) {
  // 2 is not a bit here but a request for every kind, so it is widened before the bits are tested.
  // 0 falls back to 'B' alone.
  if (mask == 2) mask = ~0;
  if (mask == 0) mask = 0x10;
  std::string list;
  auto add = [&list](const char* kinds) {
    if (!list.empty()) list += ',';
    list += kinds;
  };
  if (mask & 0x10) add("'B'");
  if ((mask & 0x20) && administrator) add("'S'");
  if ((mask & 0x40) || ((mask & 0x20) && !administrator)) add("'R','U'");
  if (mask & 0x800) add("'L'");
  if (mask & 0x1000) add("'N'");
  // A mask with none of the tested bits, such as 0x80, still needs one entry, because an empty IN
  // list is not valid SQL.
  if (list.empty()) list = "'x'";
  finish(out, "IN (" + list + ")");
  return out;
}

// Writes the SQL for one catalog function into `out` and sends nothing itself. Returns 0, or
// -10000 with a message set and `out` left empty when the function, type number or an argument is
// refused.
int32_t CliCatalogText(engapica* ca, std::string* out, const CliCatalogInfo* info, const CliCatalogContext& ctx) {
  std::string db = "'";
  literalPart(&db, std::string(ctx.database, strnlen(ctx.database, 128)));
  db += "'";
  // The same catalog tables are read through schema system by an administrator and through schema
  // public by others, so each table name below is prefixed with `c`.
  const std::string c = ctx.administrator ? "system" : "public";
  Arguments a{info};
  // The catalog argument is checked although every query names the session's database.
  if (info->Function != 6 && info->Function != 7 && info->Function != 10) a.compare(0, info->Function == 9);
  std::string& q = *out;
  q.clear();
  switch (info->Function) {
    case 1:
    case 8: {
      // Both functions share one text. Function 1 takes schema and table as exact names and the
      // column as a pattern; function 8 has no column and takes schema and table as patterns.
      bool columns = info->Function == 1;
      std::string S = a.compare(1, !columns), T = a.compare(2, !columns);
      std::string C = columns ? a.compare(3, true) : "";
      // Used by both halves of the UNION, so that their leading columns agree in number and order.
      std::string head = "SELECT " + db + " AS TABLE_CAT, S.Name AS TABLE_SCHEM, T.Name AS TABLE_NAME, " +
                         (columns ? "C.Name AS COLUMN_NAME, " : "");
      // The first half lists the recorded grants. The second adds rows for DBA, all grantable, for
      // every matching table or column; its privilege letters are the distinct first letters of
      // the type names in datatypes, limited to S, I, D, R and U, which spares a separate row
      // source.
      q = head + "A.Name AS GRANTEE, P.Privilege AS PRIVILEGE, P.Grantable AS IS_GRANTABLE FROM " + c +
          (columns ? ".colprivs P, " : ".tabprivs P, ") + c + ".schemas S, " + c + ".tables T, " +
          (columns ? c + ".columns C, " : "") + c + ".authorizations A WHERE S.Name " + S + " AND T.Name " + T +
          (columns ? " AND C.Name " + C : "") + " AND T.SchemaId = S.SchemaId AND A.AuthId = P.Grantee AND " +
          (columns ? "C.TableId = T.TableId AND P.TableId = C.TableId AND P.ColNo = C.ColNo AND "
                     "P.Privilege IN ('S','I','U','R')"
                   : "P.TableId = T.TableId AND P.Privilege IN ('S','I','U','D','R')") +
          " UNION " + head + "A.Name AS GRANTEE, PP.DT AS PRIVILEGE, 'Y' AS IS_GRANTABLE FROM " + c +
          ".schemas S, " + c + ".tables T, " + (columns ? c + ".columns C, " : "") + c +
          ".authorizations A, ( SELECT P.DT FROM (SELECT distinct(LEFT(TYPE,1)) DT FROM " + c +
          ".datatypes) P WHERE P.DT in ('S','I','D','R','U') ) PP WHERE S.Name " + S + " AND T.Name " + T +
          (columns ? " AND C.Name " + C : "") + " AND A.Name = 'DBA' AND " +
          (columns ? "C.TableId = T.TableId AND " : "") + "T.SchemaId = S.SchemaId ORDER BY 1, 2, 3, 4";
      break;
    }
    case 2: {
      std::string S = a.compare(1, true), T = a.compare(2, true), C = a.compare(3, true);
      // With the overlay on, a column takes its type data from CAT when a row matched there and
      // from the server's catalog otherwise. Without it the plain expression is used and CAT must
      // not be named, as it is not joined.
      auto typed = [&](const char* plain, const char* overlay, const char* alias) {
        return ctx.overlay ? std::string("CASE WHEN CAT.datatype IS NULL THEN ") + plain + " ELSE " + overlay +
                                 " END AS " + alias
                           : std::string(plain) + " AS " + alias;
      };
      // NULLABLE carries the column number of a NOT NULL or primary key constraint, so NULL there
      // means the column has neither. The DISTINCT in that subquery keeps a column with both from
      // being listed twice. ORDER BY 10 is ORDINAL_POSITION and has to follow if the select list
      // changes.
      q = "SELECT " + db + " AS TABLE_CAT, S.Name AS TABLE_SCHEM, T.Name AS TABLE_NAME, C.Name AS COLUMN_NAME, " +
          typed("C.Datatype", "CAT.datatype", "DATA_TYPE") + ", " + typed("C.Length", "CAT.Prec", "COLUMN_SIZE") +
          ", " + typed("C.Scale", "CAT.scale", "DECIMAL_DIGITS") +
          ", CN.ColNo AS NULLABLE, C.Remarks AS REMARKS, C.ColNo AS ORDINAL_POSITION, " +
          typed("D.type", "CAT.dt_name", "TYPE_NAME") + ", DN.name AS DOMAIN_NAME, DS.name AS DOMAIN_SCHEMA FROM " +
          c + ".schemas S INNER JOIN " + c + ".tables T ON S.SchemaId = T.SchemaId INNER JOIN " + c +
          ".columns C ON T.TableId = C.TableId LEFT JOIN (SELECT DISTINCT CS.TableId, CC.ColNo FROM " + c +
          ".constraints CS INNER JOIN " + c +
          ".constraintcols CC ON CS.ConstraintId = CC.ConstraintId WHERE CS.Type = 'NN' OR CS.Type = 'PK') CN ON "
          "CN.TableId = C.TableId AND CN.ColNo = C.ColNo INNER JOIN " +
          c + ".datatypes D ON D.Datatype = C.Datatype LEFT JOIN " + c +
          ".domains DN ON DN.DomainID = C.DomainID LEFT JOIN " + c + ".schemas DS ON DS.SchemaID = DN.SchemaID " +
          (ctx.overlay ? std::string(kOverlayColumns) +
                             " ON CAT.schemaname = S.name AND CAT.tablename = T.name AND CAT.columnname = C.name "
                       : "") +
          "WHERE S.Name " + S + " AND T.Name " + T + " AND C.Name " + C +
          (ctx.overlay ? " and C.Name not in ('$LOGICALDELETE$', '$LEGALHOLD$')" : "") + " ORDER BY 1, 2, 3, 10";
      break;
    }
    case 3: {
      // Only the check is wanted here: this is the second catalog argument, and the result is
      // dropped because both sides are reported under the session's database.
      a.compare(3, false);
      std::string PS = a.compare(1, false), PT = a.compare(2, false);
      std::string FS = a.compare(4, false), FT = a.compare(5, false);
      if (strcasecmp(ctx.user, "DBA") == 0) {
        auto rule = [](const char* column, const char* alias) {
          return std::string("CASE ") + column +
                 " WHEN 'R' THEN 1 WHEN 'D' THEN 4 WHEN 'C' THEN 0 WHEN 'N' THEN 2 ELSE NULL END AS " + alias;
        };
        // The joins run from the referencing tables through their enabled FK constraints to
        // foreignkeys, whose refconstraintid leads to the referenced constraint, its columns and
        // table. The name filters sit in subqueries at both ends.
        q = "SELECT DISTINCT " + db + " AS PKTABLE_CAT, PS.name AS PKTABLE_SCHEM, PT.name AS PKTABLE_NAME, " +
            "PC.name AS PKCOLUMN_NAME, " + db + " AS FKTABLE_CAT, FS.name AS FKTABLE_SCHEM, FT.name AS " +
            "FKTABLE_NAME, FC.name AS FKCOLUMN_NAME, FCC.keyseq AS KEY_SEQ, " + rule("FF.onupdate", "UPDATE_RULE") +
            ", " + rule("FF.ondelete", "DELETE_RULE") +
            ", FCS.name AS FK_NAME, PCS.name AS PK_NAME, 7 AS DEFERRABILITY FROM (select * from " + c +
            ".schemas where name " + FS + ") FS INNER JOIN (select * from " + c + ".tables where name " + FT +
            ") FT ON FT.schemaid = FS.schemaid INNER JOIN (select * from " + c +
            ".constraints where enabled='Y' and type='FK') FCS ON FT.tableid = FCS.tableid INNER JOIN " + c +
            ".constraintcols FCC ON FCC.constraintid = FCS.constraintid INNER JOIN " + c +
            ".columns FC ON FCC.tableid = FC.tableid AND FCC.colno = FC.colno INNER JOIN " + c +
            ".foreignkeys FF ON FF.constraintid = FCS.constraintid INNER JOIN " + c +
            ".constraints PCS ON FF.refconstraintid = PCS.constraintid INNER JOIN " + c +
            ".constraintcols PCC ON PCS.constraintid = PCC.constraintid INNER JOIN " + c +
            ".columns PC ON PCC.tableid = PC.tableid AND PCC.colno = PC.colno INNER JOIN (select * from " + c +
            ".tables where name " + PT + ") PT ON PCC.tableid = PT.tableid INNER JOIN (select * from " + c +
            ".schemas where name " + PS + ") PS ON PT.schemaid = PS.schemaid ORDER BY 1, 2, 3, 4, 5, 6, 7, 8";
      } else {
        // For other users the result keeps the same column names and order but has no rows, since
        // tableid <> tableid is never true.
        const char* none = "CASE WHEN 0=1 THEN 1 ELSE NULL END";
        q = "SELECT DISTINCT " + db + " AS PKTABLE_CAT, t.name AS PKTABLE_SCHEM, t.name AS PKTABLE_NAME, " +
            "t.name AS PKCOLUMN_NAME, " + db + " AS FKTABLE_CAT, t.name AS FKTABLE_SCHEM, t.name AS " +
            "FKTABLE_NAME, t.name AS FKCOLUMN_NAME, 1 AS KEY_SEQ, " + none + " AS UPDATE_RULE, " + none +
            " AS DELETE_RULE, t.name AS FK_NAME, t.name AS PK_NAME, " + none + " AS DEFERRABILITY FROM " + c +
            ".tables t WHERE t.tableid <> t.tableid ORDER BY 1, 2, 3, 4, 5, 6, 7, 8";
      }
      break;
    }
    case 4: {
      std::string S = a.compare(1, false), T = a.compare(2, false);
      // Gives a row for each primary key column, with its place in the key as KEY_SEQ. A table
      // without a primary key gives none.
      q = "SELECT DISTINCT " + db + " AS TABLE_CAT, S.name AS TABLE_SCHEM, T.name AS TABLE_NAME, C.name AS " +
          "COLUMN_NAME, CC.KeySeq AS KEY_SEQ, CS.Name AS PK_NAME FROM " + c + ".schemas S, " + c + ".tables T, " +
          c + ".columns C, " + c + ".constraints CS, " + c + ".constraintcols CC WHERE S.name " + S +
          " AND T.name " + T +
          " AND CS.type = 'PK' AND S.schemaid = T.schemaid AND T.tableid = C.tableid AND C.tableid = CC.tableid "
          "AND C.colno = CC.colno AND CC.constraintid = CS.constraintid ORDER BY 1, 2, 3, 4, 5, 6";
      break;
    }
    case 5: {
      std::string S = a.compare(1, false), T = a.compare(2, false);
      // Key columns are reported as indexes, with NON_UNIQUE 0. When iParam3 is 1, the added OR
      // 1=1 also lets through columns that found no key in the LEFT JOIN; these come out with
      // NON_UNIQUE 1 and a NULL INDEX_NAME. Type 23 is left out in both cases.
      q = "SELECT DISTINCT " + db + " AS TABLE_CAT, S.Name AS TABLE_SCHEM, T.Name AS TABLE_NAME, CASE CN.Type " +
          "WHEN 'UK' THEN 0 WHEN 'PK' THEN 0 ELSE 1 END AS NON_UNIQUE, C.Name AS INDEX_QUALIFIER, CN.Name AS " +
          "INDEX_NAME, 1 AS TYPE, C.ColNo AS ORDINAL_POSITION2, C.Name AS COLUMN_NAME, " +
          nullOf("''", "ASC_OR_DESC") + ", " + nullOf("1", "CARDINALITY") + ", " + nullOf("1", "PAGES") + ", " +
          nullOf("''", "FILTER_CONDITION") + " FROM " + c + ".schemas S INNER JOIN " + c +
          ".tables T ON S.SchemaId = T.SchemaId INNER JOIN " + c +
          ".columns C ON T.TableId = C.TableId LEFT JOIN (SELECT CS.Type, CS.TableId, CS.Name, CC.ColNo FROM " + c +
          ".constraints CS INNER JOIN " + c +
          ".constraintcols CC ON CS.ConstraintId = CC.ConstraintId WHERE CS.Type = 'UK' OR CS.Type = 'PK') CN ON "
          "CN.TableId = C.TableId AND CN.ColNo = C.ColNo WHERE S.Name " +
          S + " AND T.Name " + T + " AND C.Datatype <> 23 AND ( CN.Type='UK' OR CN.Type='PK' " +
          (info->iParam3 == 1 ? "OR 1=1 " : "") + ") ORDER BY 1, 2, 3, 6";
      break;
    }
    case 6:
    case 7: {
      // Both procedure functions return an empty result of the expected shape, and for that reason
      // their arguments are not checked at the top.
      const char* none = "CASE WHEN 0=1 THEN 1 ELSE NULL END";
      std::string head = "SELECT DISTINCT " + db + " AS PROCEDURE_CAT, t.name AS PROCEDURE_SCHEM, t.name AS " +
                         "PROCEDURE_NAME, ";
      if (info->Function == 6) {
        q = head + none + " AS NUM_INPUT_PARAMS, " + none + " AS NUM_OUTPUT_PARAMS, " + none +
            " AS NUM_RESULT_SETS, t.remarks AS REMARKS, 0 AS PROCEDURE_TYPE FROM " + c +
            ".tables t WHERE t.tableid <> t.tableid ORDER BY 1, 2, 3";
      } else {
        q = head + "t.name AS COLUMN_NAME, 0 AS COLUMN_TYPE, 0 AS DATA_TYPE, t.name AS TYPE_NAME, " + none +
            " AS COLUMN_SIZE, " + none + " AS BUFFER_LENGTH, " + none + " AS DECIMAL_DIGITS, " + none +
            " AS NUM_PREC_RADIX, 2 AS NULLABLE, t.remarks AS REMARKS, CASE WHEN 0=1 THEN '' ELSE NULL END AS "
            "COLUMN_DEF, 0 AS SQL_DATA_TYPE, " + std::string(none) + " AS SQL_DATETIME_SUB, " + none +
            " AS CHAR_OCTET_LENGTH, 1 AS ORDINAL_POSITION, CASE WHEN 0=1 THEN '' ELSE NULL END AS IS_NULLABLE "
            "FROM " + c + ".tables t WHERE t.tableid <> t.tableid ORDER BY 1, 2, 3, 4";
      }
      break;
    }
    case 9: {
      // These two matter only in the last branch, but are built first so that a refused argument
      // is noted whichever list is asked for.
      std::string S = a.compare(1, true), T = a.compare(2, true);
      char types[320];
      // The values 1, 3 and 2 ask for a list of catalogs, schemas or table names, with the other
      // columns NULL; any other value is a mask of table kinds.
      if (info->iParam1 == 1) {
        q = "SELECT DISTINCT " + (ctx.databaseList ? std::string("name") : db) + " AS TABLE_CAT, " +
            nullOf("''", "TABLE_SCHEM") + ", " + nullOf("''", "TABLE_NAME") + ", " + nullOf("''", "TABLE_TYPE") +
            ", " + nullOf("''", "REMARKS") + " FROM " + c + ".tables ORDER BY 1";
      } else if (info->iParam1 == 3) {
        q = "SELECT DISTINCT " + nullOf("''", "TABLE_CAT") + ", S.name AS TABLE_SCHEM, " +
            nullOf("''", "TABLE_NAME") + ", " + nullOf("''", "TABLE_TYPE") + ", " + nullOf("''", "REMARKS") +
            " FROM " + c + ".schemas S WHERE S.name LIKE '%' ORDER BY 2";
      } else if (info->iParam1 == 2) {
        CliCatalogTableTypes(types, 2, ctx.administrator);
        q = "SELECT DISTINCT " + nullOf("''", "TABLE_CAT") + ", " + nullOf("''", "TABLE_SCHEM") +
            ", T.name AS TABLE_NAME, " + nullOf("''", "TABLE_TYPE") + ", " + nullOf("''", "REMARKS") + " FROM " +
            c + ".tables T WHERE T.name LIKE '%' AND T.type " + types + " ORDER BY 3";
      } else {
        int32_t mask = info->iParam1;
        CliCatalogTableTypes(types, mask, ctx.administrator);
        q = "SELECT DISTINCT " + db + " AS TABLE_CAT, S.name AS TABLE_SCHEM, T.name AS TABLE_NAME, T.type AS " +
            "TABLE_TYPE, T.remarks AS REMARKS FROM " + c + ".schemas S, " + c + ".tables T WHERE S.name " + S +
            " AND T.name " + T + " AND T.type " + types + " AND S.schemaid = T.schemaid";
        // The type letters alone cannot separate catalog views from a user's own, as 'R','U'
        // serves both 0x20 and 0x40 here. Name tests do it instead: 0x20 alone keeps only the
        // listed PUBLIC views, 0x40 alone leaves them out, and both together admit either.
        if (!ctx.administrator) {
          const char* views =
              "'AUTHORIZATIONS','COLPRIVS','COLUMNS','CONSTRAINTS','CONSTRAINTCOLS','DATATYPES','DOMAINPRIVS',"
              "'DOMAINS','FOREIGNKEYS','SCHEMAPRIVS','SCHEMAS','TABLES','TABPRIVS','VIEWTEXT'";
          if (mask == 0) mask = 0x10;
          q += std::string(" AND ((S.name != 'SYSTEM' OR T.name NOT in (") + kSystemTables + "))";
          if (mask & 0x20) {
            q += (mask & 0x40) ? " OR" : " AND";
            q += " (S.name " + S + " AND S.name = 'PUBLIC' AND T.name " + T + " AND T.name in (" + views + "))";
          } else if (mask & 0x40) {
            q += std::string(" AND (S.name != 'PUBLIC' OR T.name NOT in (") + views + "))";
          }
          // Closes the parenthesis opened before the SYSTEM test, so that an OR added above stays
          // inside this condition and cannot bypass the schema, name and type filters.
          q += ")\n";
        }
        q += " ORDER BY 1, 2, 3, 4";
      }
      break;
    }
    case 10: {
      // Checked before any text is written, so `out` is still empty on this return.
      if (!knownType(info->iParam1)) {
        CliSessionMessageSet(ca, "unknown type name");
        return -10000;
      }
      char text[160];
      std::snprintf(text, sizeof text, "SELECT DISTINCT D.datatype, D.%s, -1, -1 FROM %s.%s D ",
                    ctx.overlay ? "name" : "type", ctx.overlay ? "public" : c.c_str(),
                    ctx.overlay ? "mivo_cat_datatype" : "datatypes");
      q = text;
      if (info->iParam1 != -1) {
        // Type 32 is looked up as 11, so a request for 32 gives WHERE D.datatype = 11. With -1 the
        // clause is left out altogether.
        std::snprintf(text, sizeof text, "WHERE D.datatype = %ld ",
                      static_cast<long>(info->iParam1 == 32 ? 11 : info->iParam1));
        q += text;
      }
      q += "ORDER BY 2";
      break;
    }
    case 11: {
      std::string S = a.compare(1, false), T = a.compare(2, false);
      auto typed = [&](const char* plain, const char* overlay, const char* alias) {
        return ctx.overlay ? std::string("CASE WHEN CAT.datatype IS NULL THEN ") + plain + " ELSE " + overlay +
                                 " END AS " + alias
                           : std::string(plain) + " AS " + alias;
      };
      // Lists the columns of primary and unique keys; DISTINCT folds a column that belongs to
      // several of them into one row. The overlay is joined with a comma here, so its LEFT JOIN is
      // cut off and its conditions move into the WHERE clause.
      q = "SELECT DISTINCT C.name AS COLUMN_NAME, " + typed("D.type", "CAT.dt_name", "TYPE_NAME") + ", " +
          typed("D.datatype", "CAT.datatype", "DATA_TYPE") + ", " + typed("C.length", "CAT.Prec", "COLUMN_SIZE") +
          ", " + typed("C.scale", "CAT.scale", "DECIMAL_DIGITS") + " FROM " + c + ".schemas S, " + c +
          ".tables T, " + c + ".columns C, " + c + ".datatypes D, " + c + ".constraints CS, " + c +
          ".constraintcols CC" +
          (ctx.overlay ? ", " + std::string(kOverlayColumns).substr(std::strlen("LEFT JOIN ")) : "") +
          " WHERE S.name " + S + " AND T.name " + T +
          " AND CS.type IN ('PK','UK') AND S.schemaid = T.schemaid AND T.tableid = C.tableid AND C.datatype = "
          "D.datatype AND C.tableid = CC.tableid AND C.colno = CC.colno AND CC.constraintid = CS.constraintid" +
          (ctx.overlay ? " AND CAT.schemaname = S.name AND CAT.tablename = T.name AND CAT.columnname = C.name" : "") +
          " ORDER BY 1";
      break;
    }
    default:
      CliSessionMessageSet(ca, "Invalid catalog function");
      return -10000;
  }
  // Tested once for all functions: a refused argument has left a comparison without its right-hand
  // side, so the text is discarded.
  if (a.refused) {
    q.clear();
    CliSessionMessageSet(ca, "Invalid parameter");
    return -10000;
  }
  return 0;
}

// Asks the server for the catalog function first and, only when that request fails with -10002,
// sends SQL from CliCatalogText as an ordinary command on the same statement. Returns the result
// of the last request made, or the negative code of a refused query.
int32_t CliCatalogQuery(engapica* ca, CliSession* session, CliStatement* statement, const CliCatalogInfo* info) {
  statement->CatalogKind = info->Function;
  // Cleared on each call, so a statement used again does not keep the mark of an earlier catalog
  // list.
  statement->bCatalogList = 0;
  // Run only after success, once on either path. On the second path it must come after CatalogView
  // has been settled, because function 9 stores whether the session has the administrator's view.
  auto setParameter = [&] {
    if (info->Function == 2) statement->CatalogParameter = info->iParam1;
    if (info->Function == 10) statement->CatalogParameter = info->iParam2;
    if (info->Function == 9) statement->CatalogParameter = session->CatalogView == 2 ? 1 : 0;
  };
  char comment[64];
  // The request's text is a SQL comment that only names the function; the arguments travel in
  // Data1. The longest name gives 32 characters, well within the buffer.
  std::snprintf(comment, sizeof comment, "--Catalog Query %s", CliCatalogName(info->Function));
  CliQueryValues q{};
  q.Command = EngApiCatalogCmd;
  q.szString1 = comment;
  q.Data1 = const_cast<CliCatalogInfo*>(info);
  int32_t result = CliRequest(ca, session, statement, &q);
  if (result >= 0) {
    setParameter();
    return result;
  }
  // Any other failure goes back to the caller with its message intact.
  if (result != -10002) return result;
  // The failed first attempt must not leave its error text behind for a call that may still
  // succeed.
  ca->szError[0] = 0;
  // No server serves the request: the query is written over its catalog tables.
  if (session->CatalogView == 0) session->CatalogView = strcasecmp(session->szUID, "DBA") == 0 ? 2 : 1;
  // The overlay needs server type 4 above version 3.1: 3.2 and 4.0 have it, 3.1 does not.
  bool overlay = session->ServerType == 4 &&
                 (session->ServerVersion[0] > 3 || (session->ServerVersion[0] == 3 && session->ServerVersion[1] > 1));
  // The values are given by position, so their order must match the fields of CliCatalogContext.
  // The view is 2 for user DBA, in any case of letters, and 1 for others; once set, it is kept for
  // the session.
  CliCatalogContext context{session->szCatalog, session->CatalogView == 2, overlay, session->szUID,
                            session->bOnDemandList};
  std::string text;
  result = CliCatalogText(ca, &text, info, context);
  if (result < 0) return result;
  setParameter();
  CliQueryValues command{};
  command.Command = EngApiCommandCmd;
  command.Integer1 = 1;
  // Points into `text`, which therefore has to stay unchanged until CliRequest returns.
  command.szString1 = text.data();
  result = CliRequest(ca, session, statement, &command);
  // For a list of catalogs the query's own rows are not the answer: the statement is marked as a
  // catalog list and the row count becomes the session's number of databases.
  if (result >= 0 && info->Function == 9 && info->iParam1 == 1 && session->bOnDemandList) {
    statement->bCatalogList = 1;
    ca->nRows = session->databaseCount;
  }
  return result;
}
