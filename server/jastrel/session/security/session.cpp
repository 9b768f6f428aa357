// Binding a request to the user of its receipt.
#include <cstdio>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/session/security/security.h"
#include "common/protocol/engrequest.h"

int64_t x_usernum = 0;
int64_t bExplainPlanOnly = 0;

int64_t stusrenv(envblock* env, int64_t receipt) {
  constexpr uint64_t kLow29 = (uint64_t{1} << 29) - 1;
  env->curusr = -1;
  const uint64_t r = static_cast<uint64_t>(receipt) & kLow29;
  // Read without a lock: a slot's receipt is written under mtxReceipt
  // before any request can carry it.
  int64_t slot = -1;
  if (r != 0 && x_active)
    for (int64_t u = 0; u < x_startup.maxusers; u++)
      if ((static_cast<uint64_t>(receiptOf(x_active[u]).load(std::memory_order_acquire)) & kLow29) == r) {
        slot = u;
        break;
      }
  if (slot < 0) {
    if (env->pstThisThread && env->pstThisThread->pstQueryValues)
      snprintf(env->pstThisThread->pstQueryValues->stApiCA.acHardError,
               sizeof env->pstThisThread->pstQueryValues->stApiCA.acHardError, "%s",
               "Invalid receipt. (Should register first)");
    return -95;
  }
  userctrl* u = &x_active[slot];
  env->curusr = slot;
  env->curdb = u->dbid;
  env->xactive = u;
  env->pDDCache = u->pDictCache;
  env->secuoff = (static_cast<uint64_t>(receipt) >> 30) & 1;
  env->sysman = (u->supper == 1 || ((static_cast<uint64_t>(receipt) >> 29) & 1)) ? 1 : 0;
  env->lTimeout = 0;
  env->bInStmtBlock = 0;
  if (u->hCtx >= 0) al_col_setdbcnum(env, static_cast<uint32_t>(u->hCtx));
  return 1;
}
