// The sample node: the selection cut to its first rows (FETCH FIRST) or to
// a random fraction (SAMPLE); the rows stay where they are, only the
// selection changes.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptofinish.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {


// Narrows one input selection and makes the listed columns' selection slots name the result. START
// turns the plan's offsets into slot pointers in thread memory and creates the result selector,
// FETCH fills its mask from the first column's selection or, failing that, from the column itself,
// and CLOSE removes it. FETCH therefore relies on a completed START.
qepNsampleto* threadRecord(qepSo* so, const qepNsampleso* s) { return reinterpret_cast<qepNsampleto*>(so->pcThrmem + s->lThread); }
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }

void run(envblock* env, const qepNsampleso* s, qepNsampleto* t) {
  const uint64_t* sel0 = t->astCols()[0].plSel;
  // A missing slot, a zero selector or QEP_SAMPLE_NO_SEL gives 0, and the column itself then
  // serves as input.
  const CID inSel = !(s->sFlag & QEP_SAMPLE_NO_SEL) && sel0 && *sel0 ? qep_rel_info(env, *sel0, WHAT_SEL_MASK) : 0;
  const CID out = qep_rel_info(env, t->lResultRel, WHAT_SEL_MASK);
  const CID col0 = qep_rel_info(env, *t->astCols()[0].plAtt, WHAT_ATT_REL_COLS);
  const CID input = inSel ? inSel : col0;
  if (s->sFlag & QEP_SAMPLE_RANDOM) {
    al_col_sample(env, out, input, static_cast<uint64_t>(s->lNum), static_cast<uint64_t>(s->lDen));
  } else {
    const auto n = static_cast<uint64_t>(inSel ? al_col_info(env, inSel, COL_INFO_SET) : al_col_info(env, col0, COL_INFO_ROWS));
    if (n == 0) return;
    // The count is passed on as 32 bits, so it is capped before the cast.
    const uint64_t k = std::min<uint64_t>(qepSampleRows(n, s->lNum, s->lDen), std::numeric_limits<uint32_t>::max());
    if (k) al_col_count(env, out, input, 1, static_cast<uint32_t>(k));
  }
  for (int64_t i = 0; i < s->sNCols; i++)
    if (t->astCols()[i].plSel) *t->astCols()[i].plSel = t->lResultRel;
}

}  // namespace

// With lDen 0, lNum is a row count: 25 of n = 10 gives 10. Otherwise it is a fraction: 1/4 of 10
// is 2.5, cut to 2, while 1/100 still yields 1.
uint64_t qepSampleRows(uint64_t n, int64_t lNum, int64_t lDen) {
  uint64_t k;
  if (lDen == 0) {
    k = lNum > 0 ? static_cast<uint64_t>(lNum) : 0;
  } else {
    const double rows = static_cast<double>(n) * (static_cast<double>(lNum) / static_cast<double>(lDen));
    k = rows >= static_cast<double>(n) ? n : rows >= 1.0 ? static_cast<uint64_t>(rows) : 1;
  }
  return std::min(k, n);
}

void qepNsample(envblock* env, qepSo* so) {
  qepNsampleso* s = so->pstCurNode->op.pstNsampleso;
  qepNsampleto* t = threadRecord(so, s);
  qepNodeAction(
      env, so, [] {},
      [&] {
        switch (so->sOp) {
          case QEPSTART:
            // CLOSE tests this id, so it stays zero until a selector exists.
            t->lResultRel = 0;
            for (int64_t i = 0; i < s->sNCols; i++) {
              t->astCols()[i].plAtt = slot(so, s->astCols()[i].lAttOff);
              t->astCols()[i].plSel = slot(so, s->astCols()[i].lSelOff);
            }
            t->lResultRel = qep_rel_create_sel(env);
            break;
          case QEPFETCH: run(env, s, t); break;
          case QEPCLOSE:
            if (t->lResultRel) qep_rel_remove(env, t->lResultRel, REL_REMOVE_SELECTOR);
            t->lResultRel = 0;
            break;
          default: break;
        }
      });
}
