// The statement front end: command 23 parses one statement and runs it by
// its kind through the statement table; queries and data changes through
// the analysis, the plan generator and the executor.
#include <atomic>
#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/api/apistmt.h"
#include "server/jastrel/exec/qep/partition.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kSemRewrite = 1;
// At either of these two levels ProcCmd refuses a statement whose row lacks API_READ_ONLY. At 1004
// a query inside an open transaction also begins a new SQL statement first.
constexpr int64_t kIsoReadOnly = 1003;
constexpr int64_t kIsoReadOnlyStatement = 1004;
constexpr int64_t kLoaderSession = 90;
// The answer of al_rel_begin_sql_statement on which ProcCmd flushes the cache before the query
// runs; other answers leave the cache as it is.
constexpr int64_t kNewStatementFlushes = 10501;
constexpr int64_t kAlterSession = 2090;
// Either bit is enough: the test in ProcCmd is for a nonzero result, so a mask of 0x40 alone
// passes.
constexpr int64_t kRequestAllowedWhileLoading = 0x40 | 0x80;

// Counts a statement that may change the catalog while it runs: its
// transaction, and any it begins, commit as changing the catalog.
class CatalogStatement {
 public:
  // A null user or a catalog-neutral row leaves u_ null, and the destructor then does nothing.
  // lCatStmts is a count, not a flag, so a statement run inside another lowers it only to the
  // outer one's level; bCatWrite is set here and not cleared at the end.
  CatalogStatement(userctrl* u, const apiStmtRow& row) : u_(u && !(row.props & API_CATALOG_NEUTRAL) ? u : nullptr) {
    if (!u_) return;
    u_->lCatStmts++;
    u_->bCatWrite = 1;
  }
  ~CatalogStatement() {
    if (u_) u_->lCatStmts--;
  }
  // A copy would lower lCatStmts a second time for one raise.
  CatalogStatement(const CatalogStatement&) = delete;
  CatalogStatement& operator=(const CatalogStatement&) = delete;

 private:
  userctrl* u_;
};
bool infoTrace() { return (xTraceLevel & XTRC_INFO) && !xSuppressTrace && !PCI_Enabled; }

// The opcode just past QEP_LAST_QUERY_OPCODE still counts as a query; only higher ones are
// changes. A plan without a root is no change either, so xnewengine_query keeps its descriptor
// after a successful run.
bool changeRoot(const qepSo* so) { return so->pstRoot && so->pstRoot->sOpcode > QEP_LAST_QUERY_OPCODE + 1; }

// ---- Row handlers -------------------------------------------------------------

int64_t runQuery(envblock* env, const apiStmt& s) {
  // Set before analysis and planning begin, so the whole of xnewengine_query runs with the mark
  // on.
  if (env->pstThisThread) env->pstThisThread->bCancellable.store(1);
  return xnewengine_query(env, s.chunks, s.kind, s.tree, s.text);
}
int64_t commitStmt(envblock* env, const apiStmt& s) { return compact_xcommit(env, s.chunks); }
int64_t rollbackStmt(envblock* env, const apiStmt&) { return internal_xrollbak(env, -1); }
int64_t setCommit(envblock* env, const apiStmt& s) { return new_xsetcomit(env, s.chunks); }
// The statements that succeed and change nothing.
int64_t nothing(envblock*, const apiStmt&) { return 1; }

// A catalog system routine with the user's schema and the user record.
int64_t sysRoutine(envblock* env, const char* name) {
  // The routine takes integer arguments, so the user record travels as its address in an int64_t.
  // Without an active user that is 0, and the schema is the empty string.
  int64_t user = static_cast<int64_t>(reinterpret_cast<uintptr_t>(env->xactive));
  utlSysExecRoutine(env, name, env->xactive ? env->xactive->achCurrentSqlid : "", 1, integerT, &user,
                    int64_t{sizeof user});
  return 1;
}

