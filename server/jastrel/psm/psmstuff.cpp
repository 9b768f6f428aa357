// ALTER SESSION, the diagnostic dumps, renumbering and the foreground and
// background garbage collection.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/cosi.h"
#include "server/lib/cosi/wdbini.h"

namespace {

constexpr int64_t kSessionTag = 2090;
constexpr int64_t kGcError = -169;
constexpr int64_t kBadCommand = -20;
constexpr int64_t kNoDba = -91;
constexpr int64_t kQueryDbaCount = 1820;
constexpr int64_t kQueryColumns = 1095;
constexpr int64_t kQueryDomains = 2455;
constexpr int64_t kQueryTables = 5235;
constexpr ARG kGcReason = 433;
constexpr ARG kRenumberLevel = 17;
constexpr ARG kRelMask = 276, kRelCost = 282, kRelFrag = 283;
constexpr ARG kPairList = 274;
constexpr int64_t kPairBatch = 32;
constexpr uint64_t kSleepMs = 4000;
constexpr int64_t kTraceBggc = 0x8000;
constexpr int64_t kTraceProfile = 0x2 | 0x10000;
constexpr int64_t kTraceExplain = 0x40000;
constexpr size_t kAnswer = 32;
constexpr size_t kNameLen = 129;
// The collector's stack: 32 KiB as designed, more where sanitizers enlarge
// the frames.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kBggcStack = 512 * 1024;
#else
constexpr uint64_t kBggcStack = 32 * 1024;
#endif

[[noreturn]] void refuse(envblock* env, const char* text) {
  excRaiseState(env, SQLSTATE_OPERATION_FAILED, kGcError, text);
}

int64_t relaxed(int64_t& v) { return std::atomic_ref<int64_t>(v).load(std::memory_order_relaxed); }
void store(int64_t& v, int64_t n) { std::atomic_ref<int64_t>(v).store(n, std::memory_order_relaxed); }

bool traceOn(int64_t bits) {
  return !relaxed(xSuppressTrace) && !relaxed(PCI_Enabled) && (relaxed(xTraceLevel) & bits);
}

// ---- Catalog walks --------------------------------------------------------------

// Frees an open many-row query that its reader left before the end.
void freeQuery(envblock* env, QUERYH h) {
  catUp().qepQdFreeQep(env, h->lSlot, 0);
  hpFree(env, x_CallHeap, h->pastColInfo);
  hpFree(env, x_CallHeap, h);
}

// Runs row() for every row of the open query h; a raise inside frees the
// query and passes on; row() answering false stops early (query freed).
template <class Row>
void eachRow(envblock* env, QUERYH h, Row&& row) {
  if (!h) return;
  bool open = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        while ((open = catGetNextRow(env, h)))
          if (!row()) break;
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (open) freeQuery(env, h);
      });
}

// The answer cut to 31 characters and a NUL.
void answerText(char* answer, const char* text) {
  if (!answer) return;
  const size_t n = strnlen(text, kAnswer - 1);
  memcpy(answer, text, n);
  answer[n] = '\0';
}

// ---- The collector's state --------------------------------------------------------

// g_bGarbageFlag changes under mtxReceipt; the stop's wake-up lives beside
// it so that the collector's sleeps end as soon as the flag is cleared.
std::atomic<int64_t> g_bGarbageFlag{0};
EVENTHANDLE g_hExitEvent = 0;
THREADHANDLE g_hThread = 0;
bool g_bThreadStarted = false;
std::mutex g_wakeMutex;
std::condition_variable g_wake;

// The collector's sleep: the test hook when one is installed, else a timed
// wait that a stop ends at once. False when the flag is cleared.
bool collectorSleep(uint64_t ms) {
  if (alSleepHook()) {
    alSleep(ms);
  } else {
    std::unique_lock<std::mutex> lk(g_wakeMutex);
    g_wake.wait_for(lk, std::chrono::milliseconds(ms), [] { return !g_bGarbageFlag.load(); });
  }
  return g_bGarbageFlag.load() != 0;
}

void bggcTrace(envblock* env, const char* text) {
  if (traceOn(kTraceBggc)) XTracePrintf(env, "%s", text);
}

