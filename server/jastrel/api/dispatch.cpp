// The entry of every engine API request, the command table and the dispatch.
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/load/load.h"
#include "server/jastrel/load/load3.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/exec/misc/xstatus.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/remtsec.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

std::atomic<apiHandler> apiTestHandlers[ENGAPI_MAX_COMMAND + 1];

namespace {

// Commands 5 and 7 keep it: set by 5 (cleared again when it fails), cleared by 7.
std::atomic<bool> globalAllocated{false};


// ---- Handlers served whole here ---------------------------------------------------

int64_t unsupported(envblock*, int64_t, int64_t, QueryValues*) { return -101; }
int64_t chkpriv(envblock* env, int64_t, int64_t, QueryValues*) { return env->sysman; }
int64_t chgpass(envblock*, int64_t, int64_t, QueryValues*) { return -64; }

int64_t memstats(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pvData1 || q->iData1Size < static_cast<int32_t>(sizeof(servermemout))) return -16;
  return internal_xmemstats(env, static_cast<servermemout*>(q->pvData1));
}

// A client connection may neither make nor release the server's tables:
// only the server's own start-up and shutdown do.
int64_t gblalloc(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (env->bFromClient) return -101;
  if (!q->pvData1 || q->iData1Size < static_cast<int32_t>(sizeof(int64_t))) return -16;
  globalAllocated.store(true);
  int64_t rc = internal_xgblalloc(env, static_cast<startinfo*>(q->pvData1));
  if (rc < 0) globalAllocated.store(false);
  else SecDrawInternalReceipt();  // the server's own sessions' receipt, new for every start
  return rc;
}

int64_t gblfree(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (env->bFromClient) return -101;
  if (!globalAllocated.load()) return 0;
  const bool own = q->pcString1 && *q->pcString1;
  int64_t rc = internal_xgblfree(env, own ? q->pcString1 : g_szKeepChange, g_bShutdownSetCurrent);
  std::free(g_szKeepChange);
  g_szKeepChange = nullptr;
  globalAllocated.store(false);
  return rc;
}

int64_t sqlstates(envblock* env, int64_t, int64_t, QueryValues* q) { return internal_sqlstates(env, q); }

int64_t open(envblock* env, int64_t, int64_t, QueryValues* q) {
  return internal_xopen(env, q->pcString1 ? q->pcString1 : "", q->pcString2 ? q->pcString2 : "");
}
int64_t close(envblock* env, int64_t, int64_t, QueryValues*) {
  bool closed = false;
  return internal_xclose0(env, 0, &closed);
}
// The end of a user closes its database however often it was opened, then
// ends the receipt.
int64_t enduser(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (env->curdb >= 0) {
    const int64_t rc = internal_xclose(env, 1);
    if (rc < 0) return rc;
  }
  return xmemqutrcpt(env, q->lLong1);
}
int64_t qutrcpt(envblock* env, int64_t, int64_t, QueryValues* q) { return xmemqutrcpt(env, q->lLong1); }

// The login record comes in data block 1; the reply's long argument and
// area carry the new receipt (0 after a failure) and the priority name.
int64_t getrcpt(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pvData1 || q->iData1Size < static_cast<int32_t>(sizeof(mpasswd))) return -16;
  auto* pw = static_cast<mpasswd*>(q->pvData1);
  char* priority = nullptr;
  const int64_t rc = internal_xgetrcpt(env, q->pcString1, pw, q->iInteger1, &priority, q->stApiCA.sBulkFlag);
  q->lLong1 = q->stApiCA.receipt = rc >= 0 ? pw->receipt : 0;
  q->stApiCA.pszPriority = rc >= 0 ? priority : nullptr;
  return rc;
}