// The lambdas capture nothing, so they convert to plain function pointers and can stand in a
// constexpr table. API_VOID and API_ROUTINE answer 1 because runRow puts the row's completion code
// in place of any result that is not negative.
#define API_CHUNKS(fn) [](envblock* e, const apiStmt& s) -> int64_t { return fn(e, s.chunks); }
#define API_TEXT(fn) [](envblock* e, const apiStmt& s) -> int64_t { return fn(e, s.chunks, s.text); }
#define API_VOID(fn) [](envblock* e, const apiStmt& s) -> int64_t { fn(e, s.chunks); return 1; }
#define API_ROUTINE(name) [](envblock* e, const apiStmt&) -> int64_t { return sysRoutine(e, name); }

// These letters belong in the pass column, and those of the next declaration in the props column.
// Both sets are uint8_t, so the compiler accepts a letter in the wrong column. runQuery rows need
// no P: ProcCmd hands them the tree anyway.
constexpr uint8_t T = API_PASS_TEXT, H = API_PASS_HEADINGS, P = API_PASS_TREE;
constexpr uint8_t Q = API_QUERY, R = API_READ_ONLY, N = API_CATALOG_NEUTRAL, B = API_KEEPS_BUSY,
                  C = API_COMPACT_NAMES;

// Kind, name, handler, completion code (0: the handler's result), what it
// hands on besides the chunks, whether it runs in a statement unit, what
// the kind is (apiStmtRow::props). The
// drops of engine objects (tables, views, domains, snapshots, dimension
// tables, materialized joins, a schema's cascade) run without one: the
// engine removes inside a statement only what the statement made. REFRESH
// DIMENSION and CREATE ... DIMENSION AS query neither: they are refused
// inside an open transaction (which a unit would open), and the latter
// commits and rolls back itself on its replicate path.
constexpr apiStmtRow kStatements[] = {
    {303, "UNION", runQuery, 0, T, false, Q | R | N | B},
    {333, "WDB_ALL", runQuery, 0, T, false, Q | R | N | B},
    {352, "GRANT", API_CHUNKS(ddlGrantPriv), 10015, 0, true, 0},
    {353, "REVOKE", API_CHUNKS(ddlRevokePriv), 10016, 0, true, 0},
    {1059, "CRVIEW",
     [](envblock* e, const apiStmt& s) -> int64_t { return ddlCreateView(e, s.chunks, s.text, s.headings); }, 10013,
     T | H, true, C},
    {1072, "PCOMMIT", commitStmt, 10020, 0, false, R | N | B},
    {1073, "PROLLBACK", rollbackStmt, 10021, 0, false, R | N | B},
    {1081, "CREATE SNAPSHOT",
     [](envblock* e, const apiStmt& s) -> int64_t { return ddlCreateSnapshot(e, s.chunks, s.text, s.headings); },
     10076, T | H, true, C},
    {1083, "DROP SNAPSHOT", API_CHUNKS(ddlDropSnapshot), 10077, 0, false, 0},
    {1090, "CRSYNONYM", API_ROUTINE("ddlCrtSynonym"), 10029, 0, true, 0},
    {1091, "DROPDB", API_ROUTINE("ddlDropLocation"), 10025, 0, true, 0},
    {1092, "DROPSYN", API_ROUTINE("ddlDropSynonym"), 10030, 0, true, 0},
    {1100, "DROPVIEW", API_CHUNKS(ddlDropView), 10014, 0, false, 0},
    {1103, "SETCOMMIT", setCommit, 10028, 0, false, R | N},
    {1137, "CREATE MATERIALIZED JOIN",
     [](envblock* e, const apiStmt& s) -> int64_t { return ddlCreateMatjoin(e, s.chunks, s.tree); }, 10086, P, true, 0},
    {1138, "DROP MATERIALIZED JOIN", API_CHUNKS(ddlDropMatjoin), 10087, 0, false, 0},
    {1139, "REFRESH MATERIALIZED JOIN", API_CHUNKS(ddlRefreshMatjoin), 10088, 0, true, 0},
    {2010, "CREATETABLE", API_TEXT(ddlCreateTable), 10006, T, true, 0},
    {2012, "DROPTABLE", API_TEXT(ddlDropTable), 10010, T, false, 0},
    {2014, "QUERY", runQuery, 0, T, false, Q | R | N | B | C},
    {2015, "PINSERT", runQuery, 10007, T, false, N | B},
    {2016, "PUPDATE", runQuery, 10002, T, false, N | B},
    {2017, "PDELETE", runQuery, 10001, T, false, N | B},
    {2018, "REFRESH SNAPSHOT", API_CHUNKS(ddlRefreshSnapshot), 10078, 0, true, 0},
    {2019, "REFRESH DIMENSION", API_CHUNKS(ddlRefreshDimension), 10005, 0, false, 0},
    {2021, "CREATE PARTITION", API_TEXT(ddlCreatePartition), 10089, T, true, 0},
    {2022, "CRNEWTAB",
     [](envblock* e, const apiStmt& s) -> int64_t { return ddlCreSelect(e, s.chunks, s.tree, s.text); }, 10009,
     T | H | P, true, C},
    {2023, "CREATE REMOTE TABLE", API_CHUNKS(ddlCreateRemote), 10006, 0, true, 0},
    {2024, "CREATE CONNECTION", API_CHUNKS(ddlCreateConnect), 10079, 0, true, 0},
    {2025, "DROP CONNECTION", API_CHUNKS(ddlDropConnect), 10080, 0, true, 0},
    {2026, "PALTER", API_TEXT(ddlAlterTable), 10005, T, true, 0},
    {2031, "CREATE DIMENSION", API_TEXT(ddlCreateDimension), 10006, T, true, 0},
    {2032, "DROP DIMENSION", API_CHUNKS(ddlDropDimension), 10010, 0, false, 0},
    {2033, "PINSERTSEL", runQuery, 10008, T, false, N | B},
    {2034, "CREATE DIMENSION AS SELECT", API_TEXT(ddlCreSelectDimn), 10009, T, false, 0},
    {2047, "CRLIKETAB", API_TEXT(ddlCreateTable), 10006, T, true, 0},
    {2060, "WDB_CREATE_ALIAS", API_ROUTINE("ddlCrtAlias"), 10053, 0, true, 0},
    {2064, "WDB_DROP_ALIAS", API_ROUTINE("ddlDropAlias"), 10050, 0, true, 0},
    {2077, "RENUMBER", [](envblock* e, const apiStmt&) -> int64_t { xRenumber(e); return 1; }, 10085, 0, false, 0},
    {2078, "REMOTE COMMAND", API_CHUNKS(rmtExecCommand), 0, 0, false, 0},
    {2079, "DOMAIN QUERY", runQuery, 0, T, false, Q | R | N},
    {2080, "PCREATETRIGGER", API_TEXT(ddlCreateTrigger), 10056, T, true, 0},
    {2081, "PALTERTRIGGER", nothing, 10057, 0, false, 0},
    {2082, "PDROPTRIGGER", nothing, 10058, 0, false, 0},
    {2090, "ALTERSESSION", API_CHUNKS(xsession_cmd), 10059, 0, false, R | N},
    {2091, "PPROCEDUREDECL", API_TEXT(ddlCreateRoutine), 10062, T, true, 0},
    {2092, "PFUNCTIONDECL", API_TEXT(ddlCreateRoutine), 10062, T, true, 0},
    {2097, "PCALL", API_CHUNKS(cmdCallRoutine), 10064, 0, false, R},
    {2099, "PCOMPILE", API_CHUNKS(cmdCompileFile), 10063, 0, true, 0},
    {2112, "PDROPROUTINE", API_CHUNKS(ddlDropRoutine), 10065, 0, true, 0},
    {2150, "PCREATESCHEMA", API_TEXT(ddlCreateSchema), 10066, T, true, 0},
    {2161, "P_RECOMPILE_ROUTINE", API_CHUNKS(cmdRecompileRoutine), 10067, 0, true, 0},
    {2213, "PCREATEAUTH", API_CHUNKS(ddlCreateAuth), 10060, 0, true, 0},
    {2214, "PCREATEDOMAIN", API_TEXT(ddlCreateDomain), 10061, T, true, 0},
    {2229, "DROPSCHEMA", API_CHUNKS(ddlDropSchema), 10072, 0, false, 0},
    {2230, "DROPDOMAIN", API_CHUNKS(ddlDropDomain), 10070, 0, false, 0},
    {2231, "DROPAUTHORIZATION", API_CHUNKS(ddlDropAuth), 10073, 0, true, 0},
    {2239, "PCREATEBLOBFILE", nothing, 10068, 0, false, 0},
    {2241, "PDROPBLOBFILE", nothing, 10069, 0, false, 0},
    {2243, "ALTER DIVISION", [](envblock* e, const apiStmt&) -> int64_t { ddlAlterDivision(e); return 1; }, 10074,
     0, false, R},
    {2251, "PALTERAUTH", API_CHUNKS(ddlAlterAuth), 10071, 0, true, 0},
    {2253, "RENAME TABLE", API_CHUNKS(ddlRenameTable), 10012, 0, true, 0},
    {2254, "RENAME DOMAIN", API_CHUNKS(ddlRenameDomain), 10075, 0, true, 0},
    {2256, "ALTER DOMAIN", API_CHUNKS(ddlAlterDomain), 10081, 0, true, 0},
    {2257, "START BGGC", [](envblock* e, const apiStmt&) -> int64_t { xStartBggc(e); return 1; }, 10082, 0, false, 0},
    {2258, "STOP BGGC", [](envblock* e, const apiStmt&) -> int64_t { xStopBggc(e, 1); return 1; }, 10083, 0, false, 0},
    {2259, "SYNC GC",
     [](envblock* e, const apiStmt&) -> int64_t { xSyncGC(e, std::atomic_ref<int64_t>(x_lgcLevel).load(std::memory_order_relaxed), nullptr); return 1; }, 10084, 0, false, 0},
    {2502, "PSHUTDOWN", API_VOID(dclShutdown), 10040, 0, false, R | B},
    {2504, "PCONNECT_DATABASE", API_VOID(ddlSetDatabase), 10024, 0, false, 0},
    {2508, "PSET_SCHEMA", API_CHUNKS(dclSetSchema), 10042, 0, false, R | N},
    {2509, "START_TRANSACTION", API_VOID(dclSetIsolation), 10027, 0, false, R | N | B},
};
// Also the length of testHandlers and the "not found" answer of rowIndex, which is why callers
// compare with it before they index.
constexpr size_t kRows = sizeof kStatements / sizeof kStatements[0];

