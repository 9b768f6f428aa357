// The predicate manager: collection, ordering, position tables, duplicate
// rings, column equivalence, covered state, queries and the dump.
#include "server/jastrel/cost/pm/predmgr.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

namespace {

constexpr XLONG kTableTag = 9;
constexpr uint64_t kPredMgrTrace = 0x800;

// ---- Collection ----------------------------------------------------------------------

struct Collect {
  envblock* envptr;
  // The block number and HAVING flag stamped on predicates found now. One Collect serves the whole
  // recursion, so FindPredicates changes both as it moves between blocks.
  QSN qsn;
  bool bHaving;
  std::vector<semPredicate>* preds;
};

// Only the expression, block number and HAVING flag are set here. The other fields stay zero until
// ClassifyPredicate fills them. The entry's place in the vector becomes its PREDID, so the order
// of collection fixes the ids.
void addPred(Collect* c, char* expr) {
  semPredicate p{};
  p.pcExpr = expr;
  p.qsn = c->qsn;
  p.bHaving = c->bHaving ? 1 : 0;
  c->preds->push_back(p);
}


void addClause(Collect* c, char* clause) {
  if (!clause) return;
  if (word(clause, 0) == semTAG_AND) {
    // Each conjunct becomes a predicate of its own, so that it can be classified and placed alone:
    // "a AND b AND c" gives three entries. An OR stays whole inside a single entry.
    for (XLONG i = 0; i < word(clause, semPANDN_nItems); i++) addPred(c, linked(clause, semPANDN_rpFirst + i));
    return;
  }
  // A lone predicate is a HAVING clause's; a WHERE clause that was not made
  // an AND list is taken the same way.
  addPred(c, clause);
}

void FindPredicates(Collect* c, char* block);

void unionBranches(Collect* c, char* pcUnion, char* pcBlock) {
  auto* slots = reinterpret_cast<XLONG*>(linked(pcUnion, semUNION_rpQueryTable));
  for (XLONG i = 0; i < word(pcUnion, semUNION_nItems); i++) {
    char* branch = linked(&slots[i], 0);
    // Its clauses were added before its union was reached. Descending into it again would come
    // back here through its own union expression without end.
    if (!branch || branch == pcBlock) continue;  // the block itself
    const XLONG tag = word(branch, 0);
    // A nested set operation is passed the same block, so an empty slot inside it is recognised as
    // that block too.
    if (tag == semTAG_UNION || tag == semTAG_UNION_ALL)
      unionBranches(c, branch, pcBlock);
    else
      FindPredicates(c, branch);
  }
}

// The clauses of one block in the order of a pre-order walk of the tree:
// its nested tables' blocks, WHERE, HAVING, then its set operation's other
// branches. Compacted trees hold sub-query blocks in the statement's
// sub-query table only, so those are taken by the caller.
void FindPredicates(Collect* c, char* block) {
  // Kept so that the caller's state can be put back at the end; otherwise the clauses the caller
  // still has to add would carry this block's number.
  const QSN outerQsn = c->qsn;
  const bool outerHaving = c->bHaving;
  c->qsn = word(block, semQUERY_qsn);
  c->bHaving = false;
  for (char* m = linked(block, semQUERY_rpFirstMetaTable); m; m = linked(m, semMETATABLE_next))
    if (word(m, 0) == semTAG_OPT_NESTEDTABLE)
      if (char* q = linked(m, semNESTEDTABLE_rpQuery)) {
        FindPredicates(c, q);
        c->qsn = word(block, semQUERY_qsn);
        c->bHaving = false;
      }
  addClause(c, linked(block, semQUERY_rpWhere));
  // ClassifyPredicate tests this flag before it looks at the tables, so a HAVING predicate becomes
  // a GROUP_RESTRICT even when it reaches a single table.
  c->bHaving = true;
  addClause(c, linked(block, semQUERY_rpHaving));
  c->bHaving = false;
  if (char* u = linked(block, semQUERY_rpUnionExpr)) unionBranches(c, u, block);
  c->qsn = outerQsn;
  c->bHaving = outerHaving;
}

// ---- Duplicate rings -------------------------------------------------------------------
// Equal predicates (semPredCompare) always share this hash: it reads only
// what the comparison requires to be the same.

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull + (h >> 29); }

