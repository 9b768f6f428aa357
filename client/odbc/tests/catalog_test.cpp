// The catalog functions through the fake peer: what each puts into its
// catalog request (as the client library's api.trc shows it), SQLTables'
// special kinds and type lists, the argument checks, the described result,
// and names that cannot change the catalog SQL the client library writes.
#include "client/library/api/cliapi.h"
#include <cctype>
#include <functional>

#include "client/odbc/tests/peer_fixture.h"

namespace {

// The peer gives this description for any catalog query in this file. Its five columns, their
// order and their widths have to agree with tableRows() and with the count 5 in open()'s statement
// reply, since the three answers speak of one result.
const std::vector<PeerColumn> kCatalogColumns = {
    {CORVANE_TYPE_VARCHAR, 8, "TABLE_CAT"},  {CORVANE_TYPE_VARCHAR, 8, "TABLE_SCHEM"},
    {CORVANE_TYPE_VARCHAR, 8, "TABLE_NAME"}, {CORVANE_TYPE_CHAR, 8, "TABLE_TYPE"},
    {CORVANE_TYPE_VARCHAR, 8, "REMARKS"}};

// Builds a CHAR column of width 8, each value padded with blanks to the full width: "B" becomes B
// and seven blanks. A longer value would be cut to 8 bytes. The loop takes its values by copy
// because it resizes them.
Served chars(const char* name, const std::vector<std::string>& values) {
  Served s{{CORVANE_TYPE_CHAR, 8, name}, {}};
  for (std::string v : values) {
    v.resize(8, ' ');
    s.values.emplace_back(v.begin(), v.end());
  }
  return s;
}

// Two rows of SQLTables' result as the server sends them.
std::vector<uint8_t> tableRows() {
  // TABLE_TYPE holds one-letter codes here, B and R. The fetch test expects TABLE and VIEW for
  // them, so the translation happens between the peer and the application.
  return rowsReply({texts("TABLE_CAT", 8, {"sales", "sales"}), texts("TABLE_SCHEM", 8, {"PUB", "PUB"}),
                    texts("TABLE_NAME", 8, {"T1", "V1"}), chars("TABLE_TYPE", {"B", "R"}),
                    texts("REMARKS", 8, {"", ""})});
}

// A test calls open() for a logged-in statement, runs catalog calls and compares requests() after
// each, then ends with close(), which checks that the peer met no request it had no rule for.
class CatalogTest : public PeerConnectTest {
 protected:
  void SetUp() override {
    PeerConnectTest::SetUp();
    // Written straight into the handle, after the base SetUp has made it, so the tests run as an
    // ODBC 3 application without a call to SQLSetEnvAttr.
    static_cast<OdbcEnvironment*>(env)->OdbcVersion = SQL_OV_ODBC3;
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT leaves its session open, so it is logged out here. The
    // registry is asked first because the handle must not be read if it is gone, and a Receipt of
    // 0 means close() has already disconnected.
    if (RegistryCheck(dbc, SQL_HANDLE_DBC) && AsConnection(dbc)->Receipt) SQLDisconnect(dbc);
    CliTraceClose(CliApiTrace());
    PeerConnectTest::TearDown();
  }
  // A peer that answers the catalog SQL the client library writes over the
  // server's catalog tables with one result, and api.trc at level 2.
  void open() {
    std::vector<FakeRule> rules = LoginLogout();
    // Query number 7, result code 0, five columns and two rows. The empty text lets this rule
    // answer whatever SQL the client library writes, so one rule serves every catalog function.
    rules.push_back({kCommand, "", StatementReply(kCommand, 7, 0, 5, 2)});
    rules.push_back({EngApiBlockfetchCmd, "", tableRows()});
    rules.push_back({kDescribe, "", Columns(kCatalogColumns)});
    rules.push_back({kQend, "", Qend()});
    peer = std::make_unique<FakePeer>(std::vector<FakeScript>{Responding(rules)});
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the configuration is read. The section name carries the connection name that the data source
    // asks for, here main.
    std::ofstream(folder / "corvane.ini") << "[Trace]\nAPITrace=2\nTraceDestination=" << folder.string()
                                          << "\n[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT="
                                          << peer->port() << "\n";
    setenv("CORVANE", ("SUPPORT: " + folder.string()).c_str(), 1);
    // Settings read for an earlier test name that test's folder and port. The cache is dropped
    // after the new file and CORVANE are in place, so that connect() finds this peer.
    CliConfigCacheReset();
    CliTraceClose(CliApiTrace());
    CliTraceOpen(CliApiTrace(), "APITrace", "api.trc");
    ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  // The catalog requests since the last call, one line each:
  // "function,iParam1,iParam2,iParam3|szParam1|...|szParam6".
  std::vector<std::string> requests() {
    // The whole trace is read again at each call, and `seen` remembers how many requests were
    // handed out before. A request is gathered from its Function line up to its szParam6 line.
    std::ifstream in(folder / "api.trc");
    std::vector<std::string> all;
    std::string current;
    for (std::string line; std::getline(in, line);) {
      auto value = [&](const char* label) {
        std::string prefix = std::string(label) + ": ";
        // The byte 1 stands for "this line has another label". An empty string could not, because
        // an empty name is a real value: the line "szParam4: " must give a bare separator, while a
        // line without the label must add nothing.
        return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string("\x01");
      };
      if (std::string v = value("Function"); v != "\x01") {
        current = v;
        continue;
      }
      // Lines before the first Function line, and those between a finished request and the next
      // Function line, belong to no request and are skipped.
      if (current.empty()) continue;
      for (const char* p : {"iParam1", "iParam2", "iParam3"})
        if (std::string v = value(p); v != "\x01") current += "," + v;
      for (const char* p : {"szParam1", "szParam2", "szParam3", "szParam4", "szParam5", "szParam6"})
        if (std::string v = value(p); v != "\x01") current += "|" + v;
      // szParam6 ends a record. A Function line whose record has no szParam6 is simply replaced by
      // the next Function line, so calls that trace no catalog names do not show up in the result.
      if (line.rfind("szParam6: ", 0) == 0) {
        all.push_back(current);
        current.clear();
      }
    }
    // The smaller of the two counts keeps the start inside the vector if the trace holds fewer
    // requests than were seen before.
    std::vector<std::string> fresh(all.begin() + std::min(seen, all.size()), all.end());
    seen = all.size();
    return fresh;
  }
  void close() {
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    // The packet list is looked at after finish(), when the peer has served its session. A packet
    // is marked unexpected when no rule matched it, so this catches a request that the client
    // library should not have sent.
    peer->finish();
    for (const FakePacket& p : peer->packets) EXPECT_FALSE(p.unexpected) << p.command << " " << p.text;
  }
  std::string state() { return DiagState(SQL_HANDLE_STMT, stmt); }
  std::string message() { return DiagMessage(SQL_HANDLE_STMT, stmt); }
  std::unique_ptr<FakePeer> peer;
  SQLHSTMT stmt = nullptr;
  size_t seen = 0;
};

// The ODBC prototypes take names as non-const pointers. A null text stays null through the cast,
// which lets the tables of cases below say "absent" with nullptr even where the length is SQL_NTS.
SQLCHAR* t(const char* text) { return (SQLCHAR*)text; }

// Each function's code, integers and names; an absent name stays absent,
// an empty one is an empty text.
TEST_F(CatalogTest, EachFunctionFillsItsRequest) {
  open();
  // Each case pairs a call with the line requests() must give for it. In the column privileges
  // case the table is given as "tx" with length 1, so just "t" may arrive.
  struct Case {
    const char* name;
    std::function<SQLRETURN(SQLHSTMT)> call;
    const char* request;
  } cases[] = {
      {"tables", [](SQLHSTMT s) { return SQLTables(s, t("c"), SQL_NTS, t("s"), SQL_NTS, t("t%"), SQL_NTS, nullptr, 0); },
       "9,6256,0,0|c|s|t%|NULL|NULL|NULL"},
      {"columns", [](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, t("s"), SQL_NTS, t("t"), SQL_NTS, t(""), SQL_NTS); },
       "2,3,0,0|NULL|s|t||NULL|NULL"},
      {"column privileges",
       [](SQLHSTMT s) { return SQLColumnPrivileges(s, t("c"), 1, t("s"), 1, t("tx"), 1, t("k"), SQL_NTS); },
       "1,0,0,0|c|s|t|k|NULL|NULL"},
      {"foreign keys",
       [](SQLHSTMT s) {
         // The primary key table's three names come first and land in szParam1 to szParam3. The
         // foreign key table's names are absent, so the last three stay NULL.
         return SQLForeignKeys(s, nullptr, 0, t("PS"), SQL_NTS, t("PT"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
       },
       "3,0,0,0|NULL|PS|PT|NULL|NULL|NULL"},
      {"primary keys", [](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, t("T"), SQL_NTS); },
       "4,0,0,0|NULL|NULL|T|NULL|NULL|NULL"},
      {"statistics",
       [](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, t("S"), SQL_NTS, t("T"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); },
       "5,2,4,0|NULL|S|T|NULL|NULL|NULL"},
      {"statistics unique",
       [](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, t("T"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_ENSURE); },
       "5,1,3,0|NULL|NULL|T|NULL|NULL|NULL"},
      {"procedures", [](SQLHSTMT s) { return SQLProcedures(s, nullptr, 0, nullptr, 0, t("P%"), SQL_NTS); },
       "6,0,0,0|NULL|NULL|P%|NULL|NULL|NULL"},
      {"procedure columns",
       [](SQLHSTMT s) { return SQLProcedureColumns(s, nullptr, 0, t("S"), SQL_NTS, t("P"), SQL_NTS, t("A"), SQL_NTS); },
       "7,0,0,0|NULL|S|P|A|NULL|NULL"},
      {"table privileges", [](SQLHSTMT s) { return SQLTablePrivileges(s, nullptr, 0, nullptr, 0, t("T"), SQL_NTS); },
       "8,0,0,0|NULL|NULL|T|NULL|NULL|NULL"},
      {"type info", [](SQLHSTMT s) { return SQLGetTypeInfo(s, SQL_ALL_TYPES); }, "10,-1,3,0|NULL|NULL|NULL|NULL|NULL|NULL"},
      {"type info integer", [](SQLHSTMT s) { return SQLGetTypeInfo(s, SQL_INTEGER); },
       "10,2,3,0|NULL|NULL|NULL|NULL|NULL|NULL"},
      {"type info wide", [](SQLHSTMT s) { return SQLGetTypeInfo(s, SQL_WVARCHAR); },
       "10,0,3,0|NULL|NULL|NULL|NULL|NULL|NULL"},
      {"special columns",
       [](SQLHSTMT s) {
         // Identifier type, scope and nullability travel together in the first integer: this call
         // gives 577 and the row version case below gives 274, while the second integer is 3 in
         // both.
         return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, t("T"), SQL_NTS, SQL_SCOPE_SESSION,
                                  SQL_NULLABLE);
       },
       "11,577,3,0|NULL|NULL|T|NULL|NULL|NULL"},
      {"special columns rowver",
       [](SQLHSTMT s) {
         return SQLSpecialColumns(s, SQL_ROWVER, nullptr, 0, nullptr, 0, t("T"), SQL_NTS, SQL_SCOPE_CURROW,
                                  SQL_NO_NULLS);
       },
       "11,274,3,0|NULL|NULL|T|NULL|NULL|NULL"},
  };
  // One statement runs all the cases with no close in between, so each call also has to replace
  // the result of the one before it. Reading requests() in each round keeps the comparison to a
  // single new request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.call(stmt), SQL_SUCCESS) << message();
    EXPECT_EQ(requests(), std::vector<std::string>{c.request});
    // stoi stops at the first comma, so "10,-1,3,0|..." gives 10, the function code that the
    // statement must remember.
    EXPECT_EQ(AsStatement(stmt)->CatalogFunction, std::stoi(c.request));
  }
  close();
}

