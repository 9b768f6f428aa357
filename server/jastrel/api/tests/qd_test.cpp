// Query descriptors through the request driver: prepare over the real
// parser, analysis and dictionary (the catalog's double serving its rows),
// plans from the plan layer's double run by the real traversal; describe,
// execute with input conversion, release; the parse entries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/api/testing/plandouble.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/util/misc/misc.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"

#include "server/jastrel/api/tests/qd_fixture.h"

namespace {

using namespace dd_test;
using namespace qd_test;
using bridge_test::traced;

TEST_F(Qd, PrepareDescribesParametersColumnsAndTables) {
  script({integerT}, {integerT, characterT | 10});
  const int64_t qd = prepare("select a, b from t where c = ?");
  ASSERT_GE(qd, 0);
  ASSERT_LT(qd, kMaxQuery);
  EXPECT_EQ(last_.iQueryId, qd);
  EXPECT_EQ(last_.stApiCA.sNumber, 1);  // parameters
  EXPECT_EQ(last_.stApiCA.sMore, 2);    // result columns
  EXPECT_TRUE(bit(qd));
  EXPECT_EQ(apiPlanLastSysman(), 1);  // mapped with system rights
  EXPECT_EQ(apiPlanMaps(), 1);

  Sqlda params(3);
  EXPECT_EQ(request(EngApiDescvarCmd, qd, params.d()), 0);
  EXPECT_EQ(params.d()->sqld, 1);
  EXPECT_EQ(params.var(0)->sqltype, 2);
  EXPECT_EQ(params.var(0)->sqllen, 8);
  EXPECT_EQ(params.var(0)->sqldata, nullptr);
  EXPECT_STREQ(params.var(0)->sqlname, "");

  Sqlda cols(4);
  EXPECT_EQ(request(EngApiDescribCmd, qd, cols.d()), 2);
  EXPECT_EQ(cols.d()->sqld, 2);
  EXPECT_STREQ(cols.var(0)->sqlname, "A");
  EXPECT_STREQ(cols.var(1)->sqlname, "B");
  EXPECT_EQ(cols.var(0)->sqltype, 2);
  EXPECT_EQ(cols.var(1)->sqltype, 6);
  EXPECT_EQ(cols.var(1)->sqllen, 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cols.var(0)->sqldata), 0xFFFFu);

  EXPECT_EQ(request(EngApiQnameCmd, qd), 1);
  EXPECT_EQ(last_.iInteger1, 1);
  ASSERT_NE(last_.pvData1, nullptr);
  EXPECT_STREQ(static_cast<char**>(last_.pvData1)[0], "SALES.T");
}

TEST_F(Qd, PrepareWithSqldaDescribesAndUntypedInputIsInteger) {
  script({undeterminedT, characterT | 4}, {integerT});
  Sqlda params(1);  // fewer entries than inputs: sqld says how many
  const int64_t qd = prepare("select a from t where c = ? and b = ?", EngApiPrepvarCmd, params.d());
  ASSERT_GE(qd, 0);
  EXPECT_EQ(last_.stApiCA.sNumber, 2);
  EXPECT_EQ(params.d()->sqld, 2);
  EXPECT_EQ(params.var(0)->sqltype, 2);
  EXPECT_EQ(params.var(0)->sqllen, 8);
}

TEST_F(Qd, PrepareRefusals) {
  script({}, {integerT});
  struct Case {
    const char* what;
    const char* sql;
    std::function<void()> setup;
    const char* state;
    int64_t code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"not a query", "create table x (a int)", [] {}, "0A000", -169, "Prepare not supported for this statement type"},
      {"while loading", "select a from t", [] { x_hLoadCtxGlobal = 3; }, "0A000", -169,
       "Application not supported while loading"},
      {"read only", "insert into t values (1, 'x', 2)", [this] { user_.lIsoLevel = 1003; }, "25006", -164,
       "Read Only"},
      {"read only statement", "delete from t", [this] { user_.lIsoLevel = 1004; }, "25006", -164, "Read Only"},
      {"syntax", "select from", [] {}, "42000", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    const int64_t rc = prepare(c.sql);
    if (c.code) {
      EXPECT_EQ(rc, c.code);
    } else {
      EXPECT_LT(rc, 0);
    }
    EXPECT_EQ(standinLastCond().sqlstate, c.state);
    if (c.text) {
      EXPECT_EQ(standinLastCond().text, c.text);
    }
    EXPECT_EQ(masks_[0] | masks_[1], 0u);
    x_hLoadCtxGlobal = -1;
    user_.lIsoLevel = 1001;
  }
  EXPECT_EQ(apiPlanMaps(), 0);
  EXPECT_EQ(env_.sysman, 0);

  // The loading session itself may prepare; a query under 1003 too.
  x_hLoadCtxGlobal = 3;
  user_.sLoadFlag = 90;
  EXPECT_GE(prepare("select a from t"), 0);
  x_hLoadCtxGlobal = -1;
  user_.lIsoLevel = 1003;
  EXPECT_GE(prepare("select a from t"), 0);
}