// One collection pass: 0 or the first error.
int64_t collectPass(envblock* env) {
  GCB gc = nullptr;
  x_StartTransact_Cnt.store(0);
  for (;;) {
    WdbEngMutex* db = x_dbdesc ? x_dbdesc[0].pMutex : nullptr;
    const int64_t held = db ? XSemMutexGet(env, db, 1) : 0;
    const int64_t init = al_rel_gc_init(env, &gc, static_cast<ARG>(relaxed(x_lgcLevel)), kGcReason);
    if (held == 1) XSemMutexRelease(env, db);
    if (init == 0) break;
    if (!collectorSleep(kSleepMs)) return 0;
  }
  int64_t handed = 0, unit = 0;
  for (;;) {
    if (const int64_t t = relaxed(x_lgcTimeout); t != handed) {
      al_rel_timeout(env, static_cast<ARG>(t));
      handed = t;
    }
    unit = al_rel_gc_unit(env, gc, 0, 0);
    const bool goOn = unit > 0 || unit == -803 || unit == -10121;
    if (!goOn) break;
    if (!collectorSleep(kSleepMs)) {
      unit = unit > 0 ? 0 : unit;
      break;
    }
  }
  if (unit == -803 || unit == -10121) unit = 0;
  if (handed) al_rel_timeout(env, 0);
  store(x_lgcTimeout, 0);
  int64_t result = unit < 0 ? unit : 0;
  if (result == 0 && traceOn(kTraceProfile)) al_rel_disp_prof(env);
  const int64_t fini = al_rel_gc_fini(env, gc);
  if (fini < 0 && result == 0) result = fini;
  if (traceOn(kTraceBggc)) {
    if (result)
      XTracePrintf(env, "Background GC Error: %ld\n", static_cast<long>(result));
    else
      XTracePrintf(env, "Background Garbage Collected\n");
  }
  return result;
}

void* BeginBggc(void*) {
  WdbEventReset(g_hExitEvent);
  envblock env{};
  excStack_t stack;
  excStackInit(&stack, &env);
  env.curusr = -1;
  env.curdb = 0;
  env.ulThreadId = WdbGetThreadId();
  bggcTrace(&env, "Background GC starting\n");
  int64_t status = 0;
  bool attached = false;
  excStatus_t st;
  excTry(
      &stack, st,
      [&] {
        status = al_rel_attach(&env, 0);
        if (status < 0) return;
        attached = true;
        status = 0;
        while (g_bGarbageFlag.load()) {
          status = collectPass(&env);
          while (g_bGarbageFlag.load() && x_StartTransact_Cnt.load() < relaxed(x_StartTransact_Num))
            collectorSleep(kSleepMs);
        }
        attached = false;
        al_rel_detach(&env);
      },
      [&](excStatus_t& s) {
        status = (s.peType && s.peType->eType == excERROR) ? reinterpret_cast<struct excERROR*>(s.peType)->error : -1;
        s.peType = nullptr;
        if (attached) rel_detach();
      },
      excNoFinally);
  if (traceOn(kTraceBggc))
    XTracePrintf(&env, "Background GC Ending With Status: %ld\n", static_cast<long>(status));
  WdbEventPost(g_hExitEvent);
  return nullptr;
}

// mtxReceipt for the caller's scope.
struct ReceiptLock {
  explicit ReceiptLock(envblock* e) : env(e), held(XSemMutexGet(e, &x_ReceiptMutex, 1) == 1) {}
  ~ReceiptLock() {
    if (held) XSemMutexRelease(env, &x_ReceiptMutex);
  }
  ReceiptLock(const ReceiptLock&) = delete;
  ReceiptLock& operator=(const ReceiptLock&) = delete;
  envblock* env;
  bool held;
};

bool startedTransaction(envblock* env) { return env->xactive && env->xactive->trncor != 0; }

// ---- Session options ---------------------------------------------------------------

struct Value {
  bool text;
  int64_t n;
  std::string s;
};

using OptionRule = void (*)(envblock* env, const Value& v, char* answer);

