// TCP helpers over BSD sockets, IPv4.
#include <errno.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "loader/base/base.h"
#include "loader/base/basenet.h"

namespace loader {

namespace {

// Thin TCP calls over IPv4 sockets for listening, connecting and moving exact byte counts.
// Accepted and connected sockets both get no-delay and keepalive here. com_recv and com_send loop
// until the whole length has passed and answer 0 or an error value, so callers need no loop of
// their own. A failed com_connect closes the socket it was given, whereas com_listen leaves it
// open to the caller.
void SetStreamOptions(int sock) {
  int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

}  // namespace

int com_socket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int com_listen(int sock, int port, uint32_t bindAddress) {
  int on = 1;
  // Allows binding again while old connections on the port are still in TIME_WAIT.
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // port is in host order and converted here, while bindAddress must already be in network order.
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = bindAddress;
  if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return listen(sock, 200) == 0 ? 0 : -1;
}

int com_accept(int sock, sockaddr_in* address, socklen_t* length) {
  sockaddr_in local{};
  socklen_t localLen = sizeof local;
  if (!address) address = &local;
  if (!length) length = &localLen;
  *length = sizeof *address;
  int s;
  do {
    s = accept4(sock, reinterpret_cast<sockaddr*>(address), length, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return -1;
  SetStreamOptions(s);
  return s;
}

int com_connect(int sock, uint32_t address, const char* host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = address;
  // A host name overrides address; the first IPv4 result is used.
  if (host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
      close(sock);
      return -1;
    }
    a.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  int rc = connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc != 0 && errno == EINTR) {
    // The connection goes on in the background: wait for its outcome.
    pollfd p{sock, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    // Writable says only that the attempt is over; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len);
    rc = err == 0 ? 0 : -1;
  }
  if (rc != 0) {
    close(sock);
    return -1;
  }
  SetStreamOptions(sock);
  return sock;
}

int com_connect_host(int sock, const char* host, int port) {
  return com_connect(sock, INADDR_ANY, host, port);
}

int com_recv(int sock, void* buffer, size_t length) {
  auto* p = static_cast<char*>(buffer);
  while (length > 0) {
    ssize_t n = recv(sock, p, length, 0);
    // The peer closed before length bytes arrived, even if some are already in buffer.
    if (n == 0) return kComPeerClosed;
    if (n < 0) {
      if (errno == EINTR) continue;
      // 102 means only that the peer closed first.
      return errno == ENETRESET ? ECONNRESET : errno;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int com_send(int sock, const void* bytes, size_t length) {
  auto* p = static_cast<const char*>(bytes);
  while (length > 0) {
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which ends the process by default;
    // now it comes back as EPIPE.
    ssize_t n = send(sock, p, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

void com_close(int sock) {
  if (sock < 0) return;
  // shutdown() ends the connection even if another descriptor still refers to the socket, which
  // close() alone would not.
  shutdown(sock, SHUT_RDWR);
  close(sock);
}

char* GetLocalHostName(char* buffer, size_t size, bool cutAtDot) {
  char name[256];
  if (gethostname(name, sizeof name) != 0) FatalExit("gethostname() returned error: %d.", errno);
  // A name cut by gethostname() may lack its terminator.
  name[sizeof name - 1] = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  const char* official = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) == 0 && res && res->ai_canonname) {
    official = res->ai_canonname;
  } else {
    if (res) freeaddrinfo(res);
    res = nullptr;
    int rc = getaddrinfo("localhost", nullptr, &hints, &res);
    if (rc == 0 && res && res->ai_canonname)
      official = res->ai_canonname;
    else if (rc != 0 && rc != EAI_NONAME)
      FatalExit("gethostbyname() returned error: %d.", rc);
    else
      official = "localhost";
  }
  // official may point into res, so the copy comes before freeaddrinfo().
  snprintf(buffer, size, "%s", official);
  if (res) freeaddrinfo(res);
  if (cutAtDot)
    if (char* dot = strchr(buffer, '.')) *dot = 0;
  return buffer;
}

}  // namespace loader
