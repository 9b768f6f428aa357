// The network of the server: the listening socket and its listener thread,
// the connection threads, the hello with its TLS start, receiving and
// sending whole packets on a connection slot's socket, dropping the socket,
// and the socket error texts the connection manager traces.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "server/comm/cm/cm.h"
#include "server/lib/cosi/wdbini.h"
#include "common/encrypt/wdbencrypt.h"

// A listener thread accepts sockets and hands each one to a connection slot, whose own thread runs
// the hello and then repeats receive, engine call and send until the connection ends. That thread
// then parks on the slot's event and serves the next socket given to the same slot. The start
// order is SocketStartUp (settings, bind, TLS, listen), then SocketThreadStart. SocketShutDown
// joins the listener before it closes what the listener uses. The slot's lock covers reads, writes
// and the closing of its socket, while waits for requests are made without it, so another thread
// can drop a connection in between.
int64_t gulMaxRecvPacketSize = 32768;
int64_t gulMaxSendPacketSize = 32768;
// Used for the listener thread as well as for the connection threads.
int64_t x_lRecvStackSize = 262144;

namespace {

// Null means the system's send. It serves plain connections only, because the TLS path writes
// through its own BIO.
CmSendFn g_send = nullptr;
// Null until loadTls or a caller sets it. A slot that has a TLS handle while this is null fails
// every non-empty send with -1.
CmTlsWriteFn g_tlsWrite = nullptr;
CmTlsFreeFn g_tlsFree = nullptr;

// Compared with the result of CmSocketErrorCode, not with a raw errno.
constexpr int64_t kLackOfBufferSpace = 10055;

uint64_t socketTraceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

}  // namespace

// Declared ahead because the network state it resets is defined further down.
void CmResetNetworkStateForTest();

void CmResetSocketStateForTest() {
  gulMaxRecvPacketSize = 32768;
  gulMaxSendPacketSize = 32768;
  x_lRecvStackSize = 262144;
  g_send = nullptr;
  g_tlsWrite = nullptr;
  g_tlsFree = nullptr;
  CmResetNetworkStateForTest();
}

void CmSetSendHook(CmSendFn fn) { g_send = fn; }
void CmSetTlsWrite(CmTlsWriteFn fn) { g_tlsWrite = fn; }
void CmSetTlsFree(CmTlsFreeFn fn) { g_tlsFree = fn; }

// The count wraps after 2^32 ms, about 49.7 days, so only differences taken in uint32_t are
// meaningful. A start of 4294967290 and an end of 10 give 16 ms.
uint32_t CmTickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// Reads errno first, so it must be called right after the failing call, before anything else can
// change errno. It returns CM_RC_SOCKET whatever the error was, so a caller can pass the result
// on.
int64_t SockTcpEH(const char* pszFunction) {
  int64_t code = CmSocketErrorCode(errno);
  WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP/IP", "N300 TCP Error: %s  %s() = %d",
           CmSocketErrorText(code), pszFunction, static_cast<int>(code));
  return CM_RC_SOCKET;
}

// Sends the whole length or fails: the result is lLength or -1, and after -1 part of the bytes may
// already have gone out. The slot's lock is held throughout, so the socket cannot be dropped in
// the middle of a packet. NegotiateCommunication calls this while it already holds the lock, so
// the lock has to stay re-entrant.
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
      // The TLS write takes an int count, so a longer buffer goes out in several rounds.
      int num = attempt > INT_MAX ? INT_MAX : static_cast<int>(attempt);
      n = g_tlsWrite ? g_tlsWrite(pstCmUser->pSSL, bytes + done, num) : -1;
      if (n <= 0) {
        SockTcpEH("send");
        return -1;
      }
    } else {
      for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error. Without it the default
        // action of SIGPIPE would end the server.
        n = sendFn(fd, bytes + done, static_cast<size_t>(attempt), MSG_NOSIGNAL);
        if (n > 0) break;
        // A write of a stream socket never answers 0 for a non-empty try;
        // taken as a failure, it cannot spin.
        if (n < 0 && errno == EINTR) continue;
        // A send too large for the system's buffers is tried again at half the size, for example
        // 32768, then 16384, then 8192. Once a piece goes through, the outer loop starts again
        // from all that is left. A single byte that still fails ends the send.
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
  WdbTrace(socketTraceLevel(), WDBTRACE_INFO, "CommsX", "TCP__X", "Sent %ld bytes", static_cast<long>(done));
  return done;
}

int64_t SendPacket(CmUser* pstCmUser) {
  return NetworkSend(pstCmUser, pstCmUser->packetSend.pbyAddr, pstCmUser->packetSend.ulLen);
}

