// Table descriptions read from a real server: the count, the describe, the
// domains and the partition catalog, over a client session of the test's.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/dclint.h"
#include "loader/kvfdcl/kvfdcl.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

using namespace loader;

namespace {

// Runs one server process for the whole suite and drives the column loader against it, from a bare
// connect up to full loads, checking results through ordinary SQL on a DBA session. The server,
// its folder and that session are static and shared; most tests lend the session's receipt to the
// loader through begin(), which hands back a described table. Exports go domain by domain: a
// domain's values are read to their end first, then the tokens of its columns, which point into
// those values. Loads take the same order and finish with index, commit and end. Two tests replace
// the shared session because an exclusive load logs it out, so a receipt has to be fetched anew
// from dba.
class DclServer : public ::testing::Test {
 public:
  // A fatal assertion returns from this function at once, so the pointers may be only partly set
  // when the teardown runs; it copes with a null server or session.
  static void SetUpTestSuite() {
    folder = new e2e::ServerFolder(false);
    // The variable has to name the new folder before the configuration cache is reset and before
    // the login. The last argument makes setenv replace a value inherited from the environment.
    setenv("CORVANE", folder->corvaneVariable().c_str(), 1);
    CliConfigCacheReset();
    server = new e2e::Server(*folder);
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
    dba = new e2e::Session;
    ASSERT_EQ(dba->login("DBA", "", &why), 0) << why;
    // Several tables exist for one edge case each: ORDERS has a lower-case column and one with a
    // blank in its name, O'X has a quote in the table name and a doubled quote in the column name,
    // and DUP stands in two schemas. ITEMS stays empty for the count of zero. The rest get their
    // meaning from the partition rows written below.
    for (const char* sql : {
             "CREATE SCHEMA SALES",
             "CREATE SCHEMA OTHER",
             "CREATE TABLE SALES.ORDERS (\"a\" INTEGER NOT NULL, \"b c\" VARCHAR(10), AMOUNT DECIMAL(12, 2))",
             "INSERT INTO SALES.ORDERS VALUES (1, 'x', 1.50)",
             "INSERT INTO SALES.ORDERS VALUES (2, 'y', 2.25)",
             "INSERT INTO SALES.ORDERS VALUES (3, NULL, 3.00)",
             "CREATE TABLE SALES.\"O'X\" (\"a\"\"b\" INTEGER)",
             "CREATE TABLE SALES.ITEMS (ID INTEGER, NAME CHAR(8))",
             "CREATE TABLE SALES.RR1 (K INTEGER)",
             "CREATE TABLE SALES.RA1 (K INTEGER, V INTEGER)",
             "CREATE TABLE SALES.HA1 (K INTEGER, V INTEGER)",
             "CREATE TABLE SALES.DUP (K INTEGER)",
             "CREATE TABLE OTHER.DUP (K INTEGER)",
             "CREATE TABLE SALES.BAD (K INTEGER)",
             "CREATE TABLE SALES.NODEST (K INTEGER)",
             "CREATE TABLE SALES.RA2 (K INTEGER, V INTEGER)",
             "COMMIT",
         }) {
      e2e::Result r = dba->run(sql);
      // Only a negative code is a failure; the message carries the statement, so a broken one in
      // the list can be told from the others.
      ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
    }
    // The partition catalog, written as the DBA may: partition n of a
    // table, its destinations (remote tables 900n, 901n on connection 1)
    // and its key columns.
    auto id = [](const char* schema, const char* table) {
      return e2e::Rows(dba->run(std::string("SELECT T.TableId FROM system.tables T, system.schemas S WHERE T.Name = '") +
                                table + "' AND S.Name = '" + schema + "' AND T.SchemaId = S.SchemaId"));
    };
    // Looks the column up in SALES only, through id(), and returns its number as text.
    auto colNo = [&](const char* table, const char* column) {
      return e2e::Rows(dba->run("SELECT ColNo FROM system.columns WHERE TableId = " + id("SALES", table) +
                                " AND Name = '" + column + "'"));
    };
    // The ids are queried while this vector is being built, so the tables must already exist.
    // Partition numbers tie the rows together: 1 is RR1, 2 is RA1, 3 is HA1, 4 and 5 are the two
    // DUP tables, 6 is BAD, 7 is NODEST and 8 is RA2. Partitions 4 to 7 get no destination rows,
    // and 8 gets two key columns under a range type; the refusals tested later depend on these
    // gaps.
    std::vector<std::string> sql = {
        "INSERT INTO system.connections VALUES ('C1', 1, 'host-a', 'db-a', 'LOADER', 'Secret-9', CURRENT TIMESTAMP)",
        "INSERT INTO system.partitions VALUES (" + id("SALES", "RR1") + ", 'rr', 1, 0, CURRENT TIMESTAMP)",
        "INSERT INTO system.partitions VALUES (" + id("SALES", "RA1") + ", 'RA', 2, 0, CURRENT TIMESTAMP)",
        "INSERT INTO system.partitions VALUES (" + id("SALES", "HA1") + ", 'HA', 3, 0, CURRENT TIMESTAMP)",
        "INSERT INTO system.partitions VALUES (" + id("SALES", "DUP") + ", 'RR', 4, 0, CURRENT TIMESTAMP)",
        "INSERT INTO system.partitions VALUES (" + id("OTHER", "DUP") + ", 'RR', 5, 0, CURRENT TIMESTAMP)",
        "INSERT INTO system.partitions VALUES (" + id("SALES", "BAD") + ", 'XX', 6, 0, CURRENT TIMESTAMP)",
        "INSERT INTO system.partitions VALUES (" + id("SALES", "NODEST") + ", 'RR', 7, 0, CURRENT TIMESTAMP)",
        "INSERT INTO system.partitions VALUES (" + id("SALES", "RA2") + ", 'RA', 8, 0, CURRENT TIMESTAMP)",
        "INSERT INTO system.remotetabs VALUES (9001, 1, 'RS', 'PART_A')",
        "INSERT INTO system.remotetabs VALUES (9002, 1, 'RS', 'PART_B')",
        "INSERT INTO system.partitiontabs VALUES (1, 9001, '', 1)",
        "INSERT INTO system.partitiontabs VALUES (1, 9002, '', 2)",
        "INSERT INTO system.partitiontabs VALUES (2, 9002, '100', 2)",
        "INSERT INTO system.partitiontabs VALUES (2, 9001, '10', 1)",
        "INSERT INTO system.partitiontabs VALUES (3, 9001, '', 1)",
        "INSERT INTO system.partitiontabs VALUES (8, 9001, '', 1)",
        "INSERT INTO system.partitioncols VALUES (2, " + id("SALES", "RA1") + ", " + colNo("RA1", "V") + ", 1)",
        "INSERT INTO system.partitioncols VALUES (3, " + id("SALES", "HA1") + ", " + colNo("HA1", "V") + ", 2)",
        "INSERT INTO system.partitioncols VALUES (3, " + id("SALES", "HA1") + ", " + colNo("HA1", "K") + ", 1)",
        "INSERT INTO system.partitioncols VALUES (8, " + id("SALES", "RA2") + ", " + colNo("RA2", "V") + ", 1)",
        "INSERT INTO system.partitioncols VALUES (8, " + id("SALES", "RA2") + ", " + colNo("RA2", "K") + ", 2)",
        "COMMIT",
    };
    for (const std::string& q : sql) {
      e2e::Result r = dba->run(q);
      ASSERT_GE(r.rc, 0) << q << ": " << r.state << " " << r.error;
    }
  }
  // The order matters: the session goes while the server still runs, the client library is shut
  // down next, then the server is stopped, and the folder it works in is deleted last. The server
  // is asked to stop only if it got as far as running, and its exit must be zero.
  static void TearDownTestSuite() {
    delete dba;
    dba = nullptr;
    CliTerminate();
    if (server && server->running()) {
      EXPECT_EQ(server->stop(SIGTERM), 0) << server->standardError();
    }
    delete server;
    delete folder;
    server = nullptr;
    folder = nullptr;
  }