// SQLTables' special values, kinds and table-type lists.
TEST_F(CatalogTest, TablesKindsAndTypeLists) {
  open();
  // A type list is not sent as a name: it becomes the first integer, and szParam4 stays NULL.
  // TABLE alone is 16, LINKED TABLE is 2048, and a word that is no known type adds nothing, so
  // UNKNOWN alone gives 0. Letter case, blanks round a word and a missing closing quote do not
  // stop a type from being recognized.
  struct Case {
    const char* catalog;
    const char* schema;
    const char* table;
    const char* type;
    const char* request;
  } cases[] = {
      {"SQL_ALL_CATALOGS", "", "", "", "9,1,0,0|%|||NULL|NULL|NULL"},
      {"sql_all_catalogs", nullptr, nullptr, nullptr, "9,1,0,0|%|NULL|NULL|NULL|NULL|NULL"},
      {nullptr, "SQL_ALL_SCHEMAS", "", nullptr, "9,3,0,0|NULL|%||NULL|NULL|NULL"},
      {"", "", "%", "", "9,2,0,0|||%|NULL|NULL|NULL"},
      {nullptr, nullptr, nullptr, "SQL_ALL_TABLE_TYPES", "9,4,0,0|NULL|NULL|NULL|NULL|NULL|NULL"},
      {nullptr, nullptr, "T", "'VIEW', TABLE ", "9,6224,0,0|NULL|NULL|T|NULL|NULL|NULL"},
      {nullptr, nullptr, "T", nullptr, "9,6256,0,0|NULL|NULL|T|NULL|NULL|NULL"},
      {nullptr, nullptr, "T", "'SYSTEM TABLE'x,  synonym,'ALIAS", "9,1056,0,0|NULL|NULL|T|NULL|NULL|NULL"},
      {nullptr, nullptr, "T", "'it''s',LINKED TABLE,nothing", "9,2048,0,0|NULL|NULL|T|NULL|NULL|NULL"},
      {nullptr, nullptr, "T", "PICTURE,'LOCAL TEMPORARY',GLOBAL TEMPORARY,SNAPSHOT TABLE",
       "9,4480,0,0|NULL|NULL|T|NULL|NULL|NULL"},
      {nullptr, nullptr, "T", "UNKNOWN", "9,0,0,0|NULL|NULL|T|NULL|NULL|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_EQ(SQLTables(stmt, t(c.catalog), SQL_NTS, t(c.schema), SQL_NTS, t(c.table), SQL_NTS, t(c.type),
                        SQL_NTS),
              SQL_SUCCESS)
        << message();
    EXPECT_EQ(requests(), std::vector<std::string>{c.request});
  }
  close();
}