void traceLevelAnswer(char* answer) {
  snprintf(answer, kAnswer, "TRACE LEVEL: %ld", static_cast<long>(relaxed(xTraceLevel)));
}
void explain(envblock* env, int64_t n, bool only) {
  if (n >= 1) {
    bExplainPlan.store(1, std::memory_order_relaxed);
    if (only) store(bExplainPlanOnly, 1);
    const int64_t saved = relaxed(xTraceLevel);
    store(xTraceLevel, saved | kTraceExplain);
    XTraceInit(env);
    store(xTraceLevel, saved);
  } else {
    bExplainPlan.store(0, std::memory_order_relaxed);
    store(bExplainPlanOnly, 0);
  }
}
int64_t within(int64_t n, int64_t lo, int64_t hi, int64_t otherwise) { return n >= lo && n <= hi ? n : otherwise; }
void setBit(std::atomic<int64_t>& word, int64_t bit, bool on) {
  if (on)
    word.fetch_or(bit, std::memory_order_relaxed);
  else
    word.fetch_and(~bit, std::memory_order_relaxed);
}
void withExclusiveUse(envblock* env, int64_t n) {
  ddlGetExclusiveUse(env);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (n) {
          if (utlServerIsLoading(env)) {
            db_create_domindex(env);
            utlChkLoadFinish(env);
          }
          x_lDomIndex = 1;
        } else {
          x_lDomIndex = 0;
        }
      },
      excNoHandler, [&](excStatus_t&) { ddlRelExclusiveUse(env); });
}

struct Option {
  const char* name;
  bool text;  // takes a character value
  OptionRule rule;
};

const Option kOptions[] = {
    {"PRINTD", true,
     [](envblock* env, const Value& v, char* a) {
       store(xTraceLevel, relaxed(xTraceLevel) | XTRC_ENGINE_ROUTE);
       XTraceInitPD(env, v.s.c_str());
       traceLevelAnswer(a);
     }},
    {"TRACE", false,
     [](envblock* env, const Value& v, char* a) {
       store(xTraceLevel, v.n);
       XTraceInit(env);
       traceLevelAnswer(a);
     }},
    {"ENGINETIME", false,
     [](envblock* env, const Value& v, char* a) {
       userctrl* u = env->xactive;
       if (!u) return;
       snprintf(a, kAnswer, "TIME %.2f %.2f", static_cast<double>(u->lCorvaneTime) / 1000.0,
                static_cast<double>(u->lServerTime) / 1000.0);
       if (v.n) u->lCorvaneTime = u->lServerTime = 0;
     }},
    {"DOMTRACE", false, [](envblock* env, const Value& v, char* a) { db_dump_domain_cid(env, v.n, 0, a); }},
    {"COLTRACE", false, [](envblock* env, const Value& v, char* a) { db_dump_column_cid(env, 0, v.n, 0, a); }},
    {"TABTRACE", false, [](envblock* env, const Value& v, char*) { db_dump_column_cid(env, v.n, 0, 0, nullptr); }},
    {"HEAPCHECK", false, [](envblock*, const Value& v, char*) { store(xHeapCheckLevel, std::min<int64_t>(v.n, 3)); }},
    {"DISMOUNTGC", false,
     [](envblock*, const Value& v, char*) { store(x_lgcLevel, within(v.n + 16, 17, 21, 21)); }},
    {"TIMEOUTGC", false, [](envblock*, const Value& v, char*) { store(x_lgcTimeout, v.n); }},
    {"COMMITGC", false,
     [](envblock*, const Value& v, char*) {
       const int64_t n = v.n > 1000000 ? 0 : v.n;
       if (relaxed(x_CommitGC) == 0 && n != 0) store(x_CommitGC_Cnt, 0);
       store(x_CommitGC, n);
     }},
    {"BGGCLEVEL", false,
     [](envblock*, const Value& v, char*) {
       const int64_t n = within(v.n, 1, 10, 8);
       store(x_StartTransact_Num, 50000 / (n * n * n));
     }},
    {"DOMINDEX", false, [](envblock* env, const Value& v, char*) { withExclusiveUse(env, v.n); }},
    {"DOMCHECK", false,
     [](envblock* env, const Value& v, char*) {
       if (v.n)
         db_dom_check(env, static_cast<DID>(v.n), 1);
       else
         db_dump_domain_cid(env, 0, 1, nullptr);
     }},
    {"DOMC0CHECK", false,
     [](envblock* env, const Value& v, char*) {
       if (v.n)
         db_dom_check(env, static_cast<DID>(v.n), 2);
       else
         db_dump_domain_cid(env, 0, 2, nullptr);
     }},
    {"COLCHECK", false, [](envblock* env, const Value& v, char* a) { db_dump_column_cid(env, 0, v.n, 1, a); }},
    {"TABCHECK", false, [](envblock* env, const Value& v, char*) { db_dump_column_cid(env, v.n, 0, 1, nullptr); }},
    {"RENUMCHECK", false, [](envblock* env, const Value& v, char* a) { db_renum_info(env, v.n, a); }},
    {"TESTMODE", false,
     [](envblock*, const Value& v, char*) {
       if (v.n) col_test(nullptr, "TEST> ");
     }},
    {"JOINLIMIT", false,
     [](envblock* env, const Value& v, char*) {
       if (v.n < 16384 || v.n > 2147483647) return;
       al_col_join_lim(env, static_cast<uint64_t>(v.n));
       if (env->xactive) env->xactive->JoinLimit = v.n;
     }},
    {"EQUIGEN", false,
     [](envblock* env, const Value& v, char*) {
       if (v.n <= 2 && env->xactive) env->xactive->CompoundJoin = v.n;
     }},
    {"CPUCOUNT", false,
     [](envblock*, const Value& v, char*) {
       if (v.n > 0) store(x_CpuCount, v.n);
     }},
    {"EXPLAIN", false, [](envblock* env, const Value& v, char*) { explain(env, v.n, false); }},
    {"EXPLAINONLY", false, [](envblock* env, const Value& v, char*) { explain(env, v.n, true); }},
    {"IDP", false, [](envblock*, const Value& v, char*) { x_bIDP.store(v.n, std::memory_order_relaxed); }},
    {"OPTIMIZATIONS", false,
     [](envblock*, const Value& v, char*) { x_lJoinOptimizations.store(v.n, std::memory_order_relaxed); }},
    {"SET_OPTIMIZATION_BITS", false,
     [](envblock*, const Value& v, char*) { x_lJoinOptimizations.fetch_or(v.n, std::memory_order_relaxed); }},
    {"CLR_OPTIMIZATION_BITS", false,
     [](envblock*, const Value& v, char*) { x_lJoinOptimizations.fetch_and(~v.n, std::memory_order_relaxed); }},
    {"USEJOININDEXES", false,
     [](envblock*, const Value& v, char*) {
       const int64_t n = within(v.n, 0, 2, 0);
       x_UseJoinIndexes.store(n, std::memory_order_relaxed);
       setBit(x_lJoinOptimizations, 0x4000, n >= 1);
     }},
    {"PRESSGROUPBY", false,
     [](envblock*, const Value& v, char*) {
       const int64_t n = within(v.n, 0, 2, 0);
       x_PressGroupBy.store(n, std::memory_order_relaxed);
       setBit(x_lRuntimeOptimizations, 0x01, n >= 1);
     }},
    {"LOADCOUNT", false,
     [](envblock*, const Value& v, char*) { store(x_lLoadMaxValCount, within(v.n, 1, 32, 16) << 20); }},
};

