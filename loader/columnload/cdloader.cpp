// The three-phase column loader facade and its phase timers.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "client/library/clisupport.h"
#include "loader/base/base.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/dclint.h"
#include "loader/columnload/engine.h"
#include "loader/columnload/tabledata.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

namespace {

std::atomic<CLoadTimer::ClockFn> g_Clock{nullptr};

// Returns the replacement clock's value if one is set, else wall time in whole seconds. A phase
// that starts and ends within the same second counts as 0. A replacement must count in seconds
// too, since the reports print the differences as such.
int64_t Now() {
  if (CLoadTimer::ClockFn f = g_Clock.load()) return f();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

const char kStars[] = "***************************************************************\n";

}  // namespace

void CLoadTimer::SetClock(ClockFn clock) { g_Clock.store(clock); }
int64_t CLoadTimer::Now() { return loader::Now(); }

CLoadTimer::CLoadTimer() = default;

void CLoadTimer::Init(FILE* timingFile, const TABLE_HEADER* table, int32_t domains, int32_t columns) {
  LOADER_TRACE(kTraceFine, "CLoadTimer::Init() TimerAmnt=%d", kTimers);
  m_nStartTime = Now();
  if (table) {
    // strnlen stops at the size of the target less one, so a name that fills its field without a
    // terminator is still read within that limit, and the copy is closed with its own zero.
    const size_t n = strnlen(table->name, sizeof m_szTable - 1);
    memcpy(m_szTable, table->name, n);
    m_szTable[n] = 0;
  }
  m_nDomains = domains;
  m_nColumns = columns;
  m_pFile = timingFile;
}

// Starting a running timer moves its start to now, and the time since the earlier start is lost;
// the total from finished intervals stays. Numbers outside the table are ignored.
void CLoadTimer::Start(int32_t n) {
  if (n < 0 || n >= kTimers) return;
  LOADER_TRACE(kTraceFine, "CLoadTimer::Start( %d )", n);
  if (m_Timers[n].running) LOADER_TRACE(kTraceFine, "CLoadTimer::Start( %d ) -  Start. timer is already started", n);
  m_Timers[n].start = Now();
  m_Timers[n].running = true;
}

// Adds the interval to the total, so a timer can run several times: 10 to 13 and 20 to 24 give 7.
// Stopping a timer that is not running changes nothing and returns the total so far.
int64_t CLoadTimer::Stop(int32_t n) {
  if (n < 0 || n >= kTimers) return 0;
  LOADER_TRACE(kTraceFine, "CLoadTimer::Stop( %d )", n);
  Timer& t = m_Timers[n];
  if (t.running) {
    t.total += Now() - t.start;
    t.running = false;
  } else {
    LOADER_TRACE(kTraceFine, "CLoadTimer::Stop( %d ) - Stop. timer is not started", n);
  }
  return t.total;
}

void CLoadTimer::Reset(int32_t n) {
  if (n >= 0 && n < kTimers) m_Timers[n] = Timer{};
}

void CLoadTimer::addPartitionStatistics(const char* loader, const char* destination, const char* server,
                                        int32_t rowsSent, int64_t bytes, int32_t seconds, int32_t exitCode) {
  LOADER_TRACE(kTraceFine, "CLoadTimer::addPartitionStatistics( %s, %s )", loader ? loader : "",
               destination ? destination : "");
  char line[1024];
  snprintf(line, sizeof line,
           "Statistics for loader to %s %s running on server %s, exit code = %d\n   Number of rows sent  = %d\n"
           "   Bytes transfered     = %" PRId64 "\n   Executing Time       = %d secs\n",
           loader ? loader : "", destination ? destination : "", server ? server : "", exitCode, rowsSent, bytes,
           seconds);
  m_Statistics.emplace_back(line);
}

// Writes the part both reports share. It uses m_pFile without a test, so callers must have checked
// it, as both reports do.
void CLoadTimer::PrintHead(int64_t t0) {
  fputs(kStars, m_pFile);
  fputs("*        D A T A   L O A D E R    T I M E    F I L E          *\n", m_pFile);
  fprintf(m_pFile, "%s\n", kStars);
  fprintf(m_pFile, "TABLE NAME : %s, %d DOMAINS, %d COLUMNS, %d ROWS \n\n", m_szTable, m_nDomains, m_nColumns,
          m_nRows);
  fputs("\n", m_pFile);
  fprintf(m_pFile, "INITIALIZATION                 :  %d\n\n", static_cast<int>(t0));
}

namespace {
// Percentage of the total: 30 of 120 seconds give 25. A total of 0, usual for a load shorter than
// a second, gives 0 instead of a division by zero.
double Share(int64_t t, int64_t total) { return total ? static_cast<double>(t) * (100.0 / static_cast<double>(total)) : 0.0; }
}  // namespace

// Timer 0 is initialisation, 1 to 3 are the phases and 4 is the whole load. Only finished
// intervals are in the totals, so a timer still running lacks its current interval; Done stops 3
// and 4 before calling this. The shares need not add up to 100, as time between the phases counts
// in timer 4 alone.
void CLoadTimer::PrintTimeFile() {
  if (!m_pFile) return;
  const int64_t t0 = m_Timers[0].total, t1 = m_Timers[1].total, t2 = m_Timers[2].total, t3 = m_Timers[3].total,
                t4 = m_Timers[4].total;
  PrintHead(t0);
  fprintf(m_pFile, "ACCUMULATION       ( Phase 0 ) :  %d\n", static_cast<int>(t1));
  fprintf(m_pFile, "DOMAINS PROCESSING ( Phase 1 ) :  %d\n", static_cast<int>(t2));
  fprintf(m_pFile, "INVERT             ( Phase 2 ) :  %d\n\n", static_cast<int>(t3));
  fputs("\n", m_pFile);
  fprintf(m_pFile, "TOTAL TIME                     :  %d\n\n", static_cast<int>(t4));
  fputs("\nS T A T I S T I C S\n\n", m_pFile);
  fprintf(m_pFile, "INITIALIZATION                 :  %2.2f %%\n", Share(t0, t4));
  fprintf(m_pFile, "ACCUMULATION                   :  %2.2f %%\n", Share(t1, t4));
  fprintf(m_pFile, "DOMAINS PROCESSING             :  %2.2f %%\n", Share(t2, t4));
  fprintf(m_pFile, "INVERT                         :  %2.2f %%\n", Share(t3, t4));
  fflush(m_pFile);
}

// The variant for a remote load: timer 5 takes the place of phases 1 and 2, and the texts gathered
// by addPartitionStatistics follow in the order they were added.
void CLoadTimer::PrintRemoteTimeFile() {
  if (!m_pFile) return;
  const int64_t t0 = m_Timers[0].total, t1 = m_Timers[1].total, t4 = m_Timers[4].total, t5 = m_Timers[5].total;
  PrintHead(t0);
  fprintf(m_pFile, "ACCUMULATION                   :  %d\n", static_cast<int>(t1));
  fprintf(m_pFile, "REMOTE LOAD                    :  %d\n\n", static_cast<int>(t5));
  fputs("\n", m_pFile);
  fprintf(m_pFile, "TOTAL TIME                     :  %d\n\n", static_cast<int>(t4));
  fputs("\nS T A T I S T I C S\n\n", m_pFile);
  fprintf(m_pFile, "INITIALIZATION                 :  %2.2f %%\n", Share(t0, t4));
  fprintf(m_pFile, "ACCUMULATION                   :  %2.2f %%\n", Share(t1, t4));
  fprintf(m_pFile, "REMOTE LOAD                    :  %2.2f %%\n", Share(t5, t4));
  fputs("\nS T A T I S T I C S    F O R    T H E    R E M O T E    L O A D E R\n\n", m_pFile);
  for (const std::string& s : m_Statistics) fprintf(m_pFile, "%s\n", s.c_str());
  fflush(m_pFile);
}

// ------------------------------------------------------------ CDLoader

namespace {

// One flag for the whole process: loaders that exist at the same time share it, and Init of any of
// them clears it.
std::atomic<int32_t> g_LoadCancel{0};

constexpr int32_t kInterrupted = 12;
constexpr uint32_t kLoaderFlags = 0x20a;

void CopyText(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

}  // namespace

CDLoader::CDLoader() {
  // operator new does not tell its handler the size it wanted.
  std::set_new_handler([] { PrintFatal("Memory allocation failed on %u bytes.", 0u); });
}

// A session still begun is rolled back before anything is freed. The CTPL object goes before the
// session, because it was given a pointer to it and may still have threads to end. A timer passed
// in by the caller is not deleted.
CDLoader::~CDLoader() {
  if (m_bBegun && m_pSession) EndSession(true);
  delete m_pTPL;
  delete m_pSession;
  delete m_pOwnTimer;
  if (m_bErrorManager) DestroyErrorManager();
}

// Rolls back when asked, then ends; the session is not begun afterwards.
void CDLoader::EndSession(bool rollBack) {
  if (rollBack) m_pSession->RollBack();
  m_pSession->End(static_cast<uint32_t>(m_nTraceLevel));
  m_bBegun = false;
}

// Prepares either a partitioned load, where the partitioner supplies the table and begins its own
// destinations, or a direct one with a session of its own. On false, the objects made so far
// remain and the destructor releases them.
bool CDLoader::Init(const LOAD_PARAMS* params, FILE* errorLog, IDataPartitioner* partitioner, CLoadTimer* timer) {
  CreateErrorManager(errorLog);
  m_bErrorManager = true;
  const LOAD_CONNECTION* conn = params->Connection;
  if (timer) {
    // A timer from the caller is used as it is, without Init; only the loader's own timer is set
    // up from the table and the timing file.
    m_pTimer = timer;
  } else {
    m_pOwnTimer = new CLoadTimer;
    m_pTimer = m_pOwnTimer;
    const TABLE_HEADER* t = conn ? conn->Table : nullptr;
    m_pTimer->Init(params->TimingFile, t, t ? t->NbDomains : 0, t ? t->NbColumns : 0);
  }
  m_pTimer->Start(4);
  m_pTimer->Start(0);
  CopyText(m_szConnection, sizeof m_szConnection, conn ? conn->Connection : "cn");
  CopyText(m_szDatabase, sizeof m_szDatabase, conn ? conn->Database : "db");
  CopyText(m_szUser, sizeof m_szUser, conn ? conn->User : "DBA");
  CopyText(m_szPassword, sizeof m_szPassword, conn ? conn->Password : "");
  CopyText(m_szTargetPath, sizeof m_szTargetPath, params->TargetPath);
  m_pTimingFile = params->TimingFile;

  m_pTPL = new (std::nothrow) CTPL;
  if (!m_pTPL) {
    CopyText(m_szMsg, sizeof m_szMsg, "CDLoader::Init - ERROR : Failed to create CTPL object\n");
    return false;
  }
  m_pTPL->SetQuiet(m_nQuiet);
  m_pSession = new (std::nothrow) SESSION_PARAMS();
  if (!m_pSession) {
    CopyText(m_szMsg, sizeof m_szMsg, "CDLoader::Init - ERROR : Failed to create SESSION_PARAMS object\n");
    return false;
  }
  g_LoadCancel.store(0);
  m_pPartitioner = partitioner;
  // Destination 0 supplies the table description. No session is begun on this path, so m_bBegun
  // stays false; Done then leaves the commit to the partitioner, and the destructor has nothing to
  // roll back.
  if (partitioner) {
    SESSION_PARAMS* d0 = partitioner->GetTableHeader(0);
    m_pTable = d0 ? d0->Table : nullptr;
    if (!m_pTable) {
      CopyText(m_szMsg, sizeof m_szMsg, "CDLoader::Init - ERROR : No table description\n");
      return false;
    }
    if (!m_pTPL->AssignColumns(m_pTable, nullptr, false)) return false;
    if (int32_t rc = m_pTPL->Init(m_pTable, params->ChunkRows, params->QbdKind, params->Threads, params->TempLocation,
                                  partitioner)) {
      PrintError("m_pPortLoader->Init: %d", rc);
      return false;
    }
    if (int32_t rc = partitioner->Begin(0, nullptr, nullptr)) {
      PrintError("Partitioner->Begin returned: %d", rc);
      return false;
    }
  } else {
    m_pTable = conn ? conn->Table : nullptr;
    if (!m_pTable) {
      CopyText(m_szMsg, sizeof m_szMsg, "CDLoader::Init - ERROR : No table description\n");
      return false;
    }
    int32_t flags = static_cast<int32_t>(params->DclFlags | kLoaderFlags);
    char ddl[257] = {};
    // A DDL entry in the client configuration sets the flag that passes its text to Begin and also
    // makes AssignColumns match the input columns by name instead of by position.
    if (CliConfigGetString(ddl, "DCL", "DDL") > 0 && ddl[0]) flags |= kDclDdlFile;
    if (!m_pTPL->AssignColumns(m_pTable, conn->Input, (flags & kDclDdlFile) != 0)) return false;
    m_pSession->Init(m_szConnection, m_szDatabase, m_szUser, m_szPassword);
    m_pSession->Handle = params->SessionHandle;
    // A negative receipt means that none was given; 0 is a valid one.
    if (conn->Receipt >= 0) {
      m_pSession->Receipt = static_cast<uint32_t>(conn->Receipt);
      flags |= kDclUseReceipt;
    }
    m_pSession->Table = m_pTable;
    m_pTPL->SetSession(m_pSession);
    if (int32_t rc = m_pTPL->Init(m_pTable, params->ChunkRows, params->QbdKind, params->Threads, params->TempLocation,
                                  nullptr)) {
      PrintError("m_pPortLoader->Init: %d", rc);
      return false;
    }
    KVF_KEY key{};
    // Whole bytes of the key, held within the 32 that are copied at most: 128 bits give 16 bytes,
    // and the rest of the field stays zero. Below 8 bits the result is 0 and no key fields are
    // filled in.
    const int32_t keyBytes = std::clamp(params->KeyBits / 8, 0, 32);
    if (keyBytes > 0) {
      memcpy(key.key, params->Key, static_cast<size_t>(keyBytes));
      key.bits = static_cast<uint32_t>(params->KeyBits);
      key.level = static_cast<uint32_t>(params->KeyLevel);
    }
    const DCL_TARGET target{m_szTargetPath[0] ? m_szTargetPath : nullptr, &key};
    const int32_t rc = m_pSession->Begin(flags, m_szTableName, (flags & kDclDdlFile) ? ddl : nullptr, &target,
                                         static_cast<uint32_t>(m_nTraceLevel));
    memset(&key, 0, sizeof key);
    // A begin whose trace command failed leaves the session open.
    m_bBegun = m_pSession->Handle != nullptr && m_pSession->Handle != params->SessionHandle;
    if (rc) {
      PrintError("DCL_Begin returned: %d", rc);
      return false;
    }
    // After a successful Begin the session counts as begun even if its handle is the one the
    // caller supplied, so Done or the destructor will end it.
    m_bBegun = true;
  }
  m_pTPL->SetCancelFlag(&g_LoadCancel);
  m_pCancel = &g_LoadCancel;
  return true;
}

void CDLoader::SetQuiet(int32_t quiet) {
  m_nQuiet = quiet;
  if (m_pTPL) m_pTPL->SetQuiet(quiet);
}

int32_t CDLoader::Start() {
  const int32_t rc = m_pTPL->Start();
  if (rc) PrintError("CDLoader::Start returned: %d", rc);
  return rc;
}

void CDLoader::BindChunk(const sqlda* input, BOUND_CHUNK* chunk) { m_pTPL->BindChunk(input, chunk); }

// Any failure code becomes 1, so callers can test for nonzero but can't learn the cause from this
// value.
int32_t CDLoader::Accumulate(const BOUND_CHUNK* chunk, int32_t rows) { return m_pTPL->Accumulate(chunk, rows) ? 1 : 0; }

// The count is more than a display: MergeDomains starts no file writer while it is 0. The carriage
// return makes each progress line overwrite the last.
void CDLoader::AddInputRows(uint32_t rows) {
  m_nInputRows += rows;
  if (!m_nQuiet) {
    printf("\r  Input %u rows", m_nInputRows);
    fflush(stdout);
  }
}

// The row count is passed to the timer only after a successful stop; it appears in the heading of
// the time file.
int32_t CDLoader::Stop() {
  const int32_t rc = m_pTPL->Stop();
  if (rc) {
    PrintError("CDLoader::Stop returned: %d", rc);
    return rc;
  }
  m_pTimer->SetRows(m_pTPL->Accumulator()->GetRows());
  return 0;
}

// Phase 1. File writers are started first, then the merge runs. Each way out stops timer 2, since
// a timer left running would add nothing to the report.
int32_t CDLoader::MergeDomains() {
  m_pTimer->Start(2);
  // A file target's writer starts with the first domain chunk and reads
  // every domain header, which the merge agents write: it starts here,
  // before they run.
  auto* h = static_cast<DCL_HANDLE*>(m_bBegun && m_pSession ? m_pSession->Handle : nullptr);
  // The handle is null unless this loader began the session itself, so a partitioned load skips
  // this and uses the loop below. A load without rows starts no writer.
  if (h && h->KvfTarget && h->Import && m_nInputRows > 0) {
    if (KVF_BeginWrite(m_pSession, h) < 0) {
      CopyText(m_szMsg, sizeof m_szMsg, "CDLoader::MergeDomains - ERROR \n");
      m_pTimer->Stop(2);
      return kLoadGeneral;
    }
  }
  // So do the file destinations of a partitioned load: the first shares the
  // description the merge agents write.
  for (int32_t i = 0; m_pPartitioner && m_nInputRows > 0; ++i) {
    // Destinations are numbered from 0 without gaps: the first null ends the loop.
    SESSION_PARAMS* d = m_pPartitioner->GetTableHeader(i);
    if (!d) break;
    auto* dh = static_cast<DCL_HANDLE*>(d->Handle);
    if (dh && dh->KvfTarget && dh->Import && KVF_BeginWrite(d, dh) < 0) {
      CopyText(m_szMsg, sizeof m_szMsg, "CDLoader::MergeDomains - ERROR \n");
      m_pTimer->Stop(2);
      return kLoadGeneral;
    }
  }
  LOADER_TRACE(kTraceFinest, "CDLoader::MergeDomains() starting MergeDomains");
  const int32_t rc = m_pTPL->MergeDomains();
  if (rc) CopyText(m_szMsg, sizeof m_szMsg, "CDLoader::MergeDomains - ERROR \n");
  LOADER_TRACE(kTraceFinest, "CDLoader::MergeDomains() finished MergeDomains");
  m_pTimer->Stop(2);
  return rc;
}

// Phase 2 and the end of the load. Cancellation is tested first, then the partitioner or the
// loader's own session builds the index and commits; with neither, the result is kLoadGeneral. The
// timers are stopped before the report is printed, because it shows only finished intervals.
int32_t CDLoader::Done(IDataPartitioner* partitioner) {
  m_pTimer->Start(3);
  int32_t result = 0;
  if (m_pCancel && m_pCancel->load()) {
    result = kInterrupted;
    // An interrupted load must not stay open on the connection.
    if (m_bBegun) EndSession(true);
  } else if (partitioner) {
    result = partitioner->IndexAndCommit(1);
  } else if (m_bBegun) {
    result = m_pSession->Index(1);
    bool finished = false;
    if (result) {
      // The index error remains the result even if the rollback succeeds. If the rollback fails,
      // the session stays marked as begun, and the destructor rolls back once more and ends it.
      finished = m_pSession->RollBack() == 0;
    } else {
      result = m_pSession->Commit();
      finished = result == 0;
      // A failed commit still ends the session: nothing can be done in it.
      if (!finished) EndSession(false);
    }
    if (finished) {
      m_nCommitted = 1;
      EndSession(false);
    }
  } else {
    result = kLoadGeneral;
  }
  m_pTimer->Stop(3);
  m_pTimer->Stop(4);
  m_pTimer->PrintTimeFile();
  DestroyErrorManager();
  // Cleared so that the destructor does not destroy the error manager a second time.
  m_bErrorManager = false;
  return result;
}

}  // namespace loader
