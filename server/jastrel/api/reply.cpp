// The reply's communication area, the audit line of a request, and the two
// commands that read the server's own state: 18 and 32.
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/prs/cgrutil.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

// Fills the communication area after a command has run, writes the request's audit record, and
// answers the two commands on diagnostics and on sessions. XResFillDiag takes the handler's return
// code, brings the session's diagnostic area up to date, copies it into the reply and then derives
// column, parameter and row counts from env. The diagnostic area is the shared state:
// internal_sqlstates later hands that same area to the caller. XRdbaClientOperation stands apart
// and resolves a session by receipt or by name under the receipt mutex.
constexpr int64_t kUnmappedTextSize = 128;

bool oneOf(int64_t cmd, std::initializer_list<int64_t> list) {
  for (int64_t c : list)
    if (c == cmd) return true;
  return false;
}

// Runs body in a frame of its own; a raise inside it is dropped. The reply
// is filled after the handler's frame closed, with nothing left to catch.
template <class Body>
void guarded(envblock* env, Body&& body) {
  excStatus_t st;
  excTry(env->exceptions, st, body, [](excStatus_t& s) { s.peType = nullptr; }, excNoFinally);
}

// The high part comes from supper, the low part from the lock or the isolation level. With supper
// 1, level 1004 gives 0x104; an exclusive database is decided first, so level 1003 then gives
// 0x108 and not 0x106.
int64_t transactionWord(const envblock* env) {
  const userctrl* u = env->xactive;
  int64_t word = u->supper == 1 ? 0x100 : 0x200;
  // dblock holds the user number plus one, hence the + 1. The tests before it keep a negative
  // curdb from indexing the array.
  const bool exclusive = env->curdb >= 0 && x_dbdesc && x_dbdesc[env->curdb].dblock == env->curusr + 1;
  if (exclusive) return word + (u->lIsoLevel == 1003 ? 8 : 1);
  switch (u->lIsoLevel) {
    case 1001: return word + 2;
    case 1003: return word + 6;
    case 1004: return word + 4;
    case 1006: return word + 5;
    case 1007: return word + 3;
    default: return word;
  }
}

// Gives a request that recorded no condition its first one, with a state derived from the return
// code: -267 becomes 35267. Codes below -999 would not fit the three digits and get the general
// state instead.
void firstCondition(envblock* env, diagHeader* d, int64_t rc, const char* name) {
  diagCond* c = d->pstFirstCond;
  if (!c) return;
  c->sConditionNumber = 1;
  if (rc == API_END_OF_DATA)
    memcpy(c->acReturnedSqlstate, SQLSTATE_NO_DATA, 6);
  else if (rc >= 0)
    memcpy(c->acReturnedSqlstate, SQLSTATE_SUCCESS, 6);
  else if (rc >= -999)
    snprintf(c->acReturnedSqlstate, sizeof c->acReturnedSqlstate, "35%03d", static_cast<int>(-rc));
  else
    memcpy(c->acReturnedSqlstate, SQLSTATE_BAD_INTERFACE_CALL, 6);
  if (rc < 0) {
    // The allocation may raise; the condition then keeps its state and merely lacks this text.
    guarded(env, [&] {
      char* text = static_cast<char*>(hpAlloc(env, x_SessHeap, kUnmappedTextSize));
      snprintf(text, kUnmappedTextSize, "Function %s returned unmapped error condition %d.", name,
               static_cast<int>(rc));
      c->pszMessageText = text;
      c->lMessageLength = static_cast<int64_t>(strlen(text));
    });
  }
  d->sNumber = 1;
  d->pstLastCond = c->pstNext;
}

}  // namespace

