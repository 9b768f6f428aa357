// Connecting and disconnecting: SQLConnect, SQLDriverConnect,
// SQLBrowseConnect and SQLDisconnect over one connect core that gathers the
// settings, logs in through the bridge, checks the server, builds the out
// connection string and records the server's kind in the data source.
#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/odbc/odbcdriver.h"

namespace {

constexpr uint32_t kState08002 = OdbcPack("08002");
constexpr uint32_t kStateHY110 = OdbcPack("HY110");
constexpr uint32_t kStateIM002 = OdbcPack("IM002");
constexpr uint32_t kStateIM007 = OdbcPack("IM007");

bool dumpWanted() { return std::getenv("print_dbc_information") != nullptr; }

void clearSecrets(NETINFO* n) {
  std::memset(n->szPWD, 0, sizeof n->szPWD);
  std::memset(n->szUID2, 0, sizeof n->szUID2);
  std::memset(n->szPWD2, 0, sizeof n->szPWD2);
}

const char* serverKindName(int32_t type) {
  switch (type) {
    case CORVANE_SERVER_CORVANE:
      return "Corvane";
    case CORVANE_SERVER_SKARVEL:
      return "Skarvel";
    case CORVANE_SERVER_QEL:
      return "Qel";
    default:
      return "Unknown";
  }
}

// The server's kind into the data source's section, in the scope (user,
// then system) that holds it; written only when it differs, so an ordinary
// connect rewrites nothing. A section the user cannot write is skipped.
void recordLastConnectionType(const OdbcConnection* dbc) {
  if (!dbc->DataSourceName[0]) return;
  const char* kind = serverKindName(dbc->Netinfo.ServerType);
  std::lock_guard<std::mutex> held(InstallerLock());
  UWORD saved = ODBC_BOTH_DSN;
  bool restore = SQLGetConfigMode(&saved);
  for (UWORD scope : {UWORD(ODBC_USER_DSN), UWORD(ODBC_SYSTEM_DSN)}) {
    SQLSetConfigMode(scope);
    char value[kSettingTextSize] = "";
    SQLGetPrivateProfileString(dbc->DataSourceName, "Driver", "", value, sizeof value, "ODBC.INI");
    if (!value[0]) continue;
    char last[kSettingTextSize] = "";
    SQLGetPrivateProfileString(dbc->DataSourceName, "LastConnectionType", "", last, sizeof last,
                               "ODBC.INI");
    if (std::strcmp(last, kind) != 0)
      SQLWritePrivateProfileString(dbc->DataSourceName, "LastConnectionType", kind, "ODBC.INI");
    break;
  }
  if (restore) SQLSetConfigMode(saved);
}

}  // namespace

int32_t ServerCheck(DiagArea* area, OdbcConnection* dbc) {
  const NETINFO& n = dbc->Netinfo;
  int32_t type = n.ServerType, v1 = n.ServerVersion[0], v2 = n.ServerVersion[1];
  if ((type == 1 || type == 2) && v1 < 3) {
    DiagPostText(area, kStateHYC00, nullptr,
                 "Driver compatible only with Corvane 3.2 server or higher, or Qel server");
    return -1;
  }
  if (((type == 1 || type == 2) && v1 < 4) || (type == 4 && (v1 < 2 || (v1 == 2 && v2 < 2))))
    dbc->OldServer = 1;
  return 0;
}

