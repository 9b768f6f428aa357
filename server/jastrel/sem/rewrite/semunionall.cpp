// A block over a nested UNION ALL: the union and every member narrowed to
// the columns the block uses, the block's column symbols of that table
// renumbered to the positions left.
#include <cstddef>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using semoptint::argumentOf;
using semoptint::colOf;
using semoptint::eachMember;
using semoptint::isUnionNode;
using semoptint::linked;
using semoptint::newNode;
using semoptint::nextCol;
using semoptint::nodeOf;
using semoptint::outerOf;
using semoptint::setLink;

// kDivide is the operator word of a division node. kNewColumn is the lFlag bit by which FindNewCol
// tells a fold's column symbol from an old one. kSplitAvg sits in semPROJNODE_compiler from
// SplitAvgNode until the block's fields are rewritten; while it is there the field's expression is
// a division, and its SUM is the left operand.
constexpr XLONG kDivide = 54, kNewColumn = 0x100, kSplitAvg = 6;
constexpr WdbDataType kScale50 = 0x10000032;

// State of the walk that collects the used columns. The list stays sorted by sColId without
// duplicates, because it grows only through InsertColListRef.
struct NestedRefsInfo {
  envblock* envptr;
  MOB Mob;
  int64_t tin;
  LinkedList_t* list;
};

// Collects the columns of instance tin that the block itself names. The symbol lists must not be
// entered: they hold the symbols whether named or not, so each would count as used. Sub-queries
// are not entered either; BuildColListForTin finds their correlated references through the outer
// links instead.
semWalkDir_t FindNestedUnionRefs(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                                 XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<NestedRefsInfo*>(pInfo);
  switch (eType) {
    case semCSL:
    case semCSTNODE: {
      auto* c = reinterpret_cast<semCSTNode_t*>(pcNode);
      if (c->shInstanceNum == s->tin) {
        InsertColListRef(s->envptr, &s->list, s->Mob, c);
        // Counted at every reference, although the list takes the column once: a column named
        // three times has one entry and iNumRef 3, plus whatever the count started from.
        ++c->iNumRef;
      }
      return semContinue;
    }
    case semCOLUMN_SYMBOL_LIST:
    case semQUERY_SYMBOL_LIST:
    case semSUBQUERYEXPR:
    case semUNION:
    case semNESTEDTABLE:
      return semStopDescent;
    default:
      return semContinue;
  }
}

// The columns of instance tin the block uses, itself or through correlated
// sub-queries; never empty, so that every member keeps one field.
LinkedList_t* BuildColListForTin(envblock* envptr, XLONG* pcQuery, MOB Mob, semCSTNode_t* pCSL, int64_t tin) {
  // The counts of this instance are rebuilt from scratch, since a fold may just have replaced
  // references. A symbol with flag 0x80 starts at 1, so it still counts as referenced when the
  // walk does not meet it.
  for (semCSTNode_t* c = pCSL; c; c = nextCol(c))
    if (c->shInstanceNum == tin) c->iNumRef = (c->lFlag & 0x80) ? 1 : 0;
  NestedRefsInfo s{envptr, Mob, tin, nullptr};
  semWalkTree(envptr, reinterpret_cast<char*>(pcQuery), semQUERY, FindNestedUnionRefs, &s, semPreOrder,
              semRelativePtr, nullptr);
  // A correlated column is a symbol of the inner query linked to the symbol it stands for, perhaps
  // over several levels and through a METAREF. The chain is followed to its end, and only that
  // last symbol is tested: for a column used two levels down, the middle symbol is passed over and
  // the one of this block is listed.
  for (semCSTNode_t* c = pCSL; c; c = nextCol(c)) {
    if (!outerOf(c)) continue;
    semCSTNode_t* at = c;
    while (XLONG* outer = outerOf(at)) {
      if (outer[0] == semTAG_METAREF) outer = linked(outer, semMETAREF_rpCol);
      if (!outer) break;
      at = colOf(outer);
    }
    if (at != c && at->shInstanceNum == tin) {
      InsertColListRef(envptr, &s.list, Mob, at);
      ++at->iNumRef;
    }
  }
  auto* block = colOf(linked(pcQuery, semQUERY_rpCSLBlock));
  // The list is sorted, so its head is the lowest column kept. When the block's symbol link points
  // into this instance it is moved there, so that it does not stay on a column that is about to be
  // dropped.
  if (s.list) {
    if (block && block->shInstanceNum == tin) setLink(pcQuery, semQUERY_rpCSLBlock, s.list->pcPtr);
    return s.list;
  }
  // No column is named, as in SELECT COUNT(*), yet the members need a field. A symbol with flag
  // 0x80 is passed over when another symbol of the instance follows it directly; it is kept only
  // when none does. Without such a symbol the first one of the instance is taken.
  semCSTNode_t* keep = nullptr;
  semCSTNode_t* first = nullptr;
  for (semCSTNode_t* c = pCSL; c; c = nextCol(c)) {
    if (c->shInstanceNum != tin) continue;
    if (!first) first = c;
    if (!(c->lFlag & 0x80)) continue;
    semCSTNode_t* after = nextCol(c);
    if (after && after->shInstanceNum == tin)
      keep = block && block->shInstanceNum == tin ? block : after;
    else
      keep = c;
    break;
  }
  if (!keep) keep = first;
  if (keep) {
    InsertColListRef(envptr, &s.list, Mob, keep);
    ++keep->iNumRef;
  }
  return s.list;
}

// Keeps the listed positions of one projection list; a positional group
// entry behind a dropped field moves up with its field. The fields kept.
XLONG SqueezeProjList(XLONG* pcHolder, XLONG word, XLONG* pcGroupList, const LinkedList_t* pstList) {
  // List and projection are walked together, which works only because the list is ascending and
  // sColId still holds the old positions. With fields 1 to 5 and columns 2 and 4 listed, field 1
  // is dropped and the holder linked to field 2, field 3 is dropped and 2 linked to 4, field 5 is
  // cut off, and 2 is returned.
  XLONG* p = linked(pcHolder, word);
  XLONG pos = 1, k = 0;
  XLONG* last = nullptr;
  for (const LinkedList_t* e = pstList; e && p; e = e->next) {
    ++k;
    const XLONG want = static_cast<const semCSTNode_t*>(e->pcPtr)->sColId;
    // After the earlier drops the field being dropped stands at position k, so the entries greater
    // than k lie behind it and move up by one. In the case of columns 2 and 4 out of five, a group
    // entry on field 4 goes to 3 when field 1 is dropped and to 2 when field 3 is.
    while (p && pos < want) {
      for (XLONG* g = pcGroupList; g; g = linked(g, semGROUPBY_next))
        if (g[semGROUPBY_colSpecd] != semTAG_PCOL && g[semGROUPBY_projPos] > k) --g[semGROUPBY_projPos];
      p = linked(p, semPROJNODE_next);
      ++pos;
    }
    if (!p) break;
    if (last)
      setLink(last, semPROJNODE_next, p);
    else if (pos > 1)
      setLink(pcHolder, word, p);
    last = p;
    p = linked(p, semPROJNODE_next);
    ++pos;
  }
  if (last) last[semPROJNODE_next] = 0;
  return k;
}

