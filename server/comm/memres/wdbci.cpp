// The wrappers of the engine API commands and the call through the engine
// thread pool.
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "server/comm/wire/cmwire.h"
#include "server/comm/memres/memres.h"

namespace {

// Lets EngInterface register the hook with the first request when nobody has called
// MemresInstallHooks before.
std::atomic<bool> g_hooksInstalled{false};
// Null until MemresSetEngineEntry stores a function. Its release store pairs with the acquire load
// in runRequest, so what the setter prepared beforehand is visible to the calling thread.
std::atomic<MemresEngineEntry> g_entry{nullptr};

// Without an entry the error text goes into the block's own area, from which EngInterface copies
// it to the caller.
int64_t runRequest(QueryValues* q) {
  if (MemresEngineEntry entry = g_entry.load(std::memory_order_acquire)) return entry(q);
  constexpr const char* kText = "The in-process engine entry is not set up.";
  std::snprintf(q->stApiCA.acHardError, sizeof q->stApiCA.acHardError, "%s", kText);
  // Replaces the -363 left by InitQueryValues, so the block agrees with the returned code.
  q->iReturnCode = -101;
  return -101;
}

// Command 18 for the trace library's diagnostics reader. The request's area
// carries the caller's condition count: the room the engine may fill.
// The SQL layer hands its diagnostics header back in the block; the caller's
// records get its conditions (texts pointing into the header's, valid until
// the session's next request).
int64_t mrSqlstates(EngApiCA* pstCA, EngApiCond* pstConds) {
  QueryValues q;
  Setup_EngApiSqlstates(&q, pstConds);
  // Must be read before EngInterface, which overwrites pstCA->sNumber with the engine's reply. It
  // is set in the block after the builder, which zeroes the block, because EngInterface does not
  // carry sNumber inwards.
  const int16_t room = pstCA->sNumber;
  q.stApiCA.sNumber = room;
  int64_t rc = EngInterface(pstCA, &q);
  // A pvData1 still equal to pstConds means no separate header came back, and the caller's records
  // are left as they are.
  if (rc >= 0 && pstConds && q.pvData1 && q.pvData1 != pstConds) {
    CmCondSource conds = CmCondsOverDiag(static_cast<const diagHeader*>(q.pvData1), static_cast<int32_t>(rc));
    // Bounded by both counts: five conditions with room for two fill records 0 and 1, while rc is
    // returned unchanged.
    for (int32_t i = 0; i < conds.count && i < room; ++i) {
      CmCondView v{};
      conds.at(conds.context, i, &v);
      EngApiCond& c = pstConds[i];
      c.sConditionNumber = v.number;
      c.pcReturnedSqlstate = v.sqlstate;
      // The order must match v.texts: index 0 is the constraint schema and index 13 the message
      // text.
      const char** texts[14] = {&c.pszConstraintSchema, &c.pszConstraintName, &c.pszDomainSchema,
                                &c.pszDomainName,       &c.pszTriggerSchema,  &c.pszTriggerName,
                                &c.pszAuthorization,    &c.pszSchemaName,     &c.pszTableName,
                                &c.pszColumnName,       &c.pszCursorName,     &c.pszRoutineSchema,
                                &c.pszRoutineName,      &c.pszMessageText};
      for (int k = 0; k < 14; ++k) *texts[k] = v.texts[k];
      c.lMessageLength = v.messageLength;
      c.pszParameterName = v.parameterName;
      c.pszDatabaseName = v.databaseName;
    }
  }
  return rc;
}

// The two logins: server name upper-cased first; receipt and security modes
// taken from the reply.
int64_t mrLogin(EngApiCA* pstCA, QueryValues* q, xnetinfo* netinfo, mpasswd* passwd) {
  if (netinfo) {
    // Changes the caller's record in place, stopping at the NUL or the array's end. The unsigned
    // char cast is needed because toupper is undefined for negative values other than EOF.
    for (size_t i = 0; i < sizeof netinfo->server && netinfo->server[i]; ++i)
      netinfo->server[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(netinfo->server[i])));
  }
  int64_t rc = EngInterface(pstCA, q);
  // EngInterface does not copy receipt or sBulkFlag back, so a login does it here, whatever rc is.
  if (passwd) passwd->receipt = q->lLong1;
  pstCA->receipt = q->lLong1;
  pstCA->sBulkFlag = q->stApiCA.sBulkFlag;
  return rc;
}

}  // namespace

void MemresSetEngineEntry(MemresEngineEntry entry) { g_entry.store(entry, std::memory_order_release); }

