// Grouping: the group node with ORDER BY folded into it when grouping is
// not very selective, the in-place rules and their tree searches, the
// per-group values a block needs, HAVING, the in-place processing order of
// the result items and their preparation for a plan part after grouping.
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;
using opt::words;

namespace {

constexpr int64_t kWord = 8;
constexpr int64_t kQexists = 1195;
constexpr int64_t kItemWords = 9;
constexpr int64_t kHasGroup = 0x4, kMapValues = 0x8, kPipelined = 0x10;
constexpr int64_t kElemInPlace = 0x1, kElemOwnAtt = 0x2;
constexpr int64_t kInPlace = 0x1;
constexpr int64_t kPipelineGroups = 0x4, kFetchFirstMap = 0x8;
constexpr int64_t kSampleNum = 1, kSampleDen = 2;
constexpr float kVerySelective = 10000.0f;
// A value that pcGroup can hold instead of a list address. It must never be dereferenced, so list
// walks start from groupList, which turns it into null, while a plain null test on pcGroup still
// sees it as set.
char* const kGroupMarker = reinterpret_cast<char*>(1);

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

char* groupList(const optPlanInfo_t* st) { return st->pcGroup == kGroupMarker ? nullptr : st->pcGroup; }
char* nextOf(const char* g) { return linked(g, semGROUPBY_next); }
bool byColumn(const char* g) { return word(g, semGROUPBY_colSpecd) == semTAG_PROJCOL; }
int64_t tagOf(const char* item) { return word(item, semPROJNODE_tag); }
// Positions count from 1, as GROUP BY stores them. Callers test the result for null before they
// read its tag.
char* itemAt(char* proj, int64_t pos1) {
  return reinterpret_cast<char*>(GetProjItem(reinterpret_cast<const XLONG*>(proj), pos1));
}
bool isCon(const char* item) { return optProjIsCon(reinterpret_cast<const XLONG*>(item)); }

// Links are byte distances from the node that holds them, with 0 for no successor. Relinking a
// node in place is therefore one store, but a node copied elsewhere carries wrong links until they
// are set again from its new address.
void setLink(void* from, int64_t w, const void* to) {
  words(from)[w] = to ? static_cast<const char*>(to) - static_cast<char*>(from) : 0;
}

optAST_t& aggOf(optPlanInfo_t* st, const char* item) { return st->astAggTab[word(item, semPROJNODE_rpArg)]; }
// An expression argument is stored as a distance from the table entry itself, so the entry has to
// be taken by reference. A local copy of it would give a wrong address.
char* aggArg(optAST_t& a) { return reinterpret_cast<char*>(&a) + a.lParm; }
// lParm has two meanings: a column number when lParmType is semTAG_PCOL, and a distance to an
// expression when it is semTAG_PSM_EXPR. This test has to pass before aggArg may be used.
bool exprArg(const optAST_t& a) {
  return a.lParmType == semTAG_PSM_EXPR && a.lAggFun != optAGG_COUNTALL && a.lParm != 0;
}

// ---- The searches: tree walks that do not enter subqueries ---------------------

struct CsnSearch {
  envblock* env;
  optPlanInfo_t* st;
  int64_t csn;
  bool mark;  // inside an aggregate (IsCsnInExprAggr) or a CASE (IsCsnInCaseExpr)
  bool found;
};

bool occurrence(const char* node, semNodeType_t eType, int64_t csn) {
  switch (eType) {
    case semPCOL:
    case semMETACOL:
      return word(node, 1) == csn;
    // A range node names a column only when its indicator word is non-zero, so word 1 is not
    // compared otherwise.
    case semPREDRANGE:
      return word(node, semPREDRANGE_indicator) != 0 && word(node, 1) == csn;
    default:
      return false;
  }
}

bool subqueryNode(semNodeType_t eType) {
  return eType == optPREDEXISTS || eType == optSUBQUERYREF || eType == optSCALARSUBQ;
}

semWalkDir_t FindCsnInExprAggr(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                               void* pInfo) {
  auto* s = static_cast<CsnSearch*>(pInfo);
  // Stopping the descent does not end the walk, so siblings still arrive here. Without the test of
  // found, a later occurrence outside the marked region would set found back to false.
  if (s->found || subqueryNode(eType)) return semStopDescent;
  if (occurrence(pcNode, eType, s->csn)) {
    s->found = s->mark;
    return semStopDescent;
  }
  // The node holds only an index into astAggTab, so the argument needs a walk of its own.
  // Aggregates over a bare column and COUNT(*) are passed over: for column b, SUM(b) is no hit but
  // SUM(b + 1) is.
  if (eType == optPAGG) {
    optAST_t& a = s->st->astAggTab[word(pcNode, optPAGG_asn)];
    if (!exprArg(a)) return semStopDescent;
    // The old mark is restored rather than cleared, because a search started with bInAggr set has
    // to stay marked for the siblings that follow.
    const bool kept = s->mark;
    s->mark = true;
    semWalkTree(s->env, aggArg(a), semPSM_EXPR, FindCsnInExprAggr, s, semPreOrder, semRelativePtr, nullptr);
    s->mark = kept;
    return semStopDescent;
  }
  return semContinue;
}

semWalkDir_t FindCsnInCaseExpr(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                               void* pInfo) {
  auto* s = static_cast<CsnSearch*>(pInfo);
  if (s->found || subqueryNode(eType)) return semStopDescent;
  if (occurrence(pcNode, eType, s->csn)) {
    s->found = s->mark;
    return semStopDescent;
  }
  // The inner walk starts at this same CASE node. With mark already set it skips this branch and
  // goes on to the children, which prevents endless recursion and also lets nested CASE nodes be
  // walked without a further restart.
  if (eType == case_expr && !s->mark) {
    s->mark = true;
    semWalkTree(s->env, pcNode, semEXPR, FindCsnInCaseExpr, s, semPreOrder, semRelativePtr, nullptr);
    s->mark = false;
    return semStopDescent;
  }
  return semContinue;
}

// With bInAggr true, an occurrence anywhere in the tree outside a subquery counts, not just one
// inside an aggregate. A null tree holds no occurrence.
bool IsCsnInExprAggr(envblock* env, optPlanInfo_t* st, char* pcNode, semNodeType_t eType, int64_t csn, bool bInAggr) {
  if (!pcNode) return false;
  CsnSearch s{env, st, csn, bInAggr, false};
  semWalkTree(env, pcNode, eType, FindCsnInExprAggr, &s, semPreOrder, semRelativePtr, nullptr);
  return s.found;
}

bool IsCsnInCaseExpr(envblock* env, optPlanInfo_t* st, char* pcNode, int64_t csn) {
  CsnSearch s{env, st, csn, false, false};
  semWalkTree(env, pcNode, semPSM_EXPR, FindCsnInCaseExpr, &s, semPreOrder, semRelativePtr, nullptr);
  return s.found;
}

// A column, CASE or scalar subquery outside aggregates.
semWalkDir_t FindMapAggr(char*, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* found = static_cast<bool*>(pInfo);
  if (*found) return semStopDescent;
  switch (eType) {
    case semPCOL:
    case semPREDRANGE:
    case semMETACOL:
    case case_expr:
    case optSCALARSUBQ:
      *found = true;
      return semStopDescent;
    case optPAGG:
    case optPREDEXISTS:
    case optSUBQUERYREF:
      return semStopDescent;
    default:
      return semContinue;
  }
}

// Looks only for an aggregate over an expression and ignores which column it uses, so the csn in
// the search state plays no part.
semWalkDir_t FindExprAggr(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* s = static_cast<CsnSearch*>(pInfo);
  if (s->found || subqueryNode(eType)) return semStopDescent;
  if (eType != optPAGG) return semContinue;
  s->found = exprArg(s->st->astAggTab[word(pcNode, optPAGG_asn)]);
  return semStopDescent;
}

// Only an aggregate over an expression in HAVING can refuse in place: a
// block's HAVING is looked at once for one, not once per column asked about.
bool havingHasExprAggs(envblock* env, optPlanInfo_t* st, char* having) {
  // The answer is remembered for one HAVING tree, keyed by its address. Asking about a different
  // tree replaces it, and changing a tree in place after the first question would leave the old
  // answer standing.
  if (st->pcInPlaceHaving == having) return st->bHavingExprAggs != 0;
  CsnSearch s{env, st, -1, false, false};
  semWalkTree(env, having, semBOOLEANOP, FindExprAggr, &s, semPreOrder, semRelativePtr, nullptr);
  st->pcInPlaceHaving = having;
  st->bHavingExprAggs = s.found ? 1 : 0;
  return s.found;
}

bool ExprHasMapAggr(envblock* env, char* pcNode, semNodeType_t eType) {
  if (!pcNode) return false;
  bool found = false;
  semWalkTree(env, pcNode, eType, FindMapAggr, &found, semPreOrder, semRelativePtr, nullptr);
  return found;
}

// ---- Folding ORDER BY into the grouping ------------------------------------------

bool matches(const char* o, const char* g) {
  if (byColumn(o) != byColumn(g)) return false;
  return word(o, semGROUPBY_csn) == word(g, semGROUPBY_csn);
}

char* matchingOrder(const optPlanInfo_t* st, const char* g) {
  for (char* o = st->pcOrderBy; o; o = linked(o, semORDERBY_next))
    if (matches(o, g)) return o;
  return nullptr;
}

// Each grouping item's per-item choices while the node is written.
struct Element {
  int64_t flags = 0;
  optNcol ref{};
  int64_t dir = 0;
  int64_t press = 0;
};

// Whether an item of the list could refuse in place for some column: an
// expression, or an aggregate over one.
bool mayRefuse(optPlanInfo_t* st, char* proj) {
  for (char* item = proj; item; item = linked(item, semPROJNODE_next)) {
    const int64_t tag = tagOf(item);
    if (tag == semTAG_PROJEXPR || tag == semTAG_PROJEXPR_AGG || (tag == semTAG_OPT_PROJAGG && exprArg(aggOf(st, item))))
      return true;
  }
  return false;
}

// The reference of grouping column c (a column item or a PROJCOLT position).
void columnElement(envblock* env, optPlanInfo_t* st, char* proj, int64_t c, bool pipelined, Element* e) {
  if (AllowInPlaceGroup(env, st, proj, c, pipelined)) e->flags |= kElemInPlace;
  optGetMapColRef(env, st, c, &e->ref);
  st->astColSymTab[c].lPressAttOff = e->press;
}

}  // namespace

