// The server-wide bulk-load mode, the registry of relations being loaded,
// the indexing of freshly loaded columns, garbage collection over a list of
// relations and the column dump.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdlib>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xsem.h"

// Decides when the engine works in load mode and keeps the list of relations under load.
// x_hLoadCtxGlobal holds the load session's connection; a negative value means the mode is off.
// utlChkForLoading enters or leaves the mode by the caller's sLoadFlag, and utlChkLoadFinish
// closes it. Where both locks are held, the in-server mutex is taken before the database mutex,
// and new code must keep that order. The registry is guarded by the same database mutex.
int64_t x_hLoadCtxGlobal = -1;
int64_t x_lDomIndex = 1;

namespace {

constexpr int64_t kLoader = 90;
constexpr int64_t kLoadKind = 1009;
constexpr ARG kExclusiveLoad = 482;
constexpr uint64_t kRetryMs = 4000;
constexpr int64_t kOutOfMemory = -10;
constexpr int64_t kNoRows = -805;
constexpr uint64_t kLeastIndexRows = 0x40000;
constexpr ARG kGcMode = 436;
constexpr ARG kGcRelation = 449;
constexpr int64_t kTraceGc = 0x10000;
constexpr int64_t kCell = 32;

// A relation being loaded: who registered it, and how often.
struct LoadRidList {
  RID rid;
  int64_t user;
  int64_t count;
  LoadRidList* pstNext;
};
LoadRidList* pstGlobalLoadRids = nullptr;
alAllocFn load_alloc = nullptr;

void* loadAlloc(size_t size) { return load_alloc ? load_alloc(size) : malloc(size); }

// Holds the in-server mutex for a scope.
class inServerHeld {
 public:
  explicit inServerHeld(envblock* env) : env_(env) { XSemMutexGet(env_, &x_InServerMutex, WDB_INFINITE); }
  ~inServerHeld() { XSemMutexRelease(env_, &x_InServerMutex); }
  inServerHeld(const inServerHeld&) = delete;
  inServerHeld& operator=(const inServerHeld&) = delete;

 private:
  envblock* env_;
};

// Binds the calling thread to a connection (none for a negative one).
void bindTo(envblock* env, int64_t conn) {
  if (conn >= 0) al_col_setdbcnum(env, static_cast<uint32_t>(conn));
}

// A loader alone in the server switches the engine into load mode; one
// beside an ordinary user works as an ordinary session.
void enterLoadMode(envblock* env, userctrl* u, int64_t saved) {
  inServerHeld inServer(env);
  // The scan runs only while the mode is off. The caller's own slot carries kLoader and so does
  // not count against it; another active session without that flag turns the caller into an
  // ordinary one.
  if (x_hLoadCtxGlobal < 0) {
    for (int64_t i = 0; x_active && i < x_startup.maxusers; i++) {
      userctrl& s = x_active[i];
      if (receiptOf(s).load(std::memory_order_relaxed) && s.sLoadFlag != kLoader) {
        u->sLoadFlag = 0;
        return;
      }
    }
  }
  alUp().xStopBggc(env, 0);
  alHeld db(env, alDatabaseMutex(env));
  // Looked at again under the database mutex: an earlier loader may have entered the mode already,
  // and the caller then needs no second attach.
  if (x_hLoadCtxGlobal >= 0) return;
  bool on = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        // al_rel_attach also binds the thread to the new connection and writes it to the user's
        // hCtx, which is why saved has to be put back.
        x_hLoadCtxGlobal = al_rel_attach(env, 0);
        on = al_rel_load_init(env, kExclusiveLoad) >= 0;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Undoes whatever part succeeded. The detach acts on the connection the thread is bound
        // to, so it must come before bindTo restores the saved one.
        if (!on) {
          // The collector was stopped for load mode: without it, garbage
          // would pile up until something else restarted it.
          if (x_hLoadCtxGlobal >= 0) al_rel_detach(env);
          x_hLoadCtxGlobal = -1;
          u->sLoadFlag = 0;
          u->hCtx = saved;
          alUp().xCheckRestartBggc(env);
        }
        bindTo(env, saved);
      });
}

