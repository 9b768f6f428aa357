// Search conditions: negations pushed down, WHERE and HAVING analysed into
// the block, sub-queries tied to their parents, IN lists of values; the
// trees as goldens, the words that matter checked one by one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/small_stack.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

class Conditions : public QueryCatalog {
 protected:
  // The parse tree of a statement, read from its chunk as the phase reads it.
  semTreeInfo parseOnly(const std::string& text) {
    semTreeInfo p{};
    Outcome o = run(text);
    EXPECT_EQ(o.raised, 0) << text << ": " << o.message;
    memBeginReadingChunks(&env_, pcb_.Chunkmgr);
    void* buffer = nullptr;
    prsChunkHdr* hdr = nullptr;
    EXPECT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &buffer, &hdr), 1);
    p.pcBase = static_cast<char*>(buffer) - hdr->rpBase;
    p.ePtrType = semBasedPtr;
    p.pcRoot = p.pcBase + hdr->rpRoot;
    return p;
  }

  enum class Mode { Where, Expression, NoTrees };

  // The WHERE condition of `second` analysed into the analysed block of
  // `first`: as a WHERE clause, or as a bare expression (no negations
  // pushed down, the way a routine's condition is analysed), or as an
  // expression of a context without trees. The result goes to the block's
  // WHERE. Raised errors land in `refusal`.
  XLONG* overBlock(const char* first, const char* second, Mode mode, Analysis* refusal = nullptr) {
    Analysis a = analyse(first);
    EXPECT_NE(a.query, nullptr) << first << ": " << a.message;
    if (!a.query) return nullptr;
    XLONG* q = a.query;
    semTreeInfo p = parseOnly(second);
    semExprInfo info{};
    info.pcCommonSpace = p.pcBase;
    info.ResultStack = mobInstantiate(&env_, 120, 48, x_CallHeap);
    info.ePurpose = semRestriction;
    info.envptr = &env_;
    info.Mob = sem_.Mob;
    info.lGregFlag = 2;
    info.pcQuery = q;
    info.pstParseTree = mode == Mode::NoTrees ? nullptr : &p;
    info.pstSemanticTree = mode == Mode::NoTrees ? nullptr : &sem_;
    auto* root = reinterpret_cast<XLONG*>(p.pcRoot);
    Analysis out = attempt([&] {
      if (mode == Mode::Where) {
        semCheckWhereHaving(&env_, &info, query_rpWhere);
        return;
      }
      // The walks of a condition, without its negations pushed down.
      auto* cond = reinterpret_cast<char*>(root[query_rpWhere]);
      semWalkTree(&env_, cond, semBOOLEANOP, semProcessCasePreds, &info, semPreOrder, semBasedPtr, info.Mob);
      semWalkTree(&env_, cond, semBOOLEANOP, semCheckExpr, &info, semPostOrder, semBasedPtr, info.Mob);
      semSetLink(q, semQUERY_rpWhere, semTopResult(&info, 0)->pcExpr);
    });
    if (refusal) *refusal = out;
    return out.raised ? nullptr : q;
  }

  // The condition's operators in pre-order (tag, then the operator of a
  // predicate), for comparing parse conditions.
  static std::vector<XLONG> shape(const XLONG* e) {
    std::vector<XLONG> out;
    std::vector<const XLONG*> todo{e};
    while (!todo.empty()) {
      const XLONG* n = todo.back();
      todo.pop_back();
      if (!n) continue;
      out.push_back(n[0]);
      switch (n[0]) {
        case semTAG_OR:
          todo.push_back(reinterpret_cast<const XLONG*>(n[2]));
          todo.push_back(reinterpret_cast<const XLONG*>(n[1]));
          break;
        case semTAG_NOT: todo.push_back(reinterpret_cast<const XLONG*>(n[1])); break;
        case semTAG_AND:
          for (XLONG i = n[1] - 1; i >= 0; --i) todo.push_back(reinterpret_cast<const XLONG*>(n[i + 2]));
          break;
        case semTAG_PREDICATE: out.push_back(n[predicate_op]); break;
        case semTAG_INLIST_PREDICATE:
          out.push_back(n[predicate_op]);
          out.push_back(n[inlist_predicate_quantifier]);
          break;
        default: break;
      }
    }
    return out;
  }

  static const char* symbolName(const XLONG* wrapper) {
    return reinterpret_cast<const semCSTNode_t*>(semLinked(wrapper, semPSM_EXPR_rpExpr))->ColName;
  }
};

