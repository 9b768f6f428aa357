// The call bridge: the driver's only road into the client library. Each
// routine owns its call's communication area, refuses the call when the
// connection has no usable session, keeps what the driver needs from the
// reply, refreshes the login record when the server says it changed,
// decides whether the session is lost, mirrors the session's transaction
// state and turns the outcome into at most one record and 0 or -1.
#include <strings.h>

#include <cstring>

#include "client/odbc/odbcdriver.h"

namespace {

// Also set by the driver itself when it does not send a call for want of a usable session, so one
// path serves both cases.
constexpr int32_t kRefused = -10103;
constexpr int32_t kCancelRefused = -10003;

// Results after which the session cannot be used again. kRefused is among them, so a call refused
// here marks the connection dead too.
bool sessionLost(int32_t r) {
  return r == -10514 || r == -10513 || r == -10511 || r == -10107 || r == -10103;
}

// Both conditions are needed: a lost session keeps its receipt until logout, and only the dead
// flag tells it from a live one.
bool usable(const OdbcConnection* dbc) {
  return __atomic_load_n(&dbc->Receipt, __ATOMIC_ACQUIRE) != 0 &&
         __atomic_load_n(&dbc->ConnectionDead, __ATOMIC_ACQUIRE) != 1;
}

// The release store pairs with the acquire loads in usable(), which BridgeCancel may run on
// another thread.
void setDead(OdbcConnection* dbc, int32_t dead) {
  __atomic_store_n(&dbc->ConnectionDead, dead, __ATOMIC_RELEASE);
}

void setReceipt(OdbcConnection* dbc, int32_t receipt) {
  __atomic_store_n(&dbc->Receipt, receipt, __ATOMIC_RELEASE);
}

// Steps after the call: the login record refreshed (never its secrets, which
// the connect cleared), the dead flag, the session state, the record.
int32_t afterCall(DiagArea* area, OdbcConnection* dbc, engapica* ca, int32_t r,
                  bool refused) {
  // A refused call has no reply to read. The refresh uses a second communication area so that the
  // first one's message and state survive for BridgeFinish.
  if (!refused && (ca->Notices & 1)) {
    NETINFO fresh{};
    engapica second{};
    second.Receipt = uint32_t(dbc->Receipt);
    if (EngApiNetinfo(&second, &fresh) >= 0) BridgeRefreshNetinfo(dbc, &fresh);
  }
  // A lost session sets the flag, and other outcomes clear it, except that states of class 08 or
  // HY prove nothing either way and leave it as it is.
  if (sessionLost(r))
    setDead(dbc, 1);
  else if (strncasecmp(ca->szSQLState, "08", 2) != 0 && strncasecmp(ca->szSQLState, "HY", 2) != 0)
    setDead(dbc, 0);
  // A caller that passes no area also leaves the mirrored state alone; changeDatabase depends on
  // this when it logs out the old session.
  if (area) BridgeCopySessionState(ca, dbc);
  return BridgeFinish(area, ca, r);
}

// The query's timeout for the request: -1 none, else the statement's.
int32_t duration(const OdbcStatement* stmt) {
  if (!stmt->Connection->bEnableTimeout) return -1;
  int32_t t = stmt->QueryTimeout;
  // A timeout of 30 is passed as 30, 0 becomes -1 for none, and a negative one becomes 0.
  return t > 0 ? t : t == 0 ? -1 : 0;
}

// Records a new query on the statement. After a failure the counts are -1, meaning unknown, rather
// than numbers left from an earlier query. The identifier is stored atomically because
// BridgeCancel reads it from other threads.
void takeCounts(OdbcStatement* stmt, const engapica& ca, int32_t queryId, bool ok) {
  __atomic_store_n(&stmt->QueryId, queryId, __ATOMIC_RELEASE);
  stmt->RowCount = ok ? ca.nRows : -1;
  stmt->ParamCount = ok ? ca.nParameters : -1;
  __atomic_store_n(&stmt->ResultColumnCount, ok ? ca.nColumns : -1, __ATOMIC_RELEASE);
}

// The frame around nearly every request: check the session, fill in the receipt, run the call,
// then process the reply. The callable must use the same ca that is passed here, since the receipt
// goes in and the reply comes out through it.
template <typename Call>
int32_t connectionCall(DiagArea* area, OdbcConnection* dbc, engapica& ca, Call&& call) {
  if (!usable(dbc)) return afterCall(area, dbc, &ca, kRefused, true);
  ca.Receipt = uint32_t(dbc->Receipt);
  int32_t r = call();
  return afterCall(area, dbc, &ca, r, false);
}

}  // namespace

