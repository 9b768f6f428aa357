// Session executors and transactions in this process: the choice and
// commit tables over a hand-filled control table, then real engines for
// the relayed login, the commit on the update engine, the move to a bigger
// engine and exclusive access.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/loginrelay.h"
#include "skarvel/msgcodec.h"
#include "skarvel/msgcon.h"
#include "skarvel/procstart.h"
#include "skarvel/tests/harness/engine_table.h"

namespace {

// A request packet for `msg`: the command, Integer1 and the text.
void request(MsgCon* msg, int command, int integer1, const char* sql, int queryId = 10000) {
  QueryValues qv{};
  qv.iStructVersion = 4;
  qv.iQueryId = qv.iRealQueryId = queryId;
  qv.iCommand = command;
  qv.iInteger1 = integer1;
  qv.iReturnCode = -10201;
  if (sql) {
    qv.pcString1 = const_cast<char*>(sql);
    qv.byControlString1 = CTL_SEND_PTR_DATA | CTL_SEND_NON_PTR;
  }
  int size = 0;
  ASSERT_EQ(MsgPacketSize(&qv, &size, 0, 3), 0);
  auto* packet = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  MsgPackQv(packet, size, &qv, 0, 0, 3);
  MsgConClear(msg);
  MsgConSetClientMsg(msg, packet, size, 0);
}

struct Msg {
  MsgCon* m = MsgConNew(3, 0);
  ~Msg() { MsgConFreeThis(m); }
};

// A client connection record with DBA's credentials (no thread serves it).
struct Client {
  int pair[2] = {-1, -1};
  Con* con = nullptr;
  Sess* sess = nullptr;
  Client() {
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    con = ConGetNew(pair[0]);
    con->ClientComVersion = 3;
    con->User = strdup("DBA");
    con->Passwd = strdup("");
    con->PasswdLen = kLoginBlock;
    sess = SessGetNew(con);
    con->pSess = sess;
  }
  ~Client() {
    if (sess && sess->IsOpen) SessEndSess(sess);
    ConDiscard(con);
    close(pair[1]);
  }
  int login(MsgCon* msg) {
    static const char blocks[kLoginBlock] = {};
    MsgConClear(msg);
    MsgCreateClientApiLogin(msg, 0, "DBA", blocks, kLoginBlock, "corvane", nullptr, "skarvel-test");
    return SessProcessMsg(sess, msg);
  }
};

class SessionChoice : public testing::Test {
 protected:
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    cvt->Status = STATUS_NORMAL;
    cvt->NbClass = 2;
    cvt->Nodelst[0].NodeId = 0;
    cvt->Nodelst[0].NodeState = NODE_CONNECT;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
  }
  void TearDown() override {
    client_.reset();
    CvtFree();
    close(fds_[0]);
    close(fds_[1]);
  }
  // An executor of the session on no slot, its socket open.
  ExecTx* held(int txType, int uses) {
    auto* ex = static_cast<ExecTx*>(std::calloc(1, sizeof(ExecTx)));
    ex->Sock.Socket = dup(fds_[0]);
    ex->svrid = -1;
    ex->TxType = txType;
    ex->UsageCount = uses;
    return ex;
  }
  int fds_[2];
  std::unique_ptr<Client> client_;
};

