// Exclusive use of the session's current database: the slot's dblock names
// the holder. Below the DDL proper, so the engine bridge's tests and every
// program link it.
#include <cstdint>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xsem.h"

namespace {

constexpr int64_t kLoaderSession = 90;
constexpr int64_t kDefaultIso = 1001;

bool holds(envblock* env) {
  return env->curdb >= 0 && dbLockOf(x_dbdesc[env->curdb]).load(std::memory_order_relaxed) == env->curusr + 1;
}

}  // namespace

void ddlGetExclusiveUse(envblock* env) {
  if (env->xactive && env->xactive->sLoadFlag == kLoaderSession) return;
  if (holds(env)) return;
  dbdesc& db = x_dbdesc[env->curdb];
  XSemMutexGet(env, &x_DbDescMutex, 1);
  if (db.opennum > 1) {
    XSemMutexRelease(env, &x_DbDescMutex);
    diagAddCond(env, SQLSTATE_NO_EXCLUSIVE_USE, diagObjectTypes::Database, -1, db.acLocationName, nullptr, -1, nullptr);
    excJump(env->exceptions, excError(env, -382, "exclusive use not possible"));
  }
  dbLockOf(db).store(env->curusr + 1, std::memory_order_relaxed);
  XSemMutexRelease(env, &x_DbDescMutex);
  alUp().xStopBggc(env, 0);
}

void ddlRelExclusiveUse(envblock* env) {
  if (!holds(env)) return;
  if (env->xactive) env->xactive->lIsoLevel = kDefaultIso;
  alUp().xCheckRestartBggc(env);
  dbLockOf(x_dbdesc[env->curdb]).store(0, std::memory_order_relaxed);
}