// Takes over the server's view of the login record but keeps the connection's own password fields
// and szUID2. The merged record is built aside and stored in one assignment.
void BridgeRefreshNetinfo(OdbcConnection* dbc, const NETINFO* fresh) {
  NETINFO& n = dbc->Netinfo;
  NETINFO kept = *fresh;
  std::memcpy(kept.szPWD, n.szPWD, sizeof n.szPWD);
  std::memcpy(kept.szUID2, n.szUID2, sizeof n.szUID2);
  std::memcpy(kept.szPWD2, n.szPWD2, sizeof n.szPWD2);
  std::memcpy(kept.szNewPWD, n.szNewPWD, sizeof n.szNewPWD);
  n = kept;
}

// Picks message and state for the single record and folds the result to 0 or -1. Callers that need
// the positive value, such as a query identifier, must save it before it gets here.
int32_t BridgeFinish(DiagArea* area, const engapica* ca, int32_t r) {
  char state[6] = "";
  const char* message;
  if (ca->szMessage[0]) {
    message = ca->szMessage;
    // Five characters are copied into six bytes, so the terminator from the initialiser stays in
    // place.
    std::memcpy(state, ca->szSQLState, 5);
    // A message without a telling state would be dropped below as a success, so it is raised to
    // the warning 01000.
    if (!state[0] || std::strcmp(state, "00000") == 0) std::strcpy(state, "01000");
  } else {
    message = ca->szError;
    std::memcpy(state, ca->szSQLState, 5);
  }
  // Noted before the default texts are filled in, because a success with a message but no state
  // has to become a warning, and one without a message must not.
  bool hadMessage = message[0] != 0;
  if (r == kRefused) {
    if (!message[0]) message = "Connection is closed";
    if (!state[0]) std::strcpy(state, "08003");
  } else if (r == kCancelRefused) {
    if (!message[0]) message = "Server refused cancel";
    if (!state[0]) std::strcpy(state, "HY018");
  } else if (r < 0) {
    if (!message[0]) message = "General error";
    if (!state[0]) std::strcpy(state, "HY000");
  } else {
    if (!state[0]) std::strcpy(state, hadMessage ? "01000" : "00000");
    if (!message[0]) message = "Successful completion";
  }
  // Plain success leaves no record. Without an area the record is dropped, but the return value is
  // the same.
  if (area && std::strcmp(state, "00000") != 0) DiagPostText(area, 0, state, message);
  return r < 0 ? -1 : 0;
}

void BridgeCopySessionState(const engapica* ca, OdbcConnection* dbc) {
  static constexpr int32_t kIsolation[] = {SQL_TXN_SERIALIZABLE,    SQL_TXN_READ_UNCOMMITTED,
                                           SQL_TXN_READ_COMMITTED,  SQL_TXN_REPEATABLE_READ,
                                           SQL_TXN_SERIALIZABLE,    0};
  // The reply counts from 1, hence the index less one: 3 gives READ COMMITTED and 4 REPEATABLE
  // READ, the same numbers isolationSetting uses. Values outside the range leave the mirror
  // unchanged.
  if (ca->Isolation >= 1 && ca->Isolation <= 6) dbc->TxnIsolation = kIsolation[ca->Isolation - 1];
  // The reply says 1 for yes and 2 for no; anything else carries no information and must not
  // overwrite the known state.
  if (ca->ReadOnly == 1 || ca->ReadOnly == 2) dbc->AccessMode = ca->ReadOnly == 1 ? 1 : 0;
  if (ca->Autocommit == 1 || ca->Autocommit == 2) dbc->Autocommit = ca->Autocommit == 1 ? 1 : 0;
  if (ca->AutoRefresh >= 1 && ca->AutoRefresh <= 3) dbc->AutoRefresh = ca->AutoRefresh;
}

// ---------------------------------------------------------------- statement routines

// Called from any thread while the statement's own thread may be inside a
// request: it reads the receipt, the dead flag and the query identifier and
// changes nothing; the interrupted call reports the outcome itself.
int32_t BridgeCancel(DiagArea* area, OdbcStatement* stmt) {
  // Goes around connectionCall because its closing steps write the dead flag and the session
  // state, which belong to the thread running the request.
  OdbcConnection* dbc = stmt->Connection;
  engapica ca{};
  int32_t r = kRefused;
  if (usable(dbc)) {
    ca.Receipt = uint32_t(__atomic_load_n(&dbc->Receipt, __ATOMIC_ACQUIRE));
    r = EngApiCancel(&ca, uint32_t(__atomic_load_n(&stmt->QueryId, __ATOMIC_ACQUIRE)));
    // Other failures are reported as a refused cancel, giving HY018 when the reply has no state.
    // The two codes kept as they are concern the session.
    if (r < 0 && r != -10511 && r != kRefused) r = kCancelRefused;
  }
  return BridgeFinish(area, &ca, r);
}