TEST_F(SessionChoice, ReuseRefusalsAndNewConnectionsByKind) {
  struct Case {
    const char* what;
    int runMode;
    int held;      // the session's executor kind, -1 none
    int reason;    // its fail reason
    bool closed;   // the engine closed it
    int request;
    int expect;    // 0 reused, 1 none (a new one is wanted: no engine runs), router error n + 100 of a refusal
  };
  const Case cases[] = {
      {"a read-only manager refuses an update", RUNMODE_READONLY, -1, 0, false, TX_UPDATE, 100},
      {"and a load", RUNMODE_READONLY, -1, 0, false, TX_LOAD, 100},
      {"private update without non-persistent changes refuses a load", RUNMODE_PRIVATEUPDATE, -1, 0, false, TX_LOAD, 103},
      {"a query executor serves a query", RUNMODE_READONLY, TX_QUERY, 0, false, TX_QUERY, 0},
      {"and a session command", RUNMODE_READONLY, TX_QUERY, 0, false, TX_SESSION, 0},
      {"but not an update", RUNMODE_PRIVATEUPDATE, TX_QUERY, 0, false, TX_UPDATE, 1},
      {"an update executor serves everything", RUNMODE_PRIVATEUPDATE, TX_UPDATE, 0, false, TX_QUERY, 0},
      {"taken for exclusive mode, it is still used", RUNMODE_READONLY, TX_QUERY, FAIL_EXCLUSIVE, false, TX_QUERY, 0},
      {"a lost engine's is not", RUNMODE_READONLY, TX_QUERY, FAIL_ENDED, false, TX_QUERY, 1},
      {"nor one the engine closed", RUNMODE_READONLY, TX_QUERY, 0, true, TX_QUERY, 1},
      {"a session command executor serves only session commands", RUNMODE_READONLY, TX_SESSION, 0, false, TX_QUERY, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cvt->RunMode = c.runMode;
    client_ = std::make_unique<Client>();
    Sess* s = client_->sess;
    ExecTx* ex = nullptr;
    if (c.held >= 0) {
      ex = held(c.held, 1);
      ex->FailReason = c.reason;
      if (c.closed) {
        close(ex->Sock.Socket);
        ex->Sock.Socket = -1;
      }
      s->pExecTx = ex;
    }
    ExecTx* got = SessGetExecutor(s, c.request);
    if (c.expect == 0) {
      EXPECT_EQ(got, ex);
      EXPECT_EQ(ex->UsageCount, 2);
      ExecutorFreeTx(ex);
    } else if (c.expect == 1) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_TRUE(SessIsRefusal(got));
      Msg msg;
      request(msg.m, 23, 0, "INSERT INTO T VALUES (1)");
      EXPECT_EQ(SessReplyRefusal(s, &got, msg.m), 1);
      EXPECT_EQ(msg.m->ServerReturnCode, -12000 - (c.expect - 100));
      EXPECT_EQ(ExecutorFreeTx(got), nullptr);  // a marker is never released
    }
    EXPECT_EQ(s->InGetExec, 0);
    while (s->pExecTx) s->pExecTx = ExecutorFreeTx(s->pExecTx);
    client_.reset();
  }
}

TEST_F(SessionChoice, CommitRules) {
  struct Case {
    const char* what;
    int runMode;
    int updateEngine;  // slot of the update engine, -1 none
    int held;          // executor kind, -1 none
    int rc;
  };
  const Case cases[] = {
      {"nothing to commit", RUNMODE_READONLY, -1, -1, 10001},
      {"read only", RUNMODE_READONLY, -1, TX_QUERY, -12000},
      {"private update without non-persistent changes", RUNMODE_PRIVATEUPDATE, -1, TX_UPDATE, -12003},
      {"an update beside the update engine", RUNMODE_PUBLICUPDATE, 5, TX_UPDATE, -12027},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cvt->RunMode = c.runMode;
    cvt->CorvanedUpdateId = c.updateEngine;
    client_ = std::make_unique<Client>();
    Sess* s = client_->sess;
    if (c.held >= 0) s->pExecTx = held(c.held, c.held == TX_UPDATE ? 2 : 1);
    Msg msg;
    request(msg.m, 23, 0, "COMMIT");
    SessCommitWork(s, msg.m);
    EXPECT_EQ(msg.m->ServerReturnCode, c.rc);
    EXPECT_EQ(s->pExecTx, nullptr);  // every use released
    client_.reset();
  }
}

// Real engines of one section in this process.
class SessionEngines : public testing::Test {
 protected:
  void start(const std::string& mainLines, const std::string& classes) {
    table_ = std::make_unique<skh::EngineTable>(site_, "DATABASENAME=corvane\n" + mainLines, classes);
    ASSERT_TRUE(table_->ok());
    const int count = 1 + static_cast<int>(std::count(classes.begin(), classes.end(), ','));
    for (int n = 0; n < count; ++n) {
      table_->slot(n, e2e::FreeLoopbackPort(), n);
      cvt->Svrlst[n].RescheduleTimeOut = cvt->SubClasslst[n].RescheduleTimeOut;
      int inUse = 0;
      ASSERT_GT(doexec(n, &pids_[n], 0, &inUse), 0) << table_->trace();
      cvt->Svrlst[n].Svr_Status = cvt->Classlst[n].IsUpdateClass ? SVR_MASTER : SVR_IDLE;
      if (cvt->Classlst[n].IsUpdateClass) cvt->CorvanedUpdateId = n;
    }
    cvt->Version = cvt->Svrlst[0].Svr_Version.load();
  }
  void TearDown() override { table_.reset(); }
  int run(Sess* s, ExecTx** ex, MsgCon* msg, const char* sql, int command = 23) {
    request(msg, command, 0, sql);
    if (SessExecTx(s, ex, msg) <= 0) return -99999;
    return msg->ServerReturnCode;
  }
  skh::Site site_{skh::Engine::Real};
  std::unique_ptr<skh::EngineTable> table_;
  int pids_[4] = {};
};

