// Descriptors, fetch and the statement front end through the request entry
// over real plans: prepare, describe and execute with input conversion,
// the data changes' completion codes, release, the four orientations,
// block fetch, select into, table description and super fetch, on the
// small database the seed holds. What a real plan cannot do (fail at its
// open, fetch or close; answer -155 or -156 to a block fetch) comes from
// the executor's table, whose root executor a test wraps.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/exec/qep/qepexec.h"

namespace {

namespace fs = std::filesystem;
using namespace api_test;

// The database of this program's tests, made once into its seed.
const std::vector<std::string>& fixtureStatements() {
  // Built on the first call and then shared by reference. The tests count on these rows: t, blk
  // and texts hold three each, six holds six, and sink and reals start empty. A CREATE must stand
  // before the INSERTs into its table.
  static const std::vector<std::string> s = {
      "CREATE TABLE t (a INTEGER, b CHAR(10), c INTEGER)",
      "INSERT INTO t VALUES (1, 'one', 10)",
      "INSERT INTO t VALUES (2, 'two', 20)",
      "INSERT INTO t VALUES (3, NULL, 30)",
      "CREATE TABLE blk (i INTEGER, vc VARCHAR(5), dc DECIMAL(7,2))",
      "INSERT INTO blk VALUES (1, 'a', 1.25)",
      "INSERT INTO blk VALUES (NULL, 'aa', -2.5)",
      "INSERT INTO blk VALUES (3, 'aaa', 1.25)",
      "CREATE TABLE six (k INTEGER, vc VARCHAR(5), dc DECIMAL(7,2))",
      "INSERT INTO six VALUES (1, 'x', 1)",
      "INSERT INTO six VALUES (2, 'x', 1)",
      "INSERT INTO six VALUES (3, 'x', 1)",
      "INSERT INTO six VALUES (4, 'x', 1)",
      "INSERT INTO six VALUES (5, 'x', 1)",
      "INSERT INTO six VALUES (6, 'x', 1)",
      "CREATE TABLE texts (i INTEGER, d DOUBLE PRECISION, r REAL, dc DECIMAL(7,3), ch CHAR(5), vc VARCHAR(4), "
      "s SMALLINT, n INTEGER)",
      "INSERT INTO texts VALUES (-42, 1.5, 0.25, 12.5, 'ab', 'xy', 7, NULL)",
      "INSERT INTO texts VALUES (1, 2, 1, 3, '', '', -1, NULL)",
      "INSERT INTO texts VALUES (2, 0, 0, 0, 'a b', 'z', 0, NULL)",
      "CREATE TABLE sink (a INTEGER, b CHAR(10), c INTEGER)",
      "CREATE TABLE reals (k INTEGER, d DOUBLE PRECISION, r REAL)",
      "CREATE SCHEMA priv",
      "CREATE TABLE priv.p (a INTEGER)",
  };
  return s;
}

// seedFolder makes the seed or finds it made. The marker it leaves lies beside the seed folder,
// one level up, which is why the path steps back through "..".
TEST(Seed, IsMadeOnce) {
  const std::string seed = seedFolder(fixtureStatements());
  EXPECT_TRUE(fs::exists(fs::path(seed) / ".." / "ready"));
}

// Takes raw memory with its zero bytes, so that EXPECT_EQ compares whole buffers. The integer
// helpers give the machine's own byte order, for example i16(-1) is two 0xFF bytes.
std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
std::string i64(int64_t v) { return bytes(&v, 8); }
std::string i16(int16_t v) { return bytes(&v, 2); }

// ---- The executor's hook ----

// The root executors of the query and the data changes wrapped: every step
// recorded ("open 3", "fetch 3", "close 3" of descriptor 3), and a code
// raised at the open, at the n-th fetch or after the close.
struct Hook {
  std::vector<std::string> steps;
  // A code of 0 means no failure at that step. failFetchAt counts from 1, and fetches advances
  // only while failFetch is set, so a test that arms the hook late resets fetches first to count
  // from there.
  int64_t failOpen = 0, failFetch = 0, failFetchAt = 1, failClose = 0;
  int64_t fetches = 0;
  // Indexed directly by opcode, so an opcode added to kRoots must not be above QEP_OP_UPD, or this
  // array has to grow with it.
  qepExecFn original[QEP_OP_UPD + 1] = {};  // by opcode
};
// Global because an executor is a plain function that receives only the environment and the node.
// SetUp replaces it as a whole, so nothing recorded by one test reaches the next.
Hook hook;

constexpr int64_t kRoots[] = {QEP_OP_N2QL, QEP_OP_INSERT, QEP_OP_UPD, QEP_OP_DEL};

// Leaves through the engine's exception jump, carrying the code in the error. The failing tests
// then see that same code as the answer of the request, or through raised().
[[noreturn]] void raise(envblock* env, int64_t code) {
  excJump(env->exceptions, excError(env, code, "failure of the test's executor"));
  excTerminate(nullptr, nullptr);
}

void hooked(envblock* env, qepSo* so) {
  const int64_t op = so->pstCurNode->sOpcode;
  // Only the roots of the session's own statements, not the dictionary's
  // (which run with system rights).
  if (so->pstCurNode != so->pstRoot || env->sysman) return hook.original[op](env, so);
  // The node does not know its descriptor's number here, so the table is searched for it. A plan
  // that sits in no entry is recorded as -1.
  int64_t qd = -1;
  for (int64_t i = 0; i < x_startup.maxquery; i++)
    if (qepQdGet(i) == so) qd = i;
  const char* what = so->sOp == QEPSTART ? "open " : so->sOp == QEPFETCH ? "fetch " : "close ";
  // Recorded before any failure is raised, so a step that fails still shows in the list.
  hook.steps.push_back(what + std::to_string(qd));
  // Raised in place of the real open: the original executor never starts for this plan.
  if (so->sOp == QEPSTART && hook.failOpen) raise(env, hook.failOpen);
  // With failFetchAt at 3, the first two fetches go on to the original executor and the third
  // raises. The comparison is >=, so later fetches fail as well.
  if (so->sOp == QEPFETCH && hook.failFetch && ++hook.fetches >= hook.failFetchAt) raise(env, hook.failFetch);
  hook.original[op](env, so);
  // The original close has already run at this point, so a failing close still leaves the plan
  // itself closed. Only the answer is an error.
  if (so->sOp == QEPCLOSE && hook.failClose) raise(env, hook.failClose);
}

// A session of the seed's user over the fixture database, the executor
// hooked.
class Plans : public RealDb {
 protected:
  void SetUp() override {
    RealDb::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // login below would run on a server that is not up.
    if (HasFatalFailure()) return;
    user_ = server_->login(kSeedUser, kSeedPassword);
    ASSERT_GE(user_, 0) << server_->hard();
    ASSERT_GE(server_->open(user_), 0) << server_->hard();
    // Cleared before the loop, which stores each replaced executor in hook.original. The other
    // order would wipe those pointers, and hooked would call null. Login and open come earlier
    // still, so their statements are not recorded.
    hook = Hook{};
    for (int64_t op : kRoots) hook.original[op] = qepSetExecutor(op, hooked);
  }
  void TearDown() override {
    // The real executors go back before the base class shuts down. The explain switch is global
    // too, and is reset here so that a test which ends early does not leave it on for the next
    // one.
    qepResetExecutors();
    bExplainPlanOnly = 0;
    RealDb::TearDown();
  }
  std::vector<std::string> seedStatements() const override { return fixtureStatements(); }

