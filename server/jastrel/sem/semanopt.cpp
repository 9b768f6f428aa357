// The rewrite driver, the per-block rewrite, the node lists of WHERE and
// HAVING clauses (OR factoring, range merge, rebuild) and the WHERE wrapping
// of sub-query blocks.
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/sem/semcmp.h"
#include "server/jastrel/sem/semfunc.h"
#include "server/jastrel/sem/semop.h"
#include "server/jastrel/sem/semopt.h"
#include "server/jastrel/sem/semoptint.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"

namespace {

using semoptint::linked;
using semoptint::setLink;
using semoptint::newNode;

// Tags found in the first word of a node; the functions below choose their path by comparing
// node[0] with these.
constexpr XLONG kAnd = 1193, kOr = 1029, kPred = 1034, kRange = 2146, kConst = 1043, kColumn = 2167,
                kPsmExpr = 2105, kMetaRef = 139;
// Bits of a range predicate's flag word. An inclusive bit is set only together with a bound, so it
// never stands beside its kNoLow or kNoHigh: c >= 3 alone gives 0x80 | 0x04 = 0x84.
constexpr int64_t kRangeEmpty = 0x01, kLowInclusive = 0x04, kNoLow = 0x08, kHighInclusive = 0x40, kNoHigh = 0x80;
constexpr XLONG kSplitBit = 0x2000;


bool isRange(const NodeInfo_t* e) { return e->stype == semPCON; }

NodeInfo_t* newEntry(envblock* env, MOB Mob) {
  auto* e = static_cast<NodeInfo_t*>(mobAlloc(env, Mob, sizeof(NodeInfo_t)));
  *e = NodeInfo_t{};
  return e;
}

// The operand behind a comparison's expression wrapper.
XLONG* operandOf(const XLONG* pred, XLONG word) {
  XLONG* e = linked(pred, word);
  return e && e[0] == kPsmExpr ? linked(e, semPSM_EXPR_rpExpr) : e;
}

// The entry a predicate makes: a range entry for a column compared with a
// constant by one of the five ordering codes outside an ON clause, a
// general entry for anything else.
NodeInfo_t* entryFor(envblock* env, XLONG* pred, MOB Mob) {
  NodeInfo_t* e = newEntry(env, Mob);
  e->stype = semPREDEXPR;
  e->left = pred;
  if (pred[0] != kPred || pred[semPREDEXPR_JoinOnPred] != 0) return e;
  XLONG op = pred[semPREDEXPR_op];
  if (op != EQCOMP && op != GTCOMP && op != LTCOMP && op != LECOMP && op != GECOMP) return e;
  XLONG* l = operandOf(pred, semPREDEXPR_rpLeftExpr);
  XLONG* r = operandOf(pred, semPREDEXPR_rpRightExpr);
  if (!l || !r) return e;
  // The column always ends up on the left, so both spellings fall into one group: 5 < c is filed
  // as c > 5. The operator must be flipped together with the swap.
  if (l[0] == kConst && r[0] == kColumn) {
    std::swap(l, r);
    FlipOperator(&op);
  }
  if (l[0] != kColumn || r[0] != kConst) return e;
  // In a range entry left and right hold the bare column and constant, not the predicate.
  // semRebuildNodeList therefore has to build a new comparison to get a predicate back.
  e->stype = semPCON;
  e->sop = op;
  e->left = l;
  e->right = r;
  return e;
}

NodeInfo_t* generalEntry(envblock* env, XLONG* pred, MOB Mob) {
  NodeInfo_t* e = newEntry(env, Mob);
  e->stype = semPREDEXPR;
  e->left = pred;
  return e;
}

// A list under construction: its tail and, past a few groups, an index of
// its range groups by column, so that long conjunctions build in linear time.
class NodeList {
 public:
  // Continues an existing list. Only its top-level entries are visited, since a group is known by
  // its head and the other members hang on subLinkNext.
  explicit NodeList(NodeInfo_t* existing = nullptr) : head(existing) {
    for (NodeInfo_t* e = existing; e; e = e->TopLevelNext) {
      tail = e;
      if (isRange(e)) noteGroup(e);
    }
  }
  // Appends an entry, or hangs a range entry into the group of its column. Both links of n are
  // overwritten, so a caller moving an entry between lists must save its successors and unlink it
  // first.
  void add(NodeInfo_t* n) {
    n->TopLevelNext = nullptr;
    n->subLinkNext = nullptr;
    if (isRange(n)) {
      if (NodeInfo_t* h = groupOf(n->left)) {
        // Inserted right behind the head, which stays the top-level entry, so tail does not move.
        // Adding c > 1, c > 2, c > 3 gives the chain 1, 3, 2.
        n->subLinkNext = h->subLinkNext;
        h->subLinkNext = n;
        return;
      }
      noteGroup(n);
    }
    (tail ? tail->TopLevelNext : head) = n;
    tail = n;
  }
  // Finds a group by the address of the column node, not by comparing columns: two references
  // share a group only when they link to the same node.
  NodeInfo_t* groupOf(const XLONG* col) const {
    if (!indexed_) {
      for (NodeInfo_t* h : groups_)
        if (h->left == col) return h;
      return nullptr;
    }
    auto it = index_.find(col);
    return it == index_.end() ? nullptr : it->second;
  }
  NodeInfo_t* head = nullptr;
  NodeInfo_t* tail = nullptr;
  bool changed = false;  // an OR inside was rewritten or dropped