uint64_t constantHash(const char* n) {
  const auto t = static_cast<uint32_t>(word(n, semPCON_type));
  uint64_t h = mix(t, static_cast<uint64_t>(word(n, 2)));
  // The top four bits of the type word choose how the value's length is found: classes 1 and 2
  // hold at most 28 bytes, class 0 keeps its length in bits 16 to 23, and the rest keep it in the
  // low 28 bits. A type word of 0x00080000 thus gives 8 bytes.
  const uint32_t cls = t >> 28;
  const size_t L = cls == 1 || cls == 2 ? 28 : cls == 0 ? (t >> 16) & 0xFF : t & 0x0FFFFFFF;
  const char* v = n + semPCON_value * 8;
  size_t len = L;
  if (cls == 1 || cls == 2) {
    // Bytes after the terminator are left out, since they may differ between constants that
    // compare equal.
    len = strnlen(v, L);
  } else if (cls == 6 || cls == 7) {
    uint32_t l;
    std::memcpy(&l, v, 4);
    // The four-byte length stored before the data is capped by the declared one: with L = 16, a
    // stored 5 hashes 5 bytes and a stored 40 hashes 16.
    len = l < L ? l : L;
    v += 4;
  } else if (len > 64) {
    // Hashing a prefix is enough. Longer constants that differ only after byte 64 share a bucket,
    // and semPredCompare then tells them apart.
    len = 64;
  }
  for (size_t i = 0; i < len; i++) h = mix(h, static_cast<unsigned char>(v[i]));
  return h;
}

uint64_t exprHash(const char* n, const semCST_t* cst, int depth) {
  // A missing operand still adds a value of its own, so the hash does not depend on both sides
  // being present.
  if (!n) return 1;
  uint64_t h = mix(0xcbf29ce484222325ull, static_cast<uint64_t>(word(n, 0)));
  // Bounds the recursion on deep trees. Equal expressions are cut at the same depth and so still
  // hash alike; the price is only more collisions.
  if (depth > 64) return h;
  switch (word(n, 0)) {
    case semTAG_PCOL:  // semPCOL
    case semTAG_METACOL: {  // semMETACOL
      // The CSN itself is not hashed. Columns with different CSNs but the same table id, column id
      // and outer column must land in one bucket, or the comparison would never see the pair.
      const semCST_t& e = cst[word(n, 1)];
      return mix(mix(mix(h, static_cast<uint64_t>(e.TableId)), static_cast<uint64_t>(e.sColId)),
                 static_cast<uint64_t>(e.sOuterCsn));
    }
    case semTAG_PCON:  // semPCON
      return mix(h, constantHash(n));
    case semTAG_PSM_EXPR:  // semPSM_EXPR
      return mix(mix(h, static_cast<uint32_t>(word(n, 1))), exprHash(linked(n, semPSM_EXPR_rpExpr), cst, depth + 1));
    case semTAG_PREDEXPR:  // semPREDEXPR
      h = mix(h, static_cast<uint64_t>(word(n, semPREDEXPR_op)));
      h = mix(h, exprHash(linked(n, semPREDEXPR_rpLeftExpr), cst, depth + 1));
      return mix(h, exprHash(linked(n, semPREDEXPR_rpRightExpr), cst, depth + 1));
    // Other node types add only their tag. Their contents are left to semPredCompare, so many
    // predicates of such a type make one large bucket with pairwise comparisons.
    default:
      return h;
  }
}

void buildDuplicateRings(envblock* env, PREDMGR* pm) {
  const PREDID n = pm->NumPreds;
  // A predicate without duplicates is a ring of one that links to itself, so a walk round the ring
  // needs no end marker.
  for (PREDID i = 0; i < n; i++) pm->aDuplicatePreds[i] = i;
  std::unordered_map<uint64_t, std::vector<PREDID>> buckets;
  buckets.reserve(static_cast<size_t>(n));
  for (PREDID i = 0; i < n; i++)
    buckets[exprHash(pm->aPredInfoTable[i].pcExpr, pm->aColSymTab, 0)].push_back(i);
  for (auto& [h, ids] : buckets) {
    (void)h;
    // In PREDID order: each links to the first later equal one.
    for (size_t a = 0; a < ids.size(); a++)
      for (size_t b = a + 1; b < ids.size(); b++) {
        // Splices j into the ring just after i. With 0, 2 and 5 equal, the first step gives 0 to 2
        // to 0, and the next, from i = 2, gives 0 to 2 to 5 to 0.
        const PREDID i = ids[a], j = ids[b];
        if (semPredCompare(env, pm->aPredInfoTable[i].pcExpr, pm->aPredInfoTable[j].pcExpr, pm->aColSymTab) != 0)
          continue;
        pm->aDuplicatePreds[j] = pm->aDuplicatePreds[i];
        pm->aDuplicatePreds[i] = j;
        // Needed to keep the ring whole: if 0 were also linked to 5, the later splice of 5 after 2
        // would cut 2 out of the ring of 0.
        break;
      }
  }
}

// ---- Order -------------------------------------------------------------------------------

int rankOf(ePredClass c) { return c == GROUP_RESTRICT ? 2 : c == JOIN_RESTRICT ? 1 : 0; }

