// The client end of a connection to another server: address and port from
// the settings, the connect with its retries, the hello, and packets sent
// and received in chunks. The socket library needs no start on Linux; only
// its count of open sockets is kept.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/cm/cm.h"
#include "server/lib/cosi/wdbini.h"
#include "common/trace/wdbtrace.h"

namespace clnpk {

constexpr const char* kIni = "corvane.ini";
// The wait comes before every attempt but the first, so a server that refuses at once costs four
// waits of kConnectWaitMs, about four seconds, for each protocol version tried.
constexpr int64_t kConnectAttempts = 5;
constexpr int64_t kConnectWaitMs = 1000;
constexpr int64_t kHostNotFound = 11001;  // the socket library's number for an unknown host or service
// Reported when recv returns 0: an orderly close by the peer sets no errno, so there is nothing to
// translate.
constexpr int64_t kConnectionReset = 10054;
constexpr int64_t gulMaxSendPacketSize = 32768;
constexpr int64_t gulMaxRecvPacketSize = 32768;

std::atomic<int64_t> g_iNumConnections{0};
std::atomic<uint64_t> g_traceLevel{0};
std::atomic<void (*)(int64_t)> g_sleep{nullptr};

// Sent as byte 11 of the hello and compared with the same byte of the answer to decide whether
// numbers need swapping.
const char kOwnOrder = std::endian::native == std::endian::big ? 'B' : 'L';

// The text cut to the caller's 128 bytes.
void setText(clientblock* cb, const char* text) {
  // A null pszErrorBuff means no text is wanted; the return code still tells the failure.
  if (!cb->pszErrorBuff) return;
  const size_t n = strnlen(text, CLNPK_ERROR_TEXT - 1);
  std::memcpy(cb->pszErrorBuff, text, n);
  cb->pszErrorBuff[n] = 0;
}

// Call it straight after the failing call, because later library calls may overwrite errno.
int64_t GetSockErrNo() { return CmSocketErrorCode(errno); }

// Always returns CLNPK_RC_SOCKET, so a caller can trace, set the text and fail in one return
// statement.
int64_t SocketEH(clientblock* pCB, const char* pszFunction, int64_t lError) {
  char text[CLNPK_ERROR_TEXT];
  std::snprintf(text, sizeof text, "%s  %s() = %d   ", CmSocketErrorText(lError), pszFunction,
                static_cast<int>(lError));
  WdbTrace(g_traceLevel.load(std::memory_order_relaxed), WDBTRACE_ERRS, "Clntpk", "TcpXXX",
           "TCP error handler = %s", text);
  setText(pCB, text);
  return CLNPK_RC_SOCKET;
}

// Tests the characters only, to choose between parsing and a name lookup. "999.1" passes here and
// is then refused by inet_pton in resolve.
bool ValidDottedIpAddress(const char* pszText) {
  if (!pszText || !pszText[0]) return false;
  for (const char* c = pszText; *c; ++c)
    if (!std::isdigit(static_cast<unsigned char>(*c)) && *c != '.') return false;
  return true;
}

void strtrim(char* pszText) {
  size_t n = std::strlen(pszText);
  while (n > 0 && std::isspace(static_cast<unsigned char>(pszText[n - 1]))) pszText[--n] = 0;
}

// Looks up the section named after the server, with trailing blanks removed: acServer "db1  "
// reads "Connection db1". A result of 0 or less for the host or port ends in CLNPK_RC_INI with a
// text naming the item.
int64_t GetAddrAndPort(clientblock* pCB, char* pszHost, size_t hostSize, char* pszPort, size_t portSize) {
  char name[CLNPK_SERVER_NAME];
  std::snprintf(name, sizeof name, "%s", pCB->acServer);
  strtrim(name);
  char section[64];
  std::snprintf(section, sizeof section, "Connection %s", name);
  auto missing = [&](int64_t code, const char* item) {
    char text[512];
    // A result of 0 is no error code in itself, so it is reported as an item not found.
    IniErrorHandler(code < 0 ? code : INI_ITEM_NOT_FOUND, kIni, section, item, text, sizeof text);
    text[CLNPK_ERROR_TEXT - 1] = 0;
    setText(pCB, text);
    return CLNPK_RC_INI;
  };
  int64_t rc = WdbIniStringGetEx(kIni, section, "Host", pszHost, hostSize, false);
  if (rc <= 0) return missing(rc, "Host");
  rc = WdbIniStringGetEx(kIni, section, "Port", pszPort, portSize, false);
  // "PN" is tried only when reading "Port" gives a negative code; a result of 0 for "Port" goes
  // straight to the error.
  if (rc < 0) rc = WdbIniStringGetEx(kIni, section, "PN", pszPort, portSize, false);
  if (rc <= 0) return missing(rc, "Port");
  return CLNPK_OK;
}

namespace {

void waitMs(int64_t ms) {
  // An installed hook replaces the sleep completely.
  if (auto* hook = g_sleep.load()) {
    hook(ms);
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a signal only interrupts the wait and the loop
  // sleeps the remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// tSocket of -1 marks a closed connection. Testing and setting it here keeps the count at one
// decrement per opened socket, however often this is called.
void closeSocket(clientblock* cb) {
  if (cb->tSocket < 0) return;
  close(cb->tSocket);
  cb->tSocket = -1;
  g_iNumConnections.fetch_sub(1);
}

// Address and port into `to`: 1 or a negative code.
int64_t resolve(clientblock* cb, const char* host, const char* port, sockaddr_in* to) {
  *to = sockaddr_in{};
  to->sin_family = AF_INET;
  if (ValidDottedIpAddress(host)) {
    if (inet_pton(AF_INET, host, &to->sin_addr) != 1) return SocketEH(cb, "inet_addr", kHostNotFound);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
      if (found) freeaddrinfo(found);
      return SocketEH(cb, "gethostbyname", kHostNotFound);
    }
    // Only the first IPv4 address is used, and it is copied out before the list that holds it is
    // freed.
    to->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  if (ValidPortNum(port)) {
    const long number = std::strtol(port, nullptr, 10);
    // Without this check the cast to 16 bits would wrap, and port 70000 would quietly become 4464.
    if (number > 65535) return SocketEH(cb, "getservbyname", kHostNotFound);
    to->sin_port = htons(static_cast<uint16_t>(number));
  } else {
    servent entry{};
    servent* found = nullptr;
    char work[1024];
    // The reentrant form keeps its result in the local entry and work buffer, so threads
    // connecting at the same time don't share static storage.
    if (getservbyname_r(port, "tcp", &entry, work, sizeof work, &found) != 0 || !found)
      return SocketEH(cb, "getservbyname", kHostNotFound);
    // s_port is already in network byte order, unlike the number parsed above, so htons must not
    // be applied again.
    to->sin_port = static_cast<in_port_t>(found->s_port);
  }
  return CLNPK_OK;
}

// Called before connect, because TCP settles its window scaling during the handshake and a receive
// buffer enlarged later may not be fully used. A size of 0 or less keeps the system default. A
// refused option is traced and leaves its text, but the connect goes on.
void SetSocketOptions(clientblock* cb, int s) {
  const int64_t recvSize = WdbIniIntegerGet(kIni, "tcpip", "RecvBuffSize");
  const int64_t sendSize = WdbIniIntegerGet(kIni, "tcpip", "SendBuffSize");
  if (recvSize > 0 && recvSize <= INT32_MAX) {
    int v = static_cast<int>(recvSize);
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, &v, sizeof v) != 0) SocketEH(cb, "setsockopt(SO_RCVBUF)", GetSockErrNo());
  }
  if (sendSize > 0 && sendSize <= INT32_MAX) {
    int v = static_cast<int>(sendSize);
    if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, &v, sizeof v) != 0) SocketEH(cb, "setsockopt(SO_SNDBUF)", GetSockErrNo());
  }
  int on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
    SocketEH(cb, "setsockopt(KEEP_ALIVE)", GetSockErrNo());
}

