// Global allocation and release of the SQL layer, and the server variables.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/tst/tnt.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/exec/psm/rtndiag.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/wdbini.h"

WdbEngMutex x_MemMutex;
char* x_tmpath = nullptr;
int64_t x_auditon = 0;

int64_t x_iGlobalCompat = -1;
int64_t x_UnlimitedHeap = 0;
int64_t x_iGlobalTimeout = -1;
int64_t x_sPivotYear = 2000;
int64_t bGatherMemStats = 0;
int64_t xHeapCheckLevel = 0;
int64_t x_lgcTimeout = 0;

namespace {

constexpr int64_t kMaxUsers = 511;
constexpr int64_t kMaxQueries = 9999;
constexpr int64_t kMemoryError = -10;

// ---- Server variables ---------------------------------------------------------------

int64_t number(const char* v) { return strtoll(v, nullptr, 10); }

// v is the item's value, or null when the item is absent.
using ConfRule = void (*)(envblock* env, const char* v);

void compat(envblock*, const char* v) {
  x_iGlobalCompat = -1;
  if (!v) return;
  static constexpr struct {
    const char* name;
    int64_t code;
  } kDialects[] = {{"WDB", 0}, {"SAA", 3}, {"ANSI", 2}, {"SQLDS", 4}};
  for (const auto& d : kDialects)
    if (strcasecmp(v, d.name) == 0) x_iGlobalCompat = d.code;
}
void divScale(envblock*, const char* v) {
  int64_t n = v ? number(v) : 0;
  x_iIntDivScale = n >= 0 && n <= 50 ? n : 0;
}
void unlimitedHeap(envblock*, const char* v) { x_UnlimitedHeap = v ? number(v) : 0; }
void timeout(envblock*, const char* v) { x_iGlobalTimeout = v ? number(v) : -1; }
void pivotYear(envblock*, const char* v) { x_sPivotYear = v ? number(v) : 2000; }
void zevuzeDate(envblock*, const char* v) { x_bHandleZevuzeDate.store(v ? 1 : 0); }
void semDeadlock(envblock*, const char* v) { iCheckSemaphoreDeadlock = v ? 1 : 0; }
void memStats(envblock*, const char* v) { bGatherMemStats = v ? 1 : 0; }
void traceLevel(envblock* env, const char* v) {
  if (!v) return;
  const int64_t level = number(v);
  if (!xSuppressTrace) {
    xTraceLevel = level & ~XTRC_ENGINE_ROUTE;
    XTraceInit(env);
  }
  xTraceLevel = level;
}
void commitGC(envblock*, const char* v) {
  int64_t n = v ? number(v) : 0;
  x_CommitGC = n >= 0 && n <= 1000000 ? n : 0;
  if (x_CommitGC) x_CommitGC_Cnt = 0;
}
void joinLimit(envblock*, const char* v) {
  int64_t n = v ? number(v) : 0;
  x_JoinLimit = n > 16383 ? n : 0;
}
void cpuCount(envblock*, const char* v) {
  int64_t n = 1;
  if (const int64_t cpus = cor_cpucnt_nt(); cpus > 0) n = cpus;
  if (v && number(v) > 0) n = number(v);
  x_CpuCount = std::min<int64_t>(n, 32);
}

constexpr struct {
  const char* item;
  ConfRule rule;
} kConfVars[] = {
    {"COMPATIBILITY", compat},   {"IntegerDivisionScale", divScale}, {"UNLIMITEDHEAP", unlimitedHeap},
    {"TIMEOUT", timeout},        {"PIVOTYEAR", pivotYear},           {"ZEVUZE_DATE", zevuzeDate},
    {"CHECKSEMDEADLOCK", semDeadlock}, {"GATHER_MEM_STATS", memStats}, {"InitialTraceLevel", traceLevel},
    {"CommitGC", commitGC},      {"JoinLimit", joinLimit},           {"CpuCount", cpuCount},
};

// ---- Tables and mutexes -----------------------------------------------------------

struct SemRow {
  WdbEngMutex* mutex;
  int64_t id;
};
const SemRow kSems[] = {{&x_MemMutex, mtxMem},
                        {&qepQdMutex(), mtxQd},
                        {&x_ReceiptMutex, mtxReceipt},
                        {&x_DbDescMutex, mtxDbDesc},
                        {&x_InServerMutex, mtxBusy}};
bool semOpen[std::size(kSems)] = {};

void* zeroed(int64_t count, size_t size) {
  if (count <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(count) * size;
  void* p = hpSystemAlloc(bytes);
  if (p) memset(p, 0, bytes);
  return p;
}

// The release routine: tables and the mutexes this unit opened.
void release(envblock* env) {
  // The entries' caches outlive their users (logins reuse them), not the table.
  for (int64_t u = 0; x_active && u <= x_startup.maxusers; u++) ddUserCachesFree(env, &x_active[u]);
  qepQdFree();
  hpSystemFree(x_active);
  hpSystemFree(x_dbdesc);
  x_active = nullptr;
  x_dbdesc = nullptr;
  memset(x_sortarray, 0, sizeof x_sortarray);
  for (size_t i = std::size(kSems); i-- > 0;)
    if (semOpen[i]) {
      XSemMutexClose(env, kSems[i].mutex);
      semOpen[i] = false;
    }
}

int64_t allocate(envblock* env) {
  const startinfo& s = x_startup;
  if (s.maxusers < 1 || s.maxdbs < 1 || s.maxquery < 1) return kMemoryError;
  for (size_t i = 0; i < std::size(kSems); i++) {
    if (semOpen[i]) continue;
    if (int64_t rc = XSemMutexOpen(env, kSems[i].mutex, kSems[i].id); rc < 0) return rc;
    semOpen[i] = true;
  }
  x_dbdesc = static_cast<dbdesc*>(zeroed(s.maxdbs, sizeof(dbdesc)));
  x_active = static_cast<userctrl*>(zeroed(s.maxusers + 1, sizeof(userctrl)));
  if (!x_dbdesc || !x_active || !qepQdAlloc(s.maxusers, s.maxquery)) return kMemoryError;
  for (int64_t u = s.maxusers - 1; u >= 0; u--) {
    x_active[u].dbid = -1;
    x_active[u].hCtx = -1;
  }
  if (!utlCreateGlobalHeaps(env, x_UnlimitedHeap != 0)) return kMemoryError;

  int64_t rc = 0;
  excStack_t own;
  excStack_t* const saved = env->exceptions;
  if (!saved) {
    excStackInit(&own, env);
  }
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (!x_DDCache || !x_RoutineCache) {
          ddGlobalFree(env);
          ddGlobalAlloc(env);
        }
        if (!x_QEPCache) catGlobalAlloc(env);
        rtnGlobalAlloc(env);
      },
      [&](excStatus_t& s2) {
        rc = kMemoryError;
        s2.peType = nullptr;
      },
      excNoFinally);
  env->exceptions = saved;
  if (rc < 0 || !x_DDCache || !x_RoutineCache || !x_QEPCache) return kMemoryError;

