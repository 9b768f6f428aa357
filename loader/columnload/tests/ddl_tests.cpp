/*
 * Exercises the DDL side of the loader: text goes in, and either a tree of domains and columns
 * under a TABLE_HEADER or an error message comes out. The DdlParse cases build a Parse, whose
 * constructor runs the parser and whose destructor frees the table, so results have to be read
 * while that object lives. The DdlFile cases start from a file on disk, one of them going through
 * a whole begin, import and end session. SqldaHelpers stands apart and checks how SQLDA variables
 * are read as integers and as text. The literal numbers and messages are the contract for
 * numbering, lengths and wording.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"
#include "loader/columnload/dclint.h"
#include "loader/columnload/tests/dcl_fixture.h"

using namespace loader;

namespace {

// One parse of a DDL text for a requested table and column list.
struct Parse {
  SESSION_PARAMS s{};
  DCL_HANDLE h;
  // Holds borrowed pointers, so the strings passed in must outlive the parse. The list below
  // points into this vector's storage, and a copied Parse would share that storage and free the
  // same table twice.
  std::vector<const char*> names;
  DCL_COLUMN_LIST list{};
  int32_t rc = 0;

  // An empty table name asks for the first table that keeps a column, and an empty column list
  // keeps all columns. The outcome is left in rc and s for the test to check; nothing is asserted
  // here, so failing texts can use the same path.
  Parse(const std::string& text, const char* table, std::vector<const char*> columns = {}, int32_t flags = 0x204,
        bool qelTimestamp = false)
      : names(std::move(columns)) {
    DCL_PARAMS p{};
    p.Flags = flags;
    p.szTable = table;
    list.count = static_cast<int32_t>(names.size());
    list.names = names.data();
    p.pColumnList = &list;
    h.QelTimestamp = qelTimestamp;
    rc = DCL_ParseDdl(&s, &h, &p, text.c_str());
  }
  // Also runs after a failed parse, when Table is null.
  ~Parse() { DCL_FreeTableHeader(s.Table); }
  // The index is the place in the array of domains that have columns, not DomIdx, which is 1-based
  // and also counts domains without any.
  const DOMAIN_HEADER& dom(int i) const { return s.Table->pDomHdr[i]; }
  const COLUMN_HEADER& col(int d, int c) const { return s.Table->pDomHdr[d].pColHdr[c]; }
};

}  // namespace

// Feeds one faulty input per row and compares the message byte for byte, so the spelling of each
// text is part of the expectation. The message can depend on the form: DECIMAL(2147483648, 0) is
// refused for its precision, while DECIMAL(2147483648), with one argument, gets the message shared
// by precision and length.
TEST(DdlParse, EveryMessageHasItsFixture) {
  // Rows keep c_str() pointers into long129, so it must stay unchanged and alive while the table
  // is used. As a type name 129 characters give a "too long" message, but 257 characters already
  // fail as a syntax error.
  std::string long129(129, 'N'), long257(257, 'N');
  struct Case {
    std::string text;
    const char* table;
    const char* error;
  } cases[] = {
      {"CREATE TABLE T (A INT)", "1x", "DDL - Invalid table name provided"},
      {"CREATE TABLE T (A INT)", "S.", "DDL - Invalid table name provided"},
      {"CREATE TABLE T (A INT)", "S.T.U", "DDL - Invalid table name provided"},
      {"CREATE TABLE T (A INT)", "S T", "DDL - Invalid table name provided"},
      {"CREATE TABLE T (A INT)", long129.c_str(), "DDL - Table name too long"},
      {"CREATE TABLE " + long129 + " (A INT)", "", "DDL - Table name too long"},
      {"CREATE TABLE S." + long129 + " (A INT)", "", "DDL - Table name too long"},
      {"SET SCHEMA " + long129 + "; CREATE TABLE T (A INT)", "", "DDL - Domain name too long"},
      {"CREATE DOMAIN " + long129 + " INT", "", "DDL - Domain name too long"},
      {"CREATE DOMAIN S." + long129 + " INT", "", "DDL - Table name too long"},
      {"SET SCHEMA; CREATE TABLE T (A INT)", "", "DDL - Syntax error"},
      {"SET SCHEMA S X; CREATE TABLE T (A INT)", "", "DDL - Syntax error"},
      {"CREATE DOMAIN D", "", "DDL - Syntax error"},
      {"CREATE DOMAIN S. INT", "", "DDL - Syntax error"},
      {"CREATE DOMAIN D INT NOT NULL", "", "DDL - Syntax error"},
      {"CREATE TABLE (A INT)", "", "DDL - Syntax error"},
      {"CREATE TABLE T A INT", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A INT DEFAULT 1)", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A INT PRIMARY KEY)", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A INT, B INT", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A INT) X", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A INT NOT)", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A)", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A X.)", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A 'x')", "", "DDL - Syntax error"},
      {"CREATE TABLE T (A INT) /* open", "", "DDL - Syntax error"},
      {"CREATE TABLE T ('a' INT)", "", "DDL - Syntax error"},
      {"CREATE TABLE T (" + long257 + " INT)", "", "DDL - Syntax error"},  // beyond the tokenizer
      {"CREATE DOMAIN D INT; CREATE DOMAIN d CHAR", "", "DDL - Domain name already in use"},
      {"CREATE DOMAIN A.D INT; CREATE DOMAIN B.D CHAR", "", "DDL - Domain name already in use"},
      {"CREATE TABLE T (A INT, a CHAR)", "", "DDL - Column name already in use"},
      {"CREATE TABLE T (A " + long129 + ")", "", "DDL - Domain or type name too long"},
      {"CREATE TABLE T (A \"" + std::string(200, 'x') + "\")", "", "DDL - Domain or type name too long"},
      {"CREATE TABLE T (A X.\"" + std::string(256, 'x') + "\")", "", "DDL - No domain for column"},
      {"CREATE TABLE T (A \"MONEY\")", "", "DDL - No domain for column"},
      {"CREATE TABLE T (A MONEY)", "", "DDL - Invalid datatype"},
      {"CREATE TABLE T (A DOUBLE)", "", "DDL - Invalid datatype"},
      {"CREATE DOMAIN D WIDGET", "", "DDL - Invalid datatype"},
      {"CREATE TABLE T (A DECIMAL(0, 0))", "", "DDL - Invalid precison"},
      {"CREATE TABLE T (A DECIMAL(2147483648, 0))", "", "DDL - Invalid precison"},
      {"CREATE TABLE T (A DECIMAL(5, 6))", "", "DDL - Invalid scale"},
      {"CREATE TABLE T (A DECIMAL(2147483648))", "", "DDL - Invalid precision or length"},
      {"CREATE TABLE T (A CHAR(99999999999))", "", "DDL - Invalid precision or length"},
      {"CREATE TABLE T (A FLOAT(2147483648))", "", "DDL - Invalid precision or length"},
      // The text width of the widest precision does not fit a description.
      {"CREATE TABLE T (A DECIMAL(2147483647, 0))", "", "DDL - Unsupported datatype"},
      {"CREATE TABLE T (A INT)", "U", "DDL - Table not found"},
      {"", "", "DDL - Table not found"},
      {"CREATE DOMAIN D INT;", "", "DDL - Table not found"},
  };
  for (const Case& c : cases) {
    // Only the first 80 characters are shown, as some texts carry names of over a hundred
    // characters.
    SCOPED_TRACE(c.text.substr(0, 80) + " / " + c.table);
    Parse p(c.text, c.table);
    EXPECT_EQ(p.rc, kDclFailure);
    EXPECT_STREQ(p.s.szError, c.error);
    EXPECT_STREQ(p.s.szState, "HY000");
    // A failure must not leave a partly built table behind.
    EXPECT_EQ(p.s.Table, nullptr);
  }
}

TEST(DdlParse, RequestedTableMatchesSchemaAndNameExactly) {
  // The comment after SET SCHEMA nests: the first closing mark ends only the inner one, so the
  // second must be consumed as well. The two schema statements place T in S and V in OTHER.
  const char* text =
      "-- a comment\n SET SCHEMA s; /* nested /* comment */ */ CREATE TABLE t (a INT);\n"
      "SET SCHEMA \"Other\"; CREATE VIEW v (b CHAR(3));";
  {
    // The name without a schema does not match S.T, although a table T exists.
    Parse p(text, "T");
    EXPECT_STREQ(p.s.szError, "DDL - Table not found");
  }
  {
    Parse p(text, "s.t");
    ASSERT_EQ(p.rc, kDclOk) << p.s.szError;
    EXPECT_STREQ(p.s.Table->name, "S.T");
  }
  {
    Parse p(text, "other.V");  // a quoted name is upper-cased too
    ASSERT_EQ(p.rc, kDclOk) << p.s.szError;
    EXPECT_STREQ(p.s.Table->name, "OTHER.V");
  }
  {
    Parse p(text, "");  // the first table, whatever its schema
    ASSERT_EQ(p.rc, kDclOk);
    EXPECT_STREQ(p.s.Table->name, "S.T");
  }
  {
    // A table statement is the end: what follows is never read.
    Parse p("CREATE TABLE T (A INT); this is ( not DDL '", "");
    // The semicolon matters here: in the table of messages, an X straight after the closing
    // parenthesis is a syntax error.
    EXPECT_EQ(p.rc, kDclOk);
  }
}

