// Sending on a connection slot: whole packets over real sockets with partial
// writes, lack of buffer space, interrupted writes, TLS writes, a peer that
// went away, the bare "socket closed" header and the socket error texts.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/cmtesting.h"

namespace {

using cmtest::Lines;

// Two connected sockets; the slot sends on `mine`, the test reads `peer`.
struct Pair {
  int mine = -1, peer = -1;
  explicit Pair(int sndbuf = 0) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    mine = fds[0];
    peer = fds[1];
    if (sndbuf) setsockopt(mine, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  }
  ~Pair() {
    if (mine >= 0) close(mine);
    if (peer >= 0) close(peer);
  }
  void closePeer() {
    close(peer);
    peer = -1;
  }
};

// Reads `count` bytes on its own thread, in small reads so the writer fills
// the socket buffer.
struct Reader {
  std::vector<uint8_t> got;
  std::thread t;
  Reader(int fd, size_t count) {
    t = std::thread([this, fd, count] {
      uint8_t buf[4096];
      while (got.size() < count) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
      }
    });
  }
  std::vector<uint8_t> take() {
    t.join();
    return got;
  }
};

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + i / 4099) & 0xFF);
  return v;
}

class Send : public cmtest::TableTest {
 protected:
  CmUser* take(int fd, int64_t version = 3) {
    CmUser* p = nullptr;
    EXPECT_GE(AssignFreeCmListEntry(&p), 0);
    CmRegisterSession(p, fd, CM_PROTOCOL_TCP);
    p->cClientVersion = version;
    return p;
  }
};