  // A session on the DBA's client session that builds its description.
  struct Begun {
    SESSION_PARAMS s{};
    int32_t rc = 0;
    // A begin that left no handle has nothing to end. A test that ends the session by itself can
    // set Handle to null to make this a no-op.
    ~Begun() {
      if (s.Handle) DCL_End(&s);
    }
  };
  // The result code is stored and not asserted, so a test can also begin a session that is meant
  // to be refused and look at its error text. Without columns the list is passed with a count of
  // 0. The parameters and the list are locals that are gone on return; what a test goes on using
  // is s.
  std::unique_ptr<Begun> begin(int32_t flags, const char* table, const char* command = nullptr,
                               std::vector<const char*> columns = {}) {
    auto b = std::make_unique<Begun>();
    // The receipt and kDclUseReceipt belong together: they make the loader work on the DBA's
    // session instead of logging in.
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

  // dba can change between tests: LoginOfItsOwnAndTheCallersSession and KvfImportIntoTheServer
  // delete it and log in again. Code that keeps a receipt across such a point would hold one of a
  // closed session.
  static e2e::ServerFolder* folder;
  static e2e::Server* server;
  static e2e::Session* dba;
};

e2e::ServerFolder* DclServer::folder = nullptr;
e2e::Server* DclServer::server = nullptr;
e2e::Session* DclServer::dba = nullptr;

}  // namespace

// Three connects: a login of its own, a login the server refuses, and a borrowed receipt.
// OwnsLogin separates them, being 1 only after a successful login of its own and 0 after a
// refusal, a disconnect or a borrow.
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
    // Either outcome is accepted, since the DBA's session is still there and the server may refuse
    // exclusive use. What is checked is that the handle agrees with the result: an owned login on
    // success, or no login and an error text on refusal.
    int32_t rc = DCL_Connect(&s, &h, &p, nullptr);
    if (rc == kDclOk) {
      EXPECT_EQ(h.OwnsLogin, 1);
      DCL_Disconnect(&s, &h);
    } else {
      EXPECT_EQ(h.OwnsLogin, 0);
      EXPECT_STRNE(s.szError, "");
    }
    // Exclusive use logs every other session out: the DBA's logs in again.
    delete dba;
    dba = new e2e::Session;
    std::string why;
    ASSERT_EQ(dba->login("DBA", "", &why), 0) << why;
  }
  {
    SESSION_PARAMS s{};
    snprintf(s.NetInfo.szConnection, sizeof s.NetInfo.szConnection, "CORVANE");
    snprintf(s.NetInfo.szCatalog, sizeof s.NetInfo.szCatalog, "corvane");
    // The setup creates no such user, so the connect has to come back negative.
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
    // Run after the disconnect: a borrowed session that had been closed would fail here. A query
    // that yields a row gives a code above 0.
    EXPECT_EQ(dba->run("SELECT COUNT(*) FROM SALES.ORDERS").rc > 0, true);
  }
}

// A count is accepted only as exactly one value that is not negative. The third query returns
// three rows and the fourth none, so both fail on the number of values; the fifth returns one row,
// but 1 - 5 is -4, which cannot be a row count.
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
    // Starts at a number that no case expects, so a call that leaves count untouched is noticed.
    // Failures must set it to -2.
    int64_t count = 99;
    EXPECT_EQ(DCL_RunCountQuery(&s, &ca, &count, c.sql), c.rc);
    EXPECT_EQ(count, c.count);
    if (c.rc == kDclOk) {
      EXPECT_STREQ(s.szError, "");
    }
    else EXPECT_STREQ(s.szError, c.error);
  }
  // A server failure is passed through.
  SESSION_PARAMS s{};
  engapica ca{};
  ca.Receipt = dba->receipt();
  int64_t count = 0;
  // The table does not exist, so the failure comes from the server and not from the check of the
  // result. The count still has to become -2, so a caller cannot take the old 0 for an empty
  // table.
  EXPECT_LT(DCL_RunCountQuery(&s, &ca, &count, "SELECT COUNT(*) FROM \"SALES\".\"NONE\""), 0);
  EXPECT_EQ(count, -2);
  EXPECT_STRNE(s.szError, "");
  // HY000 is the general error state; anything else shows that the more specific state from the
  // server was kept.
  EXPECT_STRNE(s.szState, "HY000");
  // The session goes on.
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.ORDERS")), "3");
}

