// The optimizer's state of a statement and its sub-query plans; which table
// instances a block joins and which of them are needed above its joins;
// the optimization of one query block or outer-join meta table; access
// paths and the plan of one candidate join tree.
#include <cstring>
#include <string>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/cost/costpm.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

using opt::linked;
using opt::word;
using opt::words;

namespace {

// Values of semQUERY_quantifier that CollectTinsInPGH and OptimizeQueryOrMetaTable tell apart.
// Both test them just for sub-query blocks, those with a block number of zero or more.
constexpr XLONG kQExists = 1195, kQOne = 1196;
// First word of the node wholeRemoteTable builds. GetRemoteTabAccess tests it to take the
// connection from the node itself instead of the dictionary.
constexpr XLONG kNestedRemoteStmtTag = 679;
// Bits of x_lJoinOptimizations: the first lets an EXISTS block look for semi-joins to run after
// grouping, the second turns on OptReplaceEquivCols before the join plan is chosen.
constexpr int64_t kSemiJoinsBit = 0x1, kNextDevBit = 0x8000;

// name as a quoted identifier: every double quote doubled.
std::string quotedName(const char* name) {
  // A null name yields a pair of quotes with nothing between them, and a"b yields "a""b".
  std::string out = "\"";
  for (const char* p = name ? name : ""; *p; p++) {
    out += *p;
    if (*p == '"') out += '"';
  }
  return out + "\"";
}

// A remote statement kept as its text, reading every column of the remote
// table in its own order.
char* wholeRemoteTable(envblock* env, MOB Mob, const ddRemote* d) {
  const std::string text = "SELECT * FROM " + quotedName(d->pszRemoteSchema) + "." + quotedName(d->pszRemoteName);
  // Node and text share one allocation: semQUERY_Size words of 8 bytes, then the text with its
  // terminating zero. The text is stored as an offset from the node, here semQUERY_Size * 8, not
  // as an address.
  const auto words = static_cast<int64_t>(semQUERY_Size);
  auto* node = static_cast<XLONG*>(mobAlloc(env, Mob, words * 8 + static_cast<int64_t>(text.size()) + 1));
  memset(node, 0, static_cast<size_t>(words) * 8);
  char* copy = reinterpret_cast<char*>(node + words);
  memcpy(copy, text.c_str(), text.size() + 1);
  node[0] = kNestedRemoteStmtTag;
  node[semQUERY_pszText] = copy - reinterpret_cast<char*>(node);
  node[semQUERY_subjectLocId] = d->ConnId;
  return reinterpret_cast<char*>(node);
}

// Room for n elements, or for one when n is zero or less, so callers may ask for an empty list
// without a special case. The elements are not initialised here.
template <typename T>
T* mobArray(envblock* env, MOB mob, int64_t n) {
  return static_cast<T*>(mobAlloc(env, mob, static_cast<int64_t>(sizeof(T)) * (n > 0 ? n : 1)));
}

// True for an outer-join meta table alone. A nested table counts as a table of its own even if
// both flags are set, so its inner tables are not expanded in the table sets.
bool isMeta(const TableInfo_t& t) { return (t.sFlags & META_OUTERJOIN) && !(t.sFlags & NESTEDTABLE); }

TIN tinOfCsn(const semCST_t* cst, CSN c) { return cst[c].shInstanceNum; }

// The entries of a run the predicate manager answers that are still uncovered.
int64_t uncovered(const int64_t* run, int64_t n, PREDID* out) {
  // Negative entries are dropped and the order is kept: a run of 4, -1, 7 gives 4, 7 and the count
  // 2. The output needs room for n entries.
  int64_t k = 0;
  for (int64_t i = 0; i < n; i++)
    if (run[i] >= 0) out[k++] = run[i];
  return k;
}

// The uncovered restrictions of one instance, copied into Mob.
int64_t uncoveredOnTab(envblock* env, MOB Mob, PREDMGR* pm, TIN tin, PREDID** pOut) {
  int64_t* run = nullptr;
  // The manager's count is just an upper bound used to size the copy; the count returned may be
  // smaller, because covered entries are dropped while copying.
  const int64_t n = GetRestrictionsOnTab(pm, tin, &run, pmUNCOVERED);
  *pOut = mobArray<PREDID>(env, Mob, n);
  return n > 0 ? uncovered(run, n, *pOut) : 0;
}

// Adds either the column itself or the base tables behind it to the same set, depending on
// bReturnTins. A negative column number is ignored, which covers firstCSN while it still has its
// initial -1.
void collectColumn(envblock* env, stExpression2* s, CSN c) {
  if (c < 0) return;
  if (s->bReturnTins)
    TablesetCollectBaseTablesForCol(env, c, s);
  else
    TablesetSetTable(&s->Objects, c);
}

void walk(envblock* env, char* tree, semNodeType_t type, USER_WALK_FUN fn, void* info) {
  if (tree) semWalkTree(env, tree, type, fn, info, semPreOrder, semRelativePtr, nullptr);
}

char* firstFrom(char* pcStmt) { return linked(pcStmt, semQUERY_rpFrom); }
// A FROM entry with table id zero. CollectTinsInPGH counts such a first entry as needed above the
// joins whether or not its columns are read there.
bool isAtTableNode(const char* t) { return t && word(t, semTABLE_obid) == 0; }

[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, int64_t code,
                         const char* text) {
  // The condition must be recorded before the jump, since control does not come back here. State
  // changed by the callers, such as the saved copy in GetMetaTabAccess, is not restored on this
  // path.
  diagAddCond(env, sqlstate, objtype, objid, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, code, text));
  __builtin_unreachable();
}

}  // namespace

// ---- Initialisation -------------------------------------------------------------------

