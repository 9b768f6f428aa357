// The process's session table, the connection settings of a session and the
// login record handed back to callers.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

// Never reset while the process lives: a number freed finds nothing later.
std::atomic<int32_t> gNextNumber{100};

// The table proper: sessions in the order added. Guarded by gTableLock,
// taken before any session lock.
std::mutex gTableLock;
// Null whenever no session exists: the first add creates the vector and the removal that empties
// it deletes it, so each lookup tests for null before walking.
std::vector<CliSession*>* gTable = nullptr;

// References of cancels: dropped under gReferenceLock so that a free
// waiting on gReleased never misses the last one.
std::mutex gReferenceLock;
std::condition_variable gReleased;

// Blocks until the object's reference count is zero. The caller must first make the object
// unfindable, or a new reference could be taken after the wait ends. Returns at once when the
// count is already zero.
template <typename T>
void waitUnreferenced(T* object) {
  std::unique_lock<std::mutex> held(gReferenceLock);
  gReleased.wait(held, [object] { return object->references.load() == 0; });
}

// The notify touches only globals, because the waiter may free the object as soon as the count
// reaches zero and the lock is released.
template <typename T>
void dropReference(T* object) {
  {
    std::lock_guard<std::mutex> held(gReferenceLock);
    --object->references;
  }
  gReleased.notify_all();
}

// Callback given to the object table when an entry goes away. It waits for cancels that still hold
// the statement before freeing the areas they might read.
int32_t freeStatementEntry(void* object, void*, int32_t) {
  auto* statement = static_cast<CliStatement*>(object);
  waitUnreferenced(statement);
  CliSqldaFree(statement->Output, 1);
  CliSqldaFree(statement->Catalog, 1);
  CliSqldaFree(statement->Parameters, 0);
  delete statement;
  return 0;
}

// Copies at most outSize - 1 bytes and always terminates: "ABCDEF" into a 4-byte buffer becomes
// "ABC". A null input gives an empty string. outSize must be at least 1, since outSize - 1 would
// otherwise wrap around.
void clisessiontabCopyText(char* out, size_t outSize, const char* in) {
  size_t n = in ? strnlen(in, outSize - 1) : 0;
  if (n) std::memcpy(out, in, n);
  out[n] = 0;
}

// Changes only the bytes a to z, independent of locale, so the bytes of multibyte UTF-8 characters
// stay intact.
void upperAscii(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// "SALES" gives "CONNECTION SALES". An empty connection gives an empty section, which the settings
// readers below take as "no configuration to consult".
void clisessiontabSectionOf(char* section, size_t size, const char* connection) {
  if (connection[0]) {
    std::snprintf(section, size, "CONNECTION %s", connection);
  } else {
    section[0] = 0;
  }
}

}  // namespace

void CliSessionMessageSet(engapica* ca, const char* message) {
  if (ca) clisessiontabCopyText(ca->szError, sizeof ca->szError, CliMessageTranslate(message));
}

// On failure *out stays null and everything acquired so far is given back. On success the session
// is already in the table and can be found by its number.
int32_t CliSessionCreate(CliSession** out) {
  *out = nullptr;
  auto* session = static_cast<CliSession*>(CliMemAlloc(static_cast<int32_t>(sizeof(CliSession))));
  if (!session) return -10001;
  // No constructor runs here, so all-zero bytes are the starting state. A field that needs another
  // start value must be set below, as the socket is, because 0 is a valid descriptor.
  std::memset(static_cast<void*>(session), 0, sizeof *session);
  session->Connection.Socket = -1;
  session->statements = CliObjectTableCreate(100);
  CliMutexCreate(&session->lock);
  if (!session->lock.valid || !session->statements) {
    if (session->lock.valid) CliMutexDestroy(&session->lock);
    CliObjectTableDestroy(session->statements, nullptr, nullptr);
    CliMemFree(session);
    return -10001;
  }
  {
    std::lock_guard<std::mutex> held(gTableLock);
    try {
      if (!gTable) gTable = new std::vector<CliSession*>;
      gTable->push_back(session);
    } catch (const std::bad_alloc&) {
      // Keeps the rule that an existing vector is never empty: if creating it worked but the first
      // push failed, it is removed again.
      if (gTable && gTable->empty()) {
        delete gTable;
        gTable = nullptr;
      }
      CliMutexDestroy(&session->lock);
      CliObjectTableDestroy(session->statements, nullptr, nullptr);
      CliMemFree(session);
      return -10001;
    }
    // Assigned under the same lock as the push, so a lookup by number cannot meet the session
    // while its number is still 0. A failed push uses up no number.
    session->Number = gNextNumber.fetch_add(1);
  }
  *out = session;
  return 0;
}

