// Tree comparison. The two trees are compared as a conjunction of node
// pairs kept on a heap work list, so a deep expression or a long AND list
// from a client's statement cannot exhaust the thread's stack. Only the set
// comparison of IN lists compares whole sub-trees on its own; its nesting
// is bounded.
#include "server/jastrel/sem/tree/semcmp.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

constexpr int kMaxSetNesting = 64;      // IN lists inside IN-list values
constexpr XLONG kMaxChainSteps = 1 << 24;  // column chains are acyclic; a cycle is a broken tree
constexpr XLONG kOnClause = 2207;
// The projection nodes an analysed IN list holds, by tag: word 2 is a link
// for some and a number (a marker's sequence, a column or aggregate
// number of the compacted tree) for the others.

using Pair = std::pair<const char*, const char*>;

const XLONG* W(const char* n) { return reinterpret_cast<const XLONG*>(n); }

// Column chains always use relative links.
const char* rel(const char* n, XLONG word) {
  XLONG w = W(n)[word];
  return w ? reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(n) + static_cast<uintptr_t>(w)) : nullptr;
}

const char* chain_end(const char* e) {
  XLONG steps = 0;
  while (e && W(e)[2] != 0) {
    e = rel(e, 2);
    if (W(e)[0] == semTAG_METAREF) e = rel(e, 1);
    XASSERT(++steps < kMaxChainSteps);
  }
  return e;
}

XLONG on_clause_as_zero(XLONG w) { return w == kOnClause ? 0 : w; }

bool texts_same_nocase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcasecmp(a, b) == 0;
}

struct Compare {
  envblock* env;
  semPtrType_t ePtrs;
  const semCST_t* tab;
  int nesting;
  std::vector<Pair> work;

  const char* sub(const char* n, XLONG word) const {
    if (ePtrs == semRelativePtr) return rel(n, word);
    return reinterpret_cast<const char*>(W(n)[word]);
  }
  void push(const char* a, const char* b) { work.emplace_back(a, b); }

  bool columns_same(XLONG x, XLONG y) const {
    if (!tab) return x == y;
    XASSERT(x >= 0 && y >= 0);
    const semCST_t& s1 = tab[x];
    const semCST_t& s2 = tab[y];
    return s1.TableId != 0 && s2.TableId != 0 && s1.TableId == s2.TableId && s1.sColId == s2.sColId &&
           s1.sOuterCsn == s2.sOuterCsn;
  }

  bool constants_same(const char* a, const char* b) const {
    auto t = static_cast<uint32_t>(W(a)[semPCON_type]);
    uint32_t cls = t >> 28;
    size_t L = cls == 1 || cls == 2 ? 28 : cls == 0 ? (t >> 16) & 0xFF : t & 0x0FFFFFFF;
    // Parse trees, whether read with based or absolute links, keep a
    // character or binary value out of line: word 3 is its address.
    if (t >= 0x40000000 && ePtrs != semRelativePtr) {
      const char* va = reinterpret_cast<const char*>(W(a)[semPCON_value]);
      const char* vb = reinterpret_cast<const char*>(W(b)[semPCON_value]);
      if (!va || !vb) return va == vb;
      return memcmp(va, vb, L + 1) == 0;
    }
    const char* va = a + semPCON_value * 8;
    const char* vb = b + semPCON_value * 8;
    switch (cls) {
      case 1:
      case 2: {
        size_t la = strnlen(va, L), lb = strnlen(vb, L);
        return la == lb && memcmp(va, vb, la) == 0;
      }
      case 6:
      case 7: {
        // Varying values hold their length first: bytes past it are not the value.
        uint32_t la, lb;
        memcpy(&la, va, 4);
        memcpy(&lb, vb, 4);
        if (la != lb) return false;
        size_t n = la < L ? la : L;
        return memcmp(va + 4, vb + 4, n) == 0;
      }
      default:
        return memcmp(va, vb, L) == 0;
    }
  }

  // Entries of a list linked through word `next`, each holding its value in word `value`.
  std::vector<const char*> list(const char* first, XLONG next, XLONG value) const {
    std::vector<const char*> v;
    for (const char* e = first; e; e = sub(e, next)) v.push_back(sub(e, value));
    return v;
  }