  // Runs f in a request of the session, with its environment.
  int64_t inside(std::function<int64_t(envblock*)> f) {
    // The handler is a lambda without captures, so it reaches f through this static pointer. The
    // pointer is good only until run() returns, and a call of inside() within another would
    // overwrite it.
    static std::function<int64_t(envblock*)>* fn;
    fn = &f;
    ApiTestHandler h(kInside, [](envblock* env, int64_t, int64_t, QueryValues*) { return (*fn)(env); });
    ApiRequest r(kInside, user_);
    return r.run();
  }
  // Whether f raised, and its code.
  static int64_t raised(envblock* env, const std::function<void()>& f) {
    // Stays 0 when f returns normally, so a test compares with 0 for "did not raise" and with a
    // negative number for an engine error.
    int64_t code = 0;
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { f(); },
        [&](excStatus_t& s) {
          code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        [](excStatus_t&) {});
    return code;
  }
  int64_t openQueries() {
    // Counted within a request, because the count needs the environment of the session.
    return inside([](envblock* env) { return qepQdOpenQueries(env); });
  }
  std::string q(int64_t qd) const { return std::to_string(qd); }

  static constexpr int32_t kInside = 29;  // a command the dispatch does not serve
  int64_t user_ = -1;
};

// One integer entry with its indicator.
struct IntOut {
  // The entry points into this very object, so an IntOut must stay where it was made; a copy would
  // still write to the first one. The indicator starts at 5, a value no test expects back, so a 0
  // shows that the fetch wrote it.
  IntOut() : s(1) {
    s.var(0)->sqltype = 2;
    s.var(0)->sqllen = 8;
    s.var(0)->sqldata = reinterpret_cast<char*>(&v);
    s.var(0)->sqlind = &ind;
  }
  Area s;
  int64_t v = 0;
  int16_t ind = 5;
};

// ---- Descriptors ----

TEST_F(Plans, PrepareDescribesParametersColumnsAndTables) {
  Session u(user_);
  const int64_t qd = u.prepare("select a, b from t where c = ?");
  ASSERT_GE(qd, 0) << u.diag();
  EXPECT_EQ(u.last().iQueryId, qd);
  EXPECT_EQ(u.last().stApiCA.sNumber, 1);  // parameters
  EXPECT_EQ(u.last().stApiCA.sMore, 2);    // result columns

  // More entries than the statement has markers: sqld answers how many are used, not how many the
  // area has room for.
  Area params(3);
  EXPECT_EQ(u.onQuery(53, qd, params.d()), 0);
  EXPECT_EQ(params.d()->sqld, 1);
  EXPECT_EQ(params.var(0)->sqltype, 2);
  EXPECT_EQ(params.var(0)->sqllen, 8);
  EXPECT_EQ(params.var(0)->sqldata, nullptr);
  EXPECT_STREQ(params.var(0)->sqlname, "");

  Area cols(4);
  // For columns the answer is their number, 2 here, while the describe of parameters above answers
  // 0 and gives its number in sqld only.
  EXPECT_EQ(u.onQuery(27, qd, cols.d()), 2);
  EXPECT_EQ(cols.d()->sqld, 2);
  EXPECT_STREQ(cols.var(0)->sqlname, "a");  // as the select list writes it
  EXPECT_STREQ(cols.var(1)->sqlname, "b");
  EXPECT_EQ(cols.var(0)->sqltype, 2);
  EXPECT_EQ(cols.var(1)->sqltype, 6);
  EXPECT_EQ(cols.var(1)->sqllen, 10);
  // No address: the describe leaves this number in sqldata, so a caller must set its own buffer
  // before it fetches into the area.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cols.var(0)->sqldata), 0xFFFFu);

  EXPECT_EQ(u.onQuery(30, qd), 1);
  EXPECT_EQ(u.last().iInteger1, 1);
  ASSERT_NE(u.last().pvData1, nullptr);
  // The name comes back with its schema and in upper case, although the statement wrote just t.
  EXPECT_STREQ(static_cast<char**>(u.last().pvData1)[0], "PUBLIC.T");

  // With an SQLDA of fewer entries than inputs: sqld says how many.
  Area one(1);
  const int64_t two = u.prepare("select a from t where c = ? and b = ?", 52);
  ASSERT_GE(two, 0) << u.diag();
  EXPECT_EQ(u.onQuery(53, two, one.d()), 0);
  EXPECT_EQ(one.d()->sqld, 2);
  EXPECT_EQ(one.var(0)->sqltype, 2);
  EXPECT_EQ(one.var(0)->sqllen, 8);

  // The client library's area of a PREPARE with markers comes zeroed: the
  // markers of an insert take the columns' types.
  Area zeroed(3);
  const int64_t ins = u.prepare("insert into reals values (?, ?, ?)", 52, zeroed.d());
  ASSERT_GE(ins, 0) << u.diag();
  Area described(3);
  EXPECT_EQ(u.onQuery(53, ins, described.d()), 0);
  // The three column types of reals come back for the bare markers: 2 for INTEGER, 3 for DOUBLE
  // PRECISION and 15 for REAL.
  ASSERT_EQ(described.d()->sqld, 3);
  EXPECT_EQ(described.var(0)->sqltype, 2);
  EXPECT_EQ(described.var(1)->sqltype, 3);
  EXPECT_EQ(described.var(2)->sqltype, 15);
  EXPECT_TRUE(hook.steps.empty());  // nothing ran
}

// Refused before a plan is made: while another session loads, the loading
// session itself and a query of a read-only transaction prepare.
TEST_F(Plans, LoadingAndReadOnlySessionsPrepareQueries) {
  Session u(user_);
  const int64_t own = inside([](envblock* env) {
    // Both values are set in one request. While sLoadFlag is set, the session counts as the one
    // that loads, and its prepare passes.
    x_hLoadCtxGlobal = 3;
    env->xactive->sLoadFlag = 90;
    return int64_t{0};
  });
  EXPECT_EQ(own, 0);
  EXPECT_GE(u.prepare("select a from t"), 0) << u.diag();
  inside([](envblock* env) {
    // With its own flag at 0 and x_hLoadCtxGlobal still set, the same session now looks like any
    // other beside a running load, and the same text answers -169.
    env->xactive->sLoadFlag = 0;
    return int64_t{0};
  });
  EXPECT_EQ(u.prepare("select a from t"), -169);
  // Ends the load for the whole server. Otherwise the prepares below would still meet -169 and
  // never reach the read-only check.
  x_hLoadCtxGlobal = -1;
  ASSERT_GE(u.command("SET TRANSACTION READ ONLY"), 0) << u.diag();
  EXPECT_GE(u.prepare("select a from t"), 0) << u.diag();
  EXPECT_EQ(u.prepare("delete from t"), -164);
}

TEST_F(Plans, AllDescriptorsInUseThenTheLowestFreeAgain) {
  Session u(user_);
  std::vector<int64_t> held;
  // The loop ends at the first refusal, whose code must be -427. The exact number held is left
  // open and only has to be above 100, because other descriptors may be taken already.
  for (int64_t i = 0; i < 128; i++) {
    const int64_t qd = u.prepare("select a from t");
    if (qd < 0) {
      EXPECT_EQ(qd, -427) << u.diag();
      break;
    }
    held.push_back(qd);
  }
  ASSERT_GT(held.size(), 100u);
  EXPECT_EQ(u.prepare("select a from t"), -427);
  // Frees one entry in the middle of the full table. The next prepare can take no other, so it
  // must answer this same number.
  EXPECT_EQ(u.onQuery(1, held[5]), 0);
  EXPECT_EQ(qepQdGet(held[5]), nullptr);
  EXPECT_EQ(u.prepare("select a from t"), held[5]);
}

TEST_F(Plans, ExecuteConvertsInputs) {
  Session u(user_);
  const int64_t qd = u.prepare("select a from t where c = ?");
  ASSERT_GE(qd, 0) << u.diag();
  EXPECT_EQ(u.onQuery(24, qd), -267);
  EXPECT_EQ(u.diag(), "0H000: The operation failed\nExecution failed - Not enough input parameters");
  // A type that does not fit and a text that is no number are refused before the plan opens: the
  // step list at the end of the test begins with the first good run.
  EXPECT_EQ(u.execute(qd, {{24, raw<int32_t>(20)}}), -11);
  EXPECT_EQ(u.execute(qd, {{6, "abc"}}), -11);
  EXPECT_EQ(u.diag().substr(0, 5), "22500");
  IntOut out;
  // A 4-byte 20 is widened to the 8-byte parameter and finds the row with a = 2. For a query,
  // execute answers the descriptor itself.
  EXPECT_EQ(u.execute(qd, {{2, raw<int32_t>(20)}}), qd) << u.diag();
  EXPECT_EQ(u.onQuery(4, qd, out.s.d()), 0);
  EXPECT_EQ(out.v, 2);
  // A second run closes the first one before it opens again.
  EXPECT_EQ(u.execute(qd, {{2, raw<int64_t>(30)}}), qd) << u.diag();
  EXPECT_EQ(u.onQuery(4, qd, out.s.d()), 0);
  EXPECT_EQ(out.v, 3);
  // The second run is still open here, hence no close at the end of the list. The close in the
  // middle belongs to the second execute.
  EXPECT_EQ(hook.steps, (std::vector<std::string>{"open " + q(qd), "fetch " + q(qd), "close " + q(qd),
                                                  "open " + q(qd), "fetch " + q(qd)}));
}

TEST_F(Plans, DataChangesAnswerTheirCompletionCodes) {
  Session u(user_);
  struct Case {
    const char* sql;
    int64_t code;
    int64_t rows;
  };
  // The order matters, since each statement works on what the ones before left. After the two
  // inserts sink holds a = 1, 1, 2 and 3. The update sets c = 5 on the three rows below 3, the
  // delete takes those three, and 3|30 remains.
  const Case cases[] = {
      {"insert into sink values (1, 'x', 2)", 10007, 1},
      {"insert into sink select a, b, c from t", 10008, 3},
      {"update sink set c = 5 where a < 3", 10002, 3},
      {"delete from sink where c = 5", 10001, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    hook.steps.clear();
    const int64_t qd = u.prepare(c.sql);
    ASSERT_GE(qd, 0) << u.diag();
    EXPECT_EQ(u.last().stApiCA.sMore, 0);
    Area cols(2);
    EXPECT_EQ(u.onQuery(27, qd, cols.d()), 0);
    EXPECT_EQ(cols.d()->sqld, 0);
    EXPECT_EQ(u.onQuery(24, qd), c.code) << u.diag();
    EXPECT_EQ(u.last().stApiCA.lRowCount, c.rows);
    // One execute request opens, fetches and closes. The single fetch does the whole change, also
    // when three rows are concerned.
    EXPECT_EQ(hook.steps, (std::vector<std::string>{"open " + q(qd), "fetch " + q(qd), "close " + q(qd)}));
    EXPECT_EQ(u.onQuery(1, qd), 0);
  }
  EXPECT_EQ(u.rows("select a, c from sink"), (Rows{"3|30"}));
}

// A data change closes on every path, also when its run fails, and the
// engine statement it opened is ended.
TEST_F(Plans, RunEndsTheStatementItOpened) {
  Session u(user_);
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    hook.steps.clear();
    hook.failFetch = fails ? -77 : 0;
    const int64_t qd = u.prepare("delete from sink");
    ASSERT_GE(qd, 0) << u.diag();
    // sink is empty here, and a delete that finds no row still answers 10001, not an end-of-data
    // code.
    EXPECT_EQ(u.onQuery(24, qd), fails ? -77 : 10001);
    ASSERT_FALSE(hook.steps.empty());
    EXPECT_EQ(hook.steps.back(), "close " + q(qd));
    // The sum is 0 only when the statement block is closed and the bit 0x8 is clear, so one number
    // checks both.
    EXPECT_EQ(inside([](envblock* env) { return env->bInStmtBlock + (env->shUseNewEngine & 0x8); }), 0);
    EXPECT_EQ(u.onQuery(1, qd), 0);
  }
  hook.failFetch = 0;
  EXPECT_GE(u.command("insert into sink values (1, 'x', 2)"), 0) << u.diag();  // the session goes on
}

TEST_F(Plans, ReleaseClosesOnlyWhatOpened) {
  Session u(user_);
  const int64_t never = u.prepare("select a from t");
  const int64_t opened = u.prepare("select a from t");
  ASSERT_GE(never, 0);
  ASSERT_GE(opened, 0);
  EXPECT_EQ(u.onQuery(24, opened), opened);
  EXPECT_EQ(u.onQuery(1, never), 0);
  // Releasing the descriptor that was prepared but not run adds no close step.
  EXPECT_EQ(hook.steps, (std::vector<std::string>{"open " + q(opened)}));
  EXPECT_EQ(qepQdGet(never), nullptr);
  EXPECT_EQ(openQueries(), 1);
  EXPECT_EQ(u.onQuery(1, opened), 0);
  EXPECT_EQ(hook.steps.back(), "close " + q(opened));
  EXPECT_EQ(openQueries(), 0);

  // A close that fails still releases the descriptor; an empty entry is
  // released quietly.
  const int64_t failing = u.command("select a from t");
  ASSERT_GE(failing, 0) << u.diag();
  // The failure is raised after the real close. The release swallows it and answers 0, so a client
  // cannot be left with a descriptor it is unable to give back.
  hook.failClose = -66;
  EXPECT_EQ(u.onQuery(1, failing), 0);
  EXPECT_EQ(qepQdGet(failing), nullptr);
  hook.failClose = 0;
  EXPECT_EQ(inside([](envblock* env) { return raised(env, [&] { qepQdFreeQep(env, 7, 1); }); }), 0);
  EXPECT_EQ(openQueries(), 0);
}

// Statements compiled outside the session's descriptors: a stored plan is
// compiled with system rights, which are restored, also when the text is
// refused.
TEST_F(Plans, CompileOutsideTheDescriptors) {
  EXPECT_EQ(inside([](envblock* env) {
              // Set to 0 first, so that the two checks below can tell rights given back from
              // rights left on.
              env->sysman = 0;
              int64_t id = 0;
              EXPECT_EQ(raised(env, [&] { id = apiCompileQep(env, "select a from t"); }), 0);
              EXPECT_GT(id, 0);
              EXPECT_EQ(env->sysman, 0);
              EXPECT_LT(raised(env, [&] { apiCompileQep(env, "select from"); }), 0);
              EXPECT_EQ(env->sysman, 0);
              // The compiled plan is known by its id and holds no entry of the descriptor table,
              // so the count stays 0.
              return qepQdOpenQueries(env);
            }),
            0);
}

// ---- Fetch ----

TEST_F(Plans, OrientationsAndTheEndOfData) {
  Session u(user_);
  const int64_t qd = u.command("select a from t order by a");
  ASSERT_GE(qd, 0) << u.diag();
  IntOut out;
  for (int64_t want = 1; want <= 3; want++) {
    ASSERT_EQ(u.onQuery(4, qd, out.s.d()), 0);
    EXPECT_EQ(out.v, want);
    EXPECT_EQ(out.ind, 0);
    EXPECT_EQ(out.s.d()->sqld, 1);
  }
  // Asking again past the end is allowed: both calls answer 100 and both set the notice.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(u.onQuery(4, qd, out.s.d()), 100);
    EXPECT_EQ(u.last().engine_notices & NOTICE_END_OF_DATA, NOTICE_END_OF_DATA);
  }
  // Folds the row's value and the return code into one number. A good move gives the value, 1 to
  // 3, and a refused one 1000 plus its code, so -234 becomes 766 and cannot be taken for a value.
  const auto move = [&](int32_t orientation, int64_t at = 0) {
    ApiRequest r(28, user_);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(qd);
    r.q.pstSqlda = out.s.d();
    r.q.iInteger1 = orientation;
    r.q.lLong1 = at;
    const int64_t rc = r.run();
    return rc == 0 ? out.v : 1000 + rc;
  };
  EXPECT_EQ(move(QEP_FETCH_CURRENT), 1);  // past the end: the first again
  EXPECT_EQ(move(QEP_FETCH_CURRENT), 1);  // on a row: stays
  EXPECT_EQ(move(QEP_FETCH_DIRECT, 3), 3);
  EXPECT_EQ(move(QEP_FETCH_FIRST), 1);
  EXPECT_EQ(move(2), 1000 - 234);
  // Seven agrees with the three fetches of the loop and the four moves that gave a row, including
  // the one that stayed in place. The two fetches past the end and the refused orientation do not
  // count.
  EXPECT_EQ(qepQdGet(qd)->nRowsFetched, 7);
  const void* list = qepQdGet(qd)->astValuelst;
  EXPECT_EQ(u.onQuery(4, qd, out.s.d()), 0);
  EXPECT_EQ(qepQdGet(qd)->astValuelst, list);  // built once
}

