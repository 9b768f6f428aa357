// The rewrite driver: the passes over an analysed statement, in order, and
// the per-block rewrite of its WHERE and HAVING clauses. Each rule is a unit
// of its own; the driver reaches them through the passes' table, which
// tests fill with recording routines.
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semtags.h"

using semoptint::isBlockKind;
using semoptint::isRange;
using semoptint::linked;
using semoptint::newNode;
using semoptint::setLink;
using semoptint::walk;

namespace {
// Tested against the x_lJoinOptimizations reading in semOpt, where it decides whether the
// pfnTpchQ1 walk runs.
constexpr XLONG kSplitBit = 0x2000;
}  // namespace

// Rewrites one block in place and returns true when its WHERE was rebuilt or dropped. The clause
// is taken apart into a node list, a pass edits the list, and a fresh AND node is built from what
// is left.
bool semOptQueryBlock(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, MOB Mob) {
  x_semOptPasses.pfnJoinToNested(envptr, pcQuery, pcMaster, Mob);
  // Has to run before the WHERE link is read below, so that whatever it puts into WHERE goes
  // through the same list.
  semHavingToWhere(envptr, pcQuery, Mob);

  XLONG* where = linked(pcQuery, semQUERY_rpWhere);
  if (!where) return false;
  NodeInfo_t* list = buildNodeList(envptr, where, nullptr, Mob, 1);
  x_semOptPasses.pfnNestedTableQuerys(envptr, pcQuery, &list, Mob);
  // The pass gets the list head by address and may leave it empty. No AND of zero items is built
  // then; the clause link is cleared instead.
  if (!list) {
    pcQuery[semQUERY_rpWhere] = 0;
    return true;
  }
  int64_t n = 0;
  // Counted after the pass, since the count sizes the node: three entries take semPANDN_rpFirst +
  // 3 words. A single entry still gets an AND node, with one item.
  for (NodeInfo_t* e = list; e; e = e->TopLevelNext) ++n;
  XLONG* all = newNode(envptr, Mob, semPANDN_rpFirst + n);
  all[semPANDN_tag] = semTAG_AND;
  all[semPANDN_nItems] = n;
  int64_t i = 0;
  for (NodeInfo_t* e = list; e; e = e->TopLevelNext) {
    XLONG* pred = e->left;
    // A range entry does not link e->left itself; MergeRangePred fills a new PREDRANGE node from
    // the entry.
    if (isRange(e)) {
      pred = newNode(envptr, Mob, semPREDRANGE_Size);
      pred[semPREDRANGE_tag] = semTAG_PREDRANGE;
      MergeRangePred(envptr, e, pred, Mob);
    } else if (pred[0] == semTAG_OR) {
      // The predicate goes in by address, so factoring can put another node in its place before it
      // is linked.
      semFactorOrNode(envptr, &pred, nullptr, Mob, 2);
    }
    setLink(all, semPANDN_rpFirst + i++, pred);
  }
  setLink(pcQuery, semQUERY_rpWhere, x_semOptPasses.pfnPullOutFilters(envptr, all, Mob));
  return true;
}


// ---- The driver ---------------------------------------------------------------------

semWalkDir_t semOptimizeQueryBlocks(char* pcNode, semNodeType_t eType, char* /*pcParent*/,
                                    semNodeType_t /*eParent*/, XLONG* /*pcLink*/, semOrder_t /*eMode*/,
                                    void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (isBlockKind(eType)) {
    auto* s = static_cast<semOptimizeInfo*>(pInfo);
    // The flag is raised but not cleared here, so one changed block marks the whole walk.
    if (semOptQueryBlock(s->envptr, reinterpret_cast<XLONG*>(pcNode), s->pcMaster, s->Mob)) s->bDidAnything = true;
  }
  return semContinue;
}

semWalkDir_t semOptimizeNestedUnionAll(char* pcNode, semNodeType_t eType, char* /*pcParent*/,
                                       semNodeType_t /*eParent*/, XLONG* /*pcLink*/, semOrder_t /*eMode*/,
                                       void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (isBlockKind(eType)) {
    auto* s = static_cast<semOptimizeInfo*>(pInfo);
    if (x_semOptPasses.pfnNestedUnionAll(s->envptr, reinterpret_cast<XLONG*>(pcNode), s->Mob, s->pCSL))
      s->bDidAnything = true;
  }
  return semContinue;
}

semWalkDir_t semOptimizeLinkedTables(char* pcNode, semNodeType_t eType, char* /*pcParent*/,
                                     semNodeType_t /*eParent*/, XLONG* /*pcLink*/, semOrder_t /*eMode*/,
                                     void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (isBlockKind(eType)) {
    auto* s = static_cast<semOptimizeInfo*>(pInfo);
    x_semOptPasses.pfnLinkedTables(s->envptr, reinterpret_cast<XLONG*>(pcNode), s->pcMaster, s->Mob);
  }
  return semContinue;
}

namespace {
// The initializers are positional and must follow the member order of semOptPasses_t.
constexpr semOptPasses_t kPasses = {semOptimizeArith,     semOptJoinToNested,   semOptNestedTableQuerys,
                                    semPullOutFilters,    semOptNestedUnionAll, semOptLinkedTables,
                                    semOptimizePreds,     semAvgExprSplit,      semOptTpchQ1};
}  // namespace

semOptPasses_t x_semOptPasses = kPasses;

void semOptResetPasses() { x_semOptPasses = kPasses; }

void semOpt(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  // One reading for the whole statement: another session may change it.
  const int64_t switches = x_lJoinOptimizations.load(std::memory_order_relaxed);
  auto cslOf = [](XLONG* root) { return reinterpret_cast<semCSTNode_t*>(linked(root, semQUERY_rpCSL)); };
  semOptimizeInfo info{envptr, Mob, false, cslOf(pcQuery), linked(pcQuery, semQUERY_rpMaster)};
  // A statement without a master link is its own master, so the block passes get a non-null
  // pcMaster.
  if (!info.pcMaster) info.pcMaster = pcQuery;
  const semOptPasses_t passes = x_semOptPasses;
  // Arithmetic goes first, while range conditions are still separate comparisons; semOptPredicate
  // passes over the PREDRANGE nodes that the next walk makes.
  walk(envptr, pcQuery, passes.pfnArith, &info, Mob);
  walk(envptr, pcQuery, semOptimizeQueryBlocks, &info, Mob);
  semOptQSL(envptr, pcQuery, Mob);
  // Read again because the UNION ALL pass has to start from the list head as semOptQSL left it.
  info.pCSL = cslOf(pcQuery);
  walk(envptr, pcQuery, semOptimizeNestedUnionAll, &info, Mob);
  walk(envptr, pcQuery, semOptimizeLinkedTables, &info, Mob);
  walk(envptr, pcQuery, passes.pfnPreds, &info, Mob);
  walk(envptr, pcQuery, passes.pfnAvgSplit, &info, Mob);
  if (switches & kSplitBit) walk(envptr, pcQuery, passes.pfnTpchQ1, &info, Mob);
}

