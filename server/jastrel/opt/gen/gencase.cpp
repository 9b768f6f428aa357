// CASE and window nodes: a searched CASE as one case node whose branches
// each carry a predicate subtree and a value, a window function as one
// window node with its partition (a group node) and order children.
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kWord = 8;
constexpr int64_t kCaseHead = 80, kCaseBranch = 56;
constexpr int64_t kWindSize = 128;
constexpr int64_t kPartnHead = 88, kPartnElem = 40;
constexpr int64_t kOrderHead = 56, kOrderElem = 32;
constexpr int64_t kRefineWindow = 102;
// Window operators that keep their argument's domain, and those with a
// scalar second operand.
constexpr int64_t kMax = 3, kMin = 4, kOneOf = 20, kCount = 2;
constexpr int64_t kLag = 1039, kLead = 1040;
constexpr int64_t kPartnCounts = 2;

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

bool grouped(const optPlanInfo_t* st) { return st->pcGroup || word(st->pcSem, semQUERY_bHasGroups); }

int64_t typeDomain(envblock* env, int64_t lType) {
  return static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(lType)));
}

char* bodyOf(char* n) { return word(n, 0) == semTAG_PSM_EXPR ? linked(n, semPSM_EXPR_rpExpr) : n; }

bool isScalar(const char* n) {
  const int64_t tag = word(n, 0);
  return tag == semTAG_PCON || tag == semTAG_SPEC || tag == semTAG_HOSTVAR || tag == semTAG_SCALAR;
}

int64_t tinOf(const optPlanInfo_t* st, int64_t csn) { return st->astColSymTab[csn].shInstanceNum; }

int64_t* checkedEnd(const optNode& n, int64_t* pw, int64_t size) {
  XASSERT(reinterpret_cast<char*>(pw) - n.m->aData <= size &&
          "lNodeSize >= ((XLONG)pcCurptr) - ((XLONG)pstNode->aData)");
  return pw;
}

// One branch value: a scalar's kind, offset and type, or a column's
// attribute and producer (the result's domain preset). A column value sets
// *pCsn when it is still -1.
int64_t* caseValue(envblock* env, optPlanInfo_t* st, char* v, int64_t dom, int64_t* pCsn, int64_t* pw) {
  char* body = bodyOf(v);
  if (isScalar(body)) {
    int64_t kind = 0, off = 0, type = 0;
    optScalarOperand(env, st, body, &kind, &off, &type);
    *pw++ = kind;
    *pw++ = off;
    *pw++ = type;
    *pw++ = 0;
    *pw++ = 0;
    return pw;
  }
  optNcol c{};
  c.lDomId = dom;
  GetNcol(env, st, v, &c);
  if (*pCsn == -1 && c.sCsn >= 0) *pCsn = c.sCsn;
  *pw++ = 0;
  *pw++ = 0;
  *pw++ = 0;
  *pw++ = c.lAtt;
  *pw++ = c.lSub;
  return pw;
}

// The reference of a partition or order element, its type and that type's
// domain preset.
optNcol element(envblock* env, optPlanInfo_t* st, char* el, int64_t* pCsn) {
  optNcol c{};
  c.lType = word(el, 0);
  c.lDomId = typeDomain(env, c.lType);
  c.sCsn = -1;
  GetNcol(env, st, linked(el, 2), &c);
  if (*pCsn == -1 && c.sCsn >= 0) *pCsn = c.sCsn;
  return c;
}

}  // namespace

