// The count-star node: COUNT(*) per group of the group-by node's numbers,
// or of the whole selection (or, without one, of the counted table's
// tuples) as one tuple. Inside a multi-operation it only appends.
#include <charconv>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptoaggr.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

constexpr uint64_t kNoAttributeYet = 0x7FFFFFFFFFFFFFFFull;
constexpr int64_t kNodeTraced = 0x8;  // shUseNewEngine

uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
CID column(envblock* env, EID obj) { return qep_rel_info(env, obj, WHAT_ATT_REL_COLS); }

void open(envblock* env, qepSo* so, qepNcdso* s, qepNcdto* t) {
  t->plResltAtt = slot(so, s->lResltAtt);
  t->plMetaAtt = slot(so, s->lMetaAtt);
  t->plFkAtt = slot(so, s->lFkAtt);
  t->plResltRid = slot(so, s->lRidOff);
  t->plGrpPressSel = slot(so, s->lGrpPressOff);
  if (t->plMetaAtt) *t->plMetaAtt = kNoAttributeYet;
  *t->plResltAtt = qep_rel_create_att(env, *t->plResltRid, s->lDomId, REL_ATT_NORMAL);
  t->pstMultiAgg = s->lMultiAggOff ? reinterpret_cast<qepMultiAgg*>(so->pcThrmem + s->lMultiAggOff) : nullptr;
}

// The tuples of the whole selection, or of the counted column (through
// the foreign key when there is one).
uint64_t ungroupedCount(envblock* env, qepNcdto* t, CID selCol) {
  if (selCol) return static_cast<uint64_t>(al_col_info(env, selCol, COL_INFO_SET));
  XCHECK(env, t->plMetaAtt);
  CID col = column(env, *t->plMetaAtt);
  if (t->plFkAtt && *t->plFkAtt) {
    const CID composed = column(env, qep_rel_create_att(env, *t->plResltRid, 0, REL_ATT_NORMAL));
    al_col_map(env, composed, column(env, *t->plFkAtt), col, 0, COL_MAP_VCOMPOSE);
    col = composed;
  }
  return static_cast<uint64_t>(al_col_info(env, col, COL_INFO_ROWS));
}

void run(envblock* env, qepSo* so, qepNcdso* s, qepNcdto* t) {
  const SID sel = s->lSrcSel ? *slot(so, s->lSrcSel) : 0;
  CID selCol = sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0;
  const CID grp = s->lGroupCid ? *slot(so, s->lGroupCid) : 0;
  const CID dst = column(env, *t->plResltAtt);
  const CID ddom = qep_rel_info(env, qep_rel_info(env, *t->plResltAtt, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
  if (!s->lGroupCid) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, ungroupedCount(env, t, selCol), 10).ptr;
    VAL v{static_cast<uint64_t>(end - text), reinterpret_cast<const uint8_t*>(text)};
    al_col_assign1(env, dst, 0, 1, al_dom_ent1(env, ddom, DOM_ENT_ENTER, &v));
  } else {
    // Pressed group numbers cover only the selected tuples already.
    if (t->plGrpPressSel && *t->plGrpPressSel) {
      if (env->shUseNewEngine & kNodeTraced) qepInfoLine(env, "Press Count");
      selCol = 0;
    }
    if (t->pstMultiAgg)
      qepMultiAggAppend(env, t->pstMultiAgg, dst, ddom, selCol, grp, ddom, COL_AGG_COUNT_ROWS, 0);
    else
      al_col_aggr(env, dst, ddom, selCol, grp, ddom, COL_AGG_COUNT_ROWS);
  }
  so->sState = QEP_STATE_ROW;
}

}  // namespace

void qepNcdstar(envblock* env, qepSo* so) {
  qepNcdso* s = so->pstCurNode->op.pstNcdso;
  qepNcdto* t = reinterpret_cast<qepNcdto*>(so->pcThrmem + s->lThread);
  qepNodeAction(
      env, so, [] {},
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: run(env, so, s, t); break;
          default: break;
        }
      });
}
