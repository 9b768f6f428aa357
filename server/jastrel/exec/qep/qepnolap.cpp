// The window-function node: one window function for every tuple of the
// rows being queried. The children leave the partition column in its slot
// (group numbers of PARTITION BY, refined by the window's ORDER BY); the
// node linearizes it and hands it with the source column to the engine's
// window call, or, for an aggregate over whole partitions, aggregates per
// partition and spreads each result to the partition's tuples.
#include <cstdint>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepnolap.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr ARG kLongestPartition = 49;  // a group column's vector size
constexpr uint64_t kFrameRowsMax = 0x7FFFFFFF;
constexpr int64_t kDiagMessage = 6, kFrameCode = -4;
constexpr int64_t kOlapFirst = 1025, kOlapLast = 1040;

// By code - 1025: source, linearize code, frame mode, keeps the source's domain.
constexpr qepWindFn kFunctions[16] = {
    {false, QEP_WIND_LINEAR, QEP_WIND_WHOLE, false},        // 1025 ROW_NUMBER
    {false, QEP_WIND_LINEAR, QEP_WIND_WHOLE, false},        // 1026 CUME_DIST
    {false, QEP_WIND_LINEAR, QEP_WIND_WHOLE, false},        // 1027 RANK
    {false, QEP_WIND_LINEAR, QEP_WIND_WHOLE, false},        // 1028 DENSE_RANK
    {false, QEP_WIND_LINEAR, QEP_WIND_WHOLE, false},        // 1029 PERCENT_RANK
    {false, QEP_WIND_LINEAR, QEP_WIND_WHOLE, false},        // 1030 NTILE
    {false, QEP_WIND_LINEAR_POS, QEP_WIND_RUNNING, false},  // 1031 running COUNT(*)
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_RUNNING, false},   // 1032 running COUNT(DISTINCT)
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_RUNNING, true},    // 1033 running MIN
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_RUNNING, true},    // 1034 running MAX
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_RUNNING, false},   // 1035 running SUM
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_RUNNING, false},   // 1036 running SUM(DISTINCT)
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_RUNNING, false},   // 1037 running AVG
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_RUNNING, false},   // 1038 running AVG(DISTINCT)
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_WHOLE, true},      // 1039 LAG
    {true, QEP_WIND_LINEAR_POS, QEP_WIND_WHOLE, true},      // 1040 LEAD
};

qepNwindto* threadRecord(qepSo* so, const qepNwindso* s) { return reinterpret_cast<qepNwindto*>(so->pcThrmem + s->lThread); }
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
CID column(envblock* env, EID obj) { return qep_rel_info(env, obj, WHAT_ATT_REL_COLS); }
CID domColumnOf(envblock* env, AID att) { return qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS); }
bool lagLead(int64_t code) { return code == QEP_WIND_LAG || code == QEP_WIND_LEAD; }
// A count or an offset for the engine's 32-bit word: beyond it, every
// partition (at most 2147483647 rows where it matters) is shorter anyway.
uint32_t engineCount(int64_t n) { return n < 0 ? 0 : n > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(n); }

[[noreturn]] void frameTooLong(envblock* env) {
  const char* text = "Window Frame has too many rows";
  excRaiseState(env, SQLSTATE_OUT_OF_RANGE, kFrameCode, text);
}

void open(envblock* env, qepSo* so, qepNwindso* s, qepNwindto* t) {
  t->plSourceAtt = slot(so, s->lSourceAttOff);
  t->plSourceSel = slot(so, s->lSourceSelOff);
  if (lagLead(s->lOper) && s->ContFlag) qepOpenValue(env, so, s->ContFlag, s->lContOff, s->lContType, &t->pcVal, &t->pcBuf);
  t->plResltAtt = slot(so, s->lResltAttOff);
  XCHECK(env, t->plResltAtt);
  t->lResltRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  *t->plResltAtt = qepWindFunction(s->lOper).keepsDomain ? 0 : qep_rel_create_att(env, t->lResltRid, s->lDomId, REL_ATT_NORMAL);
}

struct WindRun {
  envblock* env;
  qepNwindso* s;
  qepNwindto* t;

  CID tempCol() const { return column(env, qep_rel_create_att(env, t->lResltRid, 0, REL_ATT_NORMAL)); }

  // No PARTITION BY and no ORDER BY: the selected tuples as one partition.
  CID wholeSelection(CID selCol, AID att) const {
    CID S = selCol;
    if (!S) {
      XCHECK(env, att);
      S = tempCol();
      al_col_exist(env, S, column(env, att), COL_EXIST_ALL);
    }
    const CID zeros = tempCol();
    al_col_assign1(env, zeros, S, 0, 0);
    const CID part = tempCol();
    al_col_map(env, part, zeros, 0, S, QEP_MAP_REFINE);
    return part;
  }