// Follows first children down to the nearest group node and compares its input rows with its
// groups. 1,000,000 rows in 50 groups give 20,000, which is very selective; in 100 groups they
// give exactly 10,000, which is not.
bool GroupByIsVerySelective(QEP_t* n) {
  while (n && n->eOpType != GROUP_NODE) n = n->nChilds > 0 ? n->apstChildNodes[0] : nullptr;
  if (!n || n->nChilds == 0) return false;
  // Single precision: an estimate of 0 groups gives infinity or NaN, no trap.
  const float ratio = n->apstChildNodes[0]->stCost.fRows / n->stCost.fRows;
  // Infinity passes this comparison and NaN fails it, so zero groups from a non-empty input count
  // as very selective and 0 / 0 does not.
  return ratio > kVerySelective;
}

// Returns 1 after reordering the grouping list so that it starts with the ORDER BY items, or 0
// with the list untouched. GROUP BY a, b, c with ORDER BY c, a becomes c, a, b. All refusals come
// before the first link is changed.
int64_t FoldOrderIntoGroups(optPlanInfo_t* st, QEP_t* pstTree, char** pcGroup) {
  if (st->bDistinct) return 0;
  for (const char* o = st->pcOrderBy; o; o = linked(o, semORDERBY_next)) {
    bool found = false;
    for (const char* g = *pcGroup; g && !found; g = nextOf(g)) found = matches(o, g);
    if (!found) return 0;
  }
  if (GroupByIsVerySelective(pstTree)) return 0;
  // The matched items in ORDER BY order, then the others as they were.
  char* head = nullptr;
  char* tail = nullptr;
  // Appends by rewriting the previous tail's link. The new tail keeps its old link until the next
  // append or the final termination.
  auto put = [&](char* g) {
    if (tail) setLink(tail, semGROUPBY_next, g);
    else head = g;
    tail = g;
  };
  char* rest = *pcGroup;
  // Each match is unlinked from rest and moved to the new list. A repeated ORDER BY item, as in
  // ORDER BY a, a, finds nothing left the second time and is skipped, so no grouping item is
  // linked twice.
  for (const char* o = st->pcOrderBy; o; o = linked(o, semORDERBY_next)) {
    char* prev = nullptr;
    for (char* g = rest; g; prev = g, g = nextOf(g)) {
      if (!matches(o, g)) continue;
      char* after = nextOf(g);
      if (prev) setLink(prev, semGROUPBY_next, after);
      else rest = after;
      put(g);
      break;
    }
  }
  for (char* g = rest; g;) {
    char* after = nextOf(g);
    put(g);
    g = after;
  }
  // The last node appended may still link to a node that now stands earlier in the list. Without
  // this the list could loop.
  if (tail) words(tail)[semGROUPBY_next] = 0;
  *pcGroup = head;
  return 1;
}