// Narrows the union and its members to the listed columns; true when a
// member's projection became shorter.
bool semOptUnionAll(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, LinkedList_t* pstList, MOB Mob) {
  // The union's own projection is cut by the same list as its members', so that position n means
  // the same column at each level. It has no group entries to correct. A nested union is cut by
  // the recursive call with the unchanged list, which is why the column numbers may be reassigned
  // only after the outermost call.
  SqueezeProjList(pcUnion, semUNION_rpProj, nullptr, pstList);
  bool narrowed = false;
  eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    if (isUnionNode(m)) {
      if (m[semUNION_op] != semTAG_UNION_ALL) assert_warn("GET_TAG(pcSubOrd) != UNION");
      if (semOptUnionAll(envptr, m, pcQuery, pstList, Mob)) narrowed = true;
      return true;
    }
    const XLONG kept = SqueezeProjList(m, semQUERY_rpProj, linked(m, semQUERY_rpGroupBy), pstList);
    // Counts differ only when a field really went, so a list that names every column leaves the
    // member and the result as they were.
    if (kept < m[semQUERY_nProjFields]) {
      m[semQUERY_nProjFields] = kept;
      narrowed = true;
    }
    return true;
  });
  return narrowed;
}

// ---- Group folding -------------------------------------------------------------

void trace(envblock* env, const char* text) {
  // Writes only with trace bit 0x1 on and PCI_Enabled off.
  if (XTraced(0x1) && !PCI_Enabled) XTracePrintf(env, "%s", text);
}

XLONG* masterOf(XLONG* q) {
  XLONG* m = linked(q, semQUERY_rpMaster);
  return m ? m : q;
}

bool isAggField(const XLONG* f) { return f[semPROJNODE_tag] == semTAG_PROJAGG || f[semPROJNODE_tag] == semTAG_PROJEXPR_AGG; }

// The aggregate a field computes: its argument, behind one wrapper for an
// expression field; for a split AVG the division, not an aggregate.
XLONG* aggOf(XLONG* f) {
  XLONG* a = linked(f, semPROJNODE_rpArg);
  if (a && f[semPROJNODE_tag] == semTAG_PROJEXPR_AGG && a[0] == semTAG_PSM_EXPR) a = linked(a, semPSM_EXPR_rpExpr);
  return a;
}

bool isCount(XLONG op) { return op == semCOUNTFUN || op == semCOUNTALLFUN || op == semCNTDSTNCTFUN; }
// The operators whose member results can be combined into the block's result. AVG is among them
// because SplitAvgNode turns it into SUM and COUNT first; COUNT DISTINCT passes here but needs the
// partition key test of the callers as well.
bool combinable(XLONG op) {
  return op == semCOUNTALLFUN || op == semCOUNTFUN || op == semCNTDSTNCTFUN || op == semMINFUN || op == semMAXFUN ||
         op == semONEOFFUN || op == semSUMFUN || op == semAVGFUN;
}

// What the block's clauses may name for the fold: its own instance's plain
// columns (no outer or meta reference), no sub-query.
struct OwnRefsInfo {
  int64_t tin;
  bool bRet;
};

// Host variables and window expressions are refused along with sub-queries and METAREF. The answer
// can only go from true to false, and once it is false the walk descends no further.
semWalkDir_t OwnRefsOnly(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* s = static_cast<OwnRefsInfo*>(pInfo);
  switch (eType) {
    case semCSL:
    case semCSTNODE: {
      auto* c = reinterpret_cast<semCSTNode_t*>(pcNode);
      if (c->shInstanceNum != s->tin || c->rpOuterCol) s->bRet = false;
      return semStopDescent;
    }
    case semMETAREF:
    case semPREDEXISTS:
    case semSCALARSUBQ:
    case semSUBQUERYEXPR:
    case semHOSTVAR:
    case window_expr:
      s->bRet = false;
      return semStopDescent;
    default:
      return s->bRet ? semContinue : semStopDescent;
  }
}

// A missing node, such as an absent HAVING, names nothing and passes.
bool ownRefsOnly(envblock* env, XLONG* node, semNodeType_t kind, int64_t tin) {
  OwnRefsInfo s{tin, true};
  if (node)
    semWalkTree(env, reinterpret_cast<char*>(node), kind, OwnRefsOnly, &s, semPreOrder, semRelativePtr, nullptr);
  return s.bRet;
}

struct HavingOKInfo {
  envblock* envptr;
  bool bGroupByPartnKey;
  XLONG* pcNestQuery;
  bool bRet;
};

// Handed to QueryProjIsOK as a void pointer, so the compiler does not check it: the fields and
// their order have to stay what that callback reads.
struct ProjTestInfo {
  envblock* envptr;
  bool bAllowNull;
  bool bRet;
};

// The projection expression test with NULL constants refused.
bool exprPassesProjTest(envblock* env, XLONG* e) {
  ProjTestInfo s{env, false, true};
  semWalkTree(env, reinterpret_cast<char*>(e), semEXPR, QueryProjIsOK, &s, semPreOrder, semRelativePtr, nullptr);
  return s.bRet;
}

// Tests each aggregate of the HAVING for the fold. A scalar sub-query is merely not entered here;
// ownRefsOnly is what refuses it. The argument test applies in either kind of grouping, the
// operator tests only when groups may span members.
semWalkDir_t QueryHavingIsOK(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                             void* pInfo) {
  auto* s = static_cast<HavingOKInfo*>(pInfo);
  if (!s->bRet) return semStopDescent;
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if (eType == semPREDEXISTS) {
    s->bRet = false;
    return semStopDescent;
  }
  if (eType == semSCALARSUBQ) return semStopDescent;
  if ((eType == semASL || eType == semAGGRLIST) && n[0] == semTAG_PAGG) {
    if (XLONG* arg = linked(n, semEXPRAGGR_rpExpr); arg && n[semAGGRLIST_parameterType] != 0 &&
                                                     !exprPassesProjTest(s->envptr, arg)) {
      trace(s->envptr, "MPP Having Aggregate Expression Return\n");
      s->bRet = false;
      return semStopDescent;
    }
    // Grouped by the partition key, a group is taken to lie wholly in one member, whose result is
    // then final. Nothing has to be combined, so any operator will do.
    if (s->bGroupByPartnKey) return semContinue;
    const XLONG op = n[semAGGRLIST_op];
    if (!combinable(op)) {
      trace(s->envptr, "MPP Having Aggregate Return\n");
      // Member counts of distinct values may be added only if no value occurs in two members,
      // which the partition key column gives. For another column, a value 7 present in two members
      // would be counted twice.
      s->bRet = false;
    } else if (op == semCNTDSTNCTFUN && n[semAGGRLIST_parameterType] != semTAG_PCOL) {
      trace(s->envptr, "MPP Having Count Distinct Not Column Return\n");
      s->bRet = false;
    } else if (op == semCNTDSTNCTFUN &&
               !ChkDistinctPartn(s->envptr, colOf(linked(n, semCOLAGGR_rpCSL)), s->pcNestQuery)) {
      trace(s->envptr, "MPP Having Count Distinct Not Partition Key Return\n");
      s->bRet = false;
    }
    return semStopDescent;
  }
  return semContinue;
}

bool semQueryHavingIsOK(envblock* envptr, XLONG* pcQuery, bool bGroupByPartnKey, XLONG* pcNestQuery) {
  XLONG* having = linked(pcQuery, semQUERY_rpHaving);
  if (!having) return true;
  HavingOKInfo s{envptr, bGroupByPartnKey, pcNestQuery, true};
  semWalkTree(envptr, reinterpret_cast<char*>(having), semBOOLEANOP, QueryHavingIsOK, &s, semPreOrder,
              semRelativePtr, nullptr);
  return s.bRet;
}