  // The longest partition, refused above the frame's 32-bit bound.
  int32_t longest(CID part) const {
    const uint64_t parts = static_cast<uint64_t>(al_col_info(env, part, kLongestPartition));
    if (parts > kFrameRowsMax) frameTooLong(env);
    return static_cast<int32_t>(parts);
  }

  void run() const {
    const int64_t code = s->lOper;
    const qepWindFn fn = qepWindFunction(code);
    const SID sel = t->plSourceSel ? *t->plSourceSel : 0;
    AID att = t->plSourceAtt ? *t->plSourceAtt : 0;
    if (t->plSourceAtt) utlChkXlateNoIndex(env, t->lResltRid, &att, sel);
    const CID selCol = sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0;
    if (*t->plPartnCid == 0) *t->plPartnCid = wholeSelection(selCol, att);

    DID resDom;
    CID ddom;
    if (fn.keepsDomain) {
      XCHECK(env, att);
      resDom = qep_rel_info(env, att, WHAT_ATT_REL_DOMS);
      *t->plResltAtt = qep_rel_create_att(env, t->lResltRid, resDom, REL_ATT_NORMAL);
      ddom = qep_rel_info(env, resDom, WHAT_DOM_REL_COLS);
    } else {
      resDom = qep_rel_info(env, *t->plResltAtt, WHAT_ATT_REL_DOMS);
      ddom = qep_rel_info(env, resDom, WHAT_DOM_REL_COLS);
    }
    const CID dst = column(env, *t->plResltAtt);
    const CID part = *t->plPartnCid;
    if (al_col_info(env, part, COL_INFO_TYPE) == COL_TYPE_EMPTY) return;
    if (fn.source) XCHECK(env, att);
    const CID src = fn.source ? column(env, att) : 0;
    const CID sdom = fn.source ? domColumnOf(env, att) : 0;

    if (fn.mode == 0) {
      al_col_linearize(env, part, static_cast<ARG>(fn.linear));
      const CID perPart = column(env, qep_rel_create_att(env, t->lResltRid, resDom, REL_ATT_NORMAL));
      if (code == QEP_WIND_COUNT_ALL)
        al_col_aggr(env, perPart, ddom, 0, part, 0, static_cast<ARG>(COL_AGG_COUNT_ROWS));
      else
        al_col_aggr(env, perPart, ddom, src, part, sdom, static_cast<ARG>(code));
      al_col_assigngrp(env, dst, perPart, part);
      return;
    }

    CAP cap{};
    cap.olapop = static_cast<uint32_t>(code);
    cap.wframe.mode = fn.mode;
    if (code == 1030) cap.tilecnt = engineCount(s->OlapNum);
    if (lagLead(code)) {
      cap.offset = engineCount(s->OlapNum);
      if (t->pcVal) cap.defval = qepSlotEntity(env, s->lContType, t->pcBuf, t->pcVal, ddom);
    }
    al_col_linearize(env, part, static_cast<ARG>(fn.linear));
    if (fn.mode == QEP_WIND_RUNNING || lagLead(code)) {
      const int32_t parts = longest(part);
      if (fn.mode == QEP_WIND_RUNNING) {
        cap.wframe.lower = -parts;
        cap.wframe.upper = 0;
      }
    }
    al_col_olap(env, dst, ddom, src, part, sdom, &cap);
  }
};

void close(envblock* env, qepNwindto* t) {
  if (t->pcBuf) hpFree(env, x_SessHeap, t->pcBuf);
  t->pcBuf = nullptr;
  if (t->lResltRid) qep_rel_remove(env, t->lResltRid, REL_REMOVE_RELATION);
  t->lResltRid = 0;
}

}  // namespace

qepWindFn qepWindFunction(int64_t code) {
  if (code >= kOlapFirst && code <= kOlapLast) return kFunctions[code - kOlapFirst];
  const bool counts = code == QEP_WIND_COUNT_ALL || code == COL_AGG_COUNT;
  return {code != QEP_WIND_COUNT_ALL, counts ? QEP_WIND_LINEAR : QEP_WIND_LINEAR_POS, 0,
          code == COL_AGG_MIN || code == COL_AGG_MAX || code == COL_AGG_ONE_OF};
}

void qepNwind(envblock* env, qepSo* so) {
  qepNwindso* s = so->pstCurNode->op.pstNwindso;
  qepNwindto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        // The partition child makes its column at open, into the slot.
        if (so->sOp == QEPSTART) {
          t->lResltRid = 0;
          t->pcBuf = nullptr;
          t->pcVal = nullptr;
          t->plPartnCid = slot(so, s->lPartnCidOff);
          XCHECK(env, t->plPartnCid);
          *t->plPartnCid = 0;
        }
        qepRunChild(env, so, s->pstPartn);
        qepRunChild(env, so, s->pstOrder);
        qepRunChild(env, so, s->pstSub);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: WindRun{env, s, t}.run(); break;
          case QEPCLOSE: close(env, t); break;
          default: break;
        }
      });
}