int32_t LoginSession(DiagArea* area, OdbcConnection* dbc, OdbcConnectInfo* info) {
  NETINFO* n = &dbc->Netinfo;
  bool enough = n->szUID[0] && (n->szConnection[0] || (n->szHost[0] && n->Port != 0));
  const char* label = nullptr;
  int32_t result = 0;
  if (!enough) {
    if (!dbc->DataSourceName[0]) {
      DiagPostText(area, kStateIM002, nullptr, "DSN not supplied");
    } else {
      const char* missing = !n->szConnection[0] ? "CONNECTION"
                            : !n->szCatalog[0]  ? "DATABASE"
                                                : "UID";
      char text[kDiagMessageSize];
      std::snprintf(text, sizeof text, "%s not found or empty in DSN '%s'", missing,
                    dbc->DataSourceName);
      DiagPostText(area, kStateIM007, nullptr, text);
    }
    result = 99;
    label = "missing information";
  } else {
    if (TraceBegin()) {
      TraceConnectionAttributes(dbc);
      TraceEnd();
    }
    __atomic_store_n(&dbc->LoginCancel, 0, __ATOMIC_RELEASE);
    result = BridgeLogin(area, dbc);
    if (result < 0) label = "failed to login";
  }
  if (dumpWanted()) {
    if (info) PrintConnectInfo(label, info);
    PrintNetinfo(label, n);
  }
  if (result == 99) return result;
  bool keep = result >= 0 || std::strcmp(area->SqlState, "08010") == 0 ||
              std::strcmp(area->SqlState, "08011") == 0;
  if (keep) {
    if (!n->szUID2[0] && n->szPWD2[0]) {
      std::memcpy(n->szPWD, n->szPWD2, sizeof n->szPWD);
      std::memset(n->szPWD2, 0, sizeof n->szPWD2);
    }
  } else {
    std::memset(n->szUID2, 0, sizeof n->szUID2);
    std::memset(n->szPWD2, 0, sizeof n->szPWD2);
  }
  std::memset(n->szNewPWD, 0, sizeof n->szNewPWD);
  if (info) {
    if (keep) std::snprintf(info->szPassword, sizeof info->szPassword, "%s", n->szPWD);
    info->szUID2[0] = info->szPassword2[0] = info->szKeyCode[0] = 0;
  }
  return result;
}

int32_t LogoutSession(DiagArea* area, OdbcConnection* dbc) {
  int32_t result = 0;
  if (dbc->Receipt != 0) {
    if (dbc->Catalogs.pFirst) BridgeFreeCatalogs(nullptr, dbc);
    result = BridgeLogout(area, dbc);
  }
  OdbcConnectionReset(dbc);
  return result;
}

int32_t ConnectWithSettings(DiagArea* area, OdbcConnection* dbc, char* out,
                            const char* connection, int32_t connectionLength, const char* dsn,
                            int32_t dsnLength, const char* user, int32_t userLength,
                            const char* password, int32_t passwordLength, int32_t completion,
                            void* window) {
  if (out) out[0] = 0;
  OdbcConnectionReset(dbc);
  dbc->Autocommit = 0;
  dbc->AccessMode = 0;
  OdbcConnectInfo info;
  int32_t result = ReadConnectSettings(area, dbc, connection, connectionLength, dsn, dsnLength,
                                       user, userLength, password, passwordLength, &info);
  if (result == 0) result = ApplyConnectSettings(area, dbc, &info);
  if (result == 0) {
    if (info.PromptRole == 1 && !dbc->Netinfo.szUID2[0] &&
        (completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED))
      completion = SQL_DRIVER_PROMPT;
    if (info.NoPrompt == 1) completion = SQL_DRIVER_NOPROMPT;
    const NETINFO& n = dbc->Netinfo;
    bool named = n.szConnection[0] && n.szCatalog[0] && n.szUID[0];
    bool ask = false;
    switch (completion) {
      case SQL_DRIVER_NOPROMPT:
        break;
      case SQL_DRIVER_COMPLETE:
        ask = !(named && info.bPasswordProvided);
        break;
      case SQL_DRIVER_PROMPT:
        ask = true;
        break;
      case SQL_DRIVER_COMPLETE_REQUIRED:
        ask = !named;
        break;
      default:
        DiagPostState(area, kStateHY110);
        result = -1;
        break;
    }
    bool refused = false;
    if (result == 0 && !ask) {
      __atomic_store_n(&dbc->LoginCancel, 0, __ATOMIC_RELEASE);
      result = LoginSession(area, dbc, &info);
      refused = result < 0 && completion != SQL_DRIVER_NOPROMPT &&
                (std::strcmp(area->SqlState, "08004") == 0 ||
                 std::strcmp(area->SqlState, "28000") == 0);
      if (refused) ask = true;
    }
    if (ask && result <= 0) {
      // Without a dialog a refused login keeps its record: no data would
      // read as the user's cancel.
      int32_t shown = RunPromptLoginWindow(area, dbc, window, &info);
      if (shown != kNoLoginWindow) {
        result = shown;
      } else if (!refused) {
        DiagReset(area);
        result = 100;
      }
    }
  }
  if (result == 0) result = ServerCheck(area, dbc);
  if (__atomic_load_n(&dbc->LoginCancel, __ATOMIC_ACQUIRE) == 1) {
    DiagReset(area);
    result = 100;
  }
  if (out) BuildOutConnectionString(out, dbc, info.szRole[0] != 0, info.PromptRole);
  // A role is no secret: a change of database logs in with it again.
  if (info.szRole[0]) std::snprintf(dbc->Role, sizeof dbc->Role, "%.128s", info.szRole);
  clearSecrets(&dbc->Netinfo);
  if (result == 0) result = ApplySessionOptions(area, dbc, &info.Transaction, 0);
  DiagSetOrigin(area, dbc->DataSourceName, dbc->Netinfo.szServer);
  if (result != 0) {
    BridgeLogout(nullptr, dbc);
    OdbcConnectionReset(dbc);
    return result;
  }
  recordLastConnectionType(dbc);
  int32_t odbc = 0;
  BridgeGetCatalogs(nullptr, dbc, nullptr, uint32_t(dbc->Netinfo.bSSL), &odbc);
  return 0;
}