// The heading is copied into Mob, beside the field, so callers may pass a buffer on their stack. A
// null heading leaves the field without one.
XLONG* newField(envblock* env, MOB Mob, XLONG tag, XLONG type, XLONG domain, const char* heading) {
  XLONG* f = newNode(env, Mob, semPROJCOL_Size);
  f[semPROJNODE_tag] = tag;
  f[semPROJNODE_type] = type;
  f[semPROJNODE_origtype] = type;
  f[semPROJNODE_domain] = domain;
  if (heading) {
    const size_t n = std::strlen(heading) + 1;
    auto* h = static_cast<char*>(mobAlloc(env, Mob, static_cast<int64_t>(n)));
    std::memcpy(h, heading, n);
    setLink(f, semPROJNODE_rpszHeading, h);
  }
  return f;
}

const char* headingOf(XLONG* f) {
  return static_cast<const char*>(semLinkTarget(f, semPROJNODE_rpszHeading, semRelativePtr, nullptr));
}

// The AVG of the field becomes SUM / COUNT over the block's own aggregates;
// the new COUNT field, not linked yet.
XLONG* SplitAvgNode(envblock* envptr, MOB Mob, XLONG* pcQuery, XLONG* pcProj, XLONG* pcAgg) {
  // Averages cannot be combined, sums and counts can. Members with sums 10 and 20 over 2 and 3
  // rows give 30 / 5 = 6, while the mean of their averages 5 and 6.67 would be about 5.83. The
  // flag 0x2 is what the members get for their counting aggregates too.
  pcQuery[semQUERY_AggFlags] |= 0x2;
  const auto avgType = static_cast<WdbDataType>(pcAgg[semAGGRLIST_resultType]);
  semResult_t arg = argumentOf(linked(pcAgg, semEXPRAGGR_rpExpr));
  // Marks the old AVG symbol with the tag FoldGroupsToUnion takes for an aggregate without an
  // argument. Its operator stays semAVGFUN: AdjustExprRefs still has to recognise the node in the
  // HAVING to put the division in its place.
  pcAgg[semAGGRLIST_parameterType] = semGetTag(semSPECAGGR);
  // The sum rule of analysis: UNSIGNED sums into DECIMAL(29,0), which 64
  // bits of every member's sum need.
  XLONG* sum = semAn().semInsertAggSym(envptr, semSUMFUN, semAn().semSumType(arg.stype), &arg, pcQuery, Mob);
  semResult_t arg2 = arg;
  XLONG* count = semAn().semInsertAggSym(envptr, semCOUNTFUN, unsignedT, &arg2, pcQuery, Mob);
  XLONG* div = newNode(envptr, Mob, 3 + semGetNumOfExtraOpFields(kDivide));
  div[0] = kDivide;
  setLink(div, semBINARY_FUNC_rpLeft, sum);
  setLink(div, semBINARY_FUNC_rpRight, count);
  // As the AVG split of one block divides: a decimal of scale 50 for a
  // decimal or floating average, so that the field's conversion rounds as
  // the executor's own AVG does.
  div[semBINARY_FUNC_origType1] =
      ((avgType >> 28) == 0x1 || (avgType > integerT && avgType <= 0x402FFFF)) ? kScale50 : avgType;
  XLONG* psm = newNode(envptr, Mob, semPSM_EXPR_Size);
  psm[semPSM_EXPR_tag] = semTAG_PSM_EXPR;
  psm[semPSM_EXPR_dataType] = pcProj[semPROJNODE_type];
  setLink(psm, semPSM_EXPR_rpExpr, div);
  // The field keeps its position and becomes the whole expression, converted to its old type by
  // the wrapper. On the member side that position carries the SUM alone, so the COUNT needs a
  // field of its own, which the caller must append and count.
  pcProj[semPROJNODE_tag] = semTAG_PROJEXPR_AGG;
  setLink(pcProj, semPROJNODE_rpArg, psm);
  pcProj[semPROJNODE_compiler] = kSplitAvg;
  const char* h = headingOf(pcProj);
  char text[300];
  std::snprintf(text, sizeof text, "%s_COUNT", h ? h : "");
  XLONG* c = newField(envptr, Mob, semTAG_PROJAGG, unsignedT, 0, text);
  setLink(c, semPROJNODE_rpArg, count);
  return c;
}

struct HavingProjInfo {
  envblock* envptr;
  MOB Mob;
  XLONG* pcQuery;
  bool bGroupByPartnKey;
  XLONG* pcPrev;   // the last appended field
  XLONG count;     // the fields so far
};

// Only links the field; the caller counts it. Forgetting either half would shift the positions of
// the fields behind.
void appendField(HavingProjInfo* s, XLONG* f) {
  setLink(s->pcPrev, semPROJNODE_next, f);
  s->pcPrev = f;
}

// Gives each aggregate of the HAVING a member field behind those already there. The number in the
// heading is the position: after 3 fields the next is AGG_4, and if it is an AVG that gets split,
// its COUNT takes position 5. AdjustExprRefs later consumes the fields in this same order.
semWalkDir_t AddAggrProj(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* s = static_cast<HavingProjInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if (eType == semSCALARSUBQ) return semStopDescent;
  if ((eType != semASL && eType != semAGGRLIST) || n[0] != semTAG_PAGG) return semContinue;
  char text[40];
  std::snprintf(text, sizeof text, "AGG_%ld", static_cast<long>(++s->count));
  XLONG* f = newField(s->envptr, s->Mob, semTAG_PROJAGG, n[semAGGRLIST_resultType], 0, text);
  setLink(f, semPROJNODE_rpArg, n);
  appendField(s, f);
  if (!s->bGroupByPartnKey && n[semAGGRLIST_op] == semAVGFUN) {
    ++s->count;
    appendField(s, SplitAvgNode(s->envptr, s->Mob, s->pcQuery, f, n));
  }
  return semStopDescent;
}

