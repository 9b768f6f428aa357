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

void dump(const TABLE_HEADER* t) {
  if (!t) return;
  printf("name=%s rows=%lld cols=%d doms=%d flags=%d part=%p\n", t->name, (long long)t->Rows, t->NbColumns,
         t->NbDomains, t->flags, (void*)t->partitions);
  for (int d = 0; d < t->NbDomains; d++) {
    const DOMAIN_HEADER& h = t->pDomHdr[d];
    printf(" dom %s idx=%d id=%d coll=%d max=%d n=%d numconv=%d type=%d\n", h.DomName, h.DomIdx, h.DomID, h.CollTab,
           h.MaxLen, h.NbColumns, h.NumConv, h.DomainType);
    for (int c = 0; c < h.NbColumns; c++) {
      const COLUMN_HEADER& k = h.pColHdr[c];
      printf("  col %s type=%d len=%d p=%d s=%d nulls=%d colid=%d\n", k.ColName, k.DataType, k.DataLen,
             k.Precision, k.Scale, k.Nulls, k.ColId);
    }
  }
}

}  // namespace

TEST_F(DclServer, Explore) {
  for (const char* q : {"ALTER SESSION SET FULL DESCRIBE FORCE ON", "SELECT * FROM \"SALES\".\"ORDERS\""}) {
    engapica ca{};
    ca.Receipt = dba->receipt();
    int32_t id = EngApiPrepare(&ca, q);
    printf("P %s => %d cols=%d %s %s\n", q, id, ca.nColumns, ca.szSQLState, ca.szError);
    engapica c2{};
    c2.Receipt = dba->receipt();
    id = EngApiCommand(&c2, q);
    printf("C %s => %d cols=%d %s %s\n", q, id, c2.nColumns, c2.szSQLState, c2.szError);
    if (id > 0) EngApiQend(&c2, id);
  }
  {
    engapica ca{};
    ca.Receipt = dba->receipt();
    int32_t id = EngApiPrepare(&ca, "SELECT * FROM \"SALES\".\"ORDERS\"");
    printf("prepare => %d cols=%d %s %s\n", id, ca.nColumns, ca.szSQLState, ca.szError);
    sqlda* a = static_cast<sqlda*>(calloc(1, SQLDASIZE(3)));
    a->sqln = 3;
    engapica dc{};
    dc.Receipt = dba->receipt();
    int32_t rc = EngApiDescribeColumns(&dc, id, a);
    printf("describe => %d sqld=%d %s %s\n", rc, a->sqld, dc.szSQLState, dc.szError);
    for (int i = 0; i < a->sqld; i++) printf(" %s dom=%s id=%d type=%d coll=%d t=%d len=%d fl=%d sch=%s tab=%s col=%s\n", a->sqlvar[i].sqlname, a->sqlvar[i].sqldomain, a->sqlvar[i].sqldomainid, a->sqlvar[i].sqldomaintype, a->sqlvar[i].sqlcollation, a->sqlvar[i].sqltype, a->sqlvar[i].sqllen, a->sqlvar[i].sqlflags, a->sqlvar[i].sqlschema, a->sqlvar[i].sqltable, a->sqlvar[i].sqlcolumn);
    free(a);
    EngApiQend(&dc, id);
  }
  for (const char* q : {"SELECT COUNT(*) FROM \"SALES\".\"ORDERS\"", "ALTER SESSION SET FULL DESCRIBE FORCE ON",
                        "ALTER SESSION SET FULL DESCRIBE ON", "ALTER SESSION SET DESCRIBE QBD ON",
                        "SELECT PartitionId, Type FROM system.partitions WHERE ViewId IN (SELECT TableId FROM system.tables T WHERE T.Name = 'ORDERS')"}) {
    e2e::Result r = dba->run(q);
    printf("%s => rc=%d rows=%lld %s %s [%s]\n", q, r.rc, (long long)r.rows, r.state.c_str(), r.error.c_str(), e2e::Rows(r).c_str());
  }
  for (auto [f, t, c] : std::vector<std::tuple<int32_t, const char*, const char*>>{
           {kDclImport, "sales.orders", nullptr},
           {kDclImport, "SALES.\"O'X\"", nullptr},
           {kDclExport, nullptr, "SELECT o.\"a\", i.NAME FROM SALES.ORDERS o, SALES.ITEMS i"},
           {kDclExport, "SALES.ITEMS", nullptr}}) {
    auto b = begin(f, t, c);
    printf("rc=%d %s %s\n", b->rc, b->s.szState, b->s.szError);
    dump(b->s.Table);
  }
  auto b = begin(kDclImport, "sales.orders", nullptr, {"a", "\"b c\""});
  printf("rc=%d %s %s\n", b->rc, b->s.szState, b->s.szError);
  dump(b->s.Table);
}