// The listings write as many entries as the request's block holds.
int64_t allusr(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pvData1) return -16;
  internal_xallusr(env, static_cast<usrstat*>(q->pvData1), q->iData1Size / static_cast<int64_t>(sizeof(usrstat)));
  return 0;
}
int64_t resources(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pvData1) return -16;
  internal_xresources(env, static_cast<userresources*>(q->pvData1),
                      q->iData1Size / static_cast<int64_t>(sizeof(userresources)));
  return 0;
}
int64_t sinfout(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pvData1 || q->iData1Size < static_cast<int32_t>(sizeof(srvinfout))) return -16;
  return internal_xsinfout(env, static_cast<srvinfout*>(q->pvData1));
}
int64_t numuser(envblock* env, int64_t, int64_t, QueryValues*) { return internal_xnumuser(env); }
// A status record in data block 1 holds at least the fields before the time
// zone, and all of them when its size says it is the full one.
statinfo* statusRecord(QueryValues* q) {
  if (!q->pvData1 || q->iData1Size < static_cast<int32_t>(offsetof(statinfo, timezone))) return nullptr;
  auto* s = static_cast<statinfo*>(q->pvData1);
  int64_t size = 0;
  memcpy(&size, reinterpret_cast<const char*>(s) + offsetof(statinfo, size), sizeof size);
  if (size == STATINFO_FULL && q->iData1Size < static_cast<int32_t>(sizeof(statinfo))) return nullptr;
  return s;
}
int64_t getstat(envblock* env, int64_t, int64_t, QueryValues* q) {
  statinfo* s = statusRecord(q);
  return s ? internal_xgetstat(env, s) : -16;
}
int64_t setstat(envblock* env, int64_t, int64_t, QueryValues* q) {
  const statinfo* s = statusRecord(q);
  return s ? internal_xstatus(env, s) : -16;
}

// The governor's records into data block 1, their count into data block 2.
int64_t fillgov(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pvData1 || !q->pvData2 || q->iData2Size < static_cast<int32_t>(sizeof(int64_t))) return -16;
  int64_t count = 0;
  const int64_t rc = XFillGovernorStruct(env, static_cast<stSysGovernor*>(q->pvData1),
                                         q->iData1Size / static_cast<int64_t>(sizeof(stSysGovernor)), &count);
  memcpy(q->pvData2, &count, sizeof count);
  return rc;
}

// ---- The command table ----------------------------------------------------------

constexpr apiCommand kCommands[ENGAPI_MAX_COMMAND] = {
    {1, "EngApiQend", apiCmdQend, true, false},
    {2, "EngApiRollbak", apiCmdRollbak, true, false},
    {3, "EngApiOpen", open, true, true},
    {4, "EngApiFetch", apiCmdFetch, true, false},
    {5, "EngApiGblalloc", gblalloc, false, true},
    {6, "EngApiGetrcpt", getrcpt, false, true},
    {7, "EngApiGblfree", gblfree, false, true},
    {8, "EngApiCommit", apiCmdCommit, true, false},
    {9, "EngApiQutrcpt", qutrcpt, true, true},
    {10, "EngApiEnduser", enduser, true, true},
    {11, "EngApiAllusr", allusr, true, true},
    {12, "EngApiCachestats", unsupported, false, true},
    {13, "EngApiChkpriv", chkpriv, true, false},
    {14, "EngApiClose", close, true, false},
    {15, "EngApiMemstats", memstats, false, true},
    {16, "EngApiResources", resources, true, true},
    {17, "EngApiSinfout", sinfout, true, true},
    {18, "EngApiSqlstates", sqlstates, true, true},
    {19, "EngApiGetstat", getstat, true, true},
    {20, "EngApiStatus", setstat, true, true},
    {21, "EngApiChgpass", chgpass, true, false},
    {22, "EngApiRollfwd", unsupported, true, false},
    {23, "EngApiCommand", apiCmdCommand, true, false},
    {24, "EngApiExecvar", apiCmdExecvar, true, false},
    {25, "EngApiPrepare", apiCmdPrepare, true, false},
    {26, "EngApiDelete", unsupported, true, false},
    {27, "EngApiDescrib", apiCmdDescrib, true, false},
    {28, "EngApiMovefetch", apiCmdFetch, true, false},
    {29, "EngApiUpdcur", unsupported, true, false},
    {30, "EngApiQname", apiCmdQname, true, false},
    {31, "EngApiNumuser", numuser, true, true},
    {32, "EngApiRdbaFunction", XRdbaClientOperation, true, true},
    {33, "EngApiSelectinto", apiCmdSelectInto, true, false},
    {34, "EngApiDesctable", apiCmdDescTable, true, false},
    {35, "EngApiBlockfetch", apiCmdBlockFetch, true, false},
    {36, "EngApiProcedure", unsupported, true, false},
    {37, "EngApiFillgov", fillgov, true, true},
    {38, "EngApiLoadbegin", XApiLoadBegin, true, false},
    {39, "EngApiLoaddata", XApiLoadData, true, false},
    {40, "EngApiLoadindex", XApiLoadIndex, true, false},
    {41, "EngApi3PhazeBegin", XApi3PhazeBegin, true, false},
    {42, "EngApi3PhazeDomain", XApi3PhazeDomain, true, false},
    {43, "EngApi3PhazeTokens", XApi3PhazeTokens, true, false},
    {44, "EngApi3PhazeIndex", XApi3PhazeIndex, true, false},
    {45, "EngApi3PhazeCheck", unsupported, true, false},
    {46, "EngApi3PhazeFails", unsupported, true, false},
    {47, "EngApi3PhazeEnd", XApi3PhazeEndCmd, true, false},
    {48, "EngApiDCDescribe", apiCmdDCDescribe, true, false},
    {49, "EngApiDCExec", apiCmdDCExec, true, false},
    {50, "EngApiDCValues", apiCmdDCFetch, true, false},
    {51, "EngApiDCTokens", apiCmdDCFetch, true, false},
    {52, "EngApiPrepvar", apiCmdPrepare, true, false},
    {53, "EngApiDescvar", apiCmdDescvar, true, false},
    {54, "EngApiSyntax", apiCmdSyntax, true, false},
    {55, "EngApiLogin", unsupported, true, false},
    {56, "EngApiLogout", unsupported, true, false},
    {57, "EngApiCancel", unsupported, true, false},
    {58, "EngApiSuperFetch", apiCmdSuperFetch, true, false},
    {59, "EngApiCatalog", apiCmdCatalog, true, false},
    {60, "EngApiPrepCommit", apiCmdPrepCommit, true, false},
    {61, "EngApiExecCommit", apiCmdExecCommit, true, false},
    {62, "EngApiLoadcolumn", XApiLoadColumn, true, true},
};
constexpr bool tableInOrder() {
  for (int64_t i = 0; i < ENGAPI_MAX_COMMAND; i++)
    if (kCommands[i].number != i + 1) return false;
  return true;
}
static_assert(tableInOrder());

