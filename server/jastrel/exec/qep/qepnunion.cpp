// The union node: every branch runs on a subordinate thread of its own and
// appends its rows to one temporary result relation, each branch into a
// block of tuples it reserved under the parallel mutex, converting values
// into the result's domains. UNION adds a select-distinct node; SAMPLE,
// ORDER BY and FETCH FIRST run after all branches ended.
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptounion.h"
#include "server/jastrel/exec/qep/qeptomap.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

constexpr int64_t kKindDecimal = 165, kKindInteger = 164, kKindUnsigned = 163;
constexpr int64_t kWholeColumn = 0x1;  // the branch column's selection is ignored

qepNunionto* threadRecord(qepSo* so, const qepNunionso* s) { return reinterpret_cast<qepNunionto*>(so->pcThrmem + s->lThread); }
uint64_t* slot(qepSo* so, int64_t off) { return reinterpret_cast<uint64_t*>(so->pcThrmem + off); }
CID column(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }
CID selColumn(envblock* env, SID sel) { return sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0; }
int64_t kindOf(envblock* env, DID dom) { return al_dom_info(env, qep_rel_info(env, dom, WHAT_DOM_REL_COLS), DOM_INFO_TYPE); }

void bind(qepSo* so, const qepNunionColso& c, qepNunionColto& tc) {
  tc.plAtt = slot(so, c.lAttOff);
  tc.plSel = slot(so, c.lSelOff);
}

// The result column's domain: a built-in id becomes a temporary domain of
// its kind, a domain kept without an index one of its value type.
DID resultDomain(envblock* env, DID dom) {
  if (WdbTempDomOf(dom)) return utlTempDomCreate(env, dom);
  const CID domcol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  if (al_dom_info(env, domcol, DOM_INFO_NOINDEX)) return qep_rel_create_dom(env, static_cast<ARG>(al_dom_info(env, domcol, DOM_INFO_TYPE)), REL_CREATE_TEMPORARY);
  return dom;
}

void open(envblock* env, qepSo* so, qepNunionso* s, qepNunionto* t) {
  const int64_t m = s->sNCols;
  t->lNumRecs = 0;
  t->lResultRid = 0;
  t->pstSubs = reinterpret_cast<qepNunionSubto*>(t->astCols() + (s->sNSubs + 1) * m);
  for (int64_t b = 0; b < s->sNSubs; b++) t->pstSubs[b] = {env, so, b, s, t, 0, 0, 0, 0, 0, 0};
  for (int64_t b = 0; b < s->sNSubs; b++) {
    qepRunChild(env, so, s->astSubs()[b]);
    for (int64_t j = 0; j < m; j++) bind(so, s->pstCols[b * m + j], t->astCols()[b * m + j]);
  }
  // Made directly, not from the request's pool: the pool hands a relation
  // back as it was, and one an earlier union gave its mask refuses a second
  // (-10529).
  t->lResultRid = al_rel_create_rel(env, REL_CREATE_TEMPORARY);
  al_rel_allocate(env, t->lResultRid, 0, 0);
  for (int64_t j = 0; j < m; j++) {
    const qepNunionColso& c = s->pstCols[s->sNSubs * m + j];
    qepNunionColto& tc = t->astCols()[s->sNSubs * m + j];
    bind(so, c, tc);
    *tc.plAtt = al_rel_create_att(env, t->lResultRid, resultDomain(env, c.lDomId), REL_ATT_FUNCTION);
    *tc.plSel = 0;
  }
  for (qepNode* n : {s->pstSelDst, s->pstSample, s->pstOrderby, s->pstFirst}) qepRunChild(env, so, n);
}

void releaseBranch(envblock* env, qepNunionSubto* b) {
  if (b->lSelRel) qep_rel_remove(env, b->lSelRel, REL_REMOVE_SELECTOR);
  if (b->lMulti) qep_rel_remove(env, b->lMulti, REL_REMOVE_RELATION);
  if (b->lXlateRid) qep_rel_remove(env, b->lXlateRid, REL_REMOVE_RELATION);
  if (b->lIterRid) qep_rel_remove(env, b->lIterRid, REL_REMOVE_SELECTOR);
  b->lSelRel = b->lMulti = b->lXlateRid = b->lIterRid = 0;
}