TEST_F(Plans, RawValuesForInternalCallers) {
  Session u(user_);
  static int64_t qd;
  qd = u.command("select a, b, c from t where a = 3");
  ASSERT_GE(qd, 0) << u.diag();
  inside([](envblock* env) {
    values row[3] = {};
    // Here the answer is the other way round from the request entry: 1 for a row, 0 at the end of
    // data and a negative code for an unknown orientation.
    EXPECT_EQ(new_internal_xmoveget(env, qd, QEP_FETCH_NEXT, 3, row), 1);
    EXPECT_EQ(row[0].type, 2);
    EXPECT_EQ(bytes(row[0].data, 8), i64(3));
    EXPECT_EQ(row[1].type, 0);  // NULL
    EXPECT_EQ(bytes(row[2].data, 8), i64(30));
    EXPECT_EQ(new_internal_xmoveget(env, qd, QEP_FETCH_NEXT, 3, row), 0);
    EXPECT_EQ(new_internal_xmoveget(env, qd, 7, 3, row), -234);
    // A plan without result columns (a catalog plan): its outputs in order.
    namelist* names = qepQdGet(qd)->astSelListNames;
    // Taken away for one call to make the plan look like one without result columns, and put back
    // right after it, since the descriptor is still used and later released. FIRST is needed
    // because the fetches above have passed the end.
    qepQdGet(qd)->astSelListNames = nullptr;
    values outs[2] = {};
    EXPECT_EQ(new_internal_xmoveget(env, qd, QEP_FETCH_FIRST, 2, outs), 1);
    EXPECT_EQ(bytes(outs[0].data, 8), i64(3));
    EXPECT_EQ(outs[1].type, 0);
    qepQdGet(qd)->astSelListNames = names;
    values bad[1] = {};
    // The plan has three columns, so field number 4 is out of range and answers -30.
    bad[0].fldnum = 4;
    EXPECT_EQ(new_internal_xgetrec(env, qd, 1, bad), -30);
    return int64_t{0};
  });
}

