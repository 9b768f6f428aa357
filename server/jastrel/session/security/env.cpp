// Login, receipts and logout: the user table's entries, the verification
// routes and the system database's open for the verification.
#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <type_traits>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

static_assert(std::is_trivially_copyable_v<userctrl>);

namespace {

constexpr int64_t kTooManyUsers = -90;
constexpr int64_t kNotDba = -91;
constexpr int64_t kRefused = -93;
constexpr int64_t kInvalidReceipt = -95;
constexpr int64_t kWrongPassword = -96;
constexpr int64_t kInternalFromClient = -162;
constexpr int64_t kLoginFlag = 0x40;
constexpr char kInvalid[] = "Invalid user name or password.";

// ---- Providers -----------------------------------------------------------------------

struct Providers {
  std::mutex mutex;  // a leaf: held only while the settings are read
  const secDirectoryProvider* directory = nullptr;
  const secProtectionProvider* protection = nullptr;
  const secLoginServices* services = nullptr;
  bool directoryRead = false, protectionRead = false;
  std::atomic<bool> directoryOn{false}, protectionOn{false};
  secDirectorySettings settings{};
};
Providers& providers() {
  static Providers p;
  return p;
}

// The first login reads both configurations; a directory that fails is
// read again by the next login.
int64_t configure(envblock* env) {
  Providers& p = providers();
  std::lock_guard<std::mutex> g(p.mutex);
  if (!p.directoryRead) {
    int64_t rc = 0;
    secDirectorySettings s{};
    if (p.directory && p.directory->configure) rc = p.directory->configure(env, &s);
    if (rc < 0) return rc;
    if (s.nBaseDn > SEC_LDAP_MAX_BASEDN) s.nBaseDn = SEC_LDAP_MAX_BASEDN;
    p.settings = s;
    p.directoryOn.store(rc == 1);
    p.directoryRead = true;
  }
  if (!p.protectionRead) {
    const int64_t rc = p.protection && p.protection->configure ? p.protection->configure(env) : 0;
    p.protectionOn.store(rc == 1);
    p.protectionRead = true;
  }
  return 0;
}

int64_t systemDbInfo(envblock* env, const char* folder, userctrl* u, mpasswd* pw) {
  const secLoginServices* s = providers().services;
  if (s && s->ddlDbGetSystemDbInfo) return s->ddlDbGetSystemDbInfo(env, folder, u, pw);
  ThreadInfo* t = env->pstThisThread;
  if (t && t->pstQueryValues)
    snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError, "%s",
             "ddlDbGetSystemDbInfo not set up");
  return -1;
}

bool isDba(envblock* env, int64_t authId) {
  const secLoginServices* s = providers().services;
  return s && s->semIsDBAUser && s->semIsDBAUser(env, authId);
}

// The low bits of every receipt the login stored, by entry: a dense copy for
// the draw's scan (the entries lie a whole record apart). Written by the
// login under mtxReceipt; an entry freed since keeps its value, which costs
// at most one more draw.
constexpr int64_t kMaxEntries = 512;  // MaxUsers is at most 511, plus the spare entry
int64_t drawnReceipts[kMaxEntries];

// ---- Small helpers -------------------------------------------------------------------

char* hardError(envblock* env) {
  ThreadInfo* t = env->pstThisThread;
  return t && t->pstQueryValues ? t->pstQueryValues->stApiCA.acHardError : nullptr;
}
void setHardError(envblock* env, const char* text) {
  if (char* h = hardError(env)) snprintf(h, sizeof(EngApiCA::acHardError), "%s", text);
}
bool hasHardError(envblock* env) {
  const char* h = hardError(env);
  return h && h[0];
}

// User names and the like reach the trace only while the data-protection
// mode is off.
bool infoTrace() {
  return (xTraceLevel & 0x8000) && !xSuppressTrace && !PCI_Enabled && !providers().protectionOn.load();
}

bool given(const char* s) { return s && *s; }
void copyCut(char* dst, size_t size, const char* src) { snprintf(dst, size, "%s", src ? src : ""); }