 private:
  void noteGroup(NodeInfo_t* h) {
    if (indexed_) {
      // emplace keeps the first head stored for a column, which is also the one the linear search
      // over groups_ would find.
      index_.emplace(h->left, h);
      return;
    }
    groups_.push_back(h);
    // The ninth group switches the list to the hash index. From then on groups_ is no longer
    // extended and groupOf reads index_ alone.
    if (groups_.size() > 8) {
      for (NodeInfo_t* g : groups_) index_.emplace(g->left, g);
      indexed_ = true;
    }
  }
  std::vector<NodeInfo_t*> groups_;
  std::unordered_map<const XLONG*, NodeInfo_t*> index_;
  bool indexed_ = false;
};

// Marks an R entry matched by a factoring step; the chain is compacted once
// the scan is over.
constexpr int64_t kGone = 1;

// Drops the marked entries of R, a group's first surviving member taking
// its head's place.
void compact(NodeList& R) {
  NodeInfo_t* head = nullptr;
  NodeInfo_t* tail = nullptr;
  for (NodeInfo_t* e = R.head; e;) {
    // Saved first, because the entry may be relinked as a survivor and lose its TopLevelNext
    // below.
    NodeInfo_t* next = e->TopLevelNext;
    NodeInfo_t* keep = nullptr;
    if (!isRange(e)) {
      if (e->lMark != kGone) keep = e;
    } else {
      NodeInfo_t* last = nullptr;
      for (NodeInfo_t* m = e; m;) {
        NodeInfo_t* mn = m->subLinkNext;
        if (m->lMark != kGone) {
          // Each survivor is cut loose before it is appended, so the last one does not keep
          // pointing at a dropped member.
          m->subLinkNext = nullptr;
          (last ? last->subLinkNext : keep) = m;
          last = m;
        }
        m = mn;
      }
    }
    if (keep) {
      keep->TopLevelNext = nullptr;
      (tail ? tail->TopLevelNext : head) = keep;
      tail = keep;
    }
    e = next;
  }
  // Only the chain is renewed. The group lookup still names the old heads, so after this the list
  // is read through head and no longer extended with add.
  R.head = head;
  R.tail = tail;
}

// Moves the conjuncts common to both sides into the outer list.
bool factor(envblock* env, NodeList& L, NodeList& R, NodeList& outer) {
  // Rests on (A AND B) OR (A AND C) = A AND (B OR C). Matched entries of L are moved to outer at
  // once, while their partners in R are only marked, so R's chains and group lookup stay usable
  // during the scan. Each entry of R serves one match.
  bool any = false;
  NodeInfo_t* prev = nullptr;  // the last top-level entry of L kept
  // Takes a top-level entry out of L, or puts the next member of its group in its place. It reads
  // e->TopLevelNext, so it must run before outer.add clears that link.
  auto unlinkTop = [&](NodeInfo_t* e, NodeInfo_t* replacement) {
    if (replacement) replacement->TopLevelNext = e->TopLevelNext;
    (prev ? prev->TopLevelNext : L.head) = replacement ? replacement : e->TopLevelNext;
  };
  for (NodeInfo_t* e = L.head; e;) {
    // Read before the entry can be moved, since outer.add resets its links.
    NodeInfo_t* const after = e->TopLevelNext;
    if (!isRange(e)) {
      NodeInfo_t* match = nullptr;
      for (NodeInfo_t* r = R.head; r && !match; r = r->TopLevelNext)
        if (!isRange(r) && r->lMark != kGone &&
            semExprCompare(env, reinterpret_cast<char*>(e->left), reinterpret_cast<char*>(r->left),
                           semRelativePtr) == 0)
          match = r;
      if (match) {
        match->lMark = kGone;
        unlinkTop(e, nullptr);
        outer.add(e);
        any = true;
      } else {
        prev = e;
      }
      e = after;
      continue;
    }
    // Head first, then the chain; a head that goes leaves its place to the
    // next member.
    NodeInfo_t* group = e;
    // Range entries are matched only within the same column's group in R; with no such group rg is
    // null and the members of L stay where they are.
    NodeInfo_t* const rg = R.groupOf(e->left);
    NodeInfo_t* mprev = nullptr;
    for (NodeInfo_t* m = group; m;) {
      NodeInfo_t* const mnext = m->subLinkNext;
      NodeInfo_t* match = nullptr;
      // Two comparisons are the same when operator and constant agree, the column being equal
      // already. c > 5 does not match c >= 5, nor c > 6.
      for (NodeInfo_t* r = rg; r && !match; r = r->subLinkNext)
        if (r->lMark != kGone && r->sop == m->sop &&
            semExprCompare(env, reinterpret_cast<char*>(m->right), reinterpret_cast<char*>(r->right),
                           semRelativePtr) == 0)
          match = r;
      if (match) {
        match->lMark = kGone;
        if (m == group) {
          unlinkTop(group, mnext);
          group = mnext;
        } else {
          mprev->subLinkNext = mnext;
        }
        outer.add(m);
        any = true;
      } else {
        mprev = m;
      }
      m = mnext;
    }
    // When the whole group has moved out, prev stays at the entry before it, which unlinkTop has
    // already joined to the one after.
    if (group) prev = group;
    e = after;
  }
  if (any) compact(R);
  return any;
}

// Every range group of the list becomes one range predicate, its head a
// general entry for it.
bool mergeGroups(envblock* env, NodeList& list, MOB Mob) {
  bool any = false;
  for (NodeInfo_t* e = list.head; e; e = e->TopLevelNext) {
    if (!isRange(e)) continue;
    // A group of one member is converted too, so a lone c > 5 also becomes a range predicate.
    XLONG* range = newNode(env, Mob, semPREDRANGE_Size);
    range[semPREDRANGE_tag] = kRange;
    // Has to come before the entry is overwritten: the merge reads the column from e->left and
    // follows the chain from e.
    MergeRangePred(env, e, range, Mob);
    e->stype = semPREDEXPR;
    e->sop = 0;
    e->left = range;
    e->right = nullptr;
    e->subLinkNext = nullptr;
    any = true;
  }
  return any;
}

// The OR after its two sides were built: the OR itself when nothing changed
// (on it or inside it), a new OR over the rebuilt sides, or null when a side
// is left empty.
XLONG* finishOr(envblock* env, XLONG* orNode, NodeList& L, NodeList& R, NodeList& outer, MOB Mob, int64_t OrFlag) {
  // A rewritten OR further inside also counts, because the old node still links to the old inner
  // OR.
  bool changed = L.changed || R.changed;
  // OrFlag 1 factors, 2 merges ranges, and other values do neither. Factoring needs the separate
  // comparisons, so merging is left to a later build with flag 2.
  if (OrFlag == 1 && factor(env, L, R, outer)) changed = true;
  if (OrFlag == 2) {
    if (mergeGroups(env, L, Mob)) changed = true;
    if (mergeGroups(env, R, Mob)) changed = true;
  }
  if (!changed) return orNode;
  XLONG* l = semRebuildNodeList(env, L.head, Mob);
  XLONG* r = semRebuildNodeList(env, R.head, Mob);
  // A side emptied by factoring is true, which makes the OR true, and the caller drops it. A OR (A
  // AND B) moves A to the outer list, leaves nothing on the left, and comes out as just A.
  if (!l || !r) return nullptr;
  XLONG* o = newNode(env, Mob, 3);
  o[0] = kOr;
  setLink(o, 1, l);
  setLink(o, 2, r);
  return o;
}

// The build as a work list on the heap: a frame builds a node into a list,
// or finishes an OR whose two sides have been built (left first).
struct Frame {
  enum Kind : uint8_t { Build, FinishOr } kind;
  XLONG* node;
  NodeList* target;
  NodeList* L;
  NodeList* R;
  XLONG** result;  // a finished OR goes here instead of into target
};

// Handles the tree without recursion, so deep nesting costs heap rather than stack. Sides are used
// as a stack: an OR opened later is finished earlier, so a finished OR's two lists are the last
// two in the deque. A deque is needed because frames keep pointers to its elements, and growth at
// the end does not move them.
void runBuild(envblock* env, MOB Mob, int64_t OrFlag, std::vector<Frame>& work, std::deque<NodeList>& sides) {
  auto openOr = [&](XLONG* node, NodeList* target, XLONG** result) {
    sides.emplace_back();
    sides.emplace_back();
    NodeList* L = &sides[sides.size() - 2];
    NodeList* R = &sides[sides.size() - 1];
    // Pushed in reverse of the order wanted: the left side is popped first, then the right, and
    // the finish only after everything they pushed is done.
    work.push_back({Frame::FinishOr, node, target, L, R, result});
    work.push_back({Frame::Build, linked(node, 2), R, nullptr, nullptr, nullptr});
    work.push_back({Frame::Build, linked(node, 1), L, nullptr, nullptr, nullptr});
  };
  while (!work.empty()) {
    // Copied, since pop_back ends the element's life and later pushes may move the vector's
    // storage.
    const Frame f = work.back();
    work.pop_back();
    if (f.kind == Frame::Build) {
      XLONG* n = f.node;
      if (n[0] == kAnd) {
        // Pushed last to first, so the conjuncts are popped and listed from left to right. Nested
        // ANDs are flattened into the same target.
        for (XLONG i = n[semPANDN_nItems] - 1; i >= 0; --i)
          work.push_back({Frame::Build, linked(n, semPANDN_rpFirst + i), f.target, nullptr, nullptr, nullptr});
      } else if (n[0] == kOr) {
        openOr(n, f.target, nullptr);
      } else {
        f.target->add(entryFor(env, n, Mob));
      }
      continue;
    }
    // The target doubles as the outer list, so conjuncts common to both sides land beside the OR.
    // There a range entry joins the group of its column: c < 9 AND ((c > 1 AND d = 2) OR (c > 1
    // AND e = 3)) ends with c < 9 and c > 1 in one group.
    XLONG* done = finishOr(env, f.node, *f.L, *f.R, *f.target, Mob, OrFlag);
    // Tells an enclosing OR that its own node is out of date, so that finishOr rebuilds it instead
    // of returning it.
    if (done != f.node) f.target->changed = true;
    if (f.result)
      *f.result = done;
    else if (done)
      f.target->add(generalEntry(env, done, Mob));
    // Drops the lists of this OR only now, as finishOr has been reading them. The entries live in
    // Mob and outlast the lists.
    sides.pop_back();
    sides.pop_back();
  }
}

// Turns one member of a range group back into a comparison predicate. The two operand records are
// handed to semFunctionResult by address before they are wrapped, so the wrappers are made from
// the records as that call leaves them.
XLONG* comparison(envblock* env, const NodeInfo_t* m, MOB Mob) {
  auto* col = reinterpret_cast<semCSTNode_t*>(m->left);
  XLONG* p = newNode(env, Mob, semPREDEXPR_Size);
  p[semPREDEXPR_tag] = kPred;
  p[semPREDEXPR_op] = m->sop;
  semResult_t c{static_cast<WdbDataType>(col->stype), 34, m->left};
  semResult_t k{static_cast<WdbDataType>(m->right[semPCON_type]), 41, m->right};
  semFunctionResult(env, m->sop, p, nullptr, &c, &k, nullptr);
  setLink(p, semPREDEXPR_rpLeftExpr, semWrapInPsmExpr(env, Mob, &c));
  setLink(p, semPREDEXPR_rpRightExpr, semWrapInPsmExpr(env, Mob, &k));
  return p;
}

}  // namespace

