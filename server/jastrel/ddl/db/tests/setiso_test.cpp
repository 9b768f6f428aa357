// SET TRANSACTION over the fake engine: the engine code of each level and
// access mode, the refusals before the transaction is touched, the
// diagnostics size and time-out, and exclusive use of the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xsem.h"
#include "common/protocol/engrequest.h"

namespace {

constexpr uint64_t kOpenTran = 55;

// One clause: its tag and value (a level or mode code, or the constant's
// value with its type for a size or a time-out).
struct Clause {
  int64_t tag;
  int64_t value;
  int64_t type = smallintT;
};
Clause iso(int64_t v) { return {2510, v}; }
Clause access(int64_t v) { return {2511, v}; }
Clause size(int64_t v, int64_t type = smallintT) { return {2512, v, type}; }
Clause timeout(int64_t v, int64_t type = smallintT) { return {2513, v, type}; }

class SetIso : public bridge_test::Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    static std::once_flag opened;
    std::call_once(opened, [&] { XSemMutexOpen(&env_, &x_DbDescMutex, mtxDbDesc); });
    fakeOpenDatabase(&env_);
    fakeSetLoading(false);
    strcpy(x_dbdesc[0].acLocationName, "Main");
    user_.trncor = kOpenTran;
    user_.lIsoLevel = 1001;
    user_.lDuration = 0;
    user_.sLoadFlag = 0;
    user_.exclusive = 0;
    env_.sysman = 0;
    qv_ = QueryValues{};
    thread_.pstQueryValues = &qv_;
  }
  void TearDown() override {
    thread_.pstQueryValues = nullptr;
    fakeSetLoading(false);
    x_dbdesc[0].dblock = 0;
    Bridge::TearDown();
  }
  // Runs the statement (its clauses in the order of the mode list); "" when
  // it returns, else the raised code, the message and the condition's state.
  std::string run(const std::vector<Clause>& clauses) {
    std::vector<int64_t> w{2509, 0};
    size_t linkAt = 1;
    for (const Clause& c : clauses) {
      const size_t at = w.size();
      w[linkAt] = static_cast<int64_t>(at * sizeof(int64_t));
      w.insert(w.end(), {c.tag, 0, c.value});
      linkAt = at + 1;
      if (c.tag == 2512 || c.tag == 2513) {
        w[at + 2] = static_cast<int64_t>(w.size() * sizeof(int64_t));
        w.insert(w.end(), {1043, c.type, 0, c.value, 0, 0});
      }
    }
    std::vector<char> chunk(w.size() * sizeof(int64_t) + sizeof(prsChunkHdr));
    memcpy(chunk.data(), w.data(), w.size() * sizeof(int64_t));
    prsChunkHdr hdr{0, 0};
    memcpy(chunk.data() + w.size() * sizeof(int64_t), &hdr, sizeof hdr);
    CHUNK src = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    memWriteChunk(&env_, src, chunk.data(), static_cast<int64_t>(chunk.size()));
    memEndWritingChunks(&env_, src);
    memBeginReadingChunks(&env_, src);
    const bridge_test::Raised r = Bridge::run([&] { dclSetIsolation(&env_, src); });
    memEndReadingChunks(&env_, src);
    memDestroyChunkSource(&env_, src);
    if (!r.raised) return "";
    return std::to_string(r.code) + " " + r.text + " " + standinLastCond().sqlstate;
  }
  static size_t countOf(const std::string& name) {
    const std::vector<std::string> names = fakeCallNames();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
  }
  // The transaction is the open one, untouched.
  void untouched() {
    EXPECT_EQ(countOf("rel_rollback"), 0u);
    EXPECT_EQ(countOf("rel_create_tran"), 0u);
    EXPECT_EQ(user_.trncor, kOpenTran);
  }
  QueryValues qv_{};
};

