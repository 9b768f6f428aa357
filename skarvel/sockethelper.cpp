/*
 * Moves whole request-protocol messages over TCP sockets, in the clear or through OpenSSL, and
 * prepares the two TLS contexts. Each connection is a SockCon holding a descriptor and, once
 * secured, an SSL session, and the read, write and wait functions pick the path per call from
 * SslEnabled and that session. SockInitSSL comes first: it fills the contexts in cvt and sets
 * SslEnabled as its last step. A secured connection gets its session from newSession, which puts a
 * custom BIO on the existing descriptor, so the descriptor outlives the session. SockCloseSock
 * therefore ends the session first and closes the descriptor after it.
 */
#include "skarvel/sockethelper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "skarvel/logger.h"
#include "skarvel/profileapi.h"
#include "skarvel/srvcfg.h"

// Stays 0 until SockInitSSL has stored both contexts in cvt, so a non-zero value means that the
// two pointers are set.
int SslEnabled = 0;

namespace {

// Upper bound of one read or write call. Longer transfers loop, so 70000 bytes go as 32768, 32768
// and 4464.
constexpr int kPiece = 32768;
// The watch-dog packet has the size of a header and no body. It is recognised by comparing all ten
// bytes.
const unsigned char kWatchDog[kMsgHdrSize] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

// ---- a socket BIO that sends with MSG_NOSIGNAL (a closed peer raises no
// SIGPIPE in a test or a tool that links this layer)
int bioFd(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }
// The retry flag makes SSL_get_error report a wish to write again instead of a broken connection.
// EAGAIN can occur while SockUnsecureSock has the descriptor in non-blocking mode.
int bioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n = send(bioFd(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}
// A result of 0, the peer's orderly close, is passed on without a retry flag, so OpenSSL sees the
// end of the stream.
int bioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n = recv(bioFd(bio), data, static_cast<size_t>(length), 0);
  if (n < 0 && errno == EINTR) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}
// OpenSSL flushes its BIO during a handshake and takes a result of 0 as failure, so the flush must
// answer 1 although nothing is buffered here. Other commands answer 0, meaning not supported.
long bioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }
// The method table is built on first use, which C++ makes thread-safe for a local static, and is
// then shared by the BIOs of all sessions. It has to outlive them, so it is not freed.
BIO_METHOD* socketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "skarvel socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioCtrl);
    return m;
  }();
  return method;
}

// ---- the certificate of the server role when none is configured: made
// once per process, never stored
struct OwnCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};
// Builds a self-signed P-256 certificate. Either both pointers of the result are set or both are
// null, so testing one of them is enough.
OwnCertificate makeCertificate() {
  OwnCertificate own;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = key ? X509_new() : nullptr;
  if (!cert) {
    EVP_PKEY_free(key);
    return own;
  }
  // The version field counts from zero: 2 stands for X.509 version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::time(nullptr)));
  // The validity starts an hour in the past, so a peer whose clock runs somewhat behind does not
  // find the certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 86400);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("skarvel"), -1, -1, 0);
  // Issuer and subject are the same name, which is what makes the certificate self-signed.
  // X509_sign comes last because it covers all the fields set before it.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  if (X509_sign(cert, key, EVP_sha256()) <= 0) {
    X509_free(cert);
    EVP_PKEY_free(key);
    return own;
  }
  own.key = key;
  own.cert = cert;
  return own;
}

std::string section() { return std::string("SKARVEL ") + (cvt ? cvt->Section : ""); }
// Reads one text of the manager section. The result is empty when the key is missing and also when
// cvt is not allocated yet, so callers cannot tell these cases apart. Values are limited to 1023
// characters.
std::string key(const char* name) {
  char value[1024] = "";
  if (CvtAllocated && cvt) ProfileGetString(section().c_str(), name, "", value, sizeof value, cvt->IniFile);
  return value;
}

// Traces the oldest queued OpenSSL error and drops the rest. The queue belongs to the thread, and
// SSL_get_error consults it, so an entry left behind could spoil the verdict on a later, unrelated
// call.
void traceOpenSsl(const char* what) {
  unsigned long e = ERR_get_error();
  char text[256] = "";
  if (e) ERR_error_string_n(e, text, sizeof text);
  LogTrace(TRACE_MESSAGE, "%s: %s\n", what, text);
  ERR_clear_error();
}

