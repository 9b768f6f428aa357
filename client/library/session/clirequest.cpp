// The request round trip: pack, send, read the reply's packets, unpack, map
// the server's codes; the busy retry around it and the reaction to a
// connection that broke during a request.
#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/library/results/clistream.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

constexpr int32_t kReplyLimitDefault = 256 * 1024 * 1024;

void banner(const char* word, const char* name, int32_t number) {
  CliTraceFile* trace = CliCommTrace();
  if (!CliTraceIsOnAt(trace, 1)) return;
  const char* stars = word[0] == 'E' ? "********************************************"
                                     : "*******************************************";
  char text[256];
  std::snprintf(text, sizeof text, "%s\n* %s %-25.25s %5ld *\n%s\n\n", stars, word, name,
                static_cast<long>(number), stars);
  CliTraceWriteLocked(trace, 1, text);
}

// Room for `size` bytes; the old content is not kept.
// The packed request: the packet's own bytes and, in their places, the runs
// of the caller's bytes it refers to. Password blocks and statement texts do
// not stay in the buffer; the runs' room was never written.
int32_t sendPacked(CliSession* session, int32_t packed) {
  int32_t sent = 1, at = 0;
  auto part = [&](const uint8_t* bytes, int32_t length, bool more) {
    if (sent && length > 0) sent = CliSockSendPart(&session->Connection, bytes, length, more);
  };
  for (int32_t i = 0; i < session->sendSpanCount; ++i) {
    const CliSession::SendSpan& s = session->sendSpans[i];
    part(session->packet + at, s.position - at, true);
    explicit_bzero(session->packet + at, static_cast<size_t>(s.position - at));
    at = s.position + s.length;
    part(s.bytes, s.length, at < packed);
  }
  part(session->packet + at, packed - at, false);
  explicit_bzero(session->packet + at, static_cast<size_t>(packed - at));
  session->sendSpanCount = 0;
  return sent;
}

bool ensureBuffer(CliSession* session, int32_t size) {
  if (session->packet && session->packetSize >= size) return true;
  int32_t room = static_cast<int32_t>((static_cast<int64_t>(size) + 15) & ~int64_t{7});
  if (session->packetAllocation) explicit_bzero(session->packetAllocation, static_cast<size_t>(session->packetSize));
  CliSessionFreePacket(session);
  session->packetAllocation = CliMemAlloc(room + 8);
  if (!session->packetAllocation) {
    CliTraceWriteLocked(CliCommTrace(), 1, "[DIAG] Memory error.\n\n");
    return false;
  }
  auto start = reinterpret_cast<uintptr_t>(session->packetAllocation);
  session->packet = reinterpret_cast<uint8_t*>((start + 7) & ~uintptr_t{7});
  session->packetSize = room;
  return true;
}

void setError(CliQueryValues* q, const char* text) {
  std::snprintf(q->szError, sizeof q->szError, "%s", CliMessageTranslate(text));
}

// The server's refusal of a login, as the client reports it. A refused user
// or password keeps the code of every refusal but carries the standard
// state of an invalid authorization, which applications look for.
int32_t mapLogin(CliQueryValues* q, char* sqlstate, int32_t code) {
  switch (code) {
    case -10510:
    case -10511:
      return code;
    case -104:
      return -10105;
    case -101:
    case -95:
      q->szError[0] = 0;
      return -10510;
    case -98:
      return -10111;
    case -96:
      setError(q, "Verify user name and password");
      std::snprintf(sqlstate, 6, "28000");
      return -10104;
    case -93:
      if (!q->szError[0]) setError(q, "Verify user name and password");
      std::snprintf(sqlstate, 6, "28000");
      return -10104;
    case -92:
      return -10106;
    case -90:
      setError(q, "Maximum number of sessions reached");
      return -10104;
    case -65:
      return -10109;
    case -54:
      return -10110;
    case -18:
      return -10108;
    default: {
      if (!q->szError[0]) {
        setError(q, "Server is busy");
      } else if (char* locked = std::strstr(q->szError, "Database is locked by")) {
        if (char* colon = std::strchr(locked, ':')) *colon = 0;
      }
      return -10104;
    }
  }
}