int32_t BridgeCatalog(DiagArea* area, OdbcStatement* stmt, int32_t function, uint32_t param1,
                      uint32_t param2, uint32_t param3, const char* text1, const char* text2,
                      const char* text3, const char* text4, const char* text5,
                      const char* text6) {
  engapica ca{};
  ca.bIndex = 1;
  ca.bMetadata = stmt->MetadataId != 0;
  ca.Duration = duration(stmt);
  ca.MaxRows = stmt->MaxRows;
  int32_t result = 0;
  int32_t rc = connectionCall(area, stmt->Connection, ca, [&] {
    result = EngApiCatalog(&ca, function, param1, param2, param3, text1, text2, text3, text4,
                           text5, text6);
    return result;
  });
  // The result is the new query's identifier, so here 0 counts as a failure and the counts become
  // -1.
  takeCounts(stmt, ca, result > 0 ? result : 0, result > 0);
  return rc;
}

int32_t BridgeCommand(DiagArea* area, OdbcStatement* stmt, const char* text) {
  engapica ca{};
  ca.bIndex = 1;
  ca.Duration = duration(stmt);
  ca.MaxRows = stmt->MaxRows;
  // Preset so that a refused call, whose callable never runs, is recorded as a failure in
  // takeCounts.
  int32_t result = kRefused;
  int32_t rc = connectionCall(area, stmt->Connection, ca, [&] {
    // The flag covers just the time inside the client library; a refused call never raises it.
    __atomic_store_n(&stmt->RequestRunning, 1, __ATOMIC_RELEASE);
    result = EngApiCommand(&ca, text);
    __atomic_store_n(&stmt->RequestRunning, 0, __ATOMIC_RELEASE);
    return result;
  });
  takeCounts(stmt, ca, result >= 0 ? result : 0, result >= 0);
  return rc;
}

int32_t BridgeDescribeColumns(DiagArea* area, OdbcStatement* stmt, sqlda* columns) {
  engapica ca{};
  return connectionCall(area, stmt->Connection, ca, [&] {
    return EngApiDescribeColumns(&ca, uint32_t(stmt->QueryId), columns);
  });
}

int32_t BridgeDescribeParameter(DiagArea* area, OdbcStatement* stmt, sqlda* parameters) {
  engapica ca{};
  return connectionCall(area, stmt->Connection, ca, [&] {
    return EngApiDescribeParameter(&ca, uint32_t(stmt->QueryId), parameters);
  });
}

int32_t BridgeExecute(DiagArea* area, OdbcStatement* stmt, sqlda* parameters) {
  engapica ca{};
  ca.Duration = duration(stmt);
  ca.MaxRows = stmt->MaxRows;
  return connectionCall(area, stmt->Connection, ca, [&] {
    __atomic_store_n(&stmt->RequestRunning, 1, __ATOMIC_RELEASE);
    int32_t r = EngApiExecute(&ca, uint32_t(stmt->QueryId), parameters);
    __atomic_store_n(&stmt->RequestRunning, 0, __ATOMIC_RELEASE);
    // The prepared query keeps its identifier and column count; only the number of rows is new,
    // and a failed execution leaves the old one.
    if (r >= 0) stmt->RowCount = ca.nRows;
    return r;
  });
}

// The caller also gets the unfolded result in raw, since the return value only tells 0 from -1. It
// is preset to the refusal code in case nothing is sent.
int32_t BridgeFetch(DiagArea* area, OdbcStatement* stmt, sqlda* rows, uint32_t direction,
                    int64_t position, uint32_t count, int32_t* raw) {
  engapica ca{};
  *raw = kRefused;
  return connectionCall(area, stmt->Connection, ca, [&] {
    *raw = EngApiFetch(&ca, uint32_t(stmt->QueryId), rows, direction, position, count);
    return *raw;
  });
}