TEST(DdlParse, DomainsAndTheirColumns) {
  {
    // D2 has no column, so it gets no header but still uses up a number: the two headers carry
    // DomIdx 1 and 3. The qualifier in x.d1 is ignored and the name upper-cased, which puts column
    // C in D1 beside A.
    Parse p("CREATE DOMAIN D1 INT; CREATE DOMAIN D2 CHAR(5); CREATE DOMAIN D3 VARCHAR(40);"
            "CREATE TABLE T (A D1 NOT NULL, B \"D3\", C x.d1)", "T");
    ASSERT_EQ(p.rc, kDclOk) << p.s.szError;
    const TABLE_HEADER& t = *p.s.Table;
    EXPECT_EQ(t.NbDomains, 2);
    EXPECT_EQ(t.NbColumns, 3);
    EXPECT_EQ(t.Rows, 0);
    EXPECT_EQ(p.dom(0).DomIdx, 1);
    EXPECT_EQ(p.dom(0).DomID, 1);
    EXPECT_EQ(p.dom(1).DomIdx, 3);
    EXPECT_STREQ(p.dom(1).DomName, "D3");
    EXPECT_EQ(p.dom(0).NbColumns, 2);
    EXPECT_EQ(p.dom(0).NumConv, 1);
    EXPECT_EQ(p.dom(0).CollTab, kCollBinary);
    EXPECT_EQ(p.dom(0).DomainType, 0);
    EXPECT_STREQ(p.col(0, 0).ColName, "A");
    EXPECT_EQ(p.col(0, 0).Nulls, 0);
    EXPECT_EQ(p.col(0, 0).ColId, 0);
    EXPECT_STREQ(p.col(0, 1).ColName, "C");
    // ColId counts from 0 and ColIdx from 1 across the whole table, not within the domain: C is
    // the third column, hence 2 and 3.
    EXPECT_EQ(p.col(0, 1).ColId, 2);
    EXPECT_EQ(p.col(0, 1).ColIdx, 3);
    EXPECT_EQ(p.col(0, 1).Nulls, 1);
    EXPECT_EQ(p.col(1, 0).DataType, 9);
    EXPECT_EQ(p.col(1, 0).DataLen, 40);
    EXPECT_EQ(p.dom(1).MaxLen, 40);
    EXPECT_EQ(p.col(1, 0).DomIdx, 3);
  }
  {
    // Implicit domains by class; QBD only for an explicit integer domain.
    Parse p("CREATE DOMAIN Q INTEGER; CREATE DOMAIN K UNSIGNED;"
            "CREATE TABLE T (A INT, B SMALLINT, C Q, D CHAR, E DECIMAL, F K, G TIMESTAMP, H CLOB)",
            "T", {}, 0x20C);
    ASSERT_EQ(p.rc, kDclOk) << p.s.szError;
    const TABLE_HEADER& t = *p.s.Table;
    ASSERT_EQ(t.NbDomains, 6);
    // In order of creation: Q, K, _NUMBER, _STR, _DATE, _CLOB.
    EXPECT_STREQ(p.dom(0).DomName, "Q");
    // Depends on the flags. This parse passes 0x20C; with the default 0x204 the integer domain D1
    // above has DomainType 0 and NumConv 1.
    EXPECT_EQ(p.dom(0).DomainType, kDclKindQbd);
    EXPECT_EQ(p.dom(0).NumConv, 0);
    EXPECT_EQ(p.dom(1).DomainType, kDclKindCardinal);
    EXPECT_EQ(p.col(1, 0).TokenSize, 8);
    EXPECT_EQ(p.col(1, 0).DataLen, 19);
    EXPECT_STREQ(p.dom(2).DomName, "_NUMBER");
    EXPECT_EQ(p.dom(2).DomainType, 0);
    EXPECT_EQ(p.dom(2).NbColumns, 3);
    EXPECT_EQ(p.dom(2).NumConv, 1);
    // The widest of the domain's three columns decides: INT needs 11, SMALLINT 6 and the bare
    // DECIMAL 4.
    EXPECT_EQ(p.dom(2).MaxLen, 11);
    // Column E, the third member of _NUMBER after A and B. Without arguments it takes precision 1
    // and scale 0.
    const COLUMN_HEADER& dec = p.col(2, 2);
    EXPECT_EQ(dec.DataType, 8);
    EXPECT_EQ(dec.Precision, 1);
    EXPECT_EQ(dec.Scale, 0);
    EXPECT_EQ(dec.DataLen, 4);
    EXPECT_STREQ(p.dom(3).DomName, "_STR");
    EXPECT_EQ(p.col(3, 0).DataLen, 1);
    EXPECT_STREQ(p.dom(4).DomName, "_DATE");
    EXPECT_EQ(p.col(4, 0).DataLen, 28);
    EXPECT_STREQ(p.dom(5).DomName, "_CLOB");
    EXPECT_EQ(p.dom(5).DomainType, 0);
    EXPECT_EQ(p.col(5, 0).DataLen, 256);
  }
  {
    // The server's own timestamp (a KVF target) is described as 11 with 32.
    Parse p("CREATE TABLE T (G TIMESTAMP)", "", {}, 0x204, true);
    ASSERT_EQ(p.rc, kDclOk);
    EXPECT_EQ(p.col(0, 0).DataType, 11);
    EXPECT_EQ(p.col(0, 0).DataLen, 32);
  }
}