int32_t mapOther(CliQueryValues* q, char* sqlstate, int32_t code) {
  switch (code) {
    case -268:
      std::snprintf(sqlstate, 6, "Q0200");
      if (!q->szError[0]) {
        setError(q, "Shutdown already in progress");
        return -10000;
      }
      return -268;
    case -245:
      return -10512;
    case -101:
      return -10002;
    case -95:
      sqlstate[0] = 0;
      return -95;
    case -50:
    case -10:
      if (!q->szError[0]) setError(q, "Server error: Memory allocation");
      std::snprintf(sqlstate, 6, "Q0301");
      return -10000;
    case -22:
      if (!q->szError[0]) setError(q, "Server error: Maximum number of queries already allocated for user");
      std::snprintf(sqlstate, 6, "Q0302");
      return -10000;
    default:
      return code;
  }
}

}  // namespace

void CliSessionReplyLimitRead(CliSession* session) {
  session->MaxReply = 0;
  const char* name = session->szPrimaryConnection[0] ? session->szPrimaryConnection : session->szConnection;
  if (!name[0]) return;
  char section[160];
  std::snprintf(section, sizeof section, "CONNECTION %s", name);
  int32_t value = 0;
  if (CliConfigGetInt(&value, section, "MAXREPLY") > 0 && value > 0) session->MaxReply = value;
}

int32_t CliSessionReplyLimit(const CliSession* session) {
  int32_t limit = session->MaxReply > 0 ? session->MaxReply : kReplyLimitDefault;
  int64_t floor = static_cast<int64_t>(session->FetchBufferSize) + 1048576;
  return limit < floor ? static_cast<int32_t>(std::min<int64_t>(floor, 0x7FFFFFFF)) : limit;
}

namespace {

// readPacket's answer when the connection broke: the fail-over's result
// (which may be a repeated request's) ends the request.
constexpr int32_t kFailedOver = INT32_MIN;

// Reads one whole packet into the buffer: its length, or a code.
int32_t readPacket(engapica* ca, CliSession* session, const CliStatement* statement, CliQueryValues* q,
                   int32_t* failOverResult) {
  uint8_t header[ENGAPI_HEADER_SIZE];
  if (session->bStreamHeader) {
    // A streamed fetch's reader already took this header.
    std::memcpy(header, session->streamHeader, ENGAPI_HEADER_SIZE);
    session->bStreamHeader = 0;
  } else if (!CliSockRecv(&session->Connection, header, ENGAPI_HEADER_SIZE)) {
    CliSessionDropConnection(session);
    *failOverResult = CliSessionFailOver(ca, session, statement, q);
    return kFailedOver;
  }
  // The announced length decides before anything is allocated for it.
  uint32_t body = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t byte = header[session->bBigEndian ? 2 + i : 5 - i];
    body = (body << 8) | byte;
  }
  int32_t total = CliUnpackHeader(session, header);
  bool ended = session->ReplyVersion > 2 && session->ReplyFlags == 1;
  if (!ended && body > static_cast<uint32_t>(CliSessionReplyLimit(session) - ENGAPI_HEADER_SIZE)) {
    CliSessionDropConnection(session);
    return -10512;
  }
  if (total == 0) {
    CliSessionDropConnection(session);
    return -10107;
  }
  if (total < ENGAPI_HEADER_SIZE) {
    CliSessionDropConnection(session);
    return -10512;
  }
  CliTraceFile* trace = CliCommTrace();
  if (CliTraceIsOnAt(trace, 2)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "----------------------\n- Receiving PacketHeader (%ld)\n- \tpktsize = %ld\n"
                  "----------------------\n\n",
                  static_cast<long>(session->Number), static_cast<long>(total - ENGAPI_HEADER_SIZE));
    CliTraceWriteLocked(trace, 2, text);
  }
  if (!ensureBuffer(session, total)) {
    CliSessionDropConnection(session);
    return -10001;
  }
  std::memcpy(session->packet, header, ENGAPI_HEADER_SIZE);
  if (total > ENGAPI_HEADER_SIZE &&
      !CliSockRecv(&session->Connection, session->packet + ENGAPI_HEADER_SIZE, total - ENGAPI_HEADER_SIZE)) {
    CliSessionDropConnection(session);
    *failOverResult = CliSessionFailOver(ca, session, statement, q);
    return kFailedOver;
  }
  return total;
}

}  // namespace

