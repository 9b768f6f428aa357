// Column references of expressions: base columns, the wrappers around an
// expression, the operator dispatch and the sharing of a block's common
// sub-expressions.
#include <algorithm>
#include <array>
#include <vector>

#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/gen/genexprop.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

using opt::linked;
using opt::word;

namespace {

using E = optExprEmitter;
using P = optExprPreset;
constexpr P R = P::Result;

constexpr int64_t kDouble = double_floatT;
constexpr int64_t kGenKeyType = characterT + 19;

constexpr optExprOpRow row(int64_t op, E e, int32_t w, int64_t base, P p0 = R, P p1 = R, P p2 = R) {
  return {op, e, w, base, {p0, p1, p2}};
}
constexpr optExprOpRow bin(int64_t op, int32_t w, int64_t base = 0, P left = R, P right = R) {
  return row(op, E::Binary, w, base, left, right);
}
constexpr optExprOpRow un(int64_t op, int32_t w, int64_t base = 0, P p = R) { return row(op, E::Unary, w, base, p); }

// Sorted by operator code.
constexpr optExprOpRow kOps[] = {
    bin(51, 3), bin(52, 3), bin(53, 3), bin(54, 3),
    un(71, 2, 0, P::TypeDom), un(72, 2, 0, P::TypeDom), un(73, 2, 0, P::TypeDom), un(74, 2, 0, P::TypeDom),
    un(77, 0, intervalYMT, P::Numstr), un(78, 0, intervalYMT, P::Numstr), un(79, 0, intervalDaysT, P::Numstr),
    un(80, 0, intervalHMST, P::Numstr), un(81, 0, intervalHMST, P::Numstr), un(82, 0, intervalHMST, P::Numstr),
    un(83, 0, intervalMicroT, P::Numstr),
    bin(85, 3), un(87, 2, 0, P::TypeDom),
    row(1074, E::Ternary, 0, dateT, P::Numstr, P::Numstr, P::Numstr),
    bin(1075, 3), bin(1078, 4, varcharT, R, P::Numstr), bin(1079, 3),
    row(1080, E::GenKey, 0, kGenKeyType),
    un(1082, 2, characterT), un(1087, 2, characterT), un(1122, 2, 0, P::TypeDom), bin(1126, 3, varcharT),
    un(1135, 2, characterT), un(1136, 2, characterT), bin(1141, 3, 0, P::TypeDom), un(1142, 2, 0, P::TypeDom),
    un(1143, 2, 0, P::TypeDom), bin(1162, 3, varcharT), bin(1166, 3), bin(1167, 3),
    bin(1175, 0, integerT, P::Native, P::Native), bin(1188, 3, 0, P::TypeDom),
    row(1200, E::Ternary, 4, varcharT, R, P::Numstr, P::Numstr), bin(1201, 3, 0, P::TypeDom),
    row(1202, E::Ternary, 4, 0), bin(1203, 3, varcharT), bin(1204, 3), bin(1205, 0, kDouble),
    bin(1206, 3, 0, P::TypeDom),
    row(1210, E::TernaryNode, 6, varcharT, R, P::Numstr), row(1211, E::TernaryNode, 6, varcharT, R, P::Numstr),
    bin(5685, 0, kDouble), bin(5686, 0, kDouble), bin(5687, 3), bin(5688, 3),
    row(5689, E::BinarySwapped, 0, kDouble),
    un(5701, 0, integerT), un(5702, 0, integerT), un(5703, 0, integerT), un(5704, 0, integerT),
    un(5705, 0, integerT), un(5706, 0, integerT), un(5707, 0, integerT),
    un(5709, 0, kDouble), un(5710, 0, dateT, P::TypeDom), un(5711, 0, dateT, P::TypeDom),
    un(5712, 0, integerT, P::Native), un(5713, 0, kDouble), un(5714, 0, kDouble), un(5722, 0, kDouble),
    un(5723, 2, 0, P::TypeDom), un(5724, 2), un(5725, 2), un(5726, 2), un(5727, 0, kDouble),
    un(5730, 2, characterT),
    un(5731, 0, kDouble), un(5732, 0, kDouble), un(5733, 0, kDouble), un(5734, 0, kDouble),
    un(5735, 0, kDouble), un(5736, 0, kDouble), un(5737, 0, kDouble), un(5738, 0, kDouble),
    un(5739, 0, kDouble), un(5740, 0, kDouble), un(5741, 0, kDouble), un(5742, 0, kDouble),
    un(5743, 0, kDouble), un(5744, 0, kDouble), un(5745, 0, kDouble), un(5746, 0, kDouble),
    un(5747, 0, kDouble), un(5748, 0, kDouble),
};

constexpr bool sorted() {
  for (size_t i = 1; i < std::size(kOps); i++)
    if (kOps[i - 1].op >= kOps[i].op) return false;
  return true;
}
static_assert(sorted());

constexpr int64_t kCaseType = 3;
constexpr int64_t kShared = 4;

bool grouped(const optPlanInfo_t* st) { return st->pcGroup || (st->pcSem && word(st->pcSem, semQUERY_bHasGroups)); }

// Column and wrapper kinds are never looked up among the shared ones.
bool shareable(int64_t tag) {
  switch (tag) {
    case semTAG_METACOL:
    case semTAG_PCOL:
    case semTAG_OPT_PROJCOL:
    case semTAG_PSM_EXPR:
    case semTAG_PROJEXPR:
    case semTAG_PROJEXPR_AGG:
    case semTAG_OPT_PROJAGG:
    case semTAG_OPT_PAGG:
    case semTAG_OPT_SCALARSUBQ:
    case semTAG_WINDOW:
      return false;
    default:
      return true;
  }
}

void baseColumn(envblock* env, optPlanInfo_t* st, int64_t csn, optNcol* col) {
  const semCST_t& c = st->astColSymTab[csn];
  if (st->bMapGroupCols && grouped(st)) {
    optGroupValue(env, st, 0, semTAG_PCOL, csn, nullptr, c.stype, col);
  } else {
    optGetMapColRef(env, st, csn, col);
    col->lType = c.stype;
  }
  if (st->plExprSel) col->lSel = *st->plExprSel;
}

[[noreturn]] void scalarAsColumn(envblock* env) {
  const char* text = "feature temporarily not available";
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -64, text));
  __builtin_unreachable();
}

