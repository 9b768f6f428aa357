// Push-down: a WHERE conjunct over one nested table copied into that
// table's query (into every member of its union), rewritten over the
// query's projection; a sub-query in it written as text and analysed again
// inside the nested block.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"

using semoptint::colOf;
using semoptint::eachColumnOf;
using semoptint::eachMember;
using semoptint::findInFrom;
using semoptint::isRange;
using semoptint::isUnionNode;
using semoptint::linked;
using semoptint::masterOf;
using semoptint::newNode;
using semoptint::outerOf;
using semoptint::projectedAt;
using semoptint::rangeComparison;
using semoptint::setLink;
using semoptint::walk;

namespace {

// Quantifier values that recreate() stamps on a rebuilt sub-query: the first when an EXISTS node
// holds it, the second when a scalar sub-query node does.
constexpr XLONG kQExists = 1195, kQOne = 1196;


[[noreturn]] void treeError(envblock* env, const char* text) { excRaiseError(env, -213, text); }
// ---- The copying walk ----

// One link to fill: the word of holder (a new node, or the caller's slot)
// gets the expansion of src under flags.
struct ExpandTask {
  // In a dry run this is null or the source node itself, so links go in through put(), which then
  // writes nothing.
  XLONG* holder;
  XLONG word;
  XLONG* src;
  // Value 1 means src already comes from the block's projection, so its columns belong to the
  // block's own tables and are not looked up again. Value 2, set for a WHERE clause, asks for
  // base-table columns to be wrapped in METAREF nodes.
  int64_t flags;
};

// Restates an outer predicate in the terms of block q_, putting the expression projected at a
// column's position in place of that output column. Pending links wait on work_ rather than on the
// call stack, so the copy does not recurse however deep the predicate is. The dry run and the real
// run share step(), so a node kind added for one is added for both.
class Expander {
 public:
  // dry: only tell whether every node is of a kind the copy knows.
  Expander(envblock* env, XLONG* pcQuery, MOB Mob, bool dry, semFedInfo* fed = nullptr)
      : env_(env), q_(pcQuery), mob_(Mob), dry_(dry), fed_(fed) {}

  // Null when a dry run meets a node it cannot copy (a real run raises).
  XLONG* run(XLONG* expr, int64_t flags) {
    // A local word stands in as the holder of the root, so the root is linked by the same code as
    // any operand. A dry run leaves it empty and returns expr merely as a non-null yes; expr
    // itself must not be null, since only operand links are checked for that.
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
    // A dry run gets the source node back instead of a copy, so a caller that writes to the result
    // directly must test dry_ first.
    if (dry_) return const_cast<XLONG*>(n);
    XLONG* c = newNode(env_, mob_, words);
    std::memcpy(c, n, static_cast<size_t>(words * 8));
    return c;
  }
  // Null in a dry run, which is why the callers guard their field assignments with a test of the
  // node.
  XLONG* fresh(int64_t words) { return dry_ ? nullptr : newNode(env_, mob_, words); }
  void put(const ExpandTask& t, const XLONG* node) {
    if (!dry_) setLink(t.holder, t.word, node);
  }
  // The children are pushed last first, so that they are copied in order.
  void operands(XLONG* copy, const XLONG* src, int64_t flags, std::initializer_list<XLONG> words) {
    // A null operand gets no task: its word was already copied as null along with the rest of the
    // node.
    std::vector<ExpandTask> ts;
    for (XLONG w : words) ts.push_back({copy, w, linked(src, w), flags});
    for (auto it = ts.rbegin(); it != ts.rend(); ++it)
      if (it->src) work_.push_back(*it);
  }
  bool fail(const char* what) {
    // The same condition that makes a dry run decline the predicate is an error in a real run,
    // where the predicate has already been taken off the outer list.
    if (dry_) return false;
    treeError(env_, what);
  }

