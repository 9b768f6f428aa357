// The group-by node: the grouping columns become one column of group
// numbers, by whole-column engine operations only: the columns pressed to
// the selected tuples when that pays, put in a requested order, and refined
// one after the other.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <utility>

#include "server/jastrel/exec/qep/format/qepwalk.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptoaggr.h"
#include "server/jastrel/exec/qep/qeptofinish.h"
#include "server/jastrel/exec/qep/qeptoqry.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t COL_LINEAR_NOP = 0x80, COL_LINEAR_MARK = 0x82;
constexpr uint64_t kMultiRowsAtLeast = 0x40000;
constexpr int64_t kPressTraced = 0x8;  // shUseNewEngine

bool infoTraced() { return xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000); }

qepNgrpto* threadRecord(qepSo* so, const qepNgrpso* s) { return reinterpret_cast<qepNgrpto*>(so->pcThrmem + s->lThread); }
uint64_t* slot(qepSo* so, int64_t off) { return reinterpret_cast<uint64_t*>(so->pcThrmem + off); }

// A group column left unbuilt for the aggregates of one multi-operation
// (the only readers of its slot), by session: its key and build.
struct Deferred {
  envblock* env;
  CID group;
  CID key;
  int64_t LinearOp;
};
std::mutex deferredLock;
std::vector<Deferred> deferred;

// Takes the deferral of group out (false: none).
bool undefer(envblock* env, CID group, Deferred* out = nullptr) {
  std::lock_guard<std::mutex> g(deferredLock);
  for (size_t i = 0; i < deferred.size(); i++)
    if (deferred[i].env == env && deferred[i].group == group) {
      if (out) *out = deferred[i];
      deferred.erase(deferred.begin() + static_cast<ptrdiff_t>(i));
      return true;
    }
  return false;
}

// The children of a mapped node, by the kinds' one walk.
struct Children : qepInPlaceWalk {
  std::vector<qepNode*>* out;
  template <class T>
  void word(T&) {}
  template <class T>
  void word32(T&) {}
  void child(qepNode*& p) {
    if (p) out->push_back(p);
  }
  void branch(qepNode*& p) { child(p); }
};

// Whether the group column in the slot at off is read only by aggregates
// and counts of rows gathered into one multi-operation: no standalone
// aggregate, no subquery over the groups.
bool onlyGatheredAggregates(qepSo* so, int64_t off) {
  std::vector<qepNode*> todo{so->pstRoot};
  int64_t multi = 0, readers = 0;
  Children walk{{}, &todo};
  while (!todo.empty()) {
    qepNode* node = todo.back();
    todo.pop_back();
    if (!node) continue;
    int64_t reads = 0, gathered = 0;
    switch (node->sOpcode) {
      case QEP_OP_AGGR:
        reads = node->op.pstNaggso->lGroupCidOff == off;
        gathered = node->op.pstNaggso->lMultiAggOff;
        break;
      case QEP_OP_CDSTAR:
        reads = node->op.pstNcdso->lGroupCid == off;
        gathered = node->op.pstNcdso->lMultiAggOff;
        break;
      case QEP_OP_SUB:
        if (node->op.pstNsubso->lSubGroupCid == off) return false;
        break;
      default: break;
    }
    if (reads) {
      if (gathered == 0 || (multi != 0 && gathered != multi)) return false;
      multi = gathered;
      readers++;
    }
    if (!qepWalkNode(walk, node)) return false;
  }
  return readers != 0;
}