#undef API_CHUNKS
#undef API_TEXT
#undef API_VOID
#undef API_ROUTINE

// rowIndex searches by halves and would miss kinds in an unsorted table. The comparison is strict,
// so a kind listed twice stops the build as well.
constexpr bool rowsInOrder() {
  for (size_t i = 1; i < kRows; i++)
    if (kStatements[i - 1].kind >= kStatements[i].kind) return false;
  return true;
}
static_assert(rowsInOrder(), "kinds ascending, each once");

// Runs parallel to kStatements by index. A null entry, the state at start, means the row's own
// handler; the release stores pair with the acquire load in runRow.
std::atomic<apiStmtHandler> testHandlers[kRows];

// Finds the first row whose kind is not below the one sought, then checks for equality. Kind 1000
// ends at index 4, the row of 1059, and so yields kRows. A kind above 2509 ends with lo at kRows,
// and the bound is tested first so that nothing is read past the table.
size_t rowIndex(int64_t kind) {
  size_t lo = 0, hi = kRows;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kStatements[mid].kind < kind) lo = mid + 1;
    else hi = mid;
  }
  return lo < kRows && kStatements[lo].kind == kind ? lo : kRows;
}

// The trace of an exception turned into a code, the text masked.
void traceFailure(envblock* env, const excHead* rec, const char* cmdstr) {
  // Tested first, so that an untraced failure does not pay for masking the text.
  if (!infoTrace()) return;
  const std::string text = prsMaskSecrets(cmdstr ? cmdstr : "");
  switch (rec->eType) {
    case excMEMORY:
      XTraceStmtPrintf(env, "MEMORY ERROR during '%s': %s\n", text.c_str(), rec->acMessage);
      // The word struct is needed: the enumerator excMEMORY hides the type of the same name. The
      // cast relies on eType having told which record stands behind the common head; excSQL below
      // is read the same way.
      hpDump(env, static_cast<HEAP>(reinterpret_cast<const struct excMEMORY*>(rec)->Object));
      break;
    case excSQL: {
      XTraceStmtPrintf(env, "SQL ERROR during '%s': %s", text.c_str(), rec->acMessage);
      // The record can carry a statement text of its own beside the one given to ProcCmd. It may
      // be null, and it is masked like the other before it reaches the trace.
      const char* own = reinterpret_cast<const struct excSQL*>(rec)->cmdstr;
      if (own)
        XTraceStmtPrintf(env, "('%s')\n", prsMaskSecrets(own).c_str());
      else
        XTracePrintf(env, "\n");
      break;
    }
    case excDATA:
      XTraceStmtPrintf(env, "DATA ERROR during '%s': %s\n", text.c_str(), rec->acMessage);
      break;
    case excERROR:
      // Traced without the statement text, unlike the memory, SQL, data and runtime errors.
      XTracePrintf(env, "User error: %s\n", rec->acMessage);
      break;
    case excCATALOG:
      apiTraceCatalog(env, rec);
      break;
    case excRUNERR:
      XTraceStmtPrintf(env, "RUNTIME ERROR during '%s': %s\n", text.c_str(), rec->acMessage);
      break;
    default:
      break;
  }
}

