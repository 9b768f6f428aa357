// Client connections of the router: the hello over raw sockets and through
// the client library against the program, and the records, the cancel key
// and the cleaner in process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "client/tests/tls_helpers.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/llconnection.h"
#include "skarvel/skarvel.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

int connectLoopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  timeval t{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  return s;
}

// Every byte the peer sends until it closes (or 10 s pass).
std::string readAll(int s) {
  std::string out;
  char b[256];
  for (ssize_t n; (n = recv(s, b, sizeof b, 0)) > 0;) out.append(b, static_cast<size_t>(n));
  return out;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char h[4];
  for (unsigned char c : bytes) {
    std::snprintf(h, sizeof h, "%02X ", c);
    out += h;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string hello(uint8_t version, uint8_t type, uint8_t features, bool tls, uint8_t b14 = 1) {
  std::string h(20, '\0');
  h[0] = static_cast<char>(version);
  h[1] = static_cast<char>(type);
  h[13] = static_cast<char>(features);
  h[14] = static_cast<char>(b14);
  h[15] = 1;
  h[16] = tls ? 1 : 0;
  return h;
}

// A manager, trace mask 255, over one engine: the stand-in (its port named
// by connection CORVANE for the client library) or a real corvaned over a
// copy of the seed database (the client given the manager's port with a
// PORT token). `connectionLines` go into the connection section.
class Router {
 public:
  explicit Router(skh::Engine engine, const std::string& extra = "", const std::string& adapter = "127.0.0.1",
                  const std::string& connectionLines = "")
      : site_(engine), port_(e2e::FreeLoopbackPort()), real_(engine == skh::Engine::Real) {
    // The engine's port chosen free too (the default, the manager's port + 1, may be taken).
    std::string main = "TRACELEVEL=255\nBINDTOADAPTERS=" + adapter + "\nSTARTPORT=" +
                       std::to_string(e2e::FreeLoopbackPort()) + "\n" + extra;
    if (real_) {
      site_.writeIni(connectionLines + "\n" + site_.managerIni("TEST", port_, "DATABASENAME=corvane\n" + main));
    } else {
      site_.writeIni(site_.managerIni("TEST", port_, "PASSENV=STANDIN:ready\n" + main) +
                     "\n[Connection CORVANE]\nHost=127.0.0.1\nPort=" + std::to_string(port_) + "\n" + connectionLines +
                     "\n");
    }
    manager_ = std::make_unique<skh::Manager>(site_, std::vector<std::string>{"TEST"});
    ready_ = manager_->waitFor("O0008I Skarvel Ready", log(), 60);
    pointClients(site_.support());
  }
  ~Router() {
    std::string err = manager_->errors();
    EXPECT_FALSE(skh::Has(err, "Sanitizer")) << err;
  }
  // CORVANE for a client of this manager whose settings are in `support`.
  void pointClients(const std::string& support) const {
    std::string value = "SUPPORT:" + support + (real_ ? " PORT:" + std::to_string(port_) : "");
    setenv("CORVANE", value.c_str(), 1);
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }
  std::string file(const char* extension) const {
    return site_.databasePath() + (real_ ? "/corvane" : "/TEST") + extension;
  }
  std::string log() const { return file(".otl"); }
  std::string logText() const { return e2e::ReadText(log()); }
  std::string trace() const { return e2e::ReadText(file(".otc")); }
  bool traced(const std::string& text) const { return manager_->waitFor(text, file(".otc"), 10); }
  const skh::Site& site() const { return site_; }
  std::string errors() const { return manager_->errors(); }

 private:
  skh::Site site_;
  int port_;
  bool real_;
  std::unique_ptr<skh::Manager> manager_;
  bool ready_ = false;
};

bool tokenLetters(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

TEST(Connection, TheHelloTable) {
  Router r(skh::Engine::StandIn);
  ASSERT_TRUE(r.ready()) << r.errors();
  struct Case {
    std::string hello;
    size_t size;
    std::string first20;  // hex of the answer's first 20 bytes
    bool staysOpen;
  };
  const std::string plain = "03 02 08 00 01 00 AA 0D 00 00 20 4C 01 40 01 01 00 01 00 00";
  const Case cases[] = {
      {hello(4, 3, 0x20, false), 36, "FF 02 08 00 01 00 AA 0D 00 00 20 4C 01 40 01 01 00 01 00 00", false},
      {hello(3, 3, 0x20, false, 2), 36, "FF 02 08 00 01 00 AA 0D 00 00 20 4C 01 40 01 01 00 01 00 00", false},
      {hello(3, 0, 0, false), 36, plain, true},
      {hello(2, 3, 0, false), 36, "02 02 08 00 01 00 AA 0D 00 00 20 4C 01 40 01 01 00 01 00 00", true},
      // Without TLS a client asking for it is answered, then refused.
      {hello(3, 0, 0x20, true), 36, plain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.hello));
    int s = connectLoopback(r.port());
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, c.hello.data(), 20, 0), 20);
    std::string answer;
    if (c.staysOpen) {
      char b[64];
      while (answer.size() < 36) {
        ssize_t n = recv(s, b, sizeof b, 0);
        if (n <= 0) break;
        answer.append(b, static_cast<size_t>(n));
      }
      pollfd p{s, POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 300), 0) << "the connection waits for a login";
    } else {
      answer = readAll(s);
    }
    close(s);
    ASSERT_EQ(answer.size(), c.size) << hex(answer);
    EXPECT_EQ(hex(answer.substr(0, 20)), c.first20);
    EXPECT_TRUE(tokenLetters(answer.substr(20))) << answer.substr(20);
  }
  // A client of type 3 and version 8 (the client library's) gets bit 0x08.
  std::string h = hello(3, 3, 0x20, false);
  h[2] = 8;
  int s = connectLoopback(r.port());
  ASSERT_EQ(send(s, h.data(), 20, 0), 20);
  char b[36];
  ASSERT_EQ(recv(s, b, 20, MSG_WAITALL), 20);
  EXPECT_EQ(static_cast<uint8_t>(b[13]), 0x48);
  close(s);
  EXPECT_TRUE(skh::Has(r.logText(), "O0500I Client connection refused. Client requested SSL communication. No support for SSL."))
      << r.logText();
}

