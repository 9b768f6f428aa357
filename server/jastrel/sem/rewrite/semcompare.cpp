// Comparison normalisation and join comparison separation: the steps the two
// per-predicate walks of predicate simplification take on a comparison once
// its operands are simplified. Constants are gathered on one side so that a
// column meets a constant or a column; parts over one table instance are
// moved so that each side refers to as few instances as possible. New side
// roots are new operator nodes typed by arithCreateBinary, and each relinked
// operand wrapper takes its new root's type, which the evaluator computes
// the operand in. Nothing here recurses.
#include <cstdint>
#include <vector>

#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using semoptint::linked;
using semoptint::setLink;

constexpr XLONG kPlus = 51, kMinus = 52, kTimes = 53, kDivide = 54;
constexpr XLONG kEq = 5;
constexpr int64_t kZero = 5, kOne = 6, kNegative = 7;
constexpr int64_t kTraceBit = 0x2000;

bool isConst(const XLONG* n) { return n && n[0] == semTAG_PCON; }
bool isNullConst(const XLONG* n) { return isConst(n) && n[semPCON_isnull] != 0; }
bool isArith(const XLONG* n) { return n && n[0] >= kPlus && n[0] <= kDivide; }
bool additive(XLONG op) { return op == kPlus || op == kMinus; }
bool multiplicative(const XLONG* n) { return isArith(n) && !additive(n[0]); }
XLONG* leftOf(const XLONG* n) { return linked(n, semBINARY_FUNC_rpLeft); }
XLONG* rightOf(const XLONG* n) { return linked(n, semBINARY_FUNC_rpRight); }
WdbDataType typeOf(const XLONG* n) { return static_cast<WdbDataType>(n[semPCON_type]); }

bool ordered(XLONG op) { return op == 5 || op == 6 || op == 7 || op == 9 || op == 10; }

// A comparison's side: its operand wrapper and root.
struct Sides {
  XLONG* lw = nullptr;
  XLONG* rw = nullptr;
  XLONG* l = nullptr;
  XLONG* r = nullptr;
};
bool sidesOf(XLONG* pred, Sides* s) {
  if (!pred || pred[0] != semTAG_PREDEXPR || !ordered(pred[semPREDEXPR_op])) return false;
  s->lw = linked(pred, semPREDEXPR_rpLeftExpr);
  s->rw = linked(pred, semPREDEXPR_rpRightExpr);
  if (!s->lw || !s->rw || s->lw[0] != semTAG_PSM_EXPR || s->rw[0] != semTAG_PSM_EXPR) return false;
  s->l = linked(s->lw, semPSM_EXPR_rpExpr);
  s->r = linked(s->rw, semPSM_EXPR_rpExpr);
  return s->l && s->r;
}

void relink(XLONG* wrap, XLONG* root, semOptimizeInfo* s) {
  setLink(wrap, semPSM_EXPR_rpExpr, root);
  wrap[semPSM_EXPR_dataType] = arithGetExprType(root, s);
}
void relinkBoth(const Sides& sd, XLONG* l, XLONG* r, semOptimizeInfo* s) {
  relink(sd.lw, l, s);
  relink(sd.rw, r, s);
  s->bDidAnything = true;
}
// A value that reads no column: a constant, a marker, a special register
// or a late scalar.
bool late(const XLONG* n) {
  return n && (n[0] == semTAG_PCON || n[0] == semTAG_SCALAR || n[0] == semTAG_HOSTVAR || n[0] == semTAG_SPEC);
}
XLONG* unwrapped(XLONG* n) { return n[0] == semTAG_SCALAR ? linked(n, 1) : n; }