  std::vector<const char*> entries(const char* first) const {
    std::vector<const char*> v;
    for (const char* e = first; e; e = sub(e, semPROJNODE_next)) v.push_back(e);
    return v;
  }

  bool whole(const char* a, const char* b) const {
    if (nesting >= kMaxSetNesting) {
      static const char kText[] = "Expression nested too deeply to compare";
      diagAddCond(env, SQLSTATE_TOO_COMPLEX, 6, 0, nullptr, nullptr, 0, kText);
      excJump(env->exceptions, excError(env, -213, kText));
    }
    Compare inner{env, ePtrs, tab, nesting + 1, {}};
    return inner.run(a, b);
  }

  // Two entries of an analysed IN list, compared by their kind: a marker is
  // the same only as itself (its sequence), a column by its symbol.
  bool entries_same(const char* a, const char* b) const {
    if (!a || !b) return a == b;
    const XLONG tag = W(a)[0];
    if (tag != W(b)[0]) return false;
    switch (tag) {
      case semTAG_PROJVAR: return W(a)[semPROJVAR_sequence] == W(b)[semPROJVAR_sequence];
      case semTAG_OPT_PROJCOL: return columns_same(W(a)[optPROJCOL_csn], W(b)[optPROJCOL_csn]);
      case semTAG_OPT_PROJAGG: return W(a)[optPROJAGG_asn] == W(b)[optPROJAGG_asn];
      case semTAG_PROJCOL: return sub(a, semPROJCOL_rpColSym) == sub(b, semPROJCOL_rpColSym);
      case semTAG_PROJAGG: return sub(a, semPROJAGG_rpAggSym) == sub(b, semPROJAGG_rpAggSym);
      default: return whole(sub(a, semPROJNODE_rpArg), sub(b, semPROJNODE_rpArg));
    }
  }

  // The entries (entries true: projection nodes) or values of two lists as sets.
  bool sets_same(const std::vector<const char*>& x, const std::vector<const char*>& y, bool entries) const {
    auto same = [&](const char* a, const char* b) { return entries ? entries_same(a, b) : whole(a, b); };
    if (x.size() == y.size()) {
      bool inOrder = true;
      for (size_t i = 0; i < x.size() && inOrder; i++) inOrder = same(x[i], y[i]);
      if (inOrder) return true;
    }
    auto within = [&](const std::vector<const char*>& from, const std::vector<const char*>& in) {
      for (const char* v : from) {
        bool found = false;
        for (size_t i = 0; i < in.size() && !found; i++) found = same(v, in[i]);
        if (!found) return false;
      }
      return true;
    };
    return within(x, y) && within(y, x);
  }

  // Pairs of equal-length lists, or false.
  bool push_lists(const char* la, const char* lb, XLONG next, std::initializer_list<XLONG> values) {
    const char* ea = la;
    const char* eb = lb;
    for (; ea && eb; ea = sub(ea, next), eb = sub(eb, next))
      for (XLONG v : values) push(sub(ea, v), sub(eb, v));
    return !ea && !eb;
  }