// Switch options: n >= 1 sets the bit, below 1 clears it.
struct Switch {
  const char* name;
  std::atomic<int64_t>* word;
  int64_t bit;
};
const Switch kSwitches[] = {
    {"FORCE_RESTRICTION_ORDER", &x_lJoinOptimizations, 0x80},
    {"TPCHSEMIJOIN", &x_lJoinOptimizations, 0x40},
    {"PUSH_SEMISTARS_INTO_FILTERS", &x_lJoinOptimizations, 0x20},
    {"PREFILTER", &x_lJoinOptimizations, 0x08},
    {"FINDSEMIJOIN", &x_lJoinOptimizations, 0x02},
    {"PUSHGROUPBY", &x_lJoinOptimizations, 0x100},
    {"REMOVEGROUPS", &x_lJoinOptimizations, 0x400},
    {"TPCHQ1", &x_lJoinOptimizations, 0x2000},
    {"NEXT_DEV", &x_lJoinOptimizations, 0x8000},
    {"PARALLELSUBQ", &x_lRuntimeOptimizations, 0x02},
    {"PIPELINEGROUPS", &x_lRuntimeOptimizations, 0x04},
    {"FETCHFIRSTMAP", &x_lRuntimeOptimizations, 0x08},
};

[[noreturn]] void badCommand(envblock* env) {
  excRaiseState(env, SQLSTATE_NOT_SUPPORTED, kBadCommand, "bad alter session command");
}

}  // namespace

