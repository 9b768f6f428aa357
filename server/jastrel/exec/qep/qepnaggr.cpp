// The aggregate node: one aggregate function of one source column, per
// group of the group-by node's numbers or over the whole selection (one
// tuple). When the group node pressed the selected tuples, the source is
// pressed alike, and a COUNT that can only count tuples becomes the tuple
// count. Inside a multi-operation the node only appends its arguments.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "server/jastrel/exec/qep/format/qepwalk.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptoaggr.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

constexpr int64_t kScopeThree = 3;
constexpr int64_t kNodeTraced = 0x8;  // shUseNewEngine

uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
CID column(envblock* env, EID obj) { return qep_rel_info(env, obj, WHAT_ATT_REL_COLS); }
CID domColumnOf(envblock* env, AID att) { return qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS); }
void nodeInfo(envblock* env, const char* line) {
  if (env->shUseNewEngine & kNodeTraced) qepInfoLine(env, line);
}

void open(envblock* env, qepSo* so, qepNaggso* s, qepNaggto* t) {
  t->plResltAtt = slot(so, s->lResltAttOff);
  t->plSourceAtt = slot(so, s->lSourceAttOff);
  t->plResltRid = slot(so, s->lRidOff);
  t->plGroupCid = s->lGroupCidOff ? slot(so, s->lGroupCidOff) : slot(so, s->lSourceSelOff);
  *t->plResltAtt = 0;
  if (!qepAggKeepsDomain(s->lOper)) *t->plResltAtt = qep_rel_create_att(env, *t->plResltRid, s->lDomId, REL_ATT_NORMAL);
  t->plGrpPressSel = slot(so, s->lGrpPressOff);
  t->plPressAtt = t->plGrpPressSel ? slot(so, s->lPressAttOff) : nullptr;
  t->pstMultiAgg = s->lMultiAggOff ? reinterpret_cast<qepMultiAgg*>(so->pcThrmem + s->lMultiAggOff) : nullptr;
}

// A temporary column of the node's relation.
CID tempCol(envblock* env, qepNaggto* t) { return column(env, qep_rel_create_att(env, *t->plResltRid, 0, REL_ATT_NORMAL)); }

// A COUNT over pressed groups that counts every tuple of its group is the
// tuple count. A delta (an updated column) counts only its own nulls, its
// base may hold more: only the null tuples asked for tell.
ARG pressedCount(envblock* env, qepNaggto* t, ARG code, CID src, CID pressCol) {
  if ((code == COL_AGG_COUNT || code == COL_AGG_COUNT_DISTINCT) && al_col_info(env, src, COL_INFO_NULLS) == 0 &&
      al_col_info(env, src, COL_INFO_BASE) == 0) {
    if (code == COL_AGG_COUNT) return COL_AGG_COUNT_ROWS;
    // Distinct values are tuples only when no two tuples share one.
    if ((al_col_info(env, src, COL_INFO_TYPE) != COL_TYPE_FUNCTION || al_col_info(env, src, COL_INFO_SCOPE) == kScopeThree) &&
        al_col_info(env, src, COL_INFO_SET) == al_col_info(env, src, COL_INFO_ENTITIES))
      return COL_AGG_COUNT_ROWS;
  }
  if (code == COL_AGG_COUNT) {
    const CID nulls = tempCol(env, t), selected = tempCol(env, t);
    al_col_exist(env, nulls, src, COL_EXIST_NULL);
    al_col_setop(env, selected, nulls, pressCol, COL_SETOP_AND);
    if (al_col_info(env, selected, COL_INFO_TYPE) == COL_TYPE_EMPTY) return COL_AGG_COUNT_ROWS;
  }
  return code;
}

