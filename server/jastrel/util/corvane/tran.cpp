// The transaction bracket: begin, commit and rollback of the user's engine
// transaction, the commit counters, the isolation table and the catalog
// object ids.
#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"

void alOutsideStatement(envblock* envptr, const std::function<void()>& op) {
  if (!envptr->bInStmtBlock) return op();
  envptr->bInStmtBlock = 0;
  al_rel_end_statement(envptr, REL_END_STATEMENT_KEEP, alDdlStatementKind);
  excStatus_t st;
  excTry(envptr->exceptions, st, op, excNoHandler, [&](excStatus_t&) {
    al_rel_begin_statement(envptr);
    envptr->bInStmtBlock = 1;
  });
}

int64_t x_CommitGC = 0;
int64_t x_CommitGC_Cnt = 0;
std::atomic<int64_t> x_StartTransact_Cnt{0};
int64_t x_StartTransact_Num = 97;
std::atomic<uint64_t> x_CatalogGen{0};

void utlNoteCatalogWrite(envblock* env) {
  if (env->xactive) env->xactive->bCatWrite = 1;
}

namespace {

constexpr int64_t kCommitGCMax = 1000000;
constexpr ARG kPrepareOnly = 1;
constexpr ARG kNoPrepare = 2;
constexpr int64_t kDefaultIso = 1001;

std::atomic<alSleepFn> sleep_fn{nullptr};

// The server-wide mutex a transaction is begun under, opened once.
WdbEngMutex_t* transactMutex(envblock* env) {
  static WdbEngMutex_t mutex;
  static std::once_flag opened;
  std::call_once(opened, [&] { XSemMutexOpen(env, &mutex, mtxTransact); });
  return &mutex;
}

bool isError(EID id) { return id > AL_EID_MAX; }

// A commit without a user (a background task's) may have changed anything.
bool changesCatalog(const userctrl* u) { return !u || u->bCatWrite || u->lCatStmts > 0; }

// The end of a whole transaction that changed the catalog: its cache may
// hold its own changes, committed or not, so the next begin flushes it. A
// catalog-changing statement still running marks the transaction after it.
void endCatalogTran(userctrl* u) {
  if (!u || !changesCatalog(u)) return;
  u->bDictFlushDue = 1;
  u->bCatWrite = u->lCatStmts > 0;
}

void upcase(char* s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

}  // namespace

void alSetSleep(alSleepFn fn) { sleep_fn.store(fn, std::memory_order_relaxed); }
alSleepFn alSleepHook() { return sleep_fn.load(std::memory_order_relaxed); }
void alSleep(uint64_t ms) {
  if (alSleepFn fn = sleep_fn.load(std::memory_order_relaxed))
    fn(ms);
  else
    WdbSleep(ms);
}

void alSetCommitGC(int64_t n) { x_CommitGC = (n < 0 || n > kCommitGCMax) ? 0 : n; }

void alReadCommitGC() {
  char buf[260];
  if (!XGetEnvironString("CommitGC", buf)) return;
  char* end = nullptr;
  const long long n = strtoll(buf, &end, 10);
  alSetCommitGC(end != buf && *end == '\0' ? n : 0);
}

void utlMapTranType(int64_t xtype, ARG* type, ARG* isolation, ARG* base, ARG* perm) {
  struct Row {
    ARG type, isolation, base, perm;
  };
  static constexpr Row kRows[] = {
      {177, 132, 146, 162}, {178, 132, 146, 162}, {177, 132, 146, 161}, {177, 129, 145, 161}, {177, 129, 145, 162},
      {177, 131, 146, 162}, {177, 129, 146, 162}, {180, 129, 146, 162}, {179, 129, 146, 162},
  };
  if (xtype < 1001 || xtype > 1009) {
    XASSERT(!"Invalid Isolation Type");
    abort();
  }
  const Row& r = kRows[xtype - 1001];
  *type = r.type;
  *isolation = r.isolation;
  *base = r.base;
  *perm = r.perm;
}

int64_t utlCorObid(envblock* env, const char* /*name*/, const char* /*schema*/) {
  constexpr RID kObidSequence = 130;
  return static_cast<int64_t>(al_rel_allocate(env, kObidSequence, 0, 1)) + 100;
}

void al_rel_create_tran(envblock* env, GID pub_gen, int64_t xtype) {
  utlChkForLoading(env, &xtype);
  ARG type = 0, isolation = 0, base = 0, perm = 0;
  utlMapTranType(xtype, &type, &isolation, &base, &perm);
  alCall b = alOpenCall(env, AL_TRC_REL, false, false, "rel_create_tran", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ", 0x%2.2x)\n", who, name, pub_gen, static_cast<unsigned>(xtype));
  });
  userctrl* u = env->xactive;
  XID result;
  uint64_t gen = 0;
  {
    alHeld transact(env, transactMutex(env));
    alHeld database(env, alDatabaseMutex(env));
    result = rel_create_tran(pub_gen, type, isolation, base, perm);
    gen = x_CatalogGen.load(std::memory_order_acquire);
    if (!isError(result)) {
      if (u) {
        u->trncor = result;
        u->lIsoLevel = xtype;
      }
    } else {
      // The user keeps a usable transaction of the default kind; should that
      // be refused as well, none (callers take any non-zero trncor as one).
      const XID fallback = rel_create_tran(pub_gen, 177, 132, 146, 162);
      if (!isError(fallback)) {
        if (u) {
          u->trncor = fallback;
          u->lIsoLevel = kDefaultIso;
        }
        alUp().ddlRelExclusiveUse(env);
      } else {
        if (b.trace) XTracePrintf(env, "XID: %ld\n", static_cast<long>(static_cast<int64_t>(fallback)));
        if (u) u->trncor = 0;
      }
    }
  }
  alCloseCall(env, b, static_cast<int64_t>(result), false);
  // A worker's begin inside a parallel section leaves the cache to its owner.
  if (u && u->trncor != 0 && u->ulParaCount == 0) {
    u->ulDictTran++;
    // A mark no statement holds outlived its transaction's end unseen.
    if (u->bCatWrite && u->lCatStmts == 0) {
      u->bCatWrite = 0;
      u->bDictFlushDue = 1;
    }
    if (u->bDictFlushDue || (u->ulDictGen != gen + 1 && !u->bDictFresh)) {
      if (env->pDDCache) caFlush(env, env->pDDCache);
      u->bDictFlushDue = 0;
    }
    u->bDictFresh = 0;
    u->ulDictGen = gen + 1;
  }
  if (isError(result)) al_check_entity(env, result, "rel_create_tran");
  if (!u) return;
  upcase(u->achCurrentSqlid);
  if (!alUp().ddSchemaExists(env, u->achCurrentSqlid)) strcpy(u->achCurrentSqlid, "PUBLIC");
}

