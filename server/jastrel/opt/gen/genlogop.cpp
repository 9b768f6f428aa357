// Filters and logical operators: a conjunctive predicate set as a pipeline
// of predicate nodes, AND and OR trees as logical-operator nodes, and the
// multi-operation scope a logical operator opens.
#include <memory>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kWord = 8;
constexpr int64_t kAnd = 81, kOr = 82;
constexpr int64_t kParallelSubq = 0x2;
constexpr int64_t kTracePlans = 0x100;

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

// A logical operator's multi-operation scope: opened only when none is open
// (or when forced), closed by the operator that opened it.
struct Scope {
  bool opened = false;
  optMultiInfo_t kept{};
};

Scope openScope(optPlanInfo_t* st, bool force) {
  Scope s;
  if (!force && st->stMultiInfo.QueryState != 0) return s;
  s.opened = true;
  s.kept = st->stMultiInfo;
  st->stMultiInfo = optMultiInfo_t{};
  st->stMultiInfo.QueryState = 2;
  return s;
}

// Writes the two multi-operation words and restores the scope it opened.
void closeScope(envblock* env, optPlanInfo_t* st, const Scope& s, int64_t* w) {
  if (!s.opened) {
    w[0] = w[1] = 0;
    return;
  }
  const int64_t state = st->stMultiInfo.QueryState;
  w[0] = EmitNmultiOp(env, st, optMULTI_MAPS, state);
  w[1] = EmitNmultiOp(env, st, optMULTI_AGGS, state);
  st->stMultiInfo = s.kept;
}

// One operand triple: the operand's map flag, node and selection word.
int64_t* operandTriple(envblock* env, optPlanInfo_t* st, optColMap* saved, int64_t node, int64_t sel, int64_t* w) {
  *w++ = CheckMapList(env, st, saved);
  *w++ = node;
  *w++ = sel;
  return w;
}

// One operand emitted into a new selection word on no input, its flag from
// the maps it left for later operators.
int64_t* operand(envblock* env, optPlanInfo_t* st, char* pcExpr, optPredInfo_t* pstPreds, int64_t* w) {
  optColMap* saved = st->pstMapList;
  st->pstMapList = nullptr;
  int64_t sel = 0;
  const int64_t node = TravPred(env, st, pcExpr, &sel, 0, pstPreds);
  return operandTriple(env, st, saved, node, sel, w);
}

// The instance's current selection, or the block's when the set names none.
int64_t currentSel(const optPlanInfo_t* st, const optPredInfo_t* pstPreds) {
  return pstPreds && pstPreds->sTin != -1 ? st->astTables[pstPreds->sTin].lCurSel : st->lQrySelOff;
}

char* predExpr(const optPlanInfo_t* st, const optPredInfo_t* p, int64_t i) {
  return pmGetPredicate(st->Predmgr, p->aPredIds[i])->pcExpr;
}

// One AND node over predicates [0, n) of the set, each into its own
// selection word; the result into resSel.
int64_t andOfPreds(envblock* env, optPlanInfo_t* st, optPredInfo_t* p, int64_t n, int64_t lSubOff, int64_t resSel,
                   const Scope& scope) {
  char* cur = nullptr;
  const int64_t off = EmitNlogopHdr(env, st, n, kAnd, &cur, lSubOff);
  auto* w = reinterpret_cast<int64_t*>(cur);
  for (int64_t i = 0; i < n; i++) w = operand(env, st, predExpr(st, p, i), p, w);
  *w++ = resSel;
  closeScope(env, st, scope, w);
  return off;
}

bool isSubqueryTest(const char* e) {
  const int64_t tag = word(e, 0);
  return tag == semTAG_NOT || tag == semTAG_OPT_PREDEXISTS;
}

bool isLogical(const char* e) {
  const int64_t tag = word(e, 0);
  return tag == semTAG_OR || tag == semTAG_AND;
}

// A logical operator's node being filled: its operands are links
// [first, first + n) of e, the next one is i.
struct LogFrame {
  char* e;
  int64_t n, first, i;
  int64_t* w;
  int64_t off;
  optColMap* saved;  // the map list while operand i is emitted
  Scope scope;
};

// Opens the logical operator at e: its scope and header.
[[gnu::noinline]] void beginLogical(envblock* env, optPlanInfo_t* st, std::vector<LogFrame>* open, char* e,
                                    int64_t sub) {
  const bool isAnd = word(e, 0) == semTAG_AND;
  LogFrame f{e, isAnd ? word(e, semPANDN_nItems) : 2, isAnd ? semPANDN_rpFirst : 1, 0, nullptr, 0, nullptr, {}};
  f.scope = openScope(st, false);
  char* cur = nullptr;
  f.off = EmitNlogopHdr(env, st, f.n, isAnd ? kAnd : kOr, &cur, sub);
  f.w = reinterpret_cast<int64_t*>(cur);
  open->push_back(f);
}