// Decides whether column sCsn may be grouped in place, given the result items and HAVING. One item
// that refuses is enough. A null list leaves the decision to HAVING alone.
bool AllowInPlaceGroup(envblock* env, optPlanInfo_t* st, char* pcProjList, int64_t sCsn, bool bPipeline) {
  for (char* item = pcProjList; item; item = linked(item, semPROJNODE_next)) {
    switch (tagOf(item)) {
      case semTAG_OPT_PROJAGG: {
        optAST_t& a = aggOf(st, item);
        if (exprArg(a) && IsCsnInExprAggr(env, st, aggArg(a), semPSM_EXPR, sCsn, true)) return false;
        break;
      }
      case semTAG_PROJEXPR_AGG:
        // The item itself may mention the column freely. Only a use inside one of its aggregates
        // over an expression refuses.
        if (IsCsnInExprAggr(env, st, linked(item, semPROJNODE_rpArg), semPSM_EXPR, sCsn, false)) return false;
        break;
      case semTAG_PROJEXPR: {
        char* e = linked(item, semPROJNODE_rpArg);
        // Pipelining makes the rule stricter. For column a, the item a + 1 refuses only when
        // pipelined, while a CASE that uses a refuses either way.
        if (bPipeline ? IsCsnInExprAggr(env, st, e, semPSM_EXPR, sCsn, true) : IsCsnInCaseExpr(env, st, e, sCsn))
          return false;
        break;
      }
      default:
        break;
    }
  }
  char* having = linked(st->pcSem, semQUERY_rpHaving);
  return !having || !havingHasExprAggs(env, st, having) ||
         !IsCsnInExprAggr(env, st, having, semBOOLEANOP, sCsn, false);
}

