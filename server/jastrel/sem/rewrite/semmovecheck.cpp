// Whether a conjunct may move into a nested table's query: it names that
// table only, its sub-queries can be written again and read partitions as
// the nested view does, and the query's projections and limits keep its
// rows. Push-down, the linked tables and the UNION ALL rewrites ask.
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/heap.h"

using semoptint::colOf;
using semoptint::eachColumnOf;
using semoptint::eachMember;
using semoptint::isUnionNode;
using semoptint::linked;
using semoptint::masterOf;
using semoptint::outerOf;

namespace {

// Join marks of ON conditions of outer joins.
constexpr XLONG kLeftMatch = 2203, kLeftJoin = 2205, kFullJoin = 2208;

struct OneTabInfo {
  envblock* envptr;
  int64_t* pnSubQueries;
  int64_t tin;
  int64_t ViewId;
  bool bRet;
};

struct ProjInfo {
  envblock* envptr;
  bool bAllowNull;
  bool bRet;
};

bool blockProjectionsOK(envblock* env, XLONG* q, int64_t nSubQueries, bool bAllowNull) {
  if (nSubQueries >= 1 &&
      (q[semQUERY_rpGroupBy] || q[semQUERY_bHasGroups] || q[semQUERY_rpFirstMetaTable]))
    return false;
  ProjInfo s{env, bAllowNull, true};
  for (XLONG* p = linked(q, semQUERY_rpProj); p && s.bRet; p = linked(p, semPROJNODE_next)) {
    if (p[semPROJNODE_tag] == semTAG_PROJVAR) return false;
    XLONG* e = linked(p, semPROJNODE_rpArg);
    if (!e) continue;
    if (nSubQueries >= 1 && e[0] != semTAG_CSL) return false;
    semWalkTree(env, reinterpret_cast<char*>(e), semEXPR, QueryProjIsOK, &s, semPreOrder, semRelativePtr, nullptr);
  }
  return s.bRet;
}

bool limits(XLONG* pcUnion, XLONG* pcQuery) {
  return !eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    if (isUnionNode(m)) return !limits(m, pcQuery);
    return !(m[semQUERY_rpFetchFirst] || m[semQUERY_rpWithSample]);
  });
}

struct PartnKeyInfo {
  envblock* envptr;
  int64_t ViewId;
  int64_t tin;
  bool bRet;
};

// A sub-query of a candidate: its correlated columns all name columns of
// the nested table itself (those get marked for the text), the partitioned
// views it reads are partitioned and joined as the nested view is, and its
// text can be written again.
void subqueryCheck(OneTabInfo* s, XLONG* sub) {
  if (!sub) {
    s->bRet = false;
    return;
  }
  XLONG* first = linked(sub, semQUERY_rpFrom);
  if (!first) {
    s->bRet = false;
    return;
  }
  // Kept as the check leaves them also when the candidate stays: only the
  // text written again reads the mark, and no pass writes again the text
  // of a sub-query that stays behind.
  eachColumnOf(masterOf(sub), first[semTABLE_tin], [&](semCSTNode_t* c) {
    XLONG* outer = outerOf(c);
    if (!outer || outer[0] != semTAG_CSL || colOf(outer)->shInstanceNum != s->tin) {
      s->bRet = false;
      return false;
    }
    colOf(outer)->pcEquiv = nullptr;
    colOf(outer)->lFlag |= 0x400;
    return true;
  });
  if (s->bRet && s->ViewId > 0) {
    PartnKeyInfo k{s->envptr, s->ViewId, s->tin, true};
    semWalkTree(s->envptr, reinterpret_cast<char*>(sub), semQUERY, ChkSubqPartnKeys, &k, semPreOrder,
                semRelativePtr, nullptr);
    s->bRet = k.bRet;
  }
  if (!s->bRet) return;
  semFedInfo fed{WDB_SERVER_JASTREL, -1, s->ViewId, -1};
  if (char* text = semAn().semBuildSubQStr(s->envptr, sub, &fed)) {
    hpFree(s->envptr, x_CallHeap, text);
    ++*s->pnSubQueries;
  } else {
    s->bRet = false;
  }
}

}  // namespace

