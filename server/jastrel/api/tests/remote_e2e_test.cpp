// Remote connections and remote tables end to end through the request
// entry over the real layers, the other server scripted: CREATE and DROP
// CONNECTION with their refusals, the password kept out of every trace and
// condition, CREATE TABLE ... WITH CONNECTION and the nested remote
// statement of a FROM clause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/testing/rmtscript.h"

namespace {

using namespace api_test;

class Remote : public RealDb {
 protected:
  void SetUp() override {
    RealDb::SetUp();
    if (HasFatalFailure()) return;
    rmtScriptInstall();
    dba_ = server_->login("DBA", "");
    ASSERT_GE(dba_, 0) << server_->hard();
    ASSERT_GE(server_->open(dba_), 0) << server_->hard();
    s_ = std::make_unique<Session>(dba_);
  }
  void TearDown() override {
    rmtScriptUninstall();
    s_.reset();
    RealDb::TearDown();
  }
  std::string run(const std::string& sql) { return run(*s_, sql); }
  static std::string run(Session& s, const std::string& sql) {
    const int64_t rc = s.command(sql);
    return rc < 0 ? std::to_string(rc) + " " + s.diag() : std::to_string(rc);
  }
  Rows rows(const std::string& sql) { return s_->rows(sql); }
  Rows connections() { return rows("SELECT Name, HostName, DbName, AuthName FROM system.connections ORDER BY Name"); }
  std::string connectionId(const std::string& name) {
    const Rows r = rows("SELECT ConnectionId FROM system.connections WHERE Name = '" + name + "'");
    return r.size() == 1 ? r[0] : "";
  }
  std::string tableId(const std::string& name) {
    const Rows r = rows("SELECT TableId FROM system.tables WHERE Name = '" + name + "'");
    return r.size() == 1 ? r[0] : "";
  }
  static std::vector<std::string>& received() { return rmtScript().received; }
  int64_t dba_ = -1;
  std::unique_ptr<Session> s_;
};

constexpr char kCreateC[] = "CREATE CONNECTION c FOR corvb TO DATABASE db WITH AUTHORIZATION u / p4ssw0rd";

// The row (the name upper case, the rest as written); nothing went to the other server;
// the server's own name in another case is refused before the duplicate
// check, a second c after it.
TEST_F(Remote, CreateConnectionWritesItsRowAndRefusesItsOwnServerAndARepeat) {
  EXPECT_EQ(run(kCreateC), "10079");
  EXPECT_EQ(connections(), (Rows{"C|corvb|db|u"}));
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(run("CREATE CONNECTION c FOR Corv1 TO DATABASE db WITH AUTHORIZATION u"),
            "-355 62402: The connection names this server itself\nC");
  EXPECT_EQ(run("CREATE CONNECTION c FOR corvb TO DATABASE db WITH AUTHORIZATION u"), "-18 2E001: The connection exists already\nC");
  EXPECT_EQ(run("CREATE CONNECTION d FOR corvb TO DATABASE db2 WITH AUTHORIZATION v"), "10079");
  EXPECT_EQ(connections(), (Rows{"C|corvb|db|u", "D|corvb|db2|v"}));
  EXPECT_TRUE(received().empty());
}

// The cipher gets the password (empty without one) and a timestamp; the
// password reaches no trace line and no condition, also when it fails.
TEST_F(Remote, ThePasswordIsEncipheredAndNeverTraced) {
  struct Seen {
    std::vector<std::string> passwords;
  };
  static Seen seen;
  seen = {};
  static ddServices recording;
  recording = ddUp();
  static void (*real)(envblock*, const char*, char*, const uint8_t*) = nullptr;
  real = recording.XSecEncryptPassword;
  recording.XSecEncryptPassword = [](envblock* env, const char* pw, char* out, const uint8_t* ts) {
    seen.passwords.push_back(pw);
    real(env, pw, out, ts);
  };
  ddSetServices(&recording);

  // Every trace line, the statements' too, routed to a recorder.
  static std::string traced;
  traced.clear();
  const XTraceEngineHooks hooks{[](const char* t) { traced += t; }, [](const char*) {}, [](int fd) { return fd; }};
  XTraceSetEngineHooks(&hooks);
  xTraceLevel = 0xFFFF | XTRC_ENGINE_ROUTE;
  XTraceReset();
  x_bTraceInitialized = true;
  x_TraceInfo.lTraceLevel = xTraceLevel;
  const std::string first = run(kCreateC);
  const std::string again = run(kCreateC);
  const std::string plain = run("CREATE CONNECTION e FOR corvb TO DATABASE db WITH AUTHORIZATION u");
  xTraceLevel = 0;
  XTraceReset();
  EXPECT_EQ(first, "10079");
  EXPECT_EQ(again.substr(0, 9), "-18 2E001");
  EXPECT_EQ(plain, "10079");
  EXPECT_EQ(seen.passwords, (std::vector<std::string>{"p4ssw0rd", ""}));
  EXPECT_NE(traced.find("CONNECTION"), std::string::npos) << "the statements are traced: " << traced;
  EXPECT_EQ(traced.find("p4ssw0rd"), std::string::npos) << traced;
  EXPECT_EQ(again.find("p4ssw0rd"), std::string::npos);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.connections WHERE Created IS NOT NULL AND Password IS NOT NULL"),
            (Rows{"2"}));
  rmtScriptInstall();
}

