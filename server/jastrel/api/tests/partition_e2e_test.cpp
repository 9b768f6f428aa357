// The partitioned commands through the request entry over the real layers:
// local members through the real CmdExec, remote members on the scripted
// other servers of the dictionary's table (every text they receive
// recorded), the generated texts read from the trace as golden strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/ddl/table/testing/rmtscript.h"
#include "server/lib/cosi/cosi.h"

namespace {

using namespace api_test;

std::function<void(envblock*)> gInside;
int64_t inside(envblock* env, int64_t, int64_t, QueryValues*) {
  gInside(env);
  return 0;
}

std::atomic<int> gStarts{0};
int gRefuseAt = 0;  // the start (from 1) refused; 0: none
int64_t countingStart(uint64_t* h, void* (*fn)(void*), uint64_t stack, void* pvStack, void* arg, const char* name) {
  if (++gStarts == gRefuseAt) return -1;
  return WdbNamedThreadBegin(h, fn, stack, pvStack, arg, name);
}

std::string gTraced;

class Partitioned : public RealDb {
 protected:
  void SetUp() override {
    RealDb::SetUp();
    if (HasFatalFailure()) return;
    rmtScriptInstall();
    // Rewriting's connections to the other servers: the script's too.
    semSetRemoteConnect([](envblock* env, EngApiCA* ca, int64_t id) { return ddUp().rmtConnect(env, ca, id); });
    rmtScript().columns = {{1, 4, "K"}, {1, 4, "N"}};
    gStarts = 0;
    gRefuseAt = 0;
    ddlSetThreadStart(countingStart);
    dba_ = server_->login("DBA", "");
    ASSERT_GE(dba_, 0) << server_->hard();
    ASSERT_GE(server_->open(dba_), 0) << server_->hard();
    s_ = std::make_unique<Session>(dba_);
    for (const char* sql : {"CREATE SCHEMA s", "CREATE CONNECTION c1 FOR corvb TO DATABASE db WITH AUTHORIZATION u",
                            "CREATE CONNECTION c2 FOR corvc TO DATABASE db WITH AUTHORIZATION u"})
      ASSERT_GE(s_->command(sql), 0) << sql << " " << s_->diag();
    c1_ = id("SELECT ConnectionId FROM system.connections WHERE Name = 'C1'");
    c2_ = id("SELECT ConnectionId FROM system.connections WHERE Name = 'C2'");
  }
  void TearDown() override {
    traceOff();
    ddlSetThreadStart(nullptr);
    rmtScriptUninstall();
    semSetRemoteConnect(rmtConnect);
    s_.reset();
    RealDb::TearDown();
  }
  std::string id(const std::string& sql) {
    const Rows r = s_->rows(sql);
    return r.size() == 1 ? r[0] : "";
  }
  std::string run(const std::string& sql) {
    const int64_t rc = s_->command(sql);
    return rc < 0 ? std::to_string(rc) + " " + s_->diag() : "ok";
  }
  // A partition view s.<view> over the members named (l*: a local table,
  // tb / tc: remote tables over c1 / c2), made the session's default.
  void view(const std::string& name, const std::vector<std::string>& members, const std::string& by = "ROUND ROBIN") {
    std::string list;
    for (const std::string& m : members) {
      const std::string sql = m[0] == 'l' ? "CREATE TABLE s." + m + " (k INTEGER, n INTEGER)"
                                          : "CREATE TABLE s." + m + " WITH CONNECTION " + (m == "tb" ? "c1" : "c2") + " FOR s.r";
      if (id("SELECT COUNT(*) FROM system.tables WHERE Name = '" + upper(m) + "'") == "0") {
        ASSERT_EQ(run(sql), "ok") << sql;
      }
      list += " PARTITION s." + m;
    }
    const std::string sql = "CREATE VIEW s." + name + " PARTITION BY " + by + " (" + list + ")";
    ASSERT_EQ(run(sql), "ok") << sql;
    const int64_t viewId = std::stoll(id("SELECT TableId FROM system.tables WHERE Name = '" + upper(name) + "'"));
    setDefault(viewId);
    rmtScript().received.clear();
    gStarts = 0;
  }
  void setDefault(int64_t viewId) {
    gInside = [&](envblock* env) { env->xactive->PartnView = viewId; };
    ApiTestHandler h(20, inside);
    ApiRequest r(20, dba_);
    ASSERT_EQ(r.run(), 0);
  }
  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // Every trace line of bit 1 (and of bits) recorded while on.
  static void traceOn(int64_t bits = 1) {
    gTraced.clear();
    static const XTraceEngineHooks hooks{[](const char* t) { gTraced += t; }, [](const char*) {}, [](int fd) { return fd; }};
    XTraceSetEngineHooks(&hooks);
    xTraceLevel = bits | XTRC_ENGINE_ROUTE;
    XTraceReset();
    x_bTraceInitialized = true;
    x_TraceInfo.lTraceLevel = xTraceLevel;
  }
  static void traceOff() {
    xTraceLevel = 0;
    XTraceReset();
    XTraceSetEngineHooks(nullptr);
  }
  static bool traced(const std::string& text) { return gTraced.find(text) != std::string::npos; }
  // Every condition of the last request: "SQLSTATE: message".
  std::vector<std::string> conditions() {
    std::vector<std::string> out;
    ApiRequest r(18, dba_);
    if (r.run() <= 0) return out;
    for (const diagCond* c = static_cast<const diagHeader*>(r.q.pvData1)->pstFirstCond; c; c = c->pstNext)
      out.push_back(std::string(c->acReturnedSqlstate, strnlen(c->acReturnedSqlstate, 6)) + ": " +
                    (c->pszMessageText ? c->pszMessageText : ""));
    return out;
  }
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (const std::string& r : rmtScript().received)
      if (r.rfind("command ", 0) == 0) out.push_back(r);
    return out;
  }
  std::string cmd(const std::string& conn, const std::string& text) { return "command " + conn + " " + text; }
  Rows tables(const std::string& like) {
    return s_->rows("SELECT Name, Type FROM system.tables WHERE Name LIKE '" + like + "' ORDER BY Name");
  }
  int64_t dba_ = -1;
  std::unique_ptr<Session> s_;
  std::string c1_, c2_;
};

