// Connection attributes, the session options that carry the transaction
// attributes to the server, the change of database and the ending of
// transactions; with their traced entries and exports (SQLSetConnectAttr,
// SQLGetConnectAttr, their ODBC 2 options, SQLEndTran, SQLTransact).
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "client/odbc/odbcdriver.h"
#include "client/odbc/odbcentry.h"

namespace {

constexpr int32_t kAttrTextSize = 1025;  // a text result: 1024 bytes and a terminator

// Tests the receipt alone, unlike the bridge's usable(), which also looks at the dead flag. A
// connection marked dead but still holding its receipt passes here, and the bridge then refuses
// the call itself.
bool usableSession(const OdbcConnection* dbc) {
  return __atomic_load_n(&dbc->Receipt, __ATOMIC_ACQUIRE) != 0;
}

// Turns an ODBC isolation bit into the number OdbcTransactionSettings uses. The result 0, which
// SQL_TXN_READ_UNCOMMITTED also gets, lies outside the range 3 to 5 that ApplySessionOptions
// accepts, so no isolation statement is sent for it.
int32_t isolationSetting(int32_t odbc) {
  return odbc == SQL_TXN_READ_COMMITTED    ? 3
         : odbc == SQL_TXN_REPEATABLE_READ ? 4
         : odbc == SQL_TXN_SERIALIZABLE    ? 5
                                           : 0;
}

// One session statement; true when the sequence goes on.
struct OptionSender {
  // Never null here: ApplySessionOptions puts its own area in when the caller gave none.
  DiagArea* area;
  OdbcConnection* dbc;
  // Stays 0 until a statement fails, then holds the bridge's -1. Callers chain on the return of
  // send(), so the first failure is the one kept.
  int32_t result = 0;
  bool send(const char* text) {
    int32_t r = BridgeConnCommand(area, dbc, text);
    if (r >= 0) return true;
    result = r;
    return false;
  }
};

}  // namespace

// Brings the session in line with the settings, one statement per option, and stops at the first
// failure. A field of 0 means "leave alone". Mode 1 compares each setting with the state mirrored
// in the connection and sends only differences; another mode sends each option that is set, as a
// fresh session needs.
int32_t ApplySessionOptions(DiagArea* given, OdbcConnection* dbc, OdbcTransactionSettings* s,
                            int32_t mode) {
  // Two shortcuts give success without sending: a server already found not to take these options,
  // and settings that have been through here once.
  if (dbc->SessionOptionsUnsupported == 1 || s->Applied) return 0;
  // A caller without an area still needs the server's SQLSTATE and the
  // session's state from each reply.
  DiagArea local;
  // BridgeCopySessionState runs only for a call that has an area, so passing null on would leave
  // the connection's mirrored autocommit, isolation and access mode stale.
  DiagArea* area = given;
  if (!area) {
    DiagInit(&local);
    area = &local;
  }
  const bool changes = mode == 1;
  OptionSender out{area, dbc};
  bool going = true;
  // The settings count 1 for on and 2 for off, while the connection holds 1 and 0. In mode 1,
  // AutoCommit 2 against a connection whose Autocommit is already 0 sends nothing.
  if (s->AutoCommit == 2 && !(changes && dbc->Autocommit == 0))
    going = out.send("ALTER SESSION SET AUTOCOMMIT OFF");
  else if (s->AutoCommit == 1 && !(changes && dbc->Autocommit == 1))
    going = out.send("ALTER SESSION SET AUTOCOMMIT ON");
  // Indexed directly by AutoRefresh, whose values start at 1. Slot 0 is only a filler, and the
  // range check below keeps it and anything above 3 from being used.
  static constexpr const char* kRefresh[] = {nullptr, "ALTER SESSION SET AUTOREFRESH OFF",
                                             "ALTER SESSION SET AUTOREFRESH COMMIT",
                                             "ALTER SESSION SET AUTOREFRESH ROLLBACK"};
  if (going && s->AutoRefresh >= 1 && s->AutoRefresh <= 3 &&
      !(changes && dbc->AutoRefresh == s->AutoRefresh))
    going = out.send(kRefresh[s->AutoRefresh]);
  // For CORVANE_SERVER_SKARVEL the isolation statement is skipped without an error, so the call
  // can still succeed.
  if (going && dbc->Netinfo.ServerType != CORVANE_SERVER_SKARVEL && s->Isolation >= 3 &&
      s->Isolation <= 5) {
    // Settings 4 and 5 are both sent as SERIALIZABLE; 4 carries no access clause. Isolation 3 with
    // ReadOnly 1 gives "SET TRANSACTION ISOLATION READ COMMITTED READ ONLY".
    const char* level = s->Isolation == 3 ? "READ COMMITTED" : "SERIALIZABLE";
    const char* access = s->Isolation == 4 ? ""
                         : s->ReadOnly == 1 ? " READ ONLY"
                         : s->ReadOnly == 2 ? " READ WRITE"
                                            : "";
    // The ODBC value the mirror should already show if nothing needs sending. It follows the level
    // actually sent, so setting 4 is compared with SQL_TXN_SERIALIZABLE.
    int32_t odbc = s->Isolation == 3 ? SQL_TXN_READ_COMMITTED : SQL_TXN_SERIALIZABLE;
    // ReadOnly 0 asks for nothing and matches any mode. Otherwise 1 needs AccessMode 1, and 2
    // needs an AccessMode other than 1.
    bool accessMatches = s->ReadOnly == 0 || (s->ReadOnly == 1) == (dbc->AccessMode == 1);
    if (!(changes && dbc->TxnIsolation == odbc && accessMatches)) {
      // The longest text, READ COMMITTED with READ WRITE, takes 51 characters, so 96 leaves room.
      char text[96];
      std::snprintf(text, sizeof text, "SET TRANSACTION ISOLATION %s%s", level, access);
      going = out.send(text);
    }
  }
  // A full run sends the limit even when it is 0; a run for changes sends only a positive one.
  if (going && (!changes || s->MaxRowsAlert > 0)) {
    char text[64];
    std::snprintf(text, sizeof text, "ALTER SESSION SET MAXROWSALERT = %" PRId64, s->MaxRowsAlert);
    // The outcome of this statement is dropped on purpose: its records go to a throwaway area and
    // the return value is not read. The area still has to exist so that the reply's session state
    // is mirrored.
    DiagArea ignored;
    DiagInit(&ignored);
    BridgeConnCommand(&ignored, dbc, text);
  }
  // This state turns the failure into success. The records are cleared so the application sees
  // none, and the flag on the connection keeps later calls from sending the options again.
  if (!going && std::strcmp(area->SqlState, "Q0100") == 0) {
    DiagReset(area);
    dbc->SessionOptionsUnsupported = 1;
    out.result = 0;
  }
  // Set even after a failure, so the same settings object is never sent twice. To try again, a
  // caller needs a fresh one.
  s->Applied = 1;
  // In a full run a rejected option is not an error as long as the session lives; only a dead
  // connection lets the failure through. A run for changes reports each failure kept in the
  // sender.
  if (!changes)
    return __atomic_load_n(&dbc->ConnectionDead, __ATOMIC_ACQUIRE) == 0 ? 0 : out.result;
  return out.result;
}

