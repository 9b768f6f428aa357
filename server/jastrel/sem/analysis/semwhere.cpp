// WHERE and HAVING: negations pushed down to the predicates of the parse
// condition, then the condition analysed into the block.
#include <vector>

#include "server/jastrel/prs/prssubq.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {


// Moves negations in a parsed WHERE or HAVING condition down to its predicates, analyses the
// result and stores it in the query block. semCheckWhereHaving drives the steps in a fixed order:
// CASE predicates, NotsProcessing, then the semCheckExpr walk, whose single result goes to the
// HAVING link or through semAndIntoWhere. NotsProcessing keeps its pending subconditions in Work
// records; each carries whether it is to be negated and which parent slot refers to it.
// ConnectToParent writes to that slot when a node is replaced. Links within the parse condition
// are plain addresses stored in words.
struct Work {
  XLONG* expr;
  bool invert;
  XLONG* parent;
  XLONG parentType;
  int64_t link;
  int64_t depth;
};

XLONG* newNode(envblock* env, MOB Mob, int64_t words) {
  auto* n = static_cast<XLONG*>(mobAlloc(env, Mob, words * 8));
  for (int64_t i = 0; i < words; ++i) n[i] = 0;
  return n;
}

// 0 and 1 both stand for no operand; a 1 taken as an address would be dereferenced.
bool present(XLONG w) { return w != 0 && w != 1; }

// The negation of a comparison. A NOT form says "the comparison is not
// true", so its negation is the plain comparison, which rejects NULL.
void negateComparison(XLONG* op) {
  // The NOT forms lie 16 above their plain comparisons, so the subtraction finds the plain one.
  // Other operators go through InverseOperator.
  if (*op >= NOT_EQCOMP && *op <= NOT_GECOMP)
    *op -= 16;
  else
    InverseOperator(op);
}

[[noreturn]] void tooDeep(envblock* env) {
  excTooComplex(env, "search condition nested too deeply");
}

}  // namespace

// Stores a node's address in the parent word that held the old one. For 2, 3, 4 and 10 the parent
// is the parse root and the type is itself the word index, which is why semCheckWhereHaving passes
// eWhichClause as eParentType.
void ConnectToParent(XLONG* pcParent, XLONG eParentType, XLONG rpToNewNode, int64_t iLinkNum) {
  switch (eParentType) {
    case 2:
    case 3:
    case 4:
    case 10: pcParent[eParentType] = rpToNewNode; break;
    case semTAG_OR:
    // Operands start behind the tag: link 0 is word 1 and link 1 is word 2.
    case semTAG_PREDICATE: pcParent[iLinkNum + 1] = rpToNewNode; break;
    case semTAG_NOT: pcParent[1] = rpToNewNode; break;
    case semTAG_AND:
      XASSERT(iLinkNum < pcParent[1]);
      // Operands start behind tag and count, so an AND of two has links 0 and 1 in words 2 and 3.
      if (iLinkNum < pcParent[1]) pcParent[iLinkNum + 2] = rpToNewNode;
      break;
    default: XASSERT(!"a condition's parent of an unknown kind"); break;
  }
}

