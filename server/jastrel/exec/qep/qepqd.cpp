// Query descriptors: the server-wide table and its masks, the plan actions,
// a run with its engine statement, and release.
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/qepexec.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "engine/rpu2/rpu.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

qepSo** x_qeps = nullptr;
uint64_t* x_QdBitMasks = nullptr;
int64_t iLongsForQueries = 0;
WdbEngMutex x_QdMutex;

namespace {

void noLobCopies(envblock*, qepSo*) {}
int64_t noDimensions(envblock*, int64_t) { return 1; }
constexpr qepQdServices kDefaults{noLobCopies, noDimensions};
std::atomic<const qepQdServices*> installed{&kDefaults};
const qepQdServices& up() { return *installed.load(std::memory_order_acquire); }


// Another thread's search reads every entry while the owner stores its own.
std::atomic_ref<qepSo*> entry(int64_t qd) { return std::atomic_ref<qepSo*>(x_qeps[qd]); }

uint64_t* userMask(envblock* env) {
  if (!x_QdBitMasks || env->curusr < 0) return nullptr;
  return x_QdBitMasks + env->curusr * iLongsForQueries;
}

bool changeRoot(const qepSo* so) { return so->pstRoot && so->pstRoot->sOpcode > QEP_LAST_QUERY_OPCODE + 1; }

}  // namespace

bool qepQdAlloc(int64_t maxusers, int64_t maxquery) {
  qepQdFree();
  if (maxusers < 0 || maxquery < 1) return false;
  const int64_t longs = ((maxquery - 1) >> 6) + 1;
  auto* masks = static_cast<uint64_t*>(hpSystemAlloc(static_cast<size_t>((maxusers + 1) * longs) * sizeof(uint64_t)));
  auto* table = static_cast<qepSo**>(hpSystemAlloc(static_cast<size_t>(maxquery) * sizeof(qepSo*)));
  if (!masks || !table) {
    hpSystemFree(masks);
    hpSystemFree(table);
    return false;
  }
  memset(masks, 0, static_cast<size_t>((maxusers + 1) * longs) * sizeof(uint64_t));
  memset(static_cast<void*>(table), 0, static_cast<size_t>(maxquery) * sizeof(qepSo*));
  x_QdBitMasks = masks;
  x_qeps = table;
  iLongsForQueries = longs;
  return true;
}

void qepQdFree() {
  hpSystemFree(x_qeps);
  hpSystemFree(x_QdBitMasks);
  x_qeps = nullptr;
  x_QdBitMasks = nullptr;
  iLongsForQueries = 0;
}

void qepQdSetServices(const qepQdServices* services) {
  installed.store(services ? services : &kDefaults, std::memory_order_release);
}

int64_t apiOpenQueries(envblock* env) {
  const uint64_t* m = userMask(env);
  if (!m) return 0;
  int64_t n = 0;
  for (int64_t i = 0; i < iLongsForQueries; i++) n += std::popcount(m[i]);
  return n;
}

void apiGetAvailSlot(envblock* env, int64_t* slot) {
  auto* so = static_cast<qepSo*>(hpAlloc(env, x_SessHeap, sizeof(qepSo)));
  memset(static_cast<void*>(so), 0, sizeof *so);
  int64_t found = -1;
  // Tests below the global allocation search without the mutex, never opened there.
  const bool held = XSemMutexGet(env, &x_QdMutex, 1) >= 0;
  for (int64_t i = 0; i < x_startup.maxquery; i++) {
    if (entry(i).load(std::memory_order_acquire)) continue;
    entry(i).store(so, std::memory_order_release);
    found = i;
    break;
  }
  if (held) XSemMutexRelease(env, &x_QdMutex);
  if (found < 0) {
    hpFree(env, x_SessHeap, so);
    excRaiseError(env, -427, "no free query identifiers");
  }
  if (uint64_t* m = userMask(env)) m[found / 64] |= uint64_t{1} << (found % 64);
  *slot = found;
}

int64_t QepAction(envblock* env, int64_t qd, int64_t action) {
  qepSo* so = x_qeps[qd];
  so->pstCurNode = so->pstRoot;
  so->sOp = action;
  if (action == QEP_OPEN) so->sFlags |= QEP_FLAG_OPENED;
  if (!so->lPoolRun || env->pParaCtrl) {
    qepTraverse(env, so);
    return 0;
  }
  const uint64_t outer = TempPoolSetRun(env, so->lPoolRun);
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { qepTraverse(env, so); }, excNoHandler,
      [&](excStatus_t&) { TempPoolSetRun(env, outer); });
  return 0;
}

