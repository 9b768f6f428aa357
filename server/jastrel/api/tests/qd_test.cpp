// Query descriptors through the request driver over the real parser,
// analysis and dictionary (the catalog's double serving its rows): the
// refusals before a plan is made, the descriptor table under threads, the
// semantic form outside the descriptors and the parse entries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"

#include "server/jastrel/api/tests/qd_fixture.h"

namespace {

using namespace dd_test;
using namespace qd_test;
using bridge_test::traced;

TEST_F(Qd, PrepareRefusals) {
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
    EXPECT_TRUE(qepQdOpenOf(0).empty());
    x_hLoadCtxGlobal = -1;
    user_.lIsoLevel = 1001;
  }
  EXPECT_EQ(env_.sysman, 0);
}

// Users on four threads claim and release descriptors at once: no entry is
// ever handed to two of them, and every claim is in its user's mask.
TEST_F(Qd, ThreadsNeverShareADescriptor) {
  constexpr int kThreads = 4, kRounds = 200, kHeld = 8;
  userctrl users[kThreads] = {};
  x_active = users;
  x_startup.maxusers = kThreads;
  qepQdAlloc(kThreads, kMaxQuery);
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
          qepQdGetAvailSlot(&req.env, &qd);
          int expected = -1;
          if (!owner[qd].compare_exchange_strong(expected, t)) faults++;
          if (!qepQdIsOpen(&req.env, qd)) faults++;
        }
        for (int64_t qd : held) {
          owner[qd].store(-1);
          qepQdFreeQep(&req.env, qd, 0);
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  for (int t = 0; t < kThreads; t++) EXPECT_TRUE(qepQdOpenOf(t).empty());
  for (int64_t qd = 0; qd < kMaxQuery; qd++) EXPECT_EQ(qepQdGet(qd), nullptr);
  x_active = &user_;
  x_startup.maxusers = 1;
  qepQdAlloc(1, kMaxQuery);
}

// The door answers numbers outside the table with no handle and no bit,
// and without a table at all.
TEST_F(Qd, TheDoorRefusesNumbersOutsideTheTable) {
  int64_t qd = -1;
  ASSERT_FALSE(run([&] { qepQdGetAvailSlot(&env_, &qd); }).raised);
  EXPECT_NE(qepQdGet(qd), nullptr);
  EXPECT_TRUE(qepQdIsOpen(&env_, qd));
  EXPECT_EQ(qepQdOpenOf(0), (std::vector<int64_t>{qd}));
  for (int64_t outside : {int64_t{-1}, kMaxQuery, int64_t{1} << 40}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(qepQdGet(outside), nullptr);
    EXPECT_FALSE(qepQdIsOpen(&env_, outside));
    qepQdSetOpen(0, outside, true);
  }
  EXPECT_EQ(qepQdUserMask(2), nullptr);  // one user: rows 0 and 1
  EXPECT_EQ(qepQdOpenOf(2), std::vector<int64_t>{});
  qepQdFreeQep(&env_, qd, 0);
  EXPECT_FALSE(qepQdIsOpen(&env_, qd));
  EXPECT_EQ(qepQdGet(qd), nullptr);
  qepQdFree();
  EXPECT_EQ(qepQdGet(0), nullptr);
  EXPECT_FALSE(qepQdIsOpen(&env_, 0));
  EXPECT_TRUE(qepQdOpenOf(0).empty());
  qepQdAlloc(1, kMaxQuery);
}

// The semantic form of a statement compiled outside the session's
// descriptors comes back in a memory object.
TEST_F(Qd, SemanticFormOutsideTheDescriptors) {
  env_.secuoff = 1;  // the analysis checks the user's rights otherwise
  MOB sem = nullptr;
  EXPECT_FALSE(run([&] { apiParseAndSem(&env_, "select a from t where c = ?", nullptr, &sem); }).raised);
  ASSERT_NE(sem, nullptr);
  EXPECT_NE(mobPtr(&env_, sem, 0), nullptr);
  mobFree(&env_, sem, false);
  EXPECT_TRUE(qepQdOpenOf(0).empty());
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