// Runs the row's handler (or a test's), inside a statement unit for the
// kinds that change the catalog: undone when the handler fails, kept when
// it succeeds; a handler that ended the transaction itself ended the unit.
int64_t runRow(envblock* env, const apiStmtRow& row, const apiStmt& s) {
  // The index comes from the row's address, so row must be an element of kStatements itself; a
  // copy of a row would give a meaningless index.
  apiStmtHandler h = testHandlers[static_cast<size_t>(&row - kStatements)].load(std::memory_order_acquire);
  if (!h) h = row.handler;
  // A statement run while a unit is open gets none of its own. Its changes belong to the outer
  // unit, which alone decides whether they are kept or undone.
  const bool unit = row.unit && !env->bInStmtBlock;
  if (unit) {
    // Called before the flag is set and outside the excTry, so if it raises, bInStmtBlock stays
    // clear and no end of a unit is attempted.
    al_rel_begin_statement(env);
    env->bInStmtBlock = 1;
  }
  int64_t result = 0;
  // Records that the handler returned, not what it returned: only a raised error leaves it false.
  bool ok = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        memBeginReadingChunks(env, s.chunks);
        result = h(env, s);
        ok = true;
      },
      excNoHandler,
      [&](excStatus_t& f) {
        // This part runs on success and on failure. A row without a unit, or one nested in an
        // outer unit, must leave bInStmtBlock alone, since the flag is then not its own.
        if (!unit) return;
        env->bInStmtBlock = 0;
        // With trncor at 0 the transaction is over and the unit went with it, so there is nothing
        // left to keep or undo.
        if (env->xactive && env->xactive->trncor == 0) return;
        if (ok) {
          al_rel_end_statement(env, REL_END_STATEMENT_KEEP, row.kind);
          return;
        }
        excStatus_t quiet;  // the handler's error stays the one raised
        // An error raised by the undo is dropped here by clearing peType, which marks it as
        // handled. Otherwise it would replace the handler's error, which is still on its way out.
        excTry(
            env->exceptions, quiet, [&] { al_rel_end_statement(env, REL_END_STATEMENT_UNDO, row.kind); },
            [](excStatus_t& q) { q.peType = nullptr; }, excNoFinally);
        (void)f;
      });
  // PCOMMIT with result 1 gives 10020, with a negative result that result. A PINSERT gives 10007
  // in place of the descriptor number, while a QUERY, whose code is 0, hands its descriptor to the
  // caller.
  return row.code && result >= 0 ? row.code : result;  // a failure the handler answered (COMMIT) stays
}

}  // namespace