// A multi-row area of an integer, a varchar(5) and a decimal(7,2).
struct Block {
  explicit Block(int32_t rows) : s(3) {
    // sqlabc works both ways: it goes in as the number of rows wanted and comes back as the number
    // delivered. The data and indicator pointers are left unset, because the block fetch points
    // them into the descriptor's own buffer.
    s.d()->sqlabc = rows;
    s.var(0)->sqltype = 2;
    s.var(0)->sqllen = 8;
    s.var(1)->sqltype = 9;
    s.var(1)->sqllen = 5;
    s.var(2)->sqltype = 8;
    // Precision in the high byte and scale in the low one: 7 and 2.
    s.var(2)->sqllen = 0x0702;
  }
  Area s;
};

TEST_F(Plans, BlockFetch) {
  Session u(user_);
  const int64_t qd = u.command("select i, vc, dc from blk order by vc");
  ASSERT_GE(qd, 0) << u.diag();
  Block b(10);
  // 200 means that the end of data was met while the block was filled. Rows may have come with it,
  // so a caller must look at sqlabc before it stops.
  ASSERT_EQ(u.onQuery(35, qd, nullptr, b.s.d()), 200) << u.diag();
  EXPECT_EQ(b.s.d()->sqlabc, 3);
  // Ten capped at the 3 rows + 1: each array of 4 elements, on 8 bytes.
  const char* base = static_cast<const char*>(qepQdGet(qd)->pvBFetchBuff);
  // Per column, 4 indicators of 2 bytes make 8, followed by the data. Integers take 4 * 8 = 32. A
  // varchar is 2 bytes of length and 5 of text, 7 rounded up to 8, so again 32. The packed
  // decimals take 4 * 4 = 16. Together that is 104 bytes.
  EXPECT_EQ(qepQdGet(qd)->cbBFetchBuff, (8 + 32) + (8 + 32) + (8 + 16));
  EXPECT_EQ(reinterpret_cast<const char*>(b.s.var(0)->sqlind), base);
  EXPECT_EQ(b.s.var(0)->sqldata, base + 8);
  EXPECT_EQ(reinterpret_cast<const char*>(b.s.var(1)->sqlind), base + 40);
  EXPECT_EQ(b.s.var(1)->sqldata, base + 48);
  EXPECT_EQ(reinterpret_cast<const char*>(b.s.var(2)->sqlind), base + 80);
  EXPECT_EQ(b.s.var(2)->sqldata, base + 88);
  // The second row's integer is NULL and has the indicator -1. Its data slot, at base + 16, is not
  // compared.
  EXPECT_EQ(bytes(base, 6), i16(0) + i16(-1) + i16(0));
  EXPECT_EQ(bytes(base + 8, 8), i64(1));
  EXPECT_EQ(bytes(base + 24, 8), i64(3));
  // The literal is split before the letter because a hex escape takes in all hex digits that
  // follow, and "a" is one of them. The explicit 7 keeps the zero bytes in the string.
  EXPECT_EQ(bytes(base + 48, 7), std::string("\x01\x00" "a\0\0\0\0", 7));
  EXPECT_EQ(bytes(base + 56, 7), std::string("\x02\x00" "aa\0\0\0", 7));
  EXPECT_EQ(bytes(base + 88, 12), packedOf("1.25", 0x0702) + packedOf("-2.5", 0x0702) + packedOf("1.25", 0x0702));
  Block again(10);
  EXPECT_EQ(u.onQuery(35, qd, nullptr, again.s.d()), 200);
  EXPECT_EQ(again.s.d()->sqlabc, 0);

  const int64_t empty = u.command("select i, vc, dc from blk where i > 10");
  ASSERT_GE(empty, 0) << u.diag();
  Block none(10);
  EXPECT_EQ(u.onQuery(35, empty, nullptr, none.s.d()), 200);
  EXPECT_EQ(none.s.d()->sqlabc, 0);
}

