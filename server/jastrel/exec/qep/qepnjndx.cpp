// The materialized-join node: a join answered from a join index, whose rows
// are the join's rows and whose attributes hold each row's tuple of every
// table. The index is brought up to date first, its rows restricted by the
// tables' sub-plan selections, and every table handed its meta attribute
// and the common row selection, as the join node hands its result.
#include <algorithm>
#include <atomic>
#include <vector>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptojoin.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

qepNjndxto* threadRecord(qepSo* so, const qepNjndxso* s) { return reinterpret_cast<qepNjndxto*>(so->pcThrmem + s->lThread); }
// Offset 0 is the plan handle, never a slot: no slot.
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
// A missing slot reads as 0 and put drops the write, so callers need no check of their own for
// tables whose plan offset is 0.
uint64_t get(const uint64_t* p) { return p ? *p : 0; }
void put(uint64_t* p, uint64_t v) {
  if (p) *p = v;
}
CID attColumn(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }
CID selColumn(envblock* env, SID sel) { return sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0; }
bool infoTraced() { return xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000); }

// A table marked QEPNJ_ATT_REF has no attribute in the index; its own selector is applied to the
// index rows directly.
bool isStar(qepNjndxso* s) {
  for (int64_t i = 0; i < s->sNTabs; i++)
    if (s->astMetas()[i].MetaAtt == QEPNJ_ATT_REF) return true;
  return false;
}

void open(envblock* env, qepSo* so, qepNjndxso* s, qepNjndxto* t, bool star) {
  // Checked before anything is indexed: starRows finds the second table as 1 - starAt, which holds
  // only for exactly two.
  if (s->sNTabs < 1 || (star && s->sNTabs != 2)) qepMapFailure(env);  // a blob is outside input
  if (star) t->SelRel = qep_rel_create_sel(env);
  for (int64_t i = 0; i < s->sNTabs; i++) {
    const qepNjndxTabso& m = s->astMetas()[i];
    qepNjndxTabto& mt = t->astMetas()[i];
    mt.plMeta = slot(so, m.lMetaAttOff);
    mt.plSel = slot(so, m.lSelOff);
    mt.plFkAtt = slot(so, m.lFkAttOff);
    put(mt.plMeta, 0);
    put(mt.plFkAtt, 0);
    // One sub-plan is enough to need both selectors, since restrictedRows swaps them. With no
    // sub-plan and no star none is created, and the result is JoinId itself.
    if (m.pstSub) {
      if (!t->SelTmp) t->SelTmp = qep_rel_create_sel(env);
      if (!t->SelRel) t->SelRel = qep_rel_create_sel(env);
    }
  }
}

// A star index has two tables: the one its selector stands for and T.
SID starRows(envblock* env, qepNjndxso* s, qepNjndxto* t) {
  const int64_t starAt = s->astMetas()[0].MetaAtt == QEPNJ_ATT_REF ? 0 : 1, other = 1 - starAt;
  const qepNjndxTabso& T = s->astMetas()[other];
  const CID X = attColumn(env, T.MetaAtt);
  const CID S = selColumn(env, get(t->astMetas()[starAt].plSel));
  const CID R = selColumn(env, t->SelRel);
  // R starts as the rows where X has a value, then keeps those also in S. A zero S means the star
  // table brings no selection, so the intersection is skipped.
  al_col_exist(env, R, X, COL_EXIST_VALUED);
  if (S) al_col_setop(env, R, R, S, COL_SETOP_AND);
  if (!T.pstSub) return t->SelRel;
  // Written to SelTmp because R is still being read as the candidate set.
  al_col_select(env, selColumn(env, t->SelTmp), X, R, selColumn(env, get(t->astMetas()[other].plSel)), COL_SELECT_IN);
  return t->SelTmp;
}

