// Filter pull-out: the IN-list filters that an OR among a block's WHERE
// conjuncts implies, and the OR rewritten so that its branches comparing one
// column with constants become IN lists. Every walk keeps its frames on the
// heap: an OR chain as deep as analysis accepts rewrites on a small stack.
#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"

namespace {

using semoptint::linked;
using semoptint::setLink;
using semoptint::newNode;

constexpr int64_t kRangeEmpty = 0x01, kLowInclusive = 0x04, kNoLow = 0x08, kHighInclusive = 0x40, kNoHigh = 0x80;

XLONG* newOr(envblock* env, MOB Mob, const XLONG* left, const XLONG* right) {
  XLONG* o = newNode(env, Mob, 3 + semGetNumOfExtraOpFields(semTAG_OR));
  o[0] = semTAG_OR;
  setLink(o, 1, left);
  setLink(o, 2, right);
  return o;
}
XLONG* newAnd(envblock* env, MOB Mob, int64_t n) {
  XLONG* a = newNode(env, Mob, semPANDN_rpFirst + n);
  a[semPANDN_tag] = semTAG_AND;
  a[semPANDN_nItems] = n;
  return a;
}

[[noreturn]] void internalError(envblock* env, const char* text) {
  excRaiseError(env, -213, text);
}

XLONG* operandOf(const XLONG* pred, XLONG word) {
  XLONG* e = linked(pred, word);
  return e && e[0] == semTAG_PSM_EXPR ? linked(e, semPSM_EXPR_rpExpr) : e;
}

// The constant of an IN list's element, or null for a marker or expression.
const XLONG* elementConstant(const XLONG* e) {
  const XLONG* c = nullptr;
  if (e[0] == semTAG_PROJCON) c = linked(e, semPROJCON_rpExpr);
  if (e[0] == semTAG_PROJEXPR) {
    const XLONG* w = linked(e, semPROJEXPR_rpExpr);
    c = w && w[0] == semTAG_PSM_EXPR ? linked(w, semPSM_EXPR_rpExpr) : nullptr;
  }
  return c && c[0] == semTAG_PCON ? c : nullptr;
}

// The constant keeps its value in the column's type: a string no longer
// than the column, any other value compared in the column's own type. A
// constant cut or rounded to the column would select other rows in a list.
bool keepsValue(envblock* env, const semCSTNode_t* col, const XLONG* con) {
  const auto colType = static_cast<WdbDataType>(col->stype);
  const auto conType = static_cast<WdbDataType>(con[semPCON_type]);
  if (TypeType(colType) >= characterT)
    return TypeType(conType) >= characterT && WdbTypeLength(conType) <= WdbTypeLength(colType);
  return semGetComparisonType(env, colType, conType) == colType;
}

// The one test of "an equality of column K" that the analysis and every
// builder share: the column that a leaf (no AND, no OR) restricts to
// constants by equality alone, or null. A point range counts only when it
// holds for some value (a contradiction keeps its one bound) and is
// compared in the column's type; an IN list only when all its values are
// such constants.
semCSTNode_t* equalityColumn(envblock* env, const XLONG* p) {
  if (p[0] == semTAG_PREDRANGE) {
    const int64_t flags = p[semPREDRANGE_flags];
    if (p[semPREDRANGE_indicator] != 0 || p[semPREDRANGE_rpLoValue] == 0 ||
        p[semPREDRANGE_rpLoValue] != p[semPREDRANGE_rpHiValue] || p[semPREDRANGE_dataType] != 0 ||
        (flags & (kRangeEmpty | kNoLow | kNoHigh)) != 0 ||
        (flags & (kLowInclusive | kHighInclusive)) != (kLowInclusive | kHighInclusive))
      return nullptr;
    auto* col = reinterpret_cast<semCSTNode_t*>(linked(p, semPREDRANGE_rpCol));
    const XLONG* v = linked(p, semPREDRANGE_rpHiValue);
    return col && v[0] == semTAG_PCON && keepsValue(env, col, v) ? col : nullptr;
  }
  if (p[0] == semTAG_PREDEXPR) {
    if (p[semPREDEXPR_op] != EQCOMP || p[semPREDEXPR_JoinOnPred] != 0) return nullptr;
    XLONG* l = operandOf(p, semPREDEXPR_rpLeftExpr);
    XLONG* r = operandOf(p, semPREDEXPR_rpRightExpr);
    if (!l || !r) return nullptr;
    if (l[0] == semTAG_PCON) std::swap(l, r);
    if (l[0] != semTAG_CSL || r[0] != semTAG_PCON) return nullptr;
    auto* col = reinterpret_cast<semCSTNode_t*>(l);
    return keepsValue(env, col, r) ? col : nullptr;
  }
  if (p[0] == semTAG_PREDINLIST) {
    if (p[semPREDEXPR_op] != INCOMP || p[semPREDEXPR_JoinOnPred] != 0) return nullptr;
    XLONG* l = operandOf(p, semPREDEXPR_rpLeftExpr);
    if (!l || l[0] != semTAG_CSL || p[semPREDINLIST_rpConstList] == 0) return nullptr;
    auto* col = reinterpret_cast<semCSTNode_t*>(l);
    for (const XLONG* e = linked(p, semPREDINLIST_rpConstList); e; e = linked(e, semPROJNODE_next)) {
      const XLONG* c = elementConstant(e);
      if (!c || !keepsValue(env, col, c)) return nullptr;
    }
    return col;
  }
  return nullptr;
}

// A comparison by "=" that does not compare a column with a constant, or an
// IN list without a column on its left: the analysis records nothing for it.
bool neutralLeaf(const XLONG* p) {
  if ((p[0] != semTAG_PREDEXPR && p[0] != semTAG_PREDINLIST) || p[semPREDEXPR_JoinOnPred] != 0) return false;
  if (p[0] == semTAG_PREDEXPR && p[semPREDEXPR_op] == EQCOMP) {
    const XLONG* l = operandOf(p, semPREDEXPR_rpLeftExpr);
    const XLONG* r = operandOf(p, semPREDEXPR_rpRightExpr);
    const bool pair = l && r && ((l[0] == semTAG_CSL && r[0] == semTAG_PCON) || (l[0] == semTAG_PCON && r[0] == semTAG_CSL));
    return !pair;
  }
  if (p[0] == semTAG_PREDINLIST && p[semPREDEXPR_op] == INCOMP) {
    const XLONG* l = operandOf(p, semPREDEXPR_rpLeftExpr);
    return !l || l[0] != semTAG_CSL;
  }
  return false;
}

// Calls f on each constant of a leaf that equalityColumn accepted, in order.
template <typename F>
void forEachConstant(const XLONG* s, F&& f) {
  if (s[0] == semTAG_PREDRANGE) return f(linked(s, semPREDRANGE_rpHiValue));
  if (s[0] == semTAG_PREDINLIST) {
    for (const XLONG* e = linked(s, semPREDINLIST_rpConstList); e; e = linked(e, semPROJNODE_next))
      f(elementConstant(e));
    return;
  }
  const XLONG* l = operandOf(s, semPREDEXPR_rpLeftExpr);
  f(l[0] == semTAG_PCON ? l : operandOf(s, semPREDEXPR_rpRightExpr));
}

// ---- Column lists ---------------------------------------------------------------

struct column_record {
  semCSTNode_t* pCol;
  uint32_t count;
};
using ColumnList = std::vector<column_record>;

// A column already listed adds its count; records of count 0 are skipped.
ColumnList UnionLists(const ColumnList& a, const ColumnList& b) {
  ColumnList out;
  std::unordered_map<const semCSTNode_t*, size_t> at;
  for (const ColumnList* l : {&a, &b})
    for (const column_record& r : *l) {
      if (r.count == 0) continue;
      auto [it, fresh] = at.emplace(r.pCol, out.size());
      if (fresh)
        out.push_back(r);
      else
        out[it->second].count += r.count;
    }
  return out;
}

ColumnList IntersectLists(const ColumnList& a, const ColumnList& b) {
  ColumnList out;
  std::unordered_map<const semCSTNode_t*, bool> inB;
  for (const column_record& r : b) inB.emplace(r.pCol, true);
  for (const column_record& r : a)
    if (inB.count(r.pCol)) out.push_back({r.pCol, 0});
  return out;
}

void appendCleanList(ColumnList& to, const ColumnList& l) {
  for (const column_record& r : l)
    if (r.count > 1) to.push_back(r);
}

// D's columns first, then O's not yet listed, each once.
ColumnList directThenNested(const ColumnList& d, const ColumnList& o) {
  ColumnList out;
  std::unordered_map<const semCSTNode_t*, bool> seen;
  for (const ColumnList* l : {&d, &o})
    for (const column_record& r : *l)
      if (seen.emplace(r.pCol, true).second) out.push_back({r.pCol, 0});
  return out;
}

// ---- Analysis of an OR tree ---------------------------------------------------------

struct Found {
  ColumnList equals;   // columns every way of being true restricts to constants
  ColumnList singles;  // columns compared with constants standing alone, with counts
};

// The record of one analysis: the two flags are shared by the whole tree.
// uniquef only ever falls, so the value carried from the left branch into
// the right one is the right branch's own.
struct ColumnCheck {
  envblock* env;
  bool uniquef = true;
  bool singles_onlyf = false;