// Null for a kind without a row, including 0 and negative parser codes. The pointer is into the
// static table, so it stays valid and runRow can take its index.
const apiStmtRow* apiStmtRowOf(int64_t kind) {
  const size_t i = rowIndex(kind);
  return i < kRows ? &kStatements[i] : nullptr;
}

// A kind without a row is ignored. Setting null brings back the row's own handler.
void apiSetStmtHandler(int64_t kind, apiStmtHandler h) {
  const size_t i = rowIndex(kind);
  if (i < kRows) testHandlers[i].store(h, std::memory_order_release);
}

void apiResetStmtHandlers() {
  for (auto& h : testHandlers) h.store(nullptr, std::memory_order_release);
}

// Parses the text, checks the kind against the session's state, then runs its row through runRow.
// Errors become a return code in the second lambda, and the third frees what parsing made in
// either case. A result of 0 or more is a completion code or a query's descriptor; failures come
// back as the code XResExceptionCode gives, or -213.
int64_t ProcCmd(envblock* env, const char* cmdstr) {
  userctrl* u = env->xactive;
  CHUNK chunks = nullptr;
  parsecb pcb{};
  semTreeInfo tree{};
  int64_t kind = 0;
  int64_t rc = 0;
  try {
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] {
          kind = ParseSQL(env, cmdstr, &chunks, &pcb);
          // The parser's negative answer is itself the error code raised.
          if (kind < 0) excRaiseState(env, SQLSTATE_SYNTAX_OR_ACCESS, kind, "syntax error");
          const apiStmtRow* row = apiStmtRowOf(kind);
          // An unknown kind has no properties, so a read-only transaction refuses it with -164
          // before the -64 below is reached.
          const uint8_t props = row ? row->props : 0;
          if (u && (u->lIsoLevel == kIsoReadOnly || u->lIsoLevel == kIsoReadOnlyStatement)) {
            if (!(props & API_READ_ONLY)) excRaiseState(env, SQLSTATE_READ_ONLY_TRANSACTION, -164, "Read Only");
            // The order of the tests matters: al_rel_begin_sql_statement has an effect, and it may
            // be called only at level 1004, for a query, with a transaction open.
            if (u->lIsoLevel == kIsoReadOnlyStatement && (props & API_QUERY) && u->trncor != 0 &&
                al_rel_begin_sql_statement(env) == kNewStatementFlushes)
              utlCacheFlush(env);
          }
          // While the server loads, three things still pass: the loader's own session, ALTER
          // SESSION, and a request with one of the flag bits.
          if (utlServerIsLoading(env) && !(u && u->sLoadFlag == kLoaderSession) && kind != kAlterSession &&
              !(env->lFlagsMask & kRequestAllowedWhileLoading))
            excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -169, "Application not supported while loading");
          // Must stay ahead of the lines below, which read row without a test.
          if (!row) excRaiseState(env, SQLSTATE_NOT_IMPLEMENTED, -64, "Function not implemented");
          tree.Mob = pcb.Mob;
          pcb.Mob = nullptr;  // the tree owns it from here
          tree.ePtrType = semBasedPtr;
          tree.pcBase = pcb.pcCommonSpace;
          // For other rows psnProjNames stays null, so a row that passes headings (H) needs C as
          // well, or its handler gets none.
          if (props & API_COMPACT_NAMES) tree.psnProjNames = apiCompactHeadings(env, pcb.Headings);
          apiStmt s{kind, chunks, nullptr, nullptr, nullptr};
          if (row->pass & API_PASS_TEXT) s.text = pcb.cmdstr;
          if (row->pass & API_PASS_HEADINGS) s.headings = tree.psnProjNames;
          if (row->pass & API_PASS_TREE) s.tree = &tree;
          // xnewengine_query takes the headings from the tree and frees its Mob early. The row's
          // handler is compared, not a test's, so a test handler put in for a query kind gets the
          // tree too.
          if (row->handler == runQuery) s.tree = &tree;
          // Made only after the checks, so a refused statement is not counted. It ends with this
          // lambda, also when runRow raises.
          const CatalogStatement catalog(u, *row);
          rc = runRow(env, *row, s);
        },
        [&](excStatus_t& s) {
          traceFailure(env, s.peType, cmdstr);
          rc = XResExceptionCode(env, s.peType);
          // Marks the exception as handled, so that it ends here and rc carries the failure. The
          // record is read by the two lines above, so this comes last.
          s.peType = nullptr;
        },
        [&](excStatus_t&) {
          // Ownership moves from pcb to tree in one step, so a Mob is freed once wherever the
          // statement stopped. xnewengine_query may have freed it already and then leaves null
          // here.
          if (tree.Mob) mobFree(env, tree.Mob, false);
          if (pcb.Mob) mobFree(env, pcb.Mob, false);
          if (pcb.Headings) mobFree(env, pcb.Headings, false);
          if (chunks) memDestroyChunkSource(env, chunks);
        });
  } catch (const excUnwind&) {
    // An unwind on its way to an outer handler must pass; any other C++ exception stops here as
    // -213.
    throw;
  } catch (...) {
    rc = -213;
  }
  const apiStmtRow* row = apiStmtRowOf(kind);
  // Temporary memory and the transaction state are reset only when no descriptor is open, since an
  // open query still fetches from them. Here row is null after a syntax error, which therefore
  // resets too.
  if (qepQdOpenQueries(env) == 0 && !(row && (row->props & API_KEEPS_BUSY))) {
    TempPoolReset(env);
    al_rel_tran_quiet_init(env);
  }
  return rc;
}

