// The socket error numbers and texts both ends of a server connection
// report, and the check of a port number's text.
#include <cerrno>
#include <cstdint>

#include "server/comm/wire/cmwire.h"

namespace {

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

}  // namespace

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

bool ValidPortNum(const char* pszText) {
  if (!pszText || !pszText[0]) return false;
  for (const char* c = pszText; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}