  diagInstallReaders();
  char file[260];
  if (XGetEnvironString("AUDITLOGFILE", file))
    if (int64_t a = AuditInitialize(env, file); a < 0) return a;
  return 256;
}

}  // namespace

void GetWdbConfVars(envblock* env) {
  char section[64];
  utlConnectionSection(section, sizeof section);
  for (const auto& row : kConfVars) {
    char value[260];
    const bool present = WdbIniStringGet("corvane.ini", section, row.item, value, sizeof value) >= 0;
    row.rule(env, present ? value : nullptr);
  }
}

int64_t internal_xgblalloc(envblock* env, startinfo* start) {
  const size_t size = static_cast<size_t>(std::clamp<int64_t>(start->wSize, 0, sizeof(startinfo)));
  startinfo rec{};
  memcpy(&rec, start, size);
  rec.wSize = static_cast<int64_t>(size);
  rec.maxusers = std::min(rec.maxusers, kMaxUsers);
  rec.maxquery = std::min(rec.maxquery, kMaxQueries);
  rec.memmode = 0;
  x_startup = rec;

  GetWdbConfVars(env);
  x_auditon = x_startup.sysusage;
  x_syspth = x_startup.wdbpath;
  x_tmpath = x_startup.tmppath;
  int64_t rc = allocate(env);
  if (rc < 0) release(env);
  memcpy(start, &x_startup, size);
  return rc;
}

int64_t internal_xgblfree(envblock* env, const char* pcKeepChange, int64_t SetCurrent) {
  int64_t rc = 0;
  for (int64_t slot = 0; x_dbdesc && slot < x_startup.maxdbs; slot++) {
    if (!x_dbdesc[slot].relfd) continue;
    env->curdb = slot;
    rc = xclose00(env, slot, pcKeepChange, SetCurrent);
  }
  release(env);
  AuditStop(env);
  return rc;
}
