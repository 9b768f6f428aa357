// The subquery node: the subquery runs once for all outer ("left") rows,
// its outer references passed in through its slots; its result becomes
// the left rows that have (or lack) a subquery row, or one value per left
// row. Correlation goes through the meta map, which names per subquery
// row its left row, so that both forms are whole-column operations.
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptojoin.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr ARG kValueCompose = 98, kRefine = 100;
constexpr ARG kAscendingNullsLast = 114, kPositionToTuple = 136;
constexpr int64_t kDiagMessage = 6, kCardinalityCode = -4;

qepNsubto* threadRecord(qepSo* so, const qepNsubso* s) { return reinterpret_cast<qepNsubto*>(so->pcThrmem + s->lThread); }
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
uint64_t get(const uint64_t* p) { return p ? *p : 0; }
void put(uint64_t* p, uint64_t v) {
  if (p) *p = v;
}
CID attColumn(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }
CID selColumn(envblock* env, SID sel) { return sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0; }
int64_t setTuples(envblock* env, CID col) { return static_cast<int64_t>(al_col_info(env, col, COL_INFO_SET)); }

[[noreturn]] void cardinality(envblock* env) {
  const char* text = "cardinality violation";
  excRaiseState(env, SQLSTATE_CARDINALITY, kCardinalityCode, text);
}

// A new column without domain on lRid.
CID scratch(envblock* env, qepNsubto* t) { return attColumn(env, qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL)); }
// Every existing tuple of the attribute's column, as a new column.
CID everyRow(envblock* env, qepNsubto* t, AID att) {
  const CID all = scratch(env, t);
  al_col_exist(env, all, attColumn(env, att), COL_EXIST_ALL);
  return all;
}
// The column of the selector in the slot, or every row of the attribute.
CID rowsOf(envblock* env, qepNsubto* t, const uint64_t* sel, const uint64_t* att) {
  if (const SID s = get(sel)) return selColumn(env, s);
  return everyRow(env, t, get(att));
}

// Per subquery row (or group) the left row it belongs to.
CID metaMap(envblock* env, qepNsubso* s, qepNsubto* t) {
  CID M = attColumn(env, get(t->plSubMetaAtt));
  if (const AID fk = get(t->plSubFkAtt)) {
    const CID composed = scratch(env, t);
    al_col_map(env, composed, attColumn(env, fk), M, 0, kValueCompose);
    M = composed;
  }
  if (s->sFlag & QEP_SUB_GROUPED) {
    if (const AID pressed = get(t->plPressAtt)) M = attColumn(env, pressed);
    const CID grouped = scratch(env, t);
    al_col_aggr(env, grouped, 0, M, get(t->plSubGroupCid), 0, COL_AGG_FIRST);
    M = grouped;
  }
  if (s->sFlag & QEP_SUB_DST_GROUPS) {
    const CID grouped = scratch(env, t);
    al_col_aggr(env, grouped, 0, M, get(t->plDstGrpCid), 0, COL_AGG_FIRST);
    M = grouped;
  }
  return M;
}

void open(envblock* env, qepSo* so, qepNsubso* s, qepNsubto* t) {
  t->plResSel = slot(so, s->lResSel);
  t->plLeftAtt = slot(so, s->lLeftAtt);
  t->plLeftSel = slot(so, s->lLeftSel);
  t->plSubAtt = slot(so, s->lSubAtt);
  t->plSubSel = slot(so, s->lSubSel);
  t->plSubMetaAtt = slot(so, s->lSubMetaAtt);
  t->plSubFkAtt = slot(so, s->lSubFkAtt);
  t->plSubGroupCid = slot(so, s->lSubGroupCid);
  t->plPressAtt = slot(so, s->lPressAttOff);
  t->plDstGrpCid = slot(so, s->lDstGrpCidOff);
  put(t->plSubMetaAtt, QEPNJ_TUP_REF);
  t->lRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  if (s->sFlag & QEP_SUB_EXISTS) {
    t->lSelRel = qep_rel_create_sel(env);
    t->lSelCid = selColumn(env, t->lSelRel);
  }
}

void close(envblock* env, qepNsubto* t) {
  if (t->lRid) qep_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
  if (t->lSelRel) qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
  t->lRid = t->lSelRel = t->lSelCid = 0;
}

}  // namespace

void qepNExistSub(envblock* env, qepSo* so, qepNsubso* s, qepNsubto* t) {
  const CID R = t->lSelCid;
  if (t->plSubMetaAtt) {
    al_col_entities(env, R, metaMap(env, s, t), selColumn(env, get(t->plSubSel)));
  } else {
    if (s->sNOutr < 1) qepMapFailure(env);  // a blob is outside input: the first outer reference is read
    const qepNSubOuterso& first = s->astOuters()[0];
    if (const SID sel = get(slot(so, first.lInnerSel)))
      al_col_subset(env, R, selColumn(env, sel), 0);
    else
      al_col_exist(env, R, attColumn(env, get(slot(so, first.lInnerAtt))), COL_EXIST_ALL);
  }
  if (s->sFlag & QEP_SUB_NEGATED) al_col_setop(env, R, rowsOf(env, t, t->plLeftSel, t->plLeftAtt), R, COL_SETOP_MINUS);
}