OptimizerInfo_t* InitOptimizer(envblock* env, optPlanInfo_t* st, char* pcStmt) {
  // The state lives in the statement's own memory and points at the table, column and sub-query
  // arrays of st without copying them, so what the optimizer writes there, such as pstAccess, is
  // seen through both.
  auto* info = static_cast<OptimizerInfo_t*>(mobAlloc(env, st->mobMemSrc, sizeof(OptimizerInfo_t)));
  memset(static_cast<void*>(info), 0, sizeof *info);
  info->astTables = st->astTables;
  info->nTables = st->nTables;
  info->nColumns = st->nColumns;
  info->astColSymTab = st->astColSymTab;
  info->astVarSymTab = st->astVarSymTab;
  info->astSQT = st->astSubQTab;
  info->nSubqueries = st->nSubqueries;
  info->Predmgr = st->Predmgr;
  info->bUseMatJoins = st->bUseMatJoins;
  info->bUseFkJoins = 1;
  info->shFlags = 0;
  // Minus one stands for the outermost block, and for having no first column yet.
  // OptimizeQueryOrMetaTable sets both from the statement for each block it is given.
  info->qsn = -1;
  info->firstCSN = -1;
  info->astAggTab = reinterpret_cast<optAST_t*>(linked(pcStmt, semQUERY_rpAST));
  info->sNumAggs = info->astAggTab ? word(pcStmt, semQUERY_nAggs) : 0;
  // One state serves all the sub-queries in turn, in ascending number. CostPlan receives the
  // sub-query table too, so the entries before q already hold their plans when plan q is costed.
  for (QSN q = 0; q < st->nSubqueries; q++) {
    semQST_t& e = st->astSubQTab[q];
    QEP_t* plan = OptimizeQuery(env, info, linked(&e, semQST_rpSubquery), st->mobMemSrc);
    if (plan) {
      // The call takes the plan by address and may put another node on top, so the cost is
      // computed afterwards, on the final root.
      PushSubQueryToQEP(env, st->mobMemSrc, e.flags, e.quantifier, &plan);
      CostPlan(env, info->Predmgr, info->astSQT, plan);
    }
    // A sub-query without a plan is stored as zero.
    e.pcPlan = reinterpret_cast<XLONG>(plan);
  }
  return info;
}

// ---- Table instances of a block ---------------------------------------------------------

int64_t FindTables(char* pcStmt, const TableInfo_t* astTables, TIN* aTins) {
  // Lists what the block joins at its own level: FROM entries first, then meta tables. An instance
  // flagged USED_IN_SEM_META is left out because its meta table stands for it. With instances 0
  // and 1 under meta table 3 and instance 2 free, the result is 2, 3. The caller provides the
  // room; nothing is checked here.
  int64_t n = 0;
  for (char* t = firstFrom(pcStmt); t; t = linked(t, semTABLE_next)) {
    const TIN tin = word(t, semTABLE_tin);
    if (!(astTables[tin].sFlags & USED_IN_SEM_META)) aTins[n++] = tin;
  }
  // The same flag drops a meta table that is a member of another one, so that just the outermost
  // is joined here and the inner one is planned with its parent.
  for (char* m = linked(pcStmt, semQUERY_rpFirstMetaTable); m; m = linked(m, semMETATABLE_next)) {
    const TIN tin = word(m, semMETATABLE_tin);
    if (!(astTables[tin].sFlags & USED_IN_SEM_META)) aTins[n++] = tin;
  }
  return n;
}

// Takes the correlation instance out of the join list of a sub-query whose flags word is 1 and
// keeps the others in order: removing 3 from 3, 5, 6 leaves 5, 6 and lowers the count to 2. Other
// sub-queries are left as they are.
void FindCorrelation(envblock* /*env*/, TIN Tin, TIN* aTins, int64_t* pnTables, semQST_t* astSQT, QSN qsn) {
  semQST_t& e = astSQT[qsn];
  if (e.flags != 1) return;
  // Recorded even when the instance turns out not to be in the list.
  e.SubqTin = Tin;
  int64_t k = 0;
  while (k < *pnTables && aTins[k] != Tin) k++;
  if (k == *pnTables) return;
  for (; k + 1 < *pnTables; k++) aTins[k] = aTins[k + 1];
  --*pnTables;
}

// Adds the members of an outer-join meta table, going down through meta tables inside it. For any
// other instance it adds nothing, so a caller that may hold a base table has to add that one
// itself, as TinsAreReferencedAbove does with its final union.
void CalcConstituentTables(envblock* env, OptimizerInfo_t* pstInfo, TIN Tin, TABLESET* Tables) {
  const TableInfo_t& t = pstInfo->astTables[Tin];
  if (!isMeta(t)) return;
  for (int64_t i = 0; i < t.sTinCount; i++) {
    const TIN m = t.u.aTins[i];
    if (isMeta(pstInfo->astTables[m]))
      CalcConstituentTables(env, pstInfo, m, Tables);
    else
      TablesetSetTable(Tables, m);
  }
}

// Sets instances 0 to n - 1 and leaves the other bits of the set untouched.
void SetAllTables(envblock* /*env*/, TABLESET* tables, int64_t n) {
  for (int64_t t = 0; t < n; t++) TablesetSetTable(tables, t);
}

// RefsInPGH is built from base tables, so a meta table is replaced by its members here and never
// enters the set under its own number.
void TablesetCollectBaseTablesForTable(envblock* env, TIN table, stExpression2* pstExpr) {
  if (table < 0) return;
  if (!isMeta(pstExpr->pstInfo->astTables[table])) {
    TablesetSetTable(&pstExpr->Objects, table);
    return;
  }
  TABLESET members;
  TablesetInit(&members);
  CalcConstituentTables(env, pstExpr->pstInfo, table, &members);
  TablesetUnion(&pstExpr->Objects, &pstExpr->Objects, &members);
}

void TablesetCollectBaseTablesForCol(envblock* env, CSN col, stExpression2* pstExpr) {
  TablesetCollectBaseTablesForTable(env, tinOfCsn(pstExpr->pstInfo->astColSymTab, col), pstExpr);
}

// ---- Walk callbacks --------------------------------------------------------------------

namespace {
// The instance of a column node (a meta column's own column's, or with
// underMeta the meta table it names); -1 for any other node.
TIN columnTin(const char* node, semNodeType_t eType, const semCST_t* cst, bool underMeta) {
  switch (eType) {
    case semPCOL:
    case semPREDRANGE:
      // Word 1 holds the column symbol number in all of these node kinds.
      return tinOfCsn(cst, word(node, 1));
    case semMETACOL:
      return underMeta ? word(node, semMETACOL_tin) : tinOfCsn(cst, word(node, 1));
    default:
      return -1;
  }
}
}  // namespace

semWalkDir_t CountTables(char* pcTree, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  // Counts only as far as two: zero, one, or more than one instance. Columns of instances 4, 4, 7
  // leave nTables at 2 and sTin at 4, the first one met. The caller must start with nTables at
  // zero. A meta column counts for its meta table.
  auto* s = static_cast<stTablesCounter*>(pInfo);
  const TIN t = columnTin(pcTree, eType, s->astColSymTab, true);
  if (t < 0) return semContinue;
  if (s->nTables == 0) {
    s->nTables = 1;
    s->sTin = t;
  } else if (t != s->sTin) {
    s->nTables = 2;
    // Nodes visited after this cannot lower the count, so the answer stands even if the walk goes
    // on elsewhere in the tree.
    return semStopDescent;
  }
  return semContinue;
}

