// Catalog queries: argument forms, table-type lists and the SQL text of the
// catalog functions against hand-written texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/tests/wire_helpers.h"

namespace {

// The library returns null for an argument it refuses; this turns that into text, so one table can
// hold both outcomes.
std::string pattern(const char* text, int32_t metadata, int32_t isPattern) {
  char out[320];
  const char* r = CliCatalogPattern(out, text, metadata, isPattern);
  return r ? r : "(refused)";
}

// The double quote is the escape character in patterns. MY"_T% still has a live wildcard, so it
// stays a LIKE with its escapes kept, while in MY"_TABLE the only wildcard is escaped, so the text
// becomes an exact comparison without the escape. With metadata set and no pattern the argument is
// an identifier: quoted it keeps its case, unquoted it is folded to upper case, and trailing
// blanks go in both. A null takes every name, except as an identifier, where it is refused.
TEST(CatalogPattern, ArgumentForms) {
  struct {
    const char* text;
    int32_t metadata, isPattern;
    std::string expect;
  } cases[] = {
      {"MY\"_T%", 0, 1, "LIKE 'MY\"_T%' ESCAPE '\"'"},
      {"MY\"_TABLE", 0, 1, "= 'MY_TABLE'"},
      {"my_table", 0, 1, "LIKE 'MY_TABLE'"},
      {"a\"b", 0, 1, "= 'AB'"},  // a lone escape character is dropped
      {"\"Mixed Case \"", 1, 0, "= 'Mixed Case'"},
      {"Mixed Case ", 1, 0, "= 'MIXED CASE'"},
      {"sales", 0, 0, "= 'SALES'"},
      {nullptr, 1, 1, "LIKE '%'"},
      {nullptr, 0, 0, "LIKE '%'"},
      {nullptr, 1, 0, "(refused)"},
      {"o'brien", 0, 0, "= 'O''BRIEN'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pattern(c.text, c.metadata, c.isPattern), c.expect) << (c.text ? c.text : "none");
}

// Reads the result back with the library's own tokenizer. If the quote were not doubled, or the
// backslash were taken as an escape, the literal would end early and the words after it would come
// out as tokens of their own.
TEST(CatalogPattern, AQuoteAndABackslashStayOneLiteral) {
  for (int32_t isPattern : {0, 1}) {
    std::string text = "T " + pattern("it's\\' OR 1=1 --", 0, isPattern);
    std::vector<int32_t> kinds;
    int32_t position = 0;
    char token[kCliTokenTextSize];
    // The position carries over from call to call, so each call takes the next token until the end
    // marker.
    for (int32_t kind; (kind = CliSqlNextToken(token, text.c_str(), &position)) != kCliTokenEnd;)
      kinds.push_back(kind);
    ASSERT_EQ(kinds.size(), 3u) << text;  // the name, the comparison, one literal
    EXPECT_EQ(kinds[2], kCliTokenString) << text;
  }
}

// The same kind of mask gives different letters in the two views: 0x60 gives R and U in the public
// one, 0x20 gives S for the administrator. Masks 0 and 0x8 still give a list of one entry, since
// SQL has no empty IN list.
TEST(CatalogPattern, TableTypes) {
  struct {
    int32_t mask, administrator;
    const char* expect;
  } cases[] = {
      {0x60, 0, "IN ('R','U')"},
      {2, 1, "IN ('B','S','R','U','L','N')"},
      {0, 0, "IN ('B')"},
      {0x20, 1, "IN ('S')"},
      {0x8, 0, "IN ('x')"},
  };
  for (const auto& c : cases) {
    char out[320];
    EXPECT_STREQ(CliCatalogTableTypes(out, c.mask, c.administrator), c.expect) << c.mask;
  }
}

class CatalogText : public ::testing::Test {
 protected:
  // Returns the SQL text, or the message after "error: " when the call is refused, so a test
  // compares either with one string. Parameters other than schema and table stay null.
  std::string text(int32_t function, CliCatalogContext ctx, int32_t iParam1 = 0, const char* schema = "S1",
                   const char* table = "T1") {
    CliCatalogInfo info{};
    info.Function = function;
    info.iParam1 = iParam1;
    info.szParam[1] = schema;
    info.szParam[2] = table;
    engapica ca{};
    std::string out;
    int32_t rc = CliCatalogText(&ca, &out, &info, ctx);
    return rc < 0 ? std::string("error: ") + ca.szError : out;
  }
  // The fields are the catalog name, the administrator flag, the overlay flag and the user, then a
  // 0. The administrator's view reads the system schema, the other one public. The quote in o'hare
  // shows that the catalog name is also doubled when it becomes a literal.
  CliCatalogContext publicView{"sales", 0, 0, "bob", 0};
  CliCatalogContext admin{"o'hare", 1, 0, "DBA", 0};
};

TEST_F(CatalogText, PrimaryKeys) {
  EXPECT_EQ(text(4, admin),
            "SELECT DISTINCT 'o''hare' AS TABLE_CAT, S.name AS TABLE_SCHEM, T.name AS TABLE_NAME, C.name AS "
            "COLUMN_NAME, CC.KeySeq AS KEY_SEQ, CS.Name AS PK_NAME FROM system.schemas S, system.tables T, "
            "system.columns C, system.constraints CS, system.constraintcols CC WHERE S.name = 'S1' AND T.name = "
            "'T1' AND CS.type = 'PK' AND S.schemaid = T.schemaid AND T.tableid = C.tableid AND C.tableid = "
            "CC.tableid AND C.colno = CC.colno AND CC.constraintid = CS.constraintid ORDER BY 1, 2, 3, 4, 5, 6");
}

// The parameter of function 10 is the caller's type code, not the server's: 32 is looked up as
// server type 11, -1 drops the condition and lists every type, and 5 has no match and is refused.
// The overlay swaps the table and also the name column, from D.type to D.name, even in the
// administrator's view.
TEST_F(CatalogText, TypesWithAndWithoutTheOverlay) {
  EXPECT_EQ(text(10, publicView, 32),
            "SELECT DISTINCT D.datatype, D.type, -1, -1 FROM public.datatypes D WHERE D.datatype = 11 ORDER BY 2");
  CliCatalogContext overlay = admin;
  overlay.overlay = 1;
  EXPECT_EQ(text(10, overlay, -1),
            "SELECT DISTINCT D.datatype, D.name, -1, -1 FROM public.mivo_cat_datatype D ORDER BY 2");
  EXPECT_EQ(text(10, publicView, 5), "error: unknown type name");
}

TEST_F(CatalogText, TablesInThePublicView) {
  // Only the parts that carry the view condition are searched for here. Listed names under SYSTEM
  // are held back by the first branch; the second admits the listed names under PUBLIC when the
  // caller's schema and table patterns match.
  std::string t = text(9, publicView, 0x60, "PUB%", "%");
  EXPECT_NE(t.find("T.type IN ('R','U') AND S.schemaid = T.schemaid AND ((S.name != 'SYSTEM' OR T.name NOT in "
                   "('AUTHORIZATIONS','BLOBS',"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("'VIEWTEXT')) OR (S.name LIKE 'PUB%' AND S.name = 'PUBLIC' AND T.name LIKE '%' AND T.name in "
                   "('AUTHORIZATIONS','COLPRIVS',"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("'TABPRIVS','VIEWTEXT')))\n ORDER BY 1, 2, 3, 4"), std::string::npos) << t;
  // The administrator view has no view condition.
  EXPECT_EQ(text(9, admin, 0x10).find("SYSTEM"), std::string::npos);
  // With mask 2 the default S1 and T1 do not reach the text: it lists table names of every
  // administrator type. The other four columns must still exist, so each is a CASE whose condition
  // is never true, which is NULL in each row but still has a character type.
  EXPECT_EQ(text(9, admin, 2),
            "SELECT DISTINCT CASE WHEN 1=0 THEN '' ELSE NULL END AS TABLE_CAT, CASE WHEN 1=0 THEN '' ELSE NULL END "
            "AS TABLE_SCHEM, T.name AS TABLE_NAME, CASE WHEN 1=0 THEN '' ELSE NULL END AS TABLE_TYPE, CASE WHEN "
            "1=0 THEN '' ELSE NULL END AS REMARKS FROM system.tables T WHERE T.name LIKE '%' AND T.type IN "
            "('B','S','R','U','L','N') ORDER BY 3");
}

TEST_F(CatalogText, ForeignKeysOnlyForDbaAndRefusedArguments) {
  EXPECT_NE(text(3, admin).find("INNER JOIN system.foreignkeys FF"), std::string::npos);
  // The administrator flag alone is not enough for foreign keys; the user name counts too. For bob
  // the condition t.tableid <> t.tableid is never true, so the query is valid and returns no rows
  // instead of an error.
  CliCatalogContext bobAsAdmin = admin;
  bobAsAdmin.user = "bob";
  EXPECT_NE(text(3, bobAsAdmin).find("WHERE t.tableid <> t.tableid"), std::string::npos);
  // A missing identifier where an exact name is needed is refused; a pattern takes every name.
  CliCatalogInfo info{};
  // Function 4 needs an exact schema name, and szParam[1] is still null here. With bMetadata set a
  // null identifier is refused, as in the ArgumentForms table.
  info.Function = 4;
  info.bMetadata = 1;
  info.szParam[2] = "T";
  engapica ca{};
  std::string out;
  EXPECT_EQ(CliCatalogText(&ca, &out, &info, publicView), -10000);
  EXPECT_STREQ(ca.szError, "Invalid parameter");
  // The same info goes on with its table name and bMetadata. Function 2 takes schema and column as
  // patterns, so their nulls become LIKE '%', but the catalog is an identifier and must be
  // present.
  info.Function = 2;
  EXPECT_EQ(CliCatalogText(&ca, &out, &info, publicView), -10000);  // an identifier catalog must be given
  info.szParam[0] = "sales";
  EXPECT_EQ(CliCatalogText(&ca, &out, &info, publicView), 0);
  EXPECT_NE(out.find("WHERE S.Name LIKE '%' AND T.Name = 'T' AND C.Name LIKE '%' ORDER BY 1, 2, 3, 10"),
            std::string::npos)
      << out;
  // The functions run from 1 to 11, so 12 is the first number past the end.
  info.Function = 12;
  EXPECT_EQ(CliCatalogText(&ca, &out, &info, publicView), -10000);
  EXPECT_STREQ(ca.szError, "Invalid catalog function");
}

TEST_F(CatalogText, EveryFunctionReadsTheViewsSchemaOnly) {
  for (int32_t function = 1; function <= 11; ++function) {
    for (int overlay : {0, 1}) {
      CliCatalogContext p = publicView, a = admin;
      p.overlay = a.overlay = overlay;
      // Function 10 takes a type code where the others get a mask, so it is given -1, which means
      // every type. A refusal would show up as the word "error" that text() puts in front.
      std::string pt = text(function, p, function == 10 ? -1 : 0x10);
      std::string at = text(function, a, function == 10 ? -1 : 0x10);
      EXPECT_EQ(pt.find("error"), std::string::npos) << function;
      EXPECT_EQ(pt.find("system."), std::string::npos) << function;
      // The overlay tables live in the public schema, so the administrator's text may name public
      // only when the overlay is on, and only for functions 2, 10 and 11.
      EXPECT_EQ(at.find("public.", 0) != std::string::npos, overlay && (function == 2 || function == 10 || function == 11))
          << function;
      EXPECT_EQ(pt.find("mivo_cat") != std::string::npos, overlay && (function == 2 || function == 10 || function == 11))
          << function;
    }
  }
}

}  // namespace

namespace {

// A raw catalog block built by hand, shaped, and read back.
class CatalogShape : public ::testing::Test {
 protected:
  struct RawColumn {
    const char* name;
    int32_t type;  // VARCHAR(20) or INTEGER
  };
  // The date and decimal pictures decide the display widths that shaped rows report, so they are
  // fixed before any block is shaped.
  void SetUp() override {
    ASSERT_EQ(CliSessionCreate(&session), 0);
    CliDatePictureSet(&session->stDatePicture, "iso");
    CliTimePictureSet(&session->stTimePicture, "iso");
    CliDecimalPictureSet(&session->stDecimalPicture, "system");
    ASSERT_EQ(CliStatementCreate(session, &statement), 0);
  }
  void TearDown() override { CliSessionFree(session); }
  // `rows` rows of the given columns; values are set with put().
  void raw(int32_t kind, std::vector<RawColumn> columns, int32_t rows) {
    statement->CatalogKind = kind;
    statement->Output = CliSqldaAlloc(static_cast<int32_t>(columns.size()));
    statement->Output->sqld = static_cast<int32_t>(columns.size());
    // Types and lengths are filled in before the row buffer is allocated, because the buffer is
    // laid out from them.
    for (size_t i = 0; i < columns.size(); ++i) {
      sqlvar* v = &statement->Output->sqlvar[i];
      std::snprintf(v->sqlname, sizeof v->sqlname, "%s", columns[i].name);
      v->sqltype = columns[i].type;
      v->sqllen = columns[i].type == CORVANE_TYPE_VARCHAR ? 20 : 4;
    }
    ASSERT_EQ(CliRowBufferAlloc(&ca, statement->Output, rows), 0);
    // Every cell starts as NULL, so a test sets only the values it needs and the rest stand for
    // what the server left out.
    for (int32_t c = 0; c < statement->Output->sqld; ++c)
      for (int32_t r = 0; r < rows; ++r) CliColumnSetNull(&statement->Output->sqlvar[c], r);
    ASSERT_EQ(CliCatalogResultSqlda(&ca, session, statement), 0);
    statement->RowsInBuffer = rows;
  }
  // The two put() overloads differ only in the value. A literal 0 would fit both an integer and a
  // null pointer and not compile, so zeros are passed through variables.
  void put(int32_t column, int32_t row, int64_t value) {
    CliColumnSetInt(&statement->Output->sqlvar[column], row, value);
  }
  void put(int32_t column, int32_t row, const char* text) {
    CliColumnSetText(&statement->Output->sqlvar[column], row, text);
  }
  // A shaped value as text: "-" for NULL.
  std::string got(int32_t column, int32_t row) {
    const sqlvar* v = &statement->Catalog->sqlvar[column];
    // The indicator is looked at before the type, since a NULL cell has no value to read. A
    // negative indicator means NULL.
    if (CliColumnGetIndicator(v, row) < 0) return "-";
    if (v->sqltype != CORVANE_TYPE_VARCHAR) return std::to_string(CliColumnGetInt(v, row));
    char text[1025];
    return CliColumnGetText(v, row, text);
  }
  // Joins a whole shaped row with bars, so one string comparison covers the values, the NULLs and
  // the column order.
  std::string shapedRow(int32_t row) {
    std::string out;
    for (int32_t c = 0; c < statement->Catalog->sqld; ++c) {
      if (c) out += '|';
      out += got(c, row);
    }
    return out;
  }
  CliSession* session = nullptr;
  CliStatement* statement = nullptr;
  engapica ca{};
};

constexpr int32_t V = CORVANE_TYPE_VARCHAR;
constexpr int32_t I = CORVANE_TYPE_INTEGER;

TEST_F(CatalogShape, ColumnsFromTheServerTypes) {
  raw(2,
      {{"TABLE_CAT", V}, {"TABLE_SCHEM", V}, {"TABLE_NAME", V}, {"COLUMN_NAME", V}, {"DATA_TYPE", I},
       {"COLUMN_SIZE", I}, {"DECIMAL_DIGITS", I}, {"NULLABLE", I}, {"REMARKS", V}, {"ORDINAL_POSITION", I},
       {"TYPE_NAME", V}, {"DOMAIN_NAME", V}, {"DOMAIN_SCHEMA", V}},
      4);
  // The ODBC version of the caller. Version 3 reports a timestamp as 93, and the separate type and
  // subtype columns as 9 and 3.
  statement->CatalogParameter = 3;
  // Types 6, 8 and 11 are known to the client; 99 is not, so its row must come out as type 0 and
  // UNKNOWN with NULL sizes, although the server sent a length of 7.
  struct {
    int32_t type, length, scale;
    bool notNull;
    const char* name;
  } rows[] = {{6, 20, 0, false, "CHAR"},
              {8, 10, 2, true, "DECIMAL"},
              {11, 0, 0, false, "TIMESTAMP"},
              {99, 7, 0, false, "ODD"}};
  for (int32_t r = 0; r < 4; ++r) {
    put(0, r, "sales");
    put(1, r, "S");
    put(2, r, "T");
    put(3, r, "C");
    put(4, r, rows[r].type);
    put(5, r, rows[r].length);
    put(6, r, rows[r].scale);
    // A column that may be null keeps NULL here. Shaping turns that into 1 and YES, and a value of
    // 1 into 0 and NO.
    if (rows[r].notNull) put(7, r, 1);
    put(9, r, r + 1);
    put(10, r, rows[r].name);
  }
  ASSERT_EQ(CliCatalogShape(&ca, session, statement), 0) << ca.szError;
  ASSERT_EQ(statement->Catalog->sqld, 20);
  // Asked from the library because the width of a decimal depends on the session's picture, not
  // only on precision and scale.
  int32_t decimalWidth = CliDecimalPictureWidth(&session->stDecimalPicture, 10, 2);
  EXPECT_EQ(shapedRow(0), "sales|S|T|C|1|CHAR|20|20|-|-|1|-|-|1|-|20|1|YES|-|-");
  EXPECT_EQ(shapedRow(1), "sales|S|T|C|3|DECIMAL|10|" + std::to_string(decimalWidth) + "|2|10|0|-|-|3|-|-|2|NO|-|-");
  EXPECT_EQ(shapedRow(2), "sales|S|T|C|93|TIMESTAMP|26|16|6|-|1|-|-|9|3|-|3|YES|-|-");
  EXPECT_EQ(shapedRow(3), "sales|S|T|C|0|UNKNOWN|-|-|-|-|1|-|-|0|-|-|4|YES|-|-");
  // ODBC 2 callers get the older date and time codes; 16-byte timestamps are wider.
  statement->CatalogParameter = 2;
  // The size is the 19 characters of date and time, the point and the fraction: 26 with six
  // digits, 32 with twelve. Shaping the same raw block a second time shows that the first pass
  // left it intact.
  session->bQELTimestamp = 1;
  ASSERT_EQ(CliCatalogShape(&ca, session, statement), 0);
  EXPECT_EQ(shapedRow(2), "sales|S|T|C|11|TIMESTAMP|32|16|12|-|1|-|-|9|3|-|3|YES|-|-");
}

TEST_F(CatalogShape, TypesAndSpecialColumns) {
  raw(10, {{"DATATYPE", I}, {"TYPE", V}, {"P", I}, {"S", I}}, 4);
  session->ServerType = 1;
  session->ServerVersion[0] = 7;
  // The last two numbers are precision and scale, -1 when the server gives none. DECIMAL without
  // them reports the maximum of 50, the parameters "precision,scale" and scales from 0 to 50. With
  // 12 and 4 the type is fixed: size 12, no parameters, and 4 as both lowest and highest scale.
  int32_t rows[][4] = {{6, 0, -1, -1}, {8, 0, -1, -1}, {8, 0, 12, 4}, {99, 0, -1, -1}};
  const char* names[] = {"CHAR", "DECIMAL", "DECIMAL", "ODD"};
  for (int32_t r = 0; r < 4; ++r) {
    put(0, r, rows[r][0]);
    put(1, r, names[r]);
    put(2, r, rows[r][2]);
    put(3, r, rows[r][3]);
  }
  ASSERT_EQ(CliCatalogShape(&ca, session, statement), 0) << ca.szError;
  ASSERT_EQ(statement->Catalog->sqld, 19);
  EXPECT_EQ(shapedRow(0), "CHAR|1|4056|'|'|length|1|1|3|-|0|-|CHAR|-|-|1|-|-|-");
  EXPECT_EQ(shapedRow(1), "DECIMAL|3|50|-|-|precision,scale|1|0|2|0|0|0|DECIMAL|0|50|3|-|10|-");
  EXPECT_EQ(shapedRow(2), "DECIMAL|3|12|-|-|-|1|0|2|0|0|0|DECIMAL|4|4|3|-|10|-");
  // An unknown type loses its name in the first column but keeps the server's own, ODD, further
  // on.
  EXPECT_EQ(shapedRow(3), "UNKNOWN|0|0|-|-|-|1|0|0|-|0|-|ODD|-|-|-|-|-|-");

  // raw() overwrites the Output pointer with a new area, so the old one has to be freed first.
  CliSqldaFree(statement->Output, 1);
  raw(11, {{"COLUMN_NAME", V}, {"TYPE_NAME", V}, {"DATA_TYPE", I}, {"COLUMN_SIZE", I}, {"DECIMAL_DIGITS", I}}, 3);
  // Type, size and scale. DECIMAL(5,5) needs 8 characters, as in -0.55555. A date takes its size
  // from the date picture and not from the server's 0, and the unknown type 99 drops its 3.
  int32_t special[][3] = {{8, 5, 5}, {4, 0, 0}, {99, 3, 0}};
  for (int32_t r = 0; r < 3; ++r) {
    put(0, r, "K");
    put(1, r, "T");
    for (int32_t c = 0; c < 3; ++c) put(2 + c, r, special[r][c]);
  }
  ASSERT_EQ(CliCatalogShape(&ca, session, statement), 0) << ca.szError;
  int32_t dateWidth = CliDatePictureWidth(&session->stDatePicture);
  EXPECT_EQ(shapedRow(0), "0|K|3|T|5|8|5|1");
  EXPECT_EQ(shapedRow(1), "0|K|91|T|" + std::to_string(dateWidth) + "|6|-|1");
  EXPECT_EQ(shapedRow(2), "0|K|-|T|-|-|-|1");
}

TEST_F(CatalogShape, ServerColumnsMapToTheClientShape) {
  Area server(4);
  server->sqld = 4;
  const char* names[] = {"TABLE_NAME", "KEY_SEQ", "ORDINAL_POSITION2", ""};
  int32_t types[] = {CORVANE_TYPE_CHAR, CORVANE_TYPE_INTEGER, CORVANE_TYPE_BIGINT, CORVANE_TYPE_NULL};
  for (int32_t i = 0; i < 4; ++i) {
    std::snprintf(server[i].sqlname, sizeof server[i].sqlname, "%s", names[i]);
    server[i].sqltype = types[i];
    server[i].sqllen = 30;
    // Each column gets its own domain id, 40 to 43, so the checks below can tell which server
    // column ended up where.
    server[i].sqldomainid = 40 + i;
  }
  // The fourth column carries its name in sqlcolumn, and the mapping must take it from there.
  std::snprintf(server[3].sqlcolumn, sizeof server[3].sqlcolumn, "ASC_OR_DESC");
  Area client(5);
  int32_t indicators[5];
  client[1].sqlind = indicators;
  statement->CatalogKind = 5;
  // The bookmark puts an extra .index. column in front, which is why the client area has five
  // places and each server column moves up by one.
  statement->bBookmark = 1;
  ASSERT_EQ(CliCatalogColumnsMap(&ca, session, statement, server.get(), client.get()), 5) << ca.szError;
  EXPECT_EQ(client->sqld, 5);
  EXPECT_STREQ(client[0].sqlname, ".index.");
  EXPECT_EQ(client[0].sqltype, CORVANE_TYPE_BIGINT);
  // The client's list decides the result, not the server's type: CHAR and the NULL type become
  // VARCHAR with the server's length of 30, while the integers take the width of their new type.
  // ORDINAL_POSITION2 also loses its final digit.
  struct {
    const char* name;
    int32_t type, length;
  } expect[] = {{"TABLE_NAME", CORVANE_TYPE_VARCHAR, 30},
                {"KEY_SEQ", CORVANE_TYPE_SMALLINT, 2},
                {"ORDINAL_POSITION", CORVANE_TYPE_INTEGER, 4},
                {"ASC_OR_DESC", CORVANE_TYPE_VARCHAR, 30}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(client[i + 1].sqlname, expect[i].name);
    EXPECT_EQ(client[i + 1].sqltype, expect[i].type) << i;
    EXPECT_EQ(client[i + 1].sqllen, expect[i].length) << i;
    EXPECT_EQ(client[i + 1].sqldomainid, 40 + i);
  }
  EXPECT_EQ(client[1].sqlind, indicators);  // the caller's arrays stay
  // COLUMNS and TYPES pass as the server described them; other kinds refuse
  // a name no list holds and a type its list does not take.
  statement->bBookmark = 0;
  statement->CatalogKind = 2;
  std::snprintf(server[1].sqlname, sizeof server[1].sqlname, "WHATEVER");
  EXPECT_EQ(CliCatalogColumnsMap(&ca, session, statement, server.get(), client.get()), 4);
  EXPECT_EQ(client[1].sqltype, CORVANE_TYPE_INTEGER);
  statement->CatalogKind = 3;
  EXPECT_EQ(CliCatalogColumnsMap(&ca, session, statement, server.get(), client.get()), -10000);
  EXPECT_STREQ(ca.szError, "Internal catalog error");
  // A known name again, so that this time only the type can be the reason for the refusal.
  std::snprintf(server[1].sqlname, sizeof server[1].sqlname, "KEY_SEQ");
  server[1].sqltype = CORVANE_TYPE_VARCHAR;
  EXPECT_EQ(CliCatalogColumnsMap(&ca, session, statement, server.get(), client.get()), -10000);
  // Without a server description there is nothing to map, and the count is 0, not an error.
  EXPECT_EQ(CliCatalogColumnsMap(&ca, session, statement, nullptr, client.get()), 0);
}

}  // namespace

namespace {

// Runs of blanks and line ends count as one blank.
std::string normalised(const std::string& text) {
  // A blank is kept only after a non-blank character, so leading ones vanish and a run shrinks to
  // one; the loop at the end drops the last. Blanks inside SQL literals are folded in the same
  // way.
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every function in both views, with and without the overlay catalog, against
// hand-checked texts (fixtures/catalog_sql.txt: a "## function view overlay"
// line, then the text).
TEST(CatalogGolden, EveryFunctionInBothViewsWithAndWithoutTheOverlay) {
  std::ifstream in(std::string(CLIENT_FIXTURES) + "/catalog_sql.txt");
  ASSERT_TRUE(in);
  std::map<std::string, std::string> golden;
  std::string line, key;
  while (std::getline(in, line)) {
    // rfind from position 0 can match only at the start of the line, so this is a prefix test.
    // Lines before the first header have no key and are skipped.
    if (line.rfind("## ", 0) == 0) {
      key = line.substr(3);
    } else if (!key.empty()) {
      golden[key] += line + "\n";
    }
  }
  const char* params[6] = {"sales", "S1", "T%", "C1", "FS", "FT"};
  for (int32_t function = 1; function <= 11; ++function) {
    for (int32_t administrator : {0, 1}) {
      for (int32_t overlay : {0, 1}) {
        CliCatalogInfo info{};
        info.Function = function;
        // Functions 10 and 2 do not read this parameter as a table-type mask. Function 10 gets
        // type code 32, which maps to server type 11.
        info.iParam1 = function == 10 ? 32 : function == 2 ? 3 : 0x60;
        info.iParam3 = 1;
        for (int i = 0; i < 6; ++i) info.szParam[i] = params[i];
        CliCatalogContext ctx{"sales", administrator, overlay, administrator ? "dba" : "bob", 0};
        engapica ca{};
        std::string text;
        ASSERT_EQ(CliCatalogText(&ca, &text, &info, ctx), 0) << function << ca.szError;
        std::string name = std::to_string(function) + (administrator ? " system " : " public ") + std::to_string(overlay);
        // The key is built just like the fixture's header, such as "9 public 0". A combination the
        // fixture lacks yields an empty text and so fails. A mismatch does not end the loop, so
        // one run names every text that differs.
        EXPECT_EQ(normalised(text), normalised(golden[name])) << name;
      }
    }
  }
}

}  // namespace