void QepEndStatement(envblock* env, int64_t qd, int64_t undo) {
  const qepSo* so = x_qeps[qd];
  const int64_t opcode = so->pstRoot ? so->pstRoot->sOpcode : 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        env->lTimeout = env->xactive ? env->xactive->lDuration : 0;
        al_rel_end_statement(env, undo ? REL_END_STATEMENT_UNDO : REL_END_STATEMENT_KEEP, opcode);
      },
      excNoHandler,
      [&](excStatus_t&) {
        env->lTimeout = 0;
        env->bInStmtBlock = 0;
      });
}

void apiExecQep(envblock* env, int64_t qd) {
  qepSo* so = x_qeps[qd];
  const bool change = changeRoot(so);
  if (so->sFlags & QEP_FLAG_OPENED) {
    if (!change) QepAction(env, qd, QEP_CLOSE);
    // Closed, the earlier run's results are read no more: a statement run
    // again and again while open holds one run's temporaries, not all.
    TempPoolEndRun(env, so->lPoolRun);
    if (so->pstHdr->sNmaps > 0 || so->pstHdr->sNmasks > 0) qepCorMap(env, so, so->pcThrmem);
  }
  so->lPoolRun = TempPoolNewRun(env);
  const bool inStatement = env->bInStmtBlock != 0;
  bool ok = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        env->lTimeout = env->xactive ? env->xactive->lDuration : 0;
        env->shUseNewEngine |= 0x8;
        QepAction(env, qd, QEP_OPEN);
        if (change) {
          so->sOrientation = QEP_FETCH_FIRST;
          QepAction(env, qd, QEP_EXECUTE);
        }
        ok = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        env->lTimeout = 0;
        env->shUseNewEngine &= ~int64_t{0x8};
        if (!inStatement && env->bInStmtBlock) QepEndStatement(env, qd, !ok);
        if (change) QepAction(env, qd, QEP_CLOSE);
      });
}

void xqendCloseQep(envblock* env, int64_t qd, int64_t client) {
  const bool last = client && apiOpenQueries(env) == 1;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { QepAction(env, qd, QEP_CLOSE); },
      [&](excStatus_t& s) {
        if (XTraced(XTRC_INFO)) {
          if (s.peType->eType == excERROR)
            XTracePrintf(env, "qend error: %s\n", s.peType->acMessage);
          else
            XTracePrintf(env, "qend failure\n");
        }
        s.peType = nullptr;
      },
      excNoFinally);
  if (last) {
    TempPoolReset(env);
    al_rel_tran_quiet_init(env);
  } else if (client) {
    // The client's other queries keep theirs; this one's are read no more.
    TempPoolEndRun(env, x_qeps[qd]->lPoolRun);
  }
}

void apiFreeQep(envblock* env, int64_t qd, int64_t client) {
  qepSo* so = qd >= 0 && qd < x_startup.maxquery ? entry(qd).load(std::memory_order_acquire) : nullptr;
  if (so) {
    const bool opened = (so->sFlags & QEP_FLAG_OPENED) != 0;
    if (opened && so->sState != QEP_STATE_CLOSED && so->pstRoot)
      xqendCloseQep(env, qd, client);
    else if (client)
      TempPoolEndRun(env, so->lPoolRun);  // a data change, closed by its execution
    up().apiFreeLobCopies(env, so);  // sized by the header, which may go next
    FreeDCFetch(env, so);            // a described plan that never ran
    if (so->pstHdr && so->pstHdr->lQepId == QEP_TRANSIENT_ID) mobFree(env, so->pstHdr->Mob, false);
    if (so->pQepCache) caUnpin(env, so->pQepCache, false);
    for (void* p : {static_cast<void*>(so->pcThrmem), static_cast<void*>(so->astSelListNames),
                    static_cast<void*>(so->astTableIds), so->astValuelst, so->pvBFetchBuff})
      if (p) hpFree(env, x_SessHeap, p);
    if (so->pDimArgs) up().XApiDimensionQend(env, qd);
    hpFree(env, x_SessHeap, so);
    entry(qd).store(nullptr, std::memory_order_release);
  } else if (XTraced(XTRC_INFO)) {
    XTracePrintf(env, " Invalid QD\n");
  }
  if (uint64_t* m = userMask(env); m && qd >= 0 && qd < x_startup.maxquery) m[qd / 64] &= ~(uint64_t{1} << (qd % 64));
}