bool oneOf(int64_t cmd, std::initializer_list<int64_t> list) {
  for (int64_t c : list)
    if (c == cmd) return true;
  return false;
}

// The commands that work on a query descriptor.
bool needsQuery(int64_t cmd) {
  return oneOf(cmd, {EngApiQendCmd, EngApiFetchCmd, EngApiExecvarCmd, EngApiDescribCmd, EngApiMovefetchCmd,
                     EngApiQnameCmd, EngApiBlockfetchCmd, EngApiDCDescribeCmd, EngApiDCExecCmd, EngApiDCValuesCmd,
                     EngApiDCTokensCmd, EngApiDescvarCmd, EngApiSuperFetchCmd});
}
// The commands that never mark their user busy.
bool neverBusy(int64_t cmd) {
  return oneOf(cmd, {EngApiGblallocCmd, EngApiGetrcptCmd, EngApiGblfreeCmd, EngApiAllusrCmd, EngApiCachestatsCmd,
                     EngApiMemstatsCmd, EngApiResourcesCmd, EngApiSinfoutCmd, EngApiNumuserCmd});
}

bool infoTrace() { return (xTraceLevel & 0x8000) && !xSuppressTrace && !PCI_Enabled; }
bool apiTrace() { return (xTraceLevel & 0x4000) && !xSuppressTrace && !PCI_Enabled; }

int64_t monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// End of the previous traced request, for the gap of the next trace line.
std::atomic<int64_t> lastRequestMs{-1};

void setBusy(envblock* env, int64_t state) {
  XSemMutexGet(env, &x_InServerMutex, 1);
  if (env->pstThisThread) env->pstThisThread->iUserState.store(static_cast<int32_t>(state), std::memory_order_release);
  env->xactive->bInServer = state;
  XSemMutexRelease(env, &x_InServerMutex);
}

