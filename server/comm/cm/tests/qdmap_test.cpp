// Query-descriptor mapping between a connection's client descriptors and the
// server-wide ones: through the pool with the scripted dispatch, and on the
// mapping calls directly for the map's limit.
#include <vector>

#include "server/comm/cm/testing/pooltesting.h"

namespace qdmap_test {
namespace {

using cmtest::Alloc;
using cmtest::DispatchCall;
using cmtest::Lines;
using cmtest::Request;
using cmtest::ScriptedDispatch;

constexpr int64_t kReceipt = 0x4242;

class QdMap : public cmtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    StartPool(1);
    slot = LoggedInSlot(kReceipt);
    // Prepare answers the engine descriptor in its long argument; fetch and
    // end answer -16 for a request without a query, as the dispatch does.
    ScriptedDispatch::set(25, [](ThreadInfo* t) {
      t->pstQueryValues->iRealQueryId = static_cast<int32_t>(t->pstQueryValues->lLong1);
      return t->pstQueryValues->lLong1;
    });
    for (int32_t cmd : {1, 4})
      ScriptedDispatch::set(cmd, [](ThreadInfo* t) { return t->pstQueryValues->iRealQueryId == CM_NO_QUERY ? -16 : 0; });
  }
  QueryValues run(int32_t cmd, int32_t qd, int64_t lLong1 = 0) {
    QueryValues q = Request(cmd, kReceipt, qd);
    q.lLong1 = lLong1;
    GiveToEngineThread(&q, slot);
    return q;
  }
  int32_t seen() { return ScriptedDispatch::calls().back().iRealQueryId; }
  CmUser* slot = nullptr;
};

TEST_F(QdMap, NewDescriptorsTakeTheLowestFreeIndexAndEndFreesIt) {
  QueryValues a = run(25, CM_NO_QUERY, 17);
  EXPECT_EQ(a.iReturnCode, 0);
  EXPECT_EQ(a.iQueryId, 0);
  EXPECT_EQ(a.iRealQueryId, 0);
  QueryValues b = run(25, CM_NO_QUERY, 23);
  EXPECT_EQ(b.iReturnCode, 1);
  EXPECT_EQ(b.iQueryId, 1);

  QueryValues f = run(4, 1);
  EXPECT_EQ(seen(), 23);
  EXPECT_EQ(f.iReturnCode, 0);
  EXPECT_EQ(f.iQueryId, 1);
  EXPECT_EQ(f.iRealQueryId, 1);
  EXPECT_TRUE(Lines::has({"Mapped from QD 1 to QD 23."}));

  QueryValues e = run(1, 0);
  EXPECT_EQ(seen(), 17);
  EXPECT_EQ(e.iReturnCode, 0);
  EXPECT_EQ(slot->pastQdMap[0].bOccupied, 0);
  EXPECT_EQ(slot->pastQdMap[1].bOccupied, 1);

  QueryValues c = run(25, CM_NO_QUERY, 31);
  EXPECT_EQ(c.iReturnCode, 0);
  EXPECT_EQ(slot->pastQdMap[0].iEngineQd, 31);
  // A fetch on the freed entry fails as the dispatch fails it, and maps nothing.
  run(1, 0);
  QueryValues g = run(4, 0);
  EXPECT_EQ(seen(), CM_NO_QUERY);
  EXPECT_EQ(g.iReturnCode, -16);
  EXPECT_EQ(slot->pastQdMap[0].bOccupied, 0);
}

TEST_F(QdMap, UnmappedClientDescriptorNeverReachesAnotherQuery) {
  // Client 0 holds engine descriptor 5; client 5 is free in the 10-entry map.
  run(25, CM_NO_QUERY, 5);
  ASSERT_EQ(slot->usNumQdMaps, 10);
  ASSERT_EQ(slot->pastQdMap[0].iEngineQd, 5);
  struct Case {
    int32_t qd;
    int32_t seen;
    bool traced;
  } cases[] = {
      {5, CM_NO_QUERY, true},     // a free entry
      {9, CM_NO_QUERY, true},     // the last entry, free
      {10, CM_NO_QUERY, true},    // beyond the map
      {9999, CM_NO_QUERY, true},  // the last descriptor value
      {CM_NO_QUERY, CM_NO_QUERY, false},
      {-1, -1, false},
      {0, 5, false},
  };
  for (const Case& c : cases) {
    Lines::clear();
    QueryValues q = run(4, c.qd);
    EXPECT_EQ(seen(), c.seen) << c.qd;
    EXPECT_EQ(Lines::has({"Invalid QD passed."}), c.traced) << c.qd;
    EXPECT_EQ(q.iReturnCode, c.seen == CM_NO_QUERY ? -16 : 0) << c.qd;
  }
  // Only entry 0 is occupied still.
  for (int64_t i = 0; i < slot->usNumQdMaps; ++i) EXPECT_EQ(slot->pastQdMap[i].bOccupied, i == 0) << i;
}

