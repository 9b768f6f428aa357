// The column-comparison node: the rows on which one column compares to
// another.
#include <cstring>
#include <utility>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kWord = 8;
constexpr int64_t kColcmpState = QEP_OP_COLCMP;
constexpr int64_t kNotFlag = 0x10;

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

}  // namespace

// Both column nodes must be filled in, since they are read unconditionally; plOffset and pstPreds
// may be null. lSubOff is stored as given, so that sub-plan is emitted beforehand.
int64_t EmitNcolcomp(envblock* env, optPlanInfo_t* st, int64_t lOper, optNcol* pstLnode, optNcol* pstRnode,
                     int64_t* plOffset, int64_t lSubOff, optPredInfo_t* pstPreds) {
  const int64_t size = 14 * kWord;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = QEP_OP_COLCMP;
  m->lDataLength = size;
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  // An sTin of -1 means the predicate is tied to no table, and the left column's selection then
  // stands in for the table's current one.
  const bool own = pstPreds && pstPreds->sTin != -1;
  const int64_t cur = own ? st->astTables[pstPreds->sTin].lCurSel : pstLnode->lSel;
  int64_t bNot = 0;
  // A negated operator comes back as a code plus bNot, which is merged as 0x10 into the left
  // column's flag word.
  const int64_t code = MapNCompOp(lOper, &bNot);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_COLCMP;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = EmitStateObj(env, st, kColcmpState, {});
  *w++ = lSubOff;
  *w++ = pstLnode->lAtt;
  *w++ = pstLnode->lSub;
  *w++ = pstRnode->lAtt;
  *w++ = pstRnode->lSub;
  *w++ = (plOffset || pstLnode->lSel == pstRnode->lSel) ? pstLnode->lSel : cur;
  *w++ = static_cast<int64_t>(static_cast<uint32_t>(code));
  *w++ = (bNot ? kNotFlag : 0) | pstLnode->sFlag;
  *w++ = pstRnode->sFlag;
  // With plOffset the result gets a new selection word, reported to the caller; without it the
  // result goes to cur. For left 40, right 48 and cur 56 without plOffset, input and output are
  // both 56; were both sides 40, the input would be 40.
  if (plOffset) {
    *plOffset = newWord(env, st);
    *w++ = *plOffset;
  } else {
    *w++ = cur;
  }
  *w++ = pstPreds ? pstPreds->DuplSelOff : 0;
  XCHECK(env, reinterpret_cast<char*>(w) - m->aData == size);
  return off;
}
