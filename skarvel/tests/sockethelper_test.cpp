// The socket layer: framed reads and whole writes over socket pairs, the
// bind and peer rules, and TLS in both roles (between the router's own two
// roles and against the landed corvaned).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "client/tests/tls_helpers.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/logger.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

// Two ends of a connected local stream pair: tests drive the router's code on `ours` and play the
// other program through `peer`, so most cases need no port or address. The pair owns both
// descriptors, and a negative Socket marks an end that is already closed.
struct Pair {
  SockCon ours, peer;
  Pair() {
    int fds[2];
    // An EXPECT, because ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours.Socket = fds[0];
    peer.Socket = fds[1];
  }
  ~Pair() {
    if (ours.Socket >= 0) close(ours.Socket);
    if (peer.Socket >= 0) close(peer.Socket);
  }
  void send(const std::string& bytes) const { ASSERT_EQ(::send(peer.Socket, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size())); }
  void closePeer() {
    close(peer.Socket);
    // Without the -1 the destructor would close the same number twice, and by then it might belong
    // to another descriptor.
    peer.Socket = -1;
  }
};

// Builds a ten-byte message header with the body's length, low byte first, in bytes 2 to 5. The
// length excludes the header: header(5) stores 05 00 00 00 and the whole message is 15 bytes;
// header(100000) stores A0 86 01 00.
std::string header(uint32_t body) {
  std::string h(10, '\0');
  h[0] = 3;
  for (int i = 0; i < 4; ++i) h[2 + i] = static_cast<char>(body >> (8 * i));
  return h;
}

