// The column-comparison node: the rows on which one column compares to
// another column of the same rows (one engine comparison over whole
// columns), or to the set of values of another column (the quantified form
// of a subquery). Both columns are brought into one domain first. Shares the
// restriction's short circuits and duplicate slot.
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptopred.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

constexpr int64_t kNatural18 = 163, kInteger9 = 164;

qepNcolcmpto* threadRecord(qepSo* so, qepNColcmpso* s) {
  return reinterpret_cast<qepNcolcmpto*>(so->pcThrmem + s->lThread);
}

// The domain operation that finds the domain values comparing to a set of
// values as the ordering code asks (<= the least, < the least, > the
// greatest, >= the greatest).
ARG setDomainOper(envblock* env, uint32_t oper) {
  switch (oper) {
    case QEP_NR_LE: return 1309;
    case QEP_NR_LT: return 1311;
    case QEP_NR_GT: return 1314;
    case QEP_NR_GE: return 1316;
    default: XCHECK(env, !"Invalid Scalar Op"); return 0;
  }
}

// Puts sel into the result slot; the first result outside a parallel
// section also into an empty duplicate slot (as the restriction's).
void deliver(envblock* env, const qepNcolcmpto* t, uint64_t sel) {
  *t->plResSel = sel;
  if (!t->plDuplSel || *t->plDuplSel != QEP_NR_NOTHING_SAVED || env->pParaCtrl) return;
  *t->plDuplSel = sel;
  qepInfoLine(env, "Column Compare Selector Saved");
}

void neededMaps(envblock* env, qepSo* so, qepNColcmpso* s, bool first, bool second) {
  if (first && (s->sFlag1 & QEP_CC_NEEDED_MAP)) qepRunNeededMap(env, so, s->pstCol1);
  if (second && (s->sFlag2 & QEP_CC_NEEDED_MAP)) qepRunNeededMap(env, so, s->pstCol2);
}

void open(envblock* env, qepSo* so, qepNColcmpso* s, qepNcolcmpto* t) {
  qepRunChild(env, so, s->pstCol1);
  qepRunChild(env, so, s->pstCol2);
  char* thr = so->pcThrmem;
  t->plCol1Att = reinterpret_cast<uint64_t*>(thr + s->lCol1AttOff);
  t->plCol2Att = reinterpret_cast<uint64_t*>(thr + s->lCol2AttOff);
  t->plSel = s->lSelOff ? reinterpret_cast<uint64_t*>(thr + s->lSelOff) : nullptr;
  t->plResSel = reinterpret_cast<uint64_t*>(thr + s->lResSel);
  t->lSelRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  t->plDuplSel = nullptr;
  if (s->lDuplSel) {
    t->plDuplSel = reinterpret_cast<uint64_t*>(thr + s->lDuplSel);
    *t->plDuplSel = QEP_NR_NOTHING_SAVED;
  }
}

void releaseResult(envblock* env, qepNcolcmpto* t) {
  if (t->lSelTmpSid) qep_rel_remove(env, t->lSelTmpSid, REL_REMOVE_SELECTOR);
  t->lSelTmpSid = 0;
}

void close(envblock* env, qepSo* so, qepNColcmpso* s, qepNcolcmpto* t) {
  qepRunChild(env, so, s->pstCol1);
  qepRunChild(env, so, s->pstCol2);
  if (t->lSelRid) qep_rel_remove(env, t->lSelRid, REL_REMOVE_RELATION);
  t->lSelRid = 0;
  releaseResult(env, t);
}

