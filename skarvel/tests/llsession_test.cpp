// Sessions, queries and statements as records: no engine, the router's
// clock replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"

namespace {

class RouterRecords : public testing::Test {
 protected:
  static inline time_t now_ = 0;
  static int64_t fakeNow() { return static_cast<int64_t>(now_) * 1000; }
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    cvt->Object2GarbageDelay = 900;
    cvt->SessionObjectsMaxSize = 0;
    now_ = 1700000000;
    SkarSetClock(fakeNow, nullptr);
  }
  void TearDown() override {
    SkarSetClock(nullptr, nullptr);
    CvtFree();
  }
  // An executor record without an engine connection.
  static ExecTx* idleExec() {
    auto* ex = static_cast<ExecTx*>(std::calloc(1, sizeof(ExecTx)));
    ex->Sock.Socket = -1;
    ex->svrid = -1;
    ex->UsageCount = 1;
    return ex;
  }
};

TEST_F(RouterRecords, ClientQueryIdsRunFrom1To9999AndSkipOpenOnes) {
  Sess* s = SessGetNew(nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->SessionId + 1, SessGetNextSessionId());
  Query* first = SessGetNewQuery(s);
  EXPECT_EQ(first->ClientQueryId, 1);
  Query* second = SessGetNewQuery(s);
  EXPECT_EQ(second->ClientQueryId, 2);
  QueryEndQuery(second);
  s->NextClientQueryId = 9998;
  EXPECT_EQ(SessGetNewQuery(s)->ClientQueryId, 9999);
  // The 10,000th wraps: 1 is still open, so 2 (ended) comes next.
  Query* wrapped = SessGetNewQuery(s);
  EXPECT_EQ(wrapped->ClientQueryId, 2);
  EXPECT_EQ(SessGetQuery(s, 2), wrapped);
  EXPECT_EQ(SessGetQuery(s, 7), nullptr);
  EXPECT_EQ(s->pNewestQuery, wrapped);
  EXPECT_EQ(s->pOldestQuery, first);
  SessEndSess(s);
  EXPECT_EQ(s->pOpenQueries, nullptr);
  EXPECT_FALSE(first->IsOpen);
}

TEST_F(RouterRecords, FakedStatementsShowWorkAndEndOnlyWithTheirOutcome) {
  Sess* s = SessGetNew(nullptr);
  ASSERT_EQ(SessFakeStatement(s, SQL_LOGIN, -1, "--Setting Status", ""), 0);
  Query* faked = s->pFakedStatement;
  ASSERT_NE(faked, nullptr);
  ASSERT_NE(faked->pSt, nullptr);
  EXPECT_STREQ(faked->pSt->SqlStr, "--Setting Status ");
  EXPECT_EQ(faked->pSt->Status, ST_FAKED);
  EXPECT_EQ(faked->pSt->ReqRec.SvrId, -1);
  testing::internal::CaptureStderr();
  SessFakeStatement(s, SQL_GET_STATUS, -1, "--Getting Status(V3)", "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Assert(SessFakeStatement(pSess->pFakedStatement != NULL ))"), std::string::npos) << err;
  EXPECT_EQ(s->pFakedStatement, faked);  // the query is reused
  St* latest = faked->pSt;
  EXPECT_STREQ(latest->SqlStr, "--Getting Status(V3) ");

  QueryEndQuery(faked);  // a faked query is not ended that way
  EXPECT_TRUE(faked->IsOpen);
  QueryEndQueryEx(faked, -12004, strdup(kRouterErrors[4].text));
  EXPECT_FALSE(faked->IsOpen);
  EXPECT_EQ(latest->Status, ST_ROUTER_ERROR);
  EXPECT_EQ(latest->SqlErrorCode, -12004);
  EXPECT_STREQ(latest->SqlError, kRouterErrors[4].text);
  s->pFakedStatement = nullptr;

  // A faked statement on an engine server takes the slot's class.
  cvt->Svrlst[3].ClassId = 2;
  SessFakeStatement(s, SQL_LOGIN, 3, "--Verify authorization (u) SQL Client Host h(127.0.0.1:1)", "");
  EXPECT_EQ(s->pFakedStatement->pSt->ReqRec.ClassID, 2);
  EXPECT_EQ(s->pFakedStatement->pSt->Status, ST_RUNNING);
  MsgCon* ok = MsgConNew(3, 0);
  MsgCreateServerRetOk(ok, nullptr, nullptr);
  SessEndFakeStatement(s, ok, nullptr);
  MsgConFreeThis(ok);
  EXPECT_EQ(s->pFakedStatement, nullptr);
  SessEndSess(s);
}