void XResFillDiag(envblock* env, int64_t rc, int64_t cmd, QueryValues* q, const time_t* start, const char* stmt,
                  const int64_t* fetched) {
  EngApiCA* ca = &q->stApiCA;
  ca->sNumber = 0;
  const char* name = GetFuncNameByNum(cmd);
  diagHeader* d = nullptr;
  if (env->xactive) {
    d = env->xactive->pstDiag;
    // The area is made on first need. If that raises, d stays null and the branch without an area
    // takes over.
    if (!d && x_SessHeap) guarded(env, [&] { d = diagStart(env, 1); });
  }
  if (d) {
    if (!d->acMore[0]) memcpy(d->acMore, "N", 2);
    // A row count already recorded in the area wins over env->rows.
    if (d->lRowCount == 0) d->lRowCount = static_cast<int64_t>(env->rows);
    d->acCommandFunction[0] = '\0';
    d->lCommandFunctionCode = env->xactive->lDuration;
    d->lTransactionActive = transactionWord(env);
    if (d->sNumber == 0) firstCondition(env, d, rc, name);
    ca->sNumber = static_cast<int16_t>(d->sNumber);
    ca->sMore = d->acMore[0] == 'Y' ? 1 : 0;
    ca->pszCommandFunction = d->acCommandFunction;
    ca->lCommandFunctionCode = d->lCommandFunctionCode;
    ca->lRowCount = d->lRowCount;
    ca->lTransactionActive = d->lTransactionActive;
  } else if (rc < 0 && !ca->acHardError[0]) {
    // Without an area the text goes straight into the reply; a hard error already there is kept.
    snprintf(ca->acHardError, sizeof ca->acHardError, "Function %s returned unmapped error condition %" PRId64 ".",
             name, rc);
  }

  const bool clean = rc >= 0 && !ca->acHardError[0];
  ca->sMore = clean && oneOf(cmd, {EngApiCommandCmd, EngApiPrepareCmd, EngApiPrepvarCmd, EngApiCatalogCmd})
                  ? static_cast<int16_t>(env->cols)
                  : 0;
  // For a successful prepare this field carries the number of parameters and replaces the
  // condition count set above.
  if (clean && (cmd == EngApiPrepareCmd || cmd == EngApiPrepvarCmd))
    ca->sNumber = static_cast<int16_t>(env->nofhostvars);
  // All bits set reads as -1 when signed and means no row count. The audit below relies on it: a
  // command with rows below zero is logged without a count.
  if (cmd == EngApiCommandCmd && (rc < 0 || rc > 9999) && !oneOf(rc, {10001, 10002, 10007, 10008}))
    env->rows = ~uint64_t{0};

  const bool cancellable = env->pstThisThread && env->pstThisThread->bCancellable.load();
  if ((xTraceLevel & 0x8000) && !xSuppressTrace && !PCI_Enabled && rc >= 0 && cancellable &&
      oneOf(cmd, {EngApiCommandCmd, EngApiExecvarCmd, EngApiCatalogCmd}))
    XTracePrintf(env, "Rows %s: %" PRId64 "\n", env->cols > 0 ? "selected" : "updated",
                 static_cast<int64_t>(env->rows));

  if (oneOf(cmd, {EngApiQendCmd, EngApiRollbakCmd, EngApiCommitCmd, EngApiCommandCmd, EngApiExecvarCmd,
                  EngApiPrepareCmd, EngApiExecCommitCmd}) &&
      AuditStarted()) {
    // Statement texts carry passwords: the trail only ever sees them masked.
    std::string masked;
    if (stmt) masked = prsMaskSecrets(stmt);
    int64_t rows = static_cast<int64_t>(env->rows);
    const int64_t* count = nullptr;
    if (cmd == EngApiExecvarCmd || (cmd == EngApiCommandCmd && rows >= 0))
      count = &rows;
    else if (cmd == EngApiQendCmd)
      count = fetched;
    const char* msg = nullptr;
    const char* state = nullptr;
    // Declared out here because msg may point into it until AuditWrite has run.
    std::string maskedMsg;
    if (d && d->sNumber > 0 && d->pstFirstCond) {
      msg = d->pstFirstCond->pszMessageText;
      state = d->pstFirstCond->acReturnedSqlstate;
      // A syntax error's message quotes the statement, secrets and all.
      if (stmt && msg) {
        maskedMsg = msg;
        for (const prsSecretSpan& span : prsSecretSpans(stmt)) {
          const std::string secret(stmt + span.begin, static_cast<size_t>(span.end - span.begin));
          // An empty string is found at every position and would fill the message with masks.
          if (secret.empty()) continue;
          // The search goes on behind the six asterisks just written; starting at the same place
          // again, a secret that is itself an asterisk would never end the loop.
          for (size_t at = maskedMsg.find(secret); at != std::string::npos; at = maskedMsg.find(secret, at + 6))
            maskedMsg.replace(at, secret.size(), "******");
        }
        msg = maskedMsg.c_str();
      }
    }
    AuditWrite(env, cmd, rc, start, stmt ? masked.c_str() : nullptr,
               env->xactive ? env->xactive->achUserName : nullptr, count, msg, state);
  }
}