// Negations pushed down to the predicates: De Morgan over ORs, ANDs and
// chains of ANDs, NOT NOT, NOT EXISTS, NOT IN, a quantified comparison
// inverted before its rewrite, the NOT comparison forms, CASE conditions.
TEST_F(Conditions, NotPushDownGoldens) {
  checkGoldenFile("conditions", goldens({
      {"select id from orders where not (id = 1 or amount = 2)", true},
      {"select id from orders where not not id = 1", false},
      {"select id from orders where not (id = 1 and amount = 2)", false},
      {"select id from orders where not (id = 1 and amount = 2 and customer = 'x')", false},
      {"select id from orders where not exists (select id from customers)", false},
      {"select id from orders where not id in (1, 2)", false},
      {"select id from orders where not id > all (select id from customers)", false},
      {"select id from orders where not (id not = 5)", false},
      {"select id from orders where not (id not > 5)", false},
      {"select id from orders where not (id + 1 = amount)", false},
      {"select id from orders where case when not (id = 1 or id = 2) then 1 else 0 end = 1", false},
      {"select id from orders having not id = 1", false},
  }));
}

// Pushing down twice gives the same tree: the rewrite leaves no NOT above
// a predicate and inverts each operator once.
TEST_F(Conditions, PushDownIsIdempotent) {
  semTreeInfo p = parseOnly("select id from orders where not (id = 1 or not (amount = 2 and not id <> 3))");
  auto* root = reinterpret_cast<XLONG*>(p.pcRoot);
  MOB mob = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  NotsProcessing(&env_, reinterpret_cast<XLONG*>(root[query_rpWhere]), false, root, query_rpWhere, 0, mob);
  const std::vector<XLONG> once = shape(reinterpret_cast<XLONG*>(root[query_rpWhere]));
  // AND(NE, OR(EQ, EQ)): id <> 1 and (amount = 2 and id = 3).
  const std::vector<XLONG> want = {1193, 2187, NECOMP, 1193, 2187, EQCOMP, 2187, EQCOMP};
  EXPECT_EQ(once, want);
  NotsProcessing(&env_, reinterpret_cast<XLONG*>(root[query_rpWhere]), false, root, query_rpWhere, 0, mob);
  EXPECT_EQ(shape(reinterpret_cast<XLONG*>(root[query_rpWhere])), once);
}

// The block's AND holds the WHERE condition first and the conditions the
// FROM clause left there second; HAVING columns carry clause flag 4.
TEST_F(Conditions, WhereJoinsEarlierConditionsAndHavingFlags) {
  XLONG* q = overBlock("select id from orders where amount = 2", "select id from orders where id = 1", Mode::Where);
  ASSERT_NE(q, nullptr);
  const XLONG* a = semLinked(q, semQUERY_rpWhere);
  ASSERT_EQ(a[semPANDN_tag], 1193);
  EXPECT_EQ(a[semPANDN_nItems], 2);
  EXPECT_STREQ(symbolName(semLinked(semLinked(a, semPANDN_rpFirst), semPREDEXPR_rpLeftExpr)), "ID");
  EXPECT_STREQ(symbolName(semLinked(semLinked(a, semPANDN_rpFirst + 1), semPREDEXPR_rpLeftExpr)), "AMOUNT");

  // HAVING is pushed down the same way (then refused: no groups yet).
  Analysis h = analyse("select id from orders having not amount > 1");
  EXPECT_EQ(h.raised, -103);
  EXPECT_EQ(h.sqlstate, "50503");
  EXPECT_EQ(h.pinsLeft, 0);
  auto* block = reinterpret_cast<XLONG*>(sem_.pcRoot);
  ASSERT_NE(block[semQUERY_rpHaving], 0);
  EXPECT_EQ(semLinked(block, semQUERY_rpHaving)[semPREDEXPR_op], LECOMP);
  bool seen = false;
  for (auto* e = reinterpret_cast<semCSTNode_t*>(semLinked(block, semQUERY_rpCSL)); e; e = semNextCol(e))
    if (strcmp(e->ColName, "AMOUNT") == 0) {
      seen = true;
      EXPECT_EQ(e->lFlag & 0x6, 0x4);
    }
  EXPECT_TRUE(seen);
}