// Opens tSocket to the address: 1 or -950.
int64_t connectWithRetries(clientblock* cb, const sockaddr_in* to) {
  for (int64_t attempt = 0; attempt < kConnectAttempts; ++attempt) {
    // Each attempt gets a fresh socket, since POSIX leaves the state of a socket unspecified after
    // a failed connect.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
      cb->bCommsFailureConnect = true;
      return SocketEH(cb, "socket", GetSockErrNo());
    }
    cb->tSocket = s;
    g_iNumConnections.fetch_add(1);
    SetSocketOptions(cb, s);
    sockaddr_in local{};
    // The wildcard address with port 0 lets the kernel choose the local port.
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      const int64_t rc = SocketEH(cb, "bind", GetSockErrNo());
      closeSocket(cb);
      return rc;
    }
    if (attempt > 0) waitMs(kConnectWaitMs);
    if (connect(s, reinterpret_cast<const sockaddr*>(to), sizeof *to) == 0) return CLNPK_OK;
    // Saved before closeSocket, whose close call could change errno.
    const int64_t error = GetSockErrNo();
    closeSocket(cb);
    if (attempt + 1 == kConnectAttempts) {
      cb->bCommsFailureConnect = true;
      return SocketEH(cb, "connect", error);
    }
  }
  return CLNPK_RC_SOCKET;
}

