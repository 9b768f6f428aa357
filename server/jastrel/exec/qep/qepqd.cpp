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

namespace {

// The table (maxquery entries of qepQdAlloc), the masks ((maxusers + 1)
// rows of iLongsForQueries words) and their mutex: only this unit's.
qepSo** x_qeps = nullptr;
int64_t nQeps = 0;
uint64_t* x_QdBitMasks = nullptr;
int64_t nMaskRows = 0;
int64_t iLongsForQueries = 0;
// Held by qepQdGetAvailSlot while it looks for and fills an entry, and by qepQdDropUser while it
// empties a row and its entries. qepQdGet, qepQdIsOpen and qepQdOpenOf read without it.
WdbEngMutex x_QdMutex;

void noLobCopies(envblock*, qepSo*) {}
int64_t noDimensions(envblock*, int64_t) { return 1; }
constexpr qepQdServices kDefaults{noLobCopies, noDimensions};
// Stored with release and loaded with acquire, so a thread that sees a new pointer also sees the
// functions written behind it.
std::atomic<const qepQdServices*> installed{&kDefaults};
const qepQdServices& up() { return *installed.load(std::memory_order_acquire); }


// Another thread's search reads every entry while the owner stores its own.
std::atomic_ref<qepSo*> entry(int64_t qd) { return std::atomic_ref<qepSo*>(x_qeps[qd]); }

// Rows lie end to end, iLongsForQueries words each: with 2 words a row, slot 3 starts at word 6. A
// slot out of range or a missing table gives null, which the callers treat as a user without open
// queries.
uint64_t* rowOf(int64_t slot) {
  if (!x_QdBitMasks || slot < 0 || slot >= nMaskRows) return nullptr;
  return x_QdBitMasks + slot * iLongsForQueries;
}

uint64_t* userMask(envblock* env) { return rowOf(env->curusr); }

// A plan without a root counts as a query here, not as a data change.
bool changeRoot(const qepSo* so) { return so->pstRoot && so->pstRoot->sOpcode > QEP_LAST_QUERY_OPCODE + 1; }

}  // namespace

// An existing table is dropped first, even when the new sizes are then refused. The globals are
// set only after both blocks were obtained and zeroed, so a failure leaves the empty state of
// qepQdFree.
bool qepQdAlloc(int64_t maxusers, int64_t maxquery) {
  qepQdFree();
  if (maxusers < 0 || maxquery < 1) return false;
  // One bit per descriptor, rounded up to whole words: maxquery 64 gives (63 >> 6) + 1 = 1 word,
  // 65 gives 2.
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
  nQeps = maxquery;
  nMaskRows = maxusers + 1;
  iLongsForQueries = longs;
  return true;
}

void qepQdFree() {
  hpSystemFree(x_qeps);
  hpSystemFree(x_QdBitMasks);
  x_qeps = nullptr;
  x_QdBitMasks = nullptr;
  nQeps = 0;
  nMaskRows = 0;
  iLongsForQueries = 0;
}

WdbEngMutex& qepQdMutex() { return x_QdMutex; }

qepSo* qepQdGet(int64_t qd) {
  if (!x_qeps || qd < 0 || qd >= nQeps) return nullptr;
  return entry(qd).load(std::memory_order_acquire);
}

bool qepQdIsOpen(envblock* env, int64_t qd) {
  const uint64_t* m = userMask(env);
  // Descriptor 70 is bit 6 of word 1. The range check is by whole words, which keeps the read
  // inside the user's row.
  return m && qd >= 0 && qd / 64 < iLongsForQueries && ((m[qd / 64] >> (qd % 64)) & 1) != 0;
}

// Words are walked upwards and bits &= bits - 1 removes the lowest set bit each time, which yields
// ascending order. A word of 0b1010 gives 1, then 3.
std::vector<int64_t> qepQdOpenOf(int64_t slot) {
  std::vector<int64_t> open;
  const uint64_t* row = rowOf(slot);
  for (int64_t w = 0; row && w < iLongsForQueries; w++)
    for (uint64_t bits = row[w]; bits; bits &= bits - 1) {
      const int64_t qd = w * 64 + std::countr_zero(bits);
      if (qd < x_startup.maxquery) open.push_back(qd);
    }
  return open;
}

