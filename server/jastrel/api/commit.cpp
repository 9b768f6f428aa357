// The end of a session's transaction: commit (whole or in two phases),
// rollback, the COMMIT and SET COMMIT statements, the snapshot report, and
// commands 2, 8, 60, 61 and 23.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/load/load.h"
#include "server/jastrel/load/load3.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

constexpr int64_t kPrepareOnly = 1;
constexpr int64_t kPhaseTwo = 2;
constexpr int64_t kWholeCommit = 3;
constexpr int64_t kCommitFailed = -40;
constexpr int64_t kLoaderSession = 90;
constexpr int64_t kIsoDefault = 1001;
constexpr int64_t kQueryUserDefaults = 260;
constexpr int64_t kTraceSystemCommit = 0x10000;
constexpr int64_t kTraceMpp = 0x1;
constexpr size_t kFillerText = 31;

bool traceOn(int64_t bit) { return (xTraceLevel & bit) && !xSuppressTrace; }

// Runs body; an error exception becomes -40, others pass on.
template <class Body>
int64_t errorsAsFailure(envblock* env, Body&& body) {
  int64_t rc = 0;
  excStatus_t st;
  excTry(env->exceptions, st, body,
         [&](excStatus_t& s) {
           if (s.peType->eType != excERROR) return;
           if (traceOn(XTRC_INFO)) XTracePrintf(env, "User error: %s\n", s.peType->acMessage);
           rc = kCommitFailed;
           s.peType = nullptr;
         },
         excNoFinally);
  return rc;
}

// What every end of a transaction does after the engine's part.
void afterTransactionEnd(envblock* env, int64_t bCommit) {
  env->xactive->trncor = 0;
  ddlRelExclusiveUse(env);
  utlCacheTranEnd(env);
  alUp().rmtTransEnd(env, bCommit);
}

// A load running, or this session the loader: the session goes back to
// the default isolation and leaves load mode.
void resetLoadState(envblock* env) {
  userctrl* u = env->xactive;
  if (!u || !(utlServerIsLoading(env) || u->sLoadFlag == kLoaderSession)) return;
  u->lIsoLevel = kIsoDefault;
  u->sLoadFlag = 0;
  int64_t xtype = kIsoDefault;
  utlChkForLoading(env, &xtype);
}

// The snapshot version after a commit: taken, or a new update file made,
// only for a virtual database; reported to a master's client.
void snapshotReport(envblock* env, bool committed) {
  const char* mode = getenv("CORVANE");
  if (!mode || !strstr(mode, "PVDB:")) return;
  uint32_t version = 0;
  al_fs_getversion(env, &version);
  uint32_t major = version >> 16, minor = version & 0xFFFF;
  if (committed) al_fs_createupdf(env, &major, &minor);
  if (!((strstr(mode, "PVDB:4") || strstr(mode, "PVDB:5")) && strstr(mode, "MASTER:1"))) return;
  fprintf(stderr, "Snapshot: %u.%u\n", major, minor);
  fflush(stderr);
  QueryValues* q = env->pstThisThread ? env->pstThisThread->pstQueryValues : nullptr;
  if (!q) return;
  if (minor != 0) {
    char text[kFillerText + 1];
    snprintf(text, sizeof text, "Snapshot: %u.%u", major & 0xFFFF, minor & 0xFFFF);
    memset(q->stApiCA.acFiller, 0, sizeof q->stApiCA.acFiller);
    memcpy(q->stApiCA.acFiller, text, strlen(text));
  }
  q->lLong1 = static_cast<int64_t>((major & 0xFFFF) << 16 | (minor & 0xFFFF));
  q->engine_notices |= NOTICE_SNAPSHOT;
}

// The first chunk's root node.
const int64_t* statementRoot(envblock* env, CHUNK chunks, const char** base) {
  memBeginReadingChunks(env, chunks);
  return prsStatementRoot(env, chunks, base);
}

}  // namespace

int64_t internal_xexecCommit(envblock* env, int64_t qd, int64_t type) {
  if (qd >= 0 && traceOn(kTraceSystemCommit)) XTracePrintf(env, "System Generated Commit\n");
  userctrl* u = env->xactive;
  bool committed = false;
  const int64_t rc = errorsAsFailure(env, [&] {
    if (type != kWholeCommit && type != kPhaseTwo) excRaiseError(env, kCommitFailed, "commit: phase one is command 60");
    if (u && u->trncor != 0) {
      if (type == kWholeCommit) alUp().rmtTransPrep(env);
      al_rel_commit(env, REL_COMMIT_PLAIN, type);
      committed = true;
      afterTransactionEnd(env, 1);
    }
    resetLoadState(env);
    snapshotReport(env, committed);
  });
  // A failed commit was rolled back by the bridge: no transaction is left.
  if (rc < 0 && u && type != kPrepareOnly) u->trncor = 0;
  return rc;
}