// ---------------------------------------------------------------- implementations

namespace {



// An argument's length in characters (SQL_NTS measured); -1 when absent.
int64_t characters(int32_t wide, const void* text, int32_t length) {
  if (!text) return -1;
  if (length == SQL_NTS)
    return wide ? CliStrLenEncoded(text, kOdbcUtf16) : CliStrLen(static_cast<const char*>(text));
  return length;
}

bool tooLong(int32_t wide, const void* text, int32_t length, int64_t maximum) {
  if (!text) return false;
  if (length < 0 && length != SQL_NTS) return true;
  return characters(wide, text, length) > maximum;
}

// A converted argument as a driver-side text and its length in bytes; a
// present empty argument stays present.
struct InText {
  OdbcTextArg arg{};
  const char* text = nullptr;
  int32_t length = -1;
  ~InText() { OdbcTextInRelease(&arg); }
};

bool convertIn(OdbcConnection* dbc, int32_t wide, const void* text, int32_t length, InText* in) {
  if (!text) return true;
  if (OdbcTextIn(&dbc->Header, wide, false, text, length, &in->arg) != SQL_SUCCESS) return false;
  in->text = in->arg.text ? static_cast<const char*>(in->arg.text) : "";
  in->length = in->arg.text ? in->arg.length : 0;
  return true;
}

SQLRETURN deliverOut(OdbcConnectionCall& call, SQLRETURN rc, int32_t wide, const char* out,
                     void* buffer, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  if (!buffer && !length) return rc;
  int64_t full = 0;
  // A connected call's cut text is 01004 with SQL_SUCCESS_WITH_INFO.
  SQLRETURN converted = OdbcTextOut(&call.dbc->Header, SQL_SUCCESS, wide, false, rc != SQL_SUCCESS,
                                    out, buffer, buffer ? bufferLength : 0, &full);
  if (length) *length = SQLSMALLINT(full > 32767 ? 32767 : full);
  if (converted == SQL_ERROR) return SQL_ERROR;
  return rc == SQL_SUCCESS ? converted : rc;
}

}  // namespace