// Frees the TLS handle before closing the socket, since the handle's BIO still carries the socket
// number. The socket held in x_ShutdownSocket is left untouched, TLS handle included. Clearing
// pSSL and ulSession under the lock lets readSome notice, after its unlocked wait, that the socket
// is gone.
void DropPhysicalConnection(CmUser* pstCmUser) {
  CmUserGuard g(pstCmUser);
  int64_t s = CmGet(pstCmUser->ulSession);
  if (s == x_ShutdownSocket.load()) return;
  WdbTrace(socketTraceLevel(), WDBTRACE_INFO, "CommsX", "DropConnection", "Dropping physical connection for node %s.",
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

// ================================================================ the network
namespace {

// Written by open_network before any thread of the network runs, read after.
std::atomic<int> g_socMainSocket{-1};
EVENTHANDLE g_hEventProcessThread = 0;  // a connection thread has taken its socket
// Ends the listener and makes the connection threads stop after their current request.
// g_bLeaveThread is weaker: it stops the listener and keeps new sockets from being served, but
// connections already in serveConnection go on.
std::atomic<int32_t> g_bShutDown{0};
std::atomic<int32_t> g_bLeaveThread{0};
THREADHANDLE g_hListenThread = 0;
bool g_bListenThreadStarted = false;
// Not lowered when a connection ends, because its thread stays parked for reuse.
int64_t g_lSocketThreads = 0;  // connection threads started (the listener's own count)
int64_t g_lMaxUsers = 10;
int64_t g_lMaxPendingLogins = 10;  // connections without a login served at once
// Nonzero forces TLS on every connection, even if the client did not ask for it.
int32_t g_bGlobalSecurity = 0;
int32_t g_bUtf8 = 0;
// Null means TLS is not available: a client asking for it gets a plain connection, unless TLS is
// forced, in which case the hello fails.
SSL_CTX* g_pContext = nullptr;
char g_szSection[64] = {};

constexpr const char* kIni = "corvane.ini";

// Both numbers are passed whatever the format uses, and surplus ones are ignored. The format may
// therefore hold at most two conversions, and each must be %ld.
void info(const char* where, const char* format, long a = 0, long b = 0) {
  WdbTrace(socketTraceLevel(), WDBTRACE_INFO, "CommsX", where, format, a, b);
}

void tokenSent(int64_t n) {
  WdbTrace(socketTraceLevel(), WDBTRACE_INFO, "CommsX", "TCP__X", "Sent %d bytes of security token", static_cast<int>(n));
}

// Deadlines use this 64-bit clock, which does not wrap like CmTickMs and is not moved by changes
// of the wall time.
int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until the socket is ready for `events` or the time runs out: >0
// ready, 0 time-out, <0 failure.
int waitFor(int fd, short events, int64_t ms) {
  for (;;) {
    pollfd p{fd, events, 0};
    // Poll takes a negative time as "wait for ever", so a deadline already passed becomes 0, a
    // single look without waiting. An error or hang-up on the socket also counts as ready, and the
    // read that follows reports it.
    int r = poll(&p, 1, static_cast<int>(ms < 0 ? 0 : ms));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// ---------------------------------------------------------------- TLS
// The socket BIO: sends never raise SIGPIPE; reads never block, so a read
// under the slot's lock cannot hold it while the client is silent.
int fdOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// Unlike bioRead, this may block, since accepted sockets are left in blocking mode.
int bioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    ssize_t n = ::send(fdOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

// The retry flag is what makes the library report "want read" when no data has arrived. Without it
// an idle socket would look like a broken connection.
int bioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    ssize_t n = ::recv(fdOf(bio), data, static_cast<size_t>(length), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
  }
}

// The library flushes the BIO during the hand-shake and takes any answer but success as a failure,
// so the flush must return 1 although nothing is buffered here.
long bioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Built once, on first use, and shared by all connections; the static's initialisation is
// thread-safe. Building it per connection would use up a new BIO type index each time.
BIO_METHOD* socketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvane server socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioCtrl);
    return m;
  }();
  return method;
}

int tlsWrite(void* ssl, const void* buf, int num) {
  auto* s = static_cast<SSL*>(ssl);
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so an old entry left there would make
    // a retryable result look fatal.
    ERR_clear_error();
    int n = SSL_write(s, buf, num);
    if (n > 0) return n;
    int e = SSL_get_error(s, n);
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (!events || waitFor(SSL_get_fd(s), events, CM_HELLO_WAIT_MS) <= 0) return n;
  }
}

// Frees the BIO along with the handle but leaves the socket open, as the BIO has no destroy step.
// The caller still has to close it.
void tlsFree(void* ssl) { SSL_free(static_cast<SSL*>(ssl)); }

// The context of the TLS client role the server takes: TLS 1.2 at least,
// the library's default suites and security level, no renegotiation, the
// certificate chain of ServerCert and the key of ServerKey (default: the
// same file). The client's own certificate is not verified: users are
// authenticated by the login. No ServerCert: no context.
void loadTls() {
  char cert[261] = {}, key[261] = {};
  if (WdbIniStringGet(kIni, g_szSection, "ServerCert", cert, sizeof cert) <= 0) return;
  if (WdbIniStringGet(kIni, g_szSection, "ServerKey", key, sizeof key) <= 0) std::snprintf(key, sizeof key, "%s", cert);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    std::fputs("Failed to create encryption context.\n", stderr);
    ERR_clear_error();
    return;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // The key must also match the certificate. A failure here does not stop the start-up: the server
  // goes on without a context, and SocketThreadStart refuses later if TLS is required.
  if (SSL_CTX_use_certificate_chain_file(ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    std::fputs("Failed to load the server certificate.\n", stderr);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return;
  }
  explicit_bzero(key, sizeof key);
  // Set only once the context is complete, together with the two hooks that NetworkSend and
  // DropPhysicalConnection need for TLS slots.
  g_pContext = ctx;
  CmSetTlsWrite(tlsWrite);
  CmSetTlsFree(tlsFree);
}

// The hand-shake in the TLS client role, bounded by the deadline.
bool tlsConnect(SSL* ssl, int fd, int64_t deadline) {
  // Because bioRead does not block, a silent client brings control back here as "want read", and
  // the wait is then limited to what is left until the deadline. The deadline must come from
  // nowMs, not from CmTickMs.
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(ssl);
    if (rc == 1) return true;
    int e = SSL_get_error(ssl, rc);
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (!events || waitFor(fd, events, deadline - nowMs()) <= 0) {
      ERR_clear_error();
      return false;
    }
  }
}

// ---------------------------------------------------------------- receive
// What is left of a connection's time without a login, in milliseconds.
int64_t loginTimeLeft(const CmUser* u) {
  // The elapsed time is taken in uint32_t and so survives a wrap of the tick. With a limit of
  // 30000 ms and 12000 ms gone, 18000 is left; past the limit the result is negative.
  return x_lLoginTimeoutMs.load() - static_cast<int64_t>(static_cast<uint32_t>(CmTickMs() - u->tNotLoggedInSince));
}

int64_t loginTimedOut(CmUser* u) {
  WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP__X",
           "Connection from %s dropped: no login within %ld seconds.",
           u->acPeerAddress[0] ? u->acPeerAddress : "a local socket",
           static_cast<long>(x_lLoginTimeoutMs.load() / 1000));
  // Set after the trace, which might change errno, so that the caller's own error trace shows a
  // time-out.
  errno = ETIMEDOUT;
  return -1;
}

