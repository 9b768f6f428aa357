// Table sets, the join search's plan hash, plan nodes, the components of a
// join graph and the grouping column of a GROUP BY item.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/cost/cost.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

// Takes the lowest set bit of a word, prints its table number and clears it, so tables come out in
// ascending order. Bit 3 of word 1 is table 1 * 64 + 3 = 67.
void TablesetPrint(envblock* env, const TABLESET* s) {
  for (int k = 0; k < 8; k++) {
    uint64_t w = s->aWords[k];
    while (w) {
      const int b = __builtin_ctzll(w);
      XTracePrintf(env, " %u ", static_cast<unsigned>(k * 64 + b));
      w &= w - 1;
    }
  }
}

// Tables 0 and 2 give word 0 the value 5, which adds 35; table 64 sets word 1 to 1 and adds 7.
// With a size of 769 that set hashes to 42.
uint64_t TablesetHash(const TABLESET* s, int32_t HTSize) {
  // Words are read signed: a word with table 63, 127, ... gives a negative
  // remainder, which the unsigned sum takes modulo 2^64.
  // An empty word adds nothing: no division for it.
  uint64_t sum = 0;
  for (uint64_t w : s->aWords)
    if (w) sum += static_cast<uint64_t>((static_cast<int64_t>(w) % HTSize) * 7);
  return sum % static_cast<uint64_t>(HTSize);
}

namespace {

// Steps by three and wraps to the start of the same residue class. With size 769, slot 765 leads
// to 768 and 768 to 0, while 766 leads to 1 and 767 to 2. A probe thus sees about a third of the
// table.
int32_t nextProbe(int32_t h, int32_t size) { return h < size - 3 ? h + 3 : h % 3; }

}  // namespace

// Find, store and delete share one probe. Find takes its key from pTables, the other modes from
// the plan itself, so a stored plan's table set must not change while it is in the table.
JoinPlan* Hash(envblock* env, JpInfo_t* pJp, int32_t mode, const TABLESET* pTables, JoinPlan* pPlan) {
  const TABLESET* key = mode == HASH_FIND ? pTables : &pPlan->Tables;
  const int32_t size = pJp->HTSize;
  int32_t h = static_cast<int32_t>(TablesetHash(key, size));
  XCHECK(env, h < pJp->HTSize);
  const int32_t first = h;
  JoinPlan* found = nullptr;
  int32_t run = 0;
  while (pJp->HashTab[h] && !found) {
    run++;
    if (TablesetEq(&pJp->HashTab[h]->Tables, key)) {
      if (mode == HASH_DELETE) {
        pJp->HashTab[h] = nullptr;
        // Store the rest of the cluster again, so that no later plan of it
        // sits behind the hole just made.
        for (int32_t r = nextProbe(h, size); r != h && pJp->HashTab[r]; r = nextProbe(r, size)) {
          JoinPlan* moved = pJp->HashTab[r];
          // The slot is emptied before the plan is stored again; otherwise the store would meet
          // the plan's own entry and fail the duplicate check.
          pJp->HashTab[r] = nullptr;
          Hash(env, pJp, HASH_STORE, nullptr, moved);
        }
      }
      found = pJp->HashTab[h];
    }
    h = nextProbe(h, size);
    // Back at the first slot with no match and no free slot: the residue class is full even if
    // other classes still have room.
    if (h == first && pJp->HashTab[h] && !found) {
      bool bResidueClassFull = false;
      XASSERT(bResidueClassFull);
      return nullptr;
    }
  }
  if (mode == HASH_STORE) {
    // A set already present would have its plan overwritten.
    XCHECK(env, found == nullptr);
    if (found) return found;
    pJp->HashTab[h] = pPlan;
  }
  pJp->SumHS += run;
  pJp->CountHS++;
  if (run > pJp->LongestHS) pJp->LongestHS = run;
  return found;
}

JoinPlan* HashFind(envblock* env, JpInfo_t* pJp, const TABLESET* pTables) {
  return Hash(env, pJp, HASH_FIND, pTables, nullptr);
}
void HashStore(envblock* env, JpInfo_t* pJp, JoinPlan* pPlan) { Hash(env, pJp, HASH_STORE, nullptr, pPlan); }
void HashDelete(envblock* env, JpInfo_t* pJp, JoinPlan* pPlan) { Hash(env, pJp, HASH_DELETE, nullptr, pPlan); }

int32_t HashTableSize(int64_t nTables, int64_t nNodes) {
  static constexpr int32_t kPrimes[] = {769, 1543, 3079, 6151, 12289, 24593, 49157, 98317, 196613, 1572869};
  if (nTables == 1) return 1;
  // Aims at a table at most 80 percent full: 1000 nodes ask for 1250 slots and get 1543. A single
  // table has only one possible set, so one slot does.
  const int64_t m = nNodes * 100 / 80;
  for (int32_t p : kPrimes)
    if (p >= m) return p;
  bool bPoolWithinPrimes = false;
  XASSERT(bPoolWithinPrimes);
  return kPrimes[std::size(kPrimes) - 1];
}