void open(qepSo* so, qepNgrpso* pstSngrpso, qepNgrpto* t, envblock* env) {
  t->plResltAtt = pstSngrpso->lResltAttOff ? slot(so, pstSngrpso->lResltAttOff) : nullptr;
  t->plResltCid = slot(so, pstSngrpso->lResltCidOff);
  t->plSel = pstSngrpso->lSelOff ? slot(so, pstSngrpso->lSelOff) : nullptr;
  for (int64_t i = 0; i < pstSngrpso->sNgrps; i++) {
    const qepNgroup& e = pstSngrpso->astNgrp()[i];
    XCHECK(env, pstSngrpso->astNgrp()[i].lGrpAttOff);
    t->aplGrpAtt()[i] = slot(so, e.lGrpAttOff);
    if (e.lPressAttOff) *slot(so, e.lPressAttOff) = 0;
  }
  t->lNoPressSel = 0;
  t->plGrpPressSel = pstSngrpso->lGrpPressOff ? slot(so, pstSngrpso->lGrpPressOff) : &t->lNoPressSel;
  *t->plGrpPressSel = 0;
  t->plFkAtt = pstSngrpso->lFkAttOff ? slot(so, pstSngrpso->lFkAttOff) : nullptr;
  t->lResltRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  const AID result = qep_rel_create_att(env, t->lResltRid, 0, REL_ATT_NORMAL);
  if (t->plResltAtt) *t->plResltAtt = result;
  *t->plResltCid = qep_rel_info(env, result, WHAT_ATT_REL_COLS);
  t->lTmpCid = qep_rel_info(env, qep_rel_create_att(env, t->lResltRid, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
}

// One run's state: the per-run attribute arrays on the call heap and the
// run's columns and counts.
struct GroupRun {
  envblock* env;
  qepSo* so;
  qepNgrpso* s;
  qepNgrpto* t;
  AID* SrcAid = nullptr;    // [sNgrps] the fetched (translated) group attributes
  AID* PressAid = nullptr;  // [sNgrps] the pressed attributes
  bool pipelined = false;
  bool pressing = false;
  int64_t LinearOp = 0;
  CID lSelCid = 0, lOrder = 0, pressSrcSel = 0;
  AID lMapAid = 0;
  uint64_t lSelCard = 0, lColCard = 0, lSelSize = 0;

  GroupRun(envblock* e, qepSo* q, qepNgrpso* r, qepNgrpto* th) : env(e), so(q), s(r), t(th) {
    const int64_t bytes = 2 * s->sNgrps * static_cast<int64_t>(sizeof(AID));
    SrcAid = static_cast<AID*>(hpAlloc(env, x_CallHeap, bytes));
    std::fill(SrcAid, SrcAid + 2 * s->sNgrps, AID{0});
    PressAid = SrcAid + s->sNgrps;
  }
  ~GroupRun() { hpFree(env, x_CallHeap, SrcAid); }
  GroupRun(const GroupRun&) = delete;
  GroupRun& operator=(const GroupRun&) = delete;

  CID tempCol() { return qep_rel_info(env, qep_rel_create_att(env, t->lResltRid, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS); }
  CID colOf(AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }

  // Entry i's attribute, translated into a value domain on first use when
  // its domain has no index.
  AID fetch(int64_t i) {
    if (SrcAid[i] == 0) {
      AID a = *t->aplGrpAtt()[i];
      utlChkXlateNoIndex(env, t->lResltRid, &a, t->plSel ? *t->plSel : 0);
      SrcAid[i] = a;
    }
    return SrcAid[i];
  }

  // Chooses entry i's pressed attribute: the column itself when it is
  // pressed already, else a new attribute over its domain. Answers the
  // source selection of its assignment, or no assignment (false).
  bool pressTarget(int64_t i, CID* dst, CID* src, CID* ssel) {
    const qepNgroup& e = s->astNgrp()[i];
    const AID a = fetch(i);
    const CID col = colOf(a);
    bool assign = true;
    if ((e.lFlags & QEP_GRPCOL_PRESSED) && qepColPressedTo(env, col, pressSrcSel)) {
      PressAid[i] = a;
      assign = false;
    } else {
      OCPAIR pair{};
      al_rel_create_att_and_info(env, &pair, t->lResltRid, qep_rel_info(env, a, WHAT_ATT_REL_DOMS), REL_ATT_FUNCTION);
      PressAid[i] = pair.obj;
      *dst = pair.col;
      *src = col;
      *ssel = pressSrcSel;
    }
    if (e.lPressAttOff) *slot(so, e.lPressAttOff) = PressAid[i];
    return assign;
  }
  void pressOne(int64_t i) {
    CID dst = 0, src = 0, ssel = 0;
    if (pressTarget(i, &dst, &src, &ssel)) al_col_assign(env, dst, lSelCid, src, ssel);
  }
  void pressAll() {
    const int64_t n = s->sNgrps;
    if (n == 1) {
      pressOne(0);
      return;
    }
    const CID dsts = tempCol(), dsels = tempCol(), srcs = tempCol(), ssels = tempCol();
    TID k = 0;
    for (int64_t i = 0; i < n; i++) {
      CID dst = 0, src = 0, ssel = 0;
      if (!pressTarget(i, &dst, &src, &ssel)) continue;
      k++;
      al_col_assign1(env, dsts, 0, k, dst);
      al_col_assign1(env, dsels, 0, k, lSelCid);
      al_col_assign1(env, srcs, 0, k, src);
      al_col_assign1(env, ssels, 0, k, ssel);
    }
    if (k == 0) return;
    CID first = al_col_ent1(env, ssels, 1);
    if (first == 0) first = al_col_ent1(env, srcs, 1);
    const uint64_t rows = std::max<uint64_t>(static_cast<uint64_t>(al_col_info(env, first, COL_INFO_SET)), kMultiRowsAtLeast);
    al_col_assign_multi(env, dsts, dsels, srcs, ssels, rows);
  }

  // Entry i's working column: fetched, pressed (pipelined: here), and with
  // a result attribute and an order code ordered into orderInto.
  CID work(int64_t i, CID orderInto) {
    const qepNgroup& e = s->astNgrp()[i];
    const AID a = fetch(i);
    CID col = colOf(a);
    if (pressing) {
      if (pipelined) pressOne(i);
      col = colOf(PressAid[i]);
    }
    if (t->plResltAtt && e.lDir) {
      const CID dcol = qep_rel_info(env, qep_rel_info(env, a, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
      al_col_order(env, orderInto, col, lSelCid, dcol, e.lDir);
      col = orderInto;
    }
    return col;
  }

  void refine(CID dst, CID a, CID b, CID sel) {
    ARG what = QEP_MAP_REFINE;
    if (s->RefineLimit) {
      al_col_mask(env, dst, static_cast<TID>(s->RefineLimit), static_cast<TID>(s->RefineLimit));
      what = QEP_MAP_LIMREFINE;
    }
    al_col_map(env, dst, a, b, sel, what);
  }

  // One META column, or a function column (a key composed through a join,
  // a pressed one), whose build makes its lists as its refinement does.
  // AggFlags 0x2 (a block with COUNT, COUNT(*) or ONEOF) is not read: the
  // engine's group build gives the same groups in the same order as the
  // refine and linearization, and the counts, FIRST and ONEOF per group read
  // the same tuples from either, so the flag would only cost the refine.
  bool direct(CID col) {
    if (!qepGrpDirectCode(LinearOp) || s->RefineLimit) return false;
    const int64_t kind = al_col_info(env, col, COL_INFO_TYPE);
    if ((kind != COL_TYPE_META && kind != COL_TYPE_FUNCTION) || al_col_info(env, col, COL_INFO_BASE) != 0) return false;
    return !lSelCid || al_col_info(env, col, COL_INFO_ROWS) == al_col_info(env, lSelCid, COL_INFO_SET);
  }

  // A key (a META column, or a function column such as one composed
  // through a join) whose group column only the gathered aggregates read:
  // its build is left to them (qepGrpAggrKeyed), which may take the
  // aggregates straight from the key. Not while statistics count the
  // node's rows.
  bool defer(CID key) {
    if (t->plResltAtt || pressing || qepStatsWanted()) return false;
    if (!onlyGatheredAggregates(so, s->lResltCidOff)) return false;
    std::lock_guard<std::mutex> g(deferredLock);
    deferred.push_back({env, *t->plResltCid, key, LinearOp});
    return true;
  }

  void runChild(int64_t i) {
    if (pipelined) qepRunChild(env, so, s->astNgrp()[i].pstNode);
  }

  // Several columns refined one after the other (META ones, or pressed or
  // composed function columns) give the groups of their composite key:
  // where the engine composes it, the key is built as one column (or left
  // to the gathered aggregates) instead. cols[i] the working column of
  // entry i, its child run.
  bool composite(const CID* cols) {
    const int64_t n = s->sNgrps;
    if (n > 8 || !qepGrpDirectCode(LinearOp) || s->RefineLimit || t->plResltAtt) return false;
    const CID key = tempCol();
    if (al_col_group_key(env, key, static_cast<uint32_t>(n), cols, lSelCid) != 0) return false;
    if (!defer(key)) qepColAssignGroup(env, *t->plResltCid, key, LinearOp);
    return true;
  }

  void run() {
    undefer(env, *t->plResltCid);
    const int64_t n = s->sNgrps;
    pipelined = (s->AggFlags & QEP_GRP_PIPELINED) != 0;
    if (infoTraced()) {
      if (pipelined) XTracePrintf(env, "Pipeline Groups\n");
      if (s->RefineLimit) XTracePrintf(env, "Group By Refine Limit: %ld\n", static_cast<long>(static_cast<int32_t>(s->RefineLimit)));
    }
    LinearOp = qepGrpLinearOp(s->AggFlags);
    if (t->plSel && *t->plSel) lSelCid = qep_rel_info(env, *t->plSel, WHAT_SEL_MASK);

    qepNgroup& last = s->astNgrp()[n - 1];
    if (last.lFlags & QEP_GRPCOL_FROM_SEL) {
      XCHECK(env, lSelCid);
      const AID a = qep_rel_create_att(env, t->lResltRid, 0, REL_ATT_NORMAL);
      *t->aplGrpAtt()[n - 1] = a;
      // Each selected tuple gets its own value; the destination selection is
      // a copy, as the engine takes no selection that is also the source.
      if (al_col_info(env, lSelCid, COL_INFO_TYPE) != COL_TYPE_EMPTY) {
        const CID restricted = tempCol();
        al_col_subset(env, restricted, lSelCid, 0);
        al_col_assign(env, colOf(a), restricted, lSelCid, 0);
      }
    }

    // The foreign-key lookup's attribute stands in the last slot until the
    // run ends, on every way out.
    uint64_t* fkSlot = nullptr;
    AID remembered = 0;
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] {
          if (t->plFkAtt && *t->plFkAtt) {
            qepNgrpto* pstTngrpso = t;
            const int64_t i = n - 1;
            XCHECK(env, *pstTngrpso->aplGrpAtt()[i]);
            fkSlot = t->aplGrpAtt()[i];
            remembered = *fkSlot;
            const AID composed = qep_rel_create_att(env, t->lResltRid, qep_rel_info(env, remembered, WHAT_ATT_REL_DOMS), REL_ATT_NORMAL);
            al_col_map(env, colOf(composed), colOf(*t->plFkAtt), colOf(remembered), 0, QEP_MAP_VCOMPOSE);
            *fkSlot = composed;
          }
          group();
        },
        [](excStatus_t&) {},
        [&](excStatus_t&) {
          if (fkSlot) *fkSlot = remembered;
        });
  }

  void group() {
    const int64_t n = s->sNgrps;
    runChild(0);
    *t->plGrpPressSel = 0;
    const int64_t press = x_PressGroupBy.load(std::memory_order_relaxed);
    if (lSelCid && s->lGrpPressOff && (x_lRuntimeOptimizations.load(std::memory_order_relaxed) & 1) && press != 0) {
      lSelCard = static_cast<uint64_t>(al_col_info(env, lSelCid, COL_INFO_SET));
      if (lSelCard != 0) {
        lColCard = static_cast<uint64_t>(al_col_info(env, colOf(fetch(0)), COL_INFO_ROWS));
        lSelSize = static_cast<uint64_t>(al_col_info(env, lSelCid, COL_INFO_BYTES));
        if (press == 2 || (lSelCard == lColCard && lSelCard < static_cast<uint64_t>(n) * lSelSize)) {
          *t->plGrpPressSel = *t->plSel;
          pressSrcSel = lSelCid;
        }
      }
    }
    if (t->plResltAtt) {
      lOrder = t->lTmpCid;
      lMapAid = qep_rel_create_att(env, t->lResltRid, 0, REL_ATT_NORMAL);
      t->lTmpCid = colOf(lMapAid);
    }
    if (infoTraced() && (env->shUseNewEngine & kPressTraced))
      XTracePrintf(env, "%s (%lu:%lu) (%lu K)\n", *t->plGrpPressSel ? "Press Groups" : "No Press", static_cast<unsigned long>(lSelCard),
                   static_cast<unsigned long>(lColCard), static_cast<unsigned long>(lSelSize / 1024));
    pressing = *t->plGrpPressSel != 0;
    if (pressing) {
      lSelCid = tempCol();
      al_col_mask(env, lSelCid, 1, lSelCard);
      if (!pipelined) pressAll();
    }

    const CID first = work(0, lOrder);
    CID& result = *t->plResltCid;
    if (n == 1) {
      if (direct(first)) {
        if (!defer(first)) qepColAssignGroup(env, result, first, LinearOp);
      } else {
        refine(result, first, 0, lSelCid);
        if (LinearOp) al_col_linearize(env, result, LinearOp);
      }
      return;
    }
    // Without orders every column is worked first (a pipelined group's
    // children run in entry order), for the composite key.
    CID cols[8] = {first};
    const bool plain = n <= 8 && !t->plResltAtt;
    if (plain) {
      for (int64_t i = 1; i < n; i++) {
        runChild(i);
        cols[i] = work(i, lOrder);
      }
      if (composite(cols)) return;
    }
    if (!plain) runChild(1);
    const CID second = plain ? cols[1] : work(1, t->lTmpCid);
    refine(result, first, second, lSelCid);
    for (int64_t i = 2; i < n; i++) {
      if (!plain) runChild(i);
      const CID col = plain ? cols[i] : work(i, lOrder);
      refine(t->lTmpCid, result, col, 0);
      std::swap(result, t->lTmpCid);
      if (t->plResltAtt) std::swap(*t->plResltAtt, lMapAid);
    }
    if (LinearOp) al_col_linearize(env, result, LinearOp);
  }
};

void close(envblock* env, qepNgrpto* t) {
  if (t->plResltCid) undefer(env, *t->plResltCid);
  if (t->lResltRid) qep_rel_remove(env, t->lResltRid, REL_REMOVE_RELATION);
  t->lResltRid = 0;
}

}  // namespace

bool qepGrpAggrKeyed(envblock* env, qepMultiAgg* ma, const std::vector<qepAggExpr>& exprs) {
  const uint32_t m = static_cast<uint32_t>(ma->Cnt), n = m + static_cast<uint32_t>(exprs.size());
  if (n == 0) return false;
  Deferred d{};
  if (!undefer(env, m != 0 ? al_col_ent1(env, ma->grps, 1) : exprs[0].grp, &d)) return false;
  constexpr uint32_t kMost = 5;
  CID dsts[kMost], ddoms[kMost], srcs[kMost], sdoms[kMost];
  ARG ops[kMost];
  AGGREX ex[kMost];
  const AGGREX* exs[kMost] = {};
  bool one = n <= kMost;
  for (uint32_t i = 0; i < m && one; i++) {
    const TID k = i + 1;
    one = ma->NoGrpCids[i] == 0 && al_col_ent1(env, ma->grps, k) == d.group;
    dsts[i] = al_col_ent1(env, ma->dsts, k);
    ddoms[i] = al_col_ent1(env, ma->ddoms, k);
    srcs[i] = al_col_ent1(env, ma->srcs, k);
    sdoms[i] = al_col_ent1(env, ma->sdoms, k);
    ops[i] = ma->aggrops[i];
  }
  for (uint32_t j = 0; j < exprs.size() && one; j++) {
    const qepAggExpr& e = exprs[j];
    const uint32_t i = m + j;
    one = e.noGrp == 0 && e.grp == d.group;
    dsts[i] = e.dst;
    ddoms[i] = e.ddom;
    srcs[i] = 0;
    sdoms[i] = e.dom;
    ops[i] = e.code;
    ex[i] = AGGREX{static_cast<uint32_t>(e.nodes.size()), e.nodes.data(), e.dom, e.press};
    exs[i] = &ex[i];
  }
  // Any failure goes the group column's way, which reports it as always.
  if (one && al_col_aggr_keyed(env, n, dsts, ddoms, srcs, sdoms, ops, d.key, exprs.empty() ? nullptr : exs) == 0)
    return true;
  qepColAssignGroup(env, d.group, d.key, d.LinearOp);
  return false;
}

bool qepColPressedTo(envblock* env, CID col, CID sel) {
  const uint64_t n = static_cast<uint64_t>(al_col_info(env, sel, COL_INFO_SET));
  return al_col_info(env, col, COL_INFO_TYPE) == COL_TYPE_FUNCTION && static_cast<uint64_t>(al_col_info(env, col, COL_INFO_ROWS)) == n &&
         static_cast<uint64_t>(al_col_info(env, col, COL_INFO_LAST)) == n &&
         static_cast<uint64_t>(al_col_info(env, sel, COL_INFO_LAST)) == n;
}

void qepColAssignGroup(envblock* env, CID Dst, CID Src, int64_t LinearOp) {
  XCHECK(env, (LinearOp != COL_LINEAR_NOP) && ((LinearOp & COL_LINEAR_MARK) != COL_LINEAR_MARK));
  const SID sel = qep_rel_create_sel(env);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        const CID selCol = qep_rel_info(env, sel, WHAT_SEL_MASK);
        if ((LinearOp & 0x84) == 0x84) al_col_assign1(env, selCol, 0, 0x84, 1);
        if ((LinearOp & 0x90) == 0x90) al_col_assign1(env, selCol, 0, 0x90, 1);
        al_col_promote(env, Dst, COL_TYPE_GROUP);
        al_col_assign(env, Dst, selCol, Src, 0);
      },
      [](excStatus_t&) {}, [&](excStatus_t&) { qep_rel_remove(env, sel, REL_REMOVE_SELECTOR); });
}