namespace {

// The statements' queries end before their session does.
void endStatementQueries(OdbcConnection* dbc) {
  // Must run while the connection still holds the old receipt, because BridgeQend sends it along
  // with the query identifier. Each statement is locked for its turn, as its fields are rewritten.
  for (OdbcStatement* stmt = dbc->FirstStatement; stmt; stmt = stmt->Next) {
    HandleLock(&stmt->Header);
    // An identifier of 0 means there is no open query. The null area means a failure here leaves
    // no record and does not touch the mirrored session state.
    if (__atomic_load_n(&stmt->QueryId, __ATOMIC_ACQUIRE) != 0) BridgeQend(nullptr, stmt);
    __atomic_store_n(&stmt->QueryId, 0, __ATOMIC_RELEASE);
    // A prepared query belonged to the session that is ending, so the statement must not be
    // executed as if it were still prepared, and its held rows and position go too.
    stmt->Prepared = 0;
    stmt->RowsHeld = stmt->RowsFetched = stmt->CurrentRow = 0;
    HandleUnlock(&stmt->Header);
  }
}

// Moves the connection to another database by opening a second session and only then closing the
// first. Until the new login succeeds nothing of the old session is changed, so a failed login
// leaves the connection working where it was.
int32_t changeDatabase(DiagArea* area, OdbcConnection* dbc, const char* name) {
  // A null or empty name, or the current database in any letter case, is a success without contact
  // with the server.
  if (!name || !name[0] || strcasecmp(name, dbc->Netinfo.szCatalog) == 0) return 0;
  bool listed = false;
  // The name has to be in the list of databases the connection already holds; letter case does not
  // matter.
  for (const CatalogNode* n = dbc->Catalogs.pFirst; n && !listed; n = n->pNext)
    listed = strcasecmp(n->szCatalog, name) == 0;
  if (!listed || !usableSession(dbc)) {
    DiagPostText(area, kStateHY000, nullptr, "Failed to set database");
    return -1;
  }
  // Work on a copy: BridgeSecondLogin fills credentials into it and wipes the passwords
  // afterwards, and the connection's own record must survive a refused login.
  NETINFO record = dbc->Netinfo;
  std::snprintf(record.szCatalog, sizeof record.szCatalog, "%.128s", name);
  int32_t receipt = 0;
  if (BridgeSecondLogin(area, dbc, &record, &receipt) < 0) return -1;
  // The order from here on matters. Queries are ended and the logout sent under the old receipt;
  // BridgeLogout then sets the receipt to 0 and may refresh the login record. Storing the new
  // record or receipt any earlier would lose them, or log out the new session.
  endStatementQueries(dbc);
  BridgeLogout(nullptr, dbc);
  dbc->Netinfo = record;
  BridgeAdoptSession(dbc, receipt);
  // The new session knows nothing of the options set on the old one, so they are replayed from the
  // connection's mirror. The logout above was given no area and therefore left that mirror alone.
  OdbcTransactionSettings s{};
  s.AutoCommit = dbc->Autocommit == 1 ? 1 : 2;
  s.ReadOnly = dbc->AccessMode == 1 ? 1 : 2;
  s.Isolation = isolationSetting(dbc->TxnIsolation);
  s.MaxRowsAlert = dbc->MaxRowsAlert;
  // Mode 0 sends the options without comparing, since the mirror describes the old session. The
  // result is not looked at: by now the change of database has happened.
  ApplySessionOptions(nullptr, dbc, &s, 0);
  return 0;
}

// Pushes a new connection default into the statements that already exist. The setter is a plain
// function pointer, so lambdas passed here cannot capture; the value travels as the argument v.
void copyToStatements(OdbcConnection* dbc, void (*set)(OdbcStatement*, int64_t), int64_t v) {
  for (OdbcStatement* stmt = dbc->FirstStatement; stmt; stmt = stmt->Next) {
    HandleLock(&stmt->Header);
    set(stmt, v);
    HandleUnlock(&stmt->Header);
  }
}

// Picks the buffer in the login record for a picture attribute. Anything unrecognised gets the
// money picture, so callers must have sorted out other attributes first.
char* pictureText(NETINFO* n, int32_t attribute) {
  switch (attribute) {
    case VORN_DATE_PICTURE:
      return n->szDatePicture;
    case VORN_TIME_PICTURE:
      return n->szTimePicture;
    case VORN_TIMESTAMP_PICTURE:
      return n->szTimestampPicture;
    case VORN_DECIMAL_PICTURE:
      return n->szDecimalPicture;
    default:
      return n->szMoneyPicture;
  }
}

// Decides whether an application's value is a string or an integer. The range test relies on the
// picture attributes being numbered without a gap from date to money.
bool isTextAttribute(int32_t attribute) {
  return attribute == SQL_ATTR_CURRENT_CATALOG ||
         (attribute >= VORN_DATE_PICTURE && attribute <= VORN_MONEY_PICTURE) ||
         attribute == VORN_SERVER_NAME || attribute == VORN_PRODUCT_NAME;
}

// The common gate for setting and getting; what fails here ends as HY092. SQL_ATTR_TRACEFILE and
// SQL_ATTR_TRANSLATE_LIB are not in it, although the entry point converts their text.
bool isKnownAttribute(int32_t a) {
  switch (a) {
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_ACCESS_MODE:
    case SQL_ATTR_AUTOCOMMIT:
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_TXN_ISOLATION:
    case SQL_ATTR_CURRENT_CATALOG:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_CONNECTION_DEAD:
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
    case VORN_BULKINSERT:
    case VORN_SERVER_NAME:
    case VORN_SERVER_VERSION_MAJOR:
    case VORN_SERVER_VERSION_MINOR:
    case VORN_PRODUCT_NAME:
    case VORN_PRODUCT_VERSION_MAJOR:
    case VORN_PRODUCT_VERSION_MINOR:
      return true;
    default:
      return a >= VORN_DATE_PICTURE && a <= VORN_MONEY_PICTURE;
  }
}

// The transaction attributes of a session go to the server at once.
int32_t sendTransactionAttribute(DiagArea* area, OdbcConnection* dbc, int32_t attribute,
                                 int64_t v) {
  // Zeroed settings mean "leave alone", so only the fields filled below can produce a statement.
  OdbcTransactionSettings s{};
  if (attribute == SQL_ATTR_AUTOCOMMIT) {
    s.AutoCommit = v == 1 ? 1 : 2;
  } else if (attribute == SQL_ATTR_ACCESS_MODE) {
    s.ReadOnly = v == 1 ? 1 : 2;
    // The server takes isolation and access mode in one statement, so a change of either sends the
    // current value of the other. Setting read only while the isolation is READ COMMITTED sends
    // both words together.
    s.Isolation = isolationSetting(dbc->TxnIsolation);
  } else {
    s.Isolation = isolationSetting(int32_t(v));
    s.ReadOnly = dbc->AccessMode == 1 ? 1 : 2;
  }
  // Mode 1: an attribute that already has the wanted value costs no round trip and returns 0.
  return ApplySessionOptions(area, dbc, &s, 1);
}

}  // namespace