int64_t internal_xcommit(envblock* env, int64_t qd) { return internal_xexecCommit(env, qd, kWholeCommit); }

int64_t internal_xprepCommit(envblock* env) {
  userctrl* u = env->xactive;
  return errorsAsFailure(env, [&] {
    if (!u || u->trncor == 0) return;
    alUp().rmtTransPrep(env);
    al_rel_commit(env, REL_COMMIT_PLAIN, kPrepareOnly);
  });
}

int64_t internal_xrollbak(envblock* env, int64_t) {
  if (env->curdb < 0) return 0;
  userctrl* u = env->xactive;
  return errorsAsFailure(env, [&] {
    if (!u) return;
    if (u->trncor != 0) {
      al_rel_rollback(env, 0);
      afterTransactionEnd(env, 0);
    }
    resetLoadState(env);
    if (u->PartnView > 0) {
      int64_t authId = u->userID, dbId = -1, schemaId = -1, partn = -1;
      catRunQuery(env, kQueryUserDefaults, 1, integerT, &authId, 8, 3, integerT, &dbId, 8, integerT, &schemaId, 8,
                  integerT, &partn, 8);
      if (partn > 0 && partn != u->PartnView) {
        u->PartnView = partn;
        if (traceOn(kTraceMpp)) {
          XTracePrintf(env, "Re-entering MPP Mode\n");
          XTracePrintf(env, "Default Partition View: %" PRId64 "\n", partn);
        }
      }
      // The catalog read opened a transaction of its own.
      if (u->trncor != 0) {
        al_rel_rollback(env, 0);
        u->trncor = 0;
      }
      utlCacheFlush(env);
    }
  });
}

int64_t compact_xcommit(envblock* env, CHUNK chunks) {
  const char* base = nullptr;
  const int64_t* root = statementRoot(env, chunks, &base);
  XASSERT(root[0] == semTAG_COMMIT);
  return internal_xcommit(env, -1);
}

int64_t new_xsetcomit(envblock* env, CHUNK chunks) {
  const char* base = nullptr;
  const int64_t* root = statementRoot(env, chunks, &base);
  XASSERT(root[0] == semTAG_SET_COMMIT);
  if (env->xactive) env->xactive->autocom = root[1] ? 1 : 0;
  return 1;
}

// ---- Commands -----------------------------------------------------------------------

int64_t apiCmdRollbak(envblock* env, int64_t, int64_t qd, QueryValues*) {
  // An open load ends uncommitted (its own ends, commands 40 and 47,
  // commit): the rollback leaves the table as it was. The row-wise load's
  // rows are indexed first, in its own transaction, which the engine
  // requires before it rolls a load back.
  if (XApi3PhazeOpen(env)) return XApi3PhazeEnd(env, 0);
  if (XApiLoadOpen(env)) return LoadEnd(env, 0);
  return internal_xrollbak(env, qd == ENGAPI_NO_QUERY ? -1 : qd);
}
int64_t apiCmdCommit(envblock* env, int64_t, int64_t qd, QueryValues*) {
  return internal_xcommit(env, qd == ENGAPI_NO_QUERY ? -1 : qd);
}
int64_t apiCmdPrepCommit(envblock* env, int64_t, int64_t, QueryValues*) { return internal_xprepCommit(env); }
int64_t apiCmdExecCommit(envblock* env, int64_t, int64_t qd, QueryValues*) {
  return internal_xexecCommit(env, qd == ENGAPI_NO_QUERY ? -1 : qd, kPhaseTwo);
}
int64_t apiCmdCommand(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pcString1) return -16;
  return ProcCmd(env, q->pcString1);
}

void apiFillAlServices(alServices* services) {
  services->internal_xcommit = internal_xcommit;
  services->internal_xrollbak = [](envblock* env, int64_t qd) { internal_xrollbak(env, qd); };
  services->ddlRelExclusiveUse = ddlRelExclusiveUse;
  services->rmtTransPrep = rmtTransPrep;
  services->rmtTransEnd = rmtTransEnd;
  services->rmtDisconnect = rmtDisconnect;
}
