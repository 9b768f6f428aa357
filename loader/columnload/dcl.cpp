// The DCL operations: the frame every one of them runs in, the session's
// begin and end, the phases and the chunk operations.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "loader/columnload/dclint.h"

namespace loader {

namespace {

// Runs the public load and export operations in one common frame: enter opens the trace and clears
// the session's record, the operation does its work, and leave records, traces and returns the
// result. DCL_Begin hangs a DCL_HANDLE on the session, the later calls fetch it from there, and
// DCL_End or a failed begin destroys it. Imports go to the server first and then to the KVF
// target, while exports read from just one of them, the server if it is set. Command, index,
// commit, rollback, execute and end hold the handle's mutex; the chunk and blob operations do not
// take it.
DCL_HANDLE* handleOf(SESSION_PARAMS* s) { return static_cast<DCL_HANDLE*>(s->Handle); }

// The first half of the frame: trace opened, record cleared, banner and
// session dump. False for a NULL session (nothing is touched).
bool enter(SESSION_PARAMS* s, const char* operation) {
  DclTrace();
  // The operations turn this false into kDclFailure and return at once, as there is no record to
  // write the error to.
  if (!s) return false;
  DclClearRecord(s);
  if (DclTraceOn(2)) {
    DclBanner(operation);
    DclTraceText(2, DclSessionDump("params", s, false));
  }
  return true;
}

// The second half: timing, the result into the record, the session dump and
// the result line.
int32_t leave(SESSION_PARAMS* s, DCL_HANDLE* h, const char* operation, const char* object, int64_t rc,
              const DclTiming& t, bool mutexHeld, bool withDomains = false) {
  DclTraceTiming(h, operation, object, t, mutexHeld);
  DclRecordStep(s, rc, nullptr, true);
  char line[64];
  // The second trace level logs each result; the first logs a line only for negative ones, so
  // positive codes leave no RETCODE there.
  if (DclTraceOn(2)) {
    DclTraceText(2, DclSessionDump("params", s, withDomains));
    snprintf(line, sizeof line, "\nRETURNS: %" PRId64 "\n\n", rc);
    DclTraceText(2, line);
  } else if (rc < 0 && DclTraceOn(1)) {
    snprintf(line, sizeof line, "RETCODE=%" PRId64 "\n", rc);
    DclTraceText(1, line);
  }
  return static_cast<int32_t>(rc);
}

void argText(const char* name, const char* value) {
  // Tested before the line is put together, so an untraced call builds no strings.
  if (!DclTraceOn(2)) return;
  DclTraceText(2, std::string(name) + ": " + (value ? value : "NULL") + "\n");
}

void argPointer(const char* name, const void* value) {
  if (!DclTraceOn(2)) return;
  DclTraceText(2, std::string(name) + ": " + (value ? DclPointer(value) : std::string("NULL")) + "\n");
}

void argNumber(const char* name, int64_t value) {
  if (!DclTraceOn(2)) return;
  char line[64];
  snprintf(line, sizeof line, ": %" PRId64 "\n", value);
  DclTraceText(2, name + std::string(line));
}

// The result is either an index into h->Domains or the failure code, and callers tell them apart
// by the sign. Names are compared without regard to case, and the first match wins.
int32_t findDomain(SESSION_PARAMS* s, DCL_HANDLE* h, const char* name) {
  for (size_t i = 0; i < h->Domains.size(); i++)
    if (strncasecmp(h->Domains[i].Name, name, sizeof h->Domains[i].Name) == 0) return static_cast<int32_t>(i);
  return DclFailf(s, "Invalid DomName: %.132s", name);
}

// Starts a new count for each domain. Only the first element of PrevValue is cleared, so the value
// becomes an empty string while its buffer keeps the size that makeDomains gave it.
void resetCounters(DCL_HANDLE* h) {
  for (DCL_DOMAIN_STATE& d : h->Domains) {
    d.Count = 0;
    if (!d.PrevValue.empty()) d.PrevValue[0] = 0;
  }
}

bool blobType(int32_t domainType) { return domainType == kDclDomainBinary || domainType == kDclDomainLargeText; }

// Times one call into a target.
template <typename F>
int32_t timed(int64_t* micros, bool* called, F call) {
  // The time is added to what is already there and the called flag is set whatever the result, so
  // failed calls show up in the timing too.
  int64_t start = DclNowMicros();
  int32_t rc = call();
  *micros += DclNowMicros() - start;
  *called = true;
  return rc;
}

// Everything DCL made for the session, as DCL_End frees it.
// The result is that of ending the server side (a begun load, an open export).
int32_t freeHandle(SESSION_PARAMS* s, DCL_HANDLE* h) {
  int32_t rc = kDclOk;
  // Kind 0 is neither the commit (2) nor the rollback (1) of endLoad. This has to come before the
  // logout below, which ends the session the load runs in. ServerTarget is set before the login,
  // so this also runs after a begin whose login failed.
  if (h->ServerTarget) rc = SRV_LoadEnd(s, h, 0);
  // The result is dropped; only the server's reaches the caller.
  if (h->KvfStarted) KVF_EndTransaction(s, h, 0);
  // Only a header built by DCL_Begin is freed. One that the caller brought with kDclCallerTable
  // stays in s->Table, untouched.
  if (h->TableBuilt && s->Table) {
    DCL_FreeTableHeader(s->Table);
    s->Table = nullptr;
  }
  if (h->OwnsLogin) DCL_Disconnect(s, h);
  // Takes back the ownership released in DCL_Begin and deletes the handle on return. With
  // s->Handle cleared, a later operation fails with "Invalid SESS_PARAMS" instead of using freed
  // memory.
  std::unique_ptr<DCL_HANDLE> owned(h);
  s->Handle = nullptr;
  return rc;
}

// DataType codes for which makeDomains refuses a mix of types within one domain.
constexpr int32_t kDate = 4;
constexpr int32_t kTime = 7;
constexpr int32_t kTimestamp = 11;

// Sets up one state per domain of s->Table, in the same order, so an index from findDomain fits
// both. Without a usable table it succeeds with no domains, and findDomain then refuses any name.
int32_t makeDomains(SESSION_PARAMS* s, DCL_HANDLE* h) {
  const TABLE_HEADER* t = s->Table;
  if (!t || t->NbDomains <= 0 || !t->pDomHdr) return kDclOk;
  try {
    h->Domains.resize(static_cast<size_t>(t->NbDomains));
    for (int32_t i = 0; i < t->NbDomains; i++) {
      const DOMAIN_HEADER& dh = t->pDomHdr[i];
      DCL_DOMAIN_STATE& d = h->Domains[static_cast<size_t>(i)];
      snprintf(d.Name, sizeof d.Name, "%.131s", dh.DomName);
      d.NumConv = dh.NumConv;
      // All three start as the described type. Chunks that carry elements later switch ImportKind
      // or ExportKind to kDclKindTokens, while DomainType stays as the value to return to.
      d.DomainType = d.ImportKind = d.ExportKind = dh.DomainType;
      // A described length may be the largest i32 (a DDL CHAR(2147483647)).
      d.MaxValueLen = dh.NumConv ? 81 : static_cast<int32_t>(std::min<int64_t>(int64_t{dh.MaxLen} + 1, INT32_MAX));
      // A negative described length would otherwise leave zero or less: -1 gives 0 and -5 gives
      // -4. At least one element is needed for the terminator, and a negative size would become
      // huge in the cast below.
      if (d.MaxValueLen < 1) d.MaxValueLen = 1;
      d.PrevValue.assign(static_cast<size_t>(d.MaxValueLen), 0);
    }
  } catch (const std::bad_alloc&) {
    return kDclNoMemory;
  }
  h->DomainCount = t->NbDomains;
  for (int32_t i = 0; i < t->NbDomains; i++) {
    const DOMAIN_HEADER& dh = t->pDomHdr[i];
    // With a single column, or no column headers, there is nothing to compare.
    if (dh.NbColumns <= 1 || !dh.pColHdr) continue;
    int32_t type = dh.pColHdr[0].DataType;
    // The first column decides whether the domain is checked at all. If it is kDate and the second
    // is kTimestamp, the domain is refused; if all are kDate, it passes.
    if (type != kDate && type != kTime && type != kTimestamp) continue;
    for (int32_t c = 1; c < dh.NbColumns; c++)
      if (dh.pColHdr[c].DataType != type)
        return DclFail(s, "Cannot operate on datetime domain that contains more than one type");
  }
  resetCounters(h);
  return kDclOk;
}

// Checks the parameters before a handle exists, so a refusal leaves nothing to undo. The first
// rule broken gives the message, and the NULL test must stay first because the others read p.
int32_t refuse(SESSION_PARAMS* s, const DCL_PARAMS* p) {
  if (!p) return DclFail(s, "Invalid parameter");
  int32_t f = p->Flags;
  if ((f & kDclExport) && (f & kDclImport)) return DclFail(s, "Cannot import and export at the same time");
  if ((f & kDclCallerTable) && (f & kDclBuildTable))
    return DclFail(s, "Cannot use and create TABLE_HEADER at the same time");
  // HYC00 is the ODBC state for an optional feature that is not implemented.
  if ((f & kDclKvfTarget) && (f & kDclExport)) return DclFail(s, "Cannot export from KVF", "HYC00");
  // DCL_Begin formats this path with %s, so it must not be NULL by then.
  if ((f & kDclKvfTarget) && !p->szKVFPath) return DclFail(s, "KVF path not provided");
  return kDclOk;
}

}  // namespace

// Checks the parameters, creates the handle, logs in if needed, gets the table header and sets up
// the domain states. Each step runs only if those before it succeeded, and any failure after the
// handle was created is undone through freeHandle.
int32_t DCL_Begin(SESSION_PARAMS* s, const int32_t* pbCancel, const DCL_PARAMS* p) {
  if (!enter(s, "DCL_Begin")) return kDclFailure;
  argPointer("pbCancel", pbCancel);
  argPointer("pParameters", p);
  if (p) {
    argNumber("pParameters -> Flags", p->Flags);
    argText("pParameters -> szTable", p->szTable);
    argText("pParameters -> szCommand", p->szCommand);
    argText("pParameters -> szDDLFile", p->szDDLFile);
    argText("pParameters -> szKVFPath", p->szKVFPath);
    argNumber("pParameters -> KVFKeyLevel", p->KVFKeyLevel);
    argPointer("pParameters -> pColumnList", p->pColumnList);
  }
  DclTiming t;
  int32_t rc = refuse(s, p);
  DCL_HANDLE* h = nullptr;
  if (rc == kDclOk) {
    try {
      h = std::make_unique<DCL_HANDLE>().release();  // owned through Handle until freeHandle
    } catch (const std::bad_alloc&) {
      rc = kDclNoMemory;
    }
  }
  if (rc == kDclOk) {
    // Attached before the steps that can fail, so that they and the cleanup work on the same
    // handle.
    s->Handle = h;
    int32_t f = p->Flags;
    if (DclTraceOn(1)) h->StartTime = DclNowMicros();
    h->Export = (f & kDclExport) != 0;
    h->Import = (f & kDclImport) != 0;
    h->ServerTarget = (f & kDclServerTarget) != 0;
    h->KvfTarget = (f & kDclKvfTarget) != 0;
    h->BeginRetries = p->BeginRetries;
    if (h->KvfTarget) {
      snprintf(h->KvfPath, sizeof h->KvfPath, "%s", p->szKVFPath);
      // Without key bits the handle keeps its initial key, key size and level, and KVFKeyLevel is
      // ignored.
      if (p->KeyBits > 0) {
        memcpy(h->Key, p->Key, sizeof h->Key);
        h->KeyBits = p->KeyBits;
        h->KeyLevel = p->KVFKeyLevel;
      }
    }
    // A login is also made when the server is no target but a table header has to be built. With
    // kDclKvfTarget, kDclImport and kDclBuildTable, for instance, the session logs in here, builds
    // the header and logs out again below.
    if (h->ServerTarget || ((f & kDclBuildTable) && (h->Import || h->Export)))
      rc = timed(&t.serverMicros, &t.serverCalled, [&] { return DCL_Connect(s, h, p, pbCancel); });
    if (rc == kDclOk) {
      if (f & kDclCallerTable)
        h->CallerTable = 1;
      else
        rc = timed(&t.serverMicros, &t.serverCalled, [&] { return DCL_BuildTableHeader(s, h, p); });
      // Marks the header as the handle's own for freeHandle. It stays unset after a failed build,
      // so s->Table is then left alone.
      if (!h->CallerTable && rc == kDclOk) h->TableBuilt = 1;
    }
    // The login served only to build the header, so it is not kept for the rest of the session.
    // This runs even if the build failed. A login borrowed by receipt has OwnsLogin 0 and is not
    // ended.
    if (!h->ServerTarget && h->OwnsLogin) {
      DCL_Disconnect(s, h);
      h->OwnsLogin = 0;
    }
    // Must follow DCL_Connect, which stores the server's answer in the same field.
    if (h->KvfTarget) h->QelTimestamp = 1;  // a file target always has the system's own timestamp type
    if (rc == kDclOk) rc = makeDomains(s, h);
  }
  const char* object = p ? (p->szTable ? p->szTable : p->szCommand) : nullptr;
  // The timing line needs the handle; a failed begin frees it afterwards.
  DclTraceTiming(h, "DCL_Begin", object, t, false);
  // The result of the cleanup is ignored, so the caller sees why the begin failed.
  if (rc != kDclOk && h) freeHandle(s, h);
  // The handle may be gone by now, hence the nullptr. The timing was already traced above, so an
  // empty one is passed.
  return leave(s, nullptr, "DCL_Begin", object, rc, DclTiming{}, false, true);
}

// Passes the statement to the server target only; for a session without one it does nothing and
// succeeds.
int32_t DCL_Command(SESSION_PARAMS* s, const char* szSQL) {
  if (!enter(s, "DCL_Command")) return kDclFailure;
  argText("szSQL", szSQL);
  DCL_HANDLE* h = handleOf(s);
  if (!h) return leave(s, h, "DCL_Command", szSQL, DclFail(s, "Invalid SESS_PARAMS"), DclTiming{}, false);
  std::lock_guard<std::mutex> guard(h->mutex);
  DclTiming t;
  int32_t rc = kDclOk;
  if (h->ServerTarget) rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_Command(s, h, szSQL); });
  // The guard lives until leave has returned, and the true tells the timing trace that the mutex
  // is already held.
  return leave(s, h, "DCL_Command", szSQL, rc, t, true);
}