// One entry of a comma list equal to value: letters without case, blanks at
// both ends of the entry ignored.
bool inList(const char* list, const char* value) {
  const size_t n = strlen(value);
  for (const char* p = list; *p;) {
    const char* end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    const char* b = p;
    const char* e = end;
    while (b < e && *b == ' ') b++;
    while (e > b && e[-1] == ' ') e--;
    if (static_cast<size_t>(e - b) == n && strncasecmp(b, value, n) == 0) return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

// Clears an entry but its two caches; keys zeroed first. The receipt, which
// requests read without a lock, is written on its own.
void clearEntry(userctrl* u) {
  static_assert(offsetof(userctrl, receipt) == 0);
  explicit_bzero(u->EncryptKey, sizeof u->EncryptKey);
  explicit_bzero(u->DecryptKey, sizeof u->DecryptKey);
  caCache* dict = u->pDictCache;
  caCache* qep = u->pQepCache;
  receiptOf(*u).store(0, std::memory_order_release);
  memset(reinterpret_cast<char*>(u) + sizeof u->receipt, 0, sizeof *u - sizeof u->receipt);
  u->pDictCache = dict;
  u->pQepCache = qep;
  u->hCtx = -1;
  u->dbid = -1;
}

// The state of one login, for the route and its clean-up.
struct Login {
  envblock* env;
  mpasswd* pw;
  userctrl* u = nullptr;
  int64_t slot = -1;
  char* givenUser = nullptr;      // the record's user name as it came
  char* givenPassword = nullptr;  // its password as it came
  int64_t sysDb = -1;     // the system database's slot when this login opened it
  bool sysTried = false;  // the open ran (once per login)
  char chosen[SEC_MAX_USER_NAME + 1] = "";  // role or profile chosen
  const char* word = "role";                // which of the two was looked up last
  bool lookedUp = false;
};

// Opens the system database (once per login) and verifies the record.
int64_t verify(Login& l) {
  envblock* env = l.env;
  if (!l.sysTried) {
    l.sysTried = true;
    const int64_t sysman = env->sysman;
    env->sysman = 1;
    int64_t rc = systemDbInfo(env, x_syspth ? x_syspth : "", l.u, l.pw);
    if (rc >= 0) {
      rc = xopen0(env, pszSystemDatabaseName ? pszSystemDatabaseName : x_startup.sconfig.acDbName);
      if (rc >= 0) l.sysDb = env->curdb;
    }
    env->sysman = sysman;
    if (rc < 0) {
      const char* name = x_startup.sconfig.acDbName;
      // The folder ends in '/' already.
      if (rc == -2 && infoTrace())
        XTracePrintf(env, "\nDatabase %s%s.n00 cannot be opened for reading\n", x_syspth ? x_syspth : "", name);
      if (!hasHardError(env)) {
        char text[96];
        snprintf(text, sizeof text, "Cannot open database %s", name);
        setHardError(env, text);
      }
      return rc;
    }
  }
  if (l.sysDb < 0) return -1;  // an earlier open of this login failed
  return XSecVerifyUser(env, l.pw, l.u);
}

void refuseMethod(Login& l) {
  if (infoTrace()) XTracePrintf(l.env, "ERROR: authentication method is not accepted for '%s'.\n", l.pw->username);
  setHardError(l.env, "authentication method is not accepted");
}

// The domain check: 0 passes, else -93 with its text.
int64_t checkDomain(Login& l, const secDirectorySettings& s) {
  if (!s.acDomains[0] && !s.acRealms[0]) return 0;
  const char* domain = l.pw->domain;
  const char* realm = l.pw->realm;
  if (given(domain) && s.acDomains[0] && inList(s.acDomains, domain)) return 0;
  if (given(realm) && s.acRealms[0] && inList(s.acRealms, realm)) return 0;
  if (given(domain) || given(realm)) {
    const char* word = given(realm) ? "realm" : "domain";
    char text[64];
    snprintf(text, sizeof text, "user %s was refused", word);
    if (infoTrace())
      XTracePrintf(l.env, "ERROR: user %s '%s' was refused for '%s'.\n", word, given(realm) ? realm : domain,
                   l.pw->username);
    setHardError(l.env, text);
  } else {
    const char* word = s.acDomains[0] ? "domain" : "realm";
    char text[64];
    snprintf(text, sizeof text, "user %s is required", word);
    if (infoTrace()) XTracePrintf(l.env, "ERROR: user %s is required for '%s'.\n", word, l.pw->username);
    setHardError(l.env, text);
  }
  return kRefused;
}

// The role lookup over the base DNs: 0 (a role chosen or none), or a failure.
int64_t lookUpRole(Login& l, const secDirectorySettings& s, bool service) {
  const secDirectoryProvider* d = providers().directory;
  l.lookedUp = true;
  l.word = "role";
  for (int64_t i = 0; i < s.nBaseDn; i++) {
    if (!l.pw->bGetUID && !given(l.pw->password)) {
      if (infoTrace()) XTracePrintf(l.env, "ERROR: '%s' did not provide a password.\n", l.pw->username);
      return kRefused;
    }
    if (!d || !d->LDAP_GetRole) return kRefused;
    char role[SEC_MAX_USER_NAME + 1] = "";
    const int64_t rc = d->LDAP_GetRole(l.env, s.aacBaseDn[i], role, given(l.pw->username2) ? l.pw->username2 : nullptr,
                                       l.pw->username, l.pw->password, l.pw->domain, l.pw->realm, service ? 1 : 0);
    if (rc == 1) {
      copyCut(l.chosen, sizeof l.chosen, role);
      return 0;
    }
    if (rc != 0 && rc != kRefused) return rc;
  }
  return 0;
}

// Steps 11 to 13: the route, then the verification. 0 or positive verified.
int64_t route(Login& l) {
  mpasswd* pw = l.pw;
  Providers& p = providers();
  const bool dir = p.directoryOn.load();
  const bool lib = p.protectionOn.load();
  const secDirectorySettings& s = p.settings;
  const int64_t modes = dir ? s.lModes : 0;
  // An empty password binds anonymously in a directory: it counts as none.
  const bool noPassword = !given(pw->password);
  const bool service = pw->bGetUID && (noPassword || (dir && (modes & SEC_LDAP_OPEN) && !(modes & SEC_LDAP_LOGIN)));
  const bool dbaLogin = !pw->bGetUID && strcasecmp(pw->username, "DBA") == 0;

  if (pw->receipt != 0) return verify(l);
  if (pw->bGetUID && !dir) {
    refuseMethod(l);
    return kRefused;
  }
  if (dir && ((!service && !dbaLogin && !(modes & SEC_LDAP_LOGIN)) || (service && !(modes & SEC_LDAP_OPEN)))) {
    refuseMethod(l);
    return kRefused;
  }
  if (lib && (pw->bGetUID || noPassword)) return kRefused;
  if (dir && !pw->bGetUID && noPassword) return kRefused;

  bool direct = false;
  if (dir && (modes & SEC_LDAP_DIRECT) && !dbaLogin && !service) {
    direct = true;
    if (given(pw->username2)) {
      if (strlen(pw->username2) > SEC_MAX_USER_NAME) return kRefused;
      pw->username = pw->username2;
      const int64_t rc = verify(l);
      pw->username = l.givenUser;
      if (rc >= 0) return rc;
      if (l.sysDb < 0) return rc;  // the system database did not open
      setHardError(l.env, "");
    }
  }
  if (lib) {
    l.lookedUp = true;
    l.word = "profile";
    const int64_t rc = p.protection && p.protection->PCI_GetRole
                           ? p.protection->PCI_GetRole(l.env, l.slot, l.chosen, sizeof l.chosen, pw)
                           : 0;
    if (rc < 0) return rc;
    if (rc != 1) l.chosen[0] = '\0';
  }
  if (dir && !l.chosen[0] && !dbaLogin) {
    int64_t rc = checkDomain(l, s);
    if (rc < 0) return rc;
    rc = lookUpRole(l, s, service);
    if (rc < 0) return rc;
  }
  if (l.lookedUp && !l.chosen[0]) {
    if (direct) return kRefused;
    if (infoTrace()) XTracePrintf(l.env, "INFO: %s not found for user '%s'.\n", l.word, pw->username);
    char text[64];
    if (given(pw->username2))
      snprintf(text, sizeof text, "%s is not specified for user", l.word);
    else
      snprintf(text, sizeof text, "no %s assigned to user", l.word);
    setHardError(l.env, text);
    return kRefused;
  }
  if (l.chosen[0]) {
    // The directory or the library authenticated the person already.
    pw->username = l.chosen;
    pw->password = nullptr;
    pw->bPreAuthenticated = 1;
    const int64_t rc = verify(l);
    pw->bPreAuthenticated = 0;
    if (rc < 0 && l.sysDb >= 0) {
      if (infoTrace())
        XTracePrintf(l.env, "INFO: %s '%s' does not exist (user %s).\n", l.word, l.chosen, l.givenUser);
      char text[64];
      snprintf(text, sizeof text, "%s does not exist", l.word);
      setHardError(l.env, text);
    }
    return rc;
  }
  return verify(l);
}

void fillLogonTime(userctrl* u, int64_t noftry) {
  const time_t now = time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);
  u->auditor.logontm[0] = static_cast<char>(t.tm_hour);
  u->auditor.logontm[1] = static_cast<char>(t.tm_min);
  u->auditor.logontm[2] = static_cast<char>(t.tm_sec);
  u->auditor.logondt[0] = static_cast<int16_t>(t.tm_year + 1900);
  u->auditor.logondt[1] = static_cast<int16_t>(t.tm_mon + 1);
  u->auditor.logondt[2] = static_cast<int16_t>(t.tm_mday);
  u->auditor.logtrys = noftry - 1;
  // Every field two digits: "MM/DD/YY  hh:mm:ss".
  auto two = [](int v) { return static_cast<unsigned>(v) % 100u; };
  snprintf(u->datetime, sizeof u->datetime, "%02u/%02u/%02u  %02u:%02u:%02u", two(t.tm_mon + 1), two(t.tm_mday),
           two(t.tm_year), two(t.tm_hour), two(t.tm_min), two(t.tm_sec));
}

}  // namespace