TEST(Sockets, FramedReadsTakeWholeMessagesOrFail) {
  struct Case {
    const char* name;
    std::string bytes;
    bool closeAfter;
    int timeout;
    int32_t limit;
    int want;
    bool packet;  // a buffer was handed out
    int atLeastMs;
  };
  // `want` counts header and body, so 10 + 5 gives 15. Ten 0xAA bytes are a complete message of
  // 10, although bytes 2 to 5 would otherwise announce an enormous body. An oversized body is
  // refused from the header alone, before a buffer is handed out. A peer that closes mid-body
  // gives -1 but still leaves a buffer, and silence until the timeout gives 0, not -1.
  const Case cases[] = {
      {"a whole message", header(5) + "hello", false, 0, kBodyLimitBeforeLogin, 15, true, 0},
      {"the watch-dog", std::string(10, '\xAA'), false, 0, kBodyLimitBeforeLogin, 10, true, 0},
      {"an empty body", header(0), false, 0, kBodyLimitBeforeLogin, -1, false, 0},
      {"a body beyond the limit", header(2 * 1048576), false, 0, kBodyLimitBeforeLogin, -1, false, 0},
      {"the peer closes mid-body", header(100) + "abc", true, 0, kBodyLimitAfterLogin, -1, true, 450},
      {"a silent peer", "", false, 1, kBodyLimitBeforeLogin, 0, false, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    if (!c.bytes.empty()) p.send(c.bytes);
    if (c.closeAfter) p.closePeer();
    // A non-null start value shows that the reader itself clears the pointer when it hands out no
    // buffer; a reader that left it alone would fail the null check below.
    char* packet = reinterpret_cast<char*>(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SockReadCorData(&p.ours, &packet, c.timeout, 0, c.limit), c.want);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Only a lower bound is checked, so a slow machine cannot fail the case. The bounds sit a
    // little under the expected waits, such as 900 ms for a timeout of 1.
    EXPECT_GE(ms, c.atLeastMs);
    EXPECT_EQ(packet != nullptr, c.packet);
    if (c.want > 0) {
      EXPECT_EQ(std::string(packet, static_cast<size_t>(c.want)), c.bytes);
    }
    // The caller owns the buffer even after a failed read, as in the mid-body case; for the cases
    // without one, free(nullptr) does nothing.
    std::free(packet);
  }
}

TEST(Sockets, WritesTakeTheSizeFromTheHeaderAndWatchedSocketsWin) {
  Pair p;
  std::string packet = header(5) + "hello" + "trailing bytes not sent";
  // A size of 0 makes the writer take the length from the header: 10 + 5 = 15, so the text after
  // "hello" stays behind.
  EXPECT_EQ(SockWriteSock(&p.ours, packet.data(), 0, 0), 15);
  char buf[64];
  // Waits for the data first, since the recv below does not block. Its buffer of 64 has room for
  // the whole 38-byte string, so any excess would show.
  SockReadTimeOut(&p.peer, 1);
  EXPECT_EQ(recv(p.peer.Socket, buf, sizeof buf, MSG_DONTWAIT), 15);
  std::string big = header(100000) + std::string(100000, 'x');
  // The message may exceed what the socket buffers hold, so another thread has to drain it while
  // the write runs; reading afterwards on this thread could block the writer for good.
  std::thread reader([&] {
    char* got = nullptr;
    EXPECT_EQ(SockReadCorData(&p.peer, &got, 5, 0, kBodyLimitAfterLogin), 100010);
    EXPECT_EQ(std::string(got, 100010), big);
    std::free(got);
  });
  EXPECT_EQ(SockWriteSock(&p.ours, big.data(), static_cast<int>(big.size()), 0), 100010);
  reader.join();
  Pair watched;
  watched.send("x");
  char* got = nullptr;
  // The watched socket has a byte waiting while the main one is silent, which ends the read with
  // -2 and no buffer.
  EXPECT_EQ(SockReadCorDataEx(&p.ours, &got, 0, &watched.ours, 0, kBodyLimitAfterLogin), -2);
  EXPECT_EQ(got, nullptr);
  p.closePeer();
  // An unhandled SIGPIPE would end the whole test process, so merely reaching the result is part
  // of the check.
  EXPECT_EQ(SockWriteSock(&p.ours, packet.data(), 15, 0), -1);  // no SIGPIPE
}

TEST(Sockets, BindingAndPeers) {
  int s = SockOpenSocket();
  ASSERT_GE(s, 0);
  // Port 0 lets the kernel pick a free port, read back below with getsockname. A text that is no
  // address falls back to all interfaces instead of failing.
  ASSERT_EQ(SockBindSocket(&s, 0, "not-an-address"), 0);
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
  int port = ntohs(a.sin_port);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
  // Binding the client to another loopback address makes the peer distinguishable from the
  // listener's 127.0.0.1.
  ASSERT_EQ(bind(client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // The connection completes in the listener's backlog before anyone accepts, so one thread can
  // play both sides. The test never calls listen itself: the socket helpers must have done so.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  int accepted = SockAccept(s);
  ASSERT_GE(accepted, 0);
  // Sixteen bytes are just enough for the longest dotted address, 15 characters, and its
  // terminator.
  char text[16], host[100];
  uint16_t peerPort = 0;
  uint32_t address = 0;
  SockGetPeerInfo(text, host, &peerPort, &address, accepted);
  EXPECT_STREQ(text, "127.0.0.3");
  EXPECT_STREQ(host, "");  // no reverse name
  EXPECT_NE(peerPort, 0);
  EXPECT_EQ(SockGetPeerAddr(accepted), address);
  int byName = SockConnect("localhost", static_cast<uint16_t>(port));
  EXPECT_GE(byName, 0);
  // Three parts are refused, although the classic inet_aton rules would read this as 1.2.0.3.
  EXPECT_EQ(SockConnect("1.2.3", static_cast<uint16_t>(port)), -1);
  for (int fd : {accepted, client, s, byName}) close(fd);
}

// A table over a site whose manager section names the TLS keys.
class Tls : public testing::Test {
 protected:
  // Writes the settings, then allocates the table and points it at them; SockInitSSL comes last
  // because it depends on both. What it prints to stderr is kept in `echo_` for checks and failure
  // messages.
  void open(const std::string& lines) {
    site_.apply();
    site_.writeIni("[SKARVEL TEST]\n" + lines + "\n");
    ASSERT_EQ(CvtAlloc(), 0);
    std::snprintf(cvt->Section, sizeof cvt->Section, "TEST");
    std::snprintf(cvt->IniFile, sizeof cvt->IniFile, "%s", site_.iniFile().c_str());
    testing::internal::CaptureStderr();
    SockInitSSL();
    echo_ = testing::internal::GetCapturedStderr();
  }
  // Also called by hand between passes of a loop, so the guard lets the fixture's own later call
  // find nothing to do. The contexts go before the table that holds their pointers, and the global
  // SslEnabled is reset for the next test.
  void TearDown() override {
    if (!CvtAllocated) return;
    SSL_CTX_free(reinterpret_cast<SSL_CTX*>(cvt->SslClientCtx));
    SSL_CTX_free(reinterpret_cast<SSL_CTX*>(cvt->SslServerCtx));
    CvtFree();
    SslEnabled = 0;
  }
  std::string pem(const char* name, const TestKeyPair& pair, bool key) {
    std::string path = site_.path() + "/" + name;
    WritePem(path, pair, key);
    return path;
  }
  skh::Site site_;
  std::string echo_;
};

TEST_F(Tls, WithoutACertificateThereIsNoTls) {
  open("");
  EXPECT_EQ(SslEnabled, 0);
  Pair p;
  int socket = p.ours.Socket;
  // Without TLS the two directions differ: this one fails but leaves the socket open, while
  // SockSecureServerSide reports success and the connection stays plain.
  EXPECT_EQ(SockSecureClientSide(&p.ours), -1);
  EXPECT_EQ(p.ours.Socket, socket);
  EXPECT_EQ(p.ours.pSSL, nullptr);
  EXPECT_EQ(SockSecureServerSide(&p.ours), 0);
  EXPECT_EQ(p.ours.pSSL, nullptr);
}

TEST_F(Tls, TheTwoRolesMeetAndCarryFramedMessages) {
  TestKeyPair ca, cert, other;
  MakeCertificate(&ca, "skarvel test CA", nullptr, nullptr);
  MakeCertificate(&cert, "router", &ca, "DNS:router");
  MakeCertificate(&other, "other CA", nullptr, nullptr);
  std::string server = pem("router.pem", cert, true), caFile = pem("ca.pem", ca, false),
              otherCa = pem("other.pem", other, false);
  for (const std::string& trusted : {caFile, otherCa}) {
    SCOPED_TRACE(trusted);
    open("SERVERCERT=" + server + "\nSSLVERIFY=TRUE\nSSLCAFILE=" + trusted);
    ASSERT_EQ(SslEnabled, 1) << echo_;
    EXPECT_TRUE(skh::Has(echo_, "[SKARVEL TEST] ServerCert          =" + server)) << echo_;
    bool shouldMeet = trusted == caFile;
    Pair p;
    // Neither result of the handshake is -2, so a value left unset would show.
    int accepted = -2;
    // Each side of a handshake waits for the other, so the two calls need separate threads. In TLS
    // terms SockSecureClientSide accepts and SockSecureServerSide connects, the reverse of what
    // the names suggest.
    std::thread engineSide([&] { accepted = SockSecureClientSide(&p.peer); });  // the router toward an engine
    int connected = SockSecureServerSide(&p.ours);                             // the router toward a client
    engineSide.join();
    // With the wrong CA only the accepting side's result is certain: under TLS 1.3 the connecting
    // side can finish before its certificate is judged.
    EXPECT_EQ(accepted, shouldMeet ? 0 : -1);
    if (!shouldMeet) p.closePeer();  // the refusing side ends the connection
    if (shouldMeet) {
      ASSERT_EQ(connected, 0);
      X509* seen = SSL_get1_peer_certificate(p.peer.pSSL);
      // The get1 call returns a reference of its own, hence the X509_free below.
      ASSERT_NE(seen, nullptr);
      EXPECT_EQ(X509_cmp(seen, cert.cert), 0);  // the client role presented SERVERCERT
      X509_free(seen);
      std::string message = header(3) + "abc";
      EXPECT_EQ(SockWriteSock(&p.ours, message.data(), 0, 0), 13);
      char* got = nullptr;
      EXPECT_EQ(SockReadCorData(&p.peer, &got, 5, 0, kBodyLimitAfterLogin), 13);
      EXPECT_EQ(std::string(got, 13), message);
      std::free(got);
    }
    SockUnsecureSock(&p.ours);
    SockUnsecureSock(&p.peer);
    TearDown();
  }
}

TEST_F(Tls, TheRouterReadsALandedEnginesTokenThroughTls) {
  e2e::ServerFolder folder;
  TestKeyPair ca, cert;
  MakeCertificate(&ca, "skarvel e2e CA", nullptr, nullptr);
  MakeCertificate(&cert, "127.0.0.1", &ca, "IP:127.0.0.1");
  std::string serverPem = folder.path() + "/server.pem";
  WritePem(serverPem, cert, true);
  folder.writeSettings("ServerCert=" + serverPem + "\nServerKey=" + serverPem + "\n");
  e2e::Server engine(folder);
  std::string why;
  ASSERT_TRUE(engine.start(&why)) << why;
  open("SERVERCERT=" + pem("router.pem", cert, true));
  ASSERT_EQ(SslEnabled, 1);
  SockCon con;
  con.Socket = SockConnect("127.0.0.1", static_cast<uint16_t>(folder.port()));
  ASSERT_GE(con.Socket, 0);
  // These 20 bytes are not a framed message: read as a header, bytes 2 to 5 would announce a body
  // of 1, 11 bytes in all. The size is therefore passed explicitly.
  unsigned char hello[20] = {3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
  ASSERT_EQ(SockWriteSock(&con, hello, 20, 0), 20);
  unsigned char reply[20];
  ASSERT_EQ(SockReadPacket(&con, reply, 20), 20);
  EXPECT_EQ(reply[16], 1);  // TLS starts
  ASSERT_EQ(SockSecureClientSide(&con), 0);
  char token[16];
  EXPECT_EQ(SockReadPacket(&con, token, 16), 16);
  SockCloseSock(&con);
  EXPECT_EQ(con.Socket, -1);
  engine.stop(SIGTERM);
}

TEST_F(Tls, AClientLibraryConnectionGetsTheRouterAsTlsClient) {
  TestKeyPair ca, cert;
  MakeCertificate(&ca, "skarvel test CA", nullptr, nullptr);
  MakeCertificate(&cert, "127.0.0.1", &ca, "IP:127.0.0.1");
  open("SERVERCERT=" + pem("router.pem", cert, true));
  ASSERT_EQ(SslEnabled, 1);
  int listener = SockOpenSocket();
  ASSERT_EQ(SockBindSocket(&listener, 0, "127.0.0.1"), 0);
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
  int port = ntohs(a.sin_port);
  // The client's settings: a folder of its own naming the listener.
  std::string clientDir = site_.path() + "/client";
  ASSERT_EQ(system(("mkdir -p '" + clientDir + "'").c_str()), 0);
  std::FILE* f = std::fopen((clientDir + "/corvane.ini").c_str(), "w");
  // The client verifies the router's certificate against the test CA.
  std::fprintf(f, "[Connection CORVANE]\nHost=127.0.0.1\nPort=%d\nSSLCAFILE=%s\n", port, pem("ca.pem", ca, false).c_str());
  std::fclose(f);
  // Set before the client thread starts, as changing the environment while another thread reads it
  // is not safe.
  setenv("CORVANE", ("SUPPORT:" + clientDir).c_str(), 1);
  std::string why;
  std::thread client([&why] {
    e2e::Session s;
    s.login("DBA", "", &why);  // fails once the listener closes: only the handshake counts here
  });
  SockCon con;
  con.Socket = SockAccept(listener);
  ASSERT_GE(con.Socket, 0);
  unsigned char hello[20];
  ASSERT_EQ(SockReadPacket(&con, hello, 20), 20);
  // The server's answer as the landed server sends it, TLS required.
  unsigned char reply[20] = {hello[0], 1, 8, 0, 1, 0, 0xAA, 0x0D, 0, 0, 64, 'L', 1, 0x6C, 1, 1, 1, 3, 0, 0};
  ASSERT_EQ(SockWriteSock(&con, reply, 20, 0), 20);
  EXPECT_EQ(SockSecureServerSide(&con), 0);
  ASSERT_NE(con.pSSL, nullptr);
  unsigned char token[16] = "0123456789abcde";
  EXPECT_EQ(SockWriteSock(&con, token, 16, 0), 16);
  char* login = nullptr;
  int got = SockReadCorData(&con, &login, 10, 0, kBodyLimitBeforeLogin);
  std::free(login);
  // Closing both sockets before the join ends the client's wait for a login answer that never
  // comes. Joining first could hang, and `why` may be read only once the thread is done.
  SockCloseSock(&con);
  close(listener);
  client.join();
  EXPECT_GT(got, 115) << why;  // the client's login request arrived through TLS
}

}  // namespace
