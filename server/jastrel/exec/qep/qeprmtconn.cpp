// The session's remote connections: opening one from its catalog row, the
// cycle check, the two commit phases, the disconnection and the result
// check of a remote call, and the serialised, traced calls on a connection.
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "server/comm/memres/memres.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"
#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdbkey.h"
#include "server/lib/wdbu/xdate.h"

namespace {

constexpr int64_t kQueryConnection = 505;
constexpr size_t kText = 128;
constexpr int64_t kStoredPassword = 128;
constexpr size_t kErrorText = 1024;
// Both names that rmtCheckCycle compares are cut at this length, so a longer server name still
// matches itself.
constexpr size_t kServerName = 31;
constexpr int64_t kToOtherServer = 3;

// Null means the real EngApiLogin; see rmtSetLoginForTest.
rmtLoginFn g_login = nullptr;

// Returns a reference to the list head inside the user's control block, so callers can assign
// through it. env->xactive must not be null.
RemoteConnect*& listOf(envblock* env) {
  return reinterpret_cast<RemoteConnect*&>(env->xactive->pRemoteConnect);
}
bool hasList(envblock* env) { return env->xactive && env->xactive->pRemoteConnect; }

bool traceOn() { return XTraced(XTRC_INFO) && !PCI_Enabled; }

// The buffer the deciphered password lives in, wiped on every way out.
struct Secret {
  char text[kStoredPassword + 1];
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  // explicit_bzero is not removed by the optimizer, as a memset of a dying buffer may be.
  ~Secret() { explicit_bzero(text, sizeof text); }
};

// A stored password of any other length than 128 counts as 128 bytes of
// 0x01, as a user's does: never read beyond the catalog's value.
void decipher(const CapBlobData& stored, const uint8_t* created, Secret* out) {
  if (stored.liBytes == kStoredPassword && stored.pcData)
    memcpy(out->text, stored.pcData, kStoredPassword);
  else
    memset(out->text, 1, kStoredPassword);
  out->text[kStoredPassword] = '\0';
  char pub[32];
  if (ext_ts(pub, created, nullptr) != 0) pub[0] = '\0';
  // The key text is held in a Secret too, so it is wiped together with this frame.
  Secret priv;
  WdbStoredPasswordKey(x_startup.sconfig.acDbName, priv.text, sizeof priv.text);
  const WdbEncryptPermute keys{pub, static_cast<int64_t>(strlen(pub)), priv.text,
                               static_cast<int64_t>(strlen(priv.text))};
  int64_t n = kStoredPassword;
  // Deciphers in place: input and output are the same buffer and the same length variable.
  WdbDecrypt(out->text, &n, out->text, &n, &keys);
}

// Copies at most max characters and at most size - 1, then terminates. The source may lack a
// terminator as long as max bytes of it are readable; size must be at least 1.
void copyText(char* dst, size_t size, const char* src, size_t max) {
  const size_t n = strnlen(src, max < size - 1 ? max : size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Closes, logs out of and frees one connection already unlinked.
void drop(envblock* env, RemoteConnect* r) {
  // The record must already be off the list. A failed logout is only traced, since the connection
  // is given up either way; the record is wiped before its memory returns to the session heap.
  XSemMutexClose(env, &r->mtxConnection);
  const int64_t rc = EngApiLogout(&r->stCA, r->stCA.receipt);
  if (rc < 0 && traceOn()) XTracePrintf(env, "rmtDisconnect error: %d\n", static_cast<int>(rc));
  explicit_bzero(r, sizeof *r);
  hpFree(env, x_SessHeap, r);
}

}  // namespace

void rmtSetLoginForTest(rmtLoginFn fn) { g_login = fn; }

// Fills the caller's area with a connection to connId and returns the server type. A session logs
// in once per connection id: later calls copy the area kept in the list. A missing catalog row
// raises -280, a refused login -355.
int64_t rmtConnect(envblock* env, EngApiCA* ca, int64_t connId) {
  for (RemoteConnect* r = env->xactive ? listOf(env) : nullptr; r; r = r->pstNext)
    if (r->ConnectId == connId) {
      *ca = r->stCA;
      // The copied area still points to the list record through pszPriority, so all copies for one
      // connection share its mutex.
      return r->lServerType;
    }

  char host[kText + 1] = {}, db[kText + 1] = {}, auth[kText + 1] = {};
  CapBlobData stored{};
  uint8_t created[12] = {};
  int64_t id = connId;
  if (catRunQuery(env, kQueryConnection, 1, integerT, &id, 8, 5, characterT | kText, host, characterT | kText, db,
                  characterT | kText, auth, binaryT, &stored, timestampT, created) == 0) {
    char name[48];
    snprintf(name, sizeof name, "Connection: %" PRId64, connId);
    diagAddCond(env, SQLSTATE_NO_REMOTE_CONNECTION, diagObjectTypes::Message, -1, nullptr, nullptr, -1, name);
    excRaiseError(env, -280, "Connection does not exist");
  }
  // A value may fill all 128 characters, so the end is forced before trimming.
  for (char* t : {host, db, auth}) {
    t[kText] = '\0';
    trim(t);
  }

  memset(ca, 0, sizeof *ca);
  xnetinfo net{};
  net.vermark = 0xFFFFFFFF;
  net.size = sizeof net;
  copyText(net.server, sizeof net.server, host, kText);
  // One byte longer than the configured name, which may fill its field without a terminator.
  char own[sizeof x_startup.sconfig.servename + 1];
  copyText(own, sizeof own, x_startup.sconfig.servename, sizeof x_startup.sconfig.servename);
  // Two more bytes for the brackets: a server named ALPHA announces itself as [ALPHA], the form
  // that rmtCheckCycle takes apart in a session's node name.
  char node[sizeof own + 2];
  snprintf(node, sizeof node, "[%s]", own);
  copyText(net.thisnode, sizeof net.thisnode, node, sizeof node);
  net.ninterrupt = 42;
  net.timeout = 10;
  net.rbufsize = 0;
  net.protoflags = 8;

  int64_t rc = 0;
  mpasswd login{};
  {
    // The inner block ends the password's life right after the login, before the failure path
    // below can raise.
    Secret password;
    decipher(stored, created, &password);
    login.username = auth;
    login.password = password.text;
    login.receipt = 0;
    ca->lServerId = kToOtherServer;
    rc = (g_login ? g_login : EngApiLogin)(ca, &net, db, &login);
    // The buffer it points to disappears with this block, while login itself is still read for its
    // receipt.
    login.password = nullptr;
  }
  if (rc < 0) {
    char text[kErrorText];
    x_dgeterr(ca, rc, text);
    excRaiseState(env, SQLSTATE_REMOTE_LOGIN_FAILED, -355, text);
  }
  // After the login this field of the area is taken as the server type.
  const int64_t serverType = ca->lTransactionActive;
  // Kept in the area because drop needs the receipt for the logout.
  ca->receipt = login.receipt;

  // From the session heap, since the connection outlives the statement that opened it and serves
  // later ones.
  auto* r = static_cast<RemoteConnect*>(hpAlloc(env, x_SessHeap, sizeof(RemoteConnect)));
  memset(r, 0, sizeof *r);
  // The area's link to its record, used by ConnectionLock and rmtCheckCycle. It has to be set
  // before the area is copied into the record, or areas handed out on later calls would lack it.
  ca->pszPriority = reinterpret_cast<const char*>(r);
  XSemMutexOpen(env, &r->mtxConnection, 0);
  r->ConnectId = connId;
  r->stCA = *ca;
  r->lServerType = serverType;
  copyText(r->acServer, sizeof r->acServer, host, kServerName);
  // New connections go to the front, so the commit phases visit the newest first.
  r->pstNext = listOf(env);
  listOf(env) = r;
  return serverType;
}

// Tells whether the connection leads back to the server this session came from. From a node name
// beginning [ALPHA] it takes ALPHA and compares it with the connection's host, ignoring case. A
// session without a bracketed name, or an area without a record, is no cycle.
bool rmtCheckCycle(envblock* env, EngApiCA* ca) {
  if (!env->xactive || !ca || !ca->pszPriority) return false;
  const char* node = env->xactive->achNodeName;
  const size_t size = sizeof env->xactive->achNodeName;
  if (node[0] != '[') return false;
  char origin[kServerName + 1];
  size_t n = 0;
  // Stops at the closing bracket, the terminator, the end of the field or 31 characters, whichever
  // comes first.
  for (size_t i = 1; i < size && n < kServerName && node[i] && node[i] != ']'; i++) origin[n++] = node[i];
  origin[n] = '\0';
  if (n == 0) return false;
  const auto* r = reinterpret_cast<const RemoteConnect*>(ca->pszPriority);
  return strcasecmp(origin, r->acServer) == 0;
}

// First commit phase, to be run before rmtTransEnd. One connection that cannot prepare makes the
// whole transaction roll back, and the caller gets -156.
void rmtTransPrep(envblock* env) {
  if (!hasList(env)) return;
  for (RemoteConnect* r = listOf(env); r; r = r->pstNext) {
    if (EngApiPrepCommit(&r->stCA) >= 0) continue;
    diagAddCond(env, SQLSTATE_ROLLED_BACK, diagObjectTypes::Message, -1, nullptr, nullptr, -1, nullptr);
    // The rollback ends every remote transaction too, and may drop r.
    alUp().internal_xrollbak(env, -1);
    // Raising ends the loop, which must not go on to r->pstNext after the rollback.
    excRaiseError(env, -156, "Forced Rollback");
  }
}

// Second phase: commits or rolls back on every connection. A failure does not stop the loop; the
// failing connection is dropped, so a later rmtConnect logs in afresh.
void rmtTransEnd(envblock* env, int64_t bCommit) {
  if (!hasList(env)) return;
  // Points to the pointer that leads to the current record, so the head and a middle record are
  // unlinked alike. With A, B, C and a failure on B, link is A's pstNext; it is set to C and stays
  // where it is, and the next round handles C.
  RemoteConnect** link = &listOf(env);
  while (RemoteConnect* r = *link) {
    const int64_t rc = bCommit ? EngApiExecCommit(&r->stCA) : EngApiRollbak(&r->stCA);
    if (rc >= 0) {
      link = &r->pstNext;
      continue;
    }
    if (traceOn())
      XTracePrintf(env, bCommit ? "Remote Commit error: %d\n" : "Remote Rollback error: %d\n", static_cast<int>(rc));
    if (bCommit) {
      // The local commit stands; the client must still learn of the remote one.
      char text[96];
      snprintf(text, sizeof text, "Remote Commit error: %d (%s)", static_cast<int>(rc), r->acServer);
      diagAddCond(env, SQLSTATE_WARNING, diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
    }
    *link = r->pstNext;
    drop(env, r);
  }
}

void rmtDisconnect(envblock* env) {
  if (!hasList(env)) return;
  RemoteConnect*& head = listOf(env);
  while (RemoteConnect* r = head) {
    // The head moves on before drop frees the record.
    head = r->pstNext;
    drop(env, r);
  }
}

// Returns for zero and positive results, including 100 for no row; a negative one raises -355 with
// the text taken from the area.
void rmtCheckRet(envblock* env, EngApiCA* ca, int64_t rc) {
  if (rc >= 0) return;
  char text[kErrorText];
  x_dgeterr(ca, rc, text);
  excRaiseState(env, SQLSTATE_REMOTE_FAILED, -355, text);
}

namespace {

// Holds the connection's mutex of a copied area for one call; an area
// without a connection (never filled by rmtConnect) is a fault.
class ConnectionLock {
 public:
  // The constructor waits for the mutex in the list record, not in the area, so two copies of one
  // connection's area cannot be in a call at the same time.
  ConnectionLock(envblock* env, EngApiCA* ca)
      : env_(env), r_(reinterpret_cast<RemoteConnect*>(const_cast<char*>(ca->pszPriority))) {
    XASSERT(r_ != nullptr);
    XSemMutexGet(env_, &r_->mtxConnection, -1);
  }
  ~ConnectionLock() { XSemMutexRelease(env_, &r_->mtxConnection); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  envblock* env_;
  RemoteConnect* r_;
};

// The clock and usage of one traced call; the call line is the caller's.
struct RemoteTrace {
  // Read once per call, so head and done agree even if the trace setting changes while the call
  // runs.
  bool on = XTraced(XTRC_REMOTE);
  alTime start{};
  alRusage usage{};
  template <class... A>
  void head(envblock* env, const char* format, A... args) {
    if (!on) return;
    XTracePrintf(env, format, static_cast<long>(col_dbcnum()), args...);
    // Started after the call line is written, so writing that line is not counted in the call's
    // time.
    alGetTime(&start);
    alGetRusage(&usage);
  }
  // Hands rc through unchanged. The engine call is its argument and so has finished before the
  // clock is read.
  int64_t done(envblock* env, int64_t rc) {
    if (on) al_trace_ret(env, &start, &usage, rc, 1);
    return rc;
  }
};

// Gives the variadic trace call the plain pointer type that %p expects.
const void* area(EngApiCA* ca) { return ca; }

}  // namespace

int64_t rmtEngApiPrepare(envblock* env, EngApiCA* ca, const char* text) {
  ConnectionLock lock(env, ca);
  RemoteTrace t;
  // With PCI_Enabled the statement text, which may contain data values, is left out of the trace.
  t.head(env, "-> %2.2ld %s(%p, \"%s\")\n", "EngApiPrepare", area(ca), PCI_Enabled ? "" : text);
  // The return line is written before the lock is released, so the lines of calls on one
  // connection do not mix.
  return t.done(env, EngApiPrepare(ca, text));
}

int64_t rmtEngApiDescrib(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda) {
  ConnectionLock lock(env, ca);
  RemoteTrace t;
  t.head(env, "-> %2.2ld %s(%p, %ld, %p)\n", "EngApiDescrib", area(ca), static_cast<long>(qd),
         static_cast<const void*>(pstSqlda));
  return t.done(env, EngApiDescrib(ca, qd, pstSqlda));
}

int64_t rmtEngApiExecvar(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda) {
  ConnectionLock lock(env, ca);
  RemoteTrace t;
  t.head(env, "-> %2.2ld %s(%p, %ld, %p)\n", "EngApiExecvar", area(ca), static_cast<long>(qd),
         static_cast<const void*>(pstSqlda));
  return t.done(env, EngApiExecvar(ca, qd, pstSqlda));
}

// Serialised like the other calls but without trace lines.
int64_t rmtEngApiFetch(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda) {
  ConnectionLock lock(env, ca);
  return EngApiFetch(ca, qd, pstSqlda);
}

int64_t rmtEngApiQend(envblock* env, EngApiCA* ca, int32_t qd) {
  ConnectionLock lock(env, ca);
  RemoteTrace t;
  t.head(env, "-> %2.2ld %s(%p, %ld)\n", "EngApiQend", area(ca), static_cast<long>(qd));
  return t.done(env, EngApiQend(ca, qd));
}

int64_t rmtEngApiDCDescribe(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda) {
  // The inner block releases the connection before rmtCheckRet may raise. The same shape serves
  // the three calls below; the wrappers above hand a negative result back to their caller instead.
  int64_t rc = 0;
  {
    ConnectionLock lock(env, ca);
    RemoteTrace t;
    t.head(env, "-> %2.2ld %s(%p, %ld, %p)\n", "EngApiDCDescribe", area(ca), static_cast<long>(qd),
           static_cast<const void*>(pstSqlda));
    rc = t.done(env, EngApiDCDescribe(ca, qd, pstSqlda));
  }
  rmtCheckRet(env, ca, rc);
  return rc;
}

int64_t rmtEngApiDCExec(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda) {
  int64_t rc = 0;
  {
    ConnectionLock lock(env, ca);
    RemoteTrace t;
    t.head(env, "-> %2.2ld %s(%p, %ld, %p)\n", "EngApiDCExec", area(ca), static_cast<long>(qd),
           static_cast<const void*>(pstSqlda));
    rc = t.done(env, EngApiDCExec(ca, qd, pstSqlda));
  }
  rmtCheckRet(env, ca, rc);
  return rc;
}

int64_t rmtEngApiDCValues(envblock* env, EngApiCA* ca, int32_t qd, int64_t domainKey, sqlda* pstSqlda) {
  int64_t rc = 0;
  {
    ConnectionLock lock(env, ca);
    RemoteTrace t;
    t.head(env, "-> %2.2ld %s(%p, %ld, %ld, %p)\n", "EngApiDCValues", area(ca), static_cast<long>(qd),
           static_cast<long>(domainKey), static_cast<const void*>(pstSqlda));
    rc = t.done(env, EngApiDCValues(ca, qd, domainKey, pstSqlda));
  }
  rmtCheckRet(env, ca, rc);
  return rc;
}

int64_t rmtEngApiDCTokens(envblock* env, EngApiCA* ca, int32_t qd, int64_t column, sqlda* pstSqlda) {
  int64_t rc = 0;
  {
    ConnectionLock lock(env, ca);
    RemoteTrace t;
    t.head(env, "-> %2.2ld %s(%p, %ld, %ld, %p)\n", "EngApiDCTokens", area(ca), static_cast<long>(qd),
           static_cast<long>(column), static_cast<const void*>(pstSqlda));
    rc = t.done(env, EngApiDCTokens(ca, qd, column, pstSqlda));
  }
  rmtCheckRet(env, ca, rc);
  return rc;
}

// ---- The other server's link back to a local table ----------------------------------

namespace {

// Asks the other server which of its linked tables refers to ours. Only the catalog's side is
// folded to upper case, so the three values must arrive in upper case to match.
constexpr char kLinkQuery[] =
    "SELECT T.TableId FROM system.remotetabs T, system.connections C WHERE T.ConnectionId = C.ConnectionId AND "
    "UPPER(C.HostName) = :Server AND UPPER(T.RemoteSchema) = :Schema AND UPPER(T.RemoteTable) = :Name";
constexpr char kNamesQuery[] =
    "SELECT S.Name, T.Name FROM system.schemas S, system.tables T WHERE S.SchemaId = T.SchemaId AND T.TableId = "
    ":TableId ";
constexpr int64_t kNoRow = 100;
// One more than the 128 characters that trimName keeps.
constexpr size_t kLinkName = 129;

// A descriptor of n entries on the caller's storage.
struct LinkDa {
  // Room for three entries, the most that da may be asked for. Each call of da rebuilds the same
  // storage, so a descriptor returned earlier is no longer valid.
  alignas(8) char bytes[SQLDASIZE(3)];
  int16_t ind[3]{};
  sqlda* da(int n) {
    auto* d = reinterpret_cast<sqlda*>(bytes);
    memset(bytes, 0, sizeof bytes);
    memcpy(d->sqldaid, "SQLDA   ", 8);
    // Header plus entries: three entries give 48 * 3 + 32 = 176.
    d->sqlabc = 48 * n + 32;
    d->sqln = d->sqld = static_cast<int16_t>(n);
    for (int i = 0; i < n; i++) sqlda_var(d, i)->sqlind = &ind[i];
    return d;
  }
};

void input(sqlda* d, int i, const char* text) {
  sqlvar* v = sqlda_var(d, i);
  v->sqltype = 6;
  v->sqllen = static_cast<int32_t>(strlen(text));
  // The text is not copied; it must stay in place until the statement has been executed.
  v->sqldata = const_cast<char*>(text);
}

// A fetched name cut at 128 characters, blanks on both sides trimmed.
void trimName(char* name) {
  // The buffer must hold at least 129 bytes.
  name[kText] = '\0';
  size_t n = strlen(name);
  while (n > 0 && name[n - 1] == ' ') name[--n] = '\0';
  size_t lead = 0;
  while (name[lead] == ' ') lead++;
  // Moves the terminator along. For two blanks and ORDERS, n is 8 and lead is 2, so 7 bytes move.
  // A name of blanks alone is already empty here.
  if (lead) memmove(name, name + lead, n - lead + 1);
}

const char* nodeText(const int64_t* node, XLONG word) {
  const char* s = opt::linked(node, word);
  return s ? s : "";
}

}  // namespace

// Finds the name under which the other server knows our table, in two queries on the connection:
// the link's table id, then that table's schema and name. Without a match both results stay empty
// and nothing is raised. schema and name must each hold 129 bytes.
void rmtLookupLink(envblock* env, EngApiCA* ca, char* schema, char* name, const char* hostName,
                   const int64_t* pcTable) {
  schema[0] = '\0';
  name[0] = '\0';
  // The statement open on the other server, or -1 when there is nothing for the cleanup to close.
  int64_t qd = -1;
  int64_t failed = 0;  // the first negative result
  char text[kErrorText] = {};
  auto ok = [&](int64_t rc) {
    if (rc >= 0) return true;
    failed = rc;
    // The text is fetched at once, because the cleanup makes another call on the same area.
    x_dgeterr(ca, rc, text);
    text[kErrorText - 1] = '\0';
    return false;
  };
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        int64_t rc = rmtEngApiPrepare(env, ca, kLinkQuery);
        if (!ok(rc)) return;
        qd = rc;
        LinkDa in;
        sqlda* d = in.da(3);
        input(d, 0, hostName);
        input(d, 1, nodeText(pcTable, semTABLE_rpszAuthId));
        input(d, 2, nodeText(pcTable, semTABLE_rpszTableName));
        if (!ok(rmtEngApiExecvar(env, ca, static_cast<int32_t>(qd), d))) return;
        // The remote catalog's TableId is INTEGER.
        int32_t tableId = 0;
        LinkDa out;
        d = out.da(1);
        sqlda_var(d, 0)->sqltype = 2;
        sqlda_var(d, 0)->sqllen = 4;
        sqlda_var(d, 0)->sqldata = reinterpret_cast<char*>(&tableId);
        rc = rmtEngApiFetch(env, ca, static_cast<int32_t>(qd), d);
        // Leaves with the statement still open; the cleanup ends it.
        if (!ok(rc) || rc == kNoRow) return;
        rc = rmtEngApiQend(env, ca, static_cast<int32_t>(qd));
        // Reset before the result is looked at, so a failed end is not tried a second time by the
        // cleanup.
        qd = -1;
        if (!ok(rc)) return;
        rc = rmtEngApiPrepare(env, ca, kNamesQuery);
        if (!ok(rc)) return;
        qd = rc;
        // The first query is finished with its values, so its storage can be reused.
        d = in.da(1);
        sqlda_var(d, 0)->sqltype = 2;
        sqlda_var(d, 0)->sqllen = 4;
        sqlda_var(d, 0)->sqldata = reinterpret_cast<char*>(&tableId);
        if (!ok(rmtEngApiExecvar(env, ca, static_cast<int32_t>(qd), d))) return;
        char got[2][kLinkName + 1] = {};
        d = out.da(2);
        for (int i = 0; i < 2; i++) {
          sqlda_var(d, i)->sqltype = 6;
          sqlda_var(d, i)->sqllen = static_cast<int32_t>(kLinkName);
          sqlda_var(d, i)->sqldata = got[i];
        }
        rc = rmtEngApiFetch(env, ca, static_cast<int32_t>(qd), d);
        if (!ok(rc) || rc == kNoRow) return;
        trimName(got[0]);
        trimName(got[1]);
        // Copied only once both names are complete, so a failed fetch never leaves one of them
        // filled.
        memcpy(schema, got[0], strlen(got[0]) + 1);
        memcpy(name, got[1], strlen(got[1]) + 1);
        rc = rmtEngApiQend(env, ca, static_cast<int32_t>(qd));
        qd = -1;
        ok(rc);
      },
      excNoHandler,
      [&](excStatus_t&) {
        // The result is ignored so that it cannot replace the error that led here.
        if (qd >= 0) rmtEngApiQend(env, ca, static_cast<int32_t>(qd));
        qd = -1;
      });
  // Raised only after the cleanup has ended any open statement.
  if (failed < 0) {
    excRaiseState(env, SQLSTATE_REMOTE_FAILED, -355, text);
  }
}