namespace {

bool repeatable(int32_t command) {
  switch (command) {
    case EngApiCommandCmd:
    case EngApiPrepareCmd:
    case EngApiExecvarCmd:
    case EngApiDCDescribeCmd:
    case EngApiDescribCmd:
    case EngApiDescvarCmd:
    case EngApiStatusCmd:
    case EngApiRdbaFunctionCmd:
    case EngApiQelPrepareFetchCmd:
    case EngApiPrepvarCmd:
    case EngApiSyntaxCmd:
    case EngApiCatalogCmd:
      return true;
    default:
      return false;
  }
}

// 0 none, 1 "session", 2 "queryexecution".
int32_t failOverMode(const CliSession* session) {
  const char* name = session->szPrimaryConnection[0] ? session->szPrimaryConnection : session->szConnection;
  if (!name[0]) return 0;
  char section[160];
  std::snprintf(section, sizeof section, "CONNECTION %s", name);
  char value[kCliIniArgSize];
  if (CliConfigGetString(value, section, "SessionFailOverMode") <= 1) return 0;
  if (strcasecmp(value, "session") == 0) return 1;
  if (strcasecmp(value, "queryexecution") == 0) return 2;
  return 0;
}

// The session's server queries went with the old connection: a statement
// that keeps its text is prepared again on the new one.
void reprepareStatements(CliSession* session) {
  CliObjectTableLock(session->statements);
  std::vector<CliStatement*> statements;
  while (auto* statement = static_cast<CliStatement*>(CliObjectTableNext(session->statements))) {
    statement->QueryID = -1;
    statement->bReplyOutstanding = 0;  // its reply went with the old connection
    if (!statement->text.empty() && statement->PrepareCommand) statements.push_back(statement);
  }
  // The walk is done before any request: a request may walk the table itself.
  for (CliStatement* statement : statements) {
    CliQueryValues q{};
    q.Command = static_cast<uint32_t>(statement->PrepareCommand);
    q.szString1 = statement->text.data();
    engapica own{};
    if (CliRequestSend(&own, session, statement, &q) >= 0) {
      statement->RowsFetched = 0;
      statement->CurrentRow = 0;
      statement->RowsInBuffer = 0;
    }
  }
  CliObjectTableUnlock(session->statements);
}

int32_t failOver(engapica* ca, CliSession* session, const CliStatement* statement, CliQueryValues* request) {
  int32_t command = static_cast<int32_t>(request->Command);
  if (command == EngApiQutrcptCmd || command == EngApiLogoutCmd) return 0;
  int32_t mode = failOverMode(session);
  if (mode != 0) {
    engapica own{};
    CliLoginFailOver(&own, 0, nullptr, nullptr, session);
  }
  if (session->Connection.Socket < 0) {
    // The transaction went with the old connection: never report it done.
    if (command != EngApiCommitCmd) return -10511;
    if (ca) std::snprintf(ca->szSQLState, sizeof ca->szSQLState, "08007");
    return -10513;
  }
  if (mode == 2 && !session->bUncommitted) {
    reprepareStatements(session);
    if (repeatable(command)) {
      CliQueryValues copy = *request;
      engapica own{};
      own.bLimitTrace = ca ? ca->bLimitTrace : 0;
      int32_t result = CliRequestSend(&own, session, statement, &copy);
      *request = copy;
      if (ca) {
        ca->nRows = own.nRows;
        ca->nColumns = own.nColumns;
        ca->nParameters = own.nParameters;
        std::memcpy(ca->szMessage, own.szMessage, sizeof ca->szMessage);
        std::memcpy(ca->szError, own.szError, sizeof ca->szError);
        std::memcpy(ca->szSQLState, own.szSQLState, sizeof ca->szSQLState);
        ca->Function = own.Function;
        ca->Notices = own.Notices;
      }
      return result;
    }
  }
  switch (command) {
    case EngApiCommitCmd:
      CliSessionMessageSet(ca, session->szConnection);
      if (ca) std::snprintf(ca->szSQLState, sizeof ca->szSQLState, "08007");
      return -10513;
    case EngApiRollbakCmd:
    case EngApiOpenCmd:
    case EngApiQendCmd:
    case EngApiGetrcptCmd:
    case EngApiLoginCmd:
    case EngApiStatusCmd:
      if (statement) statement->QueryID = -1;
      return 0;
    default:
      CliSessionMessageSet(ca, session->szConnection);
      return -10513;
  }
}

// The server shuts down and closes the connection: wait (bounded) until it
// has, so that the next login does not find the old server still there.
void awaitShutdown(CliSession* session) {
  CliTlsStop(&session->Connection);
  for (int second = 0; second < 30 && CliSockProbe(&session->Connection); ++second) CliSleep(1000);
  CliSessionDropConnection(session);
}

void markStatement(const CliStatement* statement, int32_t command) {
  if (command == EngApiCancelCmd || command == SkarApiCancelCmd) statement->bCancelRequested = 1;
}

}  // namespace

