// IMPORT and ODBCIMPORT: the table header through the column load engine,
// the script's columns matched to the table, the load start, the row-wise
// load loop with the server's per-row statuses, the index step and the
// import's commit or rollback.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "loader/base/base.h"
#include "loader/columnload/columnload.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/satellite.h"
#include "loader/driver/units.h"
#include "loader/script/script.h"
#include "loader/script/record.h"

namespace loader {

namespace {

// Seconds since the run started, for the timing file.
int32_t RunSeconds(CDataLoader& l) { return static_cast<int32_t>((LoaderNowMs() - l.m_StartMs) / 1000); }

// Takes off one enclosing pair of quotes; a lone quote character stays, since both ends would be
// the same byte.
std::string Unquoted(const std::string& name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
  return name;
}

bool CharacterType(int32_t type) { return type == CORVANE_TYPE_CHAR || type == CORVANE_TYPE_VARCHAR; }

void PrintBoth(CDataLoader& l, const std::string& text) {
  fputs(text.c_str(), stderr);
  if (l.m_pErrorLog) fputs(text.c_str(), l.m_pErrorLog);
}

engapica& SessionArea(CDataLoader& l) { return l.m_pSession->ca; }

// Reads the error state and text left in the session's shared area, so it must run before another
// engine call uses that area.
int32_t ReportApi(CDataLoader& l, int32_t rc) {
  engapica& ca = SessionArea(l);
  return l.PrintApiError(rc, ca.szSQLState, ca.szError, nullptr);
}

// The code character of a refused row's server status, and the message it
// is reported with.
char CodeOfStatus(int32_t status) {
  // The character is used twice, in the row's error report and by MessageOfCode: status -2 becomes
  // '/' and then message 81. A status not listed becomes '=' and message 86.
  switch (status) {
    case -6: return '0';
    case -5: return '2';
    case -4: return '.';
    case -3: return '1';
    case -2: return '/';
    case -1: return 'I';  // a value the server could not read
    default: return '=';
  }
}
int32_t MessageOfCode(char code) {
  switch (code) {
    case '.': return 80;
    case '/': return 81;
    case '0': return 82;
    case '1': return 83;
    case '2': return 84;
    case 'I': return 73;
    default: return 86;
  }
}

bool ImportInterrupted(CDataLoader& l) { return (l.m_RunFlags.load() & kRunInterrupt) != 0; }

// Message 61 with a text of the loader's own; the status is reported here.
int32_t Refuse61(CDataLoader& l, const char* text, int32_t status) {
  l.PrintMessage(true, 61, static_cast<int32_t>(strlen(text)), text);
  l.m_nReportedStatus = status;
  return status;
}

// What lets a keyed table take a load, after the refusal's own text.
void HintDisableConstraints(const std::string& table) {
  fprintf(stderr, "  ALTER TABLE %s DISABLE CONSTRAINTS before the load; ENABLE CONSTRAINTS after it checks the rows.\n",
          table.c_str());
}

// One area variable per column, typed as the chunk holds it (texts; a
// binary column is typed by BindChunk).
struct Area {
  // Owned by this object and null when the allocation failed, which the user has to test.
  sqlda* p = nullptr;
  explicit Area(int32_t n) : p(AllocSqlda(n)) {
    if (!p) return;
    SetSqldaCounts(p, n);
    for (int32_t i = 0; i < n; ++i) InitSqlvar(&p->sqlvar[i], CORVANE_TYPE_CHAR, nullptr, 0);
  }
  ~Area() {
    if (p) CliSqldaFree(p, 0);
  }
  // A copy would free the same descriptor a second time.
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
};

// The header rebuilt with only the used domains, each with its used
// columns; the arrays come from calloc as the engine's own.
bool KeepUsedColumns(TABLE_HEADER* h, const std::vector<std::vector<bool>>& used) {
  // The used table needs one entry per domain and in it one flag per column, as InitImpColInfo
  // builds it. Flags {1,0}, {0}, {1,1} leave 2 domains and 3 columns.
  int32_t domains = 0, columns = 0;
  for (const std::vector<bool>& d : used) {
    int32_t n = static_cast<int32_t>(std::count(d.begin(), d.end(), true));
    domains += n > 0;
    columns += n;
  }
  // At least one element is requested, because calloc may answer a size of zero with null, which
  // would pass for a lack of memory.
  auto* out = static_cast<DOMAIN_HEADER*>(calloc(static_cast<size_t>(std::max(domains, 1)), sizeof(DOMAIN_HEADER)));
  if (!out) return false;
  int32_t at = 0;
  for (int32_t d = 0; d < h->NbDomains; ++d) {
    const std::vector<bool>& u = used[static_cast<size_t>(d)];
    const int32_t n = static_cast<int32_t>(std::count(u.begin(), u.end(), true));
    DOMAIN_HEADER& from = h->pDomHdr[d];
    if (n == 0) {
      free(from.pColHdr);
      continue;
    }
    DOMAIN_HEADER& to = out[at++];
    // The copied structure still points to the old column array, so that pointer is replaced at
    // once and the old array freed after its used columns were moved.
    to = from;
    to.pColHdr = static_cast<COLUMN_HEADER*>(calloc(static_cast<size_t>(n), sizeof(COLUMN_HEADER)));
    if (!to.pColHdr) {
      for (int32_t i = 0; i < at - 1; ++i) free(out[i].pColHdr);
      free(out);
      return false;
    }
    int32_t c = 0;
    for (int32_t j = 0; j < from.NbColumns; ++j)
      if (u[static_cast<size_t>(j)]) to.pColHdr[c++] = from.pColHdr[j];
    to.NbColumns = n;
    free(from.pColHdr);
  }
  free(h->pDomHdr);
  h->pDomHdr = out;
  h->NbDomains = domains;
  h->NbColumns = columns;
  return true;
}

}  // namespace

ImportTable::ImportTable() = default;
// Ends the engine session on each way out of Import's loop body, early returns included. A
// partitioned load has no handle here, so its borrowed description is left alone.
ImportTable::~ImportTable() {
  if (session.Handle) DCL_End(&session);
}

// Tested in order: no target at all, no target file name, a file name with a load mode of 0 or
// more, and last a file name with a negative mode, which also sets the session block to 1. The
// value 0x300219 holds the bits of both 0x100219 and 0x200219.
int32_t LoadTargetFlags(CDataLoader& l) {
  if (l.m_nNoTarget != 0) {
    l.PrintMessage(true, 105);
    return 0x211;
  }
  if (l.m_target_filename.empty()) return 0x100219;
  if (l.m_nLoadMode >= 0) return 0x300219;
  l.m_nSessionBlock = 1;
  return 0x200219;
}

int32_t BeginImport(CDataLoader& l, ImportTable* t, int32_t flags, const char* ddlFile) {
  const char* ddl = ddlFile ? ddlFile : "";
  LOADER_TRACE(kTraceFinest, "CDataLoader::BeginImport() BeginImport(%s,%d,%s) IN", t->entry->name.c_str(), flags, ddl);
  // An earlier session has to end first, since the next line overwrites its handle.
  if (t->session.Handle) DCL_End(&t->session);
  t->session = SESSION_PARAMS{};
  SESSION_PARAMS& s = t->session;
  // Every flag set of an import has 0x1: the engine works on the loader's
  // own session.
  if (l.m_pSession) s.Receipt = l.m_pSession->ca.Receipt;
  // Every column of the table is described: a script column the table
  // lacks is then named by InitImpColInfo with the others, where a column
  // list would make the server refuse the describe at the first one.
  DCL_COLUMN_LIST columns{0, nullptr};
  DCL_PARAMS p{};
  p.Flags = flags;
  // A negative count means no limit in TYLD_EngApiLoadbegin; here it is passed as 0.
  p.BeginRetries = std::max(l.m_nReconnectAttempts, 0);
  p.szTable = t->entry->name.c_str();
  p.szDDLFile = ddl[0] ? ddl : nullptr;
  p.szKVFPath = l.m_target_filename.empty() ? nullptr : l.m_target_filename.c_str();
  memcpy(p.Key, l.m_Key, sizeof p.Key);
  p.KeyBits = l.m_nKeySize > 0 ? l.m_nKeySize : 0;
  p.KVFKeyLevel = l.m_nKeyLevel > 0 ? l.m_nKeyLevel : 0;
  p.pColumnList = &columns;
  // The break flag goes in by address, so a change made during the call can be seen there.
  int32_t rc = DCL_Begin(&s, reinterpret_cast<const int32_t*>(&l.m_BreakFlag), &p);
  if (rc < 0) {
    l.PrintApiError(rc, s.szState, s.szError, nullptr);
    if (l.m_pErrorLog) fprintf(l.m_pErrorLog, "%s\n", s.szError);
    LOADER_TRACE(kTraceError, "CDataLoader::BeginImport() DCL_Begin() returned %d, %d", rc, rc);
    return 102;
  }
  TABLE_HEADER* h = s.Table;
  if (!h) return 102;
  // A file target needs a known collation for each domain; the first one without it refuses the
  // import.
  if (flags & kDclKvfTarget) {
    for (int32_t d = 0; d < h->NbDomains; ++d)
      if (!CollationTable(h->pDomHdr[d].CollTab)) {
        l.PrintMessage(true, 113);
        l.m_nReportedStatus = 113;
        return 113;
      }
  }
  // Keeps the table's present rows plus the new ones within 64 bits, and subtracts so that the
  // test itself cannot overflow: a table of 10 rows leaves room for 0x7FFFFFFFFFFFFFF4. An
  // unknown, negative row count is taken as 0.
  const int64_t room = INT64_C(0x7FFFFFFFFFFFFFFE) - std::max<int64_t>(h->Rows, 0);
  if (l.m_nProcessRows > room) l.m_nProcessRows = room;
  return 0;
}

int32_t InitImpColInfo(CDataLoader& l, int32_t* count, ImportTable* t, bool useHeader) {
  LOADER_TRACE(kTraceFinest, "CDataLoader::InitImpColInfo( ) table = %s", t->entry->name.c_str());
  *count = 0;
  TABLE_HEADER* h = t->session.Table;
  const std::vector<TableColumn>& script = t->entry->columns;
  // More script columns than table columns cannot match, so this is refused before any name is
  // compared.
  if (!h || static_cast<int32_t>(script.size()) > h->NbColumns) {
    PrintBoth(l, "Error: Columns defined in script file do not exist in table.\n");
    return -1;
  }
  std::vector<std::vector<bool>> used(static_cast<size_t>(h->NbDomains));
  for (int32_t d = 0; d < h->NbDomains; ++d) used[static_cast<size_t>(d)].assign(static_cast<size_t>(h->pDomHdr[d].NbColumns), false);
  t->columns.clear();
  bool failed = false;
  for (size_t j = 0; j < script.size(); ++j) {
    // The script may quote a name while the header's names are compared as they are; case does not
    // matter.
    const std::string name = Unquoted(script[j].name);
    const COLUMN_HEADER* found = nullptr;
    for (int32_t d = 0; d < h->NbDomains && !found; ++d)
      for (int32_t c = 0; c < h->pDomHdr[d].NbColumns && !found; ++c)
        if (strcasecmp(h->pDomHdr[d].pColHdr[c].ColName, name.c_str()) == 0) {
          found = &h->pDomHdr[d].pColHdr[c];
          used[static_cast<size_t>(d)][static_cast<size_t>(c)] = true;
        }
    // The loop goes on after a missing column, so one run names all of them; the failure is
    // returned after the loop.
    if (!found) {
      PrintBoth(l, "Error: Column " + name + " not found in table definition\n");
      failed = true;
      continue;
    }
    ++*count;
    LoadColumn lc;
    lc.name = found->ColName;
    lc.type = found->DataType;
    lc.length = found->DataLen;
    // Stays 0 for types that are not character types.
    lc.targetLength = CharacterType(found->DataType) ? found->DataLen : 0;
    t->columns.push_back(lc);
    if (l.m_pScript && static_cast<int32_t>(j) < l.m_pScript->Columns().Count())
      l.m_pScript->Columns().Column(static_cast<int32_t>(j))->SetTarget(found->DataType, found->DataLen, found->Scale);
  }
  if (failed) return -1;
  // Must come last: it frees the column arrays that found pointed into, and by now their values
  // have been copied out. A partitioned load passes false because its destinations share the
  // header.
  if (useHeader && *count < h->NbColumns && !KeepUsedColumns(h, used)) return -1;
  return 0;
}

// Fills the header in the order of the script's columns, since the outer loop runs over them and
// not over the table's domains. RowLength looks up decimal precision and scale here, so this has
// to run first.
int32_t CheckImpDomCol(CDataLoader& l, ImportTable* t) {
  const TABLE_HEADER* h = t->session.Table;
  t->header.clear();
  for (const LoadColumn& c : t->columns) {
    LOADER_TRACE(kTraceFinest, "CDataLoader::CheckImpDomCol() %s.%s", t->entry->name.c_str(), c.name.c_str());
    for (int32_t d = 0; d < h->NbDomains; ++d) {
      const DOMAIN_HEADER& dom = h->pDomHdr[d];
      for (int32_t k = 0; k < dom.NbColumns; ++k) {
        const COLUMN_HEADER& col = dom.pColHdr[k];
        if (strcasecmp(col.ColName, c.name.c_str()) != 0) continue;
        if (l.m_nFuncCode == 1 && !CollationTable(dom.CollTab)) {
          return Refuse61(l, "Collation not supported in 3-phase mode.", 61);
        }
        TableHeaderColumn th;
        th.name = col.ColName;
        th.domainType = dom.DomainType;
        // A decimal keeps the precision it has; for other types one that is not positive becomes
        // -1.
        th.precision = col.DataType == CORVANE_TYPE_DECIMAL || col.Precision > 0 ? col.Precision : -1;
        th.scale = col.Scale > 0 ? col.Scale : 0;
        th.flag = col.Nulls != 0;
        t->header.push_back(th);
        LOADER_TRACE(kTraceFinest, "CDataLoader::CheckImpDomCol() %s.%s matches pDomHdr[%d]->pColHdr[%d] %s, domain is %s",
                     t->entry->name.c_str(), c.name.c_str(), d, k, col.ColName, dom.DomName);
      }
    }
  }
  return 0;
}

int32_t TYLD_EngApiLoadbegin(CDataLoader& l, ImportTable* t, sqlda* in, sqlda* out) {
  engapica& ca = SessionArea(l);
  int32_t quick = 0;
  int32_t attempts = l.m_nReconnectAttempts;
  int32_t rc;
  for (;;) {
    rc = EngApiLoadbegin(&ca, t->entry->name.c_str(), in, out);
    // Only a state containing S0101, an active connection, is worth another try; success, other
    // errors and an interrupt leave the loop.
    if (rc >= 0 || !strstr(ca.szSQLState, "S0101") || ImportInterrupted(l)) break;
    // Three tries a second apart, or five when waiting for users is allowed, come before the long
    // waits.
    if (quick < 5 && (l.m_bWaitUsers || quick < 3)) {
      ++quick;
      LOADER_TRACE(kTraceInfo, "%s",
                   "CDataLoader::TYLD_EngApiLoadbegin() EngApiLoadbegin() failed because of an active connection, "
                   "will retry in 1 secs");
      if (!WaitSeconds(l, 1)) break;
      continue;
    }
    // Minute waits need m_bWaitUsers. With 2 attempts left the calls add up to 8: the first, five
    // quick ones and two after a minute each. A negative count is never reduced and so never runs
    // out.
    if (!l.m_bWaitUsers || attempts == 0) break;
    if (attempts > 0) --attempts;
    LOADER_TRACE(kTraceWarning, "%s",
                 "CDataLoader::TYLD_EngApiLoadbegin() EngApiLoadbegin() failed because of an active connection, "
                 "will retry in 60 secs");
    fputs("Trying to reconnect in 1 minute...\n", stdout);
    fflush(stdout);
    if (!WaitSeconds(l, 60)) break;
  }
  ReportApi(l, rc);
  if (rc == -146) HintDisableConstraints(t->entry->name);
  // An exclusive session (-u) admits no column-load connections: it loads
  // row-wise.
  l.m_nLoadThreads = rc >= 2 && l.m_bCaaTAllowed && !l.m_bDisconnectUsers ? std::min(rc, 32) : 0;
  // A result of 1 leaves the load row-wise with 0 threads, and 50 is capped at 32 where the column
  // load is allowed.
  return rc;
}

// Besides summing, a two-phase load rewrites each column's length to the width of its text, so
// this must run before the chunk size and the row buffers are worked out from those lengths. A
// result of 0 is a refusal, which Import returns as 61.
int64_t RowLength(CDataLoader& l, ImportTable* t) {
  int64_t total = 0;
  if (l.m_nFuncCode == 1) {
    // Three-phase loads keep the lengths from the table header.
    for (const LoadColumn& c : t->columns) {
      if (c.type == kSqlBinary) {
        Refuse61(l, "Blob fields not supported in 3-phase mode.", 61);
        return 0;
      }
      total += c.length;
    }
    return total;
  }
  for (LoadColumn& c : t->columns) {
    // Character columns keep their length. When the record length is set, only dates, times and
    // timestamps among the others are given a new one.
    if (!CharacterType(c.type) && (l.m_nRecordLength == 0 || c.type == kSqlDate || c.type == kSqlTime ||
                                   c.type == kSqlTimestamp)) {
      if (c.hasField && c.fieldLength > 0) {
        switch (c.type) {
          case kSqlDate: c.length = 10; break;
          case kSqlTime: c.length = 17; break;
          case kSqlTimestamp: c.length = 26; break;
          // Adds 4 and rounds up to a multiple of 8: a field of 10 takes 16 bytes, one of 13 takes
          // 24.
          case kSqlBinary: c.length = (c.fieldLength + 11) / 8 * 8; break;
          default: c.length = c.fieldLength; break;
        }
      } else {
        sqlvar v{};
        v.sqltype = c.type;
        v.sqllen = c.length;
        if (c.type == kSqlDecimal) {
          const TableHeaderColumn* h = nullptr;
          for (const TableHeaderColumn& x : t->header)
            if (strcasecmp(x.name.c_str(), c.name.c_str()) == 0) h = &x;
          // Without a known precision it is derived from the column length less 3, and never below
          // 1.
          const int32_t precision = h && h->precision > 0 ? h->precision : std::max(c.length - 3, 1);
          // Packed as the high part and the low eight bits: precision 10 with scale 2 is 2562.
          // TextWidthOfType then replaces it with the width as text.
          v.sqllen = (precision << 8) | (h ? h->scale : 0);
        }
        TextWidthOfType(&v);
        c.length = v.sqllen;
      }
    }
    total += c.length;
  }
  // The record's delimiters belong to a row's bytes in the input.
  if (l.m_pScript) total += l.m_pScript->Settings().totalDelimiterLength;
  return total;
}

// The row length must be positive, as both sizes are divided by it; Import has already turned away
// anything else.
int32_t AdjustChunkAndBuffers(CDataLoader& l, int64_t rowLength, int64_t* rowsPerChunk, ImportTable* t) {
  int64_t rows = std::max<int64_t>(1, l.m_nBufferSize / rowLength);
  if (l.m_nFuncCode != 1) {
    std::vector<ChunkColumn> chunk;
    for (const LoadColumn& c : t->columns) chunk.push_back({c.type, c.length});
    // Finding the largest allocation has to be allowed to fail, so aborting on lack of memory is
    // switched off for it and then set back to what it was.
    bool abort = SetAbortOnNoMemory(false);
    rows = std::max<int64_t>(1, CapChunkRows(l, LargestAllocation(), chunk, rows));
    SetAbortOnNoMemory(abort);
  }
  // One row is the least a buffer must take: a row of 100000 bytes in a buffer of 65536 makes it
  // grow to 100000.
  if (rows * rowLength > l.m_nBufferSize) {
    const int64_t size = rows * rowLength;
    // The result is held apart, so that when realloc fails the old buffer still belongs to the
    // loader.
    char* grown = static_cast<char*>(realloc(l.m_pInputBuffer, static_cast<size_t>(size) + 1));
    if (!grown) return 8;
    l.m_pInputBuffer = grown;
    l.m_nBufferSize = size;
  }
  *rowsPerChunk = std::max<int64_t>(1, l.m_nReadSize / rowLength);
  // The chunk's rows come from the read size, not the buffer size: 65536 bytes and rows of 200
  // give 327. A longer row raises the read size until it fits one.
  if (rowLength > l.m_nReadSize) l.m_nReadSize = rowLength;
  LOADER_TRACE(kTraceFinest, " CDataLoader::AdjustChunkAndBuffers( IN rowlen=%d, OUT pChunkSize=%d,... )",
               static_cast<int32_t>(rowLength), static_cast<int32_t>(*rowsPerChunk));
  return 0;
}

int32_t LoadRows(CDataLoader& l, ImportTable* t, int64_t rowsPerChunk) {
  int32_t rc = TyldApiInit(l, rowsPerChunk, t->columns, &t->header, false, true);
  if (rc == 8 || rc == 18 || rc == 66 || rc == 70) {
    if (rc == 66) l.PrintMessage(true, 66, l.m_CurrentInput);
    else l.PrintMessage(true, rc);
    l.m_nReportedStatus = rc;
    return rc;
  }
  // An input without rows is no error: the loop is not entered and the load ends with nothing
  // loaded.
  if (rc == 11) {
    l.m_bEndOfInput = true;
    rc = 0;
  }
  if (rc != 0) return rc;
  // Without a given increment, each Y at the error limit allows as many further errors as a chunk
  // has rows.
  if (l.m_nErrorIncrement < 0) l.m_nErrorIncrement = rowsPerChunk;
  const int32_t n = static_cast<int32_t>(t->columns.size());
  Area values(n);
  sqlda* statusArea = CliSqldaAlloc(1);
  std::vector<int16_t> statuses(static_cast<size_t>(rowsPerChunk));
  if (!values.p || !statusArea) {
    if (statusArea) CliSqldaFree(statusArea, 0);
    return 8;
  }
  statusArea->sqln = statusArea->sqld = 1;
  // The server writes one status per row straight into this vector, so it must keep its size while
  // the area is in use.
  InitSqlvar(&statusArea->sqlvar[0], CORVANE_TYPE_SMALLINT, statuses.data(), 2);
  LOADER_TRACE(kTraceFinest, "CDataLoader::Import() prepared the buffers Err=%d", 0);
  engapica& ca = SessionArea(l);
  int32_t status = 0;
  const bool caat = l.m_nLoadThreads >= 2;
  CaatBatchPtr batch;
  int64_t sinceIndex = 0;
  // Test hook: the rows of one -forceindex unit in place of a million.
  int64_t forceRows = l.m_nForceIndexRows;
  // The configured rows are taken as whole millions: 2000000 with a unit of 500 gives an index
  // step after each 1000 rows.
  if (const char* unit = getenv("CORVLOAD_FORCEINDEX_UNIT"); unit && atoll(unit) > 0)
    forceRows = l.m_nForceIndexRows / 1000000 * atoll(unit);
  if (caat) batch = CaatBegin(l, values.p, t->columns, &status);
  auto stops = [](int32_t s) { return s == 8 || s == 18 || s == 43 || s == 66 || s == 70 || s == 110 || s == 114; };
  while (status == 0 && l.m_nProcessRows > 0 && !l.m_bEndOfInput && !ImportInterrupted(l) && !stops(status)) {
    std::vector<const char*> rows;
    int32_t chunkStatus = 0;
    const int32_t got = TyldApiGetChunk(l, values.p, &rows, &chunkStatus);
    // An interrupt during the read drops the chunk just fetched instead of sending it.
    if (ImportInterrupted(l)) break;
    if (got <= 0) {
      // A buffer whose every row the reader refused is not the end.
      if (chunkStatus == 0 && !l.m_bEndOfInput) continue;
      // These three become 0, so that the rows loaded so far go on to the index step and the
      // commit.
      status = chunkStatus == 18 || chunkStatus == 66 || chunkStatus == 70 ? 0 : chunkStatus;
      break;
    }
    int64_t loaded = 0;
    if (caat) {
      // The whole chunk counts as loaded when it is handed over; this path reads no status for
      // single rows.
      if ((status = CaatHand(*batch, values.p, got)) != 0) break;
      loaded = got;
      sinceIndex += got;
    } else {
      values.p->sqlrows = got;
      statusArea->sqlrows = got;
      // Old values are cleared, or a row whose status is not written would still show the 1 of the
      // previous chunk.
      std::fill(statuses.begin(), statuses.begin() + got, int16_t{0});
      const int32_t r = EngApiLoaddata(&ca, values.p, statusArea);
      if (r < 0) {
        ReportApi(l, r);
        status = 114;
        break;
      }
      bool first = true;
      CPendingErrors* pending = pGTyldBuffer ? pGTyldBuffer->Pending() : nullptr;
      const bool single = pGTyldBuffer && pGTyldBuffer->Threads() == 1;
      for (int32_t i = 0; i < got; ++i) {
        // Only 1 means loaded; each other value is a refusal that is counted, reported and written
        // out below.
        if (statuses[static_cast<size_t>(i)] == 1) {
          ++loaded;
          continue;
        }
        // The progress text ends without a newline, so the first refused row of a chunk moves off
        // that line.
        if (first) {
          fputs("\n", stdout);
          fflush(stdout);
          first = false;
        }
        ++l.m_nErrors;
        --l.m_nRowsLoaded;  // the row buffer counted every row it delivered
        const char code = CodeOfStatus(statuses[static_cast<size_t>(i)]);
        // The held row's description gives record and file of its own, which matters when a chunk
        // holds rows of more than one input; otherwise the current input's name is used.
        const CTyldBuffer::CRowDesc* d = pGTyldBuffer ? pGTyldBuffer->HeldGoodRow(i) : nullptr;
        const int64_t record = GetRowRecordNumber(i);
        ReportRowError(l, pending, code, static_cast<int32_t>(pending && d ? d->record : record));
        l.SetStatus(MessageOfCode(code));
        const char* fileName = l.m_CurrentInput.c_str();
        if (d && d->fileIndex >= 0 && static_cast<size_t>(d->fileIndex) < l.m_Inputs.size())
          fileName = l.m_Inputs[static_cast<size_t>(d->fileIndex)].name.c_str();
        // The rejection is counted in one place, in the reader's statistics if the row has them
        // and else in its input.
        if (ReadStatistics* file = GetRowFileInfo(i)) ++file->rejected;
        else if (d && d->fileIndex >= 0 && static_cast<size_t>(d->fileIndex) < l.m_Inputs.size())
          ++l.m_Inputs[static_cast<size_t>(d->fileIndex)].nRejected;
        const char* text = rows[static_cast<size_t>(i)];
        WriteRejectedRow(l, record, nullptr, text, text ? static_cast<int64_t>(strlen(text)) : 0, fileName, single);
      }
    }
    t->loaded += loaded;
    fprintf(stdout, "\rInput %llu rows", static_cast<unsigned long long>(t->loaded));
    fflush(stdout);
    // Reaching 2147483648 rows ends the load with 110, which IndexStep and FinishLoad pass through
    // without index, commit or rollback.
    if (t->loaded >= INT64_C(0x80000000)) {
      status = 110;
      break;
    }
    if (l.m_pTimingFile) {
      fprintf(l.m_pTimingFile, "%09ld    %06d\n", static_cast<long>(l.m_nRowsRead), RunSeconds(l));
      fflush(l.m_pTimingFile);
    }
    if (chunkStatus == 18 || chunkStatus == 66 || chunkStatus == 70) {
      status = 0;  // printed and recorded when the buffer was delivered
      break;
    }
    if (chunkStatus == 43) {
      l.SetStatus(43);
      status = 43;
      break;
    }
    // A negative maximum means no limit. The test follows a whole chunk, so a limit of 10 may be
    // found passed with 25 errors.
    if (l.m_nMaxErrors >= 0 && l.m_nErrors >= l.m_nMaxErrors) {
      if (l.m_bBatch) {
        l.PrintMessage(true, 90);
        fputs("\n", stderr);
        l.SetStatus(43);
        status = 43;
        break;
      }
      l.PrintMessage(false, 43, l.m_nErrors);
      if (AskYesNo(l.m_nKeyFd) != 'Y') {
        l.SetStatus(43);
        status = 43;
        break;
      }
      l.m_nMaxErrors += l.m_nErrorIncrement;
    }
    if (chunkStatus != 0) {
      status = chunkStatus;
      break;
    }
    // The rows so far are indexed by finishing the batch. It is given away by the move, so a new
    // one must begin before the next chunk is handed over; if that fails, status ends the loop.
    if (caat && sinceIndex >= forceRows) {
      sinceIndex = 0;
      if ((status = CaatFinish(std::move(batch), false)) != 0) break;
      batch = CaatBegin(l, values.p, t->columns, &status);
    }
  }
  CliSqldaFree(statusArea, 0);
  fputs("\n", stdout);
  fflush(stdout);
  // The last batch is finished even after an error, and told whether no row was loaded; its own
  // status counts only if nothing failed before.
  if (batch) {
    const int32_t finished = CaatFinish(std::move(batch), t->loaded == 0);
    if (status == 0) status = finished;
  }
  if (l.m_pTimingFile) {
    fprintf(l.m_pTimingFile, "%010lld   %06d\n", static_cast<long long>(t->loaded), RunSeconds(l));
    fflush(l.m_pTimingFile);
  }
  if (status != 0) return status;
  return ImportInterrupted(l) ? 12 : 0;
}

int32_t IndexStep(CDataLoader& l, ImportTable* t, int32_t status) {
  // Interrupted loads, the row limit's 110 and partitioned loads skip the index and keep their
  // status.
  if (ImportInterrupted(l) || status == 110 || l.m_bPartEnabled) return status;
  int32_t result = 0;
  // A load stopped at the error limit is still indexed, because its rows may be committed; one
  // without rows has nothing to index.
  if ((status == 0 || status == 43) && t->loaded > 0) {
    time_t now = time(nullptr);
    char when[64] = {};
    ctime_r(&now, when);
    l.PrintMessageOut(false, 68, when);
    fflush(stdout);
    if (l.m_nFuncCode == 1) {
      if (t->session.Index(1) < 0) result = 102;
    } else {
      if (l.m_pTimingFile) fprintf(l.m_pTimingFile, "Invert begin: %06d\n", RunSeconds(l));
      const int32_t rc = EngApiLoadindex(&SessionArea(l));
      if (rc < 0) {
        ReportApi(l, rc);
        result = 114;
      }
    }
  }
  // A 43 is not returned: it becomes 0 unless the index fails, so FinishLoad commits a two-phase
  // load, while Import keeps the 43 as the run's status.
  return status == 12 ? 12 : result;
}

int32_t FinishLoad(CDataLoader& l, ImportTable* t, int32_t status) {
  if (l.m_bPartEnabled) return status;
  const bool threePhase = l.m_nFuncCode == 1;
  int32_t result = status;
  // Shared by the normal end and the commit after errors; the argument is the status a failure
  // returns, 102 or 115.
  auto commit = [&](int32_t failure) {
    if (!threePhase && t->loaded == 0) {
      // The server refuses to end a load of no rows; nothing is kept, so the
      // load ends rolled back and the rejected rows keep their status.
      const int32_t rc = EngApiRollback(&SessionArea(l));
      if (rc < 0) ReportApi(l, rc);
      return rc < 0 ? failure : 0;
    }
    fputs("\nCommitting...\n", stdout);
    fflush(stdout);
    if (threePhase) return t->session.Commit() < 0 ? failure : 0;
    const int32_t rc = EngApiCommit(&SessionArea(l));
    if (rc < 0) {
      ReportApi(l, rc);
      return failure;
    }
    return 0;
  };
  if (status == 0) {
    result = threePhase ? 0 : commit(102);
  } else if (status == 8 || (status >= 107 && status <= 110) || status == 114) {
    // Neither committed nor rolled back here; the status goes back as it came.
    result = status;
  } else if (l.m_bCommit && status != 12) {
    result = commit(115);
  } else {
    // Nothing of the load stays: every row read after the skip is not loaded.
    l.m_nRowsLoaded = 0;
    // A file read from row 11 to row 50 counts 40 rejected rows; the lower bound of 0 covers a
    // file of which no row was read.
    for (InputFile& f : l.m_Inputs) f.nRejected = std::max<int64_t>(0, f.nLastRow - f.nFirstRow + 1);
    int32_t rc = 0;
    if (threePhase) {
      // The engine's session can be rolled back only while it has a handle.
      if (t->session.Handle) rc = t->session.RollBack();
    } else if (l.m_pSession && l.m_pSession->open) {
      // A three-phase load of no row finishes here as two-phase; with only a
      // file target it never logged in.
      rc = EngApiRollback(&SessionArea(l));
      if (rc < 0) ReportApi(l, rc);
    }
    if (rc < 0) result = 116;
  }
  if (l.m_pTimingFile) fprintf(l.m_pTimingFile, "Invert done: %06d\n", RunSeconds(l));
  if (result == 115 || result == 116) l.PrintMessage(true, result), l.m_nReportedStatus = result;
  if (result < 0) return 102;
  return result;
}

int32_t Import(CDataLoader& l) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::Import() IN");
  int32_t flags = LoadTargetFlags(l);
  const std::string ddl = l.m_ddl_filename;
  if (!ddl.empty()) flags |= kDclDdlFile;
  // A table description from a file without a server target needs no session, and partitioned
  // loads do not log in here.
  if (!l.m_bPartEnabled && ((flags & kDclServerTarget) || ddl.empty())) {
    LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::Import() calling TYLD_EngApiLogin()");
    int32_t rc = TYLD_EngApiLogin(l);
    if (rc != 0) {
      LOADER_TRACE(kTraceError, "CDataLoader::Import() TYLD_EngApiLogin() returned %d", rc);
      return ImportInterrupted(l) ? 12 : rc;  // a login cut short by Ctrl-C
    }
  }
  if (l.m_pScript && LoadLookUp(*l.m_pScript, l.m_TempDrive.c_str()) != 0) {
    LOADER_TRACE(kTraceError, "%s", "CDataLoader::Import() LoadLookUp() failed");
    return -1;
  }
  if (PreviewRows* reader = RowReaderOf(l)) {
    int32_t rc = reader->PrepareRowReading();
    if (rc != 0) return rc;
  }
  const bool partitioned = l.m_bPartEnabled && l.m_pPart;
  if (partitioned) {
    const char* refusal = l.m_nFuncCode != 1     ? "\nPartitioning is not supported for 2-phase load.\n"
                          : l.m_Tables.size() > 1 ? "\nPartitioning is not supported for multiple tables.\n"
                                                  : nullptr;
    // Files are written by the loader itself; tables are loaded by satellites.
    if (!refusal && !(l.m_pPart->kvfDestinations() ? InitPartitioning(l) : InitSatelliteTYLD(l)))
      refusal = "\nError initializing partitioning.\n";
    if (refusal) {
      fputs(refusal, stderr);
      return 102;
    }
  }
  int32_t status = 0;
  // Tables load one after another, and the first nonzero status ends the loop. Each turn has its
  // own ImportTable, so the engine session is closed before the next table begins.
  for (size_t i = 0; i < l.m_Tables.size() && status == 0; ++i) {
    ImportTable t;
    t.entry = &l.m_Tables[i];
    t.loadFlags = flags;
    LOADER_TRACE(kTraceFinest, "CDataLoader::Import() table.t_name=%s ", t.entry->name.c_str());
    int32_t rc = 0;
    if (partitioned) t.session.Table = PartitionTable(l);
    else rc = BeginImport(l, &t, flags, ddl.c_str());
    if (rc != 0) {
      if (rc == 102 || rc == 113)
        LOADER_TRACE(kTraceError, "CDataLoader::Import() BeginImport(%s,%d,%s) returned %d", t.entry->name.c_str(), flags,
                     ddl.c_str(), rc);
      return rc;
    }
    int32_t count = 0;
    // Every destination shares the one description: it is never cut down.
    if (InitImpColInfo(l, &count, &t, !partitioned) != 0) return -1;
    if ((rc = CheckImpDomCol(l, &t)) != 0) return rc;
    // A three-phase load is refused while this flag is set, before any row is read; the hint then
    // names the statements that lift it.
    if (l.m_nFuncCode == 1 && (t.session.Table->flags & 1)) {
      const int32_t refused = Refuse61(l, "Cannot load into a table that has ENABLED constraints other than not null\n", 102);
      HintDisableConstraints(t.entry->name);
      return refused;
    }
    if (l.m_nFuncCode != 1) {
      sqlda* names = nullptr;
      sqlda* answer = nullptr;
      if (BuildNameSqldas(t.columns, &names, &answer) != 0) return 8;
      rc = TYLD_EngApiLoadbegin(l, &t, names, answer);
      CliSqldaFree(names, 0);
      CliSqldaFree(answer, 0);
      if (rc < 0) return 102;
    }
    t.loaded = 0;
    // The error limit applies to each table separately.
    l.m_nErrors = 0;
    const int64_t rowLength = RowLength(l, &t);
    if (rowLength <= 0) {
      l.m_nReportedStatus = 61;
      return 61;
    }
    int64_t rowsPerChunk = 0;
    if ((rc = AdjustChunkAndBuffers(l, rowLength, &rowsPerChunk, &t)) != 0) return rc;
    const bool odbc = l.m_op_code == A_ODBCIMPORT;
    if (odbc) {
      // The source's rows count as the rows of the script's one input.
      if (l.m_nCurrentFile < 0 && !l.m_Inputs.empty()) l.m_nCurrentFile = 0;
      // The source takes a 32-bit size, so a larger buffer is cut to that maximum.
      const int32_t size = static_cast<int32_t>(std::min<int64_t>(l.m_nBufferSize, INT32_MAX));
      if (!TyldOdbcImportInit(l, size)) return 11;
      // The preview uses up rows of the source, so the counters are reset and the source is closed
      // and opened again to load from its first row. A batch run has no preview.
      if (!l.m_bBatch) {
        if ((rc = Preview(l)) != 0) {
          TyldOdbcImportDone();
          TyldOdbcDisconnect();
          return rc;
        }
        ResetCounters(l);
        TyldOdbcImportDone();
        if (!TyldOdbcImportInit(l, size)) return 11;
      }
    }
    if (l.m_nSkipRows > 0) {
      LOADER_TRACE(kTraceFinest, "CDataLoader::Import() skipping %d rows", static_cast<int32_t>(l.m_nSkipRows));
      status = SkipRows(l);
    }
    // A failed skip loads nothing but still passes through the closing steps below.
    if (status == 0) status = l.m_nFuncCode == 1 ? ThreePhaseLoad(l, &t, rowsPerChunk) : LoadRows(l, &t, rowsPerChunk);
    if (odbc) {
      TyldOdbcImportDone();
      TyldOdbcDisconnect();
    }
    TyldDriverDone(l);
    if (partitioned) {
      t.session.Table = nullptr;  // the description's, ended with the partitioned load
      if (CDataPartitioner* p = l.m_pPart->partitioner.get()) {
        // A failed partitioned load is rolled back before its end, which runs in both cases;
        // FinishLoad does nothing for it.
        if (status != 0) p->Rollback();
        p->End();
      }
    }
    // Only 0 and 43 go through the index step first; other statuses go straight to the commit or
    // rollback decision.
    const int32_t finished = status == 0 || status == 43 ? FinishLoad(l, &t, IndexStep(l, &t, status))
                                                         : FinishLoad(l, &t, status);
    // A 0 from FinishLoad does not clear what the load reported: after the error limit the rows
    // may be committed and the status is still 43.
    if (finished != 0) status = finished;
  }
  return ImportInterrupted(l) && status == 0 ? 12 : status;
}

}  // namespace loader
