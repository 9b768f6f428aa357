// Executors against a real engine started in this process: the hello and
// token, TLS in the server role, a relayed login, diagnostics, streamed
// fetches, fail reasons and release.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "client/tests/tls_helpers.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/executor.h"
#include "skarvel/loginrelay.h"
#include "skarvel/msgcodec.h"
#include "skarvel/msgcon.h"
#include "skarvel/procstart.h"
#include "skarvel/sockethelper.h"
#include "skarvel/tests/harness/engine_table.h"

namespace {

struct MsgOwner {
  MsgCon* m = MsgConNew(3, 0);
  ~MsgOwner() { MsgConFreeThis(m); }
};

// A manager table in this process with one real engine of class Q on slot 0.
class EngineExec : public testing::Test {
 protected:
  void start(const std::string& mainLines = "", const std::string& connectionLines = "") {
    table_ = std::make_unique<skh::EngineTable>(site_, "DATABASENAME=corvane\n" + mainLines, "Q", connectionLines);
    ASSERT_TRUE(table_->ok());
    table_->slot(0, e2e::FreeLoopbackPort(), 0);
    int inUse = 0;
    ASSERT_GT(doexec(0, &pid_, 0, &inUse), 0) << table_->trace();
    cvt->Svrlst[0].Svr_Status = SVR_IDLE;
    cvt->NbClass = 1;
  }
  void TearDown() override {
    SkarSetClock(nullptr, nullptr);
    if (CvtAllocated && cvt->SslClientCtx) {
      SSL_CTX_free(reinterpret_cast<SSL_CTX*>(cvt->SslClientCtx));
      SSL_CTX_free(reinterpret_cast<SSL_CTX*>(cvt->SslServerCtx));
      cvt->SslClientCtx = cvt->SslServerCtx = nullptr;
      SslEnabled = 0;
    }
    table_.reset();
  }
  // The engine's login of DBA on the executor: its return code.
  int login(ExecTx* ex, MsgCon* msg) {
    char block[kLoginBlock];
    EXPECT_EQ(MsgConEncryptBlock(block, 3, 0, "", "CORVANE", ex->Token, 1), kLoginBlock);
    MsgCreateClientApiLogin(msg, 0, "DBA", block, kLoginBlock, "corvane", nullptr, "skarvel-test");
    if (ExecutorSendReceive(ex, msg) <= 0) return -99999;
    ExecutorSetServerRcp(ex, static_cast<int>(MsgConGetLong1(msg, 1)));
    return msg->ServerReturnCode < 0 ? msg->ServerReturnCode : 0;
  }
  int run(ExecTx* ex, MsgCon* msg, const std::string& sql, int command = 23) {
    QueryValues previous{};
    MsgCreateClientExecCommand(msg, sql.c_str(), &previous);
    if (command != 23) MsgConReplaceCommand(msg, command);
    if (ExecutorSendReceive(ex, msg) <= 0) return -99999;
    return msg->ServerReturnCode;
  }
  skh::Site site_{skh::Engine::Real};
  std::unique_ptr<skh::EngineTable> table_;
  int pid_ = 0;
};

TEST_F(EngineExec, ALoginRelayedOnAConnectedExecutor) {
  start();
  ExecTx* ex = ExecutorGetTx(nullptr, TX_SESSION, nullptr, 0, -1);
  ASSERT_NE(ex, nullptr) << table_->trace();
  EXPECT_EQ(ex->svrid, 0);
  EXPECT_EQ(ex->UsageCount, 1);
  EXPECT_EQ(ex->ServerType, 0);
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_BUSY);
  EXPECT_EQ(cvt->Svrlst[0].ExecList, ex);
  EXPECT_EQ(ex->Sock.pSSL, nullptr);
  MsgOwner msg;
  ASSERT_EQ(login(ex, msg.m), 0) << table_->trace();
  EXPECT_TRUE(ex->HasServerRcp);
  EXPECT_NE(ex->pSavedLogin, nullptr);