// Sets bTinInExpr when a column of sTin is found, directly or inside the argument of an aggregate.
// The flag is never cleared here, so the caller has to clear it before the walk.
semWalkDir_t IsTinInExpr(char* pcTree, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* s = static_cast<stExpression*>(pInfo);
  TIN t = columnTin(pcTree, eType, s->astColSymTab, s->bClassifyUnderMetaTab != 0);
  switch (eType) {
    case semPCOL:
    case semPREDRANGE:
    case semMETACOL:
      break;
    case optPAGG: {
      if (!s->astAggTab) return semContinue;
      const optAST_t& e = s->astAggTab[word(pcTree, optPAGG_asn)];
      // The argument has two forms: for semTAG_PCOL lParm is a column symbol number, otherwise it
      // is a byte offset from the aggregate entry itself to an expression, with zero for none.
      if (e.lParmType == semTAG_PCOL) {
        t = tinOfCsn(s->astColSymTab, e.lParm);
        break;
      }
      if (e.lAggFun == semCOUNTALLFUN || e.lParm == 0) return semContinue;
      char* arg = const_cast<char*>(reinterpret_cast<const char*>(&e)) + e.lParm;
      // The inner walk shares the same record, so a hit inside the argument shows up in bTinInExpr
      // of the outer walk.
      walk(s->envptr, arg, semPSM_EXPR, IsTinInExpr, s);
      return s->bTinInExpr ? semStopDescent : semContinue;
    }
    default:
      return semContinue;
  }
  if (t != s->sTin) return semContinue;
  s->bTinInExpr = 1;
  return semStopDescent;
}

bool optExprIsCon(char* pcExpr) {
  // One enclosing PSM_EXPR is looked through. A null expression, or a wrapper with nothing in it,
  // is not a constant.
  if (pcExpr && word(pcExpr, 0) == semTAG_PSM_EXPR) pcExpr = linked(pcExpr, semPSM_EXPR_rpExpr);
  if (!pcExpr) return false;
  const XLONG tag = word(pcExpr, 0);
  return tag == semTAG_PCON || tag == semTAG_SPEC || tag == semTAG_SCALAR;
}

semWalkDir_t CollectObjsInNode(char* pcTree, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                               void* pInfo) {
  // Constructs that read no column of their own, such as constants and COUNT(*), are charged to
  // the block's first column; otherwise they would add nothing to the set and seem to depend on no
  // table. With firstCSN at -1 they are ignored.
  auto* s = static_cast<stExpression2*>(pInfo);
  envblock* env = s->envptr;
  OptimizerInfo_t* info = s->pstInfo;
  switch (eType) {
    case semPCOL:
    case semPREDRANGE:
    case semMETACOL:
      collectColumn(env, s, word(pcTree, 1));
      return semContinue;
    case optPROJCOL:
      collectColumn(env, s, word(pcTree, optPROJCOL_csn));
      return semContinue;
    case semPROJCON:
    case semPROJVAR:
      collectColumn(env, s, info->firstCSN);
      return semContinue;
    case semPROJEXPR:
      // An expression that is not constant needs no action at this node: the walk continues into
      // it and its columns report themselves.
      if (optExprIsCon(linked(pcTree, semPROJEXPR_rpExpr))) collectColumn(env, s, info->firstCSN);
      return semContinue;
    case semPREDEXPR:
      if (optExprIsCon(linked(pcTree, semPREDEXPR_rpLeftExpr)) && optExprIsCon(linked(pcTree, semPREDEXPR_rpRightExpr)))
        collectColumn(env, s, info->firstCSN);
      return semContinue;
    case semPREDINLIST:
      // The left side alone decides; the list is not looked at here.
      if (optExprIsCon(linked(pcTree, semPREDEXPR_rpLeftExpr))) collectColumn(env, s, info->firstCSN);
      return semContinue;
    case case_expr: {
      // The probe walk leaves csn at -1 when it meets no column. A CASE that does have one is left
      // to the continuing walk.
      XLONG csn = -1;
      stCaseExprInfo probe{env, info->astAggTab, info->astColSymTab, 0, &csn};
      walk(env, pcTree, semEXPR, GetCaseExprCsn, &probe);
      if (csn == -1) collectColumn(env, s, info->firstCSN);
      return semContinue;
    }
    case optPAGG:
    case optPROJAGG: {
      // An aggregate node holds just its number, so the walk cannot reach the argument by itself;
      // it is fetched from the aggregate table here.
      if (!info->astAggTab) return semContinue;
      const optAST_t& e = info->astAggTab[word(pcTree, eType == optPAGG ? optPAGG_asn : optPROJAGG_asn)];
      if (e.lAggFun == semCOUNTALLFUN) {
        collectColumn(env, s, info->firstCSN);
      } else if (e.lParmType == semTAG_PCOL) {
        collectColumn(env, s, e.lParm);
      } else if (e.lParm != 0) {
        walk(env, const_cast<char*>(reinterpret_cast<const char*>(&e)) + e.lParm, semPSM_EXPR, CollectObjsInNode, s);
      }
      return semContinue;
    }
    case optPREDEXISTS:
    case optSUBQUERYREF:
    case optSCALARSUBQ: {
      // A reference to a sub-query depends on the outer columns it reads. These are found through
      // the first FROM entry of its block: sOuterCsn of that entry's columns names the column
      // outside.
      char* block = linked(&info->astSQT[word(pcTree, 1)], semQST_rpSubquery);
      char* at = block ? firstFrom(block) : nullptr;
      if (!at) return semStopDescent;
      const TIN atTin = word(at, semTABLE_tin);
      CSN c = 0;
      while (c < info->nColumns && info->astColSymTab[c].shInstanceNum != atTin) c++;
      // Relies on the columns of one instance being adjacent in the symbol table. With instances
      // 0, 0, 2, 2, 3 and atTin 2, columns 2 and 3 are taken. If the instance has no column, c has
      // reached nColumns and the loop does not run.
      for (; c < info->nColumns && info->astColSymTab[c].shInstanceNum == atTin; c++)
        collectColumn(env, s, info->astColSymTab[c].sOuterCsn);
      return semStopDescent;
    }
    case semQUERY:
      // Columns inside a nested block belong to that block and must not count for this one.
      return semStopDescent;
    default:
      return semContinue;
  }
}

semWalkDir_t CollectTinsInNode(char* pcTree, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                               XLONG* pcLink, semOrder_t eMode, void* pInfo) {
  // The flag stays set in the shared record, so the inner walk over an aggregate's argument, which
  // uses CollectObjsInNode directly, collects tables as well.
  static_cast<stExpression2*>(pInfo)->bReturnTins = 1;
  return CollectObjsInNode(pcTree, eType, pcParent, eParent, pcLink, eMode, pInfo);
}

// ---- References above the joins ----------------------------------------------------------

