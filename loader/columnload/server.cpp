// The server side of a session: the three-phase load (begin, domains,
// tokens, index, end), the commit or rollback, session commands and the
// column-wise export, each one client library request on the handle's
// Receipt.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "loader/columnload/dclint.h"

namespace loader {

namespace {

// Sends value lists and column tokens to the server during an import and fetches them back during
// an export. The first non-empty chunk starts the load through SRV_LoadBegin, which fills
// ColumnMap and the domains' server ids that later chunks look up. SRV_LoadIndex follows the
// chunks, and SRV_LoadEnd closes the query or load and settles the transaction. Exports share one
// buffer in the handle, so a fetch overwrites what the previous one delivered. Server errors go
// through DclServerFail into the session's record.
constexpr uint32_t kExportBufferSize = 64u * 1024 * 1024;

void sleepFor(int32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Atomic because DclSetWait may replace the function while another thread is about to wait; the
// default really sleeps.
std::atomic<DclWaitFn> g_wait{sleepFor};

// Every request gets a fresh zeroed area, so a state, message or row count from an earlier request
// cannot be taken for this one's.
engapica requestArea(const DCL_HANDLE* h) {
  engapica ca{};
  ca.Receipt = static_cast<uint32_t>(h->Receipt);
  return ca;
}

// One entry over the caller's data (no copy).
struct OneEntry {
  sqlda area;
  // The area only borrows `data`, which must outlive the request. The whole area is cleared first,
  // so fields not set here reach the library as zero.
  OneEntry(int32_t type, int32_t len, int32_t rows, void* data, int32_t flags = 0) {
    memset(static_cast<void*>(&area), 0, sizeof area);
    area.sqlrows = rows;
    area.sqln = area.sqld = 1;
    area.sqlvar[0].sqltype = type;
    area.sqlvar[0].sqllen = len;
    area.sqlvar[0].sqlflags = flags;
    area.sqlvar[0].sqldata = data;
  }
};

// Allocated on the first fetch and kept for the following ones until SRV_LoadEnd releases it.
// False means the allocation failed.
bool exportBuffer(DCL_HANDLE* h) {
  if (!h->ExportBuffer) h->ExportBuffer.reset(new (std::nothrow) char[kExportBufferSize]);
  return h->ExportBuffer != nullptr;
}

// Runs with h->mutex held and s->Table set; SRV_LoadBegin sees to both. Sends all column names in
// one request and gets back five integers per column, of which only the first, the domain id, is
// used here.
int32_t beginLocked(SESSION_PARAMS* s, DCL_HANDLE* h) {
  const TABLE_HEADER* t = s->Table;
  size_t mapSize = 0;
  int32_t highest = -1;
  for (int32_t d = 0; d < t->NbDomains; d++) {
    const DOMAIN_HEADER& dh = t->pDomHdr[d];
    if (dh.NbColumns > 0) mapSize += static_cast<size_t>(dh.NbColumns);
    for (int32_t c = 0; dh.pColHdr && c < dh.NbColumns; c++) highest = std::max(highest, dh.pColHdr[c].ColId);
  }
  // ColIds may have gaps, so the map must reach the highest one. ColIds 0 and 3 in one domain and
  // 1 in the next give a count of 3 but a highest of 3, hence 4 slots. With no columns, -1
  // converted to size_t plus 1 wraps to 0.
  mapSize = std::max(mapSize, static_cast<size_t>(highest) + 1);
  int32_t columns = std::max(t->NbColumns, 0);
  std::vector<sqlvar> entries;
  std::vector<int32_t> answers[5];
  try {
    h->ColumnMap.assign(mapSize, -1);
    entries.reserve(static_cast<size_t>(columns));
    for (std::vector<int32_t>& a : answers) a.assign(static_cast<size_t>(columns), 0);
  } catch (const std::bad_alloc&) {
    return kDclNoMemory;
  }
  for (int32_t d = 0; d < t->NbDomains; d++) {
    const DOMAIN_HEADER& dh = t->pDomHdr[d];
    for (int32_t c = 0; dh.pColHdr && c < dh.NbColumns; c++) {
      COLUMN_HEADER& col = dh.pColHdr[c];
      // A slot other than -1 means a second column carries the same ColId, which would leave two
      // columns with one position.
      if (col.ColId < 0 || static_cast<size_t>(col.ColId) >= mapSize || h->ColumnMap[col.ColId] != -1)
        return DclFail(s, "ColID was modified");
      // The answer arrays hold `columns` rows, so a further column would have no row for its
      // reply.
      if (static_cast<int32_t>(entries.size()) >= columns)
        return DclFail(s, "More columns were found than were declared");
      // Maps ColId to the column's position in the request, in domain order. ColIds 0, 3, then 1
      // turn the map into 0, 2, -1, 1, where -1 marks an unused id.
      h->ColumnMap[col.ColId] = static_cast<int32_t>(entries.size());
      sqlvar v{};
      v.sqltype = CORVANE_TYPE_CHAR;
      // The length counts the terminator, so "ID" is sent with 3. Stopping at size - 1 keeps the
      // length within the field even if the name fills it.
      v.sqllen = static_cast<int32_t>(strnlen(col.ColName, sizeof col.ColName - 1)) + 1;
      v.sqldata = col.ColName;
      entries.push_back(v);
    }
  }
  // At least one entry is allocated even when the table has no columns. The data pointers lead
  // into the column headers and the answer vectors, which the area does not own.
  std::unique_ptr<sqlda, void (*)(sqlda*)> in(SqldaAlloc(std::max<int32_t>(static_cast<int32_t>(entries.size()), 1)),
                                               [](sqlda* a) { SqldaFree(a, false); });
  std::unique_ptr<sqlda, void (*)(sqlda*)> out(SqldaAlloc(5), [](sqlda* a) { SqldaFree(a, false); });
  if (!in || !out) return kDclNoMemory;
  in->sqlrows = 1;
  in->sqld = static_cast<int32_t>(entries.size());
  std::copy(entries.begin(), entries.end(), in->sqlvar);
  out->sqlrows = columns;
  out->sqld = 5;
  for (int i = 0; i < 5; i++) {
    out->sqlvar[i].sqltype = CORVANE_TYPE_INTEGER;
    out->sqlvar[i].sqllen = 4;
    out->sqlvar[i].sqldata = answers[i].data();
  }
  engapica ca = requestArea(h);
  int32_t rc = EngApiLoadbegin3(&ca, t->name, in.get(), out.get());
  // Only state S0101 is retried, so BeginRetries = 3 allows up to four requests with three waits
  // between them. The handle's mutex stays held meanwhile, and other threads calling SRV_LoadBegin
  // block until the outcome is known.
  for (int32_t tries = 0; rc < 0 && strcasecmp(ca.szSQLState, "S0101") == 0 && tries < h->BeginRetries; tries++) {
    printf("[%s] %s\nTrying to load in 1 minute...\n", ca.szSQLState, ca.szError);
    fflush(stdout);
    g_wait.load()(60000);
    // sqlrows is a field that replies write, as the exports below rely on, so the room is stated
    // again before the next attempt.
    out->sqlrows = columns;
    ca = requestArea(h);
    rc = EngApiLoadbegin3(&ca, t->name, in.get(), out.get());
  }
  if (rc < 0) return DclServerFail(s, ca, rc);
  h->LoadBegun = 1;
  for (int32_t d = 0; d < t->NbDomains; d++) {
    const DOMAIN_HEADER& dh = t->pDomHdr[d];
    if (!dh.pColHdr || dh.NbColumns <= 0) continue;
    // The first column speaks for its whole domain. Its ColId was mapped by the loop above, so the
    // position is a valid row: ColId 3 at position 1 reads answers[0][1].
    int32_t at = h->ColumnMap[dh.pColHdr[0].ColId];
    for (DCL_DOMAIN_STATE& state : h->Domains)
      if (strncasecmp(state.Name, dh.DomName, sizeof state.Name) == 0)
        state.ServerDomainId = answers[0][static_cast<size_t>(at)];
  }
  return kDclOk;
}

// The shared refusals of the chunk requests.
int32_t chunkRefusal(SESSION_PARAMS* s, const DCL_HANDLE* h, const void* chunk, const char* missing, bool import) {
  if (!h) return DclFail(s, "Invalid session");
  if (!chunk) return DclFail(s, missing);
  if (import && !h->Import) return DclFail(s, "Not in import mode");
  if (!import && h->Import) return DclFail(s, "Not in export mode");
  return kDclOk;
}

}  // namespace

// Null puts the real sleep back.
void DclSetWait(DclWaitFn wait) { g_wait.store(wait ? wait : sleepFor); }
void DclWait(int32_t milliseconds) { g_wait.load()(milliseconds); }

int32_t SRV_LoadBegin(SESSION_PARAMS* s, DCL_HANDLE* h) {
  if (!h) return DclFail(s, "Invalid session");
  if (!s->Table) return DclFail(s, "No TABLE_HEADER");
  std::lock_guard<std::mutex> guard(h->mutex);
  // Chunk requests call this every time, so only the first one may do the work. The mutex makes
  // threads that arrive together wait for that begin and then see its result.
  if (h->LoadBegun) return kDclOk;
  // A failed begin is not attempted again: its stored text and state are put back into the
  // session's record and the same code is returned.
  if (h->BeginResult < 0) {
    DclStepReport report{h->BeginError, h->BeginState, nullptr};
    DclRecordStep(s, h->BeginResult, &report, false);
    return h->BeginResult;
  }
  // An export has no load to begin; it needs only a prepared query.
  if (h->Export) return h->ExportQuery ? kDclOk : DclFail(s, "Query not prepared");
  int32_t rc = beginLocked(s, h);
  if (rc < 0) {
    // Kept as the record shows it, so that every later chunk repeats it.
    h->BeginResult = rc;
    snprintf(h->BeginError, sizeof h->BeginError, "%s", s->szError);
    snprintf(h->BeginState, sizeof h->BeginState, "%s", s->szState);
  }
  return rc;
}

int32_t SRV_LoadDomain(SESSION_PARAMS* s, DCL_HANDLE* h, DOMAIN_HEADER* chunk, int32_t domainIndex) {
  int32_t rc = chunkRefusal(s, h, chunk, "No DOMAIN_HEADER", true);
  // An empty chunk succeeds without starting a load, so it costs no request.
  if (rc < 0 || chunk->NbEle == 0) return rc;
  rc = SRV_LoadBegin(s, h);
  if (rc < 0) return rc;
  OneEntry request(CORVANE_TYPE_CHAR, chunk->MaxLen, chunk->NbEle, chunk->DataPtr);
  engapica ca = requestArea(h);
  // Read only after SRV_LoadBegin, which fills in the id. domainIndex must be a valid index into
  // h->Domains.
  uint32_t id = static_cast<uint32_t>(h->Domains[static_cast<size_t>(domainIndex)].ServerDomainId);
  rc = EngApiLoaddomain3(&ca, id, &request.area);
  return rc < 0 ? DclServerFail(s, ca, rc) : kDclOk;
}

int32_t SRV_LoadTokens(SESSION_PARAMS* s, DCL_HANDLE* h, COLUMN_HEADER* chunk, int32_t, int32_t kind) {
  int32_t rc = chunkRefusal(s, h, chunk, "No COLUMN_HEADER", true);
  if (rc < 0 || chunk->NbRows == 0) return rc;
  int32_t type;
  // The token width picks the integer type. It is checked before SRV_LoadBegin, so a bad width
  // does not start a load.
  switch (chunk->TokenSize) {
    case 1: type = CORVANE_TYPE_CHAR; break;
    case 2: type = CORVANE_TYPE_SMALLINT; break;
    case 4: type = CORVANE_TYPE_INTEGER; break;
    case 8: type = CORVANE_TYPE_BIGINT; break;
    default: return DclFail(s, "Invalid token size");
  }
  rc = SRV_LoadBegin(s, h);
  if (rc < 0) return rc;
  // A chunk's ColId that the begin did not map would index past the map.
  if (chunk->ColId < 0 || static_cast<size_t>(chunk->ColId) >= h->ColumnMap.size() ||
      h->ColumnMap[chunk->ColId] < 0)
    return DclFail(s, "ColID was modified");
  int32_t flags = kind == kDclKindQbd ? QUASIBINARY : kind == kDclKindCardinal ? NATURAL : 0;
  OneEntry request(type, chunk->TokenSize, chunk->NbRows, chunk->DataPtr, flags);
  engapica ca = requestArea(h);
  // Map positions count from 0 and the request's column numbers from 1, so the first column sent
  // at begin is column 1 here.
  rc = EngApiLoadtoken3(&ca, static_cast<uint32_t>(h->ColumnMap[chunk->ColId] + 1), &request.area);
  return rc < 0 ? DclServerFail(s, ca, rc) : kDclOk;
}

int32_t SRV_LoadIndex(SESSION_PARAMS* s, DCL_HANDLE* h) {
  if (!h) return DclFail(s, "Invalid session");
  // When no chunk started a load there is nothing to index, and that counts as success.
  if (!h->Import || !h->LoadBegun) return kDclOk;
  engapica ca = requestArea(h);
  int32_t rc = EngApiLoadindex3(&ca);
  if (rc < 0) return DclServerFail(s, ca, rc);
  // These servers have their load ended right after the index phase, with no commit or rollback.
  // That clears LoadBegun, so a later SRV_LoadEnd does not end the load twice.
  if ((h->ServerType == 1 || h->ServerType == 2) && h->ServerVersion[0] < 4) return SRV_LoadEnd(s, h, 0);
  return kDclOk;
}

// Option 0 leaves the transaction open, 1 rolls it back and 2 commits it. The query and load are
// closed first.
int32_t SRV_LoadEnd(SESSION_PARAMS* s, DCL_HANDLE* h, int32_t option) {
  if (!h) return DclFail(s, "Invalid session");
  int32_t rc = kDclOk;
  if (h->Export && h->ExportQuery) {
    engapica ca = requestArea(h);
    int32_t r = EngApiQend(&ca, static_cast<uint32_t>(h->ExportQuery));
    if (r < 0) rc = DclServerFail(s, ca, r);
    h->ExportQuery = 0;
  }
  // The load's end commits it: a rollback leaves the load to the server's
  // rollback, which ends it uncommitted.
  if (h->Import && h->LoadBegun && option != 1) {
    engapica ca = requestArea(h);
    int32_t r = EngApiLoadend3(&ca);
    if (r < 0 && rc == kDclOk) rc = DclServerFail(s, ca, r);
  }
  // Any DataPtr that an export handed out points into this buffer and is invalid from here on.
  h->ExportBuffer.reset();
  h->LoadBegun = 0;
  // An earlier failure takes precedence over the invalid option.
  if (option < 0 || option > 2) return rc < 0 ? rc : DclFail(s, "Invalid transaction option");
  // A requested rollback also follows a failed end, so that the failed load
  // does not stay open in the session's transaction; the first failure is
  // the one reported.
  if (option == 1) {
    engapica ca = requestArea(h);
    int32_t r = EngApiRollback(&ca);
    if (r < 0 && rc == kDclOk) rc = DclServerFail(s, ca, r);
  } else if (option == 2 && rc == kDclOk) {
    // Reached only if everything before succeeded, so a load whose end failed is not committed.
    engapica ca = requestArea(h);
    int32_t r = EngApiCommit(&ca);
    if (r < 0) rc = DclServerFail(s, ca, r);
  }
  return rc;
}

int32_t SRV_Command(SESSION_PARAMS* s, DCL_HANDLE* h, const char* szSQL) {
  if (!h) return DclFail(s, "Invalid session");
  engapica ca = requestArea(h);
  int32_t rc = EngApiCommand(&ca, szSQL);
  if (rc < 0) return DclServerFail(s, ca, rc);
  int64_t rows = ca.nRows;
  DclStepReport report{nullptr, nullptr, ca.szMessage};
  DclRecordStep(s, 0, &report, false);
  // A positive result is a statement the server left open, so it is closed here. The separate area
  // keeps the reply apart from the command's own, and the outcome of closing is ignored.
  if (rc > 0) {
    engapica qe = requestArea(h);
    EngApiQend(&qe, static_cast<uint32_t>(rc));
  }
  // The count is 64-bit and the result 32-bit: 5,000,000,000 rows come back as 2147483647, and a
  // negative count as 0.
  return static_cast<int32_t>(std::clamp<int64_t>(rows, 0, INT32_MAX));
}

int32_t SRV_Execute(SESSION_PARAMS* s, DCL_HANDLE* h, void* SQLDA) {
  if (!h) return DclFail(s, "Invalid session");
  engapica ca = requestArea(h);
  int32_t rc = EngApiDCExec(&ca, static_cast<uint32_t>(h->ExportQuery), static_cast<sqlda*>(SQLDA));
  if (rc < 0) return DclServerFail(s, ca, rc);
  // The table receives the row count as it was before the clamp below.
  if (s->Table) s->Table->Rows = ca.nRows;
  return static_cast<int32_t>(std::clamp<int64_t>(ca.nRows, 0, INT32_MAX));
}

int32_t SRV_ExportValues(SESSION_PARAMS* s, DCL_HANDLE* h, DOMAIN_HEADER* domain) {
  int32_t rc = chunkRefusal(s, h, domain, "No DOMAIN_HEADER", false);
  if (rc < 0) return rc;
  if (!h->Export) return DclFail(s, "Not in export mode");
  // Cleared before the request, so a failure or the end of the data leaves an empty chunk rather
  // than the previous one's sizes and pointer.
  domain->NbEle = domain->MaxLen = domain->ChunkSize = 0;
  domain->DataPtr = nullptr;
  if (!exportBuffer(h)) return kDclNoMemory;
  // The entry's room is the whole buffer; the reply retypes it.
  OneEntry area(CORVANE_TYPE_CHAR, 1, static_cast<int32_t>(kExportBufferSize), h->ExportBuffer.get());
  engapica ca = requestArea(h);
  rc = EngApiDCValues(&ca, static_cast<uint32_t>(h->ExportQuery), static_cast<uint32_t>(domain->DomID),
                      &area.area);
  if (rc < 0) return DclServerFail(s, ca, rc);
  if (rc == kDclNoData) return rc;
  domain->NbEle = area.area.sqlrows;
  domain->MaxLen = area.area.sqlvar[0].sqllen;
  // Values lie in slots of equal width: 1000 values of length 12 make 12000 bytes.
  domain->ChunkSize = domain->NbEle * domain->MaxLen;
  domain->DataPtr = h->ExportBuffer.get();
  return kDclOk;
}

int32_t SRV_ExportTokens(SESSION_PARAMS* s, DCL_HANDLE* h, COLUMN_HEADER* column) {
  int32_t rc = chunkRefusal(s, h, column, "No COLUMN_HEADER", false);
  if (rc < 0) return rc;
  if (!h->Export) return DclFail(s, "Not in export mode");
  column->NbRows = column->TokenSize = column->ChunkSize = 0;
  column->DataPtr = nullptr;
  if (!exportBuffer(h)) return kDclNoMemory;
  OneEntry area(CORVANE_TYPE_CHAR, 1, static_cast<int32_t>(kExportBufferSize), h->ExportBuffer.get());
  engapica ca = requestArea(h);
  rc = EngApiDCTokens(&ca, static_cast<uint32_t>(h->ExportQuery), static_cast<uint32_t>(column->ColId),
                      &area.area);
  if (rc < 0) return DclServerFail(s, ca, rc);
  if (rc == kDclNoData) return rc;
  column->NbRows = area.area.sqlrows;
  column->TokenSize = area.area.sqlvar[0].sqllen;
  column->ChunkSize = column->NbRows * column->TokenSize;
  // Points into the handle's shared buffer, so the tokens must be used or copied before the next
  // fetch on this handle.
  column->DataPtr = h->ExportBuffer.get();
  return kDclOk;
}

int32_t SRV_GetData(SESSION_PARAMS* s, DCL_HANDLE* h, DOMAIN_HEADER* domain, int32_t domainIndex, void* BID,
                    int32_t cbBID) {
  int32_t rc = chunkRefusal(s, h, domain, "No DOMAIN_HEADER", false);
  if (rc < 0) return rc;
  DCL_DOMAIN_STATE& d = h->Domains[static_cast<size_t>(domainIndex)];
  domain->NbEle = domain->MaxLen = domain->ChunkSize = 0;
  domain->DataPtr = nullptr;
  if (!exportBuffer(h)) return kDclNoMemory;
  engapica ca = requestArea(h);
  int32_t n = EngApiGetData(&ca, h->ExportQuery, BID, static_cast<uint32_t>(cbBID), d.BlobOffset,
                            h->ExportBuffer.get(), kExportBufferSize);
  // Zero bytes mark the end of the blob. The offset goes back to 0 then and on an error, so the
  // next call starts from the beginning.
  if (n <= 0) {
    d.BlobOffset = 0;
    if (n < 0) return DclServerFail(s, ca, n);
    return kDclNoData;
  }
  // The offset is kept per domain between calls. If the buffer is filled each time, a 100 MiB blob
  // arrives as 64 MiB, then 36 MiB, then no data.
  d.BlobOffset += static_cast<uint64_t>(n);
  domain->NbEle = 1;
  domain->MaxLen = domain->ChunkSize = n;
  domain->DataPtr = h->ExportBuffer.get();
  return kDclOk;
}

// Blobs cannot be imported this way: a bad session, chunk or mode gets its own message first, and
// every other call gets the fixed refusal.
int32_t SRV_ImportBlob(SESSION_PARAMS* s, DCL_HANDLE* h, DOMAIN_HEADER* domain) {
  int32_t rc = chunkRefusal(s, h, domain, "No DOMAIN_HEADER", true);
  return rc < 0 ? rc : DclFail(s, "Cannot load blob to server");
}

}  // namespace loader
