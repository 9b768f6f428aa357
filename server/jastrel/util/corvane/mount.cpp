// Engine start and stop, mount and dismount, attach and detach: the control
// calls that give the server its database and a request's thread its engine
// connection. A failed mount or dismount ends the process.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

int64_t x_JoinLimit = 0;

// _exit, not exit: static destructors of heaps and caches must not run while
// engine threads use them.
void exitProcess(int status) {
  fflush(stdout);
  if (x_TraceInfo.pTraceFile) fflush(x_TraceInfo.pTraceFile);
  fflush(stderr);
  _exit(status);
}

namespace {

constexpr int64_t kNoConnection = -106;
constexpr int64_t kNoMemory = -107;
constexpr int64_t kAttachFailure = -388;
constexpr ARG kCollected = 0x11;  // shown in place of the level after a collection
constexpr int kExitOther = 255;   // -1 as a process status

struct MountExit {
  int64_t code;
  int status;
  const char* line;  // the exit code, then the path where the text has %s
};
constexpr MountExit kMountExits[] = {
    {-203, 50, "Exit code %d: Could not access the file '%s'\n"},
    {-201, 51, "Exit code %d: Could not start '%s' - incompatible format\n"},
    {RPU_E_TOO_OLD, 51, "Exit code %d: Conversion failure - the database version is older than the supported level\n"},
    {RPU_E_NOT_CLEAN, 52, "Exit code %d: Conversion failure - the database was not SHUTDOWN successfully before conversion\n"},
    {-207, 53, "Exit code %d: Could not start '%s' - invalid state\n"},
    {-206, 56, "Exit code %d: Could not start '%s' - the file is locked and may be in use\n"},
    {-202, 57, "Exit code %d: Could not start '%s' - incompatible endian for this host\n"},
};


// "Relation Subsystem Failure" or "Column Subsystem Failure" with the code,
// then the routine; written whatever the trace switches say.
void traceFailure(envblock* env, int64_t code, const char* routine) {
  if (code < -10000)
    XTracePrintf(env, "Relation Subsystem Failure: %" PRId64 "\n", code);
  else
    XTracePrintf(env, "Column Subsystem Failure: %" PRId64 "\n", code);
  XTracePrintf(env, "Routine: %s\n", routine);
}

[[noreturn]] void mountFailed(envblock* env, int64_t code, const char* path) {
  for (const MountExit& e : kMountExits) {
    if (e.code != code) continue;
    XTracePrintf(env, e.line, e.status, path ? path : "");
    exitProcess(e.status);
  }
  traceFailure(env, code, "rel_mount");
  exitProcess(kExitOther);
}

// The database mutex of the request's database, made once per mount. A
// database without one could not serialise its transactions: the server
// cannot run, as after a failed mount.
void openDatabaseMutex(envblock* env) {
  if (env->curdb < 0) {
    XTracePrintf(env, "No database slot for the mounted database\n");
    XTracePrintf(env, "Routine: rel_mount\n");
    exitProcess(kExitOther);
  }
  dbdesc& db = x_dbdesc[env->curdb];
  if (db.pMutex) return;  // mounted again without a dismount: the mutex stays
  auto* m = static_cast<WdbEngMutex_t*>(calloc(1, sizeof(WdbEngMutex_t)));
  if (!m || XSemMutexOpen(env, m, 0) != 0 || !m->hCritSect) {
    free(m);
    XTracePrintf(env, "Could not create the database mutex\n");
    XTracePrintf(env, "Routine: rel_mount\n");
    exitProcess(kExitOther);
  }
  db.pMutex = m;
}

void closeDatabaseMutex(envblock* env) {
  if (env->curdb < 0) return;
  dbdesc& db = x_dbdesc[env->curdb];
  if (!db.pMutex) return;
  XSemMutexClose(env, db.pMutex);
  free(db.pMutex);
  db.pMutex = nullptr;
}

// A control call's head line: ">> <user> <name>" and the text after it.
template <class Head>
alCall openControl(envblock* env, const char* name, Head&& head) {
  return alOpenCall(env, AL_TRC_REL, false, true, name, head);
}

}  // namespace

int al_rel_startup(envblock* env) {
  alCall c = openControl(env, "rel_startup",
                         [&](long who, const char* name) { XTracePrintf(env, ">> %2.2ld %s()\n", who, name); });
  const int rc = rel_startup();
  alCloseCall(env, c, rc, true);
  if (rc) al_check_retcode(env, rc, "rel_startup");
  return rc;
}