  // Fills one link and queues the links below it. The new node is attached to its holder before
  // its operands exist; they are attached to it by later steps. False comes back only in a dry
  // run, for a predicate that must stay outside.
  bool step(const ExpandTask& t) {
    XLONG* n = t.src;
    semNodeType_t kind = semGetVirtualNodeType(n, semEXPR2);
    // A built-in function is refined to a kind that tells how many operand words it has; the cases
    // below depend on that to queue the right ones.
    if (kind == semBUILTIN_FUNCTION) kind = semGetFunctionNodeType(n);
    const int64_t f = t.flags;
    switch (kind) {
      case semPCON:
        // Constants are linked, not copied, so the copies made for several union members share one
        // constant node. Changing it in place would change them all.
        put(t, n);
        return true;
      case semCSL:
        return column(t);
      case semMETAREF:
        // The outer table's wrapper is dropped and its column expanded into the same holder;
        // column() adds a wrapper for the inner table where one is wanted.
        work_.push_back({t.holder, t.word, linked(n, semMETAREF_rpCol), f});
        return true;
      case semASL:
        // An aggregate is accepted only when it came in through the projection, where it is the
        // block's own and can be linked as it stands. One written in the outer predicate has no
        // meaning inside the block.
        if (!(f & 1)) {
          if (dry_) return false;
          semTypeError(env_, SQLSTATE_NOT_SUPPORTED, -73, "The HAVING clause does not support subqueries");
        }
        put(t, n);
        return true;
      case semPSM_EXPR: {
        XLONG* c = fresh(semPSM_EXPR_Size);
        if (c) {
          c[semPSM_EXPR_tag] = semTAG_PSM_EXPR;
          c[semPSM_EXPR_dataType] = n[semPSM_EXPR_dataType];
        }
        put(t, c);
        XLONG* inner = linked(n, semPSM_EXPR_rpExpr);
        // A reference to an output column projected as an expression takes
        // the expression's own wrapper type, not one wrapper inside another.
        if (!(f & 1) && inner && inner[0] == semTAG_CSL) {
          // Example: a wrapper over output column 3, where item 3 is projected as a wrapper over a
          // + b, becomes one wrapper over a + b with the data type of the projected one.
          XLONG* e = projectedAt(q_, colOf(inner)->sColId);
          if (e && e[0] == semTAG_PSM_EXPR) {
            if (c) c[semPSM_EXPR_dataType] = e[semPSM_EXPR_dataType];
            inner = linked(e, semPSM_EXPR_rpExpr);
            // The operand now comes from the projection, so value 1 is added to keep its columns
            // from being taken for output columns.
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
        // An AND node has no fixed size: its item links follow the header, one word each, so
        // nItems decides how much to copy. Unlike operands(), the loop below does not skip null
        // items; an AND is expected to have none.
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
        // A range open at one end has a null link for the missing bound, and operands() passes
        // over it.
        operands(c, n, f, {semPREDRANGE_rpCol, semPREDRANGE_rpLoValue, semPREDRANGE_rpHiValue});
        return true;
      }
      case semPNOT:
      case semUNARY_FUNC: {
        // Only the dry run asks this. The real run relies on the predicate having been through a
        // dry run against the same block, and copies the function without checking again.
        if (kind == semUNARY_FUNC && dry_ && constantAfter(n, f)) return false;
        // The size depends on the operator as well as the kind: some operators carry extra words
        // behind the operands, and these must come along in the copy.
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
        // The third operand may be absent; its null link is then left as copied.
        operands(c, n, f, {1, 2, 3});
        return true;
      }
      case semATOMIC_FUNC:
        // No operands to expand, so the plain copy is already complete.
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
        // A dry run does not look inside a sub-query. Whether one can move is settled by
        // semOptNestedTableQuerys(), from the count of sub-queries and the block's projections.
        if (dry_) return true;
        XLONG* c = copyOf(n, kind == semPREDEXISTS ? semPREDEXISTS_Size : semSCALARSUBQ_Size);
        put(t, c);
        // The copied link still leads to the old sub-query until this replaces it with the block
        // analysed anew.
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
    // Giving up at depth 64 answers "not constant", which leaves the decision to the remaining
    // checks of the dry run.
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
        // With value 1 set the column is one of a base table and varies by row. Without it the
        // projection decides: for UPPER(c) with c projected as 'x', the lookup finds a constant
        // and the conjunct stays outside.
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
        // An absent operand does not count against the function; one operand that is not constant
        // is enough to let it move.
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
    // The connection id is set aside while the text is built and analysed, and put back afterwards
    // because the caller's record goes on to serve further predicates.
    fed->ConnId = -1;
    // This has to come before the text is built, since the text takes its table and column names
    // from what is written here. It also unlinks the old sub-query from its master, so a sub-query
    // can go through recreate() only once.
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
    // The text holds only the sub-query, not the EXISTS or scalar context around it, so the
    // quantifier is set by hand.
    fresh[semQUERY_quantifier] = quantifier;
    return fresh;
  }

  // A column usually passes here twice: first as an output column, replaced by its projected
  // expression, then, if that expression contains columns, for each of those as a column of the
  // block's own tables.
  bool column(const ExpandTask& t) {
    XLONG* n = t.src;
    const auto* col = colOf(n);
    if (!(t.flags & 1)) {
      XLONG* e = projectedAt(q_, col->sColId);
      if (!e) return fail("semInnerProjExpand(): no projected item for the column");
      // Outside a wrapper the projected expression goes in without its own.
      if (e[0] == semTAG_PSM_EXPR && linked(e, semPSM_EXPR_rpExpr)) e = linked(e, semPSM_EXPR_rpExpr);
      // Without value 1 the result would be substituted again. If output column 2 is projected as
      // base column 5, the second visit would wrongly fetch projection item 5.
      work_.push_back({t.holder, t.word, e, t.flags | 1});
      return true;
    }
    if (t.flags & 2) {
      XLONG* meta = nullptr;
      // The table is sought by instance number in the block's FROM list first, then among its meta
      // tables. If neither has it, the column goes in bare.
      if (XLONG* tab = findInFrom(q_, [&](XLONG* x) { return x[semTABLE_tin] == col->shInstanceNum; }))
        meta = linked(tab, semTABLE_rpMetaRef);
      else
        for (XLONG* m = linked(q_, semQUERY_rpFirstMetaTable); m; m = linked(m, semMETATABLE_next))
          if (m[semMETATABLE_tin] == col->shInstanceNum) {
            meta = linked(m, semMETATABLE_rpMetaRef);
            break;
          }
      // Columns of a nested table, and of a meta table that itself refers to another, get no
      // wrapper and fall through to the plain link.
      if (meta && meta[0] != semTAG_NESTEDTABLE && meta[semMETATABLE_rpMetaRef] == 0) {
        XLONG* r = fresh(semMETAREF_Size);
        if (r) {
          r[semMETAREF_tag] = semTAG_METAREF;
          // The column node is shared with the projection; only the wrapper is new.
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
      c[0] = semTAG_PREDINLIST;
      c[semPREDEXPR_op] = n[semPREDEXPR_op];
      c[semPREDINLIST_quantifier] = n[semPREDINLIST_quantifier];
      c[semPREDEXPR_JoinOnPred] = n[semPREDEXPR_JoinOnPred];
    }
    put(t, c);
    // Tasks are gathered in list order with the left expression first, then pushed in reverse, so
    // that they come off the stack in list order.
    std::vector<ExpandTask> ts{{c, semPREDEXPR_rpLeftExpr, linked(n, semPREDEXPR_rpLeftExpr), t.flags}};
    XLONG* prev = nullptr;
    for (XLONG* e = linked(n, semPREDINLIST_rpConstList); e; e = linked(e, semPROJNODE_next)) {
      // A marker's value is no expression to copy; such a list stays.
      if (e[semPROJNODE_tag] == semTAG_PROJVAR) return fail("semInnerProjExpand(): a marker in an IN list");
      XLONG* item = fresh(semPROJCOL_Size);
      if (item) {
        // The type words are taken over, but not the links: next and argument must lead to the new
        // items, not to the old list.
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
      c[case_expr_tag] = semTAG_CASE;
      c[case_expr_dataType] = n[case_expr_dataType];
    }
    put(t, c);
    std::vector<ExpandTask> ts;
    XLONG* prev = nullptr;
    // The chain of WHEN items is built at once, while their conditions and values are only queued;
    // the order of the branches, which decides the result of a CASE, is thus fixed here.
    for (XLONG* w = linked(n, case_expr_rpWhenExprList); w; w = linked(w, case_when_expr_list_next)) {
      XLONG* item = fresh(case_when_expr_list_Size);
      if (item) {
        item[case_when_expr_list_tag] = semTAG_WHEN;
        if (prev)
          setLink(prev, case_when_expr_list_next, item);
        else
          setLink(c, case_expr_rpWhenExprList, item);
      }
      prev = item;
      ts.push_back({item, case_when_expr_list_rpWhenExpr, linked(w, case_when_expr_list_rpWhenExpr), t.flags});
      ts.push_back({item, case_when_expr_rpValueExpr, linked(w, case_when_expr_rpValueExpr), t.flags});
    }
    // A CASE without ELSE has a null link here, and the loop below queues nothing for it.
    ts.push_back({c, case_expr_rpElseExpr, linked(n, case_expr_rpElseExpr), t.flags});
    for (auto it = ts.rbegin(); it != ts.rend(); ++it)
      if (it->src) work_.push_back(*it);
    return true;
  }

  bool genKey(const ExpandTask& t) {
    XLONG* n = t.src;
    XLONG* c = copyOf(n, semGENKEY_FUNC_Size + semGetNumOfExtraOpFields(n[0]));
    put(t, c);
    // The copied head still leads to the old list, so it is cleared before new items are chained
    // on. The test of dry_ matters: there c is the source node, and clearing it would destroy the
    // original key list.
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
  // No memory object is needed, because a dry run allocates no nodes.
  Expander x(env, pcQuery, nullptr, true);
  return x.run(pred, 0) != nullptr;
}

// The predicate leaves the outer query for good, so every member of the union has to be able to
// take it; one that could not would let unfiltered rows through.
bool expandableEverywhere(envblock* env, XLONG* pred, XLONG* pcUnion, XLONG* pcQuery) {
  if (!pcUnion) return expandable(env, pred, pcQuery);
  return eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    return isUnionNode(m) ? expandableEverywhere(env, pred, m, pcQuery) : expandable(env, pred, m);
  });
}

// The items of a clause: an AND's, or the predicate itself.
int64_t clauseItems(const XLONG* clause) {
  if (!clause) return 0;
  // A clause that is not an AND is a single predicate and counts as one item.
  return clause[0] == semTAG_AND ? clause[semPANDN_nItems] : 1;
}

// A grouped block takes the predicate in HAVING, because it speaks of output columns, which exist
// only after grouping. With SUM(b) projected as s, s > 10 becomes HAVING SUM(b) > 10; in WHERE it
// would filter rows before they are summed.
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
    // Chosen for each member separately, as one member may be grouped and the next not.
    const int64_t clause = receivingClause(m);
    setLink(m, clause, semBoolExprForInnerQuery(env, m, list, clause, Mob, fed));
    return true;
  });
}

// The master block of a block: its master link, or itself.
}  // namespace

// The real copy: a node kind it does not know raises an error instead of giving null, so test with
// expandable() first. The result shares constants, base columns and projected aggregates with the
// trees it was made from.
XLONG* semInnerProjExpand(envblock* envptr, XLONG* pcExpr, XLONG* pcQuery, int64_t Flags, MOB Mob,
                          semFedInfo* pstFedInfo) {
  Expander x(envptr, pcQuery, Mob, false, pstFedInfo);
  return x.run(pcExpr, Flags);
}

// Builds a new AND from the clause already present and the moved predicates, expanded over this
// block's projection. The list is only read, so the same one can serve the next union member. The
// caller links the result into the block.
XLONG* semBoolExprForInnerQuery(envblock* envptr, XLONG* pcQuery, NodeInfo_t* pstNodesList, int64_t rpClause, MOB Mob,
                                semFedInfo* pstFedInfo) {
  const int64_t flags = rpClause == semQUERY_rpWhere ? 2 : 4;
  XLONG* present = linked(pcQuery, rpClause);
  int64_t n = clauseItems(present);
  // This count must follow the same path as the filling loop further down, since it fixes the size
  // of the node. Example: an AND of 2 items, one range entry with 2 comparisons and one plain
  // predicate give 2 + 2 + 1 = 5.
  for (NodeInfo_t* e = pstNodesList; e; e = e->TopLevelNext)
    for (NodeInfo_t* m = e; m; m = isRange(e) ? m->subLinkNext : nullptr) ++n;
  XLONG* all = newNode(envptr, Mob, semPANDN_rpFirst + n);
  all[semPANDN_tag] = semTAG_AND;
  all[semPANDN_nItems] = n;
  int64_t i = 0;
  // The items of an existing AND are taken over one by one, so that no AND is nested inside the
  // new one.
  if (present && present[0] == semTAG_AND)
    for (; i < present[semPANDN_nItems]; ++i) setLink(all, semPANDN_rpFirst + i, linked(present, semPANDN_rpFirst + i));
  else if (present)
    setLink(all, semPANDN_rpFirst + i++, present);
  for (NodeInfo_t* e = pstNodesList; e; e = e->TopLevelNext)
    for (NodeInfo_t* m = e; m; m = isRange(e) ? m->subLinkNext : nullptr) {
      // A range entry is chained through subLinkNext, one comparison per member; each is turned
      // back into a comparison before it is expanded.
      XLONG* pred = isRange(e) ? rangeComparison(envptr, m, Mob) : m->left;
      setLink(all, semPANDN_rpFirst + i++, semInnerProjExpand(envptr, pred, pcQuery, flags, Mob, pstFedInfo));
    }
  return all;
}

void semOptNestedQuery(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, NodeInfo_t* pstNodesList, MOB Mob,
                       int64_t ViewId) {
  semFedInfo fed{WDB_SERVER_JASTREL, -1, ViewId, -1};
  // With a union the predicates go to its members, and the clauses of pcQuery itself are left
  // alone.
  if (pcUnion) {
    pushIntoUnion(envptr, pcUnion, pcQuery, pstNodesList, Mob, &fed);
    return;
  }
  const int64_t clause = receivingClause(pcQuery);
  setLink(pcQuery, clause, semBoolExprForInnerQuery(envptr, pcQuery, pstNodesList, clause, Mob, &fed));
}

// Takes from the caller's list the predicates that can be applied inside a nested table and leaves
// the rest for the outer query. A predicate goes to the first nested table that accepts it, and
// the search ends once the list is empty.
void semOptNestedTableQuerys(envblock* envptr, XLONG* pcQuery, NodeInfo_t** ppstNodesList, MOB Mob) {
  for (XLONG* meta = linked(pcQuery, semQUERY_rpFirstMetaTable); meta && *ppstNodesList;
       meta = linked(meta, semMETATABLE_next)) {
    if (meta[0] != semTAG_NESTEDTABLE || meta[semNESTEDTABLE_rpRstrMeta] || meta[semNESTEDTABLE_DupId]) continue;
    XLONG* Q = linked(meta, semNESTEDTABLE_rpQuery);
    // Filtering before a row limit changes which rows make the cut: the first 10 rows filtered by
    // c > 5 are not the first 10 rows that have c > 5.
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
      // A range entry needs only its column's table instance compared. Other predicates are
      // examined as a whole, which also counts their sub-queries in nSub for the checks that
      // follow.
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
        // The entry goes to the front of the moved list, so that list is reversed, which does not
        // alter the result of an AND. From a, b, c with a and c moved, b remains and the moved
        // list is c, a. The successor was saved above because this overwrites it.
        e->TopLevelNext = moved;
        moved = e;
        ++nMoved;
      } else {
        // Only a kept entry becomes prev; after a removal prev still stands before the next
        // candidate.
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

// ---- Sub-queries of moved predicates --------------------------------------------------

void semSetTabRefNames(envblock* envptr, XLONG* pcSubQuery, XLONG* pcQuery, MOB /*Mob*/) {
  XLONG* first = linked(pcSubQuery, semQUERY_rpFrom);
  if (!first) treeError(envptr, "semSetTabRefNames(): the sub-query has no table");
  XLONG* master = masterOf(pcSubQuery);
  // Gives the columns of the sub-query's first table instance the names of the columns they stand
  // for in the nested block. The position comes from the outer column where there is one,
  // otherwise from the column itself.
  eachColumnOf(master, first[semTABLE_tin], [&](semCSTNode_t* c) {
    int64_t pos = c->sColId;
    if (XLONG* outer = outerOf(c)) {
      if (outer[0] == semTAG_METAREF) outer = linked(outer, semMETAREF_rpCol);
      pos = colOf(outer)->sColId;
      c->rpOuterCol = 0;
    }
    XLONG* inner = projectedAt(pcQuery, pos);
    // Text can refer to a column by table and name only, so an output column projected as an
    // expression cannot be restated here.
    if (!inner || inner[0] != semTAG_CSL) treeError(envptr, "semSetTabRefNames(): the column is no plain column");
    const auto* in = colOf(inner);
    XLONG* table = findInFrom(pcQuery, [&](XLONG* t) { return t[semTABLE_tin] == in->shInstanceNum; });
    if (!table) treeError(envptr, "semSetTabRefNames(): the table is not in the FROM list");
    // The correlation name comes first because in SQL it hides the table's own name within the
    // block.
    auto* name = static_cast<char*>(semLinkTarget(table, semTABLE_rpszCorrName, semRelativePtr, nullptr));
    if (!name || !name[0])
      name = static_cast<char*>(semLinkTarget(table, semTABLE_rpszTableName, semRelativePtr, nullptr));
    if (!name || !name[0]) treeError(envptr, "semSetTabRefNames(): the table has no name");
    c->pcEquiv = name;
    c->lFlag |= 0x400;
    std::memcpy(c->ColName, in->ColName, sizeof c->ColName);
    return true;
  });
  // Done last: the names are in place, and the old block must leave the master's lists, as a newly
  // analysed one takes over its role.
  UnlinkSubFromQSL(master, pcSubQuery);
}

void UnlinkSubFromQSL(XLONG* pcMaster, XLONG* pcSubQuery) {
  // The blocks below first, each with the blocks below it; a work list,
  // not a recursion.
  std::vector<XLONG*> order{pcSubQuery};
  // The vector grows while it is scanned, hence the index rather than an iterator. For S with
  // child A and grandchild B it becomes S, A, B, and the loop below then handles B, A, S.
  for (size_t i = 0; i < order.size(); ++i)
    for (XLONG* q = linked(pcMaster, semQUERY_rpQSL); q; q = linked(q, semQUERY_rpQSL))
      if (linked(q, semQUERY_rpParentQuery) == order[i]) order.push_back(q);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    XLONG* sub = *it;
    for (XLONG* prev = pcMaster; XLONG* q = linked(prev, semQUERY_rpQSL); prev = q)
      if (q == sub) {
        setLink(prev, semQUERY_rpQSL, linked(q, semQUERY_rpQSL));
        // The link is cleared after its successor has been handed to the predecessor; the break is
        // then needed, as the walk could not go on from sub. The count drops only for a block that
        // was found in the list.
        sub[semQUERY_rpQSL] = 0;
        --pcMaster[semQUERY_nSubqueries];
        break;
      }
    // The walk stops at the block's last table, since the chain may run on into tables of other
    // blocks.
    XLONG* last = linked(sub, semQUERY_rpLastTableOfBlock);
    for (XLONG* t = linked(sub, semQUERY_rpFrom); t; t = t == last ? nullptr : linked(t, semTABLE_next))
      t[semTABLE_type] = 'B';
    // The master keeps the aggregates of its blocks in one list; those owned by the removed block
    // go, the others keep their order.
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

// Parses the text into a temporary tree, then analyses it as a sub-query of pcQuery, with the
// result placed in Mob. The parse tree is released before the final walk over the new block.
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
    // The new block is analysed into the tree of pcQuery's master, so that it belongs to the same
    // statement as the nested block.
    tree.pcRoot = reinterpret_cast<char*>(masterOf(pcQuery));
    tree.Mob = Mob;
    tree.ePtrType = semRelativePtr;
    fresh = semAn().semPsmQuery(envptr, &parse, nullptr, nullptr, nullptr, pcQuery, &tree);
  }
  semOptSubQSemInfo s{envptr, Mob};
  walk(envptr, fresh, semOptSubQSem, &s, Mob);
  return fresh;
}