// The member's own rows grouped and aggregated as the outer fields ask.
void FoldGroupsToUnion(envblock* envptr, MOB Mob, XLONG bDistinct, XLONG* pcProjList, XLONG* pcGroupList,
                       XLONG* pcSample, XLONG* pcOrderList, XLONG* pcUnion, XLONG* pcQuery,
                       const std::vector<XLONG>& memberTypes) {
  // The union's new projection has one typed field without argument for each block field, appended
  // ones included. memberTypes must hold an entry for every one of them, in list order.
  XLONG* first = nullptr;
  XLONG* last = nullptr;
  size_t i = 0;
  for (XLONG* f = pcProjList; f; f = linked(f, semPROJNODE_next), ++i) {
    XLONG* u = newField(envptr, Mob, semTAG_PROJEXPR, memberTypes[i], f[semPROJNODE_domain], nullptr);
    if (last)
      setLink(last, semPROJNODE_next, u);
    else
      first = u;
    last = u;
  }
  setLink(pcUnion, semUNION_rpProj, first);
  eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    if (isUnionNode(m)) {
      if (m[semUNION_op] != semTAG_UNION_ALL) assert_warn("GET_TAG(pcSubOrd) != UNION");
      FoldGroupsToUnion(envptr, Mob, bDistinct, pcProjList, pcGroupList, pcSample, pcOrderList, m, pcQuery,
                        memberTypes);
      return true;
    }
    semFedInfo fed{WDB_SERVER_JASTREL, -1, -1, -1};
    // DISTINCT is copied, not moved: a member drops its own duplicates, and the block still drops
    // those that occur in two members.
    m[semQUERY_bDistinct] = bDistinct;
    XLONG* head = nullptr;
    XLONG* tail = nullptr;
    XLONG n = 0;
    size_t k = 0;
    // The new fields are gathered on the side and linked into the member only when complete. The
    // member's old projection therefore stays in place while the block's expressions are expanded
    // against it.
    for (XLONG* f = pcProjList; f; f = linked(f, semPROJNODE_next), ++k, ++n) {
      const XLONG tag = f[semPROJNODE_tag];
      XLONG* mf = newField(envptr, Mob, semTAG_PROJEXPR, memberTypes[k], 0, headingOf(f));
      if (isAggField(f)) {
        XLONG* agg = aggOf(f);
        // Of a split AVG this field takes the SUM on the left. The COUNT comes round later as an
        // appended aggregate field of its own.
        if (f[semPROJNODE_compiler] == kSplitAvg) {
          if (agg[0] != kDivide) assert_warn("GET_NODE(pcAgg, semBINARY_FUNC_op) == OP_DIV");
          agg = linked(agg, semBINARY_FUNC_rpLeft);
        }
        const XLONG op = agg[semAGGRLIST_op];
        // An aggregate without an argument, such as COUNT(*), keeps this result with no
        // expression. For the others the argument is first rewritten from the union's columns to
        // what this member projects there, so that the member aggregates its own rows.
        semResult_t r{static_cast<WdbDataType>(agg[semAGGRLIST_resultType]), 0, nullptr};
        if (agg[semAGGRLIST_parameterType] != semGetTag(semSPECAGGR)) {
          semResult_t a = argumentOf(linked(agg, semEXPRAGGR_rpExpr));
          XLONG* t = semInnerProjExpand(envptr, linked(agg, semEXPRAGGR_rpExpr), m, 0, Mob, &fed);
          r = argumentOf(t);
          if (!r.stype) r.stype = a.stype;
          // The result of these three operators is one of the column's own values and keeps the
          // column's domain. A sum or a count does not, and its domain stays 0.
          if (r.pcExpr && r.pcExpr[0] == semTAG_CSL && (op == semMINFUN || op == semMAXFUN || op == semONEOFFUN))
            mf[semPROJNODE_domain] = colOf(r.pcExpr)->DomainId;
        }
        mf[semPROJNODE_tag] = semTAG_PROJAGG;
        setLink(mf, semPROJNODE_rpArg,
                semAn().semInsertAggSym(envptr, op, static_cast<WdbDataType>(agg[semAGGRLIST_resultType]), &r, m, Mob));
        m[semQUERY_bHasGroups] = 1;
        m[semQUERY_AggFlags] |= (op == semCOUNTFUN || op == semCOUNTALLFUN || op == semONEOFFUN) ? 0x2 : 0x1;
      } else {
        // A column of the union may be a plain column in one member and an expression in the next.
        // The first stays a PROJCOL; for the second the field stays a PROJEXPR, and the expression
        // is wrapped to the block field's type unless it already has a wrapper.
        XLONG* t = semInnerProjExpand(envptr, linked(f, semPROJNODE_rpArg), m, 0, Mob, &fed);
        if (tag == semTAG_PROJCOL && t && t[0] == semTAG_CSL) {
          mf[semPROJNODE_tag] = semTAG_PROJCOL;
          colOf(t)->lFlag |= 0x1;
          mf[semPROJNODE_domain] = colOf(t)->DomainId;
        } else if (tag == semTAG_PROJCON) {
          mf[semPROJNODE_tag] = semTAG_PROJCON;
        } else if (tag == semTAG_PROJCOL && !(t && t[0] == semTAG_PSM_EXPR)) {
          const semResult_t w{static_cast<WdbDataType>(f[semPROJNODE_type]), 0, t};
          t = semWrapInPsmExpr(envptr, Mob, &w);
        }
        setLink(mf, semPROJNODE_rpArg, t);
      }
      if (tail)
        setLink(tail, semPROJNODE_next, mf);
      else
        head = mf;
      tail = mf;
    }
    setLink(m, semQUERY_rpProj, head);
    m[semQUERY_nProjFields] = n;
    XLONG* gHead = nullptr;
    XLONG* gTail = nullptr;
    // Position n means the same field in block and member, so the entries are copied by number.
    // Column entries were made positional by FoldGroupsToNestedUnions before this call.
    for (XLONG* g = pcGroupList; g; g = linked(g, semGROUPBY_next)) {
      if (g[semGROUPBY_colSpecd] == semTAG_PCOL) assert_warn("GET_NODE(pcGroup, semGROUPBY_colSpecd) != PCOL");
      XLONG* e = newNode(envptr, Mob, 4);
      e[semGROUPBY_projPos] = g[semGROUPBY_projPos];
      e[semGROUPBY_colSpecd] = semTAG_PROJEXPR;
      if (gTail)
        setLink(gTail, semGROUPBY_next, e);
      else
        gHead = e;
      gTail = e;
    }
    setLink(m, semQUERY_rpGroupBy, gHead);
    if (pcSample) {
      XLONG* c = newNode(envptr, Mob, semSAMPLE_Size);
      std::memcpy(c, pcSample, semSAMPLE_Size * 8);
      if (pcSample[0] == semTAG_WITH_SAMPLE) {
        setLink(m, semQUERY_rpWithSample, c);
      } else {
        setLink(m, semQUERY_rpFetchFirst, c);
        XLONG* oHead = nullptr;
        XLONG* oTail = nullptr;
        // A member must pick its first rows in the block's order, or it could discard rows the
        // block wants. A column entry is turned into the position of the field on the same symbol:
        // with fields a, b and ORDER BY b it becomes 2. This works only while the block's fields
        // still hold the old symbols, so before they are rewritten.
        for (XLONG* o = pcOrderList; o; o = linked(o, semORDERBY_next)) {
          XLONG pos = o[semORDERBY_projPos];
          if (o[semORDERBY_colSpecd] == semTAG_PCOL) {
            XLONG* col = linked(o, semORDERBY_rpCST);
            pos = 0;
            XLONG p = 1;
            for (XLONG* f = pcProjList; f && !pos; f = linked(f, semPROJNODE_next), ++p)
              if (f[semPROJNODE_tag] == semTAG_PROJCOL && linked(f, semPROJNODE_rpArg) == col) pos = p;
          }
          XLONG* e = newNode(envptr, Mob, 4);
          e[semORDERBY_projPos] = pos;
          e[semORDERBY_colSpecd] = semTAG_PROJEXPR;
          e[semORDERBY_ascDesc] = o[semORDERBY_ascDesc];
          if (oTail)
            setLink(oTail, semORDERBY_next, e);
          else
            oHead = e;
          oTail = e;
        }
        setLink(m, semQUERY_rpOrderBy, oHead);
      }
    }
    return true;
  });
}

// The old symbol is recorded in pcEquiv, and the comparison is by address. Two fields on one old
// column make two new symbols that match; the first in the list is returned, and both carry the
// same value.
semCSTNode_t* FindNewCol(semCSTNode_t* pCSL, int64_t Tin, const void* pOrig) {
  for (semCSTNode_t* c = pCSL; c; c = nextCol(c))
    if (c->shInstanceNum == Tin && (c->lFlag & kNewColumn) && c->pcEquiv == pOrig) return c;
  return nullptr;
}