  // Compares one pair and queues the sub-trees that must also be the same.
  bool step(const char* a, const char* b) {
    if (!a || !b) return a == b;
    const XLONG* wa = W(a);
    const XLONG* wb = W(b);
    if (wa[0] != wb[0]) return false;
    semNodeType_t kind = semGetVirtualNodeType(a, semEXPR2);
    if (kind == semBUILTIN_FUNCTION) {
      kind = semGetFunctionNodeType(a);
      XASSERT(kind != no_type);
    }
    switch (kind) {
      case semPCOL:
      case semMETACOL:
        return columns_same(wa[1], wb[1]);
      case optPAGG:
      case semATOMIC_FUNC:
        return wa[1] == wb[1];
      case semPCON:
        return static_cast<uint32_t>(wa[1]) == static_cast<uint32_t>(wb[1]) && wa[2] == wb[2] &&
               constants_same(a, b);
      case semPSM_EXPR:
        if (static_cast<uint32_t>(wa[1]) != static_cast<uint32_t>(wb[1])) return false;
        push(sub(a, 4), sub(b, 4));
        return true;
      case semPREDEXPR:
      case predicate: {
        XLONG code = wa[3];
        if (code != wb[3]) return false;
        push(sub(a, 1), sub(b, 1));
        push(sub(a, 2), sub(b, 2));
        bool parse = kind == predicate;
        if (code == 11 || code == 12) {
          if (parse) {
            const char* ea = sub(a, 4);
            const char* eb = sub(b, 4);
            if (!ea || !eb) {
              if (ea != eb) return false;
            } else if (memcmp(ea + 8, eb + 8, 8) != 0) {
              return false;
            }
          } else if (wa[4] != wb[4]) {
            return false;
          }
        }
        if (code == 17 || code == 18) {
          if (parse)
            push(sub(a, 4), sub(b, 4));
          else if (wa[4] != wb[4])
            return false;
        }
        return parse || on_clause_as_zero(wa[5]) == on_clause_as_zero(wb[5]);
      }
      case semPREDRANGE: {
        XLONG flags = wa[semPREDRANGE_flags];
        if (!columns_same(wa[1], wb[1]) || flags != wb[semPREDRANGE_flags]) return false;
        if (flags & 0x1) return true;
        if (sub(a, 3) == sub(a, 4)) {
          push(sub(a, 4), sub(b, 4));
          return true;
        }
        if (!(flags & 0x8)) push(sub(a, 3), sub(b, 3));
        if (!(flags & 0x80)) push(sub(a, 4), sub(b, 4));
        return true;
      }
      case semPNOT:
      case semUNARY_FUNC:
        push(sub(a, 1), sub(b, 1));
        return true;
      case semPOR:
      case semBINARY_FUNC:
        push(sub(a, 1), sub(b, 1));
        push(sub(a, 2), sub(b, 2));
        return true;
      case semOP_DATE:
      case semTERNARY_FUNC:
        for (XLONG w : {1, 2, 3}) push(sub(a, w), sub(b, w));
        return true;
      case semPANDN: {
        XLONG n = wa[semPANDN_nItems];
        if (n != wb[semPANDN_nItems]) return false;
        for (XLONG i = n - 1; i >= 0; i--) push(sub(a, semPANDN_rpFirst + i), sub(b, semPANDN_rpFirst + i));
        return true;
      }
      case semCSL:
        return chain_end(a) == chain_end(b);
      case semMETAREF:
        return chain_end(rel(a, 1)) == chain_end(rel(b, 1));
      case semASL:
        if (wa[1] != wb[1]) return false;
        push(sub(a, 4), sub(b, 4));
        return true;
      case sel_fun_in_expr: {
        const char* pcSelFun1 = sub(a, 1);
        const char* pcSelFun2 = sub(b, 1);
        XASSERT(pcSelFun1 && pcSelFun2);
        if (W(pcSelFun1)[0] != W(pcSelFun2)[0] || W(pcSelFun1)[2] != W(pcSelFun2)[2]) return false;
        push(sub(pcSelFun1, 1), sub(pcSelFun2, 1));
        return true;
      }
      case field_name_in_expr: {
        const auto* pstTnode1 = reinterpret_cast<const tnode*>(sub(a, 1));
        const auto* pstTnode2 = reinterpret_cast<const tnode*>(sub(b, 1));
        XASSERT(pstTnode1 && pstTnode2);
        return texts_same_nocase(pstTnode1->uSchemaName, pstTnode2->uSchemaName) &&
               texts_same_nocase(pstTnode1->corrname, pstTnode2->corrname) &&
               strncasecmp(pstTnode1->symbol, pstTnode2->symbol, sizeof pstTnode1->symbol) == 0;
      }
      case inlist_predicate:
      case semPREDINLIST: {
        if (wa[3] != wb[3] || wa[4] != wb[4]) return false;
        if (kind == semPREDINLIST && on_clause_as_zero(wa[5]) != on_clause_as_zero(wb[5])) return false;
        // The parse tree's entries hold their value in word 3; the analysed
        // list's entries are projection nodes, compared by kind.
        const bool parsed = kind == inlist_predicate;
        if (!sets_same(parsed ? list(sub(a, 2), 1, 3) : entries(sub(a, 2)), parsed ? list(sub(b, 2), 1, 3) : entries(sub(b, 2)),
                       !parsed))
          return false;
        push(sub(a, 1), sub(b, 1));
        return true;
      }
      case case_expr:
        push(sub(a, 2), sub(b, 2));
        return push_lists(sub(a, 1), sub(b, 1), case_when_expr_list_next,
                          {case_when_expr_list_rpWhenExpr, case_when_expr_rpValueExpr});
      case semGENKEY_FUNC:
        return push_lists(sub(a, 1), sub(b, 1), expr_list_next, {expr_list_rpExpr});
      // Never the same: each evaluation may give another value.
      case semVALUE_FUNC:
      case semHOSTVAR:
      case basic_subquery_predicate:
      case exists_predicate:
      case semPREDEXISTS:
      case semPREDSUBQUERY:
      case scalar_subquery:
      case semSCALARSUBQ:
      case optSCALARSUBQ:
      case window_expr:
        return false;
      default:
        return true;
    }
  }

