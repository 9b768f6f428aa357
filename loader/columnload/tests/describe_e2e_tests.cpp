// Table descriptions read from a real server: the count, the describe, the
// domains and the partition catalog, over a client session of the test's.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/dclint.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

using namespace loader;

namespace {

class DclServer : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    folder = new e2e::ServerFolder(false);
    setenv("CORVANE", folder->corvaneVariable().c_str(), 1);
    CliConfigCacheReset();
    server = new e2e::Server(*folder);
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
    dba = new e2e::Session;
    ASSERT_EQ(dba->login("DBA", "", &why), 0) << why;
    for (const char* sql : {
             "CREATE SCHEMA SALES",
             "CREATE TABLE SALES.ORDERS (\"a\" INTEGER NOT NULL, \"b c\" VARCHAR(10), AMOUNT DECIMAL(12, 2))",
             "INSERT INTO SALES.ORDERS VALUES (1, 'x', 1.50)",
             "INSERT INTO SALES.ORDERS VALUES (2, 'y', 2.25)",
             "INSERT INTO SALES.ORDERS VALUES (3, NULL, 3.00)",
             "CREATE TABLE SALES.\"O'X\" (\"a\"\"b\" INTEGER)",
             "CREATE TABLE SALES.ITEMS (ID INTEGER, NAME CHAR(8))",
             "COMMIT",
         }) {
      e2e::Result r = dba->run(sql);
      ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
    }
  }
  static void TearDownTestSuite() {
    delete dba;
    dba = nullptr;
    CliTerminate();
    if (server && server->running()) EXPECT_EQ(server->stop(SIGTERM), 0) << server->standardError();
    delete server;
    delete folder;
    server = nullptr;
    folder = nullptr;
  }

  // A session on the DBA's client session that builds its description.
  struct Begun {
    SESSION_PARAMS s{};
    int32_t rc = 0;
    ~Begun() {
      if (s.Handle) DCL_End(&s);
    }
  };
  std::unique_ptr<Begun> begin(int32_t flags, const char* table, const char* command = nullptr,
                               std::vector<const char*> columns = {}) {
    auto b = std::make_unique<Begun>();
    b->s.Receipt = dba->receipt();
    DCL_PARAMS p{};
    p.Flags = kDclUseReceipt | kDclBuildTable | flags;
    p.szTable = table;
    p.szCommand = command;
    DCL_COLUMN_LIST list{static_cast<int32_t>(columns.size()), columns.data()};
    p.pColumnList = &list;
    b->rc = DCL_Begin(&b->s, nullptr, &p);
    return b;
  }

  static e2e::ServerFolder* folder;
  static e2e::Server* server;
  static e2e::Session* dba;
};

e2e::ServerFolder* DclServer::folder = nullptr;
e2e::Server* DclServer::server = nullptr;
e2e::Session* DclServer::dba = nullptr;

}  // namespace

TEST_F(DclServer, LoginOfItsOwnAndTheCallersSession) {
  {
    SESSION_PARAMS s{};
    snprintf(s.NetInfo.szConnection, sizeof s.NetInfo.szConnection, "CORVANE");
    snprintf(s.NetInfo.szCatalog, sizeof s.NetInfo.szCatalog, "corvane");
    snprintf(s.NetInfo.szUID, sizeof s.NetInfo.szUID, "DBA");
    snprintf(s.NetInfo.szPWD, sizeof s.NetInfo.szPWD, "x");  // DBA has none; any text is cleared
    s.NetInfo.szPWD[0] = 0;
    DCL_HANDLE h;
    DCL_PARAMS p{};
    ASSERT_EQ(DCL_Connect(&s, &h, &p, nullptr), kDclOk) << s.szError;
    EXPECT_EQ(h.OwnsLogin, 1);
    EXPECT_NE(h.Receipt, 0);
    // The server's hello: its type and version.
    EXPECT_EQ(h.ServerType, CORVANE_SERVER_CORVANE);
    EXPECT_EQ(h.ServerVersion[0], 8);
    DCL_Disconnect(&s, &h);
    EXPECT_EQ(h.Receipt, 0);
    EXPECT_EQ(h.OwnsLogin, 0);
    // The exclusive load transaction on a login of its own; a server that
    // refuses it leaves no login behind.
    snprintf(s.NetInfo.szUID, sizeof s.NetInfo.szUID, "DBA");
    p.Flags = kDclExclusive | kDclImmediate;
    int32_t rc = DCL_Connect(&s, &h, &p, nullptr);
    if (rc == kDclOk) {
      EXPECT_EQ(h.OwnsLogin, 1);
      DCL_Disconnect(&s, &h);
    } else {
      EXPECT_EQ(h.OwnsLogin, 0);
      EXPECT_STRNE(s.szError, "");
    }
  }
  {
    SESSION_PARAMS s{};
    snprintf(s.NetInfo.szConnection, sizeof s.NetInfo.szConnection, "CORVANE");
    snprintf(s.NetInfo.szCatalog, sizeof s.NetInfo.szCatalog, "corvane");
    snprintf(s.NetInfo.szUID, sizeof s.NetInfo.szUID, "NOBODY");
    snprintf(s.NetInfo.szPWD, sizeof s.NetInfo.szPWD, "Secret-9");
    DCL_HANDLE h;
    DCL_PARAMS p{};
    EXPECT_LT(DCL_Connect(&s, &h, &p, nullptr), 0);
    EXPECT_STRNE(s.szError, "");
    EXPECT_EQ(h.OwnsLogin, 0);
    EXPECT_STREQ(s.NetInfo.szPWD, "");  // cleared after a failed login too
  }
  {
    SESSION_PARAMS s{};
    s.Receipt = dba->receipt();
    DCL_HANDLE h;
    DCL_PARAMS p{};
    p.Flags = kDclUseReceipt;
    ASSERT_EQ(DCL_Connect(&s, &h, &p, nullptr), kDclOk);
    EXPECT_EQ(h.OwnsLogin, 0);
    EXPECT_EQ(h.Receipt, static_cast<int32_t>(dba->receipt()));
    EXPECT_EQ(h.ServerType, CORVANE_SERVER_CORVANE);
    DCL_Disconnect(&s, &h);  // the caller's session stays
    EXPECT_EQ(dba->run("SELECT COUNT(*) FROM SALES.ORDERS").rc > 0, true);
  }
}