// Strict order of the list; ties go to the larger PREDID.
bool predBefore(const semPredicate* t, PREDID x, PREDID y) {
  const semPredicate& a = t[x];
  const semPredicate& b = t[y];
  // Restrictions and joins share rank 0 and are parted by loTin below: a one-table predicate
  // leaves it at -1, a join has it at 0 or more. All restrictions therefore come before the first
  // join, which the section loops in CreatePredMgr rely on.
  const int ra = rankOf(a.eClass), rb = rankOf(b.eClass);
  if (ra != rb) return ra < rb;
  if (ra > 0) {
    // Higher block numbers come first; collectByQsn stops its scan on the strength of this
    // descending order.
    if (a.qsn != b.qsn) return a.qsn > b.qsn;
    return x > y;
  }
  // Keeps the predicates of one table, or of one table pair, next to each other, so that a start
  // and a count describe them. The column keys that follow let scanRun stop early.
  if (a.loTin != b.loTin) return a.loTin < b.loTin;
  if (a.hiTin != b.hiTin) return a.hiTin < b.hiTin;
  if (a.loCol != b.loCol) return a.loCol < b.loCol;
  if (a.hiCol != b.hiCol) return a.hiCol < b.hiCol;
  // PREDIDs are distinct, so no two entries tie and the sorted list is fully determined, although
  // std::sort is not stable.
  return x > y;
}

void addToRun(stPositionInfo& e, PREDID pos) {
  // Only the first call sets the start, so a run must be added in ascending, unbroken positions:
  // 4, 5, 6 gives start 4 and count 3.
  if (e.nCount == 0) e.nPosition = static_cast<uint32_t>(pos);
  e.nCount++;
}

// Both arrays are indexed by position in the ordered list, so a run found in one is valid in the
// other. In the uncovered array a covered predicate is a negative mark instead of a PREDID, and
// whoever reads the slice has to skip it.
int64_t* chosen(PREDMGR* pm, uint8_t cFlags) { return (cFlags & pmUNCOVERED) ? pm->aUncoveredPreds : pm->aAllPreds; }

int64_t runOf(PREDMGR* pm, const stPositionInfo& e, int64_t** pp, uint8_t cFlags) {
  // An empty run leaves the caller's pointer untouched, so the count must be checked before the
  // pointer is used. A count above zero still includes covered entries.
  if (e.nCount == 0) return 0;
  *pp = chosen(pm, cFlags) + e.nPosition;
  return e.nCount;
}

// Within [first, first + n) of the ordered list, the matches of key(pred) == csn.
int64_t scanRun(PREDMGR* pm, PREDID first, int64_t n, CSN csn, bool bLo, bool bSorted, int64_t** pp, uint8_t cFlags) {
  // The answer is a slice of the list, so it is the first unbroken stretch of matches. Without a
  // match the result is 0 and the caller's pointer is not set.
  int64_t found = 0;
  PREDID start = 0;
  for (PREDID pos = first; pos < first + n; pos++) {
    // Keys are read through aAllPreds even when the uncovered array is returned, because a
    // negative mark there cannot index the predicate table.
    const semPredicate& p = pm->aPredInfoTable[pm->aAllPreds[pos]];
    const CSN key = bLo ? p.loCol : p.hiCol;
    if (key == csn) {
      if (found == 0) start = pos;
      found++;
      continue;
    }
    if (found > 0) break;
    if (bSorted && key > csn) break;
  }
  if (found > 0) *pp = chosen(pm, cFlags) + start;
  return found;
}

int64_t collectByQsn(PREDMGR* pm, PREDID from, PREDID to, PREDID* aOut, QSN qsn, uint8_t cFlags) {
  int64_t n = 0;
  for (PREDID pos = from; pos < to; pos++) {
    const QSN q = pm->aPredInfoTable[pm->aAllPreds[pos]].qsn;
    // Block numbers descend within the section, so nothing further on can match once a smaller one
    // appears.
    if (q < qsn) break;
    if (q != qsn) continue;
    if (cFlags & pmUNCOVERED) {
      const int64_t v = pm->aUncoveredPreds[pos];
      // The ids are copied out, so covered predicates can be dropped here, unlike in the functions
      // that return a slice. aOut needs room for to - from ids at most.
      if (v < 0) continue;
      aOut[n++] = v;
    } else {
      aOut[n++] = pm->aAllPreds[pos];
    }
  }
  return n;
}

void tracePositions(envblock* env, const stPositionInfo& e) {
  if (e.nCount == 0)
    XTracePrintf(env, " -: -");
  else
    XTracePrintf(env, "%2d:%2d", static_cast<int>(e.nPosition), static_cast<int>(e.nCount));
}

}  // namespace

// ---- Creation ------------------------------------------------------------------------------

