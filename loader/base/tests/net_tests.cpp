// TCP helpers over loopback, and the local host name.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "loader/base/base.h"
#include "loader/base/basenet.h"

using namespace loader;

namespace {

// A listening socket on 127.0.0.1 at a free port.
struct Listener {
  Listener() {
    sock = com_socket();
    // Port 0 lets the system choose a free port, which getsockname reads back, so tests running
    // side by side do not collide.
    EXPECT_EQ(com_listen(sock, 0, htonl(INADDR_LOOPBACK)), 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { com_close(sock); }
  int sock;
  int port;
};

int Option(int sock, int level, int name) {
  int v = 0;
  socklen_t len = sizeof v;
  getsockopt(sock, level, name, &v, &len);
  return v;
}

TEST(Sockets, ReceiveFromAPeerThatClosesEarlyGives102) {
  Listener l;
  std::thread peer([&] {
    int s = com_connect(com_socket(), htonl(INADDR_LOOPBACK), nullptr, l.port);
    ASSERT_GE(s, 0);
    EXPECT_EQ(com_send(s, "abcd", 4), 0);
    com_close(s);
  });
  sockaddr_in from{};
  socklen_t len = 0;
  int s = com_accept(l.sock, &from, &len);
  ASSERT_GE(s, 0);
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  char buf[10];
  // Ten bytes are asked for and four arrive before the close. com_recv reports the closed peer,
  // not a short count.
  EXPECT_EQ(com_recv(s, buf, sizeof buf), kComPeerClosed);
  peer.join();
  com_close(s);
}

TEST(Sockets, BothEndsHaveNoDelayAndKeepAlive) {
  Listener l;
  int c = com_connect_host(com_socket(), "localhost", l.port);
  ASSERT_GE(c, 0);
  int s = com_accept(l.sock, nullptr, nullptr);
  ASSERT_GE(s, 0);
  for (int sock : {c, s}) {
    EXPECT_NE(Option(sock, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(Option(sock, SOL_SOCKET, SO_KEEPALIVE), 0);
  }
  EXPECT_NE(Option(l.sock, SOL_SOCKET, SO_REUSEADDR), 0);
  // 1 MiB is meant to exceed what the socket buffers take at once, so sender and receiver run at
  // the same time; one thread doing both could block for ever.
  std::string big(1 << 20, 'q');
  std::thread sender([&] { EXPECT_EQ(com_send(c, big.data(), big.size()), 0); });
  std::string got(big.size(), 0);
  EXPECT_EQ(com_recv(s, got.data(), got.size()), 0);
  sender.join();
  EXPECT_EQ(got, big);
  com_close(c);
  com_close(s);
}

TEST(Sockets, SendToAClosedPeerGivesAnErrorNotADeadProcess) {
  Listener l;
  int c = com_connect(com_socket(), htonl(INADDR_LOOPBACK), nullptr, l.port);
  ASSERT_GE(c, 0);
  int s = com_accept(l.sock, nullptr, nullptr);
  com_close(s);
  std::string chunk(65536, 'x');
  int rc = 0;
  // The first sends may succeed, since the kernel accepts data before the peer's reset arrives.
  // The loop goes on until an error shows, and timing decides which of the two it is.
  for (int i = 0; i < 200 && rc == 0; ++i) rc = com_send(c, chunk.data(), chunk.size());
  EXPECT_TRUE(rc == EPIPE || rc == ECONNRESET) << rc;
  com_close(c);
}

TEST(Sockets, ConnectFailuresCloseTheSocket) {
  int sock = com_socket();
  // The name .invalid is reserved and never resolves.
  EXPECT_EQ(com_connect_host(sock, "no-such-host.invalid", 1), -1);
  EXPECT_EQ(fcntl(sock, F_GETFD), -1);  // closed
  Listener l;
  int port = l.port;
  int sock2 = com_socket();
  {
    Listener gone;
    // The listener closes at the end of this block, which leaves a port where nobody listens.
    port = gone.port;
  }
  EXPECT_EQ(com_connect(sock2, htonl(INADDR_LOOPBACK), nullptr, port), -1);
  EXPECT_EQ(fcntl(sock2, F_GETFD), -1);
}

TEST(Sockets, LocalHostName) {
  char full[256], cut[256];
  GetLocalHostName(full, sizeof full, false);
  GetLocalHostName(cut, sizeof cut, true);
  EXPECT_GT(strlen(full), 0u);
  EXPECT_EQ(strchr(cut, '.'), nullptr);
  // The cut name has to be the beginning of the full one.
  EXPECT_EQ(std::string(full).substr(0, strlen(cut)), cut);
  char tiny[4];
  GetLocalHostName(tiny, sizeof tiny, false);
  // Four bytes leave room for three characters and the terminator.
  EXPECT_LE(strlen(tiny), 3u);
}

}  // namespace
