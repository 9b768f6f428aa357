// Logout and the transaction requests a session sends on its own behalf:
// COMMIT and ROLLBACK, the schema and the transaction time-out.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "client/library/session/clisession.h"

namespace {

int32_t simple(engapica* ca, CliSession* session, int32_t command, uint32_t integer1 = 0) {
  CliQueryValues q{};
  q.Command = static_cast<uint32_t>(command);
  q.Integer1 = integer1;
  return CliRequest(ca, session, nullptr, &q);
}

int32_t statement(CliSession* session, char* text) {
  engapica own{};
  CliQueryValues q{};
  q.Command = EngApiCommandCmd;
  q.szString1 = text;
  return CliRequest(&own, session, nullptr, &q);
}

bool plainIdentifierByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@' || c >= 0x80;
}

// The name goes into a statement text: only a plain identifier or one
// whole double-quoted identifier (inner quotes doubled) may pass, so that
// a name can never add SQL of its own.
bool safeSchemaName(const char* name) {
  size_t n = std::strlen(name);
  if (name[0] == '"') {
    if (n < 3 || name[n - 1] != '"') return false;
    for (size_t i = 1; i + 1 < n; ++i) {
      if (name[i] != '"') continue;
      if (i + 2 >= n || name[i + 1] != '"') return false;
      ++i;
    }
    return true;
  }
  for (size_t i = 0; i < n; ++i)
    if (!plainIdentifierByte(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

int32_t CliSessionLogout(engapica* ca, CliSession* session) {
  if (session->ShareCount > 1) return 0;
  int32_t result = simple(ca, session, EngApiLogoutCmd);
  if (result != -10002) return result;
  simple(ca, session, EngApiCloseCmd);
  return simple(ca, session, EngApiQutrcptCmd, session->ServerReceipt);
}

void CliSessionResetTransaction(CliSession* session) {
  session->bUncommitted = 0;
  session->bLoadActive = 0;
  session->bLoad3Active = 0;
  session->DeferredCommand = 0;
  session->bDeferredTakenOver = 0;
  CliSqldaFree(session->LoadArea, 0);
  session->LoadArea = nullptr;
  bool keepsOptions = (session->ServerType == 1 || session->ServerType == 2) && session->ServerVersion[0] >= 4;
  if (!keepsOptions) {
    session->ReadOnly = 0;
    session->Isolation = 0;
    session->Duration = 0;
  }
}

int32_t CliSessionEndTransaction(engapica* ca, CliSession* session, int32_t command) {
  if ((command != EngApiCommitCmd && command != EngApiRollbakCmd) || session->bLoadActive ||
      session->bLoad3Active) {
    CliSessionMessageSet(ca, "Internal error (invalid function)");
    return -10000;
  }
  if (CliStatementOpenCursors(session) > 0) {
    CliSessionMessageSet(ca, "Invalid transaction sequence: queries are opened");
    return -10000;
  }
  // The caller's own message stays; only a failure's text reaches it.
  engapica own{};
  int32_t result = simple(&own, session, command);
  CliSessionResetTransaction(session);
  if (result < 0) {
    CliErrorSet(&own, session, result);
    if (ca) {
      std::snprintf(ca->szError, sizeof ca->szError, "%s", own.szError);
      std::snprintf(ca->szSQLState, sizeof ca->szSQLState, "%s", own.szSQLState);
    }
    // The work may be gone: no later login may take this session over.
    if (command == EngApiCommitCmd) session->bCommitFailed = 1;
  }
  return result;
}

int32_t CliSessionSetSchema(CliSession* session, const char* name) {
  if (!name || !name[0]) return 1;
  if (!safeSchemaName(name)) return 0;
  char text[160];
  std::snprintf(text, sizeof text, "SET SCHEMA %s", name);
  int32_t result = statement(session, text);
  explicit_bzero(text, sizeof text);
  return result >= 0 ? 1 : 0;
}

int32_t CliSessionSetTxTimeout(CliSession* session, int32_t seconds) {
  if (seconds == 0) return 0;
  // A negative value (-1 is how replies report "none") goes as 0 but stays
  // as given: stored as 0 it would differ from the caller's area and be
  // sent again before the next statement.
  char text[64];
  std::snprintf(text, sizeof text, "SET TRANSACTION TIMEOUT %ld", static_cast<long>(std::max(seconds, 0)));
  int32_t result = statement(session, text);
  session->Duration = result >= 0 ? seconds : 0;
  return result;
}

void CliDatabaseListFree(CliDatabaseName** list) {
  while (*list) {
    CliDatabaseName* next = (*list)->next;
    delete *list;
    *list = next;
  }
}

int32_t CliSessionOnDemandList(engapica* ca, CliSession* session, CliDatabaseName** list, int32_t* count) {
  (void)ca;
  if (!list) {
    list = &session->databases;
    count = &session->databaseCount;
  }
  constexpr uint32_t kListBuffer = 1048576;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kListBuffer]);
  if (!buffer) return 0;
  CliQueryValues q{};
  q.Command = SkarApiOddbCmd;
  q.Data1 = buffer.get();
  q.cbData1 = kListBuffer;
  engapica own{};
  if (CliRequest(&own, session, nullptr, &q) < 0 || q.cbData1 == 0) return 0;
  CliDatabaseListFree(list);
  if (count) *count = 0;
  const char* at = buffer.get();
  const char* end = at + std::min(q.cbData1, kListBuffer);
  const char* first = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
  if (!first) return 0;
  at = first + 1;
  while (at < end) {
    const char* stop = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    if (!stop || stop == at) break;
    auto* entry = new (std::nothrow) CliDatabaseName;
    if (!entry) break;
    std::snprintf(entry->name, sizeof entry->name, "%.*s", static_cast<int>(std::min<ptrdiff_t>(stop - at, 128)), at);
    CliDatabaseName** place = list;
    while (*place && strcasecmp((*place)->name, entry->name) < 0) place = &(*place)->next;
    if (*place && strcasecmp((*place)->name, entry->name) == 0) {
      delete entry;
    } else {
      entry->next = *place;
      *place = entry;
      if (count) ++*count;
    }
    at = stop + 1;
  }
  if (list == &session->databases) session->bOnDemandList = 1;
  return 0;
}
