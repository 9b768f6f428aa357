// The statement front end through the request driver: command 23 over the
// real parser, analysis and dictionary; statement kinds to handlers and
// completion codes (the handlers replaced by a recording one, so that no
// plan is made: queries over real plans are plan_test.cpp's), the
// refusals, exceptions to codes; commit, rollback and the two phases
// against the bridge's fake engine; the snapshot report; the dictionary's
// internal statements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/api/tests/qd_fixture.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace qd_test;

// Sends SQL text and request commands through the request driver and checks the code, the
// condition, the trace and the engine calls that result. Most tests first swap the handler of a
// statement kind, either for one that logs its arguments in the global seen or for one that raises
// an exception, and then send a statement of that kind. Engine calls go to a shared log, which
// callsAmong reads from the last mark() on. Handlers, the environment variable and the version
// numbers outlive a test, so TearDown resets them.
struct Seen {
  int64_t kind;
  bool chunks, text, headings, tree;
  std::string statement;
};
// Global because a handler is a plain function with no argument for the test's own data. Tests
// clear it between statements when they count entries.
std::vector<Seen> seen;

// Notes which parts were handed over and copies the text, so that it can be compared after the
// request has ended. The 1 it returns means success; the front end then answers the kind's
// completion code, such as 10015 for a grant.
int64_t record(envblock*, const apiStmt& s) {
  seen.push_back({s.kind, s.chunks != nullptr, s.text != nullptr, s.headings != nullptr, s.tree != nullptr,
                  s.text ? s.text : ""});
  return 1;
}

class Front : public Qd {
 protected:
  // The handlers are reset before the services are built and installed. services_ is a member
  // because ddSetServices gets its address, which must stay good for the whole test. 1001 is also
  // the level that a commit during a load goes back to.
  void SetUp() override {
    Qd::SetUp();
    apiResetStmtHandlers();
    seen.clear();
    services_ = ddUp();
    apiFillDdServices(&services_);
    ddSetServices(&services_);
    user_.lIsoLevel = 1001;
  }
  // Undoes what is held outside the fixture, the environment variable included, and leaves the
  // base class for last.
  void TearDown() override {
    apiResetStmtHandlers();
    bExplainPlanOnly = 0;
    unsetenv("CORVANE");
    FS_Major = FS_Minor = ~uint32_t{0};  // unknown again
    ddNeighboursReset();
    Qd::TearDown();
  }
  // The text is copied because the request takes a pointer to writable characters. last_ keeps the
  // request block for later checks, but its pcString1 points to that local copy, so only the other
  // fields are of use after the return.
  int64_t command(const char* sql, int64_t long1 = 0) {
    Req q(EngApiCommandCmd);
    std::string text = sql;
    q.r.q.pcString1 = text.data();
    q.r.q.lLong1 = long1;
    const int64_t rc = q.r.run();
    last_ = q.r.q;
    return rc;
  }
  int64_t plain(int32_t cmd) {
    Req q(cmd);
    const int64_t rc = q.r.run();
    last_ = q.r.q;
    return rc;
  }
  // The engine calls (and the bridge's recorded stand-ins) since the mark.
  void mark() { mark_ = fakeCalls().size(); }
  // Keeps the order of the calls, not that of the names, and adds the first argument if there is
  // one: "rel_commit 209", but plain "rel_prepare". Without a mark() the search starts at the
  // log's first entry.
  std::vector<std::string> callsAmong(std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (size_t i = mark_; i < fakeCalls().size(); i++)
      for (const FakeCall& c = fakeCalls()[i]; const char* n : names)
        if (c.name == n) out.push_back(c.args.empty() ? c.name : c.name + " " + std::to_string(c.args[0]));
    return out;
  }
  ddServices services_{};
  size_t mark_ = 0;
};