int al_rel_shutdown(envblock* env) {
  alCall c = openControl(env, "rel_shutdown",
                         [&](long who, const char* name) { XTracePrintf(env, ">> %2.2ld %s()\n", who, name); });
  const int rc = rel_shutdown();
  alCloseCall(env, c, rc, true);
  if (rc < 0 && rc != RPU_E_NOT_STARTED && rc != -109) traceFailure(env, rc, "rel_shutdown");
  return rc;
}

int al_rel_mount(envblock* env, const char* path, ARG how) {
  alCall c = openControl(env, "rel_mount", [&](long who, const char* name) {
    XTracePrintf(env, ">> %2.2ld %s(\"%s\", 0x%2.2x)\n", who, name, path ? path : "", how);
  });
  const int rc = rel_mount(path, how);
  alCloseCall(env, c, rc, true);
  if (rc < 0) mountFailed(env, rc, path);
  openDatabaseMutex(env);
  return rc;
}

int al_rel_dismount(envblock* env, ARG how) {
  utlChkLoadFinish(env);
  alUp().xStopBggc(env, 0);
  ARG shown = how;
  if (rel_attach(0) >= 0) {
    // A stop must end: the collection has the dismount's own deadline, and
    // what it cannot finish stays marked for a later pass.
    rel_timeout(REL_DISMOUNT_GC_SECONDS);
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] {
          if (utlCollectGarbage(env, how, nullptr) == 0) shown = kCollected;
        },
        excNoHandler, [](excStatus_t&) {
          rel_timeout(0);
          rel_detach();
        });
  }
  closeDatabaseMutex(env);
  alCall c = openControl(env, "rel_dismount", [&](long who, const char* name) {
    XTracePrintf(env, ">> %2.2ld %s(0x%2.2x)\n", who, name, shown);
  });
  const int rc = rel_dismount();
  alCloseCall(env, c, rc, true);
  if (rc < 0) {
    // The process ends: said whatever the trace switches, with the code
    // whole (the exit status keeps only its low byte).
    XTracePrintf(env, "Exit in dismount\n");
    traceFailure(env, rc, "rel_dismount");
    const int status = rc & 0xFF;
    exitProcess(status ? status : kExitOther);
  }
  if (rc) al_check_retcode(env, rc, "rel_dismount");
  return rc;
}

int al_rel_attach(envblock* env, XID tran) {
  const char* op = tran ? "rel_attach_parallel" : "rel_attach";
  alCall c = openControl(
      env, op, [&](long who, const char* name) { XTracePrintf(env, ">> %2.2ld %s(%lu)\n", who, name, tran); });
  const int rc = tran ? rel_attach_parallel(alUserConn(env), tran) : rel_attach(0);
  alCloseCall(env, c, rc, true);
  if (rc == kNoConnection || rc == kNoMemory) {
    ThreadInfo* t = env->pstThisThread;
    if (t && t->pstQueryValues) {
      EngApiCA& ca = t->pstQueryValues->stApiCA;
      snprintf(ca.acHardError, sizeof ca.acHardError, "%s",
               rc == kNoMemory ? HARD_ERR_MSG_NOMEMORY : HARD_ERR_MSG_X388);
    }
    // One condition counted: the exception adds no generic one.
    if (env->xactive && env->xactive->pstDiag) env->xactive->pstDiag->sNumber = 1;
    excJump(env->exceptions, excError(env, kAttachFailure, "Attach Failure"));
  }
  if (rc < 0) al_check_entity(env, static_cast<EID>(static_cast<int64_t>(rc)), op);
  if (tran == 0 && env->xactive) env->xactive->hCtx = rc;
  col_setdbcnum(static_cast<uint32_t>(rc));
  if (x_JoinLimit) al_col_join_lim(env, static_cast<uint64_t>(x_JoinLimit));
  return rc;
}

int al_rel_detach(envblock* env) {
  alCall c = openControl(env, "rel_detach", [&](long who, const char* name) {
    XTracePrintf(env, ">> %2.2ld %s(%lu)\n", who, name, static_cast<unsigned long>(col_dbcnum()));
  });
  const int rc = rel_detach();
  alCloseCall(env, c, rc, true);
  if (rc) al_check_retcode(env, rc, "rel_detach");
  return rc;
}

int al_rel_crash(envblock* env) {
  alUp().xStopBggc(env, 0);
  alCall c = openControl(env, "rel_crash",
                         [&](long who, const char* name) { XTracePrintf(env, ">> %2.2ld %s()\n", who, name); });
  const int rc = rel_crash();
  alCloseCall(env, c, rc, true);
  // The crash ends the mount as a dismount does: the mount's mutex goes too.
  closeDatabaseMutex(env);
  if (rc < 0) traceFailure(env, rc, "rel_crash");
  return rc;
}