// Runs the handler with the request-specific handling around it.
int64_t runHandler(envblock* env, int64_t cmd, int64_t qd, QueryValues* q) {
  const apiCommand* row = apiCommandRow(cmd);
  if (!row) return -101;
  apiHandler h = apiTestHandlers[cmd].load();
  if (!h) h = row->handler;
  if (oneOf(cmd, {EngApiDescribCmd, EngApiQnameCmd, EngApiDCDescribeCmd, EngApiDescvarCmd}) &&
      (qd < 0 || qd >= x_startup.maxquery))
    return -16;
  if (q->pcString1 && ((cmd == EngApiCommandCmd && infoTrace()) ||
                       ((cmd == EngApiPrepareCmd || cmd == EngApiPrepvarCmd) && (infoTrace() || apiTrace()))))
    XTraceStmtPrintf(env, "\n%s\n", prsMaskSecrets(q->pcString1).c_str());
  utlRunCommandHook(env, cmd);
  int64_t rc = h(env, cmd, qd, q);
  switch (cmd) {
    case EngApiCommandCmd:
    case EngApiCatalogCmd:
    case EngApiPrepareCmd:
    case EngApiPrepvarCmd:
      q->iQueryId = static_cast<int32_t>(rc);
      q->iRealQueryId = static_cast<int32_t>(rc);
      if ((cmd == EngApiCommandCmd || cmd == EngApiCatalogCmd) && rc >= 0 && rc <= 9999)
        q->engine_notices |= NOTICE_OPEN_QUERY;
      break;
    case EngApiExecvarCmd:
      if (rc >= 0 && rc <= 9999) q->engine_notices |= NOTICE_OPEN_QUERY;
      break;
    case EngApiQnameCmd:
    case EngApiSqlstatesCmd:
      if (rc >= 0) {
        q->iInteger1 = static_cast<int32_t>(rc);
      } else {
        q->pvData1 = nullptr;
        q->iData1Size = 0;
      }
      break;
    case EngApiSinfoutCmd:
      if (rc < 0) q->iData1Size = 0;
      break;
    default:
      break;
  }
  return rc;
}

void traceException(envblock* env, const excHead* rec, QueryValues* q) {
  if (!infoTrace()) return;
  switch (rec->eType) {
    case excMEMORY:
      XTracePrintf(env, "MEMORY ERROR: %s\n", rec->acMessage);
      hpDump(env, static_cast<HEAP>(reinterpret_cast<const struct excMEMORY*>(rec)->Object));
      break;
    case excSQL: {
      XTracePrintf(env, "SQL ERROR: %s", rec->acMessage);
      const char* text = reinterpret_cast<const struct excSQL*>(rec)->cmdstr;
      if (!text && (q->iCommand == 23 || q->iCommand == 25)) text = q->pcString1;
      if (text)
        XTraceStmtPrintf(env, "('%s')\n", text);
      else
        XTracePrintf(env, "\n");
      break;
    }
    case excDATA:
      XTracePrintf(env, "DATA ERROR '%s'\n", rec->acMessage);
      break;
    case excERROR:
      XTracePrintf(env, "User error: %s\n", rec->acMessage);
      break;
    case excCATALOG:
      apiTraceCatalog(env, rec);
      break;
    case excRUNERR:
      XTracePrintf(env, "RUNTIME ERROR : %s\n", rec->acMessage);
      break;
    default:
      break;
  }
}

}  // namespace

// The ranges xinitenv leaves: the two texts, then the routine and file
// names with the reserve, each run without other fields between.
static_assert(offsetof(envblock, errvl2) + sizeof(envblock::errvl2) <= offsetof(envblock, error) &&
              offsetof(envblock, error) - offsetof(envblock, errvl2) - sizeof(envblock::errvl2) < 8);
static_assert(offsetof(envblock, errvl2) == offsetof(envblock, errvl1) + sizeof(envblock::errvl1));
static_assert(offsetof(envblock, acFileName) == offsetof(envblock, acRoutineName) + sizeof(envblock::acRoutineName));
static_assert(offsetof(envblock, acMemExcReserve) - offsetof(envblock, acFileName) - sizeof(envblock::acFileName) < 8);
static_assert(offsetof(envblock, pstThisThread) - offsetof(envblock, acMemExcReserve) - MEM_EXC_RESERVE < 8);
static_assert(offsetof(envblock, lParaOpened) == offsetof(envblock, ahParaCtxOuter) + sizeof(envblock::ahParaCtxOuter));

void apiTraceCatalog(envblock* env, const excHead* rec) {
  const auto* c = reinterpret_cast<const struct excCATALOG*>(rec);
  XTracePrintf(env, "Corrupt or missing system data in table %s at row identified by %" PRId64 ": %s",
               c->pszSysTable ? c->pszSysTable : "", static_cast<int64_t>(c->Obid), rec->acMessage);
}

const apiCommand* apiCommandRow(int64_t cmd) {
  if (cmd < 1 || cmd > ENGAPI_MAX_COMMAND) return nullptr;
  return &kCommands[cmd - 1];
}

const char* GetFuncNameByNum(int64_t cmd) {
  const apiCommand* row = apiCommandRow(cmd);
  return row ? row->name : "NONE";
}

bool XResGlobalAllocated() { return globalAllocated.load(); }