void append(envblock* env, qepSo* so, qepNunionSubto* b) {
  qepNunionso* s = b->pstSnunionso;
  qepNunionto* t = b->pstTnunionso;
  const int64_t m = s->sNCols;
  qepMultiMap work{};  // destinations, their selections, sources, their selections
  if (m > 1) {
    b->lMulti = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
    qepMultiMapInit(env, &work, b->lMulti);
  }
  env->rows = 0;
  qepRunChild(env, so, s->astSubs()[b->sNSubIndex]);
  const auto n = static_cast<uint64_t>(env->rows);
  if (n == 0) return;
  b->lSelRel = qep_rel_create_sel(env);
  UnionAllocate(env, b, t, n);
  const CID dstSel = selColumn(env, b->lSelRel);
  for (int64_t j = 0; j < m; j++) {
    const qepNunionColso& c = s->pstCols[b->sNSubIndex * m + j];
    qepNunionColto& tc = t->astCols()[b->sNSubIndex * m + j];
    const AID dst = *t->astCols()[s->sNSubs * m + j].plAtt;
    AID src = *tc.plAtt;
    SID srcSel = (c.sFlags & kWholeColumn) ? 0 : *tc.plSel;
    if (!srcSel) {
      if (!b->lIterRid) b->lIterRid = qep_rel_create_sel(env);
      al_col_exist(env, selColumn(env, b->lIterRid), column(env, src), COL_EXIST_ALL);
      srcSel = b->lIterRid;
    }
    const DID dom = qep_rel_info(env, dst, WHAT_ATT_REL_DOMS);
    if (dom != qep_rel_info(env, src, WHAT_ATT_REL_DOMS)) {
      if (!b->lXlateRid) b->lXlateRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
      const AID into = al_rel_create_att(env, b->lXlateRid, dom, REL_ATT_FUNCTION);
      const int64_t from = kindOf(env, qep_rel_info(env, src, WHAT_ATT_REL_DOMS)), to = kindOf(env, dom);
      if (from == kKindDecimal && (to == kKindInteger || to == kKindUnsigned)) {
        utlAssignNumeric(env, to == kKindInteger ? integerT : unsignedT, into, src, srcSel);
        src = into;
      } else {
        utlDomTrans(env, &src, srcSel, into);
      }
      *tc.plAtt = src;
    }
    if (m > 1)
      qepMultiMapAppend(env, &work, column(env, dst), dstSel, column(env, src), selColumn(env, srcSel));
    else
      al_col_assign(env, column(env, dst), dstSel, column(env, src), selColumn(env, srcSel));
  }
  if (m > 1) al_col_assign_multi(env, work.dsts, work.tcols, work.ecols, work.sels, n);
}

void runBranch(envblock* env, qepSo* so, void* arg) { ProcessUnionSubordinate(env, so, static_cast<qepNunionSubto*>(arg)); }
void branchDone(void* arg, const qepParaSub& sub) {
  auto* b = static_cast<qepNunionSubto*>(arg);
  b->hThread = sub.hThread;
  b->lThreadRet = sub.ThreadRet;
}

void fetch(envblock* env, qepSo* so, qepNunionso* s, qepNunionto* t) {
  if (env->bInStmtBlock) {
    for (int64_t b = 0; b < s->sNSubs; b++) ProcessUnionSubordinate(env, so, &t->pstSubs[b]);
  } else {
    void** args = static_cast<void**>(hpAlloc(env, x_CallHeap, s->sNSubs * static_cast<int64_t>(sizeof(void*))));
    for (int64_t b = 0; b < s->sNSubs; b++) args[b] = &t->pstSubs[b];
    qepNode* self = so->pstCurNode;
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { qepParaRun(env, so, QEP_PARA_UNION, s->sNSubs, args, runBranch, branchDone); }, excNoHandler,
        [&](excStatus_t&) {
          so->pstCurNode = self;
          hpFree(env, x_CallHeap, args);
        });
  }
  if (t->lNumRecs == 0) {
    env->rows = 0;
    return;
  }
  for (qepNode* n : {s->pstSelDst, s->pstSample, s->pstOrderby, s->pstFirst}) qepRunChild(env, so, n);
  if (s->pstSelDst || s->pstSample || s->pstFirst) {
    const qepNunionColto& first = t->astCols()[s->sNSubs * s->sNCols];
    t->lNumRecs = *first.plSel ? static_cast<uint64_t>(al_col_info(env, selColumn(env, *first.plSel), COL_INFO_SET))
                               : static_cast<uint64_t>(al_col_info(env, column(env, *first.plAtt), COL_INFO_ROWS));
  }
  env->rows = static_cast<int64_t>(t->lNumRecs);
}

void close(envblock* env, qepSo* so, qepNunionso* s, qepNunionto* t) {
  for (int64_t b = 0; b < s->sNSubs; b++) qepRunChild(env, so, s->astSubs()[b]);
  for (qepNode* n : {s->pstSelDst, s->pstSample, s->pstOrderby, s->pstFirst}) qepRunChild(env, so, n);
  if (t->lResultRid) al_rel_remove(env, t->lResultRid, REL_REMOVE_RELATION);
  t->lResultRid = 0;
}

}  // namespace

void UnionAllocate(envblock* env, qepNunionSubto* b, qepNunionto* t, uint64_t n) {
  utlParaGetSem(env);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        al_rel_allocate(env, t->lResultRid, b->lSelRel, n);
        t->lNumRecs += n;
      },
      excNoHandler, [&](excStatus_t&) { utlParaRelSem(env); });
}

void ProcessUnionSubordinate(envblock* env, qepSo* so, qepNunionSubto* b) {
  excStatus_t st;
  excTry(env->exceptions, st, [&] { append(env, so, b); }, excNoHandler, [&](excStatus_t&) { releaseBranch(env, b); });
}

void qepNunion(envblock* env, qepSo* so) {
  qepNunionso* s = so->pstCurNode->op.pstNunionso;
  qepNunionto* t = threadRecord(so, s);
  qepNodeAction(
      env, so, [] {},
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, so, s, t); break;
          case QEPCLOSE: close(env, so, s, t); break;
          default: break;
        }
      });
}
