// Column statistics and table sizes from the engine's counts, the
// evaluation cost of an expression, and column uniqueness by declared keys.
#include <atomic>
#include <cmath>
#include <cstddef>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/cost/costint.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"

using opt::linked;
using opt::word;

namespace {

// Engine information codes.
constexpr ARG kRelMask = 276, kAttCol = 306, kAttDom = 308, kDomCol = 258;

// The rows of a table: the non-NULL entries of its mask column.
uint64_t tableRows(envblock* env, int64_t tableId) {
  const EID mask = al_rel_info(env, static_cast<EID>(tableId), kRelMask);
  return al_col_info(env, mask, COL_INFO_SET);
}


// True for an expression whose value can change from row to row: constants, host variables and
// semTAG_SPEC nodes do not count, nor does an operand without the expression wrapper.
bool variableOperand(char* operand) {
  if (!operand || word(operand, 0) != semTAG_PSM_EXPR) return false;
  char* e = linked(operand, semPSM_EXPR_rpExpr);
  if (!e) return false;
  const XLONG t = word(e, 0);
  return t != semTAG_PCON && t != semTAG_SPEC && t != semTAG_HOSTVAR;
}

// Callback of the tree walk started by cosCostExpr; it adds the price of the visited node to the
// COST_t behind pInfo. Stopping the descent means that nothing below the node is charged.
semWalkDir_t cosCostExpression(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                               void* pInfo) {
  auto* c = static_cast<COST_t*>(pInfo);
  switch (eType) {
    case semPCOL:
      c->dExpectedTime += kTau11;
      return semStopDescent;
    case semPVAR:
    case semPCON:
      return semStopDescent;
    case optPAGG:
      c->dExpectedTime += kTau29;
      return semContinue;
    case semPREDEXPR: {
      c->dExpectedTime += kTau11;
      const XLONG op = word(pcNode, semPREDEXPR_op);
      // Operators 11 to 20 cost 0.011 + 0.1 = 0.111 before their operands. Any other comparison of
      // two variable operands costs 0.011 + 1.1 = 1.111, but just 0.011 as a join predicate, which
      // cosCostExpr marks with a table count of 2.
      if (op >= 11 && op <= 20)
        c->dExpectedTime += kTau100;
      else if (c->sTabCount != 2 && variableOperand(linked(pcNode, semPREDEXPR_rpRightExpr)) &&
               variableOperand(linked(pcNode, semPREDEXPR_rpLeftExpr)))
        c->dExpectedTime += kTau1100;
      return semContinue;
    }
    case semPREDRANGE:
      c->dExpectedTime += kTau15;
      return semContinue;
    case semPNOT:
    case semPOR:
      c->dExpectedTime += kTau6;
      return semContinue;
    case semPANDN:
      c->dExpectedTime += static_cast<float>(word(pcNode, semPANDN_nItems)) * 6.0f * costTAU;
      return semContinue;
    case semPCALL:
      c->dExpectedTime += static_cast<float>(word(pcNode, semPCALL_nArgs)) * 23.0f * costTAU;
      return semContinue;
    case semPSUBQUERYREF:
    case optPREDEXISTS:
      // A flat charge for the reference. The descent stops because the sub-query's plan is costed
      // on its own and added by CostFilterPred.
      c->dExpectedTime += kTau1300;
      return semStopDescent;
    default:
      // Function nodes have a price; other kinds are free, but their operands are still visited.
      if (semGetFunctionNodeType(pcNode) != no_type) c->dExpectedTime += kTau13;
      return semContinue;
  }
}

}  // namespace

// At least 1, even for no rows, so a time multiplied by it does not vanish. An exact multiple of
// costPAGE_ROWS counts one page more: twice that many rows give 3. The negated comparison also
// sends a NaN to the largest count.
int64_t costPages(float fRows) {
  const float pages = fRows / static_cast<float>(costPAGE_ROWS);
  // An estimate past the integer range (an infinite product of row counts)
  // is the largest count, not the wrapped value a conversion would give.
  if (!(pages < 9.2e18f)) return INT64_MAX;
  return static_cast<int64_t>(pages) + 1;
}

float MapTime(float fRows) { return static_cast<float>(costPages(fRows)) * kTau11; }

