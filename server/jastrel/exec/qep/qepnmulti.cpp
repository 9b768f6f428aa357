// The multi-operation node: its members (map, expression, aggregate and
// count-star nodes) append their arguments to one shared record instead of
// calling the engine; after them the node runs the batch in one parallel
// engine call, or a batch of one through the single call. The nodes of
// duplicate expressions run after the batch.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptoaggr.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/heap.h"

namespace {

// 262144 rows.
constexpr uint64_t kRowHintFloor = 0x40000;

// The attribute has no domain, since its column only carries call arguments. It goes away with
// rel.
CID newArgColumn(envblock* env, RID rel) { return qep_rel_info(env, qep_rel_create_att(env, rel, 0, REL_ATT_NORMAL), 306); }

// The selected tuples of col, at least the floor; no column: the floor.
uint64_t rowHint(envblock* env, CID col) {
  // 1000 selected tuples give 262144, while 500000 stay as they are.
  const uint64_t n = col ? static_cast<uint64_t>(al_col_info(env, col, COL_INFO_SET)) : 0;
  return std::max(n, kRowHintFloor);
}

// No constructor runs on the elements, so a type that needs one, such as AggSide, has to be
// constructed in place by the caller.
template <class T>
T* heapArray(envblock* env, int64_t n) {
  return static_cast<T*>(hpAlloc(env, x_SessHeap, n * static_cast<int64_t>(sizeof(T))));
}
// Takes the pointer by reference and clears it, so a second close finds null and frees nothing.
template <class T>
void heapFree(envblock* env, T*& p) {
  if (p) hpFree(env, x_SessHeap, p);
  p = nullptr;
}

void multi_exec_col_map(envblock* env, qepMultiMap* mm) {
  CID hint = 0, tup = 0;
  // The hint is taken from the first entry alone, its selector before its source column. One entry
  // or none needs no hint.
  if (mm->Cnt > 1) {
    hint = al_col_ent1(env, mm->sels, 1);
    if (!hint) hint = al_col_ent1(env, mm->ecols, 1);
    tup = al_col_ent1(env, mm->tcols, 1);
  }
  // The tuple mapping's rows bound the batch's work (a few tuples mapped
  // into a large column).
  uint64_t rows = mm->Cnt > 1 ? rowHint(env, hint) : 0;
  // Both numbers have already been raised to the floor, so the smaller never falls below it:
  // 1000000 and 300000 give 300000, but a mapping of 500 tuples gives 262144.
  if (tup) rows = std::min(rows, rowHint(env, tup));
  qepMultiMapRun(env, mm, rows);
}

// Two ways of counting meet here: dsts and ddoms are engine columns counted from 1, while srcs,
// sels and exprops are C arrays counted from 0. Entry i of the arrays belongs to tuple i + 1 of
// the columns.
void multi_exec_col_exp(envblock* env, qepMultiExp* me) {
  if (me->Cnt == 1) {
    al_col_expr(env, al_col_ent1(env, me->dsts, 1), al_col_ent1(env, me->ddoms, 1), me->srcs[0], me->sels[0], me->exprops[0]);
  } else if (me->Cnt > 1) {
    // The hint from the first expression's selection, else its first column.
    const CEX& first = *me->srcs[0];
    // len is used here as the id of the selection's column, with 0 for none. If no source has a
    // column either, the hint stays 0 and rowHint returns the floor.
    CID hint = me->sels[0]->len;
    for (const CEXV* v : {&first.src1, &first.src2, &first.src3})
      if (!hint) hint = v->col;
    al_col_expr_multi(env, me->dsts, me->ddoms, me->srcs, me->sels, me->exprops, rowHint(env, hint));
  }
}

// The expression sums live in front of NoGrpCids, in the same block.
struct AggSide {
  std::vector<qepAggExpr> exprs;
};
// Rounded up to a multiple of 16, so a 24-byte record takes 32 bytes. Allocation and sideOf must
// use this same constant to find both parts of the block.
constexpr int64_t kSideBytes = (sizeof(AggSide) + 15) / 16 * 16;
// Valid only while NoGrpCids points into the block made by open; with a null pointer the
// subtraction yields a meaningless address.
AggSide* sideOf(qepMultiAgg* ma) { return reinterpret_cast<AggSide*>(reinterpret_cast<char*>(ma->NoGrpCids) - kSideBytes); }

// The Press assignments run first, whichever path the aggregates take afterwards. PressCnt and Cnt
// are independent, so either part may be empty.
void multi_exec_col_agg(envblock* env, qepSo* so, qepMultiAgg* ma) {
  if (ma->PressCnt == 1) {
    al_col_assign(env, al_col_ent1(env, ma->PressDsts, 1), al_col_ent1(env, ma->PressDsels, 1), al_col_ent1(env, ma->PressSrcs, 1),
                  al_col_ent1(env, ma->PressSsels, 1));
  } else if (ma->PressCnt > 1) {
    CID hint = al_col_ent1(env, ma->PressSsels, 1);
    if (!hint) hint = al_col_ent1(env, ma->PressSrcs, 1);
    al_col_assign_multi(env, ma->PressDsts, ma->PressDsels, ma->PressSrcs, ma->PressSsels, rowHint(env, hint));
  }
  std::vector<qepAggExpr>& exprs = sideOf(ma)->exprs;
  // True ends the batch here: the expression sums, the engine aggregates and the completion of
  // empty results below are all skipped, so the keyed path must have covered them.
  if (qepGrpAggrKeyed(env, ma, exprs)) return;
  for (const qepAggExpr& e : exprs) qepAggExprRun(env, so, e);
  if (ma->Cnt == 1) {
    const CID dst = al_col_ent1(env, ma->dsts, 1);
    // The completion below works on NoGrpCids[0], so a non-zero entry has to be the very column
    // the aggregate writes.
    XCHECK(env, !ma->NoGrpCids[0] || dst == ma->NoGrpCids[0]);
    al_col_aggr(env, dst, al_col_ent1(env, ma->ddoms, 1), al_col_ent1(env, ma->srcs, 1), al_col_ent1(env, ma->grps, 1),
                al_col_ent1(env, ma->sdoms, 1), ma->aggrops[0]);
  } else if (ma->Cnt > 1) {
    // An entry with neither a group nor a source column leaves the hint at 0, which gives the
    // floor.
    CID hint = al_col_ent1(env, ma->grps, 1);
    if (!hint) hint = al_col_ent1(env, ma->srcs, 1);
    al_col_aggr_multi(env, ma->dsts, ma->ddoms, ma->srcs, ma->grps, ma->sdoms, ma->aggrops, rowHint(env, hint));
  }
  // Runs after the engine has written the results. A non-zero NoGrpCids[i] marks an aggregate to
  // complete; its domain column is at tuple i + 1.
  for (int32_t i = 0; i < ma->Cnt; i++)
    if (ma->NoGrpCids[i])
      qepAggCompleteEmpty(env, ma->NoGrpCids[i], al_col_ent1(env, ma->ddoms, static_cast<TID>(i) + 1), ma->aggrops[i]);
}

// The pending entries: none before the members ran.
int64_t pending(const qepNmultiOpso* s, const qepNmultiOpto* t) {
  // The members of Op share one address: open sets it through pstMultiMap, so testing that one
  // serves all three kinds.
  if (!s->NSubs || !t->Op.pstMultiMap) return 0;
  switch (s->MultiOp) {
    case QEP_MULTI_MAP: return t->Op.pstMultiMap->Cnt;
    case QEP_MULTI_EXP: return t->Op.pstMultiExp->Cnt;
    // Counts only the ordinary aggregates, not the Press assignments or the expression sums.
    default: return t->Op.pstMultiAgg->Cnt;
  }
}

// The counters start each run at 0: a second run of the same open plan
// must not append past the arrays.
void resetCounters(const qepNmultiOpso* s, qepNmultiOpto* t) {
  switch (s->MultiOp) {
    case QEP_MULTI_MAP: t->Op.pstMultiMap->Cnt = 0; break;
    case QEP_MULTI_EXP: t->Op.pstMultiExp->Cnt = 0; break;
    default:
      t->Op.pstMultiAgg->PressCnt = 0;
      t->Op.pstMultiAgg->Cnt = 0;
      // The expression sums have no counter of their own; without the clear a second run would
      // repeat the first run's sums.
      sideOf(t->Op.pstMultiAgg)->exprs.clear();
      break;
  }
}

// Called only when there are members. The record itself lies in thread memory; the argument
// columns belong to lRid and the arrays to the session heap. Those arrays have NSubs places, so
// the members together may append no more than that.
void open(envblock* env, qepSo* so, qepNmultiOpso* s, qepNmultiOpto* t) {
  char* rec = so->pcThrmem + s->MultiOff;
  t->Op.pstMultiMap = reinterpret_cast<qepMultiMap*>(rec);
  t->lRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  const RID rel = t->lRid;
  switch (s->MultiOp) {
    case QEP_MULTI_MAP: qepMultiMapInit(env, t->Op.pstMultiMap, rel); break;
    case QEP_MULTI_EXP: {
      qepMultiExp* me = t->Op.pstMultiExp;
      me->dsts = newArgColumn(env, rel);
      me->ddoms = newArgColumn(env, rel);
      // Pointers first, then the records they point at.
      me->srcs = static_cast<CEX**>(hpAlloc(env, x_SessHeap, s->NSubs * static_cast<int64_t>(sizeof(CEX*) + sizeof(CEX))));
      // With 4 members the block holds 4 pointers and then 4 records, and freeing srcs releases
      // both.
      CEX* cex = reinterpret_cast<CEX*>(me->srcs + s->NSubs);
      me->sels = static_cast<VAL**>(hpAlloc(env, x_SessHeap, s->NSubs * static_cast<int64_t>(sizeof(VAL*) + sizeof(VAL))));
      VAL* val = reinterpret_cast<VAL*>(me->sels + s->NSubs);
      for (int64_t i = 0; i < s->NSubs; i++) {
        me->srcs[i] = cex + i;
        me->sels[i] = val + i;
      }
      me->exprops = heapArray<ARG>(env, s->NSubs);
      break;
    }
    case QEP_MULTI_AGG: {
      qepMultiAgg* ma = t->Op.pstMultiAgg;
      for (CID* c : {&ma->PressDsts, &ma->PressDsels, &ma->PressSrcs, &ma->PressSsels, &ma->dsts, &ma->ddoms, &ma->srcs, &ma->grps,
                     &ma->sdoms})
        *c = newArgColumn(env, rel);
      ma->aggrops = heapArray<ARG>(env, s->NSubs);
      char* block = heapArray<char>(env, kSideBytes + s->NSubs * static_cast<int64_t>(sizeof(CID)));
      // The block is raw memory, so the vector must be constructed before anything uses it; close
      // destroys it again.
      std::construct_at(reinterpret_cast<AggSide*>(block));
      ma->NoGrpCids = reinterpret_cast<CID*>(block + kSideBytes);
      break;
    }
    // The condition is always false, so an unknown kind is refused at the open. That lets the
    // other switches treat their default as the aggregate kind.
    default: XCHECK(env, !"multi-operation kind");
  }
}

void runBatch(envblock* env, qepSo* so, const qepNmultiOpso* s, qepNmultiOpto* t) {
  switch (s->MultiOp) {
    case QEP_MULTI_MAP: multi_exec_col_map(env, t->Op.pstMultiMap); break;
    case QEP_MULTI_EXP: multi_exec_col_exp(env, t->Op.pstMultiExp); break;
    default: multi_exec_col_agg(env, so, t->Op.pstMultiAgg); break;
  }
}

// A batch of maps owns nothing on the heap, as its columns go with lRid; the other two kinds also
// free their arrays.
void close(envblock* env, const qepNmultiOpso* s, qepNmultiOpto* t) {
  if (t->lRid) qep_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
  t->lRid = 0;
  // Still null if open never got as far as setting it, since the start clears it before the
  // members run.
  if (!t->Op.pstMultiMap) return;
  if (s->MultiOp == QEP_MULTI_EXP) {
    heapFree(env, t->Op.pstMultiExp->srcs);
    heapFree(env, t->Op.pstMultiExp->sels);
    heapFree(env, t->Op.pstMultiExp->exprops);
  } else if (s->MultiOp == QEP_MULTI_AGG) {
    qepMultiAgg* ma = t->Op.pstMultiAgg;
    heapFree(env, ma->aggrops);
    if (ma->NoGrpCids) {
      AggSide* side = sideOf(ma);
      // The vector's own storage has to be released before the block that contains the vector.
      std::destroy_at(side);
      char* block = reinterpret_cast<char*>(side);
      heapFree(env, block);
      ma->NoGrpCids = nullptr;
    }
  }
}

const char* batchName(int64_t MultiOp) {
  switch (MultiOp) {
    case QEP_MULTI_MAP: return "qepMULTIMAP";
    case QEP_MULTI_EXP: return "qepMULTIEXP";
    default: return "qepMULTIAGG";
  }
}

}  // namespace