// ---- Range merge --------------------------------------------------------------

int64_t columnComparisonParameter(envblock* env, const semCSTNode_t* col) {
  // Finds the extra argument expFldComp takes for this column. It is 0 unless the column has a
  // string type and a domain; otherwise it comes from the domain's first information lookup or is
  // the fixed value for one span of ids.
  const auto type = static_cast<WdbDataType>(col->stype);
  if (TypeType(type) < characterT || col->DomainId == 0) return 0;
  // Unsigned, so that the id span tested next is contiguous; as signed numbers its ends would lie
  // at opposite extremes.
  const auto dom = static_cast<uint64_t>(col->DomainId);
  if (dom >= 0x7FFFFFFFFFFFFFFFull && dom <= 0x8000000000000006ull) return 169;
  const EID domcol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  return static_cast<int64_t>(al_dom_info(env, domcol, DOM_INFO_TYPE));
}

// The slot starts at the null indicator, not at the value, and the same address is used for
// comparing and for converting a constant.
const char* constantSlot(const XLONG* con) { return reinterpret_cast<const char*>(&con[semPCON_isnull]); }

namespace {


// A new constant of the type holding the bound's value converted.
XLONG* convertedConstant(envblock* env, const XLONG* con, WdbDataType type, MOB Mob) {
  // newNode counts in words, so the byte size is rounded up: 41 bytes need (41 + 7) / 8 = 6 words.
  const int64_t words = (semPconSize(type) + 7) / 8;
  XLONG* c = newNode(env, Mob, words);
  c[semPCON_tag] = kConst;
  c[semPCON_type] = type;
  utlConvertInto(env, constantSlot(con), con[semPCON_type], reinterpret_cast<char*>(&c[semPCON_isnull]), type);
  return c;
}

// ---- Passes ----------------------------------------------------------------------

bool isBlockKind(semNodeType_t t) { return t == semQUERY || t == semSUBQUERYEXPR || t == semQUERY_ARG; }

void walk(envblock* env, XLONG* root, USER_WALK_FUN fn, void* info, MOB Mob) {
  semWalkTree(env, reinterpret_cast<char*>(root), semQUERY, fn, info, semPreOrder, semRelativePtr, Mob);
}

}  // namespace