// Reads a buffer length as an integer width, either from an SQL_IS_ code or from a plain byte
// count of 1, 2, 4 or 8. A result of 0 means the length says nothing about the width.
int32_t NamedIntegerWidth(int32_t bufferLength) {
  switch (bufferLength) {
    case SQL_IS_SMALLINT:
    case SQL_IS_USMALLINT:
    case 2:
      return 2;
    case SQL_IS_INTEGER:
    case SQL_IS_UINTEGER:
    case 4:
      return 4;
    case SQL_IS_POINTER:
    case 8:
      return 8;
    case 1:
      return 1;
    default:
      return 0;
  }
}

// The caller's stated width wins; otherwise the attribute's own type decides.
// SQL_ATTR_QUERY_TIMEOUT with length 0 is written as 8 bytes, with SQL_IS_INTEGER as 4, and
// SQL_ATTR_AUTOCOMMIT with length 0 as 4.
int32_t ConnectAttrWriteWidth(int32_t attribute, int32_t bufferLength) {
  if (int32_t named = NamedIntegerWidth(bufferLength)) return named;
  // The attributes ODBC types as SQLULEN or as a pointer are whole words.
  bool wide = attribute == SQL_ATTR_QUERY_TIMEOUT || attribute == SQL_ATTR_MAX_ROWS ||
              attribute == SQL_ATTR_ASYNC_ENABLE || attribute == SQL_ATTR_QUIET_MODE;
  return wide ? 8 : 4;
}