// Connections are the DBA's: another user is refused before any lookup and
// nothing is written or deleted.
TEST_F(Remote, ConnectionsAreForTheDbaOnly) {
  ASSERT_EQ(run("CREATE AUTHORIZATION bob / Pw1bob"), "10060") << "the user";
  ASSERT_EQ(run(kCreateC), "10079");
  ASSERT_GE(s_->commit(), 0);
  const int64_t bob = server_->login("BOB", "Pw1bob");
  ASSERT_GE(bob, 0) << server_->hard();
  ASSERT_GE(server_->open(bob), 0) << server_->hard();
  Session b(bob);
  EXPECT_EQ(run(b, "CREATE CONNECTION x FOR corvb TO DATABASE db WITH AUTHORIZATION u").substr(0, 9), "-91 54500");
  EXPECT_EQ(run(b, "DROP CONNECTION c").substr(0, 9), "-91 54500");
  EXPECT_EQ(run(b, "DROP CONNECTION nosuch").substr(0, 9), "-91 54500") << "before the lookup";
  EXPECT_EQ(connections(), (Rows{"C|corvb|db|u"}));
}

// RESTRICT by default; a remote table or only a dimension copy keeps the
// connection; CASCADE is refused even when nothing uses it.
TEST_F(Remote, DropConnectionRestrictsAndRefusesCascade) {
  ASSERT_EQ(run(kCreateC), "10079");
  ASSERT_EQ(run("CREATE CONNECTION d FOR corvb TO DATABASE db WITH AUTHORIZATION u"), "10079");
  EXPECT_EQ(run("DROP CONNECTION nosuch"), "-280 62400: The connection does not exist\nNOSUCH");
  EXPECT_EQ(run("DROP CONNECTION c CASCADE"), "-64 0A000: Feature not supported\nC");
  rmtScript().columns = {{2, 8, "A"}};
  ASSERT_EQ(run("CREATE TABLE t WITH CONNECTION c FOR s.r"), "10006") << s_->diag();
  EXPECT_EQ(run("DROP CONNECTION c"), "-397 62401: Dependent objects use the connection\nC");
  EXPECT_EQ(run("DROP CONNECTION c RESTRICT"), "-397 62401: Dependent objects use the connection\nC");
  const std::string d = connectionId("D");
  ASSERT_NE(d, "");
  ASSERT_GE(s_->command("INSERT INTO system.dimensions (TableId, ConnectionId, RemoteSchema, RemoteTable) VALUES (1, " +
                        d + ", 'S', 'R')"),
            0)
      << s_->diag();
  EXPECT_EQ(run("DROP CONNECTION d"), "-397 62401: Dependent objects use the connection\nD") << "a dimension copy alone";
  ASSERT_EQ(run("CREATE CONNECTION e FOR corvb TO DATABASE db WITH AUTHORIZATION u"), "10079");
  EXPECT_EQ(run("DROP CONNECTION e"), "10080");
  EXPECT_EQ(connections(), (Rows{"C|corvb|db|u", "D|corvb|db|u"}));
}