int64_t EmitNcase(envblock* env, optPlanInfo_t* st, char* pcExpr, optNcol* pstCol) {
  optPlanInfo_t kept{};
  SavePlanInfo(&kept, st);
  const int64_t keptState = st->stMultiInfo.QueryState;
  if (keptState != 0) st->stMultiInfo.QueryState = 2;

  int64_t nWhen = 0;
  for (char* w = linked(pcExpr, case_expr_rpWhenExprList); w; w = linked(w, case_when_expr_list_next)) nWhen++;
  const int64_t sNum = nWhen + 1;
  const int64_t size = kCaseHead + kCaseBranch * sNum;
  const optNode n = optBeginNode(env, st, QEP_OP_CASE, size);
  int64_t* pw = n.pw;
  *pw++ = sNum;
  *pw++ = EmitStateObj(env, st, QEP_OP_CASE, {.n = sNum});
  const int64_t type = word(pcExpr, case_expr_dataType);
  const int64_t dom = typeDomain(env, type);
  *pw++ = dom;
  const int64_t att = newWord(env, st);
  *pw++ = att;
  // The branches' column values are qualified by it: it must outlive them.
  int64_t exprSel = newWord(env, st);
  *pw++ = exprSel;

  XLONG first = -1;
  stCaseExprInfo probe{env, st->astAggTab, st->astColSymTab, 0, &first};
  semCaseExprProbe(pcExpr, &probe);
  int64_t csn = -1;  // the result's column symbol once decided
  if (first == -1) {
    // Before the grouping (a WHERE or join condition of a grouped block)
    // the drive's rows are the condition's: the block's first column may
    // be a table of the other side of a join.
    const bool postGroup = st->bMapGroupCols && grouped(st);
    first = st->lCaseDriveCsn > 0 && !postGroup ? st->lCaseDriveCsn - 1 : word(st->pcSem, semQUERY_firstCSN);
  } else {
    st->astColSymTab[first].sRefs++;
    csn = first;
  }
  optNcol drv{};
  if (probe.bHasGroups || (st->bMapGroupCols && grouped(st))) {
    optGroupValue(env, st, 0, semTAG_PCOL, first, nullptr, st->astColSymTab[first].stype, &drv);
  } else {
    optGetMapColRef(env, st, first, &drv);
  }
  if (st->plExprSel) drv.lSel = *st->plExprSel;
  *pw++ = drv.lSel;
  *pw++ = drv.lAtt;
  *pw++ = drv.lSub;

  int64_t* const entrySel = st->plExprSel;
  optPredInfo_t preds{};
  preds.sTin = tinOf(st, first);
  // A column-less CASE among the branches (COALESCE(COALESCE(1, 2), a)) is
  // driven on this one's rows, not on a column left by an earlier emission,
  // whose table may be on the other side of a join (the key would read its
  // map before that side made it). The end restores the drive.
  st->lCaseDriveCsn = first + 1;
  for (char* w = linked(pcExpr, case_expr_rpWhenExprList); w; w = linked(w, case_when_expr_list_next)) {
    st->plExprSel = entrySel;
    int64_t sel = 0;
    *pw++ = TravPred(env, st, linked(w, case_when_expr_list_rpWhenExpr), &sel, 0, &preds);
    *pw++ = sel;
    st->plExprSel = &exprSel;
    pw = caseValue(env, st, linked(w, case_when_expr_rpValueExpr), dom, &csn, pw);
  }
  *pw++ = 0;
  *pw++ = 0;
  st->plExprSel = &exprSel;
  pw = caseValue(env, st, linked(pcExpr, case_expr_rpElseExpr), dom, &csn, pw);
  if (csn == -1) csn = first;

  pstCol->lType = type;
  pstCol->lDomId = dom;
  pstCol->lAtt = att;
  pstCol->lSel = drv.lSel;
  pstCol->sCsn = csn;
  pstCol->sTin = tinOf(st, csn);
  st->stMultiInfo.QueryState = keptState;
  SavePlanInfo(st, &kept);
  checkedEnd(n, pw, size);
  return n.off;
}

int64_t EmitNwindPartn(envblock* env, optPlanInfo_t* st, char* pcPartn, int64_t lPartnCidOff, int64_t* pCsn,
                       int64_t AggFlags) {
  int64_t elems = 0;
  for (char* e = pcPartn; e; e = linked(e, 1)) elems++;
  const int64_t size = kPartnHead + kPartnElem * elems;
  const optNode n = optBeginNode(env, st, QEP_OP_GRP, size);
  int64_t* pw = n.pw;
  *pw++ = elems;
  *pw++ = EmitStateObj(env, st, QEP_OP_GRP, {.n = elems});
  *pw++ = lPartnCidOff;
  *pw++ = AggFlags;
  *pw++ = 0;
  int64_t sel = 0;
  for (char* e = pcPartn; e; e = linked(e, 1)) {
    optNcol c = element(env, st, e, pCsn);
    if (grouped(st)) c.lSel = st->lQrySelOff;
    if (sel == 0) sel = c.lSel;
    *pw++ = c.lSub;
    *pw++ = c.lAtt;
    *pw++ = 0;
    *pw++ = 0;
    *pw++ = 0;
  }
  *pw++ = sel;
  *pw++ = 0;
  *pw++ = 0;
  *pw++ = 0;
  checkedEnd(n, pw, size);
  return n.off;
}