// The names reach the catalog query as string literals, so a quote inside one has to be doubled
// there. A table without partitions is no error: the call returns kDclOk and a null description.
TEST_F(DclServer, PartitionLookupWithQuotesInTheNames) {
  DCL_HANDLE h;
  // No DCL_Connect is needed here; a handle carrying only the receipt is enough for the catalog
  // reads.
  h.Receipt = static_cast<int32_t>(dba->receipt());
  struct Case {
    const char* schema;
    const char* table;
  } cases[] = {{"SALES", "ORDERS"}, {"", "ORDERS"}, {"SALES", "O'X"}, {"SALES", "X' OR '1'='1"}, {"S'", "T"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    SESSION_PARAMS s{};
    // Starts as a non-null dummy that must not be followed, so the null checked below can only
    // have been written by the call.
    DCL_PARTITIONS* parts = reinterpret_cast<DCL_PARTITIONS*>(1);
    EXPECT_EQ(DclReadPartitions(&s, &h, c.schema, c.table, &parts), kDclOk) << s.szState << " " << s.szError;
    EXPECT_EQ(parts, nullptr);  // not partitioned, and no statement broken by a quote
  }
}

TEST_F(DclServer, PartitionDescriptions) {
  DCL_HANDLE h;
  h.Receipt = static_cast<int32_t>(dba->receipt());
  // Reads one description and wraps it in a pointer that frees it. The code itself is not handed
  // back, so callers judge by the pointer and by the error text in s.
  auto read = [&](const char* schema, const char* table, SESSION_PARAMS* s) {
    DCL_PARTITIONS* parts = nullptr;
    int32_t rc = DclReadPartitions(s, &h, schema, table, &parts);
    // Success and an empty error text must go together, in both directions; this is checked on
    // every read, refused ones included.
    EXPECT_EQ(rc == kDclOk, s->szError[0] == 0) << rc << " " << s->szError;
    return std::unique_ptr<DCL_PARTITIONS, void (*)(DCL_PARTITIONS*)>(parts, [](DCL_PARTITIONS* p) {
      if (!p) return;
      // The description is freed as part of a table header, so an otherwise empty header is made
      // to carry it. calloc leaves the other members zero, so the header has nothing else to give
      // up, and DCL_FreeTableHeader takes both.
      TABLE_HEADER* t = static_cast<TABLE_HEADER*>(calloc(1, sizeof(TABLE_HEADER)));
      t->partitions = p;
      DCL_FreeTableHeader(t);
    });
  };
  {
    SESSION_PARAMS s{};
    auto p = read("SALES", "RR1", &s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, kDclPartRoundRobin);  // "rr": the type without regard to case
    ASSERT_EQ(p->DestinationCount, 2);
    EXPECT_STREQ(p->Destinations[0].Schema, "RS");
    EXPECT_STREQ(p->Destinations[0].Table, "PART_A");
    EXPECT_STREQ(p->Destinations[1].Table, "PART_B");
    // Destination 0 is remote table 9001, which refers to connection 1; the host, database and
    // user come from that connection's row and not from the partition rows.
    EXPECT_STREQ(p->Destinations[0].Connection, "host-a");
    EXPECT_STREQ(p->Destinations[0].Database, "db-a");
    EXPECT_STREQ(p->Destinations[0].UID, "LOADER");
    // The catalog holds a password (in its own binary form); it never
    // reaches the loader.
    EXPECT_NE(e2e::Rows(dba->run("SELECT Password FROM system.connections WHERE ConnectionId = 1")), "NULL");
    EXPECT_STREQ(p->Destinations[0].PWD, "");
    EXPECT_STREQ(p->Destinations[1].PWD, "");
  }
  {
    SESSION_PARAMS s{};
    auto p = read("SALES", "RA1", &s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, kDclPartRange);
    EXPECT_STREQ(p->RangeColumn, "V");
    // The setup inserted sequence 2 (9002, bound 100) before sequence 1 (9001, bound 10). Getting
    // PART_A and 10 first shows that the order comes from the sequence number and not from
    // insertion. The count is asserted before the arrays are indexed.
    ASSERT_EQ(p->DestinationCount, 2);
    EXPECT_STREQ(p->Destinations[0].Table, "PART_A");  // in PartSeq order
    EXPECT_EQ(p->RangeBounds[0].PartSeq, 1);
    EXPECT_STREQ(p->RangeBounds[0].Value, "10");
    EXPECT_EQ(p->RangeBounds[1].PartSeq, 2);
    EXPECT_STREQ(p->RangeBounds[1].Value, "100");
  }
  {
    SESSION_PARAMS s{};
    auto p = read("SALES", "HA1", &s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, kDclPartHash);
    // V was inserted before K here as well, with key numbers 2 and 1, so K in front proves the
    // sort. The order of the hash columns is part of the description.
    ASSERT_EQ(p->Hash.HashColumnCount, 2);
    EXPECT_STREQ(p->Hash.HashColumns[0], "K");  // in key order
    EXPECT_STREQ(p->Hash.HashColumns[1], "V");
  }
  struct Refusal {
    const char* schema;
    const char* table;
    const char* error;
  } refusals[] = {
      {"", "DUP", "Duplicate partition name found, or table schema name not specific enough"},
      {"SALES", "BAD", "Invalid partition information (no partition found)"},
      {"SALES", "NODEST", "No destination found for partition"},
      {"SALES", "RA2", "More than one column is not supported or RANGE partitioning"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.table);
    SESSION_PARAMS s{};
    auto p = read(r.schema, r.table, &s);
    EXPECT_EQ(p, nullptr);
    EXPECT_STREQ(s.szError, r.error);
  }
  SESSION_PARAMS s{};
  // SALES.DUP alone is partition 4, so the lookup gets past the duplicate check and stops at the
  // next one.
  EXPECT_EQ(read("SALES", "DUP", &s), nullptr);  // the schema makes it specific: round robin, no destination
  EXPECT_STREQ(s.szError, "No destination found for partition");
}

TEST_F(DclServer, ImportReachesTheServersFullDescribe) {
  // Count, FULL DESCRIBE FORCE ON, then the prepared SELECT: its describe is
  // the server's column-wise describe.
  auto b = begin(kDclImport, "sales.orders", nullptr, {"a", "\"b c\""});
  ASSERT_EQ(b->rc, kDclOk) << b->s.szState << " " << b->s.szError;
  ASSERT_NE(b->s.Table, nullptr);
  // Three rows are what the setup inserted. Two columns, not three, because AMOUNT is not in the
  // list given to begin().
  EXPECT_EQ(b->s.Table->Rows, 3);
  EXPECT_EQ(b->s.Table->NbColumns, 2);
  // A table text no server may see.
  auto bad = begin(kDclImport, "sales.orders", nullptr, {"\"a\"b\""});
  EXPECT_STREQ(bad->s.szError, "Invalid column name");
  // The describe mode stays with the caller's session until it is reset.
  ASSERT_GE(dba->run("ALTER SESSION SET FULL DESCRIBE FORCE OFF").rc, 0);
  ASSERT_GE(dba->run("ALTER SESSION SET FULL DESCRIBE OFF").rc, 0);
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.ORDERS")), "3");
}

namespace {

// The values of a domain chunk as texts (CHAR slots up to their first NUL
// or blank padding, other types as their bytes' hex).
std::vector<std::string> chunkValues(const DOMAIN_HEADER& d) {
  std::vector<std::string> out;
  const char* p = static_cast<const char*>(d.DataPtr);
  for (int32_t i = 0; i < d.NbEle; i++) {
    // Slot i starts at i * MaxLen: with a width of 8, slot 2 covers bytes 16 to 23. The whole slot
    // is taken by length first, because a value that fills it has no NUL to stop at; find then
    // returns npos and the next line keeps the full text.
    std::string v(p + static_cast<size_t>(i) * d.MaxLen, static_cast<size_t>(d.MaxLen));
    v = v.substr(0, v.find('\0'));
    while (!v.empty() && v.back() == ' ') v.pop_back();
    out.push_back(v);
  }
  return out;
}

}  // namespace

// Rebuilds the rows from the dictionary form and compares them with what was inserted. 'bob'
// appears twice and CODE has a NULL, so repeated values and the null token are both exercised.
TEST_F(DclServer, ExportReadsDomainsAndTokensBack) {
  for (const char* sql : {"CREATE TABLE SALES.EXP (NAME CHAR(8), CITY CHAR(8), CODE CHAR(4))",
                          "INSERT INTO SALES.EXP VALUES ('bob', 'oslo', 'x')",
                          "INSERT INTO SALES.EXP VALUES ('amy', 'rome', NULL)",
                          "INSERT INTO SALES.EXP VALUES ('bob', 'bern', 'y')", "COMMIT"}) {
    e2e::Result r = dba->run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  auto b = begin(kDclServerTarget | kDclExport, "sales.exp");
  ASSERT_EQ(b->rc, kDclOk) << b->s.szState << " " << b->s.szError;
  TABLE_HEADER* t = b->s.Table;
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->NbColumns, 3);
  // Has to run before the first export call; its result is the number of rows, not a status code.
  EXPECT_EQ(DCL_Execute(&b->s, nullptr), 3) << b->s.szState << " " << b->s.szError;
  // Rows rebuilt from each column's tokens into its domain's values.
  std::vector<std::vector<std::string>> columns(3);
  for (int32_t d = 0; d < t->NbDomains; d++) {
    // A copy of the header, because the export calls write the chunk's pointer and counts into it.
    // The description's own header stays as it was and is read again below for the columns.
    DOMAIN_HEADER dom = t->pDomHdr[d];
    std::vector<std::string> values;
    int32_t rc;
    // One call gives one chunk, so a domain may take several rounds. The loop stops on anything
    // but kDclOk; the assertion after it tells the normal end, kDclNoData, from a failure.
    while ((rc = DCL_ExportDomain(&b->s, &dom)) == kDclOk)
      for (const std::string& v : chunkValues(dom)) values.push_back(v);
    ASSERT_EQ(rc, kDclNoData) << b->s.szState << " " << b->s.szError;
    EXPECT_EQ(dom.DataPtr, nullptr);
    for (int32_t c = 0; c < t->pDomHdr[d].NbColumns; c++) {
      COLUMN_HEADER col = t->pDomHdr[d].pColHdr[c];
      while ((rc = DCL_ExportColumn(&b->s, &col)) == kDclOk) {
        // The copy below takes 4 bytes per token, so another width must stop the test here.
        ASSERT_EQ(col.TokenSize, 4);
        for (int32_t i = 0; i < col.NbRows; i++) {
          int32_t token;
          memcpy(&token, static_cast<const char*>(col.DataPtr) + 4 * i, 4);
          // Token 0 means NULL; others count from 1 over all chunks of the domain. If a domain
          // came back as amy, bob, token 2 would be values.at(1), bob. at() throws on a token
          // beyond the values read instead of reading past them. ColId places the column, since
          // domain order need not be table order.
          columns[static_cast<size_t>(col.ColId)].push_back(token == 0 ? "NULL" : values.at(token - 1));
        }
      }
      ASSERT_EQ(rc, kDclNoData) << b->s.szState << " " << b->s.szError;
    }
  }
  std::vector<std::string> rows;
  for (size_t r = 0; r < columns[0].size(); r++)
    rows.push_back(columns[0][r] + "|" + columns[1].at(r) + "|" + columns[2].at(r));
  // Sorted so that the comparison does not depend on the order in which the server exports its
  // rows.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"amy|rome|NULL", "bob|bern|y", "bob|oslo|x"}));
  EXPECT_EQ(DCL_End(&b->s), kDclOk) << b->s.szError;
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.EXP")), "3");
}

// The export of a real server handed chunk by chunk to a second session
// whose target is a compressed column file (the loader's KVFEXPORT), then
// the file read back.
TEST_F(DclServer, ExportIntoACompressedColumnFile) {
  for (const char* sql : {"CREATE TABLE SALES.KX (NAME CHAR(8), CITY CHAR(8))",
                          "INSERT INTO SALES.KX VALUES ('bob', 'oslo')", "INSERT INTO SALES.KX VALUES ('amy', 'rome')",
                          "INSERT INTO SALES.KX VALUES ('bob', NULL)", "COMMIT"}) {
    e2e::Result r = dba->run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  auto b = begin(kDclServerTarget | kDclExport, "sales.kx");
  ASSERT_EQ(b->rc, kDclOk) << b->s.szState << " " << b->s.szError;
  TABLE_HEADER* t = b->s.Table;
  ASSERT_EQ(DCL_Execute(&b->s, nullptr), 3) << b->s.szError;
  std::string path = std::string(testing::TempDir()) + "/dcl_e2e_kx.kvf";
  SESSION_PARAMS file{};
  // The second session uses the description of the first, which kDclCallerTable announces. The
  // first session owns it, so the file session has to be ended before that one.
  file.Table = t;
  DCL_PARAMS p{};
  p.Flags = kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd;
  p.szKVFPath = path.c_str();
  ASSERT_EQ(DCL_Begin(&file, nullptr, &p), kDclOk) << file.szError;
  std::vector<std::vector<std::string>> exported(static_cast<size_t>(t->NbDomains));
  std::vector<std::vector<uint32_t>> tokens;
  for (int32_t d = 0; d < t->NbDomains; d++) {
    DOMAIN_HEADER dom = t->pDomHdr[d];
    int32_t rc;
    while ((rc = DCL_ExportDomain(&b->s, &dom)) == kDclOk) {
      for (const std::string& v : chunkValues(dom)) exported[static_cast<size_t>(d)].push_back(v);
      ASSERT_EQ(DCL_ImportDomain(&file, &dom), kDclOk) << file.szError;
    }
    ASSERT_EQ(rc, kDclNoData) << b->s.szError;
    // The header left by the last export carries no data, and passing it on is what ends the
    // domain in the file. The columns below are closed in the same way.
    ASSERT_EQ(DCL_ImportDomain(&file, &dom), kDclOk) << file.szError;  // the closing empty chunk
    for (int32_t c = 0; c < t->pDomHdr[d].NbColumns; c++) {
      COLUMN_HEADER col = t->pDomHdr[d].pColHdr[c];
      std::vector<uint32_t> column;
      while ((rc = DCL_ExportColumn(&b->s, &col)) == kDclOk) {
        // Kept as the raw numbers, null tokens included, because the file must return the same
        // numbers and not merely the same texts.
        const auto* k = static_cast<const uint32_t*>(col.DataPtr);
        column.insert(column.end(), k, k + col.NbRows);
        ASSERT_EQ(DCL_ImportColumn(&file, &col), kDclOk) << file.szError;
      }
      ASSERT_EQ(rc, kDclNoData) << b->s.szError;
      ASSERT_EQ(DCL_ImportColumn(&file, &col), kDclOk) << file.szError;
      tokens.push_back(column);
    }
  }
  // Whatever indexing prints is captured and dropped, to keep it out of the test's output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(DCL_Index(&file, 1), kDclOk) << file.szError;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(DCL_End(&file), kDclOk);
  // Copied out now, because t is gone once the next line has ended the session that owns it.
  int32_t domains = t->NbDomains;
  EXPECT_EQ(DCL_End(&b->s), kDclOk);  // frees the description

  CCLRF f;
  ASSERT_TRUE(f.Open(path.c_str(), nullptr)) << f.GetMessage();
  ASSERT_EQ(f.Header()->domainCount, domains);
  EXPECT_EQ(f.Header()->rows, 3u);
  // 2 << 20 is 2,097,152 bytes. ReadBlock is given only a pointer and no size, so the buffer must
  // be large enough for a whole block.
  std::vector<char> block(2 << 20);
  // Counts columns through all domains and is not reset per domain, matching the order in which
  // tokens was filled.
  size_t k = 0;
  for (int32_t d = 0; d < f.Header()->domainCount; d++) {
    std::vector<std::string> values;
    // Opening a domain returns its number of blocks; each is read by its index before CloseData.
    int32_t n = f.OpenDomain(d);
    for (int32_t i = 0; i < n; i++) {
      int32_t len = f.ReadBlock(i, block.data());
      ASSERT_GT(len, 0) << f.GetMessage();
      // A block holds its values one after the other, each ended by a NUL, not in fixed slots.
      // With amy and bob stored unpadded, at would go 0, 4, 8 and stop at a length of 8. An empty
      // value still moves it on by one.
      for (int32_t at = 0; at < len; at += static_cast<int32_t>(strlen(block.data() + at)) + 1) {
        std::string v = block.data() + at;
        while (!v.empty() && v.back() == ' ') v.pop_back();
        values.push_back(v);
      }
    }
    f.CloseData();
    EXPECT_EQ(values, exported[static_cast<size_t>(d)]) << d;
    for (int32_t c = 0; c < f.Header()->domains[static_cast<size_t>(d)].nCol; c++, k++) {
      std::vector<uint32_t> read;
      int32_t m = f.OpenColumn(d, c);
      for (int32_t i = 0; i < m; i++) {
        int32_t len = f.ReadBlock(i, block.data());
        // The length is in bytes, so len / 4 tokens are taken: 12 bytes for the three rows of this
        // table. The assertion stops a negative length from being used as one.
        ASSERT_GE(len, 0) << f.GetMessage();
        const auto* w = reinterpret_cast<const uint32_t*>(block.data());
        read.insert(read.end(), w, w + len / 4);
      }
      f.CloseData();
      EXPECT_EQ(read, tokens.at(k)) << d << " " << c;
    }
  }
  f.Close();
  unlink(path.c_str());
}

// A table copied from one server table into another the loader's way: the
// export of the first kept chunk by chunk, then loaded into the second by
// the three-phase load on the same session (a load begins only while no
// other session works in the database), and the copy read back with SQL.
TEST_F(DclServer, ExportLoadedIntoAnotherTable) {
  for (const char* sql : {"CREATE TABLE SALES.SRC (NAME CHAR(8), CITY CHAR(8), N INTEGER)",
                          "CREATE TABLE SALES.DST (NAME CHAR(8), CITY CHAR(8), N INTEGER)",
                          "INSERT INTO SALES.SRC VALUES ('bob', 'oslo', 1)", "INSERT INTO SALES.SRC VALUES ('amy', 'rome', 2)",
                          "INSERT INTO SALES.SRC VALUES ('bob', NULL, 3)", "INSERT INTO SALES.SRC VALUES ('cid', 'oslo', NULL)",
                          "COMMIT"}) {
    e2e::Result r = dba->run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  // Owns its bytes, because the export session that supplied them is ended before the load begins.
  // count is the number of values or tokens and width the size of one.
  struct Chunk {
    std::string bytes;
    int32_t count, width;
  };
  std::vector<std::vector<Chunk>> values, tokens;  // per domain; per column in domain order
  {
    auto b = begin(kDclServerTarget | kDclExport, "sales.src");
    ASSERT_EQ(b->rc, kDclOk) << b->s.szState << " " << b->s.szError;
    const TABLE_HEADER* t = b->s.Table;
    ASSERT_EQ(DCL_Execute(&b->s, nullptr), 4) << b->s.szError;
    for (int32_t d = 0; d < t->NbDomains; d++) {
      DOMAIN_HEADER dom = t->pDomHdr[d];
      // An entry is added before the first chunk is read, so a domain without any values still
      // takes its place and the later indexes stay in step. The tokens below are handled alike.
      values.emplace_back();
      int32_t rc;
      while ((rc = DCL_ExportDomain(&b->s, &dom)) == kDclOk)
        values.back().push_back({std::string(static_cast<const char*>(dom.DataPtr), static_cast<size_t>(dom.ChunkSize)),
                                 dom.NbEle, dom.MaxLen});
      ASSERT_EQ(rc, kDclNoData) << b->s.szError;
      for (int32_t c = 0; c < t->pDomHdr[d].NbColumns; c++) {
        COLUMN_HEADER col = t->pDomHdr[d].pColHdr[c];
        tokens.emplace_back();
        while ((rc = DCL_ExportColumn(&b->s, &col)) == kDclOk)
          tokens.back().push_back({std::string(static_cast<const char*>(col.DataPtr),
                                               static_cast<size_t>(col.NbRows) * static_cast<size_t>(col.TokenSize)),
                                   col.NbRows, col.TokenSize});
        ASSERT_EQ(rc, kDclNoData) << b->s.szError;
      }
    }
  }
  // Begun only after the block above has closed the export, since both work on the DBA's one
  // session.
  auto load = begin(kDclServerTarget | kDclImport, "sales.dst");
  ASSERT_EQ(load->rc, kDclOk) << load->s.szState << " " << load->s.szError;
  const TABLE_HEADER* t = load->s.Table;
  // The chunks are matched to domains by position alone, so a different number of domains in the
  // target must stop the test here.
  ASSERT_EQ(static_cast<size_t>(t->NbDomains), values.size());
  size_t column = 0;
  for (int32_t d = 0; d < t->NbDomains; d++) {
    for (Chunk& v : values[static_cast<size_t>(d)]) {
      // Each chunk gets a fresh copy of the target's header, with the pointer, size, count and
      // width of the exported chunk put in. The column number and other details stay those of the
      // target table.
      DOMAIN_HEADER dom = t->pDomHdr[d];
      dom.DataPtr = v.bytes.data();
      dom.ChunkSize = static_cast<int32_t>(v.bytes.size());
      dom.NbEle = v.count;
      dom.MaxLen = v.width;
      ASSERT_EQ(DCL_ImportDomain(&load->s, &dom), kDclOk) << load->s.szState << " " << load->s.szError;
    }
    // column runs on across domains, as tokens is one flat list. A domain's tokens go in after its
    // values, and no empty closing chunk is passed in this load.
    for (int32_t c = 0; c < t->pDomHdr[d].NbColumns; c++, column++)
      for (Chunk& k : tokens.at(column)) {
        COLUMN_HEADER col = t->pDomHdr[d].pColHdr[c];
        col.DataPtr = k.bytes.data();
        col.ChunkSize = static_cast<int32_t>(k.bytes.size());
        col.NbRows = k.count;
        col.TokenSize = k.width;
        ASSERT_EQ(DCL_ImportColumn(&load->s, &col), kDclOk) << load->s.szState << " " << load->s.szError;
      }
  }
  // Index comes before the commit, and the commit before the end; each is checked by itself so
  // that the failing phase is visible.
  EXPECT_EQ(DCL_Index(&load->s, 1), kDclOk) << load->s.szState << " " << load->s.szError;
  EXPECT_EQ(DCL_Commit(&load->s), kDclOk) << load->s.szState << " " << load->s.szError;
  EXPECT_EQ(DCL_End(&load->s), kDclOk) << load->s.szError;
  // The session was just ended by hand to check its result; with a null handle the destructor does
  // not end it a second time.
  load->s.Handle = nullptr;
  // N differs in every row and is NULL in just one, so both queries have one possible order and
  // their texts can be compared directly.
  EXPECT_EQ(e2e::Rows(dba->run("SELECT NAME, CITY, N FROM SALES.DST ORDER BY N")),
            e2e::Rows(dba->run("SELECT NAME, CITY, N FROM SALES.SRC ORDER BY N")));
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.DST WHERE CITY = 'oslo'")), "2");
}

// The three-phase column loader into the server on the DBA's session: the
// rows come back.
// A load the driver interrupts before its end is rolled back (none of its
// rows stay); the next one commits.
TEST_F(DclServer, ThreePhaseLoadThroughTheColumnLoader) {
  for (const char* sql : {"CREATE TABLE SALES.CL (NAME CHAR(8), CITY CHAR(8))", "COMMIT"}) {
    e2e::Result r = dba->run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"bob", "oslo"}, {"amy", "rome"}, {"bob", "rome"}, {"cid", "oslo"}, {"dan", "bern"}};
  // The cancelled pass goes first: if any of its rows stayed, the exact row list checked after the
  // second pass would fail as well.
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "committed");
    auto described = begin(kDclServerTarget | kDclImport, "sales.cl");
    ASSERT_EQ(described->rc, kDclOk) << described->s.szError;
    TABLE_HEADER* t = described->s.Table;
    // One buffer per column with 8 bytes per row, zero-filled, so short values end in NULs. Row 2
    // starts at byte 16. No value may be longer than 8 bytes, or it would run into the next slot.
    std::string name(rows.size() * 8, '\0'), city(rows.size() * 8, '\0');
    for (size_t r = 0; r < rows.size(); r++) {
      memcpy(&name[r * 8], rows[r].first.data(), rows[r].first.size());
      memcpy(&city[r * 8], rows[r].second.data(), rows[r].second.size());
    }
    // Raw storage sized for a descriptor with two column entries, since sqlda declares its entries
    // as a trailing array. The vector must live as long as in is used.
    std::vector<char> area(SQLDASIZE(2), 0);
    auto* in = reinterpret_cast<sqlda*>(area.data());
    in->sqln = in->sqld = 2;
    in->sqlrows = static_cast<int32_t>(rows.size());
    snprintf(in->sqlvar[0].sqlname, sizeof in->sqlvar[0].sqlname, "NAME");
    snprintf(in->sqlvar[1].sqlname, sizeof in->sqlvar[1].sqlname, "CITY");
    in->sqlvar[0].sqllen = in->sqlvar[1].sqllen = 8;
    in->sqlvar[0].sqldata = name.data();
    in->sqlvar[1].sqldata = city.data();
    // Passing the DBA's receipt makes the loader work on that session. The description still
    // belongs to described, which outlives the loader in each pass.
    LOAD_CONNECTION conn{"main", "", "DBA", "", static_cast<int32_t>(dba->receipt()), t, in};
    // mkdtemp writes the final name over the Xs, so this has to be a writable array and not a
    // pointer to a literal.
    char temp[] = "/tmp/cl_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(temp), nullptr);
    LOAD_PARAMS p{};
    p.Connection = &conn;
    p.TempLocation = temp;
    p.DclFlags = kDclServerTarget;
    // Larger than the five rows, so a single accumulated chunk holds the entire input.
    p.ChunkRows = 100;
    p.Threads = 2;
    p.QbdKind = 2;
    {
      // The loader has a scope of its own so that it is destroyed before its temporary directory
      // is removed.
      CDLoader l;
      l.SetQuiet(1);
      ASSERT_TRUE(l.Init(&p, nullptr, nullptr, nullptr)) << l.GetMessage();
      BOUND_COLUMN bound[2];
      // One BOUND_COLUMN for each of the two input columns; the chunk only points at the array, so
      // both stay in the same scope.
      BOUND_CHUNK chunk{0, 0, bound};
      // The calls build on each other: start, bind the input, accumulate the rows, stop, merge the
      // domains, and only then Done, which carries out the load.
      ASSERT_EQ(l.Start(), 0);
      l.BindChunk(in, &chunk);
      EXPECT_NE(l.Accumulate(&chunk, in->sqlrows), 0);
      ASSERT_EQ(l.Stop(), 0);
      testing::internal::CaptureStdout();
      // The result is saved and the capture ended before the assertion, because a failing
      // assertion leaves the function and would leave standard output captured.
      const int32_t merged = l.MergeDomains();
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(merged, 0) << l.GetSession()->szState << " " << l.GetSession()->szError;
      // Raised after a successful merge and just before Done, so the interruption hits the load
      // itself. Done then reports 12 instead of 0.
      if (cancelled) *l.GetCancelFlag() = 1;
      EXPECT_EQ(l.Done(nullptr), cancelled ? 12 : 0) << l.GetSession()->szState << " " << l.GetSession()->szError;
      if (cancelled) *l.GetCancelFlag() = 0;
    }
    std::filesystem::remove_all(temp);
    if (cancelled) {
      EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.CL")), "0");
    }
  }
  // Checks whole pairs and not only the values: bob must appear once with oslo and once with rome,
  // which mixed-up tokens would break.
  EXPECT_EQ(e2e::Rows(dba->run("SELECT NAME, CITY FROM SALES.CL ORDER BY NAME, CITY")),
            "amy|rome;bob|oslo;bob|rome;cid|oslo;dan|bern");
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.CL WHERE CITY = 'oslo'")), "2");
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.CL WHERE NAME = 'bob' AND CITY = 'rome'")), "1");
}