// The table form: the text sent, the columns in order with their types, the
// remotetabs row; an inner quote doubled; repeated names; a prepare error.
TEST_F(Remote, CreateRemoteTableFromTheDescribedColumns) {
  ASSERT_EQ(run(kCreateC), "10079");
  rmtScript().columns = {{2, 8, "A"}, {6, 20, "B"}, {8, 0x0A02, "C"}};
  EXPECT_EQ(run("CREATE TABLE t WITH CONNECTION c FOR s.r"), "10006") << s_->diag();
  const std::string c = connectionId("C"), t = tableId("T");
  ASSERT_NE(t, "");
  EXPECT_EQ(received(), (std::vector<std::string>{"connect " + c, "prepare SELECT * FROM \"S\".\"R\"", "describe 40",
                                                  "end 40"}));
  EXPECT_EQ(rmtScript().open, 0);
  EXPECT_EQ(rows("SELECT Name, Datatype, Length, Scale FROM system.columns WHERE TableId = " + t + " ORDER BY ColNo"),
            (Rows{"A|2|8|0", "B|6|20|0", "C|8|10|2"}));
  EXPECT_EQ(rows("SELECT Type FROM system.tables WHERE TableId = " + t), (Rows{"L"}));
  EXPECT_EQ(rows("SELECT ConnectionId, RemoteSchema, RemoteTable FROM system.remotetabs WHERE TableId = " + t),
            (Rows{c + "|S|R"}));

  received().clear();
  EXPECT_EQ(run("CREATE TABLE q WITH CONNECTION c FOR s.\"R\"\"X\""), "10006") << s_->diag();
  ASSERT_GE(received().size(), 2u);
  EXPECT_EQ(received()[1], "prepare SELECT * FROM \"S\".\"R\"\"X\"");

  rmtScript().columns = {{2, 8, "A"}, {2, 8, "a"}};
  EXPECT_EQ(run("CREATE TABLE t2 WITH CONNECTION c FOR s.r").substr(0, 9), "-55 K0200");
  EXPECT_EQ(tableId("T2"), "");
  EXPECT_EQ(rmtScript().open, 0);

  rmtScript().prepareError = "no such table";
  received().clear();
  const std::string failed = run("CREATE TABLE t3 WITH CONNECTION c FOR s.r");
  EXPECT_EQ(failed.substr(0, 10), "-355 Q0200");
  EXPECT_NE(failed.find("no such table"), std::string::npos) << failed;
  EXPECT_EQ(rmtScript().open, 0);
  EXPECT_EQ(tableId("T3"), "");
  EXPECT_EQ(run("CREATE TABLE t4 WITH CONNECTION nosuch FOR s.r"), "-280 62400: The connection does not exist\nNOSUCH");
}

// The program's own rmtConnect: query 505 reads the row and the login goes
// to server 3, which no server-to-server client serves yet; the session
// keeps no connection, and its COMMIT walks an empty list.
TEST_F(Remote, TheProgramsConnectionReadsItsRowAndItsLoginFailsCleanly) {
  ASSERT_EQ(run(kCreateC), "10079");
  rmtScriptUninstall();
  const std::string failed = run("CREATE TABLE t WITH CONNECTION c FOR s.r");
  EXPECT_EQ(failed.substr(0, 10), "-355 08006") << failed;
  EXPECT_EQ(failed.find("p4ssw0rd"), std::string::npos) << failed;
  EXPECT_EQ(tableId("T"), "");
  EXPECT_EQ(run("COMMIT"), "10020") << s_->diag();
}

// A column-export describe: an integer column whose domain entry is a
// _NUMBER domain takes the decimal domain and stays an integer.
TEST_F(Remote, ANumberDomainColumnTakesTheDecimalDomain) {
  ASSERT_EQ(run(kCreateC), "10079");
  rmtScript().columns = {{2, 8, "N", 0 << 3}, {2, 8, "I", 1 << 3}};
  rmtScript().domains = {"_NUMBER_10", "_INTEGER"};
  ASSERT_EQ(run("CREATE TABLE t WITH CONNECTION c FOR s.r"), "10006") << s_->diag();
  const std::string t = tableId("T");
  const Rows types = rows("SELECT Datatype FROM system.columns WHERE TableId = " + t + " ORDER BY ColNo");
  EXPECT_EQ(types, (Rows{"2", "2"}));
  const Rows domains = rows("SELECT DomainId FROM system.columns WHERE TableId = " + t + " ORDER BY ColNo");
  ASSERT_EQ(domains.size(), 2u);
  EXPECT_NE(domains[0], domains[1]) << "the _NUMBER column's domain is the decimal one";
}