// Presses src to the press selection's n tuples: the column itself when it
// is pressed already, else a copy (now, or appended to the batch).
CID press(envblock* env, qepNaggso* s, qepNaggto* t, AID att, CID src, CID pressCol) {
  const TID n = static_cast<TID>(al_col_info(env, pressCol, COL_INFO_SET));
  if ((s->lFlags & QEP_AGG_MAY_BE_PRESSED) && qepColPressedTo(env, src, pressCol)) {
    nodeInfo(env, "Press Aggregate In Place");
    return src;
  }
  const CID mask = tempCol(env, t);
  al_col_mask(env, mask, 1, n);
  nodeInfo(env, "Press Aggregate");
  OCPAIR pair{};
  al_rel_create_att_and_info(env, &pair, *t->plResltRid, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), REL_ATT_FUNCTION);
  if (qepMultiAgg* ma = t->pstMultiAgg) {
    const TID k = static_cast<TID>(ma->PressCnt) + 1;
    al_col_assign1(env, ma->PressDsts, 0, k, pair.col);
    al_col_assign1(env, ma->PressDsels, 0, k, mask);
    al_col_assign1(env, ma->PressSrcs, 0, k, src);
    al_col_assign1(env, ma->PressSsels, 0, k, pressCol);
    ma->PressCnt++;
  } else {
    al_col_assign(env, pair.col, mask, src, pressCol);
  }
  return pair.col;
}

// The words of every node of the plan equal to one of the slots, counted
// by the kinds' one walk.
struct SlotWords : qepInPlaceWalk {
  std::vector<qepNode*>* todo;
  const std::vector<int64_t>* slots;
  std::vector<int64_t>* uses;
  template <class T>
  void word(T& f) {
    if constexpr (std::is_integral_v<T>)
      for (size_t i = 0; i < slots->size(); i++)
        if (static_cast<int64_t>(f) == (*slots)[i]) (*uses)[i]++;
  }
  template <class T>
  void word32(T&) {}
  void child(qepNode*& p) {
    if (p) todo->push_back(p);
  }
  void branch(qepNode*& p) { child(p); }
};

// The expression nodes under node that compute the column in slot,
// children first: additions, subtractions and multiplications of two
// operands, each a value, a column other nodes make, or one a child of
// theirs computes. False for any other form or more than the engine takes.
bool argumentTree(qepNode* node, int64_t slot, std::vector<qepNode*>* out, std::vector<int64_t>* slots) {
  if (!node || node->sOpcode != QEP_OP_EXPR) return false;
  qepNexprso* e = node->op.pstNexprso;
  if (e->lResltAttOff != slot || e->sNParams != 2 || (e->lOper != 578 && e->lOper != 579 && e->lOper != 580))
    return false;
  for (int64_t i = 0; i < 2; i++) {
    const qepNexprparamso& p = e->astParams()[i];
    if (!p.sFlag && p.pstNode && !argumentTree(p.pstNode, p.lAttOff, out, slots)) return false;
  }
  if (out->size() >= AGGREX_MAXNODES) return false;
  out->push_back(node);
  slots->push_back(slot);
  return true;
}

// Whether this SUM or AVG may evaluate its argument inside the sum: its
// child computes its source as such a tree, and no word of the plan but
// each column's maker's and its one reader's names a slot of the tree, so
// no other node reads the columns. Not while statistics or plan traces
// count the nodes' work, nor for a pressed source.
bool exprArgument(qepSo* so, const qepNaggso* s, const qepNaggto* t, std::vector<qepNode*>* tree) {
  constexpr int64_t kAvg = 779;
  if ((s->lOper != COL_AGG_SUM && s->lOper != kAvg) || qepStatsWanted() || qepPlanTraced()) return false;
  // A source the group node pressed already is another column.
  if (t->plGrpPressSel && *t->plGrpPressSel && t->plPressAtt && *t->plPressAtt) return false;
  std::vector<int64_t> slots;
  if (!argumentTree(s->pstNode, s->lSourceAttOff, tree, &slots)) return false;
  std::vector<int64_t> uses(slots.size(), 0);
  std::vector<qepNode*> todo{so->pstRoot};
  SlotWords walk{{}, &todo, &slots, &uses};
  while (!todo.empty()) {
    qepNode* n = todo.back();
    todo.pop_back();
    if (n && !qepWalkNode(walk, n)) return false;
  }
  return std::all_of(uses.begin(), uses.end(), [](int64_t u) { return u == 2; });
}

