// TLS on the request connection. The database server connects as TLS client
// and the library accepts; the server is still the one authenticated: its
// certificate is required and verified as a server certificate for the host
// the session connected to. TLS 1.2 at least, OpenSSL's default suites and
// security level, no renegotiation. A socket BIO of our own sends with
// MSG_NOSIGNAL, so a peer that closes never raises SIGPIPE in the host program.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "client/library/wire/clitlsstate.h"

namespace {

// One text per thread, so sessions starting at the same time on different threads keep their own
// reason. CliTlsStart empties it, failStart fills it, and CliTlsLastFailure hands out a pointer
// into it.
thread_local std::string lastFailure;

// ---- the socket BIO
int fdOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// Passes on what send returns. The retry flags are cleared first because SSL_get_error consults
// them after a failed call: one left from an earlier interruption would make a dead link look like
// SSL_ERROR_WANT_WRITE.
int bioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  long sent = ::send(fdOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  // Only an interrupted call is retried: a time-out (EAGAIN) ends the step.
  if (sent < 0 && errno == EINTR) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

// A result of 0 means the peer closed its side; it goes up without a retry flag, so OpenSSL takes
// it as end of stream. A receive time-out goes up as -1, also without the flag.
int bioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  long got = ::recv(fdOf(bio), data, static_cast<size_t>(length), 0);
  if (got < 0 && errno == EINTR) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

// OpenSSL flushes the BIO during the handshake and gives up if that fails, so a flush must report
// 1 although nothing is buffered here. Other commands get 0, the answer for unsupported.
long bioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* socketMethod() {
  // The static initializer runs once even when threads race, and the one method table then serves
  // all socket BIOs. It has no destroy callback, so freeing a BIO leaves the socket open.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvane socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioCtrl);
    return m;
  }();
  return method;
}

// ---- the certificate the library presents when its settings name none:
// a key and a self-signed certificate made once per process, never stored.
std::once_flag ownOnce;
// Both stay null or are both set, by the single run of makeOwnCertificate under ownOnce.
// Afterwards they are read without a lock.
EVP_PKEY* ownKey = nullptr;
X509* ownCertificate = nullptr;

void makeOwnCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The OpenSSL free functions accept null, so whichever of the two was made is released.
  if (!key || !cert) {
    EVP_PKEY_free(key);
    X509_free(cert);
    return;
  }
  // X.509 versions count from zero: 2 means a version 3 certificate.
  X509_set_version(cert, 2);
  uint8_t serial[8];
  RAND_bytes(serial, sizeof serial);
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Valid from an hour ago, so a peer whose clock runs slightly behind does not see a certificate
  // from the future.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 86400);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("corvane client"), -1,
                             -1, 0);
  // Issuer equal to subject is what makes it self-signed. Name, key, serial and dates must be in
  // place before X509_sign, since the signature covers them.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  if (X509_sign(cert, key, EVP_sha256()) <= 0) {
    EVP_PKEY_free(key);
    X509_free(cert);
    return;
  }
  // Published after signing succeeded, so a non-null ownCertificate implies a usable ownKey.
  ownKey = key;
  ownCertificate = cert;
}

// Appends the newest entry of this thread's OpenSSL error queue, then empties the queue. With
// nothing queued the result is just `what`, which CliTlsStart relies on to recognise a time-out.
std::string openSslError(const char* what) {
  unsigned long code = ERR_peek_last_error();
  std::string text = what;
  if (code) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  return text;
}

bool isIpAddress(const char* text) {
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, text, &v4) == 1 || inet_pton(AF_INET6, text, &v6) == 1;
}

int64_t pointerValue(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// The reason arrives as a finished string because CliTlsStop clears the OpenSSL error queue.
// Returning through here leaves block->tls null.
int32_t failStart(CliConnection* block, int32_t code, std::string why) {
  lastFailure = std::move(why);
  CliTlsStop(block);
  return code;
}

}  // namespace

// The pointer holds until this thread next starts a session or records a failure.
const char* CliTlsLastFailure() { return lastFailure.c_str(); }