// Usable only between open and close, because the vector lives in the block they create and free.
std::vector<qepAggExpr>& qepMultiAggExprs(qepMultiAgg* ma) { return sideOf(ma)->exprs; }

void qepNmulti(envblock* env, qepSo* so) {
  qepNmultiOpso* s = so->pstCurNode->op.pstNmultiso;
  qepNmultiOpto* t = reinterpret_cast<qepNmultiOpto*>(so->pcThrmem + s->lThread);
  qepNodeAction(
      env, so,
      [&] {
        // Cleared ahead of the members' own start, because open comes later, in the second step.
        if (so->sOp == QEPSTART) {
          t->lRid = 0;
          t->Op.pstMultiMap = nullptr;
          if (s->NSubs) {
            // The record is clear before a member can see it.
            char* rec = so->pcThrmem + s->MultiOff;
            if (s->MultiOp == QEP_MULTI_MAP) *reinterpret_cast<qepMultiMap*>(rec) = {};
            if (s->MultiOp == QEP_MULTI_EXP) *reinterpret_cast<qepMultiExp*>(rec) = {};
            if (s->MultiOp == QEP_MULTI_AGG) *reinterpret_cast<qepMultiAgg*>(rec) = {};
          }
        }
        // Must come before the members run, as they append to the record during this fetch.
        if (so->sOp == QEPFETCH && t->Op.pstMultiMap) resetCounters(s, t);
        for (int64_t i = 0; i < s->NSubs; i++) qepRunChild(env, so, s->pstSub()[i]);
        if (so->sOp == QEPFETCH) {
          int64_t dups = 0;
          for (int64_t i = 0; i < s->NDupExp; i++)
            if (s->ppDupExp[i]) dups++;
          char line[96];
          // Written after the members ran, so the two numbers can differ: three map members, one
          // of them an identity, give Num 3 and Subs 2.
          snprintf(line, sizeof line, "%s Num: %ld  Subs: %ld", batchName(s->MultiOp), static_cast<long>(s->NSubs),
                   static_cast<long>(pending(s, t)));
          qepInfoLine(env, line);
          snprintf(line, sizeof line, "qepDUPLEXPR Num: %ld  Subs: %ld", static_cast<long>(s->NDupExp), static_cast<long>(dups));
          qepInfoLine(env, line);
        }
      },
      [&] {
        // A node without members has no record or relation and only passes the operation on to the
        // duplicates.
        if (s->NSubs) {
          switch (so->sOp) {
            case QEPSTART: open(env, so, s, t); break;
            case QEPFETCH: runBatch(env, so, s, t); break;
            case QEPCLOSE: close(env, s, t); break;
            default: break;
          }
        }
        for (int64_t i = 0; i < s->NDupExp; i++) qepRunChild(env, so, s->ppDupExp[i]);
      });
}