int32_t DCL_ImportDomain(SESSION_PARAMS* s, DOMAIN_HEADER* chunk) {
  if (!enter(s, "DCL_ImportDomain")) return kDclFailure;
  if (DclTraceOn(2)) DclTraceText(2, DclDomainDump("domain", chunk, false));
  DCL_HANDLE* h = handleOf(s);
  const char* name = chunk ? chunk->DomName : "";
  DclTiming t;
  int32_t rc = kDclOk;
  if (!h)
    rc = DclFail(s, "Invalid SESS_PARAMS");
  else if (!chunk)
    rc = DclFail(s, "No DOMAIN_HEADER");
  // An earlier failure is carried through index, so the lookup is skipped and the test below keeps
  // the first error.
  int32_t index = rc == kDclOk ? findDomain(s, h, chunk->DomName) : rc;
  if (index < 0) rc = index;
  // The chunk is checked and dumped before any target gets it, so a refused chunk reaches neither.
  if (rc == kDclOk) rc = DCL_CheckDomainChunk(s, h, chunk, index);
  if (rc == kDclOk) rc = DCL_DumpDomainValues(s, h, chunk);
  if (rc == kDclOk) {
    DCL_DOMAIN_STATE& d = h->Domains[static_cast<size_t>(index)];
    // While Count is zero the chunk's own type sets the kind, and a chunk with elements then
    // overrides it. With NbEle 500 the kind ends as kDclKindTokens, which DCL_ImportColumn later
    // uses to check and load the column.
    if (d.Count == 0) d.ImportKind = chunk->DomainType;
    if (chunk->NbEle > 0) d.ImportKind = kDclKindTokens;
    if (h->ServerTarget) {
      if (DclTraceOn(1)) DclTraceText(1, DclDomainDump("domain", chunk, true));
      rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_LoadDomain(s, h, chunk, index); });
    }
    // Runs after the server has accepted the chunk, so a failure here leaves the chunk in the
    // server load but not in the KVF target.
    if (h->KvfTarget && rc == kDclOk)
      rc = timed(&t.kvfMicros, &t.kvfCalled, [&] { return KVF_ImportDomain(s, h, chunk); });
  }
  return leave(s, h, "DCL_ImportDomain", name, rc, t, false);
}