// A decimal of no precision reaches the client at any magnitude: read as a
// double, and into a packed decimal of the client's length.
TEST_F(Plans, ApproximateDecimalsKeepTheirValueAtAnyMagnitude) {
  Session u(user_);
  struct Case {
    const char* value;
    const char* asDouble;
    const char* asDecimal;  // DECIMAL(20,5), or nullptr when it overflows
  };
  // In the third case 0.001e-123 is 1e-126. As DECIMAL(20,5) the tiny values become 0, 0.001234565
  // is cut to five places as 0.00123, and the two values near 1e100 and above have no room.
  const Case cases[] = {
      {"1e-100", "1e-100", "0"},
      {"-2.5e-60", "-2.5e-60", "0"},
      {"0.001e-123", "1e-126", "0"},
      {"9.9e123", "9.9e+123", nullptr},
      {"-1.2345678901234567890123456789e100", "-1.23456789e+100", nullptr},
      {"1.5e2", "150", "150"},
      {"1.2345678e2", "123.45678", "123.45678"},
      {"1.234565e-3", "0.001234565", "0.00123"},
      {"0e5", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string sql = std::string("select ") + c.value + " from t where a = 1";
    EXPECT_EQ(u.rows(sql), std::vector<std::string>{c.asDouble});
    const int64_t qd = u.command(sql);
    ASSERT_GE(qd, 0) << u.diag();
    Area out(1);
    uint8_t dec[16] = {};
    int16_t ind = 5;
    out.var(0)->sqltype = 8;
    // 0x14 is 20 and 0x05 is 5, so DECIMAL(20,5). Twenty digits and a sign half-byte fill the 11
    // bytes compared below.
    out.var(0)->sqllen = 0x1405;
    out.var(0)->sqldata = reinterpret_cast<char*>(dec);
    out.var(0)->sqlind = &ind;
    const int64_t rc = u.onQuery(4, qd, out.d());
    if (c.asDecimal) {
      ASSERT_EQ(rc, 0) << u.diag();
      EXPECT_EQ(bytes(dec, 11), packedOf(c.asDecimal, 0x1405));
      EXPECT_EQ(ind, 0);
    } else {
      EXPECT_EQ(rc, -4);
    }
    EXPECT_GE(u.onQuery(1, qd), 0);
  }
}

TEST_F(Plans, BlockBufferGrowsOnly) {
  Session u(user_);
  const int64_t qd = u.command("select k, vc, dc from six");
  ASSERT_GE(qd, 0) << u.diag();
  Block two(2);
  // The answer is 0 and not 200, because two rows of six fill the block before the end is met.
  EXPECT_EQ(u.onQuery(35, qd, nullptr, two.s.d()), 0) << u.diag();
  EXPECT_EQ(two.s.d()->sqlabc, 2);
  const void* kept = qepQdGet(qd)->pvBFetchBuff;
  const int64_t size = qepQdGet(qd)->cbBFetchBuff;
  Block one(1);
  // A smaller block is served from the buffer already there: same address, same size. Only the
  // block of four needs more and makes it grow.
  EXPECT_EQ(u.onQuery(35, qd, nullptr, one.s.d()), 0);
  EXPECT_EQ(qepQdGet(qd)->pvBFetchBuff, kept);
  EXPECT_EQ(qepQdGet(qd)->cbBFetchBuff, size);
  Block four(4);
  EXPECT_EQ(u.onQuery(35, qd, nullptr, four.s.d()), 200);  // rows 4 to 6, then the end
  EXPECT_EQ(four.s.d()->sqlabc, 3);
  EXPECT_GT(qepQdGet(qd)->cbBFetchBuff, size);
}

// A fetch answering -155 or -156 ends the block without an error; another
// code is the block's answer.
TEST_F(Plans, BlockFetchStopsAtTheRowLimitCodes) {
  Session u(user_);
  struct Case {
    int64_t code;
    int64_t rc;
    int32_t rows;
  };
  for (const Case& c : {Case{-155, 0, 2}, Case{-156, 0, 2}, Case{-77, -77, 2}}) {
    SCOPED_TRACE(c.code);
    hook.failFetch = 0;
    const int64_t qd = u.command("select k, vc, dc from six order by k");
    ASSERT_GE(qd, 0) << u.diag();
    // Reset after the query has opened, just before the failure is armed, so that the count starts
    // with the block's first fetch. The third fetch then raises, with two rows already in the
    // block.
    hook.fetches = 0;
    hook.failFetch = c.code;
    hook.failFetchAt = 3;
    Block b(5);
    EXPECT_EQ(u.onQuery(35, qd, nullptr, b.s.d()), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(b.s.d()->sqlabc, c.rows);
      // The integers of a block lie one after another, so the first two keys can be copied out at
      // once. The second being 2 shows that the rows before the stop were kept.
      int64_t keys[2];
      memcpy(keys, b.s.var(0)->sqldata, sizeof keys);
      EXPECT_EQ(keys[1], 2);
    }
    hook.failFetch = 0;
    EXPECT_EQ(u.onQuery(1, qd), 0);
  }
}

TEST_F(Plans, SelectIntoOneRowAndTheDescriptorReleased) {
  struct Case {
    const char* sql;
    int64_t rc;
    int64_t v;
  };
  // No row answers 100, and more than one row (1 and 2 are below 3) answers -811. Exactly one row
  // answers 0 and fills the area.
  for (const Case& c : {Case{"select a from t where a > 5", 100, 0}, Case{"select a from t where a < 3", -811, 0},
                        Case{"select a from t where a = 2", 0, 2}}) {
    SCOPED_TRACE(c.sql);
    IntOut out;
    ApiRequest r(33, user_);
    std::string text = c.sql;
    r.q.pvData2 = text.data();
    r.q.pstSqlda2 = out.s.d();
    EXPECT_EQ(r.run(), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(out.v, c.v);
    }
    EXPECT_EQ(openQueries(), 0);
    // Looks at the entries themselves, so the descriptor that the request took for its own use
    // must be gone after each of the three outcomes.
    for (int64_t i = 0; i < 128; i++) EXPECT_EQ(qepQdGet(i), nullptr);
  }
}

TEST_F(Plans, DescribeTableRunsOnlyATableReference) {
  // The name travels as a text of type 6 whose length is in sqllen, so buf and the area must live
  // until run() returns.
  const auto describe = [&](const std::string& name, Area* out) {
    ApiRequest r(34, user_);
    Area table(1);
    std::string buf = name;
    table.var(0)->sqltype = 6;
    table.var(0)->sqllen = static_cast<int32_t>(buf.size());
    table.var(0)->sqldata = buf.data();
    r.q.pstSqlda = table.d();
    r.q.pstSqlda2 = out->d();
    return r.run();
  };
  // Blanks around the name, a schema, quotes and lower case all lead to the same table, and each
  // answers its three columns.
  for (const char* name : {"T", "  T  ", "PUBLIC.T", "\"PUBLIC\".\"T\"", "public.t"}) {
    SCOPED_TRACE(name);
    Area out(4);
    EXPECT_EQ(describe(name, &out), 3);
    EXPECT_EQ(out.d()->sqld, 3);
    EXPECT_STREQ(out.var(1)->sqlname, "B");
    EXPECT_EQ(out.var(1)->sqllen, 10);
    EXPECT_EQ(openQueries(), 0);
  }
  Session u(user_);
  for (const char* bad : {"T where 1=1", "T; drop table T", "a.b.c", "nowhere", "SYSTEM.T"}) {
    SCOPED_TRACE(bad);
    Area out(4);
    EXPECT_LT(describe(bad, &out), 0);
    EXPECT_EQ(openQueries(), 0);
  }
  // Still three rows: the text after the semicolon in the refused names was not run.
  EXPECT_EQ(u.rows("select count(*) from t"), (Rows{"3"}));

  // A user holding nothing on another's schema's table: the analysis's
  // privilege error, and no descriptor left.
  const int64_t dba = server_->login("DBA", "");
  ASSERT_GE(dba, 0) << server_->hard();
  ASSERT_GE(server_->open(dba), 0) << server_->hard();
  Session admin(dba);
  ASSERT_GE(admin.command("CREATE AUTHORIZATION nobody /Pw1"), 0) << admin.diag();
  ASSERT_GE(admin.commit(), 0);
  const int64_t nobody = server_->login("nobody", "Pw1");
  ASSERT_GE(nobody, 0) << server_->hard();
  ASSERT_GE(server_->open(nobody), 0) << server_->hard();
  ApiRequest r(34, nobody);
  Area table(1), out(4);
  std::string name = "PRIV.P";
  table.var(0)->sqltype = 6;
  table.var(0)->sqllen = static_cast<int32_t>(name.size());
  table.var(0)->sqldata = name.data();
  r.q.pstSqlda = table.d();
  r.q.pstSqlda2 = out.d();
  EXPECT_EQ(r.run(), -91);
  for (int64_t i = 0; i < 128; i++) EXPECT_EQ(qepQdGet(i), nullptr);
}

// ---- Super fetch ----

struct Stream {
  std::vector<std::string> packets;  // each without its 10 free bytes
  // The calls are counted from 1, so the default 0 never matches and the stream runs to its end.
  int64_t stopAfter = 0;             // answer -1 on this call (from 1)
  std::atomic<int64_t> calls{0};
  int64_t writers = 0;  // writer threads alive at the first call
};

int64_t threads();

// The byte count includes the header, so the text is that much shorter and starts behind it. The
// packet is copied, which lets the test compare it after the stream has ended. Returning -1 asks
// the sender to stop.
int64_t collect(void* caller, int64_t, int64_t bytes, char* buffer) {
  auto* s = static_cast<Stream*>(caller);
  if (s->calls == 0) s->writers = threads();
  s->packets.emplace_back(buffer + SUPERFETCH_HEADER, static_cast<size_t>(bytes - SUPERFETCH_HEADER));
  return ++s->calls == s->stopAfter ? -1 : 0;
}

// Live writer threads (by their name).
int64_t threads() {
  int64_t n = 0;
  // Linux lists one folder per thread here, with the thread's name in its comm file. A thread that
  // ends between the listing and the open makes fopen fail and is simply not counted.
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
      if (FILE* f = fopen(path.c_str(), "r")) {
        char name[32] = {};
        // Compares just the first ten characters, as the line read from comm ends with a newline.
        if (fgets(name, sizeof name, f) && strncmp(name, "SuperFetch", 10) == 0) n++;
        fclose(f);
      }
    }
    closedir(d);
  }
  return n;
}