PREDMGR* CreatePredMgr(envblock* env, char* pcQuery, semCST_t* astColSymTab, optAST_t* astAggTab, semQST_t* astSQT,
                       int64_t nSubqueries, int64_t nTables, int64_t nColumns, const pmCostFns& cost) {
  // Indexed by TIN, it gives the kind of each table instance. It may be absent, and then no column
  // equivalences are recorded below.
  const auto* tinfo = reinterpret_cast<const XLONG*>(linked(pcQuery, semQUERY_rpTableInfoTable));

  std::vector<semPredicate> collected;
  Collect c{env, -1, false, &collected};
  FindPredicates(&c, pcQuery);
  // Sub-queries come after the statement's own blocks, so their predicates get the higher PREDIDs.
  for (QSN q = 0; q < nSubqueries; q++)
    if (char* block = linked(&astSQT[q], semQST_rpSubquery)) FindPredicates(&c, block);
  const PREDID n = static_cast<PREDID>(collected.size());
  // One cell per unordered pair of tables: 4 tables give 6, and a single table gives none.
  const int64_t pairs = nTables > 1 ? nTables * (nTables - 1) / 2 : 0;

  const int64_t size = static_cast<int64_t>(sizeof(PREDMGR)) + nColumns * static_cast<int64_t>(sizeof(colinfo)) +
                       n * static_cast<int64_t>(sizeof(semPredicate) + 5 * sizeof(int64_t)) +
                       (nTables + pairs) * static_cast<int64_t>(sizeof(stPositionInfo)) + 64;
  // The manager and its arrays live in this one memory object, and so do the marks and the lists
  // that classification allocates later. They share its lifetime.
  MOB mob = mobInstantiate(env, size, 4096, x_CallHeap);
  // A request for no bytes yields null. A statement without predicates or with one table therefore
  // has null arrays, and these may be read only under their counts.
  auto alloc = [&](int64_t bytes) { return bytes > 0 ? mobAlloc(env, mob, bytes) : nullptr; };

  auto* pm = static_cast<PREDMGR*>(alloc(sizeof(PREDMGR)));
  *pm = PREDMGR{};
  pm->mob = mob;
  pm->aColSymTab = astColSymTab;
  pm->maxCSN = nColumns;
  pm->maxTIN = nTables;
  pm->envptr = env;
  pm->nSubQueries = nSubqueries;
  pm->aColConnTable = static_cast<colinfo*>(alloc(nColumns * static_cast<int64_t>(sizeof(colinfo))));
  // Every column starts as an equivalence class of one: it links to itself and, with no flag set,
  // is its own tail.
  for (CSN i = 0; i < nColumns; i++) pm->aColConnTable[i] = colinfo{i, 0};

  pm->NumPreds = n;
  pm->aPredInfoTable = static_cast<semPredicate*>(alloc(n * static_cast<int64_t>(sizeof(semPredicate))));
  if (n > 0) std::memcpy(static_cast<void*>(pm->aPredInfoTable), collected.data(), collected.size() * sizeof(semPredicate));
  pm->aAllPreds = static_cast<PREDID*>(alloc(n * 8));
  pm->aUncoveredPreds = static_cast<int64_t*>(alloc(n * 8));
  pm->aDuplicatePreds = static_cast<PREDID*>(alloc(n * 8));
  for (PREDID i = 0; i < n; i++) pm->aAllPreds[i] = i;
  pm->astRestrictions = static_cast<stPositionInfo*>(alloc(nTables * static_cast<int64_t>(sizeof(stPositionInfo))));
  pm->astJoins = static_cast<stPositionInfo*>(alloc(pairs * static_cast<int64_t>(sizeof(stPositionInfo))));
  for (TIN t = 0; t < nTables; t++) pm->astRestrictions[t] = stPositionInfo{pmEMPTY_POSITION, 0};
  for (int64_t k = 0; k < pairs; k++) pm->astJoins[k] = stPositionInfo{pmEMPTY_POSITION, 0};

  for (PREDID i = 0; i < n; i++) {
    // Must come before the sort, whose keys are the class, tables and columns set here.
    ClassifyPredicate(env, pm, i, astColSymTab, nTables, astAggTab, astSQT, nSubqueries, pcQuery);
    semPredicate& p = pm->aPredInfoTable[i];
    // Replaces the neutral 1.0 left by classification. At this point only predicates up to i are
    // classified and no locations are set, so the callback must not depend on later ones.
    p.dSel = cost.selectivity(env, pm, i);
    // Only an inner equi-join of two instances of the plain table kind makes its columns
    // interchangeable. An outer join can keep a row whose partner column is null, so there the two
    // columns need not be equal.
    if (p.eClass == EQUI_JOIN && (p.eTypeOfJoin == 0 || p.eTypeOfJoin == pmINNERJOIN) && tinfo && p.loTin >= 0 &&
        tinfo[p.loTin] == kTableTag && tinfo[p.hiTin] == kTableTag)
      AddColumnEquivalence(pm, p.loCol, p.hiCol);
  }

  if (n >= 2) {
    const semPredicate* t = pm->aPredInfoTable;
    std::sort(pm->aAllPreds, pm->aAllPreds + n, [t](PREDID x, PREDID y) { return predBefore(t, x, y); });
  }

  // Cuts the ordered list into four sections whose bounds are exclusive ends. With 3 restrictions,
  // 2 joins, 1 join restriction and 1 group restriction, the bounds become 3, 5 and 6, and the
  // last section runs to NumPreds.
  PREDID pos = 0;
  for (; pos < n && pm->aPredInfoTable[pm->aAllPreds[pos]].eClass == RESTRICTION; pos++) {
    semPredicate& p = pm->aPredInfoTable[pm->aAllPreds[pos]];
    // The inverse of the ordered list: aAllPreds[location] is this predicate's id. SetCovered
    // needs it to get from a PREDID to a position.
    p.location = pos;
    // The sole table of a restriction is in hiTin, as loTin stays -1 when only one table is
    // reached.
    addToRun(pm->astRestrictions[p.hiTin], pos);
  }
  pm->lastRestrictionPred = pos;
  for (; pos < n; pos++) {
    semPredicate& p = pm->aPredInfoTable[pm->aAllPreds[pos]];
    if (p.eClass != EQUI_JOIN && p.eClass != NON_EQUI_JOIN) break;
    p.location = pos;
    addToRun(pm->astJoins[GetIndex(p.loTin, p.hiTin, nTables)], pos);
  }
  pm->lastJoinPred = pos;
  for (; pos < n && pm->aPredInfoTable[pm->aAllPreds[pos]].eClass == JOIN_RESTRICT; pos++)
    pm->aPredInfoTable[pm->aAllPreds[pos]].location = pos;
  pm->lastPostJoinRestr = pos;
  for (; pos < n; pos++) {
    semPredicate& p = pm->aPredInfoTable[pm->aAllPreds[pos]];
    XASSERT(p.eClass == GROUP_RESTRICT && "PRED_CLASS(i) == GROUP_RESTRICT");
    p.location = pos;
  }
  // Copied only after the sort, since the two arrays must agree position by position.
  for (PREDID i = 0; i < n; i++) pm->aUncoveredPreds[i] = pm->aAllPreds[i];

  buildDuplicateRings(env, pm);

  for (PREDID i = 0; i < n; i++) {
    semPredicate& p = pm->aPredInfoTable[i];
    const bool bJoin = p.eClass == EQUI_JOIN || p.eClass == NON_EQUI_JOIN || p.eClass == SEMI_JOIN;
    cost.costExpr(env, p.pcExpr, &p.predCost, bJoin);
  }

  if ((xTraceLevel & kPredMgrTrace) && !xSuppressTrace) DumpPredMgr(env, pm);
  return pm;
}

