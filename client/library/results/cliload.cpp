// Load requests: the row-wise load (LOADBEGIN, LOADDATA) with the index
// column of bIndex callers and the per-row results, the three-phase start
// (LOADBEGIN3), and the column load (LOADCOLUMN) over receipts of its own.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/library/api/cliapi.h"
#include "client/library/wire/cliwire.h"

namespace {

int32_t fail(engapica* ca, const char* text) {
  CliSessionMessageSet(ca, text);
  return -10000;
}

int32_t memoryError(engapica* ca) {
  CliSessionMessageSet(ca, "Memory allocation error");
  return -10001;
}

int32_t entries(const sqlda* area) { return area ? std::max(0, std::min(area->sqln, area->sqld)) : 0; }

// The caller's value for one row's server status.
int32_t rowValue(int16_t status) {
  switch (status) {
    case 0: return 1;
    case 1: return -4;
    case 2: return -2;
    case 32505: return -3;
    case 32506: return -5;
    case 32508: return -6;
    default: return -1;
  }
}

// The array is indexed by the entry's own type, so rows are that type's size apart, one byte for
// CHAR. An entry without data or with another type is skipped silently.
void putStatus(sqlvar* entry, int32_t row, int32_t value) {
  if (!entry->sqldata) return;
  switch (entry->sqltype) {
    case CORVANE_TYPE_BIGINT: static_cast<int64_t*>(entry->sqldata)[row] = value; break;
    case CORVANE_TYPE_INTEGER: static_cast<int32_t*>(entry->sqldata)[row] = value; break;
    case CORVANE_TYPE_SMALLINT: static_cast<int16_t*>(entry->sqldata)[row] = static_cast<int16_t>(value); break;
    case CORVANE_TYPE_CHAR: static_cast<char*>(entry->sqldata)[row] = static_cast<char>(value); break;
    default: break;
  }
}

}  // namespace

// Starts a load by describing its columns to the server and returns the server's description in
// output. With bIndex, entry 0 of the caller's area is the index column and is not sent: four
// entries describe three columns.
int32_t CliLoadBegin(engapica* ca, CliSession* session, const char* table, sqlda* input, sqlda* output) {
  if (!input) return fail(ca, "Invalid sqlda");
  CliSessionResetTransaction(session);
  int32_t n = entries(input);
  sqlda* description = input;
  sqlda* made = nullptr;
  // A request carries no entry names: each column name goes as its entry's
  // CHAR value. An entry without a name is sent as the caller made it (it
  // may carry the name as its value already).
  const int32_t first = ca->bIndex ? 1 : 0;
  if (n > first) {
    made = CliSqldaAlloc(n - first);
    if (!made) return memoryError(ca);
    made->sqld = n - first;
    made->sqlrows = input->sqlrows;
    for (int32_t i = first; i < n; ++i) {
      sqlvar* into = &made->sqlvar[i - first];
      sqlvar* from = &input->sqlvar[i];
      // The scan stays within the name field and leaves its last byte out, so a name that fills
      // the field cannot run into the next member.
      const size_t len = strnlen(from->sqlname, sizeof from->sqlname - 1);
      if (len == 0) {
        *into = *from;
        continue;
      }
      into->sqltype = CORVANE_TYPE_CHAR;
      // The length includes one byte for the terminator: the name "ID" is sent with sqllen 3.
      into->sqllen = static_cast<int32_t>(len) + 1;
      // Points into the caller's own entry without copying, so input has to stay in place until
      // the request is done.
      into->sqldata = from->sqlname;
    }
    description = made;
  }
  int32_t sent = entries(description);
  sqlda* answer = output;
  sqlda* answerMade = nullptr;
  // The reply needs one entry per column sent. The caller's area is used directly only if it is
  // large enough and no index entry has to be put in front; otherwise the reply goes to an area of
  // our own and is copied over afterwards.
  if (ca->bIndex || !output || output->sqln < sent) {
    answerMade = CliSqldaAlloc(sent);
    if (!answerMade) {
      // CliSqldaFree is also called with a null area further down, so made needs no test when no
      // description was built.
      CliSqldaFree(made, 0);
      return memoryError(ca);
    }
    answerMade->sqld = sent;
    answer = answerMade;
  }
  CliQueryValues q{};
  q.Command = EngApiLoadbeginCmd;
  q.szString1 = const_cast<char*>(table);
  q.sqlda1 = description;
  q.sqlda2 = answer;
  int32_t result = CliRequest(ca, session, nullptr, &q);
  if (result >= 0 && output && answerMade) {
    int32_t room = output->sqln;
    // Clears all sqln entries, which also resets any data and indicator pointers the caller had
    // put there. Only names, types and lengths are filled in again.
    std::memset(static_cast<void*>(output->sqlvar), 0, sizeof(sqlvar) * static_cast<size_t>(std::max(room, 0)));
    int32_t at = 0;
    if (ca->bIndex && room > 0) {
      std::snprintf(output->sqlvar[0].sqlname, sizeof output->sqlvar[0].sqlname, ".index.");
      output->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
      output->sqlvar[0].sqllen = 4;
      at = 1;
    }
    // Stops when the caller's area is full. With three columns and room for three entries plus the
    // index, at ends at 4; with room for two, only the index and the first column are reported,
    // and sqld says so.
    for (int32_t i = 0; i < entries(answerMade) && at < room; ++i, ++at) {
      std::memcpy(output->sqlvar[at].sqlname, answerMade->sqlvar[i].sqlname, sizeof output->sqlvar[at].sqlname);
      output->sqlvar[at].sqltype = answerMade->sqlvar[i].sqltype;
      output->sqlvar[at].sqllen = answerMade->sqlvar[i].sqllen;
    }
    output->sqld = at;
  }
  CliSqldaFree(made, 0);
  CliSqldaFree(answerMade, 0);
  return result;
}