int64_t EmitNwindOrder(envblock* env, optPlanInfo_t* st, char* pcOrder, int64_t lPartnCidOff, int64_t* pCsn) {
  int64_t cols = 0;
  for (char* e = pcOrder; e; e = linked(e, 1))
    if (!isScalar(bodyOf(linked(e, 2)))) cols++;
  if (cols == 0) return 0;
  const int64_t size = kOrderHead + kOrderElem * cols;
  const optNode n = optBeginNode(env, st, QEP_OP_ORDER, size);
  int64_t* pw = n.pw;
  *pw++ = cols;
  *pw++ = EmitStateObj(env, st, QEP_OP_ORDER, {.n = cols});
  *pw++ = kRefineWindow;
  *pw++ = lPartnCidOff;
  *pw++ = 0;
  for (char* e = pcOrder; e; e = linked(e, 1)) {
    if (isScalar(bodyOf(linked(e, 2)))) continue;
    optNcol c = element(env, st, e, pCsn);
    if (grouped(st) || c.lSel == 0) c.lSel = st->lQrySelOff;
    *pw++ = c.lSub;
    *pw++ = c.lAtt;
    *pw++ = c.lSel;
    *pw++ = word(e, 3);
  }
  checkedEnd(n, pw, size);
  return n.off;
}

int64_t EmitNwindow(envblock* env, optPlanInfo_t* st, char* pcExpr, optNcol* pstCol) {
  const optNode n = optBeginNode(env, st, QEP_OP_WIND, kWindSize);
  int64_t* pw = n.pw;
  *pw++ = EmitStateObj(env, st, QEP_OP_WIND, {});
  const int64_t op = word(pcExpr, window_operation);
  const bool aggregate = op >= 1 && op <= 24;
  *pw++ = aggregate ? MapAggOperator(op) : op;
  *pw++ = word(pcExpr, window_fun_num);
  const int64_t partn = newWord(env, st);
  *pw++ = partn;

  int64_t csn = -1;
  char* list = linked(pcExpr, window_partition_rpList);
  const int64_t flags = op == kCount || op == kOneOf || op == optAGG_COUNTALL ? kPartnCounts : 0;
  *pw++ = list ? EmitNwindPartn(env, st, list, partn, &csn, flags) : 0;
  list = linked(pcExpr, window_order_rpList);
  *pw++ = list ? EmitNwindOrder(env, st, list, partn, &csn) : 0;

  optNcol src{};
  bool hasSource = false;
  if (char* arg = linked(pcExpr, window_fun_rpExpr)) {
    src.lDomId = typeDomain(env, word(pcExpr, window_fun_type));
    src.sCsn = -1;
    GetNcol(env, st, arg, &src);
    if (src.sCsn >= 0) csn = src.sCsn;
    hasSource = true;
  }

  const int64_t resultType = word(pcExpr, window_resultType);
  int64_t contFlag = 0, contType = 0, contOff = 0, dom = 0;
  if (op == kLag || op == kLead) {
    char* cont = linked(pcExpr, window_fun_rpCont);
    XCHECK(env, cont != nullptr && "the scalar second operand");
    if (cont) optScalarOperand(env, st, bodyOf(cont), &contFlag, &contOff, &contType);
    dom = src.lDomId;
  } else if (op == kMax || op == kMin || op == kOneOf) {
    dom = src.lDomId;
  } else {
    dom = word(pcExpr, window_domainId);
    if (dom == 0) dom = typeDomain(env, resultType);
  }
  *pw++ = contFlag;
  *pw++ = contType;
  *pw++ = contOff;
  *pw++ = dom;
  const int64_t att = newWord(env, st);
  *pw++ = att;

  // Without an argument the rows come from a column of the block: the one
  // the partition or order met, else the block's first.
  if (csn == -1) {
    csn = word(st->pcSem, semQUERY_firstCSN);
    hasSource = false;
  }
  if (!hasSource) {
    src = optNcol{};
    if (st->bMapGroupCols && grouped(st)) {
      optGroupValue(env, st, 0, semTAG_PCOL, csn, nullptr, st->astColSymTab[csn].stype, &src);
      src.lSel = st->lQrySelOff;
    } else {
      optGetMapColRef(env, st, csn, &src);
    }
  }
  *pw++ = src.lSub;
  *pw++ = src.lAtt;
  *pw++ = src.lSel;

  pstCol->lType = resultType;
  pstCol->lDomId = dom;
  pstCol->lAtt = att;
  pstCol->sCsn = csn;
  pstCol->sTin = tinOf(st, csn);
  pstCol->lSel = grouped(st) ? st->lQrySelOff : st->astTables[pstCol->sTin].lCurSel;
  XCHECK(env, reinterpret_cast<char*>(pw) - n.m->aData == kWindSize &&
          "lNodeSize >= ((XLONG)pcCurptr) - ((XLONG)pstNode->aData)");
  return n.off;
}
