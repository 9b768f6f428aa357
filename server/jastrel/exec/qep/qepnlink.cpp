// The link node: the result of a nested query block (a derived table or a
// view in FROM) materialized into an engine relation of its own, one
// attribute per projected column, so the enclosing block reads it as a
// table. An identical nested block that already ran in this execution is
// not run again: its projection's results are shown through this one's.
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptomap.h"
#include "server/jastrel/exec/qep/qeptoqry.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {


uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
CID column(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }
CID selColumn(envblock* env, SID sel) { return sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0; }

void open(envblock* env, qepSo* so, qepNlinkso* s, qepNlinkto* t) {
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepNlinkColso& c = s->astCols()[i];
    qepNlinkColto& tc = t->astCols()[i];
    tc.plProjAtt = slot(so, c.lProjAtt);
    tc.plProjSel = slot(so, c.lProjSel);
    tc.plViewAtt = slot(so, c.lViewAtt);
    tc.plViewSel = slot(so, c.lViewSel);
    if (tc.plViewSel) *tc.plViewSel = 0;
  }
  t->ppDup = nullptr;
  if (s->lDuplOff) {
    t->ppDup = reinterpret_cast<qepNode**>(so->pcThrmem + s->lDuplOff);
    *t->ppDup = nullptr;
  }
  t->lSelRel = qep_rel_create_sel(env);
  t->lRid = al_rel_create_rel(env, REL_CREATE_TEMPORARY);
  al_rel_allocate(env, t->lRid, 0, 0);  // no rows yet: gives the relation its mask
  if (s->sNCols >= 2) t->lMulti = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
}

void close(envblock* env, qepNlinkto* t) {
  if (t->lSelRel) qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
  t->lSelRel = 0;
  if (t->lRid) al_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
  t->lRid = 0;
  if (t->lMulti) qep_rel_remove(env, t->lMulti, REL_REMOVE_RELATION);
  t->lMulti = 0;
}

// The materialized column's domain: the planned one, or the projected
// attribute's for a temporary-domain marker; one without an index is
// replaced by a temporary domain of its value type.
DID viewDomain(envblock* env, const qepNlinkColso& c, AID proj) {
  DID dom = WdbTempDomOf(c.lViewDid) ? qep_rel_info(env, proj, WHAT_ATT_REL_DOMS) : c.lViewDid;
  if (!dom) return 0;
  const CID domcol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  if (al_dom_info(env, domcol, DOM_INFO_NOINDEX))
    dom = qep_rel_create_dom(env, static_cast<ARG>(al_dom_info(env, domcol, DOM_INFO_TYPE)), REL_CREATE_TEMPORARY);
  return dom;
}

void nested(envblock* env, qepSo* so, qepNlinkso* s, qepNlinkto* t) {
  qepNode* pstDupSub = t->ppDup ? *t->ppDup : nullptr;
  // The node's own block saved by an earlier fetch runs again.
  if (pstDupSub && pstDupSub != s->pstSub) {
    qepInfoLine(env, "Short Circuit Duplicate Nested Link Query");
    XCHECK(env, pstDupSub->sOpcode == NQRY);
    qepDuplQuery(env, so, s->pstSub, pstDupSub);
    return;
  }
  qepRunChild(env, so, s->pstSub);
  // Inside a parallel section identical blocks on other workers run each.
  if (t->ppDup && !env->pParaCtrl) {
    qepInfoLine(env, "Duplicate Nested Link Query Node Saved");
    *t->ppDup = s->pstSub;
  }
}

void fetch(envblock* env, qepSo* so, qepNlinkso* s, qepNlinkto* t) {
  nested(env, so, s, t);
  t->lRows = env->rows;
  env->rows = 0;
  for (int64_t i = 0; i < s->sNCols; i++) {
    qepNlinkColto& tc = t->astCols()[i];
    *tc.plViewAtt = al_rel_create_att(env, t->lRid, viewDomain(env, s->astCols()[i], *tc.plProjAtt), REL_ATT_FUNCTION);
    if (tc.plViewSel) *tc.plViewSel = t->lSelRel;
  }
  if (t->lRows == 0) return;
  const bool multi = s->sNCols >= 2;
  qepMultiMap work{};  // view column, view selector, projected column, projected selector
  if (multi) qepMultiMapInit(env, &work, t->lMulti);
  al_rel_allocate(env, t->lRid, t->lSelRel, t->lRows);
  const CID viewSel = selColumn(env, t->lSelRel);
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepNlinkColso& c = s->astCols()[i];
    qepNlinkColto& tc = t->astCols()[i];
    AID proj = *tc.plProjAtt;
    const SID projSel = (c.sFlags & QEP_LINK_WHOLE) || !tc.plProjSel ? 0 : *tc.plProjSel;
    const DID viewDom = qep_rel_info(env, *tc.plViewAtt, WHAT_ATT_REL_DOMS);
    if (viewDom != qep_rel_info(env, proj, WHAT_ATT_REL_DOMS))
      utlDomTrans(env, &proj, projSel, al_rel_create_att(env, t->lRid, viewDom, REL_ATT_FUNCTION));
    const CID viewCol = column(env, *tc.plViewAtt), projCol = column(env, proj);
    if (multi)
      qepMultiMapAppend(env, &work, viewCol, viewSel, projCol, selColumn(env, projSel));
    else
      al_col_assign(env, viewCol, viewSel, projCol, selColumn(env, projSel));
  }
  if (multi) al_col_assign_multi(env, work.dsts, work.tcols, work.ecols, work.sels, t->lRows);
}

}  // namespace

void qepDuplQuery(envblock* env, qepSo* so, qepNode* pstNode, qepNode* pstDupl) {
  qepNqryso* pstSnqryso = pstNode->op.pstNqryso;
  qepNqryso* pstSndupso = pstDupl->op.pstNqryso;
  XCHECK(env, pstSnqryso->sNCols == pstSndupso->sNCols);
  auto* to = reinterpret_cast<qepNqryto*>(so->pcThrmem + pstSnqryso->lThread);
  auto* from = reinterpret_cast<qepNqryto*>(so->pcThrmem + pstSndupso->lThread);
  auto copy = [](uint64_t* dst, const uint64_t* src) {
    if (dst && src) *dst = *src;
  };
  for (int64_t i = 0; i < pstSnqryso->sNCols; i++) {
    qepNqryColto& d = to->astCols()[i];
    const qepNqryColto& f = from->astCols()[i];
    copy(d.plAtt, f.plAtt);
    copy(d.plSel, f.plSel);
    if (pstSnqryso->astCols()[i].sFlags & QEP_QRYCOL_SINGLE) copy(d.plConAtt, f.plConAtt);
  }
  to->lNumRecs = from->lNumRecs;
  env->rows = to->lNumRecs;
}

void qepNlink(envblock* env, qepSo* so) {
  qepNlinkso* s = so->pstCurNode->op.pstNlinkso;
  qepNlinkto* t = reinterpret_cast<qepNlinkto*>(so->pcThrmem + s->lThread);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) {
          t->lRid = 0;
          t->lSelRel = 0;
          t->lMulti = 0;
        }
        if (so->sOp == QEPSTART || so->sOp == QEPCLOSE) qepRunChild(env, so, s->pstSub);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, so, s, t); break;
          case QEPCLOSE: close(env, t); break;
          default: break;
        }
      });
}