TEST_F(Qd, ReadOnlyStatementBeginsAnEngineStatementAndFlushes) {
  script({}, {integerT});
  user_.lIsoLevel = 1004;
  user_.trncor = 7;
  fakeQueue("rel_begin_sql_statement", 10501);
  EXPECT_GE(prepare("select a from t"), 0);
  EXPECT_TRUE(calledAny("rel_begin_sql_statement"));
}

TEST_F(Qd, AllDescriptorsInUseThenTheLowestFreeAgain) {
  script({}, {integerT});
  for (int64_t i = 0; i < kMaxQuery; i++) ASSERT_EQ(prepare("select a from t"), i);
  EXPECT_EQ(prepare("select a from t"), -427);
  EXPECT_EQ(request(EngApiQendCmd, 5), 0);
  EXPECT_FALSE(bit(5));
  EXPECT_EQ(handles_[5], nullptr);
  EXPECT_EQ(prepare("select a from t"), 5);
  EXPECT_TRUE(bit(5));
}

TEST_F(Qd, ExecuteConvertsInputs) {
  script({integerT}, {integerT});
  const int64_t qd = prepare("select a from t where c = ?");
  ASSERT_GE(qd, 0);
  EXPECT_EQ(request(EngApiExecvarCmd, qd), -267);
  EXPECT_EQ(standinLastCond().sqlstate, "0H000");
  EXPECT_EQ(standinLastCond().text, "Execution failed - Not enough input parameters");

  Sqlda in(1);
  int32_t four = 42;
  in.d()->sqld = 1;
  in.var(0)->sqltype = 24;
  in.var(0)->sqllen = 4;
  in.var(0)->sqldata = reinterpret_cast<char*>(&four);
  EXPECT_EQ(request(EngApiExecvarCmd, qd, in.d()), -11);

  char abc[] = "abc";
  in.var(0)->sqltype = 6;
  in.var(0)->sqllen = 3;
  in.var(0)->sqldata = abc;
  EXPECT_EQ(request(EngApiExecvarCmd, qd, in.d()), -11);
  EXPECT_EQ(standinLastCond().sqlstate, "22500");
  EXPECT_EQ(standinLastCond().text, "type mismatch");

  in.var(0)->sqltype = 2;
  in.var(0)->sqllen = 4;
  in.var(0)->sqldata = reinterpret_cast<char*>(&four);
  EXPECT_EQ(request(EngApiExecvarCmd, qd, in.d()), qd);
  ASSERT_EQ(apiPlanInputs().size(), 1u);
  int64_t flag = -1, value = 0;
  memcpy(&flag, apiPlanInputs()[0].data(), 8);
  memcpy(&value, apiPlanInputs()[0].data() + 8, 8);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(value, 42);
  // A second run closes the first one before it opens again.
  EXPECT_EQ(request(EngApiExecvarCmd, qd, in.d()), qd);
  const std::string q = std::to_string(qd);
  EXPECT_EQ(apiPlanSteps(), (std::vector<std::string>{"open " + q, "close " + q, "open " + q}));
}

