// The expression tests and the subquery rewrites walk with the shared tree
// walker, whose descent keeps its frames on the heap: an argument of a
// hundred thousand terms costs no thread stack.
#include "server/jastrel/prs/prssubq.h"

#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/diagmng.h"

namespace {

// The walk's data record: the base of based links first, then the answer.
struct Find {
  // The walker reads the base through the void pointer handed to it, so this field has to stay
  // first. With 0, links are plain addresses.
  int64_t base = 0;
  semNodeType_t wanted;
  bool found = false;
};

// Pre-order callback of contains(). The flag is set once and never cleared; from then on each node
// still visited answers semStopDescent, so the rest of the walk goes no deeper.
semWalkDir_t prsFind(char*, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* f = static_cast<Find*>(pInfo);
  if (!f->found && eType == f->wanted) f->found = true;
  return f->found ? semStopDescent : semContinue;
}

bool contains(envblock* envptr, int64_t expr, semNodeType_t wanted) {
  if (!expr) return false;
  Find f{0, wanted};
  semWalkTree(envptr, reinterpret_cast<char*>(expr), semEXPR, prsFind, &f, semPreOrder, semBasedPtr, nullptr);
  return f.found;
}

}  // namespace


bool ExprHasWindowExpr(envblock* envptr, int64_t ExprNode) { return contains(envptr, ExprNode, window_expr); }

bool ProjHasWindowExpr(envblock* envptr, int64_t ProjNode) {
  if (!ProjNode) return false;
  for (int64_t item = reinterpret_cast<const int64_t*>(ProjNode)[select_item_rpProjList]; item;
       item = reinterpret_cast<const int64_t*>(item)[sel_setname_next]) {
    const auto* w = reinterpret_cast<const int64_t*>(item);
    // rpExpr is read only for expression items, so a '*' is passed over; the first hit ends the
    // loop.
    if (w[sel_setname_tag] == semTAG_SEL_SETNAME_EXPR && ExprHasWindowExpr(envptr, w[sel_setname_rpExpr])) return true;
  }
  return false;
}

bool ExprHasSelFun(envblock* envptr, int64_t ExprNode) { return contains(envptr, ExprNode, sel_fun_in_expr); }

// ---- Subquery rewrites ------------------------------------------------------

namespace {

constexpr int64_t kAll = 1054;
constexpr int64_t kAny = 1055;
constexpr int64_t kCount = 1102;

// Every rewrite builds in a control block of its own: the statement's block
// may be gone (a stored tree), and the nodes must outlive the call.
struct PrivateParse {
  parsecb pcb{};
  // No destructor frees Mob: the tree keeps pointing into it after this object is gone.
  explicit PrivateParse(envblock* envptr, int64_t init, int64_t step) {
    pcb.Mob = mobInstantiate(envptr, init, step, x_CallHeap);
  }
};

const int64_t* words(int64_t link) { return reinterpret_cast<const int64_t*>(link); }
int64_t* mwords(int64_t link) { return reinterpret_cast<int64_t*>(link); }
int64_t addr(const void* p) { return reinterpret_cast<int64_t>(p); }

// Records the condition, then leaves through excJump. Callers rely on control not coming back:
// TransformSubquery reads first right after its null test.
void refuse(envblock* envptr, const char* text) {
  diagAddCond(envptr, SQLSTATE_NOT_SUPPORTED, 6, 0, nullptr, nullptr, 0, text);
  excJump(envptr->exceptions, excError(envptr, -71, text));
}

int64_t* nullConstant(envblock* envptr, parsecb* pcb) { return xbuildnode(envptr, pcb, 2, semTAG_NULL_CONSTANT, 0); }

}  // namespace

semWalkDir_t prsFindAggregates(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                               void* pInfo) {
  auto* a = static_cast<prsAggCount*>(pInfo);
  if (eType == sel_fun) {
    const auto* n = reinterpret_cast<const int64_t*>(pcNode);
    a->nAggregates++;
    // A node counts once even if both tests hold. For max(a) + count(*) the walk ends with
    // nAggregates 2 and nCounts 1, so that projection is not COUNT-only.
    if (n[sel_fun_op] == kCount || !n[sel_fun_rpExpr]) a->nCounts++;
  }
  return semContinue;
}

semWalkDir_t prsFlagOuters(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                           void* pInfo) {
  auto* f = static_cast<prsOuterFlags*>(pInfo);
  if (eType == sel_fun)
    refuse(f->envptr, "an aggregate expression is not supported in a quantified subquery comparison");
  if (eType == field_name) {
    // The OR keeps bits the column already has. The node is changed in place, and the new
    // predicate links these same nodes, so the marks move into the subquery with the left side.
    reinterpret_cast<tnode*>(pcNode)->typesymb |= static_cast<char>(f->flags);
    f->nColumns++;
  }
  return semContinue;
}

void TransformExists(envblock* envptr, int64_t rpSubQuery) {
  int64_t* q = mwords(rpSubQuery);
  XASSERT(q[query_rpSelectList]);
  if (int64_t grp = q[query_rpGroupBy]) {
    // Keys are checked before anything is written, so a return from this loop leaves the block
    // untouched.
    for (int64_t d = words(grp)[grp_by_clause_rpList]; d; d = words(d)[order_defn_next]) {
      const int64_t* e = words(words(d)[order_defn_rpBy]);
      bool plain = e[0] == semTAG_FIELD_NAME || (e[0] == semTAG_PCON && e[1] == smallintT && e[3] <= 1);
      if (!plain) return;
    }
  }
  int64_t* sel = mwords(q[query_rpSelectList]);
  int64_t first = sel[select_item_rpProjList];
  // "select *, a" ends as a single NULL and "select a, b" as a. An empty list gets the NULL too,
  // so first is a real node when the list is cut below.
  if (!first || words(first)[sel_setname_tag] == semTAG_SEL_SETNAME_STAR) {
    PrivateParse p(envptr, 1000, 500);
    first = addr(prsBuildNode(envptr, &p.pcb, sel_setname_expr, 5, semTAG_SEL_SETNAME_EXPR, 0, 0,
                              addr(nullConstant(envptr, &p.pcb)), 0));
    sel[select_item_rpProjList] = first;
  }
  mwords(first)[sel_setname_next] = 0;
}