int32_t DCL_ImportColumn(SESSION_PARAMS* s, COLUMN_HEADER* chunk) {
  if (!enter(s, "DCL_ImportColumn")) return kDclFailure;
  if (DclTraceOn(2)) DclTraceText(2, DclColumnDump("column", chunk));
  DCL_HANDLE* h = handleOf(s);
  const char* name = chunk ? chunk->ColName : "";
  DclTiming t;
  int32_t rc = kDclOk;
  if (!h)
    rc = DclFail(s, "Invalid SESS_PARAMS");
  else if (!chunk)
    rc = DclFail(s, "No COLUMN_HEADER");
  COLUMN_HEADER copy{};
  // The check gets a writable header, so it works on a copy and the caller's struct keeps its
  // fields. The copy is shallow: buffers the header points to are still the caller's.
  if (chunk) copy = *chunk;
  int32_t index = rc == kDclOk ? findDomain(s, h, copy.DomName) : rc;
  if (index < 0) rc = index;
  // Uses the kind left by DCL_ImportDomain, so domain chunks with elements belong before the
  // column chunks that refer to them. Without any, the kind is still the described type.
  if (rc == kDclOk)
    rc = DCL_CheckColumnChunk(s, h, &copy, index, h->Domains[static_cast<size_t>(index)].ImportKind);
  if (rc == kDclOk) rc = DCL_DumpTokens(s, h, &copy);
  if (rc == kDclOk && h->ServerTarget) {
    if (DclTraceOn(1)) DclTraceText(1, DclColumnDump("column", &copy));
    int32_t kind = h->Domains[static_cast<size_t>(index)].ImportKind;
    rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_LoadTokens(s, h, &copy, index, kind); });
  }
  if (rc == kDclOk && h->KvfTarget)
    rc = timed(&t.kvfMicros, &t.kvfCalled, [&] { return KVF_ImportColumn(s, h, &copy); });
  return leave(s, h, "DCL_ImportColumn", name, rc, t, false);
}