// Sub-queries: IN rewritten into EXISTS with its outer-reference table,
// EXISTS of two items, scalar sub-queries, two in one WHERE, nesting two
// deep, a name found in the sub-query itself, SELECT * inside one.
TEST_F(Conditions, SubqueryGoldens) {
  checkGoldenFile("subqueries", goldens({
      {"select id from orders where id in (select id from customers)", true},
      {"select id from orders where exists (select id, name from customers)", false},
      {"select (select name from customers) from orders", true},
      {"select (select id, name from customers) from orders", false},
      {"select id from orders where exists (select id from customers) and exists (select clerk from hr.orders)",
       false},
      {"select id from orders where exists (select id from customers where exists "
       "(select clerk from hr.orders where clerk = customer))",
       true},
      {"select id from orders where exists (select id from customers where id = 1)", false},
      {"select (select * from onecol) from orders", false},
  }));
}

TEST_F(Conditions, SubqueryBlocks) {
  // Two sub-queries: the one analysed second heads the list.
  Analysis two = analyse(
      "select id from orders where exists (select id from customers) and exists (select clerk from hr.orders)");
  ASSERT_NE(two.query, nullptr) << two.message;
  EXPECT_EQ(two.query[semQUERY_nSubqueries], 2);
  const XLONG* head = semLinked(two.query, semQUERY_rpQSL);
  const XLONG* own = semLinked(semLinked(head, semQUERY_rpFrom), semTABLE_next);
  EXPECT_EQ(own[semTABLE_obid], cat::HR_ORDERS);

  // Nested two deep: the innermost block reaches two levels out, the middle one one.
  Analysis nested = analyse(
      "select id from orders where exists (select id from customers where exists "
      "(select clerk from hr.orders where clerk = customer))");
  ASSERT_NE(nested.query, nullptr) << nested.message;
  const XLONG* inner = semLinked(nested.query, semQUERY_rpQSL);
  const XLONG* middle = semLinked(inner, semQUERY_rpQSL);
  EXPECT_EQ(inner[semQUERY_nOuterRefDepth], 2);
  EXPECT_EQ(middle[semQUERY_nOuterRefDepth], 1);
  EXPECT_EQ(semLinked(inner, semQUERY_rpParentQuery), middle);
  EXPECT_EQ(inner[semQUERY_quantifier], 1195);

  // A scalar sub-query: typed by its item, asked for one row.
  Analysis scalar = analyse("select (select name from customers) from orders");
  ASSERT_NE(scalar.query, nullptr) << scalar.message;
  const XLONG* p = semGetNextProjNode(&env_, scalar.query, nullptr);
  EXPECT_EQ(p[semPROJNODE_type], varcharT | 40);
  EXPECT_EQ(semLinked(scalar.query, semQUERY_rpQSL)[semQUERY_quantifier], 1196);
}

// Comparisons with a sub-query where no negation was pushed down: NOT IN,
// the profile's common type, one item only, and the contexts that have no
// trees or whose block has no FROM table.
TEST_F(Conditions, SubqueryComparisons) {
  XLONG* q = overBlock("select id from customers", "select id from customers where id not in (select id from orders)",
                       Mode::Expression);
  ASSERT_NE(q, nullptr);
  const XLONG* pred = semLinked(q, semQUERY_rpWhere);
  EXPECT_EQ(pred[0], 1006);
  EXPECT_EQ(pred[semPREDEXPR_op], NECOMP);
  EXPECT_EQ(pred[semPREDSUBQUERY_quantifier], QALL);
  EXPECT_EQ(semLinked(semLinked(pred, semPREDSUBQUERY_rpSubQueryRef), semSUBQUERYREF_rpSubQuery)[semQUERY_quantifier],
            QALL);

  q = overBlock("select id from customers", "select id from customers where id = any (select amount from orders)",
                Mode::Expression);
  ASSERT_NE(q, nullptr);
  pred = semLinked(q, semQUERY_rpWhere);
  const WdbDataType common = semMakeDecimal(12, 2);
  EXPECT_EQ(semLinked(pred, semPREDEXPR_rpLeftExpr)[semPSM_EXPR_dataType], common);
  EXPECT_EQ(semLinked(pred, semPREDSUBQUERY_rpSubQueryRef)[semSUBQUERYREF_type], common);

  const struct {
    const char* text;
    Mode mode;
    int64_t code;
    const char* message;
    const char* sqlstate;
  } refusals[] = {
      {"select id from customers where id in (select id, name from customers)", Mode::Expression, -71,
       "subquery may select only one item", "0H000"},
      {"select id from customers where id in (select id from orders)", Mode::NoTrees, -20,
       "Unsupported use of a sub-query", "0A000"},
      {"select id from customers where exists (select id from orders)", Mode::NoTrees, -20,
       "Unsupported use of a sub-query", "0A000"},
  };
  for (const auto& r : refusals) {
    Analysis a;
    EXPECT_EQ(overBlock("select id from customers", r.text, r.mode, &a), nullptr) << r.text;
    EXPECT_EQ(a.raised, r.code) << r.text;
    EXPECT_EQ(a.message, r.message) << r.text;
    EXPECT_EQ(a.sqlstate, r.sqlstate) << r.text;
    EXPECT_EQ(a.pinsLeft, 0) << r.text;
  }

  // A parent without FROM tables: a sub-query in a list of constants.
  Analysis outer = analyse("select id from customers");
  ASSERT_NE(outer.query, nullptr);
  outer.query[semQUERY_rpFrom] = 0;
  semTreeInfo p = parseOnly("select id from customers where exists (select id from orders)");
  semExprInfo info{};
  info.pcCommonSpace = p.pcBase;
  info.ResultStack = mobInstantiate(&env_, 120, 48, x_CallHeap);
  info.envptr = &env_;
  info.Mob = sem_.Mob;
  info.pcQuery = outer.query;
  info.pstParseTree = &p;
  info.pstSemanticTree = &sem_;
  const std::string message = attempt([&] {
                                semWalkTree(&env_, reinterpret_cast<char*>(reinterpret_cast<XLONG*>(p.pcRoot)[query_rpWhere]),
                                            semBOOLEANOP, semCheckExpr, &info, semPostOrder, semBasedPtr, info.Mob);
                              }).message;
  EXPECT_EQ(message, "a constant expression list has a subquery");
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
}