// ---- Privileges ---------------------------------------------------------------------

namespace {
bool holdsDba(envblock* env) {
  if (env->sysman || env->secuoff) return true;
  int64_t user = env->xactive ? env->xactive->userID : 0, count = 0;
  catRunQuery(env, kQueryDbaCount, 1, integerT, &user, 8, 1, integerT, &count, 8);
  return count > 0;
}
}  // namespace

void CheckDBAPrivileges(envblock* env, int64_t bStart) {
  if (holdsDba(env)) return;
  excRaiseState(env, SQLSTATE_BAD_PRIVILEGE, kNoDba,
                bStart ? "cannot start bgcc - no dba priv." : "cannot stop bggc - no dba priv.");
}

// ---- ALTER SESSION ------------------------------------------------------------------

int64_t xsession_cmd(envblock* env, CHUNK Chunkmgr) {
  const char* base = nullptr;
  const int64_t* node = prsStatementRoot(env, Chunkmgr, &base);
  XASSERT(node[0] == kSessionTag);
  const char* name = prsLinkAt(base, node[1]);
  const auto* value = reinterpret_cast<const int64_t*>(prsLinkAt(base, node[2]));

  if (strcasecmp(name, "AUTHORIZATION") == 0) {
    if (value[0] == semTAG_PCON) badCommand(env);
    const char* pair[2] = {prsLinkAt(base, value[0]), value[1] ? prsLinkAt(base, value[1]) : nullptr};
    return ddlSetAuthorization(env, pair);
  }
  if (!holdsDba(env)) excRaiseState(env, SQLSTATE_BAD_PRIVILEGE, kNoDba, "cannot set trace level - no dba priv.");
  if (value[0] != semTAG_PCON) badCommand(env);
  Value v{false, 0, {}};
  const auto type = static_cast<WdbDataType>(value[1]);
  if (type == smallintT || type == integerT) {
    v.n = value[3];
  } else if (type & characterT) {
    v.text = true;
    v.s.assign(prsLinkAt(base, value[3]), static_cast<size_t>(type & ~characterT));
    v.s.resize(strnlen(v.s.c_str(), v.s.size()));
  } else {
    badCommand(env);
  }
  if (!v.text && v.n < 0) excRaiseState(env, SQLSTATE_OUT_OF_RANGE, kBadCommand, "integer value must be positive");

  char answer[kAnswer] = {};
  bool done = false;
  for (const Option& o : kOptions) {
    if (strcasecmp(name, o.name) != 0) continue;
    if (o.text != v.text) badCommand(env);
    o.rule(env, v, answer);
    done = true;
    break;
  }
  if (!done) {
    for (const Switch& s : kSwitches) {
      if (strcasecmp(name, s.name) != 0) continue;
      if (v.text) badCommand(env);
      setBit(*s.word, s.bit, v.n >= 1);
      done = true;
      break;
    }
  }
  if (!done) badCommand(env);
  if (answer[0] && env->pstThisThread && env->pstThisThread->pstQueryValues)
    memcpy(env->pstThisThread->pstQueryValues->stApiCA.acFiller, answer, kAnswer);
  return 1;
}

// ---- Dumps ---------------------------------------------------------------------------

void db_dump_domain_cid(envblock* env, int64_t domain, int64_t kind, char* answer) {
  char dname[kNameLen] = {};
  int64_t did = 0;
  bool found = false;
  QUERYH h = catRunQueryMultRows(env, kQueryDomains, 0, 2, varcharT | 128, dname, integerT, &did, 8);
  eachRow(env, h, [&] {
    if (domain && did != domain) return true;
    const EID col = qep_rel_info(env, static_cast<EID>(did), WHAT_DOM_REL_COLS);
    const auto uniques = static_cast<int64_t>(al_dom_info(env, col, DOM_INFO_ENTITIES));
    XTracePrintf(env, "CID:% 8ld\tDID:% 8ld\tdomain: %s\tUniques: %" PRId64 "\n", static_cast<long>(col),
                 static_cast<long>(did), dname, uniques);
    if (domain && answer)
      snprintf(answer, kAnswer, "CID: %ld UNIQUES: %" PRId64, static_cast<long>(col), uniques);
    db_dom_check(env, static_cast<DID>(did), static_cast<ARG>(kind));
    found = true;
    return !domain;
  });
  if (domain && !found) answerText(answer, "Unknown DomainID");
}