// The type is taken from the caller's header, not from the handle's domain state, and no lookup by
// name is done. Unlike the other imports, the targets are alternatives here: with both set, only
// the server is called.
int32_t DCL_ImportBlob(SESSION_PARAMS* s, DOMAIN_HEADER* domain, void* DataPtr, int32_t ChunkSize, void* BID,
                       int32_t cbBID) {
  if (!enter(s, "DCL_ImportBlob")) return kDclFailure;
  if (DclTraceOn(2)) DclTraceText(2, DclDomainDump("domain", domain, false));
  argPointer("DataPtr", DataPtr);
  argNumber("ChunkSize", ChunkSize);
  argPointer("BID", BID);
  argNumber("cbBID", cbBID);
  DCL_HANDLE* h = handleOf(s);
  const char* name = domain ? domain->DomName : "";
  DclTiming t;
  int32_t rc = kDclOk;
  if (!h)
    rc = DclFail(s, "Invalid SESS_PARAMS");
  else if (!domain)
    rc = DclFail(s, "No DOMAIN_HEADER");
  else if (!blobType(domain->DomainType))
    rc = DclFail(s, "Operation supported only for binary or large text domains");
  else if (h->ServerTarget)
    rc = timed(&t.serverMicros, &t.serverCalled,
               [&] { return SRV_ImportBlob(s, h, domain); });
  else if (h->KvfTarget)
    rc = timed(&t.kvfMicros, &t.kvfCalled,
               [&] { return KVF_ImportBlob(s, h); });
  return leave(s, h, "DCL_ImportBlob", name, rc, t, false);
}