// All n bytes, or -950 naming "recv" (a close: connection reset).
int64_t recvAll(clientblock* cb, uint8_t* into, int64_t n) {
  int64_t got = 0;
  while (got < n) {
    // A stream may deliver fewer bytes than asked for, so the loop continues from got until n
    // bytes are in; a signal just repeats the call.
    const ssize_t r = ::recv(cb->tSocket, into + got, static_cast<size_t>(n - got), 0);
    if (r > 0) {
      got += r;
    } else if (r == 0) {
      return SocketEH(cb, "recv", kConnectionReset);
    } else if (errno != EINTR) {
      return SocketEH(cb, "recv", GetSockErrNo());
    }
  }
  return CLNPK_OK;
}

int64_t sendAll(clientblock* cb, const uint8_t* bytes, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    // If every send is accepted whole, 70000 bytes go out as 32768, 32768 and 4464. A partial send
    // simply moves done forward by what was taken.
    const int64_t chunk = std::min(n - done, gulMaxSendPacketSize);
    // MSG_NOSIGNAL makes a connection closed by the peer come back as an error; otherwise SIGPIPE
    // would end the process by default.
    const ssize_t r = ::send(cb->tSocket, bytes + done, static_cast<size_t>(chunk), MSG_NOSIGNAL);
    if (r > 0) {
      done += r;
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return SocketEH(cb, "send", GetSockErrNo());
    }
  }
  return CLNPK_OK;
}