// The caller must not hold the session's lock, which is destroyed here. The session leaves the
// table first, then references drain, then its statements go, and only after them the connection.
void CliSessionFree(CliSession* session) {
  if (!session) return;
  {
    std::lock_guard<std::mutex> held(gTableLock);
    if (gTable) {
      auto it = std::find(gTable->begin(), gTable->end(), session);
      if (it != gTable->end()) gTable->erase(it);
      if (gTable->empty()) {
        delete gTable;
        gTable = nullptr;
      }
    }
  }
  // Out of the table no cancel can find it; one that did must finish first.
  waitUnreferenced(session);
  CliObjectTableDestroy(session->statements, freeStatementEntry, nullptr);
  CliSessionDropConnection(session);
  CliSessionFreePacket(session);
  CliDatabaseListFree(&session->databases);
  CliSqldaFree(session->LoadArea, 0);
  CliMutexDestroy(&session->lock);
  // The password copies must not outlive the session in freed memory.
  explicit_bzero(session, sizeof *session);
  CliMemFree(session);
}

namespace {

// Library shutdown logs out every connected session that no other login
// shares; the test reset only frees.
void freeAll(bool logout) {
  // Works on a copy because CliSessionFree takes gTableLock itself, and locking a std::mutex twice
  // on one thread would deadlock.
  std::vector<CliSession*> all;
  {
    std::lock_guard<std::mutex> held(gTableLock);
    if (gTable) all = *gTable;
  }
  for (CliSession* session : all) {
    if (logout && session->Connection.Socket >= 0) {
      engapica own{};
      CliMutexLock(&session->lock);
      // Whatever count the session had is overwritten before the logout. Errors land in the local
      // record and are discarded, so one failed logout does not keep the remaining sessions from
      // being freed.
      session->ShareCount = 1;
      CliSessionLogout(&own, session);
      CliMutexUnlock(&session->lock);
    }
    CliSessionFree(session);
  }
}

}  // namespace

void CliSessionFreeAll() { freeAll(true); }

// Raises the count under the lock that CliSessionFree needs for the erase, so a free either waits
// for this reference or has already hidden the session. The session's own lock is not taken, so a
// running request does not block the caller. Each non-null result needs one CliSessionRelease.
CliSession* CliSessionAcquire(int32_t number) {
  std::lock_guard<std::mutex> held(gTableLock);
  if (!gTable) return nullptr;
  for (CliSession* session : *gTable) {
    if (session->Number != number) continue;
    ++session->references;
    return session;
  }
  return nullptr;
}

void CliSessionRelease(CliSession* session) {
  if (session) dropReference(session);
}

int32_t CliStatementCreate(CliSession* session, CliStatement** out) {
  *out = nullptr;
  auto* statement = new (std::nothrow) CliStatement;
  if (!statement) return -10001;
  // The number is set under the table's lock so a finder never sees it unset.
  CliObjectTableLock(session->statements);
  int32_t number = CliObjectTableAdd(session->statements, statement);
  if (number >= 0) statement->Number = number;
  CliObjectTableUnlock(session->statements);
  // A negative number means the table did not take the statement, so it is still owned here and
  // deleted.
  if (number < 0) {
    delete statement;
    return -10001;
  }
  *out = statement;
  return 0;
}

// Closes while the statement is still in the table under its number, then removes it. The pointer
// is dead afterwards, and the call may block until a cancel releases its reference.
void CliStatementFree(CliSession* session, CliStatement* statement) {
  if (!statement) return;
  CliStatementClose(session, statement);
  CliObjectTableRemove(session->statements, statement->Number, freeStatementEntry, nullptr);
}

CliStatement* CliStatementFind(CliSession* session, int32_t number) {
  return static_cast<CliStatement*>(CliObjectTableFind(session->statements, number));
}

// Counts statements with a query id of 0 or more. The walk's position is kept in the table rather
// than by the caller, so the lock is held for the whole loop.
int32_t CliStatementCount(CliSession* session) {
  int32_t count = 0;
  CliObjectTableLock(session->statements);
  while (auto* statement = static_cast<CliStatement*>(CliObjectTableNext(session->statements)))
    if (statement->QueryID >= 0) ++count;
  CliObjectTableUnlock(session->statements);
  return count;
}