XLONG* binary(XLONG* l, XLONG* r, XLONG op, semOptimizeInfo* s) {
  XLONG* n = nullptr;
  // A constant moved beside a late value makes a node without a column:
  // one late scalar, as analysis leaves every such node (the plan has no
  // column to drive it by).
  const bool scalar = late(l) && late(r);
  arithCreateBinary(&n, scalar ? unwrapped(l) : l, scalar ? unwrapped(r) : r, op, s);
  if (!scalar) return n;
  XLONG* w = semoptint::newNode(s->envptr, s->Mob, 4);
  w[0] = semTAG_SCALAR;
  setLink(w, 1, n);
  w[2] = n[semBINARY_FUNC_origType1];
  return w;
}

bool numericOf(envblock* env, const XLONG* n, bool nonint, semOptimizeInfo* s) {
  return arithCheckDataType(env, arithGetExprType(n, s), false, nonint, false);
}
int64_t valueClass(const XLONG* c, semOptimizeInfo* s) { return arithCheckValue(s->envptr, c, s->Mob); }
bool negative(const XLONG* c, semOptimizeInfo* s) { return valueClass(c, s) == kNegative; }
// A divisor that stops dividing is refused when it is zero: the rows that
// raised "22012" (or gave NULL) would compare a product instead.
bool zero(const XLONG* c, semOptimizeInfo* s) { return valueClass(c, s) == kZero; }

void mirror(XLONG* pred, semOptimizeInfo* s) { pred[semPREDEXPR_op] = arithFlipCompOp(s->envptr, pred); }

bool fold(XLONG** out, XLONG* c1, XLONG* c2, XLONG op, semOptimizeInfo* s) {
  return arithCombineConstants(out, c1, c2, nullptr, op, 0, s);
}

}  // namespace

XLONG arithFlipCompOp(envblock* envptr, const XLONG* pcPred) {
  const XLONG op = pcPred[semPREDEXPR_op];
  switch (op) {
    case 5: return 5;
    case 6: return 7;
    case 7: return 6;
    case 8: return 8;
    case 9: return 10;
    case 10: return 9;
    default:
      if (XTraced(kTraceBit)) XTracePrintf(envptr, "arithFlipCompOp(): bad comp type %lu\n", static_cast<unsigned long>(op));
      excRaiseError(envptr, -213, "arithFlipCompOp(): bad comp type");
  }
}

// ---- Comparison normalisation ---------------------------------------------------------

void arithNormalizeCompNode(XLONG* pred, XLONG* /*pcParent*/, XLONG* /*pcLink*/, semOptimizeInfo* s) {
  envblock* env = s->envptr;
  Sides sd;
  if (!sidesOf(pred, &sd)) return;
  XLONG* e = sd.l;
  XLONG* R = sd.r;
  if (!isArith(R) || isConst(e) || isArith(e)) return;
  const bool nonint = !additive(R[0]);
  if (!numericOf(env, e, nonint, s)) return;
  XLONG* r1 = leftOf(R);
  XLONG* r2 = rightOf(R);
  if (isConst(r1) == isConst(r2)) return;
  XLONG* c = isConst(r1) ? r1 : r2;
  if (isNullConst(c) || !numericOf(env, r1, nonint, s) || !numericOf(env, r2, nonint, s)) return;
  if (R[0] == kPlus && c == r1) {
    // e cmp (c + e2): (-c + e) cmp e2; no minus one exists for UNSIGNED.
    const WdbDataType t = typeOf(c);
    if (t == unsignedT) return;
    XLONG* minusOne = nullptr;
    arithMakeSignedOne(env, &minusOne, -1, t, s->Mob);
    XLONG* n = nullptr;
    if (!fold(&n, minusOne, c, kTimes, s)) return;
    relinkBoth(sd, binary(n, e, kPlus, s), r2, s);
  } else if (R[0] == kMinus && c == r2) {
    relinkBoth(sd, binary(c, e, kPlus, s), r1, s);  // e cmp (e2 - c): (c + e) cmp e2
  } else if (R[0] == kDivide && c == r2) {
    if (zero(c, s)) return;
    if (negative(c, s)) mirror(pred, s);  // e cmp (e2 / c): (c * e) cmp' e2
    relinkBoth(sd, binary(c, e, kTimes, s), r1, s);
  }
}

