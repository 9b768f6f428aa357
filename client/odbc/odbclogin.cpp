// Login dialogs: the driver loads its setup library for one dialog, hands
// it a LoginWindowInfo and answers its callback; each try logs in, and a
// server that asks for more opens the follow-up dialogs of the same library.
#include <dlfcn.h>
#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/odbc/odbcdriver.h"
#include "client/odbc/vornlogin.h"

namespace {

constexpr int32_t kAppOutLength = 2028;
constexpr int32_t kPromptOutLength = 768;
constexpr char kSetupFile[] = "libvornodbcsetup.so";

void traceMessage(void*, const char* title, const char* text) {
  char line[kDiagRecordTextSize + 300];
  std::snprintf(line, sizeof line, "Login failed (%s): %s\n", title, text);
  CliTraceWrite(OdbcTrace(), 1, line);
}

LoginMessageHook gMessageHook = traceMessage;

// The setup library beside the driver, by full path: the loader never
// searches the current folder, and a bare name would follow LD_LIBRARY_PATH.
void* openBesideDriver() {
  std::string path = OdbcModulePath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return nullptr;
  path = path.substr(0, slash + 1) + kSetupFile;
  return CliLibraryOpen(path.c_str());
}

void copyOut(char* target, size_t size, const char* text) {
  std::snprintf(target, size, "%s", text ? text : "");
}

// A text the setup library returned: copied, then given back.
void takeText(char* target, size_t size, char* text) {
  copyOut(target, size, text);
  if (text) {
    explicit_bzero(text, std::strlen(text));
    std::free(text);
  }
}

bool stateIs(const DiagArea* area, std::initializer_list<const char*> states) {
  for (const char* s : states)
    if (std::strcmp(area->SqlState, s) == 0) return true;
  return false;
}

// The follow-up dialog the login's SQLSTATE asks for; true when the user
// entered something and the login goes on.
bool followUp(DiagArea* area, OdbcConnection* dbc, LoginWindowInfo* block,
              OdbcConnectInfo* info, void* library) {
  char message[kDiagMessageSize];
  copyOut(message, sizeof message, area->Message);
  bool ok = false;
  bool found = false;
  if (stateIs(area, {"08005"}) || stateIs(area, {"08006", "08008", "08009"})) {
    bool second = stateIs(area, {"08005"});
    auto more = reinterpret_cast<MoreLoginWindowAFn>(CliLibraryGetProc(library, "MoreLoginWindowA"));
    if (more) {
      found = true;
      MoreLoginBlock b{nullptr, nullptr, second ? nullptr : message};
      ok = more(block->parent, second ? 0 : 2, &b) != 0;
      char user[kSettingTextSize] = "";
      char password[kSettingTextSize] = "";
      takeText(user, sizeof user, b.secondUser);
      takeText(password, sizeof password, b.password);
      if (ok && second) {
        copyOut(info->szUID2, sizeof info->szUID2, user);
        if (user[0]) copyOut(info->szPassword2, sizeof info->szPassword2, password);
      } else if (ok) {
        info->szUID2[0] = 0;
        copyOut(info->szPassword2, sizeof info->szPassword2, password);
      }
      explicit_bzero(password, sizeof password);
    }
  } else if (stateIs(area, {"08010", "08011"})) {
    auto key = reinterpret_cast<LoginKeyCodeAFn>(CliLibraryGetProc(library, "LoginKeyCodeA"));
    if (key) {
      found = true;
      KeyCodeBlock b{nullptr, message};
      ok = key(block->parent, 1, &b) != 0;
      char code[kSettingTextSize] = "";
      takeText(code, sizeof code, b.keyCode);
      if (ok) copyOut(info->szKeyCode, sizeof info->szKeyCode, code);
      explicit_bzero(code, sizeof code);
    }
  } else {
    return false;
  }
  if (!found) return false;
  DiagReset(area);
  if (!ok) __atomic_store_n(&dbc->LoginCancel, 1, __ATOMIC_RELEASE);
  return ok;
}

int32_t tryLogin(LoginWindowInfo* block, LoginWindowContext* context) {
  auto* area = static_cast<DiagArea*>(context->area);
  auto* dbc = static_cast<OdbcConnection*>(context->connection);
  auto* record = static_cast<OdbcConnectInfo*>(context->settings);
  void* library = *reinterpret_cast<void**>(context->slot[0]);
  __atomic_store_n(&dbc->LoginCancel, 0, __ATOMIC_RELEASE);
  const char* dialog = block->outBuffer ? block->outBuffer : "";
  OdbcConnectInfo fresh;
  OdbcConnectInfo* info = record;
  bool ready = true;
  if (record) {
    char value[kSettingTextSize];
    if (CliKeyValueGet(value, dialog, "ROLE") == 0) {
      copyOut(record->szRole, sizeof record->szRole, value);
      record->szUID[0] = 0;
    } else if (CliKeyValueGet(value, dialog, "UID") == 0) {
      char* target = record->PromptRole == 1 ? record->szRole : record->szUID;
      copyOut(target, kSettingTextSize, value);
      (record->PromptRole == 1 ? record->szUID : record->szRole)[0] = 0;
    }
    bool password = CliKeyValueGet(value, dialog, "PWD") == 0;
    copyOut(record->szPassword, sizeof record->szPassword, password ? value : "");
    record->bPasswordProvided = password ? 1 : 0;
    if (CliKeyValueGet(value, dialog, "DATABASE") == 0 && value[0])
      copyOut(record->szCatalog, sizeof record->szCatalog, value);
    explicit_bzero(value, sizeof value);
  } else {
    ready = ReadConnectSettings(nullptr, dbc, dialog, SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0,
                                &fresh) == 0;
    info = &fresh;
  }
  while (ready) {
    ApplyConnectSettings(area, dbc, info);
    DiagReset(area);
    int32_t r = LoginSession(area, dbc, info);
    if (r == 0) {
      if (ApplySessionOptions(area, dbc, &info->Transaction, 0) == 0) {
        if (info == &fresh) explicit_bzero(&fresh, sizeof fresh);
        return 1;
      }
      BridgeLogout(nullptr, dbc);
      OdbcConnectionReset(dbc);
      break;
    }
    if (r != -1 || !followUp(area, dbc, block, info, library)) break;
  }
  if (info == &fresh) explicit_bzero(&fresh, sizeof fresh);
  if (__atomic_load_n(&dbc->LoginCancel, __ATOMIC_ACQUIRE) != 1)
    gMessageHook(block->parent, dbc->DataSourceName, area->Message);
  DiagReset(area);
  return 0;
}

int32_t loginCallback(void*, int32_t message, LoginWindowInfo* block) {
  auto* context = static_cast<LoginWindowContext*>(block->context);
  auto* dbc = static_cast<OdbcConnection*>(context->connection);
  auto* record = static_cast<OdbcConnectInfo*>(context->settings);
  switch (message) {
    case kLoginTry:
      return tryLogin(block, context);
    case kLoginCancel:
      __atomic_store_n(&dbc->LoginCancel, 1, __ATOMIC_RELEASE);
      return 1;
    case kLoginDataSource: {
      const char* dsn = reinterpret_cast<const char*>(context->slot[0]);
      OdbcConnectInfo fresh;
      if (ReadConnectSettings(nullptr, dbc, nullptr, 0, dsn, SQL_NTS, nullptr, 0, nullptr, 0,
                              &fresh) == 0) {
        if (record) {
          fresh.bCorvaneApplication = record->bCorvaneApplication;
          *record = fresh;
        } else {
          ApplyConnectSettings(nullptr, dbc, &fresh);
        }
      }
      explicit_bzero(&fresh, sizeof fresh);
      return 1;
    }
    case kLoginWhichSource:
      context->slot[0] = reinterpret_cast<uintptr_t>(record ? record->szDSN : dbc->DataSourceName);
      context->slot[1] = uintptr_t(record ? record->PromptRole : 0);
      return 1;
    case kLoginDatabases: {
      const char* catalog = record ? record->szCatalog : dbc->Netinfo.szCatalog;
      const char* connection = record ? record->szConnection : dbc->Netinfo.szConnection;
      uint32_t ssl = uint32_t(record ? record->bSSL : dbc->Netinfo.bSSL);
      context->slot[2] = 0;
      if (catalog[0]) context->slot[0] = reinterpret_cast<uintptr_t>(catalog);
      if (!connection[0]) return 1;
      CatalogList list{};
      int32_t onDemand = 0;
      if (BridgeListCatalogs(connection, ssl, &list, &onDemand) == 0 && list.pFirst) {
        // Each name ended by a zero byte, the list by one more; the setup
        // library frees it (malloc, as every text it is handed to keep).
        size_t bytes = 1;
        for (const CatalogNode* n = list.pFirst; n; n = n->pNext) bytes += std::strlen(n->szCatalog) + 1;
        char* names = static_cast<char*>(std::malloc(bytes));
        if (names) {
          char* at = names;
          for (const CatalogNode* n = list.pFirst; n; n = n->pNext) {
            size_t length = std::strlen(n->szCatalog) + 1;
            std::memcpy(at, n->szCatalog, length);
            at += length;
          }
          *at = 0;
          context->slot[1] = reinterpret_cast<uintptr_t>(names);
          context->slot[2] = uintptr_t(onDemand);
        }
      }
      BridgeFreeCatalogList(&list);
      return 1;
    }
    case kLoginWhichUser:
      context->slot[0] = reinterpret_cast<uintptr_t>(record ? record->szUID : dbc->Netinfo.szUID);
      return 1;
    case kLoginWhichRole:
      context->slot[0] = reinterpret_cast<uintptr_t>(record ? record->szRole : dbc->Netinfo.szUID2);
      return 1;
    default:
      return 0;
  }
}

// One dialog: fills the block and calls LoginWindowA; non-zero when it
// ended with a session, kNoLoginWindow when the library has no dialog to
// show (no entry, or no user to answer it). The library stays loaded while
// the dialog runs.
int32_t showDialog(DiagArea* area, OdbcConnection* dbc, void* window, void* library, uint32_t flags,
                   const char* in, char* out, int32_t outLength, OdbcConnectInfo* record) {
  auto login = reinterpret_cast<LoginWindowAFn>(CliLibraryGetProc(library, "LoginWindowA"));
  if (!login) return kNoLoginWindow;
  void* handle = library;
  LoginWindowContext context{area, dbc, record, {reinterpret_cast<uintptr_t>(&handle), 0, 0}};
  LoginWindowInfo block{64, flags, window, in, out, outLength, loginCallback, &context, nullptr};
  int32_t shown = login(&block);
  return shown < 0 ? kNoLoginWindow : shown;
}

}  // namespace