uint64_t* qepQdUserMask(int64_t slot) { return rowOf(slot); }

std::vector<int64_t> qepQdDropUser(envblock* env, int64_t slot) {
  std::vector<int64_t> dropped;
  uint64_t* row = rowOf(slot);
  if (!row) return dropped;
  // The entries emptied here are the ones qepQdGetAvailSlot searches under the same mutex.
  XSemMutexGet(env, &x_QdMutex, 1);
  for (int64_t w = 0; w < iLongsForQueries; w++) {
    // The scan runs on a copy of the word, so clearing bits in the row does not disturb it.
    for (uint64_t bits = row[w]; bits; bits &= bits - 1) {
      const int64_t qd = w * 64 + std::countr_zero(bits);
      if (qd >= x_startup.maxquery) continue;
      row[w] &= ~(uint64_t{1} << (qd % 64));
      // The search limit comes from x_startup and the table's size from qepQdAlloc, so the index
      // is checked against nQeps too before the entry is touched.
      if (qd < nQeps && entry(qd).load(std::memory_order_acquire)) {
        entry(qd).store(nullptr, std::memory_order_release);  // its memory went with the session heap
        dropped.push_back(qd);
      }
    }
  }
  XSemMutexRelease(env, &x_QdMutex);
  return dropped;
}

void qepQdSetEntry(int64_t qd, qepSo* so) {
  if (x_qeps && qd >= 0 && qd < nQeps) entry(qd).store(so, std::memory_order_release);
}

void qepQdSetOpen(int64_t slot, int64_t qd, bool open) {
  uint64_t* row = rowOf(slot);
  if (!row || qd < 0 || qd / 64 >= iLongsForQueries) return;
  if (open)
    row[qd / 64] |= uint64_t{1} << (qd % 64);
  else
    row[qd / 64] &= ~(uint64_t{1} << (qd % 64));
}

void qepQdSetServices(const qepQdServices* services) {
  installed.store(services ? services : &kDefaults, std::memory_order_release);
}

int64_t qepQdOpenQueries(envblock* env) {
  const uint64_t* m = userMask(env);
  if (!m) return 0;
  int64_t n = 0;
  for (int64_t i = 0; i < iLongsForQueries; i++) n += std::popcount(m[i]);
  return n;
}

// The handle is allocated and zeroed before the mutex is taken, so an allocation error cannot
// leave the mutex held, and a published entry already points to a cleared handle.
void qepQdGetAvailSlot(envblock* env, int64_t* slot) {
  auto* so = static_cast<qepSo*>(hpAlloc(env, x_SessHeap, sizeof(qepSo)));
  memset(static_cast<void*>(so), 0, sizeof *so);
  int64_t found = -1;
  // Tests below the global allocation search without the mutex, never opened there.
  const bool held = XSemMutexGet(env, &x_QdMutex, 1) >= 0;
  for (int64_t i = 0; i < x_startup.maxquery; i++) {
    if (entry(i).load(std::memory_order_acquire)) continue;
    // Filling the entry while the mutex is held is what reserves it: the next search finds it
    // taken.
    entry(i).store(so, std::memory_order_release);
    found = i;
    break;
  }
  if (held) XSemMutexRelease(env, &x_QdMutex);
  // The mutex is already released and the unused handle goes back to the heap before the error
  // leaves this function.
  if (found < 0) {
    hpFree(env, x_SessHeap, so);
    excRaiseError(env, -427, "no free query identifiers");
  }
  if (uint64_t* m = userMask(env)) m[found / 64] |= uint64_t{1} << (found % 64);
  *slot = found;
}

// The table is indexed without a check, so qd must name a filled entry. The traversal learns what
// to do from sOp in the handle and starts at the root each time.
int64_t QepAction(envblock* env, int64_t qd, int64_t action) {
  qepSo* so = x_qeps[qd];
  so->pstCurNode = so->pstRoot;
  so->sOp = action;
  if (action == QEP_OPEN) so->sFlags |= QEP_FLAG_OPENED;
  // Without a pool run of its own, or with pParaCtrl set, the traversal keeps whatever pool run is
  // current.
  if (!so->lPoolRun || env->pParaCtrl) {
    qepTraverse(env, so);
    return 0;
  }
  // The caller's pool run is put back even when the traversal raises, so a plan run from inside
  // another does not leave its own run current.
  const uint64_t outer = TempPoolSetRun(env, so->lPoolRun);
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { qepTraverse(env, so); }, excNoHandler,
      [&](excStatus_t&) { TempPoolSetRun(env, outer); });
  return 0;
}

