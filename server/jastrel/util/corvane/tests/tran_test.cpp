#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/tests/rel_fixture.h"

namespace bridge_test {
namespace {

using Tran = RelBridge;

// Commits with x_CommitGC 3: the 3rd, 6th and 9th reach the engine with 210;
// prepare-only calls and failed prepares in between do not count; a 211 that
// reaches the count keeps 211 and leaves the collection to the next plain one.
TEST_F(Tran, EveryNthCommitCollects) {
  alSetCommitGC(3);
  std::vector<uint64_t> hows;
  for (int i = 1; i <= 9; i++) {
    fakeReset();
    EXPECT_EQ(al_rel_commit(&env_, 209, 0), 0u);
    hows.push_back(argsOf("rel_commit")[0]);
    fakeReset();
    al_rel_commit(&env_, 209, 1);  // prepare only
    EXPECT_EQ(countOf("rel_commit"), 0u);
    fakeQueue("rel_prepare", -10603);
    EXPECT_EQ(run([&] { al_rel_commit(&env_, 209, 0); }).text, "Forced Rollback");
    user_.trncor = kTran;
  }
  EXPECT_EQ(hows, (std::vector<uint64_t>{209, 209, 210, 209, 209, 210, 209, 209, 210}));

  // 211 at the count: passed on as 211, and its id comes back.
  fakeReset();
  al_rel_commit(&env_, 209, 0);
  al_rel_commit(&env_, 209, 0);
  fakeQueue("rel_commit", 4711);
  EXPECT_EQ(al_rel_commit(&env_, 211, 0), 4711u);
  al_rel_commit(&env_, 209, 0);
  EXPECT_EQ(argsOf("rel_commit", 2), (std::vector<uint64_t>{211}));
  EXPECT_EQ(argsOf("rel_commit", 3), (std::vector<uint64_t>{210}));
  EXPECT_EQ(x_CommitGC_Cnt, 0);

  // 0, and values out of range, never collect.
  for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{1000001}}) {
    alSetCommitGC(n);
    EXPECT_EQ(x_CommitGC, 0);
    fakeReset();
    for (int i = 0; i < 4; i++) al_rel_commit(&env_, 209, 0);
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(argsOf("rel_commit", i)[0], 209u);
  }
  alSetCommitGC(1000000);
  EXPECT_EQ(x_CommitGC, 1000000);
}

// "CommitGC" of the connection section, with the range rule.
TEST_F(Tran, CommitGCFromTheSettings) {
  TempDir dir;
  strcpy(x_startup.sconfig.servename, "CORV1");
  struct Row {
    const char* value;
    int64_t expect;
  };
  for (Row row : {Row{"25", 25}, Row{"1000001", 0}, Row{"-3", 0}, Row{"7x", 0}, Row{"1000000", 1000000}}) {
    std::ofstream(dir.file("corvane.ini")) << "[Connection CORV1]\nCommitGC=" << row.value << "\n";
    harness_setenv(("SUPPORT:" + dir.path()).c_str());
    x_CommitGC = 99;
    alReadCommitGC();
    EXPECT_EQ(x_CommitGC, row.expect) << row.value;
  }
  // Missing: the setting stays.
  std::ofstream(dir.file("corvane.ini")) << "[Connection CORV1]\n";
  x_CommitGC = 4;
  alReadCommitGC();
  EXPECT_EQ(x_CommitGC, 4);
  x_CommitGC = 0;
  harness_setenv(nullptr);
}

