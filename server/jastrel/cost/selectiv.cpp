// Selectivities: of a restriction by the shape of its expression and its
// columns' statistics, of a range node, of an expression's columns, and of
// a predicate of the predicate manager (once, kept in its dSel).
#include <algorithm>
#include <vector>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/cost/costint.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/cost/pm/predmgr.h"

using opt::linked;
using opt::word;

namespace {

// Estimates what fraction of rows a condition lets through, as a number from 0 to 1. The
// restriction walk combines AND, OR and NOT and hands other nodes to leafRestriction, which goes
// on to comparison, GetSelectivityOfRange or a fixed constant; column figures come from statistics
// held by a StatsPin while they are read. GetPredicateSelectivity is the entry for predicates of
// the manager: joins are estimated from the statistics of their two columns, restrictions go
// through GetSelectivityOfRestr, and the result is stored under pmAPPLIED.
constexpr XLONG kNotIn = 1057, kQuantAll = 1054;

// State of the column walk: the lowest value and null selectivities met so far. Both start at 1.0,
// so an expression without columns keeps 1.0.
struct ExprSel {
  envblock* env;
  semCST_t* cst;
  double dVal;
  double dNul;
};

// Takes the minimum over the columns, so columns of 0.2 and 0.01 give 0.01. A column without
// statistics leaves both minima as they were.
semWalkDir_t FindExprColSel(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* s = static_cast<ExprSel*>(pInfo);
  XASSERT(eType != semPREDRANGE && "eType!=semPREDRANGE");
  if (eType == semPCOL || eType == semMETACOL) {
    const semCST_t& c = s->cst[word(pcNode, 1)];
    StatsPin st(s->env, c);
    if (st.get()) {
      s->dVal = std::min(s->dVal, st.get()->dSelOfVal);
      s->dNul = std::min(s->dNul, st.get()->dSelOfNul);
    }
  }
  return semContinue;
}

double complement(double d, bool bNot) { return bNot ? 1.0 - d : d; }
// The inequalities 8 and 21 count as equality operators too: callers first take the estimate for
// equal and then complement it by notEqualOp.
bool equalityOp(XLONG op) { return op == 5 || op == 8 || op == 21 || op == 24; }
bool notEqualOp(XLONG op) { return op == 8 || op == 21; }
bool rangeOp(XLONG op) { return (op >= 6 && op <= 10 && op != 8) || (op >= 22 && op <= 26 && op != 24); }

double comparison(envblock* env, semCST_t* cst, char* e) {
  const XLONG op = word(e, semPREDEXPR_op);
  char* left = linked(e, semPREDEXPR_rpLeftExpr);
  char* right = linked(e, semPREDEXPR_rpRightExpr);
  if (op == 1 || op == 2) return complement(GetSelectivityOfExpr(env, cst, left, true), op == 2);
  if (equalityOp(op)) {
    // With a symbol table a constant side yields 1.0 and drops out of the minimum: a column of
    // 0.01 against a constant gives 0.01, or 0.99 for operator 8 or 21.
    const double d = std::min(GetSelectivityOfExpr(env, cst, left, false), GetSelectivityOfExpr(env, cst, right, false));
    return complement(d, notEqualOp(op));
  }
  if (rangeOp(op)) return costSEL_RANGE;
  if (op >= 11 && op <= 20) {
    double d = costSEL_PATTERN;
    if (op == 17 || op == 18) d = static_cast<double>(word(e, semPREDEXPR_kindOfJoin)) * costSEL_PATTERN;
    // Operators 17 and 18 scale the estimate by a word of the node, which can push it past 1.0.
    // The cap must come before the complement, which would otherwise turn negative.
    d = std::min(d, 1.0);
    return complement(d, op == 12 || op == 14 || op == 16 || op == 18 || op == 20);
  }
  XASSERT(0 && "0");
  return 1.0;
}

// A node that is no AND, OR, NOT or boolean wrapper.
double leafRestriction(envblock* env, semCST_t* cst, char* e) {
  switch (e ? word(e, 0) : 0) {
    case semTAG_PREDRANGE:
      return GetSelectivityOfRange(env, cst, e);
    case semTAG_PREDEXISTS:
    case semTAG_OPT_PREDEXISTS:
      return costSEL_EXISTS;
    case semTAG_PREDSUBQUERY:
      XASSERT(0 && "GET_TAG(pcExpr) != PREDIN");
      return 1.0;
    case semTAG_PREDINLIST: {
      const double v = GetSelectivityOfExpr(env, cst, linked(e, semPREDEXPR_rpLeftExpr), false);
      double x = v;
      char* item = linked(e, semPREDINLIST_rpConstList);
      // v already stands for the first item, so the loop starts at the second and combines the
      // rest like an OR. With v = 0.1 and three items x goes 0.1, 0.19, 0.271. An empty list gives
      // the same result as a list of one.
      for (item = item ? linked(item, semPROJNODE_next) : nullptr; item; item = linked(item, semPROJNODE_next))
        x = v + x - v * x;
      return complement(x, word(e, semPREDEXPR_op) == kNotIn && word(e, semPREDINLIST_quantifier) == kQuantAll);
    }
    case semTAG_PREDEXPR:
      return comparison(env, cst, e);
    default:
      XASSERT(0 && "0");
      return 1.0;
  }
}

// An AND's product of its operands', an OR's s1 + s2 - s1 * s2, a NOT's
// complement; walked with a stack of the open operators in place of the
// thread's (conditions nest as deep as analysis lets them).
double restriction(envblock* env, semCST_t* cst, char* e) {
  // For an AND, d is the running product; for an OR it keeps the first operand's value until the
  // second is known.
  struct Open {
    char* e;
    XLONG i;  // operands done
    double d;
  };
  std::vector<Open> open;
  char* cur = e;
  for (;;) {
    double v = 0.0;
    switch (cur ? word(cur, 0) : 0) {
      case semTAG_AND:
        // An AND without operands yields 1.0 at once; if pushed, it would send the walk to an
        // operand it does not have.
        if (word(cur, semPANDN_nItems) == 0) {
          v = 1.0;
          break;
        }
        open.push_back({cur, 0, 1.0});
        cur = linked(cur, semPANDN_rpFirst);
        continue;
      case semTAG_OR:
        open.push_back({cur, 0, 0.0});
        cur = linked(cur, 1);
        continue;
      case semTAG_NOT:
        open.push_back({cur, 0, 0.0});
        cur = linked(cur, semPNOT_rpExpr);
        continue;
      case semTAG_BOOL_EXPR:
        cur = linked(cur, semBOOL_EXPR_rpExpr);
        continue;
      default:
        v = leafRestriction(env, cst, cur);
        break;
    }
    // Up with v until an operator has an operand left.
    bool down = false;
    // Folds the finished value into the innermost open operator. For AND(0.1, OR(0.2, 0.5)) the
    // AND holds 0.1, the OR gives 0.2 + 0.5 - 0.1 = 0.6, and the AND ends at 0.06.
    while (!open.empty() && !down) {
      Open& o = open.back();
      switch (word(o.e, 0)) {
        case semTAG_AND:
          o.d *= v;
          if (++o.i < word(o.e, semPANDN_nItems)) {
            cur = linked(o.e, semPANDN_rpFirst + o.i);
            down = true;
            // With down set this leaves the while loop before pop_back, so the operator stays open
            // for its next operand.
            continue;
          }
          v = o.d;
          break;
        case semTAG_OR:
          if (o.i++ == 0) {
            o.d = v;
            cur = linked(o.e, 2);
            down = true;
            continue;
          }
          v = o.d + v - o.d * v;
          break;
        default:
          v = 1.0 - v;
          break;
      }
      open.pop_back();
    }
    if (!down) return v;
  }
}

}  // namespace

