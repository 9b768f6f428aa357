// The delete node: removes the tuples its sub-tree selected (every tuple
// without one) with one engine call, drops the table's cached statistics and
// reports the row count. The statement time-out is on only around the engine
// delete. The referencing foreign keys travel in the plan; the engine's keys
// carry out their actions.
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptodml.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"

namespace {


qepNdelto* threadRecord(qepSo* so, const qepNdelso* s) { return reinterpret_cast<qepNdelto*>(so->pcThrmem + s->lThread); }


void openBefore(envblock* env, qepSo* so, qepNdelso* s, qepNdelto* t) {
  ddNoteTableWrite(env, static_cast<int64_t>(s->lRelId));
  memset(static_cast<void*>(t), 0, sizeof *t);
  if (s->lTempOff) {
    t->plTemp = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lTempOff);
    *t->plTemp = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  }
}

void openAfter(qepSo* so, qepNdelso* s, qepNdelto* t) {
  t->plSel = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lSelOff);
  if (!s->pstNode) *t->plSel = 0;
  so->sState = QEP_STATE_OPENED;
}

void run(envblock* env, qepNdelso* s, qepNdelto* t) {
  const int64_t timeout = env->lTimeout;
  env->lTimeout = 0;
  const SID sel = *t->plSel;
  const CID col = sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : qep_rel_info(env, s->lRelId, WHAT_REL_REL_MASKS);
  env->rows = 0;
  const auto n = static_cast<uint64_t>(al_col_info(env, col, COL_INFO_SET));
  if (n == 0) return;
  qepWithTimeout(env, timeout, [&] { al_rel_delete(env, s->lRelId, sel); });
  ddFlushStats(env, static_cast<int64_t>(s->lRelId));
  env->rows = n;
}

void close(envblock* env, qepSo* so, qepNdelto* t) {
  if (t->plTemp && *t->plTemp) {
    qep_rel_remove(env, *t->plTemp, REL_REMOVE_RELATION);
    *t->plTemp = 0;
  }
  so->sState = QEP_STATE_CLOSED;
}

}  // namespace

void qepNdel(envblock* env, qepSo* so) {
  qepNdelso* s = so->pstCurNode->op.pstNdelso;
  qepNdelto* t = threadRecord(so, s);
  qepChangeNodeAction(
      env, so, s->pstNode, [&] { openBefore(env, so, s, t); },
      [&](int64_t op) {
        switch (op) {
          case QEPSTART: openAfter(so, s, t); break;
          case QEPFETCH: run(env, s, t); break;
          case QEPCLOSE: close(env, so, t); break;
          default: break;
        }
      });
}
