// Prepare, describe and execute of query descriptors (commands 1, 24, 25,
// 27, 30, 52, 53, 54), and the compilation of statements outside the
// session's descriptors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "common/protocol/engrequest.h"

namespace {

// Turns SQL text into query descriptors, describes their inputs, columns and tables, and runs
// them. Text passes through the parser, then semQuery, then the optimizer, which either maps the
// plan to a descriptor number or stores it under an id. Describe and execute find the plan again
// by that number, so a prepare has to come first. Parse memory and the raised sysman right belong
// to excTry frames, whose last block gives them back on success and on a raise alike. The command
// handlers at the end adapt requests to these functions; where they check an argument, they answer
// -16 when it is missing.
constexpr int64_t kSemRewriteWithHostVars = 3;
constexpr int64_t kIsoReadOnly = 1003;
constexpr int64_t kIsoReadOnlyStatement = 1004;
constexpr int64_t kLoaderSession = 90;
constexpr int64_t kNewStatementFlushes = 10501;
// What a described column's data pointer holds when the column has an output.
const uintptr_t kColumnDataMarker = 0xFFFF;

bool oneOf(int64_t v, std::initializer_list<int64_t> set) {
  for (int64_t s : set)
    if (v == s) return true;
  return false;
}
// Statement kinds as ParseSQL returns them; prepare refuses a kind that is in neither list with
// -169.
bool queryKind(int64_t kind) { return oneOf(kind, {2014, 303, 333, 2079}); }
bool changeKind(int64_t kind) { return oneOf(kind, {2015, 2033, 2017, 2016}); }

bool changeRoot(const qepSo* so) { return so->pstRoot && so->pstRoot->sOpcode > QEP_LAST_QUERY_OPCODE + 1; }

// Parse memory of one statement, freed on every path.
struct ParseState {
  CHUNK chunks = nullptr;
  parsecb pcb{};
  MOB sem = nullptr;
  // Tests each handle, so it also works after a parse that stopped halfway; the reset makes a
  // second call free nothing.
  void release(envblock* env) {
    if (sem) mobFree(env, sem, false);
    if (pcb.Headings) mobFree(env, pcb.Headings, false);
    if (pcb.Mob) mobFree(env, pcb.Mob, false);
    if (chunks) memDestroyChunkSource(env, chunks);
    *this = ParseState{};
  }
};

// With a caller's buffer the name is copied and cut to fit: a capacity of 8 turns CUSTOMER into
// CUSTOME. Without one the entry points at the name itself and is good only while that string
// lives.
void copyName(sqlvar* v, const char* name) {
  if (v->sqlname && v->sqlnamecap > 0)
    snprintf(v->sqlname, static_cast<size_t>(v->sqlnamecap), "%s", name ? name : "");
  else
    v->sqlname = const_cast<char*>(name);
}

}  // namespace