TEST_F(Send, ThreeMibArriveWholeThroughPartialWrites) {
  Pair pair(8192);
  CmUser* p = take(pair.mine);
  std::vector<uint8_t> data = pattern(3 * 1024 * 1024 + 17);
  {
    Reader reader(pair.peer, data.size());
    EXPECT_EQ(NetworkSend(p, data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
    EXPECT_EQ(reader.take(), data);
    EXPECT_TRUE(Lines::has({"TCP__X", "Sent 3145745 bytes"}));
  }
  // A blocking socket takes everything at once; one that takes at most 64 KiB
  // a call shows that partial writes continue where they stopped.
  cmtest::Send::arm(SIZE_MAX, 0, 65536);
  Reader reader(pair.peer, data.size());
  EXPECT_EQ(NetworkSend(p, data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
  EXPECT_EQ(reader.take(), data);
  ASSERT_EQ(cmtest::Send::tries.size(), 49u);
  for (size_t i = 0; i < 49; ++i) {
    EXPECT_EQ(cmtest::Send::tries[i], data.size() - i * 65536) << i;
    EXPECT_EQ(cmtest::Send::results[i], i < 48 ? 65536 : 17) << i;
  }

  // SendPacket sends the send buffer's ulLen bytes.
  std::memcpy(p->packetSend.pbyAddr, "0123456789abc", 13);
  p->packetSend.ulLen = 13;
  Reader small(pair.peer, 13);
  EXPECT_EQ(SendPacket(p), 13);
  std::vector<uint8_t> got = small.take();
  EXPECT_EQ(std::string(got.begin(), got.end()), "0123456789abc");
}

TEST_F(Send, LackOfBufferSpaceHalvesTheTry) {
  Pair pair;
  CmUser* p = take(pair.mine);
  std::vector<uint8_t> data = pattern(8000);
  cmtest::Send::arm(1000);
  Reader reader(pair.peer, data.size());
  ASSERT_EQ(NetworkSend(p, data.data(), 8000), 8000);
  EXPECT_EQ(reader.take(), data);
  // 8000 halves to 1000, which goes; the next try starts from all that is left.
  std::vector<size_t> first(cmtest::Send::tries.begin(), cmtest::Send::tries.begin() + 6);
  EXPECT_EQ(first, (std::vector<size_t>{8000, 4000, 2000, 1000, 7000, 3500}));

  // A try of 1 byte that still lacks space fails.
  cmtest::Send::arm(0);
  Lines::clear();
  EXPECT_EQ(NetworkSend(p, data.data(), 5), -1);
  EXPECT_EQ(cmtest::Send::tries, (std::vector<size_t>{5, 2, 1}));
  EXPECT_TRUE(Lines::has({"N300 TCP Error: No buffer space available.  send() = 10055"}));

  // Interrupted writes are repeated.
  cmtest::Send::arm(SIZE_MAX, 2);
  Reader again(pair.peer, 100);
  EXPECT_EQ(NetworkSend(p, data.data(), 100), 100);
  EXPECT_EQ(again.take(), std::vector<uint8_t>(data.begin(), data.begin() + 100));
  EXPECT_EQ(cmtest::Send::tries, (std::vector<size_t>{100, 100, 100}));
}

TEST_F(Send, ThroughTlsWhenTheSlotHasAHandle) {
  Pair pair;
  CmUser* p = take(pair.mine);
  cmtest::Send::arm(0);  // a plain write would fail
  p->pSSL = &pair.mine;
  cmtest::Tls::arm(1000);
  std::vector<uint8_t> data = pattern(4500);
  Reader reader(pair.peer, data.size());
  EXPECT_EQ(NetworkSend(p, data.data(), 4500), 4500);
  EXPECT_EQ(reader.take(), data);
  EXPECT_EQ(cmtest::Tls::calls, 5);
  EXPECT_TRUE(cmtest::Send::tries.empty());
  for (int result : {0, -1}) {
    cmtest::Tls::arm(1000, result);
    Lines::clear();
    EXPECT_EQ(NetworkSend(p, data.data(), 10), -1);
    EXPECT_TRUE(Lines::has({"N300 TCP Error:", "send() = "})) << result;
  }
  p->pSSL = nullptr;
}

// A peer that is gone: never a SIGPIPE (it would end this program), -1 and
// the error of the socket.
TEST_F(Send, PeerThatClosedGivesMinusOneAndItsError) {
  {
    Pair pair;
    CmUser* p = take(pair.mine);
    pair.closePeer();
    std::vector<uint8_t> data = pattern(1000);
    EXPECT_EQ(NetworkSend(p, data.data(), 1000), -1);
    EXPECT_TRUE(Lines::has({"/CommsX/TCP/IP N300 TCP Error: Can't send after socket shutdown.  send() = 10058"}));
    CmSet(p->bOccupied, 0);
  }
  // Over TCP a peer that closes with data unread resets the connection.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  CmUser* p = take(server);
  ASSERT_EQ(write(client, "x", 1), 1);
  pollfd readable{server, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 2000), 1);
  linger hard{1, 0};
  setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(client);
  pollfd reset{server, POLLERR | POLLHUP | POLLRDHUP, 0};
  poll(&reset, 1, 2000);
  Lines::clear();
  EXPECT_EQ(NetworkSend(p, "hello", 5), -1);
  EXPECT_TRUE(Lines::has({"N300 TCP Error: Connection reset by peer.  send() = 10054"}));
  close(server);
  close(listener);
}

TEST_F(Send, SocketClosedHeaderOnlyToVersionThreeClientsWithASocket) {
  Pair pair;
  struct Case {
    int64_t version;
    bool socket;
    size_t bytes;
  } cases[] = {{3, true, 10}, {4, true, 10}, {2, true, 0}, {1, true, 0}, {3, false, 0}};
  for (const Case& c : cases) {
    CmUser* p = take(c.socket ? pair.mine : static_cast<int>(CM_NO_SOCKET), c.version);
    EXPECT_EQ(SendSocketClosed(p), static_cast<int64_t>(c.bytes));
    CmRegisterSession(p, 0, 2);  // an in-process session has no socket either
    EXPECT_EQ(SendSocketClosed(p), 0);
    CmSet(p->bOccupied, 0);
  }
  close(pair.mine);
  pair.mine = -1;
  std::vector<uint8_t> got;
  uint8_t buf[64];
  for (ssize_t n; (n = read(pair.peer, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
  std::vector<uint8_t> want = {3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(got, want);
}

TEST(SocketErrors, TextsByErrno) {
  struct Case {
    int err;
    int64_t code;
    const char* text;
  } cases[] = {
      {EAGAIN, 10035, "Operation would block."},
      {EINPROGRESS, 10036, "Operation now in progress."},
      {ENOTSOCK, 10038, "Socket operation on non-socket."},
      {EMSGSIZE, 10040, "Message too long."},
      {EAFNOSUPPORT, 10047, "Address family not supported by protocol family."},
      {EADDRINUSE, 10048, "Address already in use."},
      {EADDRNOTAVAIL, 10049, "Can't assign requested address."},
      {ECONNABORTED, 10053, "Software caused connection abort."},
      {ECONNRESET, 10054, "Connection reset by peer."},
      {ENOBUFS, 10055, "No buffer space available."},
      {ENOTCONN, 10057, "Socket is not connected."},
      {ESHUTDOWN, 10058, "Can't send after socket shutdown."},
      {EPIPE, 10058, "Can't send after socket shutdown."},
      {ETOOMANYREFS, 10059, "Too many references: can't splice."},
      {ETIMEDOUT, 10060, "Connection timed out."},
      {ECONNREFUSED, 10061, "Connection refused."},
      {ELOOP, 10062, "Too many levels of symbolic links."},
      {EHOSTUNREACH, 10065, "No route to host."},
      {ENOTEMPTY, 10066, "Directory not empty."},
      {EBADF, EBADF, "Unknown error code."},
      {0, 0, "Unknown error code."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CmSocketErrorCode(c.err), c.code) << c.err;
    EXPECT_STREQ(CmSocketErrorText(CmSocketErrorCode(c.err)), c.text) << c.err;
  }
  // Every number from 10035 to 10066 has its own text.
  for (int64_t code = 10035; code <= 10066; ++code) EXPECT_STRNE(CmSocketErrorText(code), "Unknown error code.");
}

TEST_F(Send, SockTcpEHTracesTheLastErrorAndAnswersMinus950) {
  struct Case {
    int err;
    const char* line;
  } cases[] = {{ECONNREFUSED, "N300 TCP Error: Connection refused.  connect() = 10061"},
               {EBADF, "N300 TCP Error: Unknown error code.  connect() = 9"}};
  for (const Case& c : cases) {
    Lines::clear();
    errno = c.err;
    EXPECT_EQ(SockTcpEH("connect"), CM_RC_SOCKET);
    EXPECT_TRUE(Lines::has({"/CommsX/TCP/IP ", c.line})) << c.line;
  }
  // Errors are traced whatever the trace mask says.
  x_ulGeneralTraceLevel = 0;
  Lines::clear();
  errno = ECONNRESET;
  SockTcpEH("recv");
  EXPECT_TRUE(Lines::has({"recv() = 10054"}));
}

}  // namespace