// One read of at most `length` bytes: the count, or -1 when the connection
// closed or failed or another thread took the slot's socket away. Waits in
// slices; the read itself holds the slot's lock, so the socket cannot be
// closed (and its number reused) under it.
int64_t readSome(CmUser* u, uint8_t* bytes, int64_t length) {
  for (;;) {
    int fd = static_cast<int>(CmGet(u->ulSession));
    if (fd < 0) return -1;
    bool pending = false, logged = false;
    {
      CmUserGuard g(u);
      // Bytes the TLS library has already taken from the socket no longer make it readable.
      // Waiting in poll for them could stall although data is at hand.
      pending = u->pSSL && SSL_has_pending(static_cast<SSL*>(u->pSSL));
      logged = u->lReceipt != 0;
    }
    int64_t slice = CM_RECV_SLICE_MS;
    if (logged) {
      // While a login exists the mark moves along with the clock. After a logout the login time
      // therefore runs from about that moment, not from when the client connected.
      u->tNotLoggedInSince = CmTickMs();
    } else {
      const int64_t left = loginTimeLeft(u);
      if (left <= 0) return loginTimedOut(u);
      // Shortens the last wait so that the time-out is noticed when it falls due: with 300 ms left
      // and a longer slice, the wait is 300 ms.
      if (left < slice) slice = left;
    }
    if (!pending) {
      int r = waitFor(fd, POLLIN, slice);
      if (r < 0) return -1;
      // A slice without data is not an error. The next round reads the socket number and the login
      // state afresh, so a drop or a logout by another thread is noticed.
      if (r == 0) continue;
    }
    CmUserGuard g(u);
    // The wait ran without the lock, so the slot may have lost its socket meanwhile. Only a number
    // that is still the same may be read from.
    if (CmGet(u->ulSession) != fd) return -1;
    int ask = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    if (auto* ssl = static_cast<SSL*>(u->pSSL)) {
      ERR_clear_error();
      int n = SSL_read(ssl, bytes, ask);
      if (n > 0) return n;
      int e = SSL_get_error(ssl, n);
      ERR_clear_error();
      // Only part of a TLS record has arrived. Going round again releases the lock before waiting
      // for the rest.
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
      // An orderly close by the peer leaves no errno of its own, so one is set to keep a stale
      // value out of the trace. The plain path does the same when recv returns 0.
      if (e == SSL_ERROR_ZERO_RETURN) errno = ENOTCONN;
      return -1;
    }
    ssize_t n = ::recv(fd, bytes, static_cast<size_t>(ask), MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n == 0) errno = ENOTCONN;
    return -1;
  }
}

bool loggedIn(CmUser* u) {
  CmUserGuard g(u);
  return u->lReceipt != 0;
}

// ---------------------------------------------------------------- listening socket
void closeMainSocket() {
  // The exchange lets just one caller obtain the number, so the socket is not closed twice.
  int s = g_socMainSocket.exchange(-1);
  if (s >= 0) close(s);
}

// Undoes a start-up from whatever stage it reached, as each item is released only if it exists.
void failOpen() {
  closeMainSocket();
  if (g_pContext) {
    SSL_CTX_free(g_pContext);
    g_pContext = nullptr;
  }
  if (g_hEventProcessThread) WdbEventClose(&g_hEventProcessThread);
}

// Ends the whole process, so a failed bind does not come back to SocketStartUp's caller as an
// error code.
[[noreturn]] void bindFailed(int port) {
  std::fprintf(stderr, "Exit code %d: The server was unable to bind to port '%d'.  The port may be in use.\n",
               CM_EXIT_BIND, port);
  std::fflush(stderr);
  std::exit(CM_EXIT_BIND);
}

// The address (network order) and port text of the connection section.
bool initialize(in_addr* address, char* port, size_t portSize) {
  // The server listens on all interfaces unless BindAll is "no" in any letter case. Only then is
  // Host read, and it must be a dotted IPv4 address, because names are not resolved.
  char value[64] = {};
  address->s_addr = htonl(INADDR_ANY);
  if (WdbIniStringGet(kIni, g_szSection, "BindAll", value, sizeof value) > 0 && strcasecmp(value, "no") == 0) {
    char host[64] = {};
    int64_t rc = WdbIniStringGet(kIni, g_szSection, "Host", host, sizeof host);
    if (rc <= 0 || inet_pton(AF_INET, host, address) != 1) {
      IniFileEH(rc <= 0 ? rc : INI_INVALID_DATA, kIni, g_szSection, "IPAddress");
      return false;
    }
  }
  // "Port" wins over "PN" when both are present.
  for (const char* item : {"Port", "PN"}) {
    if (WdbIniStringGet(kIni, g_szSection, item, port, portSize) > 0) {
      WdbTrace(socketTraceLevel(), WDBTRACE_INFO, "CommsX", "TCP__X", "Using port %s.", port);
      return true;
    }
  }
  IniFileEH(INI_ITEM_NOT_FOUND, kIni, g_szSection, "Port");
  return false;
}