SQLRETURN OdbcConnect(int32_t wide, SQLHDBC handle, const void* dsn, SQLSMALLINT dsnLength,
                      const void* user, SQLSMALLINT userLength, const void* password,
                      SQLSMALLINT passwordLength) {
  if (!RegistryCheck(handle, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
  OdbcConnection* dbc = call.dbc;
  if (dbc->Receipt != 0 || dbc->BrowseConnectPending) return call.fail(kState08002);
  if (tooLong(wide, dsn, dsnLength, 256) || tooLong(wide, user, userLength, 128) ||
      tooLong(wide, password, passwordLength, 128))
    return call.fail(kStateHY090);
  dbc->BrowseConnectPending = 0;
  InText d, u, p;
  if (!convertIn(dbc, wide, dsn, dsnLength, &d) || !convertIn(dbc, wide, user, userLength, &u) ||
      !convertIn(dbc, wide, password, passwordLength, &p))
    return call.finish(SQL_ERROR);
  int32_t r = ConnectWithSettings(call.area(), dbc, nullptr, nullptr, 0, d.text, d.length,
                                  u.text, u.length, p.text, p.length, SQL_DRIVER_NOPROMPT,
                                  nullptr);
  return call.finish(r == 0 ? SQL_SUCCESS : r == 100 ? SQL_NO_DATA : SQL_ERROR);
}

SQLRETURN OdbcDriverConnect(int32_t wide, SQLHDBC handle, SQLHWND window, const void* in,
                            SQLSMALLINT inLength, void* out, SQLSMALLINT bufferLength,
                            SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  if (!RegistryCheck(handle, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
  OdbcConnection* dbc = call.dbc;
  if (dbc->Receipt != 0 || dbc->BrowseConnectPending) return call.fail(kState08002);
  if (tooLong(wide, in, inLength, 2048)) return call.fail(kStateHY090);
  if (completion > 3) return call.fail(kStateHY092);
  dbc->BrowseConnectPending = 0;
  InText text;
  if (!convertIn(dbc, wide, in, inLength, &text)) return call.finish(SQL_ERROR);
  std::string string = text.text ? std::string(text.text, size_t(CliStrnLen(text.text, text.length)))
                                 : std::string();
  char corvaneApp[kSettingTextSize] = "";
  if (!string.empty() && CliKeyValueGet(corvaneApp, string.c_str(), "CORVANEAPP") == 0 &&
      (corvaneApp[0] == 'Y' || corvaneApp[0] == '1')) {
    OdbcConnectionReset(dbc);
    if (RunAppLoginWindow(call.area(), dbc, window, string.c_str()) != 0 ||
        ServerCheck(call.area(), dbc) != 0) {
      bool cancelled = __atomic_load_n(&dbc->LoginCancel, __ATOMIC_ACQUIRE) == 1 ||
                       DiagRecordCount(call.area()) == 0;
      BridgeLogout(nullptr, dbc);
      OdbcConnectionReset(dbc);
      if (cancelled) DiagReset(call.area());
      return call.finish(cancelled ? SQL_NO_DATA : SQL_ERROR);
    }
    char outText[kOutConnectionSize];
    BuildOutConnectionString(outText, dbc, dbc->Netinfo.szUID2[0] != 0, 0);
    clearSecrets(&dbc->Netinfo);
    return call.finish(deliverOut(call, SQL_SUCCESS, wide, outText, out, bufferLength, outLength));
  }
  char outText[kOutConnectionSize];
  int32_t r = ConnectWithSettings(call.area(), dbc, outText, string.c_str(), SQL_NTS, nullptr, 0,
                                  nullptr, 0, nullptr, 0, completion, window);
  if (r == -1) return call.finish(SQL_ERROR);
  if (r == 100) return call.finish(SQL_NO_DATA);
  SQLRETURN rc = r == 99 ? SQL_ERROR : SQL_SUCCESS;
  return call.finish(deliverOut(call, rc, wide, outText, out, bufferLength, outLength));
}

SQLRETURN OdbcBrowseConnect(int32_t wide, SQLHDBC handle, const void* in, SQLSMALLINT inLength,
                            void* out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength) {
  if (!RegistryCheck(handle, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
  OdbcConnection* dbc = call.dbc;
  if (dbc->Receipt != 0) return call.fail(kState08002);
  if (tooLong(wide, in, inLength, 2048)) return call.fail(kStateHY090);
  InText text;
  if (!convertIn(dbc, wide, in, inLength, &text)) return call.finish(SQL_ERROR);
  std::string string = text.text ? std::string(text.text, size_t(CliStrnLen(text.text, text.length)))
                                 : std::string();
  char outText[kOutConnectionSize];
  int32_t r = ConnectWithSettings(call.area(), dbc, outText, string.c_str(), SQL_NTS, nullptr, 0,
                                  nullptr, 0, nullptr, 0, SQL_DRIVER_NOPROMPT, nullptr);
  if (r == -1 || r == 100) {
    dbc->BrowseConnectPending = 0;
    return call.finish(r == -1 ? SQL_ERROR : SQL_NO_DATA);
  }
  dbc->BrowseConnectPending = r == 99;
  SQLRETURN rc = r == 99 ? SQL_NEED_DATA : SQL_SUCCESS;
  return call.finish(deliverOut(call, rc, wide, outText, out, bufferLength, outLength));
}

SQLRETURN OdbcDisconnect(SQLHDBC handle) {
  if (!RegistryCheck(handle, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
  OdbcConnection* dbc = call.dbc;
  if (dbc->Receipt == 0) {
    dbc->BrowseConnectPending = 0;
    return call.fail(kState08003, "Connection not opened");
  }
  // A statement's asynchronous run keeps the connection until it ended.
  for (OdbcStatement* s = dbc->FirstStatement; s; s = s->Next)
    if (__atomic_load_n(&s->AsyncState, __ATOMIC_ACQUIRE) != 0) return call.fail(kStateHY010);
  // The statements go before the session ends, while their queries can
  // still be closed on the server.
  OdbcFreeStatements(dbc);
  if (LogoutSession(call.area(), dbc) == -1) return call.finish(SQL_ERROR);
  DiagReset(call.area());
  return call.finish(SQL_SUCCESS);
}