SSL_CTX* newContext(bool serverRole) {
  SSL_CTX* ctx = SSL_CTX_new(serverRole ? TLS_server_method() : TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  return ctx;
}

// An empty key file means that the key is in the certificate file. The last check confirms that
// the private key belongs to the loaded certificate. On false the context may be half filled, and
// the caller frees it.
bool useFiles(SSL_CTX* ctx, const std::string& cert, const std::string& keyFile) {
  const std::string& k = keyFile.empty() ? cert : keyFile;
  return SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(ctx, k.c_str(), SSL_FILETYPE_PEM) == 1 && SSL_CTX_check_private_key(ctx) == 1;
}

// Ties a new session to an already connected descriptor. It returns null on failure and leaves the
// socket as it was.
SSL* newSession(SSL_CTX* ctx, int fd) {
  SSL* ssl = SSL_new(ctx);
  if (!ssl) return nullptr;
  BIO* bio = BIO_new(socketMethod());
  if (!bio) {
    SSL_free(ssl);
    return nullptr;
  }
  // The descriptor itself is stored in the BIO's data pointer, and bioFd turns it back. The BIO
  // refuses reads and writes until its init flag is set.
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  // One BIO serves both directions, and the session takes over its single reference. SSL_free
  // releases it, but the method has no destroy callback, so the descriptor stays open and remains
  // the connection's.
  SSL_set_bio(ssl, bio, bio);
  return ssl;
}

// Common path of the three connect functions. The first character decides how a name is read: a
// letter leads to a resolver lookup, anything else to parsing as a dotted IPv4 address. With a
// null name the numeric address, in network order, is used. SockConnect turns a null host into an
// empty text, which fails the parsing and gives -1.
int connectInternal(uint32_t address, const char* name, uint16_t port, uint32_t local = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (name && std::isalpha(static_cast<unsigned char>(name[0]))) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) {
      LogTrace(TRACE_MESSAGE, "SockConnectInternal() gethostbyname return NULL with errno = %d:%s\n", errno,
               strerror(errno));
      return -1;
    }
    // The first address of the answer is the one tried; the others are dropped with the list.
    a.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  } else if (name) {
    if (inet_pton(AF_INET, name, &a.sin_addr) != 1) {
      LogTrace(TRACE_MESSAGE, "SockConnectInternal() inet_addr(%s) returned INADDR_NONE with errno = %d\n", name, errno);
      return -1;
    }
  } else {
    a.sin_addr.s_addr = address;
  }
  int s = SockOpenSocket();
  if (s < 0) {
    LogTrace(TRACE_MESSAGE, "SockConnectInternal() SockOpenSocket() return %d\n", s);
    return -1;
  }
  // Binding before connect fixes the source address. The port stays 0, so the system picks a free
  // one.
  if (local) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = local;
    if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(s);
      return -1;
    }
  }
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    LogTrace(TRACE_MESSAGE, "SockConnectInternal() connect() return -1 SOCKET_ERRNO = %d:%s\n", errno, strerror(errno));
    shutdown(s, SHUT_RDWR);
    close(s);
    return -1;
  }
  // A temporary connection object, because the option setter takes a SockCon; it uses nothing but
  // Socket.
  SockCon con;
  con.Socket = s;
  SockSetSockopt(&con);
  return s;
}

// Reads the body length from bytes 2 to 5 of the header, byte by byte, so the packet needs no
// alignment. Non-zero `swap` means the most significant byte comes first. The bytes 00 00 01 00
// give 256 with swap and 65536 without.
uint32_t headerSize(const void* packet, int swap) {
  const unsigned char* p = static_cast<const unsigned char*>(packet);
  uint32_t v = swap ? (uint32_t{p[2]} << 24 | uint32_t{p[3]} << 16 | uint32_t{p[4]} << 8 | p[5])
                    : (uint32_t{p[2]} | uint32_t{p[3]} << 8 | uint32_t{p[4]} << 16 | uint32_t{p[5]} << 24);
  return v;
}

// Both conditions count: a connection without a session is plain even when TLS is available.
bool tls(const SockCon* con) { return SslEnabled && con->pSSL; }

}  // namespace

int SockStartup() { return 0; }

int SockGetHostName(char* buffer, int length) {
  if (length <= 0) return 0;
  buffer[0] = '\0';
  if (gethostname(buffer, static_cast<size_t>(length)) != 0) {
    std::fprintf(stderr, "ERROR: gethostname() return in error: SOCKET_ERRNO = %d:%s\n", errno, strerror(errno));
    buffer[0] = '\0';
  }
  // POSIX leaves open whether a truncated host name is terminated, so the last byte is set in any
  // case.
  buffer[length - 1] = '\0';
  return 0;
}

