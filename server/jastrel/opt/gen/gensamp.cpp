// The column reference of a projection item, as the block left it, and the
// nodes that finish a block: select-distinct, sample, order with its order
// map, the post-group-join map.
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

namespace {

// Resolves projection items to column references and emits the nodes that close a block.
// GetNProjCol picks a resolver by item tag; with bEmitSub zero it reads what earlier steps
// recorded in the plan's tables, otherwise it may emit the code that produces the value. The
// select-distinct and sample nodes use the recorded form, and so does the order node except for
// sort columns still to be fetched. The order and post-group-join steps also build a temporary
// list without duplicates for EmitNMap. Calls depend on one another through the plan: EmitNorderby
// sets lGrpOrderOff and may clear pcOrderBy.
constexpr int64_t kInPlace = 0x1;

// Copies everything except sFlag, which keeps the target's value; without withSub the target's
// lSub becomes 0.
void take(optNcol* to, const optNcol& from, bool withSub) {
  to->lSub = withSub ? from.lSub : 0;
  to->lAtt = from.lAtt;
  to->lDomId = from.lDomId;
  to->lType = from.lType;
  to->lSel = from.lSel;
}

void projExpr(envblock* env, optPlanInfo_t* st, int64_t i, optNcol* c, bool emit) {
  // Only a grouped block needs code here. In all other cases the recorded reference is enough,
  // even when emission is asked for.
  if (emit && st->pcGroup) {
    optGroupValue(env, st, 0, semTAG_PROJEXPR, i, nullptr, st->pastExprCols[i].lType, c);
    c->lSel = st->lQrySelOff;
    return;
  }
  take(c, st->pastExprCols[i], false);
}

void projAgg(envblock* env, optPlanInfo_t* st, int64_t i, optNcol* c, bool emit) {
  optAST_t& a = st->astAggTab[i];
  if (emit) {
    optAggColumn(env, st, &a, nullptr, c);
    c->lSel = st->lQrySelOff;
    return;
  }
  // The aggregate's recorded place is used, with the query's selection word just as in the
  // emitting case.
  c->lSub = 0;
  c->lAtt = a.lAttOff;
  c->lDomId = a.lDomId;
  c->lType = a.lResultType;
  c->lSel = st->lQrySelOff;
}

// Never emits anything itself; the flag only decides whether the recorded lSub is carried along.
void projExprAgg(optPlanInfo_t* st, int64_t i, optNcol* c, bool emit) { take(c, st->pastExprCols[i], emit); }

void projCol(envblock* env, optPlanInfo_t* st, int64_t csn, optNcol* c, bool emit) {
  const semCST_t& col = st->astColSymTab[csn];
  // A grouped column's per-group value may be kept in place.
  if (emit && st->pcGroup) {
    optGroupValue(env, st, kInPlace, semTAG_PCOL, csn, nullptr, col.stype, c);
    c->lSel = st->lQrySelOff;
    return;
  }
  if (emit) {
    // The selection word stays as optGetMapColRef leaves it, unlike the grouped case above, which
    // replaces it with the query's.
    optGetMapColRef(env, st, csn, c);
    c->lType = col.stype;
    return;
  }
  // Reads the slot that an earlier emitting call filled. projCon and EmitNorderby pass that slot
  // as their target for this reason.
  if (st->pcGroup) {
    take(c, st->pastGrpByCols[csn], false);
    return;
  }
  c->lSub = 0;
  c->lAtt = col.lAttOff;
  c->lDomId = col.lDomId;
  c->lType = col.stype;
  // An ungrouped column that needs no code follows its table's current selection.
  c->lSel = st->astTables[col.shInstanceNum].lCurSel;
}

// A constant item stands on the block's first column symbol when it is emitted.
void projCon(envblock* env, optPlanInfo_t* st, int64_t i, optNcol* c, bool emit) {
  if (!emit) {
    take(c, st->pastExprCols[i], false);
    return;
  }
  const int64_t first = word(st->pcSem, semQUERY_firstCSN);
  // In a grouped block the result goes into the shared slot first, so later calls that do not emit
  // find it, and is then copied to the caller together with its lSub.
  optNcol* into = st->pcGroup ? &st->pastGrpByCols[first] : c;
  projCol(env, st, first, into, true);
  // A grouped block already has this word from projCol, so the line matters for a HAVING without
  // groups.
  if (st->pcHaving) into->lSel = st->lQrySelOff;
  if (into != c) take(c, *into, true);
}

}  // namespace