void CollectTinsInOneGroupOrOrder(envblock* env, char* pcCurrent, semNodeType_t eType, stExpression2* pstExpr,
                                  char* pcStmt) {
  // Both node kinds are read through the GROUP BY offsets below, so any other kind must be stopped
  // before its words are misread.
  if (eType != semGROUPBY && eType != semORDERBY) excAssertFail("Should be GROUPBY or ORDERBY\n", __FILE__, __LINE__);
  switch (word(pcCurrent, semGROUPBY_colSpecd)) {
    case semTAG_PROJEXPR: {
      // The entry gives just a position in the projection list; the tables are those of the
      // expression found there.
      XLONG* item = GetProjItem(reinterpret_cast<XLONG*>(linked(pcStmt, semQUERY_rpProj)),
                                word(pcCurrent, semGROUPBY_projPos));
      walk(env, reinterpret_cast<char*>(item), semPROJNODE, CollectTinsInNode, pstExpr);
      return;
    }
    case semTAG_PROJCOL:
      TablesetCollectBaseTablesForCol(env, word(pcCurrent, semGROUPBY_csn), pstExpr);
      return;
    default:
      excAssertFail("CollectTinsInOneGroupOrOrder() unexpected lTag\n", __FILE__, __LINE__);
  }
}

// Computes two sets for the block: RefsInPGH, the base tables still needed after the joins, and
// PreserveDupTup, which says whether duplicate rows made by the joins have to survive. The block
// number and firstCSN must already be set, since the callbacks use them.
void CollectTinsInPGH(envblock* env, OptimizerInfo_t* pstInfo, char* pcStmt) {
  // With a single instance in the whole statement there is no join to decide about, and both sets
  // are left as they were.
  if (pstInfo->nTables <= 1) return;
  stExpression2 work{env, pstInfo, {}, 1};
  TablesetInit(&work.Objects);
  TablesetInit(&pstInfo->RefsInPGH);
  TablesetInit(&pstInfo->PreserveDupTup);
  char* from = firstFrom(pcStmt);
  if (isAtTableNode(from)) TablesetCollectBaseTablesForTable(env, word(from, semTABLE_tin), &work);
  char* proj = linked(pcStmt, semQUERY_rpProj);
  // A statement with no projection list needs the rows of its FROM tables themselves, so each of
  // those tables is counted.
  if (!proj) {
    XCHECK(env, pstInfo->qsn == -1 && "a block without projection is the outermost");
    for (char* t = from; t; t = linked(t, semTABLE_next)) {
      XCHECK(env, word(t, semTABLE_tin) >= 0 && word(t, semTABLE_tin) < SEM_MAX_TAB_REFS);
      TablesetCollectBaseTablesForTable(env, word(t, semTABLE_tin), &work);
    }
  }
  const bool isSubquery = pstInfo->qsn >= 0;
  const XLONG quantifier = word(pcStmt, semQUERY_quantifier);
  for (char* p = proj; p; p = linked(p, semPROJNODE_next)) {
    walk(env, p, semPROJNODE, CollectTinsInNode, &work);
    // EXISTS asks whether a row is there, not what it holds, so the first projection item is
    // enough.
    if (isSubquery && quantifier == kQExists) break;
  }
  for (char* g = linked(pcStmt, semQUERY_rpGroupBy); g; g = linked(g, semGROUPBY_next))
    CollectTinsInOneGroupOrOrder(env, g, semGROUPBY, &work, pcStmt);
  for (char* o = linked(pcStmt, semQUERY_rpOrderBy); o; o = linked(o, semORDERBY_next))
    CollectTinsInOneGroupOrOrder(env, o, semORDERBY, &work, pcStmt);
  walk(env, linked(pcStmt, semQUERY_rpHaving), semHAVING, CollectTinsInNode, &work);
  const XLONG subject = word(pcStmt, semQUERY_subjectTableId);
  // An UPDATE with an INTO list also needs its target: each base instance with the same table id
  // and location is counted. The flags are tested first because u holds member instances, not a
  // table id, for a meta table.
  if (word(pcStmt, 0) == semTAG_UPDATE && linked(pcStmt, semQUERY_rpInto) && subject != 0) {
    const XLONG loc = word(pcStmt, semQUERY_subjectLocId);
    for (TIN t = 0; t < pstInfo->nTables; t++) {
      const TableInfo_t& e = pstInfo->astTables[t];
      if (!(e.sFlags & (META_OUTERJOIN | NESTEDTABLE)) && e.u.TableId == subject && e.LocId == loc)
        TablesetCollectBaseTablesForTable(env, t, &work);
    }
  }
  TablesetUnion(&pstInfo->RefsInPGH, &pstInfo->RefsInPGH, &work.Objects);

  // Grouping and DISTINCT collapse duplicates, so joins below may drop them unless an aggregate
  // found further down depends on their number.
  bool sensitive = true;
  if (linked(pcStmt, semQUERY_rpGroupBy) || word(pcStmt, semQUERY_bHasGroups) || word(pcStmt, semQUERY_bDistinct))
    sensitive = false;
  // Replaces the result above: for EXISTS the number of rows matters just when a FETCH FIRST
  // clause is present.
  if (isSubquery && quantifier == kQExists) sensitive = linked(pcStmt, semQUERY_rpFetchFirst) != nullptr;
  if (isSubquery && quantifier == kQOne && pstInfo->astSQT[pstInfo->qsn].flags != 1) {
    // Has to follow the union above, since it counts the finished set. If a single table is
    // needed, the second FROM entry is added; if there is none, nothing changes.
    if (TablesetCard(&pstInfo->RefsInPGH) == 1) {
      TablesetInit(&work.Objects);
      if (char* second = from ? linked(from, semTABLE_next) : nullptr)
        TablesetCollectBaseTablesForTable(env, word(second, semTABLE_tin), &work);
      TablesetUnion(&pstInfo->RefsInPGH, &pstInfo->RefsInPGH, &work.Objects);
    }
    if (pstInfo->sNumAggs == 0) sensitive = true;
  }
  // Looks at the aggregates of this block alone. MAX over 5, 5 and over 5 is the same, so it
  // tolerates lost duplicates; a plain SUM gives 10 against 5, so one such aggregate is enough to
  // keep them.
  for (int64_t a = 0; !sensitive && pstInfo->astAggTab && a < pstInfo->sNumAggs; a++) {
    const optAST_t& e = pstInfo->astAggTab[a];
    if (e.lQsn != pstInfo->qsn) continue;
    switch (e.lAggFun) {
      case semMAXFUN:
      case semMINFUN:
      case semONEOFFUN:
      case semCNTDSTNCTFUN:
      case semSUMDSTNCTFUN:
      case semAVGDSTNCTFUN:
        break;
      default:
        sensitive = true;
    }
  }
  // All or nothing: the set holds either each instance of the statement or none.
  if (sensitive) SetAllTables(env, &pstInfo->PreserveDupTup, pstInfo->nTables);
}

