// Classification of one predicate: which table instances and columns it
// reaches (directly, through aggregates, the correlation columns of its
// sub-queries and CASE expressions) and from that its class.
#include <cstdio>
#include <cstring>

#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"

using opt::linked;
using opt::word;

namespace {

constexpr XLONG kTableTag = 9, kCountAll = 21;
constexpr uint8_t kMarked = 'u';

void AddColAndTinToPred(pmPredInfo* s, CSN col, TIN table) {
  XASSERT(col >= 0 && table >= 0 && table < s->nTins);
  if (s->FirstCol == -1) s->FirstCol = col;
  const TIN own = s->aColSymTab[col].shInstanceNum;
  XASSERT(own >= 0 && own < s->nTins);
  if (table != own) {
    if (s->aTablesUsed[own] != kMarked) {
      s->shTableRefs++;
      s->aTablesUsed[own] = kMarked;
    }
  } else if (s->aTablesUsed[table] != kMarked) {
    s->shTableRefs++;
  }
  if (s->aTablesUsed[table] == kMarked) return;
  s->nTablesUsed++;
  s->aTablesUsed[table] = kMarked;
  if (table > s->HiTin) {
    if (s->LoTin == -1) {
      s->LoCol = s->HiCol;
      s->LoTin = s->HiTin;
    }
    s->HiCol = col;
    s->HiTin = table;
  } else if (s->LoTin == -1 || table < s->LoTin) {
    s->LoCol = col;
    s->LoTin = table;
  }
}

char* subqueryBlock(const semQST_t* sqt, QSN qsn) { return linked(&sqt[qsn], semQST_rpSubquery); }

char* FindUnionQuery(QSN qsn, char* pcUnion, char* pcQuery) {
  auto* slots = reinterpret_cast<XLONG*>(linked(pcUnion, semUNION_rpQueryTable));
  for (XLONG i = 0; i < word(pcUnion, semUNION_nItems); i++) {
    char* branch = linked(&slots[i], 0);
    if (!branch) {
      XASSERT(pcQuery);
      branch = pcQuery;
    }
    const XLONG tag = word(branch, 0);
    if (tag == semTAG_UNION || tag == semTAG_UNION_ALL) {
      if (char* q = FindUnionQuery(qsn, branch, pcQuery)) return q;
    } else if (word(branch, semQUERY_qsn) == qsn) {
      return branch;
    }
  }
  return nullptr;
}

char* FindQueryBlock(QSN qsn, char* pcQuery) {
  if (char* u = linked(pcQuery, semQUERY_rpUnionExpr)) return FindUnionQuery(qsn, u, pcQuery);
  for (char* t = linked(pcQuery, semQUERY_rpTableList); t; t = linked(t, semTABLE_rpNextTable)) {
    if (word(t, 0) != semTAG_OPT_NESTEDTABLE) continue;
    char* q = linked(t, semNESTEDTABLE_rpQuery);
    if (!q) continue;
    if (char* u = linked(q, semQUERY_rpUnionExpr)) {
      if (char* found = FindUnionQuery(qsn, u, q)) return found;
    } else if (word(q, semQUERY_qsn) == qsn) {
      return q;
    }
  }
  return nullptr;
}

// The block of a predicate; raises when the tree holds none of that number.
char* blockOf(envblock* env, QSN qsn, const pmPredInfo* s, char* pcQuery) {
  char* block = nullptr;
  if (qsn >= 0)
    block = s->aSubQTab ? subqueryBlock(s->aSubQTab, qsn) : nullptr;
  else if (word(pcQuery, semQUERY_qsn) == qsn)
    block = pcQuery;
  else
    block = FindQueryBlock(qsn, pcQuery);
  if (!block) {
    char text[120];
    std::snprintf(text, sizeof text, "ClassNoTabPred: no query block %lld in the statement",
                  static_cast<long long>(qsn));
    excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -213, text);
  }
  return block;
}