  struct Frame {
    explicit Frame(const XLONG* n) : node(n) {}
    const XLONG* node;
    int stage = 0;
    int64_t next = 0;
    bool orSeen = false;
    Found left;
    ColumnList D, S, O;
  };

  Found run(const XLONG* tree) {
    std::vector<Frame> st;
    st.push_back(Frame(tree));
    Found ret;
    while (!st.empty()) {
      Frame& f = st.back();
      const XLONG* n = f.node;
      if (n[0] == semTAG_OR) {
        if (f.stage == 0) {
          f.stage = 1;
          st.push_back(Frame(linked(n, 1)));
          continue;
        }
        if (f.stage == 1) {
          f.left = std::move(ret);
          f.stage = 2;
          st.push_back(Frame(linked(n, 2)));
          continue;
        }
        Found r;
        const Found& L = f.left;
        if (!L.equals.empty() && !ret.equals.empty() && !singles_onlyf) r.equals = IntersectLists(L.equals, ret.equals);
        if (!L.singles.empty() || !ret.singles.empty()) r.singles = UnionLists(L.singles, ret.singles);
        ret = std::move(r);
        st.pop_back();
        continue;
      }
      if (n[0] == semTAG_AND || n[0] == semTAG_PREDRANGE) {
        if (rangeAndCheck(st, ret)) continue;
        st.pop_back();
        continue;
      }
      Found r;
      if (semCSTNode_t* col = equalityColumn(env, n)) {
        r.equals.push_back({col, 0});
        r.singles.push_back({col, 1});
      } else if (!neutralLeaf(n)) {
        singles_onlyf = true;
        uniquef = false;
      }
      ret = std::move(r);
      st.pop_back();
    }
    return ret;
  }