TEST_F(Qd, DataChangesAnswerTheirCompletionCodes) {
  struct Case {
    int64_t root;
    bool fromQuery;
    int64_t code;
  };
  for (const Case& c : {Case{QEP_OP_INSERT, false, 10007}, Case{QEP_OP_UPD, false, 10002},
                        Case{QEP_OP_DEL, false, 10001}, Case{QEP_OP_INSERT, true, 10008}}) {
    SCOPED_TRACE(c.code);
    apiPlanReset();
    ApiPlanScript s;
    s.root = c.root;
    s.fromQuery = c.fromQuery;
    s.changed = 3;
    apiPlanScript(s);
    const int64_t qd = prepare("select a from t");
    ASSERT_GE(qd, 0);
    EXPECT_EQ(last_.stApiCA.sMore, 0);
    Sqlda cols(2);
    EXPECT_EQ(request(EngApiDescribCmd, qd, cols.d()), 0);
    EXPECT_EQ(cols.d()->sqld, 0);
    EXPECT_EQ(request(EngApiExecvarCmd, qd), c.code);
    const std::string q = std::to_string(qd);
    EXPECT_EQ(apiPlanSteps(), (std::vector<std::string>{"open " + q, "fetch " + q, "close " + q}));
    EXPECT_EQ(request(EngApiQendCmd, qd), 0);
  }
}

TEST_F(Qd, RunEndsTheEngineStatementItOpened) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    fakeReset();
    apiPlanReset();
    ApiPlanScript s;
    s.root = QEP_OP_DEL;
    s.opensStatement = true;
    s.failRun = fails ? -77 : 0;
    apiPlanScript(s);
    user_.lDuration = 30;
    const int64_t qd = optBuildAndMapQep(&env_, nullptr);
    const Raised r = run([&] { apiExecQep(&env_, qd); });
    EXPECT_EQ(r.raised, fails);
    EXPECT_EQ(r.code, fails ? -77 : 0);
    EXPECT_TRUE(called("rel_end_statement", fails ? 498 : 497));
    EXPECT_EQ(env_.lTimeout, 0);
    EXPECT_EQ(env_.bInStmtBlock, 0);
    EXPECT_EQ(env_.shUseNewEngine & 0x8, 0);
    EXPECT_EQ(apiPlanSteps().back(), "close " + std::to_string(qd));  // a data change closes on every path
    apiFreeQep(&env_, qd, 0);
  }
}

TEST_F(Qd, ReleaseClosesOnlyWhatOpened) {
  script({}, {integerT});
  const int64_t never = optBuildAndMapQep(&env_, nullptr);
  const int64_t opened = optBuildAndMapQep(&env_, nullptr);
  QepAction(&env_, opened, QEP_OPEN);
  apiFreeQep(&env_, never, 1);
  EXPECT_EQ(apiPlanSteps(), (std::vector<std::string>{"open " + std::to_string(opened)}));
  EXPECT_EQ(handles_[never], nullptr);
  EXPECT_FALSE(bit(never));
  EXPECT_EQ(apiOpenQueries(&env_), 1);

  // The user's last open query: the pool is reset (the relation the query
  // used is handed out again without the engine) and the transaction
  // starts quiescing.
  user_.pvTempPool = TempPoolInitialize(&env_);
  qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  fakeReset();
  apiFreeQep(&env_, opened, 1);
  EXPECT_TRUE(calledAny("rel_tran_quiet_init"));
  qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_FALSE(calledAny("rel_create_rel"));
  EXPECT_EQ(apiPlanSteps().back(), "close " + std::to_string(opened));
  EXPECT_EQ(apiOpenQueries(&env_), 0);

  // Not the last one, or not a client: nothing quiesces.
  const int64_t a = optBuildAndMapQep(&env_, nullptr);
  const int64_t b = optBuildAndMapQep(&env_, nullptr);
  QepAction(&env_, a, QEP_OPEN);
  QepAction(&env_, b, QEP_OPEN);
  fakeReset();
  apiFreeQep(&env_, a, 1);
  apiFreeQep(&env_, b, 0);
  EXPECT_FALSE(calledAny("rel_tran_quiet_init"));
  qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_TRUE(calledAny("rel_create_rel"));  // the pool was not reset
  TempPoolDestroy(&env_);
  user_.pvTempPool = nullptr;
}

