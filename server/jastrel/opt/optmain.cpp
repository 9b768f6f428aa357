// One query block's optimization, the table array and the table-access update;
// table sets, the plan hash, plan nodes and the components of a join graph.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kTinListTag = 135;     // semantic form: a link to the table
constexpr int64_t kOptTinListTag = 146;  // optimizer form: the instance number
constexpr int64_t kNestedTag = 156;
constexpr int64_t kOptNestedTag = 157;

bool tracing() { return (xTraceLevel & OPT_TRACE) && !xSuppressTrace; }

TIN tinOfElement(const char* e) {
  if (word(e, semTINLIST_tag) == kTinListTag) return word(linked(e, semTINLIST_rpTable), semTABLE_tin);
  return word(e, optTINLIST_tin);
}

bool isUnion(const char* node) {
  const int64_t tag = word(node, semUNION_op);
  return tag == OPT_UNION || tag == OPT_UNION_ALL;
}

void recordAccess(QEP_t* node, TableInfo_t* tables) {
  if (!node) return;
  switch (node->eOpType) {
    case TABLE_SCAN:
      static_cast<TableInfo_t*>(node->Data)->pstAccess = node;
      return;
    case FILTER: {
      QEP_t* in = node->nChilds > 0 ? node->apstChildNodes[0] : nullptr;
      if (in && in->eOpType == TABLE_SCAN) {
        static_cast<TableInfo_t*>(in->Data)->pstAccess = node;
        return;
      }
      recordAccess(in, tables);
      return;
    }
    default:
      for (int64_t i = 0; i < node->nChilds; i++) recordAccess(node->apstChildNodes[i], tables);
  }
}

}  // namespace

QEP_t* OptimizeQEP(envblock* env, optPlanInfo_t* st, char* pcQuery) {
  InitQEP(env, st, pcQuery, nullptr);
  OptimizerInfo_t* info = InitOptimizer(env, st, pcQuery);
  QEP_t* plan = OptimizeQuery(env, info, pcQuery, st->mobMemSrc);
  const bool changed = OptPrefilter(env, info, &plan);
  OptUpdateTableAccess(env, st, info, plan);
  if (changed && tracing()) {
    XTracePrintf(env, "OptimizeQuery(): plan after prefiltering and splitting multi-key starjoins\n");
    optDumpOptimizerPlan(env, plan, st, nullptr, pcQuery, false);
  }
  return plan;
}

void InitQEP(envblock* env, optPlanInfo_t* st, char* pcQuery, char* pcUnion) {
  const int64_t entry = static_cast<int64_t>(sizeof(TableInfo_t));
  MOB mob = mobInstantiate(env, (st->nTables + 2) * entry, 4 * entry, x_CallHeap);
  BuildTableArray(env, mob, st->mobMemSrc, pcQuery, pcUnion, st->astColSymTab, st->nColumns, st->astSubQTab,
                  st->nSubqueries, &st->astTables);
  st->Predmgr = CreatePredMgr(env, pcQuery, st->astColSymTab, st->astAggTab, st->astSubQTab, st->nSubqueries,
                              st->nTables, st->nColumns);
}

void OptUpdateTableAccess(envblock* /*env*/, optPlanInfo_t* st, OptimizerInfo_t* /*info*/, QEP_t* plan) {
  for (int64_t q = 0; q < st->nSubqueries; q++)
    recordAccess(reinterpret_cast<QEP_t*>(st->astSubQTab[q].pcPlan), st->astTables);
  recordAccess(plan, st->astTables);
}

// ---- Table array ------------------------------------------------------------------

void BuildTableArray(envblock* env, MOB mobArray, MOB mobStmt, char* pcQuery, char* pcUnion, semCST_t* cst,
                     int64_t nColumns, semQST_t* sqt, int64_t nSubqueries, TableInfo_t** pastTables) {
  const int64_t nTables = word(pcQuery, semQUERY_nTins);
  TableInfo_t* tables = nullptr;
  if (nTables > 0) {
    tables = static_cast<TableInfo_t*>(mobAlloc(env, mobArray, nTables * static_cast<int64_t>(sizeof(TableInfo_t))));
    memset(static_cast<void*>(tables), 0, static_cast<size_t>(nTables) * sizeof(TableInfo_t));
  }
  *pastTables = tables;
  TIN last = -1;
  for (CSN c = 0; c < nColumns; c++) {
    const TIN t = cst[c].shInstanceNum;
    XASSERT(t >= 0 && t < nTables);
    if (t != last) {
      tables[t].sNumCols = 1;
      tables[t].csnStart = c;
      tables[t].RidCsn = -1;
      last = t;
    } else {
      tables[t].sNumCols++;
    }
  }
  int64_t sTabsAdded = pcUnion ? AddUnionTables(env, mobStmt, pcUnion, pcQuery, tables)
                               : AddQueryTables(env, mobStmt, pcQuery, word(pcQuery, semQUERY_qsn), tables);
  for (int64_t q = 0; q < nSubqueries; q++) {
    char* block = linked(&sqt[q], semQST_rpSubquery);
    XASSERT(block);
    sTabsAdded += AddQueryTables(env, mobStmt, block, word(block, semQUERY_qsn), tables);
  }
  XASSERT(sTabsAdded <= nTables);
}

