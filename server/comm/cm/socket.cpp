// Sending whole packets on a connection slot's socket, dropping the socket,
// and the socket error texts the connection manager traces.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "server/comm/cm/cm.h"

int64_t gulMaxRecvPacketSize = 32768;
int64_t gulMaxSendPacketSize = 32768;

namespace {

CmSendFn g_send = nullptr;
CmTlsWriteFn g_tlsWrite = nullptr;
CmTlsFreeFn g_tlsFree = nullptr;

struct SocketError {
  int err;
  int64_t code;
  const char* text;
};

constexpr SocketError kSocketErrors[] = {
    {EWOULDBLOCK, 10035, "Operation would block."},
    {EINPROGRESS, 10036, "Operation now in progress."},
    {EALREADY, 10037, "Operation already in progress."},
    {ENOTSOCK, 10038, "Socket operation on non-socket."},
    {EDESTADDRREQ, 10039, "Destination address required."},
    {EMSGSIZE, 10040, "Message too long."},
    {EPROTOTYPE, 10041, "Protocol wrong type for socket."},
    {ENOPROTOOPT, 10042, "Protocol not available."},
    {EPROTONOSUPPORT, 10043, "Protocol not supported."},
    {ESOCKTNOSUPPORT, 10044, "Socket type not supported."},
    {EOPNOTSUPP, 10045, "Operation not supported on socket."},
    {EPFNOSUPPORT, 10046, "Protocol family not supported."},
    {EAFNOSUPPORT, 10047, "Address family not supported by protocol family."},
    {EADDRINUSE, 10048, "Address already in use."},
    {EADDRNOTAVAIL, 10049, "Can't assign requested address."},
    {ENETDOWN, 10050, "Network is down."},
    {ENETUNREACH, 10051, "Network is unreachable."},
    {ENETRESET, 10052, "Network dropped connection on reset."},
    {ECONNABORTED, 10053, "Software caused connection abort."},
    {ECONNRESET, 10054, "Connection reset by peer."},
    {ENOBUFS, 10055, "No buffer space available."},
    {EISCONN, 10056, "Socket is already connected."},
    {ENOTCONN, 10057, "Socket is not connected."},
    {ESHUTDOWN, 10058, "Can't send after socket shutdown."},
    {EPIPE, 10058, "Can't send after socket shutdown."},
    {ETOOMANYREFS, 10059, "Too many references: can't splice."},
    {ETIMEDOUT, 10060, "Connection timed out."},
    {ECONNREFUSED, 10061, "Connection refused."},
    {ELOOP, 10062, "Too many levels of symbolic links."},
    {ENAMETOOLONG, 10063, "File name too long."},
    {EHOSTDOWN, 10064, "Host is down."},
    {EHOSTUNREACH, 10065, "No route to host."},
    {ENOTEMPTY, 10066, "Directory not empty."},
};

constexpr int64_t kLackOfBufferSpace = 10055;

uint64_t traceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

}  // namespace

void CmResetSocketStateForTest() {
  gulMaxRecvPacketSize = 32768;
  gulMaxSendPacketSize = 32768;
  g_send = nullptr;
  g_tlsWrite = nullptr;
  g_tlsFree = nullptr;
}

void CmSetSendHook(CmSendFn fn) { g_send = fn; }
void CmSetTlsWrite(CmTlsWriteFn fn) { g_tlsWrite = fn; }
void CmSetTlsFree(CmTlsFreeFn fn) { g_tlsFree = fn; }

uint32_t CmTickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int64_t CmSocketErrorCode(int iErrno) {
  for (const SocketError& e : kSocketErrors)
    if (e.err == iErrno) return e.code;
  return iErrno;
}

const char* CmSocketErrorText(int64_t lCode) {
  for (const SocketError& e : kSocketErrors)
    if (e.code == lCode) return e.text;
  return "Unknown error code.";
}

int64_t SockTcpEH(const char* pszFunction) {
  int64_t code = CmSocketErrorCode(errno);
  WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP/IP", "N300 TCP Error: %s  %s() = %d",
           CmSocketErrorText(code), pszFunction, static_cast<int>(code));
  return CM_RC_SOCKET;
}

int64_t NetworkSend(CmUser* pstCmUser, const void* pvBytes, int64_t lLength) {
  CmUserGuard u(pstCmUser);
  const auto* bytes = static_cast<const uint8_t*>(pvBytes);
  int fd = static_cast<int>(CmGet(pstCmUser->ulSession));
  CmSendFn sendFn = g_send ? g_send : ::send;
  int64_t done = 0;
  while (done < lLength) {
    int64_t attempt = lLength - done;
    int64_t n;
    if (pstCmUser->pSSL) {
      int num = attempt > INT_MAX ? INT_MAX : static_cast<int>(attempt);
      n = g_tlsWrite ? g_tlsWrite(pstCmUser->pSSL, bytes + done, num) : -1;
      if (n <= 0) {
        SockTcpEH("send");
        return -1;
      }
    } else {
      for (;;) {
        n = sendFn(fd, bytes + done, static_cast<size_t>(attempt), MSG_NOSIGNAL);
        if (n > 0) break;
        // A write of a stream socket never answers 0 for a non-empty try;
        // taken as a failure, it cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && CmSocketErrorCode(errno) == kLackOfBufferSpace && attempt >= 2) {
          attempt /= 2;
          continue;
        }
        SockTcpEH("send");
        return -1;
      }
    }
    done += n;
  }
  WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "TCP__X", "Sent %ld bytes", static_cast<long>(done));
  return done;
}

int64_t SendPacket(CmUser* pstCmUser) {
  return NetworkSend(pstCmUser, pstCmUser->packetSend.pbyAddr, pstCmUser->packetSend.ulLen);
}

void DropPhysicalConnection(CmUser* pstCmUser) {
  CmUserGuard g(pstCmUser);
  int64_t s = CmGet(pstCmUser->ulSession);
  if (s == x_ShutdownSocket.load()) return;
  WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "DropConnection", "Dropping physical connection for node %s.",
           pstCmUser->acNodeName);
  if (pstCmUser->pSSL) {
    if (g_tlsFree) g_tlsFree(pstCmUser->pSSL);
    pstCmUser->pSSL = nullptr;
  }
  if (s > 0) {
    // The shutdown wakes a connection thread blocked on the socket.
    shutdown(static_cast<int>(s), SHUT_RDWR);
    close(static_cast<int>(s));
    CmSet(pstCmUser->ulSession, CM_NO_SOCKET);
  }
}
