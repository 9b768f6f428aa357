// The column reference of a projection item, as the block left it.
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optlink.h"

using opt::word;

namespace {

constexpr int64_t kAggFunction = 1;
constexpr int64_t kParmPcol = 2107;

// Five fields are copied; sTin, sCsn and sFlag of the target stay as they were. Without withSub,
// lSub is cleared so that no stale value from an earlier use of the record survives.
void take(optNcol* to, const optNcol& from, bool withSub) {
  to->lSub = withSub ? from.lSub : 0;
  to->lAtt = from.lAtt;
  to->lDomId = from.lDomId;
  to->lType = from.lType;
  to->lSel = from.lSel;
}

void projExpr(envblock* env, optPlanInfo_t* st, int64_t i, optNcol* c, bool emit) {
  // Without grouping, a request to emit falls through to the recorded reference.
  if (emit && st->pcGroup) {
    EmitNaggregate(env, st, 0, optTAG_PROJEXPR, i, st->pastExprCols[i].lType, c);
    return;
  }
  take(c, st->pastExprCols[i], false);
}

void projAgg(envblock* env, optPlanInfo_t* st, int64_t i, optNcol* c, bool emit) {
  const optAST_t& a = st->astAggTab[i];
  if (emit) {
    EmitNaggregate(env, st, 0, 0, i, a.lResultType, c);
    return;
  }
  c->lSub = 0;
  c->lAtt = a.lAttOff;
  c->lDomId = a.lDomId;
  c->lType = a.lResultType;
  c->lSel = st->lQrySelOff;
}

// Nothing is emitted here: the flag only decides whether lSub is carried over or cleared.
void projExprAgg(optPlanInfo_t* st, int64_t i, optNcol* c, bool emit) { take(c, st->pastExprCols[i], emit); }

void projCol(envblock* env, optPlanInfo_t* st, int64_t csn, optNcol* c, bool emit) {
  const semCST_t& col = st->astColSymTab[csn];
  if (emit && st->pcGroup) {
    EmitNaggregate(env, st, kAggFunction, kParmPcol, csn, col.stype, c);
    return;
  }
  if (emit) {
    optGetMapColRef(env, st, csn, c);
    // Set after the call, so the column symbol's own type stands whatever the call wrote.
    c->lType = col.stype;
    return;
  }
  // pastGrpByCols is indexed by column symbol number, not by position in the GROUP BY.
  if (st->pcGroup) {
    take(c, st->pastGrpByCols[csn], false);
    return;
  }
  c->lSub = 0;
  c->lAtt = col.lAttOff;
  c->lDomId = col.lDomId;
  c->lType = col.stype;
  c->lSel = st->astTables[col.shInstanceNum].lCurSel;
}

// A constant item stands on the block's first column symbol when it is emitted.
void projCon(envblock* env, optPlanInfo_t* st, int64_t i, optNcol* c, bool emit) {
  if (!emit) {
    take(c, st->pastExprCols[i], false);
    return;
  }
  const int64_t first = word(st->pcSem, semQUERY_firstCSN);
  // In a grouped block the reference is built in the shared entry of the first column symbol, so
  // the HAVING selection set below stays there too and a later projCol without emission reads it.
  optNcol* into = st->pcGroup ? &st->pastGrpByCols[first] : c;
  projCol(env, st, first, into, true);
  if (st->pcHaving) into->lSel = st->lQrySelOff;
  if (into != c) take(c, *into, true);
}

}  // namespace

// lIndex is a column symbol number for optTAG_PROJCOL, an index into astAggTab for optTAG_PROJAGG
// and an index into pastExprCols for the other kinds. An unknown lType leaves *pstCol untouched.
void GetNProjCol(envblock* env, optPlanInfo_t* st, int64_t lType, int64_t lIndex, optNcol* pstCol,
                 int64_t bEmitSub) {
  const bool emit = bEmitSub != 0;
  switch (lType) {
    case optTAG_PROJEXPR:
      projExpr(env, st, lIndex, pstCol, emit);
      break;
    case optTAG_PROJAGG:
      projAgg(env, st, lIndex, pstCol, emit);
      break;
    case optTAG_PROJEXPR_AGG:
      projExprAgg(st, lIndex, pstCol, emit);
      break;
    case optTAG_PROJCOL:
      projCol(env, st, lIndex, pstCol, emit);
      break;
    case optTAG_PROJCON:
    case optTAG_PROJVAR:
      projCon(env, st, lIndex, pstCol, emit);
      break;
    default:
      break;
  }
}