// ---- Node lists ----------------------------------------------------------------

NodeInfo_t* addNewNode(NodeInfo_t* pstNodesList, NodeInfo_t* pstNewNode) {
  // Follows the same grouping rule as NodeList::add, but on a bare chain and by scanning it from
  // the start. A range entry goes behind the head of its column's group, anything else to the end;
  // the returned head differs from the one passed in only for an empty list.
  pstNewNode->TopLevelNext = nullptr;
  pstNewNode->subLinkNext = nullptr;
  if (!pstNodesList) return pstNewNode;
  NodeInfo_t* last = nullptr;
  for (NodeInfo_t* e = pstNodesList; e; e = e->TopLevelNext) {
    if (isRange(pstNewNode) && isRange(e) && e->left == pstNewNode->left) {
      pstNewNode->subLinkNext = e->subLinkNext;
      e->subLinkNext = pstNewNode;
      return pstNodesList;
    }
    last = e;
  }
  last->TopLevelNext = pstNewNode;
  return pstNodesList;
}

NodeInfo_t* buildNodeList(envblock* envptr, XLONG* pcTree, NodeInfo_t* pstNodesList, MOB Mob, int64_t OrFlag) {
  // An existing list is extended in place, so new comparisons join the groups it already has. The
  // tree itself is not altered: rewritten ORs are new nodes reachable only through the list.
  NodeList top(pstNodesList);
  std::vector<Frame> work{{Frame::Build, pcTree, &top, nullptr, nullptr, nullptr}};
  std::deque<NodeList> sides;
  runBuild(envptr, Mob, OrFlag, work, sides);
  return top.head;
}