  // One step of the top frame, an AND or a range: true when it pushed an OR
  // item to analyse first, else its result is in ret.
  bool rangeAndCheck(std::vector<Frame>& st, Found& ret) {
    Frame& f = st.back();
    const XLONG* n = f.node;
    const int64_t count = n[0] == semTAG_AND ? n[semPANDN_nItems] : 1;
    if (f.stage == 0) {
      f.stage = 1;
      if (count > 1) uniquef = false;
    } else if (f.stage == 2) {
      f.O.insert(f.O.end(), ret.equals.begin(), ret.equals.end());
      appendCleanList(f.S, ret.singles);
      f.stage = 1;
    }
    while (f.next < count) {
      const XLONG* item = n[0] == semTAG_AND ? linked(n, semPANDN_rpFirst + f.next) : n;
      ++f.next;
      if (item[0] == semTAG_OR) {
        uniquef = false;
        f.orSeen = true;
        f.stage = 2;
        st.push_back(Frame(item));
        return true;
      }
      semCSTNode_t* col = equalityColumn(env, item);
      // A range that is no equality (two bounds) counts as none.
      if (!col && item[0] == semTAG_PREDRANGE) uniquef = false;
      if (!col) continue;
      f.D.push_back({col, 0});
      if (count == 1) f.S.push_back({col, 1});
    }
    Found r;
    if (!f.orSeen)
      r.equals = std::move(f.D);
    else if (!f.O.empty() && !f.D.empty() && !singles_onlyf)
      r.equals = directThenNested(f.D, f.O);
    r.singles = std::move(f.S);
    ret = std::move(r);
    return false;
  }
};

// ---- IN lists --------------------------------------------------------------------

// A new IN predicate on one column, filled constant by constant; the cursor
// is the predicate itself until the first element, then the last element.
// Constants already listed are found through an ordered index under the
// same comparison the list's check uses, so that a long list builds in
// n log n.
class InListBuilder {
 public:
  InListBuilder(envblock* env, MOB Mob, semCSTNode_t* col)
      : env_(env), mob_(Mob), col_(col), strings_(Less{this, true}), others_(Less{this, false}) {
    head = newNode(env, Mob, semPREDINLIST_Size + semGetNumOfExtraOpFields(INCOMP));
    head[semPREDEXPR_tag] = semTAG_PREDINLIST;
    head[semPREDEXPR_op] = INCOMP;
    head[semPREDINLIST_quantifier] = QANY;
    cursor_ = head;
  }
  InListBuilder(const InListBuilder&) = delete;
  InListBuilder& operator=(const InListBuilder&) = delete;