// The result is in network order, and 0 when the socket has no connected peer.
uint32_t SockGetPeerAddr(int socket) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
  return a.sin_addr.s_addr;
}

int SockOpenSocket() {
  HandleLock hold;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) LogWriteF("O3010E SockOpenSocket: can't open stream socket. socket() returned %i", s);
  return s;
}

int SockConnect(const char* host, uint16_t port) { return connectInternal(0, host ? host : "", port); }
int SockConnectAddr(uint32_t address, uint16_t port) { return connectInternal(address, nullptr, port); }
int SockConnectFrom(const char* host, uint16_t port, uint32_t local) {
  return connectInternal(0, host ? host : "", port, local);
}

// On failure the socket is left open for the caller to close. SO_REUSEADDR must precede the bind
// to have effect: it lets a restarted process take the port while old connections still linger in
// TIME_WAIT.
int SockBindSocket(int* sock, uint16_t port, const char* adapter) {
  int on = 1;
  if (setsockopt(*sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    LogWrite("O3011E SockBindSocket: setsockopt error");
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (!adapter || inet_pton(AF_INET, adapter, &a.sin_addr) != 1) a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(*sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    LogWrite("O3012E SockBindSocket: can't bind local address with bind()");
    return -1;
  }
  listen(*sock, 20);
  return 0;
}

int SockAccept(int listener) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  int s = accept4(listener, reinterpret_cast<sockaddr*>(&a), &n, SOCK_CLOEXEC);
  if (s < 0 && errno != EINVAL && errno != EBADF)  // a listener closed by StopMaster is not news
    std::fprintf(stderr, "ERROR accept(%d, %p, %p) = %d errno %d:%s\n", listener, static_cast<void*>(&a),
                 static_cast<void*>(&n), s, errno, strerror(errno));
  return s < 0 ? -1 : s;
}

// TCP_NODELAY sends small packets at once instead of collecting them, and keep-alive lets the
// system notice a dead peer. A refused option is printed and does not fail the connection.
int SockSetSockopt(SockCon* con) {
  int on = 1;
  if (setsockopt(con->Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    std::perror("setsockopt(IPPROTO_TCP, TCP_NODELAY)");
  if (setsockopt(con->Socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
    std::perror("setsockopt(SOL_SOCKET, SO_KEEPALIVE)");
  return 0;
}

// The outputs are cleared first, so a failing getpeername leaves empty texts and zeros. A failing
// reverse lookup leaves just `host` empty, since the address has already been stored.
char* SockGetPeerInfo(char* text, char* host, uint16_t* port, uint32_t* address, int socket) {
  text[0] = host[0] = '\0';
  *port = 0;
  *address = 0;
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) return text;
  *address = a.sin_addr.s_addr;
  *port = ntohs(a.sin_port);
  inet_ntop(AF_INET, &a.sin_addr, text, 16);
  char name[NI_MAXHOST];
  // One reverse lookup at a time: concurrent ones race inside the
  // resolver (ThreadSanitizer shows it); a connection makes one.
  static std::mutex lookup;
  int found;
  {
    std::lock_guard<std::mutex> hold(lookup);
    // NI_NAMEREQD makes a missing name an error. Without it the dotted address would come back as
    // if it were the host name.
    found = getnameinfo(reinterpret_cast<sockaddr*>(&a), n, name, sizeof name, nullptr, 0, NI_NAMEREQD);
  }
  if (found == 0) {
    size_t n = strnlen(name, 99);  // a longer name is cut to 99 characters
    std::memcpy(host, name, n);
    host[n] = '\0';
  }
  return text;
}

// Loops until the whole length has arrived, since one receive may return less than asked for. On
// -1 the buffer may hold the first part of the data, and the stream position is no longer at a
// message border.
int SockReadPacket(SockCon* con, void* buffer, int length) {
  if (length == 0) return 0;
  if (length < 0) return -1;
  char* p = static_cast<char*>(buffer);
  int got = 0, failures = 0;
  while (got < length) {
    int want = std::min(length - got, kPiece);
    int n;
    if (tls(con)) {
      n = SSL_read(con->pSSL, p + got, want);
      // A TLS close or protocol error ends the read at once. The retry count below is reached when
      // OpenSSL reports no error or wants to write.
      if (n <= 0) {
        int e = SSL_get_error(con->pSSL, n);
        if (e != SSL_ERROR_NONE && e != SSL_ERROR_WANT_WRITE) {
          LogTrace(TRACE_SOCKET,
                   "SockReadPacket(SSL_read(SockCon->Socket = %d, Packet = %p, PacketLen = %d) return %i, "
                   "SSL_get_error %i)\n",
                   con->Socket, buffer, length, n, e);
          ERR_clear_error();
          return -1;
        }
      }
    } else {
      n = static_cast<int>(recv(con->Socket, p + got, static_cast<size_t>(want), 0));
      if (n < 0 && errno == EINTR) continue;
    }
    if (n > 0) {
      got += n;
      LogTrace(TRACE_SOCKET, "SockReadPacket() read %d bytes\n", n);
      continue;
    }
    // Failures are counted over the whole call and progress does not reset them. The first five
    // sleep 100 ms each, and the sixth gives up after about half a second of waiting. On a plain
    // socket an end of stream counts as a failure too.
    if (++failures > 5) return -1;
    usleep(100 * 1000);
  }
  return length;
}

int SockReadTimeOut(SockCon* con, int seconds) {
  // Bytes that OpenSSL has already decrypted are invisible to poll. Without this test the wait
  // could run out although the rest of a record is ready to be read.
  if (tls(con) && SSL_pending(con->pSSL) > 0) return 1;
  pollfd p{con->Socket, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, seconds * 1000);
  } while (rc < 0 && errno == EINTR);
  // A hang-up or socket error counts as readable as well; the read that follows then reports it.
  return rc > 0 ? 1 : 0;
}

// Waits without a time limit. When both sockets are ready the first one wins, so pending data is
// served before the watched socket is noticed.
int SockCheckReadAndClose(SockCon* read, SockCon* watch) {
  if (tls(read) && SSL_pending(read->pSSL) > 0) return 1;
  pollfd p[2] = {{read->Socket, POLLIN, 0}, {watch->Socket, POLLIN, 0}};
  // With the same descriptor on both sides a single entry is polled, and the answer 2 cannot
  // occur.
  int count = watch->Socket == read->Socket ? 1 : 2;
  int rc;
  do {
    rc = poll(p, static_cast<nfds_t>(count), -1);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return 0;
  if (p[0].revents) return 1;
  return count == 2 && p[1].revents ? 2 : 0;
}

// Waits, reads the header, checks its length and then reads the body into one block behind the
// header. The time-out covers the wait for the first bytes, and 0 or less skips it. `limit` must
// not be negative, because it is compared as an unsigned number.
int SockReadCorDataEx(SockCon* con, char** packet, int timeout, SockCon* watch, int swap, int32_t limit) {
  *packet = nullptr;
  if (timeout > 0 && !SockReadTimeOut(con, timeout)) return 0;
  // A watched descriptor of 0 or -1 counts as none. The check stands before the header read so
  // that no bytes are consumed when the call ends with -2.
  if (watch && watch->Socket != 0 && watch->Socket != -1 && SockCheckReadAndClose(con, watch) == 2) {
    LogTrace(TRACE_SOCKET, "SockReadCorDataEx(ClientSocket was signaled --- exiting the ReadSocket) \n");
    return -2;
  }
  unsigned char header[kMsgHdrSize];
  if (SockReadPacket(con, header, kMsgHdrSize) != kMsgHdrSize) return -1;
  // This test must precede the length check. Read as a length, the pattern gives 2863311530 in
  // either byte order, which is above any 32-bit signed limit, so the packet would be refused.
  if (!std::memcmp(header, kWatchDog, kMsgHdrSize)) {
    *packet = static_cast<char*>(std::malloc(kMsgHdrSize));
    if (!*packet) return -1;
    std::memcpy(*packet, header, kMsgHdrSize);
    return kMsgHdrSize;
  }
  uint32_t body = headerSize(header, swap);
  // A body beyond the connection's limit is refused before anything is
  // allocated (an unauthenticated header must not size the buffer).
  if (body == 0 || body > static_cast<uint32_t>(limit)) {
    LogTrace(TRACE_MESSAGE, "SockReadCorDataEx() refused a body of %u bytes\n", body);
    return -1;
  }
  // The sum stays within an int for the limits in the header: 268435456 + 10 = 268435466.
  int total = static_cast<int>(body) + kMsgHdrSize;
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(total)));
  if (!buffer) return -1;
  std::memcpy(buffer, header, kMsgHdrSize);
  *packet = buffer;
  return SockReadPacket(con, buffer + kMsgHdrSize, static_cast<int>(body)) == static_cast<int>(body) ? total : -1;
}

int SockReadCorData(SockCon* con, char** packet, int timeout, int swap, int32_t limit) {
  return SockReadCorDataEx(con, packet, timeout, nullptr, swap, limit);
}

// `swap` matters only when the length comes from the header: with size 0 and a body length of 20,
// 30 bytes are written. On -1 earlier pieces may already be with the peer, so the same packet
// cannot simply be sent again.
int SockWriteSock(SockCon* con, const void* packet, int size, int swap) {
  if (size == 0 && packet) size = static_cast<int>(headerSize(packet, swap)) + kMsgHdrSize;
  const char* p = static_cast<const char*>(packet);
  int done = 0;
  while (done < size) {
    int piece = std::min(size - done, kPiece);
    int n;
    if (tls(con)) {
      n = SSL_write(con->pSSL, p + done, piece);
      if (n <= 0) {
        int e = SSL_get_error(con->pSSL, n);
        if (e != SSL_ERROR_NONE && e != SSL_ERROR_WANT_WRITE)
          LogTrace(TRACE_SOCKET,
                   "SockWriteSock(SSL_write(SockCon->Socket = %d, Packet = %p, PacketSize = %d) return %i, "
                   "SSL_get_error %i)\n",
                   con->Socket, packet, size, n, e);
        ERR_clear_error();
        return -1;
      }
    } else {
      n = static_cast<int>(send(con->Socket, p + done, static_cast<size_t>(piece), MSG_NOSIGNAL));
      if (n <= 0) {
        LogTrace(TRACE_SOCKET,
                 "SockWriteSock(send(SockCon->Socket = %d, Packet = %p, PacketSize = %d) return %i, SOCKET_ERRNO %i:%s)\n",
                 con->Socket, packet, size, n, errno, strerror(errno));
        return -1;
      }
    }
    done += n;
  }
  return size;
}

// Ends the session and keeps the socket open. The original descriptor flags are restored because
// the caller may go on using or closing it.
void SockUnsecureSock(SockCon* con) {
  if (!SslEnabled || !con->pSSL) return;
  // Without blocking: a peer that sends no close_notify (it failed the
  // handshake, or hangs) must not hold this thread.
  int flags = fcntl(con->Socket, F_GETFL);
  if (flags >= 0) fcntl(con->Socket, F_SETFL, flags | O_NONBLOCK);
  int rc = SSL_shutdown(con->pSSL);
  // A result of 0 means that our close_notify is out and the peer's has not been seen. The second
  // call reads it, provided something arrives within 100 ms.
  if (rc == 0) {
    LogTrace(TRACE_MESSAGE, "SockUnsecureSock() SSL_shutdown return %d: Calling SSL_shutdown again.\n", rc);
    pollfd p{con->Socket, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) SSL_shutdown(con->pSSL);
  }
  if (flags >= 0) fcntl(con->Socket, F_SETFL, flags);
  SSL_free(con->pSSL);
  con->pSSL = nullptr;
  ERR_clear_error();
}

// The TLS goodbye needs a working descriptor, so it comes before the shutdown. Setting Socket to
// -1 makes a repeated call harmless; otherwise it could close a number the system has since given
// to another connection.
int SockCloseSock(SockCon* con) {
  SockUnsecureSock(con);
  if (con->Socket >= 0) {
    shutdown(con->Socket, SHUT_RDWR);
    close(con->Socket);
  }
  con->Socket = -1;
  return 0;
}

// The 0 without TLS lets the conversation go on in the clear, so a caller that must know looks at
// pSSL. After a failed handshake the session is gone but the socket is still open.
int SockSecureServerSide(SockCon* con) {
  if (!SslEnabled || !cvt->SslClientCtx) return 0;
  if (con->pSSL) std::fputs("ASSERT: SockCon->pSSL not NULL in SockSecureServerSide()\n", stderr);
  con->pSSL = newSession(reinterpret_cast<SSL_CTX*>(cvt->SslClientCtx), con->Socket);
  if (!con->pSSL) return -1;
  if (SSL_connect(con->pSSL) > 0) return 0;
  traceOpenSsl("SockSecureServerSide() SSL_connect");
  SockUnsecureSock(con);
  return -1;
}

// Unlike SockSecureServerSide, missing TLS is an error here: the caller asked for an encrypted
// connection and gets -1.
int SockSecureClientSide(SockCon* con) {
  if (!SslEnabled || !cvt->SslServerCtx) return -1;
  con->pSSL = newSession(reinterpret_cast<SSL_CTX*>(cvt->SslServerCtx), con->Socket);
  if (!con->pSSL) return -1;
  if (SSL_accept(con->pSSL) > 0) return 0;
  traceOpenSsl("SockSecureClientSide() SSL_accept");
  SockUnsecureSock(con);
  return -1;
}

int SockLoadSSL() { return 0; }

// Any problem leaves TLS off and still returns 0, so SslEnabled is the place to see the outcome.
// Both contexts are built in locals and published together at the end; an early return leaves no
// half-made pair in cvt.
int SockInitSSL() {
  TRACE_IN("SockInitSSL() Start:\n");
  SslEnabled = 0;
  const std::string sec = section();
  std::string cert = key("SERVERCERT"), keyFile = key("SERVERKEY");
  // A tool's standard error carries its own messages only.
  const bool echo = !(CvtAllocated && cvt && cvt->IsApiClient);
  if (echo) {
    EchoString(sec.c_str(), "ServerCert", "", cert.c_str());
    EchoString(sec.c_str(), "ServerKey", cert.c_str(), keyFile.empty() ? cert.c_str() : keyFile.c_str());
  }
  if (cert.empty()) return SockLoadSSL();
  SSL_CTX* client = newContext(false);
  if (!client || !useFiles(client, cert, keyFile)) {
    traceOpenSsl("SockInitSSL() certificate");
    LogWriteF("TLS not available: the certificate %s or its key cannot be used", cert.c_str());
    // SSL_CTX_free accepts null, so this serves both a failed creation and unusable files.
    SSL_CTX_free(client);
    return SockLoadSSL();
  }
  SSL_CTX_set_verify(client, SSL_VERIFY_NONE, nullptr);
  SSL_CTX* server = newContext(true);
  std::string ownCert = key("SKARVELCERT"), ownKey = key("SKARVELKEY");
  bool ok = server != nullptr;
  if (ok && !ownCert.empty()) {
    ok = useFiles(server, ownCert, ownKey);
  } else if (ok) {
    // The own certificate is made once and shared by later calls. If that failed, the null
    // pointers stay and this branch fails each time. The context takes its own references, so
    // freeing the context does not destroy the shared pair.
    static std::once_flag once;
    static OwnCertificate own;
    std::call_once(once, [] { own = makeCertificate(); });
    ok = own.cert && SSL_CTX_use_certificate(server, own.cert) == 1 && SSL_CTX_use_PrivateKey(server, own.key) == 1;
  }
  char verify[16] = "FALSE";
  if (CvtAllocated && cvt) ProfileGetString(sec.c_str(), "SSLVERIFY", "FALSE", verify, sizeof verify, cvt->IniFile);
  bool check = !strcasecmp(verify, "TRUE") || !strcasecmp(verify, "YES");
  if (echo) EchoString(sec.c_str(), "SSLVerify", "False", check ? "True" : "False");
  // Checking without a usable SSLCAFILE turns TLS off altogether instead of going on unchecked.
  if (ok && check) {
    std::string ca = key("SSLCAFILE");
    ok = !ca.empty() && SSL_CTX_load_verify_locations(server, ca.c_str(), nullptr) == 1;
    SSL_CTX_set_verify(server, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // The engine arrives in the TLS-client role with its server certificate.
    SSL_CTX_set_purpose(server, X509_PURPOSE_SSL_SERVER);
    SSL_CTX_set_trust(server, X509_TRUST_SSL_SERVER);
  } else if (ok) {
    SSL_CTX_set_verify(server, SSL_VERIFY_NONE, nullptr);
  }
  if (!ok) {
    traceOpenSsl("SockInitSSL() server role");
    SSL_CTX_free(server);
    SSL_CTX_free(client);
    return SockLoadSSL();
  }
  // cvt is certainly set here: a non-empty certificate name can only have come through key(),
  // which returns an empty text without it.
  cvt->SslClientCtx = reinterpret_cast<ssl_ctx_st*>(client);
  cvt->SslServerCtx = reinterpret_cast<ssl_ctx_st*>(server);
  SslEnabled = 1;
  TRACE_OUT("SockInitSSL() End: rc = 0\n");
  return SockLoadSSL();
}
