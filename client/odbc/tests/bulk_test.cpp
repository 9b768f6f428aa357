// The bulk insert through the fake peer: which statements become a load
// and under which name, rows in batches sent once and in order, the load
// set up again after a transaction end, a set-up that fails after the load
// began, and rows the server did not load.
#include <cctype>
#include <cinttypes>
#include <functional>
#include <iterator>

#include "client/odbc/tests/peer_fixture.h"

namespace {

const std::vector<PeerColumn> kTable = {{CORVANE_TYPE_INTEGER, 4, "A"}, {CORVANE_TYPE_VARCHAR, 20, "B"}};

// The row texts "r00001" ... of the second column, in the order sent.
std::vector<std::string> rowTexts(const FakePacket& p) {
  std::string raw(p.raw.begin(), p.raw.end());
  std::vector<std::string> found;
  for (size_t at = raw.find('r'); at != std::string::npos && at + 6 <= raw.size(); at = raw.find('r', at + 1)) {
    bool digits = true;
    for (size_t k = 1; k < 6; ++k) digits = digits && std::isdigit(static_cast<unsigned char>(raw[at + k]));
    if (digits) found.push_back(raw.substr(at, 6));
  }
  return found;
}

class BulkTest : public PeerConnectTest {
 protected:
  void TearDown() override {
    if (RegistryCheck(dbc, SQL_HANDLE_DBC) && AsConnection(dbc)->Receipt) SQLDisconnect(dbc);
    PeerConnectTest::TearDown();
  }
  // A peer that describes `columns` for every description query and begins
  // loads of `load` (the described columns when empty); LOADDATA answers
  // every row it carries as loaded (0 on the wire) but the first `refuse`
  // rows it sees (2, refused).
  // A `refusal` text makes LOADBEGIN fail with it.
  void open(std::vector<PeerColumn> columns, std::vector<PeerColumn> load = {}, int32_t delay = 1000,
            int refuse = 0, const std::string& refusal = "") {
    if (load.empty()) load = columns;
    std::vector<FakeRule> rules = LoginLogout();
    rules.push_back({EngApiPrepareCmd, "", StatementReply(EngApiPrepareCmd, 5, 0, int32_t(columns.size()), 0)});
    rules.push_back({kDescribe, "", Columns(columns)});
    // The session describes fully once the set-up switched it so.
    rules.push_back({EngApiDCDescribeCmd, "", DescriptionReply(EngApiDCDescribeCmd, columns)});
    rules.push_back({kQend, "", Qend()});
    rules.push_back({EngApiLoadbeginCmd, "",
                     refusal.empty() ? DescriptionReply(EngApiLoadbeginCmd, load, 4)
                                     : SimpleReply(EngApiLoadbeginCmd, -1, refusal)});
    rules.push_back({EngApiLoadindexCmd, "", SimpleReply(EngApiLoadindexCmd, 0)});
    rules.push_back({EngApiCommitCmd, "", SimpleReply(EngApiCommitCmd, 0)});
    rules.push_back({EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)});
    std::vector<PeerColumn> markers(columns.begin(), columns.end());
    rules.push_back({EngApiPrepvarCmd, "INSERT INTO t VALUES (?, 5)", PrepareVarReply(6, 0, {columns[0]})});
    rules.push_back({EngApiPrepvarCmd, "", PrepareVarReply(6, 0, markers)});
    rules.push_back({kExec, "", Executed(6, 1)});
    // Catalog SQL (new text on the statement) gets an empty result.
    rules.push_back({kCommand, "", StatementReply(kCommand, 7, 0, 2, 0)});
    FakeScript script = Responding(rules);
    auto responder = std::make_shared<FakeResponder>(*script.responder);
    auto refused = std::make_shared<int>(refuse);
    responder->unexpected = [refused](const FakePacket& p) {
      if (p.command != EngApiLoaddataCmd) return SimpleReply(p.command, -1, "unexpected request");
      std::vector<int32_t> statuses(rowTexts(p).size(), 0);
      for (size_t i = 0; i < statuses.size() && *refused > 0; ++i, --*refused) statuses[i] = 2;
      return StatusReply(statuses);
    };
    script.responder = responder;
    peer = std::make_unique<FakePeer>(std::vector<FakeScript>{script});
    point(*peer);
    ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    AsConnection(dbc)->bBulkInsert = 1;
    AsConnection(dbc)->BulkInsertDelay = delay;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  std::vector<FakePacket> close() {
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    peer->finish();
    return peer->packets;
  }
  // Binds rows first..first+n-1 as (i, "r%05d") and executes them as one set array.
  SQLRETURN execute(int32_t first, int32_t n) {
    ids.assign(size_t(n), 0);
    names.assign(size_t(n) * 8, 0);
    for (int32_t i = 0; i < n; ++i) {
      ids[size_t(i)] = first + i;
      std::snprintf(&names[size_t(i) * 8], 8, "r%05d", first + i);
    }
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)intptr_t(n), 0);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, names.data(), 8, nullptr);
    return SQLExecute(stmt);
  }
  std::string state() { return DiagState(SQL_HANDLE_STMT, stmt); }
  std::string message() { return DiagMessage(SQL_HANDLE_STMT, stmt); }
  std::unique_ptr<FakePeer> peer;
  SQLHSTMT stmt = nullptr;
  std::vector<int32_t> ids;
  std::vector<char> names;
};