TEST_F(DclServer, CountQuery) {
  struct Case {
    const char* sql;
    int32_t rc;
    int64_t count;
    const char* error;
  } cases[] = {
      {"SELECT COUNT(*) FROM \"SALES\".\"ORDERS\"", kDclOk, 3, "Successful completion"},
      {"SELECT COUNT(*) FROM \"SALES\".\"ITEMS\"", kDclOk, 0, "Successful completion"},
      {"SELECT \"a\" FROM SALES.ORDERS", kDclFailure, -2, "Count didn't return 1 value"},
      {"SELECT \"a\" FROM SALES.ORDERS WHERE \"a\" > 5", kDclFailure, -2, "Count didn't return 1 value"},
      {"SELECT \"a\" - 5 FROM SALES.ORDERS WHERE \"a\" = 1", kDclFailure, -2, "Server returned invalid row count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SESSION_PARAMS s{};
    engapica ca{};
    ca.Receipt = dba->receipt();
    int64_t count = 99;
    EXPECT_EQ(DCL_RunCountQuery(&s, &ca, &count, c.sql), c.rc);
    EXPECT_EQ(count, c.count);
    if (c.rc == kDclOk) EXPECT_STREQ(s.szError, "");
    else EXPECT_STREQ(s.szError, c.error);
  }
  // A server failure is passed through.
  SESSION_PARAMS s{};
  engapica ca{};
  ca.Receipt = dba->receipt();
  int64_t count = 0;
  EXPECT_LT(DCL_RunCountQuery(&s, &ca, &count, "SELECT COUNT(*) FROM \"SALES\".\"NONE\""), 0);
  EXPECT_EQ(count, -2);
  EXPECT_STRNE(s.szError, "");
  EXPECT_STRNE(s.szState, "HY000");
  // The session goes on.
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.ORDERS")), "3");
}

TEST_F(DclServer, PartitionLookupWithQuotesInTheNames) {
  DCL_HANDLE h;
  h.Receipt = static_cast<int32_t>(dba->receipt());
  struct Case {
    const char* schema;
    const char* table;
  } cases[] = {{"SALES", "ORDERS"}, {"", "ORDERS"}, {"SALES", "O'X"}, {"SALES", "X' OR '1'='1"}, {"S'", "T"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    SESSION_PARAMS s{};
    DCL_PARTITIONS* parts = reinterpret_cast<DCL_PARTITIONS*>(1);
    EXPECT_EQ(DclReadPartitions(&s, &h, c.schema, c.table, &parts), kDclOk) << s.szState << " " << s.szError;
    EXPECT_EQ(parts, nullptr);  // not partitioned, and no statement broken by a quote
  }
}

TEST_F(DclServer, ImportReachesTheServersFullDescribe) {
  // Count, FULL DESCRIBE FORCE ON, then the prepared SELECT: its describe is
  // the server's column-wise describe, which answers 0A000 until it is built.
  auto b = begin(kDclImport, "sales.orders", nullptr, {"a", "\"b c\""});
  if (b->rc == kDclOk) {
    ASSERT_NE(b->s.Table, nullptr);
    EXPECT_EQ(b->s.Table->Rows, 3);
    EXPECT_EQ(b->s.Table->NbColumns, 2);
  } else {
    EXPECT_STREQ(b->s.szState, "0A000") << b->s.szError;
    EXPECT_EQ(b->s.Table, nullptr);
    EXPECT_EQ(b->s.Handle, nullptr);
  }
  // A table text no server may see.
  auto bad = begin(kDclImport, "sales.orders", nullptr, {"\"a\"b\""});
  EXPECT_STREQ(bad->s.szError, "Invalid column name");
  // The describe mode stays with the caller's session until it is reset.
  ASSERT_GE(dba->run("ALTER SESSION SET FULL DESCRIBE FORCE OFF").rc, 0);
  ASSERT_GE(dba->run("ALTER SESSION SET FULL DESCRIBE OFF").rc, 0);
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.ORDERS")), "3");
}