void db_dump_column_cid(envblock* env, int64_t table, int64_t column, int64_t bCheck, char* answer) {
  char cname[kNameLen] = {};
  int64_t tid = 0, colno = 0;
  bool found = false;
  QUERYH h = catRunQueryMultRows(env, kQueryColumns, 0, 3, varcharT | 128, cname, integerT, &tid, 8, integerT,
                                 &colno, 8);
  eachRow(env, h, [&] {
    if (table && tid != table) return true;
    const int64_t key[2] = {tid, 0};
    const ddColumn* c = ddLookupColumnByNumber(env, key, colno);
    if (!c) return true;
    const int64_t cid = c->lAid;
    if (column && cid != column) return true;
    if (bCheck) col_check(static_cast<CID>(cid));
    XTracePrintf(env, "CID:% 8ld\tTableID:% 8ld\tcolumn: %s\n", static_cast<long>(cid), static_cast<long>(tid),
                 cname);
    if (column && answer) {
      char line[64];
      snprintf(line, sizeof line, "TableID:% 8ld\tColNo:% 8ld\n", static_cast<long>(tid), static_cast<long>(colno));
      answerText(answer, line);
    }
    found = true;
    return true;
  });
  if (column && !found) answerText(answer, "Unknown ColumnID");
}

void db_renum_info(envblock* env, int64_t table, char* answer) {
  char schema[kNameLen] = {}, tname[kNameLen] = {};
  int64_t tid = 0;
  bool found = false;
  QUERYH h = catRunQueryMultRows(env, kQueryTables, 0, 3, varcharT | 128, schema, varcharT | 128, tname, integerT,
                                 &tid, 8);
  eachRow(env, h, [&] {
    if (table && tid != table) return true;
    const auto frag = static_cast<long>(qep_rel_info(env, static_cast<EID>(tid), kRelFrag));
    const auto cost = static_cast<long>(qep_rel_info(env, static_cast<EID>(tid), kRelCost));
    char line[400];
    snprintf(line, sizeof line, "TID:% 9ld\tfrag:% 3ld\tcost:% 3ld\ttable: %s.%s\n", static_cast<long>(tid), frag,
             cost, schema, tname);
    XTracePrintf(env, "%s", line);
    if (table) answerText(answer, line);
    found = true;
    return !table;
  });
  if (table && !found) answerText(answer, "Unknown TableID");
}

void db_create_domindex(envblock* env) {
  const size_t bytes = sizeof(RPAIRS) + kPairBatch * sizeof(RPAIR);
  auto* pairs = static_cast<RPAIRS*>(calloc(1, bytes));
  if (!pairs) {
    XTracePrintf(env, "\nDomain Index Error: no memory\n");
    return;
  }
  pairs->what = kPairList;
  auto hand = [&] {
    if (!pairs->argc) return;
    bool failed = false;
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { failed = al_rel_index_doms(env, pairs) < 0; },
        [&](excStatus_t& s) {
          s.peType = nullptr;
          failed = true;
        },
        excNoFinally);
    if (failed) XTracePrintf(env, "\nDomain Index Error: rel_index_doms\n");
    pairs->argc = 0;
  };
  char dname[kNameLen] = {};
  int64_t did = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        QUERYH h = catRunQueryMultRows(env, kQueryDomains, 0, 2, varcharT | 128, dname, integerT, &did, 8);
        eachRow(env, h, [&] {
          const EID col = qep_rel_info(env, static_cast<EID>(did), WHAT_DOM_REL_COLS);
          if (al_dom_info(env, col, DOM_INFO_LOADFORM) > 0) {
            pairs->pairs[pairs->argc++] = RPAIR{static_cast<EID>(did), 0, 0, 0, 0, 0};
            if (pairs->argc == kPairBatch) hand();
          }
          return true;
        });
        hand();
      },
      excNoHandler, [&](excStatus_t&) { free(pairs); });
  alUp().internal_xcommit(env, -1);
}

// ---- Renumbering and foreground collection --------------------------------------------