bool qepMthreadGrpSub(envblock* env, qepSo* so, qepNgrpso* pstSngrpso) {
  if (so->sOp == QEPFETCH && (pstSngrpso->AggFlags & QEP_GRP_PIPELINED)) return false;
  bool parallel = so->sOp == QEPFETCH && !(so->sFlags & QEP_FLAG_NO_WORKERS) && !env->bInStmtBlock && !env->pParaCtrl &&
                  std::atomic_ref<int64_t>(x_CpuCount).load(std::memory_order_relaxed) > 1;
  if (parallel) {
    int64_t nodes = 0;
    for (int64_t i = 0; i < pstSngrpso->sNgrps; i++)
      if (pstSngrpso->astNgrp()[i].pstNode) nodes++;
    if (infoTraced())
      XTracePrintf(env, "qepPARAGRPS Num: %ld  Subs: %ld\n", static_cast<long>(pstSngrpso->sNgrps), static_cast<long>(nodes));
    parallel = nodes >= 2;
  }
  if (parallel) {
    std::vector<qepNode*> nodes;
    for (int64_t i = 0; i < pstSngrpso->sNgrps; i++) nodes.push_back(pstSngrpso->astNgrp()[i].pstNode);
    qepParaRunNodes(env, so, QEP_PARA_GRPS, nodes.data(), pstSngrpso->sNgrps);
    return true;
  }
  for (int64_t i = 0; i < pstSngrpso->sNgrps; i++) qepRunChild(env, so, pstSngrpso->astNgrp()[i].pstNode);
  return false;
}

qepRowSource qepRowsGrp(envblock*, qepSo* so, qepNode* node) {
  const qepNgrpto* t = threadRecord(so, node->op.pstNgrpso);
  if (!t->plResltCid) return {};
  return {0, *t->plResltCid, true};
}

void qepNgrp(envblock* env, qepSo* so) {
  qepNgrpso* s = so->pstCurNode->op.pstNgrpso;
  qepNgrpto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) t->lResltRid = 0;
        qepMthreadGrpSub(env, so, s);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(so, s, t, env); break;
          case QEPFETCH: {
            GroupRun r(env, so, s, t);
            r.run();
            so->sState = 2;
            break;
          }
          case QEPCLOSE: close(env, t); break;
          default: break;
        }
      });
}