void ClassNoTabPred(QSN qsn, pmPredInfo* s, char* pcQuery) {
  char* block = blockOf(s->envptr, qsn, s, pcQuery);
  const CSN csn = word(block, semQUERY_firstCSN);
  TIN tin = s->aColSymTab[csn].shInstanceNum;
  if (linked(block, semQUERY_rpFirstMetaTable)) {
    bool inFrom = false;
    for (char* t = linked(block, semQUERY_rpFrom); t; t = linked(t, semTABLE_next)) {
      if (word(t, semTABLE_tin) != tin) continue;
      inFrom = true;
      if (char* m = linked(t, semTABLE_rpMetaRef)) tin = word(m, semMETATABLE_tin);
      break;
    }
    if (!inFrom)
      for (char* m = linked(block, semQUERY_rpFirstMetaTable); m; m = linked(m, semMETATABLE_next)) {
        if (word(m, semMETATABLE_tin) != tin) continue;
        if (char* r = linked(m, semMETATABLE_rpMetaRef)) tin = word(r, semMETATABLE_tin);
        break;
      }
  }
  AddColAndTinToPred(s, csn, tin);
}

void UpdateRstrTin(QSN qsn, pmPredInfo* s, char* pcQuery) {
  const TIN tin = s->aColSymTab[s->HiCol].shInstanceNum;
  char* block = blockOf(s->envptr, qsn, s, pcQuery);
  for (char* t = linked(block, semQUERY_rpFrom); t; t = linked(t, semTABLE_next)) {
    if (word(t, semTABLE_tin) != tin) continue;
    if (char* r = linked(t, semTABLE_rpRstrMeta)) s->HiTin = word(r, semMETATABLE_tin);
    return;
  }
  char* m = linked(block, semQUERY_rpFirstMetaTable);
  for (; m; m = linked(m, semMETATABLE_next))
    if (word(m, semMETATABLE_tin) == tin) break;
  // A restriction of a union branch inside a nested table carries the
  // enclosing block's number, whose lists do not hold the branch's tables:
  // the table keeps its own instance (a branch of its own is planned apart).
  if (!m) return;
  XASSERT(word(m, semMETATABLE_tag) == semTAG_OPT_NESTEDTABLE);
  if (char* r = linked(m, semNESTEDTABLE_rpRstrMeta)) s->HiTin = word(r, semMETATABLE_tin);
}

// A column and, read through an outer join's meta column, that meta
// table's instance (else -1).
struct Beside {
  CSN csn = -1;
  TIN meta = -1;
};

semWalkDir_t firstColumn(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* b = static_cast<Beside*>(pInfo);
  if (b->csn != -1) return semStopDescent;
  if (eType == semPCOL || eType == semMETACOL) {
    const auto* w = reinterpret_cast<const XLONG*>(pcNode);
    b->csn = w[1];
    if (eType == semMETACOL) b->meta = w[semMETACOL_tin];
    return semStopDescent;
  }
  return eType == optPREDEXISTS || eType == optSUBQUERYREF || eType == optSCALARSUBQ ? semStopDescent : semContinue;
}

// The first column of the other operand of the operator a static scalar
// subquery is an operand of: the rows its value is computed with there;
// -1 when there is none.
Beside besideColumn(envblock* env, const XLONG* node, char* pcParent, semNodeType_t eParent) {
  Beside b;
  if (!pcParent || eParent != semBINARY_FUNC) return b;
  char* l = linked(pcParent, semBINARY_FUNC_rpLeft);
  char* r = linked(pcParent, semBINARY_FUNC_rpRight);
  char* other = reinterpret_cast<const char*>(node) == l ? r : reinterpret_cast<const char*>(node) == r ? l : nullptr;
  if (other) semWalkTree(env, other, semEXPR, firstColumn, &b, semPreOrder, semRelativePtr, nullptr);
  return b;
}