// Tells whether result items, HAVING or ORDER BY need a value per group other than an aggregate.
// EmitNgroup turns a true answer into kMapValues.
bool HasMapAggr(envblock* env, optPlanInfo_t* st, char* pcProjList) {
  for (char* item = pcProjList; item; item = linked(item, semPROJNODE_next)) {
    switch (tagOf(item)) {
      case semTAG_PROJEXPR:
      case semTAG_OPT_PROJCOL:
      case semTAG_PROJCON:
      case semTAG_PROJVAR:
        return true;
      case semTAG_PROJEXPR_AGG:
        if (ExprHasMapAggr(env, linked(item, semPROJNODE_rpArg), semPSM_EXPR)) return true;
        break;
      default:
        break;
    }
  }
  if (ExprHasMapAggr(env, linked(st->pcSem, semQUERY_rpHaving), semBOOLEANOP)) return true;
  for (const char* o = st->pcOrderBy; o; o = linked(o, semORDERBY_next))
    if (byColumn(o)) return true;
  return false;
}

bool CheckGroupForCsn(envblock*, optPlanInfo_t* st, int64_t Csn, char* pcProjList) {
  // A column can be grouped by name or by the position of a result item that is a plain column.
  // With GROUP BY 2, item 2 of pcProjList decides, so the list must be in its original order.
  for (const char* g = groupList(st); g; g = nextOf(g)) {
    if (byColumn(g)) {
      if (word(g, semGROUPBY_csn) == Csn) return true;
      continue;
    }
    const char* item = itemAt(pcProjList, word(g, semGROUPBY_projPos));
    if (item && tagOf(item) == semTAG_OPT_PROJCOL && word(item, semPROJNODE_rpArg) == Csn) return true;
  }
  return false;
}