double GetSelectivityOfExpr(envblock* envptr, semCST_t* astColSymTab, char* pcExpr, bool bNullSel) {
  if (!astColSymTab) return bNullSel ? costSEL_NULL : costSEL_VALUE;
  ExprSel s{envptr, astColSymTab, 1.0, 1.0};
  // The common operands, a wrapped column or constant, without the walk.
  char* leaf = pcExpr && word(pcExpr, 0) == semTAG_PSM_EXPR ? linked(pcExpr, semPSM_EXPR_rpExpr) : nullptr;
  // A constant, a host variable or a null expression reaches neither branch below and leaves 1.0.
  const XLONG tag = leaf ? word(leaf, 0) : 0;
  if (tag == semTAG_PCOL || tag == semTAG_METACOL)
    FindExprColSel(leaf, tag == semTAG_PCOL ? semPCOL : semMETACOL, pcExpr, semPSM_EXPR, nullptr, semPreOrder, &s);
  else if (tag != semTAG_PCON && tag != semTAG_HOSTVAR && pcExpr)
    semWalkTree(envptr, pcExpr, semPSM_EXPR, FindExprColSel, &s, semPreOrder, semRelativePtr, nullptr);
  return bNullSel ? s.dNul : s.dVal;
}

double GetSelectivityOfRange(envblock* envptr, semCST_t* astColSymTab, char* pcRange) {
  const XLONG flags = word(pcRange, semPREDRANGE_flags) & 0xff;
  if (flags & 0x01) return 0.0;
  if (flags & (0x08 | 0x80)) return costSEL_RANGE;
  // Both links are offsets from the same node, so differing words mean two separate bounds. Equal
  // words are treated as a single value and use the column's statistics.
  if (word(pcRange, semPREDRANGE_rpLoValue) != word(pcRange, semPREDRANGE_rpHiValue)) return costSEL_BOUNDS;
  if (!astColSymTab) return costSEL_VALUE;
  StatsPin st(envptr, astColSymTab[word(pcRange, semPREDRANGE_csn)]);
  // Missing statistics give 0.0 here, whereas GetSelectivityOfExpr passes over such a column.
  return st.get() ? st.get()->dSelOfVal : 0.0;
}