int32_t DCL_Index(SESSION_PARAMS* s, int32_t phase) {
  if (!enter(s, "DCL_Index")) return kDclFailure;
  argNumber("phase", phase);
  DCL_HANDLE* h = handleOf(s);
  if (!h) return leave(s, h, "DCL_Index", "", DclFail(s, "Invalid SESS_PARAMS"), DclTiming{}, false);
  std::lock_guard<std::mutex> guard(h->mutex);
  DclTiming t;
  int32_t rc = kDclOk;
  resetCounters(h);
  // Only phase 1 makes the targets finish their work; any other value just resets the domain
  // states.
  if (phase == 1) {
    if (h->ServerTarget) {
      // The block names the first domain, so there must be one.
      if (DclTraceOn(1) && !h->Domains.empty()) {
        char block[256];
        snprintf(block, sizeof block, "\n----- SERVER_Index ---------\n DomName = %s\n Count=%d\n",
                 h->Domains[0].Name, static_cast<int>(h->Domains[0].Count));
        DclTraceText(1, block);
      }
      rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_LoadIndex(s, h); });
    }
    // The KVF target is finished only once the server has built its side without error.
    if (h->KvfTarget && rc == kDclOk) rc = timed(&t.kvfMicros, &t.kvfCalled, [&] { return KVF_Finish(s, h); });
  }
  // Prepares the states for the next round of chunks, even if a target failed. ImportKind returns
  // from kDclKindTokens to the described type, so new domain chunks can set it afresh.
  for (DCL_DOMAIN_STATE& d : h->Domains) {
    d.ColumnSeen = 0;
    d.Count = 0;
    d.ImportKind = d.DomainType;
  }
  return leave(s, h, "DCL_Index", "", rc, t, true);
}