// Narrower than CliStatementCount: a statement also needs an output or catalog area and a
// RowsFetched other than -1. One with QueryID 3 but neither area is counted there and not here.
int32_t CliStatementOpenCursors(CliSession* session) {
  int32_t count = 0;
  CliObjectTableLock(session->statements);
  while (auto* statement = static_cast<CliStatement*>(CliObjectTableNext(session->statements)))
    if (statement->QueryID >= 0 && (statement->Output || statement->Catalog) && statement->RowsFetched != -1)
      ++count;
  CliObjectTableUnlock(session->statements);
  return count;
}

// With free set, all statements are closed and deleted, even those without a query. Otherwise only
// those with a query id are closed, and they stay in the table. The collected pointers carry no
// reference, so nothing else may free this session's statements until the loop ends.
void CliStatementCloseAll(CliSession* session, int32_t free) {
  // Collected first: closing sends requests, which never run under the table's lock.
  std::vector<CliStatement*> all;
  CliObjectTableLock(session->statements);
  while (auto* statement = static_cast<CliStatement*>(CliObjectTableNext(session->statements)))
    all.push_back(statement);
  CliObjectTableUnlock(session->statements);
  for (CliStatement* statement : all) {
    if (free) {
      CliStatementFree(session, statement);
    } else if (statement->QueryID >= 0) {
      CliStatementClose(session, statement);
    }
  }
}

// Finding and counting happen under one hold of the table lock, so a removal cannot slip in
// between. CliStatementFind gives no such hold on its result.
CliStatement* CliStatementAcquire(CliSession* session, int32_t number) {
  CliObjectTableLock(session->statements);
  auto* statement = static_cast<CliStatement*>(CliObjectTableFind(session->statements, number));
  if (statement) ++statement->references;
  CliObjectTableUnlock(session->statements);
  return statement;
}

void CliStatementRelease(CliStatement* statement) {
  if (statement) dropReference(statement);
}

void CliSessionTableResetForTests() {
  freeAll(false);
  // Rewound only after the table is emptied, so the next session is number 100 again without
  // clashing with a live one.
  gNextNumber = 100;
}

// Takes no reference, so the pointer is good only as long as nobody frees the session. Use
// CliSessionAcquire where that is not assured.
CliSession* CliSessionFind(int32_t number) {
  std::lock_guard<std::mutex> held(gTableLock);
  if (!gTable) return nullptr;
  for (CliSession* session : *gTable)
    if (session->Number == number) return session;
  return nullptr;
}

// The table lock is already released when this waits for the session lock, so a long request in
// one session does not stall lookups of others. Returns null, with nothing locked, for an unknown
// number.
CliSession* CliSessionLock(int32_t number) {
  CliSession* session = CliSessionFind(number);
  if (session) CliMutexLock(&session->lock);
  return session;
}

void CliSessionUnlock(CliSession* session) {
  if (session) CliMutexUnlock(&session->lock);
}

// Returns the first session, in the order added, with the same login. Connection, catalog and user
// ignore case, so "sales" matches "SALES", but the password must match exactly. Host and port are
// not compared.
CliSession* CliSessionFindFunnel(const NETINFO* netinfo) {
  if (!netinfo) return nullptr;
  std::lock_guard<std::mutex> held(gTableLock);
  if (!gTable) return nullptr;
  for (CliSession* session : *gTable) {
    if (strcasecmp(session->szConnection, netinfo->szConnection) == 0 &&
        strcasecmp(session->szCatalog, netinfo->szCatalog) == 0 &&
        strcasecmp(session->szUID, netinfo->szUID) == 0 && std::strcmp(session->szPWD, netinfo->szPWD) == 0)
      return session;
  }
  return nullptr;
}

