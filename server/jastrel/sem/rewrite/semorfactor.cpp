// OR factoring: a WHERE or HAVING clause flattened into node lists (a range
// group per column compared with constants, a general entry for anything
// else), the conjuncts both sides of an OR share moved out of it, and the
// lists rebuilt into predicates.
#include <cstddef>
#include <deque>
#include <unordered_map>
#include <vector>

#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/mob.h"

using semoptint::isRange;
using semoptint::linked;
using semoptint::newNode;
using semoptint::rangeComparison;
using semoptint::setLink;

namespace {


NodeInfo_t* newEntry(envblock* env, MOB Mob) {
  auto* e = static_cast<NodeInfo_t*>(mobAlloc(env, Mob, sizeof(NodeInfo_t)));
  *e = NodeInfo_t{};
  return e;
}

// The operand behind a comparison's expression wrapper.
XLONG* operandOf(const XLONG* pred, XLONG word) {
  XLONG* e = linked(pred, word);
  return e && e[0] == semTAG_PSM_EXPR ? linked(e, semPSM_EXPR_rpExpr) : e;
}

// The entry a predicate makes: a range entry for a column compared with a
// constant by one of the five ordering codes outside an ON clause, a
// general entry for anything else.
NodeInfo_t* entryFor(envblock* env, XLONG* pred, MOB Mob) {
  NodeInfo_t* e = newEntry(env, Mob);
  e->stype = semPREDEXPR;
  e->left = pred;
  if (pred[0] != semTAG_PREDEXPR || pred[semPREDEXPR_JoinOnPred] != 0) return e;
  XLONG op = pred[semPREDEXPR_op];
  if (op != EQCOMP && op != GTCOMP && op != LTCOMP && op != LECOMP && op != GECOMP) return e;
  XLONG* l = operandOf(pred, semPREDEXPR_rpLeftExpr);
  XLONG* r = operandOf(pred, semPREDEXPR_rpRightExpr);
  if (!l || !r) return e;
  if (l[0] == semTAG_PCON && r[0] == semTAG_CSL) {
    std::swap(l, r);
    FlipOperator(&op);
  }
  if (l[0] != semTAG_CSL || r[0] != semTAG_PCON) return e;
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
  explicit NodeList(NodeInfo_t* existing = nullptr) : head(existing) {
    for (NodeInfo_t* e = existing; e; e = e->TopLevelNext) {
      tail = e;
      if (isRange(e)) noteGroup(e);
    }
  }
  void add(NodeInfo_t* n) {
    n->TopLevelNext = nullptr;
    n->subLinkNext = nullptr;
    if (isRange(n)) {
      if (NodeInfo_t* h = groupOf(n->left)) {
        n->subLinkNext = h->subLinkNext;
        h->subLinkNext = n;
        return;
      }
      noteGroup(n);
    }
    (tail ? tail->TopLevelNext : head) = n;
    tail = n;
  }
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
      index_.emplace(h->left, h);
      return;
    }
    groups_.push_back(h);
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
    NodeInfo_t* next = e->TopLevelNext;
    NodeInfo_t* keep = nullptr;
    if (!isRange(e)) {
      if (e->lMark != kGone) keep = e;
    } else {
      NodeInfo_t* last = nullptr;
      for (NodeInfo_t* m = e; m;) {
        NodeInfo_t* mn = m->subLinkNext;
        if (m->lMark != kGone) {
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
  R.head = head;
  R.tail = tail;
}

// Moves the conjuncts common to both sides into the outer list.
bool factor(envblock* env, NodeList& L, NodeList& R, NodeList& outer) {
  bool any = false;
  NodeInfo_t* prev = nullptr;  // the last top-level entry of L kept
  auto unlinkTop = [&](NodeInfo_t* e, NodeInfo_t* replacement) {
    if (replacement) replacement->TopLevelNext = e->TopLevelNext;
    (prev ? prev->TopLevelNext : L.head) = replacement ? replacement : e->TopLevelNext;
  };
  for (NodeInfo_t* e = L.head; e;) {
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
    NodeInfo_t* const rg = R.groupOf(e->left);
    NodeInfo_t* mprev = nullptr;
    for (NodeInfo_t* m = group; m;) {
      NodeInfo_t* const mnext = m->subLinkNext;
      NodeInfo_t* match = nullptr;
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
    XLONG* range = newNode(env, Mob, semPREDRANGE_Size);
    range[semPREDRANGE_tag] = semTAG_PREDRANGE;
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
  bool changed = L.changed || R.changed;
  if (OrFlag == 1 && factor(env, L, R, outer)) changed = true;
  if (OrFlag == 2) {
    if (mergeGroups(env, L, Mob)) changed = true;
    if (mergeGroups(env, R, Mob)) changed = true;
  }
  if (!changed) return orNode;
  XLONG* l = semRebuildNodeList(env, L.head, Mob);
  XLONG* r = semRebuildNodeList(env, R.head, Mob);
  if (!l || !r) return nullptr;
  XLONG* o = newNode(env, Mob, 3);
  o[0] = semTAG_OR;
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

void runBuild(envblock* env, MOB Mob, int64_t OrFlag, std::vector<Frame>& work, std::deque<NodeList>& sides) {
  auto openOr = [&](XLONG* node, NodeList* target, XLONG** result) {
    sides.emplace_back();
    sides.emplace_back();
    NodeList* L = &sides[sides.size() - 2];
    NodeList* R = &sides[sides.size() - 1];
    work.push_back({Frame::FinishOr, node, target, L, R, result});
    work.push_back({Frame::Build, linked(node, 2), R, nullptr, nullptr, nullptr});
    work.push_back({Frame::Build, linked(node, 1), L, nullptr, nullptr, nullptr});
  };
  while (!work.empty()) {
    const Frame f = work.back();
    work.pop_back();
    if (f.kind == Frame::Build) {
      XLONG* n = f.node;
      if (n[0] == semTAG_AND) {
        for (XLONG i = n[semPANDN_nItems] - 1; i >= 0; --i)
          work.push_back({Frame::Build, linked(n, semPANDN_rpFirst + i), f.target, nullptr, nullptr, nullptr});
      } else if (n[0] == semTAG_OR) {
        openOr(n, f.target, nullptr);
      } else {
        f.target->add(entryFor(env, n, Mob));
      }
      continue;
    }
    XLONG* done = finishOr(env, f.node, *f.L, *f.R, *f.target, Mob, OrFlag);
    if (done != f.node) f.target->changed = true;
    if (f.result)
      *f.result = done;
    else if (done)
      f.target->add(generalEntry(env, done, Mob));
    sides.pop_back();
    sides.pop_back();
  }
}

}  // namespace

XLONG* semoptint::rangeComparison(envblock* env, const NodeInfo_t* m, MOB Mob) {
  auto* col = reinterpret_cast<semCSTNode_t*>(m->left);
  XLONG* p = newNode(env, Mob, semPREDEXPR_Size);
  p[semPREDEXPR_tag] = semTAG_PREDEXPR;
  p[semPREDEXPR_op] = m->sop;
  semResult_t c{static_cast<WdbDataType>(col->stype), 34, m->left};
  semResult_t k{static_cast<WdbDataType>(m->right[semPCON_type]), 41, m->right};
  semFunctionResult(env, m->sop, p, nullptr, &c, &k, nullptr);
  setLink(p, semPREDEXPR_rpLeftExpr, semWrapInPsmExpr(env, Mob, &c));
  setLink(p, semPREDEXPR_rpRightExpr, semWrapInPsmExpr(env, Mob, &k));
  return p;
}


// ---- Node lists ----------------------------------------------------------------

NodeInfo_t* addNewNode(NodeInfo_t* pstNodesList, NodeInfo_t* pstNewNode) {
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
  NodeList top(pstNodesList);
  std::vector<Frame> work{{Frame::Build, pcTree, &top, nullptr, nullptr, nullptr}};
  std::deque<NodeList> sides;
  runBuild(envptr, Mob, OrFlag, work, sides);
  return top.head;
}

NodeInfo_t* semFactorOrNode(envblock* envptr, XLONG** ppcTree, NodeInfo_t* pstNodesList, MOB Mob, int64_t OrFlag) {
  NodeList top(pstNodesList);
  std::vector<Frame> work;
  std::deque<NodeList> sides;
  sides.emplace_back();
  sides.emplace_back();
  work.push_back({Frame::FinishOr, *ppcTree, &top, &sides[0], &sides[1], ppcTree});
  work.push_back({Frame::Build, linked(*ppcTree, 2), &sides[1], nullptr, nullptr, nullptr});
  work.push_back({Frame::Build, linked(*ppcTree, 1), &sides[0], nullptr, nullptr, nullptr});
  runBuild(envptr, Mob, OrFlag, work, sides);
  return top.head;
}

XLONG* semRebuildNodeList(envblock* envptr, NodeInfo_t* pstNodeList, MOB Mob) {
  int64_t n = 0;
  for (NodeInfo_t* e = pstNodeList; e; e = e->TopLevelNext)
    for (NodeInfo_t* m = e; m; m = isRange(e) ? m->subLinkNext : nullptr) ++n;
  if (n == 0) return nullptr;
  XLONG* all = nullptr;
  if (n > 1) {
    all = newNode(envptr, Mob, semPANDN_rpFirst + n);
    all[semPANDN_tag] = semTAG_AND;
    all[semPANDN_nItems] = n;
  }
  int64_t i = 0;
  XLONG* one = nullptr;
  for (NodeInfo_t* e = pstNodeList; e; e = e->TopLevelNext)
    for (NodeInfo_t* m = e; m; m = isRange(e) ? m->subLinkNext : nullptr) {
      one = isRange(e) ? rangeComparison(envptr, m, Mob) : m->left;
      if (all) setLink(all, semPANDN_rpFirst + i++, one);
    }
  return all ? all : one;
}