// Checks first whether the attribute may be set at all, then splits into text and integer
// attributes. Defaults for statements are stored and copied to the existing ones; transaction
// attributes go to the server when there is a session and are only stored otherwise.
SQLRETURN OdbcSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER length) {
  if (!RegistryCheck(handle, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
  OdbcConnection* dbc = call.dbc;
  bool session = usableSession(dbc);
  // These two matter only for the login, so they are refused with HY011 once a session exists.
  if (session && (attribute == SQL_ATTR_LOGIN_TIMEOUT || attribute == SQL_ATTR_PACKET_SIZE))
    return call.fail(kStateHY011);
  // Readable but not settable, which gets HY091; the names and version numbers below get HY092
  // like an unknown attribute.
  if (attribute == SQL_ATTR_CONNECTION_DEAD || attribute == SQL_ATTR_AUTO_IPD)
    return call.fail(kStateHY091);
  if (!isKnownAttribute(attribute) || attribute == VORN_SERVER_NAME ||
      attribute == VORN_PRODUCT_NAME || (attribute >= VORN_SERVER_VERSION_MAJOR &&
                                         attribute <= VORN_PRODUCT_VERSION_MINOR))
    return call.fail(kStateHY092);
  // Integer attributes arrive in the pointer argument itself, so the pointer must not be followed
  // for them.
  const int64_t v = int64_t(reinterpret_cast<intptr_t>(value));
  if (isTextAttribute(attribute)) {
    const char* text = static_cast<const char*>(value);
    if (text && length < 0 && length != SQL_NTS) return call.fail(kStateHY090);
    int64_t bytes = !text ? 0 : length == SQL_NTS ? int64_t(std::strlen(text)) : length;
    // A terminator inside the given length ends the text: length 10 over "abc" and its terminator
    // yields 3 bytes.
    if (text) bytes = int64_t(strnlen(text, size_t(bytes)));
    if (attribute == SQL_ATTR_CURRENT_CATALOG) {
      // A text passed with an explicit length need not be terminated; the string supplies the
      // terminator changeDatabase relies on.
      std::string name(text ? text : "", size_t(bytes));
      int32_t r = changeDatabase(call.area(), dbc, text ? name.c_str() : nullptr);
      return call.finish(r < 0 ? SQL_ERROR : SQL_SUCCESS);
    }
    // With its terminator, 1024 bytes is also the most that OdbcGetConnectAttr can hold in its
    // text buffer.
    if (bytes > 1024) return call.fail(kStateHY090);
    char* target = pictureText(&dbc->Netinfo, attribute);
    // A null or empty value clears the picture. The copy is skipped then, because memcpy must not
    // be given a null source.
    if (bytes) std::memcpy(target, text, size_t(bytes));
    target[bytes] = 0;
    return call.finish(SQL_SUCCESS);
  }
  auto zeroOrOne = [&] { return v == 0 || v == 1; };
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
      if (v < 0) return call.fail(kStateHY024);
      if (attribute == SQL_ATTR_QUERY_TIMEOUT) {
        // The timeout field has 32 bits, so larger values are capped rather than wrapped:
        // 3000000000 becomes 2147483647. The row limit below is kept in 64 bits and needs no cap.
        dbc->DefaultQueryTimeout = int32_t(v > INT32_MAX ? INT32_MAX : v);
        copyToStatements(dbc, [](OdbcStatement* s, int64_t x) {
          s->QueryTimeout = int32_t(x > INT32_MAX ? INT32_MAX : x);
        }, v);
      } else {
        dbc->DefaultMaxRows = v;
        copyToStatements(dbc, [](OdbcStatement* s, int64_t x) { s->MaxRows = x; }, v);
      }
      break;
    case SQL_ATTR_ASYNC_ENABLE:
      if (!zeroOrOne()) return call.fail(kStateHY024);
      dbc->DefaultAsyncEnable = int32_t(v);
      copyToStatements(dbc, [](OdbcStatement* s, int64_t x) { s->AsyncEnable = int32_t(x); }, v);
      break;
    case SQL_ATTR_ENABLE_AUTO_IPD:
      if (!zeroOrOne()) return call.fail(kStateHY024);
      dbc->DefaultEnableAutoIpd = int32_t(v);
      copyToStatements(dbc, [](OdbcStatement* s, int64_t x) { s->EnableAutoIpd = int32_t(x); }, v);
      break;
    case SQL_ATTR_METADATA_ID:
      // Only 1 is accepted. The other legal value, 0, is answered as not implemented, while
      // anything else is an invalid value.
      if (v == 0) return call.fail(kStateHYC00);
      if (v != 1) return call.fail(kStateHY024);
      dbc->DefaultMetadataId = 1;
      copyToStatements(dbc, [](OdbcStatement* s, int64_t) { s->MetadataId = 1; }, v);
      break;
    case SQL_ATTR_ACCESS_MODE:
    case SQL_ATTR_AUTOCOMMIT:
    case SQL_ATTR_TXN_ISOLATION: {
      if (attribute == SQL_ATTR_TXN_ISOLATION) {
        // READ UNCOMMITTED, and the bit above SERIALIZABLE (8 * 2 = 16), are reported as not
        // implemented with HYC00; other unknown values get HY024.
        if (v == SQL_TXN_READ_UNCOMMITTED || v == SQL_TXN_SERIALIZABLE * 2)
          return call.fail(kStateHYC00);
        if (v != SQL_TXN_READ_COMMITTED && v != SQL_TXN_REPEATABLE_READ &&
            v != SQL_TXN_SERIALIZABLE)
          return call.fail(kStateHY024);
        // What the application asked for is kept apart from what is in force. With a session, the
        // current value is left to BridgeCopySessionState, which takes it from the server's reply;
        // without one there is no reply, so it is set here.
        dbc->RequestedIsolation = int32_t(v);
        if (!session) dbc->TxnIsolation = int32_t(v);
      } else {
        if (!zeroOrOne()) return call.fail(kStateHY024);
        // References to the pair of fields the attribute concerns, so autocommit and access mode
        // share the code below.
        int32_t& requested = attribute == SQL_ATTR_AUTOCOMMIT ? dbc->RequestedAutocommit
                                                              : dbc->RequestedAccessMode;
        int32_t& current = attribute == SQL_ATTR_AUTOCOMMIT ? dbc->Autocommit : dbc->AccessMode;
        requested = int32_t(v);
        if (!session) current = int32_t(v);
      }
      // The requested value has been stored by now and stays so even if the server refuses; the
      // current value still shows the session's real state.
      if (session && sendTransactionAttribute(call.area(), dbc, attribute, v) != 0)
        return call.finish(SQL_ERROR);
      break;
    }
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_CONNECTION_TIMEOUT:
      // The range check comes before the cast because both fields have 32 bits.
      if (v < 0 || v > INT32_MAX) return call.fail(kStateHY024);
      (attribute == SQL_ATTR_LOGIN_TIMEOUT ? dbc->LoginTimeout : dbc->ConnectionTimeout) =
          int32_t(v);
      break;
    case SQL_ATTR_QUIET_MODE:
      dbc->QuietMode = value;
      break;
    case SQL_ATTR_PACKET_SIZE:
      dbc->PacketSize = int32_t(v);
      break;
    case VORN_BULKINSERT:
      if (!zeroOrOne()) return call.fail(kStateHY024);
      dbc->bBulkInsert = int32_t(v);
      break;
    default:
      return call.fail(kStateHY092);
  }
  return call.finish(SQL_SUCCESS);
}

// Answers from the connection's own fields, without asking the server. Text goes through
// OdbcTextOut, which is told whether the caller wants wide text; integers are collected in one
// 64-bit value and then written in the width the caller expects.
SQLRETURN OdbcGetConnectAttr(int32_t wide, SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
  if (!RegistryCheck(handle, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
  OdbcConnection* dbc = call.dbc;
  if (!isKnownAttribute(attribute)) return call.fail(kStateHY092);
  if (isTextAttribute(attribute)) {
    if (value && bufferLength < 0) return call.fail(kStateHY090);
    char text[kAttrTextSize] = "";
    NETINFO& n = dbc->Netinfo;
    switch (attribute) {
      case SQL_ATTR_CURRENT_CATALOG:
        std::snprintf(text, sizeof text, "%s", n.szCatalog);
        break;
      case VORN_DATE_PICTURE:
        CliDatePictureText(text, &n.stDatePicture);
        break;
      case VORN_TIME_PICTURE:
        CliTimePictureText(text, &n.stTimePicture);
        break;
      case VORN_SERVER_NAME:
      case VORN_PRODUCT_NAME:
        std::snprintf(text, sizeof text, "Vorn Tavex 8.1");
        break;
      default:
        std::snprintf(text, sizeof text, "%s", pictureText(&n, attribute));
        break;
    }
    int64_t length = 0;
    // A null value pointer is passed with size 0, so a caller can ask for the length alone.
    SQLRETURN rc = OdbcTextOut(&dbc->Header, SQL_SUCCESS, wide, true, false, text, value,
                               value ? bufferLength : 0, &length);
    if (stringLength) *stringLength = SQLINTEGER(length);
    return call.finish(rc);
  }
  int64_t v = 0;
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
      v = dbc->DefaultQueryTimeout;
      break;
    case SQL_ATTR_MAX_ROWS:
      v = dbc->DefaultMaxRows;
      break;
    case SQL_ATTR_ASYNC_ENABLE:
      v = dbc->DefaultAsyncEnable;
      break;
    case SQL_ATTR_ENABLE_AUTO_IPD:
      v = dbc->DefaultEnableAutoIpd;
      break;
    case SQL_ATTR_ACCESS_MODE:
      v = dbc->AccessMode;
      break;
    case SQL_ATTR_AUTOCOMMIT:
      v = dbc->Autocommit;
      break;
    case SQL_ATTR_LOGIN_TIMEOUT:
      v = dbc->LoginTimeout;
      break;
    case SQL_ATTR_TXN_ISOLATION:
      v = dbc->TxnIsolation;
      break;
    case SQL_ATTR_QUIET_MODE:
      v = int64_t(reinterpret_cast<intptr_t>(dbc->QuietMode));
      break;
    case SQL_ATTR_PACKET_SIZE:
      v = dbc->PacketSize;
      break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
      v = dbc->ConnectionTimeout;
      break;
    case SQL_ATTR_CONNECTION_DEAD:
      // Shows the flag the bridge keeps from its last calls; reading it does not probe the server.
      v = __atomic_load_n(&dbc->ConnectionDead, __ATOMIC_ACQUIRE) == 1 ? SQL_CD_TRUE : SQL_CD_FALSE;
      break;
    case SQL_ATTR_AUTO_IPD:
      // Fixed at 0, whatever SQL_ATTR_ENABLE_AUTO_IPD is set to.
      v = 0;
      break;
    case SQL_ATTR_METADATA_ID:
      v = dbc->DefaultMetadataId;
      break;
    case VORN_BULKINSERT:
      v = dbc->bBulkInsert;
      break;
    case VORN_SERVER_VERSION_MAJOR:
      v = dbc->Netinfo.ServerVersion[0];
      break;
    case VORN_SERVER_VERSION_MINOR:
      v = dbc->Netinfo.ServerVersion[1];
      break;
    case VORN_PRODUCT_VERSION_MAJOR:
      v = 8;
      break;
    case VORN_PRODUCT_VERSION_MINOR:
      v = 1;
      break;
    default:
      return call.fail(kStateHY092);
  }
  // Without a buffer its length says nothing, so the attribute's own width is reported.
  int32_t width = value ? ConnectAttrWriteWidth(attribute, bufferLength)
                        : ConnectAttrWriteWidth(attribute, 0);
  if (value) {
    // Each width is copied with memcpy because the application's buffer need not be aligned for
    // the type. Writing more bytes than the width would run over the caller's variable.
    switch (width) {
      case 1: {
        int8_t x = int8_t(v);
        std::memcpy(value, &x, 1);
        break;
      }
      case 2: {
        int16_t x = int16_t(v);
        std::memcpy(value, &x, 2);
        break;
      }
      case 8:
        std::memcpy(value, &v, 8);
        break;
      default: {
        int32_t x = int32_t(v);
        std::memcpy(value, &x, 4);
        break;
      }
    }
  }
  if (stringLength) *stringLength = width;
  return call.finish(SQL_SUCCESS);
}

namespace {

// One connection's transaction, its bulk loads ended first.
int32_t endTransaction(DiagArea* area, OdbcConnection* dbc, int32_t completion) {
  for (OdbcStatement* stmt = dbc->FirstStatement; stmt; stmt = stmt->Next) {
    // Only statements in the middle of a bulk load have anything to finish.
    if (!stmt->BulkInsertActive) continue;
    // Pending rows go first; those the server did not load are a warning,
    // as rejected rows of a full batch are.
    int64_t notLoaded = 0;
    // Rows still buffered must be sent before the load is closed. BridgeLoadindex clears the
    // connection's LoadActive, so for a second loading statement it sends nothing unless a load
    // has become active again.
    BulkFlush(area, stmt, &notLoaded);
    BridgeLoadindex(area, dbc);
    BulkReportNotLoaded(area, notLoaded);
    stmt->BulkInsertActive = 0;
    stmt->BulkText = 0;
  }
  // OdbcEndTran has already checked the completion, so whatever is not a commit is a rollback.
  // This result alone decides success; the outcome of the bulk steps does not stop the ending.
  return completion == SQL_COMMIT ? BridgeCommit(area, dbc) : BridgeRollback(area, dbc);
}

}  // namespace

// Ends the transaction of one connection, or of each connection of an environment in turn. For a
// connection the records land in its own area; for an environment they are all gathered in the
// environment's area.
SQLRETURN OdbcEndTran(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT completion) {
  if ((kind != SQL_HANDLE_ENV && kind != SQL_HANDLE_DBC) || !RegistryCheck(handle, kind))
    return SQL_INVALID_HANDLE;
  if (kind == SQL_HANDLE_DBC) {
    OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) return call.fail(kStateHY092);
    // Without a session there is no transaction to end, which counts as success.
    if (call.dbc->Receipt == 0) return call.finish(SQL_SUCCESS);
    int32_t r = endTransaction(call.area(), call.dbc, completion);
    return call.finish(r < 0 ? SQL_ERROR : SQL_SUCCESS);
  }
  auto* env = static_cast<OdbcEnvironment*>(handle);
  // The environment stays locked during the whole walk, and each connection is locked inside it.
  // Code that takes both locks has to keep this order or risk a deadlock.
  HandleLock(&env->Header);
  DiagArea* area = &env->Header.Diag;
  DiagResetForCall(area);
  SQLRETURN rc = SQL_SUCCESS;
  if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
    DiagPostState(area, kStateHY092);
    rc = SQL_ERROR;
  } else {
    // Every connection is ended even after one failed; a failure anywhere
    // is the call's failure.
    bool failed = false;
    for (OdbcConnection* dbc = env->FirstConnection; dbc; dbc = dbc->Next) {
      HandleLock(&dbc->Header);
      if (dbc->Receipt != 0 && endTransaction(area, dbc, completion) < 0) failed = true;
      HandleUnlock(&dbc->Header);
    }
    // The area was reset at the start, so records found here come from this call, such as the
    // warning about rows not loaded. They turn a plain success into SQL_SUCCESS_WITH_INFO.
    rc = failed ? SQL_ERROR : DiagRecordCount(area) > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  }
  DiagSetReturnCode(area, rc);
  HandleUnlock(&env->Header);
  return rc;
}