// A leaf operand of a logical operator: its node into a new selection word.
[[gnu::noinline]] void leafOperand(envblock* env, optPlanInfo_t* st, LogFrame* f, char* e, optPredInfo_t* pstPreds) {
  int64_t sel = 0;
  const int64_t node = TravPred(env, st, e, &sel, 0, pstPreds);
  f->w = operandTriple(env, st, f->saved, node, sel, f->w);
}

// The AND or OR tree at pcExpr, walked with a stack of its open operators in
// place of the thread's (conditions nest as deep as analysis lets them): each
// operator's header before its operands, each operand's node before the
// next, the operator's selection word and scope after its last.
int64_t logicalTree(envblock* env, optPlanInfo_t* st, char* pcExpr, int64_t* plSelOff, int64_t lSubOff,
                    optPredInfo_t* pstPreds) {
  std::vector<LogFrame> open;
  beginLogical(env, st, &open, pcExpr, lSubOff);
  for (;;) {
    LogFrame& f = open.back();
    if (f.i < f.n) {
      char* e = linked(f.e, f.first + f.i);
      f.saved = st->pstMapList;
      st->pstMapList = nullptr;
      if (isLogical(e)) {
        beginLogical(env, st, &open, e, 0);
        continue;
      }
      leafOperand(env, st, &f, e, pstPreds);
      f.i++;
      continue;
    }
    // Operands are emitted each into a new selection word; the outermost
    // operator into the caller's, else the current one.
    const bool inner = open.size() > 1;
    int64_t sel = 0;
    if (inner || plSelOff) {
      sel = newWord(env, st);
      if (!inner) *plSelOff = sel;
      *f.w++ = sel;
    } else {
      *f.w++ = currentSel(st, pstPreds);
    }
    closeScope(env, st, f.scope, f.w);
    const int64_t node = f.off;
    open.pop_back();
    if (open.empty()) return node;
    LogFrame& up = open.back();
    up.w = operandTriple(env, st, up.saved, node, sel, up.w);
    up.i++;
  }
}

[[noreturn]] void havingSubquery(envblock* env) {
  const char* text = "The HAVING clause does not support subqueries";
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -73, text));
  __builtin_unreachable();
}

int64_t subquery(envblock* env, optPlanInfo_t* st, char* pcExpr, int64_t* plSelOff, int64_t lSubOff, bool bNot) {
  if (st->bMapGroupCols) havingSubquery(env);
  // Off the thread's stack: sub-queries nest one emission inside another.
  const auto kept = std::make_unique<optPlanInfo_t>();
  SavePlanInfo(kept.get(), st);
  const int64_t off = EmitNSubquery(env, st, plSelOff, lSubOff, pcExpr, bNot ? 1 : 0);
  SavePlanInfo(st, kept.get());
  return off;
}

}  // namespace

void SavePlanInfo(optPlanInfo_t* d, const optPlanInfo_t* s) {
  d->pastExprCols = s->pastExprCols;
  d->palPressAttOff = s->palPressAttOff;
  d->pastGrpByCols = s->pastGrpByCols;
  d->lQrySelOff = s->lQrySelOff;
  d->lDstGrpCidOff = s->lDstGrpCidOff;
  d->lGroupCidOff = s->lGroupCidOff;
  d->lGrpPressOff = s->lGrpPressOff;
  d->lGrpOrderOff = s->lGrpOrderOff;
  d->pcHaving = s->pcHaving;
  d->pcGroup = s->pcGroup;
  d->pcSample = s->pcSample;
  d->pcOrderBy = s->pcOrderBy;
  d->pcFetchFirst = s->pcFetchFirst;
  d->bDistinct = s->bDistinct;
  d->bMapGroupCols = s->bMapGroupCols;
  d->plExprSel = s->plExprSel;
  d->lCaseDriveCsn = s->lCaseDriveCsn;
  d->pDupExprCols = s->pDupExprCols;
  d->lCompileState = s->lCompileState;
}

int64_t EmitNlogopHdr(envblock* env, optPlanInfo_t* st, int64_t sNsubs, int64_t lOp, char** ppcCurptr,
                      int64_t lSubOff) {
  const int64_t size = 72 + 24 * sNsubs;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = QEP_OP_LOGOP;
  m->lDataLength = size;
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_LOGOP;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = sNsubs;
  *w++ = EmitStateObj(env, st, CORLOGOP, {.n = sNsubs});
  *w++ = lOp;
  *w++ = lSubOff;
  *ppcCurptr = reinterpret_cast<char*>(w);
  return off;
}