// Fills in the defaults first, so that each early return leaves a usable record. As a side effect
// the cached row and page counts of the table are refreshed when the engine's count differs.
void GetColStats(envblock* env, stColStats* stats, int64_t tableId, int64_t locId, int64_t colNo) {
  stats->TableID = tableId;
  stats->ColID = colNo;
  stats->LocID = locId;
  stats->dSelOfVal = costSEL_VALUE;
  stats->dSelOfNul = costSEL_NULL;
  if (tableId == 0) return;
  const uint64_t rows = tableRows(env, tableId);
  if (rows == 0) return;
  int64_t aid = 0;
  {
    // The block ends the pin on the table before the column is looked up.
    TablePin t(env, tableId, locId);
    if (!t.get())
      assert_warn("table not found getting stats");
    else if (costLoadCard(t.get()) != rows)
      costStoreSize(&t.get()->lCard, &t.get()->lPages, rows, t.get()->sColCount);
  }
  {
    const int64_t id[2] = {tableId, locId};
    // Only the attribute number is needed, so it is copied out and the column released at once.
    if (ddColumn* c = ddLookupColumnByNumber(env, id, colNo)) {
      aid = c->lAid;
      caUnpin(env, c, false);
    }
  }
  // A column without description has no engine column to count.
  if (aid == 0) return;
  CID col = qep_rel_info(env, static_cast<EID>(aid), kAttCol);
  uint64_t nulls = al_col_info(env, col, COL_INFO_NULLS);
  uint64_t values = al_col_info(env, col, COL_INFO_SET);
  // A column that reports no NULLs may have them recorded at its base column. If it has no values
  // either, col itself moves to the base, so that the distinct count below describes the same
  // column as the value count.
  if (nulls == 0) {
    if (const CID base = al_col_info(env, col, COL_INFO_BASE); base != 0) {
      nulls = al_col_info(env, base, COL_INFO_NULLS);
      if (values == 0) {
        col = base;
        values = al_col_info(env, base, COL_INFO_SET);
      }
    }
  }
  uint64_t distinct = 0;
  if (al_col_info(env, col, COL_INFO_TYPE) == 20 && al_col_info(env, col, COL_INFO_SCOPE) != 3)
    distinct = values;
  else
    distinct = al_col_info(env, col, COL_INFO_ENTITIES);
  // No counts at all on a table with rows: nothing to divide by, the defaults stay.
  const double dColRows = static_cast<double>(nulls) + static_cast<double>(values);
  if (dColRows == 0.0) return;
  // The distinct count is scaled up when the counted entries cover fewer rows than the table has.
  // With 1000 rows, 100 NULLs, 400 values and 50 distinct ones, the factor is 1000 / 500 = 2,
  // giving 1 / 100 = 0.01 per value and 100 / 500 = 0.2 for NULL. Without distinct values the
  // selectivity is 0, which CostGroup takes as no added groups.
  stats->dSelOfVal =
      distinct != 0 ? 1.0 / std::ceil(static_cast<double>(distinct) * (static_cast<double>(rows) / dColRows)) : 0.0;
  stats->dSelOfNul = static_cast<double>(nulls) / dColRows;
}

void SizeTable(envblock* env, int64_t tableId, int64_t /*locId*/, uint64_t* card, int64_t* pages) {
  const uint64_t rows = tableRows(env, tableId);
  // card must point at the lCard member of a ddTable, because the description around it is found
  // by stepping back from that address to read the column count. A pointer to a separate counter
  // would read foreign memory. For 10 columns and 1000000 rows the stored page count is 10000000 /
  // 131072 + 1 = 77.
  const auto* t = reinterpret_cast<const ddTable*>(reinterpret_cast<const char*>(card) - offsetof(ddTable, lCard));
  costStoreSize(card, pages, rows, t->sColCount);
}

bool IsTableSystem(envblock* env, int64_t tableId, int64_t locId) {
  TablePin t(env, tableId, locId);
  // A table the dictionary does not know is reported as a system table.
  return !t.get() || t.get()->cType == ddTABLE_SYSTEM;
}