TEST_F(SessionEngines, ALoginRelayedAndACommitOnTheUpdateEngine) {
  start("SKARRUNMODE=PublicUpdate", "Q,U");
  Client a;
  Msg msg;
  ASSERT_EQ(a.login(msg.m), 0) << table_->trace();
  ASSERT_GE(msg.m->ServerReturnCode, 0) << table_->trace();
  EXPECT_EQ(MsgConGetLong1(msg.m, 1), a.con->CancelKey);  // the client's receipt is the cancel key
  EXPECT_EQ(a.sess->Privilege, 2);
  ASSERT_NE(a.sess->pLoginMsg, nullptr);
  EXPECT_TRUE(skh::Has(table_->trace(), "--Verify authorization (DBA) SQL Client Host")) << table_->trace();

  ExecTx* ex = SessGetExecutor(a.sess, TX_UPDATE);
  ASSERT_NE(ex, nullptr);
  ASSERT_FALSE(SessIsRefusal(ex));
  EXPECT_EQ(ex->svrid, cvt->CorvanedUpdateId);
  EXPECT_EQ(ex->UsageCount, 2);  // one kept until the commit
  EXPECT_GE(run(a.sess, &ex, msg.m, "CREATE TABLE KEPT (K INTEGER)"), 0) << table_->trace();
  EXPECT_GE(run(a.sess, &ex, msg.m, "INSERT INTO KEPT VALUES (1)"), 0);
  ExecutorFreeTx(ex);  // the statement's use
  // A stopped slot of the node is marked for refresh by the new version.
  Svrlst& stopped = cvt->Svrlst[5];
  stopped.Svr_Id = 5;
  stopped.NodeId = 0;
  stopped.Svr_Status = SVR_STOP;
  const int before = cvt->Version;
  request(msg.m, 23, 0, "COMMIT");
  SessCommitWork(a.sess, msg.m);
  ASSERT_GE(msg.m->ServerReturnCode, 0);
  const int version = static_cast<int>(MsgConGetLong1(msg.m, 1));
  EXPECT_NE(version, before);
  EXPECT_EQ(cvt->Version, version);
  EXPECT_EQ(cvt->Svrlst[cvt->CorvanedUpdateId].Svr_Version, version);
  EXPECT_EQ(stopped.Svr_Status, SVR_REFRESH);
  EXPECT_EQ(stopped.Svr_Version, -1);
  EXPECT_EQ(cvt->Status, STATUS_REFRESH);
  EXPECT_EQ(a.sess->pExecTx, nullptr);
  stopped.Svr_Id = -1;
}

TEST_F(SessionEngines, ARefusalOf169MovesToAHeavierEngine) {
  start("", "Q,R");
  Client a;
  Msg msg;
  ASSERT_EQ(a.login(msg.m), 0);
  cvt->Svrlst[1].Svr_Status = SVR_BUSY;  // the free heavier engine would be chosen first
  ExecTx* ex = SessGetExecutor(a.sess, TX_QUERY);
  cvt->Svrlst[1].Svr_Status = SVR_IDLE;
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->ServerType, 0);
  // The engine refuses to prepare such a statement with -169, on both.
  EXPECT_EQ(run(a.sess, &ex, msg.m, "SET SCHEMA SYSTEM", 25), -169);
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->ServerType, 1);
  EXPECT_EQ(ex->NbBigger, 1);
  EXPECT_EQ(a.sess->pExecTx, ex);
  SessFreeExecutor(a.sess, ex);
}