// Pins the numeric description of each type spelling. A decimal's length is its precision plus 3,
// even at scale 0: DEC(12, 2) gives 15, NUMERIC(5) gives 8 and a bare DECIMAL gives 4. The
// argument of FLOAT(10) does not change the result, which equals that of DOUBLE PRECISION.
TEST(DdlParse, TypeTable) {
  struct Case {
    const char* type;
    int32_t dataType, precision, scale, dataLen;
  } cases[] = {
      {"CHAR", 6, 0, -1, 1},         {"CHARACTER(7)", 6, 0, -1, 7},     {"CHAR VARYING(8)", 9, 0, -1, 8},
      {"VARCHAR(40)", 9, 0, -1, 40}, {"VARCHAR", 9, 0, -1, 1},          {"DEC(12, 2)", 8, 12, 2, 15},
      {"NUMERIC(5)", 8, 5, 0, 8},    {"DECIMAL", 8, 1, 0, 4},           {"UNSIGNED", 21, 19, 0, 19},
      {"int", 2, 10, 0, 11},         {"SMALLINT", 1, 5, 0, 6},          {"FLOAT(10)", 3, 15, -1, 22},
      {"double precision", 3, 15, -1, 22}, {"REAL", 15, 6, -1, 13},     {"DATE", 4, 0, -1, 9},
      {"TIME", 7, 0, -1, 17},        {"BLOB", 24, 0, -1, 256},          {"UDCLOB", 26, 0, -1, 256},
      // A parenthesised part of another form is not consumed.
      {"CHAR(1.5)", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Parse p(std::string("CREATE TABLE T (A ") + c.type + ")", "");
    // A negative dataType marks a row that must fail, so its other numbers are not looked at.
    if (c.dataType < 0) {
      EXPECT_STREQ(p.s.szError, "DDL - Syntax error");
      continue;
    }
    ASSERT_EQ(p.rc, kDclOk) << p.s.szError;
    const COLUMN_HEADER& col = p.col(0, 0);
    EXPECT_EQ(col.DataType, c.dataType);
    EXPECT_EQ(col.Precision, c.precision);
    EXPECT_EQ(col.Scale, c.scale);
    EXPECT_EQ(col.DataLen, c.dataLen);
  }
}

TEST(DdlParse, ColumnList) {
  {
    // The requested "b" finds column B, so list names are matched without regard to case.
    Parse p("CREATE DOMAIN D1 INT; CREATE TABLE T (A D1, B CHAR(3), C INT)", "T", {"b"});
    ASSERT_EQ(p.rc, kDclOk);
    ASSERT_EQ(p.s.Table->NbDomains, 1);  // D1 has no kept column
    EXPECT_EQ(p.s.Table->NbColumns, 1);
    EXPECT_STREQ(p.col(0, 0).ColName, "B");
    // Ids are given to kept columns only: B is second in the text but gets 0 because A was
    // dropped. Domain numbers do not close up in this way, so B's implicit domain is still 2,
    // after D1.
    EXPECT_EQ(p.col(0, 0).ColId, 0);
    EXPECT_EQ(p.dom(0).DomIdx, 2);
  }
  {
    // A table all of whose columns were left out does not count.
    Parse p("CREATE TABLE T (A INT); CREATE TABLE U (B INT)", "", {"B"});
    ASSERT_EQ(p.rc, kDclOk);
    EXPECT_STREQ(p.s.Table->name, "U");
  }
  {
    // A dropped column may repeat a name; its type is still checked.
    Parse p("CREATE TABLE T (A INT, X INT, X INT)", "", {"A"});
    EXPECT_EQ(p.rc, kDclOk);
    Parse q("CREATE TABLE T (A INT, X MONEY)", "", {"A"});
    EXPECT_STREQ(q.s.szError, "DDL - Invalid datatype");
  }
}

TEST(DdlFile, ReadThroughBegin) {
  TempDir dir;
  std::string path = dir.file("t.ddl");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before DCL_Begin reads it.
  std::ofstream(path) << "CREATE TABLE ORDERS (ID INT NOT NULL, NOTE VARCHAR(20));\n";
  struct Case {
    const char* file;
    int32_t rc;
    std::string error;
  } cases[] = {
      {path.c_str(), kDclOk, "Successful completion"},
      {nullptr, kDclFailure, "Invalid DDL file parameter"},
      {"", kDclFailure, "Invalid DDL file parameter"},
      {"/nonexistent/x.ddl", kDclFailure, "Cannot find or open DDL file '/nonexistent/x.ddl'"},
      {dir.path().c_str(), kDclFailure, "Unable to read DDL file '" + dir.path() + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "NULL");
    SESSION_PARAMS s{};
    DCL_PARAMS p{};
    p.Flags = kDclImport | kDclDdlFile;
    p.szTable = "orders";
    p.szDDLFile = c.file;
    EXPECT_EQ(DCL_Begin(&s, nullptr, &p), c.rc);
    EXPECT_EQ(s.szError, c.error);
    // A failed begin leaves neither table nor handle, so there is no session to end and the row
    // stops here.
    if (c.rc != kDclOk) {
      EXPECT_EQ(s.Table, nullptr);
      EXPECT_EQ(s.Handle, nullptr);
      continue;
    }
    ASSERT_NE(s.Table, nullptr);
    EXPECT_STREQ(s.Table->name, "ORDERS");
    EXPECT_EQ(s.Table->NbDomains, 2);
    // The built description takes chunks like a caller's.
    char values[2][11] = {"1", "2"};
    // Works on a copy of the header, so setting the count, sizes and data pointer leaves the
    // session's own header fields as they were.
    DOMAIN_HEADER chunk = s.Table->pDomHdr[0];
    chunk.NbEle = 2;
    chunk.MaxLen = 11;
    chunk.ChunkSize = 22;
    chunk.DataPtr = values;
    EXPECT_EQ(DCL_ImportDomain(&s, &chunk), kDclOk) << s.szError;
    // Ending succeeds although the second domain, that of NOTE, was never sent.
    EXPECT_EQ(DCL_End(&s), kDclOk);
    EXPECT_EQ(s.Table, nullptr);  // DCL's own description is freed with the session
  }
}

TEST(DdlFile, TooLarge) {
  TempDir dir;
  std::string path = dir.file("big.ddl");
  { std::ofstream(path) << ""; }
  // 0x8000001 is 128 MiB plus one byte. The empty file made above is extended without writing
  // data, so the test costs little disk space.
  ASSERT_EQ(truncate(path.c_str(), 0x8000001), 0);  // sparse
  SESSION_PARAMS s{};
  DCL_HANDLE h;
  DCL_PARAMS p{};
  p.szDDLFile = path.c_str();
  EXPECT_EQ(DCL_ReadDdlFile(&s, &h, &p), kDclFailure);
  EXPECT_EQ(std::string(s.szError), "DDL file too large '" + path + "'");
}

// Entry i of data, types, lens and the three expectation arrays describes the same variable, so a
// new case needs an entry in each, and the counts of 8 must grow too.
TEST(SqldaHelpers, NumbersAndTexts) {
  sqlda* a = SqldaAlloc(8);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sqln, 8);
  EXPECT_EQ(SqldaAlloc(0), nullptr);
  int16_t small = -5;
  int32_t integer = 2147483647;
  int64_t big = 4294967296LL;
  char chars[8] = {' ', ' ', '4', '2', ' ', ' ', ' ', ' '};
  char dec[7] = {' ', '1', '2', '.', '5', ' ', ' '};
  char bad[4] = {'1', 'x', ' ', ' '};
  // Variable-length text starts with a 4-byte count. The length given for it, 12, is the room for
  // characters without that count.
  struct {
    int32_t n;
    char text[12];
  } varchar = {3, "987"};
  double d = 1.5;
  void* data[] = {&small, &integer, &big, chars, dec, &varchar, bad, &d};
  int32_t types[] = {1, 2, 21, 6, 8, 9, 6, 3};
  // Not always a byte count: the decimal entry has 0x0501 for a field of seven characters.
  int32_t lens[] = {2, 4, 8, 8, 0x0501, 12, 4, 8};
  for (int i = 0; i < 8; i++) {
    a->sqlvar[i].sqltype = types[i];
    a->sqlvar[i].sqllen = lens[i];
    a->sqlvar[i].sqldata = data[i];
  }
  // -1 also stands for "no integer here": 12.5 has a fraction, "1x" is not a number, and the
  // floating-point variable is not converted.
  int64_t want64[] = {-5, 2147483647, 4294967296LL, 42, -1, 987, -1, -1};
  // The 32-bit reader gives -1 for -5 as well, and for 4294967296, which does not fit.
  int32_t want32[] = {-1, 2147483647, -1, 42, -1, 987, -1, -1};
  const char* wantText[] = {"-5", "2147483647", "4294967296", "  42", " 12.5", "987", "1x  ", ""};
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SqldaGetInt64(a, i), want64[i]);
    EXPECT_EQ(SqldaGetInt(a, i), want32[i]);
    char text[8];
    // A size of 5 leaves room for 4 characters and the terminator, so 2147483647 comes back as
    // "2147". Leading blanks are kept.
    SqldaGetText(a, i, text, 5);
    EXPECT_EQ(std::string(text), std::string(wantText[i]).substr(0, 4));
  }
  // Index 8 is one past the last variable and must give -1.
  EXPECT_EQ(SqldaGetInt64(a, 8), -1);
  // The sqldata pointers refer to local variables of this test, so the release must not free them.
  SqldaFree(a, false);
}

