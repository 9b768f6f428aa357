// Column references of expressions: base columns, the wrappers around an
// expression, and the sharing of a block's common sub-expressions.
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kAggFunction = 1;
constexpr int64_t kShared = 4;

bool grouped(const optPlanInfo_t* st) { return st->pcGroup || (st->pcSem && word(st->pcSem, semQUERY_bHasGroups)); }

// Column and wrapper kinds are never looked up among the shared ones.
bool shareable(int64_t tag) {
  switch (tag) {
    case optTAG_METACOL:
    case optTAG_PCOL:
    case optTAG_PROJCOL:
    case optTAG_PSM_EXPR:
    case optTAG_PROJEXPR:
    case optTAG_PROJEXPR_AGG:
    case optTAG_PROJAGG:
    case optTAG_PAGG:
    case optTAG_SCALARSUBQ:
      return false;
    default:
      return true;
  }
}

// In a grouped block with bMapGroupCols set, the column is read through the aggregate emitter
// instead of the column map, and its selection is cleared.
void baseColumn(envblock* env, optPlanInfo_t* st, int64_t csn, optNcol* col) {
  const semCST_t& c = st->astColSymTab[csn];
  if (st->bMapGroupCols && grouped(st)) {
    EmitNaggregate(env, st, kAggFunction, optTAG_PCOL, csn, c.stype, col);
    col->lSel = 0;
  } else {
    optGetMapColRef(env, st, csn, col);
    col->lType = c.stype;
  }
  // Comes after both branches on purpose: a selection given by the caller replaces the mapped one
  // as well as the cleared one.
  if (st->plExprSel) col->lSel = *st->plExprSel;
}

// Raises SQL error -64 and leaves through excJump, which is why its cases in dispatch have no
// return after the call.
[[noreturn]] void scalarAsColumn(envblock* env) {
  const char* text = "feature temporarily not available";
  diagAddCond(env, "0A000", 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -64, text));
  __builtin_unreachable();
}

// Wrappers recurse through GetNcol and not through dispatch, so the expression inside a wrapper
// still gets its own lookup among the shared ones.
void dispatch(envblock* env, optPlanInfo_t* st, char* e, optNcol* col) {
  switch (const int64_t tag = word(e, 0)) {
    case optTAG_PCOL:
    case optTAG_METACOL:
      baseColumn(env, st, word(e, 1), col);
      return;
    case optTAG_PROJCOL:
      baseColumn(env, st, word(e, 2), col);
      return;
    case optTAG_PSM_EXPR:
      // Set before the recursion, so a domain that the inner expression stores takes precedence
      // over the wrapper's.
      col->lDomId = utlGetDomainId(env, static_cast<WdbDataType>(word(e, semPSM_EXPR_dataType)));
      GetNcol(env, st, linked(e, semPSM_EXPR_rpExpr), col);
      return;
    case optTAG_PROJEXPR:
    case optTAG_PROJEXPR_AGG:
      GetNcol(env, st, linked(e, 2), col);
      return;
    case optTAG_PAGG:
    case optTAG_PROJAGG: {
      const int64_t i = word(e, tag == optTAG_PAGG ? 1 : 2);
      EmitNaggregate(env, st, 0, 0, i, st->astAggTab[i].lResultType, col);
      return;
    }
    case optTAG_PCASE:
      if (st->bMapCaseExpr && grouped(st)) {
        EmitNaggregate(env, st, kAggFunction, optTAG_PSM_EXPR, 0, 0, col);
        return;
      }
      EmitNcase(env, st, e, col);
      return;
    case optTAG_SCALARSUBQ:
      EmitNScalarSub(env, st, e, col);
      return;
    case optTAG_CONT:
    case optTAG_SPEC_CONT:
    case optTAG_OP_SCALAR:
      scalarAsColumn(env);
    default:
      GetNcolOperator(env, st, e, col);
      return;
  }
}

}  // namespace

// Shared expressions are matched by node address, not by structure. The position of the match in
// the block's list is also its index in pDupExprCols, so the list and that array must stay in the
// same order.
void GetNcol(envblock* env, optPlanInfo_t* st, char* pcExpr, optNcol* pstCol) {
  int64_t k = -1;
  char* entry = nullptr;
  if (shareable(word(pcExpr, 0)) && st->pcSem && st->pDupExprCols) {
    int64_t i = 0;
    for (char* d = linked(st->pcSem, semQUERY_rpExprList); d; d = linked(d, optDUPEXPR_next), i++) {
      if (linked(d, optDUPEXPR_expr) != pcExpr) continue;
      k = i;
      entry = d;
      break;
    }
  }
  bool record = entry != nullptr;
  // A non-zero lAtt means the column was already computed. It is reused only under the query state
  // it was recorded in; under another state the expression is emitted again, and the recorded
  // column is left as it was.
  if (entry && st->pDupExprCols[k].lAtt != 0) {
    if (word(entry, optDUPEXPR_state) == st->stMultiInfo.QueryState) {
      *pstCol = st->pDupExprCols[k];
      pstCol->lSub = 0;
      return;
    }
    record = false;
  }
  dispatch(env, st, pcExpr, pstCol);
  if (!record) return;
  // The flag is set before the copy is stored, so that the first user and those who later reuse
  // the entry both see it.
  pstCol->sFlag = kShared;
  st->pDupExprCols[k] = *pstCol;
  if (st->stMultiInfo.QueryState) opt::words(entry)[optDUPEXPR_state] = st->stMultiInfo.QueryState;
}