namespace {

// An operator side: its constant (the right operand when that is one, else
// the left), the other operand, and where the constant sits.
struct OpSide {
  XLONG* c = nullptr;
  XLONG* e = nullptr;
  XLONG op = 0;
  bool constLeft = false;
};
bool opSide(XLONG* n, OpSide* o) {
  XLONG* l = leftOf(n);
  XLONG* r = rightOf(n);
  // Constants on both sides: a fold simplification refused; left alone.
  if (isConst(l) && isConst(r)) return false;
  o->op = n[0];
  o->constLeft = !isConst(r);
  o->c = o->constLeft ? l : r;
  o->e = o->constLeft ? r : l;
  return true;
}

// The remaining expression may stand alone against a zero only when exact.
bool exactAlone(const XLONG* e, semOptimizeInfo* s) {
  return arithCheckDataType(s->envptr, arithGetExprType(e, s), true, false, true);
}

}  // namespace

bool arithCheckCompNode(XLONG* pred, XLONG* /*pcParent*/, semOptimizeInfo* s) {
  envblock* env = s->envptr;
  Sides sd;
  if (!sidesOf(pred, &sd)) return false;
  for (const XLONG* n : {sd.l, sd.r})
    if (!isConst(n) && !isArith(n)) return false;
  if (isArith(sd.l) && isArith(sd.r) && additive(sd.l[0]) != additive(sd.r[0])) return false;
  const bool nonint = multiplicative(sd.l) || multiplicative(sd.r);
  for (XLONG* n : {sd.l, sd.r}) {
    if (isConst(n)) {
      if (isNullConst(n) || !arithCheckDataType(env, typeOf(n), false, nonint, false)) return false;
      continue;
    }
    XLONG* a = leftOf(n);
    XLONG* b = rightOf(n);
    if (!isConst(a) && !isConst(b)) return false;
    for (XLONG* o : {a, b})
      if (isNullConst(o) || !numericOf(env, o, nonint, s)) return false;
  }
  return !(isConst(sd.l) && isConst(sd.r));
}

void arithTopConst(XLONG* pred, bool leftConst, bool rightConst, semOptimizeInfo* s) {
  Sides sd;
  sidesOf(pred, &sd);
  if (leftConst == rightConst) excRaiseError(s->envptr, -213, "arithTopCont(): not a constant on one side");
  OpSide o;
  if (!opSide(rightConst ? sd.l : sd.r, &o)) return;
  XLONG* k = rightConst ? sd.r : sd.l;
  XLONG* n = nullptr;
  bool constFirst = false;  // N cmp e, else e cmp N
  bool flip = false;
  if (rightConst) {  // (c1 . e1) cmp c2
    if (o.op == kPlus && o.constLeft) {
      if (!fold(&n, k, o.c, kMinus, s)) return;
    } else if (o.op == kMinus && o.constLeft) {
      if (!fold(&n, o.c, k, kMinus, s)) return;
      constFirst = true;
    } else if (o.op == kMinus) {
      if (!fold(&n, o.c, k, kPlus, s)) return;
    } else if (o.op == kDivide && !o.constLeft) {
      if (zero(o.c, s) || !fold(&n, o.c, k, kTimes, s)) return;
      flip = negative(o.c, s);
    } else {
      return;
    }
  } else {  // c1 cmp (c2 . e2)
    if (o.op == kPlus && o.constLeft) {
      if (!fold(&n, k, o.c, kMinus, s)) return;
      constFirst = true;
    } else if (o.op == kMinus && o.constLeft) {
      if (!fold(&n, o.c, k, kMinus, s)) return;
    } else if (o.op == kMinus) {
      if (!fold(&n, o.c, k, kPlus, s)) return;
      constFirst = true;
    } else if (o.op == kDivide && !o.constLeft) {
      if (zero(o.c, s) || !fold(&n, o.c, k, kTimes, s)) return;
      flip = negative(o.c, s);
      constFirst = true;
    } else {
      return;
    }
  }
  if (zero(n, s) && !exactAlone(o.e, s)) return;
  if (flip) mirror(pred, s);
  if (constFirst)
    relinkBoth(sd, n, o.e, s);
  else
    relinkBoth(sd, o.e, n, s);
}