// The nested remote statement: its text prepared unchanged, its columns
// described; an UPDATE produces no result set.
TEST_F(Remote, ANestedRemoteStatementIsDescribedByTheOtherServer) {
  ASSERT_EQ(run(kCreateC), "10079");
  rmtScript().columns = {{2, 8, "A"}, {6, 20, "B"}};
  const int64_t qd = s_->prepare("SELECT * FROM (::SELECT a, b FROM x:: WITH CONNECTION c) AS r");
  ASSERT_GE(received().size(), 4u) << s_->diag();
  EXPECT_EQ(received(), (std::vector<std::string>{"connect " + connectionId("C"), "prepare SELECT a, b FROM x",
                                                  "describe 40", "end 40"}));
  EXPECT_EQ(rmtScript().open, 0);
  if (qd >= 0) s_->onQuery(1, qd);
  // The plan of a remote-statement table is not built yet; a view over one
  // shows the columns the analysis took from the node.
  received().clear();
  ASSERT_EQ(run("CREATE VIEW v AS SELECT * FROM (::SELECT a, b FROM x:: WITH CONNECTION c) AS r"), "10013");
  EXPECT_EQ(rows("SELECT Name, Datatype, Length FROM system.columns WHERE TableId = " + tableId("V") +
                 " ORDER BY ColNo"),
            (Rows{"A|2|8", "B|6|20"}));
  EXPECT_EQ(rmtScript().open, 0);

  rmtScript().columns = {};
  const int64_t rc = s_->prepare("SELECT * FROM (::UPDATE x SET a = 1:: WITH CONNECTION c) AS r");
  EXPECT_LT(rc, 0);
  EXPECT_EQ(s_->diag(), "Q0200: The remote call failed\nA nested remote statement does not produce a result set.\n");
  EXPECT_EQ(rmtScript().open, 0);
}

// The pass-through form: the query analysed here, its text for the other
// server prepared, its tree stored with one dependency per FROM table; a
// query the other server's dialect cannot take is refused before a call.
TEST_F(Remote, APassThroughQueryIsRenderedPreparedAndStored) {
  ASSERT_EQ(run(kCreateC), "10079");
  rmtScript().columns = {{2, 8, "A"}, {6, 20, "B"}};
  ASSERT_EQ(run("CREATE TABLE t WITH CONNECTION c FOR s.r"), "10006") << s_->diag();
  received().clear();
  rmtScript().columns = {{2, 8, "A"}};
  EXPECT_EQ(run("CREATE TABLE p WITH CONNECTION c FOR SELECT a FROM t WHERE a > 1"), "10006");
  const std::string c = connectionId("C"), p = tableId("P"), t = tableId("T");
  EXPECT_EQ(received(), (std::vector<std::string>{"connect " + c,
                                                  "prepare SELECT X000.\"A\" AS \"A\" FROM \"S\".\"R\" X000 WHERE "
                                                  "X000.\"A\" > 1",
                                                  "describe 41", "end 41"}));
  EXPECT_EQ(rows("SELECT Name FROM system.columns WHERE TableId = " + p), (Rows{"A"}));
  EXPECT_EQ(rows("SELECT ObjectId FROM system.viewdeps WHERE ViewId = " + p), (Rows{t}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.viewsem V, system.blobs B WHERE V.exec = B.BlobId AND V.ViewId = " + p),
            (Rows{"1"}));
  EXPECT_EQ(rows("SELECT ConnectionId, RemoteSchema, RemoteTable FROM system.remotetabs WHERE TableId = " + p),
            (Rows{c + "||"}));
  EXPECT_EQ(rmtScript().open, 0);

  rmtScript().serverType = 4;
  received().clear();
  EXPECT_EQ(run("CREATE TABLE p2 WITH CONNECTION c FOR SELECT a FROM t WHERE NOT (b SOUNDS LIKE 'abc')"),
            "-64 0A000: Feature not supported\nThe syntax of this pass-through query is not yet supported.");
  EXPECT_EQ(received(), (std::vector<std::string>{"connect " + c}));
  EXPECT_EQ(tableId("P2"), "");
}

}  // namespace