// The guards of connections without a login (cm.h), from the section.
void readLoginGuards() {
  // A value out of range is replaced by the default, not moved to the nearest limit: a
  // LoginTimeout of 4000 gives 30 seconds, while 45 gives 45000 ms. LoginFailDelay is already in
  // milliseconds, and 0 is accepted.
  auto integer = [](const char* item) { return WdbIniIntegerGet(kIni, g_szSection, item); };
  int64_t v = integer("LoginTimeout");
  x_lLoginTimeoutMs = (v >= 1 && v <= 3600 ? v : 30) * 1000;
  v = integer("LoginFailDelay");
  x_lLoginFailDelayMs = v >= 0 && v <= 10000 ? v : 250;
  v = integer("MaxPendingLogins");
  // The default follows MaxUsers within 8 to 64: 4 gives 8, 10 gives 10 and 200 gives 64.
  // g_lMaxUsers must therefore be set before this runs.
  const int64_t fallback = g_lMaxUsers < 8 ? 8 : g_lMaxUsers > 64 ? 64 : g_lMaxUsers;
  g_lMaxPendingLogins = v >= 1 && v <= 512 ? v : fallback;
}

int64_t SocketCommProtocolStartUp() {
  if (WdbEventCreate(&g_hEventProcessThread, nullptr, false) != COSI_OK) {
    WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP__X", "ProcessThreadEvent failed to create.");
    g_hEventProcessThread = 0;
    return -1;
  }
  in_addr address{};
  char port[32] = {};
  if (!initialize(&address, port, sizeof port)) {
    WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP__X", "N300 TCP Error: %s",
             "TCP sub-system has not been activated.");
    failOpen();
    return -1;
  }
  // Logins without TLS stay on the loopback unless the settings accept the risk.
  const bool loopback = (ntohl(address.s_addr) >> 24) == 127;
  x_bClearLoginRefused = !loopback && WdbIniIntegerGet(kIni, g_szSection, "AllowClearLogin") != 1;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    int64_t rc = SockTcpEH("socket");
    failOpen();
    return rc;
  }
  // Stored at once so that failOpen can close it from any later step.
  g_socMainSocket = s;
  // Must come before bind, since SO_REUSEADDR has no effect on a bind already made.
  SetSocketOptions(s);
  int portNumber = 0;
  if (ValidPortNum(port)) {
    long n = std::strtol(port, nullptr, 10);
    // A number above 65535 is handled like an unknown service name. Port 0 passes, and the system
    // then picks a free port.
    portNumber = n > 65535 ? -1 : static_cast<int>(n);
  } else {
    WdbTrace(socketTraceLevel(), WDBTRACE_WARN, "CommsX", "TCP__X", "Checking services.");
    servent entry{}, *found = nullptr;
    char scratch[1024];
    if (getservbyname_r(port, "tcp", &entry, scratch, sizeof scratch, &found) == 0 && found)
      portNumber = ntohs(static_cast<uint16_t>(found->s_port));
    else
      portNumber = -1;
  }
  if (portNumber < 0) {
    WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP/IP", "N300 TCP Error: %s  %s() = %d",
             "Unknown port or service.", "getservbyname", 0);
    failOpen();
    return CM_RC_SOCKET;
  }
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr = address;
  where.sin_port = htons(static_cast<uint16_t>(portNumber));
  auto bindOnce = [&] { return bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0; };
  if (!bindOnce()) {
    // Only the presence of the variable counts, not its value. Without it the first failed bind
    // ends the process.
    if (!std::getenv("CORVANE_BIND_AGAIN")) bindFailed(portNumber);
    std::fprintf(stderr, "Unable to bind to port %d.\n", portNumber);
    bool bound = false;
    for (int64_t i = 1; i <= CM_BIND_RETRIES && !bound; ++i) {
      std::fprintf(stderr, "  Retry #%d in 1 second...\n", static_cast<int>(i));
      WdbSleep(1000);
      bound = bindOnce();
    }
    if (!bound) bindFailed(portNumber);
  }
  loadTls();
  // From here on clients can connect and queue in the kernel, although nobody accepts them until
  // SocketThreadStart.
  if (listen(s, 5) != 0) {
    int64_t rc = SockTcpEH("listen");
    failOpen();
    return rc;
  }
  // The port is asked from the socket, so a configured 0 shows the number really in use.
  std::fprintf(stderr, "  Listening on port %d...\n", static_cast<int>(CmListeningPort()));
  return 0;
}

// ---------------------------------------------------------------- threads
int64_t SockAccept(int* piSocket) {
  // On failure the caller gets -1 as the socket, which SocketClose ignores.
  for (;;) {
    int s = accept4(g_socMainSocket.load(), nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0 && errno == EINTR) continue;
    *piSocket = s;
    return s < 0 ? -1 : 0;
  }
}

// The client gets one byte in place of the hello reply. Whether it arrives is not checked, since
// the socket is closed either way.
void refuseBusy(int* piSocket) {
  uint8_t b = CM_REFUSE_BUSY;
  ::send(*piSocket, &b, 1, MSG_NOSIGNAL);
  SocketClose(piSocket);
}

void* SocketProcessThread(void* pvArg);

// Connections served that have no login (the hello, a login under way, or
// logged out): they have a pool of their own beside MaxUsers.
int64_t connectionsWithoutLogin() {
  CmListGuard g;
  int64_t n = 0;
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    const CmUser* u = x_papstCmUser[i];
    // Parked slots keep bOccupied but clear bInUse, so they do not count. The socket just accepted
    // is not in the count yet: with a limit of 10, ten are served and the next is refused.
    if (CmGet(u->bOccupied) && CmGet(u->bInUse) && u->ulProtocol == CM_PROTOCOL_TCP && u->lReceipt == 0) ++n;
  }
  return n;
}

// Hands the socket to the slot; the thread of the slot posts
// g_hEventProcessThread once it has it.
void handOver(CmUser* u, int s) {
  // Must be complete before the slot's thread is started or woken, because that thread looks for
  // its socket straight away.
  CmRegisterSession(u, s, CM_PROTOCOL_TCP);
  CmSet(u->bInUse, 1);
}