void HashPrintStats(envblock* env, const JpInfo_t* pJp) {
  if (!XTraced(OPT_TRACE)) return;
  XTracePrintf(env, "Longest hash search: %d, Avg HS %d\n", pJp->LongestHS,
               pJp->CountHS ? pJp->SumHS / pJp->CountHS : 0);
}

// ---- Plan nodes and join components -----------------------------------------------

QEP_t* CreateNode(envblock* env, MOB mob, optNodeType etype, int64_t nChildren) {
  // Even a leaf gets room for one child pointer, while nChilds keeps the count asked for. Loops
  // over the children must therefore use nChilds.
  const int64_t slots = nChildren > 1 ? nChildren : 1;
  const int64_t size = static_cast<int64_t>(offsetof(QEP_t, apstChildNodes) + sizeof(QEP_t*) * slots);
  auto* n = static_cast<QEP_t*>(mob ? mobAlloc(env, mob, size) : hpAlloc(env, x_CallHeap, size));
  // Clearing the whole block makes the child pointers and Data null, so a caller fills in only
  // what it needs.
  memset(static_cast<void*>(n), 0, static_cast<size_t>(size));
  n->eOpType = etype;
  n->bCosted = 0;
  n->nChilds = nChildren;
  n->bPreGroupOp = 1;
  return n;
}

// Relies on the entries being in ascending order of shInstanceNum: the search stops at the first
// entry past tin and answers -1.
CSN GetCSN(const semCST_t* astColSymTab, int64_t nColumns, int64_t ColId, TIN tin) {
  for (int64_t i = 0; i < nColumns; i++) {
    const semCST_t& c = astColSymTab[i];
    if (c.shInstanceNum == tin && c.sColId == ColId) return i;
    if (c.shInstanceNum > tin) break;
  }
  return -1;
}

// Moves the tables reachable by joins from aTins[nCurrent] directly behind it and returns how many
// there are. With A, B, C, D and joins A-C and C-D, the array becomes A, C, D, B and the result is
// 2.
int64_t FindConnections(PREDMGR* PredMgr, int64_t nCurrent, int64_t nTables, TIN* aTins) {
  int64_t p = nCurrent + 1;
  for (int64_t i = p; i < nTables;) {
    if (GetNumberOfJoins(PredMgr, aTins[nCurrent], aTins[i]) > 0) {
      std::swap(aTins[i], aTins[p]);
      const int64_t next = p + FindConnections(PredMgr, p, nTables, aTins) + 1;
      // Positions below next now belong to the component, and those up to i hold tables already
      // tested or gathered, so the scan resumes past both.
      i = i + 1 > next ? i + 1 : next;
      p = next;
    } else {
      i++;
    }
  }
  return p - (nCurrent + 1);
}

int64_t FindComponents(envblock* env, OptimizerInfo_t* pstInfo, TIN* aTins, int64_t nTables, int64_t** pasBoundaries,
                       QSN /*qsn*/) {
  // Component c spans b[c] up to but not including b[c + 1]. The extra element holds the closing
  // boundary when no two tables are joined. For the sizes 3 and 1 the array is 0, 3, 4 and the
  // result is 2. The array comes from the call heap and passes to the caller, and aTins is left
  // reordered to match.
  auto* b = static_cast<int64_t*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(int64_t)) * (nTables + 1)));
  int64_t k = 0;
  for (int64_t pos = 0; pos < nTables; k++) {
    b[k] = pos;
    pos += FindConnections(pstInfo->Predmgr, pos, nTables, aTins) + 1;
  }
  b[k] = nTables;
  *pasBoundaries = b;
  return k;
}

// ---- Grouping ------------------------------------------------------------------------

CSN optGroupingByCol(const XLONG* pcGroupBy, const XLONG* pcProjList) {
  // A grouping item may name a column directly or point to a projection position. The second form
  // counts only if that item is itself a plain, non-constant column; otherwise the answer is -1.
  const XLONG kind = pcGroupBy[semGROUPBY_colSpecd];
  if (kind == semTAG_PROJCOL) return pcGroupBy[semGROUPBY_csn];
  if (kind != semTAG_PROJEXPR) return -1;
  const XLONG* item = GetProjItem(pcProjList, pcGroupBy[semGROUPBY_projPos]);
  if (!item || optProjIsCon(item) || item[semPROJNODE_tag] != semTAG_OPT_PROJCOL) return -1;
  return item[optPROJCOL_csn];
}