// ---------------------------------------------------------------- entries and exports

namespace {

// Settable attributes whose value is text for the entry point. It differs from isTextAttribute:
// the trace file and translation library are included, and the server and product names, which
// cannot be set, are left out.
bool convertsText(int32_t attribute) {
  return attribute == SQL_ATTR_TRACEFILE || attribute == SQL_ATTR_TRANSLATE_LIB ||
         attribute == SQL_ATTR_CURRENT_CATALOG ||
         (attribute >= VORN_DATE_PICTURE && attribute <= VORN_MONEY_PICTURE);
}

}  // namespace

// Traces the call, brings a text value into the driver's form and hands over to
// OdbcSetConnectAttr. The trace of the arguments is written before the work, so it is there even
// if the call does not return.
SQLRETURN entrySetConnectAttr(int32_t wide, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER length) {
  TraceBlock([&] {
    TraceEntryHeader("SQLSetConnectAttr");
    TracePointer("hdbc", dbc);
    TraceConnectAttrName("Attribute", attribute);
    if (convertsText(attribute)) {
      // Wide lengths count bytes, two to a UTF-16 unit: 20 bytes are traced as 10 units.
      if (wide)
        TraceText("ValuePtr", value ? TraceNarrow(value, length == SQL_NTS ? SQL_NTS : length / 2)
                                          .c_str()
                                    : nullptr);
      else
        TraceTextLen("ValuePtr", static_cast<const char*>(value), length);
    } else {
      TraceConnectAttrValue("ValuePtr", attribute, value, true);
    }
    TraceLength("StringLength", length);
    TraceBlankLine();
  });
  SQLRETURN rc;
  // Conversion needs a value, a sensible length and a valid handle, since its diagnostics go to
  // that handle. In the other cases OdbcSetConnectAttr gets the raw arguments and produces the
  // proper error.
  if (convertsText(attribute) && value && (length >= 0 || length == SQL_NTS) &&
      RegistryCheck(dbc, SQL_HANDLE_DBC)) {
    OdbcTextArg arg{};
    rc = OdbcTextIn(static_cast<OdbcHandleHeader*>(dbc), wide, true, value, length, &arg);
    if (rc == SQL_SUCCESS) {
      // An owned text is a converted copy whose length differs from the caller's, so it is passed
      // as terminated. It may be released only after the attribute has been set from it.
      rc = OdbcSetConnectAttr(dbc, attribute, const_cast<void*>(arg.text),
                              arg.owned ? SQL_NTS : arg.length);
      OdbcTextInRelease(&arg);
    }
  } else {
    rc = OdbcSetConnectAttr(dbc, attribute, value, length);
  }
  TraceBlock([&] {
    TraceReturnHeader("SQLSetConnectAttr");
    TraceReturnCode(rc, dbc);
  });
  return rc;
}

