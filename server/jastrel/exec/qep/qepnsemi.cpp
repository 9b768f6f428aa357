// The semijoin node: the inner side's selection restricted by a quantified
// comparison with the outer side's values (existence, IN, NOT IN, ANY and
// ALL), one engine selection over the inner column against the distinct
// outer values. A universal code over an inner side the children narrowed
// is computed as its positive counterpart and complemented against the
// selection the node was entered with.
#include <algorithm>
#include <atomic>
#include <cstddef>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptojoin.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/xtrace.h"

namespace {


qepNsemito* threadRecord(qepSo* so, const qepNsemiso* s) { return reinterpret_cast<qepNsemito*>(so->pcThrmem + s->lThread); }
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
uint64_t get(const uint64_t* p) { return p ? *p : 0; }
CID attColumn(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }
CID selColumn(envblock* env, SID sel) { return sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0; }
bool infoTraced() { return xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000); }

// The ALL forms and the ANY form of the opposite comparison each is the
// complement of; 0 for a code that is not universal.
int64_t counterpart(int64_t op) {
  switch (op) {
    case QEP_SEMI_NOTIN: return QEP_SEMI_IN;
    case QEP_SEMI_EQ_ALL: return QEP_SEMI_NE_ANY;
    case 1309: return 1313;
    case 1311: return 1315;
    case 1314: return 1310;
    case 1316: return 1312;
    default: return 0;
  }
}

// A new column of lRid for an intermediate selection.
CID scratch(envblock* env, qepNsemito* t) { return attColumn(env, qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL)); }
bool isEmpty(envblock* env, CID col) { return al_col_info(env, col, COL_INFO_TYPE) == COL_TYPE_EMPTY; }

// The outer side's null tuples, within its selection when it has one.
CID outerNulls(envblock* env, qepNsemito* t, CID Co, CID So) {
  const CID Z = scratch(env, t);
  al_col_exist(env, Z, Co, COL_EXIST_NULL);
  if (So) al_col_setop(env, Z, Z, So, COL_SETOP_AND);
  return Z;
}

void open(envblock* env, qepSo* so, qepNsemiso* s, qepNsemito* t) {
  t->plOuterAtt = slot(so, s->lOuterAttOff);
  t->plInnerAtt = slot(so, s->lInnerAttOff);
  t->plOuterSel = slot(so, s->lOuterSelOff);
  t->plInnerSel = slot(so, s->lInnerSelOff);
  t->lRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  t->lSelRel = qep_rel_create_sel(env);
}

void close(envblock* env, qepNsemito* t) {
  if (t->lRid) qep_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
  if (t->lSelRel) qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
  t->lRid = t->lSelRel = 0;
}