void* SocketListenThread(void*) {
  pthread_setname_np(pthread_self(), "SocketListen");
  int64_t failures = 0;
  while (!g_bShutDown.load() && !g_bLeaveThread.load()) {
    int s = -1;
    int64_t rc = SockAccept(&s);
    info("TCP__X", "SockAccept complete with %ld.", static_cast<long>(rc));
    if (g_bShutDown.load()) {
      WdbTrace(socketTraceLevel(), WDBTRACE_WARN, "CommsX", "TCP__X", "Accept failed from shutdown.");
      SocketClose(&s);
      break;
    }
    if (rc < 0) {
      WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP__X", "Accept Failed");
      // Counts failures in a row, as a connection that gets past the checks below sets the count
      // back to 0. One more than CM_ACCEPT_FAILURES ends the listener.
      if (++failures > CM_ACCEPT_FAILURES) {
        WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP__X", "Too many accept failures.");
        g_bLeaveThread = 1;
      }
      continue;
    }
    // SocketThreadStop does not wake a blocked accept, so one more client may still get through;
    // it is closed here and the loop then ends.
    if (g_bLeaveThread.load() || x_bProcessingExclusiveUse.load()) {
      SocketClose(&s);
      continue;
    }
    failures = 0;
    if (connectionsWithoutLogin() >= g_lMaxPendingLogins) {
      WdbTrace(socketTraceLevel(), WDBTRACE_WARN, "CommsX", "TCP__X", "Too many connections without a login.");
      refuseBusy(&s);
      continue;
    }
    CmUser* u = nullptr;
    // A parked slot still has its thread, so it is preferred and only needs its event posted. A
    // new thread is started only when none is parked.
    if (GetCmUserNotInUseByProtocol(&u, CM_PROTOCOL_TCP)) {
      info("TCP__X", "User id %ld will be assigned.", static_cast<long>(u->iArrayIndex));
      handOver(u, s);
      WdbEventPost(u->hEventThisCmUser);
    } else {
      // With MaxUsers 10 and 10 pending logins, at most 21 connection threads are started.
      if (g_lSocketThreads >= g_lMaxUsers + 1 + g_lMaxPendingLogins) {
        refuseBusy(&s);
        continue;
      }
      info("TCP__X", "No socket users available.  Create a new one.");
      if (AssignFreeCmListEntry(&u) < 0) {
        refuseBusy(&s);
        continue;
      }
      handOver(u, s);
      THREADHANDLE h = 0;
      if (WdbNamedThreadBegin(&h, SocketProcessThread, static_cast<uint64_t>(x_lRecvStackSize), nullptr, u,
                              "SocketProcess") != COSI_OK) {
        refuseBusy(&s);
        // No thread will ever clean this slot, so the hand-over is undone here. bOccupied goes
        // last, as clearing it gives the slot away.
        CmSet(u->ulSession, CM_NO_SOCKET);
        CmSet(u->bInUse, 0);
        CmSet(u->bOccupied, 0);
        continue;
      }
      ++g_lSocketThreads;
    }
    // One hand-over at a time: the event is shared by all connection threads, so the next accept
    // has to wait until this socket is taken.
    WdbEventWait(g_hEventProcessThread, WDB_INFINITE);
    WdbEventReset(g_hEventProcessThread);
    info("TCP__X", "Accept thread was notified from new user");
  }
  return nullptr;
}

// One connection on the slot: the hello, then request after request until
// the client leaves.
void serveConnection(CmUser* u) {
  // Every return leads back to SocketProcessThread, which logs the session out and drops the
  // socket. Nothing is released here.
  if (NegotiateCommunication(u) != 0) return;
  while (!g_bShutDown.load()) {
    int64_t rc = ReceivePacket(u);
    if (rc < 0) {
      // A refused length and a buffer that cannot grow are traced where they happen.
      if (rc == -1 && !CmGet(u->bIssuedLogoff)) SockTcpEH("recv");
      return;
    }
    uint32_t start = CmTickMs();
    u->tUserStart = start;
    // ReceivePacket leaves room for this zero byte. Bytes of a following request have already been
    // copied to packetLeftOver, so it overwrites nothing still needed.
    u->packetRecv.pbyAddr[u->packetRecv.ulLen] = 0;
    CMEngineEntry(u);
    if (SendPacket(u) < 0) {
      // NetworkSend traced the failure.
      return;
    }
    // Checked only after the reply has gone out, so the client still receives the answer to its
    // last request.
    if (CmGet(u->bCloseAfterReply)) {
      WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP__X",
               "Connection from %s closed after %d failed logins and %d refused cancels.",
               u->acPeerAddress[0] ? u->acPeerAddress : "a local socket", static_cast<int>(u->lFailedLogins),
               static_cast<int>(u->lRefusedCancels));
      return;
    }
    // Covers handling and sending of this request. CmMapEngineQds passes it to the engine with the
    // next request, so the engine sees the time of the one before.
    u->tUserDelta = CmTickMs() - start;
    if (CmGet(u->ulSession) == x_ShutdownSocket.load()) return;
  }
}