TEST_F(SetIso, CodeTable) {
  struct Case {
    const char* what;
    std::vector<Clause> clauses;
    int64_t sysman;
    bool loading;
    int64_t code;  // lIsoLevel after the start (1009: every load transaction)
    const char* refusal;
  };
  const Case cases[] = {
      {"read only alone", {access(549)}, 0, false, 1003, ""},
      {"serializable read write", {iso(819), access(822)}, 0, false, 1001, ""},
      {"serializable alone", {iso(819)}, 0, false, 1001, ""},
      {"read committed read write", {iso(818), access(822)}, 0, false, 1007, ""},
      {"read committed alone", {iso(818)}, 0, false, 1007, ""},
      {"read committed read only", {iso(818), access(549)}, 0, false, 1003, ""},
      {"read varying", {iso(823)}, 0, false, 1004, ""},
      {"read varying read only", {iso(823), access(549)}, 0, false, 1004, ""},
      {"exclusive", {iso(830)}, 1, false, 1002, ""},
      {"exclusive read only", {iso(830), access(549)}, 1, false, 1003, ""},
      {"exclusive read write", {iso(830), access(822)}, 1, false, 1002, ""},
      {"exclusive immediate during a load", {iso(486)}, 0, true, 1009, ""},
      {"exclusive immediate read only", {iso(486), access(549)}, 1, true, 0,
       "-164 access mode is not read write 0B005"},
      {"read varying read write", {iso(823), access(822)}, 1, false, 0, "-164 access mode is not read only 0B005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakeReset();
    fakeSetLoading(c.loading);
    x_dbdesc[0].dblock = 0;
    user_.trncor = kOpenTran;
    user_.lIsoLevel = 1001;
    env_.sysman = c.sysman;
    EXPECT_EQ(run(c.clauses), c.refusal);
    if (*c.refusal) {
      untouched();
      continue;
    }
    // The open transaction was rolled back before the new one started.
    const std::vector<std::string> names = fakeCallNames();
    std::vector<std::string> tran;
    for (const std::string& n : names)
      if (n == "rel_rollback" || n == "rel_create_tran") tran.push_back(n);
    EXPECT_EQ(tran, (std::vector<std::string>{"rel_rollback", "rel_create_tran"}));
    EXPECT_EQ(user_.lIsoLevel, c.code);
    EXPECT_NE(user_.trncor, kOpenTran);
  }
  EXPECT_EQ(ddlIsolationCode(486, 0), 1001);
  EXPECT_EQ(ddlIsolationCode(486, 549), 0);
  EXPECT_EQ(ddlIsolationCode(823, 822), 0);
  EXPECT_EQ(ddlIsolationCode(777, 0), 0);
}

TEST_F(SetIso, TheRollbackFlushesTheDictionaryCache) {
  CACHEID cache = caCreate(&env_, 1 << 20, 64 << 10, 16 << 10, 0, false);
  env_.pDDCache = cache;
  const int64_t key = 42;
  int64_t st = 0;
  void* o = caNew(&env_, cache, 16, 0, sizeof key, &key, 0, &st, 1);
  memcpy(o, &key, sizeof key);
  caValidate(&env_, o, 0);
  caUnpin(&env_, o, false);
  ASSERT_NE(caLookup(&env_, cache, sizeof key, &key, 0, caNOPIN), nullptr);
  // A refusal keeps the cache.
  EXPECT_EQ(run({iso(823), access(822)}), "-164 access mode is not read only 0B005");
  EXPECT_NE(caLookup(&env_, cache, sizeof key, &key, 0, caNOPIN), nullptr);
  EXPECT_EQ(run({iso(818)}), "");
  EXPECT_EQ(caLookup(&env_, cache, sizeof key, &key, 0, caNOPIN), nullptr);
  env_.pDDCache = nullptr;
  caDestroy(&env_, cache);
}

TEST_F(SetIso, NoOpenTransactionStartsWithoutRollback) {
  user_.trncor = 0;
  EXPECT_EQ(run({iso(818)}), "");
  EXPECT_EQ(countOf("rel_rollback"), 0u);
  EXPECT_EQ(countOf("rel_create_tran"), 1u);
  EXPECT_EQ(user_.lIsoLevel, 1007);
}

TEST_F(SetIso, SizeTimeoutAndDuplicates) {
  struct Case {
    const char* what;
    std::vector<Clause> clauses;
    const char* refusal;
  };
  const Case refused[] = {
      {"size 33", {size(33)}, "-267 invalid diagnostic size 0B003"},
      {"size 0", {size(0)}, "-267 invalid diagnostic size 0B003"},
      {"size not smallint", {size(5, integerT)}, "-267 invalid diagnostic size 0B003"},
      // A bad size is refused at once, before the duplicates are counted.
      {"size 33 and two levels", {iso(818), iso(819), size(33)}, "-267 invalid diagnostic size 0B003"},
      {"two levels", {iso(818), iso(819)}, "-284 duplicate clauses 0B002"},
      {"two access modes", {access(549), access(822)}, "-284 duplicate clauses 0B002"},
      {"two sizes", {size(3), size(4)}, "-284 duplicate clauses 0B002"},
      {"two time-outs", {timeout(3), timeout(4)}, "-284 duplicate clauses 0B002"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    fakeReset();
    user_.lDuration = 0;
    EXPECT_EQ(run(c.clauses), c.refusal);
    untouched();
    EXPECT_EQ(user_.lDuration, 0);
  }

  fakeReset();
  diagHeader* before = user_.pstDiag;
  EXPECT_EQ(run({size(32)}), "");
  untouched();
  ASSERT_NE(user_.pstDiag, before);
  int n = 0;
  for (diagCond* c = user_.pstDiag->pstFirstCond; c; c = c->pstNext) n++;
  EXPECT_EQ(n, 32);
  EXPECT_STREQ(user_.pstDiag->acCommandFunction, "START_TRANSACTION");
  EXPECT_EQ(standinLastDiagKind(), 2509);

  EXPECT_EQ(run({timeout(30)}), "");
  untouched();
  EXPECT_EQ(user_.lDuration, 30);
  // A time-out of another type is ignored.
  EXPECT_EQ(run({timeout(40, integerT)}), "");
  EXPECT_EQ(user_.lDuration, 30);
  // With a level the time-out is set and the transaction started.
  EXPECT_EQ(run({timeout(12), iso(818)}), "");
  EXPECT_EQ(user_.lDuration, 12);
  EXPECT_EQ(user_.lIsoLevel, 1007);
}

TEST_F(SetIso, ExclusiveLevelsNeedDba) {
  EXPECT_EQ(run({iso(830)}), "-91 user is not dba 42400");
  untouched();
  EXPECT_EQ(run({iso(486)}), "-91 user is not dba 42400");
  untouched();
  EXPECT_EQ(x_dbdesc[0].dblock, 0);
  // A session already exclusive may.
  user_.exclusive = 1;
  EXPECT_EQ(run({iso(830)}), "");
  EXPECT_EQ(user_.lIsoLevel, 1002);
  EXPECT_EQ(x_dbdesc[0].dblock, env_.curusr + 1);
  user_.exclusive = 0;
  x_dbdesc[0].dblock = 0;
  // So may anyone while a load runs.
  fakeReset();
  fakeSetLoading(true);
  EXPECT_EQ(run({iso(830)}), "");
  EXPECT_EQ(countOf("rel_create_tran"), 1u);
}

TEST_F(SetIso, ExclusiveImmediateOutsideALoadAsksTheEngineThread) {
  env_.sysman = 1;
  EXPECT_EQ(run({iso(486), access(822)}), "");
  EXPECT_EQ(qv_.iCommand, 32);
  EXPECT_EQ(qv_.iInteger1, 4);
  untouched();
  EXPECT_EQ(x_dbdesc[0].dblock, 0);
  EXPECT_EQ(countOf("xStopBggc"), 0u);
}

TEST_F(SetIso, ExclusiveUse) {
  env_.sysman = 1;
  // A second session has the database open.
  x_dbdesc[0].opennum = 2;
  EXPECT_EQ(run({iso(830)}), "-382 exclusive use not possible 0B001");
  untouched();
  EXPECT_EQ(x_dbdesc[0].dblock, 0);
  EXPECT_EQ(x_DbDescMutex.iSemCtr, 0);
  EXPECT_EQ(countOf("xStopBggc"), 0u);

  // Alone.
  x_dbdesc[0].opennum = 1;
  EXPECT_EQ(run({iso(830)}), "");
  EXPECT_EQ(x_dbdesc[0].dblock, env_.curusr + 1);
  EXPECT_EQ(countOf("xStopBggc"), 1u);
  EXPECT_EQ(user_.lIsoLevel, 1002);
  // Taking it twice is one take, even with another open meanwhile.
  x_dbdesc[0].opennum = 2;
  EXPECT_EQ(run({iso(830), access(549)}), "");
  EXPECT_EQ(countOf("xStopBggc"), 1u);
  EXPECT_EQ(user_.lIsoLevel, 1003);
  x_dbdesc[0].opennum = 1;

  // READ COMMITTED gives it back before the new transaction starts.
  fakeReset();
  EXPECT_EQ(run({iso(818)}), "");
  EXPECT_EQ(x_dbdesc[0].dblock, 0);
  EXPECT_EQ(countOf("xCheckRestartBggc"), 1u);
  EXPECT_EQ(user_.lIsoLevel, 1007);

  // A session that does not hold it changes nothing.
  x_dbdesc[0].dblock = env_.curusr + 9;
  user_.lIsoLevel = 1004;
  fakeReset();
  ddlRelExclusiveUse(&env_);
  EXPECT_EQ(x_dbdesc[0].dblock, env_.curusr + 9);
  EXPECT_EQ(user_.lIsoLevel, 1004);
  EXPECT_EQ(countOf("xCheckRestartBggc"), 0u);
  // Nor may it take it from the holder.
  x_dbdesc[0].opennum = 2;
  EXPECT_EQ(run({iso(830)}), "-382 exclusive use not possible 0B001");
  EXPECT_EQ(x_dbdesc[0].dblock, env_.curusr + 9);
}

TEST_F(SetIso, ALoaderSessionNeverTakesIt) {
  user_.sLoadFlag = 90;
  ddlGetExclusiveUse(&env_);
  EXPECT_EQ(x_dbdesc[0].dblock, 0);
  EXPECT_EQ(countOf("xStopBggc"), 0u);
}

// One session takes and gives back exclusive use while another, holding
// nothing, ends transactions (each end gives back what it does not hold).
TEST_F(SetIso, HolderAndOtherSessionOnTwoThreads) {
  constexpr int kRounds = 2000;
  userctrl holder{}, other{};
  other.lIsoLevel = 1007;
  std::atomic<bool> sawOwn{false};
  std::thread a([&] {
    ThreadRequest r(3);
    r.env.xactive = &holder;
    r.env.curdb = 0;
    for (int i = 0; i < kRounds; i++) {
      ddlGetExclusiveUse(&r.env);
      ddlRelExclusiveUse(&r.env);
    }
  });
  std::thread b([&] {
    ThreadRequest r(4);
    r.env.xactive = &other;
    r.env.curdb = 0;
    for (int i = 0; i < kRounds; i++) {
      ddlRelExclusiveUse(&r.env);
      if (dbLockOf(x_dbdesc[0]).load(std::memory_order_relaxed) == 5) sawOwn = true;
    }
  });
  a.join();
  b.join();
  EXPECT_FALSE(sawOwn);
  EXPECT_EQ(other.lIsoLevel, 1007);
  EXPECT_EQ(holder.lIsoLevel, 1001);
  EXPECT_EQ(x_dbdesc[0].dblock, 0);
  EXPECT_EQ(countOf("xStopBggc"), static_cast<size_t>(kRounds));
}

}  // namespace