int32_t CliSessionFailOver(engapica* ca, CliSession* session, const CliStatement* statement,
                           CliQueryValues* request) {
  if (session->bFailOverGuard) return -10511;
  session->bFailOverGuard = 1;
  int32_t result = failOver(ca, session, statement, request);
  session->bFailOverGuard = 0;
  return result;
}

int32_t CliRequestSend(engapica* ca, CliSession* session, const CliStatement* statement,
                       CliQueryValues* request) {
  CliQueryValues* q = request;
  int32_t command = static_cast<int32_t>(q->Command);
  const char* name = CliCommandName(command);
  if (!name || !name[0]) {
    CliSessionMessageSet(ca, "Internal error (invalid function)");
    return -10000;
  }
  int32_t savedLimit = ca->bLimitTrace;
  if (!ca->bLimitTrace) ca->bLimitTrace = session->Connection.tls != nullptr;
  banner("Entering", name, session->Number);
  auto leave = [&](int32_t result) {
    banner("Leaving", name, session->Number);
    ca->bLimitTrace = savedLimit;
    return result;
  };
  if (session->Connection.Socket < 0) return leave(-10103);
  if (statement) {
    switch (command) {
      case EngApiQendCmd:
      case EngApiCommandCmd:
      case EngApiExecvarCmd:
      case EngApiPrepareCmd:
      case EngApiQelPrepareFetchCmd:
        if (statement->bReplyOutstanding) {
          engapica own{};
          own.Receipt = static_cast<uint32_t>(session->Number);
          if (CliCancel(&own, statement->Number) == -10511) return leave(-10511);
          ca->szError[0] = 0;
          ca->szSQLState[0] = 0;
        }
        statement->bReplyOutstanding = 0;
        statement->bCancelRequested = 0;
        break;
      case EngApiCancelCmd:
      case SkarApiCancelCmd:
        break;
      default:
        if (statement->bCancelRequested) return leave(-10801);
    }
    markStatement(statement, command);
  }
  if (command == EngApiCommandCmd && ca->bMetadataQuery) q->Integer1 = 1;

  int32_t prepared = CliPrepareRequest(ca, session, q);
  if (prepared < 0) return leave(prepared);
  int32_t size = CliRequestSize(ca, session, statement, q);
  if (size < 0) return leave(size);
  CliTraceFile* trace = CliCommTrace();
  if (CliTraceIsOnAt(trace, 2)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "----------------------\n- Sending PacketHeader (%ld)\n- \tversion = %ld\n- \tpktsize = "
                  "%ld\n----------------------\n\n",
                  static_cast<long>(session->Number), static_cast<long>(session->ProtocolVersion),
                  static_cast<long>(size - ENGAPI_HEADER_SIZE));
    CliTraceWriteLocked(trace, 2, text);
  }
  if (!ensureBuffer(session, size)) {
    session->packetSize = 0;
    return leave(-10001);
  }
  int32_t packed = CliPackRequest(ca, session, statement, q);
  if (packed < 0) return leave(packed);
  if (packed != size) {
    CliSessionMessageSet(ca, "Internal error (invalid pack size)");
    return leave(-10000);
  }
  int32_t sent = sendPacked(session, packed);
  if (!sent) {
    uint8_t header[ENGAPI_HEADER_SIZE];
    int32_t code = -10511;
    if (CliSockRecv(&session->Connection, header, ENGAPI_HEADER_SIZE) && CliUnpackHeader(session, header) == 0)
      code = -10107;
    CliSessionDropConnection(session);
    int32_t result = CliSessionFailOver(ca, session, statement, q);
    return leave(result == -10511 ? code : result);
  }
  bool outstanding = statement && (command == EngApiExecvarCmd || command == EngApiCommandCmd ||
                                   command == EngApiSuperFetchCmd || command == EngApiQelPrepareFetchCmd);
  if (outstanding) statement->bReplyOutstanding = 1;
  if (command == EngApiSuperFetchCmd && session->stream) {
    // The data packets go to the stream's reader; the reply comes back here.
    int32_t streamed = CliStreamHandOver(session);
    if (streamed < 0) {
      if (outstanding) statement->bReplyOutstanding = 0;
      return leave(streamed);
    }
  }

  for (;;) {
    int32_t failOverResult = 0;
    int32_t total = readPacket(ca, session, statement, q, &failOverResult);
    if (outstanding) statement->bReplyOutstanding = 0;
    if (total == kFailedOver) return leave(failOverResult);
    if (total < 0) return leave(total);
    if (session->ReplyFlags == 0) {
      session->ReplyLength = total;
      break;
    }
  }
  char sqlstate[6] = "";
  int32_t unpacked = CliUnpackReply(ca, session, statement, q);
  if (unpacked == -10511) return leave(-10511);
  if (unpacked != session->ReplyLength) {
    // A reply that does not parse leaves the stream at an unknown place.
    CliSessionDropConnection(session);
    CliSessionMessageSet(ca, "Internal error (invalid unpack size)");
    return leave(-10000);
  }
  int32_t result = q->Retcode;
  if (result >= 0 && std::strcmp(q->szError, "QELMESSAGE") == 0 && q->szString3)
    std::snprintf(q->szError, sizeof q->szError, "%.512s", q->szString3);
  if (result < 0) {
    result = (command == EngApiLoginCmd || command == EngApiGetrcptCmd) ? mapLogin(q, sqlstate, result)
                                                                              : mapOther(q, sqlstate, result);
  }
  ca->nRows = q->nRows;
  ca->nColumns = q->nColumns;
  ca->nParameters = q->nParameters;
  if (q->szError[0] && result >= 0) {
    std::snprintf(ca->szMessage, sizeof ca->szMessage, "%s", q->szError);
    q->szError[0] = 0;
  } else if (q->szMessage[0] || !ca->szMessage[0]) {
    std::snprintf(ca->szMessage, sizeof ca->szMessage, "%s", q->szMessage);
  }
  std::snprintf(ca->szError, sizeof ca->szError, "%s", q->szError);
  std::snprintf(ca->szSQLState, sizeof ca->szSQLState, "%s", sqlstate);
  if (result >= 0) {
    if (q->ReadOnly) session->ReadOnly = q->ReadOnly;
    if (q->Isolation) session->Isolation = q->Isolation;
    if (q->Duration) session->Duration = q->Duration;
    if (command == EngApiGetrcptCmd || command == EngApiLoginCmd) session->ServerReceipt = q->Integer1;
    if (statement && (command == EngApiCommandCmd || command == EngApiPrepareCmd ||
                      command == EngApiPrepvarCmd || command == EngApiCatalogCmd))
      statement->QueryID = q->QueryID <= 9999 ? static_cast<int32_t>(q->QueryID) : -1;
    if (command == EngApiLoadbeginCmd) session->bLoadActive = 1;
    if (command == EngApiLoadindexCmd) session->bLoadActive = 0;
    if (command == EngApi3PhazeBeginCmd) session->bLoad3Active = 1;
    if (command == EngApi3PhazeIndexCmd || command == EngApi3PhazeEndCmd) session->bLoad3Active = 0;
  }
  if (command == EngApiQendCmd && statement) statement->QueryID = -1;
  if (command == EngApiCommandCmd && result == 10040 && (q->EngineNotices & 0x10)) awaitShutdown(session);
  return leave(result);
}