EID al_rel_commit(envblock* env, ARG how, ARG type) {
  TempPoolRemove(env);
  alCall b = alOpenCall(env, AL_TRC_REL, false, false, "rel_commit", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(0x%2.2x)\n", who, name, how);
  });
  int64_t prepared = 0;  // the failure of prepare or commit
  int64_t warning = 0;   // a positive prepare answer
  int64_t rollback = 0;
  EID result = 0;
  uint64_t durable = 0;  // waited for after the database mutex: other sessions commit into the same checkpoint
  {
    alHeld database(env, alDatabaseMutex(env));
    if (type != kNoPrepare) {
      prepared = rel_prepare();
      if (prepared > 0) {
        warning = prepared;
        prepared = 0;
      }
    }
    if (prepared < 0) {
      rollback = rel_rollback(0);
    } else if (type != kPrepareOnly) {
      ARG use = how;
      if (x_CommitGC != 0 && ++x_CommitGC_Cnt >= x_CommitGC && how == REL_COMMIT_PLAIN) {
        // Only a plain commit collects: one that keeps its generation as saved
        // must get that generation's id back, and leaves the collection to
        // the next plain one.
        x_CommitGC_Cnt = 0;
        use = REL_COMMIT_COLLECT;
      }
      // Before the publication: a begin that sees this commit sees the count moved.
      if (changesCatalog(env->xactive)) x_CatalogGen.fetch_add(1, std::memory_order_release);
      result = rel_commit_published(use, &durable);
      if (isError(result)) {
        prepared = static_cast<int64_t>(result);
        rollback = rel_rollback(0);
      }
    }
  }
  rel_wait_durable(durable);
  // Ended, committed or rolled back; a refused rollback leaves it open.
  if ((type != kPrepareOnly || prepared < 0) && rollback >= 0) endCatalogTran(env->xactive);
  alCloseCall(env, b, rollback, false);
  if (warning) al_check_retcode(env, warning, "rel_prepare");
  if (prepared < 0) {
    // A refused rollback leaves the engine transaction in place: the user
    // keeps it and can mend the cause (index a load) and roll back again.
    if (rollback < 0) al_check_retcode(env, rollback, "rel_rollback");
    al_forced_rollback(env, prepared);
  }
  if (isError(result)) al_check_entity(env, result, "rel_commit");
  if (type != kPrepareOnly) x_StartTransact_Cnt.fetch_add(5);
  return result;
}

int al_rel_rollback(envblock* env, GID sp) {
  TempPoolRemove(env);
  alCall b = alOpenCall(env, AL_TRC_REL, false, false, "rel_rollback", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ")\n", who, name, sp);
  });
  const int rc = rel_rollback(sp);
  // A savepoint's rollback keeps the transaction (and its mark): the cache
  // is flushed after its end.
  if (rc >= 0) {
    if (sp == 0)
      endCatalogTran(env->xactive);
    else if (env->xactive && changesCatalog(env->xactive))
      env->xactive->bDictFlushDue = 1;
  }
  if (rc < 0 && b.trace) XTracePrintf(env, "rel_rollback: %ld\n", static_cast<long>(rc));
  alCloseCall(env, b, rc, false);
  if (rc) al_check_retcode(env, rc, "rel_rollback");
  x_StartTransact_Cnt.fetch_add(1);
  return rc;
}