namespace {

// The base tables an expression references.
TABLESET exprRefs(envblock* env, OptimizerInfo_t* pstInfo, char* pcExpr) {
  stExpression2 refs{env, pstInfo, {}, 1};
  TablesetInit(&refs.Objects);
  walk(env, pcExpr, semANYTHING, CollectTinsInNode, &refs);
  return refs.Objects;
}

}  // namespace

// Tells whether anything after a join still needs one of these tables, either the clauses gathered
// in RefsInPGH or a predicate not yet covered. The cheap set tests come first, and expressions are
// walked only if they do not settle it.
bool TinsAreReferencedAbove(envblock* env, const TABLESET* Tables, OptimizerInfo_t* pstInfo) {
  if (TablesetIntersect(Tables, &pstInfo->RefsInPGH)) return true;
  TABLESET set;
  TablesetInit(&set);
  // RefsInPGH names base tables, so a meta table in the input has to be expanded before the second
  // test. The union afterwards brings back the base tables, which the expansion does not add.
  for (TIN t = 0; t < pstInfo->nTables; t++)
    if (TablesetIsIn(Tables, t)) CalcConstituentTables(env, pstInfo, t, &set);
  if (TablesetIntersect(&set, &pstInfo->RefsInPGH)) return true;
  TablesetUnion(&set, &set, Tables);
  PREDMGR* pm = pstInfo->Predmgr;
  for (PREDID id = 0; pm && id < pm->NumPreds; id++) {
    const semPredicate* p = pmGetPredicate(pm, id);
    const int64_t slot = pm->aUncoveredPreds[p->location];
    // These slot values mark a predicate that is covered already, so it will not read the tables
    // again higher up.
    if (slot == -1 || slot == -2) continue;
    // For ids below nPredRefs the walk is done once and its result kept, with bit 0 of
    // abPredRefKnown telling whether it is there. Larger ids are walked on each call. A kept set
    // is right only while the predicate's expression stays unchanged.
    if (id < pstInfo->nPredRefs) {
      if (!(pstInfo->abPredRefKnown[id] & 1)) {
        pstInfo->aPredRefs[id] = exprRefs(env, pstInfo, p->pcExpr);
        pstInfo->abPredRefKnown[id] |= 1;
      }
      if (TablesetIntersect(&pstInfo->aPredRefs[id], &set)) return true;
      continue;
    }
    const TABLESET refs = exprRefs(env, pstInfo, p->pcExpr);
    if (TablesetIntersect(&refs, &set)) return true;
  }
  return false;
}

void CollectPredRefs(envblock* env, OptimizerInfo_t* pstInfo, TABLESET* aRefs) {
  PREDMGR* pm = pstInfo->Predmgr;
  // Indexed by predicate id, so aRefs needs room for NumPreds sets. Without a predicate manager
  // nothing is written.
  for (PREDID id = 0; pm && id < pm->NumPreds; id++) aRefs[id] = exprRefs(env, pstInfo, pmGetPredicate(pm, id)->pcExpr);
}

// ---- Blocks and meta tables -----------------------------------------------------------------

QEP_t* OptimizeQuery(envblock* env, OptimizerInfo_t* pstInfo, char* pcStmt, MOB Mob) {
  // The two zeros are not read when a statement is passed; the block number comes from its tree.
  QEP_t* plan = OptimizeQueryOrMetaTable(env, Mob, pstInfo, pcStmt, nullptr, 0, 0);
  if (plan && XTraced(OPT_TRACE)) {
    XTracePrintf(env, "OptimizeQuery(): Join Optimizer best plan\n");
    optDumpOptimizerPlan(env, plan, nullptr, pstInfo, pcStmt, false);
  }
  return plan;
}