void MemresInstallHooks() {
  EngApiSqlstatesSetHook(mrSqlstates);
  // Set after the hook, so a thread that reads true also sees the hook registered.
  g_hooksInstalled.store(true, std::memory_order_release);
}

// Copies the session's identity into the block, runs it and copies the outcome back. The copy back
// also happens on failure, which is how the error text reaches the caller.
int64_t EngInterface(EngApiCA* pstCA, QueryValues* pstQV) {
  if (!g_hooksInstalled.load(std::memory_order_acquire)) MemresInstallHooks();
  EngApiCA& in = pstQV->stApiCA;
  in.lServerId = pstCA->lServerId;
  in.lThreadId = pstCA->lThreadId;
  in.receipt = pstCA->receipt;
  in.sBulkFlag = pstCA->sBulkFlag;

  int64_t rc = runRequest(pstQV);
  // A negative answer stands; otherwise the block's code is the result. An entry returning 0
  // without setting iReturnCode therefore yields the initial -363.
  if (rc >= 0) rc = pstQV->iReturnCode;

  const EngApiCA& out = pstQV->stApiCA;
  pstCA->lServerId = out.lServerId;
  pstCA->lThreadId = out.lThreadId;
  std::memcpy(pstCA->acHardError, out.acHardError, sizeof pstCA->acHardError);
  std::memcpy(pstCA->acFiller, out.acFiller, sizeof pstCA->acFiller);
  pstCA->sNumber = out.sNumber;
  pstCA->sMore = out.sMore;
  pstCA->pszCommandFunction = out.pszCommandFunction;
  pstCA->lCommandFunctionCode = out.lCommandFunctionCode;
  pstCA->lRowCount = out.lRowCount;
  pstCA->lTransactionActive = out.lTransactionActive;
  return rc;
}

// The table's wrap column picks the macro: W generates this wrapper, S expands to nothing for a
// command whose wrapper is written by hand.
#define MR_DEFINE_W(name, params, args)        \
  int64_t EngApi##name(MR_JOIN(EngApiCA* pstCA, params)) { \
    QueryValues q;                             \
    Setup_EngApi##name(MR_JOIN(&q, args));     \
    return EngInterface(pstCA, &q);            \
  }
#define MR_DEFINE_S(name, params, args)
#define MR_DEFINE_WRAPPER(name, cmd, params, args, fill, wrap) MR_DEFINE_##wrap(name, params, args)
MEMRES_BUILDERS(MR_DEFINE_WRAPPER)

int64_t EngApiGetrcpt(EngApiCA* pstCA, xnetinfo* netinfo, const char* dataPath, mpasswd* passwd, int32_t tries) {
  QueryValues q;
  Setup_EngApiGetrcpt(&q, netinfo, dataPath, passwd, tries);
  return mrLogin(pstCA, &q, netinfo, passwd);
}

int64_t EngApiLogin(EngApiCA* pstCA, xnetinfo* netinfo, const char* dataPath, mpasswd* passwd) {
  QueryValues q;
  Setup_EngApiLogin(&q, netinfo, dataPath, passwd);
  return mrLogin(pstCA, &q, netinfo, passwd);
}

int64_t EngApiEnduser(EngApiCA* pstCA, int64_t receipt) {
  // Set before EngInterface, which copies the area's receipt into the block; it also stays in the
  // caller's area.
  pstCA->receipt = receipt;
  QueryValues q;
  Setup_EngApiEnduser(&q, receipt);
  return EngInterface(pstCA, &q);
}

int64_t EngApiChkpriv(EngApiCA* pstCA, const char* item, int16_t privilege) {
  QueryValues q;
  // The address of the by-value parameter stays valid until EngInterface has returned.
  Setup_EngApiChkpriv(&q, item, &privilege);
  return EngInterface(pstCA, &q);
}

int64_t EngApiRdbaFunction(EngApiCA* pstCA, int16_t mode, const char* user, int64_t long1, int64_t /*long2*/) {
  QueryValues q;
  Setup_EngApiRdbaFunction(&q, mode, user, long1);
  return EngInterface(pstCA, &q);
}

int64_t EngApiLoadcolumn(EngApiCA* pstCA, int32_t column, int64_t rows, sqlda* in, int64_t receipt) {
  // Fits the longest value, "-2147483648", with its NUL.
  char text[12];
  // Keeps the low 32 bits and prints them signed, so 4294967295 becomes "-1".
  std::snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(static_cast<uint32_t>(receipt)));
  QueryValues q;
  Setup_EngApiLoadcolumn(&q, column, rows, in, text);
  return EngInterface(pstCA, &q);
}