// One local and two remote members: each remote server gets the table by
// its own name, the local member is named by position, each remote one is
// linked locally by its connection's name, and the view names all three.
TEST_F(Partitioned, CreateMakesEveryMemberItsLinksAndTheView) {
  view("v", {"l", "tb", "tc"});
  traceOn();
  ASSERT_EQ(run("CREATE PARTITION TABLE s.z (k INTEGER, n INTEGER)"), "ok");
  traceOff();
  std::vector<std::string> got = commands();
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = {cmd(c1_, "CREATE TABLE \"S\".\"Z\" (k INTEGER, n INTEGER)"),
                                   cmd(c2_, "CREATE TABLE \"S\".\"Z\" (k INTEGER, n INTEGER)")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  for (const char* line :
       {"Partition Table Create\n    Default Partition View: ", "    CREATE TABLE \"S\".\"Z_0\" (k INTEGER, n INTEGER)\n",
        "01\n    CREATE TABLE \"S\".\"Z_C1\" WITH CONNECTION \"C1\" FOR \"S\".\"Z\"\n",
        "02\n    CREATE TABLE \"S\".\"Z_C2\" WITH CONNECTION \"C2\" FOR \"S\".\"Z\"\n",
        "Statement:\n    CREATE PARTITION TABLE \"S\".\"Z\" PARTITION BY ROUND ROBIN ( PARTITION \"S\".\"Z_0\" PARTITION "
        "\"S\".\"Z_C1\" PARTITION \"S\".\"Z_C2\" )\n"})
    EXPECT_TRUE(traced(line)) << line << "\n--- trace:\n" << gTraced;
  EXPECT_EQ(gStarts, 2);
  // The local member is a table of this database, never a dimension copied
  // to the connections of the session's default partition.
  EXPECT_EQ(id("SELECT COUNT(*) FROM system.dimensions"), "0");
  EXPECT_EQ(tables("Z%"), (Rows{"Z|R", "Z_0|B", "Z_C1|L", "Z_C2|L"}));
  EXPECT_EQ(id("SELECT COUNT(*) FROM system.partitiontabs P, system.tables T WHERE P.TableId = T.TableId AND T.Name LIKE 'Z%'"), "3");
}

// Only local members: no thread, members by position; a column list and a
// hash key are written quoted; a range clause and a missing default are
// refused.
TEST_F(Partitioned, LocalMembersHashKeysAndRefusals) {
  EXPECT_EQ(run("CREATE PARTITION TABLE s.x (k INTEGER)"),
            "-64 0A000: Feature not supported\nThis authorization does not have a default partition.");
  view("w", {"l1", "l2"});
  traceOn();
  ASSERT_EQ(run("CREATE PARTITION TABLE s.h (k, n) PARTITION BY HASH (k) (k INTEGER, n INTEGER)"), "ok");
  traceOff();
  EXPECT_EQ(gStarts, 0);
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(traced("Statement:\n    CREATE PARTITION TABLE \"S\".\"H\" (\"K\", \"N\") PARTITION BY HASH (\"K\") ( "
                     "PARTITION \"S\".\"H_0\" PARTITION \"S\".\"H_1\" )\n"))
      << gTraced;
  EXPECT_EQ(tables("H%"), (Rows{"H|R", "H_0|B", "H_1|B"}));
  EXPECT_EQ(run("CREATE PARTITION TABLE s.r PARTITION BY RANGE (k) (k INTEGER)"),
            "-20 90250: Create view failed - partition clause error\nA range specification is not valid for this create partition command.");
}

// A name holding a double quote is written with it doubled in every text.
TEST_F(Partitioned, AQuoteInANameIsDoubled) {
  view("v", {"l", "tb"});
  traceOn();
  ASSERT_EQ(run("CREATE PARTITION TABLE s.\"z\"\"q\" (k INTEGER, n INTEGER)"), "ok");
  traceOff();
  EXPECT_EQ(commands(), (std::vector<std::string>{cmd(c1_, "CREATE TABLE \"S\".\"Z\"\"Q\" (k INTEGER, n INTEGER)")}));
  for (const char* line : {"    CREATE TABLE \"S\".\"Z\"\"Q_0\" (k INTEGER, n INTEGER)\n",
                           "    CREATE TABLE \"S\".\"Z\"\"Q_C1\" WITH CONNECTION \"C1\" FOR \"S\".\"Z\"\"Q\"\n",
                           "( PARTITION \"S\".\"Z\"\"Q_0\" PARTITION \"S\".\"Z\"\"Q_C1\" )\n"})
    EXPECT_TRUE(traced(line)) << line << "\n--- trace:\n" << gTraced;
  EXPECT_EQ(tables("Z%"), (Rows{"Z\"Q|R", "Z\"Q_0|B", "Z\"Q_C1|L"}));
}

// Two failing remote members: only the first gives "Q0200", both are
// traced; the statement fails with the command's message.
TEST_F(Partitioned, OnlyTheFirstFailingMemberIsReported) {
  view("v", {"l", "tb", "tc"});
  rmtScript().commandFails[std::stoll(c1_)] = "first refused";
  rmtScript().commandFails[std::stoll(c2_)] = "second refused";
  traceOn();
  EXPECT_EQ(run("CREATE PARTITION TABLE s.z (k INTEGER, n INTEGER)"), "-169 Q0200: The remote call failed\nError code -1.  first refused");
  traceOff();
  EXPECT_EQ(conditions(), (std::vector<std::string>{"Q0200: The remote call failed\nError code -1.  first refused"}));
  EXPECT_TRUE(traced("01  Ret: -1\n    Error code -1.  first refused\n")) << gTraced;
  EXPECT_TRUE(traced("02  Ret: -1\n    Error code -1.  second refused\n")) << gTraced;
  EXPECT_FALSE(traced("Statement:")) << gTraced;
}

// A thread that does not start stops further starts; the local texts are
// not run, and the thread already started is joined.
TEST_F(Partitioned, AStartFailureStopsStartsAndLocalTexts) {
  view("v", {"tb", "l", "tc"});
  gRefuseAt = 2;
  EXPECT_EQ(run("CREATE PARTITION TABLE s.z (k INTEGER, n INTEGER)"), "-169 Q0300: A subordinate thread of the statement did not start\nPartitioned Create Subordinate 2 did not start");
  EXPECT_EQ(gStarts, 2);
  EXPECT_EQ(commands(), (std::vector<std::string>{cmd(c1_, "CREATE TABLE \"S\".\"Z\" (k INTEGER, n INTEGER)")}));
  EXPECT_TRUE(tables("Z%").empty());
}

// DROP VIEW ... CASCADE: each remote member's table is dropped on its
// server by its remote name, every local entry here; a remote member that
// cannot be dropped leaves "Q0200" and no error.
TEST_F(Partitioned, DropRemovesEveryMemberAndLeavesARemoteFailure) {
  view("v", {"l", "tb", "tc"});
  ASSERT_EQ(run("CREATE PARTITION TABLE s.z (k INTEGER, n INTEGER)"), "ok");
  rmtScript().received.clear();
  rmtScript().commandFails[std::stoll(c2_)] = "cannot drop";
  traceOn(1 | 0x8000);
  EXPECT_EQ(run("DROP VIEW s.z CASCADE"), "ok");
  traceOff();
  std::vector<std::string> got = commands();
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = {cmd(c1_, "DROP TABLE \"S\".\"Z\" CASCADE"), cmd(c2_, "DROP TABLE \"S\".\"Z\" CASCADE")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(conditions(), (std::vector<std::string>{"Q0200: The remote call failed\nError code -1.  cannot drop"}));
  for (const char* line : {"Partition Drop\n    Partition View: ", "00\n    DROP TABLE \"S\".\"Z_0\" CASCADE\n",
                           "02\n    DROP TABLE \"S\".\"Z_C2\" CASCADE\n", "Partitioned Drop error\n"})
    EXPECT_TRUE(traced(line)) << line << "\n--- trace:\n" << gTraced;
  EXPECT_TRUE(tables("Z%").empty());
}

}  // namespace

namespace {

// A dimension from a query over a partition view becomes a partitioned
// table: each member's table from the query's text for it; hash partitioned
// on a projected key, round robin without one.
TEST_F(Partitioned, CreateFromAQueryPartitionsByTheProjectedKey) {
  view("hv", {"l", "tb", "tc"}, "HASH (k)");
  ASSERT_EQ(run("INSERT INTO s.l VALUES (1, 2)"), "ok");
  ASSERT_EQ(run("INSERT INTO s.l VALUES (3, 4)"), "ok");
  struct Case {
    const char* query;
    const char* clause;
  };
  const Case cases[] = {
      {"SELECT k, n FROM s.hv", "PARTITION BY HASH (\"K\")"},
      {"SELECT n, n AS m FROM s.hv", "PARTITION BY ROUND ROBIN"},
      // Grouped by the key: MAX, MIN and ONEOF of a column count as the column.
      {"SELECT MAX(n), MIN(n) FROM s.hv GROUP BY k", "PARTITION BY ROUND ROBIN"},
      {"SELECT MAX(k) AS k, MIN(n) AS n FROM s.hv GROUP BY k", "PARTITION BY HASH (\"k\")"},
  };
  int e = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string name = "E" + std::to_string(e++);
    rmtScript().received.clear();
    traceOn();
    ASSERT_EQ(run("CREATE TABLE s." + name + " DIMENSION OF hv AS " + c.query), "ok");
    traceOff();
    EXPECT_TRUE(traced("Statement:\n    CREATE PARTITION TABLE \"S\".\"" + name + "\" " + c.clause + " ( PARTITION \"S\".\"" +
                       name + "_0\" PARTITION \"S\".\"" + name + "_C1\" PARTITION \"S\".\"" + name + "_C2\" )\n"))
        << gTraced;
    EXPECT_EQ(commands().size(), 2u) << gTraced;
    if (e == 1) {
      // The request's row count: the members' total (the scripted servers
      // report none).
      EXPECT_EQ(s_->last().stApiCA.lRowCount, 2);
      // Each member's own query text: the remote tables' names there, the
      // local member's here.
      std::vector<std::string> got = commands();
      std::sort(got.begin(), got.end());
      const std::string select = " AS SELECT X000.\"K\" AS \"K\", X000.\"N\" AS \"N\" FROM \"S\".\"R\" X000";
      std::vector<std::string> want = {cmd(c1_, "CREATE TABLE \"S\".\"E0\"" + select), cmd(c2_, "CREATE TABLE \"S\".\"E0\"" + select)};
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
      EXPECT_TRUE(traced("    CREATE TABLE \"S\".\"E0_0\" AS SELECT X000.\"K\" AS \"K\", X000.\"N\" AS \"N\" FROM \"S\".\"L\" X000\n"))
          << gTraced;
    }
  }
}

// A query that is not fully distributed is refused before any member text
// runs.
TEST_F(Partitioned, AQueryNotFullyDistributedIsRefusedFirst) {
  view("hv", {"l", "tb", "tc"}, "HASH (k)");
  ASSERT_EQ(run("CREATE TABLE s.l2 (k INTEGER, n INTEGER)"), "ok");
  rmtScript().received.clear();
  EXPECT_EQ(run("CREATE TABLE s.e DIMENSION OF hv AS SELECT k, n FROM s.hv UNION SELECT k, n FROM s.l2"),
            "-64 0A000: Feature not supported\nA partitioned table query could not be fully distributed.");
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(id("SELECT COUNT(*) FROM system.tables WHERE Name LIKE 'E\\_%' OR Name = 'E'"), "0");
}

}  // namespace