// Commit (kind 2) and rollback (kind 1) end both targets the same way.
static int32_t endLoad(SESSION_PARAMS* s, const char* name, int32_t kind) {
  if (!enter(s, name)) return kDclFailure;
  DCL_HANDLE* h = handleOf(s);
  if (!h) return leave(s, h, name, "", DclFail(s, "Invalid SESS_PARAMS"), DclTiming{}, false);
  std::lock_guard<std::mutex> guard(h->mutex);
  DclTiming t;
  int32_t rc = kDclOk;
  resetCounters(h);
  // The server goes first. If it fails, the KVF transaction is not ended here; if one was started,
  // it stays open until a later call or until freeHandle ends it with kind 0.
  if (h->ServerTarget) rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_LoadEnd(s, h, kind); });
  if (h->KvfTarget && rc == kDclOk)
    rc = timed(&t.kvfMicros, &t.kvfCalled, [&] { return KVF_EndTransaction(s, h, kind); });
  return leave(s, h, name, "", rc, t, true);
}

int32_t DCL_Commit(SESSION_PARAMS* s) { return endLoad(s, "DCL_Commit", 2); }

int32_t DCL_Rollback(SESSION_PARAMS* s) { return endLoad(s, "DCL_Rollback", 1); }

// Works like DCL_Command in that only a server target is served, but it also restarts the domain
// counters, even when there is no server.
int32_t DCL_Execute(SESSION_PARAMS* s, void* SQLDA) {
  if (!enter(s, "DCL_Execute")) return kDclFailure;
  argPointer("SQLDA", SQLDA);
  DCL_HANDLE* h = handleOf(s);
  if (!h) return leave(s, h, "DCL_Execute", "", DclFail(s, "Invalid SESS_PARAMS"), DclTiming{}, false);
  std::lock_guard<std::mutex> guard(h->mutex);
  DclTiming t;
  int32_t rc = kDclOk;
  resetCounters(h);
  if (h->ServerTarget) rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_Execute(s, h, SQLDA); });
  return leave(s, h, "DCL_Execute", "", rc, t, true);
}