void secSetDirectory(const secDirectoryProvider* provider) {
  Providers& p = providers();
  std::lock_guard<std::mutex> g(p.mutex);
  p.directory = provider;
  p.directoryRead = false;
  p.directoryOn.store(false);
  p.settings = secDirectorySettings{};
}
void secSetProtection(const secProtectionProvider* provider) {
  Providers& p = providers();
  std::lock_guard<std::mutex> g(p.mutex);
  p.protection = provider;
  p.protectionRead = false;
  p.protectionOn.store(false);
}
bool secDirectoryEnabled() { return providers().directoryOn.load(); }
bool secProtectionEnabled() { return providers().protectionOn.load(); }
void secSetLoginServices(const secLoginServices* services) { providers().services = services; }

int64_t xgtrcpt(int64_t* receipt) {
  const int64_t internal = SecInternalReceipt();
  const int64_t marker = SEC_INTERNAL_LOGIN_MARKER & SEC_RECEIPT_LOW_BITS;
  for (;;) {
    const int64_t r = SecRandom29();
    if (r == internal || r == marker) continue;
    // Eight at a time, without a branch inside the group.
    const int64_t n = std::min<int64_t>(x_startup.maxusers + 1, kMaxEntries);
    bool taken = false;
    int64_t i = 0;
    for (; i + 8 <= n && !taken; i += 8) {
      int hit = 0;
      for (int64_t j = 0; j < 8; j++) hit |= drawnReceipts[i + j] == r;
      taken = hit != 0;
    }
    for (; i < n && !taken; i++) taken = drawnReceipts[i] == r;
    if (taken) continue;
    *receipt = r;
    return 0;
  }
}