// The hello on the open socket: 1, 0 when the peer refused the version, or
// a negative code.
int64_t hello(clientblock* cb) {
  uint8_t out[CLNPK_HELLO_SIZE] = {static_cast<uint8_t>(cb->cCommVer), 3, 0x08, 0x00, 0x01, 0x00, 0xAA, 0x0D, 0x00,
                                   0x00, 0x40, static_cast<uint8_t>(kOwnOrder), 1, 0, 1, 1, 0, 0, 0, 0};
  int64_t rc = sendAll(cb, out, sizeof out);
  if (rc < 0) return rc;
  uint8_t answer[CLNPK_HELLO_SIZE];
  // The version byte is read alone because a refusal is decided on it; waiting for the full answer
  // could block if the peer sends nothing more.
  rc = recvAll(cb, answer, 1);
  if (rc < 0) return rc;
  // Returning 0 rather than an error tells WdbProtocolConnect to try the next lower version on a
  // new connection.
  if (answer[0] == 255 || answer[0] != cb->cCommVer) return 0;
  rc = recvAll(cb, answer + 1, CLNPK_HELLO_SIZE - 1);
  if (rc < 0) return rc;
  if (answer[16] == 1) {
    setText(cb, CLNPK_TEXT_TLS);
    return CLNPK_RC_PROTOCOL;
  }
  // Only the differing case is stored, relying on WdbProtocolConnect having reset both fields to
  // this machine's order.
  if (answer[11] != kOwnOrder) {
    cb->bNeedToSwap = true;
    cb->cSrvEndian = answer[11];
  }
  cb->cSrvType = answer[1];
  if (cb->cSrvType == 4) {
    sockaddr_in peer{};
    socklen_t n = sizeof peer;
    if (getpeername(cb->tSocket, reinterpret_cast<sockaddr*>(&peer), &n) == 0) {
      const auto* a = reinterpret_cast<const uint8_t*>(&peer.sin_addr);
      char dotted[64];
      std::snprintf(dotted, sizeof dotted, "%03u.%03u.%03u.%03u", a[0], a[1], a[2], a[3]);
      std::memcpy(cb->acServer, dotted, strnlen(dotted, sizeof cb->acServer - 1) + 1);
    }
  }
  // The token follows the answer directly and must be consumed here, or its bytes would be taken
  // for the header of the first packet.
  rc = recvAll(cb, cb->acSecurityToken, CLNPK_TOKEN_SIZE);
  if (rc < 0) return rc;
  // Picks the pointers again now that the peer's byte order is known.
  SetEndianDependentFunctions(cb);
  return CLNPK_OK;
}

}  // namespace
}  // namespace clnpk

using namespace clnpk;

// Returns a positive code with tSocket open and the byte order settled, or a negative code with
// the socket closed. The order fields are reset first so that a block used before carries nothing
// over from its last server.
int64_t WdbProtocolConnect(clientblock* pCB) {
  pCB->bNeedToSwap = false;
  pCB->cSrvEndian = kOwnOrder;
  pCB->bCommsFailureConnect = false;
  SetEndianDependentFunctions(pCB);
  char host[65];
  char port[33];
  int64_t rc = GetAddrAndPort(pCB, host, sizeof host, port, sizeof port);
  if (rc < 0) return rc;
  sockaddr_in to{};
  rc = resolve(pCB, host, port, &to);
  if (rc < 0) return rc;
  // Version 3 is offered first. If the peer refuses it, the socket is closed and version 2 is
  // offered on a new connection, with a full set of connect attempts; a second refusal ends with
  // the version text.
  for (pCB->cCommVer = 3;; --pCB->cCommVer) {
    rc = connectWithRetries(pCB, &to);
    if (rc < 0) return rc;
    rc = hello(pCB);
    if (rc > 0) return rc;
    // Closing before rc is examined covers both a refusal and an error, so neither leaves an open
    // socket or a wrong count.
    closeSocket(pCB);
    if (rc < 0) return rc;
    if (pCB->cCommVer <= 2) {
      setText(pCB, CLNPK_TEXT_VERSION);
      return CLNPK_RC_PROTOCOL;
    }
  }
}

// The header is written from MsgHdr over the start of the caller's buffer in the peer's byte
// order, so MsgHdr must be filled first and the body must begin after the header. Anything shorter
// than a header is sent as it stands.
int64_t WdbProtocolSend(clientblock* pCB, uint8_t* buffer, int64_t size) {
  if (size >= ENGAPI_HEADER_SIZE) xmsghdr_encode(&pCB->MsgHdr, buffer, ClntCursor(pCB, 0).swap);
  return sendAll(pCB, buffer, size);
}