// ---- Queries ---------------------------------------------------------------------------------

PREDID pmGetNumPreds(const PREDMGR* pm) { return pm ? pm->NumPreds : 0; }

semCST_t* pmGetCST(const PREDMGR* pm, CSN csn) {
  XASSERT(pm && csn >= 0 && csn < pm->maxCSN);
  return &pm->aColSymTab[csn];
}

semPredicate* pmGetPredicate(const PREDMGR* pm, PREDID id) {
  XASSERT(pm && id >= 0 && id < pm->NumPreds);
  return &pm->aPredInfoTable[id];
}

PREDID GetAllPredicates(PREDMGR* pm, int64_t** pp, uint8_t cFlags) {
  if (!pm) return 0;
  *pp = chosen(pm, cFlags);
  return pm->NumPreds;
}

PREDID GetAllRestrictions(PREDMGR* pm, int64_t** pp, uint8_t cFlags) {
  // Restrictions open the ordered list, so their slice starts at position 0 and the section's end
  // is also its length.
  if (!pm) return 0;
  *pp = chosen(pm, cFlags);
  return pm->lastRestrictionPred;
}

int64_t GetRestrictionsOnTab(PREDMGR* pm, TIN tin, int64_t** pp, uint8_t cFlags) {
  if (!pm) return 0;
  XASSERT(tin >= 0 && tin < pm->maxTIN);
  return runOf(pm, pm->astRestrictions[tin], pp, cFlags);
}

int64_t GetRestrictionsOnCol(PREDMGR* pm, CSN csn, int64_t** pp, uint8_t cFlags) {
  if (!pm) return 0;
  XASSERT(csn >= 0 && csn < pm->maxCSN);
  const stPositionInfo& e = pm->astRestrictions[pm->aColSymTab[csn].shInstanceNum];
  if (e.nCount == 0) return 0;
  // A restriction keeps its column in hiCol. Within one table's run the other sort keys are equal,
  // so hiCol ascends and the scan may stop at the first larger column.
  return scanRun(pm, e.nPosition, e.nCount, csn, false, true, pp, cFlags);
}

int64_t GetJoinsInQuery(PREDMGR* pm, PREDID* aOut, QSN qsn) {
  if (!pm) return 0;
  int64_t n = 0;
  // Joins are ordered by table pair, not by block, so the whole section is searched. Covered joins
  // are returned as well.
  for (PREDID pos = pm->lastRestrictionPred; pos < pm->lastJoinPred; pos++)
    if (pm->aPredInfoTable[pm->aAllPreds[pos]].qsn == qsn) aOut[n++] = pm->aAllPreds[pos];
  return n;
}

int64_t GetPostJoinsInQuery(PREDMGR* pm, PREDID* aOut, QSN qsn, uint8_t cFlags) {
  if (!pm) return 0;
  return collectByQsn(pm, pm->lastJoinPred, pm->lastPostJoinRestr, aOut, qsn, cFlags);
}

int64_t GetGroupRestrInQuery(PREDMGR* pm, PREDID* aOut, QSN qsn, uint8_t cFlags) {
  if (!pm) return 0;
  return collectByQsn(pm, pm->lastPostJoinRestr, pm->NumPreds, aOut, qsn, cFlags);
}