TEST_F(Front, StatementKindsReachTheirHandlersWithTheirCodes) {
  // Bits for the optional parts a handler is given. T | H for a create view means text and
  // headings but no tree; 0 means that only the chunks arrive.
  constexpr uint8_t T = API_PASS_TEXT, H = API_PASS_HEADINGS, P = API_PASS_TREE;
  struct Case {
    const char* sql;
    int64_t kind;
    int64_t code;
    uint8_t pass;
  };
  // Several kinds share a completion code, such as 10005 for both 2019 and 2026. The code alone
  // would not show which handler ran, so the kind is compared too.
  const Case cases[] = {
      {"grant select on t to public", 352, 10015, 0},
      {"revoke select on t from public", 353, 10016, 0},
      {"create view v as select a from t", 1059, 10013, T | H},
      {"create snapshot table s as select a from t", 1081, 10076, T | H},
      {"drop snapshot table s", 1083, 10077, 0},
      {"drop view v", 1100, 10014, 0},
      {"drop materialized join j", 1138, 10087, 0},
      {"refresh materialized join j", 1139, 10088, 0},
      {"create table x (a int)", 2010, 10006, T},
      {"drop table t", 2012, 10010, T},
      {"refresh snapshot table s", 2018, 10078, 0},
      {"refresh dimension table t", 2019, 10005, 0},
      {"select a from t into x", 2022, 10009, T | H | P},
      {"alter table t add column d int", 2026, 10005, T},
      {"drop connection c", 2025, 10080, 0},
      {"recompile p", 2161, 10067, 0},
      {"call p()", 2097, 10064, 0},
      {"create schema s2", 2150, 10066, T},
      {"drop schema s2", 2229, 10072, 0},
      {"drop domain d", 2230, 10070, 0},
      {"drop authorization u", 2231, 10073, 0},
      {"rename table t to t2", 2253, 10012, 0},
      {"rename domain d to e", 2254, 10075, 0},
      {"set schema s", 2508, 10042, 0},
      {"set transaction isolation read committed", 2509, 10027, 0},
      {"alter session alter division", 2243, 10074, 0},
      {"alter session start bggc", 2257, 10082, 0},
      {"alter session stop bggc", 2258, 10083, 0},
      {"alter session execute gc", 2259, 10084, 0},
      {"alter session execute renumber", 2077, 10085, 0},
      {"alter session set trace = 1", 2090, 10059, 0},
      {"create materialized join j from t inner join u on t.a = u.a", 1137, 10086, P},
      {"create table x dimension of t (a int)", 2031, 10006, T},
      {"create table x dimension of t as select a from t", 2034, 10009, T},
      {"create authorization u/pw", 2213, 10060, 0},
      {"alter authorization u set password p", 2251, 10071, 0},
      {"create domain d as integer", 2214, 10061, T},
      {"shutdown", 2502, 10040, 0},
  };
  // All recorders are in place before the first statement runs. A statement taken for another kind
  // of this table is then logged under that kind and fails the comparison, instead of running a
  // real handler.
  for (const Case& c : cases) apiSetStmtHandler(c.kind, record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    seen.clear();
    EXPECT_EQ(command(c.sql), c.code);
    // Must stop the test on a mismatch, since the checks below read seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, c.kind);
    EXPECT_TRUE(seen[0].chunks);
    EXPECT_EQ(seen[0].text, (c.pass & T) != 0);
    EXPECT_EQ(seen[0].headings, (c.pass & H) != 0);
    EXPECT_EQ(seen[0].tree, (c.pass & P) != 0);
    if (c.pass & T) {
      EXPECT_EQ(seen[0].statement, c.sql);
    }
  }
}

