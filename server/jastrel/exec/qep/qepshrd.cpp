// The check constraints of data change: each enabled constraint's stored
// check plan counts the table's violating rows; the first count above 0 is
// the answer. The enabled flag is read from the catalog at every
// evaluation, and a check plan counts the whole table, not only the rows
// the statement touched (exec/qep/README.md, the check's cost).
#include <cstring>

#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/util/except.h"

namespace {

qepEnabledFn enabledReader = nullptr;
constexpr int64_t OBJID_QEP_OFFSET = 0;
constexpr int64_t kOpenAsked = 8;

// The count in the first output of a plan that fetched a row: a constant of
// the data segment for an offset below 1, else a thread-memory slot.
int64_t firstOutput(const qepSo* so) {
  if (so->sState != QEP_STATE_ROW || so->pstHdr->sNouts < 1) return 0;
  const int64_t off = so->pstHdr->plstOuts[0].lOffset;
  const char* slot = off < 1 ? so->pstHdr->pcDataSegment - off : so->pcThrmem + off;
  int64_t v;
  memcpy(&v, slot + 8, sizeof v);
  return v;
}

}  // namespace

int64_t qepEvalChk(envblock* env, const int64_t* QepId) {
  const int64_t qd = qepMapQep(env, nullptr, QepId);
  qepSo* so = qepQdGet(qd);
  int64_t count = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        so->pstCurNode = so->pstRoot;
        so->sOp = QEPSTART;
        so->sFlags |= kOpenAsked;
        qepTraverse(env, so);
        so->pstCurNode = so->pstRoot;
        so->sOp = QEPFETCH;
        so->sOrientation = QEP_FETCH_FIRST;
        qepTraverse(env, so);
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Also after a failed run: what the row holds, then the descriptor
        // goes (closing the plan) before the failure passes on.
        count = firstOutput(so);
        qepQdFreeQep(env, qd, 0);
      });
  return count;
}

void qepSetEnabledReader(qepEnabledFn fn) { enabledReader = fn; }

int64_t qepEvalCheck(envblock* env, int64_t sNchecks, qepSo* /*pstQep*/, const qepCheckDesc* pastCheckDesc) {
  for (int64_t i = 0; i < sNchecks; i++) {
    const qepCheckDesc& d = pastCheckDesc[i];
    if (!enabledReader) excJump(env->exceptions, excError(env, -1, "qepEnabledReader not set up"));
    if (enabledReader(env, d.CheckId[0]) != 'Y') continue;
    const int64_t QepId[2] = {d.QepId, d.CheckId[1]};
    XASSERT(QepId[OBJID_QEP_OFFSET] > 0);
    const int64_t n = qepEvalChk(env, QepId);
    if (n > 0) return n;
  }
  return 0;
}