int64_t GetIndex(TIN t1, TIN t2, TIN n) {
  const TIN i = std::min(t1, t2), j = std::max(t1, t2);
  // The order of the two tables does not matter, but they must differ: the diagonal has no cell,
  // which is why the callers test for equal tables first.
  XASSERT(i < n && j < n && "i < nDimension && j < nDimension");
  XASSERT(i >= 0 && i != j);
  // Cells above the diagonal of an n x n matrix, row by row.
  return i * (n - 1) - i * (i - 1) / 2 + (j - i - 1);
}

int64_t GetNumberOfJoins(PREDMGR* pm, TIN t1, TIN t2) {
  if (!pm || t1 == t2) return 0;
  return pm->astJoins[GetIndex(t1, t2, pm->maxTIN)].nCount;
}

int64_t Get_Tab1_Tab2_Joins(PREDMGR* pm, TIN t1, TIN t2, int64_t** pp, uint8_t cFlags) {
  if (!pm || t1 == t2) return 0;
  return runOf(pm, pm->astJoins[GetIndex(t1, t2, pm->maxTIN)], pp, cFlags);
}

int64_t Get_Tab1_ColOfTab2_Joins(envblock* /*env*/, PREDMGR* pm, TIN t1, CSN csn, int64_t** pp, uint8_t cFlags) {
  if (!pm) return 0;
  XASSERT(csn >= 0 && csn < pm->maxCSN);
  const TIN t2 = pm->aColSymTab[csn].shInstanceNum;
  if (t2 == t1) return 0;
  const stPositionInfo& e = pm->astJoins[GetIndex(t1, t2, pm->maxTIN)];
  if (e.nCount == 0) return 0;
  // A pair's run is ordered by its lower column first: the lower side's
  // matches are found by an ordered scan, the higher side's by a full one.
  const bool bLo = t2 < t1;
  return scanRun(pm, e.nPosition, e.nCount, csn, bLo, bLo, pp, cFlags);
}

void GetJoinOp(PREDMGR* pm, const PREDID* aJoins, int64_t n, int64_t* aOps) {
  // Takes PREDIDs. A slice of the uncovered array must have its negative marks removed before it
  // is passed here.
  for (int64_t i = 0; i < n; i++) aOps[i] = pm->aPredInfoTable[aJoins[i]].eOp;
}

CSN GetJoinCol(PREDMGR* pm, PREDID id, CSN csn) {
  const semPredicate& p = pm->aPredInfoTable[id];
  // Expects csn to be one of the join's two columns; any other value returns loCol.
  return csn == p.loCol ? p.hiCol : p.loCol;
}

// ---- Covered state -------------------------------------------------------------------------------

void SetCovered(PREDMGR* pm, int64_t n, const PREDID* aPreds, bool bCovered) {
  // True writes -1, which lasts; false writes -2, a provisional mark that FixCoveredInComponent
  // turns into -1 and RestoreCoveredInComponent undoes. Either mark overwrites the id, which
  // survives in aAllPreds.
  for (int64_t i = 0; i < n; i++) pm->aUncoveredPreds[pm->aPredInfoTable[aPreds[i]].location] = bCovered ? -1 : -2;
}

void FixCoveredInComponent(PREDMGR* pm) {
  for (PREDID i = 0; i < pm->NumPreds; i++)
    if (pm->aUncoveredPreds[i] == -2) pm->aUncoveredPreds[i] = -1;
}

void RestoreCoveredInComponent(PREDMGR* pm) {
  // Only provisional marks are undone; entries at -1 stay covered.
  for (PREDID i = 0; i < pm->NumPreds; i++)
    if (pm->aUncoveredPreds[i] == -2) pm->aUncoveredPreds[i] = pm->aAllPreds[i];
}

// ---- Column equivalence ------------------------------------------------------------------------------

void AddColumnEquivalence(PREDMGR* pm, CSN csn1, CSN csn2) {
  // Each class is a ring in which a single column, the tail, lacks pmNOT_TAIL. This walk finds the
  // tail of csn1's class and returns early if it meets csn2 on the way.
  colinfo* t = pm->aColConnTable;
  CSN tail1 = csn1;
  while (t[tail1].cFlags & pmNOT_TAIL) {
    if (tail1 == csn2) return;
    tail1 = t[tail1].nextEquivCol;
  }
  if (tail1 == csn2) return;
  CSN tail2 = csn2;
  while (t[tail2].cFlags & pmNOT_TAIL) {
    // csn2 may stand before csn1 in the same ring, which the first walk cannot see. Reaching the
    // same tail shows it.
    if (tail2 == tail1) return;
    tail2 = t[tail2].nextEquivCol;
  }
  if (tail2 == tail1) return;
  XASSERT(tail1 != tail2 && "csn_1 != csn_2");
  // Swapping the successors of two tails joins two rings, but would split a single one, hence the
  // checks above. With 3 and 7 already joined, adding (7, 9) turns 3 to 7 to 3 and 9 to 9 into 3
  // to 7 to 9 to 3, with 9 as the tail.
  std::swap(t[tail1].nextEquivCol, t[tail2].nextEquivCol);
  t[tail1].cFlags |= pmNOT_TAIL;
}