TEST(Connection, TlsIsOfferedAndTheTokenTravelsInside) {
  skh::Site certs;
  TestKeyPair ca, cert, peer;
  MakeCertificate(&ca, "skarvel test CA", nullptr, nullptr);
  MakeCertificate(&cert, "127.0.0.1", &ca, "IP:127.0.0.1");
  MakeCertificate(&peer, "client", &ca, "DNS:client");
  std::string routerPem = certs.path() + "/router.pem", peerPem = certs.path() + "/peer.pem";
  WritePem(routerPem, cert, true);
  WritePem(peerPem, peer, true);
  // The engines serve TLS too: the router asks it of them with SSLFEATURE.
  Router r(skh::Engine::Real, "SERVERCERT=" + routerPem + "\nSSLFEATURE=TRUE\n", "127.0.0.1",
           "ServerCert=" + routerPem + "\nServerKey=" + routerPem);
  ASSERT_TRUE(r.ready()) << r.errors();

  // A plain client sees TLS available (0x60) and is answered over TLS: 20
  // bytes, then the router starts TLS as its client.
  int s = connectLoopback(r.port());
  std::string h = hello(3, 3, 0x20, true);
  ASSERT_EQ(send(s, h.data(), 20, 0), 20);
  char b[20];
  ASSERT_EQ(recv(s, b, 20, MSG_WAITALL), 20);
  EXPECT_EQ(hex(std::string(b, 20)), "03 02 08 00 01 00 AA 0D 00 00 20 4C 01 60 01 01 01 01 00 00");
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_EQ(SSL_CTX_use_certificate_chain_file(ctx, peerPem.c_str()), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, peerPem.c_str(), SSL_FILETYPE_PEM), 1);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, s);
  ASSERT_EQ(SSL_accept(ssl), 1) << ERR_error_string(ERR_get_error(), nullptr);
  X509* seen = SSL_get1_peer_certificate(ssl);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(X509_cmp(seen, cert.cert), 0);  // the router presented SERVERCERT
  X509_free(seen);
  char token[16];
  int got = 0;
  while (got < 16) {
    int n = SSL_read(ssl, token + got, 16 - got);
    if (n <= 0) break;
    got += n;
  }
  EXPECT_TRUE(tokenLetters(std::string(token, static_cast<size_t>(got))));
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(s);

  // TLS required by SSLFEATURE from a client that does not support it.
  s = connectLoopback(r.port());
  h = hello(3, 0, 0, false);
  ASSERT_EQ(send(s, h.data(), 20, 0), 20);
  std::string answer = readAll(s);
  close(s);
  ASSERT_EQ(answer.size(), 20u);
  EXPECT_EQ(static_cast<uint8_t>(answer[16]), 1);
  EXPECT_TRUE(r.traced("ConPreProcessConnection() End: rc = -1"));
  EXPECT_TRUE(skh::Has(r.logText(),
                       "O0501I Client connection refused. Server required SSL communication. Client does not support SSL."))
      << r.logText();

  // The client library verifies the router's certificate and logs in
  // through TLS, relayed to an engine over TLS.
  std::string clientDir = certs.path() + "/client";
  ASSERT_EQ(system(("mkdir -p '" + clientDir + "'").c_str()), 0);
  std::string caPem = certs.path() + "/ca.pem";
  WritePem(caPem, ca, false);
  std::FILE* f = std::fopen((clientDir + "/corvane.ini").c_str(), "w");
  std::fprintf(f, "[Connection CORVANE]\nHost=127.0.0.1\nPort=%d\nSSLCAFILE=%s\n", r.port(), caPem.c_str());
  std::fclose(f);
  setenv("CORVANE", ("SUPPORT:" + clientDir).c_str(), 1);
  e2e::Session session;
  std::string why;
  EXPECT_EQ(session.login("DBA", "", &why), 0) << why;
  session.logout();
}