// Has no index column handling: all input entries are described, whatever bIndex says, and the
// reply goes straight into the caller's output area, which may be null.
int32_t CliLoadBegin3(engapica* ca, CliSession* session, const char* table, sqlda* input, sqlda* output) {
  if (!input) return fail(ca, "Invalid sqlda");
  CliSessionResetTransaction(session);
  const int32_t n = entries(input);
  // An input without entries is sent as it is, and made stays null.
  sqlda* made = n > 0 ? CliSqldaAlloc(n) : nullptr;
  if (n > 0 && !made) return memoryError(ca);
  sqlda* description = input;
  if (made) {
    made->sqld = n;
    made->sqlrows = input->sqlrows;
    // As the row-wise start: each name as its entry's CHAR value.
    for (int32_t i = 0; i < n; ++i) {
      sqlvar* into = &made->sqlvar[i];
      sqlvar* from = &input->sqlvar[i];
      const size_t len = strnlen(from->sqlname, sizeof from->sqlname - 1);
      if (len == 0) {
        *into = *from;
        continue;
      }
      into->sqltype = CORVANE_TYPE_CHAR;
      into->sqllen = static_cast<int32_t>(len) + 1;
      into->sqldata = from->sqlname;
    }
    description = made;
  }
  CliQueryValues q{};
  q.Command = EngApi3PhazeBeginCmd;
  q.szString1 = const_cast<char*>(table);
  q.sqlda1 = description;
  q.sqlda2 = output;
  const int32_t result = CliRequest(ca, session, nullptr, &q);
  CliSqldaFree(made, 0);
  return result;
}