TEST_F(Front, KindsWithoutHandlerOrNotBuilt) {
  struct Case {
    const char* sql;
    int64_t code;
    const char* state;
  };
  // A null state means success, where no condition is looked at.
  const Case cases[] = {
      {"savepoint x", -64, "50000"},                     // no row
      {"refresh dimension table d", -73, "0A000"},  // its handler: a transaction is open
      {"set commit on", 10028, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(command(c.sql), c.code);
    if (c.state) {
      EXPECT_EQ(standinLastCond().sqlstate, c.state);
    }
  }
  // The four statements that change nothing answer their codes.
  for (auto [kind, code] : {std::pair{2081, 10057}, {2082, 10058}, {2239, 10068}, {2241, 10069}}) {
    const apiStmtRow* row = apiStmtRowOf(kind);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->code, code);
    // The row's own handler is called with null chunks, text, headings and tree, so it has to
    // succeed without reading them.
    EXPECT_EQ(row->handler(&env_, apiStmt{kind, nullptr, nullptr, nullptr, nullptr}), 1);
  }
}

TEST_F(Front, ReadOnlyIsolationAllowsOnlyItsKinds) {
  // Only three of the five allowed statements get a recorder; commit and rollback run their real
  // code.
  for (int64_t kind : {2508, 2502, 2090}) apiSetStmtHandler(kind, record);
  user_.lIsoLevel = 1003;
  EXPECT_EQ(command("create table x (a int)"), -164);
  EXPECT_EQ(standinLastCond().sqlstate, "25006");
  EXPECT_EQ(standinLastCond().text, "Read Only");
  struct Case {
    const char* sql;
    int64_t code;
  };
  for (const Case& c : {Case{"commit", 10020}, Case{"rollback", 10021}, Case{"set schema s", 10042},
                        Case{"shutdown", 10040}, Case{"alter session set trace = 1", 10059}}) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(command(c.sql), c.code);
  }
  // Set schema, shutdown and set trace are the three recorded ones.
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Front, BulkLoadRefusesOtherSessionsStatements) {
  apiSetStmtHandler(2090, record);
  apiSetStmtHandler(2014, record);  // the query kind, without a plan
  // A value other than 0 marks a load as running, while this session's own sLoadFlag is not set
  // yet.
  x_hLoadCtxGlobal = 3;
  EXPECT_EQ(command("alter session set trace = 1"), 10059);
  EXPECT_EQ(command("select a from t"), -169);
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(standinLastCond().text, "Application not supported while loading");
  // Still the one entry of the set trace statement: the refused query did not get as far as its
  // handler.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_GE(command("select a from t", 1), 0);  // request flag 0x80
  user_.sLoadFlag = 90;                         // the loading session itself
  EXPECT_GE(command("select a from t"), 0);
  // The trace statement, the query with the request flag and the query of the loading session; the
  // refused one added nothing.
  EXPECT_EQ(seen.size(), 3u);
}

// A query of a read-only statement's isolation begins a new engine
// statement, and flushes the cache when the engine says so.
TEST_F(Front, ReadOnlyStatementBeginsAnEngineStatement) {
  apiSetStmtHandler(2014, record);
  user_.lIsoLevel = 1004;
  user_.trncor = 7;
  // Sets the engine's next answer to this call. The mark comes after it and right before the
  // command, so that only the query's own calls are counted.
  fakeQueue("rel_begin_sql_statement", 10501);
  mark();
  EXPECT_GE(command("select a from t"), 0);
  EXPECT_EQ(callsAmong({"rel_begin_sql_statement"}).size(), 1u);
  EXPECT_EQ(seen.size(), 1u);
  user_.trncor = 0;
}

// Like the two raisers below, it leaves through excJump; the return only satisfies the signature.
int64_t raiseData(envblock* env, const apiStmt&) {
  excJump(env->exceptions, excData(env, nullptr, 0, "bad value", nullptr, nullptr, nullptr));
  return 1;
}
int64_t raiseSql(envblock* env, const apiStmt&) {
  excJump(env->exceptions, excSql(env, nullptr, -204, "no such object"));
  return 1;
}
int64_t raiseMemory(envblock* env, const apiStmt&) {
  excJump(env->exceptions, excMemory(env, x_CallHeap, 64, "out of memory"));
  return 1;
}