// The whole index narrowed table by table, the two selectors taking turns.
SID restrictedRows(envblock* env, qepNjndxso* s, qepNjndxto* t) {
  SID result = s->JoinId;
  for (int64_t i = 0; i < s->sNTabs; i++) {
    const qepNjndxTabso& m = s->astMetas()[i];
    if (!m.pstSub) continue;
    // Source and target must differ. With sub-plans on tables 0 and 2 and selectors A and B, the
    // first pass reads JoinId and writes A; after the swap the second reads A and writes B.
    al_col_select(env, selColumn(env, t->SelTmp), attColumn(env, m.MetaAtt), selColumn(env, result),
                  selColumn(env, get(t->astMetas()[i].plSel)), COL_SELECT_IN);
    result = t->SelTmp;
    std::swap(t->SelTmp, t->SelRel);
  }
  return result;
}

void fetch(envblock* env, qepNjndxso* s, qepNjndxto* t, bool star) {
  MatJoinUpdate(env, s->JoinId);
  const SID result = star ? starRows(env, s, t) : restrictedRows(env, s, t);
  // Runs only once the result is known: the plSel slots are input until here, holding the
  // sub-plans' selections, and are then overwritten with the common one.
  for (int64_t i = 0; i < s->sNTabs; i++) {
    put(t->astMetas()[i].plMeta, s->astMetas()[i].MetaAtt);
    put(t->astMetas()[i].plSel, result);
  }
}

// Only the node's own two selectors go. JoinId may have been handed out as the result but belongs
// to the index. Zeroing makes a repeated close do nothing.
void close(envblock* env, qepNjndxto* t) {
  if (t->SelTmp) qep_rel_remove(env, t->SelTmp, REL_REMOVE_SELECTOR);
  if (t->SelRel) qep_rel_remove(env, t->SelRel, REL_REMOVE_SELECTOR);
  t->SelTmp = t->SelRel = 0;
}

}  // namespace

void MatJoinUpdate(envblock* env, uint64_t JoinId) {
  // The test for outdated is made under the semaphore too, so of several threads arriving together
  // one updates and the others then find the index current.
  utlParaGetSem(env);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (al_rel_ndx_info(env, JoinId, WHAT_REL_OUTDATED) != 0) al_rel_update_index(env, JoinId);
      },
      excNoHandler, [&](excStatus_t&) { utlParaRelSem(env); });
}

// Answers true if the sub-plans went to workers, false if they ran here in table order.
bool qepMthreadJndxSub(envblock* env, qepSo* so, qepNjndxso* s) {
  const int64_t n = s->sNTabs;
  bool parallel = so->sOp == QEPFETCH && !(so->sFlags & QEP_FLAG_NO_WORKERS) && !env->bInStmtBlock;
  if (parallel) {
    int64_t subs = 0;
    for (int64_t i = 0; i < n; i++) subs += s->astMetas()[i].pstSub ? 1 : 0;
    if (infoTraced()) XTracePrintf(env, "qepPARAJNDX Num: %ld  Subs: %ld\n", static_cast<long>(n), static_cast<long>(subs));
    // With 3 sub-plans and a thread count of 4, at least 4 processors are needed; a single
    // sub-plan always runs serially.
    parallel = subs >= 2 && std::atomic_ref<int64_t>(x_CpuCount).load(std::memory_order_relaxed) >=
                                std::max<int64_t>(utlParaThreadCount(env), subs);
  }
  if (parallel) {
    std::vector<qepNode*> nodes;
    for (int64_t i = 0; i < n; i++)
      if (s->astMetas()[i].pstSub) nodes.push_back(s->astMetas()[i].pstSub);
    qepParaRunNodes(env, so, QEP_PARA_JNDX, nodes.data(), static_cast<int64_t>(nodes.size()));
    return true;
  }
  for (int64_t i = 0; i < n; i++) qepRunChild(env, so, s->astMetas()[i].pstSub);
  return false;
}

void qepNjndx(envblock* env, qepSo* so) {
  qepNjndxso* s = so->pstCurNode->op.pstNjndxso;
  qepNjndxto* t = threadRecord(so, s);
  const bool star = isStar(s);
  qepNodeAction(
      env, so,
      [&] {
        // Cleared ahead of the sub-plans, because open and close take any nonzero value for a live
        // selector.
        if (so->sOp == QEPSTART) t->SelRel = t->SelTmp = 0;
        qepMthreadJndxSub(env, so, s);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t, star); break;
          case QEPFETCH: fetch(env, s, t, star); break;
          case QEPCLOSE: close(env, t); break;
          default: break;
        }
      });
}