// S0 is the inner selection's column as the node was entered.
void fetch(envblock* env, qepNsemiso* s, qepNsemito* t, CID S0) {
  if (!t->plInnerSel || !t->plOuterAtt || !t->plInnerAtt) qepMapFailure(env);  // every semijoin has the three slots
  const SID outerSel = get(t->plOuterSel);
  AID Ao = get(t->plOuterAtt), Ai = get(t->plInnerAtt);
  const SID innerSel = get(t->plInnerSel);
  // A previous fetch's result (perhaps still in the slot, an input now)
  // stays until this one has its own: a fresh selector, the old one
  // removed at the end.
  SID result = t->lSelRel;
  const CID previous = selColumn(env, result);
  if (S0 == previous || selColumn(env, innerSel) == previous || !isEmpty(env, previous)) result = qep_rel_create_sel(env);
  const CID R = selColumn(env, result);
  const auto finish = [&](bool restricted) {
    if (restricted) *t->plInnerSel = result;
    if (result == t->lSelRel) return;
    if (restricted) {
      qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
      t->lSelRel = result;
    } else {
      qep_rel_remove(env, result, REL_REMOVE_SELECTOR);
    }
  };
  int64_t op = s->lOp;
  // A side whose producer met an empty input and skipped its work made no
  // column: no outer value, or no inner row. A universal code then holds
  // for every inner row, those the children left out too; any other for
  // none.
  if (!qepValidId(Ao) || !qepValidId(Ai)) {
    const bool all = qepValidId(Ai) && counterpart(op) != 0;
    const CID Si = selColumn(env, innerSel);
    const bool complement = all && S0 != Si;
    if (complement) {
      CID entry = S0;
      if (!entry) {
        entry = scratch(env, t);
        al_col_exist(env, entry, attColumn(env, Ai), COL_EXIST_ALL);
      }
      al_col_setop(env, R, entry, Si, COL_SETOP_OR);
    }
    finish(!all || complement);
    return;
  }
  if (op != QEP_SEMI_EXISTS) {
    if (!utlChkXlateNoIndex(env, t->lRid, &Ao, outerSel)) utlChkXlateNoIndex(env, t->lRid, &Ai, innerSel);
    if (qep_rel_info(env, Ao, WHAT_ATT_REL_DOMS) != qep_rel_info(env, Ai, WHAT_ATT_REL_DOMS))
      utlDomainTranslate(env, &Ao, outerSel, &Ai, innerSel, t->lRid);
  }
  const CID Co = attColumn(env, Ao), Ci = attColumn(env, Ai);
  const CID So = selColumn(env, outerSel), Si = selColumn(env, innerSel);
  CID E = 0;
  if (op != QEP_SEMI_EXISTS) {
    E = scratch(env, t);
    al_col_entities(env, E, Co, So);
  }
  const auto distinct = [&] { return static_cast<int64_t>(al_col_info(env, E, COL_INFO_SET)); };
  CID entry = S0;
  bool complement = false;
  int64_t K = 0;
  if (const int64_t positive = counterpart(op)) {
    if (S0 != Si) {
      op = positive;
      complement = true;
      if (!entry) {
        entry = scratch(env, t);
        al_col_exist(env, entry, Ci, COL_EXIST_ALL);
      }
    }
    if (!isEmpty(env, outerNulls(env, t, Co, So))) {
      // Unknown for every inner row the comparison reaches: none of them.
      if (complement) al_col_setop(env, R, entry, Si, COL_SETOP_MINUS);
      finish(true);
      return;
    }
    K = distinct();
    if (K == 0) {  // ALL over no value holds for every row, those the children left out too
      if (complement) al_col_setop(env, R, entry, Si, COL_SETOP_OR);  // Si within entry
      finish(complement);
      return;
    }
  }
  bool restricted = true;
  switch (op) {
    case QEP_SEMI_EXISTS:
      K = So ? static_cast<int64_t>(al_col_info(env, So, COL_INFO_SET)) : static_cast<int64_t>(al_col_info(env, Co, COL_INFO_ROWS));
      restricted = K == 0;
      break;
    case QEP_SEMI_IN:
    case QEP_SEMI_NOTIN: al_col_select(env, R, Ci, Si, E, static_cast<ARG>(op)); break;
    case QEP_SEMI_EQ_ALL:
      if (K == 1) al_col_select(env, R, Ci, Si, E, QEP_SEMI_IN);
      break;
    case QEP_SEMI_NE_ANY:
      // Only null outer values compare unknown with every row: none kept.
      K = distinct();
      if (K == 1) {
        al_col_select(env, R, Ci, Si, E, QEP_SEMI_NOTIN);
      } else if (K >= 2) {
        al_col_exist(env, R, Ci, COL_EXIST_VALUED);
        if (Si) al_col_setop(env, R, R, Si, COL_SETOP_AND);
      }
      break;
    default:
      // ANY over no value holds for no row.
      if (distinct() > 0) {
        const CID V = scratch(env, t);
        al_dom_select_cc(env, V, qep_rel_info(env, qep_rel_info(env, Ai, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS), E, static_cast<ARG>(op));
        al_col_select(env, R, Ci, Si, V, QEP_SEMI_IN);
      }
      break;
  }
  if (complement) {
    // A null inner value compares unknown with the values there are: kept
    // only where the children left the row out (no value to compare with).
    const CID Z = scratch(env, t);
    al_col_exist(env, Z, Ci, COL_EXIST_NULL);
    if (Si) al_col_setop(env, Z, Z, Si, COL_SETOP_AND);
    al_col_setop(env, R, R, Z, COL_SETOP_OR);
    al_col_setop(env, R, entry, R, COL_SETOP_MINUS);
  }
  finish(restricted);
}

bool mayRunWorkers(envblock* env, qepSo* so) {
  return so->sOp == QEPFETCH && !(so->sFlags & QEP_FLAG_NO_WORKERS) && !env->bInStmtBlock;
}

}  // namespace

bool qepMthreadSemiSub(envblock* env, qepSo* so, qepNsemiso* s) {
  bool parallel = mayRunWorkers(env, so);
  if (parallel) {
    const int64_t present = (s->pstLSub ? 1 : 0) + (s->pstRSub ? 1 : 0);
    if (infoTraced()) {
      XTracePrintf(env, "qepPARASEMI Num: %ld  Subs: %ld\n", 2L, static_cast<long>(present));
      if (env->pParaCtrl) XTracePrintf(env, "qepPARASEMI Nested Split\n");
    }
    parallel = present == 2 && std::atomic_ref<int64_t>(x_CpuCount).load(std::memory_order_relaxed) >=
                                   std::max<int64_t>(utlParaThreadCount(env), 2);
  }
  if (parallel) {
    qepNode* const nodes[] = {s->pstLSub, s->pstRSub};
    qepParaRunNodes(env, so, QEP_PARA_SEMI, nodes, 2);
    return true;
  }
  qepRunChild(env, so, s->pstLSub);
  qepRunChild(env, so, s->pstRSub);
  return false;
}

qepRowSource qepRowsSemi(envblock* env, qepSo* so, qepNode* node) {
  const qepNsemito* t = threadRecord(so, node->op.pstNsemiso);
  if (!qepValidId(t->lSelRel)) return {};
  return {t->lSelRel, selColumn(env, t->lSelRel), false};
}

void qepNsemi(envblock* env, qepSo* so) {
  qepNsemiso* s = so->pstCurNode->op.pstNsemiso;
  qepNsemito* t = threadRecord(so, s);
  CID S0 = 0;
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) t->lRid = t->lSelRel = 0;
        if (so->sOp == QEPFETCH && t->plInnerSel) S0 = selColumn(env, *t->plInnerSel);
        qepMthreadSemiSub(env, so, s);
        qepRunChild(env, so, s->pstOSub);
        qepRunChild(env, so, s->pstISub);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, s, t, S0); break;
          case QEPCLOSE: close(env, t); break;
          default: break;
        }
      });
}