void QepEndStatement(envblock* env, int64_t qd, int64_t undo) {
  const qepSo* so = x_qeps[qd];
  // The opcode goes along to the engine with the end of the statement; a plan without a root
  // reports 0.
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

void qepQdExecQep(envblock* env, int64_t qd) {
  qepSo* so = x_qeps[qd];
  // The kind of root decides the whole course: a query is only opened here and stays open for
  // fetches, while a data change is opened, executed and closed in one call.
  const bool change = changeRoot(so);
  if (so->sFlags & QEP_FLAG_OPENED) {
    // A data change was already closed by its earlier run, so only a query needs closing before it
    // starts again.
    if (!change) QepAction(env, qd, QEP_CLOSE);
    // Closed, the earlier run's results are read no more: a statement run
    // again and again while open holds one run's temporaries, not all.
    TempPoolEndRun(env, so->lPoolRun);
    if (so->pstHdr->sNmaps > 0 || so->pstHdr->sNmasks > 0) qepCorMap(env, so, so->pcThrmem);
  }
  // Set before the open, because QepAction switches the pool to this run for the traversal.
  so->lPoolRun = TempPoolNewRun(env);
  // Remembers whether a statement block was already open. Only a block that began during this run
  // is ended below; an outer one is left to its owner.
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
        // Reached only when no action raised. On an exception it stays false, and the engine
        // statement is ended with undo.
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
  // Counted before the close, while this descriptor's bit is still set; qepQdFreeQep clears it
  // after this call. A count of 1 therefore means that no other query of the user is open.
  const bool last = client && qepQdOpenQueries(env) == 1;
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
        // The exception is consumed here, so the release in qepQdFreeQep goes on after a failed
        // close.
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

void qepQdFreeQep(envblock* env, int64_t qd, int64_t client) {
  // Both limits apply: the configured number of queries here, the table's size in qepQdGet.
  qepSo* so = qd < x_startup.maxquery ? qepQdGet(qd) : nullptr;
  if (so) {
    const bool opened = (so->sFlags & QEP_FLAG_OPENED) != 0;
    if (opened && so->sState != QEP_STATE_CLOSED && so->pstRoot)
      xqendCloseQep(env, qd, client);
    else if (client)
      TempPoolEndRun(env, so->lPoolRun);  // a data change, closed by its execution
    up().apiFreeLobCopies(env, so);  // sized by the header, which may go next
    FreeDCFetch(env, so);            // a described plan that never ran
    // A transient plan's memory belongs to this descriptor and is freed with it. A plan from the
    // cache is only unpinned below.
    if (so->pstHdr && so->pstHdr->lQepId == QEP_TRANSIENT_ID) mobFree(env, so->pstHdr->Mob, false);
    if (so->pQepCache) caUnpin(env, so->pQepCache, false);
    for (void* p : {static_cast<void*>(so->pcThrmem), static_cast<void*>(so->astSelListNames),
                    static_cast<void*>(so->astTableIds), so->astValuelst, so->pvBFetchBuff})
      if (p) hpFree(env, x_SessHeap, p);
    if (so->pDimArgs) up().XApiDimensionQend(env, qd);
    hpFree(env, x_SessHeap, so);
    // The entry is free for another search only from here on, after everything the handle held has
    // been released.
    entry(qd).store(nullptr, std::memory_order_release);
  } else if (XTraced(XTRC_INFO)) {
    XTracePrintf(env, " Invalid QD\n");
  }
  // Done for an empty entry as well, so a stale bit does not keep counting in qepQdOpenQueries.
  if (uint64_t* m = userMask(env); m && qd >= 0 && qd < x_startup.maxquery) m[qd / 64] &= ~(uint64_t{1} << (qd % 64));
}