class SuperFetch : public Plans {
 protected:
  // The query's stream through command 58 (nullText: the text of NULL).
  int64_t stream(const char* sql, Stream* s, const char* nullText = nullptr, int64_t maxRows = 0) {
    Session u(user_);
    const int64_t qd = u.command(sql);
    EXPECT_GE(qd, 0) << u.diag();
    if (qd < 0) return qd;
    ApiRequest r(58, user_);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(qd);
    // The callback goes in as a plain pointer, and pvData2 is handed back to it as its first
    // argument. That is how collect finds the Stream.
    r.q.pvData1 = reinterpret_cast<void*>(&collect);
    r.q.pvData2 = s;
    std::string text = nullText ? nullText : "";
    // A null pointer chooses the default text of NULL, the byte 0x7F. The string above must live
    // until run() has returned.
    r.q.pcString1 = nullText ? text.data() : nullptr;
    r.q.lLong1 = maxRows;
    const int64_t rc = r.run();
    // The release must answer 0 whatever the stream answered, so the failure tests check this as
    // well.
    EXPECT_EQ(u.onQuery(1, qd), 0);
    return rc;
  }
};

TEST_F(SuperFetch, Texts) {
  ASSERT_EQ(threads(), 0);
  for (const char* nullText : {static_cast<const char*>(nullptr), "NULL"}) {
    Stream s;
    EXPECT_EQ(stream("select i, d, r, dc, ch, vc, s, n from texts order by s desc", &s, nullText), 0);
    ASSERT_EQ(s.packets.size(), 1u);
    // The length is given because a plain literal would end at its first zero byte and lose the
    // terminator.
    const std::string null = nullText ? std::string("NULL") + '\0' : std::string("\x7F\0", 2);
    // Rows come in the order s = 7, 0, -1. A double is set right in 23 places (20 blanks and
    // "1.5") and a real in 14 (10 blanks and "0.25"). Character columns lose their trailing
    // blanks, but an empty CHAR keeps one blank, while an empty VARCHAR is just its terminator.
    const std::string want = std::string("-42\0", 4) + std::string(20, ' ') + "1.5" + '\0' + std::string(10, ' ') +
                             "0.25" + '\0' + "12.5" + '\0' + "ab" + '\0' + "xy" + '\0' + "7" + '\0' + null +  //
                             "2" + '\0' + std::string(22, ' ') + "0" + '\0' + std::string(13, ' ') + "0" + '\0' +
                             "0" + '\0' + "a b" + '\0' + "z" + '\0' + "0" + '\0' + null +  //
                             "1" + '\0' + std::string(22, ' ') + "2" + '\0' + std::string(13, ' ') + "1" + '\0' +
                             "3" + '\0' + " " + '\0' + '\0' + "-1" + '\0' + null;
    EXPECT_EQ(s.packets[0], want);
    EXPECT_EQ(s.writers, 1);
    EXPECT_EQ(threads(), 0);
  }
  Stream s;
  EXPECT_EQ(stream("select i, d, r, dc, ch, vc, s, n from texts order by s desc", &s, nullptr, 1), 0);
  ASSERT_EQ(s.packets.size(), 1u);
  EXPECT_EQ(s.packets[0].substr(0, 4), std::string("-42\0", 4));
  // Each of the eight columns ends in one zero byte, so eight of them mean exactly one row.
  EXPECT_EQ(std::count(s.packets[0].begin(), s.packets[0].end(), '\0'), 8);
}