int32_t CliRequest(engapica* ca, CliSession* session, const CliStatement* statement, CliQueryValues* request) {
  int32_t command = static_cast<int32_t>(request->Command);
  if (session->bRecycled && session->Connection.Socket < 0 && command != EngApiLogoutCmd) {
    // Another login took the connection: log in again first.
    engapica own{};
    if (CliLoginFailOver(&own, 0, nullptr, nullptr, session) < 0) {
      ca->szError[0] = 0;
      return -10514;
    }
  }
  int32_t seconds = session->RetryOnBusy;
  CliTimeb start{};
  bool timed = seconds > 0;
  if (timed) CliFtime(&start);
  CliQueryValues copy = *request;
  int32_t result = CliRequestSend(ca, session, statement, request);
  int32_t retries = 0;
  while (timed && command != EngApiCommitCmd && command != EngApiRollbakCmd &&
         (result == -382 || std::strstr(ca->szError, "Load initialization failure due to active applications") ||
          std::strstr(ca->szError, "Application not supported while loading"))) {
    // A retry would follow a rollback that drops the transaction's earlier
    // work; with uncommitted changes the caller gets the busy error instead.
    if (session->bUncommitted) break;
    CliTimeb now{};
    CliFtime(&now);
    int64_t elapsedMs = (now.time - start.time) * 1000 + (now.millitm - start.millitm);
    if (elapsedMs >= static_cast<int64_t>(seconds) * 1000) break;
    *request = copy;
    CliSleep(1000);
    engapica own{};
    CliSessionEndTransaction(&own, session, EngApiRollbakCmd);
    ++retries;
    result = CliRequestSend(ca, session, statement, request);
  }
  if (result == -382 && (retries > 0 || session->bUncommitted)) {
    if (!ca->szError[0]) CliSessionMessageSet(ca, "Server is busy");
    result = (command == EngApiLoginCmd || command == EngApiGetrcptCmd) ? -10104 : -10000;
  }
  return result;
}

int32_t CliDiagFetch(engapica* ca, CliSession* session, char* sqlstate, char* message) {
  constexpr int32_t kEntries = 1;
  uintptr_t slots[kCliDiagnosticSlots * kEntries] = {};
  CliQueryValues q{};
  q.Command = EngApiSqlstatesCmd;
  q.Data1 = slots;
  q.cbData1 = sizeof slots;
  engapica own{};
  int32_t rc = CliRequest(&own, session, nullptr, &q);
  if (rc < 0 || rc == 100) return rc;
  if (static_cast<int16_t>(q.iInteger2) < 1) return 100;
  CliDiagCompose(slots, sqlstate, message);
  (void)ca;
  return 0;
}
