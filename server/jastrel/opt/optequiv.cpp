// Equivalent columns: before a block's join order is chosen, its post-join
// restrictions are redirected from a column of a table nothing above the
// joins needs to a column joined to it by inner simple equi-joins, so that
// fewer restrictions keep such a table referenced above its join.
#include <vector>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"

using opt::linked;
using opt::word;
using opt::words;

namespace {

// State passed through semWalkTree's void pointer to OptReplCol, for one restriction and one pair
// of columns. bReplaced starts at 0 and becomes 1 at the first changed reference, so
// OptReplaceEquivCols can confirm that the restriction it picked by loCol or hiCol really held
// OldCsn.
struct stExpression3 {
  envblock* envptr;
  OptimizerInfo_t* pstInfo;
  CSN OldCsn;
  CSN NewCsn;
  int32_t bReplaced;
};

TIN tinOf(const OptimizerInfo_t* info, CSN c) { return info->astColSymTab[c].shInstanceNum; }

// The sum of both columns' sRefs stays the same. It has to run once per rewritten reference, or
// the counts drift from the references that exist.
void moveRef(semCST_t* cst, CSN from, CSN to) {
  XASSERT(cst[from].sRefs > 0 && "the replaced column has a reference left");
  cst[from].sRefs--;
  cst[to].sRefs++;
}

semWalkDir_t OptReplCol(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* s = static_cast<stExpression3*>(pInfo);
  OptimizerInfo_t* info = s->pstInfo;
  semCST_t* cst = info->astColSymTab;
  switch (eType) {
    case semPCOL:
    case semPREDRANGE:
    case semMETACOL:
    case optPROJCOL: {
      // An optPROJCOL node keeps its csn in a different word from the other column nodes. Once
      // rewritten, a node no longer matches OldCsn, so a repeated visit moves no count.
      const int64_t w = eType == optPROJCOL ? optPROJCOL_csn : 1;
      if (word(pcNode, w) == s->OldCsn) {
        words(pcNode)[w] = s->NewCsn;
        moveRef(cst, s->OldCsn, s->NewCsn);
        s->bReplaced = 1;
      }
      return semContinue;
    }
    case optPREDEXISTS:
    case optSUBQUERYREF:
    case optSCALARSUBQ: {
      // The correlation to the outer column is held in the symbol table, not in this node: columns
      // of the instance of the subquery's first FROM table name their outer column in sOuterCsn.
      // Those entries are redirected, and the walk stays out of the subquery's own tree.
      char* block = linked(&info->astSQT[word(pcNode, 1)], semQST_rpSubquery);
      char* at = block ? linked(block, semQUERY_rpFrom) : nullptr;
      if (!at) return semStopDescent;
      const TIN atTin = word(at, semTABLE_tin);
      for (CSN c = 0; c < info->nColumns; c++)
        if (cst[c].shInstanceNum == atTin && cst[c].sOuterCsn == s->OldCsn) {
          cst[c].sOuterCsn = s->NewCsn;
          moveRef(cst, s->OldCsn, s->NewCsn);
          s->bReplaced = 1;
        }
      return semStopDescent;
    }
    case semQUERY:
      return semStopDescent;
    default:
      return semContinue;
  }
}

// Every join predicate between the two is an inner simple equi-join: an
// outer join's equality does not hold on the rows it adds with NULLs.
bool innerEquiJoins(OptimizerInfo_t* info, const int64_t* run, int64_t n) {
  // A single failing predicate rejects the whole run, and with it the pair of tables.
  if (!IsRestrSimpleEquiJoin(info, n, run, false)) return false;
  for (int64_t k = 0; k < n; k++) {
    const int64_t kind = pmGetPredicate(info->Predmgr, run[k])->eTypeOfJoin;
    if (kind != 0 && kind != pmINNERJOIN) return false;
  }
  return true;
}

}  // namespace

bool OptCanApplyColRefsToQuery(envblock*, OptimizerInfo_t*) { return true; }

void OptFindCoreTables(envblock*, TABLESET* CoreTables, OptimizerInfo_t* pstInfo) {
  // OptFindEquivalentCols leaves the columns of these tables alone, since a table needed above the
  // joins gains nothing from losing a reference.
  TablesetCopy(CoreTables, &pstInfo->RefsInPGH);
}