int64_t GetEquivClasses(envblock* env, PREDMGR* pm, pmEquivClass** ppList) {
  if (!pm) return 0;
  const int64_t rec = static_cast<int64_t>(sizeof(pmEquivClass));
  // A reported class has at least two columns, so about half the column count bounds the number of
  // records.
  MOB mob = mobInstantiate(env, ((pm->maxCSN + 1) / 2 + 1) * rec, 80 + rec, x_CallHeap);
  const colinfo* t = pm->aColConnTable;
  pmEquivClass* head = nullptr;
  pmEquivClass* last = nullptr;
  int64_t classes = 0;
  for (CSN c = 0; c < pm->maxCSN; c++) {
    // A class is taken only at its tail, so it is reported once; a column that links to itself has
    // no equivalents and is skipped.
    if ((t[c].cFlags & pmNOT_TAIL) || t[c].nextEquivCol == c) continue;
    CSN members = 1;
    for (CSN m = t[c].nextEquivCol; m != c; m = t[m].nextEquivCol) members++;
    // The record itself has room for three columns, and only larger classes need more: five
    // members add space for two.
    const int64_t bytes = rec + (members > 3 ? (members - 3) * static_cast<int64_t>(sizeof(CSN)) : 0);
    auto* k = static_cast<pmEquivClass*>(mobAlloc(env, mob, bytes));
    k->pstNext = nullptr;
    k->nCols = 0;
    CSN* cols = k->aCols;
    // Starting just after the tail writes the tail last, where the loop ends: the ring 3 to 7 to 9
    // with tail 9 is stored as 3, 7, 9.
    CSN m = t[c].nextEquivCol;
    for (;;) {
      cols[k->nCols++] = m;
      if (!(t[m].cFlags & pmNOT_TAIL)) break;
      m = t[m].nextEquivCol;
    }
    if (last)
      last->pstNext = k;
    else
      head = k;
    last = k;
    classes++;
  }
  // Without any class the caller's pointer is left as it was, so the returned count decides
  // whether it may be read.
  if (head) *ppList = head;
  return classes;
}

// ---- Dumps ------------------------------------------------------------------------------------------

void DumpPredIds(envblock* env, const int64_t* aIds, int64_t n) {
  // In a slice of the uncovered array, covered predicates show up as -1 or -2.
  for (int64_t i = 0; i < n; i++) XTracePrintf(env, i ? ", %d" : "%d", static_cast<int>(aIds[i]));
  XTracePrintf(env, "\n");
}