// Exclusive access is a load's kind: on the update engine.
TEST_F(SessionEngines, ExclusiveAccessEndsTheOtherSessionsRequests) {
  start("SKARRUNMODE=PublicUpdate", "Q,U");
  Client a, b;
  Msg msg;
  ASSERT_EQ(a.login(msg.m), 0);
  ASSERT_EQ(b.login(msg.m), 0);
  ExecTx* held = SessGetExecutor(b.sess, TX_UPDATE);
  ASSERT_NE(held, nullptr);
  request(msg.m, 32, 3, nullptr);
  ASSERT_EQ(SessProcessMsg(a.sess, msg.m), 0) << table_->trace();
  EXPECT_EQ(held->FailReason, FAIL_EXCLUSIVE);
  ASSERT_NE(a.sess->pLoadExec, nullptr);
  EXPECT_EQ(a.sess->pLoadExec->FailReason, 0);
  request(msg.m, 19, 0, nullptr);
  ASSERT_EQ(SessProcessMsg(b.sess, msg.m), 0);
  EXPECT_EQ(msg.m->ServerReturnCode, -12015);
  EXPECT_EQ(b.sess->pExecTx, nullptr);  // every executor of the session released
}

}  // namespace

namespace {

// The query rows against a real engine: ids mapped both ways, direct
// commands that stay open or end, prepares and executions, ended queries.
TEST_F(SessionEngines, QueriesAndTheirIds) {
  start("SKARRUNMODE=PublicUpdate", "Q,U");
  Client a;
  Msg msg;
  ASSERT_EQ(a.login(msg.m), 0);
  Sess* s = a.sess;
  auto process = [&](int command, const char* sql, int clientId = 10000) {
    request(msg.m, command, 0, sql, clientId);
    return SessProcessMsg(s, msg.m);
  };
  ASSERT_EQ(process(23, "CREATE TABLE QT (K INTEGER NOT NULL)"), 0);
  ASSERT_EQ(process(23, "INSERT INTO QT VALUES (1)"), 0);
  ASSERT_GE(msg.m->ServerReturnCode, 0);
  Query* insert = s->pNewestQuery;
  EXPECT_EQ(insert->IsOpen, msg.m->ServerReturnCode <= 9999) << msg.m->ServerReturnCode;
  EXPECT_EQ(insert->pSt->Status, ST_FINISHED);
  EXPECT_EQ(insert->pSt->AffectedRows, 1u);
  if (insert->IsOpen) {
    // The query stays open until the client ends it; its statement is done.
    ASSERT_EQ(process(4, nullptr, insert->ClientQueryId), 0);
    EXPECT_EQ(msg.m->ServerReturnCode, -12006);
  }

  // A SELECT: the client sees its own query id; the engine's is kept.
  ASSERT_EQ(process(23, "SELECT K FROM QT"), 0);
  Query* select = s->pNewestQuery;
  ASSERT_GE(msg.m->ServerReturnCode, 0);
  EXPECT_EQ(msg.m->ServerReturnCode, select->ClientQueryId);
  EXPECT_EQ(select->pSt->Status, ST_FETCHING);
  const int engineId = select->ServerQueryId;
  // Its end travels with the engine's id and comes back with the client's.
  ASSERT_EQ(process(1, nullptr, select->ClientQueryId), 0);
  EXPECT_GE(msg.m->ServerReturnCode, 0);
  EXPECT_FALSE(select->IsOpen);
  EXPECT_EQ(select->pSt->Status, ST_FINISHED);
  EXPECT_EQ(select->ServerQueryId, engineId);

  // A request for an id no open query has: router error 7, and on.
  ASSERT_EQ(process(4, nullptr, 4321), 0);
  EXPECT_EQ(msg.m->ServerReturnCode, -12007);

  // A prepared SELECT executed twice: the prepare's statement serves the
  // first execution, a new one the second.
  ASSERT_EQ(process(25, "SELECT K FROM QT"), 0);
  Query* prepared = s->pNewestQuery;
  ASSERT_GE(msg.m->ServerReturnCode, 0) << MsgConGetErrorString(msg.m);
  EXPECT_EQ(msg.m->ServerReturnCode, prepared->ClientQueryId);
  St* first = prepared->pSt;
  EXPECT_EQ(first->Status, ST_PREPARED);
  ASSERT_EQ(process(24, nullptr, prepared->ClientQueryId), 0);
  EXPECT_EQ(prepared->pSt, first);
  ASSERT_EQ(process(24, nullptr, prepared->ClientQueryId), 0);
  EXPECT_NE(prepared->pSt, first);
  EXPECT_EQ(first->Status, ST_FINISHED);
  EXPECT_FALSE(first->IsOpen);
  ASSERT_EQ(process(1, nullptr, prepared->ClientQueryId), 0);
  EXPECT_FALSE(prepared->IsOpen);
  // The prepare's executor went back with the query's end.
  EXPECT_EQ(prepared->pExecTx, nullptr);
}

}  // namespace