// Lets the target fill the caller's header, then checks and dumps what came back. The order is the
// reverse of an import, where the check comes before the target.
int32_t DCL_ExportDomain(SESSION_PARAMS* s, DOMAIN_HEADER* domain) {
  if (!enter(s, "DCL_ExportDomain")) return kDclFailure;
  if (DclTraceOn(2)) DclTraceText(2, DclDomainDump("domain", domain, false));
  DCL_HANDLE* h = handleOf(s);
  const char* name = domain ? domain->DomName : "";
  DclTiming t;
  int32_t rc = kDclOk;
  if (!h)
    rc = DclFail(s, "Invalid SESS_PARAMS");
  else if (!domain)
    rc = DclFail(s, "No DOMAIN_HEADER");
  int32_t index = rc == kDclOk ? findDomain(s, h, domain->DomName) : rc;
  if (index < 0) rc = index;
  if (rc == kDclOk) {
    // The type tested below is the described one in the handle, so the caller need not have set
    // DomainType.
    DCL_DOMAIN_STATE& d = h->Domains[static_cast<size_t>(index)];
    if (blobType(d.DomainType))
      rc = DclFail(s, "Operation not supported for binary and large text domains");
    else if (h->ServerTarget)
      rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_ExportValues(s, h, domain); });
    else if (h->KvfTarget)
      rc = KVF_ExportDomain(s, h, domain);
    else
      rc = kDclNoData;  // nothing to read from
    // Any other result, such as kDclNoData, skips the check because there is no chunk to look at.
    if (rc == kDclOk) {
      // Remembered for DCL_ExportColumn, which checks its tokens against this kind. The operations
      // here do not set it back, so it holds for the rest of the session.
      if (domain->NbEle > 0) d.ExportKind = kDclKindTokens;
      rc = DCL_CheckDomainChunk(s, h, domain, index);
      if (rc == kDclOk) rc = DCL_DumpDomainValues(s, h, domain);
    }
  }
  return leave(s, h, "DCL_ExportDomain", name, rc, t, false);
}

// Fills and checks the caller's header directly, without the copy that DCL_ImportColumn makes.
// Export the domain first, because the check depends on the ExportKind it leaves behind.
int32_t DCL_ExportColumn(SESSION_PARAMS* s, COLUMN_HEADER* column) {
  if (!enter(s, "DCL_ExportColumn")) return kDclFailure;
  if (DclTraceOn(2)) DclTraceText(2, DclColumnDump("column", column));
  DCL_HANDLE* h = handleOf(s);
  const char* name = column ? column->ColName : "";
  DclTiming t;
  int32_t rc = kDclOk;
  if (!h)
    rc = DclFail(s, "Invalid SESS_PARAMS");
  else if (!column)
    rc = DclFail(s, "No COLUMN_HEADER");
  int32_t index = rc == kDclOk ? findDomain(s, h, column->DomName) : rc;
  if (index < 0) rc = index;
  if (rc == kDclOk) {
    if (h->ServerTarget)
      rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_ExportTokens(s, h, column); });
    else if (h->KvfTarget)
      rc = KVF_ExportColumn(s, h, column);
    else
      rc = kDclNoData;
    if (rc == kDclOk) {
      rc = DCL_CheckColumnChunk(s, h, column, index, h->Domains[static_cast<size_t>(index)].ExportKind);
      if (rc == kDclOk) rc = DCL_DumpTokens(s, h, column);
    }
  }
  return leave(s, h, "DCL_ExportColumn", name, rc, t, false);
}

