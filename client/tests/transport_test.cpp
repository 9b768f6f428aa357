/*
 * Tests the client's connection layer over real sockets: address parsing, connecting, sending and
 * receiving whole lengths, probing, and TLS on top. Most tests use a connected local socket pair,
 * with the library on one end and a thread or the test itself on the other. The same CliSockSend
 * and CliSockRecv calls serve plain and encrypted connections, so the TLS tests start a handshake
 * on the block and then exchange data as before. Peer threads are joined before the sockets they
 * use are closed.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/library/wire/cliwire.h"
#include "client/tests/support_helpers.h"
#include "client/tests/tls_helpers.h"

namespace {

// Owns both ends. A value of -1 marks an end that is already closed, which keeps the destructor
// from closing a descriptor number that may since have been reused.
struct SocketPair {
  int ours = -1, theirs = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours = fds[0];
    theirs = fds[1];
  }
  ~SocketPair() {
    if (ours >= 0) close(ours);
    if (theirs >= 0) close(theirs);
  }
  void closeTheirs() {
    close(theirs);
    theirs = -1;
  }
};

// Wraps a connected descriptor as the library's connection block. Certificate checking is on
// unless a test turns it off, and the host is the name checked when no other is configured.
CliConnection blockOn(int fd, const char* host = "127.0.0.1") {
  CliConnection block{};
  block.Socket = fd;
  std::snprintf(block.host, sizeof block.host, "%s", host);
  block.tlsSettings.verify = 1;
  return block;
}

// A port on 127.0.0.1 that nobody listens on.
int closedPort() {
  // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reports.
  // The socket never listens, so connecting to that port after the close is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(Sockets, AddressesAndConnectFailures) {
  // Four groups of three digits, three dots and the final zero fill these 16 bytes exactly.
  char dotted[16];
  ASSERT_EQ(CliHostToDotted(dotted, "10.1.2.3"), 1);
  EXPECT_STREQ(dotted, "010.001.002.003");
  EXPECT_EQ(CliHostToDotted(dotted, ""), 0);
  EXPECT_EQ(CliHostToDotted(dotted, "1.2.3"), 0);

  CliConnection block{};
  EXPECT_EQ(CliSockConnect(&block, "", 1), -303);
  EXPECT_EQ(block.Socket, -1);
  // 256 does not fit an address byte, so this fails as an address, with -303, before any
  // connection is tried. A valid address without a listener gives -305.
  EXPECT_EQ(CliSockConnect(&block, "256.1.1.1", 1), -303);
  EXPECT_EQ(CliSockConnect(&block, "127.0.0.1", closedPort()), -305);
  EXPECT_EQ(block.Socket, -1);
  // The failed socket has been given up by now, yet errno must still name the cause.
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(CliSockDisconnect(&block), 1);

  char a[257], b[257];
  CliClientId(a);
  CliClientId(b);
  EXPECT_STRNE(a, b);
  EXPECT_NE(std::strchr(a, ':'), nullptr);
}

TEST(Sockets, WholeLengthReceiveAndTheProbe) {
  for (bool closeEarly : {false, true}) {
    SocketPair pair;
    CliConnection block = blockOn(pair.ours);
    std::thread peer([&] {
      ASSERT_EQ(write(pair.theirs, "abcd", 4), 4);
      // The pause makes it likely that the receiver sees the first four bytes alone and has to
      // read again for the rest.
      usleep(20000);
      if (closeEarly) {
        shutdown(pair.theirs, SHUT_WR);
      } else {
        ASSERT_EQ(write(pair.theirs, "efghij", 6), 6);
      }
    });
    char buffer[10];
    // Success means all ten bytes arrived; four bytes followed by the end of the stream count as
    // failure.
    EXPECT_EQ(CliSockRecv(&block, buffer, 10), closeEarly ? 0 : 1);
    peer.join();
    if (!closeEarly) {
      EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    }
  }
  SocketPair pair;
  CliConnection block = blockOn(pair.ours);
  EXPECT_EQ(CliSockProbe(&block), 1);
  char byte;
  EXPECT_EQ(recv(pair.theirs, &byte, 1, MSG_DONTWAIT), -1);  // the probe wrote nothing
  EXPECT_EQ(errno, EAGAIN);
  pair.closeTheirs();
  EXPECT_EQ(CliSockProbe(&block), 0);
  CliConnection none{};
  none.Socket = -1;
  EXPECT_EQ(CliSockProbe(&none), 0);
}

std::vector<unsigned long> chunks;
// Takes the place of send() and notes the length asked for on each call. It reports a lack of
// buffer space above 4096 bytes, and also for a single byte to reach the case where halving ends.
long noBufferSpaceAbove4096(int fd, const void* bytes, unsigned long length, int flags) {
  chunks.push_back(length);
  if (length > 4096 || length == 1) {
    errno = ENOBUFS;
    return -1;
  }
  return send(fd, bytes, length, flags);
}
std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

TEST(Sockets, SendHalvesItsChunkWhenBuffersRunOut) {
  SocketPair pair;
  int size = 1 << 20;
  // Nobody reads the other end during the test, so large buffers are requested to keep the 16384
  // bytes from blocking the sender.
  setsockopt(pair.theirs, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(pair.ours, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  CliConnection block = blockOn(pair.ours);
  CliSetSockSend(noBufferSpaceAbove4096);
  CliSetSleep(recordSleep);
  std::vector<uint8_t> data(16384, 7);
  chunks.clear();
  sleeps.clear();
  EXPECT_EQ(CliSockSend(&block, data.data(), 16384), 1);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], 16384u);
  EXPECT_EQ(chunks[1], 8192u);
  EXPECT_EQ(chunks[2], 4096u);
  // One pause of 500 ms follows each refusal: 16384 and 8192 are refused, 4096 goes through.
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{500, 500}));
  EXPECT_EQ(CliSockSend(&block, data.data(), 1), 0);  // a 1-byte chunk cannot be halved
  // The replaced functions are global, so null takes them out again before other tests run.
  CliSetSockSend(nullptr);
  CliSetSleep(nullptr);
}

// Certificates for the peer, made once per test.
class Tls : public testing::Test {
 protected:
  // Two authorities are made, but only the first is written to ca.pem. The certificate signed by
  // the other therefore has an issuer the library cannot find.
  void SetUp() override {
    MakeCertificate(&ca, "Test CA", nullptr, nullptr);
    MakeCertificate(&otherCa, "Other CA", nullptr, nullptr);
    MakeCertificate(&server, "server", &ca, "DNS:db.example,IP:127.0.0.1");
    MakeCertificate(&expired, "server", &ca, "IP:127.0.0.1", -1);
    MakeCertificate(&stranger, "server", &otherCa, "IP:127.0.0.1");
    WritePem(dir.file("ca.pem"), ca, false);
  }
  // The database server's side: TLS client presenting `cert` (none: no certificate).
  std::thread peer(int fd, const TestKeyPair* cert, bool* connected, bool echo = true) {
    // The pointers are copied into the thread, so what they point to must live until the caller
    // has joined it.
    return std::thread([=] {
      SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
      if (cert) {
        SSL_CTX_use_certificate(ctx, cert->cert);
        SSL_CTX_use_PrivateKey(ctx, cert->key);
      }
      // The peer accepts whatever it is shown, so a refusal in these tests comes from the
      // library's side.
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      *connected = SSL_connect(ssl) == 1;
      char buffer[5];
      // TLS 1.3 lets the client finish its handshake before the other side has judged its
      // certificate, so a refused peer may already be waiting in this read.
      if (*connected && echo && SSL_read(ssl, buffer, 5) == 5) SSL_write(ssl, buffer, 5);
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      ERR_clear_error();
      // Wakes the library's end without closing the descriptor, which still belongs to the
      // SocketPair.
      shutdown(fd, SHUT_RDWR);
    });
  }
  TempDir dir;
  TestKeyPair ca, otherCa, server, expired, stranger;
};

TEST_F(Tls, TheServerIsAuthenticatedByItsCertificate) {
  struct Case {
    const char* what;
    const TestKeyPair* cert;
    const char* hostName;
    int verify;
    int32_t result;
    const char* reason;
  } cases[] = {
      {"verified", &server, "", 1, 0, ""},
      {"by DNS name", &server, "db.example", 1, 0, ""},
      {"wrong host", &server, "other.example", 1, -507, "hostname mismatch"},
      {"untrusted CA", &stranger, "", 1, -507, "unable to get local issuer certificate"},
      {"expired", &expired, "", 1, -507, "certificate has expired"},
      {"no certificate", nullptr, "", 1, -507, "handshake"},
      {"SSLVERIFY=0", &stranger, "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    CliConnection block = blockOn(pair.ours);
    std::snprintf(block.tlsSettings.caFile, sizeof block.tlsSettings.caFile, "%s", dir.file("ca.pem").c_str());
    std::snprintf(block.tlsSettings.hostName, sizeof block.tlsSettings.hostName, "%s", c.hostName);
    block.tlsSettings.verify = c.verify;
    bool connected = false;
    std::thread t = peer(pair.theirs, c.cert, &connected);
    // The second argument selects the accepting role: the database server connects as the TLS
    // client, and its certificate is still the one being checked.
    int32_t r = CliTlsStart(&block, 1);
    EXPECT_EQ(r, c.result) << c.what << ": " << CliTlsLastFailure();
    // An empty reason is found at position 0 of any text, so this line tests only the rows that
    // name one.
    EXPECT_NE(std::string(CliTlsLastFailure()).find(c.reason), std::string::npos) << c.what << ": " << CliTlsLastFailure();
    if (r == 0) {
      EXPECT_EQ(CliSockSend(&block, "hello", 5), 1);
      char echo[5];
      EXPECT_EQ(CliSockRecv(&block, echo, 5), 1);
      EXPECT_EQ(std::string(echo, 5), "hello");
    } else {
      EXPECT_EQ(block.tls, nullptr);
      EXPECT_EQ(block.Socket, pair.ours);  // the socket stays open and plain
    }
    // After a refusal the peer may still wait for data; without this, the join could hang.
    if (r != 0) shutdown(pair.ours, SHUT_RDWR);
    t.join();
    CliTlsStop(&block);
  }
}

TEST_F(Tls, BothRolesOverASocketPairAndAPeerThatCloses) {
  SocketPair pair;
  CliConnection accepting = blockOn(pair.ours);
  CliConnection connecting = blockOn(pair.theirs);
  accepting.tlsSettings.verify = 0;
  connecting.tlsSettings.verify = 0;
  // Starts as a value other than success, so the 0 expected below must come from the thread. Both
  // handshakes have to run at once, since each waits for the other.
  int32_t other = 1;
  std::thread t([&] { other = CliTlsStart(&connecting, 0); });
  EXPECT_EQ(CliTlsStart(&accepting, 1), 0) << CliTlsLastFailure();
  t.join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(CliSockSend(&connecting, "ping!", 5), 1);
  char got[5];
  EXPECT_EQ(CliSockRecv(&accepting, got, 5), 1);
  // The peer goes away: writes fail, and no SIGPIPE ends the process.
  CliSockDisconnect(&connecting);
  // The disconnect has already closed this descriptor, so the pair must not close it again.
  pair.theirs = -1;
  std::vector<uint8_t> big(1 << 16, 1);
  int32_t sent = 1;
  // Up to 20 sends of 64 KiB leave room for a few to be accepted before the closed peer is
  // noticed.
  for (int i = 0; i < 20 && sent; ++i) sent = CliSockSend(&accepting, big.data(), static_cast<int32_t>(big.size()));
  EXPECT_EQ(sent, 0);
  CliTlsStop(&accepting);
}

TEST_F(Tls, ASilentPeerEndsTheHandshakeAtTheTimeOut) {
  SocketPair pair;
  CliConnection block = blockOn(pair.ours);
  // The other end stays open but never writes, so only this limit of 200 ms ends the handshake.
  CliSockSetTimeout(&block, 200);
  EXPECT_EQ(CliTlsStart(&block, 1), -507);
  EXPECT_EQ(block.tls, nullptr);
}

}  // namespace