void markSubquery(pmPredInfo* s, semNodeType_t eType, const XLONG* node, char* pcParent, semNodeType_t eParent) {
  // An operand classified on its own keeps no list: its subquery is only
  // counted, and the operand is then no single table's.
  if (!s->pSubqueryList) {
    s->shNumSubqueries++;
    return;
  }
  const QSN qsn = node[1];
  s->pSubqueryList[s->shNumSubqueries] = qsn;
  s->shNumSubqueries++;
  char* block = subqueryBlock(s->aSubQTab, qsn);
  XASSERT(block);
  char* first = linked(block, semQUERY_rpFrom);
  if (!first) return;
  const TIN sTin = word(first, semTABLE_tin);
  const semCST_t* cst = s->aColSymTab;
  CSN c = 0;
  while (c < s->nCsns && cst[c].shInstanceNum < sTin) c++;
  if (c == s->nCsns) return;
  auto* mutableCst = const_cast<semCST_t*>(cst);
  // A static scalar's value is spread over the rows of the column it is
  // computed with; the predicate's first column may be another table's
  // (a join predicate), whose rows would leave the expression's others
  // without the value.
  CSN to = s->FirstCol;
  TIN toMeta = -1;
  bool beside = false;
  if (eType == optSCALARSUBQ && s->aSubQTab[qsn].flags == 1)
    if (const Beside b = besideColumn(s->envptr, node, pcParent, eParent); b.csn != -1)
      to = b.csn, toMeta = b.meta, beside = true;
  if (eType == optSCALARSUBQ && s->aSubQTab[qsn].flags == 1 && to != -1 && cst[c].shInstanceNum == sTin &&
      cst[c].sOuterCsn >= 0) {
    mutableCst[cst[c].sOuterCsn].sRefs--;
    mutableCst[c].sOuterCsn = to;
    mutableCst[to].sRefs++;
    // The meta table of the column it read before would stand for the new
    // column's own table, which then goes uncounted (a condition over two
    // tables classified as one's restriction, placed below their join).
    if (beside) mutableCst[c].sOuterMeta = toMeta;
  }
  for (; c < s->nCsns && cst[c].shInstanceNum == sTin; c++) {
    if (cst[c].sOuterCsn < 0) continue;
    const CSN outer = cst[c].sOuterCsn;
    AddColAndTinToPred(s, outer, cst[c].sOuterMeta != -1 ? cst[c].sOuterMeta : cst[outer].shInstanceNum);
  }
}

void FillPredicate(envblock* env, MOB mob, semPredicate* p, ePredClass eClass, pmPredInfo* s) {
  p->eTypeOfJoin = 0;
  p->eClass = eClass;
  p->dSel = 1.0;
  p->loCol = s->LoCol;
  p->hiCol = s->HiCol;
  p->loTin = s->LoTin;
  p->hiTin = s->HiTin;
  p->nSubqueries = s->shNumSubqueries;
  p->JoinOnPred = s->JoinOnPred;
  p->pSubqueryList = nullptr;
  if (s->shNumSubqueries > 0) {
    XASSERT(s->pSubqueryList && "pstInfo->pSubqueryList");
    const int64_t bytes = s->shNumSubqueries * static_cast<int64_t>(sizeof(QSN));
    p->pSubqueryList = static_cast<QSN*>(mobAlloc(env, mob, bytes));
    std::memcpy(p->pSubqueryList, s->pSubqueryList, static_cast<size_t>(bytes));
  }
  if (s->nTablesUsed > 2) {
    p->pTinList = static_cast<TIN*>(
        mobAlloc(env, mob, (s->nTablesUsed + s->shTableRefs) * static_cast<int64_t>(sizeof(TIN))));
    int64_t n = 0;
    for (TIN t = 0; t < s->nTins; t++)
      if (s->aTablesUsed[t] == kMarked) p->pTinList[n++] = t;
    p->nPredTins = n;
  } else {
    p->nPredTins = s->nTablesUsed;
    p->pTinList = static_cast<TIN*>(mobAlloc(env, mob, 2 * static_cast<int64_t>(sizeof(TIN))));
    int64_t n = 0;
    if (s->HiTin != -1) p->pTinList[n++] = s->HiTin;
    if (s->LoTin != -1) p->pTinList[n++] = s->LoTin;
  }
}

bool outerJoinKind(int64_t k) { return k == pmLEFTMATCH || k == pmLEFTJOIN || k == pmFULLJOIN; }

// The plan's outer join evaluates its ON predicates over one table instance
// each: a condition that compares the tables otherwise could only run above
// the join, where it would drop the rows the outer join must keep.
[[noreturn]] void refuseOuterJoinCondition(envblock* env) {
  static const char kText[] = "an outer join's ON condition compares its tables in an unsupported way";
  excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -64, kText);
}