// Which statements become a load, under which name and description query.
TEST_F(BulkTest, StatementFormsOfTheSetUp) {
  std::string long129(129, 'N');
  struct Case {
    const char* name;
    std::string text;
    std::vector<PeerColumn> columns;
    SQLRETURN result;
    const char* state;  // the record, "" none
    const char* message;
    const char* query;  // the description query, "" none
    const char* table;  // the load's name, "" no load
    std::string refusal = "";  // LOADBEGIN's error text
  } cases[] = {
      {"plain", "INSERT INTO t VALUES (?, ?)", kTable, SQL_SUCCESS, "", "", "select * from \"T\"", "\"T\""},
      {"column list", "insert into t (b, a) values (?, ?)", {kTable[1], kTable[0]}, SQL_SUCCESS, "", "",
       "select b, a from \"T\"", "\"T\""},
      {"three parts", "INSERT INTO db.s.t VALUES (?, ?)", kTable, SQL_SUCCESS, "", "",
       "select * from \"S\".\"T\"", "\"S\".\"T\""},
      {"quoted", "INSERT INTO \"my\"\"t\" VALUES (?, ?)", kTable, SQL_SUCCESS, "", "",
       "select * from \"my\"\"t\"", "\"my\"\"t\""},
      {"more markers", "INSERT INTO t VALUES (?, ?, ?, ?)", kTable, SQL_SUCCESS_WITH_INFO, "01000",
       "Performing regular insert", "select * from \"T\"", ""},
      {"a value", "INSERT INTO t VALUES (?, 5)", kTable, SQL_SUCCESS, "", "", "", ""},
      {"same column twice", "INSERT INTO t (a, A) VALUES (?, ?)", kTable, SQL_SUCCESS, "", "", "", ""},
      {"too long", "INSERT INTO " + long129 + " VALUES (?, ?)", kTable, SQL_ERROR, "HY000",
       "Identifier is too long", "", ""},
      {"binary", "INSERT INTO t VALUES (?, ?)", {kTable[0], {CORVANE_TYPE_VARBINARY, 8, "B"}}, SQL_ERROR, "HYC00",
       "Bulk insertion of binary data is not currently supported", "select * from \"T\"", "\"T\""},
      // The server cannot begin a load in this transaction: an ordinary insert.
      {"load refused, 0B", "INSERT INTO t VALUES (?, ?)", kTable, SQL_SUCCESS_WITH_INFO, "01000",
       "Performing regular insert", "select * from \"T\"", "\"T\"",
       "Error state 0B000.  Invalid transaction state for a load"},
      {"load refused otherwise", "INSERT INTO t VALUES (?, ?)", kTable, SQL_ERROR, "42000",
       "No privilege to load", "select * from \"T\"", "\"T\"", "Error state 42000.  No privilege to load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.columns, {}, 1000, 0, c.refusal);
    EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)c.text.c_str(), SQL_NTS), c.result) << message();
    EXPECT_EQ(state(), c.state);
    if (c.message[0]) {
      EXPECT_NE(message().find(c.message), std::string::npos) << message();
    }
    bool bulk = AsStatement(stmt)->BulkInsertActive == 1;
    EXPECT_EQ(bulk, c.result == SQL_SUCCESS && c.table[0] != 0);
    std::vector<FakePacket> packets = close();
    std::string query, table;
    bool indexed = false, prepared = false;
    for (const FakePacket& p : packets) {
      if (p.command == EngApiPrepareCmd) query = p.text;
      if (p.command == EngApiLoadbeginCmd) table = p.text;
      if (p.command == EngApiLoadindexCmd) indexed = true;
      if (p.command == EngApiPrepvarCmd) prepared = p.text == c.text;
    }
    EXPECT_EQ(query, c.query);
    EXPECT_EQ(table, c.table);
    // A load that began is ended, by the failure or by the disconnect's reset.
    EXPECT_EQ(indexed, c.table[0] != 0 && c.refusal.empty());
    // An ordinary insert is prepared as the statement stands.
    EXPECT_EQ(prepared, c.result != SQL_ERROR && !bulk);
  }
}

