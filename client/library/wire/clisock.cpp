// TCP transport of the request protocol: IPv4 connect with the support error
// codes, whole-length send and receive (over TLS when it runs), a probe that
// writes nothing, and the client identification text.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/library/wire/cliwire.h"
#include "client/library/wire/clitlsstate.h"

namespace {

std::atomic<CliSendFunction> replacedSend{nullptr};
std::atomic<int32_t> clientIdCounter{0};

long plainSend(int fd, const void* bytes, unsigned long length, int flags) {
  CliSendFunction fn = replacedSend.load();
  return fn ? fn(fd, bytes, length, flags) : ::send(fd, bytes, length, flags);
}

// Four decimal numbers of at most 255 separated by dots; the empty text and
// anything else made of digits and dots is no address.
bool parseDotted(const char* text, uint32_t* address) {
  uint32_t parts[4];
  int count = 0;
  const char* c = text;
  while (count < 4) {
    if (*c < '0' || *c > '9') return false;
    uint32_t v = 0;
    int digits = 0;
    while (*c >= '0' && *c <= '9') {
      v = v * 10 + static_cast<uint32_t>(*c++ - '0');
      if (++digits > 3 || v > 255) return false;
    }
    parts[count++] = v;
    if (count < 4 && *c++ != '.') return false;
  }
  if (*c) return false;
  *address = htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
  return true;
}

bool onlyDigitsAndDots(const char* text) {
  for (const char* c = text; *c; ++c)
    if ((*c < '0' || *c > '9') && *c != '.') return false;
  return true;
}

int32_t mapConnectError(int error) {
  switch (error) {
    case ENETDOWN: return -302;
    case ENETUNREACH: case EHOSTUNREACH: case ETIMEDOUT: return -304;
    case ECONNREFUSED: return -305;
    default: return -301;
  }
}

void setTimeouts(int fd, int32_t milliseconds) {
  timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

int32_t CliSockStartup() { return 1; }
int32_t CliSockCleanup() { return 1; }

void CliSetSockSend(CliSendFunction fn) { replacedSend.store(fn); }

uint32_t CliSockResolve(const char* hostName) {
  if (!hostName) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(hostName, nullptr, &hints, &found);
  int64_t result = rc;
  CliSysTrace(nullptr, rc == 0, 2, "getaddrinfo", &result, "%s,AF_INET", hostName);
  if (rc != 0 || !found) return 0;
  uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

namespace {

uint32_t resolveHost(const char* host) {
  uint32_t address = 0;
  if (onlyDigitsAndDots(host)) return parseDotted(host, &address) ? address : 0;
  address = CliSockResolve(host);
  if (address == 0xFFFFFFFFu && !parseDotted(host, &address)) address = 0;
  return address;
}

}  // namespace

int32_t CliHostToDotted(char* text, const char* hostName) {
  uint32_t address = hostName ? resolveHost(hostName) : 0;
  if (!address) return 0;
  uint32_t a = ntohl(address);
  std::snprintf(text, 16, "%03u.%03u.%03u.%03u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return 1;
}

int32_t CliSockConnect(CliConnection* block, const char* host, int32_t port) {
  block->Socket = -1;
  block->tls = nullptr;
  uint32_t address = host ? resolveHost(host) : 0;
  if (!address) {
    errno = 0;
    return -303;
  }
  std::snprintf(block->host, sizeof block->host, "%s", host);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  int64_t result = fd;
  CliSysTrace(nullptr, fd >= 0, 2, "socket", &result, "AF_INET,SOCK_STREAM,IPPROTO_TCP");
  if (fd < 0) return -302;
  int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    CliSockClose(fd);
    return -302;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  } while (rc != 0 && errno == EINTR);
  uint32_t a = ntohl(address);
  result = rc;
  CliSysTrace(nullptr, rc == 0, 2, "connect", &result, "%ld,%03u.%03u.%03u.%03u,%ld", static_cast<long>(fd),
              a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF, static_cast<long>(port));
  if (rc != 0) {
    int error = errno;
    CliSockClose(fd);
    errno = error;
    return mapConnectError(error);
  }
  block->Socket = fd;
  if (block->timeoutMs > 0) setTimeouts(fd, block->timeoutMs);
  return 0;
}

void CliSockSetTimeout(CliConnection* block, int32_t milliseconds) {
  block->timeoutMs = milliseconds > 0 ? milliseconds : 0;
  if (block->Socket >= 0) setTimeouts(block->Socket, block->timeoutMs);
}

int32_t CliSockClose(int32_t socket) {
  int rc = ::close(socket);
  int64_t result = rc;
  CliSysTrace(nullptr, rc == 0, 2, "closesocket", &result, "%ld", static_cast<long>(socket));
  return rc;
}

int32_t CliSockDisconnect(CliConnection* block) {
  CliTlsStop(block);
  if (block->Socket < 0) return 1;
  // close(2) releases the descriptor even when it reports an error.
  CliSockClose(block->Socket);
  block->Socket = -1;
  return 1;
}

namespace {

// After a failed send or receive: whether to try again (interrupted, or
// short of buffers: then with half the chunk after a pause).
bool tryAgain(int32_t* chunk) {
  if (errno == EINTR) return true;
  if (errno == ENOBUFS && *chunk >= 2) {
    CliSleep(500);
    *chunk /= 2;
    return true;
  }
  return false;
}

}  // namespace

int32_t CliSockSend(CliConnection* block, const void* bytes, int32_t length) {
  return CliSockSendPart(block, bytes, length, false);
}

int32_t CliSockSendPart(CliConnection* block, const void* bytes, int32_t length, bool more) {
  if (block->Socket < 0 || !bytes || length < 1) return 0;
  const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
  const auto* p = static_cast<const uint8_t*>(bytes);
  int32_t left = length;
  int32_t chunk = left;
  while (left > 0) {
    if (chunk > left) chunk = left;
    if (block->tls) {
      int32_t sent = CliTlsWrite(block, p, chunk);
      if (sent < 0) return 0;
      p += sent;
      left -= sent;
      continue;
    }
    long sent = plainSend(block->Socket, p, static_cast<unsigned long>(chunk), flags);
    int64_t result = sent;
    CliSysTrace(nullptr, sent >= 0, 2, "send", &result, more ? "%ld,%p,%ld,MSG_NOSIGNAL|MSG_MORE" : "%ld,%p,%ld,MSG_NOSIGNAL",
                static_cast<long>(block->Socket), static_cast<const void*>(p), static_cast<long>(chunk));
    if (sent < 0) {
      if (tryAgain(&chunk)) continue;
      return 0;
    }
    p += sent;
    left -= static_cast<int32_t>(sent);
  }
  return 1;
}

int32_t CliSockRecvSome(CliConnection* block, void* buffer, int32_t length) {
  if (block->Socket < 0 || !buffer || length < 1) return 0;
  if (block->tls) {
    int32_t got = CliTlsRead(block, buffer, length);
    return got > 0 ? got : 0;
  }
  int32_t chunk = length;
  for (;;) {
    long got = ::recv(block->Socket, buffer, static_cast<size_t>(chunk), 0);
    int64_t result = got;
    CliSysTrace(nullptr, got >= 0, 2, "recv", &result, "%ld,%p,%ld,0", static_cast<long>(block->Socket), buffer,
                static_cast<long>(chunk));
    if (got > 0) return static_cast<int32_t>(got);
    if (got == 0 || !tryAgain(&chunk)) return 0;
  }
}

int32_t CliSockRecv(CliConnection* block, void* buffer, int32_t length) {
  if (block->Socket < 0 || !buffer || length < 1) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t missing = length; missing > 0;) {
    int32_t got = CliSockRecvSome(block, p, missing);
    if (got <= 0) return 0;
    p += got;
    missing -= got;
  }
  return 1;
}

int32_t CliSockProbe(CliConnection* block) {
  if (block->Socket < 0) return 0;
  pollfd pfd{block->Socket, POLLIN | POLLRDHUP, 0};
  int rc = poll(&pfd, 1, 0);
  if (rc < 0) return errno == EINTR ? 1 : 0;
  if (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return 0;
  if (pfd.revents & POLLIN) {
    uint8_t byte;
    long got = ::recv(block->Socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) return 0;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
  }
  return 1;
}

void CliClientId(char* buffer) {
  if (!buffer) return;
  char host[237] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  int32_t n = ++clientIdCounter;
  char tail[64];
  std::snprintf(tail, sizeof tail, ":%ld.%ld", static_cast<long>(getpid()), static_cast<long>(n));
  tail[20] = 0;
  size_t hostLength = std::strlen(host);
  std::memcpy(buffer, host, hostLength);
  std::memcpy(buffer + hostLength, tail, std::strlen(tail) + 1);
}