void DumpPredMgr(envblock* env, PREDMGR* pm) {
  if (!pm || xSuppressTrace) return;
  // Indexed by ePredClass, so the names must stay in the order of its values.
  static const char* const kClass[] = {"RESTRICTION", "EQUI_JOIN",      "NON_EQUI_JOIN",
                                       "JOIN_RESTRICT", "GROUP_RESTRICT", "SEMI_JOIN"};
  XTracePrintf(env, "Predicate Manager Predicate Table\n\n");
  for (PREDID i = 0; i < pm->NumPreds; i++) {
    const semPredicate& p = pm->aPredInfoTable[i];
    // This is the position in the ordered list, while the lists printed further down hold PREDIDs.
    XTracePrintf(env, "Predicate number - %d\n", static_cast<int>(p.location));
    XTracePrintf(env, "Predicate expression - \n");
    ShowExprNode(env, p.pcExpr);
    XTracePrintf(env, "Predicate selectivity - %f\n", p.dSel);
    if (p.eClass >= RESTRICTION && p.eClass <= SEMI_JOIN)
      XTracePrintf(env, "Predicate class - %s\n", kClass[p.eClass]);
    else
      XTracePrintf(env, "Unknown class !!! - %d\n", static_cast<int>(p.eClass));
    XTracePrintf(env, "Hi CSN - %d\n", static_cast<int>(p.hiCol));
    XTracePrintf(env, "Lo CSN - %d\n", static_cast<int>(p.loCol));
    XTracePrintf(env, "Hi TIN - %d\n", static_cast<int>(p.hiTin));
    XTracePrintf(env, "Lo TIN - %d\n", static_cast<int>(p.loTin));
    XTracePrintf(env, "Flags ");
    if (p.cFlags & pmAPPLIED)
      XTracePrintf(env, "%c APPLIED", '-');
    else
      XTracePrintf(env, "%c none", '-');
    XTracePrintf(env, "\n");
    XTracePrintf(env, "Predicate QSN - %d\n", static_cast<int>(p.qsn));
    switch (p.eTypeOfJoin) {
      case 0: break;
      case pmLEFTMATCH: XTracePrintf(env, "Type of join - LEFTMATCH\n"); break;
      case pmLEFTJOIN: XTracePrintf(env, "Type of join - LEFTJOIN\n"); break;
      case pmINNERJOIN: XTracePrintf(env, "Type of join - INNERJOIN\n"); break;
      case pmFULLJOIN: XTracePrintf(env, "Type of join - FULLJOIN\n"); break;
      default: XTracePrintf(env, "Unkown type of join !!! - %d\n", static_cast<int>(p.eTypeOfJoin));
    }
    XTracePrintf(env, "Predicate operator - %ld\n", static_cast<long>(p.eOp));
    XTracePrintf(env, "Predicate TINs - ");
    for (int64_t k = 0; k < p.nPredTins; k++) XTracePrintf(env, k ? ", %d" : "%d", static_cast<int>(p.pTinList[k]));
    XTracePrintf(env, "\n");
    if (p.nSubqueries > 0) {
      XTracePrintf(env, "Predicate Subqueries - ");
      for (int64_t k = 0; k < p.nSubqueries; k++)
        XTracePrintf(env, k ? ", %d" : "%d", static_cast<int>(p.pSubqueryList[k]));
      XTracePrintf(env, "\n");
    }
    XTracePrintf(env, p.bHaving ? "Predicate is in a HAVING clause\n" : "Predicate is not in a HAVING clause\n");
    XTracePrintf(env, "\n");
  }
  if (pm->NumPreds > 0) {
    XTracePrintf(env, "Ordered Predicate List - ");
    DumpPredIds(env, pm->aAllPreds, pm->NumPreds);
  }
  XTracePrintf(env, "Last Restriction - %d\n", static_cast<int>(pm->lastRestrictionPred));
  XTracePrintf(env, "Last Join - %d\n", static_cast<int>(pm->lastJoinPred));
  XTracePrintf(env, "Last Post Join - %d\n\n", static_cast<int>(pm->lastPostJoinRestr));

  XTracePrintf(env, "Predicates By Table -\n");
  for (TIN i = 0; i < pm->maxTIN; i++) {
    int64_t* run = nullptr;
    if (int64_t k = GetRestrictionsOnTab(pm, i, &run, pmUNCOVERED)) {
      XTracePrintf(env, "Restriction predicates on TIN (%d) - ", static_cast<int>(i));
      DumpPredIds(env, run, k);
    }
    for (TIN j = i + 1; j < pm->maxTIN; j++)
      if (int64_t k = Get_Tab1_Tab2_Joins(pm, i, j, &run, pmUNCOVERED)) {
        XTracePrintf(env, "Join predicates on TIN pair (%d, %d) - ", static_cast<int>(i), static_cast<int>(j));
        DumpPredIds(env, run, k);
      }
  }
  XTracePrintf(env, "\n");

  XTracePrintf(env, "Predicates By Query -\n");
  // No block can have more predicates than the manager holds, so one buffer of that size serves
  // all three queries for each block in turn.
  auto* work =
      static_cast<PREDID*>(hpAlloc(env, x_CallHeap, (pm->NumPreds > 0 ? pm->NumPreds : 1) * static_cast<int64_t>(8)));
  // Sub-queries are numbered from 0; starting at -1 also takes in the predicates of blocks that
  // carry that number.
  for (QSN q = -1; q < pm->nSubQueries; q++) {
    if (int64_t k = GetJoinsInQuery(pm, work, q)) {
      XTracePrintf(env, "Join predicates for QSN (%d) - ", static_cast<int>(q));
      DumpPredIds(env, work, k);
    }
    if (int64_t k = GetPostJoinsInQuery(pm, work, q, 0)) {
      XTracePrintf(env, "Post join predicates for QSN (%d) - ", static_cast<int>(q));
      DumpPredIds(env, work, k);
    }
    if (int64_t k = GetGroupRestrInQuery(pm, work, q, 0)) {
      XTracePrintf(env, "Group restriction predicates for QSN (%d) - ", static_cast<int>(q));
      DumpPredIds(env, work, k);
    }
  }
  hpFree(env, x_CallHeap, work);
  XTracePrintf(env, "\n");

  XTracePrintf(env, "Restriction Table -\n");
  for (TIN i = 0; i < pm->maxTIN; i++) {
    if (i) XTracePrintf(env, ", ");
    tracePositions(env, pm->astRestrictions[i]);
  }
  XTracePrintf(env, "\n\n");

  XTracePrintf(env, "Join Table -\n");
  for (TIN i = 0; i < pm->maxTIN; i++) {
    for (TIN j = 0; j < pm->maxTIN; j++) {
      if (j) XTracePrintf(env, i < j ? ", " : "  ");
      // A pair has one cell whichever way round it is named, so only the upper triangle is printed
      // and the lower half is padded to keep the columns aligned.
      if (j < i)
        XTracePrintf(env, "     ");
      else if (j == i)
        XTracePrintf(env, " -: -");
      else
        tracePositions(env, pm->astJoins[GetIndex(i, j, pm->maxTIN)]);
    }
    XTracePrintf(env, "\n");
  }
  XTracePrintf(env, "\n");
}