// An outer aggregate made to read the member results in column c.
void toColumnAggregate(XLONG* pcQuery, XLONG* agg, semCSTNode_t* c) {
  // Member counts have to be added: counts of 3 and 4 make SUM 7, where counting again would give
  // 2, the number of member rows. MIN, MAX and SUM keep their operator and simply read the member
  // column.
  agg[semAGGRLIST_parameterType] = semTAG_PCOL;
  setLink(agg, semCOLAGGR_rpCSL, c);
  if (isCount(agg[semAGGRLIST_op])) {
    agg[semAGGRLIST_op] = semSUMFUN;
    pcQuery[semQUERY_AggFlags] |= 0x1;
  }
}

// pcNext is the next appended field not yet consumed, NextCount the position of the last one
// consumed. They have to advance together, as NextCount also selects the type and becomes the new
// column's number.
struct AdjustInfo {
  envblock* envptr;
  MOB Mob;
  XLONG* pcQuery;
  int64_t Tin;
  semCSTNode_t* pCSL;
  XLONG* pcNext;
  XLONG NextCount;
  const std::vector<XLONG>* memberTypes;
};

// Rewrites the HAVING over the member columns. Appended fields are taken in turn, not looked up,
// so this walk must meet the aggregates in the order AddAggrProj met them; both are pre-order
// walks of the same tree. The walk stops at an aggregate, because its argument is now computed in
// the members.
semWalkDir_t AdjustExprRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t, XLONG* pcLink,
                            semOrder_t, void* pInfo) {
  auto* s = static_cast<AdjustInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if ((eType == semASL || eType == semAGGRLIST) && n[0] == semTAG_PAGG) {
    XLONG* agg = n;
    if (n[semAGGRLIST_op] == semAVGFUN) {
      if (s->pcNext[semPROJNODE_tag] != semTAG_PROJEXPR_AGG) assert_warn("GET_TAG(pstInfo->pcNext) == PROJEXPR_AGG");
      XLONG* div = aggOf(s->pcNext);
      if (div[0] != kDivide) assert_warn("GET_NODE(pcExpr, semBINARY_FUNC_op) == OP_DIV");
      *pcLink = semLinkWord(pcParent, div, semRelativePtr, nullptr);
      ++s->NextCount;
      toColumnAggregate(s->pcQuery, linked(div, semBINARY_FUNC_rpLeft),
                        InitNewCol(s->envptr, s->pcQuery, s->Tin, (*s->memberTypes)[s->NextCount - 1], s->NextCount,
                                   s->pCSL, s->Mob));
      s->pcNext = linked(s->pcNext, semPROJNODE_next);
      agg = linked(div, semBINARY_FUNC_rpRight);
    }
    ++s->NextCount;
    toColumnAggregate(s->pcQuery, agg,
                      InitNewCol(s->envptr, s->pcQuery, s->Tin, (*s->memberTypes)[s->NextCount - 1], s->NextCount,
                                 s->pCSL, s->Mob));
    s->pcNext = linked(s->pcNext, semPROJNODE_next);
    return semStopDescent;
  }
  if (eType == semCSL || eType == semCSTNODE) {
    // groupedRefsOnly has made sure that a column outside the aggregates is a grouping column, so
    // a new symbol with it as pcEquiv was made when the fields or the group entries were
    // rewritten. That must have happened before this walk.
    semCSTNode_t* c = FindNewCol(s->pCSL, s->Tin, n);
    if (!c) assert_warn("pNewCol");
    if (c && pcParent && pcLink) *pcLink = semLinkWord(pcParent, c, semRelativePtr, nullptr);
    return semStopDescent;
  }
  return semContinue;
}

// Every HAVING column is a grouping column the fold gives a new column, and
// every ORDER BY column a column entry of the GROUP BY list.
bool groupedRefsOnly(envblock* env, XLONG* q) {
  // Two lists, because the two clauses are rewritten differently. A HAVING column is looked up
  // through pcEquiv, which grouping fields and column entries both provide. An ORDER BY column is
  // exchanged only where a column entry of the GROUP BY is, so a grouping column named by position
  // does not qualify it.
  std::vector<XLONG*> grouped;
  std::vector<XLONG*> byEntry;
  for (XLONG* g = linked(q, semQUERY_rpGroupBy); g; g = linked(g, semGROUPBY_next)) {
    if (g[semGROUPBY_colSpecd] == semTAG_PCOL) {
      grouped.push_back(linked(g, semGROUPBY_rpCST));
      byEntry.push_back(linked(g, semGROUPBY_rpCST));
    } else if (XLONG* f = GetProjItem(linked(q, semQUERY_rpProj), g[semGROUPBY_projPos]);
               f && f[semPROJNODE_tag] == semTAG_PROJCOL) {
      grouped.push_back(linked(f, semPROJNODE_rpArg));
    }
  }
  auto in = [](const std::vector<XLONG*>& v, XLONG* c) {
    for (XLONG* x : v)
      if (x == c) return true;
    return false;
  };
  for (XLONG* o = linked(q, semQUERY_rpOrderBy); o; o = linked(o, semORDERBY_next))
    if (o[semORDERBY_colSpecd] == semTAG_PCOL && !in(byEntry, linked(o, semORDERBY_rpCST))) return false;
  struct Info {
    const std::vector<XLONG*>* grouped;
    bool ok;
  } info{&grouped, true};
  auto cb = [](char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* p) {
    auto* s = static_cast<Info*>(p);
    auto* n = reinterpret_cast<XLONG*>(pcNode);
    // An aggregate's argument may name any column, as it is evaluated inside the members.
    if ((eType == semASL || eType == semAGGRLIST) && n[0] == semTAG_PAGG) return semStopDescent;
    if (eType == semCSL || eType == semCSTNODE) {
      bool found = false;
      for (XLONG* x : *s->grouped) found = found || x == n;
      if (!found) s->ok = false;
      return semStopDescent;
    }
    return s->ok ? semContinue : semStopDescent;
  };
  if (XLONG* having = linked(q, semQUERY_rpHaving))
    semWalkTree(env, reinterpret_cast<char*>(having), semBOOLEANOP, cb, &info, semPreOrder, semRelativePtr, nullptr);
  return info.ok;
}

// The member test returns false at a HAVING, which makes eachMember return false and this function
// true. Nested unions are searched by recursion.
bool anyMemberHasHaving(XLONG* pcUnion, XLONG* pcQuery) {
  return !eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    if (isUnionNode(m)) return !anyMemberHasHaving(m, pcQuery);
    return m[semQUERY_rpHaving] == 0;
  });
}

// Puts the aggregate's column in place of the aggregate. The column link is the member column only
// after AdjustExprRefs has set it, so that walk has to come first.
semWalkDir_t AdjustForPartnKey(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t, XLONG* pcLink,
                               semOrder_t, void*) {
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if (eType == semSCALARSUBQ) return semStopDescent;
  if ((eType != semASL && eType != semAGGRLIST) || n[0] != semTAG_PAGG) return semContinue;
  if (pcParent && pcLink) *pcLink = semLinkWord(pcParent, linked(n, semCOLAGGR_rpCSL), semRelativePtr, nullptr);
  n[semAGGRLIST_parameterType] = semGetTag(semSPECAGGR);
  return semStopDescent;
}