// A temporary column of the node's relation.
CID tempColumn(envblock* env, const qepNcolcmpto* t) {
  return qep_rel_info(env, qep_rel_create_att(env, t->lSelRid, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
}

DID domainOf(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_DOMS); }
int64_t valueType(envblock* env, DID dom) { return al_dom_info(env, qep_rel_info(env, dom, WHAT_DOM_REL_COLS), DOM_INFO_TYPE); }

void fetch(envblock* env, qepSo* so, qepNColcmpso* s, qepNcolcmpto* t) {
  if (t->plDuplSel && *t->plDuplSel != QEP_NR_NOTHING_SAVED) {
    qepInfoLine(env, "Short Circuit Duplicate Column Compare");
    *t->plResSel = *t->plDuplSel;
    neededMaps(env, so, s, true, true);
    return;
  }
  const SID inSel = t->plSel ? *t->plSel : 0;
  const CID inCol = inSel ? qep_rel_info(env, inSel, WHAT_SEL_MASK) : 0;
  if (inSel && al_col_info(env, inCol, COL_INFO_TYPE) == COL_TYPE_EMPTY) {
    qepInfoLine(env, "Short Circuit Column Compare Selector Empty");
    deliver(env, t, inSel);
    neededMaps(env, so, s, true, true);
    return;
  }

  // A fetch after a fetch starts over.
  releaseResult(env, t);
  qepRunChild(env, so, s->pstCol1);
  if (!inSel && al_col_info(env, qep_rel_info(env, *t->plCol1Att, WHAT_ATT_REL_COLS), COL_INFO_TYPE) == COL_TYPE_EMPTY) {
    qepInfoLine(env, "Short Circuit Column Compare Column Empty");
    t->lSelTmpSid = qep_rel_create_sel(env);
    deliver(env, t, t->lSelTmpSid);
    neededMaps(env, so, s, false, true);
    return;
  }
  qepRunChild(env, so, s->pstCol2);
  t->lSelTmpSid = qep_rel_create_sel(env);
  const CID resCol = qep_rel_info(env, t->lSelTmpSid, WHAT_SEL_MASK);
  AID att1 = *t->plCol1Att;
  AID att2 = *t->plCol2Att;

  // One domain for both: a domain without an index is translated first
  // (the first column's, else the second's); the set's values are all of
  // the second column's, whatever the input.
  const bool setForm = s->sFlag2 & QEP_CC_SET;
  const SID sel2 = setForm ? 0 : inSel;
  if (!utlChkXlateNoIndex(env, t->lSelRid, &att1, inSel)) utlChkXlateNoIndex(env, t->lSelRid, &att2, sel2);
  DID dom1 = domainOf(env, att1);
  const DID dom2 = domainOf(env, att2);
  if (dom1 != dom2) {
    const int64_t v1 = valueType(env, dom1), v2 = valueType(env, dom2);
    // Neither integer domain holds the other's values (negative numbers,
    // more than nine digits): through the decimal domain.
    if ((v1 == kNatural18 && v2 == kInteger9) || (v1 == kInteger9 && v2 == kNatural18)) {
      const AID target = qep_rel_create_att(env, t->lSelRid, utlGetDomainId(env, decimalT), REL_ATT_NORMAL);
      utlDomTrans(env, &att1, inSel, target);
    }
    utlDomainTranslate(env, &att1, inSel, &att2, sel2, t->lSelRid);
    dom1 = domainOf(env, att1);
  }
  const CID domCol = qep_rel_info(env, dom1, WHAT_DOM_REL_COLS);
  const CID col1 = qep_rel_info(env, att1, WHAT_ATT_REL_COLS);
  const CID col2 = qep_rel_info(env, att2, WHAT_ATT_REL_COLS);

  if (!setForm) {
    al_col_compare(env, resCol, col1, col2, inCol, domCol, s->lOper);
  } else {
    const bool among = s->lOper == QEP_NR_EQ || s->lOper == QEP_NR_NE;
    const ARG domop = among ? 0 : setDomainOper(env, s->lOper);
    const CID values = tempColumn(env, t);
    al_col_entities(env, values, col2, 0);
    if (al_col_info(env, values, COL_INFO_TYPE) != COL_TYPE_EMPTY) {
      if (among) {
        al_col_select(env, resCol, col1, inCol, values, s->lOper == QEP_NR_EQ ? COL_SELECT_IN : COL_SELECT_NOTIN);
      } else {
        const CID found = tempColumn(env, t);
        al_dom_select_cc(env, found, domCol, values, domop);
        al_col_select(env, resCol, col1, inCol, found, COL_SELECT_IN);
      }
    }
  }

  if (s->sFlag1 & QEP_CC_NEGATE) {
    CID from = inCol;
    if (!from) {
      from = tempColumn(env, t);
      al_col_exist(env, from, col1, COL_EXIST_ALL);
    }
    al_col_setop(env, resCol, from, resCol, COL_SETOP_MINUS);
  }
  deliver(env, t, t->lSelTmpSid);
}

}  // namespace

qepRowSource qepRowsColcmp(envblock* env, qepSo* so, qepNode* node) {
  const qepNcolcmpto* t = threadRecord(so, node->op.pstNColcmpso);
  if (!t->plResSel || !qepValidId(*t->plResSel)) return {};
  return {*t->plResSel, qep_rel_info(env, *t->plResSel, WHAT_SEL_MASK), false};
}

void qepNcolcmp(envblock* env, qepSo* so) {
  qepNColcmpso* s = so->pstCurNode->op.pstNColcmpso;
  qepNcolcmpto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) {
          t->lSelRid = 0;
          t->lSelTmpSid = 0;
        }
        qepRunChild(env, so, s->pstSub);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, so, s, t); break;
          case QEPCLOSE: close(env, so, s, t); break;
          default: break;
        }
      });
}
