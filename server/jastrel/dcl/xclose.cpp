// Closing a database: the session's count, the end of its queries and
// loads, and the dismount of a slot.
#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dcl/dclint.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {
constexpr int64_t kNoDatabase = -16;
constexpr int64_t kNoCurrent = -15;
}  // namespace

EngApiCA* dclRequestArea(envblock* env) {
  ThreadInfo* t = env->pstThisThread;
  return t && t->pstQueryValues ? &t->pstQueryValues->stApiCA : nullptr;
}

int64_t xcheckqd(envblock* env, int64_t qd) {
  if (env->curdb < 0 || qd < 0) return -16;
  if (qd >= x_startup.maxquery) return 0;
  return qepQdIsOpen(env, qd) ? 1 : -16;
}

namespace {

// The count's decrement, under the descriptors' lock the caller holds.
int64_t closeCounted(envblock* envptr, int64_t curdb) {
  if (envptr->curdb < 0) return kNoCurrent;
  if (x_dbdesc[curdb].opennum > 0) x_dbdesc[curdb].opennum--;
  return 0;
}

}  // namespace

int64_t xclose0(envblock* envptr, int64_t curdb) {
  if (envptr->curdb < 0) return kNoCurrent;
  // Opens count up under the lock: a count lowered without it loses updates
  // between concurrent logins, and the close at the stop then miscounts.
  DbDescLock lock(envptr);
  return closeCounted(envptr, curdb);
}

int64_t xclose00(envblock* envptr, int64_t curdb, const char* pcKeepChange, int64_t SetCurrent) {
  DbDescLock lock(envptr);
  dbdesc& db = x_dbdesc[curdb];
  db.relfd = 0;
  if (db.opennum > 0) db.opennum--;
  if (db.opennum > 0) return 0;
  const int64_t rc = dclUp().ddlCloseCorDatabase(envptr, curdb, pcKeepChange, SetCurrent);
  db.opennum = 0;
  return rc;
}

int64_t internal_xclose0(envblock* envptr, int64_t lCloseType, bool* pbLocationClosed) {
  *pbLocationClosed = false;
  if (envptr->curdb < 0) return kNoDatabase;
  // A connection that joined another's column-wise load has the load's
  // database, never opened by itself: leaving the load leaves it.
  if (XApiLoadLeaveJoined(envptr)) return 0;
  userctrl* u = envptr->xactive;
  if (u->timesopen > 0) {
    u->timesopen = lCloseType == 1 ? 0 : u->timesopen - 1;
    if (u->timesopen > 0) {
      if (xTraceLevel & XTRC_INFO)
        XTracePrintf(envptr, "User %d: timeopen = %d\n", static_cast<int>(envptr->curusr),
                     static_cast<int>(u->timesopen));
      return 0;
    }
  }
  DbDescLock lock(envptr);
  // The descriptors xcheckqd confirms: the set bits of the user's row.
  for (const int64_t qd : qepQdOpenOf(envptr->curusr)) catUp().qepQdFreeQep(envptr, qd, 0);
  XApiLoadChkClose(envptr);
  XApi3PhazeChkClose(envptr);
  const int64_t curdb = envptr->curdb;
  const int64_t rc = closeCounted(envptr, curdb);
  if (rc >= 0 && dbLockOf(x_dbdesc[curdb]).load(std::memory_order_relaxed) == envptr->curusr + 1)
    dbLockOf(x_dbdesc[curdb]).store(0, std::memory_order_relaxed);
  lock.release();
  utlDetachCorvane(envptr, 0);
  u->dbid = -1;
  envptr->curdb = -1;
  *pbLocationClosed = true;
  return rc;
}

int64_t internal_xclose(envblock* envptr, int64_t lCloseType) {
  bool closed = false;
  return internal_xclose0(envptr, lCloseType, &closed);
}