NodeInfo_t* semFactorOrNode(envblock* envptr, XLONG** ppcTree, NodeInfo_t* pstNodesList, MOB Mob, int64_t OrFlag) {
  // Expects *ppcTree to be an OR, as words 1 and 2 are taken for its sides. On return *ppcTree is
  // the same OR, a new one, or null if it became true, and the list returned has gained the
  // conjuncts factored out. The caller must put both back together.
  NodeList top(pstNodesList);
  std::vector<Frame> work;
  std::deque<NodeList> sides;
  sides.emplace_back();
  sides.emplace_back();
  // Carries ppcTree as the result, so this outermost OR is stored there and not added to top as an
  // entry.
  work.push_back({Frame::FinishOr, *ppcTree, &top, &sides[0], &sides[1], ppcTree});
  work.push_back({Frame::Build, linked(*ppcTree, 2), &sides[1], nullptr, nullptr, nullptr});
  work.push_back({Frame::Build, linked(*ppcTree, 1), &sides[0], nullptr, nullptr, nullptr});
  runBuild(envptr, Mob, OrFlag, work, sides);
  return top.head;
}

XLONG* semRebuildNodeList(envblock* envptr, NodeInfo_t* pstNodeList, MOB Mob) {
  // Gives null for an empty list, the bare predicate for a single one, and an AND for more. Every
  // member of a range group counts separately: d = 1 beside the group c > 1, c < 9 gives an AND of
  // three.
  int64_t n = 0;
  for (NodeInfo_t* e = pstNodeList; e; e = e->TopLevelNext)
    for (NodeInfo_t* m = e; m; m = isRange(e) ? m->subLinkNext : nullptr) ++n;
  if (n == 0) return nullptr;
  XLONG* all = nullptr;
  if (n > 1) {
    all = newNode(envptr, Mob, semPANDN_rpFirst + n);
    all[semPANDN_tag] = kAnd;
    all[semPANDN_nItems] = n;
  }
  int64_t i = 0;
  XLONG* one = nullptr;
  for (NodeInfo_t* e = pstNodeList; e; e = e->TopLevelNext)
    for (NodeInfo_t* m = e; m; m = isRange(e) ? m->subLinkNext : nullptr) {
      one = isRange(e) ? comparison(envptr, m, Mob) : m->left;
      if (all) setLink(all, semPANDN_rpFirst + i++, one);
    }
  return all ? all : one;
}

// Folds a column's comparisons into one interval. For c > 5, c <= 10, c > 7 the flags go from 0x88
// to 0x80, then 0x40, and stay 0x40 while the low bound rises from 5 to 7, giving 7 < c <= 10.
int64_t MergeRangePred(envblock* envptr, NodeInfo_t* pstNode, XLONG* pcPredRange, MOB Mob) {
  auto* col = reinterpret_cast<semCSTNode_t*>(pstNode->left);
  int64_t flags = kNoLow | kNoHigh;
  const XLONG* lo = nullptr;
  const XLONG* hi = nullptr;
  bool paramKnown = false;
  int64_t param = 0;
  // Any answer but false (true or unknown) counts as true.
  auto holds = [&](const XLONG* v, XLONG op, const XLONG* bound) {
    // The parameter is looked up at the first comparison of two bounds, so a group with a single
    // member does without the domain lookup.
    if (!paramKnown) {
      param = columnComparisonParameter(envptr, col);
      paramKnown = true;
    }
    return expFldComp(envptr, constantSlot(v), op, constantSlot(bound), v[semPCON_type], bound[semPCON_type], param) != 0;
  };
  for (NodeInfo_t* m = pstNode; m; m = m->subLinkNext) {
    const XLONG* v = m->right;
    const bool loIncl = flags & kLowInclusive, hiIncl = flags & kHighInclusive;
    if (m->sop == EQCOMP) {
      // A value outside the interval so far makes the range empty. Equal to a bound is outside
      // only if that bound is exclusive: c > 5 AND c = 5 is empty, c >= 5 AND c = 5 is not.
      if ((hi && holds(v, hiIncl ? GTCOMP : GECOMP, hi)) || (lo && holds(v, loIncl ? LTCOMP : LECOMP, lo))) {
        flags |= kRangeEmpty;
        // The scan stops here with the bounds found so far. For c > 5 AND c < 3 the flags are
        // 0x81: the high bound was never taken, so the empty bit has to be read before the others.
        break;
      }
      lo = hi = v;
      // Replaces the whole word, which also clears kNoLow and kNoHigh; from here the interval is a
      // single point.
      flags = kLowInclusive | kHighInclusive;
    } else if (m->sop == GTCOMP || m->sop == GECOMP) {
      const bool incl = m->sop == GECOMP;
      // Meeting the high bound exactly leaves one value only if both ends are inclusive: c <= 5
      // AND c >= 5 survives, c <= 5 AND c > 5 is empty.
      if (hi && holds(v, hiIncl && incl ? GTCOMP : GECOMP, hi)) {
        flags |= kRangeEmpty;
        break;
      }
      // At equal values an exclusive bound replaces an inclusive one, being the tighter: after c
      // >= 5, c > 5 takes over, but not the other way round.
      if (!lo || holds(v, loIncl && !incl ? GECOMP : GTCOMP, lo)) {
        lo = v;
        flags = (flags & ~(kNoLow | kLowInclusive)) | (incl ? kLowInclusive : 0);
      }
    } else {
      const bool incl = m->sop == LECOMP;
      // The mirror image of the low-bound case, with the comparisons reversed.
      if (lo && holds(v, loIncl && incl ? LTCOMP : LECOMP, lo)) {
        flags |= kRangeEmpty;
        break;
      }
      if (!hi || holds(v, hiIncl && !incl ? LECOMP : LTCOMP, hi)) {
        hi = v;
        flags = (flags & ~(kNoHigh | kHighInclusive)) | (incl ? kHighInclusive : 0);
      }
    }
  }
  const auto colType = static_cast<WdbDataType>(col->stype);
  // Bounds on a string column keep their own types. For other columns one comparison type is
  // worked out from the column and both bounds, with nullT standing in for a missing bound.
  const bool stringColumn = TypeType(colType) >= characterT;
  WdbDataType cmp = colType;
  if (!stringColumn) {
    cmp = semGetComparisonType(envptr, cmp, hi ? static_cast<WdbDataType>(hi[semPCON_type]) : nullT);
    cmp = semGetComparisonType(envptr, cmp, lo ? static_cast<WdbDataType>(lo[semPCON_type]) : nullT);
  }
  auto stored = [&](const XLONG* bound) {
    return convertedConstant(envptr, bound, stringColumn ? static_cast<WdbDataType>(bound[semPCON_type]) : cmp, Mob);
  };
  XLONG* hiNode = hi ? stored(hi) : nullptr;
  setLink(pcPredRange, semPREDRANGE_rpHiValue, hiNode);
  // An equality leaves both pointers on one constant. Copying the link word makes both ends share
  // the converted node instead of converting it twice.
  if (lo && lo == hi)
    pcPredRange[semPREDRANGE_rpLoValue] = pcPredRange[semPREDRANGE_rpHiValue];
  else
    setLink(pcPredRange, semPREDRANGE_rpLoValue, lo ? stored(lo) : nullptr);
  setLink(pcPredRange, semPREDRANGE_rpCol, col);
  // Zero says the bounds were converted to the column's own type; otherwise the column's type is
  // recorded. It is zero for string columns, where cmp is left unchanged.
  pcPredRange[semPREDRANGE_dataType] = colType == cmp ? 0 : colType;
  pcPredRange[semPREDRANGE_flags] = flags;
  pcPredRange[semPREDRANGE_indicator] = 0;
  return 0;
}