void arithCompCross(XLONG* pred, XLONG* pcLeft, XLONG* pcRight, semOptimizeInfo* s) {
  // (e1 / c1) cmp (e2 / c2): (c2 * e1) cmp'' (c1 * e2).
  Sides sd;
  sidesOf(pred, &sd);
  XLONG* c1 = rightOf(pcLeft);
  XLONG* c2 = rightOf(pcRight);
  if (zero(c1, s) || zero(c2, s)) return;
  if (negative(c1, s)) mirror(pred, s);
  if (negative(c2, s)) mirror(pred, s);
  relinkBoth(sd, binary(c2, leftOf(pcLeft), kTimes, s), binary(c1, leftOf(pcRight), kTimes, s), s);
}

void arithColopsCompNode(XLONG* pred, XLONG* pcParent, XLONG* /*pcLink*/, semOptimizeInfo* s) {
  if (!arithCheckCompNode(pred, pcParent, s)) return;
  Sides sd;
  sidesOf(pred, &sd);
  if (isConst(sd.l) || isConst(sd.r)) {
    arithTopConst(pred, isConst(sd.l), isConst(sd.r), s);
    return;
  }
  OpSide a, b;
  if (!opSide(sd.l, &a) || !opSide(sd.r, &b)) return;
  XLONG* n = nullptr;
  if (additive(a.op)) {
    // A: c + e; B: c - e; C: e - c. A sum with its constant on the right has no rule.
    auto form = [](const OpSide& o) { return o.op == kPlus ? (o.constLeft ? 'A' : '?') : o.constLeft ? 'B' : 'C'; };
    const char fa = form(a), fb = form(b);
    if (fa == '?' || fb == '?') return;
    // The result: (x lop y) cmp (u rop v), an operator 0 meaning a bare operand.
    XLONG* L = nullptr;
    XLONG* R = nullptr;
    bool flip = false;
    auto build = [&](XLONG* x, XLONG op, XLONG* y, bool dropOnZero) {
      return dropOnZero && zero(n, s) ? y : binary(x, y, op, s);
    };
    switch (fa * 256 + fb) {
      case 'A' * 256 + 'A':
        if (!fold(&n, a.c, b.c, kMinus, s)) return;
        L = build(n, kPlus, a.e, true), R = b.e;
        break;
      case 'A' * 256 + 'B':
        if (!fold(&n, b.c, a.c, kMinus, s)) return;
        L = a.e, R = binary(n, b.e, kMinus, s);
        break;
      case 'A' * 256 + 'C':
        if (!fold(&n, a.c, b.c, kPlus, s)) return;
        L = build(n, kPlus, a.e, true), R = b.e;
        break;
      case 'B' * 256 + 'A':
        if (!fold(&n, a.c, b.c, kMinus, s)) return;
        L = binary(n, a.e, kMinus, s), R = b.e;
        break;
      case 'B' * 256 + 'B':
        if (!fold(&n, a.c, b.c, kMinus, s)) return;
        L = a.e, R = build(n, kPlus, b.e, true), flip = true;
        break;
      case 'B' * 256 + 'C':
        if (!fold(&n, a.c, b.c, kPlus, s)) return;
        L = binary(n, a.e, kMinus, s), R = b.e;
        break;
      case 'C' * 256 + 'A':
        if (!fold(&n, a.c, b.c, kPlus, s)) return;
        L = a.e, R = build(n, kPlus, b.e, true);
        break;
      case 'C' * 256 + 'B':
        if (!fold(&n, a.c, b.c, kPlus, s)) return;
        L = a.e, R = binary(n, b.e, kMinus, s);
        break;
      case 'C' * 256 + 'C':
        if (!fold(&n, a.c, b.c, kMinus, s)) return;
        L = zero(n, s) ? a.e : binary(a.e, n, kMinus, s), R = b.e;
        break;
      default: return;
    }
    if (flip) mirror(pred, s);
    relinkBoth(sd, L, R, s);
    return;
  }
  // M: c * e; D: c / e; Q: e / c. A product with its constant on the right has no rule.
  auto form = [](const OpSide& o) { return o.op == kTimes ? (o.constLeft ? 'M' : '?') : o.constLeft ? 'D' : 'Q'; };
  const char fa = form(a), fb = form(b);
  if (fa == '?' || fb == '?') return;
  if (fa == 'Q' && fb == 'Q') {
    arithCompCross(pred, sd.l, sd.r, s);
    return;
  }
  // The divisor that stops dividing is the constant of the Q side.
  XLONG* divisor = fb == 'Q' ? b.c : fa == 'Q' ? a.c : nullptr;
  if (!divisor || zero(divisor, s)) return;  // the rest would fold a division
  if (!fold(&n, a.c, b.c, kTimes, s)) return;
  const bool one = valueClass(n, s) == kOne;
  XLONG* L = nullptr;
  XLONG* R = nullptr;
  if (fb == 'Q' && fa == 'M') {
    L = one ? a.e : binary(n, a.e, kTimes, s), R = b.e;
  } else if (fb == 'Q' && fa == 'D') {
    L = binary(n, a.e, kDivide, s), R = b.e;
  } else if (fa == 'Q' && fb == 'M') {
    L = a.e, R = one ? b.e : binary(n, b.e, kTimes, s);
  } else {  // Q, D
    L = a.e, R = binary(n, b.e, kDivide, s);
  }
  if (negative(divisor, s)) mirror(pred, s);
  relinkBoth(sd, L, R, s);
}