void xRenumber(envblock* env) {
  if (startedTransaction(env)) refuse(env, "Renumbering not allowed with any started transactions");
  char schema[kNameLen] = {}, tname[kNameLen] = {};
  int64_t tid = 0, count = 0;
  eachRow(env,
          catRunQueryMultRows(env, kQueryTables, 0, 3, varcharT | 128, schema, varcharT | 128, tname, integerT, &tid,
                              8),
          [&] {
            count++;
            return true;
          });
  std::vector<int64_t> rids;
  rids.reserve(static_cast<size_t>(count) + 1);
  eachRow(env,
          catRunQueryMultRows(env, kQueryTables, 0, 3, varcharT | 128, schema, varcharT | 128, tname, integerT, &tid,
                              8),
          [&] {
            if (static_cast<int64_t>(rids.size()) >= count) return false;
            const EID mask = qep_rel_info(env, static_cast<EID>(tid), kRelMask);
            if (al_col_info(env, mask, COL_INFO_SET) > 0) rids.push_back(tid);
            return true;
          });
  rids.push_back(0);
  alUp().internal_xrollbak(env, -1);
  xSyncGC(env, kRenumberLevel, rids.data());
}

void xSyncGC(envblock* env, int64_t level, const int64_t* relations) {
  if (startedTransaction(env)) refuse(env, "Foreground GC not allowed with any started transactions");
  CheckDBAPrivileges(env, 1);
  alUp().internal_xrollbak(env, -1);
  int64_t rc = 0;
  {
    ReceiptLock lock(env);
    if (g_bGarbageFlag.load()) refuse(env, "Foreground GC not allowed when background GC is active");
    if (x_usernum != 1 || startedTransaction(env)) refuse(env, "Foreground GC not allowed with other users logged in");
    static_assert(sizeof(RID) == sizeof(int64_t));
    rc = utlCollectGarbage(env, static_cast<ARG>(level), reinterpret_cast<const RID*>(relations));
  }
  if (rc < 0) {
    char text[64];
    snprintf(text, sizeof text, "Foreground GC or Renumber Error: %ld\n", static_cast<long>(rc));
    refuse(env, text);
  }
}

// ---- Background collection ------------------------------------------------------------

bool psmBggcActive() { return g_bGarbageFlag.load() != 0; }

void xStartBggc(envblock* env) {
  CheckDBAPrivileges(env, 1);
  {
    ReceiptLock lock(env);
    if (g_bGarbageFlag.load()) refuse(env, "Background GC is already active");
    if (!g_hExitEvent) WdbEventCreate(&g_hExitEvent, nullptr, false);
    g_bGarbageFlag.store(1);
    if (WdbThreadBegin(&g_hThread, BeginBggc, kBggcStack, nullptr, nullptr) != COSI_OK) {
      g_bGarbageFlag.store(0);
      refuse(env, "Background GC could not start");
    }
    g_bThreadStarted = true;
  }
}

void xStopBggc(envblock* env, int64_t bRaise) {
  if (bRaise)
    CheckDBAPrivileges(env, 0);
  else if (void (*stop)(envblock*) = ddUp().xStopBgmj)
    stop(env);  // a table of the tests' may leave it null
  ReceiptLock lock(env);
  if (!g_bGarbageFlag.load() || !g_bThreadStarted) {
    if (!bRaise) return;
    refuse(env, "Background GC is not active or is ending");
  }
  al_rel_tran_quiet_init(env);
  {
    std::lock_guard<std::mutex> lk(g_wakeMutex);
    g_bGarbageFlag.store(0);
  }
  g_wake.notify_all();
  WdbEventWait(g_hExitEvent, WDB_INFINITE);
  WdbThreadWait(g_hThread);
  g_bThreadStarted = false;
  al_rel_tran_quiet_fini(env);
  WdbEventClose(&g_hExitEvent);
  g_hExitEvent = 0;
}

void xCheckRestartBggc(envblock* env) {
  const int64_t saved = env->sysman;
  env->sysman = 1;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        char section[200];
        const char* name = (x_dbdesc && env->curdb >= 0) ? x_dbdesc[env->curdb].acLocationName : "";
        snprintf(section, sizeof section, "Database %s", name);
        if (WdbIniIntegerGet("corvane.ini", section, "StartBGGC") > 0) xStartBggc(env);
      },
      excNoHandler, [&](excStatus_t&) { env->sysman = saved; });
}