// An ordinary user alone in the server, with no engine transaction open,
// ends load mode.
void leaveLoadMode(envblock* env) {
  inServerHeld inServer(env);
  int64_t inside = 0, withTran = 0;
  for (int64_t i = 0; x_active && i < x_startup.maxusers; i++) {
    userctrl& s = x_active[i];
    if (!receiptOf(s).load(std::memory_order_relaxed)) continue;
    if (s.bInServer) inside++;
    if (s.trncor) withTran++;
  }
  // The one session inside is taken to be the caller. Transactions are counted for sessions
  // outside the server too, so one left open by an idle user keeps the mode on.
  if (inside == 1 && withTran == 0 && x_lDomIndex) {
    utlChkLoadFinish(env);
    alUp().xCheckRestartBggc(env);
  }
}

}  // namespace

// Registry entries are released with free, so fn must return memory that free accepts; null goes
// back to malloc.
void alSetLoadAlloc(alAllocFn fn) { load_alloc = fn; }

// ---- Load mode ------------------------------------------------------------------------

void utlChkForLoading(envblock* env, int64_t* xtype) {
  if (userctrl* u = env->xactive) {
    const int64_t saved = u->hCtx;
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] {
          if (u->sLoadFlag == kLoader)
            enterLoadMode(env, u, saved);
          else if (x_hLoadCtxGlobal >= 0)
            leaveLoadMode(env);
        },
        excNoHandler,
        [&](excStatus_t&) {
          // The load context stays a session of its own.
          if (u->sLoadFlag == kLoader) u->hCtx = saved;
        });
  }
  if (x_hLoadCtxGlobal >= 0) *xtype = kLoadKind;
}

int64_t utlServerIsLoading(envblock* /*env*/) { return x_hLoadCtxGlobal >= 0 ? 1 : 0; }

void utlChkLoadFinish(envblock* env) {
  const int64_t saved = env->xactive ? env->xactive->hCtx : -1;
  alHeld db(env, alDatabaseMutex(env));
  if (x_hLoadCtxGlobal < 0) return;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        bindTo(env, x_hLoadCtxGlobal);
        al_rel_load_fini(env);
        // Cleared between the two calls: if al_rel_load_fini raises, the mode stays on and can be
        // finished later; if the detach raises, it is already off.
        x_hLoadCtxGlobal = -1;
        al_rel_detach(env);
      },
      excNoHandler, [&](excStatus_t&) { bindTo(env, saved); });
}

// ---- Registry of relations being loaded -----------------------------------------------

int64_t utlLoadRegisterRid(envblock* env, RID rid) {
  for (;;) {
    {
      // The inner scope frees the mutex before the sleep; were it held, the other user could not
      // deregister and the wait would not end.
      alHeld db(env, alDatabaseMutex(env));
      LoadRidList* e = pstGlobalLoadRids;
      while (e && e->rid != rid) e = e->pstNext;
      if (!e) {
        e = static_cast<LoadRidList*>(loadAlloc(sizeof(LoadRidList)));
        if (!e) return kOutOfMemory;
        *e = LoadRidList{rid, env->curusr, 1, pstGlobalLoadRids};
        pstGlobalLoadRids = e;
        return 0;
      }
      if (e->user == env->curusr) {
        e->count++;
        return 0;
      }
    }
    // Another user's load: wait for it, but never past a cancel.
    alCancelCheck(env);
    alSleep(kRetryMs);
    alCancelCheck(env);
  }
}

namespace {

// Unlinks the user's registrations of rid (every one with all), or lowers
// its count.
void dropRegistrations(envblock* env, RID rid, bool all) {
  alHeld db(env, alDatabaseMutex(env));
  for (LoadRidList** link = &pstGlobalLoadRids; *link;) {
    LoadRidList* e = *link;
    // The short-circuit matters: the count is lowered only for the caller's own entry of rid, and
    // not when all is set. A count of 2 drops to 1 and the entry stays; the next call reaches 0
    // and frees it.
    if (e->user == env->curusr && (all || e->rid == rid) && (all || --e->count == 0)) {
      *link = e->pstNext;
      free(e);
      if (!all) return;
      continue;
    }
    // utlLoadRegisterRid adds a rid only when it is absent, so there is no second entry to look
    // for.
    if (!all && e->rid == rid) return;
    link = &e->pstNext;
  }
}

}  // namespace

// Ends the transaction first and lowers the registration in the cleanup step, which runs even when
// the commit or rollback raises. In the reverse order another user could register the relation
// before this work was settled.
int64_t utlLoadDeRegisterRid(envblock* env, RID rid, int64_t bCommit) {
  int64_t rc = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (bCommit)
          rc = alUp().internal_xcommit(env, -1);
        else
          alUp().internal_xrollbak(env, -1);
      },
      excNoHandler, [&](excStatus_t&) { dropRegistrations(env, rid, false); });
  return rc;
}

