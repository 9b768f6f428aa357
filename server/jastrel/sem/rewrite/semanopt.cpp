// The rewrite driver, the per-block rewrite, the node lists of WHERE and
// HAVING clauses (OR factoring, range merge, rebuild) and the WHERE wrapping
// of sub-query blocks.
#include <cstddef>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using semoptint::colOf;
using semoptint::eachMember;
using semoptint::isUnionNode;
using semoptint::linked;
using semoptint::newNode;
using semoptint::nextCol;
using semoptint::outerOf;
using semoptint::setLink;

constexpr XLONG kAnd = 1193, kOr = 1029, kPred = 1034, kRange = 2146, kConst = 1043, kColumn = 2167,
                kPsmExpr = 2105, kMetaRef = 139;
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
  if (l[0] == kConst && r[0] == kColumn) {
    std::swap(l, r);
    FlipOperator(&op);
  }
  if (l[0] != kColumn || r[0] != kConst) return e;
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
    range[semPREDRANGE_tag] = kRange;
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
      if (n[0] == kAnd) {
        for (XLONG i = n[semPANDN_nItems] - 1; i >= 0; --i)
          work.push_back({Frame::Build, linked(n, semPANDN_rpFirst + i), f.target, nullptr, nullptr, nullptr});
      } else if (n[0] == kOr) {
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
  const auto type = static_cast<WdbDataType>(col->stype);
  if (TypeType(type) < characterT || col->DomainId == 0) return 0;
  const auto dom = static_cast<uint64_t>(col->DomainId);
  if (dom >= 0x7FFFFFFFFFFFFFFFull && dom <= 0x8000000000000006ull) return 169;
  const EID domcol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  return static_cast<int64_t>(al_dom_info(env, domcol, DOM_INFO_TYPE));
}

const char* constantSlot(const XLONG* con) { return reinterpret_cast<const char*>(&con[semPCON_isnull]); }