// Plans either a query block or the members of an outer-join meta table: exactly one of pcStmt and
// pstMetaTabDef is given. It overwrites the block fields of pstInfo and does not restore them, so
// a caller in the middle of another block must save them, as GetMetaTabAccess does. The order is
// fixed: joins, leftover restrictions, grouping, semi-joins, final cost.
QEP_t* OptimizeQueryOrMetaTable(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, char* pcStmt,
                                MetaTabInfo_t* pstMetaTabDef, TIN MetaTin, QSN qsn) {
  XCHECK(env, (pcStmt != nullptr) != (pstMetaTabDef != nullptr));
  optCheckStack(env);  // blocks are optimized one inside the other
  PREDMGR* pm = pstInfo->Predmgr;
  if (pcStmt) {
    // Stays off in this state for the blocks planned after it, until a saved copy is restored over
    // it.
    if (word(pcStmt, 0) == semTAG_UPDATE) pstInfo->bUseFkJoins = 0;
    pstInfo->nSemanTables = word(pcStmt, semQUERY_nTinsBlock);
    pstInfo->qsn = word(pcStmt, semQUERY_qsn);
    pstInfo->firstCSN = word(pcStmt, semQUERY_firstCSN);
    // Points the block at its own first aggregate, as an offset from the statement node.
    // InitOptimizer has to read the statement's full table from this same word before it is
    // overwritten.
    words(pcStmt)[semQUERY_rpAST] =
        pstInfo->astAggTab
            ? reinterpret_cast<char*>(&pstInfo->astAggTab[word(pcStmt, semQUERY_firstASN)]) - pcStmt
            : 0;
    CollectTinsInPGH(env, pstInfo, pcStmt);
  } else {
    pstInfo->nSemanTables = pstMetaTabDef->sNumTins;
    pstInfo->qsn = qsn;
  }
  const QSN block = pstInfo->qsn;
  // One array holds three runs back to back: joins, post-join restrictions, group restrictions.
  // With 3 joins and 2 post-join restrictions, groupPreds starts at index 5.
  PREDID* preds = mobArray<PREDID>(env, Mob, pmGetNumPreds(pm));
  const int64_t nJoins = GetJoinsInQuery(pm, preds, block);
  // Sized for the block's joins and filled by BuildPlan from nPredicates upward, which is why the
  // count starts again at zero.
  pstInfo->aPredIds = mobArray<PREDID>(env, Mob, nJoins);
  pstInfo->nPredicates = 0;

  TIN* aTins;
  int64_t n;
  int64_t nSemiJoins = 0;
  TIN* aSemiTins = nullptr;
  PREDID* aSemiPreds = nullptr;
  PREDID* groupPreds = nullptr;
  if (pcStmt) {
    aTins = mobArray<TIN>(env, Mob, pstInfo->nTables + nJoins);
    n = FindTables(pcStmt, pstInfo->astTables, aTins);
    const int64_t nPostJoins = GetPostJoinsInQuery(pm, preds + nJoins, block, 0);
    groupPreds = preds + nJoins + nPostJoins;
    const int64_t nGroupRestrs = GetGroupRestrInQuery(pm, groupPreds, block, 0);
    // Sized before the list can shrink, so there is a place for each table that may be moved out
    // of the join.
    aSemiTins = mobArray<TIN>(env, Mob, n);
    aSemiPreds = mobArray<PREDID>(env, Mob, n);
    if (block >= 0 && n > 0) {
      const XLONG quantifier = word(pcStmt, semQUERY_quantifier);
      if (quantifier == kQExists) {
        if (x_lJoinOptimizations.load(std::memory_order_relaxed) & kSemiJoinsBit)
          FindPostGroupSemiJoins(env, pstInfo, aTins[0], aTins, &n, aSemiTins, aSemiPreds, nJoins, preds, nPostJoins,
                                 preds + nJoins, nGroupRestrs, groupPreds, &nSemiJoins, pcStmt);
      } else if (quantifier == kQOne) {
        FindCorrelation(env, aTins[0], aTins, &n, pstInfo->astSQT, block);
      }
    }
    // From here on the count is that of the instances really joined, after any were taken out
    // above.
    pstInfo->nSemanTables = n;
  } else {
    n = pstMetaTabDef->sNumTins;
    aTins = mobArray<TIN>(env, Mob, n);
    // A copy, so that work on the join list leaves the meta table's definition as it was.
    for (int64_t i = 0; i < n; i++) aTins[i] = pstMetaTabDef->aTins[i];
  }
  if (n > OPT_MAX_BLOCK_TINS)
    refuse(env, SQLSTATE_TOO_MANY_TABLES, 6, 0, -20, "A single query block has too many table references");
  if (x_lJoinOptimizations.load(std::memory_order_relaxed) & kNextDevBit) OptReplaceEquivCols(env, pstInfo);

  MOB build = nullptr;
  if (n > 0) CreateTreeBufs(env, 8 * n, n, &build);
  // If no instance is left to join, the plan stays null and the steps below, each guarded by it,
  // add no nodes.
  QEP_t* plan = n > 0 ? OptChooseJoinPlan(env, pstInfo, Mob, &build, aTins, n) : nullptr;
  FixCoveredInComponent(pm);

  PREDID* rest;
  int64_t nRest;
  if (pcStmt) {
    // A new array, because preds still holds the group restrictions that ProcessGroups needs.
    rest = mobArray<PREDID>(env, Mob, pmGetNumPreds(pm));
    nRest = GetPostJoinsInQuery(pm, rest, block, pmUNCOVERED);
  } else {
    nRest = uncoveredOnTab(env, Mob, pm, MetaTin, &rest);
  }
  if (plan && nRest > 0) {
    // What no join could take is tested on top of the finished join. The -1 stands where other
    // calls pass an instance, as these restrictions belong to no single one.
    MakeFilterNode(env, pstInfo, Mob, Mob, rest, nRest, &plan, -1);
    SetCovered(pm, nRest, rest, true);
  }
  if (plan && pcStmt) {
    const XLONG tag = word(pcStmt, 0);
    // Statements of other kinds, such as UPDATE, get no grouping nodes.
    if (tag == semTAG_QUERY || tag == semTAG_SELECT_INTO || tag == semTAG_INSERT_SELECT || tag == semTAG_NESTED_QUERY)
      ProcessGroups(env, Mob, pcStmt, pstInfo, &plan, groupPreds);
    if (nSemiJoins > 0) {
      // Cascading is left out under FETCH FIRST; the semi-joins themselves are added in both
      // cases, above the grouping.
      if (!linked(pcStmt, semQUERY_rpFetchFirst)) CascadeSemijoins(env, &plan, pstInfo);
      plan = AddPostGroupSemiJoins(env, Mob, pstInfo, plan, nSemiJoins, aSemiTins, aSemiPreds);
    }
  }
  FixCoveredInComponent(pm);
  // Filters, grouping and semi-joins have changed the root since the join plan was costed.
  if (plan) CostPlan(env, pm, pstInfo->astSQT, plan);
  return plan;
}

// ---- Access paths -----------------------------------------------------------------------------

void CreateTreeBufs(envblock* env, int64_t nTables, int64_t nPreds, MOB* pMob_1) {
  *pMob_1 = mobInstantiate(env, 432 * nTables + 48 * nTables * nPreds, 32 * (nPreds + 9), x_CallHeap);
}

void GetTabAccMethod(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, TIN Tin) {
  TableInfo_t* t = &pstInfo->astTables[Tin];
  // The meta flags are tested first, so they win over REMOTE_LINK, and just an instance with none
  // of these flags is scanned directly.
  if (t->sFlags & (META_OUTERJOIN | NESTEDTABLE))
    GetMetaTabAccess(env, Mob, pstInfo, t, Tin);
  else if (t->sFlags & REMOTE_LINK)
    GetRemoteTabAccess(env, Mob, pstInfo, t);
  else
    GetSingleTabAccess(env, Mob, pstInfo, t);
}

namespace {
// The filter of the instance's uncovered restrictions over top (covered for
// good), the count in nRestrictions, the top costed into pstAccess.
void finishAccess(envblock* env, MOB Mob, OptimizerInfo_t* info, TableInfo_t* t, QEP_t* top) {
  PREDID* ids = nullptr;
  // The count is stored even when it is zero, in which case the top stays the bare access node.
  t->nRestrictions = uncoveredOnTab(env, Mob, info->Predmgr, t->sTin, &ids);
  if (t->nRestrictions > 0) {
    MakeFilterNode(env, info, Mob, Mob, ids, t->nRestrictions, &top, t->sTin);
    SetCovered(info->Predmgr, t->nRestrictions, ids, true);
  }
  CostPlan(env, info->Predmgr, info->astSQT, top);
  // Set last: a filled pstAccess is what makes the access methods return at once on later calls.
  t->pstAccess = top;
}
}  // namespace

void GetSingleTabAccess(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, TableInfo_t* pstTable) {
  if (pstTable->pstAccess) return;
  QEP_t* scan = CreateNode(env, Mob, TABLE_SCAN, 0);
  scan->apstChildNodes[0] = nullptr;
  scan->Data = pstTable;
  finishAccess(env, Mob, pstInfo, pstTable, scan);
}