// What lIndex selects depends on lType: an expression entry, an aggregate entry or a column
// symbol. An emitted constant or variable ignores it.
void GetNProjCol(envblock* env, optPlanInfo_t* st, int64_t lType, int64_t lIndex, optNcol* pstCol,
                 int64_t bEmitSub) {
  const bool emit = bEmitSub != 0;
  switch (lType) {
    case semTAG_PROJEXPR:
      projExpr(env, st, lIndex, pstCol, emit);
      break;
    case semTAG_OPT_PROJAGG:
      projAgg(env, st, lIndex, pstCol, emit);
      break;
    case semTAG_PROJEXPR_AGG:
      projExprAgg(st, lIndex, pstCol, emit);
      break;
    case semTAG_OPT_PROJCOL:
      projCol(env, st, lIndex, pstCol, emit);
      break;
    case semTAG_PROJCON:
    case semTAG_PROJVAR:
      projCon(env, st, lIndex, pstCol, emit);
      break;
    // Other tags leave pstCol untouched, so callers in this file zero their own reference first.
    default:
      break;
  }
}

namespace {

constexpr int64_t kWord = 8;
constexpr int64_t kSampleNum = 1, kSampleDen = 2;
constexpr int64_t kRefineOp = 100;
constexpr int64_t kFetchFirstMap = 0x8;  // runtime optimization: an order node may stop at FETCH FIRST's count
constexpr int64_t kAllConstant = 0x2;
constexpr int64_t kSubContext = 0x4;
constexpr int64_t kFirstWithOrder = 0x4;
constexpr int64_t PROJAGGT = semTAG_OPT_PROJAGG;

bool isCon(const char* item) { return optProjIsCon(reinterpret_cast<const XLONG*>(item)); }
int64_t tagOf(const char* item) { return word(item, semPROJNODE_tag); }
char* nextItem(const char* item) { return linked(item, semPROJNODE_next); }

// Turns an item and its zero-based position into the index GetNProjCol expects; the kind flags are
// not needed here.
int64_t indexOf(char* item, int64_t pos) {
  int64_t flags = 0;
  int64_t index = 0;
  optResultItemKind(item, pos, &flags, &index);
  return index;
}

int64_t nonConstants(const char* proj) {
  int64_t n = 0;
  for (const char* item = proj; item; item = nextItem(item)) n += isCon(item) ? 0 : 1;
  return n;
}

// Positions count from 0 here and from 1 in ORDER BY, hence the subtraction in the callers. A
// position past the end gives null.
char* itemAt(char* proj, int64_t pos) {
  for (; proj && pos > 0; pos--) proj = nextItem(proj);
  return proj;
}

using Node = optNode;
Node begin(envblock* env, optPlanInfo_t* st, int64_t op, int64_t size) { return optBeginNode(env, st, op, size); }
int64_t finish(const Node& n) {
  // The words written must fill the size given to begin exactly, so each size formula has to
  // change along with its node's layout.
  XASSERT(reinterpret_cast<char*>(n.pw) - n.m->aData == n.m->lDataLength);
  return n.off;
}

// The attribute and selection words of every non-constant item, in
// projection order, or of the block's first column symbol when all are
// constants; the references in the order written.
template <class Each>
void columns(envblock* env, optPlanInfo_t* st, char* proj, Node& n, Each each) {
  // One pair of words is still written, matching the emitters, which count one column when every
  // item is a constant. The callback is not run.
  if (nonConstants(proj) == 0) {
    optNcol c{};
    GetNProjCol(env, st, semTAG_OPT_PROJCOL, word(st->pcSem, semQUERY_firstCSN), &c, 0);
    *n.pw++ = c.lAtt;
    *n.pw++ = c.lSel;
    return;
  }
  int64_t pos = 0;
  for (char* item = proj; item; item = nextItem(item), pos++) {
    // The position moves on past constants too, as the index is derived from it: in (5, a) the
    // item a has position 1.
    if (isCon(item)) continue;
    const int64_t lType = tagOf(item);
    const int64_t index = indexOf(item, pos);
    optNcol c{};
    GetNProjCol(env, st, lType, index, &c, 0);
    *n.pw++ = c.lAtt;
    *n.pw++ = c.lSel;
    each(lType, index, c);
  }
}

void freeList(envblock* env, optColMap* l) {
  while (l) {
    // The link is read before its element is freed.
    optColMap* next = l->pstNext;
    hpFree(env, x_CallHeap, l);
    l = next;
  }
}

// Returns the link inside the new element; the caller must keep it as its next tail to preserve
// projection order.
optColMap** append(envblock* env, optColMap** tail, int64_t lType, int64_t index) {
  auto* c = static_cast<optColMap*>(hpAlloc(env, x_CallHeap, sizeof(optColMap)));
  *c = optColMap{index, 0, lType, nullptr};
  *tail = c;
  return &c->pstNext;
}

// Two expressions count as the same column when this recorded word matches; no code is emitted to
// find out.
int64_t attOf(envblock* env, optPlanInfo_t* st, int64_t lType, int64_t index) {
  optNcol c{};
  GetNProjCol(env, st, lType, index, &c, 0);
  return c.lAtt;
}

}  // namespace

