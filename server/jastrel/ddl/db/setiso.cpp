// SET TRANSACTION and START TRANSACTION: the session's isolation level,
// access mode, diagnostics-area size and statement time-out, and a new
// engine transaction of the code they select.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/wdbtype.h"
#include "common/protocol/engrequest.h"

namespace {

// Tags the parser leaves in word 0 of a node: 2509 is the statement's root, 2510 to 2513 are the
// clauses chained below it, told apart by the switch in dclSetIsolation.
constexpr int64_t kModesTag = 2509;
constexpr int64_t kIsolationTag = 2510;
constexpr int64_t kAccessTag = 2511;
constexpr int64_t kDiagSizeTag = 2512;
constexpr int64_t kTimeoutTag = 2513;
constexpr int64_t kMaxDiagSize = 32;
// The forced-exclusive administration request the engine thread runs after
// the statement.
constexpr int32_t kAdminCommand = 32;
constexpr int32_t kForcedExclusive = 4;

// Adds the condition with its SQLSTATE to the diagnostics area before jumping, because excJump
// leaves the statement and nothing after it would run.
[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t code, const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Message, -1, nullptr, nullptr, -1, nullptr);
  excJump(env->exceptions, excError(env, code, text));
  abort();  // excJump returns only for a null record
}

// The engine code of each level by access mode; 0: the pair is refused.
struct IsoRow {
  int64_t level;
  int64_t readOnly;
  int64_t readWrite;
  int64_t none;
};
// A zero stands for a pair that dclSetIsolation refuses by name before the lookup. READ VARYING,
// for example, gives 1004 both for READ ONLY and with no access mode, but 0 for READ WRITE.
constexpr IsoRow kIsoCodes[] = {
    {DDL_ISO_SERIALIZABLE, 1003, 1001, 1001}, {DDL_ISO_EXCLUSIVE, 1003, 1002, 1002},
    {DDL_ISO_EXCLUSIVE_IMMEDIATE, 0, 1001, 1001}, {DDL_ISO_READ_COMMITTED, 1003, 1007, 1007},
    {DDL_ISO_READ_VARYING, 1004, 0, 1004},
};

}  // namespace

// An access value that is neither READ ONLY nor READ WRITE, such as the 0 of a missing clause,
// takes the last column. A level without a row answers 0, just like a refused pair.
int64_t ddlIsolationCode(int64_t level, int64_t access) {
  for (const IsoRow& r : kIsoCodes) {
    if (r.level != level) continue;
    return access == DDL_ACCESS_READ_ONLY ? r.readOnly : access == DDL_ACCESS_READ_WRITE ? r.readWrite : r.none;
  }
  return 0;
}

// Walks the whole clause chain first and refuses repeated clauses before it changes session state.
// Then it applies the diagnostics size and time-out, and last the isolation pair, which may end
// the current engine transaction and start another.
void dclSetIsolation(envblock* env, memChunkSource* Chunkmgr) {
  const char* base = nullptr;
  const int64_t* root = prsStatementRoot(env, Chunkmgr, &base);
  XASSERT(root[0] == kModesTag);

  // The time-out starts at -1 because 0 counts as a given value further down; for the other three,
  // 0 can mean "not given".
  int64_t level = 0, access = 0, diagSize = 0, timeout = -1;
  int seenLevel = 0, seenAccess = 0, seenSize = 0, seenTimeout = 0;
  for (int64_t at = root[1]; at != 0;) {
    const auto* mode = reinterpret_cast<const int64_t*>(prsLinkAt(base, at));
    // Word 1 links to the next clause relative to base, and 0 ends the chain. Word 2 holds the
    // value itself, or for size and time-out a link to a constant node with its type in word 1 and
    // its value in word 3.
    at = mode[1];
    switch (mode[0]) {
      case kIsolationTag:
        seenLevel++;
        level = mode[2];
        break;
      case kAccessTag:
        seenAccess++;
        access = mode[2];
        break;
      case kDiagSizeTag: {
        seenSize++;
        const auto* c = reinterpret_cast<const int64_t*>(prsLinkAt(base, mode[2]));
        // Sizes 1 to 32 pass; 0 and 33 are refused.
        if (c[1] != smallintT || c[3] < 1 || c[3] > kMaxDiagSize)
          refuse(env, SQLSTATE_BAD_DIAGNOSTICS_SIZE, -267, "invalid diagnostic size");
        diagSize = c[3];
        break;
      }
      case kTimeoutTag: {
        seenTimeout++;
        const auto* c = reinterpret_cast<const int64_t*>(prsLinkAt(base, mode[2]));
        if (c[1] == smallintT) timeout = c[3];
        break;
      }
      default:
        XASSERT(0);
    }
  }
  // The clauses are counted, so a repeated clause is refused even when both copies say the same.
  if (seenLevel > 1 || seenAccess > 1 || seenSize > 1 || seenTimeout > 1)
    refuse(env, SQLSTATE_OPTION_REPEATED, -284, "duplicate clauses");

  if (diagSize > 0) {
    diagStart(env, diagSize);
    diagInit(env, kModesTag);
  }
  userctrl* u = env->xactive;
  if (timeout >= 0 && u) u->lDuration = timeout;
  // A statement with only a size or a time-out keeps the running transaction.
  if (!seenLevel && !seenAccess) return;
  // An access mode alone implies SERIALIZABLE: READ ONLY by itself ends up as code 1003.
  if (!seenLevel) level = DDL_ISO_SERIALIZABLE;

  // This check and the next catch the two zero entries of kIsoCodes, so the assertion after the
  // lookup can fail only for an unknown level.
  if (level == DDL_ISO_EXCLUSIVE_IMMEDIATE && access == DDL_ACCESS_READ_ONLY)
    refuse(env, SQLSTATE_NOT_READ_WRITE, -164, "access mode is not read write");
  if (level == DDL_ISO_READ_VARYING && access == DDL_ACCESS_READ_WRITE)
    refuse(env, SQLSTATE_NOT_READ_WRITE, -164, "access mode is not read only");
  const int64_t code = ddlIsolationCode(level, access);
  XASSERT(code != 0);

  if (level == DDL_ISO_EXCLUSIVE || level == DDL_ISO_EXCLUSIVE_IMMEDIATE) {
    const bool loading = utlServerIsLoading(env) != 0;
    // A session that already has exclusive use may ask again without being system manager, and a
    // loading server is not checked.
    if (!env->sysman && !(u && u->exclusive) && !loading) refuse(env, SQLSTATE_NOT_DBA, -91, "user is not dba");
    // The immediate form only leaves a request in the thread's query values and returns, so the
    // current transaction stays as it is here. While loading, it takes exclusive use directly like
    // the plain form.
    if (level == DDL_ISO_EXCLUSIVE_IMMEDIATE && !loading) {
      QueryValues* q = env->pstThisThread ? env->pstThisThread->pstQueryValues : nullptr;
      XASSERT(q);
      q->iCommand = kAdminCommand;
      q->iInteger1 = kForcedExclusive;
      return;
    }
    ddlGetExclusiveUse(env);
  } else {
    ddlRelExclusiveUse(env);
  }

  // The old transaction must end before the new one is created, and its handle is zeroed so that
  // it cannot be rolled back twice.
  if (u && u->trncor) {
    al_rel_rollback(env, 0);
    u->trncor = 0;
    utlCacheFlush(env);
  }
  al_rel_create_tran(env, 0, code);
}