bool semChkUnionAll(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery) {
  if (pcUnion[semUNION_op] != 333) return false;
  return eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    if (isUnionNode(m)) return m[semUNION_op] == 333 && semChkUnionAll(envptr, m, pcQuery);
    return !(m[semQUERY_rpOrderBy] || m[semQUERY_rpGroupBy] || m[semQUERY_bHasGroups] || m[semQUERY_bDistinct]);
  });
}

semWalkDir_t ChkSubqPartnKeys(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                              XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<PartnKeyInfo*>(pInfo);
  if (eType == semSUBQUERY) return semStopDescent;
  if (eType == semQUERY || eType == semSUBQUERYEXPR || eType == semQUERY_ARG) {
    auto* block = reinterpret_cast<XLONG*>(pcNode);
    for (XLONG* m = linked(block, semQUERY_rpFirstMetaTable); m; m = linked(m, semMETATABLE_next)) {
      if (m[0] != semTAG_NESTEDTABLE) continue;
      XLONG* q = linked(m, semNESTEDTABLE_rpQuery);
      XLONG* u = q ? linked(q, semQUERY_rpUnionExpr) : nullptr;
      if (!u || !semChkUnionAll(s->envptr, u, q) || q[semQUERY_subjectTableId] <= 0) continue;
      if (!semAn().CheckPartnDimension(s->envptr, s->ViewId, q[semQUERY_subjectTableId]) ||
          !CheckPartnJoin(s->envptr, s->ViewId, s->tin, m, block))
        s->bRet = false;
      break;
    }
  }
  return s->bRet ? semContinue : semStopDescent;
}

bool semBlockLimitsRows(const XLONG* pcQuery) {
  auto* q = const_cast<XLONG*>(pcQuery);
  if (q[semQUERY_rpFetchFirst] || q[semQUERY_rpWithSample]) return true;
  XLONG* u = linked(q, semQUERY_rpUnionExpr);
  return u && limits(u, q);
}

semWalkDir_t QueryProjIsOK(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                           XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<ProjInfo*>(pInfo);
  const auto* n = reinterpret_cast<const XLONG*>(pcNode);
  if (eType == semHOSTVAR || eType == semPREDEXISTS || eType == semSCALARSUBQ || eType == window_expr)
    s->bRet = false;
  if (eType == semPCON && n[semPCON_isnull]) {
    const auto type = static_cast<WdbDataType>(n[semPCON_type]);
    if (!s->bAllowNull || type == binaryT || type == varbinaryT) s->bRet = false;
  }
  return s->bRet ? semContinue : semStopDescent;
}

bool semQueryProjectionsAreOK(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, int64_t nSubQueries, bool bAllowNull) {
  if (!pcUnion) return blockProjectionsOK(envptr, pcQuery, nSubQueries, bAllowNull);
  return eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    return isUnionNode(m) ? semQueryProjectionsAreOK(envptr, m, pcQuery, nSubQueries, bAllowNull)
                          : blockProjectionsOK(envptr, m, nSubQueries, bAllowNull);
  });
}

semWalkDir_t IsOneTabPred(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                          XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<OneTabInfo*>(pInfo);
  const auto* n = reinterpret_cast<const XLONG*>(pcNode);
  switch (eType) {
    case semCSL:
    case semCSTNODE:
      if (reinterpret_cast<const semCSTNode_t*>(n)->shInstanceNum != s->tin) s->bRet = false;
      break;
    case semHOSTVAR:
      s->bRet = false;
      return semStopDescent;
    case semPREDEXISTS:
    case semSCALARSUBQ:
      subqueryCheck(s, linked(n, 1));
      return semStopDescent;
    case semPREDEXPR:
    case semPREDINLIST: {
      // An outer join's ON condition decides which rows are matched, not
      // which rows the preserved side has: it never leaves the join.
      const XLONG kind = n[semPREDEXPR_JoinOnPred];
      if (kind == kLeftMatch || kind == kLeftJoin || kind == kFullJoin) s->bRet = false;
      break;
    }
    default:
      break;
  }
  return s->bRet ? semContinue : semStopDescent;
}

bool semIsOneTabPred(envblock* envptr, int64_t tin, XLONG* pcPred, int64_t* pnSubQueries, int64_t ViewId) {
  OneTabInfo s{envptr, pnSubQueries, tin, ViewId, true};
  semWalkTree(envptr, reinterpret_cast<char*>(pcPred), semBOOLEANOP, IsOneTabPred, &s, semPreOrder, semRelativePtr,
              nullptr);
  return s.bRet;
}