// Zeroes [from, to) of the context. Kept out of line, so that the library's
// vector memset runs: the inlined string store of the constant sizes costs
// more than the call at these lengths.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
static void clearRange(envblock* env, size_t from, size_t to) {
  memset(reinterpret_cast<char*>(env) + from, 0, to - from);
}

int64_t xinitenv(envblock* env) {
  // Every scalar and pointer is zeroed; the texts only need their first
  // byte and the scratch arrays nothing (the parallel levels are written
  // before they are read, the memory-exception reserve is written when
  // used): they are more than half the context, cleared on every request.
  clearRange(env, 0, offsetof(envblock, errvl1));
  clearRange(env, offsetof(envblock, error), offsetof(envblock, acRoutineName));
  clearRange(env, offsetof(envblock, pstThisThread), offsetof(envblock, ahParaCtxOuter));
  clearRange(env, offsetof(envblock, lParaOpened), sizeof *env);
  env->errvl1[0] = env->errvl2[0] = '\0';
  env->acRoutineName[0] = env->acFileName[0] = '\0';
  env->curusr = -1;
  env->curdb = -1;
  thread_local const int64_t tid = WdbGetThreadId();  // a system call each time otherwise
  env->ulThreadId = tid;
  env->defaultDomains = defaultSoupDomains;  // the standard table
  return 1;
}

int64_t XResReceiptCheck(EngApiCA*, int64_t cmd, QueryValues*) {
  const apiCommand* row = apiCommandRow(cmd);
  return row && !row->receipt ? 0 : 1;
}

int64_t XResExceptionCode(envblock* env, const excHead* rec) {
  switch (rec->eType) {
    case excMEMORY:
      return -10;
    case excSQL:
      return reinterpret_cast<const struct excSQL*>(rec)->iSqlError;
    case excDATA:
      return -213;
    case excERROR:
      return reinterpret_cast<const struct excERROR*>(rec)->error;
    case excCATALOG: {
      const auto* c = reinterpret_cast<const struct excCATALOG*>(rec);
      snprintf(env->errvl1, sizeof env->errvl1, "%s", c->pszSysTable ? c->pszSysTable : "");
      snprintf(env->errvl2, sizeof env->errvl2, "%" PRId64, static_cast<int64_t>(c->Obid));
      return -76;
    }
    case excRUNERR: {
      const errSqlstate* s = reinterpret_cast<const struct excRUNERR*>(rec)->pstSqlstate;
      return s ? s->sqlcode : -213;
    }
    default:
      return -213;
  }
}

int64_t XResProcessFunction(envblock* env, int64_t cmd, int64_t qd, QueryValues* q) {
  const char* name = GetFuncNameByNum(cmd);
  const bool traced = apiTrace();
  int64_t startMs = 0;
  alRusage before;  // written before any read: here, or from after below
  if (traced) {
    startMs = monotonicMs();
    int64_t last = lastRequestMs.load();
    if (last < 0) last = startMs;
    XTracePrintf(env, ")) %2.2" PRId64 " (%03" PRId64 ") %s\n", env->curusr, startMs - last, name);
    alGetRusage(&before);
  }
  int64_t rc = 0;
  try {
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { rc = runHandler(env, cmd, qd, q); },
        [&](excStatus_t& s) {
          traceException(env, s.peType, q);
          rc = XResExceptionCode(env, s.peType);
          s.peType = nullptr;
        },
        excNoFinally);
  } catch (const excUnwind&) {
    rc = -213;  // raised past the frame: the stack was already unwound
  } catch (...) {
    rc = -213;
  }
  if (rc == API_END_OF_DATA) q->engine_notices |= NOTICE_END_OF_DATA;
  if (apiTrace()) {
    int64_t endMs = monotonicMs();
    alRusage after{};
    alGetRusage(&after);
    if (!traced) {
      startMs = endMs;
      before = after;
    }
    auto ms = [](const alTimeval& a, const alTimeval& b) {
      return (static_cast<int64_t>(b.tv_sec) - a.tv_sec) * 1000 + (static_cast<int64_t>(b.tv_usec) - a.tv_usec) / 1000;
    };
    XTracePrintf(env, "(( %2.2" PRId64 " (%03" PRId64 ":%03" PRId64 ":%03" PRId64 ") (%" PRId64 ":%" PRId64 ") %s %" PRId64 "\n",
                 env->curusr, endMs - startMs, ms(before.ru_utime, after.ru_utime), ms(before.ru_stime, after.ru_stime),
                 static_cast<int64_t>(after.ru_inblock - before.ru_inblock),
                 static_cast<int64_t>(after.ru_oublock - before.ru_oublock), name, rc);
    lastRequestMs.store(endMs);
  }
  return rc;
}