namespace {


// A new constant of the type holding the bound's value converted.
XLONG* convertedConstant(envblock* env, const XLONG* con, WdbDataType type, MOB Mob) {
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

int64_t MergeRangePred(envblock* envptr, NodeInfo_t* pstNode, XLONG* pcPredRange, MOB Mob) {
  auto* col = reinterpret_cast<semCSTNode_t*>(pstNode->left);
  int64_t flags = kNoLow | kNoHigh;
  const XLONG* lo = nullptr;
  const XLONG* hi = nullptr;
  bool paramKnown = false;
  int64_t param = 0;
  // Any answer but false (true or unknown) counts as true.
  auto holds = [&](const XLONG* v, XLONG op, const XLONG* bound) {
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
      if ((hi && holds(v, hiIncl ? GTCOMP : GECOMP, hi)) || (lo && holds(v, loIncl ? LTCOMP : LECOMP, lo))) {
        flags |= kRangeEmpty;
        break;
      }
      lo = hi = v;
      flags = kLowInclusive | kHighInclusive;
    } else if (m->sop == GTCOMP || m->sop == GECOMP) {
      const bool incl = m->sop == GECOMP;
      if (hi && holds(v, hiIncl && incl ? GTCOMP : GECOMP, hi)) {
        flags |= kRangeEmpty;
        break;
      }
      if (!lo || holds(v, loIncl && !incl ? GECOMP : GTCOMP, lo)) {
        lo = v;
        flags = (flags & ~(kNoLow | kLowInclusive)) | (incl ? kLowInclusive : 0);
      }
    } else {
      const bool incl = m->sop == LECOMP;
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
  if (lo && lo == hi)
    pcPredRange[semPREDRANGE_rpLoValue] = pcPredRange[semPREDRANGE_rpHiValue];
  else
    setLink(pcPredRange, semPREDRANGE_rpLoValue, lo ? stored(lo) : nullptr);
  setLink(pcPredRange, semPREDRANGE_rpCol, col);
  pcPredRange[semPREDRANGE_dataType] = colType == cmp ? 0 : colType;
  pcPredRange[semPREDRANGE_flags] = flags;
  pcPredRange[semPREDRANGE_indicator] = 0;
  return 0;
}

// ---- Blocks --------------------------------------------------------------------

namespace {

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
  return s->bHasAgg ? semStopDescent : semContinue;
}

bool semExprHasAgg(envblock* envptr, XLONG* pcPred) {
  HasAggInfo s{envptr, false, false};
  semWalkTree(envptr, reinterpret_cast<char*>(pcPred), semBOOLEANOP, ExprHasAgg, &s, semPreOrder, semRelativePtr,
              nullptr);
  return s.bHasAgg || !s.bHasCol;
}

semWalkDir_t AddExprMetaRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                             XLONG* pcLink, semOrder_t /*eMode*/, void* pInfo) {
  // A column already under a meta reference keeps it.
  if (eType != semCSL || eParent == semMETAREF || !pcParent || !pcLink) return semContinue;
  auto* s = static_cast<MetaRefInfo*>(pInfo);
  const auto* col = reinterpret_cast<const semCSTNode_t*>(pcNode);
  for (XLONG* t = s->pcFrom; t; t = linked(t, semTABLE_next)) {
    if (t[semTABLE_tin] != col->shInstanceNum) continue;
    if (XLONG* meta = linked(t, semTABLE_rpMetaRef)) {
      XLONG* m = newNode(s->envptr, s->Mob, semMETAREF_Size);
      m[semMETAREF_tag] = kMetaRef;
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
    NodeInfo_t* list = buildNodeList(envptr, having, nullptr, Mob, 1);
    NodeInfo_t* kept = nullptr;
    NodeInfo_t* keptTail = nullptr;
    NodeInfo_t* moved = nullptr;
    for (NodeInfo_t* e = list; e;) {
      NodeInfo_t* next = e->TopLevelNext;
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
    if (moved) {
      XLONG* pred = semRebuildNodeList(envptr, moved, Mob);
      semAddExprMetaRefs(envptr, pred, linked(pcQuery, semQUERY_rpFrom), Mob);
      if (XLONG* where = linked(pcQuery, semQUERY_rpWhere)) {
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
  x_semOptPasses.pfnNestedTableQuerys(envptr, pcQuery, &list, Mob);
  if (!list) {
    pcQuery[semQUERY_rpWhere] = 0;
    return true;
  }
  int64_t n = 0;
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
      semFactorOrNode(envptr, &pred, nullptr, Mob, 2);
    }
    setLink(all, semPANDN_rpFirst + i++, pred);
  }
  setLink(pcQuery, semQUERY_rpWhere, x_semOptPasses.pfnPullOutFilters(envptr, all, Mob));
  return true;
}

// ---- WHERE wrapping ----------------------------------------------------------------

semWalkDir_t semOptSubQSem(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                           semOrder_t /*eMode*/, void* pInfo) {
  // The query symbol list's blocks have walks of their own.
  if (eType == semSUBQUERY) return semStopDescent;
  if (eType != semBOOLEANOP || (eParent != semQUERY && eParent != semSUBQUERYEXPR) || !pcParent ||
      pcLink != reinterpret_cast<XLONG*>(pcParent) + semQUERY_rpWhere)
    return semContinue;
  const auto* clause = reinterpret_cast<const XLONG*>(pcNode);
  if (clause[0] == kAnd) return semContinue;
  auto* s = static_cast<semOptSubQSemInfo*>(pInfo);
  XLONG* one = newNode(s->envptr, s->Mob, semPANDN_rpFirst + 1);
  one[semPANDN_tag] = kAnd;
  one[semPANDN_nItems] = 1;
  setLink(one, semPANDN_rpFirst, clause);
  *pcLink = semLinkWord(pcParent, one, semRelativePtr, nullptr);
  return semContinue;
}

void semOptQSL(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  semOptSubQSemInfo s{envptr, Mob};
  for (XLONG* q = linked(pcQuery, semQUERY_rpQSL); q; q = linked(q, semQUERY_rpQSL)) walk(envptr, q, semOptSubQSem, &s, Mob);
}

// ---- The driver ---------------------------------------------------------------------

semWalkDir_t semOptimizeQueryBlocks(char* pcNode, semNodeType_t eType, char* /*pcParent*/,
                                    semNodeType_t /*eParent*/, XLONG* /*pcLink*/, semOrder_t /*eMode*/,
                                    void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (isBlockKind(eType)) {
    auto* s = static_cast<semOptimizeInfo*>(pInfo);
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
constexpr semOptPasses_t kPasses = {semOptimizeArith,     semOptJoinToNested,   semOptNestedTableQuerys,
                                    semPullOutFilters,    semOptNestedUnionAll, semOptLinkedTables,
                                    semOptimizePreds,     semAvgExprSplit,      semOptTpchQ1};
}  // namespace

semOptPasses_t x_semOptPasses = kPasses;

void semOptResetPasses() { x_semOptPasses = kPasses; }

void semOpt(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  // One reading for the whole statement: another session may change it.
  const int64_t switches = x_lJoinOptimizations.load(std::memory_order_relaxed);
  auto cslOf = [](XLONG* root) { return reinterpret_cast<semCSTNode_t*>(linked(root, semQUERY_rpCSL)); };
  semOptimizeInfo info{envptr, Mob, false, cslOf(pcQuery), linked(pcQuery, semQUERY_rpMaster)};
  if (!info.pcMaster) info.pcMaster = pcQuery;
  const semOptPasses_t passes = x_semOptPasses;
  walk(envptr, pcQuery, passes.pfnArith, &info, Mob);
  walk(envptr, pcQuery, semOptimizeQueryBlocks, &info, Mob);
  semOptQSL(envptr, pcQuery, Mob);
  info.pCSL = cslOf(pcQuery);
  walk(envptr, pcQuery, semOptimizeNestedUnionAll, &info, Mob);
  walk(envptr, pcQuery, semOptimizeLinkedTables, &info, Mob);
  walk(envptr, pcQuery, passes.pfnPreds, &info, Mob);
  walk(envptr, pcQuery, passes.pfnAvgSplit, &info, Mob);
  if (switches & kSplitBit) walk(envptr, pcQuery, passes.pfnTpchQ1, &info, Mob);
}

// ---- Push-down into nested tables --------------------------------------------------

namespace {

constexpr XLONG kQExists = 1195, kQOne = 1196;
constexpr XLONG kNested = 156, kInList = 1067, kCase = 2109, kCaseWhen = 2110, kProjVar = 2196;
// Join marks of ON conditions of outer joins.
constexpr XLONG kLeftMatch = 2203, kLeftJoin = 2205, kFullJoin = 2208;


// The block's FROM list: first to last table of the block.
template <typename Fn>
XLONG* findInFrom(XLONG* pcQuery, Fn&& match) {
  XLONG* last = linked(pcQuery, semQUERY_rpLastTableOfBlock);
  for (XLONG* t = linked(pcQuery, semQUERY_rpFrom); t; t = t == last ? nullptr : linked(t, semTABLE_next))
    if (match(t)) return t;
  return nullptr;
}

[[noreturn]] void treeError(envblock* env, const char* text) { excRaiseError(env, -213, text); }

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

// The projected expression of item pos (from 1) of the block, null past the
// end. A host variable's item has none.
XLONG* projectedAt(XLONG* pcQuery, int64_t pos) {
  XLONG* item = GetProjItem(linked(pcQuery, semQUERY_rpProj), pos);
  return item && item[semPROJNODE_tag] != kProjVar ? linked(item, semPROJNODE_rpArg) : nullptr;
}

bool blockProjectionsOK(envblock* env, XLONG* q, int64_t nSubQueries, bool bAllowNull) {
  if (nSubQueries >= 1 &&
      (q[semQUERY_rpGroupBy] || q[semQUERY_bHasGroups] || q[semQUERY_rpFirstMetaTable]))
    return false;
  ProjInfo s{env, bAllowNull, true};
  for (XLONG* p = linked(q, semQUERY_rpProj); p && s.bRet; p = linked(p, semPROJNODE_next)) {
    if (p[semPROJNODE_tag] == kProjVar) return false;
    XLONG* e = linked(p, semPROJNODE_rpArg);
    if (!e) continue;
    if (nSubQueries >= 1 && e[0] != kColumn) return false;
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

// ---- The copying walk ----

// One link to fill: the word of holder (a new node, or the caller's slot)
// gets the expansion of src under flags.
struct ExpandTask {
  XLONG* holder;
  XLONG word;
  XLONG* src;
  int64_t flags;
};

class Expander {
 public:
  // dry: only tell whether every node is of a kind the copy knows.
  Expander(envblock* env, XLONG* pcQuery, MOB Mob, bool dry, semFedInfo* fed = nullptr)
      : env_(env), q_(pcQuery), mob_(Mob), dry_(dry), fed_(fed) {}

  // Null when a dry run meets a node it cannot copy (a real run raises).
  XLONG* run(XLONG* expr, int64_t flags) {
    XLONG slot[1] = {0};
    work_.push_back({slot, 0, expr, flags});
    while (!work_.empty()) {
      const ExpandTask t = work_.back();
      work_.pop_back();
      if (!step(t)) return nullptr;
    }
    return dry_ ? expr : linked(slot, 0);
  }

 private:
  XLONG* copyOf(const XLONG* n, int64_t words) {
    if (dry_) return const_cast<XLONG*>(n);
    XLONG* c = newNode(env_, mob_, words);
    std::memcpy(c, n, static_cast<size_t>(words * 8));
    return c;
  }
  XLONG* fresh(int64_t words) { return dry_ ? nullptr : newNode(env_, mob_, words); }
  void put(const ExpandTask& t, const XLONG* node) {
    if (!dry_) setLink(t.holder, t.word, node);
  }
  // The children are pushed last first, so that they are copied in order.
  void operands(XLONG* copy, const XLONG* src, int64_t flags, std::initializer_list<XLONG> words) {
    std::vector<ExpandTask> ts;
    for (XLONG w : words) ts.push_back({copy, w, linked(src, w), flags});
    for (auto it = ts.rbegin(); it != ts.rend(); ++it)
      if (it->src) work_.push_back(*it);
  }
  bool fail(const char* what) {
    if (dry_) return false;
    treeError(env_, what);
  }

  bool step(const ExpandTask& t) {
    XLONG* n = t.src;
    semNodeType_t kind = semGetVirtualNodeType(n, semEXPR2);
    if (kind == semBUILTIN_FUNCTION) kind = semGetFunctionNodeType(n);
    const int64_t f = t.flags;
    switch (kind) {
      case semPCON:
        put(t, n);
        return true;
      case semCSL:
        return column(t);
      case semMETAREF:
        work_.push_back({t.holder, t.word, linked(n, semMETAREF_rpCol), f});
        return true;
      case semASL:
        if (!(f & 1)) {
          if (dry_) return false;
          semTypeError(env_, "0A000", -73, "The HAVING clause does not support subqueries");
        }
        put(t, n);
        return true;
      case semPSM_EXPR: {
        XLONG* c = fresh(semPSM_EXPR_Size);
        if (c) {
          c[semPSM_EXPR_tag] = kPsmExpr;
          c[semPSM_EXPR_dataType] = n[semPSM_EXPR_dataType];
        }
        put(t, c);
        XLONG* inner = linked(n, semPSM_EXPR_rpExpr);
        // A reference to an output column projected as an expression takes
        // the expression's own wrapper type, not one wrapper inside another.
        if (!(f & 1) && inner && inner[0] == kColumn) {
          XLONG* e = projectedAt(q_, colOf(inner)->sColId);
          if (e && e[0] == kPsmExpr) {
            if (c) c[semPSM_EXPR_dataType] = e[semPSM_EXPR_dataType];
            inner = linked(e, semPSM_EXPR_rpExpr);
            work_.push_back({c, semPSM_EXPR_rpExpr, inner, f | 1});
            return true;
          }
        }
        if (inner) work_.push_back({c, semPSM_EXPR_rpExpr, inner, f});
        return true;
      }
      case semPREDEXPR: {
        XLONG* c = copyOf(n, semPREDEXPR_Size);
        put(t, c);
        operands(c, n, f, {semPREDEXPR_rpLeftExpr, semPREDEXPR_rpRightExpr});
        return true;
      }
      case semPANDN: {
        XLONG* c = copyOf(n, semPANDN_rpFirst + n[semPANDN_nItems]);
        put(t, c);
        for (XLONG i = n[semPANDN_nItems] - 1; i >= 0; --i)
          work_.push_back({c, semPANDN_rpFirst + i, linked(n, semPANDN_rpFirst + i), f});
        return true;
      }
      case semPREDRANGE: {
        // The caller moves a range only where its column stays a column.
        XLONG* c = copyOf(n, semPREDRANGE_Size);
        put(t, c);
        operands(c, n, f, {semPREDRANGE_rpCol, semPREDRANGE_rpLoValue, semPREDRANGE_rpHiValue});
        return true;
      }
      case semPNOT:
      case semUNARY_FUNC: {
        if (kind == semUNARY_FUNC && dry_ && constantAfter(n, f)) return false;
        XLONG* c = copyOf(n, semGetNodeSize(kind) + semGetNumOfExtraOpFields(n[0]));
        put(t, c);
        operands(c, n, f, {1});
        return true;
      }
      case semPOR:
      case semBINARY_FUNC: {
        if (kind == semBINARY_FUNC && dry_ && constantAfter(n, f)) return false;
        XLONG* c = copyOf(n, semGetNodeSize(kind) + semGetNumOfExtraOpFields(n[0]));
        put(t, c);
        operands(c, n, f, {1, 2});
        return true;
      }
      case semOP_DATE:
      case semTERNARY_FUNC: {
        if (dry_ && constantAfter(n, f)) return false;
        XLONG* c = copyOf(n, semGetNodeSize(kind) + semGetNumOfExtraOpFields(n[0]));
        put(t, c);
        operands(c, n, f, {1, 2, 3});
        return true;
      }
      case semATOMIC_FUNC:
        put(t, copyOf(n, semGetNodeSize(kind) + semGetNumOfExtraOpFields(n[0])));
        return true;
      case semPREDINLIST:
        return inList(t);
      case case_expr:
        return caseExpr(t);
      case semGENKEY_FUNC:
        return genKey(t);
      case semPREDEXISTS:
      case semSCALARSUBQ: {
        if (dry_) return true;
        XLONG* c = copyOf(n, kind == semPREDEXISTS ? semPREDEXISTS_Size : semSCALARSUBQ_Size);
        put(t, c);
        setLink(c, 1, recreate(linked(n, 1), kind == semPREDEXISTS ? kQExists : kQOne));
        return true;
      }
      default:
        return fail("semInnerProjExpand(): node kind not expected");
    }
  }

  // The node has only constants once the block's output columns are
  // replaced by their projections (a constant column of a derived table):
  // analysis folded the constants it saw, and plan generation has no rows
  // to compute such a function on, so the conjunct stays where it is.
  bool constantAfter(XLONG* n, int64_t f, int depth = 0) {
    if (!n || depth > 64) return false;
    semNodeType_t kind = semGetVirtualNodeType(n, semEXPR2);
    if (kind == semBUILTIN_FUNCTION) kind = semGetFunctionNodeType(n);
    switch (kind) {
      case semPCON:
        return true;
      case semPSM_EXPR:
        return constantAfter(linked(n, semPSM_EXPR_rpExpr), f, depth + 1);
      case semMETAREF:
        return constantAfter(linked(n, semMETAREF_rpCol), f, depth + 1);
      case semCSL: {
        if (f & 1) return false;
        XLONG* e = projectedAt(q_, colOf(n)->sColId);
        return e && constantAfter(e, f | 1, depth + 1);
      }
      case semUNARY_FUNC:
        return constantAfter(linked(n, 1), f, depth + 1);
      case semBINARY_FUNC:
        return constantAfter(linked(n, 1), f, depth + 1) && constantAfter(linked(n, 2), f, depth + 1);
      case semOP_DATE:
      case semTERNARY_FUNC:
        for (XLONG w : {1, 2, 3})
          if (linked(n, w) && !constantAfter(linked(n, w), f, depth + 1)) return false;
        return true;
      default:
        return false;
    }
  }

  // The sub-query written as text over the nested block's own names and
  // analysed again as a sub-query of it.
  XLONG* recreate(XLONG* sub, XLONG quantifier) {
    semFedInfo local{WDB_SERVER_JASTREL, -1, -1, -1};
    semFedInfo* fed = fed_ ? fed_ : &local;
    const int64_t conn = fed->ConnId;
    fed->ConnId = -1;
    semSetTabRefNames(env_, sub, q_, mob_);
    char* text = semAn().semBuildSubQStr(env_, sub, fed);
    if (!text) treeError(env_, "semInnerProjExpand(): the sub-query has no text");
    XLONG* fresh = nullptr;
    {
      struct Release {
        envblock* env;
        char* text;
        ~Release() { hpFree(env, x_CallHeap, text); }
      } release{env_, text};
    fresh = semSubQSem(env_, text, q_, mob_);
    }
    fed->ConnId = conn;
    fresh[semQUERY_quantifier] = quantifier;
    return fresh;
  }

  bool column(const ExpandTask& t) {
    XLONG* n = t.src;
    const auto* col = colOf(n);
    if (!(t.flags & 1)) {
      XLONG* e = projectedAt(q_, col->sColId);
      if (!e) return fail("semInnerProjExpand(): no projected item for the column");
      // Outside a wrapper the projected expression goes in without its own.
      if (e[0] == kPsmExpr && linked(e, semPSM_EXPR_rpExpr)) e = linked(e, semPSM_EXPR_rpExpr);
      work_.push_back({t.holder, t.word, e, t.flags | 1});
      return true;
    }
    if (t.flags & 2) {
      XLONG* meta = nullptr;
      if (XLONG* tab = findInFrom(q_, [&](XLONG* x) { return x[semTABLE_tin] == col->shInstanceNum; }))
        meta = linked(tab, semTABLE_rpMetaRef);
      else
        for (XLONG* m = linked(q_, semQUERY_rpFirstMetaTable); m; m = linked(m, semMETATABLE_next))
          if (m[semMETATABLE_tin] == col->shInstanceNum) {
            meta = linked(m, semMETATABLE_rpMetaRef);
            break;
          }
      if (meta && meta[0] != kNested && meta[semMETATABLE_rpMetaRef] == 0) {
        XLONG* r = fresh(semMETAREF_Size);
        if (r) {
          r[semMETAREF_tag] = kMetaRef;
          setLink(r, semMETAREF_rpCol, n);
          setLink(r, semMETAREF_rpTable, meta);
        }
        put(t, r);
        return true;
      }
    }
    put(t, n);
    return true;
  }

  bool inList(const ExpandTask& t) {
    XLONG* n = t.src;
    XLONG* c = fresh(semPREDINLIST_Size);
    if (c) {
      c[0] = kInList;
      c[semPREDEXPR_op] = n[semPREDEXPR_op];
      c[semPREDINLIST_quantifier] = n[semPREDINLIST_quantifier];
      c[semPREDEXPR_JoinOnPred] = n[semPREDEXPR_JoinOnPred];
    }
    put(t, c);
    std::vector<ExpandTask> ts{{c, semPREDEXPR_rpLeftExpr, linked(n, semPREDEXPR_rpLeftExpr), t.flags}};
    XLONG* prev = nullptr;
    for (XLONG* e = linked(n, semPREDINLIST_rpConstList); e; e = linked(e, semPROJNODE_next)) {
      // A marker's value is no expression to copy; such a list stays.
      if (e[semPROJNODE_tag] == kProjVar) return fail("semInnerProjExpand(): a marker in an IN list");
      XLONG* item = fresh(semPROJCOL_Size);
      if (item) {
        for (XLONG w : {semPROJNODE_tag, semPROJNODE_type, semPROJNODE_domain, semPROJNODE_origtype}) item[w] = e[w];
        if (prev)
          setLink(prev, semPROJNODE_next, item);
        else
          setLink(c, semPREDINLIST_rpConstList, item);
      }
      prev = item;
      ts.push_back({item, semPROJNODE_rpArg, linked(e, semPROJNODE_rpArg), t.flags});
    }
    for (auto it = ts.rbegin(); it != ts.rend(); ++it)
      if (it->src) work_.push_back(*it);
    return true;
  }

  bool caseExpr(const ExpandTask& t) {
    XLONG* n = t.src;
    XLONG* c = fresh(case_expr_Size);
    if (c) {
      c[case_expr_tag] = kCase;
      c[case_expr_dataType] = n[case_expr_dataType];
    }
    put(t, c);
    std::vector<ExpandTask> ts;
    XLONG* prev = nullptr;
    for (XLONG* w = linked(n, case_expr_rpWhenExprList); w; w = linked(w, case_when_expr_list_next)) {
      XLONG* item = fresh(case_when_expr_list_Size);
      if (item) {
        item[case_when_expr_list_tag] = kCaseWhen;
        if (prev)
          setLink(prev, case_when_expr_list_next, item);
        else
          setLink(c, case_expr_rpWhenExprList, item);
      }
      prev = item;
      ts.push_back({item, case_when_expr_list_rpWhenExpr, linked(w, case_when_expr_list_rpWhenExpr), t.flags});
      ts.push_back({item, case_when_expr_rpValueExpr, linked(w, case_when_expr_rpValueExpr), t.flags});
    }
    ts.push_back({c, case_expr_rpElseExpr, linked(n, case_expr_rpElseExpr), t.flags});
    for (auto it = ts.rbegin(); it != ts.rend(); ++it)
      if (it->src) work_.push_back(*it);
    return true;
  }

  bool genKey(const ExpandTask& t) {
    XLONG* n = t.src;
    XLONG* c = copyOf(n, semGENKEY_FUNC_Size + semGetNumOfExtraOpFields(n[0]));
    put(t, c);
    if (c && !dry_) c[semGENKEY_FUNC_rpExprList] = 0;
    std::vector<ExpandTask> ts;
    XLONG* prev = nullptr;
    for (XLONG* e = linked(n, semGENKEY_FUNC_rpExprList); e; e = linked(e, expr_list_next)) {
      XLONG* item = fresh(expr_list_Size);
      if (item) {
        item[expr_list_origType] = e[expr_list_origType];
        if (prev)
          setLink(prev, expr_list_next, item);
        else
          setLink(c, semGENKEY_FUNC_rpExprList, item);
      }
      prev = item;
      ts.push_back({item, expr_list_rpExpr, linked(e, expr_list_rpExpr), t.flags});
    }
    for (auto it = ts.rbegin(); it != ts.rend(); ++it)
      if (it->src) work_.push_back(*it);
    return true;
  }

  envblock* env_;
  XLONG* q_;
  MOB mob_;
  bool dry_;
  semFedInfo* fed_;
  std::vector<ExpandTask> work_;
};

// The predicate can be copied into the block: every node of a kind the
// expansion knows, every output column it names projected.
bool expandable(envblock* env, XLONG* pred, XLONG* pcQuery) {
  Expander x(env, pcQuery, nullptr, true);
  return x.run(pred, 0) != nullptr;
}

bool expandableEverywhere(envblock* env, XLONG* pred, XLONG* pcUnion, XLONG* pcQuery) {
  if (!pcUnion) return expandable(env, pred, pcQuery);
  return eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    return isUnionNode(m) ? expandableEverywhere(env, pred, m, pcQuery) : expandable(env, pred, m);
  });
}

// The items of a clause: an AND's, or the predicate itself.
int64_t clauseItems(const XLONG* clause) {
  if (!clause) return 0;
  return clause[0] == kAnd ? clause[semPANDN_nItems] : 1;
}

int64_t receivingClause(const XLONG* q) {
  return q[semQUERY_rpGroupBy] || q[semQUERY_bHasGroups] ? semQUERY_rpHaving : semQUERY_rpWhere;
}

void pushIntoUnion(envblock* env, XLONG* pcUnion, XLONG* pcQuery, NodeInfo_t* list, MOB Mob, semFedInfo* fed) {
  eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG i) {
    if (isUnionNode(m)) {
      pushIntoUnion(env, m, pcQuery, list, Mob, fed);
      return true;
    }
    fed->UnionIndex = i;
    const int64_t clause = receivingClause(m);
    setLink(m, clause, semBoolExprForInnerQuery(env, m, list, clause, Mob, fed));
    return true;
  });
}

// The master block of a block: its master link, or itself.
XLONG* masterOf(XLONG* q) {
  XLONG* m = linked(q, semQUERY_rpMaster);
  return m ? m : q;
}


// The master's column symbols of instance tin, in list order (the list is
// ordered by instance).
template <typename Fn>
void eachColumnOf(XLONG* master, int64_t tin, Fn&& fn) {
  auto* c = colOf(linked(master, semQUERY_rpCSL));
  while (c && c->shInstanceNum != tin) c = nextCol(c);
  for (; c && c->shInstanceNum == tin; c = nextCol(c))
    if (!fn(c)) return;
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
    if (!outer || outer[0] != kColumn || colOf(outer)->shInstanceNum != s->tin) {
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
      if (m[0] != kNested) continue;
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

XLONG* semInnerProjExpand(envblock* envptr, XLONG* pcExpr, XLONG* pcQuery, int64_t Flags, MOB Mob,
                          semFedInfo* pstFedInfo) {
  Expander x(envptr, pcQuery, Mob, false, pstFedInfo);
  return x.run(pcExpr, Flags);
}

XLONG* semBoolExprForInnerQuery(envblock* envptr, XLONG* pcQuery, NodeInfo_t* pstNodesList, int64_t rpClause, MOB Mob,
                                semFedInfo* pstFedInfo) {
  const int64_t flags = rpClause == semQUERY_rpWhere ? 2 : 4;
  XLONG* present = linked(pcQuery, rpClause);
  int64_t n = clauseItems(present);
  for (NodeInfo_t* e = pstNodesList; e; e = e->TopLevelNext)
    for (NodeInfo_t* m = e; m; m = isRange(e) ? m->subLinkNext : nullptr) ++n;
  XLONG* all = newNode(envptr, Mob, semPANDN_rpFirst + n);
  all[semPANDN_tag] = kAnd;
  all[semPANDN_nItems] = n;
  int64_t i = 0;
  if (present && present[0] == kAnd)
    for (; i < present[semPANDN_nItems]; ++i) setLink(all, semPANDN_rpFirst + i, linked(present, semPANDN_rpFirst + i));
  else if (present)
    setLink(all, semPANDN_rpFirst + i++, present);
  for (NodeInfo_t* e = pstNodesList; e; e = e->TopLevelNext)
    for (NodeInfo_t* m = e; m; m = isRange(e) ? m->subLinkNext : nullptr) {
      XLONG* pred = isRange(e) ? comparison(envptr, m, Mob) : m->left;
      setLink(all, semPANDN_rpFirst + i++, semInnerProjExpand(envptr, pred, pcQuery, flags, Mob, pstFedInfo));
    }
  return all;
}

void semOptNestedQuery(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, NodeInfo_t* pstNodesList, MOB Mob,
                       int64_t ViewId) {
  semFedInfo fed{WDB_SERVER_JASTREL, -1, ViewId, -1};
  if (pcUnion) {
    pushIntoUnion(envptr, pcUnion, pcQuery, pstNodesList, Mob, &fed);
    return;
  }
  const int64_t clause = receivingClause(pcQuery);
  setLink(pcQuery, clause, semBoolExprForInnerQuery(envptr, pcQuery, pstNodesList, clause, Mob, &fed));
}

void semOptNestedTableQuerys(envblock* envptr, XLONG* pcQuery, NodeInfo_t** ppstNodesList, MOB Mob) {
  for (XLONG* meta = linked(pcQuery, semQUERY_rpFirstMetaTable); meta && *ppstNodesList;
       meta = linked(meta, semMETATABLE_next)) {
    if (meta[0] != kNested || meta[semNESTEDTABLE_rpRstrMeta] || meta[semNESTEDTABLE_DupId]) continue;
    XLONG* Q = linked(meta, semNESTEDTABLE_rpQuery);
    if (!Q || semBlockLimitsRows(Q)) continue;
    XLONG* U = linked(Q, semQUERY_rpUnionExpr);
    const int64_t viewId = Q[semQUERY_subjectTableId];
    const int64_t tin = meta[semMETATABLE_tin];
    NodeInfo_t* moved = nullptr;
    NodeInfo_t* prev = nullptr;
    int64_t nMoved = 0, nSeen = 0;
    for (NodeInfo_t* e = *ppstNodesList; e;) {
      NodeInfo_t* const next = e->TopLevelNext;
      ++nSeen;
      int64_t nSub = 0;
      bool move = isRange(e) ? colOf(e->left)->shInstanceNum == tin
                             : semIsOneTabPred(envptr, tin, e->left, &nSub, viewId);
      if (move && !semQueryProjectionsAreOK(envptr, U, Q, nSub, false)) move = false;
      // A union member, analysed as a member, cannot take a sub-query
      // analysed after it ("a subquery has an unsupported reference").
      if (move && nSub > 0 && U) move = false;
      // A range group becomes plain comparisons, whose nodes the copy knows.
      if (move && !isRange(e) && !expandableEverywhere(envptr, e->left, U, Q)) move = false;
      if (move) {
        (prev ? prev->TopLevelNext : *ppstNodesList) = next;
        e->TopLevelNext = moved;
        moved = e;
        ++nMoved;
      } else {
        prev = e;
      }
      e = next;
    }
    if (!moved) continue;
    if (XTraced(0x1) && !PCI_Enabled)
      XTracePrintf(envptr, "MPP Sem QSN %ld (%ld/%ld) Predicates To Nested Table: %ld\n",
                   static_cast<long>(pcQuery[semQUERY_qsn]), static_cast<long>(nMoved), static_cast<long>(nSeen),
                   static_cast<long>(viewId));
    semOptNestedQuery(envptr, U, Q, moved, Mob, viewId);
  }
}

// ---- Statements parsed outside the one being compiled ---------------------------------

void rmtParse(envblock* envptr, const char* pszQuery, semTreeInfo* pstParseTree) {
  // The parser refuses a text without a statement as a syntax error; here
  // it is no command, as when the parse leaves no chunk.
  if (pszQuery[std::strspn(pszQuery, " \t\r\n")] == '\0') excRaiseError(envptr, -10, "no command!");
  CHUNK chunks = memCreateChunkSource(envptr, nullptr, nullptr, 1);
  parsecb pcb{};
  pcb.Mob = mobInstantiate(envptr, 4000, 2000, x_CallHeap);
  pcb.Headings = mobInstantiate(envptr, 400, 200, x_CallHeap);
  pcb.Chunkmgr = chunks;
  envptr->error = 0;
  envptr->shUseNewEngine = 3;
  // The parse tree points into the text: a copy that lives with the tree.
  const size_t n = std::strlen(pszQuery) + 1;
  pcb.cmdstr = static_cast<char*>(mobAlloc(envptr, pcb.Mob, static_cast<int64_t>(n)));
  std::memcpy(pcb.cmdstr, pszQuery, n);
  MOB headings = pcb.Headings;
  struct Release {
    envblock* env;
    CHUNK* chunks;
    MOB* headings;
    ~Release() {
      if (*headings) mobFree(env, *headings, false);
      if (*chunks) memDestroyChunkSource(env, *chunks);
    }
  } release{envptr, &chunks, &headings};
  xparser(envptr, pcb.cmdstr, &pcb);
  memBeginReadingChunks(envptr, chunks);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  if (prsReadChunk(envptr, chunks, &buffer, &hdr) != 1) {
    mobFree(envptr, pcb.Mob, false);
    excRaiseError(envptr, -10, "no command!");
  }
  // The headings, ended by an empty one, beside the tree.
  mobPutChar(envptr, headings, '\0');
  const int64_t size = mobVirtualSize(headings);
  auto* names = static_cast<char*>(mobAlloc(envptr, pcb.Mob, size + 1));
  std::memcpy(names, mobCompact(envptr, headings, 0), static_cast<size_t>(size));
  names[size] = '\0';
  *pstParseTree = semTreeInfo{};
  pstParseTree->Mob = pcb.Mob;
  pstParseTree->ePtrType = semBasedPtr;
  pstParseTree->pcBase = static_cast<char*>(buffer) - hdr->rpBase;
  pstParseTree->pcRoot = pstParseTree->pcBase + hdr->rpRoot;
  pstParseTree->psnProjNames = names;
}

XLONG* rmtParseAndSem(envblock* envptr, const char* pszQuery, MOB Mob) {
  semTreeInfo parse{};
  rmtParse(envptr, pszQuery, &parse);
  struct Release {
    envblock* env;
    MOB mob;
    ~Release() { mobFree(env, mob, false); }
  } release{envptr, parse.Mob};
  semTreeInfo tree{};
  tree.Mob = Mob;
  tree.ePtrType = semRelativePtr;
  return semAn().semBuildIntermediateTree(envptr, &parse, 4, nullptr, &tree, nullptr);
}

// ---- Partition keys -------------------------------------------------------------------

namespace {
constexpr int64_t kPartitionColsQuery = 5597;
constexpr XLONG kNullEq = 24;

// A partition column of the view at position colno (query 5597).
bool isPartitionColumn(envblock* env, int64_t view, int64_t colno) {
  int64_t v = view, c = colno, partition = 0;
  return catRunQuery(env, kPartitionColsQuery, 2, static_cast<unsigned>(integerT), &v, 8,
                     static_cast<unsigned>(integerT), &c, 8, 1, static_cast<unsigned>(integerT), &partition, 8) != 0;
}
}  // namespace

bool CheckPartnKeyCol(envblock* envptr, XLONG* pcExpr, int64_t ViewId, int64_t tin, XLONG* pcMeta) {
  XLONG* e = pcExpr && pcExpr[0] == kPsmExpr ? linked(pcExpr, semPSM_EXPR_rpExpr) : pcExpr;
  if (!e || e[0] != kColumn) return false;
  for (XLONG* outer = linked(e, offsetof(semCSTNode_t, rpOuterCol) / 8); outer;
       outer = linked(e, offsetof(semCSTNode_t, rpOuterCol) / 8)) {
    e = outer[0] == kMetaRef ? linked(outer, semMETAREF_rpCol) : outer;
    if (!e || e[0] != kColumn) return false;
  }
  const auto* col = colOf(e);
  int64_t view = 0;
  if (col->shInstanceNum == tin)
    view = ViewId;
  else if (pcMeta && col->shInstanceNum == pcMeta[semMETATABLE_tin] && pcMeta[0] == kNested)
    view = linked(pcMeta, semNESTEDTABLE_rpQuery)[semQUERY_subjectTableId];
  return view > 0 && isPartitionColumn(envptr, view, col->sColId);
}

bool CheckPartnJoin(envblock* envptr, int64_t ViewId, int64_t tin, XLONG* pcMeta, XLONG* pcQuery) {
  XLONG* where = linked(pcQuery, semQUERY_rpWhere);
  if (!where) return false;
  MOB scratch = mobInstantiate(envptr, 0x3000, 1536, x_CallHeap);
  struct Release {
    envblock* env;
    MOB mob;
    ~Release() { mobFree(env, mob, false); }
  } release{envptr, scratch};
  XLONG* master = linked(pcQuery, semQUERY_rpMaster);
  if (!master) master = pcQuery;
  for (NodeInfo_t* e = buildNodeList(envptr, where, nullptr, scratch, 1); e; e = e->TopLevelNext) {
    if (isRange(e) || e->left[0] != kPred) continue;
    const XLONG op = e->left[semPREDEXPR_op];
    if (op != EQCOMP && op != kNullEq) continue;
    if (op == kNullEq) {
      const XLONG* first = linked(pcQuery, semQUERY_rpFrom);
      const XLONG firstTin = first ? first[semTABLE_tin] : -1;
      int64_t count = 0;
      for (auto* c = reinterpret_cast<semCSTNode_t*>(linked(master, semQUERY_rpCSL)); c;
           c = colOf(linked(reinterpret_cast<XLONG*>(c), offsetof(semCSTNode_t, rpNext) / 8))) {
        if (c->shInstanceNum != firstTin || !(c->lFlag & 0x80) || c->iNumRef > 1) continue;
        ++count;
        c = colOf(linked(reinterpret_cast<XLONG*>(c), offsetof(semCSTNode_t, rpNext) / 8));
        if (!c) break;
      }
      if (count > 1) return false;
    }
    if (CheckPartnKeyCol(envptr, linked(e->left, semPREDEXPR_rpLeftExpr), ViewId, tin, pcMeta) &&
        CheckPartnKeyCol(envptr, linked(e->left, semPREDEXPR_rpRightExpr), ViewId, tin, pcMeta))
      return true;
  }
  return false;
}

// ---- Sub-queries of moved predicates --------------------------------------------------

void semSetTabRefNames(envblock* envptr, XLONG* pcSubQuery, XLONG* pcQuery, MOB /*Mob*/) {
  XLONG* first = linked(pcSubQuery, semQUERY_rpFrom);
  if (!first) treeError(envptr, "semSetTabRefNames(): the sub-query has no table");
  XLONG* master = masterOf(pcSubQuery);
  eachColumnOf(master, first[semTABLE_tin], [&](semCSTNode_t* c) {
    int64_t pos = c->sColId;
    if (XLONG* outer = outerOf(c)) {
      if (outer[0] == kMetaRef) outer = linked(outer, semMETAREF_rpCol);
      pos = colOf(outer)->sColId;
      c->rpOuterCol = 0;
    }
    XLONG* inner = projectedAt(pcQuery, pos);
    if (!inner || inner[0] != kColumn) treeError(envptr, "semSetTabRefNames(): the column is no plain column");
    const auto* in = colOf(inner);
    XLONG* table = findInFrom(pcQuery, [&](XLONG* t) { return t[semTABLE_tin] == in->shInstanceNum; });
    if (!table) treeError(envptr, "semSetTabRefNames(): the table is not in the FROM list");
    auto* name = static_cast<char*>(semLinkTarget(table, semTABLE_rpszCorrName, semRelativePtr, nullptr));
    if (!name || !name[0])
      name = static_cast<char*>(semLinkTarget(table, semTABLE_rpszTableName, semRelativePtr, nullptr));
    if (!name || !name[0]) treeError(envptr, "semSetTabRefNames(): the table has no name");
    c->pcEquiv = name;
    c->lFlag |= 0x400;
    std::memcpy(c->ColName, in->ColName, sizeof c->ColName);
    return true;
  });
  UnlinkSubFromQSL(master, pcSubQuery);
}

void UnlinkSubFromQSL(XLONG* pcMaster, XLONG* pcSubQuery) {
  // The blocks below first, each with the blocks below it; a work list,
  // not a recursion.
  std::vector<XLONG*> order{pcSubQuery};
  for (size_t i = 0; i < order.size(); ++i)
    for (XLONG* q = linked(pcMaster, semQUERY_rpQSL); q; q = linked(q, semQUERY_rpQSL))
      if (linked(q, semQUERY_rpParentQuery) == order[i]) order.push_back(q);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    XLONG* sub = *it;
    for (XLONG* prev = pcMaster; XLONG* q = linked(prev, semQUERY_rpQSL); prev = q)
      if (q == sub) {
        setLink(prev, semQUERY_rpQSL, linked(q, semQUERY_rpQSL));
        sub[semQUERY_rpQSL] = 0;
        --pcMaster[semQUERY_nSubqueries];
        break;
      }
    XLONG* last = linked(sub, semQUERY_rpLastTableOfBlock);
    for (XLONG* t = linked(sub, semQUERY_rpFrom); t; t = t == last ? nullptr : linked(t, semTABLE_next))
      t[semTABLE_type] = 'B';
    for (XLONG* prev = nullptr, *a = linked(pcMaster, semQUERY_rpASL); a;) {
      XLONG* next = linked(a, semAGGRLIST_next);
      if (linked(a, semAGGRLIST_rpQuery) == sub) {
        if (prev)
          setLink(prev, semAGGRLIST_next, next);
        else
          setLink(pcMaster, semQUERY_rpASL, next);
      } else {
        prev = a;
      }
      a = next;
    }
  }
}

XLONG* semSubQSem(envblock* envptr, const char* pszQuery, XLONG* pcQuery, MOB Mob) {
  semTreeInfo parse{};
  rmtParse(envptr, pszQuery, &parse);
  XLONG* fresh = nullptr;
  {
    struct Release {
      envblock* env;
      MOB mob;
      ~Release() { mobFree(env, mob, false); }
    } release{envptr, parse.Mob};
    semTreeInfo tree{};
    tree.pcRoot = reinterpret_cast<char*>(masterOf(pcQuery));
    tree.Mob = Mob;
    tree.ePtrType = semRelativePtr;
    fresh = semAn().semPsmQuery(envptr, &parse, nullptr, nullptr, nullptr, pcQuery, &tree);
  }
  semOptSubQSemInfo s{envptr, Mob};
  walk(envptr, fresh, semOptSubQSem, &s, Mob);
  return fresh;
}