TEST_F(Tran, PrepareAndCommitSteps) {
  // Type 2 commits without prepare, after the pool's temporaries are gone.
  withPool();
  al_rel_commit(&env_, 209, 2);
  EXPECT_EQ(callsOf({"rel_remove", "rel_prepare", "rel_commit"}),
            (std::vector<std::string>{"rel_remove", "rel_commit"}));
  EXPECT_EQ(argsOf("rel_remove"), (std::vector<uint64_t>{0, 0}));
  TempPoolDestroy(&env_);
  // A prepare that removed temporaries (10202) is a success: traced as a
  // relation warning, and the commit goes on.
  fakeReset();
  level(0x8000);
  fakeQueue("rel_prepare", 10202);
  fakeQueue("rel_commit", 0);
  Raised r = run([&] { al_rel_commit(&env_, 209, 0); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(callsOf({"rel_prepare", "rel_commit", "rel_rollback"}),
            (std::vector<std::string>{"rel_prepare", "rel_commit"}));
  EXPECT_EQ(traced, "Relation Subsystem Warning: 10202\nRoutine: RPU2.rel_prepare\n");
  EXPECT_EQ(user_.trncor, kTran);  // left to the callers
}

// A transaction begins under the server-wide transact mutex and the
// database mutex; prepare and commit run under the database mutex. The
// held-mutex list of the semaphore layer answers what the request holds.
TEST_F(Tran, EngineCallsRunUnderTheirMutexes) {
  const int64_t checks = iCheckSemaphoreDeadlock;
  iCheckSemaphoreDeadlock = 1;
  struct Held {
    std::string call;
    bool transact, database;
  };
  std::vector<Held> seen;
  fakeOnCall([&](const std::string& name) {
    if (name != "rel_create_tran" && name != "rel_prepare" && name != "rel_commit") return;
    Held h{name, false, false};
    for (void* slot : env_.apvSemList) {
      const auto* m = static_cast<const WdbEngMutex_t*>(slot);
      if (m == nullptr) continue;
      h.transact |= m->ulSemId == mtxTransact;
      h.database |= m == x_dbdesc[0].pMutex;
    }
    seen.push_back(h);
  });
  al_rel_create_tran(&env_, 0, 1001);
  al_rel_commit(&env_, 209, 0);
  fakeOnCall(nullptr);
  iCheckSemaphoreDeadlock = checks;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].call, "rel_create_tran");
  EXPECT_TRUE(seen[0].transact);
  EXPECT_TRUE(seen[0].database);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(seen[i].call, i == 1 ? "rel_prepare" : "rel_commit");
    EXPECT_TRUE(seen[i].database) << seen[i].call;
  }
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
}

TEST_F(Tran, FailedCommitIsAForcedRollback) {
  const int64_t rollbacks = fakeRollbackCount();
  fakeQueue("rel_commit", -10701);
  level(0x2);
  Raised r = run([&] { al_rel_commit(&env_, 209, 0); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -156);
  EXPECT_EQ(r.text, "Forced Rollback");
  EXPECT_EQ(standinLastCond().sqlstate, "40001");
  EXPECT_EQ(user_.trncor, 0u);
  EXPECT_EQ(fakeRollbackCount(), rollbacks + 1);
  EXPECT_EQ(callsOf({"rel_prepare", "rel_commit", "rel_rollback"}),
            (std::vector<std::string>{"rel_prepare", "rel_commit", "rel_rollback"}));
  EXPECT_EQ(argsOf("rel_rollback"), (std::vector<uint64_t>{0}));
  // The result line carries the rollback's code.
  EXPECT_EQ(masked(traced), "-> 05 rel_commit(0xd1)\n<- 05 (000:u:s) (i:o) 0\n");
  EXPECT_EQ(x_StartTransact_Cnt.load(), 0);
}

// Commits of several engine threads: the collection count advances under the
// database mutex, the activity counter atomically.
TEST_F(Tran, CommitsOfSeveralThreads) {
  constexpr int kThreads = 3, kCommits = 70;
  alSetCommitGC(7);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([] {
      ThreadRequest r(RequestTest::kUser + 1);
      userctrl user{};
      user.trncor = 1;
      r.env.xactive = &user;
      for (int i = 0; i < kCommits; i++) al_rel_commit(&r.env, 209, 0);
    });
  }
  for (std::thread& t : threads) t.join();
  size_t collecting = 0;
  for (size_t i = 0; i < kThreads * kCommits; i++) collecting += argsOf("rel_commit", i)[0] == 210;
  EXPECT_EQ(collecting, static_cast<size_t>(kThreads * kCommits / 7));
  EXPECT_EQ(x_StartTransact_Cnt.load(), kThreads * kCommits * 5);
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
}

TEST_F(Tran, ActivityCounter) {
  al_rel_commit(&env_, 209, 0);
  al_rel_commit(&env_, 209, 2);
  al_rel_commit(&env_, 209, 1);  // prepare only: no activity
  EXPECT_EQ(x_StartTransact_Cnt.load(), 10);
  al_rel_rollback(&env_, 0);
  al_rel_rollback(&env_, 7);
  EXPECT_EQ(x_StartTransact_Cnt.load(), 12);
}