  semCSTNode_t* column() const { return col_; }
  bool empty() const { return cursor_ == head; }

  // AddNodeInlist: the constants of a leaf that equalityColumn accepted.
  void add(const XLONG* source) {
    forEachConstant(source, [&](const XLONG* c) {
      if (!listed(c)) append(c);
    });
  }

  XLONG* head;

 private:
  // Orders constants by "<" under the comparison parameter of their class.
  struct Less {
    const InListBuilder* b;
    bool strings;
    bool operator()(const XLONG* x, const XLONG* y) const {
      return expFldComp(b->env_, constantSlot(x), LTCOMP, constantSlot(y), x[semPCON_type], y[semPCON_type],
                        strings ? b->stringParameter() : 0) == 1;
    }
  };

  // CheckForDups: a string constant of a column with a domain compares by
  // the domain's parameter, any other by 0. A NULL equals nothing.
  bool listed(const XLONG* c) {
    if (c[semPCON_isnull]) return false;
    auto& index = isString(c) ? strings_ : others_;
    return !index.insert(c).second;
  }

  static bool isString(const XLONG* c) { return static_cast<uint64_t>(c[semPCON_type]) >= 0x40000000u; }

  int64_t stringParameter() const {
    if (!paramKnown_) {
      param_ = col_->DomainId == 0 ? 0 : columnComparisonParameter(env_, col_);
      paramKnown_ = true;
    }
    return param_;
  }

  // CopyNode of the constant and the element over it: the wrapper and the
  // element carry the column's type, origtype the constant's own.
  void append(const XLONG* c) {
    const int64_t bytes = semPconSize(c[semPCON_type]);
    XLONG* copy = newNode(env_, mob_, (bytes + 7) / 8);
    std::memcpy(copy, c, static_cast<size_t>(bytes));
    const auto colType = static_cast<WdbDataType>(col_->stype);
    XLONG* e = newNode(env_, mob_, semPROJEXPR_Size);
    e[semPROJNODE_tag] = semTAG_PROJEXPR;
    semResult_t value{colType, 0, copy};
    setLink(e, semPROJNODE_rpArg, semWrapInPsmExpr(env_, mob_, &value));
    e[semPROJNODE_type] = colType;
    e[semPROJNODE_domain] = col_->DomainId;
    e[semPROJNODE_origtype] = c[semPCON_type];
    if (cursor_ == head) {
      semResult_t column{colType, 0, reinterpret_cast<XLONG*>(col_)};
      setLink(head, semPREDEXPR_rpLeftExpr, semWrapInPsmExpr(env_, mob_, &column));
      setLink(head, semPREDINLIST_rpConstList, e);
    } else {
      setLink(cursor_, semPROJNODE_next, e);
    }
    cursor_ = e;
  }

