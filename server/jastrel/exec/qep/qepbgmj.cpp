// Background refreshes of join indexes: up to four threads, each with an
// engine connection and a transaction of its own, started when the cost
// model finds an index out of date and its refresh expensive, stopped with
// the background collection. The thread calls the engine directly: it has
// no user's connection to go through.
#include <atomic>
#include <cstdint>

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepbgmj.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"

MjThreadInfo g_hMjThreads[kMjThreads];
bool g_MjThreadInit = false;

namespace {

// 32,768 bytes would not hold the relation layer's refresh with
// C++ unwinding: the other plan threads' size.
constexpr uint64_t kStack = 262144;
constexpr XID kBadTran = 0x7fffffffffffffff;
constexpr uint64_t kStopPollMs = 4000;

std::atomic<qepParaStartFn> startFn{nullptr};
std::atomic<qepBgmjSleepFn> sleepFn{nullptr};
std::atomic<const qepBgmjEngine*> engineFn{nullptr};

bool infoTraced() { return xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000); }

// The refresh in the thread's own transaction over the real engine; the
// status for the info line.
int64_t refreshInOwnTransaction(envblock* env, MjThreadInfo& slot, uint64_t JoinId) {
  const int ctx = rel_attach(0);
  if (ctx < 0) return ctx;
  col_setdbcnum(static_cast<uint32_t>(ctx));
  int64_t limit = 0;
  {
    qepReceiptLock lock(env);
    slot.Ctx = ctx;
    limit = slot.JoinLimit;
  }
  if (limit) col_join_lim(static_cast<uint64_t>(limit));
  int64_t status = 0;
  const XID tran = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_132, BASE_FIXED, PERM_READWRITE);
  if (tran >= kBadTran) {
    status = static_cast<int64_t>(tran);
  } else {
    status = rel_update_index(static_cast<RID>(JoinId), 0);
    WdbEngMutex* db = x_dbdesc ? x_dbdesc[0].pMutex : nullptr;
    if (db) XSemMutexGet(env, db, WDB_INFINITE);
    bool failed = status < 0;
    if (!failed) {
      const int prepared = rel_prepare();
      if (prepared == 0) {
        const auto committed = static_cast<int64_t>(rel_commit(REL_COMMIT_PLAIN));
        if (committed < 0) status = committed, failed = true;
      } else {
        status = prepared;
        failed = true;
      }
    }
    if (failed) {
      // The failure's status stays for the info line; a failing rollback
      // replaces it.
      if (const int rolled = rel_rollback(0); rolled < 0) {
        status = rolled;
        if (infoTraced()) XTracePrintf(env, "rel_rollback: %ld\n", static_cast<long>(rolled));
        XASSERT(!"Transaction Error");
      }
    }
    if (db) XSemMutexRelease(env, db);
  }
  rel_detach();
  return status;
}

void* BeginBgmj(void* args) {
  auto* slot = static_cast<MjThreadInfo*>(args);
  envblock env{};
  excStack_t stack;
  excStackInit(&stack, &env);
  env.curusr = -1;
  env.curdb = 0;
  env.ulThreadId = WdbGetThreadId();
  if (infoTraced()) XTracePrintf(&env, "Background MJ starting\n");
  uint64_t JoinId = 0;
  {
    qepReceiptLock lock(&env);
    JoinId = slot->JoinId;
  }
  int64_t status = 0;
  const qepBgmjEngine* e = engineFn.load();
  excStatus_t st;
  excTry(
      &stack, st,
      [&] {
        if (e) {
          const int64_t ctx = e->attach();
          if (ctx < 0) {
            status = ctx;
            return;
          }
          {
            qepReceiptLock lock(&env);
            slot->Ctx = ctx;
          }
          status = e->refresh(ctx, JoinId);
        } else {
          status = refreshInOwnTransaction(&env, *slot, JoinId);
        }
      },
      [&](excStatus_t& s) {
        status = (s.peType && s.peType->eType == excERROR) ? reinterpret_cast<struct excERROR*>(s.peType)->error : -1;
        s.peType = nullptr;
      },
      excNoFinally);
  if (infoTraced()) XTracePrintf(&env, "Background MJ Ending With Status: %ld\n", static_cast<long>(status));
  {
    qepReceiptLock lock(&env);
    qepBgmjFreeSlot(*slot);
  }
  WdbThreadEnd();
}

void initSlots() {
  if (g_MjThreadInit) return;
  for (MjThreadInfo& s : g_hMjThreads) qepBgmjFreeSlot(s);
  g_MjThreadInit = true;
}

}  // namespace

void xStartBgmj(envblock* env, uint64_t JoinId) {
  if (JoinId == 0) return;
  // The claim, the start and the handle under the mutex: the thread's own
  // first store waits for the handle, so a thread that ends at once cannot
  // have its freed slot written after it.
  qepReceiptLock lock(env);
  initSlots();
  MjThreadInfo* slot = nullptr;
  for (MjThreadInfo& s : g_hMjThreads)
    if (s.JoinId == 0) {
      slot = &s;
      break;
    }
  if (!slot) return;  // four run: dropped
  slot->JoinId = JoinId;
  slot->JoinLimit = env->xactive ? env->xactive->JoinLimit : 0;
  const qepParaStartFn start = startFn.load();
  THREADHANDLE h = 0;
  const XOSRET rc = start ? start(&h, BeginBgmj, kStack, nullptr, slot, "Bgmj")
                          : WdbNamedThreadBegin(&h, BeginBgmj, kStack, nullptr, slot, "Bgmj");
  if (rc != COSI_OK) {
    qepBgmjFreeSlot(*slot);  // stopping waits for every slot to be free
    if (infoTraced()) XTracePrintf(env, "Background MJ did not start: %ld\n", static_cast<long>(rc));
    return;
  }
  slot->hThread = h;
}

void xStopBgmj(envblock* env) {
  for (;;) {
    bool busy = false;
    {
      qepReceiptLock lock(env);
      if (g_MjThreadInit)
        for (MjThreadInfo& s : g_hMjThreads) {
          if (s.JoinId == 0) continue;
          busy = true;
          if (s.Ctx != -1) {
            if (const qepBgmjEngine* e = engineFn.load())
              e->interrupt(s.Ctx);
            else
              col_interrupt(static_cast<uint32_t>(s.Ctx));
            s.Ctx = -1;
          }
          break;
        }
    }
    if (!busy) return;
    if (const qepBgmjSleepFn sleep = sleepFn.load())
      sleep(kStopPollMs);
    else
      WdbSleep(kStopPollMs);
  }
}

void qepBgmjSetStart(qepParaStartFn fn) { startFn.store(fn); }
void qepBgmjSetSleep(qepBgmjSleepFn fn) { sleepFn.store(fn); }
void qepBgmjSetEngine(const qepBgmjEngine* engine) { engineFn.store(engine); }

void qepBgmjReset(envblock* env) {
  qepReceiptLock lock(env);
  g_MjThreadInit = false;
  for (MjThreadInfo& s : g_hMjThreads) qepBgmjFreeSlot(s);
}