namespace {

std::string hardError(const MsgCon* m) { return m->ServerMsgQv.stApiCA.acHardError; }

TEST_F(SessionChoice, NonPersistentChangeUsersAndContexts) {
  cvt->RunMode = RUNMODE_PRIVATEUPDATE;
  Client a, b;
  a.sess->Privilege = b.sess->Privilege = 2;  // DBA's, as its login answered
  Msg msg;
  auto own = [&](Client& c, const char* sql) {
    request(msg.m, 23, 0, sql);
    EXPECT_EQ(SessProcessMsg(c.sess, msg.m), 0) << sql;
    return msg.m->ServerReturnCode;
  };
  EXPECT_EQ(own(a, "SET UPDATE NON-PERSISTENT"), 10001);
  EXPECT_EQ(hardError(msg.m), "User DBA was added to the list.");
  own(a, "SET UPDATE NON-PERSISTENT");
  EXPECT_EQ(hardError(msg.m), "User DBA is already in the list.");
  own(a, "ALTER SESSION SET CONTEXT c2");
  EXPECT_EQ(hardError(msg.m), "Context c2 was created and added to the list.");
  EXPECT_EQ(own(a, "ALTER SESSION SET CONTEXT c3"), -12034);  // one context per connection
  own(b, "ALTER SESSION SET CONTEXT c2");
  EXPECT_EQ(hardError(msg.m), "Context c2 previously created is now associated.");
  own(a, "SET UPDATE STATUS");
  EXPECT_EQ(hardError(msg.m), "Runmode is PrivateUpdate. Context c2 does not have Non-persistent changes.");
  own(a, "ALTER SESSION DROP CONTEXT c2");
  EXPECT_EQ(hardError(msg.m), "Context c2 was unbound and removed from the Non-persistent User List.");
  for (Client* c : {&a, &b}) {
    EXPECT_EQ(c->sess->ContextName, nullptr);
    ASSERT_NE(c->sess->OldContextName, nullptr);
    EXPECT_STREQ(c->sess->OldContextName, "c2");
  }
  own(a, "ALTER SESSION DROP CONTEXT c2");
  EXPECT_EQ(hardError(msg.m), "Context c2 is not in the list.");
  own(a, "SET UPDATE NORMAL");
  EXPECT_EQ(hardError(msg.m), "User DBA was unbound and removed from the Non-persistent User List.");

  // On-demand mode: the list is left alone, the status still answers.
  cvt->RunMode = RUNMODE_ODDB;
  for (const char* sql : {"SET UPDATE NON-PERSISTENT", "SET UPDATE NORMAL", "SET UPDATE UNBIND",
                          "ALTER SESSION DROP CONTEXT c2", "SET UPDATE UNBIND CONTEXT TO c2"})
    EXPECT_EQ(own(b, sql), -12035) << sql;
  EXPECT_EQ(cvt->BoundUsers, nullptr);
  EXPECT_EQ(own(b, "SET UPDATE STATUS"), 10001);
}

// A SET SCHEMA is replayed on every new engine connection, the newest
// replacing the older one; one that a new engine refuses is dropped.
TEST_F(SessionEngines, ContextQueriesAreReplayed) {
  start("SKARRUNMODE=PublicUpdate", "Q,U");
  Client a;
  Msg msg;
  ASSERT_EQ(a.login(msg.m), 0);
  Sess* s = a.sess;
  auto process = [&](const char* sql) {
    request(msg.m, 23, 0, sql);
    EXPECT_EQ(SessProcessMsg(s, msg.m), 0) << sql;
    return msg.m->ServerReturnCode;
  };
  EXPECT_GE(process("SET SCHEMA SYSTEM"), 0);
  EXPECT_GE(process("SET SCHEMA PUBLIC"), 0);
  ASSERT_NE(s->pContextQueries, nullptr);
  EXPECT_EQ(s->pContextQueries->pNextContext, nullptr) << "the second replaced the first";
  EXPECT_STREQ(s->pContextQueries->pContextMsg->pSqlStr, "SET SCHEMA PUBLIC");
  // A schema made in an open transaction on the update engine: set there,
  // refused by the read engine's next connection.
  EXPECT_GE(process("CREATE SCHEMA ONLYHERE"), 0);
  EXPECT_GE(process("SET SCHEMA ONLYHERE"), 0);
  EXPECT_STREQ(s->pContextQueries->pContextMsg->pSqlStr, "SET SCHEMA ONLYHERE");
  EXPECT_GE(process("ROLLBACK"), 0);
  EXPECT_GE(process("SELECT COUNT(*) FROM SYSTEM.TABLES"), 0);
  EXPECT_EQ(s->pContextQueries, nullptr) << "refused by the new engine, dropped";
  EXPECT_TRUE(skh::Has(table_->trace(), "SessRunContexQueries() End: QueriesRun = 0")) << table_->trace();
}

// A non-persistent change user's commit stays on its engine: its session
// is bound there and finds its rows; a session that is no such user runs
// on the other engine and does not see them.
TEST_F(SessionEngines, NonPersistentChangesStayOnTheirEngine) {
  start("SKARRUNMODE=PrivateUpdate\nNONPERSISTENTCHANGEUSERS=DBA", "Q,R");
  Client a, b;
  Msg msg;
  ASSERT_EQ(a.login(msg.m), 0);
  ASSERT_EQ(b.login(msg.m), 0);
  auto process = [&](Client& c, const char* sql) {
    request(msg.m, 23, 0, sql);
    EXPECT_EQ(SessProcessMsg(c.sess, msg.m), 0) << sql;
    return msg.m->ServerReturnCode;
  };
  ASSERT_GE(process(a, "CREATE TABLE NP (K INTEGER)"), 0) << MsgConGetErrorString(msg.m);
  ASSERT_GE(process(a, "INSERT INTO NP VALUES (1)"), 0);
  ASSERT_GE(process(a, "COMMIT"), 0) << MsgConGetErrorString(msg.m);
  const int bound = a.sess->BoundServerId;
  ASSERT_GE(bound, 0);
  EXPECT_EQ(a.sess->NbChangesCommitted, 2);
  EXPECT_EQ(cvt->Svrlst[bound].BoundSessList, a.sess);
  ASSERT_NE(cvt->Svrlst[bound].ContextList, nullptr);
  EXPECT_STREQ(cvt->Svrlst[bound].ContextList->Name, "DBA");
  EXPECT_GE(process(a, "SELECT K FROM NP"), 0) << "the bound engine holds the table";
  // Session b takes a context: no longer the user of the list.
  process(b, "ALTER SESSION SET CONTEXT OTHER");
  EXPECT_LT(process(b, "SELECT K FROM NP"), 0) << "the other engine has no such table";
  EXPECT_NE(b.sess->pNewestQuery->pSt->ReqRec.SvrId, bound);
}

// An administrator's kill of a statement between requests: its open
// result is ended on the engine and the next request answers router error 2.
TEST_F(SessionEngines, AKilledStatementAnswersRouterError2) {
  start("", "Q");
  Client a;
  Msg msg;
  ASSERT_EQ(a.login(msg.m), 0);
  request(msg.m, 25, 0, "SELECT * FROM SYSTEM.TABLES");
  ASSERT_EQ(SessProcessMsg(a.sess, msg.m), 0);
  Query* q = a.sess->pNewestQuery;
  request(msg.m, 24, 0, nullptr, q->ClientQueryId);
  ASSERT_EQ(SessProcessMsg(a.sess, msg.m), 0);
  ASSERT_EQ(q->pSt->Status, ST_FETCHING) << msg.m->ServerReturnCode;
  const uint32_t id = q->pSt->StatementId;
  EXPECT_EQ(SessKillStatement(id + 1000, nullptr), 0);
  EXPECT_EQ(SessKillStatement(id, nullptr), 1);
  EXPECT_EQ(q->pSt->Status, ST_KILLED);
  request(msg.m, 24, 0, nullptr, q->ClientQueryId);
  ASSERT_EQ(SessProcessMsg(a.sess, msg.m), 0);
  EXPECT_EQ(msg.m->ServerReturnCode, -12002);
}

}  // namespace