// A partitioned load through the column loader: rows hashed on NAME into two
// tables, each a destination with a login of its own. The server admits a
// load only when no ordinary session is beside it (the DBA's is, and each
// destination is to the other), so one destination's refused load begin
// stops both, and both are rolled back: neither table holds a row.
TEST_F(DclServer, PartitionedLoadRefusedByOneDestinationRollsBackAll) {
  for (const char* sql : {"CREATE TABLE SALES.PL0 (NAME CHAR(8), CITY CHAR(8))",
                          "CREATE TABLE SALES.PL1 (NAME CHAR(8), CITY CHAR(8))", "COMMIT"}) {
    e2e::Result r = dba->run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"bob", "oslo"}, {"amy", "rome"}, {"cid", "oslo"}, {"dan", "bern"}, {"eve", "rome"}, {"fay", "oslo"}};
  // Both descriptions are made on the DBA's session and lent to the destinations below, so d0 and
  // d1 must stay alive until the partitioner has been ended.
  auto d0 = begin(kDclServerTarget | kDclImport, "sales.pl0");
  auto d1 = begin(kDclServerTarget | kDclImport, "sales.pl1");
  ASSERT_EQ(d0->rc, kDclOk) << d0->s.szError;
  ASSERT_EQ(d1->rc, kDclOk) << d1->s.szError;
  std::string name(rows.size() * 8, '\0'), city(rows.size() * 8, '\0');
  for (size_t r = 0; r < rows.size(); r++) {
    memcpy(&name[r * 8], rows[r].first.data(), rows[r].first.size());
    memcpy(&city[r * 8], rows[r].second.data(), rows[r].second.size());
  }
  char temp[] = "/tmp/pl_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(temp), nullptr);

  // The driver's part: the rule over every row into the index file.
  CPartitonParams params;
  params.m_nRule = kPartRuleHash;
  params.m_nDestinations = 2;
  const char* hashed[] = {"name"};
  params.SetHash(1, hashed);
  const char* inputNames[] = {"NAME", "CITY"};
  ASSERT_TRUE(params.SetPartColIdx(inputNames, 2, nullptr));
  auto index = std::make_unique<CPartDestIdx>();
  ASSERT_TRUE(index->StartSetIdx((std::string(temp) + "/partindex1.tmp").c_str()));
  CDestIndexer indexer;
  indexer.Init(index.get(), &params);
  // The rule is applied in array order, the order in which the loader is later given the same
  // rows. Each field is passed as its full 8-byte slot, padding included, so equal names hash
  // equal bytes.
  for (size_t r = 0; r < rows.size(); r++) {
    const char* fields[] = {&name[r * 8], &city[r * 8]};
    const int32_t lengths[] = {8, 8};
    ASSERT_TRUE(indexer.ApplyRule2Row(fields, lengths));
  }
  // The index has to be closed for writing before it is handed to the partitioner.
  ASSERT_GE(index->StopSetIdx(), 0);
  auto dests = std::make_unique<CPartDestination[]>(2);
  const char* tables[] = {"sales.pl0", "sales.pl1"};
  for (int32_t i = 0; i < 2; i++) {
    dests[i].m_nDest = i;
    dests[i].m_nKind = kPartDestServer;
    // Each destination gets login data instead of a receipt, so each opens a session beside the
    // DBA's.
    dests[i].m_Session.Init("CORVANE", "corvane", "DBA", "");
    dests[i].m_Session.Table = (i ? d1 : d0)->s.Table;
    dests[i].m_Params.szTable = tables[i];
  }
  CDataPartitioner partitioner(2);
  partitioner.SetDclFlags(kDclServerTarget | kDclImport | kDclCallerTable | kDclQbd);
  // Destinations and index are moved in and belong to the partitioner from here on; dests and
  // index are empty afterwards. The result is the number of destinations taken.
  ASSERT_EQ(partitioner.SetDestinations(std::move(dests), 2, std::move(index)), 2);

  std::vector<char> area(SQLDASIZE(2), 0);
  auto* in = reinterpret_cast<sqlda*>(area.data());
  in->sqln = in->sqld = 2;
  in->sqlrows = static_cast<int32_t>(rows.size());
  snprintf(in->sqlvar[0].sqlname, sizeof in->sqlvar[0].sqlname, "NAME");
  snprintf(in->sqlvar[1].sqlname, sizeof in->sqlvar[1].sqlname, "CITY");
  in->sqlvar[0].sqllen = in->sqlvar[1].sqllen = 8;
  in->sqlvar[0].sqldata = name.data();
  in->sqlvar[1].sqldata = city.data();
  // A receipt of -1 takes the place of the DBA's, as the destinations log in by themselves. The
  // description of the first table serves for the input because both tables have the same columns.
  LOAD_CONNECTION conn{"CORVANE", "corvane", "DBA", "", -1, d0->s.Table, in};
  LOAD_PARAMS p{};
  p.Connection = &conn;
  p.TempLocation = temp;
  p.ChunkRows = 100;
  p.Threads = 2;
  p.QbdKind = 2;
  {
    CDLoader l;
    l.SetQuiet(1);
    ASSERT_TRUE(l.Init(&p, nullptr, &partitioner, nullptr)) << l.GetMessage();
    BOUND_COLUMN bound[2];
    BOUND_CHUNK chunk{0, 0, bound};
    ASSERT_EQ(l.Start(), 0);
    l.BindChunk(in, &chunk);
    EXPECT_NE(l.Accumulate(&chunk, in->sqlrows), 0);
    ASSERT_EQ(l.Stop(), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(l.MergeDomains(), 0);
    // Captured together with the merge, as the error reports it prints are what the checks below
    // read.
    const int32_t done = l.Done(&partitioner);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(done, -1) << out;
    EXPECT_TRUE(partitioner.TransferFailed());
    size_t reports = 0;
    // Counts how often the heading occurs; moving one character past each hit lets find go on to
    // the next. Two are expected, one per destination, since the one that was not refused is
    // stopped and reported as well.
    for (size_t at = 0; (at = out.find("Error with partition (CORVANE, corvane): ", at)) != std::string::npos; at++) reports++;
    EXPECT_EQ(reports, 2u) << out;
    EXPECT_NE(out.find("    ErrNo     = -292\n    Error Msg = The relation subsystem refused the request\n"
                       "Load initialization failure due to active applications\nRollback initiated\n"),
              std::string::npos)
        << out;
  }
  // Ending must succeed even though the transfer failed. It comes before the temporary directory
  // is removed and before d0 and d1 free the descriptions.
  EXPECT_EQ(partitioner.End(), 0);
  std::filesystem::remove_all(temp);
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.PL0")), "0");
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.PL1")), "0");
}