void GetMetaTabAccess(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, TableInfo_t* pstTable, TIN Tin) {
  // One plan per instance: candidate trees that use the same instance share it.
  if (pstTable->pstAccess) return;
  // Off the stack: one saved state per nesting level.
  auto* saved = static_cast<OptimizerInfo_t*>(mobAlloc(env, Mob, sizeof(OptimizerInfo_t)));
  // Planning the inner block overwrites the block number, the predicate list and the reference
  // sets of the outer one. The copy is shallow, so what is written into the shared tables, such as
  // the members' access plans, survives the restore.
  memcpy(static_cast<void*>(saved), pstInfo, sizeof *saved);
  auto* def = static_cast<MetaTabInfo_t*>(pstTable->pvData);
  QEP_t* plan = nullptr;
  if (pstTable->sFlags & NESTEDTABLE) {
    if (pstInfo->nNestLevel >= OPT_MAX_NESTED_TABLES)
      refuse(env, SQLSTATE_TOO_COMPLEX, 6, 0, -213, "Nested tables are nested too deeply");
    // Undone by the restore below, so this counts depth and not the total: two nested tables side
    // by side both run at level 1.
    pstInfo->nNestLevel++;
    if (char* u = linked(def->pcQuery, semQUERY_rpUnionExpr))
      plan = optOptimizeUnionWith(env, Mob, pstInfo, u, def->pcQuery);
    else
      plan = OptimizeQuery(env, pstInfo, def->pcQuery, Mob);
    // Without a plan no link is made, pstAccess stays null, and a later call tries again.
    if (plan) MakeMetaLinkNode(env, pstInfo, Mob, def, Tin, &plan);
  } else {
    plan = OptimizeQueryOrMetaTable(env, Mob, pstInfo, nullptr, def, Tin, pstTable->Qsn);
  }
  memcpy(static_cast<void*>(pstInfo), saved, sizeof *saved);
  pstTable->pstAccess = plan;
}

void GetRemoteTabAccess(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, TableInfo_t* pstTable) {
  if (pstTable->pstAccess) return;
  QEP_t* link = CreateNode(env, Mob, optREMOTE_LINK, 0);
  auto* r = static_cast<RemoteLinkInfo_t*>(mobAlloc(env, Mob, sizeof(RemoteLinkInfo_t)));
  *r = RemoteLinkInfo_t{};
  link->Data = r;
  r->pcRemoteDef = static_cast<char*>(pstTable->pvData);
  r->sTin = pstTable->sTin;
  r->TableId[0] = pstTable->u.TableId;
  r->TableId[1] = pstTable->LocId;
  char* sem = r->pcRemoteDef;
  // A definition with this tag carries its connection. Any other needs the dictionary entry, which
  // must stay pinned until wholeRemoteTable has read the names from it.
  if (sem && word(sem, 0) == kNestedRemoteStmtTag) {
    r->ConnId = word(sem, semQUERY_subjectLocId);
  } else {
    ddRemote* d = ddLookupRemoteById(env, r->TableId);
    if (!d) refuse(env, SQLSTATE_UNKNOWN_TABLE, 10, r->TableId[0], -280, "Remote table does not exist");
    r->ConnId = d->ConnId;
    // A tree analysed without the rewrite (CREATE TABLE ... AS SELECT) has
    // no remote query: the node reads the whole remote table and the
    // restrictions stay here.
    if (!sem) r->pcRemoteDef = wholeRemoteTable(env, Mob, d);
    caUnpin(env, d, false);
  }
  EngApiCA ca{};
  // Comes after both branches because it needs the connection number they set.
  r->lSrvType = costRemote().rmtConnect(env, &ca, r->ConnId);
  // Compaction leaves each element as (column symbol, address of the next).
  const XLONG* first = sem ? reinterpret_cast<const XLONG*>(linked(sem, semQUERY_rpInto)) : nullptr;
  // First pass counts and second fills, so that the array can be allocated at its exact size.
  for (const XLONG* e = first; e; e = reinterpret_cast<const XLONG*>(e[1])) r->sCsnNum++;
  if (r->sCsnNum > 0) {
    r->aCSNs = mobArray<CSN>(env, Mob, r->sCsnNum);
    int64_t i = 0;
    for (const XLONG* e = first; e; e = reinterpret_cast<const XLONG*>(e[1])) r->aCSNs[i++] = e[0];
  } else if (!sem) {
    // The whole table's text: the columns the statement reads, each at its
    // own position (sColId) of the remote result.
    const CSN from = pstTable->csnStart, to = pstTable->csnStart + pstTable->sNumCols;
    // Takes the referenced columns in symbol order. With csnStart 10, four columns and sRefs of 1,
    // 0, 2, 0, the list becomes 10, 12 and sCsnNum is 2.
    for (CSN c = from; c < to; c++) r->sCsnNum += pstInfo->astColSymTab[c].sRefs > 0;
    if (r->sCsnNum > 0) {
      r->aCSNs = mobArray<CSN>(env, Mob, r->sCsnNum);
      int64_t i = 0;
      for (CSN c = from; c < to; c++)
        if (pstInfo->astColSymTab[c].sRefs > 0) r->aCSNs[i++] = c;
    }
  }
  finishAccess(env, Mob, pstInfo, pstTable, link);
}

// Puts a link node over the plan of the nested query and passes the new root back through ppstQEP.
// The caller's plan must not be null.
void MakeMetaLinkNode(envblock* env, OptimizerInfo_t* pstInfo, MOB Mob, MetaTabInfo_t* pstMetaTabDef, TIN MetaTin,
                      QEP_t** ppstQEP) {
  QEP_t* link = CreateNode(env, Mob, optNESTED_LINK, 1);
  auto* l = static_cast<NestTabLinkInfo_t*>(mobAlloc(env, Mob, sizeof(NestTabLinkInfo_t)));
  *l = NestTabLinkInfo_t{};
  l->sTin = MetaTin;
  l->sNumCols = pstInfo->astTables[MetaTin].sNumCols;
  l->pcQuery = pstMetaTabDef->pcQuery;
  l->pstPlan = *ppstQEP;
  link->Data = l;
  link->apstChildNodes[0] = *ppstQEP;
  QEP_t* top = link;
  PREDID* ids = nullptr;
  const int64_t n = uncoveredOnTab(env, Mob, pstInfo->Predmgr, MetaTin, &ids);
  // These restrictions name columns of the nested table, which exist only above the link, so the
  // filter goes on top of it. No cost is computed here; BuildPlan does that when it uses the
  // access plan.
  if (n > 0) {
    MakeFilterNode(env, pstInfo, Mob, nullptr, ids, n, &top, pstInfo->astTables[MetaTin].sTin);
    SetCovered(pstInfo->Predmgr, n, ids, false);
  }
  *ppstQEP = top;
}

// ---- One candidate join tree ---------------------------------------------------------------------

int64_t GetPlanTabPreds(PREDMGR* PredMgr, TIN tin, JoinPlan* pstPlan, PREDID* aJoinPreds) {
  // A plan without a left sub-plan is a single table. Otherwise both sides are searched and the
  // right side's finds are appended: 2 from the left and 1 from the right fill indexes 0 to 2, and
  // 3 is returned.
  if (!pstPlan->SubplanL) {
    int64_t* run = nullptr;
    const int64_t n = Get_Tab1_Tab2_Joins(PredMgr, tin, pstPlan->Table, &run, pmUNCOVERED);
    return n > 0 ? uncovered(run, n, aJoinPreds) : 0;
  }
  const int64_t left = GetPlanTabPreds(PredMgr, tin, pstPlan->SubplanL, aJoinPreds);
  return left + GetPlanTabPreds(PredMgr, tin, pstPlan->SubplanR, aJoinPreds + left);
}