  // An error with diagnostics: one command-18 exchange, its reply attached.
  MsgConClear(msg.m);
  EXPECT_LT(run(ex, msg.m, "SELECT * FROM NO_SUCH_TABLE"), 0);
  ASSERT_NE(msg.m->ServerErrorMsg, nullptr);
  char* text = MsgConGetErrorString(msg.m);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(skh::Has(text, "NO_SUCH_TABLE")) << text;
  std::free(text);
  EXPECT_EQ(skh::CountOf(table_->trace(), "ExecutorSendReceive() diagnostics"), 1) << table_->trace();

  // Two holders: the first release only lowers the count.
  EXPECT_EQ(ExecutorUseTx(ex), 2);
  EXPECT_EQ(ExecutorFreeTx(ex), ex);
  EXPECT_EQ(ex->UsageCount, 1);
  EXPECT_GE(ex->Sock.Socket, 0);
  // Keep-alive at one holder: the engine side ends (a logout), the record stays.
  EXPECT_EQ(ExecutorFreeTxEx(ex, 0, 1), ex);
  EXPECT_EQ(ex->Sock.Socket, -1);
  EXPECT_EQ(ex->pSavedLogin, nullptr);
  EXPECT_EQ(cvt->Svrlst[0].ExecList, nullptr);
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_IDLE);
  EXPECT_TRUE(skh::Has(table_->trace(), "ExecutorFreeTxEx() RUN ENG_API_LOGOUT")) << table_->trace();
  EXPECT_EQ(ExecutorFreeTx(ex), nullptr);
}

TEST_F(EngineExec, AStreamedFetchIsRelayedPacketByPacket) {
  start();
  ExecTx* ex = ExecutorGetTx(nullptr, TX_QUERY, nullptr, 0, -1);
  ASSERT_NE(ex, nullptr);
  MsgOwner msg;
  ASSERT_EQ(login(ex, msg.m), 0);
  int client[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, client), 0);
  // The client's side: every packet counted as it arrives.
  int packets = 0;
  bool flagged = true;
  std::thread reader([&] {
    for (;;) {
      unsigned char header[10];
      if (recv(client[1], header, 10, MSG_WAITALL) != 10) break;
      uint32_t size = header[2] | header[3] << 8 | header[4] << 16 | static_cast<uint32_t>(header[5]) << 24;
      flagged = flagged && (header[6] | header[7] << 8) == 2;
      std::string body(size, '\0');
      if (recv(client[1], body.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size)) break;
      ++packets;
    }
  });
  ex->ClientSockCon.Socket = client[0];
  MsgConClear(msg.m);
  // An open query, then its whole result streamed: enough rows for several
  // of the engine's packets.
  int query = run(ex, msg.m, "SELECT * FROM SYSTEM.TABLES A, SYSTEM.TABLES B");
  EXPECT_GE(query, 0);
  EXPECT_LT(query, 10000);
  MsgConClear(msg.m);
  QueryValues previous{};
  MsgCreateClientExecCommand(msg.m, "NULL", &previous);
  MsgConReplaceCommand(msg.m, 58);
  MsgSetClientQueryId(msg.m, query);
  MsgConSetLong1(msg.m, 100000000, 0);
  int rc = ExecutorSendReceive(ex, msg.m) > 0 ? msg.m->ServerReturnCode : -99999;
  ex->ClientSockCon.Socket = 0;
  char* error = MsgConGetErrorString(msg.m);
  EXPECT_GE(rc, 0) << (error ? error : "");
  std::free(error);
  shutdown(client[0], SHUT_WR);
  reader.join();
  EXPECT_TRUE(flagged);
  EXPECT_GE(packets, 1);
  EXPECT_EQ(MsgHdrFlags(msg.m->ServerMsg, 0), 0u);  // only the final reply is returned
  close(client[0]);
  close(client[1]);
  ExecutorFreeTx(ex);
}