// KVFIMPORT into the server: a table exported into a compressed column file,
// then the file loaded into a table of the same shape on a login of its own
// (the exclusive load transaction, the DBA logged out meanwhile); the copy
// reads back with SQL.
TEST_F(DclServer, KvfImportIntoTheServer) {
  for (const char* sql : {"CREATE TABLE SALES.KS (NAME CHAR(8), CITY CHAR(8))",
                          "CREATE TABLE SALES.KT (NAME CHAR(8), CITY CHAR(8))",
                          "INSERT INTO SALES.KS VALUES ('bob', 'oslo')", "INSERT INTO SALES.KS VALUES ('amy', 'rome')",
                          "INSERT INTO SALES.KS VALUES ('cid', NULL)", "COMMIT"}) {
    e2e::Result r = dba->run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  const std::string path = std::string(testing::TempDir()) + "/dcl_e2e_ks.kvf";
  {
    auto b = begin(kDclServerTarget | kDclExport, "sales.ks");
    ASSERT_EQ(b->rc, kDclOk) << b->s.szError;
    TABLE_HEADER* t = b->s.Table;
    ASSERT_EQ(DCL_Execute(&b->s, nullptr), 3) << b->s.szError;
    SESSION_PARAMS file{};
    file.Table = t;
    DCL_PARAMS p{};
    p.Flags = kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd;
    p.szKVFPath = path.c_str();
    ASSERT_EQ(DCL_Begin(&file, nullptr, &p), kDclOk) << file.szError;
    for (int32_t d = 0; d < t->NbDomains; d++) {
      DOMAIN_HEADER dom = t->pDomHdr[d];
      int32_t rc;
      while ((rc = DCL_ExportDomain(&b->s, &dom)) == kDclOk) ASSERT_EQ(DCL_ImportDomain(&file, &dom), kDclOk);
      ASSERT_EQ(rc, kDclNoData);
      // After the last chunk the empty header closes the domain in the file, and likewise for each
      // column below.
      ASSERT_EQ(DCL_ImportDomain(&file, &dom), kDclOk);
      for (int32_t c = 0; c < t->pDomHdr[d].NbColumns; c++) {
        COLUMN_HEADER col = t->pDomHdr[d].pColHdr[c];
        while ((rc = DCL_ExportColumn(&b->s, &col)) == kDclOk) ASSERT_EQ(DCL_ImportColumn(&file, &col), kDclOk);
        ASSERT_EQ(rc, kDclNoData);
        ASSERT_EQ(DCL_ImportColumn(&file, &col), kDclOk);
      }
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(DCL_Index(&file, 1), kDclOk) << file.szError;
    testing::internal::GetCapturedStdout();
    // Ended before the block closes, since the file session borrows the description that b frees.
    EXPECT_EQ(DCL_End(&file), kDclOk);
  }
  // Set to null right after the delete, so that the teardown would not delete it again if the test
  // stopped in between.
  delete dba;
  dba = nullptr;
  KVF_SOURCE source{path.c_str(), {}, 0, 0};
  int64_t rows = 0;
  testing::internal::CaptureStdout();
  const int32_t rc = LoadKVFFiles(&source, 1, "CORVANE", "corvane", "DBA", "", "sales.kt", nullptr, 0, 0, 0, nullptr, 2,
                                  &rows);
  const std::string out = testing::internal::GetCapturedStdout();
  // The DBA logs in again before the load's result is looked at, so a failed load still leaves the
  // later tests a session.
  dba = new e2e::Session;
  std::string why;
  ASSERT_EQ(dba->login("DBA", "", &why), 0) << why;
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(rows, 3);
  EXPECT_NE(out.find("Successfully loaded data.\n"), std::string::npos) << out;
  // The names are unique, so ordering by NAME gives both tables one fixed order and the texts can
  // be compared.
  EXPECT_EQ(e2e::Rows(dba->run("SELECT NAME, CITY FROM SALES.KT ORDER BY NAME")),
            e2e::Rows(dba->run("SELECT NAME, CITY FROM SALES.KS ORDER BY NAME")));
  // The NULL city of cid must arrive as a real NULL, not as an empty text.
  EXPECT_EQ(e2e::Rows(dba->run("SELECT COUNT(*) FROM SALES.KT WHERE CITY IS NULL")), "1");
  unlink(path.c_str());
}