void OptFindEquivalentCols(envblock* env, CSN* aEquivCols, OptimizerInfo_t* pstInfo) {
  TABLESET core;
  OptFindCoreTables(env, &core, pstInfo);
  PREDMGR* pm = pstInfo->Predmgr;
  semCST_t* cst = pstInfo->astColSymTab;
  // -1 means "keep this column". The whole array is set first because the loop below skips many
  // columns without writing their entry.
  for (CSN i = 0; i < pstInfo->nColumns; i++) aEquivCols[i] = -1;
  for (CSN i = 0; i < pstInfo->nColumns; i++) {
    const TIN ti = tinOf(pstInfo, i);
    if (ti < 0 || ti >= pstInfo->nTables || TablesetIsIn(&core, ti) || pstInfo->astTables[ti].Qsn != pstInfo->qsn)
      continue;
    for (TIN t = 0; t < pstInfo->nTables; t++) {
      if (t == ti || pstInfo->astTables[t].Qsn != pstInfo->qsn) continue;
      int64_t* run = nullptr;
      const int64_t n = Get_Tab1_Tab2_Joins(pm, ti, t, &run, 0);
      // The count is tested first because IsRestrSimpleEquiJoin accepts an empty run.
      if (n <= 0 || !innerEquiJoins(pstInfo, run, n)) continue;
      for (int64_t k = 0; k < n; k++) {
        const semPredicate* p = pmGetPredicate(pm, run[k]);
        if (p->loCol == i || p->hiCol == i) {
          aEquivCols[i] = p->loCol == i ? p->hiCol : p->loCol;
          // Leaves the predicate loop but not the loop over tables, so a usable join to a later
          // table overwrites this partner.
          break;
        }
      }
    }
    const CSN e = aEquivCols[i];
    if (e < 0 || TablesetIsIn(&core, tinOf(pstInfo, e))) continue;
    // Without this choice two columns could be exchanged for each other and neither table freed.
    // Say columns 3 and 7 are partners, both outside the core tables and neither unique: entry 3
    // sees e = 7 > 3 and goes back to -1, while entry 7 sees e = 3 and keeps it, so 7 is replaced
    // by 3.
    const bool ue = optColIsUniqueForGrp(env, cst, e), ui = optColIsUniqueForGrp(env, cst, i);
    // Only one of a pair is replaced: the unique one, else the one of the
    // higher symbol.
    if ((ue && !ui) || (ue == ui && e > i)) aEquivCols[i] = -1;
  }
}

void OptReplaceEquivCols(envblock* env, OptimizerInfo_t* pstInfo) {
  if (!OptCanApplyColRefsToQuery(env, pstInfo) || pstInfo->nColumns <= 0) return;
  std::vector<CSN> equiv(static_cast<size_t>(pstInfo->nColumns));
  OptFindEquivalentCols(env, equiv.data(), pstInfo);
  PREDMGR* pm = pstInfo->Predmgr;
  for (CSN csn = 0; csn < pstInfo->nColumns; csn++) {
    const CSN e = equiv[csn];
    if (e < 0) continue;
    const TIN oldTin = tinOf(pstInfo, csn), newTin = tinOf(pstInfo, e);
    for (PREDID id = 0; id < pmGetNumPreds(pm); id++) {
      semPredicate* p = pmGetPredicate(pm, id);
      if (p->qsn != pstInfo->qsn || p->eClass != JOIN_RESTRICT || (p->hiCol != csn && p->loCol != csn)) continue;
      stExpression3 s{env, pstInfo, csn, e, 0};
      semWalkTree(env, p->pcExpr, semBOOLEANOP, OptReplCol, &s, semPreOrder, semRelativePtr, nullptr);
      XCHECK(env, s.bReplaced && "a selected restriction had a reference replaced");
      if (p->hiCol == csn) {
        p->hiCol = e;
        p->hiTin = newTin;
      } else {
        p->loCol = e;
        p->loTin = newTin;
      }
      // Restores loCol <= hiCol with the instances kept in step: from loCol 4 and hiCol 9,
      // replacing 9 by 2 gives loCol 2 and hiCol 4.
      if (p->hiCol < p->loCol) {
        std::swap(p->hiCol, p->loCol);
        std::swap(p->hiTin, p->loTin);
      }
      // Walked after the replacement, so it tells whether the restriction still reads the old
      // table through another column.
      stExpression probe{env, pstInfo->astAggTab, pstInfo->astColSymTab, oldTin, 0, 1};
      semWalkTree(env, p->pcExpr, semBOOLEANOP, IsTinInExpr, &probe, semPreOrder, semRelativePtr, nullptr);
      const bool still = probe.bTinInExpr != 0;
      int64_t n = 0;
      for (int64_t k = 0; k < p->nPredTins; k++)
        if ((still || p->pTinList[k] != oldTin) && p->pTinList[k] != newTin) n++;
      // The new table is filtered out and then appended, so it is listed once. With {2, 5}, old
      // table 2 and new table 5, the result is {5} when table 2 is no longer read, else {2, 5}.
      // The list comes from the predicate manager's own pool, as the predicate keeps the pointer.
      auto* list = static_cast<TIN*>(mobAlloc(env, pm->mob, static_cast<int64_t>(sizeof(TIN)) * (n + 1)));
      int64_t k2 = 0;
      for (int64_t k = 0; k < p->nPredTins; k++)
        if ((still || p->pTinList[k] != oldTin) && p->pTinList[k] != newTin) list[k2++] = p->pTinList[k];
      list[k2++] = newTin;
      XCHECK(env, k2 == n + 1 && "the rebuilt table list");
      p->pTinList = list;
      p->nPredTins = k2;
    }
  }
}