int64_t WdbProtocolReceive(clientblock* pCB) {
  // Stays 0 until a whole packet has arrived, so a failed receive never shows an old length.
  pCB->lReceived = 0;
  // The smallest usable buffer holds a header and the terminating zero byte; a larger one from an
  // earlier receive is reused.
  if (!pCB->pPacketptr || pCB->uiMallocSize < ENGAPI_HEADER_SIZE + 1) {
    const int64_t want = std::max<int64_t>(pCB->uiMaxrbuf, CmFixedSize(3) + 1);
    std::unique_ptr<uint8_t[]> fresh = ClntAllocate(want);
    if (!fresh) {
      setText(pCB, CLNPK_TEXT_NO_MEMORY);
      return CLNPK_RC_NO_MEMORY;
    }
    pCB->pPacketptr = std::move(fresh);
    pCB->uiMallocSize = want;
  }
  int64_t got = 0;
  int64_t total = -1;  // header + body, known after the header
  while (total < 0 || got < total) {
    // Until the header is complete the size is unknown, so reading may fill the buffer except for
    // the byte kept for the terminator. Afterwards exactly the missing part of the packet is
    // requested.
    const int64_t room = (total < 0 ? pCB->uiMallocSize - 1 : total) - got;
    const int64_t chunk = std::min(room, clnpk::gulMaxRecvPacketSize);
    const ssize_t r = ::recv(pCB->tSocket, pCB->pPacketptr.get() + got, static_cast<size_t>(chunk), 0);
    if (r == 0) return SocketEH(pCB, "recv", kConnectionReset);
    if (r < 0) {
      if (errno == EINTR) continue;
      return SocketEH(pCB, "recv", GetSockErrNo());
    }
    got += r;
    if (total >= 0 || got < ENGAPI_HEADER_SIZE) continue;
    const xmsghdr_t h = xmsghdr_decode(pCB->pPacketptr.get(), ClntCursor(pCB, 0).swap);
    // Checked before the size is used for arithmetic or allocation, so a negative or oversized
    // value from the peer never reaches either.
    if (h.pktsize < 0 || h.pktsize > CM_MAX_REPLY) {
      setText(pCB, CM_TEXT_TOO_LARGE);
      return CLNPK_RC_TOO_LARGE;
    }
    total = int64_t{h.pktsize} + ENGAPI_HEADER_SIZE;
    if (got > total) got = total;  // the peer sends one packet and waits
    if (pCB->uiMallocSize < total + 1) {
      // The old buffer is given up only after the new one exists and the bytes received so far are
      // copied. Pointers into pPacketptr taken before a receive may therefore be stale after it.
      std::unique_ptr<uint8_t[]> fresh = ClntAllocate(total + 1);
      if (!fresh) {
        setText(pCB, CLNPK_TEXT_NO_MEMORY);
        return CLNPK_RC_NO_MEMORY;
      }
      std::memcpy(fresh.get(), pCB->pPacketptr.get(), static_cast<size_t>(got));
      pCB->pPacketptr = std::move(fresh);
      pCB->uiMallocSize = total + 1;
    }
  }
  // The buffer has at least total + 1 bytes here, so the terminator fits; lReceived does not count
  // it.
  pCB->pPacketptr[static_cast<size_t>(total)] = 0;
  pCB->lReceived = total;
  return CLNPK_OK;
}

int64_t WdbProtocolDisconnect(clientblock* pCB) {
  if (pCB->tSocket < 0) return CLNPK_OK;
  const int s = pCB->tSocket;
  // The block is marked closed before close runs, because Linux releases the descriptor even when
  // close reports an error; closing the number again could hit another thread's new socket.
  pCB->tSocket = -1;
  g_iNumConnections.fetch_sub(1);
  if (close(s) != 0) return SocketEH(pCB, "closesocket", GetSockErrNo());
  return CLNPK_OK;
}

int64_t WdbGetCurrentProtocol() { return CM_PROTOCOL_TCP; }
int64_t WdbOpenSocketCount() { return g_iNumConnections.load(); }
// A null function brings back the real sleep in waitMs.
void WdbClientSetSleepHook(void (*fn)(int64_t ms)) { g_sleep.store(fn); }
// Relaxed order is enough because the level stands alone and no other data is published with it.
void WdbClientSetTraceLevel(uint64_t level) { g_traceLevel.store(level, std::memory_order_relaxed); }
uint64_t WdbClientTraceLevel() { return g_traceLevel.load(std::memory_order_relaxed); }