void SetLoginMessageHook(LoginMessageHook hook) { gMessageHook = hook ? hook : traceMessage; }

int32_t RunPromptLoginWindow(DiagArea* area, OdbcConnection* dbc, void* window,
                             OdbcConnectInfo* info) {
  char in[kOutConnectionSize];
  BuildLoginWindowString(in, info);
  void* library = openBesideDriver();
  if (!library) return kNoLoginWindow;
  // A library that shows no dialog leaves the area as it was.
  DiagArea kept = *area;
  DiagReset(area);
  char out[kPromptOutLength + 1] = "";
  int32_t shown = showDialog(area, dbc, window, library, kLoginCancelUsable | kLoginHideDsn, in,
                             out, kPromptOutLength, info);
  explicit_bzero(in, sizeof in);
  if (shown == kNoLoginWindow) {
    *area = kept;
    explicit_bzero(out, sizeof out);
    CliLibraryClose(library);
    return kNoLoginWindow;
  }
  if (shown == 0) {
    explicit_bzero(out, sizeof out);
    CliLibraryClose(library);
    return 100;
  }
  char value[kSettingTextSize];
  NETINFO& n = dbc->Netinfo;
  if (CliKeyValueGet(value, out, "ROLE") == 0)
    std::snprintf(n.szUID2, sizeof n.szUID2, "%.128s", value);
  else if (CliKeyValueGet(value, out, "UID") == 0)
    std::snprintf(n.szUID, sizeof n.szUID, "%.128s", value);
  if (CliKeyValueGet(value, out, "PWD") == 0)
    std::snprintf(n.szPWD, sizeof n.szPWD, "%.128s", value);
  explicit_bzero(value, sizeof value);
  explicit_bzero(out, sizeof out);
  CliLibraryClose(library);
  return 0;
}