// ---- Join comparison separation ---------------------------------------------------------

namespace {

using Instances = std::bitset<512>;

struct InstanceWalk {
  Instances* set;
  bool overflow;
};

void addInstance(InstanceWalk* w, const XLONG* col) {
  const XLONG n = reinterpret_cast<const semCSTNode_t*>(col)->shInstanceNum;
  if (n < 0 || n >= 512)
    w->overflow = true;
  else
    w->set->set(static_cast<size_t>(n));
}

semWalkDir_t arithGetInstancesVisit(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                                    void* pInfo) {
  if (eType == semSUBQUERYEXPR) return semStopDescent;
  const auto* n = reinterpret_cast<const XLONG*>(pcNode);
  if (n[0] == semTAG_CSL) addInstance(static_cast<InstanceWalk*>(pInfo), n);
  return semContinue;
}

}  // namespace

// The table instances a part's columns refer to. Operator nodes are walked
// with frames of their own, so a long sum costs no stack; any other node is
// handed to the walker, which stops at sub-queries.
bool arithFindInstances(envblock* envptr, XLONG* pcExpr, std::bitset<512>* pSet) {
  InstanceWalk w{pSet, false};
  std::vector<XLONG*> stack{pcExpr};
  while (!stack.empty()) {
    XLONG* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (isArith(n) || n[0] == semTAG_PSM_EXPR) {
      if (n[0] == semTAG_PSM_EXPR) {
        stack.push_back(linked(n, semPSM_EXPR_rpExpr));
      } else {
        stack.push_back(rightOf(n));
        stack.push_back(leftOf(n));
      }
      continue;
    }
    if (n[0] == semTAG_CSL) {
      addInstance(&w, n);
    } else if (n[0] == semTAG_METAREF) {
      if (const XLONG* c = linked(n, semMETAREF_rpCol)) addInstance(&w, c);
    } else if (n[0] != semTAG_PCON) {
      semWalkTree(envptr, reinterpret_cast<char*>(n), semEXPR2, arithGetInstancesVisit, &w, semPreOrder,
                  semRelativePtr, nullptr);
    }
  }
  return !w.overflow;
}