int64_t AddUnionTables(envblock* env, MOB mob, char* pcUnion, char* pcMaster, TableInfo_t* tables) {
  int64_t added = 0;
  auto* slots = reinterpret_cast<XLONG*>(linked(pcUnion, semUNION_rpQueryTable));
  for (int64_t i = 0; i < word(pcUnion, semUNION_nItems); i++) {
    char* branch = linked(&slots[i], 0);
    if (!branch) {
      XASSERT(pcMaster);
      branch = pcMaster;
    }
    added += isUnion(branch) ? AddUnionTables(env, mob, branch, pcMaster, tables)
                             : AddQueryTables(env, mob, branch, word(branch, semQUERY_qsn), tables);
  }
  return added;
}

int64_t AddQueryTables(envblock* env, MOB mob, char* pcQuery, QSN qsn, TableInfo_t* tables) {
  char* directives = linked(pcQuery, semQUERY_rpOptimizerDirectives);
  int64_t added = 0;
  for (char* t = linked(pcQuery, semQUERY_rpFrom); t; t = linked(t, semTABLE_next))
    added += AddTable(env, tables, t, qsn, directives);
  for (char* m = linked(pcQuery, semQUERY_rpFirstMetaTable); m; m = linked(m, semMETATABLE_next))
    added += AddMetaTable(env, mob, tables, m, qsn, directives);
  return added;
}

int64_t AddTable(envblock* env, TableInfo_t* tables, char* pcTable, QSN qsn, char* pcDirectives) {
  const TIN tin = word(pcTable, semTABLE_tin);
  TableInfo_t& e = tables[tin];
  e.u.TableId = word(pcTable, semTABLE_obid);
  e.LocId = word(pcTable, semTABLE_locid);
  e.sTin = tin;
  e.pstAccess = nullptr;
  e.sTinCount = 1;
  e.sFlags = 0;
  e.Qsn = qsn;
  e.lRecBufOff = e.lRecLength = 0;
  e.sDirectives = FindDirectivesOnTab(env, pcDirectives, tin);
  e.pvData = nullptr;
  const char type = static_cast<char>(word(pcTable, semTABLE_type));
  if (type == 'L' || type == 'Z') {
    e.sFlags |= REMOTE_LINK;
    e.pvData = linked(pcTable, semTABLE_rpViewTree);
  }
  return 1;
}

int64_t AddMetaTable(envblock* env, MOB mob, TableInfo_t* tables, char* pcMeta, QSN qsn, char* pcDirectives) {
  const TIN tin = word(pcMeta, semMETATABLE_tin);
  auto* meta = static_cast<MetaTabInfo_t*>(mobAlloc(env, mob, sizeof(MetaTabInfo_t)));
  *meta = MetaTabInfo_t{};
  meta->pcDirectives = linked(pcMeta, semMETATABLE_rpHints);
  meta->sNumTins = word(pcMeta, semMETATABLE_nTins);
  if (meta->sNumTins > 0) {
    meta->aTins = static_cast<TIN*>(mobAlloc(env, mob, meta->sNumTins * static_cast<int64_t>(sizeof(TIN))));
    const char* e = linked(pcMeta, semMETATABLE_rpFirstTin);
    for (int64_t i = 0; i < meta->sNumTins; i++, e = linked(e, semTINLIST_next)) {
      XASSERT(e && "pcTinList");
      meta->aTins[i] = tinOfElement(e);
    }
  }
  TableInfo_t& entry = tables[tin];
  entry.u.aTins = meta->aTins;
  entry.sTinCount = meta->sNumTins;
  entry.sTin = tin;
  entry.pstAccess = nullptr;
  entry.RidCsn = -1;
  int64_t added = 0;
  const int64_t tag = word(pcMeta, 0);
  if (tag == kOptNestedTag || tag == kNestedTag) {
    char* query = linked(pcMeta, semNESTEDTABLE_rpQuery);
    XASSERT(query);
    if (char* u = linked(query, semQUERY_rpUnionExpr)) {
      added = AddUnionTables(env, mob, u, query, tables);
      meta->pcProjList = linked(u, semUNION_rpProj);
    } else {
      added = AddQueryTables(env, mob, query, word(query, semQUERY_qsn), tables);
      meta->pcProjList = linked(query, semQUERY_rpProj);
    }
    meta->pcQuery = query;
    meta->sProjCount = word(query, semQUERY_nProjFields);
    meta->DupId = word(pcMeta, semNESTEDTABLE_DupId);
    meta->lDuplOff = 0;
    XASSERT(meta->sNumTins == 0);
    entry.sFlags = NESTEDTABLE;
  } else {
    int64_t cols = 0;
    for (int64_t i = 0; i < meta->sNumTins; i++) {
      TableInfo_t& member = tables[meta->aTins[i]];
      cols += member.sNumCols;
      member.sFlags |= USED_IN_SEM_META;
    }
    entry.sNumCols = cols;
    entry.sFlags = META_OUTERJOIN;
  }
  entry.Qsn = qsn;
  entry.lRecBufOff = entry.lRecLength = 0;
  entry.sDirectives = FindDirectivesOnTab(env, pcDirectives, tin);
  entry.pvData = meta;
  return added + 1;
}