int64_t optNoIndexDomain(envblock* env, int64_t lDomId, int64_t lType) {
  const auto dom = static_cast<uint64_t>(lDomId);
  // A zero or temporary domain is kept without looking up its column.
  if (dom == 0 || WdbTempDomOf(dom)) return lDomId;
  const EID col = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  if (al_dom_info(env, col, DOM_INFO_NOINDEX) == 0) return lDomId;
  // The column behind the domain is marked NOINDEX, so a domain chosen by data type takes its
  // place.
  return static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(lType)));
}

int64_t EmitNseldst(envblock* env, optPlanInfo_t* st, char* pcProj, int64_t lSubContext) {
  const int64_t counted = nonConstants(pcProj);
  const int64_t n = counted ? counted : 1;
  // Two words per column and six fixed ones: two columns need 80 bytes. Four of the fixed words
  // are written below, the rest by optBeginNode.
  Node node = begin(env, st, QEP_OP_SELDST, 16 * n + 48);
  *node.pw++ = n;
  *node.pw++ = EmitStateObj(env, st, QEP_OP_SELDST, {.n = n});
  // The distinct node keeps the column's domain; what is emitted after it
  // reads a domain the engine can group by.
  columns(env, st, pcProj, node, [&](int64_t lType, int64_t index, const optNcol& c) {
    const int64_t dom = optNoIndexDomain(env, c.lDomId, c.lType);
    if (dom == c.lDomId) return;
    // An aggregate is not expected to need a new domain, and no table entry is updated for one.
    XCHECK(env, lType != PROJAGGT);
    if (lType == semTAG_OPT_PROJCOL)
      st->astColSymTab[index].lDomId = dom;
    else if (lType == semTAG_PROJEXPR || lType == semTAG_PROJEXPR_AGG)
      st->pastExprCols[index].lDomId = dom;
  });
  // Tells a node whose single column merely stands in for constants from one with a real column.
  int64_t flag = counted ? 0 : kAllConstant;
  // Only a sub context reserves the thread word and records it in the plan; otherwise the node
  // gets 0 and the plan's field keeps its value.
  if (lSubContext) {
    st->lDstGrpCidOff = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord);
    flag |= kSubContext;
    *node.pw++ = st->lDstGrpCidOff;
  } else {
    *node.pw++ = 0;
  }
  *node.pw++ = flag;
  return finish(node);
}

int64_t EmitNsample(envblock* env, optPlanInfo_t* st, char* pcProj, int64_t lKind) {
  // Kind 1 takes the SAMPLE clause and any other kind FETCH FIRST; the chosen clause must be
  // present.
  const char* clause = lKind == 1 ? st->pcSample : st->pcFetchFirst;
  XCHECK(env, clause);
  const int64_t counted = nonConstants(pcProj);
  const int64_t n = counted ? counted : 1;
  Node node = begin(env, st, QEP_OP_SAMPLE, 16 * n + 56);
  *node.pw++ = n;
  *node.pw++ = EmitStateObj(env, st, QEP_OP_SAMPLE, {.n = n});
  *node.pw++ = word(clause, kSampleNum);
  *node.pw++ = word(clause, kSampleDen);
  // The closing word is the kind, plus 0x4 for FETCH FIRST with ORDER BY, so 2 becomes 6. It
  // depends on pcOrderBy, which EmitNorderby may clear, so the order of the two calls matters.
  columns(env, st, pcProj, node, [](int64_t, int64_t, const optNcol&) {});
  *node.pw++ = lKind | (lKind == 2 && st->pcOrderBy ? kFirstWithOrder : 0);
  return finish(node);
}