  bool run(const char* a, const char* b) {
    push(a, b);
    while (!work.empty()) {
      Pair p = work.back();
      work.pop_back();
      if (!step(p.first, p.second)) return false;
    }
    return true;
  }
};

}  // namespace

XLONG semExprTreeCompare(envblock* envptr, const char* pcExpr1, const char* pcExpr2, semPtrType_t ePtrs,
                         const semCST_t* astColSymTab) {
  Compare c{envptr, ePtrs, astColSymTab, 0, {}};
  return c.run(pcExpr1, pcExpr2) ? 0 : 1;
}

XLONG semExprCompare(envblock* envptr, const char* pcExpr1, const char* pcExpr2, semPtrType_t ePtrs) {
  return semExprTreeCompare(envptr, pcExpr1, pcExpr2, ePtrs, nullptr);
}

XLONG semPredCompare(envblock* envptr, const char* pcExpr1, const char* pcExpr2, const semCST_t* astColSymTab) {
  return semExprTreeCompare(envptr, pcExpr1, pcExpr2, semRelativePtr, astColSymTab);
}

namespace {

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ULL + (h >> 29); }

// Only what step() compares as it stands: a level below three is not looked at.
uint64_t hashAt(const char* e, int depth) {
  if (!e) return 17;
  const XLONG tag = W(e)[0];
  uint64_t h = mix(0xcbf29ce484222325ULL, static_cast<uint64_t>(tag));
  if (depth >= 3) return h;
  switch (tag) {
    case semTAG_CSL:  // a column: the symbol its chain ends in
      return mix(h, reinterpret_cast<uintptr_t>(chain_end(e)));
    case semTAG_METAREF:
      return mix(h, reinterpret_cast<uintptr_t>(chain_end(rel(e, 1))));
    case semTAG_PCON: {
      const auto t = static_cast<uint32_t>(W(e)[semPCON_type]);
      h = mix(mix(h, t), static_cast<uint64_t>(W(e)[2]));
      // In place, as constants_same reads a tree of relative links: the
      // bytes it compares.
      const uint32_t cls = t >> 28;
      const char* v = e + semPCON_value * 8;
      size_t L = cls == 1 || cls == 2 ? 28 : cls == 0 ? (t >> 16) & 0xFF : t & 0x0FFFFFFF;
      if (cls == 1 || cls == 2) {
        L = strnlen(v, L);
      } else if (cls == 6 || cls == 7) {
        uint32_t la = 0;
        memcpy(&la, v, 4);
        h = mix(h, la);
        L = la < L ? la : L;
        v += 4;
      }
      h = mix(h, L);
      for (size_t i = 0; i < L; i += 8) {
        uint64_t x = 0;
        memcpy(&x, v + i, L - i < 8 ? L - i : 8);
        h = mix(h, x);
      }
      return h;
    }
    case semTAG_PSM_EXPR:
      return mix(mix(h, static_cast<uint32_t>(W(e)[1])), hashAt(rel(e, 4), depth + 1));
    case 51: case 52: case 53: case 54:
      return mix(mix(h, hashAt(rel(e, 1), depth + 1)), hashAt(rel(e, 2), depth + 1));
    default:
      return h;
  }
}

}  // namespace

uint64_t semExprHash(const char* pcExpr) { return hashAt(pcExpr, 0); }