[[noreturn]] void storedFunctionAsColumn(envblock* env) {
  const char* text = "a stored function is not available in a query";
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -64, text));
  __builtin_unreachable();
}

// The column of a node that is no operator: base columns, wrappers,
// aggregates, CASE, sub-queries and windows. False for an operator.
bool special(envblock* env, optPlanInfo_t* st, char* e, optNcol* col) {
  switch (const int64_t tag = word(e, 0)) {
    case semTAG_PCOL:
    case semTAG_METACOL:
      baseColumn(env, st, word(e, 1), col);
      return true;
    case semTAG_OPT_PROJCOL:
      baseColumn(env, st, word(e, 2), col);
      return true;
    case semTAG_PSM_EXPR:
      col->lDomId = utlGetDomainId(env, static_cast<WdbDataType>(word(e, semPSM_EXPR_dataType)));
      GetNcol(env, st, linked(e, semPSM_EXPR_rpExpr), col);
      return true;
    case semTAG_PROJEXPR:
    case semTAG_PROJEXPR_AGG:
      GetNcol(env, st, linked(e, 2), col);
      return true;
    case semTAG_OPT_PAGG:
    case semTAG_OPT_PROJAGG: {
      optAggColumn(env, st, &st->astAggTab[word(e, tag == semTAG_OPT_PAGG ? 1 : 2)], nullptr, col);
      if (st->plExprSel) col->lSel = *st->plExprSel;
      return true;
    }
    case semTAG_CASE:
      // A grouped block reads the CASE's value per group.
      if (st->bMapCaseExpr && grouped(st)) {
        optGroupValue(env, st, 0, semTAG_PSM_EXPR, 0, e, word(e, kCaseType), col);
        return true;
      }
      col->lSub = EmitNcase(env, st, e, col);
      return true;
    case semTAG_OPT_SCALARSUBQ:
      EmitNScalarSub(env, st, e, col);
      return true;
    case semTAG_WINDOW:
      col->lSub = EmitNwindow(env, st, e, col);
      return true;
    case semTAG_PCON:
    case semTAG_SPEC:
    case semTAG_SCALAR:
      scalarAsColumn(env);
    case semTAG_PFUNCTION:
      // A stored function has no column operation: refused, not an
      // operator of the dispatch.
      storedFunctionAsColumn(env);
    default:
      return false;
  }
}

// A block's common sub-expression: its entry in the block's list, and
// whether the column built is to be recorded there.
struct Shared {
  int64_t k = -1;
  char* entry = nullptr;
  bool record = false;
};

// True when the column is the one already built in this scope.
bool sharedColumn(optPlanInfo_t* st, char* pcExpr, optNcol* col, Shared* sh) {
  if (shareable(word(pcExpr, 0)) && st->pcSem && st->pDupExprCols) {
    int64_t i = 0;
    for (char* d = linked(st->pcSem, semQUERY_rpExprList); d; d = linked(d, optDUPEXPR_next), i++) {
      if (linked(d, optDUPEXPR_expr) != pcExpr) continue;
      sh->k = i;
      sh->entry = d;
      break;
    }
  }
  sh->record = sh->entry != nullptr;
  if (sh->entry && st->pDupExprCols[sh->k].lAtt != 0) {
    sh->record = false;
    if (word(sh->entry, optDUPEXPR_state) == st->stMultiInfo.QueryState) {
      *col = st->pDupExprCols[sh->k];
      col->lSub = 0;
      return true;
    }
  }
  return false;
}