TEST_F(Front, ExceptionsBecomeCodesWithTheirTraces) {
  struct Case {
    apiStmtHandler raise;
    int64_t code;
    const char* trace;
  };
  // Only the SQL exception brings its own code, -204. The raisers of data and memory errors name
  // none, so -213 and -10 come from the front end's mapping by type.
  const Case cases[] = {
      {raiseData, -213, "DATA ERROR during 'drop view v': bad value\n"},
      {raiseSql, -204, "SQL ERROR during 'drop view v': no such object\n"},
      {raiseMemory, -10, "MEMORY ERROR during 'drop view v': out of memory\n"},
  };
  for (const Case& c : cases) {
    level(XTRC_INFO);
    apiSetStmtHandler(1100, c.raise);
    EXPECT_EQ(command("drop view v"), c.code);
    EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
  }
  // Secrets never reach the trace.
  apiSetStmtHandler(2213, raiseSql);
  level(XTRC_INFO);
  // The traced line normally quotes the statement, and this one contains a password.
  EXPECT_EQ(command("create authorization u/topsecret"), -204);
  EXPECT_EQ(traced.find("topsecret"), std::string::npos) << traced;
  // The error line itself must still be there, or an empty trace would satisfy the check above.
  EXPECT_NE(traced.find("SQL ERROR during"), std::string::npos) << traced;
}

// Makes a relation first, so that the unit has something to undo when the error comes.
int64_t failAfterWriting(envblock* env, const apiStmt&) {
  al_rel_create_rel(env, 51);
  excJump(env->exceptions, excError(env, -56, "view exists"));
  return 1;
}

TEST_F(Front, FailedCatalogStatementUndoesItsUnitOnly) {
  apiSetStmtHandler(2010, record);
  user_.trncor = 0;
  EXPECT_EQ(command("create table x (a int)"), 10006);
  // A transaction is open before the failing statement; finding the same 9 afterwards shows that
  // only the statement was undone.
  user_.trncor = 9;  // the statement's transaction stays open
  apiSetStmtHandler(1059, failAfterWriting);
  const size_t before = fakeCalls().size();
  EXPECT_EQ(command("create view v as select a from t"), -56);
  std::vector<std::string> unit;
  // Filters the log down to the calls that open, fill and close the unit. rel_rollback is among
  // them so that a rollback of the whole transaction would show up and break the comparison.
  for (size_t i = before; i < fakeCalls().size(); i++) {
    const FakeCall& c = fakeCalls()[i];
    if (c.name == "rel_begin_statement" || c.name == "rel_create_rel" || c.name == "rel_rollback") unit.push_back(c.name);
    if (c.name == "rel_end_statement") unit.push_back(c.name + " " + std::to_string(c.args[0]));
  }
  // The argument of rel_end_statement tells the outcome: 498 undoes the unit, and 497, checked
  // further down, keeps it.
  EXPECT_EQ(unit, (std::vector<std::string>{"rel_begin_statement", "rel_create_rel", "rel_end_statement 498"}));
  EXPECT_EQ(user_.trncor, 9u);
  EXPECT_EQ(env_.bInStmtBlock, 0);

  // A statement that succeeds keeps its unit.
  apiSetStmtHandler(1059, record);
  const size_t ok = fakeCalls().size();
  EXPECT_EQ(command("create view v as select a from t"), 10013);
  std::vector<std::string> kept;
  for (size_t i = ok; i < fakeCalls().size(); i++)
    if (fakeCalls()[i].name == "rel_end_statement") kept.push_back(std::to_string(fakeCalls()[i].args.at(0)));
  EXPECT_EQ(kept, std::vector<std::string>{"497"});

  // The drops of engine objects run without a unit: the engine refuses to
  // remove inside a statement what the statement did not make.
  for (const auto& [kind, sql] : std::vector<std::pair<int64_t, const char*>>{
           {2012, "drop table t"}, {1100, "drop view v"}, {2230, "drop domain d"}}) {
    SCOPED_TRACE(sql);
    apiSetStmtHandler(kind, record);
    const size_t at = fakeCalls().size();
    EXPECT_GE(command(sql), 0);
    // Checks each call made since the statement started, so a unit opened at any point of the drop
    // is caught.
    for (size_t i = at; i < fakeCalls().size(); i++) EXPECT_NE(fakeCalls()[i].name, "rel_begin_statement");
    apiSetStmtHandler(kind, nullptr);
  }
}