namespace {

// The data changes of a partitioned target: one text per member under its
// own names, the row count the members' total.
class PartitionedDml : public Partitioned {
 protected:
  int64_t rows() { return s_->last().stApiCA.lRowCount; }
  std::string count(const std::string& table) { return id("SELECT COUNT(*) FROM " + table); }
};

TEST_F(PartitionedDml, DeleteOnEveryMember) {
  view("v", {"l", "tb"});
  for (const char* sql : {"INSERT INTO s.l VALUES (1, 1)", "INSERT INTO s.l VALUES (7, 2)", "INSERT INTO s.l VALUES (9, 3)"})
    ASSERT_EQ(run(sql), "ok");
  rmtScript().commandRows[std::stoll(c1_)] = 4;
  rmtScript().received.clear();
  traceOn();
  ASSERT_EQ(run("DELETE FROM s.v WHERE k > 5"), "ok");
  traceOff();
  EXPECT_EQ(rows(), 6);
  EXPECT_EQ(commands(), (std::vector<std::string>{cmd(c1_, "DELETE FROM \"S\".\"R\" WHERE \"R\".\"K\" > 5")}));
  EXPECT_TRUE(traced("Partition Delete\n    Partition View: ")) << gTraced;
  for (const char* line : {"  Conn: -1\n    DELETE FROM \"S\".\"L\" WHERE \"L\".\"K\" > 5\n", "00  Rows: 2\n01  Rows: 4\n"})
    EXPECT_TRUE(traced(line)) << line << "\n--- trace:\n" << gTraced;
  EXPECT_EQ(count("s.l"), "1");
}

// A DELETE without WHERE is refused before any member runs; a DELETE (or
// UPDATE) whose second, remote, member fails leaves the local member's rows
// as they were at the statement's start.
TEST_F(PartitionedDml, DeleteRefusalsAndAFailedMemberUndone) {
  view("v", {"l", "tb"});
  ASSERT_EQ(run("INSERT INTO s.l VALUES (7, 2)"), "ok");
  rmtScript().received.clear();
  EXPECT_EQ(run("DELETE FROM s.v"), "-64 0A000: Feature not supported\nA partitioned delete table query has no where clause.");
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(count("s.l"), "1");
  rmtScript().commandFails[std::stoll(c1_)] = "cannot change";
  EXPECT_EQ(run("DELETE FROM s.v WHERE k > 5"), "-169 Q0200: The remote call failed\nError code -1.  cannot change");
  EXPECT_EQ(commands().size(), 1u);
  EXPECT_EQ(count("s.l"), "1");
  EXPECT_EQ(id("SELECT k FROM s.l"), "7");
  // An UPDATE alike; the row, made in this transaction before both, stays.
  EXPECT_EQ(run("UPDATE s.v SET n = 9 WHERE k > 5"), "-169 Q0200: The remote call failed\nError code -1.  cannot change");
  EXPECT_EQ(commands().size(), 2u);
  EXPECT_EQ(id("SELECT n FROM s.l"), "2");
}

// INSERT ... SELECT from a view partitioned alike: each member its branch
// of the query; a column list is written from the member's table.
TEST_F(PartitionedDml, InsertSelectOnEveryMember) {
  // Made before a default partition would make them dimensions.
  for (const char* sql : {"CREATE TABLE s.l (k INTEGER, n INTEGER)", "CREATE TABLE s.l2 (k INTEGER, n INTEGER)"})
    ASSERT_EQ(run(sql), "ok");
  view("w", {"l2", "tb"});
  view("v", {"l", "tb"});
  for (const char* sql : {"INSERT INTO s.l2 VALUES (1, 2)", "INSERT INTO s.l2 VALUES (3, 4)"}) ASSERT_EQ(run(sql), "ok");
  rmtScript().commandRows[std::stoll(c1_)] = 5;
  rmtScript().received.clear();
  traceOn();
  ASSERT_EQ(run("INSERT INTO s.v SELECT k, n FROM s.w"), "ok");
  traceOff();
  EXPECT_EQ(rows(), 7);
  EXPECT_EQ(count("s.l"), "2");
  const std::string select = "SELECT X000.\"K\" AS \"K\", X000.\"N\" AS \"N\" FROM ";
  EXPECT_EQ(commands(), (std::vector<std::string>{cmd(c1_, "INSERT INTO \"S\".\"R\" " + select + "\"S\".\"R\" X000")}));
  EXPECT_TRUE(traced("    INSERT INTO \"S\".\"L\" " + select + "\"S\".\"L2\" X000\n")) << gTraced;
  rmtScript().received.clear();
  traceOn();
  ASSERT_EQ(run("INSERT INTO s.v (n, k) SELECT k, n FROM s.w"), "ok");
  traceOff();
  EXPECT_EQ(commands(),
            (std::vector<std::string>{cmd(c1_, "INSERT INTO \"S\".\"R\" (\"N\", \"K\") " + select + "\"S\".\"R\" X000")}));
  EXPECT_EQ(id("SELECT COUNT(*) FROM s.l WHERE k = 2"), "1");
}

// UPDATE: the SET list from the member's table, the condition on its name.
TEST_F(PartitionedDml, UpdateOnEveryMember) {
  view("v", {"l", "tb"});
  for (const char* sql : {"INSERT INTO s.l VALUES (1, 1)", "INSERT INTO s.l VALUES (7, 2)"}) ASSERT_EQ(run(sql), "ok");
  rmtScript().commandRows[std::stoll(c1_)] = 3;
  rmtScript().received.clear();
  traceOn();
  ASSERT_EQ(run("UPDATE s.v SET n = n + 10, k = NULL WHERE k > 5"), "ok");
  traceOff();
  EXPECT_EQ(rows(), 4);
  EXPECT_EQ(commands(), (std::vector<std::string>{
                            cmd(c1_, "UPDATE \"S\".\"R\" SET \"N\" = ( \"R\".\"N\" + 10 ), \"K\" = NULL WHERE \"R\".\"K\" > 5")}));
  EXPECT_TRUE(traced("    UPDATE \"S\".\"L\" SET \"N\" = ( \"L\".\"N\" + 10 ), \"K\" = NULL WHERE \"L\".\"K\" > 5\n")) << gTraced;
  EXPECT_EQ(id("SELECT n FROM s.l WHERE k IS NULL"), "12");
}

// UPDATE ... FROM a dimension: each member reads the dimension's copy on its
// connection (the copy on c2 is named apart here); a FROM table that is
// neither remote nor a dimension refuses.
TEST_F(PartitionedDml, UpdateFromADimension) {
  view("v", {"l", "tb", "tc"});
  ASSERT_EQ(run("CREATE TABLE s.d (k INTEGER, x INTEGER)"), "ok");
  ASSERT_EQ(run("UPDATE system.dimensions SET RemoteTable = 'D2' WHERE ConnectionId = " + c2_), "ok");
  gInside = [](envblock* env) { utlCacheFlush(env); };
  {
    ApiTestHandler h(20, inside);
    ApiRequest r(20, dba_);
    ASSERT_EQ(r.run(), 0);
  }
  rmtScript().received.clear();
  traceOn();
  EXPECT_EQ(run("UPDATE s.v SET n = d.x FROM s.v, s.d WHERE v.k = d.k"), "ok");
  traceOff();
  auto text = [](const char* copy) {
    return "UPDATE \"S\".\"R\" SET \"N\" = X001.\"X\" FROM \"S\".\"R\", \"S\".\"" + std::string(copy) +
           "\" X001 WHERE \"R\".\"K\" = X001.\"K\"";
  };
  std::vector<std::string> got = commands();
  std::sort(got.begin(), got.end());
  std::vector<std::string> want{cmd(c1_, text("D")), cmd(c2_, text("D2"))};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_TRUE(traced("    UPDATE \"S\".\"L\" SET \"N\" = X001.\"X\" FROM \"S\".\"L\", \"S\".\"D\" X001 WHERE \"L\".\"K\" = X001.\"K\"\n"))
      << gTraced;
  rmtScript().received.clear();
  EXPECT_EQ(run("UPDATE s.v SET n = 1 FROM s.v, system.tables t WHERE v.k = t.TableId"),
            "-64 0A000: Feature not supported\nThis partitioned update table query is not yet supported.");
  EXPECT_TRUE(commands().empty());
}

// A remote member whose remote names are both empty, and a statement that
// is not fully distributed, are refused before anything runs.
TEST_F(PartitionedDml, NamesNotFoundAndNotDistributed) {
  view("v", {"l", "tb"});
  ASSERT_EQ(run("CREATE TABLE s.l3 (k INTEGER, n INTEGER)"), "ok");
  rmtScript().received.clear();
  EXPECT_EQ(run("DELETE FROM s.v WHERE k > (SELECT MAX(k) FROM s.l3)"),
            "-64 0A000: Feature not supported\nA partitioned table query could not be fully distributed.");
  EXPECT_TRUE(commands().empty());
  ASSERT_EQ(run("UPDATE system.remotetabs SET RemoteSchema = '', RemoteTable = ''"), "ok");
  // The dictionary reads the descriptions again.
  gInside = [](envblock* env) { utlCacheFlush(env); };
  {
    ApiTestHandler h(20, inside);
    ApiRequest r(20, dba_);
    ASSERT_EQ(r.run(), 0);
  }
  for (const auto& [sql, text] : std::vector<std::pair<std::string, std::string>>{
           {"DELETE FROM s.v WHERE k > 5", "A partitioned delete table name was not found."},
           {"UPDATE s.v SET n = 1", "A partitioned update table name was not found."},
           {"INSERT INTO s.v SELECT k, n FROM s.v", "A partitioned insert select table name was not found."}})
    EXPECT_EQ(run(sql), "-64 0A000: Feature not supported\n" + text) << sql;
  EXPECT_TRUE(commands().empty());
}

}  // namespace
namespace {

// Sixteen members (eight local, eight remote), a SET of ten columns and a
// FROM of two dimensions: every member's text, the total over them all, and
// the statement's tree left alone once the members ran.
TEST_F(PartitionedDml, AWideUpdateOnSixteenMembers) {
  rmtScript().columns = {{1, 4, "K"}};
  std::string cols = "k INTEGER";
  for (int c = 1; c <= 10; c++) {
    rmtScript().columns.push_back({1, 4, "C" + std::to_string(c)});
    cols += ", c" + std::to_string(c) + " INTEGER";
  }
  std::string list;
  std::vector<std::string> conns;
  for (int i = 1; i <= 8; i++) {
    const std::string n = std::to_string(i);
    if (i > 2) {
      ASSERT_EQ(run("CREATE CONNECTION c" + n + " FOR corv" + n + " TO DATABASE db WITH AUTHORIZATION u"), "ok");
    }
    ASSERT_EQ(run("CREATE TABLE s.l" + n + " (" + cols + ")"), "ok");
    ASSERT_EQ(run("CREATE TABLE s.t" + n + " WITH CONNECTION c" + n + " FOR s.r"), "ok");
    list += " PARTITION s.l" + n + " PARTITION s.t" + n;
    conns.push_back(id("SELECT ConnectionId FROM system.connections WHERE Name = 'C" + n + "'"));
    rmtScript().commandRows[std::stoll(conns.back())] = i;
  }
  ASSERT_EQ(run("CREATE VIEW s.w PARTITION BY ROUND ROBIN (" + list + ")"), "ok");
  setDefault(std::stoll(id("SELECT TableId FROM system.tables WHERE Name = 'W'")));
  for (const char* sql : {"CREATE TABLE s.d1 (k INTEGER, x INTEGER)", "CREATE TABLE s.d2 (k INTEGER, y INTEGER)"})
    ASSERT_EQ(run(sql), "ok");
  rmtScript().received.clear();
  traceOn();
  ASSERT_EQ(run("UPDATE s.w SET c1 = c1 + d1.x, c2 = d2.y, c3 = c3 * 2, c4 = d1.x + d2.y, c5 = 0, c6 = c6 - 1, "
                "c7 = NULL, c8 = d1.k, c9 = c9 + c10, c10 = 7 FROM s.w, s.d1, s.d2 "
                "WHERE w.k = d1.k AND w.k = d2.k AND w.c1 > 5 AND w.c2 < 100 AND d1.x <> 3"),
            "ok");
  traceOff();
  EXPECT_EQ(rows(), 36);
  auto text = [](const std::string& t) {
    const std::string c = "\"" + t + "\".";
    return "UPDATE \"S\"." + c.substr(0, c.size() - 1) + " SET \"C1\" = ( " + c + "\"C1\" + X001.\"X\" ), \"C2\" = X002.\"Y\", " +
           "\"C3\" = ( " + c + "\"C3\" * 2 ), \"C4\" = ( X001.\"X\" + X002.\"Y\" ), \"C5\" = 0, \"C6\" = ( " + c +
           "\"C6\" - 1 ), \"C7\" = NULL, \"C8\" = X001.\"K\", \"C9\" = ( " + c + "\"C9\" + " + c +
           "\"C10\" ), \"C10\" = 7 FROM \"S\"." + c.substr(0, c.size() - 1) + ", \"S\".\"D1\" X001, \"S\".\"D2\" X002 " +
           "WHERE ( X001.\"X\" <> 3 AND ( " + c + "\"C2\" < 100 AND ( " + c + "\"C1\" > 5 AND ( " + c +
           "\"K\" = X002.\"K\" AND " + c + "\"K\" = X001.\"K\" ) ) ) )";
  };
  std::vector<std::string> want, got = commands();
  for (const std::string& c : conns) want.push_back(cmd(c, text("R")));
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  for (int i = 1; i <= 8; i++)
    EXPECT_TRUE(traced("  Conn: -1\n    " + text("L" + std::to_string(i)) + "\n")) << i << "\n--- trace:\n" << gTraced;
}

}  // namespace