SQLRETURN entryGetConnectAttr(int32_t wide, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
  TraceBlock([&] {
    TraceEntryHeader("SQLGetConnectAttr");
    TracePointer("hdbc", dbc);
    TraceConnectAttrName("Attribute", attribute);
    TracePointer("ValuePtr", value);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLengthPtr", stringLength);
    TraceBlankLine();
  });
  // A local length is always passed, because the trace below needs the width even when the
  // application gave no length pointer.
  SQLINTEGER written = 0;
  SQLRETURN rc = OdbcGetConnectAttr(wide, dbc, attribute, value, bufferLength, &written);
  // The application's length is touched only on success.
  if (stringLength && SQL_SUCCEEDED(rc)) *stringLength = written;
  TraceBlock([&] {
    TraceReturnHeader("SQLGetConnectAttr");
    if (SQL_SUCCEEDED(rc) && value) {
      // The text is measured in the buffer, bounded by its size, so the trace shows what the
      // caller actually received. For wide text an odd size is rounded down to whole units, 11
      // bytes to 10.
      if (isTextAttribute(attribute)) {
        if (!wide)
          TraceTextLen("*ValuePtr", static_cast<const char*>(value),
                       CliStrnLen(static_cast<const char*>(value), bufferLength));
        else
          TraceText("*ValuePtr",
                    TraceNarrow(value, CliStrnLenEncoded(value, bufferLength - bufferLength % 2,
                                                         kOdbcUtf16))
                        .c_str());
      } else if (written == 8) {
        // The value must be read back in the width it was written; a wider read would go past the
        // caller's variable.
        TraceInteger("*ValuePtr", *static_cast<const int64_t*>(value));
      } else if (written == 2) {
        TraceInteger("*ValuePtr", *static_cast<const int16_t*>(value));
      } else if (written == 1) {
        TraceInteger("*ValuePtr", *static_cast<const int8_t*>(value));
      } else {
        TraceInteger("*ValuePtr", *static_cast<const int32_t*>(value));
      }
      if (stringLength) TraceInteger("*StringLengthPtr", *stringLength);
    }
    TraceReturnCode(rc, dbc);
  });
  return rc;
}