// A refused rollback is an SQL error, not the end of the server.
TEST_F(Tran, RefusedRollbackRaises) {
  struct Row {
    int64_t code;
    const char* state;
  };
  for (Row row : {Row{-10624, "S0624"}, Row{-10117, "S0117"}, Row{-10105, "S0105"}}) {
    fakeReset();
    fakeQueue("rel_rollback", row.code);
    Raised r = run([&] { al_rel_rollback(&env_, 9); });
    EXPECT_EQ(r.text, row.state);
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(standinLastCondObjname(), "rel_rollback");
    EXPECT_EQ(argsOf("rel_rollback"), (std::vector<uint64_t>{9}));
  }
  EXPECT_EQ(x_StartTransact_Cnt.load(), 0);
  EXPECT_EQ(user_.trncor, kTran);

  // An unindexed load: prepare and the rollback after it both answer
  // -10117. The transaction stays for the caller to index and roll back.
  const int64_t rollbacks = fakeRollbackCount();
  fakeQueue("rel_prepare", -10117);
  fakeQueue("rel_rollback", -10117);
  Raised r = run([&] { al_rel_commit(&env_, 209, 0); });
  EXPECT_EQ(r.text, "S0117");
  EXPECT_EQ(user_.trncor, kTran);
  EXPECT_EQ(fakeRollbackCount(), rollbacks);
  // The database mutex was released on the way out.
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
}

TEST_F(Tran, BeginMapsTheIsolationCode) {
  user_.trncor = 0;
  fakeQueue("rel_create_tran", 77);
  al_rel_create_tran(&env_, 0, 1004);
  EXPECT_EQ(argsOf("rel_create_tran"), (std::vector<uint64_t>{0, 177, 129, 145, 161}));
  EXPECT_EQ(user_.trncor, 77u);
  EXPECT_EQ(user_.lIsoLevel, 1004);
  // While the server is loading every transaction is a load transaction.
  fakeReset();
  fakeSetLoading(true);
  al_rel_create_tran(&env_, 3, 1001);
  EXPECT_EQ(argsOf("rel_create_tran"), (std::vector<uint64_t>{3, 179, 129, 146, 162}));
  EXPECT_EQ(user_.lIsoLevel, 1009);
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
}

TEST_F(Tran, RefusedBeginFallsBackToTheDefault) {
  user_.trncor = 0;
  x_dbdesc[0].dblock = env_.curusr + 1;  // the session holds exclusive use
  level(0x2);
  fakeQueue("rel_create_tran", code(-10115));
  fakeQueue("rel_create_tran", 91);
  Raised r = run([&] { al_rel_create_tran(&env_, 0, 1002); });
  EXPECT_EQ(r.text, "S0115");
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(argsOf("rel_create_tran", 0), (std::vector<uint64_t>{0, 178, 132, 146, 162}));
  EXPECT_EQ(argsOf("rel_create_tran", 1), (std::vector<uint64_t>{0, 177, 132, 146, 162}));
  EXPECT_EQ(user_.trncor, 91u);
  EXPECT_EQ(user_.lIsoLevel, 1001);
  // The fallback gave exclusive use back.
  EXPECT_EQ(x_dbdesc[0].dblock, 0);
  EXPECT_EQ(countOf("xCheckRestartBggc"), 1u);
  EXPECT_EQ(masked(traced), "-> 05 rel_create_tran(0, 0x3ea)\n<- 05 (000:u:s) (i:o) -10115\n");

  // Refused twice: no transaction, the isolation code unchanged, the first
  // refusal raised.
  fakeReset();
  user_.trncor = 0;
  user_.lIsoLevel = 1005;
  x_dbdesc[0].dblock = env_.curusr + 1;
  fakeQueue("rel_create_tran", code(-10605));
  fakeQueue("rel_create_tran", code(-10111));
  r = run([&] { al_rel_create_tran(&env_, 0, 1002); });
  EXPECT_EQ(r.text, "S0605");
  EXPECT_EQ(user_.trncor, 0u);
  EXPECT_EQ(user_.lIsoLevel, 1005);
  EXPECT_EQ(x_dbdesc[0].dblock, env_.curusr + 1);
  EXPECT_EQ(countOf("xCheckRestartBggc"), 0u);
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
}

TEST_F(Tran, CurrentSchemaAtBegin) {
  ddFakeAddSchema(&env_, "SALES", 301, 5);
  user_.trncor = 0;
  strcpy(user_.achCurrentSqlid, "sales");
  al_rel_create_tran(&env_, 0, 1001);
  EXPECT_STREQ(user_.achCurrentSqlid, "SALES");
  user_.trncor = 0;
  strcpy(user_.achCurrentSqlid, "nowhere");
  al_rel_create_tran(&env_, 0, 1001);
  EXPECT_STREQ(user_.achCurrentSqlid, "PUBLIC");
  EXPECT_EQ(ddFakePins(), 0);
}