// ---- Blocks --------------------------------------------------------------------

namespace {

// Passed through the walk by semExprHasAgg and filled in by ExprHasAgg.
struct HasAggInfo {
  envblock* envptr;
  bool bHasCol;
  bool bHasAgg;
};

struct MetaRefInfo {
  envblock* envptr;
  XLONG* pcFrom;
  MOB Mob;
};

}  // namespace

semWalkDir_t ExprHasAgg(char* /*pcNode*/, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                        XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<HasAggInfo*>(pInfo);
  if (eType == semCSL) s->bHasCol = true;
  if (eType == semASL) s->bHasAgg = true;
  // Once an aggregate is seen the answer is settled, so no further subtree is entered.
  return s->bHasAgg ? semStopDescent : semContinue;
}

bool semExprHasAgg(envblock* envptr, XLONG* pcPred) {
  HasAggInfo s{envptr, false, false};
  semWalkTree(envptr, reinterpret_cast<char*>(pcPred), semBOOLEANOP, ExprHasAgg, &s, semPreOrder, semRelativePtr,
              nullptr);
  // True also for a predicate with no column at all, so one such as 1 = 0 stays in HAVING.
  return s.bHasAgg || !s.bHasCol;
}

semWalkDir_t AddExprMetaRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                             XLONG* pcLink, semOrder_t /*eMode*/, void* pInfo) {
  // A column already under a meta reference keeps it.
  if (eType != semCSL || eParent == semMETAREF || !pcParent || !pcLink) return semContinue;
  auto* s = static_cast<MetaRefInfo*>(pInfo);
  const auto* col = reinterpret_cast<const semCSTNode_t*>(pcNode);
  // The column's instance number picks the table in the FROM chain. If that table has no meta
  // reference, or none matches, the column stays as it is.
  for (XLONG* t = s->pcFrom; t; t = linked(t, semTABLE_next)) {
    if (t[semTABLE_tin] != col->shInstanceNum) continue;
    if (XLONG* meta = linked(t, semTABLE_rpMetaRef)) {
      XLONG* m = newNode(s->envptr, s->Mob, semMETAREF_Size);
      m[semMETAREF_tag] = kMetaRef;
      // The new node must link to the column before the parent's link is turned to the new node,
      // which then sits between the two.
      setLink(m, semMETAREF_rpCol, pcNode);
      setLink(m, semMETAREF_rpTable, meta);
      *pcLink = semLinkWord(pcParent, m, semRelativePtr, nullptr);
    }
    break;
  }
  return semContinue;
}