int64_t internal_xgetrcpt(envblock* env, const char*, mpasswd* pw, int64_t noftry, char** pcPriority,
                          int64_t sLoadFlag) {
  Login l{env, pw};
  l.givenUser = pw->username;
  l.givenPassword = pw->password;
  const char* user = pw->username ? pw->username : "";
  const bool internal = pw->receipt != 0 && SecIsInternalReceipt(pw->receipt);
  const bool marker = pw->receipt == SEC_INTERNAL_LOGIN_MARKER;
  bool receiptHeld = false;
  int64_t rc = 0;

  // Steps 1 to 9, the route and the success; every way out goes to the end.
  auto body = [&]() -> int64_t {
    int64_t r = configure(env);
    if (r < 0) return -1;
    env->secuoff = internal ? 1 : 0;
    if (internal && env->bFromClient) {
      // The internal receipt is the server's own: never accepted from a client.
      char text[128];
      snprintf(text, sizeof text, "Logging into Server '%s' requires security on at user node.",
               x_startup.sconfig.servename);
      setHardError(env, text);
      env->secuoff = 0;
      return kInternalFromClient;
    }
    if (pw->receipt != 0 && !internal && !marker) {
      setHardError(env, "Invalid receipt. (Should register first)");
      return kInvalidReceipt;
    }
    if (!pw->username || strlen(pw->username) > SEC_MAX_USER_NAME || !pw->username[0]) return kRefused;
    if (!x_active) return -1;

    XSemMutexGet(env, &x_ReceiptMutex, 1);
    receiptHeld = true;
    for (int64_t i = 0; i < x_startup.maxusers; i++)
      if (receiptOf(x_active[i]).load(std::memory_order_relaxed) == 0) {
        l.slot = i;
        break;
      }
    if (l.slot < 0) {
      XSemMutexRelease(env, &x_ReceiptMutex);
      receiptHeld = false;
      setHardError(env, "Too many users registered.");
      return kTooManyUsers;
    }
    l.u = &x_active[l.slot];
    clearEntry(l.u);
    int64_t drawn = 0;
    xgtrcpt(&drawn);
    drawnReceipts[l.slot] = drawn;
    receiptOf(*l.u).store(drawn, std::memory_order_release);
    l.u->sLoadFlag = sLoadFlag == 90 ? 90 : 0;
    XSemMutexRelease(env, &x_ReceiptMutex);
    receiptHeld = false;

    XSemMutexGet(env, &x_InServerMutex, 1);
    l.u->bInServer = 1;
    XSemMutexRelease(env, &x_InServerMutex);
    env->curusr = l.slot;
    env->xactive = l.u;
    env->curdb = -1;

    ddUserCachesAlloc(env, l.u);
    XASSERT(l.u->pDictCache && l.u->pQepCache);
    env->pDDCache = l.u->pDictCache;
    l.u->pvTempPool = TempPoolInitialize(env);

    if (pcPriority) *pcPriority = l.u->acUserPriority;
    l.u->acUserPriority[0] = '\0';
    l.u->lIsoLevel = 1001;
    l.u->JoinLimit = x_JoinLimit;  // the session's own from here (ALTER SESSION)
    copyCut(l.u->achCurrentSqlid, sizeof l.u->achCurrentSqlid, "PUBLIC");
    copyCut(l.u->achOriginalAuthId, sizeof l.u->achOriginalAuthId, pw->username);
    l.u->pulQueryIdBitMask = qepQdUserMask(l.slot);
    // Step 8: what a previous user of the slot left in the descriptor table.
    for (const int64_t qd : qepQdDropUser(env, l.slot))
      if (infoTrace()) XTracePrintf(env, "Reseting orphaned query control block: %d\n", static_cast<int>(qd));
    l.u->lCorvaneTime = 0;
    l.u->lServerTime = 0;

    if (internal && (pw->receipt & SEC_RECEIPT_SYSTEM)) {
      copyCut(l.u->achUserName, sizeof l.u->achUserName, "DBA");
      l.u->userID = 1;
    } else {
      r = route(l);
      if (r < 0) return r;
    }

    // Success.
    if (internal) {
      XSemMutexGet(env, &x_ReceiptMutex, 1);  // every receipt is written under it
      receiptOf(*l.u).store(l.u->receipt | SEC_RECEIPT_SECURITY_OFF, std::memory_order_release);
      XSemMutexRelease(env, &x_ReceiptMutex);
      l.u->supper = 1;
    } else {
      l.u->supper = isDba(env, l.u->userID) ? 1 : 0;
    }
    if (marker) {
      if (!l.u->supper) {
        setHardError(env, "User is not DBA");
        return kNotDba;
      }
      l.u->exclusive = 1;
    }
    // The first login's start-up works as SYSTEM: the session starts in PUBLIC.
    copyCut(l.u->achCurrentSqlid, sizeof l.u->achCurrentSqlid, "PUBLIC");
    pw->receipt = l.u->receipt;
    memcpy(l.u->achNodeName, pw->nodename, sizeof l.u->achNodeName);
    l.u->achNodeName[sizeof l.u->achNodeName - 1] = '\0';
    l.u->n_lsn = pw->session;
    l.u->protocol = pw->protocol;
    l.u->dbid = -1;
    fillLogonTime(l.u, noftry);
    if (internal) {
      if (ThreadInfo* t = env->pstThisThread; t && t->pstQueryValues)
        t->pstQueryValues->stApiCA.sBulkFlag =
            static_cast<int16_t>((secDirectoryEnabled() ? 1 : 0) + (secProtectionEnabled() ? 2 : 0));
      return 1;
    }
    return r < 0 ? 0 : r;
  };

  excStatus_t st;
  env->lFlagsMask |= kLoginFlag;
  excTry(
      env->exceptions, st, [&] { rc = body(); },
      [&](excStatus_t& s) {
        rc = s.peType->eType == excERROR ? reinterpret_cast<const struct excERROR*>(s.peType)->error : -1;
        if (rc >= 0) rc = -1;
        s.peType = nullptr;
      },
      excNoFinally);

  // Step 15, on every way out.
  if (receiptHeld) XSemMutexRelease(env, &x_ReceiptMutex);
  pw->username = l.givenUser;
  pw->password = l.givenPassword;
  pw->bPreAuthenticated = 0;
  if (l.sysDb >= 0) {
    // The verification's catalog reads leave the engine attached.
    excStatus_t cs;
    excTry(
        env->exceptions, cs,
        [&] {
          if (l.u && l.u->hCtx >= 0) utlDetachCorvane(env, 0);
          const int64_t c = xclose0(env, l.sysDb);
          if (c < 0 && rc >= 0) rc = c;
        },
        [&](excStatus_t& s) {
          if (rc >= 0) rc = -1;
          s.peType = nullptr;
        },
        excNoFinally);
    env->curdb = -1;
  }
  if (l.u) {
    if (rc >= 0) {
      XSemMutexGet(env, &x_ReceiptMutex, 1);
      x_usernum++;
      XSemMutexRelease(env, &x_ReceiptMutex);
    } else {
      if (l.u->hCtx >= 0) {
        excStatus_t ds;
        excTry(
            env->exceptions, ds, [&] { utlDetachCorvane(env, 0); },
            [&](excStatus_t& s) { s.peType = nullptr; }, excNoFinally);
      }
      TempPoolDestroy(env);
      hpFreeAll(env, x_SessHeap);  // what the login took for the session
      XSemMutexGet(env, &x_ReceiptMutex, 1);
      clearEntry(l.u);
      drawnReceipts[l.slot] = 0;
      XSemMutexRelease(env, &x_ReceiptMutex);
      env->xactive = nullptr;
      env->curusr = -1;
      env->pDDCache = nullptr;
    }
  }
  env->lFlagsMask &= ~kLoginFlag;
  env->sysman = 0;
  if ((rc == kRefused || rc == kWrongPassword) && !hasHardError(env)) setHardError(env, kInvalid);
  // The audit line names the user as given, and the role or profile chosen.
  char param1[SEC_MAX_USER_NAME + 1];
  copyCut(param1, sizeof param1, user);
  AuditWrite(env, 6, rc, nullptr, param1, l.chosen[0] ? l.chosen : param1, nullptr, nullptr, nullptr);
  if (rc == kWrongPassword) rc = kRefused;
  return rc;
}

int64_t internal_xqutrcpt(envblock* env, int64_t) {
  userctrl* u = env->xactive;
  if (!u) return kInvalidReceipt;
  if (env->curdb >= 0) internal_xclose(env, 1);
  if (u->hCtx >= 0) utlDetachCorvane(env, 0);
  explicit_bzero(u->EncryptKey, sizeof u->EncryptKey);
  explicit_bzero(u->DecryptKey, sizeof u->DecryptKey);
  if (u->pvTempPool) TempPoolDestroy(env);
  AuditWrite(env, 9, 1, nullptr, u->achUserName, nullptr, nullptr, nullptr, nullptr);
  // The server's own start-up session ends: auditing begins.
  if (env->secuoff) AuditStart(env);
  return 1;
}

int64_t xmemqutrcpt(envblock* env, int64_t receipt) { return internal_xqutrcpt(env, receipt); }