int64_t EmitNconjunction(envblock* env, optPlanInfo_t* st, char* pcExpr, int64_t* plSelOff, int64_t lSubOff,
                         optPredInfo_t* pstPreds) {
  XCHECK(env, word(pcExpr, 0) == semTAG_AND);
  return logicalTree(env, st, pcExpr, plSelOff, lSubOff, pstPreds);
}

int64_t EmitNdisjunction(envblock* env, optPlanInfo_t* st, char* pcExpr, int64_t* plSelOff, int64_t lSubOff,
                         optPredInfo_t* pstPreds) {
  XCHECK(env, word(pcExpr, 0) == semTAG_OR);
  return logicalTree(env, st, pcExpr, plSelOff, lSubOff, pstPreds);
}

int64_t TravPred(envblock* env, optPlanInfo_t* st, char* pcExpr, int64_t* plSelOff, int64_t lSubOff,
                 optPredInfo_t* pstPreds) {
  switch (word(pcExpr, 0)) {
    case semTAG_NOT: {
      char* inner = linked(pcExpr, semPNOT_rpExpr);
      XCHECK(env, word(inner, 0) == semTAG_OPT_PREDEXISTS);
      return subquery(env, st, inner, plSelOff, lSubOff, true);
    }
    case semTAG_PREDSUBQUERY:
    case semTAG_OPT_PREDEXISTS:
      return subquery(env, st, pcExpr, plSelOff, lSubOff, false);
    case semTAG_OR:
      return EmitNdisjunction(env, st, pcExpr, plSelOff, lSubOff, pstPreds);
    case semTAG_PREDEXPR:
    case semTAG_PREDINLIST:
      return EmitNrestr(env, st, pcExpr, plSelOff, lSubOff, pstPreds);
    case semTAG_AND:
      return EmitNconjunction(env, st, pcExpr, plSelOff, lSubOff, pstPreds);
    case semTAG_PREDRANGE:
      return EmitNrange(env, st, pcExpr, plSelOff, lSubOff, pstPreds);
    default:
      XCHECK(env, false && "a predicate tag outside the dispatch");
      return 0;
  }
}

int64_t EmitNfilter(envblock* env, optPlanInfo_t* st, optPredInfo_t* p, QEP_t* pstNode, int64_t nChilds,
                    QEP_t** apstChilds, int64_t lInputOff) {
  XCHECK(env, st->lCompileState >= 1 && st->lCompileState <= 5);
  if (p->sFlags == 0 && pstNode && !pstNode->bPreGroupOp) {
    if ((xTraceLevel & kTracePlans) && !xSuppressTrace)
      XTracePrintf(env, "EmitNfilter: a post-grouping filter that is not a HAVING clause\n");
    XCHECK(env, false && "post-grouping filter without HAVING");
  }
  const bool having = (p->sFlags & PRED_IS_HAVING) != 0;
  int64_t input = lInputOff;
  if (nChilds > 0 && !having) input = EmitNode(env, st, apstChilds[0]);

  if (p->sPreds < 2) {
    char* e = p->sPreds == 1 ? predExpr(st, p, 0) : p->pcExpr;
    // Nothing to restrict: the parent consumes the input itself.
    if (!e) return input;
    return TravPred(env, st, e, having ? &st->lQrySelOff : nullptr, input, p);
  }
  if (having) return andOfPreds(env, st, p, p->sPreds, input, st->lQrySelOff, Scope{});

  // The pipeline, one stage per pass (a set holds as many predicates as
  // the WHERE clause has conjuncts); later stages see the rest of the set.
  optPredInfo_t rest{};
  int64_t node = input;
  for (optPredInfo_t* q = p;; q = &rest) {
    int64_t j = 0;
    if (st->stSwitches.lRuntimeOptimizations & kParallelSubq)
      while (j < q->sPreds && isSubqueryTest(predExpr(st, q, j))) j++;
    if (j < 2) {
      node = TravPred(env, st, predExpr(st, q, 0), nullptr, node, q);
      j = 1;
    } else {
      node = andOfPreds(env, st, q, j, node, currentSel(st, q), openScope(st, true));
    }
    if (j == q->sPreds) return node;
    rest = *q;
    rest.sPreds -= j;
    rest.aPredIds += j;
    rest.DuplSelOff = 0;
    rest.pcExpr = nullptr;
  }
}