// Counts the elements first, because the node size is fixed before anything is written, then
// writes the header words, five words per element and the trailer. The second pass has to skip
// just the items the count skipped. Returns the node's offset, or 0 when no element is left.
int64_t EmitNgroup(envblock* env, optPlanInfo_t* st, QEP_t* pstTree, char* pcProj, int64_t AggFlags,
                   int64_t lSubContext) {
  char* group = groupList(st);
  int64_t e = 0;
  for (const char* g = group; g; g = nextOf(g)) {
    if (byColumn(g)) {
      e++;
      continue;
    }
    const char* item = itemAt(pcProj, word(g, semGROUPBY_projPos));
    // A constant item does not split rows into groups, so it gets no element here or in the
    // writing loop below.
    e += item && !isCon(item) ? 1 : 0;
  }
  TableInfo_t* outer = st->sOuterGroupTin != -1 ? &st->astTables[st->sOuterGroupTin] : nullptr;
  // The outer table adds an element if there is no other one, or if its lMetaAttOff is already
  // set.
  const bool outerElem = outer && (e == 0 || outer->lMetaAttOff != 0);
  if (outerElem) e++;
  // Reached when the list is empty or all constants and there is no outer table. No node is
  // written, pcGroup is cleared so later code sees no list, and bHasGroups still records that the
  // block was grouped.
  if (e == 0) {
    if (lSubContext != kQexists) st->bDistinct = 1;
    st->pcGroup = nullptr;
    words(st->pcSem)[semQUERY_bHasGroups] = 1;
    return 0;
  }

  // Forty bytes are the five words of an element and 88 are eleven fixed words, so three elements
  // take 208 bytes. Nine of the fixed words are written below; the others lie before node.pw. The
  // check at the end fails if the two get out of step.
  const int64_t size = 40 * e + 88;
  const optNode node = optBeginNode(env, st, QEP_OP_GRP, size);
  int64_t* w = node.pw;
  *w++ = e;
  *w++ = EmitStateObj(env, st, QEP_OP_GRP, {.n = e});
  st->lGroupCidOff = newWord(env, st);
  *w++ = st->lGroupCidOff;

  AggFlags |= kHasGroup;
  if (lSubContext == kQexists || outer || HasMapAggr(env, st, pcProj)) AggFlags |= kMapValues;
  bool folded = false;
  if (st->pcOrderBy && group && FoldOrderIntoGroups(st, pstTree, &group)) {
    folded = true;
    // The fold may have changed the first item, so both the plan state and the query tree have to
    // point to the new head. Otherwise a later walk would start in the middle and miss items.
    st->pcGroup = group;
    setLink(st->pcSem, semQUERY_rpGroupBy, group);
  }
  const int64_t switches = st->stSwitches.lRuntimeOptimizations;
  // A non-zero sub-context takes one table off the count. A block with two tables then has t = 1
  // and is pipelined only if ORDER BY was folded.
  const int64_t t = word(st->pcSem, semQUERY_nTinsBlock) - (lSubContext ? 1 : 0);
  const bool pipelined = e > 1 && (t > 1 || folded) && (switches & kPipelineGroups);
  if (pipelined) {
    st->stMultiInfo.QueryState = 0;
    AggFlags |= kPipelined;
  }
  *w++ = AggFlags;
  const char* first = st->pcFetchFirst;
  // The group node can stop early only if its groups are already the final rows in the final
  // order. A separate ORDER BY could still need a later group, and HAVING could drop groups
  // already counted. Otherwise 0 is written.
  const bool limit = first && (folded || !st->pcOrderBy) && !word(st->pcSem, semQUERY_rpHaving) &&
                     word(first, kSampleDen) == 0 && (switches & kFetchFirstMap);
  *w++ = limit ? word(first, kSampleNum) : 0;

  // The elements ask the projection's rules only when an item could refuse.
  char* rules = mayRefuse(st, pcProj) ? pcProj : nullptr;
  int64_t sel = 0;
  auto write = [&](Element& el) {
    // The node carries a single selection, taken from the first element that has one.
    if (!sel) sel = el.ref.lSel;
    *w++ = el.ref.lSub;
    *w++ = el.ref.lAtt;
    *w++ = el.dir;
    *w++ = el.press;
    *w++ = el.flags;
    el.ref.lSub = 0;
  };
  for (char* g = group; g; g = nextOf(g)) {
    Element el;
    el.press = newWord(env, st);
    const char* o = folded ? matchingOrder(st, g) : nullptr;
    // Only elements matched by a folded ORDER BY take a direction from it. The others keep 0.
    if (o) el.dir = word(o, semORDERBY_ascDesc);
    if (byColumn(g)) {
      columnElement(env, st, rules, word(g, semGROUPBY_csn), pipelined, &el);
      write(el);
      continue;
    }
    const int64_t p = word(g, semGROUPBY_projPos);
    char* item = itemAt(pcProj, p);
    if (!item || isCon(item)) continue;
    if (tagOf(item) == semTAG_PROJEXPR) {
      // The reference is computed in the shared pastExprCols slot, at the position less one. Its
      // lAtt stays there, and optPreparePostgroup later tests it to see whether the expression has
      // a value to pick up.
      optNcol* c = &st->pastExprCols[p - 1];
      GetNcol(env, st, linked(item, semPROJNODE_rpArg), c);
      c->lType = word(item, semPROJNODE_type);
      st->palPressAttOff[p - 1] = el.press;
      el.ref = *c;
      write(el);
      // The node now refers to this sub-code, so the shared slot drops it and keeps only the
      // attribute.
      c->lSub = 0;
      continue;
    }
    XCHECK(env, tagOf(item) == semTAG_OPT_PROJCOL && "lType == PROJCOLT");
    columnElement(env, st, rules, word(item, semPROJNODE_rpArg), pipelined, &el);
    write(el);
  }
  if (outerElem) {
    Element el;
    if (!sel) sel = outer->lCurSel;
    // With no attribute yet, this element allocates one and marks it with kElemOwnAtt. That
    // happens only when it is the sole element; otherwise the existing attribute is reused.
    if (outer->lMetaAttOff == 0) {
      outer->lMetaAttOff = newWord(env, st);
      el.flags |= kElemOwnAtt;
    }
    el.ref.lAtt = outer->lMetaAttOff;
    el.press = outer->lPressAttOff = newWord(env, st);
    write(el);
  }
  *w++ = sel;
  // Without a fold the node gets 0, and whatever offset the state already held is kept.
  st->lGrpOrderOff = folded ? newWord(env, st) : st->lGrpOrderOff;
  *w++ = folded ? st->lGrpOrderOff : 0;
  st->lGrpPressOff = newWord(env, st);
  *w++ = st->lGrpPressOff;
  *w++ = outer ? outer->lFkAttOff : 0;
  if (st->bCollectMultiOps && pipelined) st->stMultiInfo.QueryState = 1;
  XCHECK(env, reinterpret_cast<char*>(w) - node.m->aData == size);
  return node.off;
}