// Closes the connection of at most one idle session with the same login and returns 1, or 0 if
// none qualified. The session itself stays in the table, marked as recycled.
int32_t CliSessionRecycleIdle(const CliSession* self, const NETINFO* n) {
  std::lock_guard<std::mutex> held(gTableLock);
  if (!gTable) return 0;
  for (CliSession* session : *gTable) {
    // A session whose lock is held runs a request: never waited for here.
    if (session == self || !CliMutexTryLock(&session->lock)) continue;
    bool idle = !session->bUncommitted && !session->bRecycled && !session->bCommitFailed &&
                session->ShareCount == 1 && session->Connection.Socket >= 0 &&
                strcasecmp(session->szConnection, n->szConnection) == 0 &&
                strcasecmp(session->szCatalog, n->szCatalog) == 0 && strcasecmp(session->szUID, n->szUID) == 0 &&
                std::strcmp(session->szPWD, n->szPWD) == 0;
    // A postponed commit must reach the server before its connection is dropped. If it fails, this
    // session keeps its connection and the search moves on to the next.
    if (idle && session->DeferredCommand == EngApiCommitCmd) {
      // No fail-over inside: it would look the table up under its own lock.
      session->bFailOverGuard = 1;
      engapica own{};
      if (CliSessionEndTransaction(&own, session, EngApiCommitCmd) < 0) idle = false;
      session->bFailOverGuard = 0;
    }
    if (idle) {
      CliSessionDropConnection(session);
      session->bRecycled = 1;
      session->DeferredCommand = 0;
    }
    CliMutexUnlock(&session->lock);
    if (idle) return 1;
  }
  return 0;
}

// Returns 0 for a code of 0 or more and -10101 for any negative one, so the specific code survives
// only in the message text.
int32_t CliConnectError(engapica* ca, int32_t code, const char* section, const char* key) {
  if (code >= 0) return 0;
  char text[512];
  char sqlstate[6];
  // Picks the name put into the message: -104 and -106 name the key, such as "PORT", -103 names
  // the section, and other codes name nothing.
  const char* name = (code == -104 || code == -106) ? key : code == -103 ? section : nullptr;
  CliErrorText(text, sqlstate, code, 0xFFFFFFFFu, name);
  if (ca) {
    clisessiontabCopyText(ca->szError, sizeof ca->szError, text);
    if (sqlstate[0] == '0' || sqlstate[1] == '8') {
      clisessiontabCopyText(ca->szSQLState, sizeof ca->szSQLState, sqlstate);
    } else {
      ca->szSQLState[0] = 0;
    }
  }
  return -10101;
}

// Values from the caller win, and the configuration section only fills gaps. Without a connection
// name nothing is looked up, so host and port stay as given, even when empty or 0.
int32_t CliSessionConnectSettings(engapica* ca, CliSession* session, const NETINFO* netinfo) {
  clisessiontabCopyText(session->szConnection, sizeof session->szConnection, netinfo->szConnection);
  clisessiontabCopyText(session->szCatalog, sizeof session->szCatalog, netinfo->szCatalog);
  clisessiontabCopyText(session->szUID, sizeof session->szUID, netinfo->szUID);
  clisessiontabCopyText(session->szPWD, sizeof session->szPWD, netinfo->szPWD);
  clisessiontabCopyText(session->szHost, sizeof session->szHost, netinfo->szHost);
  session->Port = netinfo->Port;
  session->Timezone = netinfo->Timezone;
  session->LoadFlags = netinfo->LoadFlags;
  session->bSSL = netinfo->bSSL > 0;
  session->bUTF8Wanted = netinfo->bUTF8 == 1;
  upperAscii(session->szConnection);
  char section[160];
  clisessiontabSectionOf(section, sizeof section, session->szConnection);
  CliSessionReplyLimitRead(session);

  if (section[0] && !session->szHost[0]) {
    char value[kCliIniArgSize];
    int32_t rc = CliConfigGetString(value, section, "HOST");
    // Host is mandatory once a section is named: a lookup that yields 0 is reported as -104, while
    // a negative result keeps its own code.
    if (rc <= 0) return CliConnectError(ca, rc < 0 ? rc : -104, section, "HOST");
    clisessiontabCopyText(session->szHost, sizeof session->szHost, value);
  }
  if (section[0] && session->Port == 0) {
    int32_t port = 0;
    int32_t rc = CliConfigGetInt(&port, section, "PORT");
    if (rc <= 0) return CliConnectError(ca, rc < 0 ? rc : -104, section, "PORT");
    session->Port = port;
  }
  // Cleared first so that a session connecting again does not keep an earlier name. The key is
  // optional, and a failed lookup is no error.
  session->szRemoteName[0] = 0;
  if (section[0]) {
    char value[kCliIniArgSize];
    if (CliConfigGetString(value, section, "REMOTENAME") > 0) {
      clisessiontabCopyText(session->szRemoteName, sizeof session->szRemoteName, value);
      upperAscii(session->szRemoteName);
    }
  }
  // The section can switch SSL on but not off, since it is read only when the caller did not ask
  // for it. Codes -104 to -102 count as "not set" and pass, while any other negative code, such as
  // -106, ends the connect.
  if (section[0] && !session->bSSL) {
    int32_t ssl = 0;
    int32_t rc = CliConfigGetInt(&ssl, section, "SSL");
    if (rc < 0 && (rc < -104 || rc > -102)) return CliConnectError(ca, rc, section, "SSL");
    if (rc > 0 && ssl > 0) session->bSSL = 1;
  }
  if (section[0]) {
    // A server may ask for client files only while this is on.
    int32_t allow = 1;
    // Only an explicit 0 turns file sending off. A missing or unreadable key leaves it on.
    if (CliConfigGetInt(&allow, section, "FILESEND") > 0 && allow == 0) session->bNoFileSend = 1;
  }
  return 0;
}