TEST(Connection, LoginsLogoutsAndLostClients) {
  Router r(skh::Engine::Real);
  ASSERT_TRUE(r.ready()) << r.errors();
  e2e::Session s;
  std::string why;
  ASSERT_EQ(s.login("dba", "", &why), 0) << why;
  EXPECT_TRUE(r.traced("--Verify authorization (dba) SQL Client Host ")) << r.trace();
  s.logout();
  EXPECT_TRUE(r.traced("--Disconnecting authorization (dba) SQL Client Host ")) << r.trace();
  EXPECT_TRUE(r.traced("(127.0.0.1:")) << r.trace();

  // A wrong password: the engine's refusal, then the connection ends.
  EXPECT_LT(s.login("dba", "Wrong-Pw7", &why), 0);
  EXPECT_TRUE(skh::Has(why, "28000")) << why;
  EXPECT_FALSE(skh::Has(r.trace(), "Wrong-Pw7"));

  // A client that ends without a logout: the lost connection's text and
  // router error 25 for its session.
  pid_t child = fork();
  if (child == 0) {
    e2e::Session lost;
    _exit(lost.login("dba", "", nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(r.traced("--Disconnected authorization (dba) SQL Client Host ")) << r.trace();
  EXPECT_TRUE(r.traced("SessEndFakeStatement() rc = -12025")) << r.trace();

  // A cancel on a fresh connection, packed by the client library: the
  // receipt from Integer1 and the query from iInteger2; nothing is answered.
  auto link = std::make_unique<CliSession>();
  link->Connection.Socket = -1;
  std::snprintf(link->szHost, sizeof link->szHost, "127.0.0.1");
  link->Port = r.port();
  link->FetchBufferSize = 524288;
  engapica ca{};
  uint8_t token[16];
  ASSERT_EQ(CliHello(&ca, link.get(), 10, nullptr, token), 0) << ca.szError;
  CliQueryValues q{};
  q.Command = SkarApiCancelCmd;
  q.Integer1 = 4321;
  q.iInteger2 = 77;
  int32_t rc = CliRequest(&ca, link.get(), nullptr, &q);
  EXPECT_EQ(rc, -10511);  // the link closed without an answer
  CliSessionDropConnection(link.get());
  CliSessionFreePacket(link.get());
  EXPECT_TRUE(r.traced("SessCancelQuery(Receip = 4321, QueryId = 77, IsClient = 1) Start:")) << r.trace();

  // A logout before any login is answered with success.
  link = std::make_unique<CliSession>();
  link->Connection.Socket = -1;
  std::snprintf(link->szHost, sizeof link->szHost, "127.0.0.1");
  link->Port = r.port();
  link->FetchBufferSize = 524288;
  ASSERT_EQ(CliHello(&ca, link.get(), 10, nullptr, token), 0) << ca.szError;
  q = CliQueryValues{};
  q.Command = EngApiLogoutCmd;
  EXPECT_EQ(CliRequest(&ca, link.get(), nullptr, &q), 10001);
  CliSessionDropConnection(link.get());
  CliSessionFreePacket(link.get());
}

TEST(Connection, ClearLoginsAreRefusedBeyondTheLoopback) {
  struct Case {
    std::string adapter, connectionLine;
    bool refused;
  };
  const Case cases[] = {
      {"0.0.0.0", "", true},
      {"0.0.0.0", "AllowClearLogin=1", false},
      {"127.0.0.1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter + " " + c.connectionLine);
    Router r(skh::Engine::Real, "", c.adapter, c.connectionLine);
    ASSERT_TRUE(r.ready()) << r.errors();
    e2e::Session s;
    std::string why;
    int32_t rc = s.login("DBA", "", &why);
    if (c.refused) {
      EXPECT_LT(rc, 0);
      EXPECT_TRUE(skh::Has(why, "Logging into Server 'CORVANE' requires security on at user node.")) << why;
      EXPECT_FALSE(skh::Has(r.trace(), "--Verify authorization")) << "no session, no engine";
    } else {
      EXPECT_EQ(rc, 0) << why;
    }
  }
}

// The records in process: the cancel key and the cleaner.
class ConRecords : public testing::Test {
 protected:
  static int64_t fakeNow() { return now_ * 1000; }
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    cvt->Object2GarbageDelay = 900;
    now_ = 1000000;
    SkarSetClock(fakeNow, nullptr);
  }
  void TearDown() override {
    SkarSetClock(nullptr, nullptr);
    CvtFree();
  }
  static inline time_t now_ = 0;
};

TEST_F(ConRecords, EachConnectionHasItsOwnCancelKey) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  Con* one = ConGetNew(a[0]);
  Con* two = ConGetNew(b[0]);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->CancelKey, 0);
  EXPECT_NE(two->CancelKey, 0);
  EXPECT_NE(one->CancelKey, two->CancelKey);
  EXPECT_GT(one->CancelKey, 0);
  EXPECT_EQ(two->ConId, one->ConId + 1);
  ConListLock();
  EXPECT_EQ(ConFindByCancelKey(one->CancelKey), one);
  if (one->CancelKey != two->ConId) EXPECT_EQ(ConFindByCancelKey(two->ConId), nullptr);
  ConListUnlock();
  ConDiscard(one);
  ConDiscard(two);
  ConListLock();
  EXPECT_EQ(ConFindByCancelKey(one->CancelKey), nullptr);  // an ended connection cancels nothing
  ConListUnlock();
  close(a[1]);
  close(b[1]);
}

TEST_F(ConRecords, EndedRecordsAreFreedAfterTheGarbageDelay) {
  int pairs[3][2];
  Con* c[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pairs[i]), 0);
    c[i] = ConGetNew(pairs[i][0]);
    close(pairs[i][1]);
  }
  ConDiscard(c[0]);  // the head
  ConDiscard(c[2]);  // the tail
  const int before = ConListCount();
  now_ += 899;
  ConCleaner();
  EXPECT_EQ(ConListCount(), before);
  now_ += 2;  // 901 s after the end
  ConCleaner();
  EXPECT_EQ(ConListCount(), before - 2);  // head and tail freed, the live one kept
  ConListLock();
  EXPECT_EQ(ConFindByCancelKey(c[1]->CancelKey), c[1]);
  ConListUnlock();
  ConDiscard(c[1]);
}

}  // namespace