TEST_F(EngineExec, LostEnginesAndMarkedSlots) {
  start();
  static int sleeps;
  sleeps = 0;
  // Each one-second wait for a fail reason lasts 100 ms here.
  SkarSetClock(nullptr, [](int) {
    ++sleeps;
    usleep(100 * 1000);
  });
  ExecTx* ex = ExecutorGetTx(nullptr, TX_QUERY, nullptr, 0, -1);
  ASSERT_NE(ex, nullptr);
  MsgOwner msg;
  ASSERT_EQ(login(ex, msg.m), 0);

  // Recycled: router error 8 at once, and the engine is not asked.
  ExecutorMarkServer(0, FAIL_RECYCLED);
  MsgConClear(msg.m);
  EXPECT_EQ(run(ex, msg.m, "SELECT 1 FROM SYSTEM.TABLES"), -12008);
  EXPECT_EQ(sleeps, 0);
  ExecutorFreeTx(ex);

  // The engine ends during a request. An executor outside the slot's list
  // learns of no reason and fails (-1) after ten waits; the slot's own is
  // marked by the engine's watching thread: router error 9.
  ex = ExecutorGetTx(nullptr, TX_QUERY, nullptr, 0, -1);
  ASSERT_NE(ex, nullptr);
  MsgConClear(msg.m);
  ASSERT_EQ(login(ex, msg.m), 0);
  ExecTx* hard = ExecutorGetHardTx(0, 3);
  ASSERT_NE(hard, nullptr);
  EXPECT_EQ(cvt->Svrlst[0].ExecList, ex);  // the hard one is not linked
  MsgConClear(msg.m);
  ASSERT_EQ(login(hard, msg.m), 0);
  kill(pid_, SIGSTOP);
  // The engine is stopped (state T) before the request goes out.
  for (int i = 0; i < 500; ++i) {
    std::string stat = e2e::ReadText("/proc/" + std::to_string(pid_) + "/stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') break;
    usleep(10 * 1000);
  }
  std::thread killer([this] {
    usleep(300 * 1000);
    kill(pid_, SIGKILL);
  });
  MsgConClear(msg.m);
  sleeps = 0;
  EXPECT_EQ(run(hard, msg.m, "SELECT 1 FROM SYSTEM.TABLES"), -99999);
  EXPECT_EQ(sleeps, 10);
  killer.join();
  MsgConClear(msg.m);
  EXPECT_EQ(run(ex, msg.m, "SELECT 1 FROM SYSTEM.TABLES"), -12009) << table_->log();
  ExecutorFreeTx(hard);
  ExecutorFreeTx(ex);
}

TEST_F(EngineExec, AConnectionTheEngineClosedIsNotAFailedEngine) {
  start("", "LoginTimeout=1");
  static int sleeps;
  sleeps = 0;
  SkarSetClock(nullptr, [](int) { ++sleeps; });
  ExecTx* ex = ExecutorGetTx(nullptr, TX_QUERY, nullptr, 0, -1);
  ASSERT_NE(ex, nullptr);
  usleep(1800 * 1000);  // the engine ends a connection without a login after LoginTimeout
  MsgOwner msg;
  EXPECT_EQ(login(ex, msg.m), -99999);
  EXPECT_EQ(sleeps, 0);  // no wait for a fail reason
  EXPECT_EQ(ExecutorFreeTx(ex), nullptr);
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_IDLE);
  ex = ExecutorGetTx(nullptr, TX_QUERY, nullptr, 0, -1);
  ASSERT_NE(ex, nullptr);
  MsgConClear(msg.m);
  EXPECT_EQ(login(ex, msg.m), 0);
  ExecutorFreeTx(ex);
  EXPECT_FALSE(skh::Has(table_->log(), "O0206E")) << table_->log();
}

TEST_F(EngineExec, TheRouterIsTheTlsServerTowardATlsEngine) {
  TestKeyPair ca, cert;
  MakeCertificate(&ca, "skarvel test CA", nullptr, nullptr);
  MakeCertificate(&cert, "127.0.0.1", &ca, "IP:127.0.0.1");
  std::string pem = site_.path() + "/engine.pem";
  WritePem(pem, cert, true);
  start("SERVERCERT=" + pem + "\nSSLFEATURE=TRUE", "ServerCert=" + pem + "\nServerKey=" + pem);
  ASSERT_EQ(SslEnabled, 1);
  ExecTx* ex = ExecutorGetTx(nullptr, TX_SESSION, nullptr, 0, -1);
  ASSERT_NE(ex, nullptr) << table_->trace();
  EXPECT_NE(ex->Sock.pSSL, nullptr);
  EXPECT_TRUE(ex->HelloTls);
  MsgOwner msg;
  EXPECT_EQ(login(ex, msg.m), 0);
  ExecutorFreeTx(ex);
}

}  // namespace