int32_t BridgeGetData(DiagArea* area, OdbcStatement* stmt, const void* reference,
                      uint32_t referenceLength, uint64_t* offset, void* data, uint32_t size) {
  engapica ca{};
  return connectionCall(area, stmt->Connection, ca, [&] {
    int32_t r = EngApiGetData(&ca, stmt->QueryId, reference, referenceLength, *offset, data, size);
    // A positive result is the number of bytes delivered and moves the offset for the next piece:
    // offset 0 and 4096 bytes make it 4096. A failure leaves the offset, so the same piece can be
    // asked for again.
    if (r > 0) {
      *offset += uint64_t(r);
      r = 0;
    }
    return r;
  });
}

int32_t BridgePrepare(DiagArea* area, OdbcStatement* stmt, const char* text) {
  engapica ca{};
  ca.bIndex = 1;
  int32_t result = kRefused;
  int32_t rc = connectionCall(area, stmt->Connection, ca, [&] {
    result = EngApiPrepare(&ca, text);
    return result;
  });
  bool ok = result >= 0;
  __atomic_store_n(&stmt->QueryId, ok ? result : 0, __ATOMIC_RELEASE);
  stmt->ParamCount = ok ? ca.nParameters : -1;
  __atomic_store_n(&stmt->ResultColumnCount, ok ? ca.nColumns : -1, __ATOMIC_RELEASE);
  // Preparing touches no rows, so the count stays unknown until BridgeExecute fills it.
  stmt->RowCount = -1;
  return rc;
}

int32_t BridgeQend(DiagArea* area, OdbcStatement* stmt) {
  engapica ca{};
  int32_t rc = connectionCall(area, stmt->Connection, ca,
                              [&] { return EngApiQend(&ca, uint32_t(stmt->QueryId)); });
  // Forgotten even when the server call failed, so the statement cannot use the identifier again.
  __atomic_store_n(&stmt->QueryId, 0, __ATOMIC_RELEASE);
  return rc;
}

// ---------------------------------------------------------------- connection routines

int32_t BridgeCommit(DiagArea* area, OdbcConnection* dbc) {
  engapica ca{};
  int32_t rc = connectionCall(area, dbc, ca, [&] { return EngApiCommit(&ca); });
  // The load counts as over whatever the outcome, here and in the rollback.
  dbc->LoadActive = 0;
  return rc;
}

int32_t BridgeRollback(DiagArea* area, OdbcConnection* dbc) {
  engapica ca{};
  int32_t rc = connectionCall(area, dbc, ca, [&] { return EngApiRollback(&ca); });
  dbc->LoadActive = 0;
  return rc;
}

int32_t BridgeFreeCatalogs(DiagArea* area, OdbcConnection* dbc) {
  engapica ca{};
  return connectionCall(area, dbc, ca, [&] { return EngApiFreeCatalogs(&ca, &dbc->Catalogs); });
}

int32_t BridgeGetCatalogs(DiagArea* area, OdbcConnection* dbc, const char* connection,
                          uint32_t ssl, int32_t* odbc) {
  engapica ca{};
  return connectionCall(area, dbc, ca, [&] {
    return EngApiGetCatalogs(&ca, connection, ssl, &dbc->Catalogs, odbc);
  });
}

int32_t BridgeLoadbegin(DiagArea* area, OdbcConnection* dbc, const char* table, sqlda* in,
                        sqlda* out) {
  engapica ca{};
  ca.bIndex = 1;
  return connectionCall(area, dbc, ca, [&] { return EngApiLoadbegin(&ca, table, in, out); });
}

int32_t BridgeLoaddata(DiagArea* area, OdbcConnection* dbc, sqlda* in, sqlda* answer) {
  engapica ca{};
  ca.bIndex = 1;
  return connectionCall(area, dbc, ca, [&] { return EngApiLoaddata(&ca, in, answer); });
}

int32_t BridgeLoadindex(DiagArea* area, OdbcConnection* dbc) {
  engapica ca{};
  int32_t rc = connectionCall(area, dbc, ca, [&] {
    // With no load active the call succeeds without a request, though the session check and the
    // closing steps still run.
    return dbc->LoadActive == 1 ? EngApiLoadindex(&ca) : 0;
  });
  dbc->LoadActive = 0;
  return rc;
}

int32_t BridgeConnCommand(DiagArea* area, OdbcConnection* dbc, const char* text) {
  engapica ca{};
  return connectionCall(area, dbc, ca, [&] { return EngApiCommand(&ca, text); });
}

int32_t BridgeSyntax(DiagArea* area, OdbcConnection* dbc, const char* text) {
  engapica ca{};
  return connectionCall(area, dbc, ca, [&] { return EngApiSyntax(&ca, text); });
}