TEST_F(Front, CommitInOrderAndItsFailure) {
  user_.trncor = 5;
  EXPECT_EQ(plain(EngApiCommitCmd), 0);
  // Both sides are prepared before either commits, because a failure can still be turned into a
  // rollback up to that point. The 1 for rmtTransEnd means commit; a rollback passes 0.
  EXPECT_EQ(callsAmong({"rmtTransPrep", "rel_prepare", "rel_commit", "rmtTransEnd"}),
            (std::vector<std::string>{"rmtTransPrep", "rel_prepare", "rel_commit 209", "rmtTransEnd 1"}));
  EXPECT_EQ(user_.trncor, 0u);

  mark();
  user_.trncor = 5;
  // The engine's own -7 does not reach the client: the commit answers -40. The transaction number
  // is 0 afterwards all the same, so a failed commit leaves no transaction open.
  fakeQueue("rel_prepare", -7);
  EXPECT_EQ(command("commit"), -40);
  EXPECT_EQ(user_.trncor, 0u);

  struct Phase {
    int32_t cmd;
    std::vector<std::string> calls;
  };
  // Joined together, the two phases make the same four calls in the same order as the single
  // commit above.
  for (const Phase& p : {Phase{EngApiPrepCommitCmd, {"rmtTransPrep", "rel_prepare"}},
                         Phase{EngApiExecCommitCmd, {"rel_commit 209", "rmtTransEnd 1"}}}) {
    SCOPED_TRACE(p.cmd);
    mark();
    // Set again for each phase, so that the second does not depend on what the first left behind.
    user_.trncor = 5;
    EXPECT_EQ(plain(p.cmd), 0);
    EXPECT_EQ(callsAmong({"rmtTransPrep", "rel_prepare", "rel_commit", "rmtTransEnd"}), p.calls);
  }
  EXPECT_EQ(internal_xexecCommit(&env_, -1, 1), -40);  // phase one is command 60's

  // A commit during a load puts the session back to the default.
  mark();
  user_.trncor = 5;
  // Neither value is a session's default, so the checks after the commit show that both were put
  // back.
  user_.lIsoLevel = 1009;
  user_.sLoadFlag = 90;
  EXPECT_EQ(command("commit"), 10020);
  EXPECT_EQ(user_.lIsoLevel, 1001);
  EXPECT_EQ(user_.sLoadFlag, 0);
}

TEST_F(Front, SnapshotReportOfAVirtualDatabase) {
  UpdateFSVersion(5, 1);
  user_.trncor = 0;  // nothing committed: the current version
  setenv("CORVANE", "PVDB:4 MASTER:1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(plain(EngApiCommitCmd), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Snapshot: 5.1\n");
  EXPECT_STREQ(reinterpret_cast<const char*>(last_.stApiCA.acFiller), "Snapshot: 5.1");
  // The major number sits in the upper 16 bits and the minor in the lower, so 5.1 is 5 * 65536 +
  // 1.
  EXPECT_EQ(last_.lLong1, 0x00050001);
  EXPECT_TRUE(last_.engine_notices & NOTICE_SNAPSHOT);

  // Only a master of a virtual database reports; without "PVDB:" a
  // committed transaction makes no update file (the snapshot files are
  // never touched: this test has none).
  struct Case {
    const char* mode;
    uint64_t trncor;
  };
  // The first case has the virtual database but no master, the second a master without a virtual
  // database, the third neither. The last two have a transaction to commit, so it is not for lack
  // of work that they stay silent.
  for (const Case& c : {Case{"PVDB:", 0}, Case{"MASTER:1", 5}, Case{"", 5}}) {
    SCOPED_TRACE(c.mode);
    setenv("CORVANE", c.mode, 1);
    user_.trncor = c.trncor;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plain(EngApiCommitCmd), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(last_.engine_notices & NOTICE_SNAPSHOT);
    // An empty report. plain() builds a new request each time, so this text cannot be left over
    // from the report above.
    EXPECT_EQ(last_.stApiCA.acFiller[0], 0);
  }
}