void semAddExprMetaRefs(envblock* envptr, XLONG* pcWhere, XLONG* pcFrom, MOB Mob) {
  MetaRefInfo s{envptr, pcFrom, Mob};
  semWalkTree(envptr, reinterpret_cast<char*>(pcWhere), semBOOLEANOP, AddExprMetaRefs, &s, semPreOrder,
              semRelativePtr, nullptr);
}

bool semOptQueryBlock(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, MOB Mob) {
  x_semOptPasses.pfnJoinToNested(envptr, pcQuery, pcMaster, Mob);

  // Only a grouping block: without GROUP BY the block is one group even over
  // no rows, and a HAVING that removes it must still leave the aggregates of
  // an empty group to nobody; moving its conjuncts would turn them into
  // aggregates over no rows.
  XLONG* having = linked(pcQuery, semQUERY_rpHaving);
  if (having && pcQuery[semQUERY_rpGroupBy] != 0) {
    // Built with factoring, so a condition common to both sides of an OR can move on its own: (a =
    // 1 AND SUM(b) > 2) OR (a = 1 AND SUM(b) > 5) yields a = 1 as a separate entry.
    NodeInfo_t* list = buildNodeList(envptr, having, nullptr, Mob, 1);
    NodeInfo_t* kept = nullptr;
    NodeInfo_t* keptTail = nullptr;
    NodeInfo_t* moved = nullptr;
    for (NodeInfo_t* e = list; e;) {
      NodeInfo_t* next = e->TopLevelNext;
      // A range entry compares a bare column with a constant and so holds no aggregate; its whole
      // group moves without a search.
      if (!isRange(e) && semExprHasAgg(envptr, e->left)) {
        e->TopLevelNext = nullptr;
        (keptTail ? keptTail->TopLevelNext : kept) = e;
        keptTail = e;
      } else {
        e->TopLevelNext = moved;
        moved = e;
      }
      e = next;
    }
    // If nothing moves, the HAVING clause keeps its original tree and the lists built here are
    // left unused.
    if (moved) {
      XLONG* pred = semRebuildNodeList(envptr, moved, Mob);
      semAddExprMetaRefs(envptr, pred, linked(pcQuery, semQUERY_rpFrom), Mob);
      if (XLONG* where = linked(pcQuery, semQUERY_rpWhere)) {
        // The old WHERE is kept whole as the first conjunct; buildNodeList below flattens the
        // nested ANDs, so moved comparisons join its range groups.
        XLONG* both = newNode(envptr, Mob, semPANDN_rpFirst + 2);
        both[semPANDN_tag] = kAnd;
        both[semPANDN_nItems] = 2;
        setLink(both, semPANDN_rpFirst, where);
        setLink(both, semPANDN_rpFirst + 1, pred);
        pred = both;
      }
      setLink(pcQuery, semQUERY_rpWhere, pred);
      setLink(pcQuery, semQUERY_rpHaving, semRebuildNodeList(envptr, kept, Mob));
    }
  }

  XLONG* where = linked(pcQuery, semQUERY_rpWhere);
  if (!where) return false;
  NodeInfo_t* list = buildNodeList(envptr, where, nullptr, Mob, 1);
  // Gets the address of the list, so the pass can change the head as well, down to an empty list.
  x_semOptPasses.pfnNestedTableQuerys(envptr, pcQuery, &list, Mob);
  if (!list) {
    pcQuery[semQUERY_rpWhere] = 0;
    return true;
  }
  int64_t n = 0;
  // A range group counts once here, unlike in semRebuildNodeList, because it becomes a single
  // range predicate. The AND is built even for one conjunct.
  for (NodeInfo_t* e = list; e; e = e->TopLevelNext) ++n;
  XLONG* all = newNode(envptr, Mob, semPANDN_rpFirst + n);
  all[semPANDN_tag] = kAnd;
  all[semPANDN_nItems] = n;
  int64_t i = 0;
  for (NodeInfo_t* e = list; e; e = e->TopLevelNext) {
    XLONG* pred = e->left;
    if (isRange(e)) {
      pred = newNode(envptr, Mob, semPREDRANGE_Size);
      pred[semPREDRANGE_tag] = kRange;
      MergeRangePred(envptr, e, pred, Mob);
    } else if (pred[0] == kOr) {
      // Second build of the OR, now merging ranges inside its sides. Flag 2 factors nothing, so no
      // conjuncts come back and the returned list can be ignored; only pred matters.
      semFactorOrNode(envptr, &pred, nullptr, Mob, 2);
    }
    setLink(all, semPANDN_rpFirst + i++, pred);
  }
  // WHERE receives what the filter pass returns, which need not be the AND just built.
  setLink(pcQuery, semQUERY_rpWhere, x_semOptPasses.pfnPullOutFilters(envptr, all, Mob));
  return true;
}

// ---- WHERE wrapping ----------------------------------------------------------------