int32_t RunAppLoginWindow(DiagArea* area, OdbcConnection* dbc, void* window, const char* in) {
  OdbcConnectInfo record;
  bool haveRecord = ReadConnectSettings(nullptr, dbc, in, SQL_NTS, nullptr, 0, nullptr, 0,
                                        nullptr, 0, &record) == 0;
  char dialogIn[kOutConnectionSize] = "";
  if (haveRecord) BuildLoginWindowString(dialogIn, &record);
  // The data source's SETUP, then its section "default", then the driver's
  // entry; a library that will not load gives way to the one beside the driver.
  char setup[kSettingTextSize] = "";
  {
    std::lock_guard<std::mutex> held(InstallerLock());
    UWORD saved = ODBC_BOTH_DSN;
    bool restore = SQLGetConfigMode(&saved);
    SQLSetConfigMode(ODBC_BOTH_DSN);
    const char* dsn = haveRecord ? record.szDSN : "";
    if (dsn[0]) SQLGetPrivateProfileString(dsn, "SETUP", "", setup, sizeof setup, "ODBC.INI");
    if (!setup[0]) SQLGetPrivateProfileString("default", "SETUP", "", setup, sizeof setup, "ODBC.INI");
    if (!setup[0])
      SQLGetPrivateProfileString("Corvane ODBC Driver", "SETUP", "", setup, sizeof setup,
                                 "ODBCINST.INI");
    if (restore) SQLSetConfigMode(saved);
  }
  void* library = setup[0] ? CliLibraryOpen(setup) : nullptr;
  if (!library) library = openBesideDriver();
  if (!library) return 100;
  char out[kAppOutLength + 1] = "";
  int32_t shown = showDialog(area, dbc, window, library, kLoginCancelUsable | kLoginForceDsn,
                             dialogIn, out, kAppOutLength, haveRecord ? &record : nullptr);
  explicit_bzero(dialogIn, sizeof dialogIn);
  explicit_bzero(out, sizeof out);
  explicit_bzero(&record, sizeof record);
  CliLibraryClose(library);
  return shown != 0 && shown != kNoLoginWindow ? 0 : 100;
}