// A null session is no error: the caller gets an all-zero record and 0.
int32_t CliSessionNetinfoGet(engapica* ca, const CliSession* session, NETINFO* netinfo) {
  if (!netinfo) {
    CliSessionMessageSet(ca, "Missing NETINFO buffer");
    return -10000;
  }
  std::memset(netinfo, 0, sizeof *netinfo);
  if (!session) return 0;
  clisessiontabCopyText(netinfo->szConnection, sizeof netinfo->szConnection, session->szConnection);
  clisessiontabCopyText(netinfo->szCatalog, sizeof netinfo->szCatalog, session->szCatalog);
  clisessiontabCopyText(netinfo->szUID, sizeof netinfo->szUID, session->szUID);
  // The driver logs in again with this record, so the password comes back.
  clisessiontabCopyText(netinfo->szPWD, sizeof netinfo->szPWD, session->szPWD);
  clisessiontabCopyText(netinfo->szHost, sizeof netinfo->szHost, session->szHost);
  clisessiontabCopyText(netinfo->szServer, sizeof netinfo->szServer, session->szServerName);
  clisessiontabCopyText(netinfo->szDatePicture, sizeof netinfo->szDatePicture, session->szDatePicture);
  clisessiontabCopyText(netinfo->szTimePicture, sizeof netinfo->szTimePicture, session->szTimePicture);
  clisessiontabCopyText(netinfo->szDecimalPicture, sizeof netinfo->szDecimalPicture, session->szDecimalPicture);
  netinfo->Port = session->Port;
  netinfo->Timezone = session->Timezone;
  netinfo->ServerType = session->ServerType;
  std::memcpy(netinfo->ServerVersion, session->ServerVersion, sizeof netinfo->ServerVersion);
  netinfo->bManyLoads = session->bManyLoads;
  netinfo->bQELTimestamp = session->bQELTimestamp;
  // Reports whether the current connection has a TLS object, not whether SSL was requested in the
  // settings.
  netinfo->bSSL = session->Connection.tls != nullptr;
  netinfo->bUTF8 = session->bUTF8;
  netinfo->stDatePicture = session->stDatePicture;
  netinfo->stTimePicture = session->stTimePicture;
  netinfo->stDecimalPicture = session->stDecimalPicture;
  return 0;
}

// Missing, unparsable, negative or too large values give 524288, while an explicit 0 selects
// 32768000. Parsing into 64 bits lets the range check run before narrowing: "3000000000" falls
// back to the default instead of wrapping to a negative size.
int32_t CliSessionFetchBufferSize(const char* section) {
  char text[kCliIniArgSize];
  int64_t value = -1;
  if (!section[0] || CliConfigGetString(text, section, "FETCHBUFFER") <= 0 || !CliParseInt64(&value, text) ||
      value < 0 || value > 2147483647)
    return 524288;
  return value == 0 ? 32768000 : static_cast<int32_t>(value);
}

// A login timeout of 1 or more overrides CONNECTTIMEOUT. Missing, failed and negative settings all
// read as 0.
CliConnectPlan CliSessionConnectPlan(const char* section, int32_t loginTimeout) {
  auto read = [section](const char* key) {
    int32_t value = 0;
    if (!section[0] || CliConfigGetInt(&value, section, key) <= 0 || value < 0) return 0;
    return value;
  };
  CliConnectPlan plan{loginTimeout >= 1 ? loginTimeout : read("CONNECTTIMEOUT"), read("CONNECTRETRY"),
                      read("CONNECTDELAY")};
  // Retries count only with a delay, and then the timeout is at least 1. Timeout 0, 3 retries and
  // delay 5 become timeout 1 with 3 retries; with delay 0 the timeout stays 0 and the retries drop
  // to 0.
  if (plan.timeout == 0 && plan.delay > 0 && plan.retries >= 1) plan.timeout = 1;
  if (plan.delay == 0) plan.retries = 0;
  return plan;
}