semWalkDir_t semOptSubQSem(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                           semOrder_t /*eMode*/, void* pInfo) {
  // The query symbol list's blocks have walks of their own.
  if (eType == semSUBQUERY) return semStopDescent;
  // Only the top of a WHERE clause qualifies: the link must be the parent's WHERE word, which
  // rules out HAVING and predicates nested deeper.
  if (eType != semBOOLEANOP || (eParent != semQUERY && eParent != semSUBQUERYEXPR) || !pcParent ||
      pcLink != reinterpret_cast<XLONG*>(pcParent) + semQUERY_rpWhere)
    return semContinue;
  const auto* clause = reinterpret_cast<const XLONG*>(pcNode);
  if (clause[0] == kAnd) return semContinue;
  auto* s = static_cast<semOptSubQSemInfo*>(pInfo);
  XLONG* one = newNode(s->envptr, s->Mob, semPANDN_rpFirst + 1);
  one[semPANDN_tag] = kAnd;
  one[semPANDN_nItems] = 1;
  // Links the clause under the new AND before the parent's link is switched to it.
  setLink(one, semPANDN_rpFirst, clause);
  *pcLink = semLinkWord(pcParent, one, semRelativePtr, nullptr);
  return semContinue;
}

void semOptQSL(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  semOptSubQSemInfo s{envptr, Mob};
  // The same word leads from the query to its first listed block and from each block to the next.
  for (XLONG* q = linked(pcQuery, semQUERY_rpQSL); q; q = linked(q, semQUERY_rpQSL)) walk(envptr, q, semOptSubQSem, &s, Mob);
}

// ---- The driver ---------------------------------------------------------------------

semWalkDir_t semOptimizeQueryBlocks(char* pcNode, semNodeType_t eType, char* /*pcParent*/,
                                    semNodeType_t /*eParent*/, XLONG* /*pcLink*/, semOrder_t /*eMode*/,
                                    void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (isBlockKind(eType)) {
    auto* s = static_cast<semOptimizeInfo*>(pInfo);
    // The flag is only ever set, so it gathers the result over all blocks of the walk.
    if (semOptQueryBlock(s->envptr, reinterpret_cast<XLONG*>(pcNode), s->pcMaster, s->Mob)) s->bDidAnything = true;
  }
  return semContinue;
}

semWalkDir_t semOptimizeNestedUnionAll(char* pcNode, semNodeType_t eType, char* /*pcParent*/,
                                       semNodeType_t /*eParent*/, XLONG* /*pcLink*/, semOrder_t /*eMode*/,
                                       void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (isBlockKind(eType)) {
    auto* s = static_cast<semOptimizeInfo*>(pInfo);
    if (x_semOptPasses.pfnNestedUnionAll(s->envptr, reinterpret_cast<XLONG*>(pcNode), s->Mob, s->pCSL))
      s->bDidAnything = true;
  }
  return semContinue;
}

semWalkDir_t semOptimizeLinkedTables(char* pcNode, semNodeType_t eType, char* /*pcParent*/,
                                     semNodeType_t /*eParent*/, XLONG* /*pcLink*/, semOrder_t /*eMode*/,
                                     void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (isBlockKind(eType)) {
    auto* s = static_cast<semOptimizeInfo*>(pInfo);
    x_semOptPasses.pfnLinkedTables(s->envptr, reinterpret_cast<XLONG*>(pcNode), s->pcMaster, s->Mob);
  }
  return semContinue;
}

namespace {
// Filled by position, so the order must match the fields of semOptPasses_t.
constexpr semOptPasses_t kPasses = {semOptimizeArith,     semOptJoinToNested,   semOptNestedTableQuerys,
                                    semPullOutFilters,    semOptNestedUnionAll, semOptLinkedTables,
                                    semOptimizePreds,     semAvgExprSplit,      semOptTpchQ1};
}  // namespace

// A mutable table: the callbacks above call through it, and semOptResetPasses puts the defaults
// back.
semOptPasses_t x_semOptPasses = kPasses;

void semOptResetPasses() { x_semOptPasses = kPasses; }

void semOpt(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  // One reading for the whole statement: another session may change it.
  const int64_t switches = x_lJoinOptimizations.load(std::memory_order_relaxed);
  auto cslOf = [](XLONG* root) { return reinterpret_cast<semCSTNode_t*>(linked(root, semQUERY_rpCSL)); };
  semOptimizeInfo info{envptr, Mob, false, cslOf(pcQuery), linked(pcQuery, semQUERY_rpMaster)};
  // A query without a master link acts as its own master.
  if (!info.pcMaster) info.pcMaster = pcQuery;
  // This copy serves the passes handed straight to walk; the per-block callbacks read
  // x_semOptPasses itself.
  const semOptPasses_t passes = x_semOptPasses;
  walk(envptr, pcQuery, passes.pfnArith, &info, Mob);
  walk(envptr, pcQuery, semOptimizeQueryBlocks, &info, Mob);
  // Comes after the block rewrite, which already leaves its WHERE clauses as lists; this step
  // covers the blocks that walk does not enter.
  semOptQSL(envptr, pcQuery, Mob);
  // Read again, so that the following passes start from the column list as the block rewrite left
  // it.
  info.pCSL = cslOf(pcQuery);
  walk(envptr, pcQuery, semOptimizeNestedUnionAll, &info, Mob);
  walk(envptr, pcQuery, semOptimizeLinkedTables, &info, Mob);
  walk(envptr, pcQuery, passes.pfnPreds, &info, Mob);
  walk(envptr, pcQuery, passes.pfnAvgSplit, &info, Mob);
  if (switches & kSplitBit) walk(envptr, pcQuery, passes.pfnTpchQ1, &info, Mob);
}