// With partition-key grouping the HAVING condition reads the member
// columns and becomes the block's WHERE (the block had none).
void AdjustHavingForPartnKey(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  XLONG* having = linked(pcQuery, semQUERY_rpHaving);
  if (!having) return;
  semWalkTree(envptr, reinterpret_cast<char*>(having), semBOOLEANOP, AdjustForPartnKey, nullptr, semPreOrder,
              semRelativePtr, nullptr);
  having = linked(pcQuery, semQUERY_rpHaving);  // the walk may have replaced the root's link
  pcQuery[semQUERY_rpHaving] = 0;
  // The WHERE is an AND node even for one condition, so a bare comparison is wrapped. HAVING
  // COUNT(*) > 5 thus ends as an AND of one item that compares the member's count column with 5.
  if (having[0] != semTAG_AND) {
    XLONG* one = newNode(envptr, Mob, semPANDN_rpFirst + 1);
    one[semPANDN_tag] = semTAG_AND;
    one[semPANDN_nItems] = 1;
    setLink(one, semPANDN_rpFirst, having);
    having = one;
  }
  setLink(pcQuery, semQUERY_rpWhere, having);
}

}  // namespace

// A new column symbol of instance Tin for member field ProjCount. Always a
// fresh symbol: the old ones keep what they stood for, unreferenced.
semCSTNode_t* InitNewCol(envblock* envptr, XLONG* pcQuery, int64_t Tin, XLONG type, XLONG ProjCount,
                         semCSTNode_t* pCSL, MOB Mob, XLONG lFlag) {
  auto* c = reinterpret_cast<semCSTNode_t*>(newNode(envptr, Mob, sizeof(semCSTNode_t) / 8));
  c->tag = semTAG_CSL;
  c->shInstanceNum = Tin;
  // Instance 2 and field 3 give the name _002_0003.
  std::snprintf(c->ColName, sizeof c->ColName, "_%3.3ld_%4.4ld", static_cast<long>(Tin), static_cast<long>(ProjCount));
  // The number is the field's position in the union before any narrowing. SqueezeProjList relies
  // on that, and semOptNestedUnionAll assigns the final number afterwards.
  c->sColId = ProjCount;
  c->sViewColId = -1;
  c->scsn = -1;
  c->stype = type;
  c->DomainId = static_cast<XLONG>(utlGetDomainId(envptr, static_cast<WdbDataType>(type)));
  c->iNumRef = 1;
  c->lFlag = lFlag;
  // The head of the symbol list must not change: callers hold it by value and go on searching and
  // inserting from it.
  if (semInsertCol(c, pCSL) != pCSL) assert_warn("pCheck == pCSL");
  ++masterOf(pcQuery)[semQUERY_nCols];
  return c;
}