// Each item taken off the list either changes its node in place or hooks a replacement into its
// parent, then pushes the operands that still need work. An operand must be pushed with the parent
// that will finally hold it, or a later replacement would land in a discarded node.
void NotsProcessing(envblock* envptr, XLONG* pcExpr, bool bInvert, XLONG* pcParent, XLONG eParentType,
                    int64_t iLinkNum, MOB Mob) {
  // A work list on the heap: the grammar chains ORs and ANDs one level per
  // term, and a client's condition may hold any number of them.
  std::vector<Work> todo;
  todo.push_back({pcExpr, bInvert, pcParent, eParentType, iLinkNum, 1});
  while (!todo.empty()) {
    Work w = todo.back();
    todo.pop_back();
    XLONG* e = w.expr;
    if (!e) continue;
    // Measures nesting, not the length of the list, and raises instead of returning.
    if (w.depth > semMAX_CONDITION_DEPTH) tooDeep(envptr);
    const auto at = reinterpret_cast<XLONG>(e);
    switch (e[0]) {
      case semTAG_OR: {
        XLONG* holder = e;
        XLONG kind = semTAG_OR;
        // NOT (a OR b) becomes AND(NOT a, NOT b). The new AND becomes the parent of both operands,
        // so their own replacements go into it and not into the old OR.
        if (w.invert) {
          holder = newNode(envptr, Mob, 4);
          holder[0] = semTAG_AND;
          holder[1] = 2;
          holder[2] = e[1];
          holder[3] = e[2];
          ConnectToParent(w.parent, w.parentType, reinterpret_cast<XLONG>(holder), w.link);
          kind = semTAG_AND;
        }
        // Pushed last first: the left operand is processed first.
        todo.push_back({reinterpret_cast<XLONG*>(kind == semTAG_AND ? holder[3] : e[2]), w.invert, holder, kind, 1,
                        w.depth + 1});
        todo.push_back({reinterpret_cast<XLONG*>(kind == semTAG_AND ? holder[2] : e[1]), w.invert, holder, kind, 0,
                        w.depth + 1});
        break;
      }
      case semTAG_NOT:
        // The NOT node drops out: its operand takes over the slot and the flag flips. For NOT NOT
        // p the flag goes false, true, false, and p ends up directly under the outer parent.
        ConnectToParent(w.parent, w.parentType, e[1], w.link);
        todo.push_back({reinterpret_cast<XLONG*>(e[1]), !w.invert, w.parent, w.parentType, w.link, w.depth + 1});
        break;
      case semTAG_AND: {
        const int64_t k = e[1];
        if (!w.invert) {
          // Pushed in reverse, so that operand 0 is taken off the list first.
          for (int64_t i = k - 1; i >= 0; --i)
            todo.push_back({reinterpret_cast<XLONG*>(e[i + 2]), false, e, semTAG_AND, i, w.depth + 1});
          break;
        }
        // OR(op1, OR(op2, ... OR(op k-1, op k))), every operand once, in order.
        std::vector<XLONG*> ors;
        // Makes k - 1 ORs. For AND(a, b, c) the first holds a and links to the second, which holds
        // b and, from the step after the loop, c.
        for (int64_t i = 0; i + 1 < k; ++i) {
          XLONG* o = newNode(envptr, Mob, 3);
          o[0] = semTAG_OR;
          o[1] = e[i + 2];
          if (!ors.empty()) ors.back()[2] = reinterpret_cast<XLONG>(o);
          ors.push_back(o);
        }
        if (ors.empty()) {
          // An AND of one operand: the operand takes its place.
          ConnectToParent(w.parent, w.parentType, e[2], w.link);
          todo.push_back({reinterpret_cast<XLONG*>(e[2]), true, w.parent, w.parentType, w.link, w.depth + 1});
          break;
        }
        // Operand k - 1 is word k + 1 of the AND and fills the right side of the last OR.
        ors.back()[2] = e[k + 1];
        ConnectToParent(w.parent, w.parentType, reinterpret_cast<XLONG>(ors.front()), w.link);
        // Depth follows the new chain: with k = 3 the last operand lies 2 levels below, while
        // operand i lies i + 1 levels below.
        todo.push_back({reinterpret_cast<XLONG*>(e[k + 1]), true, ors.back(), semTAG_OR, 1,
                        w.depth + static_cast<int64_t>(ors.size())});
        for (int64_t i = k - 2; i >= 0; --i)
          todo.push_back({reinterpret_cast<XLONG*>(e[i + 2]), true, ors[static_cast<size_t>(i)], semTAG_OR, 0,
                          w.depth + 1 + i});
        break;
      }
      case semTAG_PREDICATE: {
        if (w.invert) negateComparison(&e[predicate_op]);
        const XLONG* l = present(e[1]) ? reinterpret_cast<const XLONG*>(e[1]) : nullptr;
        const XLONG* r = present(e[2]) ? reinterpret_cast<const XLONG*>(e[2]) : nullptr;
        // A column compared with a constant has nothing beneath it to process.
        if (l && r && ((l[0] == semTAG_FIELD_NAME && r[0] == semTAG_PCON) || (l[0] == semTAG_PCON && r[0] == semTAG_FIELD_NAME))) break;
        // Pushed without inversion, because the operator has already taken up the negation.
        if (r) todo.push_back({reinterpret_cast<XLONG*>(e[2]), false, e, semTAG_PREDICATE, 1, w.depth + 1});
        if (l) todo.push_back({reinterpret_cast<XLONG*>(e[1]), false, e, semTAG_PREDICATE, 0, w.depth + 1});
        break;
      }
      case semTAG_BASIC_SUBQUERY_PREDICATE: {
        // Operator and quantifier turn together: NOT (x > ALL q) is x <= ANY q. This must come
        // before TransformSubquery, which is given both values.
        if (w.invert) {
          InverseOperator(&e[predicate_op]);
          InverseQuantifier(&e[basic_subquery_predicate_quantifier]);
        }
        const int64_t n = TransformSubquery(envptr, e[predicate_rpLeftExpr], e[basic_subquery_predicate_rpSubQuery],
                                            e[predicate_op], e[basic_subquery_predicate_quantifier]);
        ConnectToParent(w.parent, w.parentType, n, w.link);
        break;
      }
      case semTAG_EXISTS_PREDICATE:
        TransformExists(envptr, e[exists_predicate_rpSubQuery]);
        // EXISTS has no operator to invert, so this is the one place where a NOT node is built and
        // stays in the condition.
        if (w.invert) {
          XLONG* n = newNode(envptr, Mob, 2);
          n[0] = semTAG_NOT;
          n[1] = at;
          ConnectToParent(w.parent, w.parentType, reinterpret_cast<XLONG>(n), w.link);
        }
        break;
      case semTAG_INLIST_PREDICATE:
        // Changed in place, so the parent needs no new link: = ANY becomes <> ALL.
        if (w.invert) {
          InverseOperator(&e[predicate_op]);
          InverseQuantifier(&e[inlist_predicate_quantifier]);
        }
        break;
      default: break;
    }
  }
}