namespace {

struct Parts {
  XLONG* part[4] = {};
  Instances set[4];
  size_t count[4] = {};
};

// Cuts the sides (setup 8: every operator side; 9: only the additive one),
// collects the instances and accepts when one side has two parts with
// instances, the comparison spans two instances and every part is exact.
bool arithSetupExprs(const Sides& sd, Parts* p, int setup, semOptimizeInfo* s) {
  *p = Parts{};
  const bool cutLeft = setup == 8 ? isArith(sd.l) : isArith(sd.l) && additive(sd.l[0]);
  const bool cutRight = setup == 8 ? isArith(sd.r) : !cutLeft && isArith(sd.r) && additive(sd.r[0]);
  if (cutLeft) {
    p->part[0] = leftOf(sd.l);
    p->part[1] = rightOf(sd.l);
  } else {
    p->part[0] = sd.l;
  }
  if (cutRight) {
    p->part[2] = leftOf(sd.r);
    p->part[3] = rightOf(sd.r);
  } else {
    p->part[2] = sd.r;
  }
  const bool nonint = setup == 8 && (multiplicative(sd.l) || multiplicative(sd.r));
  Instances all;
  for (int k = 0; k < 4; ++k) {
    if (!p->part[k]) continue;
    if (!arithFindInstances(s->envptr, p->part[k], &p->set[k])) return false;
    p->count[k] = p->set[k].count();
    all |= p->set[k];
    if (!arithCheckDataType(s->envptr, arithGetExprType(p->part[k], s), false, nonint, true)) return false;
  }
  if (!((p->count[0] && p->count[1]) || (p->count[2] && p->count[3]))) return false;
  return all.count() > 1;
}

XLONG* rootOf(const Sides& sd, int k) { return k < 2 ? sd.l : sd.r; }

void arithMoveOneNode(const Sides& sd, int k, const Parts& p, semOptimizeInfo* s) {
  XLONG* S = rootOf(sd, k);
  XLONG* D = k < 2 ? sd.r : sd.l;
  XLONG* x = p.part[k];
  XLONG* y = p.part[k ^ 1];
  const XLONG op = S[0];
  XLONG* side = nullptr;
  XLONG* other = nullptr;
  if ((op == kMinus || op == kDivide) && x == leftOf(S)) {
    side = binary(x, D, op, s);  // (x - y) cmp D: (x - D) cmp y
    other = y;
  } else {
    side = y;  // (x + y) cmp D: y cmp (D - x)
    other = binary(D, x, arithFlipBinaryOp(s->envptr, op), s);
  }
  if (k < 2)
    relinkBoth(sd, side, other, s);
  else
    relinkBoth(sd, other, side, s);
}

// Two additive sides, one part of each moving across: for each move case
// (parts (0,2), (0,3), (1,2), (1,3)) and pair of operators, the new sides as
// part a op part b against part c op part d. A combination without a row is
// not rewritten.
struct TwoMove {
  int mcase;
  XLONG lop, rop;
  int a;
  XLONG op1;
  int b, c;
  XLONG op2;
  int d;
};
constexpr TwoMove kTwoMoves[] = {
    {0, kPlus, kPlus, 1, kMinus, 2, 3, kMinus, 0},   {1, kPlus, kPlus, 1, kMinus, 3, 2, kMinus, 0},
    {1, kPlus, kMinus, 1, kPlus, 3, 2, kMinus, 0},   {1, kMinus, kMinus, 3, kMinus, 1, 2, kMinus, 0},
    {2, kPlus, kPlus, 0, kMinus, 2, 3, kMinus, 1},   {2, kMinus, kPlus, 0, kMinus, 2, 3, kPlus, 1},
    {3, kPlus, kPlus, 0, kMinus, 3, 2, kMinus, 1},   {3, kPlus, kMinus, 0, kPlus, 3, 2, kMinus, 1},
    {3, kMinus, kPlus, 0, kMinus, 3, 2, kPlus, 1},   {3, kMinus, kMinus, 0, kPlus, 3, 2, kPlus, 1},
};

void arithMoveTwoNodes(const Sides& sd, int n, int m, const Parts& p, semOptimizeInfo* s) {
  const int mcase = (n == 1 ? 2 : 0) + (m == 3 ? 1 : 0);
  for (const TwoMove& t : kTwoMoves) {
    if (t.mcase != mcase || t.lop != sd.l[0] || t.rop != sd.r[0]) continue;
    relinkBoth(sd, binary(p.part[t.a], p.part[t.b], t.op1, s), binary(p.part[t.c], p.part[t.d], t.op2, s), s);
    return;
  }
}

// TRUE when a move was made (or a two-part move found no rewrite).
bool arithMoveExprs(const Sides& sd, const Parts& p, bool twoMoves, semOptimizeInfo* s) {
  for (int k = 0; k < 4; ++k) {
    if (p.count[k] != 1) continue;
    const int pk = k ^ 1, o1 = (k + 2) % 4, o2 = o1 ^ 1;
    bool mark[4] = {};
    const bool shareP = (p.set[pk] & p.set[k]).any();
    if (shareP && p.count[pk] != 1) continue;
    if (!shareP && p.count[pk] != 0) mark[pk] = true;
    const bool e1 = !(p.set[o1] & p.set[k]).any(), e2 = !(p.set[o2] & p.set[k]).any();
    if (e1 && e2) {
    } else if (e1 && p.count[o2] == 1) {
      mark[o2] = true;
    } else if (e2 && p.count[o1] == 1) {
      mark[o1] = true;
    } else if (!e1 && !e2 && p.count[o1] == 1 && p.count[o2] == 1) {
      if (!mark[pk]) return false;
      mark[pk] = false;
      mark[k] = true;
    } else {
      continue;
    }
    const int marks = mark[0] + mark[1] + mark[2] + mark[3];
    if (marks > 2) excRaiseError(s->envptr, -213, "arithMoveExprs(): too many movefs");
    // Nothing leaves a multiplicative side, whatever the comparison: a factor
    // turned divisor could divide by zero, a divisor turned factor would not.
    if (multiplicative(sd.l) && (mark[0] || mark[1])) continue;
    if (multiplicative(sd.r) && (mark[2] || mark[3])) continue;
    if (marks == 2) {
      if (!p.part[1] || !p.part[3] || !twoMoves) continue;
      arithMoveTwoNodes(sd, mark[1] ? 1 : 0, mark[3] ? 3 : 2, p, s);
      return true;
    }
    if (marks == 1) {
      const int j = mark[0] ? 0 : mark[1] ? 1 : mark[2] ? 2 : 3;
      if (!isArith(rootOf(sd, j))) continue;
      arithMoveOneNode(sd, j, p, s);
      return true;
    }
  }
  return false;
}

bool arithCheckCompExprs(XLONG* pred, Sides* sd) {
  if (!sidesOf(pred, sd)) return false;
  if (!isArith(sd->l) && !isArith(sd->r)) return false;
  return !(multiplicative(sd->l) && multiplicative(sd->r) && pred[semPREDEXPR_op] != kEq);
}

}  // namespace

void arithCompExprs(XLONG* pred, XLONG* /*pcParent*/, XLONG* /*pcLink*/, semOptimizeInfo* s) {
  Sides sd;
  if (!arithCheckCompExprs(pred, &sd)) return;
  // Only parts of additive sides move: two multiplicative sides offer none.
  if (multiplicative(sd.l) && multiplicative(sd.r)) return;
  const bool mixed = isArith(sd.l) && isArith(sd.r) && additive(sd.l[0]) != additive(sd.r[0]);
  Parts p;
  bool moved = false;
  if (arithSetupExprs(sd, &p, 8, s)) moved = arithMoveExprs(sd, p, !mixed, s);
  if (mixed && !moved && arithSetupExprs(sd, &p, 9, s)) arithMoveExprs(sd, p, true, s);
}