void qepNSingleSub(envblock* env, qepSo*, qepNsubso* s, qepNsubto* t) {
  const AID subAtt = get(t->plSubAtt);
  const DID dom = qep_rel_info(env, subAtt, WHAT_ATT_REL_DOMS);
  const AID result = qep_rel_create_att(env, t->lRid, dom, REL_ATT_NORMAL);
  t->lSelCid = result;
  const CID A = attColumn(env, result);
  EID empty = 0;
  if (s->sFlag & QEP_SUB_EMPTY_IS_ZERO) {
    static constexpr char kZero[] = "0";
    VAL v{1, reinterpret_cast<const uint8_t*>(kZero)};
    empty = al_dom_ent1(env, qep_rel_info(env, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &v);
  }
  CID L = 0;
  if (get(t->plLeftSel) && !(s->sFlag & QEP_SUB_ONE_LEFT_ROW)) {
    L = selColumn(env, get(t->plLeftSel));
  } else if (s->sFlag & QEP_SUB_ONE_LEFT_ROW) {
    L = scratch(env, t);
    al_col_mask(env, L, 1, 1);
  } else {
    L = everyRow(env, t, get(t->plLeftAtt));
  }
  const CID Q = rowsOf(env, t, t->plSubSel, t->plSubAtt);
  const CID values = attColumn(env, subAtt);
  const int64_t rows = setTuples(env, Q);
  if (s->sFlag & QEP_SUB_UNCORRELATED) {
    if (rows > 1) cardinality(env);
    if (setTuples(env, L) == 0) return;
    // One value for every left row: the same entity at each of them.
    const EID value = rows == 1 ? al_col_ent1(env, values, static_cast<TID>(al_col_info(env, Q, COL_INFO_FIRST))) : empty;
    al_col_assign1(env, A, L, 0, value);
    return;
  }
  const CID M = metaMap(env, s, t);
  // Only the subquery rows that name a left row count: a group of the inner
  // side that no left row's value reached names none.
  const CID mine = scratch(env, t);
  al_col_exist(env, mine, M, COL_EXIST_VALUED);
  al_col_setop(env, mine, mine, Q, COL_SETOP_AND);
  const int64_t named_rows = setTuples(env, mine);
  const CID named = scratch(env, t);
  al_col_entities(env, named, M, mine);
  if (setTuples(env, named) != named_rows) cardinality(env);  // a left row with two values
  if (setTuples(env, L) == 0) return;
  if (named_rows > 0) {
    // The subquery values in the order of their left rows, assigned to
    // those rows position by position.
    const CID order = scratch(env, t);
    al_col_order(env, order, M, mine, 0, kAscendingNullsLast);
    const CID byRank = scratch(env, t);
    al_col_map(env, byRank, order, 0, mine, kRefine);
    al_col_linearize(env, byRank, kPositionToTuple);
    const CID ordered = scratch(env, t);
    al_col_map(env, ordered, byRank, values, 0, kValueCompose);
    al_col_assign(env, A, named, ordered, 0);
  }
  const CID without = scratch(env, t);
  al_col_setop(env, without, L, named, COL_SETOP_MINUS);
  if (setTuples(env, without) > 0) al_col_assign1(env, A, without, 0, empty);
}

void qepNsub(envblock* env, qepSo* so) {
  qepNsubso* s = so->pstCurNode->op.pstNsubso;
  qepNsubto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) t->lRid = t->lSelRel = 0;
        qepRunChild(env, so, s->pstQbsub);
        for (int64_t i = 0; i < s->sNOutr; i++) {
          const qepNSubOuterso& o = s->astOuters()[i];
          qepRunChild(env, so, o.pstOuterSub);
          if (so->sOp != QEPFETCH) continue;
          put(slot(so, o.lInnerAtt), get(slot(so, o.lOuterAtt)));
          put(slot(so, o.lInnerSel), get(slot(so, o.lOuterSel)));
        }
        qepRunChild(env, so, s->pstSubnode);
        qepRunChild(env, so, s->pstExprnode);
        qepRunChild(env, so, s->pstLnode);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH:
            if (s->sFlag & QEP_SUB_EXISTS) {
              qepNExistSub(env, so, s, t);
              put(s->lResSel ? t->plResSel : t->plLeftSel, t->lSelRel);
            } else if (s->sFlag & QEP_SUB_SCALAR) {
              qepNSingleSub(env, so, s, t);
              put(t->plResSel, t->lSelCid);
            } else {
              XCHECK(env, !"invalid subquery flag");
            }
            break;
          case QEPCLOSE: close(env, t); break;
          default: break;
        }
      });
}