// The flag is raised only while the node is emitted, so column references made in that time are
// resolved with it set. It is 0 afterwards, whatever it was before.
int64_t EmitNhaving(envblock* env, optPlanInfo_t* st, QEP_t* pstTree) {
  st->bMapGroupCols = 1;
  const int64_t off = EmitNode(env, st, pstTree);
  XCHECK(env, off != 0 && "lCodeSegOff");
  st->bMapGroupCols = 0;
  return off;
}

// Returns copies of the result items in three ranks, each keeping list order, and leaves the
// originals alone. Rank 0 holds expressions and aggregates not over a bare column, rank 1 columns
// and aggregates over one, rank 2 constants and variables. The list a, 5, a + 1, SUM(b) becomes a
// + 1, a, SUM(b), 5.
char* OrderForInPlace(envblock* env, optPlanInfo_t* st, char* pcProjList) {
  auto group = [&](const char* item) {
    switch (tagOf(item)) {
      case semTAG_PROJEXPR:
        return isCon(item) ? 2 : 0;
      case semTAG_PROJEXPR_AGG:
        return 0;
      case semTAG_OPT_PROJAGG:
        return aggOf(st, item).lParmType == semTAG_PCOL ? 1 : 0;
      case semTAG_OPT_PROJCOL:
        return 1;
      case semTAG_PROJCON:
      case semTAG_PROJVAR:
        return 2;
      default:
        // Items with other tags are left out of the result, and if none remain the result is null.
        return -1;
    }
  };
  int64_t n = 0;
  for (char* item = pcProjList; item; item = linked(item, semPROJNODE_next)) n += group(item) >= 0 ? 1 : 0;
  if (n == 0) return nullptr;
  // One block for all the copies, the first copy at its start.
  auto* block = static_cast<char*>(hpAlloc(env, x_CallHeap, n * kItemWords * kWord));
  char* head = nullptr;
  char* tail = nullptr;
  int64_t used = 0;
  for (int k = 0; k < 3; k++) {
    for (char* item = pcProjList; item; item = linked(item, semPROJNODE_next)) {
      if (group(item) != k) continue;
      char* copy = block + kItemWords * kWord * used++;
      // For aggregates and columns the argument word is a table index or column number, which
      // stays valid when copied. Linked arguments are distances and have to be set again below.
      memcpy(copy, item, kItemWords * kWord);
      const int64_t tag = tagOf(item);
      // The copy's argument link still reaches the item's argument.
      if (tag == semTAG_PROJEXPR || tag == semTAG_PROJEXPR_AGG || tag == semTAG_PROJCON)
        setLink(copy, semPROJNODE_rpArg, linked(item, semPROJNODE_rpArg));
      words(copy)[semPROJNODE_next] = 0;
      if (tail) setLink(tail, semPROJNODE_next, copy);
      else head = copy;
      tail = copy;
    }
  }
  return head;
}