// Sends a block of rows and reports a result for each one: into entry 0 of answer if there is one,
// and with bIndex also into entry 0 of input, where it overwrites the index values. The return
// value is that of the request; single rows can fail although it succeeds.
int32_t CliLoadData(engapica* ca, CliSession* session, sqlda* input, sqlda* answer) {
  if (!input) return fail(ca, "Invalid sqlda");
  int32_t n = entries(input);
  sqlda* rows = input;
  // With only the index entry present there is no column to separate, and input is sent unchanged.
  if (ca->bIndex && n >= 2) {
    // The area without the index entry is kept on the session between calls, since a load usually
    // sends many blocks of the same shape. It is built anew only when the number of columns
    // changes.
    if (session->LoadArea && session->LoadArea->sqln != n - 1) {
      CliSqldaFree(session->LoadArea, 0);
      session->LoadArea = nullptr;
    }
    if (!session->LoadArea) session->LoadArea = CliSqldaAlloc(n - 1);
    if (!session->LoadArea) return memoryError(ca);
    rows = session->LoadArea;
    rows->sqld = n - 1;
    rows->sqlrows = input->sqlrows;
    for (int32_t i = 1; i < n; ++i) {
      sqlvar* into = &rows->sqlvar[i - 1];
      const sqlvar* from = &input->sqlvar[i];
      into->sqltype = from->sqltype;
      into->sqllen = from->sqllen;
      into->sqldata = from->sqldata;
      // Without its indicators a NULL would load whatever its data holds.
      into->sqlind = from->sqlind;
    }
  }
  int32_t count = std::max(input->sqlrows, 0);
  sqlda* status = CliSqldaAlloc(1);
  // At least one slot is allocated even for an empty block, so a null pointer here means that
  // memory ran out and not that there were no rows.
  auto* statuses = static_cast<int16_t*>(CliMemAlloc(static_cast<int32_t>(sizeof(int16_t)) * std::max(count, 1)));
  if (!status || !statuses) {
    CliSqldaFree(status, 0);
    CliMemFree(statuses);
    return memoryError(ca);
  }
  // The whole array is handed over as the reply's data, so it starts out as zeros. A slot that the
  // reply leaves alone reads as status 0, which rowValue turns into 1.
  std::memset(statuses, 0, sizeof(int16_t) * static_cast<size_t>(std::max(count, 1)));
  status->sqlrows = count;
  status->sqld = 1;
  status->sqlvar[0].sqltype = CORVANE_TYPE_SMALLINT;
  status->sqlvar[0].sqllen = 2;
  status->sqlvar[0].sqldata = statuses;
  CliQueryValues q{};
  q.Command = EngApiLoaddataCmd;
  q.Integer1 = static_cast<uint32_t>(count);
  q.sqlda1 = rows;
  q.sqlda2 = status;
  int32_t result = CliRequest(ca, session, nullptr, &q);
  for (int32_t r = 0; r < count; ++r) {
    // If the request failed, the statuses say nothing about the rows, so each one is reported as
    // 0.
    int32_t value = result < 0 ? 0 : rowValue(statuses[r]);
    if (answer && answer->sqln > 0) putStatus(&answer->sqlvar[0], r, value);
    if (ca->bIndex && n > 0) putStatus(&input->sqlvar[0], r, value);
  }
  // The cached area points into the caller's arrays only during the call.
  if (rows == session->LoadArea)
    for (int32_t i = 0; i < rows->sqln; ++i) rows->sqlvar[i].sqldata = nullptr, rows->sqlvar[i].sqlind = nullptr;
  CliMemFree(statuses);
  CliSqldaFree(status, 0);
  return result;
}

// Two sessions take part: the request travels on session, the column-load connection, while
// loadSession names the session whose load receives the values. That one is identified to the
// server by its server receipt, written as decimal text.
int32_t CliLoadColumn(engapica* ca, CliSession* session, int32_t column, sqlda* values, int32_t loadSession) {
  if (!values) return fail(ca, "Invalid sqlda");
  CliSession* target = CliSessionFind(loadSession);
  if (!target) return fail(ca, "Invalid receipt");
  char receipt[24];
  std::snprintf(receipt, sizeof receipt, "%ld", static_cast<long>(target->ServerReceipt));
  CliQueryValues q{};
  q.Command = EngApiLoadcolumnCmd;
  q.szString1 = receipt;
  q.Integer1 = static_cast<uint32_t>(std::max(values->sqlrows, 0));
  q.iInteger2 = static_cast<uint32_t>(column);
  q.sqlda1 = values;
  return CliRequest(ca, session, nullptr, &q);
}