// Analyses the statement, plans it and runs the plan. Returns the descriptor, or the partition
// handler's result when the target is partitioned.
int64_t xnewengine_query(envblock* env, CHUNK chunks, int64_t kind, semTreeInfo* tree, const char* text) {
  const int64_t savedSysman = env->sysman;
  MOB sem = nullptr;
  int64_t qd = -1;
  char* root = nullptr;
  int64_t partitioned = -1;  // the handler's result for a partitioned target
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        root = semQuery(env, chunks, tree ? tree->psnProjNames : nullptr, kSemRewrite, &sem, nullptr);
        // Analysis is done with the parse tree by now, so its memory goes before planning starts.
        // The null keeps ProcCmd from freeing it again.
        if (tree && tree->Mob) {
          mobFree(env, tree->Mob, false);
          tree->Mob = nullptr;
        }
        auto* q = reinterpret_cast<XLONG*>(root);
        if (const int64_t partition = q[semQUERY_partitionTableId]; partition != 0) {
          const int64_t tag = q[semQUERY_tag];
          // Must come before the general INSERT_SELECT branch below, which would otherwise take
          // the remote target as well.
          if (tag == semTAG_INSERT_SELECT && partition == semREMOTE_PARTITION) {
            partitioned = XApiLinkedInsSel(env, root, sem);
          } else if (tag == semTAG_DELETE) {
            partitioned = XApiPartitionDelete(env, root, partition);
          } else if (tag == semTAG_UPDATE) {
            partitioned = XApiPartitionUpdate(env, root, partition);
          } else if (tag == semTAG_INSERT_SELECT) {
            partitioned = XApiPartitionInsSel(env, root, partition);
          } else {
            excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -64, "The query is partitioned but is not a local insert.");
          }
          // Leaves only the lambda: qd is still -1, so the function returns partitioned after the
          // cleanup.
          return;
        }
        env->sysman = 1;
        qd = optBuildAndMapQep(env, root);
        if (q[semQUERY_nDimensions] > 0) {
          if (kind == semTAG_INSERT_SELECT && ddlQueryHasPartition(env, root))
            excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -64, "The query is partitioned but is not a local insert.");
          // A failed prepare releases the descriptor itself.
          const int64_t mapped = qd;
          // While qd is -1 the failure branch below frees nothing, which avoids a second release;
          // it gets its value back once the prepare has succeeded.
          qd = -1;
          XApiDimensionPrep(env, text, root, mapped);
          qd = mapped;
        }
        env->error = 0;
      },
      [&](excStatus_t&) {
        // Frees a plan that was mapped before a later step failed. peType is not cleared, so the
        // error goes on to the caller.
        if (qd >= 0) qepQdFreeQep(env, qd, 1);
        qd = -1;
      },
      [&](excStatus_t&) {
        // sysman is 1 only for planning; the saved value returns before the plan runs, on success
        // and failure alike.
        env->sysman = savedSysman;
        if (sem) mobFree(env, sem, false);
      });
  if (qd < 0) return partitioned;

  qepSo* so = qepQdGet(qd);
  // In plan-only mode a plan with this root is not executed. Its thread state is zeroed and set by
  // hand and the descriptor marked open, so the caller gets an open descriptor as after a run.
  if (bExplainPlanOnly && so->pstRoot && so->pstRoot->sOpcode == QEP_OP_N2QL && so->pstRoot->op.pstN2qlso) {
    const qepN2QLso* n = so->pstRoot->op.pstN2qlso;
    auto* rs = reinterpret_cast<qepN2QLto*>(so->pcThrmem + n->lThread);
    memset(static_cast<void*>(rs), 0, sizeof *rs);
    rs->lRecNum = 1;
    rs->lNumRecs = 0;
    so->sOp = QEP_OPEN;
    env->rows = 0;
    return qd;
  }
  bool ok = false;
  excStatus_t run;
  excTry(
      env->exceptions, run,
      [&] {
        if (so->pDimArgs)
          XApiDimensionExec(env, qd, nullptr);
        else
          qepQdExecQep(env, qd);
        ok = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // A failed run or a finished change has nothing to fetch, so its descriptor goes now; a
        // query's stays open for the caller. After a change the number returned below no longer
        // names a live descriptor, and runRow replaces it with the completion code.
        if (!ok || changeRoot(so)) qepQdFreeQep(env, qd, 1);
      });
  return qd;
}

void apiFillDdServices(ddServices* services) {
  // Through this pointer code that holds the services can run a statement inside another, the case
  // for which runRow tests bInStmtBlock and lCatStmts counts.
  services->ProcCmd = ProcCmd;
  // Passed by address, so a later change of the setting is seen through the services.
  services->bExplainPlanOnly = &bExplainPlanOnly;
  services->utlHostConvertInto = utlHostConvertInto;
  services->apiCompileQep = apiCompileQep;
  services->new_internal_WdbPrepareVar = new_internal_WdbPrepareVar;
  services->new_internal_xdescrib = new_internal_xdescrib;
  services->new_internal_xexecvar = new_internal_xexecvar;
  services->new_internal_xnext = new_internal_xnext;
  services->xSyncGC = xSyncGC;
  services->XApiDimLoadbegin = XApiDimLoadbegin;
  services->XApiDimLoaddata = XApiDimLoaddata;
  services->XApiDimLoadindex = XApiDimLoadindex;
  services->XApiDimensionCommand = XApiDimensionCommand;
  services->XApiPartitionCreate = XApiPartitionCreate;
  services->XApiPartitionCreSel = XApiPartitionCreSel;
  services->XApiPartitionDrop = XApiPartitionDrop;
}