TEST_F(QdMap, RequestsWithoutAQueryAreNeverMapped) {
  // Commands answering no descriptor, or a completion code, leave the map alone.
  ScriptedDispatch::set(23, [](ThreadInfo* t) { return t->pstQueryValues->lLong1; });
  for (int64_t rc : {0, 10040}) {
    QueryValues q = run(23, CM_NO_QUERY, rc);
    EXPECT_EQ(seen(), CM_NO_QUERY);
    EXPECT_EQ(q.iRealQueryId, CM_NO_QUERY);
    EXPECT_EQ(q.iReturnCode, rc);
  }
  // A new engine descriptor with a negative result maps nothing.
  ScriptedDispatch::set(25, [](ThreadInfo* t) {
    t->pstQueryValues->iRealQueryId = 8;
    return -30;
  });
  QueryValues q = run(25, CM_NO_QUERY);
  EXPECT_EQ(q.iReturnCode, -30);
  for (int64_t i = 0; i < slot->usNumQdMaps; ++i) EXPECT_EQ(slot->pastQdMap[i].bOccupied, 0);
}

TEST_F(QdMap, ReleaseAndEndUserResetTheSlot) {
  for (int32_t cmd : {9, 10}) {
    ScriptedDispatch::set(cmd, [](ThreadInfo*) { return 0; });
    for (int k = 0; k < 25; ++k) run(25, CM_NO_QUERY, k);
    ASSERT_EQ(slot->usNumQdMaps, 30);
    {
      CmUserGuard g(slot);
      slot->lTotalFetches = 4;
      slot->lTotalApiCalls = 9;
      slot->lTimeQueryStart = 100;
      slot->GovernorKillCode = 2;
    }
    QueryValues q = run(cmd, CM_NO_QUERY, kReceipt);
    EXPECT_EQ(q.iReturnCode, 0);
    CmUserGuard g(slot);
    EXPECT_EQ(slot->usNumQdMaps, 10) << cmd;
    for (int64_t i = 0; i < 10; ++i) EXPECT_EQ(slot->pastQdMap[i].bOccupied, 0);
    EXPECT_EQ(slot->lTotalFetches, 0);
    EXPECT_EQ(slot->lTotalApiCalls, 0);
    EXPECT_EQ(slot->lTimeQueryStart, 0);
    EXPECT_EQ(slot->GovernorKillCode, 0);
    EXPECT_STREQ(slot->acPriority, "");
  }
}

TEST_F(QdMap, TheMapStopsAt9990DescriptorsAndOnMemoryFailure) {
  // Straight on the mapping calls: 9991 prepares through the pool would only be slower.
  ThreadInfo t;
  auto prepare = [&](int32_t engineQd) {
    QueryValues q = Request(25, kReceipt);
    t.pstQueryValues = &q;
    CmMapEngineQds(&t, slot);
    q.iRealQueryId = engineQd;
    q.iReturnCode = engineQd;
    int64_t rc = CmMapClientQds(&t, slot);
    return std::pair<int64_t, QueryValues>(rc, q);
  };
  for (int32_t k = 0; k < 9990; ++k) {
    auto [rc, q] = prepare(k);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(q.iReturnCode, k);
  }
  EXPECT_EQ(slot->usNumQdMaps, 9990);
  Lines::clear();
  auto [rc, q] = prepare(9990);
  EXPECT_EQ(rc, CM_RC_TOO_MANY_QDS);
  EXPECT_STREQ(q.stApiCA.acHardError, "WDB Communication Manager out of memory.");
  EXPECT_TRUE(Lines::has({"MapClientQds", "Increase Qd Maps: Memory failure."}));
  EXPECT_EQ(slot->usNumQdMaps, 9990);

  // The engine loop puts the failure into the return code.
  ZeroCmUser(slot);
  for (int32_t k = 0; k < 10; ++k) ASSERT_EQ(prepare(100 + k).first, 0);
  Alloc::arm();
  Alloc::failAll = true;
  QueryValues r = run(25, CM_NO_QUERY, 200);
  Alloc::failAll = false;
  EXPECT_EQ(r.iReturnCode, CM_RC_MEMORY);
  EXPECT_STREQ(r.stApiCA.acHardError, "WDB Communication Manager out of memory.");
  EXPECT_EQ(slot->usNumQdMaps, 10);
}

}  // namespace
}  // namespace qdmap_test
