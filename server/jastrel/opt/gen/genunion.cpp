// The union node: every branch's plan with where it leaves each result
// column, the union's own result columns, and the distinct, sample, order
// and fetch-first nodes over them.
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;
using opt::words;

namespace {

constexpr int64_t kWord = 8;
constexpr int64_t kUnionDistinct = 5;
constexpr int64_t kBranchLink = 1;  // a block's projection list, or a union's

bool isUnion(const char* node) {
  const int64_t tag = word(node, semUNION_op);
  return tag == semTAG_UNION || tag == semTAG_UNION_ALL;
}

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

struct Clauses {
  char* pcSample = nullptr;
  char* pcOrderBy = nullptr;
  char* pcFetchFirst = nullptr;
};

// The statement's WITH SAMPLE, ORDER BY and FETCH FIRST apply to the whole
// union: they go to the outermost one (the master's own union expression)
// and leave the master's block, which a nested union only reaches as a
// branch.
Clauses takeClauses(char* pcUnion, char* pcMaster) {
  Clauses c;
  if (!pcMaster || linked(pcMaster, semQUERY_rpUnionExpr) != pcUnion) return c;
  c.pcSample = linked(pcMaster, semQUERY_rpWithSample);
  c.pcOrderBy = linked(pcMaster, semQUERY_rpOrderBy);
  c.pcFetchFirst = linked(pcMaster, semQUERY_rpFetchFirst);
  words(pcMaster)[semQUERY_rpWithSample] = 0;
  words(pcMaster)[semQUERY_rpOrderBy] = 0;
  words(pcMaster)[semQUERY_rpFetchFirst] = 0;
  return c;
}

// Whether some branch's column j holds values of a type other than type.
template <class Branch>
bool convertsInto(const Branch& branch, int64_t s, int64_t j, int64_t type) {
  for (int64_t i = 0; i < s; i++) {
    const char* item = linked(branch(i), kBranchLink);
    for (int64_t k = 0; k < j && item; k++) item = linked(item, semPROJNODE_next);
    if (!item) continue;
    const int64_t own = word(item, semPROJNODE_origtype) ? word(item, semPROJNODE_origtype) : word(item, semPROJNODE_type);
    if (own != type) return true;
  }
  return false;
}

}  // namespace

int64_t EmitNunion(envblock* env, optPlanInfo_t* st, QEP_t* pstTree, char* pcUnion, char* pcMaster) {
  const int64_t lType = pstTree->eOpType;
  XCHECK(env, lType == UNION_NODE);
  const auto* pstUnionInfo = static_cast<const UnionInfo_t*>(pstTree->Data);
  char* proj = pstUnionInfo->pcProjList;
  // A union whose every branch is a union counts no columns of its own; the
  // analysis gives all branches as many columns as its projection list.
  int64_t m = pstUnionInfo->sProjItems;
  if (m == 0)
    for (const char* item = proj; item; item = linked(item, semPROJNODE_next)) m++;
  const int64_t s = pstUnionInfo->sSubs;
  const Clauses taken = takeClauses(pcUnion, pcMaster);

  const int64_t size = s * (32 * m + 8) + 32 * m + 72;
  optSegMem_t* mem = psmMakeSegElem(env, st->mobMemSrc, size);
  mem->lType = QEP_OP_UNION;
  mem->lDataLength = size;
  const int64_t off = psmInsertSegMember(env, &st->Code, mem);
  auto* w = reinterpret_cast<int64_t*>(mem->aData);
  *w++ = QEP_OP_UNION;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = s;
  *w++ = m;
  *w++ = EmitStateObj(env, st, QEP_OP_UNION, {.m = m, .s = s});

  const auto* slots = reinterpret_cast<const XLONG*>(linked(pcUnion, semUNION_rpQueryTable));
  const auto branch = [&](int64_t i) {
    char* pcSub = linked(&slots[i], 0);
    return pcSub ? pcSub : pcMaster;
  };
  for (int64_t i = 0; i < s; i++) {
    char* pcSub = branch(i);
    XCHECK(env, pcSub == pstUnionInfo->apcSubOrds[i]);
    QEP_t* child = pstTree->apstChildNodes[i];
    const int64_t state = st->lCompileState;
    *w++ = isUnion(pcSub) ? EmitNunion(env, st, child, pcSub, pcMaster) : EmitNqry(env, st, child, pcSub, 0);
    st->lCompileState = state;
    char* item = linked(pcSub, kBranchLink);
    for (int64_t j = 0; j < m && item; j++, item = linked(item, semPROJNODE_next)) {
      int64_t flags = 0;
      int64_t index = 0;
      optResultItemKind(item, j, &flags, &index);
      optNcol c{};
      GetNProjCol(env, st, word(item, semPROJNODE_tag), index, &c, 0);
      *w++ = flags;
      *w++ = c.lDomId;
      *w++ = c.lAtt;
      *w++ = c.lSel;
    }
  }
  const int64_t sel = newWord(env, st);

  st->bDistinct = pstUnionInfo->sFlags == kUnionDistinct ? 1 : 0;
  st->pcSample = taken.pcSample;
  st->pcOrderBy = taken.pcOrderBy;
  st->pcFetchFirst = taken.pcFetchFirst;
  st->pcGroup = nullptr;
  st->pcHaving = nullptr;
  // The last branch's grouping order and distinct word are not the union's.
  st->lGrpOrderOff = 0;
  st->lDstGrpCidOff = 0;

  const int64_t bytes = (m > 0 ? m : 1) * static_cast<int64_t>(sizeof(optNcol));
  auto* cols = static_cast<optNcol*>(hpAlloc(env, x_CallHeap, bytes));
  memset(static_cast<void*>(cols), 0, static_cast<size_t>(bytes));
  if (st->pastExprCols) hpFree(env, x_CallHeap, st->pastExprCols);
  st->pastExprCols = cols;
  int64_t j = 0;
  for (const char* item = proj; item && j < m; item = linked(item, semPROJNODE_next), j++) {
    optNcol& c = cols[j];
    c.lType = word(item, semPROJNODE_type);
    c.lDomId = word(item, semPROJNODE_domain);
    // A branch value of another type reaches the result only through the
    // union's conversion, which it asks for by a domain other than the
    // value's own. A given domain (an INSERT's target column) may be the
    // value's very domain, numbers of every type sharing one: then the
    // result takes the temporary domain of its type.
    if (c.lDomId != 0 && convertsInto(branch, s, j, c.lType)) c.lDomId = 0;
    if (c.lDomId == 0) c.lDomId = static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(c.lType)));
    c.lAtt = newWord(env, st);
    c.lSel = sel;
    *w++ = 0;
    *w++ = c.lDomId;
    *w++ = c.lAtt;
    *w++ = c.lSel;
  }
  XCHECK(env, j == m);

  *w++ = st->bDistinct ? EmitNseldst(env, st, proj, 0) : 0;
  *w++ = st->pcSample ? EmitNsample(env, st, proj, 1) : 0;
  *w++ = st->pcOrderBy ? EmitNorderby(env, st, proj) : 0;
  *w++ = st->pcFetchFirst ? EmitNsample(env, st, proj, 2) : 0;
  XCHECK(env, reinterpret_cast<char*>(w) - mem->aData == size);
  return off;
}