// The user's dictionary cache across transactions: kept while the catalog
// generation stays, flushed at the begin after another user's
// catalog-changing commit and after the user's own catalog-changing end
// (commit, rollback; a savepoint's rollback keeps the mark for the end).
TEST_F(Tran, TheCatalogGenerationDecidesTheDictionaryFlush) {
  CACHEID cache = caCreate(&env_, 64 * 1024, 16 * 1024, 16 * 1024, 0, false);
  ASSERT_NE(cache, nullptr);
  env_.pDDCache = cache;
  const int64_t key = 7;
  auto put = [&] {
    int64_t status = 0;
    const int64_t object[2] = {key, 1};
    const caKeyInfo keys[1] = {{sizeof key, 0}};
    caUnpin(&env_, caInsert(&env_, cache, 1, keys, 0, sizeof object, object, &status, 0), false);
  };
  auto cached = [&] { return caLookup(&env_, cache, sizeof key, &key, 0, caNOPIN) != nullptr; };
  auto begin = [&] {
    user_.trncor = 0;
    al_rel_create_tran(&env_, 0, 1001);
  };
  begin();  // the first begin knows no generation: it flushes
  put();
  ASSERT_TRUE(cached());
  const uint64_t tran = user_.ulDictTran;
  al_rel_commit(&env_, 209, 0);
  begin();
  EXPECT_TRUE(cached());
  EXPECT_EQ(user_.ulDictTran, tran + 1);

  userctrl other{};
  other.bCatWrite = 1;
  env_.xactive = &other;
  const uint64_t gen = x_CatalogGen.load();
  al_rel_commit(&env_, 209, 0);
  EXPECT_EQ(x_CatalogGen.load(), gen + 1);
  EXPECT_EQ(other.bCatWrite, 0);
  env_.xactive = &user_;
  EXPECT_TRUE(cached());  // flushed by the next begin, not under a running transaction
  begin();
  EXPECT_FALSE(cached());

  for (bool commit : {false, true}) {
    put();
    begin();
    ASSERT_TRUE(cached());
    utlNoteCatalogWrite(&env_);
    al_rel_rollback(&env_, 9);
    EXPECT_EQ(user_.bCatWrite, 1);
    if (commit)
      al_rel_commit(&env_, 209, 0);
    else
      al_rel_rollback(&env_, 0);
    EXPECT_EQ(user_.bCatWrite, 0);
    EXPECT_EQ(user_.bDictFlushDue, 1);
    EXPECT_EQ(x_CatalogGen.load(), gen + 1 + (commit ? 1 : 0));
    begin();
    EXPECT_FALSE(cached()) << commit;
  }
  // A catalog-changing statement still running marks the next transaction.
  user_.lCatStmts = 1;
  al_rel_commit(&env_, 209, 0);
  EXPECT_EQ(user_.bCatWrite, 1);
  user_.lCatStmts = 0;
  env_.pDDCache = nullptr;
  caDestroy(&env_, cache);
}

TEST(TranTypes, IsolationTable) {
  struct Row {
    int64_t kind;
    ARG type, iso, base, perm;
  };
  const Row rows[] = {{1001, 177, 132, 146, 162}, {1002, 178, 132, 146, 162}, {1003, 177, 132, 146, 161},
                      {1004, 177, 129, 145, 161}, {1005, 177, 129, 145, 162}, {1006, 177, 131, 146, 162},
                      {1007, 177, 129, 146, 162}, {1008, 180, 129, 146, 162}, {1009, 179, 129, 146, 162}};
  for (const Row& r : rows) {
    ARG t = 0, i = 0, b = 0, p = 0;
    utlMapTranType(r.kind, &t, &i, &b, &p);
    EXPECT_EQ((std::vector<ARG>{t, i, b, p}), (std::vector<ARG>{r.type, r.iso, r.base, r.perm})) << r.kind;
  }
  ARG t = 0, i = 0, b = 0, p = 0;
  EXPECT_DEATH(utlMapTranType(1010, &t, &i, &b, &p), "Invalid Isolation Type");
  EXPECT_DEATH(utlMapTranType(1000, &t, &i, &b, &p), "Invalid Isolation Type");
}

TEST_F(Tran, CatalogObjectIds) {
  fakeQueue("rel_allocate", 17);
  EXPECT_EQ(utlCorObid(&env_, "T", "S"), 117);
  EXPECT_EQ(argsOf("rel_allocate"), (std::vector<uint64_t>{130, 0, 1}));
}

}  // namespace
}  // namespace bridge_test