int64_t new_internal_WdbPrepareVar(envblock* env, const char* text, sqlda* pstSqlda) {
  userctrl* u = env->xactive;
  // While a load runs, only the session whose load flag is 90 may prepare. The test stands before
  // the frame, when there is nothing to release yet.
  if (utlServerIsLoading(env) && !(u && u->sLoadFlag == kLoaderSession))
    excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -169, "Application not supported while loading");
  ParseState ps;
  const int64_t savedSysman = env->sysman;
  int64_t qd = -1;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        const int64_t kind = ParseSQL(env, text, &ps.chunks, &ps.pcb);
        env->shUseNewEngine = 0;
        // A parse can fail through env->error or through a negative kind. The sign is forced
        // negative here, so an env->error of 201 is raised as -201.
        if (env->error) excRaiseError(env, env->error > 0 ? -env->error : env->error, "prepare: syntax error");
        if (kind < 0) excRaiseError(env, kind, "prepare: syntax error");
        const bool query = queryKind(kind);
        if (!query && !changeKind(kind))
          excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -169, "Prepare not supported for this statement type");
        // Both read-only levels refuse changes. The cache flush for level 1004 has to come before
        // semQuery, so that analysis and plan work on the flushed cache.
        if (u && (u->lIsoLevel == kIsoReadOnly || u->lIsoLevel == kIsoReadOnlyStatement)) {
          if (!query) excRaiseState(env, SQLSTATE_READ_ONLY_TRANSACTION, -164, "Read Only");
          if (u->lIsoLevel == kIsoReadOnlyStatement && u->trncor != 0 &&
              al_rel_begin_sql_statement(env) == kNewStatementFlushes)
            utlCacheFlush(env);
        }
        char* headings = apiCompactHeadings(env, ps.pcb.Headings);
        char* root = semQuery(env, ps.chunks, headings, kSemRewriteWithHostVars, &ps.sem, pstSqlda);
        // The right is raised for the optimizer only; semQuery above ran with the caller's own.
        // The last block restores it again for the case that the optimizer raises.
        env->sysman = 1;
        qd = optBuildAndMapQep(env, root);
        env->sysman = savedSysman;
        // XResFillDiag reports this number in the reply to a prepare command.
        env->nofhostvars = qepQdGet(qd)->pstHdr->sNins;
        if (pstSqlda) new_internal_xdescparams(env, qd, pstSqlda);
      },
      excNoHandler,
      [&](excStatus_t&) {
        env->sysman = savedSysman;
        ps.release(env);
      });
  return qd;
}

int64_t new_internal_xdescparams(envblock* env, int64_t qd, sqlda* pstSqlda) {
  const qepHdr* h = qepQdGet(qd)->pstHdr;
  env->nofhostvars = h->sNins;
  if (!pstSqlda) return 0;
  pstSqlda->sqld = static_cast<int16_t>(h->sNins);
  // sqld gets the full count while only the entries that exist are filled: 5 inputs with sqln 3
  // give sqld 5 and three filled entries, which tells the caller how many it needs.
  const int64_t n = h->sNins < pstSqlda->sqln ? h->sNins : pstSqlda->sqln;
  for (int64_t i = 0; i < n; i++) {
    sqlvar* v = sqlda_var(pstSqlda, static_cast<int>(i));
    const auto type = static_cast<WdbDataType>(h->plstIns[i].lDatatype);
    int64_t length = 8;
    // An input still without a type is described as type 2 with length 8.
    const int64_t code = type == undeterminedT ? 2 : utlEngToUserType(env, type, &length);
    v->sqltype = static_cast<int16_t>(code);
    v->sqllen = static_cast<int32_t>(length);
    v->sqldata = nullptr;
    if (v->sqlname && v->sqlnamecap > 0) v->sqlname[0] = 0;
  }
  return 0;
}

int64_t new_internal_xdescrib(envblock* /*env*/, int64_t qd, sqlda* pstSqlda) {
  const qepSo* so = qepQdGet(qd);
  // A plan that changes data has no result columns, so it is described with a count of 0.
  const int64_t cols = changeRoot(so) ? 0 : so->nProjCount;
  pstSqlda->sqld = static_cast<int16_t>(cols);
  const int64_t n = cols < pstSqlda->sqln ? cols : pstSqlda->sqln;
  for (int64_t i = 0; i < n; i++) {
    const namelist& c = so->astSelListNames[i];
    sqlvar* v = sqlda_var(pstSqlda, static_cast<int>(i));
    v->sqltype = static_cast<int16_t>(c.type);
    v->sqllen = static_cast<int32_t>(c.length);
    v->sqlflags = static_cast<int16_t>(c.flags);
    // Only the part after the last dot is kept, so S.T.COL becomes COL. A null name passes through
    // to copyName.
    const char* dot = c.name ? strrchr(c.name, '.') : nullptr;
    copyName(v, dot ? dot + 1 : c.name);
    // The marker is a flag, not an address: it must not be dereferenced, and a fetch needs a real
    // buffer here.
    v->sqldata = c.fldnum >= 0 ? reinterpret_cast<char*>(kColumnDataMarker) : nullptr;
  }
  return cols;
}