// A second statement on the connection keeps the insert ordinary.
TEST_F(BulkTest, AnotherStatementKeepsTheInsertOrdinary) {
  open(kTable);
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
  EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01000");
  EXPECT_EQ(message().find("Cannot perform bulk insert if other statements exist") != std::string::npos, true);
  EXPECT_EQ(AsStatement(stmt)->BulkInsertActive, 0);
  close();
}

// Sets of 300 and 1,500 in turn against batches of 1,000: every row reaches
// the peer once and in order, as CHAR texts of their widths.
TEST_F(BulkTest, RowsArriveOnceAndInOrder) {
  open(kTable);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  EXPECT_EQ(AsStatement(stmt)->BulkBatchRows, 1000);
  EXPECT_EQ(AsStatement(stmt)->ParamSqlda->sqlvar[1].sqllen, 11);
  EXPECT_EQ(AsStatement(stmt)->ParamSqlda->sqlvar[2].sqllen, 20);
  int32_t sent = 0;
  for (int32_t k = 0; sent < 10000; ++k) {
    int32_t n = std::min(k % 2 ? 1500 : 300, 10000 - sent);
    SQLRETURN rc = execute(sent + 1, n);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << message();
    sent += n;
  }
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  std::vector<FakePacket> packets = close();
  std::vector<std::string> rows;
  std::vector<int> commands;
  for (const FakePacket& p : packets) {
    EXPECT_FALSE(p.unexpected && p.command != EngApiLoaddataCmd) << p.command;
    if (p.command == EngApiLoaddataCmd) {
      std::vector<std::string> batch = rowTexts(p);
      EXPECT_LE(batch.size(), 1500u);
      rows.insert(rows.end(), batch.begin(), batch.end());
    }
    if (p.command != EngApiLoaddataCmd) commands.push_back(p.command);
  }
  ASSERT_EQ(rows.size(), 10000u);
  for (int32_t i = 0; i < 10000; ++i) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "r%05d", i + 1);
    ASSERT_EQ(rows[size_t(i)], expected) << i;
  }
  // The load ends before the commit.
  auto index = std::find(commands.begin(), commands.end(), EngApiLoadindexCmd);
  auto commit = std::find(commands.begin(), commands.end(), EngApiCommitCmd);
  EXPECT_TRUE(index != commands.end() && commit != commands.end() && index < commit);
}