TEST_F(Qd, ReleaseOfAnEmptyEntryAndAFailingClose) {
  level(XTRC_INFO);
  const Raised r = run([&] { apiFreeQep(&env_, 7, 1); });
  EXPECT_FALSE(r.raised);
  EXPECT_NE(traced.find(" Invalid QD"), std::string::npos);

  ApiPlanScript s;
  s.outs = {integerT};
  s.failClose = -66;
  apiPlanScript(s);
  const int64_t qd = optBuildAndMapQep(&env_, nullptr);
  QepAction(&env_, qd, QEP_OPEN);
  masks_[0] |= 1;  // another open query: no quiescing
  const Raised closed = run([&] { apiFreeQep(&env_, qd, 1); });
  EXPECT_FALSE(closed.raised);
  EXPECT_NE(traced.find("qend error: scripted plan failure"), std::string::npos);
  EXPECT_EQ(handles_[qd], nullptr);
  EXPECT_FALSE(bit(qd));
  masks_[0] = 0;
}

// Users on four threads claim and release descriptors at once: no entry is
// ever handed to two of them, and every claim is in its user's mask.
TEST_F(Qd, ThreadsNeverShareADescriptor) {
  constexpr int kThreads = 4, kRounds = 200, kHeld = 8;
  userctrl users[kThreads] = {};
  uint64_t masks[kThreads * 2] = {};
  x_active = users;
  x_startup.maxusers = kThreads;
  x_QdBitMasks = masks;
  std::atomic<int> owner[kMaxQuery];
  for (auto& o : owner) o.store(-1);
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      ThreadRequest req(t);
      req.env.xactive = &users[t];
      for (int round = 0; round < kRounds; round++) {
        int64_t held[kHeld];
        for (int64_t& qd : held) {
          apiGetAvailSlot(&req.env, &qd);
          int expected = -1;
          if (!owner[qd].compare_exchange_strong(expected, t)) faults++;
          if (!((masks[t * 2 + qd / 64] >> (qd % 64)) & 1)) faults++;
        }
        for (int64_t qd : held) {
          owner[qd].store(-1);
          apiFreeQep(&req.env, qd, 0);
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  for (uint64_t m : masks) EXPECT_EQ(m, 0u);
  for (qepSo* h : handles_) EXPECT_EQ(h, nullptr);
  x_active = &user_;
  x_startup.maxusers = 1;
  x_QdBitMasks = masks_;
}

// Statements compiled outside the session's descriptors: the semantic form
// comes back in a memory object; a stored plan is compiled with system
// rights, which are restored, also when the text is refused.
TEST_F(Qd, CompileOutsideTheDescriptors) {
  env_.secuoff = 1;  // the analysis checks the user's rights otherwise
  MOB sem = nullptr;
  EXPECT_FALSE(run([&] { apiParseAndSem(&env_, "select a from t where c = ?", nullptr, &sem); }).raised);
  ASSERT_NE(sem, nullptr);
  EXPECT_NE(mobPtr(&env_, sem, 0), nullptr);
  mobFree(&env_, sem, false);
  EXPECT_EQ(masks_[0] | masks_[1], 0u);

  env_.secuoff = 0;
  env_.sysman = 0;
  int64_t id = 0;
  EXPECT_FALSE(run([&] { id = apiCompileQep(&env_, "select a from t"); }).raised);
  EXPECT_EQ(id, 1001);
  EXPECT_EQ(apiPlanStored(), 1);
  EXPECT_EQ(env_.sysman, 0);
  const Raised r = run([&] { apiCompileQep(&env_, "select from"); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(apiPlanStored(), 1);
}

TEST_F(Qd, ParseKeepsTheSchemaAndChecksSyntax) {
  CHUNK chunks = nullptr;
  parsecb pcb{};
  const Raised r = run([&] { ParseSQL(&env_, "select from", &chunks, &pcb); });
  EXPECT_TRUE(r.raised);
  EXPECT_LT(r.code, 0);
  EXPECT_STREQ(user_.achCurrentSqlid, "SALES");
  if (chunks) memDestroyChunkSource(&env_, chunks);

  Req ok(EngApiSyntaxCmd);
  ok.text = "select 1 from t";
  ok.r.q.pcString1 = ok.text.data();
  EXPECT_EQ(ok.r.run(), 0);
  Req bad(EngApiSyntaxCmd);
  bad.text = "select from";
  bad.r.q.pcString1 = bad.text.data();
  EXPECT_LT(bad.r.run(), 0);
  EXPECT_EQ(standinLastCond().sqlstate, "42000");
}

}  // namespace
