// The boolean-operator node: the result selectors of two or more operands
// combined with one set operation (81 AND, 82 OR; other codes go to the
// engine as they come). A conjunction stops at its first empty operand, and
// the same selector twice is copied rather than combined.
#include <algorithm>
#include <atomic>
#include <vector>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptopred.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kParallelOperands = 0x2;  // x_lRuntimeOptimizations

qepNlogto* threadRecord(qepSo* so, qepNlogso* s) { return reinterpret_cast<qepNlogto*>(so->pcThrmem + s->lThread); }

CID column(envblock* env, SID sel) { return qep_rel_info(env, sel, WHAT_SEL_MASK); }

// A selector whose column is empty; a slot holding no selector is not.
bool empty(envblock* env, SID sel) { return sel && al_col_info(env, column(env, sel), COL_INFO_TYPE) == COL_TYPE_EMPTY; }

void open(envblock* env, qepSo* so, qepNlogso* s, qepNlogto* t) {
  uint64_t** sel = t->aplSel();
  for (int64_t i = 0; i < s->sNsubs; i++) {
    qepRunChild(env, so, s->astExprSubs()[i].pstNode);
    sel[i] = reinterpret_cast<uint64_t*>(so->pcThrmem + s->astExprSubs()[i].lSelOff);
  }
  sel[s->sNsubs] = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lResSelOff);
}

void release(envblock* env, qepNlogto* t) {
  if (t->lSelRel) qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
  t->lSelRel = 0;
  t->lSelCid = 0;
}

void close(envblock* env, qepSo* so, qepNlogso* s, qepNlogto* t) {
  for (int64_t i = 0; i < s->sNsubs; i++) qepRunChild(env, so, s->astExprSubs()[i].pstNode);
  release(env, t);
}

void fetch(envblock* env, qepSo* so, qepNlogso* s, qepNlogto* t) {
  qepMthreadLogopSub(env, so, s, t);
  uint64_t** sel = t->aplSel();
  const int64_t n = s->sNsubs;
  // A fetch after a fetch starts over.
  release(env, t);
  if (s->lOper == QEP_LOGOP_AND) {
    for (int64_t i = 0; i < n; i++) {
      if (!empty(env, *sel[i])) continue;
      qepInfoLine(env, "Short Circuit Boolean Selector Empty");
      *sel[n] = *sel[i];
      return;
    }
  }
  t->lSelRel = qep_rel_create_sel(env);
  t->lSelCid = column(env, t->lSelRel);
  const auto oper = static_cast<ARG>(s->lOper);
  // The mapper admits fewer than two operands; one is copied, none is empty.
  if (n >= 1) {
    const CID first = column(env, *sel[0]);
    const CID second = n >= 2 ? column(env, *sel[1]) : first;
    if (first != second || oper == QEP_LOGOP_MINUS)
      al_col_setop(env, t->lSelCid, first, second, oper);
    else
      al_col_subset(env, t->lSelCid, first, 0);
  }
  for (int64_t i = 2; i < n; i++) al_col_setop(env, t->lSelCid, column(env, *sel[i]), t->lSelCid, oper);
  *sel[n] = t->lSelRel;
}

}  // namespace

bool qepMthreadLogopSub(envblock* env, qepSo* so, qepNlogso* s, qepNlogto* t) {
  const int64_t n = s->sNsubs;
  bool parallel = so->sOp == QEPFETCH && !(so->sFlags & QEP_FLAG_NO_WORKERS) && !env->bInStmtBlock &&
                  (x_lRuntimeOptimizations.load(std::memory_order_relaxed) & kParallelOperands) &&
                  std::atomic_ref<int64_t>(x_CpuCount).load(std::memory_order_relaxed) >=
                      std::max(utlParaThreadCount(env), n);
  if (parallel && xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000))
    XTracePrintf(env, "qepPARALOGOP Num: %ld  Subs: %ld\n", static_cast<long>(n), static_cast<long>(n));
  if (parallel) {
    std::vector<qepNode*> nodes;
    for (int64_t i = 0; i < n; i++) nodes.push_back(s->astExprSubs()[i].pstNode);
    qepParaRunNodes(env, so, QEP_PARA_LOGOP, nodes.data(), n);
    return true;
  }
  // Serially, a conjunction skips what follows an empty operand except the
  // needed maps.
  uint64_t** sel = t->aplSel();
  bool skipping = false;
  for (int64_t i = 0; i < n; i++) {
    const qepNlogsubso& sub = s->astExprSubs()[i];
    if (skipping) {
      if (sub.sFlags & QEP_LOGSUB_NEEDED_MAP) qepRunNeededMap(env, so, sub.pstNode);
      continue;
    }
    qepRunChild(env, so, sub.pstNode);
    if (s->lOper == QEP_LOGOP_AND && empty(env, *sel[i])) skipping = true;
  }
  return false;
}

void qepNlogop(envblock* env, qepSo* so) {
  qepNlogso* s = so->pstCurNode->op.pstNlogso;
  qepNlogto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) {
          t->lSelRel = 0;
          t->lSelCid = 0;
        }
        qepRunChild(env, so, s->pstSub);
        qepRunChild(env, so, s->pstMultiMap);
        qepRunChild(env, so, s->pstMultiAgg);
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
