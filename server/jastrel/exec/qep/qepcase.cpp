// The CASE node: a searched CASE over whole columns. Branch by branch, the
// rows a condition selects that no earlier branch took (set algebra on
// engine selections) get the branch's value; the rows of the driving
// selection no WHEN took get the ELSE value. The result attribute lives in
// a temporary relation the node owns from open to close.
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {


qepNcaseto* threadRecord(qepSo* so, qepNcaseso* s) { return reinterpret_cast<qepNcaseto*>(so->pcThrmem + s->lThread); }

// Offset 0 means the plan has no such slot and gives null, so callers check the pointer before
// reading through it.
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }

bool neverWritten(envblock* env, CID col) { return al_col_info(env, col, COL_INFO_TYPE) == COL_TYPE_EMPTY; }

void open(envblock* env, qepSo* so, qepNcaseso* s, qepNcaseto* t) {
  t->plResltAtt = slot(so, s->lResltAttOff);
  t->plExprSel = slot(so, s->lExprSelOff);
  XCHECK(env, t->plResltAtt && t->plExprSel);
  for (int64_t i = 0; i < s->sNum; i++) {
    const qepNcasewhenso& w = s->astWhens()[i];
    qepNcasewhento& tw = t->astWhens()[i];
    tw.plWhenSel = slot(so, w.lWhenSelOff);
    // A branch value is either a single value, opened here into pcVal and pcBuf, or an attribute
    // whose id the branch's value node leaves in plAtt.
    if (w.sFlag) {
      qepOpenValue(env, so, w.sFlag, w.lOffset, w.lType, &tw.pcVal, &tw.pcBuf);
    } else {
      tw.plAtt = slot(so, w.lAttOff);
      XCHECK(env, tw.plAtt);
    }
  }
  t->plSel = slot(so, s->lSelOff);
  t->plAtt = slot(so, s->lAttOff);
  t->lResltRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  *t->plResltAtt = qep_rel_create_att(env, t->lResltRid, s->lResltDomId, REL_ATT_NORMAL);
}