int64_t EmitNorderby(envblock* env, optPlanInfo_t* st, char* pcProj) {
  // A key named by column always counts; one given by position counts only if its item exists and
  // is not constant. The sizing loop and the writing loop must both use this test, or the node
  // size is wrong.
  auto counts = [&](const char* o) {
    if (word(o, semORDERBY_colSpecd) == semTAG_PROJCOL) return true;
    const char* item = itemAt(pcProj, word(o, semORDERBY_projPos) - 1);
    return item && !isCon(item);
  };
  int64_t n = 0;
  for (const char* o = st->pcOrderBy; o; o = linked(o, semORDERBY_next)) n += counts(o) ? 1 : 0;
  // Either an order offset is already recorded or no key is left to sort by. The clause is dropped
  // and 0 tells the caller that no node was made.
  if (st->lGrpOrderOff || n == 0) {
    st->pcOrderBy = nullptr;
    return 0;
  }
  // Four words per key and seven fixed ones: two keys need 120 bytes.
  Node node = begin(env, st, QEP_OP_ORDER, 32 * n + 56);
  *node.pw++ = n;
  *node.pw++ = EmitStateObj(env, st, QEP_OP_ORDER, {.n = n});
  *node.pw++ = kRefineOp;
  // Besides reserving the word, this makes a later call for the same plan return 0.
  st->lGrpOrderOff = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord);
  *node.pw++ = st->lGrpOrderOff;
  const char* first = st->pcFetchFirst;
  // The count is passed on only when the clause's second word is 0 and the switch allows it;
  // otherwise the node gets 0.
  const bool limited = first && word(first, kSampleDen) == 0 && (st->stSwitches.lRuntimeOptimizations & kFetchFirstMap);
  *node.pw++ = limited ? word(first, kSampleNum) : 0;
  for (const char* o = st->pcOrderBy; o; o = linked(o, semORDERBY_next)) {
    if (!counts(o)) continue;
    optNcol c{};
    if (word(o, semORDERBY_colSpecd) == semTAG_PROJCOL) {
      // A column not in the select list is reached from its table.
      const int64_t csn = word(o, semORDERBY_csn);
      // Bit 0x1 in the column's flags selects the recorded reference; without it the value is
      // fetched by emitting code.
      const bool emit = !(st->astColSymTab[csn].lFlag & 0x1);
      // In a grouped block the fetched reference is also kept in the shared slot, where later
      // calls that do not emit look for it.
      optNcol* into = emit && st->pcGroup ? &st->pastGrpByCols[csn] : &c;
      GetNProjCol(env, st, semTAG_OPT_PROJCOL, csn, into, emit ? 1 : 0);
      if (into != &c) c = *into;
    } else {
      const int64_t pos = word(o, semORDERBY_projPos) - 1;
      char* item = itemAt(pcProj, pos);
      GetNProjCol(env, st, tagOf(item), indexOf(item, pos), &c, 0);
    }
    *node.pw++ = c.lSub;
    *node.pw++ = c.lAtt;
    *node.pw++ = c.lSel;
    *node.pw++ = word(o, semORDERBY_ascDesc);
  }
  // The order node must be complete before the map, which is built on its offset.
  const int64_t order = finish(node);

  // Each projected column once; two expressions are one when they share
  // their attribute word.
  optColMap* list = nullptr;
  optColMap** tail = &list;
  int64_t mapped = 0;
  int64_t pos = 0;
  for (char* item = pcProj; item; item = nextItem(item), pos++) {
    if (isCon(item)) continue;
    const int64_t lType = tagOf(item);
    const int64_t index = indexOf(item, pos);
    const bool byAtt = lType == semTAG_PROJEXPR || lType == semTAG_PROJEXPR_AGG;
    const int64_t att = byAtt ? attOf(env, st, lType, index) : 0;
    bool seen = false;
    // Only entries with the same tag are compared: expressions by attribute word, everything else
    // by index. The first occurrence stays in the list.
    for (const optColMap* e = list; e && !seen; e = e->pstNext)
      seen = e->sType == lType && (byAtt ? attOf(env, st, lType, e->sCsn) == att : e->sCsn == index);
    if (seen) continue;
    tail = append(env, tail, lType, index);
    mapped++;
  }
  const int64_t map = EmitNMap(env, st, mapped, list, order, optMAP_ORDER);
  // The list lives only for the call to EmitNMap; the returned offset is the map's, not the order
  // node's.
  freeList(env, list);
  return map;
}

int64_t EmitPostGroupJoinMap(envblock* env, optPlanInfo_t* st, char* pcProj, int64_t nItems, int64_t lSubOff) {
  optColMap* list = nullptr;
  optColMap** tail = &list;
  int64_t mapped = 0;
  int64_t pos = 0;
  // Looks at no more than the first nItems items, and fewer if the projection ends sooner.
  for (char* item = pcProj; item && pos < nItems; item = nextItem(item), pos++) {
    if (!word(item, semPROJNODE_postGrpJoin)) continue;
    const int64_t lType = tagOf(item);
    // The position itself serves as the index here, so a flagged item's table entry must sit at
    // its position.
    const int64_t att = attOf(env, st, lType, pos);
    bool seen = false;
    for (const optColMap* e = list; e && !seen; e = e->pstNext)
      seen = e->sType == lType && attOf(env, st, lType, e->sCsn) == att;
    if (seen) continue;
    tail = append(env, tail, lType, pos);
    mapped++;
  }
  // With no flagged item there is nothing to map, and the input's offset is handed back unchanged.
  if (!list) return lSubOff;
  const int64_t map = EmitNMap(env, st, mapped, list, lSubOff, optMAP_POSTGROUP);
  freeList(env, list);
  return map;
}