// The tree's nodes as the engine takes them, children numbered before
// their parents; false where one is not taken.
bool exprNodes(envblock* env, qepSo* so, const std::vector<qepNode*>& tree, qepAggExpr* e) {
  e->nodes.resize(tree.size());
  for (size_t k = 0; k < tree.size(); k++) {
    CID dom = 0;
    if (!qepExprAggrNode(env, so, tree[k], &e->nodes[k], &dom)) return false;
    qepNexprso* x = tree[k]->op.pstNexprso;
    for (int64_t i = 0; i < 2; i++) {
      if (e->nodes[k].src[i].kind != AGGREX_NODE) continue;
      const qepNode* child = x->astParams()[i].pstNode;
      const size_t at = static_cast<size_t>(std::find(tree.begin(), tree.end(), child) - tree.begin());
      if (at >= k) return false;
      e->nodes[k].src[i].node = static_cast<uint32_t>(at);
    }
    e->dom = dom;
  }
  return true;
}

void run(envblock* env, qepSo* so, qepNaggso* s, qepNaggto* t, const std::vector<qepNode*>* tree) {
  if (tree) {
    // The argument evaluated inside the sum: its column is made only where
    // the engine does not take it.
    qepAggExpr e;
    e.dst = column(env, *t->plResltAtt);
    e.ddom = domColumnOf(env, *t->plResltAtt);
    e.code = static_cast<ARG>(s->lOper);
    e.node = so->pstCurNode;
    const bool grouped = s->lGroupCidOff != 0;
    if (grouped)
      e.grp = *t->plGroupCid;
    else if (t->plGroupCid && *t->plGroupCid)
      e.grp = qep_rel_info(env, *t->plGroupCid, WHAT_SEL_MASK);
    e.noGrp = grouped ? 0 : e.dst;
    // Pressed with the groups: the sum numbers its tuples alike.
    if (t->plGrpPressSel && *t->plGrpPressSel) e.press = qep_rel_info(env, *t->plGrpPressSel, WHAT_SEL_MASK);
    if (!exprNodes(env, so, *tree, &e)) e.nodes.clear();
    if (t->pstMultiAgg)
      qepMultiAggExprs(t->pstMultiAgg).push_back(std::move(e));
    else
      qepAggExprRun(env, so, e);
    so->sState = QEP_STATE_ROW;
    return;
  }
  const SID Sel = s->lSourceSelOff ? *slot(so, s->lSourceSelOff) : 0;
  const SID pressSel = t->plGrpPressSel ? *t->plGrpPressSel : 0;
  const bool prePressed = pressSel && t->plPressAtt && *t->plPressAtt;
  AID att;
  if (prePressed) {
    nodeInfo(env, "Press Aggregate Already Pressed");
    att = *t->plPressAtt;
  } else {
    XCHECK(env, t->plSourceAtt);
    att = *t->plSourceAtt;
    utlChkXlateNoIndex(env, *t->plResltRid, &att, Sel);
  }
  CID dst, ddom, sdom;
  if (qepAggKeepsDomain(s->lOper)) {
    const DID dom = qep_rel_info(env, att, WHAT_ATT_REL_DOMS);
    *t->plResltAtt = qep_rel_create_att(env, *t->plResltRid, dom, REL_ATT_NORMAL);
    dst = column(env, *t->plResltAtt);
    ddom = sdom = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  } else {
    dst = column(env, *t->plResltAtt);
    ddom = domColumnOf(env, *t->plResltAtt);
    sdom = domColumnOf(env, att);
  }
  CID src = column(env, att);
  ARG code = static_cast<ARG>(s->lOper);
  if (pressSel && !prePressed) {
    const CID pressCol = qep_rel_info(env, pressSel, WHAT_SEL_MASK);
    code = pressedCount(env, t, code, src, pressCol);
    src = code == COL_AGG_COUNT_ROWS ? 0 : press(env, s, t, att, src, pressCol);
  }
  const bool grouped = s->lGroupCidOff != 0;
  CID grp = 0;
  if (grouped)
    grp = *t->plGroupCid;
  else if (t->plGroupCid && *t->plGroupCid)
    grp = qep_rel_info(env, *t->plGroupCid, WHAT_SEL_MASK);
  if (t->pstMultiAgg) {
    qepMultiAggAppend(env, t->pstMultiAgg, dst, ddom, src, grp, sdom, code, grouped ? 0 : dst);
  } else {
    al_col_aggr(env, dst, ddom, src, grp, sdom, code);
    if (!grouped) qepAggCompleteEmpty(env, dst, ddom, code);
  }
  so->sState = QEP_STATE_ROW;
}

}  // namespace