void recordShared(optPlanInfo_t* st, const Shared& sh, optNcol* col) {
  if (!sh.record) return;
  col->sFlag = kShared;
  st->pDupExprCols[sh.k] = *col;
  if (st->stMultiInfo.QueryState) opt::words(sh.entry)[optDUPEXPR_state] = st->stMultiInfo.QueryState;
}

// An operator or function: its row, its result type put in col (null
// for a code outside the dispatch).
const optExprOpRow* operatorRow(char* e, optNcol* col) {
  const optExprOpRow* r = optExprOp(word(e, 0));
  XASSERT(r != nullptr && "operator of the expression dispatch");
  if (r) col->lType = r->typeBase + (r->typeWord ? word(e, r->typeWord) : 0);
  return r;
}

// An operator whose operands are operators, to any depth (a sum of
// thousands of terms), with a stack of jobs in place of the thread's: each
// operator's column operands built in order before its node, as the
// emitters' own steps do.
struct Job {
  int64_t parent;  // the frame whose operand this is, -1 for the root
  int64_t i;       // the operand being built
  Shared sh;
  optExprJob job;
};

// The first column of an operator's operands, plus one (0 for none or one
// under an aggregate), else the enclosing operator's.
int64_t caseDrive(envblock* env, optPlanInfo_t* st, char* n, int64_t outer) {
  XLONG first = -1;
  stCaseExprInfo probe{env, st->astAggTab, st->astColSymTab, 0, &first};
  semCaseExprProbe(n, &probe);
  return first == -1 || probe.bHasGroups ? outer : first + 1;
}

void operatorChain(envblock* env, optPlanInfo_t* st, char* pcExpr, optNcol* pstCol, const Shared& sh) {
  const int64_t keptDrive = st->lCaseDriveCsn;
  struct Restore {
    optPlanInfo_t* st;
    int64_t v;
    ~Restore() { st->lCaseDriveCsn = v; }
  } restore{st, keptDrive};
  std::vector<Job> jobs;
  std::vector<int64_t> drives = {caseDrive(env, st, pcExpr, keptDrive)};
  jobs.push_back(Job{-1, 0, sh, {}});
  optExprBegin(env, st, pstCol, pcExpr, &jobs.back().job);
  auto colOf = [&](const Job& f) {
    return f.parent < 0 ? pstCol : &jobs[static_cast<size_t>(f.parent)].job.p[jobs[static_cast<size_t>(f.parent)].i].stCol;
  };
  for (;;) {
    const auto x = static_cast<int64_t>(jobs.size()) - 1;
    Job& f = jobs.back();
    optNcol* col = colOf(f);
    if (f.i < f.job.n) {
      st->lCaseDriveCsn = drives.back();
      char* n = optExprOperand(env, st, col, &f.job, f.i);
      optNcol* c = n ? &f.job.p[f.i].stCol : nullptr;
      Shared csh;
      if (n && !sharedColumn(st, n, c, &csh) && !special(env, st, n, c)) {
        if (const optExprOpRow* r = operatorRow(n, c); r && r->emitter != E::GenKey) {
          Job child{x, 0, csh, {}};
          optExprBegin(env, st, c, n, &child.job);
          jobs.push_back(child);
          drives.push_back(caseDrive(env, st, n, drives.back()));
          continue;
        } else if (r) {
          c->lSub = EmitNgenkey(env, st, n, c);
        }
      }
      if (n) recordShared(st, csh, c);
      optExprOperandDone(&f.job, f.i);
      f.i++;
      continue;
    }
    col->lSub = optExprFinish(env, st, col, &f.job);
    recordShared(st, f.sh, col);
    jobs.pop_back();
    drives.pop_back();
    st->lCaseDriveCsn = keptDrive;
    if (jobs.empty()) return;
    Job& up = jobs.back();
    optExprOperandDone(&up.job, up.i);
    up.i++;
  }
}

}  // namespace

const optExprOpRow* optExprOp(int64_t lOp) {
  const auto* it = std::lower_bound(std::begin(kOps), std::end(kOps), lOp,
                                    [](const optExprOpRow& r, int64_t op) { return r.op < op; });
  return it != std::end(kOps) && it->op == lOp ? it : nullptr;
}

void GetNcol(envblock* env, optPlanInfo_t* st, char* pcExpr, optNcol* pstCol) {
  Shared sh;
  if (sharedColumn(st, pcExpr, pstCol, &sh)) return;
  if (!special(env, st, pcExpr, pstCol)) {
    // The node it emits (0 when deferred) must run first.
    if (const optExprOpRow* r = operatorRow(pcExpr, pstCol); r && r->emitter != E::GenKey) {
      operatorChain(env, st, pcExpr, pstCol, sh);
      return;
    } else if (r) {
      pstCol->lSub = EmitNgenkey(env, st, pcExpr, pstCol);
    }
  }
  recordShared(st, sh, pstCol);
}