void* SocketProcessThread(void* pvArg) {
  auto* u = static_cast<CmUser*>(pvArg);
  // Nobody joins a connection thread: it ends at shutdown after freeing its slot.
  pthread_detach(pthread_self());
  pthread_setname_np(pthread_self(), "SocketProcess");
  const long id = static_cast<long>(u->iArrayIndex);
  WdbEventPost(g_hEventProcessThread);
  {
    // The listening thread reads every slot's protocol under the list lock.
    CmListGuard g;
    u->ulProtocol = CM_PROTOCOL_TCP;
  }
  u->ulRecvPacketLen = 0;
  u->packetRecv.ulLen = 0;
  // On the first pass the socket is already in the slot, put there by the listener before the
  // thread began. Later passes first park until the listener hands over another.
  for (bool first = true; !g_bShutDown.load(); first = false) {
    if (!first) {
      info("TCP__X", "User %ld is waiting for a new connection.", id);
      CmSet(u->bIssuedLogoff, 0);
      u->bForcedExclusive = 0;
      ResetPacketBuffers(u);
      u->ulRecvPacketLen = 0;
      // Clearing this lets the listener pick the slot again, so the state of the old connection
      // must be reset before it.
      CmSet(u->bInUse, 0);
      WdbEventWait(u->hEventThisCmUser, WDB_INFINITE);
      WdbEventReset(u->hEventThisCmUser);
      // A socket came from the listener, which waits for this post (also when
      // the close began meanwhile: it joins the listener).
      if (CmGet(u->ulSession) != CM_NO_SOCKET) {
        WdbEventPost(g_hEventProcessThread);
        info("TCP__X", "User %ld will process socket %ld.", id, static_cast<long>(CmGet(u->ulSession)));
      } else if (g_bShutDown.load()) {
        break;
      }
    }
    CmIsSessionRegistered(CmGet(u->ulSession), CM_PROTOCOL_TCP, u->iArrayIndex);
    // A socket that arrives while the server is leaving or held for exclusive use is dropped
    // without a hello.
    if (!g_bLeaveThread.load() && !x_bProcessingExclusiveUse.load()) serveConnection(u);
    if (!CmGet(u->bIssuedLogoff)) {
      info("TCP__X", "User %ld is being logged out.", id);
      // Logs out a client that vanished without logging off, before its socket is closed.
      CmLogoutSession(u);
    }
    DropPhysicalConnection(u);
    info("TCP__X", "User %ld is going back to wait.", id);
  }
  // The slot may be destroyed once it is free: nothing of it is touched after.
  CmSet(u->bOccupied, 0);
  return nullptr;
}

}  // namespace

// Joins no thread, so it may run only when no listener or connection thread is alive.
void CmResetNetworkStateForTest() {
  closeMainSocket();
  if (g_hEventProcessThread) WdbEventClose(&g_hEventProcessThread);
  if (g_pContext) SSL_CTX_free(g_pContext);
  g_pContext = nullptr;
  g_bShutDown = 0;
  g_bLeaveThread = 0;
  g_hListenThread = 0;
  g_bListenThreadStarted = false;
  g_lSocketThreads = 0;
  g_lMaxUsers = 10;
  g_lMaxPendingLogins = 10;
  g_bGlobalSecurity = 0;
  g_bUtf8 = 0;
  std::memset(g_szSection, 0, sizeof g_szSection);
}

int64_t CmListeningPort() {
  int s = g_socMainSocket.load();
  if (s < 0) return -1;
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
  return ntohs(a.sin_port);
}

int64_t CosiEH(int64_t lCode, const char* pszFunction) {
  WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP/IP", "Function Failed: %s = %d. ", pszFunction,
           static_cast<int>(lCode));
  return lCode;
}

void IniFileEH(int64_t lCode, const char* pszFile, const char* pszSection, const char* pszItem) {
  char text[512];
  IniErrorHandler(lCode, pszFile, pszSection, pszItem, text, sizeof text);
  WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "TCP__X", "IniFile", "X%d INI Error: %s", 3, text);
}

void SocketClose(int* piSocket) {
  // -1 means no socket, so a second call on the same variable does nothing.
  if (*piSocket == -1) return;
  // ENOTCONN only says that the peer has already gone, so it is not traced.
  if (shutdown(*piSocket, SHUT_RDWR) != 0 && errno != ENOTCONN) SockTcpEH("shutdown");
  if (close(*piSocket) != 0) SockTcpEH("closesocket");
  *piSocket = -1;
}

void SockTcpDropConnection(int* piSocket, void** ppSSL) {
  if (*ppSSL) {
    if (g_tlsFree) g_tlsFree(*ppSSL);
    *ppSSL = nullptr;
  }
  SocketClose(piSocket);
}