// One operand of a comparison on its own: the instances it reaches (0
// with a subquery); *tin the highest of them.
TIN operandTables(envblock* env, char* operand, uint8_t* marks, int64_t nTables, const semCST_t* cst, TIN* tin) {
  pmPredInfo s{};
  std::memset(marks, 0, static_cast<size_t>(nTables));
  InitPredicateInfo(env, &s, marks, nTables, cst, nullptr, nullptr, 0);
  semWalkTree(env, operand, semPSM_EXPR, ClassPred, &s, semPreOrder, semRelativePtr, nullptr);
  *tin = s.HiTin;
  return s.shNumSubqueries > 0 ? 0 : s.nTablesUsed;
}

bool isColumnOperand(const char* operand) {
  if (!operand || word(operand, 0) != semTAG_PSM_EXPR) return false;
  const char* e = linked(operand, semPSM_EXPR_rpExpr);
  return e && (word(e, 0) == semTAG_PCOL || word(e, 0) == semTAG_METACOL);
}

}  // namespace

void InitPredicateInfo(envblock* env, pmPredInfo* st, uint8_t* aMarks, int64_t nTables, const semCST_t* aColSymTab,
                       const optAST_t* aAggTab, const semQST_t* aSubQTab, int64_t nSubqueries) {
  *st = pmPredInfo{};
  st->envptr = env;
  st->FirstCol = st->LoCol = st->HiCol = st->LoTin = st->HiTin = -1;
  st->aTablesUsed = aMarks;
  st->nTins = nTables;
  st->aColSymTab = aColSymTab;
  st->aAggTab = aAggTab;
  st->aSubQTab = aSubQTab;
  st->pSubqueryList =
      nSubqueries > 0 ? static_cast<QSN*>(hpAlloc(env, x_CallHeap, nSubqueries * static_cast<int64_t>(sizeof(QSN))))
                      : nullptr;
}

semWalkDir_t ClassPred(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                       XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<pmPredInfo*>(pInfo);
  const auto* w = reinterpret_cast<const XLONG*>(pcNode);
  switch (eType) {
    case semPCOL:
    case semPREDRANGE:
      AddColAndTinToPred(s, w[1], s->aColSymTab[w[1]].shInstanceNum);
      return semContinue;
    case semMETACOL:
      AddColAndTinToPred(s, w[1], w[semMETACOL_tin]);
      return semContinue;
    case optPAGG: {
      if (!s->aAggTab) return semContinue;
      const optAST_t& e = s->aAggTab[w[optPAGG_asn]];
      if (e.lParmType == semTAG_PCOL) {
        AddColAndTinToPred(s, e.lParm, s->aColSymTab[e.lParm].shInstanceNum);
      } else if (e.lAggFun != kCountAll) {
        if (e.lParm != 0) {
          char* arg = const_cast<char*>(reinterpret_cast<const char*>(&e)) + e.lParm;
          semWalkTree(s->envptr, arg, semPSM_EXPR, ClassPred, s, semPreOrder, semRelativePtr, nullptr);
        }
      } else if (e.lQsn >= 0 && s->aSubQTab) {
        const CSN c = word(subqueryBlock(s->aSubQTab, e.lQsn), semQUERY_firstCSN);
        AddColAndTinToPred(s, c, s->aColSymTab[c].shInstanceNum);
      }
      return semContinue;
    }
    case semPREDEXPR:
    case semPREDINLIST:
      if (!s->bInCaseExpr) s->JoinOnPred = w[semPREDEXPR_JoinOnPred];
      return semContinue;
    case semBOOLEANOP:
      if (!s->bInCaseExpr) s->shNumComparisons++;
      return semContinue;
    case optPREDEXISTS:
    case optSUBQUERYREF:
    case optSCALARSUBQ:
      markSubquery(s, eType, w, pcParent, eParent);
      return semStopDescent;
    case case_expr: {
      if (s->bInCaseExpr) return semContinue;
      XLONG csn = -1;
      stCaseExprInfo probe{s->envptr, s->aAggTab, s->aColSymTab, 0, &csn};
      semWalkTree(s->envptr, pcNode, semEXPR, GetCaseExprCsn, &probe, semPreOrder, semRelativePtr, nullptr);
      if (csn == -1) s->bNoTabCaseExpr = 1;
      s->bInCaseExpr = 1;
      semWalkTree(s->envptr, pcNode, semEXPR, ClassPred, s, semPreOrder, semRelativePtr, nullptr);
      s->bInCaseExpr = 0;
      return semStopDescent;
    }
    default:
      return semContinue;
  }
}