// A new domain-less attribute of the result relation: its column.
CID scratch(envblock* env, qepNcaseto* t) {
  // The column belongs to the result relation, so nothing removes it singly: it goes with that
  // relation at close.
  return qep_rel_info(env, qep_rel_create_att(env, t->lResltRid, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
}

// Branch i's value into the result column C at the rows of W (R scratch).
void assignValue(envblock* env, qepNcaseso* s, qepNcaseto* t, int64_t i, CID C, CID W, CID R) {
  const qepNcasewhenso& w = s->astWhens()[i];
  qepNcasewhento& tw = t->astWhens()[i];
  const AID resAtt = *t->plResltAtt;
  const DID resDom = qep_rel_info(env, resAtt, WHAT_ATT_REL_DOMS);
  if (w.sFlag) {
    const EID entity = qepSlotEntity(env, w.lType, tw.pcBuf, tw.pcVal, qep_rel_info(env, resDom, WHAT_DOM_REL_COLS));
    al_col_assign1(env, C, W, 0, entity);
    return;
  }
  AID V = *tw.plAtt;
  // The result column holds values of resDom, so an attribute of another domain is first
  // translated, over the branch selection, into a new attribute of that domain.
  if (qep_rel_info(env, V, WHAT_ATT_REL_DOMS) != resDom) {
    const AID target = qep_rel_create_att(env, t->lResltRid, resDom, REL_ATT_NORMAL);
    utlDomTrans(env, &V, t->lWhenSid, target);
  }
  al_col_subset(env, R, W, 0);
  al_col_assign(env, C, R, qep_rel_info(env, V, WHAT_ATT_REL_COLS), W);
}

void fetch(envblock* env, qepSo* so, qepNcaseso* s, qepNcaseto* t) {
  CID D;
  // D is the set of rows the CASE answers for: the driving selection when there is a valid one,
  // else the rows found to exist in the driving attribute's column.
  if (t->plSel && qepValidId(*t->plSel)) {
    D = qep_rel_info(env, *t->plSel, WHAT_SEL_MASK);
  } else {
    XCHECK(env, t->plAtt);
    D = scratch(env, t);
    al_col_exist(env, D, qep_rel_info(env, *t->plAtt, WHAT_ATT_REL_COLS), COL_EXIST_ALL);
  }
  // A fetch after a fetch makes its own branch selection.
  if (t->lWhenSid) qep_rel_remove(env, t->lWhenSid, REL_REMOVE_SELECTOR);
  // Cleared before the create, so that close does not remove the old selection a second time
  // should the create raise.
  t->lWhenSid = 0;
  t->lWhenSid = qep_rel_create_sel(env);
  *t->plExprSel = t->lWhenSid;
  // W is the mask of the selection published through plExprSel, so writing W below also sets the
  // rows that the branch's value node sees.
  const CID W = qep_rel_info(env, t->lWhenSid, WHAT_SEL_MASK);
  const CID A = scratch(env, t);
  const CID R = scratch(env, t);
  const CID C = qep_rel_info(env, *t->plResltAtt, WHAT_ATT_REL_COLS);

  for (int64_t i = 0; i < s->sNum; i++) {
    const qepNcasewhenso& w = s->astWhens()[i];
    qepNcasewhento& tw = t->astWhens()[i];
    qepRunChild(env, so, w.pstWhen);
    // The last entry is the ELSE, so sNum counts one more than the WHENs. Example with D =
    // {1,2,3,4,5}: a first condition selecting {2,3} gives W = {2,3} and A = {2,3}; a second
    // selecting {3,4,9} gives {3,4} within D, loses 3 to A, and leaves W = {4} and A = {2,3,4};
    // the ELSE then gets D minus A = {1,5}.
    if (i + 1 < s->sNum) {
      const uint64_t sel = tw.plWhenSel ? *tw.plWhenSel : 0;
      const CID S = qepValidId(sel) ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0;
      // A condition that selected nothing leaves A unchanged, so its rows stay open to later
      // branches.
      if (!S || neverWritten(env, S)) {
        al_col_subset(env, W, W, 0);
      } else {
        al_col_setop(env, W, S, D, COL_SETOP_AND);
        al_col_setop(env, R, W, A, COL_SETOP_AND);
        al_col_setop(env, W, W, R, COL_SETOP_MINUS);
        al_col_setop(env, A, A, W, COL_SETOP_OR);
      }
    } else {
      al_col_setop(env, W, D, A, COL_SETOP_MINUS);
    }
    // The value node must run after W is final and before assignValue reads its attribute; it runs
    // even for a branch without rows, where only the assignment is skipped.
    qepRunChild(env, so, w.pstNode);
    if (neverWritten(env, W)) continue;
    assignValue(env, s, t, i, C, W, R);
  }
}

// Ids and buffers are zeroed once released, so a repeated close finds nothing left to release.
void close(envblock* env, qepNcaseso* s, qepNcaseto* t) {
  if (t->lResltRid) qep_rel_remove(env, t->lResltRid, REL_REMOVE_RELATION);
  t->lResltRid = 0;
  if (t->lWhenSid) qep_rel_remove(env, t->lWhenSid, REL_REMOVE_SELECTOR);
  t->lWhenSid = 0;
  for (int64_t i = 0; i < s->sNum; i++) {
    qepNcasewhento& tw = t->astWhens()[i];
    if (tw.pcBuf) hpFree(env, x_SessHeap, tw.pcBuf);
    tw.pcBuf = nullptr;
  }
}

}  // namespace

void qepNcase(envblock* env, qepSo* so) {
  qepNcaseso* s = so->pstCurNode->op.pstNcaseso;
  qepNcaseto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        // Cleared before any child runs, so that a close coming before open has filled these
        // fields does not release stray values.
        if (so->sOp == QEPSTART) {
          t->lResltRid = 0;
          t->lWhenSid = 0;
          for (int64_t i = 0; i < s->sNum; i++) t->astWhens()[i].pcBuf = nullptr;
        }
        qepRunChild(env, so, s->pstNode);
        // On a fetch the branch nodes are left to fetch itself, which has to run them one by one
        // between its set operations.
        if (so->sOp != QEPFETCH)
          for (int64_t i = 0; i < s->sNum; i++) {
            qepRunChild(env, so, s->astWhens()[i].pstWhen);
            qepRunChild(env, so, s->astWhens()[i].pstNode);
          }
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, so, s, t); break;
          case QEPCLOSE: close(env, s, t); break;
          default: break;
        }
      });
}