bool FoldGroupsToNestedUnions(envblock* envptr, MOB Mob, XLONG* pcQuery, XLONG* pcUnion, XLONG* pcNestQuery,
                              semCSTNode_t* pCSL, int64_t Tin, bool bGroupByPartnKey) {
  // Works in stages: test, append the fields only the members need, rebuild the members, cut the
  // appended fields off again, and rewrite the block over new columns. SELECT AVG(x) with b as a
  // column entry of the GROUP BY and HAVING MAX(y) > 0, without partition-key grouping, gives the
  // members SUM(x), COUNT(x), b and MAX(y) at positions 1 to 4, while the block keeps one field.
  XLONG* proj = linked(pcQuery, semQUERY_rpProj);
  if (!proj || !pCSL || pcQuery[semQUERY_rpUnionExpr]) return false;
  // A FETCH FIRST or sample of the union picks rows before the block
  // groups them; grouping every member's rows would count others.
  if (semBlockLimitsRows(pcNestQuery) || anyMemberHasHaving(pcUnion, pcNestQuery)) return false;
  // The plan places a block's HAVING filter by its number: a member
  // numbered as the block would take it.
  if (pcQuery[semQUERY_rpHaving] && pcNestQuery[semQUERY_qsn] == pcQuery[semQUERY_qsn]) return false;
  XLONG* groups = linked(pcQuery, semQUERY_rpGroupBy);
  XLONG* order = linked(pcQuery, semQUERY_rpOrderBy);
  for (XLONG* o = order; o; o = linked(o, semORDERBY_next)) {
    if (o[semORDERBY_colSpecd] != semTAG_PCOL) continue;
    bool projected = false;
    for (XLONG* f = proj; f && !projected; f = linked(f, semPROJNODE_next))
      projected = f[semPROJNODE_tag] == semTAG_PROJCOL && linked(f, semPROJNODE_rpArg) == linked(o, semORDERBY_rpCST);
    // The members' ordering needs the column among the fields.
    if (!groups || !projected) {
      trace(envptr, "MPP Sem Order By Unprojected Column With No Group By Return\n");
      return false;
    }
  }
  if (!semQueryProjectionsAreOK(envptr, nullptr, pcQuery, 0, true)) {
    trace(envptr, "MPP Sem Outer Query Projection Return\n");
    return false;
  }
  if (!semQueryProjectionsAreOK(envptr, pcUnion, pcNestQuery, 0, false)) {
    trace(envptr, "MPP Sem Inner Query Projection Return\n");
    return false;
  }
  if (!semQueryHavingIsOK(envptr, pcQuery, bGroupByPartnKey, pcNestQuery)) return false;
  // Written over the members' columns, the block may name nothing else.
  for (XLONG* f = proj; f; f = linked(f, semPROJNODE_next))
    if (!ownRefsOnly(envptr, linked(f, semPROJNODE_rpArg), semEXPR, Tin)) return false;
  if (!ownRefsOnly(envptr, linked(pcQuery, semQUERY_rpHaving), semBOOLEANOP, Tin) || !groupedRefsOnly(envptr, pcQuery))
    return false;
  // pcLast and nOwn fix the border between the block's own fields and those appended behind them.
  // The loops below need it to stop in time and to cut the list again.
  XLONG* pcLast = nullptr;
  XLONG nOwn = 0;
  for (XLONG* f = proj; f; f = linked(f, semPROJNODE_next)) {
    pcLast = f;
    ++nOwn;
    if (!isAggField(f)) continue;
    XLONG* agg = aggOf(f);
    // The aggregate must be the root of the field's expression. A field such as SUM(x) + 1 has the
    // addition there and is refused.
    if (!agg || agg[0] != semTAG_PAGG) {
      trace(envptr, "MPP Project Aggregate Expression Return\n");
      return false;
    }
    if (bGroupByPartnKey) continue;
    const XLONG op = agg[semAGGRLIST_op];
    if (!combinable(op)) {
      trace(envptr, "MPP Project Aggregate Return\n");
      return false;
    }
    if (op == semCNTDSTNCTFUN && agg[semAGGRLIST_parameterType] != semTAG_PCOL) {
      trace(envptr, "MPP Project Count Distinct Not Column Return\n");
      return false;
    }
    if (op == semCNTDSTNCTFUN && !ChkDistinctPartn(envptr, colOf(linked(agg, semCOLAGGR_rpCSL)), pcNestQuery)) {
      trace(envptr, "MPP Project Count Distinct Not Partition Key Return\n");
      return false;
    }
  }

  // Members that order by position keep every field of the block: two
  // fields of one aggregate would read one member field, and the other's
  // dropped position would shift the ordering.
  const XLONG* fetch = linked(pcQuery, semQUERY_rpFetchFirst);
  // This is the condition under which a FETCH FIRST goes to the members with its order further
  // down; the two places have to be changed together.
  if ((bGroupByPartnKey || (!groups && !pcQuery[semQUERY_bHasGroups])) && !pcQuery[semQUERY_rpWithSample] && fetch &&
      !fetch[semSAMPLE_den] && order) {
    std::vector<const XLONG*> seen;
    for (XLONG* f = proj; f; f = linked(f, semPROJNODE_next)) {
      if (!isAggField(f)) continue;
      if (std::find(seen.begin(), seen.end(), aggOf(f)) != seen.end()) return false;
      seen.push_back(aggOf(f));
    }
  }
  // The appended fields, which only the members keep.
  XLONG* tail = pcLast;
  XLONG count = nOwn;
  // From the first append the block is altered and there is no way back: no path below returns
  // false. A further test for refusal belongs above this point.
  auto append = [&](XLONG* f) {
    setLink(tail, semPROJNODE_next, f);
    tail = f;
    ++count;
  };
  // The loop appends to the list it walks, so it ends at pcLast and not at the end of the list.
  // With partition-key grouping the member's AVG is already final and is not split.
  if (!bGroupByPartnKey)
    for (XLONG* f = proj;; f = linked(f, semPROJNODE_next)) {
      if (isAggField(f) && aggOf(f)[semAGGRLIST_op] == semAVGFUN) append(SplitAvgNode(envptr, Mob, pcQuery, f, aggOf(f)));
      if (f == pcLast) break;
    }
  // Members group by position, so a grouping column named directly gets a field. With two own
  // fields and one COUNT appended at 3, the first such entry becomes position 4. The entry is
  // turned back into a column once the members are built.
  for (XLONG* g = groups; g; g = linked(g, semGROUPBY_next)) {
    if (g[semGROUPBY_colSpecd] != semTAG_PCOL) continue;
    auto* c = colOf(linked(g, semGROUPBY_rpCST));
    XLONG* f = newField(envptr, Mob, semTAG_PROJCOL, c->stype, c->DomainId, c->ColName);
    setLink(f, semPROJNODE_rpArg, c);
    append(f);
    g[semGROUPBY_colSpecd] = semTAG_PROJEXPR;
    g[semGROUPBY_projPos] = count;
  }
  if (linked(pcQuery, semQUERY_rpHaving)) {
    HavingProjInfo h{envptr, Mob, pcQuery, bGroupByPartnKey, tail, count};
    semWalkTree(envptr, reinterpret_cast<char*>(linked(pcQuery, semQUERY_rpHaving)), semBOOLEANOP, AddAggrProj, &h,
                semPreOrder, semRelativePtr, nullptr);
    tail = h.pcPrev;
    count = h.count;
  }
  XLONG* clause = nullptr;
  XLONG* pushedOrder = nullptr;
  // Rows may be limited in the members only when a member's row is already a complete result row:
  // grouped by the partition key, or not grouped or aggregated at all. Otherwise a member could
  // throw away its part of a group that the block still has to combine.
  if (bGroupByPartnKey || (!groups && !pcQuery[semQUERY_bHasGroups])) {
    if (XLONG* sample = linked(pcQuery, semQUERY_rpWithSample)) {
      clause = sample;
      if (sample[semSAMPLE_den]) pcQuery[semQUERY_rpWithSample] = 0;
    } else if (XLONG* fetch = linked(pcQuery, semQUERY_rpFetchFirst)) {
      clause = fetch;
      // With semSAMPLE_den set, the clause moves to the members and leaves the block, which would
      // otherwise apply it a second time. Without it the block keeps its clause: FETCH FIRST 10
      // over three members passes on at most 30 rows, of which the block takes 10.
      if (fetch[semSAMPLE_den])
        pcQuery[semQUERY_rpFetchFirst] = 0;
      else
        pushedOrder = order;
    }
  }
  // The type of each member field: an aggregate expression field's is its
  // aggregate's (a split AVG's the SUM's), which the members compute.
  std::vector<XLONG> types;
  // Indexed by position from here on: types[pos - 1] belongs to member field pos, own or appended.
  // The list is therefore built when the last field has been appended and before the list is cut.
  for (XLONG* f = proj; f; f = linked(f, semPROJNODE_next)) {
    XLONG type = f[semPROJNODE_type];
    if (f[semPROJNODE_tag] == semTAG_PROJEXPR_AGG) {
      XLONG* agg = aggOf(f);
      if (f[semPROJNODE_compiler] == kSplitAvg) agg = linked(agg, semBINARY_FUNC_rpLeft);
      type = agg[semAGGRLIST_resultType];
    }
    types.push_back(type);
  }
  FoldGroupsToUnion(envptr, Mob, pcQuery[semQUERY_bDistinct], proj, groups, clause, pushedOrder, pcUnion, pcNestQuery,
                    types);

  // The block gives up the appended fields but pcNext goes on walking them. They are consumed in
  // the order they were appended: the COUNTs of split AVGs, the grouping columns, then the
  // aggregates of the HAVING. Here next is the position last consumed, so it starts at nOwn.
  XLONG* pcNext = linked(pcLast, semPROJNODE_next);
  pcLast[semPROJNODE_next] = 0;
  XLONG next = nOwn;
  auto newCol = [&](XLONG pos) { return InitNewCol(envptr, pcQuery, Tin, types[pos - 1], pos, pCSL, Mob); };
  XLONG p = 0;
  for (XLONG* f = proj; f; f = linked(f, semPROJNODE_next)) {
    ++p;
    // In an aggregated block without groups a constant is left to the block itself. Its position
    // has been counted all the same, so the fields behind it still read the right member columns.
    if (optProjIsCon(f) && pcQuery[semQUERY_bHasGroups] && !groups) continue;
    if (f[semPROJNODE_tag] == semTAG_PROJCOL) {
      XLONG* old = linked(f, semPROJNODE_rpArg);
      // Every field its own new column, also two on one column: a shared
      // one leaves the other member field unread, the narrowing drops it,
      // and a member's GROUP BY or ORDER BY position naming it would name
      // the next field.
      semCSTNode_t* c = newCol(p);
      c->pcEquiv = reinterpret_cast<char*>(old);
      setLink(f, semPROJNODE_rpArg, c);
    } else if (isAggField(f)) {
      semCSTNode_t* c = newCol(p);
      XLONG* agg = aggOf(f);
      // One block field reads two member columns. If the AVG is the second of three own fields and
      // the first one split, its SUM reads column 2 and its COUNT column 4, the first appended.
      if (f[semPROJNODE_compiler] == kSplitAvg) {
        f[semPROJNODE_compiler] = 0;
        if (agg[0] != kDivide) assert_warn("GET_NODE(pcExpr, semBINARY_FUNC_op) == OP_DIV");
        toColumnAggregate(pcQuery, linked(agg, semBINARY_FUNC_rpLeft), c);
        c = newCol(++next);
        pcNext = linked(pcNext, semPROJNODE_next);
        agg = linked(agg, semBINARY_FUNC_rpRight);
      }
      toColumnAggregate(pcQuery, agg, c);
    } else {
      // Any other expression has been computed by the members, so the block just reads the
      // finished value as a column.
      f[semPROJNODE_tag] = semTAG_PROJCOL;
      setLink(f, semPROJNODE_rpArg, newCol(p));
    }
  }
  for (XLONG* g = groups; g; g = linked(g, semGROUPBY_next)) {
    // Positions up to next are the block's own fields and stay positional. Those beyond were
    // appended for column entries; each is restored to a column entry on its new symbol, and an
    // ORDER BY on the old symbol follows it, since that one no longer has a field in the members.
    if (g[semGROUPBY_colSpecd] == semTAG_PCOL || g[semGROUPBY_projPos] <= next) continue;
    if (g[semGROUPBY_projPos] != ++next) assert_warn("GET_NODE(pcGroup, semGROUPBY_projPos) == NextCount");
    XLONG* old = linked(pcNext, semPROJNODE_rpArg);
    semCSTNode_t* c = newCol(next);
    c->pcEquiv = reinterpret_cast<char*>(old);
    g[semGROUPBY_colSpecd] = semTAG_PCOL;
    setLink(g, semGROUPBY_rpCST, c);
    for (XLONG* o = order; o; o = linked(o, semORDERBY_next))
      if (o[semORDERBY_colSpecd] == semTAG_PCOL && linked(o, semORDERBY_rpCST) == old) setLink(o, semORDERBY_rpCST, c);
    pcNext = linked(pcNext, semPROJNODE_next);
  }
  if (XLONG* having = linked(pcQuery, semQUERY_rpHaving)) {
    AdjustInfo a{envptr, Mob, pcQuery, Tin, pCSL, pcNext, next, &types};
    semWalkTree(envptr, reinterpret_cast<char*>(having), semBOOLEANOP, AdjustExprRefs, &a, semPreOrder, semRelativePtr,
                nullptr);
  }
  // Without partition-key grouping the block goes on grouping and combines the member results.
  // With it, one member row is one finished group: the aggregates become plain columns, the HAVING
  // a WHERE, and the block's aggregation flags are cleared. The GROUP BY list is still there on
  // return; semOptNestedUnionAll removes it.
  if (!bGroupByPartnKey) return true;
  for (XLONG* f = proj; f; f = linked(f, semPROJNODE_next)) {
    if (!isAggField(f)) continue;
    XLONG* agg = aggOf(f);
    f[semPROJNODE_tag] = semTAG_PROJCOL;
    setLink(f, semPROJNODE_rpArg, linked(agg, semCOLAGGR_rpCSL));
    agg[semAGGRLIST_parameterType] = semGetTag(semSPECAGGR);
  }
  AdjustHavingForPartnKey(envptr, pcQuery, Mob);
  pcQuery[semQUERY_bHasGroups] = 0;
  pcQuery[semQUERY_AggFlags] = 0;
  return true;
}

