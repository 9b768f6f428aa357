// The loader's server session: login with its retries, logout.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "client/library/clisupport.h"
#include "client/library/engapi.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"
#include "loader/script/lookupserver.h"

namespace loader {

namespace {

// Null becomes an empty text, and text that does not fit is cut; the result is zero-terminated
// either way.
void CopyText(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

// Takes the state and error text from the session's ca, so it has to run before another call on
// that session overwrites them.
int32_t Report(CDataLoader& l, int32_t rc, const char* statement = nullptr) {
  LoaderSession& s = *l.m_pSession;
  return l.PrintApiError(rc, s.ca.szSQLState, s.ca.szError, statement);
}

// The codes worth another try when m_bWaitUsers is set: the login repeats on them, and so does the
// exclusive transaction statement, within its own limit.
bool Busy(int32_t rc) { return rc == -382 || rc == -292; }

void SleepFor(int32_t milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }
std::atomic<LoaderWaitFn> gWait{SleepFor};

// The client library polls the break flag as a plain cancel word.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

// The script's services on the open session: its pictures and zone for
// the key texts, its connection for the server lookups.
void ServeScript(CDataLoader& l) {
  BindWireSession(l);
  LookupConnection c;
  // Both callbacks hold the loader by reference, so the lookup server must not be used after the
  // loader is gone.
  c.copyArea = [&l](engapica* out) { CopyEngApiCA(l, out); };
  c.report = [&l](int32_t code, const engapica& ca, const char* sql) {
    return l.PrintApiError(code, ca.szSQLState, ca.szError, sql);
  };
  CliDatePicture date;
  CliTimePicture time;
  CopyClientDatePicture(&date);
  CopyClientTimePicture(&time);
  c.dateWidth = CliDatePictureWidth(&date);
  c.timeWidth = CliTimePictureWidth(&time);
  l.m_pSession->lookups = std::make_unique<EngApiLookupServer>(c);
  // Only a plain pointer is registered while the session owns the object, so it must be withdrawn
  // before lookups is reset or destroyed.
  SetLookupServerCalls(l.m_pSession->lookups.get());
}

}  // namespace

// Null puts the real sleep back.
void SetLoaderWait(LoaderWaitFn wait) { gWait.store(wait ? wait : SleepFor); }

// Waits in steps of one second, so a break is noticed at the next step. True means the whole time
// passed without a break; 0 seconds just tests the flag.
bool WaitSeconds(CDataLoader& l, int32_t seconds) {
  for (int32_t i = 0; i < seconds; ++i) {
    if (l.m_BreakFlag.load()) return false;
    gWait.load()(1000);
  }
  return !l.m_BreakFlag.load();
}

LoaderSession::~LoaderSession() {
  // The members are destroyed after this body, so the registration has to end here. After a logout
  // lookups is already null.
  if (lookups) SetLookupServerCalls(nullptr);
  explicit_bzero(net.szPWD, sizeof net.szPWD);
  explicit_bzero(net.szPWD2, sizeof net.szPWD2);
  explicit_bzero(net.szNewPWD, sizeof net.szNewPWD);
}

// Opens the session unless it is open already: 0, or 102 after the failure was reported.
int32_t TYLD_EngApiLogin(CDataLoader& l) {
  if (!l.m_pSession) l.m_pSession = std::make_unique<LoaderSession>();
  LoaderSession& s = *l.m_pSession;
  if (s.open) return 0;
  // Counts logins against a locked database, not repeats: 3 allows two waits and a third, last
  // login, 1 allows no wait, and a negative number never runs out.
  int32_t attempts = l.m_nReconnectAttempts;
  for (;;) {
    s.ca = engapica{};
    s.net = NETINFO{};
    CopyText(s.net.szConnection, sizeof s.net.szConnection, l.m_ConnectionName.c_str());
    CopyText(s.net.szCatalog, sizeof s.net.szCatalog, l.m_DatabaseName.c_str());
    CopyText(s.net.szUID, sizeof s.net.szUID, l.m_UserName);
    // Copied anew in each round because the password is wiped right after each login call.
    CopyText(s.net.szPWD, sizeof s.net.szPWD, l.m_Password);
    int32_t rc = EngApiLogin(&s.ca, &s.net, 0, reinterpret_cast<int32_t*>(&l.m_BreakFlag));
    explicit_bzero(s.net.szPWD, sizeof s.net.szPWD);
    if (rc < 0 && l.m_bWaitUsers && rc == -10104 && strstr(s.ca.szError, "Database is locked by")) {
      Report(l, rc);
      bool again = attempts < 0 || --attempts > 0;
      if (again && !(l.m_RunFlags.load() & kRunInterrupt)) {
        fputs("Trying to reconnect in 1 minute...\n", stdout);
        fflush(stdout);
        if (WaitSeconds(l, 60)) continue;
      }
    }
    // This repeat uses up no attempt; it goes on until the code changes or the break flag is set.
    if (l.m_bWaitUsers && Busy(rc) && !l.m_BreakFlag.load()) continue;
    Report(l, rc);
    if (rc < 0) {
      // A setting not found: say where the settings were looked for.
      if (strstr(s.ca.szError, "in configuration settings")) fputs(CliSettingsHint().c_str(), stderr);
      s.status = 102;
      return 102;
    }
    const bool loadTarget = l.m_op_code != A_EXECSQL && l.m_op_code != A_EXPORT;
    if (l.m_bDisconnectUsers && loadTarget) {
      const char* exclusive = "set transaction isolation level exclusive immediate;";
      int32_t r = EngApiCommand(&s.ca, exclusive);
      // At most 21 tries, one second apart. If the server is still busy then, or a break ended the
      // wait, r is negative and the login fails below.
      for (int waited = 0; Busy(r) && l.m_bWaitUsers && waited < 20; ++waited) {
        if (!WaitSeconds(l, 1)) break;
        r = EngApiCommand(&s.ca, exclusive);
      }
      if (r < 0) {
        // The report comes first because it reads ca. The logout is done here because s.open is
        // still false, so TYLD_EngApiLogout would skip this session.
        Report(l, r, exclusive);
        EngApiLogout(&s.ca);
        s.status = 102;
        return 102;
      }
    }
    if (l.m_nSessionTrace != 0) {
      char text[64];
      snprintf(text, sizeof text, "ALTER SESSION SET TRACE=%d", l.m_nSessionTrace);
      int32_t r = EngApiCommand(&s.ca, text);
      // A refused trace setting is reported but does not fail the login.
      if (r < 0) Report(l, r, text);
    }
    int32_t r = EngApiCommand(&s.ca, "alter session set decryption on");
    (void)r;  // a server without encrypted columns has nothing to decrypt
    s.open = true;
    ServeScript(l);
    if (s.net.bSSL) fputs("\nConnected using SSL\n\n", stdout);
    return 0;
  }
}

void TYLD_EngApiLogout(CDataLoader& l) {
  if (!l.m_pSession || !l.m_pSession->open) return;
  LoaderSession& s = *l.m_pSession;
  // Needs the connection, so it goes before the logout.
  if (l.m_nSessionTrace & 0x1000) EngApiCommand(&s.ca, "ALTER SESSION SET ENGINETIME=0");
  EngApiLogout(&s.ca);
  s.open = false;
  SetLookupServerCalls(nullptr);
  s.lookups.reset();
}

}  // namespace loader