// Damages a valid text at random and accepts either outcome, provided it is consistent: a table
// with at least one column, or a DDL message and no table.
TEST(DdlParse, MutatedTextsGiveAMessageOrADescription) {
  const std::string base =
      "SET SCHEMA S; CREATE DOMAIN D DECIMAL(9, 2); /* c */ CREATE TABLE T (A D NOT NULL, \"B b\" VARCHAR(4),"
      " C CHAR VARYING (3), E DOUBLE PRECISION, F x.D) -- end\n; CREATE VIEW V (G TIMESTAMP)";
  const char alphabet[] = "();,.\"'-/* \nAZaz09_";
  // The fixed seed makes the same 3000 texts on each run. Adding or reordering a draw changes
  // those that follow.
  std::mt19937 random(7);
  for (int i = 0; i < 3000; i++) {
    std::string text = base;
    for (int k = 1 + static_cast<int>(random() % 4); k > 0; k--) {
      // The text cannot become empty, which would make this a division by zero: at most 4 edits
      // remove at most 6 characters each, 24 from a base of well over 100.
      size_t at = random() % text.size();
      // Subtracting 1 leaves out the terminating zero, which would cut the text short, since it is
      // handed over as a C string.
      char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(at, 1, c); break;
        default: text.erase(at, 1 + random() % 6); break;
      }
    }
    // Odd rounds take the first usable table and even rounds search for S.T, so damage to the
    // names also reaches the matching code.
    Parse p(text, i % 2 ? "" : "S.T");
    SCOPED_TRACE(text);
    if (p.rc == kDclOk) {
      ASSERT_NE(p.s.Table, nullptr);
      EXPECT_GE(p.s.Table->NbColumns, 1);
    } else {
      ASSERT_EQ(p.rc, kDclFailure);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(std::string(p.s.szError).rfind("DDL - ", 0), 0u) << p.s.szError;
      EXPECT_EQ(p.s.Table, nullptr);
    }
  }
}