namespace {

constexpr costRemoteServices kRemoteDefaults{
    [](envblock* env, RemoteLinkInfo_t*) -> uint64_t { excNotSetUp(env, "rmtSizeTable"); },
    [](envblock* env, EngApiCA*, int64_t) -> int64_t { excNotSetUp(env, "rmtConnect"); },
};
// Starts at the defaults and is not set to null, so costRemote can dereference it without a test.
// Until services are installed, a call through it ends in excNotSetUp.
std::atomic<const costRemoteServices*> remoteInstalled{&kRemoteDefaults};

}  // namespace

void costSetRemoteServices(const costRemoteServices* services) {
  // Null restores the defaults. Only the pointer is kept, so the caller's structure must outlive
  // its use. The release store pairs with the acquire load in costRemote: a thread that sees the
  // new pointer also sees the functions written before it was installed.
  remoteInstalled.store(services ? services : &kRemoteDefaults, std::memory_order_release);
}
const costRemoteServices& costRemote() { return *remoteInstalled.load(std::memory_order_acquire); }
const costRemoteServices& costDefaultRemoteServices() { return kRemoteDefaults; }

void costFillDdServices(ddServices* pstServices) {
  pstServices->IsTableSystem = IsTableSystem;
  pstServices->SizeTable = SizeTable;
  pstServices->GetColStats = GetColStats;
}

void cosCostExpr(envblock* envptr, char* pcExpr, COST_t* pstCost, bool bIsJoin) {
  *pstCost = COST_t{};
  if (bIsJoin) pstCost->sTabCount = 2;
  // A null expression leaves the zeroed cost, with the table count still 2 for a join.
  if (pcExpr) semWalkTree(envptr, pcExpr, semEXPR2, cosCostExpression, pstCost, semPreOrder, semRelativePtr, nullptr);
}

int64_t CheckUniqueCSN(envblock* envptr, semCST_t* astColSymTab, CSN Csn) {
  semCST_t& c = astColSymTab[Csn];
  // UniqueCol caches the answer in the symbol table: -1 is not yet determined, 0 not unique, 1
  // unique. Later calls for the same symbol skip the engine and the dictionary.
  if (c.UniqueCol != -1) return c.UniqueCol;
  if (c.TableId == 0 || c.lAid == 0) return c.UniqueCol = 0;
  const EID dom = qep_rel_info(envptr, static_cast<EID>(c.lAid), kAttDom);
  const EID domCol = dom != 0 ? qep_rel_info(envptr, dom, kDomCol) : 0;
  if (domCol == 0 || al_dom_info(envptr, domCol, DOM_INFO_NOINDEX) != 0) return c.UniqueCol = 0;
  // Unique only by a key the engine enforces: one enabled primary or unique
  // key of exactly this column. The data of the moment proves nothing for a
  // plan that outlives it.
  const int64_t id[2] = {c.TableId, c.LocId};
  ddUniqConstraintsOnTable* keys = ddLookupUniqConstraintsOnTable(envptr, id);
  int64_t unique = 0;
  if (keys) {
    // Stops at the first key that qualifies. A key over two columns says nothing about either one
    // alone, so it is passed over.
    for (int64_t i = 0; i < keys->sNumConstraints && !unique; i++) {
      ddUniqConstraint* k = keys->astConstraints[i];
      unique = k->bEnabled && k->sNumKeyCols == 1 && k->aKeyColIds()[0] == c.sColId;
    }
    // The key list stays pinned while its entries are read and is released before the result is
    // returned.
    ddUnpinUniqConstraints(envptr, keys);
  }
  return c.UniqueCol = unique;
}

// Uniqueness alone is not enough for grouping: a unique key may admit several rows with NULL, and
// these fall into one group. The column must therefore also be declared not nullable; a missing
// column description counts as no.
bool optColIsUniqueForGrp(envblock* envptr, semCST_t* astColSymTab, CSN sCsn) {
  const semCST_t& c = astColSymTab[sCsn];
  if (c.lAid == 0 || c.TableId == 0 || CheckUniqueCSN(envptr, astColSymTab, sCsn) != 1) return false;
  const int64_t id[2] = {c.TableId, c.LocId};
  ddColumn* col = ddLookupColumnByNumber(envptr, id, c.sColId);
  if (!col) return false;
  // The flag is read before the pin is given up, as the description may not be touched afterwards.
  const bool notNull = (col->sFlags & ddCOL_NULLABLE) == 0;
  caUnpin(envptr, col, false);
  return notNull;
}
