// The select-distinct node: the projected columns reduced to their distinct
// value combinations, published as new attributes under one new selection.
// One column takes its entity set directly; several are grouped by
// refinement and each keeps the value of its group's first tuple.
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptofinish.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/heap.h"

namespace {

// Replaces the projected attributes by shorter ones holding one tuple per distinct combination,
// and points the selection slots at a mask over those tuples. START only resolves slots and clears
// the ids; each FETCH creates a relation and a selector, then DistinctRun chooses between the
// one-row, single-column and grouping paths. The new attributes and the intermediate columns
// belong to that relation, so they last until CLOSE releases it.
constexpr ARG kDistinctLinear = 0x84;

qepNseldstto* threadRecord(qepSo* so, const qepNseldstso* s) { return reinterpret_cast<qepNseldstto*>(so->pcThrmem + s->lThread); }
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }

// Clearing the ids makes a second call harmless, as does a close with no fetch before it.
void release(envblock* env, qepNseldstto* t) {
  if (t->lRid) qep_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
  if (t->lSelRid) qep_rel_remove(env, t->lSelRid, REL_REMOVE_SELECTOR);
  t->lRid = 0;
  t->lSelRid = 0;
}

// State of a single fetch; run() must set out before single() or many() writes to it.
struct DistinctRun {
  envblock* env;
  const qepNseldstso* s;
  qepNseldstto* t;
  CID out = 0;

  CID tempCol() { return qep_rel_info(env, qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS); }
  // The new attribute shares the domain of the one it replaces, so entities can be copied without
  // translation. The pair carries the attribute id for the slot and its column for filling.
  OCPAIR newAtt(AID like) {
    OCPAIR pair{};
    al_rel_create_att_and_info(env, &pair, t->lRid, qep_rel_info(env, like, WHAT_ATT_REL_DOMS), REL_ATT_FUNCTION);
    return pair;
  }
  void publish(int64_t upTo) {
    for (int64_t i = 0; i < upTo; i++)
      if (t->astCol()[i].plSel) *t->astCol()[i].plSel = t->lSelRid;
  }

  // Non-null values take tuples 1 to n and null, if selected, takes n + 1. For A, B, A, null, n is
  // 2 and the mask ends up covering 1 to 3.
  void single(CID col0, CID inSel) {
    uint64_t* attSlot = t->astCol()[0].plAtt;
    const AID att = *attSlot;
    const CID values = tempCol();
    al_col_entities(env, values, col0, inSel);
    const auto n = static_cast<TID>(al_col_info(env, values, COL_INFO_SET));
    OCPAIR made{};
    // Without a value no attribute is made yet; made.obj stays 0, which tells the null step below
    // to create one.
    if (n != 0) {
      al_col_mask(env, out, 1, n);
      made = newAtt(att);
      al_col_assign(env, made.col, out, values, 0);
      *attSlot = made.obj;
    }
    // A delta (an updated column) counts only its own nulls: the base may
    // hold more, so its null tuples are asked for.
    if (al_col_info(env, col0, COL_INFO_NULLS) != 0 || al_col_info(env, col0, COL_INFO_BASE) != 0) {
      const CID nulls = tempCol();
      al_col_exist(env, nulls, col0, COL_EXIST_NULL);
      // Nulls outside the input selection must not add a row to the result.
      if (inSel) al_col_setop(env, nulls, nulls, inSel, COL_SETOP_AND);
      if (al_col_info(env, nulls, COL_INFO_TYPE) != COL_TYPE_EMPTY) {
        if (!made.obj) {
          made = newAtt(att);
          *attSlot = made.obj;
        }
        // With only nulls selected, n is 0 and the single result row is tuple 1.
        al_col_assign1(env, made.col, 0, n + 1, 0);
        al_col_mask(env, out, 1, n + 1);
      }
    }
    publish(1);
  }