// Cannot use connectionCall, which demands an existing session. The receipt is stored before
// afterCall because a refresh of the login record there sends it.
int32_t BridgeLogin(DiagArea* area, OdbcConnection* dbc) {
  engapica ca{};
  int32_t r = EngApiLogin(&ca, &dbc->Netinfo, uint32_t(dbc->LoginTimeout), &dbc->LoginCancel);
  if (r < 0) {
    setReceipt(dbc, 0);
    setDead(dbc, 1);
  } else {
    setReceipt(dbc, int32_t(ca.Receipt));
    setDead(dbc, 0);
  }
  return afterCall(area, dbc, &ca, r, false);
}

// The login of a change of database: the session's own credentials (the
// connect cleared the connection's copy) go into the record for this login
// only and are wiped right after it.
int32_t BridgeSecondLogin(DiagArea* area, OdbcConnection* dbc, NETINFO* record, int32_t* receipt) {
  engapica ca{};
  NETINFO fresh{};
  // The current session is asked for its own credentials, so the old receipt must still be valid
  // when this runs.
  ca.Receipt = uint32_t(dbc->Receipt);
  if (EngApiNetinfo(&ca, &fresh) >= 0) {
    std::memcpy(record->szPWD, fresh.szPWD, sizeof record->szPWD);
    if (fresh.szUID2[0]) {
      std::memcpy(record->szUID2, fresh.szUID2, sizeof record->szUID2);
      std::memcpy(record->szPWD2, fresh.szPWD2, sizeof record->szPWD2);
    }
  }
  // The session's record leaves the role out: the connection kept it.
  if (!record->szUID2[0] && dbc->Role[0])
    std::memcpy(record->szUID2, dbc->Role, sizeof record->szUID2);
  // explicit_bzero is used because the compiler may drop an ordinary memset of memory that is not
  // read afterwards.
  explicit_bzero(&fresh, sizeof fresh);
  // Cleared so that nothing of the first reply, its message or state, can be taken for the
  // login's.
  ca = engapica{};
  // BridgeLogin passes the connection's timeout and cancel flag in these places; this login uses a
  // fixed 60 and cannot be cancelled through the connection.
  int32_t r = EngApiLogin(&ca, record, 60, nullptr);
  explicit_bzero(record->szPWD, sizeof record->szPWD);
  explicit_bzero(record->szPWD2, sizeof record->szPWD2);
  explicit_bzero(record->szNewPWD, sizeof record->szNewPWD);
  *receipt = r < 0 ? 0 : int32_t(ca.Receipt);
  // Calls BridgeFinish directly, not afterCall: the connection still stands for the old session,
  // whose flags and mirrored state this login must not change.
  return BridgeFinish(area, &ca, r);
}

// The databases of a connection name before any session exists (the login
// dialog's list); no session check, no diagnostics.
int32_t BridgeListCatalogs(const char* connection, uint32_t ssl, CatalogList* list,
                           int32_t* onDemand) {
  engapica ca{};
  return EngApiGetCatalogs(&ca, connection, ssl, list, onDemand) < 0 ? -1 : 0;
}

void BridgeFreeCatalogList(CatalogList* list) {
  engapica ca{};
  EngApiFreeCatalogs(&ca, list);
}

// Completes a change of database with the receipt from BridgeSecondLogin. It has to follow
// BridgeLogout, which would otherwise end the new session and zero its receipt.
void BridgeAdoptSession(OdbcConnection* dbc, int32_t receipt) {
  setReceipt(dbc, receipt);
  setDead(dbc, 0);
}

int32_t BridgeLogout(DiagArea* area, OdbcConnection* dbc) {
  engapica ca{};
  int32_t r = 0;
  // Logging out without a session sends nothing and succeeds.
  if (dbc->Receipt != 0) {
    ca.Receipt = uint32_t(dbc->Receipt);
    r = EngApiLogout(&ca);
  }
  // The receipt is given up even if the logout failed, so the connection does not use that session
  // again.
  setReceipt(dbc, 0);
  setDead(dbc, 1);
  if (ca.Notices & 1) {
    NETINFO fresh{};
    engapica second{};
    if (EngApiNetinfo(&second, &fresh) >= 0) BridgeRefreshNetinfo(dbc, &fresh);
  }
  // The notice has been dealt with above, so it is cleared to keep afterCall from fetching the
  // record a second time.
  ca.Notices = 0;
  return afterCall(area, dbc, &ca, r, false);
}