void qepMultiAggAppend(envblock* env, qepMultiAgg* ma, CID dst, CID ddom, CID src, CID grp, CID sdom, ARG code, CID noGrp) {
  const int32_t i = ma->Cnt;
  const TID k = static_cast<TID>(i) + 1;
  al_col_assign1(env, ma->dsts, 0, k, dst);
  al_col_assign1(env, ma->ddoms, 0, k, ddom);
  al_col_assign1(env, ma->srcs, 0, k, src);
  al_col_assign1(env, ma->grps, 0, k, grp);
  al_col_assign1(env, ma->sdoms, 0, k, sdom);
  ma->aggrops[i] = code;
  ma->NoGrpCids[i] = noGrp;
  ma->Cnt = i + 1;
}

void qepAggCompleteEmpty(envblock* env, CID dst, CID ddom, int64_t code) {
  if (al_col_info(env, dst, COL_INFO_TYPE) != COL_TYPE_EMPTY) return;
  EID e = 0;
  if (qepAggCounts(code)) {
    static constexpr char kZero[] = "0";
    VAL v{1, reinterpret_cast<const uint8_t*>(kZero)};
    e = al_dom_ent1(env, ddom, DOM_ENT_ENTER, &v);
  }
  al_col_assign1(env, dst, 0, 1, e);
}

void qepAggExprRun(envblock* env, qepSo* so, const qepAggExpr& e) {
  if (!e.nodes.empty()) {
    const AGGREX ex{static_cast<uint32_t>(e.nodes.size()), e.nodes.data(), e.dom, e.press};
    if (al_col_aggr_expr(env, e.dst, e.ddom, &ex, e.grp, e.code) == 0) {
      if (e.noGrp) qepAggCompleteEmpty(env, e.dst, e.ddom, e.code);
      return;
    }
  }
  // Not taken: the column made and aggregated as the node would.
  qepNaggso* s = e.node->op.pstNaggso;
  qepNaggto* t = reinterpret_cast<qepNaggto*>(so->pcThrmem + s->lThread);
  qepRunChild(env, so, s->pstNode);
  const SID Sel = s->lSourceSelOff ? *slot(so, s->lSourceSelOff) : 0;
  AID att = *t->plSourceAtt;
  utlChkXlateNoIndex(env, *t->plResltRid, &att, Sel);
  al_col_aggr(env, e.dst, e.ddom, column(env, att), e.grp, domColumnOf(env, att), e.code);
  if (e.noGrp) qepAggCompleteEmpty(env, e.dst, e.ddom, e.code);
}

void qepNaggr(envblock* env, qepSo* so) {
  qepNaggso* s = so->pstCurNode->op.pstNaggso;
  qepNaggto* t = reinterpret_cast<qepNaggto*>(so->pcThrmem + s->lThread);
  std::vector<qepNode*> tree;
  const bool inside = so->sOp == QEPFETCH && exprArgument(so, s, t, &tree);
  qepNodeAction(
      env, so,
      [&] {
        if (!inside) qepRunChild(env, so, s->pstNode);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: run(env, so, s, t, inside ? &tree : nullptr); break;
          default: break;  // the attributes go with the relation of lRidOff
        }
      });
}