// Hands out the descriptor's own array, not a copy. It is set even for a changing plan, so go by
// the returned count.
int64_t new_internal_xfldname(envblock* /*env*/, int64_t qd, namelist** names) {
  const qepSo* so = qepQdGet(qd);
  *names = so->astSelListNames;
  return changeRoot(so) ? 0 : so->nProjCount;
}

int64_t new_internal_xqname(envblock* env, int64_t qd, char*** names) {
  const qepSo* so = qepQdGet(qd);
  const int64_t n = so->nTables;
  *names = nullptr;
  if (n <= 0) return 0;
  auto* list = static_cast<char**>(hpAlloc(env, x_SessHeap, n * static_cast<int64_t>(sizeof(char*))));
  for (int64_t i = 0; i < n; i++) {
    list[i] = nullptr;
    // Each table takes two elements of astTableIds, so the one at index 3 starts at element 6.
    ddTable* t = ddLookupTableById(env, so->astTableIds + 2 * i);
    // A table that is not found leaves a null entry, which keeps the later names at their
    // positions.
    if (!t) continue;
    // The 2 covers the dot and the terminator: APP and ORDERS need 3 + 6 + 2 = 11 bytes.
    const size_t len = strlen(t->pszSchema) + strlen(t->pszName) + 2;
    list[i] = static_cast<char*>(hpAlloc(env, x_SessHeap, static_cast<int64_t>(len)));
    snprintf(list[i], len, "%s.%s", t->pszSchema, t->pszName);
    caUnpin(env, t, false);
  }
  *names = list;
  return n;
}

int64_t new_internal_xexecvar(envblock* env, int64_t qd, sqlda* pstSqlda, int64_t network) {
  qepSo* so = qepQdGet(qd);
  const qepHdr* h = so->pstHdr;
  // Extra parameters are accepted, too few are refused, and a plan without inputs runs with a null
  // sqlda.
  if (h->sNins > 0 && (!pstSqlda || pstSqlda->sqld < h->sNins)) {
    diagAddCond(env, SQLSTATE_OPERATION_FAILED, diagObjectTypes::Message, -1, nullptr, nullptr, -1,
                "Execution failed - Not enough input parameters");
    excRaiseError(env, -267, "not enough input parameters");
  }
  for (int64_t i = 0; i < h->sNins; i++) {
    // Each value is converted straight into the plan's thread memory at the input's offset, so all
    // of them must be in place before execution starts.
    const qepInt& in = h->plstIns[i];
    if (utlConvertHost(env, sqlda_var(pstSqlda, static_cast<int>(i)), so->pcThrmem + in.lOffset,
                       static_cast<WdbDataType>(in.lDatatype), network) < 0)
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, "type mismatch");
  }
  if (env->pstThisThread) env->pstThisThread->bCancellable.store(1);
  if (so->pDimArgs)
    XApiDimensionExec(env, qd, pstSqlda);
  else
    qepQdExecQep(env, qd);
  // Changes answer with a code of their own, 10008 being an insert with a subplan; a query answers
  // with its descriptor number, ready for fetching.
  switch (so->pstRoot->sOpcode) {
    case QEP_OP_DEL: return 10001;
    case QEP_OP_UPD: return 10002;
    case QEP_OP_INSERT: return so->pstRoot->op.pstNinsso && so->pstRoot->op.pstNinsso->pstSub ? 10008 : 10007;
    default: return qd;
  }
}