// After a transaction end the next execution loads again, with its values;
// the INSERT text never reaches the peer as a plain command.
TEST_F(BulkTest, TheLoadIsSetUpAgainAfterATransactionEnd) {
  open(kTable, {}, 0);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  ASSERT_EQ(execute(1, 3), SQL_SUCCESS) << message();
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(AsStatement(stmt)->BulkInsertActive, 0);
  ASSERT_EQ(execute(4, 2), SQL_SUCCESS) << message();
  EXPECT_EQ(AsStatement(stmt)->BulkInsertActive, 1);
  std::vector<FakePacket> packets = close();
  std::vector<std::string> rows;
  int begins = 0;
  for (const FakePacket& p : packets) {
    EXPECT_FALSE(p.command == kCommand && p.text.find("INSERT") != std::string::npos) << p.text;
    begins += p.command == EngApiLoadbeginCmd;
    if (p.command == EngApiLoaddataCmd) {
      std::vector<std::string> batch = rowTexts(p);
      rows.insert(rows.end(), batch.begin(), batch.end());
    }
  }
  EXPECT_EQ(begins, 2);
  EXPECT_EQ(rows, (std::vector<std::string>{"r00001", "r00002", "r00003", "r00004", "r00005"}));
}

// The load answer names a column the description lacks: the load is ended
// at once and the connection takes the next prepare.
TEST_F(BulkTest, ASetUpThatFailsAfterTheLoadBeganEndsIt) {
  open(kTable, {kTable[0], {CORVANE_TYPE_VARCHAR, 20, "C"}});
  EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(), "HY000");
  EXPECT_NE(message().find("Server returned invalid or unknown column name"), std::string::npos);
  EXPECT_EQ(AsConnection(dbc)->LoadActive, 0);
  EXPECT_EQ(AsStatement(stmt)->BulkInsertActive, 0);
  AsConnection(dbc)->bBulkInsert = 0;
  EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  std::vector<int> commands = Commands(close());
  auto begin = std::find(commands.begin(), commands.end(), EngApiLoadbeginCmd);
  ASSERT_NE(begin, commands.end());
  EXPECT_EQ(*(begin + 1), EngApiLoadindexCmd);
}

// Rows a flush finds refused are a warning with their count; the commit
// still goes.
TEST_F(BulkTest, RowsNotLoadedAtACommitAreCounted) {
  open(kTable, {}, 1000, 2);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  ASSERT_EQ(execute(1, 5), SQL_SUCCESS) << message();
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "01000");
  EXPECT_NE(DiagMessage(SQL_HANDLE_DBC, dbc).find("2 rows were not loaded"), std::string::npos)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  std::vector<int> commands = Commands(close());
  EXPECT_NE(std::find(commands.begin(), commands.end(), EngApiCommitCmd), commands.end());
}

// A free flushes the pending rows with nobody to tell: the count of rows
// not loaded goes to the driver's trace at level 1.
TEST_F(BulkTest, RowsNotLoadedAtAFreeGoToTheTrace) {
  open(kTable, {}, 1000, 2);
  std::ofstream(folder / "corvane.ini", std::ios::app)
      << "[Trace]\nODBCTrace=1\nTraceDestination=" << folder.string() << "\n";
  CliConfigCacheReset();
  CliTraceClose(OdbcTrace());
  CliTraceOpen(OdbcTrace(), "ODBCTrace", "odbc.trc");
  ASSERT_TRUE(CliTraceIsOn(OdbcTrace()));
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  ASSERT_EQ(execute(1, 5), SQL_SUCCESS) << message();
  SQLHSTMT freed = stmt;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  stmt = nullptr;
  CliTraceClose(OdbcTrace());
  std::ifstream in(folder / "odbc.trc");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char expected[100];
  std::snprintf(expected, sizeof expected,
                "0x%016" PRIXPTR " [DIAG] 01000: Bulk insertion: 2 rows were not loaded\n",
                reinterpret_cast<uintptr_t>(freed));
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_EQ(AsConnection(dbc)->LoadActive, 0);
  std::vector<int> commands = Commands(close());
  auto data = std::find(commands.begin(), commands.end(), EngApiLoaddataCmd);
  ASSERT_NE(data, commands.end());
  EXPECT_EQ(*(data + 1), EngApiLoadindexCmd);
}

}  // namespace