// Fills the column reference of up to nElems items and marks those that a plan part after grouping
// can use. The list is either the query's own projection or the reordered copies, and in the
// second case marks and tags are carried back to the originals.
void optPreparePostgroup(envblock* env, optPlanInfo_t* st, char* pcInPlaceList, int64_t nElems) {
  char* proj = linked(st->pcSem, semQUERY_rpProj);
  const bool copy = pcInPlaceList != proj;
  const int64_t f = word(st->pcSem, semQUERY_firstCSN);
  // Found before the loop, which rewrites tags that CheckGroupForCsn reads. It uses the original
  // projection because grouping positions refer to that order.
  const bool firstGrouped = CheckGroupForCsn(env, st, f, proj);
  // A constant has no column of its own, so its reference is tied to the block's first column.
  // This is done only if that column is grouped. A missing domain is derived from the type.
  auto overFirst = [&](char* item, optNcol* ref) {
    ref->lType = word(item, semPROJNODE_type);
    const int64_t dom = word(item, semPROJNODE_domain);
    ref->lDomId = dom ? dom : static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(ref->lType)));
    ref->sCsn = f;
    ref->sTin = st->astColSymTab[f].shInstanceNum;
    words(item)[semPROJNODE_postGrpJoin] = 1;
  };
  int64_t i = 0;
  for (char* item = pcInPlaceList; item && i < nElems; item = linked(item, semPROJNODE_next), i++) {
    const int64_t p = word(item, semPROJNODE_compiler);
    optNcol* ref = &st->pastExprCols[p];
    char* own = item;
    if (copy) {
      // Copies stand in a different order, so the original is found by its number in
      // semPROJNODE_compiler, not by position.
      own = proj;
      while (own && word(own, semPROJNODE_compiler) != p) own = linked(own, semPROJNODE_next);
    }
    switch (tagOf(item)) {
      case semTAG_PROJEXPR:
        if (isCon(item)) {
          if (!firstGrouped) break;
          GetNProjCol(env, st, semTAG_PROJCON, p, ref, 1);
          overFirst(item, ref);
        } else if (ref->lAtt != 0) {
          GetNProjCol(env, st, semTAG_PROJEXPR, p, ref, 1);
          words(item)[semPROJNODE_postGrpJoin] = 1;
          words(item)[semPROJNODE_tag] = semTAG_PROJEXPR_AGG;
        }
        break;
      case semTAG_OPT_PROJAGG: {
        optAST_t& a = aggOf(st, item);
        // The null list means only HAVING can refuse here. Only null is tested in pcGroup, so
        // kGroupMarker counts as grouped.
        if (st->pcGroup && a.lParmType == semTAG_PCOL && AllowInPlaceGroup(env, st, nullptr, a.lParm, false))
          a.lFlags |= kInPlace;
        if (a.lParmType == semTAG_PSM_EXPR) {
          ref->lSub = EmitNaggregate(env, st, &a, &st->lQrySelOff);
          ref->lAtt = a.lAttOff;
          ref->lDomId = a.lDomId;
          ref->lType = a.lResultType;
          // Read after EmitNaggregate, which is given the address of lQrySelOff and may change it.
          ref->lSel = st->lQrySelOff;
        } else {
          GetNProjCol(env, st, semTAG_OPT_PROJAGG, word(item, semPROJNODE_rpArg), ref, 1);
        }
        ref->sCsn = a.lParmType == semTAG_PCOL ? a.lParm : a.lParmOffset;
        // A negative column number means no column, and it must not be used to index astColSymTab.
        ref->sTin = ref->sCsn >= 0 ? st->astColSymTab[ref->sCsn].shInstanceNum : -1;
        words(item)[semPROJNODE_postGrpJoin] = 1;
        words(item)[semPROJNODE_tag] = semTAG_PROJEXPR_AGG;
        break;
      }
      case semTAG_PROJEXPR_AGG: {
        // Unlike EmitNhaving, this puts back the earlier value, so a caller that already had the
        // flag raised keeps it.
        const int64_t kept = st->bMapGroupCols;
        st->bMapGroupCols = 1;
        GetNcol(env, st, linked(item, semPROJNODE_rpArg), ref);
        st->bMapGroupCols = kept;
        ref->lType = word(item, semPROJNODE_type);
        ref->lSel = st->lQrySelOff;
        words(item)[semPROJNODE_postGrpJoin] = 1;
        break;
      }
      case semTAG_OPT_PROJCOL: {
        const int64_t c = word(item, semPROJNODE_rpArg);
        // A column outside the grouping has no single value per group, so it is left unmarked.
        if (!CheckGroupForCsn(env, st, c, proj)) break;
        GetNProjCol(env, st, semTAG_OPT_PROJCOL, c, ref, 1);
        ref->sCsn = c;
        ref->sTin = st->astColSymTab[c].shInstanceNum;
        words(item)[semPROJNODE_postGrpJoin] = 1;
        words(item)[semPROJNODE_tag] = semTAG_PROJEXPR_AGG;
        break;
      }
      case semTAG_PROJCON:
      case semTAG_PROJVAR:
        if (!firstGrouped) break;
        GetNProjCol(env, st, tagOf(item), f, ref, 1);
        overFirst(item, ref);
        break;
      default:
        break;
    }
    // Without this the marks would exist only on the copies, and code that reads the query's
    // projection would not see them.
    if (copy && own && word(item, semPROJNODE_postGrpJoin)) {
      words(own)[semPROJNODE_postGrpJoin] = 1;
      if (tagOf(item) == semTAG_PROJEXPR_AGG) words(own)[semPROJNODE_tag] = semTAG_PROJEXPR_AGG;
    }
  }
}