TEST_F(Front, RollbackAndTheDefaultPartitionView) {
  env_.curdb = -1;
  EXPECT_EQ(internal_xrollbak(&env_, -1), 0);  // no database

  // Stands in for catalog statement 260 and answers a single row. Its third column, 3, is the view
  // that the trace line and PartnView must show afterwards.
  catFakeDefine(260, {{integerT}, {integerT, integerT, integerT}, false, [](envblock*, const CatFakeRow&) {
                        return CatFakeResult{{{catFakeInt(-1), catFakeInt(-1), catFakeInt(3)}}};
                      }});
  // Differs from the catalog's 3, so that the rollback's change can be seen.
  user_.PartnView = 1;
  user_.trncor = 5;
  level(1);
  EXPECT_EQ(command("rollback"), 10021);
  EXPECT_NE(traced.find("Re-entering MPP Mode\nDefault Partition View: 3\n"), std::string::npos) << traced;
  EXPECT_EQ(user_.PartnView, 3);
  EXPECT_EQ(user_.trncor, 0u);
  EXPECT_EQ(callsAmong({"rmtTransEnd"}), std::vector<std::string>{"rmtTransEnd 0"});
}

TEST_F(Front, SetCommitIsKeptForTheClientOnly) {
  EXPECT_EQ(command("set commit on"), 10028);
  EXPECT_EQ(user_.autocom, 1);
  apiSetStmtHandler(2010, record);
  mark();
  EXPECT_EQ(command("create table x (a int)"), 10006);
  // With autocom on, the statement still ends without any commit call from the server; sending one
  // is left to the client.
  EXPECT_TRUE(callsAmong({"rel_commit", "rel_prepare"}).empty());
  EXPECT_EQ(command("set commit off"), 10028);
  EXPECT_EQ(user_.autocom, 0);
}

TEST_F(Front, DictionaryStatementsReachTheFrontEnd) {
  // Each starting value is the opposite of what SysExec should run with: a limit of 30 against
  // none, sysman 0 against 1, explain-only on against off. A setting left unchanged therefore
  // shows at once.
  user_.lDuration = 30;
  env_.sysman = 0;
  env_.xactive = &user_;
  env_.curdb = 0;
  bExplainPlanOnly = 1;

  // What the statement runs with: SysExec system rights and no time limit,
  // CmdExec the session's; explain-only off for both; all as before after.
  struct Settings {
    int64_t sysman, duration, explain;
  };
  // Static, because the lambda below becomes a plain handler function and so cannot capture a
  // local variable.
  static Settings inside{};
  apiSetStmtHandler(2010, [](envblock* env, const apiStmt&) -> int64_t {
    inside = {env->sysman, env->xactive->lDuration, bExplainPlanOnly};
    return 1;
  });
  EXPECT_EQ(SysExec(&env_, "create table x (a int)"), 10006);
  EXPECT_EQ(inside.sysman, 1);
  EXPECT_EQ(inside.duration, 0);
  EXPECT_EQ(inside.explain, 0);
  EXPECT_EQ(CmdExec(&env_, "create table x (a int)"), 10006);
  EXPECT_EQ(inside.sysman, 0);
  EXPECT_EQ(inside.duration, 30);
  EXPECT_EQ(inside.explain, 0);
  // Checked after both calls, so a setting that either of them failed to restore shows up here.
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(user_.lDuration, 30);
  EXPECT_EQ(bExplainPlanOnly, 1);
}

}  // namespace