// On entry ca->Receipt names the loading session; on success it is replaced by the number of the
// new connection, which CliColumnLoadClose expects there. On failure it keeps its value. The steps
// run only as long as result is not negative, so the cleanup at the end is common to all of them.
int32_t CliColumnLoadOpen(engapica* ca, const NETINFO* netinfo) {
  if (!netinfo) return fail(ca, "Missing NETINFO buffer");
  // The new connection logs in as the loading session's user, naming that
  // session's receipt: the server then checks the password and keeps the
  // loading session, whose load this connection joins.
  CliSession* loading = CliSessionAcquire(static_cast<int32_t>(ca->Receipt));
  if (!loading) return fail(ca, "Invalid receipt");
  CliSession* session = nullptr;
  if (CliSessionCreate(&session) < 0) {
    CliSessionRelease(loading);
    return memoryError(ca);
  }
  int32_t result = CliSessionConnectSettings(ca, session, netinfo);
  uint8_t token[16] = {};
  if (result >= 0) {
    char section[160] = "";
    if (session->szConnection[0]) std::snprintf(section, sizeof section, "CONNECTION %s", session->szConnection);
    session->FetchBufferSize = CliSessionFetchBufferSize(section);
    CliTlsSettingsRead(session, section);
    // A loading session that runs TLS gets a column-load connection under
    // TLS with the same checks: the request carries a password.
    if (loading->bTlsWanted) {
      session->bSSL = 1;
      session->Connection.tlsSettings = loading->Connection.tlsSettings;
    }
    session->bTlsWanted = session->bSSL;
    std::snprintf(session->szUID, sizeof session->szUID, "%s", loading->szUID);
    // Fills token, which the password block below is then built with, so the two calls cannot
    // change places.
    result = CliHello(ca, session, 1, nullptr, token);
  }
  uint8_t block[128] = {};
  if (result >= 0) result = CliPasswordBlock(ca, session, token, 16, block, 128, loading->szPWD, 129);
  if (result >= 0) {
    // The request gets an engapica of its own, which leaves the caller's other fields alone. Only
    // the error text and SQL state are copied back, and only on failure.
    engapica own{};
    own.bLimitTrace = 1;  // the request carries a password block
    // result still holds what CliPasswordBlock returned: a 1 sets flag 0x01 in the request, any
    // other non-negative value sends 0. The call then overwrites it with its own outcome.
    result = CliReceiptRequest(&own, session, "Column Load", loading->ServerReceipt, block, result == 1 ? 0x01 : 0);
    if (result < 0) {
      std::snprintf(ca->szError, sizeof ca->szError, "%s", own.szError);
      std::snprintf(ca->szSQLState, sizeof ca->szSQLState, "%s", own.szSQLState);
    }
  }
  // Runs on success and failure alike. A plain memset of a local that is not read again could be
  // optimized away.
  explicit_bzero(block, sizeof block);
  CliSessionRelease(loading);
  // A session that did not get through the login is freed here, since the caller never learns its
  // number.
  if (result < 0) {
    CliSessionFree(session);
    return result;
  }
  ca->Receipt = static_cast<uint32_t>(session->Number);
  return 0;
}

// Logs the column-load connection off and frees its session. The outcome of the request is ignored
// and its error goes into a local engapica, so closing succeeds even if the server no longer
// answers; the only failure is an unknown receipt.
int32_t CliColumnLoadClose(engapica* ca) {
  CliSession* session = CliSessionFind(static_cast<int32_t>(ca->Receipt));
  if (!session) return fail(ca, "Invalid receipt");
  engapica own{};
  CliQueryValues q{};
  q.Command = EngApiQutrcptCmd;
  q.Integer1 = session->ServerReceipt;
  CliRequest(&own, session, nullptr, &q);
  CliSessionFree(session);
  return 0;
}