// Fills the table by position, so the order of the 26 addresses is its meaning; the first two
// slots hold the same function. The calls in this unit go directly to OpenSSL, not through the
// table.
int32_t CliTlsBind(CliTlsLibrary* record) {
  std::memset(record, 0, sizeof *record);
  void* entries[26] = {
      reinterpret_cast<void*>(&OPENSSL_init_ssl),      reinterpret_cast<void*>(&OPENSSL_init_ssl),
      reinterpret_cast<void*>(&TLS_method),            reinterpret_cast<void*>(&SSL_CTX_new),
      reinterpret_cast<void*>(&SSL_CTX_free),          reinterpret_cast<void*>(&SSL_CTX_set_cipher_list),
      reinterpret_cast<void*>(&SSL_CTX_set0_tmp_dh_pkey), reinterpret_cast<void*>(&SSL_CTX_set_options),
      reinterpret_cast<void*>(&SSL_CTX_ctrl),          reinterpret_cast<void*>(&SSL_get_error),
      reinterpret_cast<void*>(&SSL_new),               reinterpret_cast<void*>(&SSL_free),
      reinterpret_cast<void*>(&SSL_set_fd),            reinterpret_cast<void*>(&SSL_accept),
      reinterpret_cast<void*>(&SSL_connect),           reinterpret_cast<void*>(&SSL_shutdown),
      reinterpret_cast<void*>(&SSL_read),              reinterpret_cast<void*>(&SSL_write),
      reinterpret_cast<void*>(&EVP_PKEY_new),          reinterpret_cast<void*>(&EVP_PKEY_keygen),
      reinterpret_cast<void*>(&EVP_PKEY_free),         reinterpret_cast<void*>(&RAND_status),
      reinterpret_cast<void*>(&RAND_seed),             reinterpret_cast<void*>(&RAND_bytes),
      reinterpret_cast<void*>(&RAND_priv_bytes),       reinterpret_cast<void*>(&BN_bin2bn),
  };
  std::memcpy(record->entries, entries, sizeof entries);
  return 0;
}

void CliTlsUnbind(CliTlsLibrary* record) {
  if (record) std::memset(record, 0, sizeof *record);
}

// Role 1 accepts, any other role connects, over the already open block->Socket. Returns 0 with
// block->tls set, or -3 for memory, -504 for context and certificates, -505 for connection setup,
// -507 for the handshake, each with block->tls null.
int32_t CliTlsStart(CliConnection* block, int32_t role) {
  CliTlsStop(block);
  lastFailure.clear();
  auto* state = static_cast<CliTlsState*>(CliMemAlloc(sizeof(CliTlsState)));
  if (!state) return -3;
  std::memset(state, 0, sizeof *state);
  // Attached, with null handles, before anything else can fail, so that failStart can release
  // whatever exists by then.
  block->tls = state;
  CliTlsBind(&state->library);
  ERR_clear_error();

  const CliTlsSettings& settings = block->tlsSettings;
  const SSL_METHOD* method = role == 1 ? TLS_server_method() : TLS_client_method();
  state->context = SSL_CTX_new(method);
  int64_t result = pointerValue(state->context);
  CliSysTrace(nullptr, state->context != nullptr, 3, "SSL_CTX_new", &result, "%p", static_cast<const void*>(method));
  if (!state->context) return failStart(block, -504, openSslError("SSL_CTX_new"));
  SSL_CTX* ctx = state->context;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);

  if (settings.certFile[0]) {
    // Without a key file the private key is expected in the certificate file itself.
    const char* keyFile = settings.keyFile[0] ? settings.keyFile : settings.certFile;
    if (SSL_CTX_use_certificate_chain_file(ctx, settings.certFile) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1)
      return failStart(block, -504, openSslError("certificate"));
  } else {
    // Threads that arrive during generation wait for it. The context takes its own references, so
    // freeing it later leaves the shared pair alive.
    std::call_once(ownOnce, makeOwnCertificate);
    if (!ownCertificate || SSL_CTX_use_certificate(ctx, ownCertificate) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, ownKey) != 1)
      return failStart(block, -504, openSslError("certificate"));
  }
  if (settings.verify) {
    // OpenSSL accepts null for a missing file or path but not for both, hence the separate branch
    // for the default store.
    int loaded = settings.caFile[0] || settings.caPath[0]
                     ? SSL_CTX_load_verify_locations(ctx, settings.caFile[0] ? settings.caFile : nullptr,
                                                     settings.caPath[0] ? settings.caPath : nullptr)
                     : SSL_CTX_set_default_verify_paths(ctx);
    if (loaded != 1) return failStart(block, -504, openSslError("trusted certificates"));
    // In the accepting role a missing peer certificate is tolerated unless the second flag is set;
    // without it a peer could skip authentication.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    CliTraceWriteLocked(CliCommTrace(), 1, "TLS: the peer's certificate is not verified (SSLVERIFY=0)\n");
  }

  state->connection = SSL_new(ctx);
  result = pointerValue(state->connection);
  CliSysTrace(nullptr, state->connection != nullptr, 3, "SSL_new", &result, "%p", static_cast<void*>(ctx));
  if (!state->connection) return failStart(block, -505, openSslError("SSL_new"));
  SSL* ssl = state->connection;
  BIO* bio = BIO_new(socketMethod());
  if (!bio) return failStart(block, -505, openSslError("BIO_new"));
  // The descriptor number itself is stored as the pointer value, and fdOf turns it back; nothing
  // is allocated.
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(block->Socket)));
  BIO_set_init(bio, 1);
  // One BIO for both directions is handed over with its single reference, so SSL_free releases it.
  SSL_set_bio(ssl, bio, bio);

  if (settings.verify) {
    // The peer arrives in the TLS-client role but must prove it is the server.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // An accepting side checks by default for a client certificate, which would reject one issued
    // for server use alone.
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_trust(param, X509_TRUST_SSL_SERVER);
    const char* name = settings.hostName[0] ? settings.hostName : block->host;
    int named = isIpAddress(name) ? X509_VERIFY_PARAM_set1_ip_asc(param, name) : SSL_set1_host(ssl, name);
    // OpenSSL takes an empty name as no name check at all and reports success, so it is refused
    // explicitly.
    if (named != 1 || !name[0]) return failStart(block, -505, "no host name to check the certificate against");
  }

  int rc = role == 1 ? SSL_accept(ssl) : SSL_connect(ssl);
  result = rc;
  CliSysTrace(nullptr, rc > 0, 3, role == 1 ? "SSL_accept" : "SSL_connect", &result, "%p", static_cast<void*>(ssl));
  if (rc <= 0) {
    // A failed certificate check gives the more precise reason, so it wins over the error queue.
    long verified = SSL_get_verify_result(ssl);
    std::string why = verified != X509_V_OK ? std::string("certificate: ") + X509_verify_cert_error_string(verified)
                                            : openSslError("handshake");
    // A timed-out BIO call queues no OpenSSL error, so the text is still the bare word and errno
    // tells the cause.
    if (verified == X509_V_OK && why == "handshake" && errno == EAGAIN) why = "handshake: timed out";
    return failStart(block, -507, why);
  }
  // SSL_get_error looks at the queue too; leftovers would distort the results of later reads and
  // writes.
  ERR_clear_error();
  return 0;
}