void utlLoadDropUser(envblock* env) { dropRegistrations(env, 0, true); }

// ---- Indexes --------------------------------------------------------------------------

int64_t utlColIndex(envblock* env, CID col) {
  const int64_t first = al_col_index(env, col);
  const int64_t second = al_col_index(env, col);
  return second < 0 && first >= 0 ? second : first;
}

int64_t utlInitialIndex(envblock* env, int64_t ncols, const CID* cols, uint64_t rows) {
  if (rows == 0) return kNoRows;
  if (ncols == 1) return al_col_index(env, cols[0]);
  int64_t result = 0;
  alWithTempRel(
      env,
      [&](RID rel) {
        const AID att = qep_rel_create_att(env, rel, 0, REL_ATT_NORMAL);
        const CID col = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
        for (int64_t i = 0; i < ncols; i++) al_col_assign1(env, col, 0, static_cast<TID>(i + 1), cols[i]);
        // Small counts are raised to the floor: 1000 rows are passed as 262144.
        result = al_col_index_multi(env, col, std::max<uint64_t>(rows, kLeastIndexRows));
      },
      [&](excStatus_t& s) {
        // Turns an exception into a return value: the error number of an excERROR, or -1 for
        // another kind.
        result = s.peType && s.peType->eType == excERROR ? reinterpret_cast<struct excERROR*>(s.peType)->error : -1;
        s.peType = nullptr;
      });
  return result;
}

// ---- Garbage collection -----------------------------------------------------------------

int64_t utlCollectGarbage(envblock* env, ARG level, const RID* rids) {
  GCB gc = nullptr;
  const int64_t init = al_rel_gc_init(env, &gc, level, kGcMode);
  // A nonzero init returns at once; al_rel_gc_fini is called only after an init that gave 0.
  if (init) return init;
  int64_t unit;
  while ((unit = al_rel_gc_unit(env, gc, 0, 0)) > 0) {
  }
  int64_t result = unit < 0 ? unit : 0;
  if (unit == 0 && (alTraceLevel() & (AL_TRC_REL | kTraceGc))) al_rel_disp_prof(env);
  // A failed general pass skips the listed relations. A zero entry ends the list, and the first
  // failure stops it.
  if (rids && result == 0) {
    for (const RID* r = rids; *r; r++) {
      const int64_t rc = al_rel_gc_unit(env, gc, *r, kGcRelation);
      if (rc < 0) {
        result = rc;
        break;
      }
    }
  }
  const int64_t fini = al_rel_gc_fini(env, gc);
  // The finish runs after failures too, but its code does not replace an earlier one.
  if (fini < 0 && result == 0) result = fini;
  return result;
}

// ---- Column dump ------------------------------------------------------------------------

void utlDispCol(envblock* env, CID domcol, CID col, CID sel) {
  XTracePrintf(env, "Col: %ld  Sel: %" PRId64 "  Dom: %" PRId64 "\n", static_cast<long>(col),
               static_cast<int64_t>(sel), static_cast<int64_t>(domcol));
  const int64_t count = static_cast<int64_t>(sel ? al_col_info(env, sel, COL_INFO_SET) : al_col_info(env, col, COL_INFO_ROWS));
  XTracePrintf(env, "Count: %ld\n", static_cast<long>(count));
  if (count <= 0) return;
  const SID tsel = qep_rel_create_sel(env);
  char* cells = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        const CID tcol = qep_rel_info(env, tsel, WHAT_SEL_MASK);
        al_col_count(env, tcol, 0, 1, static_cast<uint32_t>(count));
        cells = static_cast<char*>(calloc(static_cast<size_t>(count), kCell));
        if (!cells) return;
        al_dom_retrieve(env, domcol, col, sel ? sel : tcol, cells, kCell - 1, kCell);
        for (int64_t i = 0; i < count; i++) {
          char* cell = cells + i * kCell;
          cell[kCell - 1] = '\0';
          // calloc zeroed the cells, so one left unwritten prints as <NULL>, and so does an empty
          // string.
          if (cell[0])
            XTracePrintf(env, "%s\n", cell);
          else
            XTracePrintf(env, "<NULL>\n");
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        free(cells);
        qep_rel_remove(env, tsel, 37);
      });
}