// Collects the uncovered join predicates between two sub-trees by splitting until one side is a
// single table, then pairing it with the tables of the other. The result is ordered by
// selectivity, the most selective first.
int64_t GetPlanJoinPreds(PREDMGR* PredMgr, JoinPlan* pstLeftPlan, JoinPlan* pstRightPlan, PREDID* aJoinPreds) {
  int64_t n;
  if (!pstRightPlan->SubplanL) {
    n = GetPlanTabPreds(PredMgr, pstRightPlan->Table, pstLeftPlan, aJoinPreds);
  } else if (pstLeftPlan->SubplanL) {
    // Reached when both sides are joins: the right one is split and the left kept whole, the
    // second half being written after the first.
    n = GetPlanJoinPreds(PredMgr, pstLeftPlan, pstRightPlan->SubplanL, aJoinPreds);
    n += GetPlanJoinPreds(PredMgr, pstLeftPlan, pstRightPlan->SubplanR, aJoinPreds + n);
  } else {
    n = GetPlanTabPreds(PredMgr, pstLeftPlan->Table, pstRightPlan, aJoinPreds);
  }
  // With selectivities 0.5, 0.1, 0.1 for A, B, C the order becomes B, C, A.
  if (n > 1) {
    // Exchange sort: adjacent entries swap only when the later is strictly
    // more selective, so that equal ones keep their order.
    for (int64_t end = n - 1; end > 0; end--)
      for (int64_t i = 0; i < end; i++)
        if (GetPredicateSelectivity(PredMgr->envptr, PredMgr, aJoinPreds[i + 1]) <
            GetPredicateSelectivity(PredMgr->envptr, PredMgr, aJoinPreds[i])) {
          const PREDID t = aJoinPreds[i];
          aJoinPreds[i] = aJoinPreds[i + 1];
          aJoinPreds[i + 1] = t;
        }
  }
  return n;
}

// Keeps the restrictions whose tables all lie within this join, since others cannot be tested yet:
// a join of 1 and 2 keeps one on 1 and 2 and drops one on 1 and 3. It compacts in place, which
// works because kept never runs ahead of i. A restriction on no table is kept.
int64_t GetJoinRestrs(PREDMGR* PredMgr, int64_t nPreds, PREDID* aPreds, JoinPlan* pstJoinPlan) {
  int64_t kept = 0;
  for (int64_t i = 0; i < nPreds; i++) {
    const semPredicate* p = pmGetPredicate(PredMgr, aPreds[i]);
    bool inside = true;
    for (int64_t k = 0; k < p->nPredTins && inside; k++) inside = TablesetIsIn(&pstJoinPlan->Tables, p->pTinList[k]);
    if (inside) aPreds[kept++] = aPreds[i];
  }
  return kept;
}

// Builds the plan from the leaves up: both inputs first, then the join, then the restrictions that
// have all their tables from this join on. Joins are recorded in aPredIds, so the block must have
// been set up by OptimizeQueryOrMetaTable.
QEP_t* BuildPlan(envblock* env, JoinPlan* pstJoinPlan, OptimizerInfo_t* pstInfo, MOB Mob, MOB AccessMob,
                 MOB JndxMob) {
  PREDMGR* pm = pstInfo->Predmgr;
  if (!pstJoinPlan->SubplanL) {
    TableInfo_t* t = &pstInfo->astTables[pstJoinPlan->Table];
    if (!t->pstAccess) GetTabAccMethod(env, AccessMob, pstInfo, pstJoinPlan->Table);
    // Repeated on each use, also for a shared access plan, because the access of a nested table
    // comes without a cost for its link node.
    if (t->pstAccess) CostPlan(env, pm, pstInfo->astSQT, t->pstAccess);
    return t->pstAccess;
  }
  QEP_t* left = BuildPlan(env, pstJoinPlan->SubplanL, pstInfo, Mob, AccessMob, JndxMob);
  QEP_t* right = BuildPlan(env, pstJoinPlan->SubplanR, pstInfo, Mob, AccessMob, JndxMob);
  // Taken after both inputs are built, because they advance nPredicates: if the joins below used 3
  // entries, this one writes from index 3. Taken earlier, the lists would overlap.
  PREDID* joins = pstInfo->aPredIds + pstInfo->nPredicates;
  int64_t nJoins = GetPlanJoinPreds(pm, pstJoinPlan->SubplanL, pstJoinPlan->SubplanR, joins);
  pstInfo->nPredicates += nJoins;
  const int64_t type = nJoins > 0 ? optJoinType(pm, joins, nJoins) : 0;
  // May exchange the two inputs, so left and right no longer have to match SubplanL and SubplanR
  // afterwards.
  BuildPlanCheckAndSwapLeftAndRight(env, pstJoinPlan, &left, &right, nJoins > 0 ? joins : nullptr, pstInfo);
  QEP_t* result = BuildMergeJoin(env, pstJoinPlan, left, right, nJoins > 0 ? joins : nullptr, nJoins, type, Mob,
                                 pstInfo, false);
  BuildPlanAssertLeftAndRight(env, pstJoinPlan, result, pstInfo);
  // The result can be one of the inputs, meaning that no join node was made. Clearing the count
  // then also keeps BuildMatJPlan from running on it.
  if (result == left || result == right)
    nJoins = 0;
  else if (!OptPlaceJoinFilter(env, Mob, &result, pstInfo))
    OptLiftExpensiveFilter(env, Mob, &result, pstInfo);
  CostPlan(env, pm, pstInfo->astSQT, result);

  // Room for the manager's whole range of post-join restrictions; GetJoinRestrs then cuts the list
  // down in place.
  PREDID* restrs = mobArray<PREDID>(env, Mob, pm->lastPostJoinRestr - pm->lastJoinPred);
  int64_t nRestrs = GetPostJoinsInQuery(pm, restrs, pstInfo->qsn, pmUNCOVERED);
  nRestrs = GetJoinRestrs(pm, nRestrs, restrs, pstJoinPlan);
  if (nRestrs > 0) {
    MakeFilterNode(env, pstInfo, Mob, AccessMob, restrs, nRestrs, &result, -1);
    SetCovered(pm, nRestrs, restrs, false);
  }
  // Costed again because the filter may have become the new root, and BuildMatJPlan is handed this
  // plan.
  CostPlan(env, pm, pstInfo->astSQT, result);
  if (JndxMob && nJoins > 0) {
    result = BuildMatJPlan(env, result, pstInfo, Mob, AccessMob, JndxMob);
    // The pool is scratch space for one join and is emptied for the next, so the plan returned
    // must not point into it.
    mobReset(env, JndxMob, 0);
  }
  return result;
}