// A refused option is traced but does not stop the start-up. On Linux, accepted sockets inherit
// these settings from the listening one.
void SetSocketOptions(int iSocket) {
  int on = 1;
  // A port whose old connections linger in TIME_WAIT binds again at once;
  // a second live server on the port is still refused.
  if (setsockopt(iSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) SockTcpEH("setsockopt SO_REUSEADDR");
  if (setsockopt(iSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) SockTcpEH("setsockopt TCP_NODELAY");
  if (setsockopt(iSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) SockTcpEH("setsockopt SO_KEEPALIVE");
  int64_t recvSize = WdbIniIntegerGet(kIni, "tcpip", "RecvBuffSize");
  int64_t sendSize = WdbIniIntegerGet(kIni, "tcpip", "SendBuffSize");
  // A value outside 1 to INT_MAX keeps the default. The size also becomes the most that
  // ReceivePacket asks for in one read, even if the system refused the option.
  if (recvSize > 0 && recvSize <= INT_MAX) {
    int v = static_cast<int>(recvSize);
    if (setsockopt(iSocket, SOL_SOCKET, SO_RCVBUF, &v, sizeof v) != 0) SockTcpEH("setsockopt");
    gulMaxRecvPacketSize = recvSize;
  }
  if (sendSize > 0 && sendSize <= INT_MAX) {
    int v = static_cast<int>(sendSize);
    if (setsockopt(iSocket, SOL_SOCKET, SO_SNDBUF, &v, sizeof v) != 0) SockTcpEH("setsockopt");
    gulMaxSendPacketSize = sendSize;
  }
}

// Returns 0 when requests may follow, or -1 when the caller must drop the connection. The slot's
// lock is held for the whole exchange, waits included, so another thread that needs this slot
// waits until the hello ends.
int64_t NegotiateCommunication(CmUser* pstCmUser) {
  CmUser* u = pstCmUser;
  CmUserGuard g(u);
  int fd = static_cast<int>(CmGet(u->ulSession));
  if (fd < 0) return -1;
  uint8_t hello[CM_HELLO_SIZE];
  int64_t got = 0;
  // The hello gets its own limit or what is left of the login time, whichever is shorter.
  auto helloWait = [&] {
    const int64_t left = loginTimeLeft(u);
    return left < CM_HELLO_WAIT_MS ? left : CM_HELLO_WAIT_MS;
  };
  while (got < CM_HELLO_SIZE) {
    if (helloWait() <= 0) return loginTimedOut(u);
    const int ready = waitFor(fd, POLLIN, helloWait());
    // A time-out is traced as a missing login only if the login time is used up. If just the
    // hello's own limit ran out, the connection ends without that trace.
    if (ready == 0 && helloWait() <= 0) return loginTimedOut(u);
    if (ready <= 0) return -1;
    ssize_t n = ::recv(fd, hello + got, static_cast<size_t>(CM_HELLO_SIZE - got), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return -1;
    got += n;
  }
  int more = 0;
  // The client must stay silent until it has the reply. Bytes sent early would otherwise be taken
  // as the start of the TLS hand-shake or of a request.
  if (ioctl(fd, FIONREAD, &more) != 0 || more > 0) return -1;
  u->cClientVersion = hello[0];
  int64_t* numbers[4] = {&u->sClientV1, &u->sClientV2, &u->sClientV3, &u->sClientV4};
  // Each number is two bytes, low byte first: 0x34 then 0x12 gives 0x1234, which is 4660.
  for (int i = 0; i < 4; ++i) *numbers[i] = hello[2 + 2 * i] | hello[3 + 2 * i] << 8;
  const bool accepted = hello[0] >= 1 && hello[0] <= 3 && (hello[14] == 1 || hello[14] == 2);
  const bool tlsAsked = hello[16] == 1;
  u->bBetterNotices = (hello[17] & 0x02) != 0;
  if (!accepted) {
    uint8_t refusal = CM_REFUSE_HELLO;
    int64_t n = NetworkSend(u, &refusal, 1);
    if (n > 0) tokenSent(n);
    return -1;
  }
  const bool pci = x_bPciMode.load() != 0;
  const bool tls = (g_pContext && tlsAsked) || g_bGlobalSecurity || pci;
  // Forced TLS without a context ends the connection instead of falling back to plain text.
  if (tls && !g_pContext) return -1;
  // Finds the machine's byte order once: a 16-bit 1 has its 1 in the first byte on a little-endian
  // machine, which gives 'L'.
  static const uint8_t kLittle = [] {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return static_cast<uint8_t>(first ? 'L' : 'B');
  }();
  uint8_t reply[CM_HELLO_REPLY_SIZE] = {hello[0], 1, 8, 0, 1, 0, 0xAA, 0x0D, 0, 0, 64, kLittle, 1};
  // With a TLS context the byte is 0x6C, or 0x24 in PCI mode. Without a context and outside PCI
  // mode it is 0x4C.
  reply[13] = static_cast<uint8_t>(0x04 | (pci ? 0 : 0x48) | (g_pContext ? 0x20 : 0));
  reply[14] = g_bUtf8 ? 2 : 1;
  reply[15] = 1;
  reply[16] = tls ? 1 : 0;
  reply[17] = 3;
  WdbGenSecToken(u->acSecurityToken, 16);
  u->acSecurityToken[16] = 0;
  std::memcpy(reply + CM_HELLO_SIZE, u->acSecurityToken, 16);
  // With TLS only the first CM_HELLO_SIZE bytes go out in the clear. The token behind them is held
  // back and sent after the hand-shake, inside TLS.
  int64_t plain = tls ? CM_HELLO_SIZE : CM_HELLO_REPLY_SIZE;
  int64_t n = NetworkSend(u, reply, plain);
  explicit_bzero(reply + CM_HELLO_SIZE, 16);
  if (n != plain) return -1;
  if (!tls) {
    tokenSent(n);
    return 0;
  }
  const int64_t deadline = nowMs() + helloWait();
  SSL* ssl = SSL_new(g_pContext);
  BIO* bio = ssl ? BIO_new(socketMethod()) : nullptr;
  if (!bio) {
    SSL_free(ssl);
    ERR_clear_error();
    return -1;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  // The handle now owns the BIO, so freeing the handle is enough on the paths below.
  SSL_set_bio(ssl, bio, bio);
  if (!tlsConnect(ssl, fd, deadline)) {
    SSL_free(ssl);
    return -1;
  }
  // From here the slot owns the handle and DropPhysicalConnection frees it. Before this line a
  // failure has to free it here.
  u->pSSL = ssl;
  int w = tlsWrite(ssl, u->acSecurityToken, 16);
  if (w != 16) {
    ERR_clear_error();
    return -1;  // the connection thread drops the socket and frees the handle
  }
  tokenSent(w);
  return 0;
}

// Leaves exactly one request in packetRecv and returns 0, or returns -1 when the connection ended,
// CM_RECV_REFUSED for a bad length and CM_RC_MEMORY when a buffer cannot grow. After any failure
// the position in the stream is lost, so the connection must be closed.
int64_t ReceivePacket(CmUser* pstCmUser) {
  CmUser* u = pstCmUser;
  packetbuffer_t& b = u->packetRecv;
  packetbuffer_t& rest = u->packetLeftOver;
  int64_t have = 0;
  u->ulRecvPacketLen = 0;
  b.ulLen = 0;
  // An earlier read may have taken the start of this request, or all of it, so these bytes come
  // before anything new from the socket.
  if (rest.ulLen > 0) {
    std::memcpy(b.pbyAddr, rest.pbyAddr, static_cast<size_t>(rest.ulLen));
    have = rest.ulLen;
    rest.ulLen = 0;
  } else {
    // One byte of the buffer is kept free for the zero that serveConnection writes behind the
    // packet.
    int64_t ask = gulMaxRecvPacketSize < b.ulMax - 1 ? gulMaxRecvPacketSize : b.ulMax - 1;
    have = readSome(u, b.pbyAddr, ask);
    if (have < 0) return -1;
  }
  while (have < ENGAPI_HEADER_SIZE) {
    int64_t n = readSome(u, b.pbyAddr + have, ENGAPI_HEADER_SIZE - have);
    if (n < 0) return -1;
    have += n;
  }
  // The length in the header counts the header itself, while both limits below apply to the part
  // after it.
  const int64_t body = GetPacketLength(b.pbyAddr) - ENGAPI_HEADER_SIZE;
  const int64_t fixed = CmFixedSize(static_cast<int32_t>(u->cClientVersion)) - ENGAPI_HEADER_SIZE;
  const int64_t limit = loggedIn(u) ? CM_PACKET_LIMIT : CM_PACKET_LIMIT_LOGIN;
  // Checked before the buffer grows, so a bad length costs no memory. Without a login the smaller
  // limit applies.
  if (body < fixed || body > limit) {
    WdbTrace(socketTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "TCP__X", "Invalid packet length %ld",
             static_cast<long>(body));
    return CM_RECV_REFUSED;
  }
  const int64_t total = body + ENGAPI_HEADER_SIZE;
  u->ulRecvPacketLen = total;
  while (have < total) {
    if (b.ulMax < total + CM_RECV_SPARE &&
        GrowBuffer(&b.pbyAddr, &b.ulMax, total + CM_RECV_SPARE, __FILE__, __LINE__) < 0)
      return CM_RC_MEMORY;
    // The address is worked out again after the growth, which may have moved the buffer.
    int64_t missing = total - have;
    int64_t n = readSome(u, b.pbyAddr + have, gulMaxRecvPacketSize < missing ? gulMaxRecvPacketSize : missing);
    if (n < 0) return -1;
    have += n;
  }
  if (have > total) {
    // If requests of 100 and 40 bytes arrive in one read, have is 140 and total is 100, so 40
    // bytes move to packetLeftOver and the next call starts with them.
    int64_t extra = have - total;
    if (rest.ulMax < extra && GrowBuffer(&rest.pbyAddr, &rest.ulMax, extra, __FILE__, __LINE__) < 0)
      return CM_RC_MEMORY;
    std::memcpy(rest.pbyAddr, b.pbyAddr + total, static_cast<size_t>(extra));
    rest.ulLen = extra;
  }
  b.ulLen = total;
  info("TCP__X", "Received %ld bytes", static_cast<long>(have));
  return 0;
}

// ---------------------------------------------------------------- wrappers' halves
int64_t SocketStartUp(const srvconfig* sconfig) {
  // Both flags are cleared so that the network can start again after a shutdown.
  g_bShutDown = 0;
  g_bLeaveThread = 0;
  g_lSocketThreads = 0;
  g_lMaxUsers = sconfig->maxusers > 0 ? sconfig->maxusers : 10;
  g_bGlobalSecurity = sconfig->bIsGlobalSecurity > 0;
  g_bUtf8 = sconfig->utf8 != 0;
  // The precision stops the copy at the end of the field, so a name that fills it without a
  // closing zero is not read past.
  std::snprintf(g_szSection, sizeof g_szSection, "Connection %.*s", static_cast<int>(sizeof sconfig->servename),
                sconfig->servename);
  // Needs g_szSection and g_lMaxUsers from the lines above.
  readLoginGuards();
  return SocketCommProtocolStartUp();
}

int64_t SocketThreadStart() {
  // loadTls only reports a failed certificate, so this is where a server that must use TLS refuses
  // to start.
  if (!g_pContext && (g_bGlobalSecurity || x_bPciMode.load())) {
    std::fputs("Failed to load or initialize SSL library.\n", stderr);
    return -1;
  }
  if (WdbNamedThreadBegin(&g_hListenThread, SocketListenThread, static_cast<uint64_t>(x_lRecvStackSize), nullptr,
                          nullptr, "SocketListen") != COSI_OK) {
    CosiEH(-1, "WdbThreadBegin");
    std::exit(-1);
  }
  g_bListenThreadStarted = true;
  std::fputs("\n  Accepting connections\n", stderr);
  std::fflush(stderr);
  return 1;
}

int64_t SocketThreadStop() {
  // Only raises the flag: the listener notices it after its next accept, and connections already
  // being served continue.
  g_bLeaveThread = 1;
  return 0;
}

void SocketShutDown() {
  // Set before the socket is shut down, so the listener woken by that sees a shutdown and not a
  // failed accept.
  g_bShutDown = 1;
  // A listener blocked in accept wakes at once.
  if (int s = g_socMainSocket.load(); s >= 0) shutdown(s, SHUT_RDWR);
  if (g_bListenThreadStarted) {
    // The listener uses both the socket and the event, so it must have ended before they are
    // closed.
    WdbThreadWait(g_hListenThread);
    g_bListenThreadStarted = false;
  }
  closeMainSocket();
  if (g_hEventProcessThread) WdbEventClose(&g_hEventProcessThread);
  // Connections in a hello or a receive see their socket end; the one kept
  // for an immediate shutdown stays open.
  CmListGuard l;
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    CmUser* u = x_papstCmUser[i];
    if (!CmGet(u->bOccupied) || !CmGet(u->bInUse)) continue;
    CmUserGuard g(u);
    int64_t s = CmGet(u->ulSession);
    // Only shut down, not closed: the slot's own thread sees the end of the stream and closes the
    // socket itself, so its number cannot be reused under it.
    if (s > 0 && s != x_ShutdownSocket.load()) shutdown(static_cast<int>(s), SHUT_RDWR);
  }
}

void CmFreeTlsContext() {
  // TLS handles still open hold their own reference to the context and stay valid. No hello may be
  // running, because it would read the pointer.
  if (g_pContext) SSL_CTX_free(g_pContext);
  g_pContext = nullptr;
}
