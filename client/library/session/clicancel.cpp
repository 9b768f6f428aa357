// Cancel of a running request over a connection of its own. It runs on any
// thread while the request thread holds the session lock and waits for its
// reply, so it never takes that lock: it holds references that keep the
// session and statement alive, and copies what it needs of the session.
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

// The cancel connection: only where the session connects and how.
struct CancelLink {
  std::unique_ptr<CliSession> session = std::make_unique<CliSession>();
  CancelLink(const CliSession* of) {
    CliSession* s = session.get();
    s->Connection.Socket = -1;
    std::memcpy(s->szHost, of->szHost, sizeof s->szHost);
    s->Port = of->Port;
    std::memcpy(s->szUID, of->szUID, sizeof s->szUID);
    s->FetchBufferSize = 524288;
    // The cancel carries the server receipt: a login that wanted TLS cancels
    // over TLS with the same verification, never in the clear.
    s->bSSL = of->bTlsWanted;
    s->Connection.tlsSettings = of->Connection.tlsSettings;
  }
  ~CancelLink() {
    CliSessionDropConnection(session.get());
    CliSessionFreePacket(session.get());
  }
  CancelLink(const CancelLink&) = delete;
  CancelLink& operator=(const CancelLink&) = delete;
};

int32_t simple(CliSession* link, const CliStatement* statement, int32_t command, uint32_t integer1,
               uint32_t integer2) {
  engapica own{};
  CliQueryValues q{};
  q.Command = static_cast<uint32_t>(command);
  q.Integer1 = integer1;
  q.iInteger2 = integer2;
  return CliRequest(&own, link, statement, &q);
}

// A server without command 100 or CANCEL: a receipt of its own, then the
// administrative function that cancels another receipt.
int32_t legacyCancel(CliSession* link, uint32_t receipt) {
  uint8_t zeros[128] = {};
  engapica own{};
  int32_t rc = CliReceiptRequest(&own, link, "Cancelling request", CORVANE_RECEIPT_MARKER, zeros);
  if (rc < 0) return rc;
  char empty[] = "";
  CliQueryValues f{};
  f.Command = EngApiRdbaFunctionCmd;
  f.Integer1 = receipt;
  f.iInteger2 = 2;
  f.szString1 = empty;
  engapica functionCa{};
  rc = CliRequest(&functionCa, link, nullptr, &f);
  simple(link, nullptr, EngApiQutrcptCmd, link->ServerReceipt, 0);
  return rc;
}

int32_t cancelOver(engapica* ca, const CliSession* session, const CliStatement* statement, int32_t query) {
  CancelLink link(session);
  uint32_t receipt = session->ServerReceipt;
  uint8_t token[16];
  int32_t rc = CliHello(ca, link.session.get(), 1, nullptr, token);
  explicit_bzero(token, sizeof token);
  if (rc >= 0 && session->bTlsWanted && !link.session->Connection.tls) rc = -10515;
  if (rc >= 0) {
    uint32_t number = static_cast<uint32_t>(query);
    rc = simple(link.session.get(), statement, SkarApiCancelCmd, receipt, number);
    if (rc == -10002) rc = simple(link.session.get(), statement, EngApiCancelCmd, receipt, number);
    if (rc == -10002) rc = legacyCancel(link.session.get(), receipt);
  }
  if (rc < 0 && rc != -10101) {
    if (ca) ca->szError[0] = 0;
    return -10003;
  }
  return rc;
}

}  // namespace

int32_t CliCancel(engapica* ca, int32_t handle) {
  CliSession* session = CliSessionAcquire(static_cast<int32_t>(ca->Receipt));
  if (!session) {
    CliSessionMessageSet(ca, "Invalid receipt");
    return -10000;
  }
  CliStatement* statement = nullptr;
  int32_t query = 10000;
  if (handle > 0) {
    statement = CliStatementAcquire(session, handle);
    if (!statement) {
      CliSessionRelease(session);
      CliSessionMessageSet(ca, "Invalid query");
      return -10000;
    }
    if (!statement->bReplyOutstanding) {
      CliStatementRelease(statement);
      CliSessionRelease(session);
      return 0;
    }
    query = statement->QueryID;
  }
  int32_t result = cancelOver(ca, session, statement, query);
  CliStatementRelease(statement);
  CliSessionRelease(session);
  return result;
}