// A null column or a nested query without a subject table answers false, which leaves the caller
// with the stricter rules for groups that may span members.
bool ChkDistinctPartn(envblock* envptr, semCSTNode_t* pCol, XLONG* pcNestQuery) {
  const int64_t view = pcNestQuery[semQUERY_subjectTableId];
  return pCol && view != 0 && CheckPartnKeyCol(envptr, nodeOf(pCol), view, pCol->shInstanceNum, nullptr);
}

// One partition key column among the grouping columns is enough: rows that differ in it fall into
// different groups whatever the other columns hold. A positional entry counts only if its field is
// a plain column.
bool IsGroupByPartnKey(envblock* envptr, XLONG* pcQuery, XLONG* pcNestQuery) {
  for (XLONG* g = linked(pcQuery, semQUERY_rpGroupBy); g; g = linked(g, semGROUPBY_next)) {
    XLONG* col = nullptr;
    if (g[semGROUPBY_colSpecd] == semTAG_PCOL) {
      col = linked(g, semGROUPBY_rpCST);
    } else if (XLONG* f = GetProjItem(linked(pcQuery, semQUERY_rpProj), g[semGROUPBY_projPos]);
               f && f[semPROJNODE_tag] == semTAG_PROJCOL) {
      col = linked(f, semPROJNODE_rpArg);
    }
    if (col && col[0] == semTAG_CSL && ChkDistinctPartn(envptr, colOf(col), pcNestQuery)) return true;
  }
  return false;
}

// Keeps the list ascending by sColId and ignores a number already in it. SqueezeProjList needs
// both. Only the number is compared, so a list must hold columns of a single instance.
void InsertColListRef(envblock* envptr, LinkedList_t** ppList, MOB Mob, semCSTNode_t* pCol) {
  LinkedList_t** at = ppList;
  while (*at && static_cast<semCSTNode_t*>((*at)->pcPtr)->sColId < pCol->sColId) at = &(*at)->next;
  if (*at && static_cast<semCSTNode_t*>((*at)->pcPtr)->sColId == pCol->sColId) return;
  auto* e = static_cast<LinkedList_t*>(mobAlloc(envptr, Mob, sizeof(LinkedList_t)));
  e->pcPtr = pCol;
  e->next = *at;
  *at = e;
}

// For each nested UNION ALL the order is fixed: test the grouping, try the fold, list the columns
// then in use, narrow the members, renumber. The result says whether a member's projection became
// shorter; a fold alone does not make it true.
bool semOptNestedUnionAll(envblock* envptr, XLONG* pcQuery, MOB Mob, semCSTNode_t* pCSL) {
  if (!pcQuery[semQUERY_rpProj]) return false;
  bool narrowed = false;
  for (XLONG* meta = linked(pcQuery, semQUERY_rpFirstMetaTable); meta; meta = linked(meta, semMETATABLE_next)) {
    if (meta[0] != semTAG_NESTEDTABLE) continue;
    const int64_t tin = meta[semMETATABLE_tin];
    XLONG* nest = linked(meta, semNESTEDTABLE_rpQuery);
    XLONG* un = nest ? linked(nest, semQUERY_rpUnionExpr) : nullptr;
    if (!un || !semChkUnionAll(envptr, un, nest)) continue;
    if (XTraced(0x1) && !PCI_Enabled)
      XTracePrintf(envptr, "MPP Sem QSN %ld Optimize Nested Table With TIN: %ld\n",
                   static_cast<long>(pcQuery[semQUERY_qsn]), static_cast<long>(tin));
    // Asked before the fold, which replaces the columns of the grouping entries and fields by new
    // symbols.
    const bool byPartnKey = IsGroupByPartnKey(envptr, pcQuery, nest);
    // The fold aggregates a member's rows before the block sees them. A join or a WHERE in the
    // block would have to act on the single rows first, so the union must be the only table and
    // the block without a WHERE.
    const bool folded = pcQuery[semQUERY_nTinsBlock] == 1 && !pcQuery[semQUERY_rpWhere] &&
                        FoldGroupsToNestedUnions(envptr, Mob, pcQuery, un, nest, pCSL, tin, byPartnKey);
    LinkedList_t* list = BuildColListForTin(envptr, pcQuery, Mob, pCSL, tin);
    // Removed only after the list is built. A grouping column the block does not select may be
    // referenced by this clause alone; taken away earlier, its member field would be dropped while
    // the member's GROUP BY still names the position.
    if (byPartnKey && folded) pcQuery[semQUERY_rpGroupBy] = 0;
    if (semOptUnionAll(envptr, un, nest, list, Mob)) narrowed = true;
    // The list is ascending, so numbering it in turn gives the positions after the narrowing:
    // columns 2 and 5 become 1 and 2. Done before the narrowing, it would make SqueezeProjList
    // keep the wrong fields.
    XLONG id = 0;
    for (LinkedList_t* e = list; e; e = e->next) static_cast<semCSTNode_t*>(e->pcPtr)->sColId = ++id;
  }
  return narrowed;
}