  void many(CID col0, CID inSel) {
    std::vector<uint64_t*> slots;
    for (int64_t i = 0; i < s->sNCols; i++) {
      uint64_t* p = t->astCol()[i].plAtt;
      bool seen = false;
      // Projections may share a slot. Each is kept once, because the last loop overwrites slots
      // and a repeat would take the new attribute for its input. Slots a, b, a become a, b.
      for (uint64_t* q : slots) seen = seen || q == p;
      if (!seen) slots.push_back(p);
    }
    CID sel = inSel;
    if (!sel) {
      sel = tempCol();
      al_col_exist(env, sel, col0, COL_EXIST_ALL);
    }
    CID G = tempCol();
    // One slot can remain here, through QEP_SDST_MULTI or repeated columns; the first map then
    // gets 0 as its second column.
    const CID second = slots.size() > 1 ? qep_rel_info(env, *slots[1], WHAT_ATT_REL_COLS) : 0;
    al_col_map(env, G, qep_rel_info(env, *slots[0], WHAT_ATT_REL_COLS), second, sel, QEP_MAP_REFINE);
    // Each round refines the groups so far by one more column into a fresh H, and the swap makes
    // that the next input. Four slots take one map for the first pair and two rounds here.
    for (size_t j = 2; j < slots.size(); j++) {
      CID H = tempCol();
      al_col_map(env, H, G, qep_rel_info(env, *slots[j], WHAT_ATT_REL_COLS), sel, QEP_MAP_REFINE);
      std::swap(G, H);
    }
    al_col_linearize(env, G, kDistinctLinear);
    // Handed out only after linearizing, so that a reader sees the same group numbers as the
    // aggregation below. The subquery node uses this column to carry its left-row map over to the
    // distinct groups.
    if (t->plDstGrpCid) *t->plDstGrpCid = G;
    for (size_t j = 0; j < slots.size(); j++) {
      const AID att = *slots[j];
      const CID dcol = qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
      const OCPAIR made = newAtt(att);
      // Every column is aggregated over the same G with the same rule, which keeps the values of
      // one combination together in one tuple.
      al_col_aggr(env, made.col, dcol, qep_rel_info(env, att, WHAT_ATT_REL_COLS), G, dcol, COL_AGG_FIRST);
      // The columns share their groups, so the first one's tuples, nulls included, define the
      // selection for all.
      if (j == 0) al_col_exist(env, out, made.col, COL_EXIST_ALL);
      *slots[j] = made.obj;
    }
    publish(s->sNCols);
  }

  void run() {
    t->lSelRid = qep_rel_create_sel(env);
    t->lRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
    out = qep_rel_info(env, t->lSelRid, WHAT_SEL_MASK);
    const uint64_t* sel0 = t->astCol()[0].plSel;
    // This call works on the attribute slot itself and needs lRid, so it comes after the relation
    // is created and before col0 is read from the slot.
    utlChkXlateNoIndex(env, t->lRid, t->astCol()[0].plAtt, sel0 ? *sel0 : 0);
    const CID col0 = qep_rel_info(env, *t->astCol()[0].plAtt, WHAT_ATT_REL_COLS);
    const CID inSel = sel0 && *sel0 ? qep_rel_info(env, *sel0, WHAT_SEL_MASK) : 0;
    if (s->sFlag & QEP_SDST_ONE_ROW) {
      const int64_t rows = inSel ? al_col_info(env, inSel, COL_INFO_SET) : al_col_info(env, col0, COL_INFO_ROWS);
      if (rows != 0) al_col_count(env, out, col0, 1, 1);
      publish(1);
    } else if (s->sNCols == 1 && !(s->sFlag & QEP_SDST_MULTI)) {
      single(col0, inSel);
    } else {
      many(col0, inSel);
    }
  }
};

}  // namespace

void qepNseldst(envblock* env, qepSo* so) {
  qepNseldstso* s = so->pstCurNode->op.pstNseldstso;
  qepNseldstto* t = threadRecord(so, s);
  qepNodeAction(
      env, so, [] {},
      [&] {
        switch (so->sOp) {
          case QEPSTART:
            t->lRid = 0;
            t->lSelRid = 0;
            for (int64_t i = 0; i < s->sNCols; i++) {
              t->astCol()[i].plAtt = slot(so, s->astCol()[i].lAttOff);
              t->astCol()[i].plSel = slot(so, s->astCol()[i].lSelOff);
            }
            t->plDstGrpCid = slot(so, s->lDstGrpCidOff);
            break;
          case QEPFETCH: DistinctRun{env, s, t}.run(); break;
          case QEPCLOSE: release(env, t); break;
          default: break;
        }
      });
}