// The caller must set both DomainType and DomName in the header: the first is tested before
// anything is read, the second finds the domain state.
int32_t DCL_ExportBlob(SESSION_PARAMS* s, DOMAIN_HEADER* domain, void* BID, int32_t cbBID) {
  if (!enter(s, "DCL_ExportBlob")) return kDclFailure;
  argPointer("BID", BID);
  argNumber("cbBID", cbBID);
  DCL_HANDLE* h = handleOf(s);
  const char* name = domain ? domain->DomName : "";
  DclTiming t;
  int32_t rc = kDclOk;
  if (!h)
    rc = DclFail(s, "Invalid SESS_PARAMS");
  else if (!domain)
    rc = DclFail(s, "No DOMAIN_HEADER");
  else if (!blobType(domain->DomainType))
    rc = DclFail(s, "Operation supported only for binary or large text domains");
  int32_t index = rc == kDclOk ? findDomain(s, h, domain->DomName) : rc;
  if (index < 0) rc = index;
  if (rc == kDclOk) {
    if (h->ServerTarget)
      rc = timed(&t.serverMicros, &t.serverCalled, [&] { return SRV_GetData(s, h, domain, index, BID, cbBID); });
    else if (h->KvfTarget)
      rc = KVF_ExportBlob(s, h, domain);
    else
      rc = kDclNoData;
    if (rc == kDclOk) {
      rc = DCL_CheckDomainChunk(s, h, domain, index);
      if (rc == kDclOk) rc = DCL_DumpDomainValues(s, h, domain);
    }
  }
  return leave(s, h, "DCL_ExportBlob", name, rc, t, false);
}

int32_t DCL_End(SESSION_PARAMS* s) {
  if (!enter(s, "DCL_End")) return kDclFailure;
  DCL_HANDLE* h = handleOf(s);
  if (!h) return leave(s, h, "DCL_End", "", DclFail(s, "Invalid SESS_PARAMS"), DclTiming{}, false);
  {
    // Waits for a command, index, commit, rollback or execute still running on another thread.
    // Chunk and blob operations take no lock, so the caller must have finished them before ending
    // the session.
    std::lock_guard<std::mutex> guard(h->mutex);
    char line[256];
    if (DclTraceOn(1)) {
      // Microseconds become seconds with three decimals, padded to nine characters: 1234567 is
      // printed as 1.235 after four spaces.
      snprintf(line, sizeof line, "Total time: %#9.3fs\n",
               static_cast<double>(DclNowMicros() - h->StartTime) / 1e6);
      DclTraceText(1, line);
    }
    if (DclTraceOn(2)) {
      for (const DCL_DOMAIN_STATE& d : h->Domains) {
        snprintf(line, sizeof line, "DOMAIN: %s (%ld)\n", d.Name, static_cast<long>(d.Count));
        DclTraceText(2, line);
      }
    }
  }
  // The inner scope has released the mutex by now, which it must, since the mutex is part of the
  // handle destroyed here. The handle is gone even if the returned result is a failure, so DCL_End
  // cannot be repeated.
  int32_t rc = freeHandle(s, h);
  return leave(s, nullptr, "DCL_End", "", rc, DclTiming{}, false);
}

}  // namespace loader