namespace {

// New text on the statement (a catalog call) flushes the pending rows and
// ends the load; rows the server refused are a warning of that call.
TEST_F(BulkTest, NewTextFlushesAndReportsRowsNotLoaded) {
  open(kTable, {}, 1000, 2);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  ASSERT_EQ(execute(1, 5), SQL_SUCCESS) << message();
  EXPECT_EQ(AsStatement(stmt)->BulkRowsPending, 5);
  EXPECT_EQ(SQLGetTypeInfo(stmt, SQL_INTEGER), SQL_SUCCESS_WITH_INFO) << message();
  EXPECT_EQ(state(), "01000");
  EXPECT_NE(message().find("2 rows were not loaded"), std::string::npos) << message();
  EXPECT_EQ(AsStatement(stmt)->BulkInsertActive, 0);
  EXPECT_EQ(AsConnection(dbc)->LoadActive, 0);
  std::vector<int> commands = Commands(close());
  auto data = std::find(commands.begin(), commands.end(), EngApiLoaddataCmd);
  ASSERT_NE(data, commands.end());
  EXPECT_EQ(*(data + 1), EngApiLoadindexCmd);
}

// With no batch every execution sends its rows, and each set's status
// follows the server's answer; a wide row caps the batch at 64 MiB.
TEST_F(BulkTest, StatusesFollowTheAnswerAndBatchesAreCapped) {
  open(kTable, {}, 0, 2);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  SQLUSMALLINT statuses[5] = {};
  SQLULEN processed = 0;
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  ASSERT_TRUE(SQL_SUCCEEDED(execute(1, 5))) << message();
  EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 5),
            (std::vector<SQLUSMALLINT>{SQL_PARAM_ERROR, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS,
                                       SQL_PARAM_SUCCESS}));
  EXPECT_EQ(processed, 5u);
  EXPECT_EQ(AsStatement(stmt)->BulkRowsPending, 0);
  close();
  // 11 + 100,000 characters a row: 67108864 / 100011 rows.
  open({kTable[0], {CORVANE_TYPE_VARCHAR, 100000, "B"}}, {}, 1000);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  EXPECT_EQ(AsStatement(stmt)->BulkBatchRows, 671);
  close();
}

}  // namespace

namespace {

// The bytes of one batch on the wire: every column a CHAR text of its width,
// zero-padded, a NULL as 127 and zeros with its indicator -1.
TEST_F(BulkTest, ABatchOnTheWire) {
  open({{CORVANE_TYPE_INTEGER, 4, "A"}, {CORVANE_TYPE_VARCHAR, 6, "B"}, {CORVANE_TYPE_DOUBLE, 8, "C"}}, {}, 0);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS) << message();
  SQLINTEGER a[2] = {-42, 0};
  SQLLEN aNull[2] = {0, SQL_NULL_DATA};
  char b[2][7] = {"r00001", "r00002"};
  SQLDOUBLE c[2] = {-1.5, 1e-5};
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0);
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a, 0, aNull);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 6, 0, b, 7, nullptr);
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, c, 0, nullptr);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  std::vector<FakePacket> packets = close();
  auto data = std::find_if(packets.begin(), packets.end(),
                           [](const FakePacket& p) { return p.command == EngApiLoaddataCmd; });
  ASSERT_NE(data, packets.end());
  EXPECT_EQ(HexText(data->raw), HexText(LoadHex("bulk_loaddata_v4.hex")));
}

}  // namespace
