// The order-by node: the order of the selected tuples by one or more keys,
// as successive whole-column orderings and refinements (one al_col_order
// and one al_col_map per key; one al_col_order_top for a single key with a
// refine limit), published as an attribute whose column gives
// the tuples in output order; or, refining an order column already in the
// slot (a window's ORDER BY over its partitions), as that column refined.
#include <utility>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptofinish.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr ARG COL_MAP_REFINE = QEP_MAP_REFINE;
constexpr ARG kOrderLinear = 0x88;

qepNorderto* threadRecord(qepSo* so, const qepNorderso* s) { return reinterpret_cast<qepNorderto*>(so->pcThrmem + s->lThread); }
uint64_t* slot(qepSo* so, int64_t off) { return reinterpret_cast<uint64_t*>(so->pcThrmem + off); }

void open(envblock* env, qepSo* so, qepNorderso* s, qepNorderto* t) {
  t->plGrpOrderAtt = slot(so, s->lGrpOrderOff);
  for (int64_t i = 0; i < s->sNCols; i++) {
    t->astCol()[i].plColAtt = slot(so, s->astCol()[i].lColAttOff);
    t->astCol()[i].plSel = s->astCol()[i].lSelOff ? slot(so, s->astCol()[i].lSelOff) : nullptr;
  }
  t->lRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
}

struct OrderRun {
  envblock* env;
  qepNorderso* pstSorder;
  qepNorderto* t;
  CID selCol = 0;

  CID tempCol() { return qep_rel_info(env, qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS); }
  // Key i translated when its domain has no index: its column and its
  // domain's column.
  std::pair<CID, CID> key(int64_t i) {
    AID a = *t->astCol()[i].plColAtt;
    const uint64_t* sel = t->astCol()[i].plSel;
    utlChkXlateNoIndex(env, t->lRid, &a, sel ? *sel : 0);
    return {qep_rel_info(env, a, WHAT_ATT_REL_COLS), qep_rel_info(env, qep_rel_info(env, a, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS)};
  }
  void order(CID dst, int64_t i, std::pair<CID, CID> k) {
    al_col_order(env, dst, k.first, selCol, k.second, pstSorder->astCol()[i].lDir);
  }
  void map(CID dst, CID prev, CID next) {
    ARG what = static_cast<ARG>(pstSorder->lRefineOp);
    if (pstSorder->RefineLimit) {
      XCHECK(env, pstSorder->lRefineOp == COL_MAP_REFINE);
      al_col_mask(env, dst, static_cast<TID>(pstSorder->RefineLimit), static_cast<TID>(pstSorder->RefineLimit));
      what = QEP_MAP_LIMREFINE;
    }
    al_col_map(env, dst, prev, next, selCol, what);
  }

  void run() {
    const bool refining = pstSorder->lRefineOp == QEP_MAP_REFINE_ORDER;
    const CID Prev = refining ? *t->plGrpOrderAtt : 0;
    *t->plGrpOrderAtt = qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL);
    CID result = qep_rel_info(env, *t->plGrpOrderAtt, WHAT_ATT_REL_COLS);
    const uint64_t* sel0 = t->astCol()[0].plSel;
    if (sel0 && *sel0) selCol = qep_rel_info(env, *sel0, WHAT_SEL_MASK);
    const auto first = key(0);
    if (pstSorder->RefineLimit && xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000)) {
      const int64_t rows = selCol ? al_col_info(env, selCol, COL_INFO_SET) : al_col_info(env, first.first, COL_INFO_ROWS);
      XTracePrintf(env, "Order By Refine Limit: %ld of %ld\n", static_cast<long>(static_cast<int32_t>(pstSorder->RefineLimit)),
                   static_cast<long>(static_cast<int32_t>(rows)));
    }
    if (pstSorder->sNCols == 1 && pstSorder->RefineLimit && !Prev) {
      // The first groups straight from the key's values: nothing ranks the rest.
      XCHECK(env, pstSorder->lRefineOp == COL_MAP_REFINE);
      al_col_order_top(env, result, first.first, selCol, first.second, static_cast<ARG>(pstSorder->astCol()[0].lDir),
                       static_cast<uint64_t>(pstSorder->RefineLimit));
    } else if (pstSorder->sNCols == 1) {
      const CID ordered = tempCol();
      order(ordered, 0, first);
      if (Prev)
        map(result, Prev, ordered);
      else
        map(result, ordered, 0);
    } else {
      const CID T = tempCol();
      if (Prev) {
        order(T, 0, first);
        map(result, Prev, T);
      } else {
        order(result, 0, first);
      }
      AID M = qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL);
      CID mCol = qep_rel_info(env, M, WHAT_ATT_REL_COLS);
      for (int64_t i = 1; i < pstSorder->sNCols; i++) {
        order(T, i, key(i));
        map(mCol, result, T);
        std::swap(result, mCol);
        std::swap(M, *t->plGrpOrderAtt);
      }
    }
    if (refining)
      *t->plGrpOrderAtt = result;
    else
      al_col_linearize(env, result, kOrderLinear);
  }
};

}  // namespace

void qepNorder(envblock* env, qepSo* so) {
  qepNorderso* s = so->pstCurNode->op.pstNorderso;
  qepNorderto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) t->lRid = 0;
        for (int64_t i = 0; i < s->sNCols; i++) qepRunChild(env, so, s->astCol()[i].pstNode);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: OrderRun{env, s, t}.run(); break;
          case QEPCLOSE:
            if (t->lRid) qep_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
            t->lRid = 0;
            break;
          default: break;
        }
      });
}
