// Test helpers of the engine thread pool: a fixture with the pool's events,
// the scripted dispatch reset and the pool ended the way the server's
// shutdown ends it; requests and slots for the hand-off.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/cmtesting.h"
#include "server/comm/cm/testing/scripted_dispatch.h"

namespace cmtest {

// What the server's shutdown does: every engine thread woken in shutdown
// mode and waited for, then the pool freed.
inline void StopEnginePool() { CmEndEngineThreads(); }

// A fresh request: no query (10000), return code -363, structure version 4.
inline QueryValues Request(int32_t iCommand, int64_t lReceipt = 0, int32_t qd = CM_NO_QUERY) {
  QueryValues q;
  std::memset(&q, 0, sizeof q);
  q.iStructVersion = 4;
  q.iCommand = iCommand;
  q.iQueryId = q.iRealQueryId = qd;
  q.iReturnCode = -363;
  q.stApiCA.receipt = lReceipt;
  return q;
}

// The table, the pool's events and a clean scripted dispatch; the pool is
// started by the test (StartPool) and ended at tear-down.
class PoolTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    CmResetEnginePoolForTest();
    ScriptedDispatch::reset();
    ASSERT_EQ(WdbEventCreate(&x_hEventEngineThreadStarted, nullptr, false), COSI_OK);
    ASSERT_EQ(WdbEventCreate(&x_hEventEngineThreadFree, nullptr, false), COSI_OK);
  }
  void TearDown() override {
    StopEnginePool();
    CmResetEnginePoolForTest();
    ScriptedDispatch::reset();
    TableTest::TearDown();
  }
  static void StartPool(int64_t limit) {
    x_lLimitEngineThreadsTo = limit;
    ASSERT_EQ(CreateEngineThreads(), 1);
  }
  // An occupied slot logged in with this receipt.
  static CmUser* LoggedInSlot(int64_t lReceipt, const char* user = "ALICE") {
    CmUser* u = nullptr;
    EXPECT_GE(AssignFreeCmListEntry(&u), 0);
    mpasswd pw{};
    pw.username = const_cast<char*>(user);
    pw.receipt = lReceipt;
    pw.protocol = CM_PROTOCOL_TCP;
    CmRegisterUser(u, &pw, "");
    return u;
  }
};

}  // namespace cmtest