TEST_F(SuperFetch, RealsAsPrintfFormatsThem) {
  Session u(user_);
  // The values cover rounding at 15 digits, large and small exponents and a whole number. With
  // %.15g, 1e15 already switches to the exponent form, so it and 1e16 are written alike.
  const std::vector<double> ds = {1.0 / 3, -1e30, 123456789012345678.0, 0.0001234, 42, 1e15, 1e16};
  const int64_t ins = u.prepare("insert into reals values (?, ?, ?)");
  ASSERT_GE(ins, 0) << u.diag();
  std::string want;
  char text[64];
  for (size_t i = 0; i < ds.size(); i++) {
    const double d = ds[i];
    const auto f = static_cast<float>(d);
    // The loop index goes in as k, and the select orders by it, so the stream must give the rows
    // in the order of ds.
    EXPECT_EQ(u.execute(ins, {{2, raw<int64_t>(static_cast<int64_t>(i))}, {3, raw(d)}, {15, raw(f)}}), 10007)
        << u.diag();
    snprintf(text, sizeof text, "%23.15g", d);
    want += std::string(text) + '\0';
    snprintf(text, sizeof text, "%14.6g", static_cast<double>(f));
    want += std::string(text) + '\0';
  }
  EXPECT_EQ(u.onQuery(1, ins), 0);
  Stream s;
  EXPECT_EQ(stream("select d, r from reals order by k", &s), 0);
  ASSERT_EQ(s.packets.size(), 1u);
  EXPECT_EQ(s.packets[0], want);
}

TEST_F(SuperFetch, StopAndCancel) {
  Stream s;
  // A stop wished by the receiver is no error: the stream answers 0 after the one packet, and its
  // writer thread is gone.
  s.stopAfter = 1;
  EXPECT_EQ(stream("select k from six", &s), 0);
  EXPECT_EQ(s.packets.size(), 1u);
  EXPECT_EQ(threads(), 0);

  // A request cancelled while it streams delivers nothing.
  Session u(user_);
  static int64_t qd;
  qd = u.command("select k from six");
  ASSERT_GE(qd, 0) << u.diag();
  static Stream cancelled;
  EXPECT_EQ(inside([](envblock* env) {
              ThreadInfo* t = env->pstThisThread;
              const int32_t state = t->iUserState.load();
              // The state is changed for this one call and put back before the handler returns, so
              // that the request itself does not finish as a cancelled one.
              t->iUserState.store(2);
              const int64_t rc = XApiSuperFetch(env, qd, 0, nullptr, &cancelled, collect);
              t->iUserState.store(state);
              return rc;
            }),
            0);
  EXPECT_TRUE(cancelled.packets.empty());
  EXPECT_EQ(threads(), 0);
}

std::atomic<int> allocCalls{0};
std::atomic<int> failAt{0};
// Fails exactly one allocation, the one numbered failAt from 1, and serves the others with malloc.
// That lets each case reach the cleanup after one particular step.
void* failingAlloc(size_t n) { return ++allocCalls == failAt ? nullptr : malloc(n); }

TEST_F(SuperFetch, AllocationFailures) {
  struct Case {
    int failAt;
    int64_t rc;
  };
  // The descriptor, the indicators, the data area, the first and second buffer.
  for (const Case& c : {Case{1, -10}, Case{2, -10}, Case{3, -10}, Case{4, -50}, Case{5, -50}}) {
    SCOPED_TRACE(c.failAt);
    // The count starts anew per case, before the allocator is installed. Otherwise the numbers
    // would run on from the last case and miss failAt.
    allocCalls = 0;
    failAt = c.failAt;
    XApiSuperFetchSetAlloc(failingAlloc);
    Stream s;
    EXPECT_EQ(stream("select k from six", &s), c.rc);
    // Back to the default allocator before the checks, so a failing one cannot leave the test's
    // allocator in use.
    XApiSuperFetchSetAlloc(nullptr);
    EXPECT_TRUE(s.packets.empty());
    EXPECT_EQ(threads(), 0);
  }
}

TEST_F(SuperFetch, AFailingFetchEndsTheStream) {
  Stream s;
  EXPECT_EQ(stream("select k from six where k > 4 order by k", &s), 0);
  ASSERT_EQ(s.packets.size(), 1u);
  // Two literals, because "\06" in one would be read as a single octal escape instead of a zero
  // byte followed by the digit 6.
  EXPECT_EQ(s.packets[0], std::string("5\0" "6\0", 4));
  hook.failFetch = -77;
  Stream f;
  // The stream answers a plain -1 here and not the -77 raised in the fetch.
  EXPECT_EQ(stream("select k from six", &f), -1);
  EXPECT_TRUE(f.packets.empty());
  EXPECT_EQ(threads(), 0);
}

// ---- The statement front end ----