  envblock* env_;
  MOB mob_;
  semCSTNode_t* col_;
  XLONG* cursor_;
  mutable int64_t param_ = 0;
  mutable bool paramKnown_ = false;
  std::set<const XLONG*, Less> strings_;
  std::set<const XLONG*, Less> others_;
};

// semBuildEqFilter: the constants that the OR tree compares with the
// builder's column, branches left to right. The items of an AND are taken
// when notsinglef is set or it has one item; an OR among them is descended.
void semBuildEqFilter(envblock* env, const XLONG* tree, InListBuilder& b, bool notsinglef) {
  struct Entry {
    const XLONG* node;
    bool item;
  };
  std::vector<Entry> work{{tree, false}};
  while (!work.empty()) {
    const Entry e = work.back();
    work.pop_back();
    const XLONG* n = e.node;
    if (n[0] == semTAG_OR) {
      work.push_back({linked(n, 2), false});
      work.push_back({linked(n, 1), false});
      continue;
    }
    if (n[0] == semTAG_AND && e.item) continue;
    if (!e.item && (n[0] == semTAG_AND || n[0] == semTAG_PREDRANGE)) {
      const int64_t count = n[0] == semTAG_AND ? n[semPANDN_nItems] : 1;
      if (!notsinglef && count != 1) continue;
      if (n[0] == semTAG_PREDRANGE) {
        work.push_back({n, true});
        continue;
      }
      for (int64_t i = count - 1; i >= 0; --i) work.push_back({linked(n, semPANDN_rpFirst + i), true});
      continue;
    }
    if (equalityColumn(env, n) == b.column()) b.add(n);
  }
}

// The count of a column's first record, 0 when it is not listed.
class SinglesIndex {
 public:
  explicit SinglesIndex(const ColumnList& singles) {
    for (const column_record& r : singles) counts_.emplace(r.pCol, r.count);
  }
  uint32_t count(const semCSTNode_t* col) const {
    auto it = counts_.find(col);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<const semCSTNode_t*, uint32_t> counts_;
};

// semBuildNode: what remains of the tree when the branches that the IN
// predicates cover are gone; null when nothing does.
XLONG* semBuildNode(envblock* env, XLONG* tree, const SinglesIndex& singles, MOB Mob) {
  auto covered = [&](const XLONG* t) {
    const XLONG* leaf = t;
    if (t[0] == semTAG_AND) {
      if (t[semPANDN_nItems] != 1) return false;
      leaf = linked(t, semPANDN_rpFirst);
    }
    const semCSTNode_t* col = equalityColumn(env, leaf);
    return col && singles.count(col) > 1;
  };
  struct Frame {
    XLONG* node;
    int stage;
    XLONG* left;
  };
  std::vector<Frame> st{{tree, 0, nullptr}};
  XLONG* ret = nullptr;
  while (!st.empty()) {
    Frame& f = st.back();
    if (f.node[0] != semTAG_OR) {
      ret = covered(f.node) ? nullptr : f.node;
      st.pop_back();
      continue;
    }
    if (f.stage == 0) {
      f.stage = 1;
      st.push_back({linked(f.node, 1), 0, nullptr});
      continue;
    }
    if (f.stage == 1) {
      f.left = ret;
      f.stage = 2;
      st.push_back({linked(f.node, 2), 0, nullptr});
      continue;
    }
    XLONG* l = f.left;
    ret = l && ret ? newOr(env, Mob, l, ret) : l ? l : ret;
    st.pop_back();
  }
  return ret;
}

// semRewriteNode: an IN predicate for each single-equality column of count
// above 1 that received a constant, ORed left to right, then what remains.
XLONG* semRewriteNode(envblock* env, XLONG* tree, const ColumnList& singles, MOB Mob) {
  XLONG* result = nullptr;
  for (const column_record& r : singles) {
    if (r.count <= 1) continue;
    InListBuilder b(env, Mob, r.pCol);
    semBuildEqFilter(env, tree, b, false);
    if (b.empty()) continue;
    result = result ? newOr(env, Mob, result, b.head) : b.head;
  }
  if (!result) return tree;
  XLONG* rest = semBuildNode(env, tree, SinglesIndex(singles), Mob);
  return rest ? newOr(env, Mob, result, rest) : result;
}

// semRewriteTree: each OR that is an item of an AND reached through ORs and
// ANDs is rewritten in its place, the deepest first, then the tree itself.
XLONG* semRewriteTree(envblock* env, XLONG* tree, const ColumnList& singles, MOB Mob) {
  struct Slot {
    XLONG* andNode;
    int64_t index;
  };
  struct Entry {
    XLONG* node;
    XLONG* parent;
    int64_t index;
  };
  std::vector<Slot> slots;
  std::vector<Entry> work{{tree, nullptr, 0}};
  while (!work.empty()) {
    const Entry e = work.back();
    work.pop_back();
    if (e.parent) {
      if (e.node[0] != semTAG_OR) continue;
      slots.push_back({e.parent, e.index});
    }
    if (e.node[0] == semTAG_OR) {
      work.push_back({linked(e.node, 2), nullptr, 0});
      work.push_back({linked(e.node, 1), nullptr, 0});
    } else if (e.node[0] == semTAG_AND) {
      for (int64_t i = e.node[semPANDN_nItems] - 1; i >= 0; --i)
        work.push_back({linked(e.node, semPANDN_rpFirst + i), e.node, i});
    }
  }
  for (auto s = slots.rbegin(); s != slots.rend(); ++s) {
    const XLONG w = semPANDN_rpFirst + s->index;
    setLink(s->andNode, w, semRewriteNode(env, linked(s->andNode, w), singles, Mob));
  }
  return semRewriteNode(env, tree, singles, Mob);
}

// semFindFilters: the AND of new conjuncts for the OR tree (null when none)
// and whether they replace it.
bool semFindFilters(envblock* env, XLONG* tree, XLONG** ppcNewAnd, MOB Mob) {
  *ppcNewAnd = nullptr;
  ColumnCheck check{env};
  const Found found = check.run(tree);
  const ColumnList none;
  const ColumnList& equals = check.singles_onlyf ? none : found.equals;
  const ColumnList& singles = found.singles;
  const auto nEquals = static_cast<int64_t>(equals.size());
  const bool replaceWhole = !check.singles_onlyf && nEquals == 1 && singles.size() == 1 && check.uniquef;
  if (!check.singles_onlyf && check.uniquef && nEquals > 1) internalError(env, "uniquef but more than one filter!\n");
  const bool rewriteSingles =
      std::any_of(singles.begin(), singles.end(), [](const column_record& r) { return r.count > 1; });
  if (nEquals == 0 && !rewriteSingles) return replaceWhole;
  const bool rewritten = rewriteSingles && !replaceWhole;
  XLONG* a = newAnd(env, Mob, nEquals + (rewritten ? 1 : 0));
  for (int64_t j = 0; j < nEquals; ++j) {
    InListBuilder b(env, Mob, equals[static_cast<size_t>(j)].pCol);
    semBuildEqFilter(env, tree, b, true);
    setLink(a, semPANDN_rpFirst + j, b.head);
  }
  *ppcNewAnd = a;
  if (rewritten) {
    setLink(a, semPANDN_rpFirst + nEquals, semRewriteTree(env, tree, singles, Mob));
    return true;
  }
  return replaceWhole;
}

}  // namespace

XLONG* semPullOutFilters(envblock* envptr, XLONG* pcAnd, MOB Mob) {
  if (!pcAnd || pcAnd[0] != semTAG_AND) return pcAnd;
  const int64_t n = pcAnd[semPANDN_nItems];
  // The replaced positions never leave this call: a bit set.
  std::vector<bool> replaced(static_cast<size_t>(n), false);
  std::vector<XLONG*> made;
  int64_t added = 0, nReplaced = 0;
  for (int64_t i = 0; i < n; ++i) {
    XLONG* item = linked(pcAnd, semPANDN_rpFirst + i);
    if (!item || item[0] != semTAG_OR) continue;
    XLONG* conjuncts = nullptr;
    const bool replace = semFindFilters(envptr, item, &conjuncts, Mob);
    const int64_t k = conjuncts ? conjuncts[semPANDN_nItems] : 0;
    if (k > 0) {
      made.push_back(conjuncts);
      added += k;
      if (replace) {
        replaced[static_cast<size_t>(i)] = true;
        ++nReplaced;
      }
    } else if (replace) {
      internalError(envptr, "replace node but not given any!\n");
    }
  }
  if (added == 0) return pcAnd;
  XLONG* all = newAnd(envptr, Mob, n + added - nReplaced);
  int64_t at = 0;
  for (int64_t i = 0; i < n; ++i)
    if (!replaced[static_cast<size_t>(i)]) setLink(all, semPANDN_rpFirst + at++, linked(pcAnd, semPANDN_rpFirst + i));
  for (const XLONG* c : made)
    for (int64_t j = 0; j < c[semPANDN_nItems]; ++j) setLink(all, semPANDN_rpFirst + at++, linked(c, semPANDN_rpFirst + j));
  return all;
}