TEST_F(RouterRecords, ClosingAStatementTakesItsTimesOnce) {
  Sess* s = SessGetNew(nullptr);
  Query* q = SessGetNewQuery(s);
  St* st = StGetNew(q);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->Status, ST_DIRECT);
  EXPECT_EQ(s->MemSize, static_cast<int>(sizeof(St)));
  ExecTx* ex = idleExec();
  ex->svrid = -1;
  ex->EarlierConnectSec = 1;
  ex->EarlierSetupSec = 2;
  ex->EarlierExecSec = 3;
  ex->ConnectSec = 4;
  ex->SetupSec = 5;
  ex->ExecSec = 6;
  ex->NbBigger = 2;
  st->pExecTx = ex;
  StCollectExecStats(st, 0);
  EXPECT_EQ(st->ReqRec.TimeWait, 5u);
  EXPECT_EQ(st->ReqRec.TimeExec, 16u);
  EXPECT_EQ(st->ReqRec.ReqWait, 4);
  EXPECT_EQ(st->ReqRec.ReqExec, 11);
  EXPECT_EQ(st->ReqRec.NbReschedul, 2);

  st->InCommit = 1;
  StCloseStatement(st, ST_FINISHED);
  EXPECT_TRUE(st->IsOpen);  // a commit in progress blocks the close
  st->InCommit = 0;
  st->ReqRec.SvrId = -1;
  now_ += 7;
  StCloseStatement(st, ST_FINISHED);  // the executor goes back to the session
  EXPECT_FALSE(st->IsOpen);
  EXPECT_EQ(st->Status, ST_FINISHED);
  EXPECT_EQ(st->pExecTx, nullptr);
  EXPECT_EQ(st->ReqRec.ReqExec, 7);  // no server: from start to end
  EXPECT_EQ(st->ReqRec.TimeExec, 7u);
  EXPECT_EQ(st->ReqRec.ClassID, -1);
  now_ += 5;
  StCloseStatement(st, ST_ROUTER_ERROR);  // closing twice changes nothing
  EXPECT_EQ(st->Status, ST_FINISHED);
  EXPECT_EQ(st->EndTime, now_ - 5);

  // A prepared statement: closed for a new execution it is stored as 5.
  Query* p = SessGetNewQuery(s);
  p->pPrepareMsg = MsgConNew(3, 0);
  St* prepared = StGetNew(p);
  EXPECT_EQ(prepared->Status, ST_PREPARED);
  StCloseStatement(prepared, ST_CLOSE_FOR_EXEC);
  EXPECT_EQ(prepared->Status, ST_FINISHED);
  SessEndSess(s);
}

TEST_F(RouterRecords, TheCleanerFreesEndedRecordsAfterTheDelay) {
  Sess* ended = SessGetNew(nullptr);
  Sess* bound = SessGetNew(nullptr);
  Sess* open = SessGetNew(nullptr);
  for (Sess* s : {ended, bound, open}) {
    Query* q = SessGetNewQuery(s);
    StGetNew(q);
  }
  cvt->Svrlst[4].Generation = 12;
  bound->BoundServerId = 4;
  bound->BoundServerGeneration = 12;
  SessEndSess(ended);
  SessEndSess(bound);
  const int sessions = SessListCount(), queries = QueryListCount(), statements = StListCount();
  now_ += 899;
  SessCleaner();
  QueryCleaner();
  StCleaner();
  EXPECT_EQ(SessListCount(), sessions);
  now_ += 2;  // 901 s after the end
  SessCleaner();
  QueryCleaner();
  StCleaner();
  EXPECT_EQ(SessListCount(), sessions - 1);  // the bound one stays while its slot's generation holds
  EXPECT_EQ(QueryListCount(), queries - 1);
  EXPECT_EQ(StListCount(), statements - 1);
  ++cvt->Svrlst[4].Generation;  // the engine was replaced
  SessCleaner();
  EXPECT_EQ(SessListCount(), sessions - 2);
  SessEndSess(open);
}

TEST_F(RouterRecords, ASessionOverItsMemoryCapLosesUnusedMiddleQueries) {
  Sess* s = SessGetNew(nullptr);
  Query* q[6];
  for (Query*& one : q) {
    one = SessGetNewQuery(s);
    StGetNew(one);
    QueryEndQuery(one);  // ended: no use left
  }
  QueryUseQuery(q[2], 0);  // kept by a list
  cvt->SessionObjectsMaxSize = 1;  // every query over the cap
  SessCleaner();
  // The oldest, the newest and the used one stay linked.
  std::string chain;
  for (Query* x = s->pOldestQuery; x; x = x->pNewer) chain += std::to_string(x->ClientQueryId) + " ";
  EXPECT_EQ(chain, "1 3 6 ");
  for (int i : {1, 3, 4}) EXPECT_TRUE(q[i]->MarkedForFree) << i;
  for (int i : {0, 2, 5}) EXPECT_FALSE(q[i]->MarkedForFree) << i;
  QueryFreeQuery(q[2], 0);
  SessEndSess(s);
}

}  // namespace