TEST_F(Plans, QueriesAndDataChangesByCommand) {
  Session u(user_);
  struct Case {
    const char* sql;
    int64_t code;  // -1: a descriptor
    int64_t rows;
  };
  // The data changes build on each other: one row goes in, is updated and deleted, and then three
  // rows come from t.
  const Case cases[] = {
      {"select a from t where a = 2", -1, 0},
      {"insert into sink values (1, 'x', 2)", 10007, 1},
      {"update sink set a = 4", 10002, 1},
      {"delete from sink", 10001, 1},
      {"insert into sink select a, b, c from t", 10008, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    hook.steps.clear();
    const int64_t rc = u.command(c.sql);
    if (c.code < 0) {
      ASSERT_GE(rc, 0) << u.diag();
      // Completion codes start above 10000, so a smaller answer of 0 or more is a descriptor
      // number.
      ASSERT_LT(rc, 10000);
      EXPECT_EQ(u.last().iQueryId, rc);
      EXPECT_TRUE(u.last().engine_notices & NOTICE_OPEN_QUERY);
      IntOut out;
      EXPECT_EQ(u.onQuery(4, rc, out.s.d()), 0);  // open for fetching
      EXPECT_EQ(out.v, 2);
      EXPECT_EQ(u.onQuery(1, rc), 0);
    } else {
      EXPECT_EQ(rc, c.code) << u.diag();
      EXPECT_FALSE(u.last().engine_notices & NOTICE_OPEN_QUERY);
      EXPECT_EQ(u.last().stApiCA.lRowCount, c.rows);
      ASSERT_FALSE(hook.steps.empty());
      EXPECT_EQ(hook.steps.back().substr(0, 5), "close");
    }
    EXPECT_EQ(openQueries(), 0) << "no descriptor left";
  }
}

TEST_F(Plans, FailingQueryReleasesItsDescriptor) {
  Session u(user_);
  // The query fails after its descriptor was taken. The client never learns a number it could
  // release, so the command has to give the entry back itself.
  hook.failOpen = -77;
  EXPECT_EQ(u.command("select a from t"), -77);
  EXPECT_EQ(openQueries(), 0);
  for (int64_t i = 0; i < 128; i++) EXPECT_EQ(qepQdGet(i), nullptr);
  hook.failOpen = 0;
  EXPECT_EQ(u.rows("select a from t where a = 1"), (Rows{"1"}));
}

TEST_F(Plans, ExplainOnlyMapsWithoutRunning) {
  Session u(user_);
  bExplainPlanOnly = 1;
  const int64_t qd = u.command("select a from t");
  ASSERT_GE(qd, 0) << u.diag();
  IntOut out;
  // The plan was made but not opened, so the first fetch already answers the end of data, and the
  // step list stays empty.
  EXPECT_EQ(u.onQuery(4, qd, out.s.d()), 100);
  EXPECT_TRUE(hook.steps.empty());
  EXPECT_EQ(u.onQuery(1, qd), 0);

  // A dictionary statement runs with explain-only off, with system rights
  // and no time limit; all as before after.
  EXPECT_EQ(inside([](envblock* env) {
              // Values that differ from what the dictionary run uses, so that the checks after
              // SysExec show they were put back.
              env->xactive->lDuration = 30;
              env->sysman = 0;
              static int64_t sys;
              hook.steps.clear();
              sys = SysExec(env, "select a from t");
              EXPECT_GE(sys, 0);
              EXPECT_EQ(env->sysman, 0);
              EXPECT_EQ(env->xactive->lDuration, 30);
              EXPECT_EQ(bExplainPlanOnly, 1);
              // The open is missing from the steps because it ran with system rights, which the
              // hook passes over. The close runs with the session's own rights and is recorded.
              qepQdFreeQep(env, sys, 0);
              // Opened: the release closes it.
              EXPECT_EQ(hook.steps, std::vector<std::string>{"close " + std::to_string(sys)});
              env->xactive->lDuration = 0;
              return int64_t{0};
            }),
            0);
}

}  // namespace

namespace {

// The load blocks of a dimension refresh come from the result node's row
// buffer, prepared in place (no copies here, so only the blocks are made):
// every row's field at the display width's stride, a NULL's first byte
// 0x7F, a DOUBLE in "%22.14e" and a REAL in "%13.5e" form, the rest of each
// field zero.
TEST_F(Plans, DimensionLoadBlocksArePreparedInTheResultBuffer) {
  Session u(user_);
  for (const char* sql : {"CREATE TABLE dl (k INTEGER, n VARCHAR(10), f DOUBLE PRECISION, r REAL)",
                          "INSERT INTO dl VALUES (1, 'one', 1.5, 1.5)", "INSERT INTO dl VALUES (2, NULL, -0.125, NULL)",
                          "INSERT INTO dl VALUES (3, 'three', 2, 0.25)"})
    ASSERT_GE(u.command(sql), 0) << sql << " " << u.diag();
  static int64_t qd;
  qd = u.command("SELECT k, n, f, r FROM dl ORDER BY k");
  ASSERT_GE(qd, 0) << u.diag();
  // Per block, per column: the fields' bytes.
  static std::vector<std::vector<std::vector<std::string>>> blocks;
  blocks.clear();
  inside([](envblock* env) {
    Area a(4);
    // Each turn fetches a row and then takes what is buffered as one block. Three rows fit in the
    // buffer, so the second xnext finds the end and a single block results.
    while (new_internal_xnext(env, qd) > 0) {
      XApiDimLoaddata(env, 0, nullptr, a.d(), qd);
      // Indexed by block, column and row. The fields are copied out as strings because they lie in
      // the node's buffer, which the next fetch may fill again.
      auto& b = blocks.emplace_back(4);
      for (int c = 0; c < 4; c++)
        for (int r = 0; r < a.d()->sqlabc; r++)
          b[static_cast<size_t>(c)].emplace_back(a.var(c)->sqldata + r * a.var(c)->sqllen,
                                                 static_cast<size_t>(a.var(c)->sqllen));
    }
    return int64_t{0};
  });
  ASSERT_EQ(blocks.size(), 1u) << "the three buffered rows go in one block";
  const auto& b = blocks[0];
  // Fills up with zero bytes to the column's width. The text must not be longer than the width,
  // since the subtraction is unsigned and would wrap around.
  const auto field = [](const std::string& text, size_t width) { return text + std::string(width - text.size(), '\0'); };
  const char* texts[4][3] = {{"1", "2", "3"},
                             {"one", nullptr, "three"},
                             {"  1.50000000000000e+00", " -1.25000000000000e-01", "  2.00000000000000e+00"},
                             {"  1.50000e+00", nullptr, "  2.50000e-01"}};
  for (int c = 0; c < 4; c++) {
    ASSERT_EQ(b[static_cast<size_t>(c)].size(), 3u);
    for (int r = 0; r < 3; r++) {
      const std::string& got = b[static_cast<size_t>(c)][static_cast<size_t>(r)];
      if (!texts[c][r]) {
        // Only the first byte marks a NULL, so the rest of that field is not compared.
        EXPECT_EQ(got[0], '\x7F') << c << " " << r;
        continue;
      }
      EXPECT_EQ(got, field(texts[c][r], got.size())) << c << " " << r;
    }
  }
  inside([](envblock* env) {
    qepQdFreeQep(env, qd, 1);
    return int64_t{0};
  });
}

}  // namespace