int64_t FindDirectivesOnTab(envblock* env, char* pcDirectives, TIN sTin) {
  int64_t bits = 0;
  for (char* d = pcDirectives; d; d = linked(d, semHINT_next)) {
    bool named = false;
    for (const char* e = linked(d, semHINT_rpTin); e && !named; e = linked(e, semTINLIST_next))
      named = tinOfElement(e) == sTin;
    if (!named) continue;
    switch (word(d, semHINT_type)) {
      case 1:
        bits |= OPT_DIRECTIVE_KIND1;
        break;
      case 2:
        bits |= OPT_DIRECTIVE_KIND2;
        break;
      case semHINT_JOIN_ORDER:
        bits |= OPT_DIRECTIVE_JOIN_ORDER;
        break;
      default:
        excJump(env->exceptions, excData(env, d, trcSemanticTree,
                                         "FindDirectivesOnTab: Bad data in optimizer directives list.", nullptr,
                                         nullptr, nullptr));
    }
  }
  return bits;
}

// ---- Table sets and the plan hash ----------------------------------------------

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

int32_t nextProbe(int32_t h, int32_t size) { return h < size - 3 ? h + 3 : h % 3; }

}  // namespace

JoinPlan* Hash(envblock* env, JpInfo_t* pJp, int32_t mode, const TABLESET* pTables, JoinPlan* pPlan) {
  const TABLESET* key = mode == HASH_FIND ? pTables : &pPlan->Tables;
  const int32_t size = pJp->HTSize;
  int32_t h = static_cast<int32_t>(TablesetHash(key, size));
  XASSERT(h < pJp->HTSize);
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
          pJp->HashTab[r] = nullptr;
          Hash(env, pJp, HASH_STORE, nullptr, moved);
        }
      }
      found = pJp->HashTab[h];
    }
    h = nextProbe(h, size);
    if (h == first && pJp->HashTab[h] && !found) {
      bool bResidueClassFull = false;
      XASSERT(bResidueClassFull);
      return nullptr;
    }
  }
  if (mode == HASH_STORE) {
    // A set already present would have its plan overwritten.
    XASSERT(found == nullptr);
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
  const int64_t m = nNodes * 100 / 80;
  for (int32_t p : kPrimes)
    if (p >= m) return p;
  bool bPoolWithinPrimes = false;
  XASSERT(bPoolWithinPrimes);
  return kPrimes[std::size(kPrimes) - 1];
}

void HashPrintStats(envblock* env, const JpInfo_t* pJp) {
  if (!tracing()) return;
  XTracePrintf(env, "Longest hash search: %d, Avg HS %d\n", pJp->LongestHS,
               pJp->CountHS ? pJp->SumHS / pJp->CountHS : 0);
}

// ---- Plan nodes and join components -----------------------------------------------

QEP_t* CreateNode(envblock* env, MOB mob, optNodeType etype, int64_t nChildren) {
  const int64_t slots = nChildren > 1 ? nChildren : 1;
  const int64_t size = static_cast<int64_t>(offsetof(QEP_t, apstChildNodes) + sizeof(QEP_t*) * slots);
  auto* n = static_cast<QEP_t*>(mob ? mobAlloc(env, mob, size) : hpAlloc(env, x_CallHeap, size));
  memset(static_cast<void*>(n), 0, static_cast<size_t>(size));
  n->eOpType = etype;
  n->bCosted = 0;
  n->nChilds = nChildren;
  n->bPreGroupOp = 1;
  return n;
}

CSN GetCSN(const semCST_t* astColSymTab, int64_t nColumns, int64_t ColId, TIN tin) {
  for (int64_t i = 0; i < nColumns; i++) {
    const semCST_t& c = astColSymTab[i];
    if (c.shInstanceNum == tin && c.sColId == ColId) return i;
    if (c.shInstanceNum > tin) break;
  }
  return -1;
}

int64_t FindConnections(PREDMGR* PredMgr, int64_t nCurrent, int64_t nTables, TIN* aTins) {
  int64_t p = nCurrent + 1;
  for (int64_t i = p; i < nTables;) {
    if (GetNumberOfJoins(PredMgr, aTins[nCurrent], aTins[i]) > 0) {
      std::swap(aTins[i], aTins[p]);
      const int64_t next = p + FindConnections(PredMgr, p, nTables, aTins) + 1;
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
  constexpr XLONG kByColumn = 2124, kByPosition = 2125, kPlainColumn = 2168;
  const XLONG kind = pcGroupBy[semGROUPBY_colSpecd];
  if (kind == kByColumn) return pcGroupBy[semGROUPBY_csn];
  if (kind != kByPosition) return -1;
  const XLONG* item = GetProjItem(pcProjList, pcGroupBy[semGROUPBY_projPos]);
  if (!item || optProjIsCon(item) || item[semPROJNODE_tag] != kPlainColumn) return -1;
  return item[optPROJCOL_csn];
}