double GetSelectivityOfRestr(envblock* envptr, semCST_t* astColSymTab, char* pcExpr) {
  const double d = restriction(envptr, astColSymTab, pcExpr);
  // Products, complements and the OR formula keep operands within 0 to 1, so a failure here points
  // to a leaf value outside that range.
  XASSERT(d >= 0.0 && d <= 1.0 && "dSel >= ZERO_SELECTIVITY && dSel <= FULL_SELECTIVITY");
  return d;
}

double GetPredicateSelectivity(envblock* envptr, PREDMGR* PredMgr, PREDID PredId) {
  semPredicate* p = pmGetPredicate(PredMgr, PredId);
  if (p->cFlags & pmAPPLIED) return p->dSel;
  double d = 1.0;
  if (p->eClass == EQUI_JOIN || p->eClass == NON_EQUI_JOIN) {
    StatsPin hi(envptr, PredMgr->aColSymTab[p->hiCol]);
    // The early returns bypass the store at the end, so this 0.0 is not kept and the next call
    // looks the statistics up again.
    if (!hi.get()) return 0.0;
    StatsPin other(envptr, PredMgr->aColSymTab[GetJoinCol(PredMgr, PredId, p->hiCol)]);
    if (!other.get()) return 0.0;
    const double lesser = std::min(hi.get()->dSelOfVal, other.get()->dSelOfVal);
    if (p->eClass == EQUI_JOIN)
      d = lesser;
    else if (equalityOp(p->eOp))
      d = complement(lesser, notEqualOp(p->eOp));
    else if (rangeOp(p->eOp))
      d = costSEL_RANGE;
    else
      XASSERT(0 && "0");
  } else if (p->eClass == RESTRICTION || p->eClass == JOIN_RESTRICT || p->eClass == GROUP_RESTRICT ||
             p->eClass == SEMI_JOIN) {
    d = GetSelectivityOfRestr(envptr, PredMgr->aColSymTab, p->pcExpr);
  } else {
    XASSERT(0 && "0");
  }
  p->dSel = d;
  p->cFlags |= pmAPPLIED;
  return d;
}