// Compares the left side with the select item P, adds that comparison K to the subquery and wraps
// the block in EXISTS. IN, 5/ANY, keeps operation 5 under EXISTS; NOT IN, 8/ALL, gets operation 24
// under NOT EXISTS. Except in the COUNT-only form, which works on copies, rpSubQuery itself is
// changed, so a second call on the same block would add a second comparison.
int64_t TransformSubquery(envblock* envptr, int64_t rpLeftExpr, int64_t rpSubQuery, int64_t lOperation,
                          int64_t lQuantifier) {
  const int64_t* q = words(rpSubQuery);
  XASSERT(q[query_rpSelectList]);
  int64_t first = words(q[query_rpSelectList])[select_item_rpProjList];
  if (!first || words(first)[sel_setname_tag] == semTAG_SEL_SETNAME_STAR)
    refuse(envptr, "select * not allowed in a subquery");
  if (words(first)[sel_setname_next]) refuse(envptr, "Too many projections in a subquery");
  int64_t P = words(first)[sel_setname_rpExpr];

  prsAggCount agg{};
  semWalkTree(envptr, reinterpret_cast<char*>(P), semEXPR, prsFindAggregates, &agg, semPostOrder, semBasedPtr,
              nullptr);
  bool onlyCounts = agg.nAggregates > 0 && agg.nAggregates == agg.nCounts;
  // The left side is walked before the subquery is touched, so an aggregate in it raises while the
  // block is still unchanged.
  prsOuterFlags flags{0, envptr, onlyCounts ? 0x60 : 0x20, 0};
  if (rpLeftExpr)
    semWalkTree(envptr, reinterpret_cast<char*>(rpLeftExpr), semEXPR, prsFlagOuters, &flags, semPreOrder,
                semBasedPtr, nullptr);

  PrivateParse p(envptr, 1000, 500);
  int64_t sub = rpSubQuery;
  int64_t empty = 0;  // the empty-group query of the COUNT-only form
  // Without GROUP BY an aggregate forms a single group, so ALL is handled as ANY, which also
  // bypasses the shift by 16 and the NOT below.
  if (agg.nAggregates > 0 && !q[query_rpGroupBy]) {
    if (lQuantifier == kAll) lQuantifier = kAny;
    if (onlyCounts) {
      // Shallow copies: FROM and WHERE stay shared with the original block.
      sub = addr(prsBuildTyped(envptr, &p.pcb, query, query_Size, q));
      // A second copy is needed because K goes into the HAVING of the first; this one must stay
      // free of it.
      int64_t* e = prsBuildTyped(envptr, &p.pcb, query, query_Size, q);
      e[query_rpSelectList] = addr(prsBuildNode(envptr, &p.pcb, select_item, 2, semTAG_SELECT_ITEM, 0));
      empty = addr(e);
    }
  }
  if (lQuantifier == kAll) {
    // The shift maps 5..10 to 21..26; an operation outside that range has no shifted form here.
    XASSERT(lOperation >= 5 && lOperation <= 10);
    lOperation += 16;
  }
  // A NULL select item makes the left side NULL as well, in both K and K0.
  if (words(P)[0] == semTAG_NULL_CONSTANT) rpLeftExpr = addr(nullConstant(envptr, &p.pcb));
  int64_t K = addr(prsBuildNode(envptr, &p.pcb, predicate, 4, semTAG_PREDICATE, rpLeftExpr, P, lOperation));
  int64_t* s = mwords(sub);
  // An aggregate has its value only after grouping, so its comparison belongs in HAVING. The
  // reference writes straight into the block, and a condition already there becomes the first
  // operand of the AND.
  int64_t& clause = s[agg.nAggregates > 0 ? query_rpHaving : query_rpWhere];
  clause = clause ? addr(xbuildnode(envptr, &p.pcb, 4, semTAG_AND, 2, clause, K)) : K;
  int64_t R = addr(prsBuildNode(envptr, &p.pcb, exists_predicate, 2, semTAG_EXISTS_PREDICATE, sub));
  if (lQuantifier == kAll) R = addr(xbuildnode(envptr, &p.pcb, 2, semTAG_NOT, R));
  if (!empty) return R;
  // No input row: COUNT yields 0, so the comparison is made with 0.
  int64_t zero = addr(xbuildnode(envptr, &p.pcb, 6, semTAG_PCON, smallintT, 0, 0, 0, 0));
  int64_t K0 = addr(prsBuildNode(envptr, &p.pcb, predicate, 4, semTAG_PREDICATE, rpLeftExpr, zero, lOperation));
  int64_t notExists =
      addr(xbuildnode(envptr, &p.pcb, 2, semTAG_NOT,
                      addr(prsBuildNode(envptr, &p.pcb, exists_predicate, 2, semTAG_EXISTS_PREDICATE, empty))));
  // x IN (select count(*) from t) becomes EXISTS(select count(*) from t having x = count(*)) OR
  // (NOT EXISTS(select from t) AND x = 0). With t empty, x = 0 holds through the second arm and x
  // = 3 does not.
  return addr(
      xbuildnode(envptr, &p.pcb, 3, semTAG_OR, R, addr(xbuildnode(envptr, &p.pcb, 4, semTAG_AND, 2, notExists, K0))));
}