int64_t xeng_wdbres(ThreadInfo* pstThisThread) {
  const time_t start = time(nullptr);
  envblock env;
  xinitenv(&env);
  QueryValues* q = pstThisThread->pstQueryValues;
  env.pstThisThread = pstThisThread;
  pstThisThread->bCancellable.store(0, std::memory_order_release);
  // A fresh stack: frames are written as they open, so the slots above the
  // top need no clearing.
  excStack_t stack;
  stack.shTop = -1;
  stack.iWarnings = 0;
  stack.jxetype = nullptr;
  stack.pEnv = &env;
  stack.shCleanup = 0;
  stack.bRefusing = false;
  env.exceptions = &stack;
  if (xSuppressTrace) xSuppressTrace = 0;
  env.bFromClient = pstThisThread->bFromClient;
  const int64_t maxquery = x_startup.maxquery;
  const int64_t cmd = q->iCommand;
  const int64_t qd = q->iRealQueryId;

  if (cmd != EngApiGblallocCmd && !x_active) return -1;
  q->engine_notices = 0;

  auto finish = [&](int64_t rc, const char* stmt, const int64_t* fetched) {
    XResFillDiag(&env, rc, cmd, q, &start, stmt, fetched);
    q->iReturnCode = static_cast<int32_t>(rc);
    return rc;
  };

  if (XResReceiptCheck(&q->stApiCA, cmd, q)) {
    int64_t rc = stusrenv(&env, q->stApiCA.receipt);
    if (rc >= 0 && (xTraceLevel & 0x1000) && env.xactive) env.xactive->lServerTime += pstThisThread->tUserDelta;
    if (rc < 0) return finish(rc, nullptr, nullptr);
    const apiCommand* row = apiCommandRow(cmd);
    if (env.curdb < 0 && !(row && row->noDb)) {
      snprintf(q->stApiCA.acHardError, sizeof q->stApiCA.acHardError, "%s",
               "Undefined query identifier or database not open.");
      return finish(-16, nullptr, nullptr);
    }
  }

  int64_t fetchedCopy = 0;
  const int64_t* fetched = nullptr;
  bool validQuery = false;
  if (qd >= maxquery && qd < ENGAPI_NO_QUERY) return finish(-16, nullptr, nullptr);
  if (cmd != EngApiGblallocCmd && qd < maxquery) {
    if (xcheckqd(&env, qd) < 0) return finish(-16, nullptr, nullptr);
    validQuery = true;
  }
  if (needsQuery(cmd) && !validQuery) return finish(-16, nullptr, nullptr);
  if (validQuery && qepQdGet(qd) && qepQdGet(qd)->nProjCount > 0) {
    fetchedCopy = qepQdGet(qd)->nRowsFetched;
    fetched = &fetchedCopy;
  }

  const char* stmt = (cmd == EngApiCommandCmd || cmd == EngApiPrepareCmd) ? q->pcString1 : nullptr;
  const bool busy = !neverBusy(cmd) && env.xactive;
  if (busy) setBusy(&env, 1);
  if (cmd == EngApiCommandCmd && q->lLong1 == 1) env.lFlagsMask |= 0x80;
  if (cmd != EngApiSqlstatesCmd) XResInitDiag(&env);
  if (env.xactive && env.xactive->bQuietInit) al_rel_tran_quiet_fini(&env);

  int64_t rc = XResProcessFunction(&env, cmd, qd, q);
  finish(rc, stmt, fetched);
  CheckDanglingSemaphores(&env);
  if (busy || (cmd == EngApiGetrcptCmd && rc >= 0 && env.xactive)) setBusy(&env, 0);
  if (cmd != EngApiGblfreeCmd) {
    q->stApiCA.pszCommandFunction = GetFuncNameByNum(cmd);
    hpFreeAll(&env, x_CallHeap);
  }
  if ((cmd == EngApiQutrcptCmd || cmd == EngApiEnduserCmd) && rc >= 0 && env.xactive) {
    hpFreeAll(&env, x_SessHeap);
    env.xactive->pstDiag = nullptr;  // it lived in the session heap
    XSemMutexGet(&env, &x_ReceiptMutex, 1);
    receiptOf(*env.xactive).store(0, std::memory_order_release);
    x_usernum--;
    XSemMutexRelease(&env, &x_ReceiptMutex);
  }
  XASSERT(stack.shTop == -1);  // every handler closes the frames it opens
  return rc;
}