void ClassifyPredicate(envblock* env, PREDMGR* pm, PREDID id, semCST_t* aColSymTab, int64_t nTables,
                       optAST_t* aAggTab, semQST_t* aSubQTab, int64_t nSubqueries, char* pcQuery) {
  semPredicate* p = &pm->aPredInfoTable[id];
  // One marks array and one sub-query work list serve every predicate of
  // the manager: call-heap allocations per predicate would make creation
  // quadratic in the heap's search.
  const int64_t nMarks = nTables > 0 ? nTables : 1;
  if (!pm->aMarks) {
    pm->aMarks = static_cast<uint8_t*>(mobAlloc(env, pm->mob, nMarks));
    if (nSubqueries > 0)
      pm->aSubqueryWork = static_cast<QSN*>(mobAlloc(env, pm->mob, nSubqueries * static_cast<int64_t>(sizeof(QSN))));
  }
  uint8_t* marks = pm->aMarks;
  std::memset(marks, 0, static_cast<size_t>(nMarks));
  pmPredInfo s{};
  InitPredicateInfo(env, &s, marks, nTables, aColSymTab, aAggTab, aSubQTab, 0);
  s.pSubqueryList = pm->aSubqueryWork;
  s.nCsns = pm->maxCSN;
  semWalkTree(env, p->pcExpr, semBOOLEANOP, ClassPred, &s, semPreOrder, semRelativePtr, nullptr);
  if (s.nTablesUsed == 0 || s.bNoTabCaseExpr) ClassNoTabPred(p->qsn, &s, pcQuery);

  if (p->bHaving) {
    FillPredicate(env, pm->mob, p, GROUP_RESTRICT, &s);
  } else if (s.shNumSubqueries > 0 && s.nTablesUsed > 1) {
    FillPredicate(env, pm->mob, p, JOIN_RESTRICT, &s);
  } else if (s.nTablesUsed == 1) {
    if (outerJoinKind(s.JoinOnPred)) {
      FillPredicate(env, pm->mob, p, JOIN_RESTRICT, &s);
    } else {
      if (s.JoinOnPred != pmINNERJOIN && s.shTableRefs == 1) UpdateRstrTin(p->qsn, &s, pcQuery);
      FillPredicate(env, pm->mob, p, RESTRICTION, &s);
    }
  } else if (s.nTablesUsed > 2 || s.shNumComparisons > 1) {
    if (outerJoinKind(s.JoinOnPred)) refuseOuterJoinCondition(env);
    FillPredicate(env, pm->mob, p, JOIN_RESTRICT, &s);
  } else {
    FillPredicate(env, pm->mob, p, JOIN_RESTRICT, &s);
    char* e = p->pcExpr;
    if (word(e, 0) == semTAG_BOOL_EXPR) e = linked(e, semBOOL_EXPR_rpExpr);
    if (e && word(e, 0) == semTAG_PREDEXPR) {
      const XLONG op = word(e, semPREDEXPR_op);
      const XLONG kind = word(e, semPREDEXPR_kindOfJoin);
      char* left = linked(e, semPREDEXPR_rpLeftExpr);
      char* right = linked(e, semPREDEXPR_rpRightExpr);
      // Operands on one instance (the second the table a CASE without
      // columns stands on) are no join's keys.
      if (op == 5 && isColumnOperand(left) && isColumnOperand(right)) {
        p->eOp = 5;
        p->eClass = EQUI_JOIN;
        p->eTypeOfJoin = kind;
      } else if (TIN lt = -1, rt = -1;
                 op >= 5 && op <= 10 && left && right && operandTables(env, left, marks, nTables, aColSymTab, &lt) == 1 &&
                 operandTables(env, right, marks, nTables, aColSymTab, &rt) == 1 && lt != rt) {
        p->eOp = op;
        p->eClass = NON_EQUI_JOIN;
        p->eTypeOfJoin = kind;
      }
    }
    if (p->eClass == JOIN_RESTRICT && outerJoinKind(s.JoinOnPred)) refuseOuterJoinCondition(env);
  }
}