// Does nothing without a TLS state, so it may be called repeatedly. It leaves the socket open.
void CliTlsStop(CliConnection* block) {
  CliTlsState* state = block->tls;
  if (!state) return;
  if (state->connection) {
    // Quiet: no waiting for the peer's close notify on a link that may be gone.
    SSL_set_quiet_shutdown(state->connection, 1);
    int rc = SSL_shutdown(state->connection);
    int64_t result = rc;
    CliSysTrace(nullptr, rc >= 0, 3, "SSL_shutdown", &result, "%p", static_cast<void*>(state->connection));
    SSL_free(state->connection);
  }
  if (state->context) SSL_CTX_free(state->context);
  CliTlsUnbind(&state->library);
  CliMemFree(state);
  block->tls = nullptr;
  ERR_clear_error();
}

// Needs a completed CliTlsStart. After a 0 the caller must repeat the call with the same bytes and
// length, as OpenSSL requires for a pending write.
int32_t CliTlsWrite(CliConnection* block, const void* bytes, int32_t length) {
  SSL* ssl = block->tls->connection;
  int rc = SSL_write(ssl, bytes, length);
  int64_t result = rc;
  CliSysTrace(nullptr, rc > 0, 3, "SSL_write", &result, "%p,%p,%ld", static_cast<void*>(ssl), bytes,
              static_cast<long>(length));
  if (rc > 0) return rc;
  // The error must be classified before the queue is emptied, since the queue is part of the
  // evidence.
  int error = SSL_get_error(ssl, rc);
  ERR_clear_error();
  return error == SSL_ERROR_NONE || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
}

// An interrupted receive is repeated here. A time-out carries no retry flag, so it ends in -1
// instead of looping. Only a proper close notify yields 0; a connection that just drops yields -1.
int32_t CliTlsRead(CliConnection* block, void* buffer, int32_t length) {
  SSL* ssl = block->tls->connection;
  for (;;) {
    int rc = SSL_read(ssl, buffer, length);
    int64_t result = rc;
    CliSysTrace(nullptr, rc > 0, 3, "SSL_read", &result, "%p,%p,%ld", static_cast<void*>(ssl), buffer,
                static_cast<long>(length));
    if (rc > 0) return rc;
    int error = SSL_get_error(ssl, rc);
    ERR_clear_error();
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error == SSL_ERROR_NONE || error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
    return -1;
  }
}