void semCheckWhereHaving(envblock* envptr, semExprInfo* pstExprInfo, XLONG eWhichClause) {
  auto* parse = reinterpret_cast<XLONG*>(pstExprInfo->pstParseTree->pcRoot);
  XLONG* q = pstExprInfo->pcQuery;
  // Each step reads parse[eWhichClause] afresh, since NotsProcessing may have put another node at
  // the root.
  semWalkTree(envptr, reinterpret_cast<char*>(parse[eWhichClause]), semBOOLEANOP, semProcessCasePreds, pstExprInfo,
              semPreOrder, semBasedPtr, pstExprInfo->Mob);
  pstExprInfo->ePurpose = semRestriction;
  pstExprInfo->lGregFlag = eWhichClause == query_rpHaving ? 4 : 2;
  NotsProcessing(envptr, reinterpret_cast<XLONG*>(parse[eWhichClause]), false, parse, eWhichClause, 0,
                 pstExprInfo->Mob);
  // Post-order, so operands are analysed before the operator that uses them; one result is left on
  // the stack for the whole condition.
  semWalkTree(envptr, reinterpret_cast<char*>(parse[eWhichClause]), semBOOLEANOP, semCheckExpr, pstExprInfo,
              semPostOrder, semBasedPtr, pstExprInfo->Mob);
  XASSERT(mobVirtualSize(pstExprInfo->ResultStack) == sizeof(semResult_t));
  XLONG* cond = semTopResult(pstExprInfo, 0)->pcExpr;
  if (eWhichClause == query_rpHaving) {
    semSetLink(q, semQUERY_rpHaving, cond);
  } else {
    semAndIntoWhere(pstExprInfo, cond);
  }
  // Empties the result stack for the next expression; cond has been linked into the block by now.
  mobReset(envptr, pstExprInfo->ResultStack, 0);
}

// Keeps a condition the block already has: with p stored and c added, the block gets AND(c, p).
// The old condition becomes an operand as it is, even if it is an AND itself.
void semAndIntoWhere(semExprInfo* pstExprInfo, XLONG* cond) {
  XLONG* q = pstExprInfo->pcQuery;
  if (XLONG* before = semLinked(q, semQUERY_rpWhere)) {
    XLONG* a = semNewNode(pstExprInfo, 4);
    a[semPANDN_tag] = semTAG_AND;
    a[semPANDN_nItems] = 2;
    semSetLink(a, semPANDN_rpFirst, cond);
    semSetLink(a, semPANDN_rpFirst + 1, before);
    semSetLink(q, semQUERY_rpWhere, a);
  } else {
    semSetLink(q, semQUERY_rpWhere, cond);
  }
}