void apiParseAndSem(envblock* env, const char* sql, sqlda* pstSqlda, MOB* out) {
  ParseState ps;
  *out = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        char* text = apiParseBegin(env, sql, &ps.chunks, &ps.pcb);
        const int64_t kind = xparser(env, text, &ps.pcb);
        if (kind < 0) excRaiseError(env, kind, "syntax error");
        char* headings = (kind == 2014 || kind == 2022) ? apiCompactHeadings(env, ps.pcb.Headings) : nullptr;
        semQuery(env, ps.chunks, headings, kSemRewriteWithHostVars, &ps.sem, pstSqlda);
        *out = ps.sem;
        // The tree now belongs to the caller; clearing the handle keeps release from freeing it.
        ps.sem = nullptr;
      },
      excNoHandler, [&](excStatus_t&) { ps.release(env); });
}

namespace {

// Analyses sql with system rights and hands its semantic root to use; the
// rights and the tree are given back on every way out.
template <class F>
void underSystemAnalysis(envblock* env, const char* sql, F use) {
  const int64_t savedSysman = env->sysman;
  MOB sem = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        env->sysman = 1;
        apiParseAndSem(env, sql, nullptr, &sem);
        // The root points into the tree, which is freed below, so use must not keep it.
        use(static_cast<char*>(mobPtr(env, sem, 0)));
      },
      excNoHandler,
      [&](excStatus_t&) {
        env->sysman = savedSysman;
        if (sem) mobFree(env, sem, false);
      });
}

}  // namespace

int64_t apiCompileQep(envblock* env, const char* sql) {
  int64_t id = 0;
  underSystemAnalysis(env, sql, [&](char* root) {
    // Storing comes first because the text is filed under the id it returns.
    id = optBuildAndStoreQep(env, root);
    // The text is what the plan is compiled again from once DDL marks it:
    // an analysed tree names attribute and symbol positions the DDL may
    // have moved.
    depWriteFile(env, sql, static_cast<int64_t>(strlen(sql)) + 1, id);
  });
  return id;
}

// pcSem is SQL text here: it is parsed and analysed anew before the plan is rebuilt under qepId.
int64_t apiRecompileQep(envblock* env, int64_t qepId, char* pcSem, int64_t* plQepBlobHandle) {
  int64_t size = 0;
  underSystemAnalysis(env, pcSem, [&](char* root) { size = optRecompileQep(env, qepId, root, plQepBlobHandle); });
  return size;
}

// ---- Command handlers ----------------------------------------------------------------

int64_t apiCmdQend(envblock* env, int64_t, int64_t qd, QueryValues*) {
  qepQdFreeQep(env, qd, 1);
  return 0;
}

int64_t apiCmdExecvar(envblock* env, int64_t, int64_t qd, QueryValues* q) {
  if (!qepQdGet(qd)) return -16;
  return new_internal_xexecvar(env, qd, q->pstSqlda, env->bFromClient);
}

int64_t apiCmdPrepare(envblock* env, int64_t cmd, int64_t, QueryValues* q) {
  if (!q->pcString1) return -16;
  return new_internal_WdbPrepareVar(env, q->pcString1, cmd == EngApiPrepvarCmd ? q->pstSqlda : nullptr);
}

int64_t apiCmdDescrib(envblock* env, int64_t, int64_t qd, QueryValues* q) {
  if (!q->pstSqlda || !qepQdGet(qd)) return -16;
  return new_internal_xdescrib(env, qd, q->pstSqlda);
}

int64_t apiCmdQname(envblock* env, int64_t, int64_t qd, QueryValues* q) {
  if (!qepQdGet(qd)) return -16;
  char** names = nullptr;
  const int64_t n = new_internal_xqname(env, qd, &names);
  q->pvData1 = names;
  // The size covers the pointer array only, not the strings it points to.
  q->iData1Size = static_cast<int32_t>(n * static_cast<int64_t>(sizeof(char*)));
  return n;
}

int64_t apiCmdDescvar(envblock* env, int64_t, int64_t qd, QueryValues* q) {
  if (!qepQdGet(qd)) return -16;
  return new_internal_xdescparams(env, qd, q->pstSqlda);
}

int64_t apiCmdSyntax(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pcString1) return -16;
  return CheckSyntax(env, q->pcString1);
}