// SQLTransact comes through here as well, so its calls appear in the trace under the name
// SQLEndTran.
SQLRETURN entryEndTran(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT completion) {
  static constexpr TraceName actions[] = {{SQL_COMMIT, "SQL_COMMIT"}, {SQL_ROLLBACK, "SQL_ROLLBACK"}};
  TraceBlock([&] {
    TraceEntryHeader("SQLEndTran");
    TraceNamed("HandleType", TraceTable::HandleType, kind);
    TracePointer("Handle", handle);
    TraceNamedIn("Action", actions, 2, completion);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcEndTran(kind, handle, completion);
  TraceBlock([&] {
    TraceReturnHeader("SQLEndTran");
    TraceReturnCode(rc, handle);
  });
  return rc;
}

namespace {

// The ODBC 2 call has no length argument, so it is supplied from the option number: 0 for
// integers, SQL_NTS for the three text options 105, 106 and 109. Any other number succeeds on a
// valid handle without effect.
SQLRETURN setConnectOption(int32_t wide, SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  switch (option) {
    case 0:
    case 1:
    case 101:
    case 102:
    case 103:
    case 104:
    case 107:
    case 108:
    case 110:
    case 111:
    case 112:
      return entrySetConnectAttr(wide, dbc, option, reinterpret_cast<SQLPOINTER>(value), 0);
    case 105:
    case 106:
    case 109:
      return entrySetConnectAttr(wide, dbc, option, reinterpret_cast<SQLPOINTER>(value), SQL_NTS);
    default:
      return RegistryCheck(dbc, SQL_HANDLE_DBC) ? SQL_SUCCESS : SQL_INVALID_HANDLE;
  }
}

// The caller cannot state a buffer size, so text options are given 256 and integer ones 0, which
// selects the attribute's own width. Options 0 and 1, though settable, are refused here with
// HY092.
SQLRETURN getConnectOption(int32_t wide, SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  if ((option >= 101 && option <= 112) || option == SQL_ATTR_CONNECTION_DEAD) {
    bool text = option == 105 || option == 106 || option == 109;
    return entryGetConnectAttr(wide, dbc, option, value, text ? 256 : 0, nullptr);
  }
  // The handle has to be checked before it is cast and used to post the error.
  if (!RegistryCheck(dbc, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(dbc));
  return call.fail(kStateHY092);
}

}  // namespace

extern "C" {

// The narrow and wide exports differ only in the first argument, 0 or 1, which travels down to the
// text conversion and the trace.
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                    SQLPOINTER Value, SQLINTEGER StringLength) {
  return entrySetConnectAttr(0, ConnectionHandle, Attribute, Value, StringLength);
}
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                     SQLPOINTER Value, SQLINTEGER StringLength) {
  return entrySetConnectAttr(1, ConnectionHandle, Attribute, Value, StringLength);
}
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                    SQLPOINTER Value, SQLINTEGER BufferLength,
                                    SQLINTEGER* StringLength) {
  return entryGetConnectAttr(0, ConnectionHandle, Attribute, Value, BufferLength, StringLength);
}
SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                     SQLPOINTER Value, SQLINTEGER BufferLength,
                                     SQLINTEGER* StringLength) {
  return entryGetConnectAttr(1, ConnectionHandle, Attribute, Value, BufferLength, StringLength);
}
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                      SQLULEN Value) {
  return setConnectOption(0, ConnectionHandle, Option, Value);
}
SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                       SQLULEN Value) {
  return setConnectOption(1, ConnectionHandle, Option, Value);
}
SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                      SQLPOINTER Value) {
  return getConnectOption(0, ConnectionHandle, Option, Value);
}
SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                       SQLPOINTER Value) {
  return getConnectOption(1, ConnectionHandle, Option, Value);
}
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle,
                             SQLSMALLINT CompletionType) {
  return entryEndTran(HandleType, Handle, CompletionType);
}
SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                              SQLUSMALLINT CompletionType) {
  // The environment takes precedence when both handles are given, so all its connections are ended
  // and not just the one named.
  if (EnvironmentHandle)
    return entryEndTran(SQL_HANDLE_ENV, EnvironmentHandle, SQLSMALLINT(CompletionType));
  if (ConnectionHandle)
    return entryEndTran(SQL_HANDLE_DBC, ConnectionHandle, SQLSMALLINT(CompletionType));
  return SQL_INVALID_HANDLE;
}

// The names ending in A are second symbols for the narrow functions, not wrappers. An alias needs
// its target defined in the same translation unit, so these have to stay beside the definitions.
SQLRETURN SQL_API SQLSetConnectAttrA(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)
    __attribute__((alias("SQLSetConnectAttr")));
SQLRETURN SQL_API SQLGetConnectAttrA(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)
    __attribute__((alias("SQLGetConnectAttr")));
SQLRETURN SQL_API SQLSetConnectOptionA(SQLHDBC, SQLUSMALLINT, SQLULEN)
    __attribute__((alias("SQLSetConnectOption")));
SQLRETURN SQL_API SQLGetConnectOptionA(SQLHDBC, SQLUSMALLINT, SQLPOINTER)
    __attribute__((alias("SQLGetConnectOption")));

}  // extern "C"