// IN lists: date strings become DATE constants in parse order, markers
// among the values take the list's type, and the refusals of a list's
// values and of a marker on the left.
TEST_F(Conditions, InListGoldens) {
  checkGoldenFile("in_lists", goldens({
      {"select 1 from events where on_day in ('2001-01-01', '2001-02-01')", true},
      {"select 1 from events where at_time not in ('10:00:00')", false},
      {"select id from orders where id in (3, 1, 2.5)", false},
      {"select 1 from events where on_day in ('not a date')", false},
      {"select 1 from events where qty in ('a')", false},
      {"select 1 from events where ? in (1, 2)", false},
      {"select id from orders where id in (?, 1, ?)", true},
  }));
}

TEST_F(Conditions, LongInList) {
  std::string text = "select id from orders where id in (0";
  for (int i = 1; i < 100000; ++i) text += "," + std::to_string(i);
  text += ")";
  Analysis a = analyse(text);
  ASSERT_NE(a.query, nullptr) << a.message;
  const XLONG* pred = semLinked(a.query, semQUERY_rpWhere);
  ASSERT_EQ(pred[0], 1067);
  int64_t n = 0;
  for (const XLONG* v = semLinked(pred, semPREDINLIST_rpConstList); v; v = semLinked(v, semPROJNODE_next)) ++n;
  EXPECT_EQ(n, 100000);
  semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
}

// A client's chain of 100,000 ORed or ANDed comparisons, alone or under a
// NOT, on a small stack: refused as nested too deeply, nothing left pinned.
// A chain within the limit is pushed down and analysed.
TEST_F(Conditions, DeepConditionsOnASmallStack) {
  for (const char* op : {" or ", " and "}) {
    std::string chain = "id = 0";
    for (int i = 1; i < 100000; ++i) chain += op + ("id = " + std::to_string(i));
    for (const std::string& where : {chain, "not (" + chain + ")"}) {
      Analysis a;
      onSmallStack([&] { a = analyse("select id from orders where " + where); });
      EXPECT_EQ(a.raised, -213) << op << a.message;
      EXPECT_EQ(a.sqlstate, "54001");
      EXPECT_EQ(a.pinsLeft, 0);
      EXPECT_TRUE(a.sysmanKept);
    }
  }
  std::string chain = "id = 0";
  for (int i = 1; i < semMAX_CONDITION_DEPTH - 2; ++i) chain += " or id = " + std::to_string(i);
  Analysis a;
  onSmallStack([&] { a = analyse("select id from orders where not (" + chain + ")"); });
  ASSERT_NE(a.query, nullptr) << a.message;
  EXPECT_EQ(semLinked(a.query, semQUERY_rpWhere)[0], 1193);
}

}  // namespace