int64_t internal_sqlstates(envblock* env, QueryValues* q) {
  EngApiCA* ca = &q->stApiCA;
  diagHeader* d = env->xactive ? env->xactive->pstDiag : nullptr;
  if (!d) {
    snprintf(ca->acHardError, sizeof ca->acHardError, "%s", "Missing diagnostic area.");
    return -16;
  }
  if (d->sNumber <= 0) {
    snprintf(ca->acHardError, sizeof ca->acHardError, "%s", "Missing diagnostic condition information.");
    return -16;
  }
  int64_t found = 0;
  // The count is cut to what the list really holds: sNumber 3 with two linked conditions becomes
  // 2. The caller gets the area itself, not a copy.
  for (const diagCond* c = d->pstFirstCond; c && found < d->sNumber; c = c->pstNext) found++;
  d->sNumber = found;
  q->pvData1 = d;
  q->iData1Size = static_cast<int32_t>(sizeof *d);
  return found;
}

int64_t XRdbaClientOperation(envblock* env, int64_t, int64_t, QueryValues* q) {
  const int64_t op = q->iInteger1;
  if (!env->sysman) {
    snprintf(env->errvl1, sizeof env->errvl1, "%s", op == 1 ? "KILL" : op == 2 ? "HALT" : "FORCE");
    snprintf(env->errvl2, sizeof env->errvl2, "%s", op == 1 ? "USER" : op == 2 ? "QUERY" : "EXCLUSIVE");
    q->lLong1 = 0;
    q->iInteger1 = 0;
    diagAddCond(env, SQLSTATE_NOT_DBA, diagObjectTypes::Message, -1, nullptr, nullptr, -1, nullptr);
    excJump(env->exceptions, excError(env, -91, "user is not dba"));
  }
  // Operation 3 names no session, so it ends here and leaves the request's fields as they came.
  if (op == 3) {
    if (utlServerIsLoading(env)) {
      static constexpr const char* kText = "Forced exclusive not supported when already loading";
      diagAddCond(env, SQLSTATE_NOT_SUPPORTED, diagObjectTypes::Message, -1, nullptr, nullptr, -1, kText);
      excJump(env->exceptions, excError(env, -169, kText));
    }
    return 0;
  }
  const uint64_t kLow29 = (uint64_t{1} << 29) - 1;
  char user[sizeof(userctrl::achUserName)] = {};
  char node[sizeof(userctrl::achNodeName)] = {};
  // The name counts only when no receipt is given; USER@NODE is split at the first at sign.
  if (q->lLong1 == 0 && q->pcString1) {
    const char* at = strchr(q->pcString1, '@');
    const size_t ulen = at ? static_cast<size_t>(at - q->pcString1) : strlen(q->pcString1);
    if (ulen >= sizeof user || (at && strlen(at + 1) >= sizeof node)) {
      q->lLong1 = 0;
      q->iInteger1 = 0;
      return 0;  // longer than any user or node name: nobody
    }
    // The terminator comes from the zeroed array, as ulen is smaller than its size.
    memcpy(user, q->pcString1, ulen);
    // Without a node part node stays empty and matches only sessions whose node name is empty.
    if (at) snprintf(node, sizeof node, "%s", at + 1);
  }
  bool found = false;
  // Nothing between get and release returns early; a match ends the loop through found, so the
  // mutex is given back.
  XSemMutexGet(env, &x_ReceiptMutex, 1);
  for (int64_t u = 0; u < x_startup.maxusers && !found; u++) {
    const userctrl& slot = x_active[u];
    if (!slot.receipt) continue;
    if (q->lLong1 != 0) {
      // Only the low 29 bits are compared, so 536870919, which is 2^29 + 7, matches a receipt of
      // 7.
      found = (static_cast<uint64_t>(slot.receipt) & kLow29) == (static_cast<uint64_t>(q->lLong1) & kLow29);
    } else if (q->pcString1 && !strcasecmp(slot.achUserName, user) && !strcasecmp(slot.achNodeName, node)) {
      // The full receipt goes back to the caller, who gave only a name.
      q->lLong1 = slot.receipt;
      found = true;
    }
  }
  XSemMutexRelease(env, &x_ReceiptMutex);
  // Zero in both fields tells the caller that no session matched; the return code is 0 either way.
  if (!found) {
    q->lLong1 = 0;
    q->iInteger1 = 0;
  }
  return 0;
}