// The argument checks refuse before anything is sent.
TEST_F(CatalogTest, ArgumentChecks) {
  open();
  // 128 characters is the longest name taken, so these two strings lie on either side of the
  // limit. The lambdas hold them by reference, so both must live as long as the cases.
  std::string long129(129, 'n'), long128(128, 'n');
  struct Case {
    const char* name;
    std::function<SQLRETURN(SQLHSTMT)> call;
    const char* state;
  } cases[] = {
      {"129 characters", [&](SQLHSTMT s) { return SQLTables(s, nullptr, 0, nullptr, 0, t(long129.c_str()), SQL_NTS, nullptr, 0); },
       "HY090"},
      {"a given length over 128",
       [&](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, t(long129.c_str()), 129, nullptr, 0, nullptr, 0); }, "HY090"},
      {"a negative length", [](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, t("T"), -5); }, "HY090"},
      {"identifier type",
       [](SQLHSTMT s) { return SQLSpecialColumns(s, 3, nullptr, 0, nullptr, 0, t("T"), SQL_NTS, 0, 0); }, "HY097"},
      {"identifier type before the names",
       [&](SQLHSTMT s) { return SQLSpecialColumns(s, 0, nullptr, 0, nullptr, 0, t(long129.c_str()), SQL_NTS, 9, 0); },
       "HY097"},
      {"names before the scope",
       [&](SQLHSTMT s) { return SQLSpecialColumns(s, 1, nullptr, 0, nullptr, 0, t(long129.c_str()), SQL_NTS, 9, 0); },
       "HY090"},
      {"scope", [](SQLHSTMT s) { return SQLSpecialColumns(s, 1, nullptr, 0, nullptr, 0, t("T"), SQL_NTS, 3, 0); },
       "HY098"},
      {"nullable", [](SQLHSTMT s) { return SQLSpecialColumns(s, 1, nullptr, 0, nullptr, 0, t("T"), SQL_NTS, 0, 2); },
       "HY099"},
      {"unique", [](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, t("T"), SQL_NTS, 2, 0); }, "HY100"},
      {"reserved", [](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, t("T"), SQL_NTS, 0, 2); }, "HY101"},
  };
  // Several cases break more than one rule to fix the order of the checks. With type 0, a long
  // name and scope 9 the answer is HY097; with type 1 and the same name and scope it is HY090, so
  // the type is checked before the names and the names before the scope.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(stmt), SQL_ERROR);
    EXPECT_EQ(state(), c.state);
  }
  // Nothing new is in the trace, so the refused calls stopped before the client library was asked
  // for a catalog request.
  EXPECT_TRUE(requests().empty());
  // 128 characters pass whole.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, t(long128.c_str()), SQL_NTS, t("TABLE"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(requests(), std::vector<std::string>{"9,16,0,0|NULL|NULL|" + long128 + "|NULL|NULL|NULL"});
  // A given length is the most that is copied; a NUL ends it earlier.
  ASSERT_EQ(SQLTables(stmt, t("cat"), 2, nullptr, 0, t("ab\0cd"), 5, t("TABLE"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(requests(), std::vector<std::string>{"9,16,0,0|ca|NULL|ab|NULL|NULL|NULL"});
  // Wide names arrive in the session's encoding.
  SQLWCHAR wide[] = {'T', 0xE5, 0};
  // U+00E5 is one wide character but two bytes in UTF-8, c3 a5, so the name sent is three bytes
  // long for two characters.
  ASSERT_EQ(SQLColumnsW(stmt, nullptr, 0, nullptr, 0, wide, SQL_NTS, nullptr, 0), SQL_SUCCESS) << message();
  EXPECT_EQ(requests(), std::vector<std::string>{"2,3,0,0|NULL|NULL|T\xc3\xa5|NULL|NULL|NULL"});
  close();
}

// The result reads like a query's; a new catalog call replaces it.
TEST_F(CatalogTest, TheResultIsDescribedAndFetched) {
  open();
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, t("T%"), SQL_NTS, nullptr, 0), SQL_SUCCESS) << message();
  SQLSMALLINT columns = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 5);
  char name[20] = "";
  ASSERT_EQ(SQLColAttribute(stmt, 3, SQL_DESC_NAME, name, sizeof name, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(name, "TABLE_NAME");
  char table[9] = "", type[20] = "";
  SQLLEN lengths[2];
  // Column 3 is bound while column 4 is read with SQLGetData, so both ways of reading are tried on
  // the same row. The buffer of 9 holds the eight characters of the column's width and the NUL.
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, table, sizeof table, &lengths[0]), SQL_SUCCESS);
  for (const char* expected : {"TABLE", "VIEW"}) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << message();
    ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, type, sizeof type, &lengths[1]), SQL_SUCCESS) << message();
    EXPECT_STREQ(type, expected);
  }
  EXPECT_STREQ(table, "V1");
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  // The first result is not closed before this call. The column count and names read next must
  // therefore come from the new result and not from the five columns described above.
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, t("T1"), SQL_NTS, nullptr, 0), SQL_SUCCESS) << message();
  // SQLColumns shows 18 of the 20 columns the client library shapes, every one described.
  ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 18);
  ASSERT_EQ(SQLColAttribute(stmt, 18, SQL_DESC_NAME, name, sizeof name, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(name, "IS_NULLABLE");
  // Columns 19 and 20 exist in the shaped area but not for the application: asking for one past 18
  // is 07009, an invalid descriptor index.
  EXPECT_EQ(SQLColAttribute(stmt, 19, SQL_DESC_NAME, name, sizeof name, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_VARCHAR), SQL_SUCCESS) << message();
  EXPECT_EQ(AsStatement(stmt)->CatalogFunction, 10);
  close();
}

// A name or pattern is always one literal of the catalog SQL: a hostile
// name gives the same statement shape as a plain one.
TEST_F(CatalogTest, NamesNeverChangeTheCatalogSql) {
  open();
  // Cuts a statement into the client library's own tokens and keeps their kinds, with the texts of
  // the string literals gathered aside. A name that broke out of its quotes would add tokens, so
  // equal lists of kinds mean equal statements apart from the literals.
  auto shape = [](const std::string& sql, std::vector<std::string>* literals) {
    std::vector<int32_t> kinds;
    char token[kCliTokenTextSize];
    int32_t position = 0;
    for (int32_t kind; (kind = CliSqlNextToken(token, sql.c_str(), &position)) > 0;) {
      kinds.push_back(kind);
      if (kind == kCliTokenString) literals->push_back(token);
    }
    return kinds;
  };
  // Every call first, then the texts the peer read, in order. Each hostile
  // name beside a plain one of the same form (exact, or pattern).
  struct Pair {
    const char* plain;
    const char* hostile;
  } pairs[] = {{"T", "T' OR '1'='1"},
               {"T", "T'; DROP TABLE X; --"},
               {"T", "T\\' UNION SELECT 1 --"},
               {"T", "T'')--"},
               {"T%", "T%' OR NAME LIKE '%"}};
  for (const Pair& p : pairs)
    for (const char* name : {p.plain, p.hostile})
      ASSERT_EQ(SQLColumns(stmt, nullptr, 0, t("S"), SQL_NTS, t(name), SQL_NTS, nullptr, 0), SQL_SUCCESS)
          << message();
  // The session ends here, before the texts are gathered, so that the packet list is complete when
  // it is read.
  close();
  std::vector<std::string> texts;
  // The session's own statement at login is also a command, so the filter on SELECT leaves the
  // catalog queries: two for each of the five pairs, the plain one at 2i and the hostile one at 2i
  // + 1.
  for (const FakePacket& p : peer->packets)
    if (p.command == kCommand && p.text.find("SELECT") != std::string::npos) texts.push_back(p.text);
  ASSERT_EQ(texts.size(), 2 * std::size(pairs));
  for (size_t i = 0; i < std::size(pairs); ++i) {
    SCOPED_TRACE(pairs[i].hostile);
    const std::string& plain = texts[2 * i];
    const std::string& hostile = texts[2 * i + 1];
    std::vector<std::string> plainLiterals, hostileLiterals;
    EXPECT_EQ(shape(hostile, &hostileLiterals), shape(plain, &plainLiterals)) << hostile;
    EXPECT_EQ(hostileLiterals.size(), plainLiterals.size());
    // The hostile SQL is the plain one with the name's literal, quotes doubled, in its place.
    std::string literal = "'";
    // The expected literal is the name in upper case with each quote doubled: T' OR '1'='1 becomes
    // 'T'' OR ''1''=''1'. A backslash has no special meaning and is kept as it stands.
    for (const char* c = pairs[i].hostile; *c; ++c) {
      literal += char(std::toupper(static_cast<unsigned char>(*c)));
      if (*c == '\'') literal += '\'';
    }
    literal += "'";
    std::string expected = plain;
    // A second character in the plain name means it is "T%", which is compared with LIKE; the
    // single "T" is compared with an equals sign. The assertion below stops the test if the plain
    // SQL does not contain this condition, since nothing could then be replaced.
    std::string plainLiteral = std::string("T.Name ") + (pairs[i].plain[1] ? "LIKE '" : "= '") + pairs[i].plain + "'";
    size_t at = expected.find(plainLiteral);
    ASSERT_NE(at, std::string::npos) << plain;
    expected.replace(at, plainLiteral.size(),
                     std::string("T.Name ") + (pairs[i].plain[1] ? "LIKE " : "= ") + literal);
    EXPECT_EQ(hostile, expected);
  }
}

}  // namespace
