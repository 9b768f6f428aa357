// Grouping and ordering lists, the grouping rules, sampling clauses and
// aggregates: goldens of whole statements, and the words that matter
// checked one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

using Grouping = QueryCatalog;

// Positions 0 and 3 lie just outside a two-item select list, so both ends of the GROUP BY range
// are tried, and the upper end again for ORDER BY. Several statements come in near pairs that
// differ in one term, such as "group by id + 1" with "id + 1" selected and with only "id"
// selected.
TEST_F(Grouping, Goldens) {
  checkGoldenFile("grouping", goldens({
      {"select customer, count(*) from orders group by customer order by 2 desc nulls first", true},
      {"select id, customer from orders group by 0", false},
      {"select id, customer from orders group by 3", false},
      {"select id, customer from orders order by 3", false},
      {"select amount * 2 as twice from orders order by twice", false},
      {"select id from orders group by id order by customer", false},
      {"select id from orders order by customer", false},
      {"select distinct id from orders order by customer", false},
      {"select distinct id from orders order by id", false},
      {"select count(*), id from orders group by 1, id", false},
      {"select id, rank() over (order by id) from orders group by id, 2", false},
      {"select id, count(*) from orders group by 2", false},
      {"select id, customer from orders group by id", false},
      {"select id, max(customer) from orders group by id", false},
      {"select id + 1 from orders group by id", false},
      {"select id + 1 from orders group by id + 1", false},
      {"select id from orders group by id + 1", false},
      {"select customer, (select max(c.id) from customers c where c.name = orders.customer) from orders group by customer",
       false},
      {"select customer, (select max(c.id) from customers c where c.id = orders.id) from orders group by customer",
       false},
      {"select photo from orders group by id", false},
      {"select id from orders group by photo", false},
      {"select photo from orders order by 1", false},
      {"select id from orders order by photo", false},
      {"select id from orders order by nosuch", false},
      {"select id from orders group by id having customer = 'x'", false},
      {"select count(*) from orders having count(*) > 1", false},
      {"select id from orders group by id having id > 1", false},
  }));
}

// Grouping and ordering items share one node layout, so the same walk over semGROUPBY_next serves
// both lists. A null first node gives an empty vector. The vector holds pointers into the analysed
// tree, not copies, and keeps the order of the links.
std::vector<const XLONG*> list(const XLONG* first) {
  std::vector<const XLONG*> out;
  for (const XLONG* n = first; n; n = semLinked(n, semGROUPBY_next)) out.push_back(n);
  return out;
}

TEST_F(Grouping, NodesAndSortCodes) {
  // The select list fixes the positions expected below: id is 1, customer 2, amount 3 and note 4.
  // The statement names id twice in GROUP BY and reaches customer twice in ORDER BY, once by name
  // and once as position 2, to show what happens to repeats.
  Analysis a = analyse(
      "select id, customer, amount, note from orders group by id, note, customer, amount, id "
      "order by id asc nulls first, customer, amount desc nulls first, note desc, 2 nulls last");
  ASSERT_NE(a.query, nullptr) << a.message;
  std::vector<const XLONG*> g = list(semLinked(a.query, semQUERY_rpGroupBy));
  ASSERT_EQ(g.size(), 5u);
  // The items stay in the order written and the repeated id is kept: id, note, customer, amount,
  // id gives 1, 4, 2, 3, 1.
  const XLONG groupPos[] = {1, 4, 2, 3, 1};
  for (size_t i = 0; i < g.size(); ++i) {
    EXPECT_EQ(g[i][semGROUPBY_projPos], groupPos[i]) << i;
    // 2125 marks an item that was matched to the select list and so has a position. The unselected
    // column further down carries 2107 instead.
    EXPECT_EQ(g[i][semGROUPBY_colSpecd], 2125);
    // A grouping item has no direction, so its sort word stays 0. Only the ordering list carries
    // codes.
    EXPECT_EQ(g[i][semGROUPBY_ascDesc], 0);
  }
  std::vector<const XLONG*> o = list(semLinked(a.query, semQUERY_rpOrderBy));
  ASSERT_EQ(o.size(), 5u);
  // Ascending with nulls first is 113 and plain ascending 114; "2 nulls last" also gives 114, so
  // nulls last is the default for an ascending item. Descending with nulls first is 115 and plain
  // descending 116. The fifth item repeats position 2 and is kept.
  const XLONG orderPos[] = {1, 2, 3, 4, 2}, codes[] = {113, 114, 115, 116, 114};
  for (size_t i = 0; i < o.size(); ++i) {
    EXPECT_EQ(o[i][semGROUPBY_projPos], orderPos[i]) << i;
    EXPECT_EQ(o[i][semGROUPBY_ascDesc], codes[i]) << i;
  }

  // A column that is not selected: its symbol, tag 2107, no position.
  a = analyse("select count(*) from orders group by customer order by customer desc");
  ASSERT_NE(a.query, nullptr) << a.message;
  // Both clauses name the same unselected column, so one body checks both lists. Only the first
  // node is read, as each list has a single item.
  for (XLONG w : {semQUERY_rpGroupBy, semQUERY_rpOrderBy}) {
    const XLONG* n = semLinked(a.query, w);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n[semGROUPBY_colSpecd], 2107);
    // With tag 2107 the rpCST link leads to a column symbol, not to a tree node of XLONG words,
    // hence the cast before its fields are read.
    const auto* sym = reinterpret_cast<const semCSTNode_t*>(semLinked(n, semGROUPBY_rpCST));
    EXPECT_STREQ(sym->ColName, "CUSTOMER");
    EXPECT_TRUE(sym->lFlag & 0x8);
  }
}

// A grouping or ordering expression is found in the select list with its
// character constants compared by their texts, not by where they lie.
TEST_F(Grouping, ExpressionsWithTextsMatchTheSelectList) {
  // The text is pasted into the statement three times, so 'big' and 'low' occur at three different
  // places in it. A match by address would fail here.
  const std::string e = "case when id > 1 then 'big' else 'low' end";
  Analysis a = analyse("select customer, " + e + ", count(*) from orders group by customer, " + e + " order by " + e);
  ASSERT_NE(a.query, nullptr) << a.message;
  std::vector<const XLONG*> g = list(semLinked(a.query, semQUERY_rpGroupBy));
  ASSERT_EQ(g.size(), 2u);
  // The select list is customer, the CASE, count(*), so the expression is item 2 in the grouping
  // list and in the ordering list alike.
  EXPECT_EQ(g[1][semGROUPBY_projPos], 2);
  EXPECT_EQ(semLinked(a.query, semQUERY_rpOrderBy)[semGROUPBY_projPos], 2);
  // 'lot' differs from 'low' only in its last character and has the same length, so a comparison
  // of type and length alone would wrongly find a match.
  a = analyse("select " + e + " from orders group by case when id > 1 then 'big' else 'lot' end");
  EXPECT_EQ(a.raised, -30);
  EXPECT_EQ(a.message, "unable to find a matching projected expression");
}

TEST_F(Grouping, PositionsListSortedOnce) {
  MOB mob = mobInstantiate(&env_, 400, 200, x_CallHeap);
  semGroupedField* head = nullptr;
  // The returned head must be taken over on every call, because a smaller position goes in front:
  // after 3 the head is 3, and adding 1 makes 1 the head. The second 3 and the second 1 add
  // nothing, so seven calls leave five nodes.
  for (int64_t p : {3, 1, 3, 2, 5, 1, 4}) head = semGroupByFieldNo(&env_, head, p, mob);
  std::vector<int64_t> got;
  for (semGroupedField* c = head; c; c = c->pstNext) got.push_back(c->sFieldNo);
  EXPECT_EQ(got, (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

// The refusals that name something in the request's error-value text, and
// the compatibility mode's rule on columns not selected.
TEST_F(Grouping, RefusalsNameTheirObject) {
  struct Case {
    const char* text;
    int64_t code;
    const char* sqlstate;
    const char* errvl1;
  } cases[] = {
      {"select count(*), id from orders group by 1, id", -126, "50500", "1"},
      {"select id, rank() over (order by id) from orders group by id, 2", -126, "50500", "2"},
      {"select id from orders group by id order by customer", -70, "50500", "CUSTOMER"},
      {"select distinct id from orders order by amount", -70, "50500", "AMOUNT"},
  };
  for (const Case& c : cases) {
    // The text is emptied before each statement, so a name left by the previous case cannot make
    // this one pass.
    env_.errvl1[0] = 0;
    Analysis a = analyse(c.text);
    EXPECT_EQ(a.raised, c.code) << c.text;
    EXPECT_EQ(a.sqlstate, c.sqlstate) << c.text;
    EXPECT_STREQ(env_.errvl1, c.errvl1) << c.text;
  }
  // This refusal is checked through the object type and name of the result, where the cases above
  // are checked through the error-value text.
  Analysis a = analyse("select id, customer from orders group by id");
  EXPECT_EQ(a.raised, -73);
  EXPECT_EQ(a.objtype, 1);
  EXPECT_EQ(a.objname, "CUSTOMER");

  // The mode is switched on in the fixture's user record, so it holds for the analyses that follow
  // until it is set back below. Ordering by an unselected column is refused here even without
  // GROUP BY or DISTINCT, with the same code -70 as the cases above.
  user_.compatflg = 2;
  a = analyse("select id from orders order by customer");
  EXPECT_EQ(a.raised, -70);
  EXPECT_EQ(a.message, "grouping or ordering by field that is not selected");
  EXPECT_STREQ(env_.errvl1, "CUSTOMER");
  a = analyse("select id from orders order by id");
  EXPECT_NE(a.query, nullptr) << a.message;
  // Grouping by a selected column is no internal inconsistency in that mode.
  a = analyse("select id, count(*) from orders group by id");
  EXPECT_NE(a.query, nullptr) << a.message;
  // The checks since the mode was set are EXPECTs, which carry on after a failure, so this reset
  // is reached even when one of them fails. An ASSERT among them could return from the test with
  // the mode still on.
  user_.compatflg = 0;
}

// A sample count must be above 0 and, when a second number is given, not above it: 5 in 5 is
// accepted while 10 in 5 and 3 in 2 are refused. Both clauses raise -20 and are told apart by
// SQLSTATE, 50600 for WITH SAMPLE and 50700 for FETCH FIRST.
TEST_F(Grouping, SamplingClauses) {
  struct Case {
    const char* clause;
    int64_t raised;
    const char* sqlstate;
    // These three words are read only for accepted statements, so refused rows leave them 0. A den
    // of 0 in an accepted row means that the clause gave no second number, as in "with sample of
    // 7".
    XLONG tag, num, den;
  } cases[] = {
      {"with sample of 0", -20, "50600", 0, 0, 0},
      {"with sample of 5 in 5", 0, "", 1041, 5, 5},
      {"with sample of 10 in 5", -20, "50600", 0, 0, 0},
      {"with sample of 7", 0, "", 1041, 7, 0},
      {"fetch first 0 only", -20, "50700", 0, 0, 0},
      {"fetch first 3 in 2 only", -20, "50700", 0, 0, 0},
      {"fetch first 2 in 100000 only", 0, "", 2139, 2, 100000},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("select id from orders ") + c.clause;
    Analysis a = analyse(text);
    EXPECT_EQ(a.raised, c.raised) << text << ": " << a.message;
    EXPECT_EQ(a.sqlstate, c.sqlstate) << text;
    // A refused statement has no tree to look into; its code and SQLSTATE have been compared by
    // now.
    if (!a.query) continue;
    // The two clauses hang from different words of the query block but share one node layout, so
    // the tag picks the link and the three checks after it serve both.
    const XLONG* s = semLinked(a.query, c.tag == semTAG_WITH_SAMPLE ? semQUERY_rpWithSample : semQUERY_rpFetchFirst);
    ASSERT_NE(s, nullptr) << text;
    EXPECT_EQ(s[semSAMPLE_tag], c.tag);
    EXPECT_EQ(s[semSAMPLE_num], c.num);
    EXPECT_EQ(s[semSAMPLE_den], c.den);
  }
  // A count that is no integer reads as 0.
  XLONG decimal[6] = {1043, static_cast<XLONG>(semMakeDecimal(2, 1)), 0, 15, 0, 0};
  // The clause node is built by hand around a DECIMAL constant and given straight to the check,
  // without parsing. Its count word holds the address of the constant, so both arrays must live
  // until the call returns.
  XLONG clause[3] = {1041, reinterpret_cast<XLONG>(decimal), 0};
  MOB mob = mobInstantiate(&env_, 400, 200, x_CallHeap);
  // The check is expected to raise; attempt turns that into an Analysis whose fields can be
  // compared like those of a whole statement. The outcome is the same as for a count of 0.
  Analysis a = attempt([&] { semChkSample(&env_, clause, nullptr, mob); });
  EXPECT_EQ(a.raised, -20);
  EXPECT_EQ(a.sqlstate, "50600");
  EXPECT_EQ(a.message, "the sample number is not greater than 0");
}

class Aggregates : public QueryCatalog {
 protected:
  // A restriction context over the analysed block q, for one check alone.
  semExprInfo context(XLONG* q) {
    // Value initialisation zeroes the fields that are not set below, so the check starts from a
    // known state. The node storage is the fixture's own, shared with the analysed tree, while the
    // result stack is new for each context.
    semExprInfo info{};
    info.envptr = &env_;
    info.Mob = sem_.Mob;
    info.ResultStack = mobInstantiate(&env_, 120, 48, x_CallHeap);
    info.pcQuery = q;
    info.ePurpose = semRestriction;
    return info;
  }
};

TEST_F(Aggregates, Goldens) {
  checkGoldenFile("aggregates", goldens({
      {"select sum(id), sum(id), count(*), count(*) from orders", true},
      {"select count(*) from orders where exists (select count(*) from customers)", false},
      {"select avg(amount), sum(amount + 1), max(distinct customer), min(note), count(distinct id) from orders", false},
      {"select sum(5), count(5), count(distinct 5), stddev(5), max(5) from orders", false},
      {"select sumsq(5) from orders", false},
      {"select median(distinct id) from orders", false},
      {"select sum(customer) from orders", false},
      {"select max(customer), count(photo) from orders", false},
      {"select sum(photo) from orders", false},
      {"select sum(?) from orders", false},
      {"select stddev(on_day - on_day) from events", false},
      {"select customer, sum(amount) + 1 from orders group by customer having sum(amount) > 10 order by 2", false},
      {"select id from orders o where id > (select avg(c.id) from customers c having count(*) > 1)", false},
  }));
}

// The projection's type and flags, and the block's aggregate words.
TEST_F(Aggregates, ResultTypesAndSymbols) {
  // The statement reads id from two tables, so sum(orders.id) and sum(h.id) look alike in
  // operation and type but must remain two aggregates.
  Analysis a = analyse("select count(*), sum(orders.id), avg(amount), sum(h.id), max(distinct orders.id), count(orders.id) from orders, hr.orders h");
  ASSERT_NE(a.query, nullptr) << a.message;
  std::vector<const XLONG*> proj;
  for (const XLONG* p = semLinked(a.query, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next)) proj.push_back(p);
  ASSERT_EQ(proj.size(), 6u);
  // The rows follow the select list. COUNT(*) has an operation of its own, 21, apart from 2 for
  // COUNT of a column. MAX keeps its argument's type, while SUM of an integer widens to
  // DECIMAL(20,0).
  const struct {
    XLONG op;
    WdbDataType type;
  } want[] = {{21, unsignedT},
              {5, semMakeDecimal(20, 0)},
              {6, semMakeDecimal(20, 12)},
              {5, semMakeDecimal(20, 0)},
              {3, integerT},
              {2, unsignedT}};
  for (size_t i = 0; i < proj.size(); ++i) {
    EXPECT_EQ(proj[i][semPROJNODE_tag], 2162) << i;
    EXPECT_EQ(proj[i][semPROJNODE_type], want[i].type) << i;
    const XLONG* s = semLinked(proj[i], semPROJAGG_rpAggSym);
    EXPECT_EQ(s[semAGGRLIST_op], want[i].op) << i;
    EXPECT_EQ(s[semAGGRLIST_resultType], want[i].type) << i;
    // COUNT(*) has no argument, so its parameter type is 0; the other five take a plain column,
    // 2107.
    EXPECT_EQ(s[semAGGRLIST_parameterType], i == 0 ? 0 : 2107) << i;
    EXPECT_EQ(semLinked(s, semAGGRLIST_rpQuery), a.query);
  }
  // Six items give six symbols, so nothing was merged. Were columns matched by name alone, the two
  // sums of id would share one and the count would be 5.
  EXPECT_EQ(a.query[semQUERY_nAggs], 6);
  EXPECT_EQ(a.query[semQUERY_nAggsBlock], 6);
  EXPECT_EQ(a.query[semQUERY_AggFlags], 3);
  // Aggregates in the select list make the block grouped although it has no GROUP BY clause.
  EXPECT_EQ(a.query[semQUERY_bHasGroups], 1);

  // Equal expressions share a symbol, wrapped once.
  a = analyse("select sum(amount + 1), sum(amount + 1), sum(amount + 2) from orders");
  ASSERT_NE(a.query, nullptr) << a.message;
  // Three aggregates leave two symbols: the two sums of amount + 1 share one, and amount + 2 gets
  // its own.
  EXPECT_EQ(a.query[semQUERY_nAggsBlock], 2);
  const XLONG* p0 = semLinked(a.query, semQUERY_rpProj);
  const XLONG* p1 = semLinked(p0, semPROJNODE_next);
  // The links are compared as addresses, which proves that both projections lead to the same
  // symbol and not to two equal ones.
  EXPECT_EQ(semLinked(p0, semPROJAGG_rpAggSym), semLinked(p1, semPROJAGG_rpAggSym));
  const XLONG* sym = semLinked(p0, semPROJAGG_rpAggSym);
  EXPECT_EQ(sym[semAGGRLIST_parameterType], 2105);
  EXPECT_EQ(semLinked(sym, semEXPRAGGR_rpExpr)[semPSM_EXPR_tag], 2105);

  // COUNT(*) in HAVING does not make the block grouped; flags of COUNT(*).
  a = analyse("select id from orders group by id having count(*) > 1");
  ASSERT_NE(a.query, nullptr) << a.message;
  EXPECT_EQ(a.query[semQUERY_bHasGroups], 0);
  EXPECT_EQ(a.query[semQUERY_AggFlags], 2);

  semExprInfo info = context(a.query);
  // The second word is 0 for COUNT(*), so nothing is pushed on the result stack before the call.
  // The COUNT of an argument in a later test sets that word to 1 and pushes its argument first.
  XLONG star[3] = {1102, 0, 0};
  Analysis b = attempt([&] { semCheckAggregate(star, &info); });
  ASSERT_EQ(b.raised, 0) << b.message;
  const semResult_t* r = semTopResult(&info, 0);
  EXPECT_EQ(r->stype, unsignedT);
  // The flags are compared as a whole: 0x1C is 0x10, 0x8 and 0x4 together, and a further bit would
  // fail the test as much as a missing one.
  EXPECT_EQ(r->sFlags, 0x1C);
  EXPECT_EQ(r->pcExpr[semAGGRLIST_op], 21);
}

TEST_F(Aggregates, SumAndAverageRules) {
  // For DECIMAL(10,2) the sum gains ten digits, (20,2), and the average gains them after the
  // point, (20,12). Precision stops at 50: for (45,5) the sum is (50,5), and the average keeps the
  // 40 digits before the point, which leaves a scale of 10. SMALLINT sums to the same type as
  // INTEGER but averages to the narrower (15,10).
  const struct {
    WdbDataType arg, sum, avg;
  } cases[] = {
      {unsignedT, semMakeDecimal(29, 0), semMakeDecimal(29, 10)},
      {smallintT, semMakeDecimal(20, 0), semMakeDecimal(15, 10)},
      {integerT, semMakeDecimal(20, 0), semMakeDecimal(20, 10)},
      {semMakeDecimal(10, 2), semMakeDecimal(20, 2), semMakeDecimal(20, 12)},
      {semMakeDecimal(45, 5), semMakeDecimal(50, 5), semMakeDecimal(50, 10)},
      {semMakeApprox(20), semMakeApprox(20), semMakeApprox(20)},
      {semMakeApprox(16), double_floatT, double_floatT},
      {intervalDaysT, intervalDaysT, intervalDaysT},
      {floatT, double_floatT, double_floatT},
      {double_floatT, double_floatT, double_floatT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(semSumType(c.arg), c.sum) << std::hex << c.arg;
    EXPECT_EQ(semAvgType(c.arg), c.avg) << std::hex << c.arg;
  }
}

// A typed marker may be NULL: the rewrite of an aggregate of it carries a
// first WHEN item "marker IS NULL".
TEST_F(Aggregates, ConstantsThatMayBeNull) {
  // The descriptor is laid over a plain byte buffer sized for three variables, which must outlive
  // the analysis that reads it. The vector starts zeroed, so the fields not set here are 0.
  std::vector<char> area(SQLDASIZE(3));
  auto* d = reinterpret_cast<sqlda*>(area.data());
  d->sqln = 3;
  // One description per marker, in the order of the question marks. The fourth aggregate,
  // count(5), has no marker and needs none.
  for (int i = 0; i < 3; ++i) {
    sqlda_var(d, i)->sqltype = 2;
    sqlda_var(d, i)->sqllen = 4;
  }
  Analysis a = analyse("select count(?), count(distinct ?), stddev(?), count(5) from orders", d);
  ASSERT_NE(a.query, nullptr) << a.message;
  const XLONG* p = semLinked(a.query, semQUERY_rpProj);
  // Three entries suffice for four projections, because the turn for i == 3 continues before it
  // reads this array. The -1 is only this table's sign for a NULL result, as STDDEV gives where
  // the counts give 0.
  const XLONG firstValue[] = {0, 0, -1};  // UNSIGNED 0, UNSIGNED 0, NULL
  for (int i = 0; i < 4; ++i, p = semLinked(p, semPROJNODE_next)) {
    ASSERT_NE(p, nullptr);
    // An aggregate of a constant is projected as an expression, 2164, not as the plain aggregate,
    // 2162, of the earlier test.
    EXPECT_EQ(p[semPROJNODE_tag], 2164) << i;
    const XLONG* c = semLinked(semLinked(p, semPROJEXPR_AGG_rpExpr), semPSM_EXPR_rpExpr);
    ASSERT_EQ(c[case_expr_tag], 2109) << i;
    const XLONG* w = semLinked(c, case_expr_rpWhenExprList);
    const XLONG* cond = semLinked(w, case_when_expr_list_rpWhenExpr);
    if (i == 3) {
      // A constant is known: only COUNT(*) = 0.
      EXPECT_EQ(cond[semPREDEXPR_op], 5);
      // A single WHEN item proves that no NULL guard was added for a literal that cannot be NULL.
      EXPECT_EQ(semLinked(w, case_when_expr_list_next), nullptr);
      continue;
    }
    EXPECT_EQ(cond[semPREDEXPR_op], 1) << i;
    const XLONG* v = semLinked(w, case_when_expr_rpValueExpr);
    if (firstValue[i] < 0) {
      EXPECT_EQ(v[semPCON_type], nullT);
    } else {
      EXPECT_EQ(v[semPCON_type], unsignedT);
      EXPECT_EQ(v[semPCON_isnull], 0);
      EXPECT_EQ(v[semPCON_value], firstValue[i]);
    }
    // The guard comes first and the test of COUNT(*) against 0 second, so a marker that is NULL is
    // settled before the row count matters.
    const XLONG* next = semLinked(w, case_when_expr_list_next);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(semLinked(next, case_when_expr_list_rpWhenExpr)[semPREDEXPR_op], 5);
  }
  // COUNT(*) is entered once for all four.
  EXPECT_EQ(a.query[semQUERY_nAggsBlock], 1);

  // The NULL literal (which the grammar keeps out of an aggregate's
  // argument) counts no row: the constant 0 outright.
  semExprInfo info = context(a.query);
  // The 1 in the second word says that an argument is waiting on the result stack, so it must be
  // pushed before the check runs. Both calls sit inside attempt so that an error raised by either
  // is caught.
  XLONG count[3] = {1102, 1, 0};
  Analysis b = attempt([&] {
    semPushResult(&info, nullT, semRESULT_SCALAR | 0x20, semNullConstant(&info));
    semCheckAggregate(count, &info);
  });
  ASSERT_EQ(b.raised, 0) << b.message;
  const semResult_t* r = semTopResult(&info, 0);
  EXPECT_EQ(r->stype, unsignedT);
  // The result expression is itself a constant node here, where COUNT(*) in the earlier test left
  // an aggregate symbol. Type, null word and value are checked apart, since an UNSIGNED NULL would
  // pass the type check alone.
  EXPECT_EQ(r->pcExpr[semPCON_type], unsignedT);
  EXPECT_EQ(r->pcExpr[semPCON_isnull], 0);
  EXPECT_EQ(r->pcExpr[semPCON_value], 0);
}

using Windows = QueryCatalog;

// The window node of the block's first projection.
const XLONG* firstWindow(const XLONG* q) {
  // The links go from the block to its first projection, then to the expression wrapper and then
  // to the node inside it. Callers must have asserted that the query is not null, and the window
  // function must be the first item selected.
  return semLinked(semLinked(semLinked(q, semQUERY_rpProj), semPROJEXPR_rpExpr), semPSM_EXPR_rpExpr);
}

TEST_F(Windows, Goldens) {
  checkGoldenFile("windows", goldens({
      {"select rank() over (partition by customer, customer order by id, id desc) from orders", true},
      {"select lag(on_day, 1, '2001-01-01') over (order by stamp), lead(qty, 2, 7) over (order by stamp) from events",
       false},
      {"select sum(amount) over (partition by customer order by id), count(*) over () from orders", false},
      {"select id, rank() over (order by id) from orders group by id", false},
      {"select id, rank() over (order by amount) from orders group by id", false},
  }));
}

// The operation and result type of each function, with and without an
// ordering, and the refusals.
TEST_F(Windows, OperationsAndRefusals) {
  // An aggregate takes another operation code once its window is ordered: COUNT(*) is 21 without
  // an ordering and 1031 with one, MIN 4 and 1033, COUNT(DISTINCT) 22 and 1032. COUNT of a column,
  // STDDEV and ONEOF are accepted over a partition but refused over an ordering. LAG and LEAD take
  // the type of their first argument, and an offset of 0 is refused, as is NTILE(0).
  struct Case {
    const char* item;
    int64_t raised;
    const char* sqlstate;
    XLONG op;
    WdbDataType type;
  } cases[] = {
      {"row_number() over (order by id)", 0, "", 1025, unsignedT},
      {"rank() over (order by id)", 0, "", 1027, unsignedT},
      {"dense_rank() over (order by id)", 0, "", 1028, unsignedT},
      {"ntile(4) over (order by id)", 0, "", 1030, unsignedT},
      {"cume_dist() over (order by id)", 0, "", 1026, double_floatT},
      {"percent_rank() over (order by id)", 0, "", 1029, double_floatT},
      {"lag(customer) over (order by id)", 0, "", 1039, characterT | 20},
      {"lead(amount, 3) over (order by id)", 0, "", 1040, semMakeDecimal(10, 2)},
      {"count(*) over ()", 0, "", 21, unsignedT},
      {"count(*) over (order by id)", 0, "", 1031, unsignedT},
      {"count(id) over (partition by customer)", 0, "", 2, unsignedT},
      {"count(distinct id) over (order by amount)", 0, "", 1032, unsignedT},
      {"count(distinct id) over (partition by customer)", 0, "", 22, unsignedT},
      {"max(customer) over (order by id)", 0, "", 1034, characterT | 20},
      {"min(id) over (order by id)", 0, "", 1033, integerT},
      {"min(id) over (partition by customer)", 0, "", 4, integerT},
      {"sum(id) over (order by amount)", 0, "", 1035, semMakeDecimal(20, 0)},
      {"sum(distinct id) over (order by amount)", 0, "", 1036, semMakeDecimal(20, 0)},
      {"avg(amount) over (order by id)", 0, "", 1037, semMakeDecimal(20, 12)},
      {"avg(distinct amount) over (partition by id)", 0, "", 24, semMakeDecimal(20, 12)},
      {"stddev(amount) over (partition by id)", 0, "", 7, double_floatT},
      {"median(amount) over (partition by id)", 0, "", 13, semMakeDecimal(10, 2)},
      {"oneof(customer) over (partition by id)", 0, "", 20, characterT | 20},
      {"count(id) over (order by amount)", -20, "50000", 0, 0},
      {"oneof(id) over (order by amount)", -20, "50000", 0, 0},
      {"stddev(amount) over (order by id)", -20, "50000", 0, 0},
      {"variance(distinct amount) over (partition by id)", -20, "50000", 0, 0},
      {"sum(customer) over (partition by id)", -20, "22500", 0, 0},
      {"sum(photo) over (partition by id)", -11, "22500", 0, 0},
      {"sum(?) over (partition by id)", -11, "22500", 0, 0},
      {"sum(5) over (partition by id)", -11, "22500", 0, 0},
      {"rank() over (order by photo)", -11, "22500", 0, 0},
      {"rank() over (order by ?)", -11, "22500", 0, 0},
      {"rank() over (partition by photo order by id)", -11, "22500", 0, 0},
      {"ntile(0) over (order by id)", -20, "22003", 0, 0},
      {"lag(id, 0) over (order by id)", -20, "22003", 0, 0},
      {"lag(id, 1, 'x') over (order by id)", -11, "22500", 0, 0},
      {"lag(id, 1, 99999999999999999999) over (order by id)", -11, "22500", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("select ") + c.item + " from orders";
    Analysis a = analyse(text);
    EXPECT_EQ(a.raised, c.raised) << text << ": " << a.message;
    EXPECT_EQ(a.sqlstate, c.sqlstate) << text;
    if (!a.query) continue;
    const XLONG* p = semLinked(a.query, semQUERY_rpProj);
    // A windowed aggregate is projected as an expression, 2125, and not as an aggregate, 2162. The
    // assertion guards the next step, which follows links that belong to that layout.
    ASSERT_EQ(p[semPROJNODE_tag], 2125) << text;
    const XLONG* w = semLinked(semLinked(p, semPROJEXPR_rpExpr), semPSM_EXPR_rpExpr);
    ASSERT_EQ(w[window_expr_tag], 2517) << text;
    EXPECT_EQ(w[window_operation], c.op) << text;
    EXPECT_EQ(w[window_resultType], c.type) << text;
    // The type is stored in both the window node and the projection, and the two must agree.
    EXPECT_EQ(p[semPROJNODE_type], c.type) << text;
  }
  // The difference of two dates is an interval. This case stands outside the table because it
  // reads another table and checks the message as well.
  Analysis a = analyse("select stddev(on_day - on_day) over (partition by qty) from events");
  EXPECT_EQ(a.raised, -20);
  EXPECT_EQ(a.message, "An analytic function does not support intervals");
  // The same function is accepted in the select list above; only its place in the WHERE clause
  // makes it fail, with a SQLSTATE of its own.
  a = analyse("select id from orders where rank() over (order by id) > 1");
  EXPECT_EQ(a.raised, -20) << a.message;
  EXPECT_EQ(a.sqlstate, "0A000");
  EXPECT_EQ(a.message, "Unsupported use of an OLAP expression");
}

// Partition and ordering items kept once each; the date-string default
// converted into a DATE constant.
TEST_F(Windows, ListsAndDefaults) {
  // Repeats are judged by the expression alone, so "id desc" counts as a repeat of "id" although
  // its direction differs.
  Analysis a = analyse("select rank() over (partition by customer, customer order by id, id desc) from orders");
  ASSERT_NE(a.query, nullptr) << a.message;
  const XLONG* w = firstWindow(a.query);
  const XLONG* part = semLinked(w, window_partition_rpList);
  ASSERT_NE(part, nullptr);
  // List items are read by word number: 0 is the type, 1 the link to the next item and 3 the sort
  // code, which stays 0 in a partition list.
  EXPECT_EQ(part[0], characterT | 20);
  EXPECT_EQ(part[3], 0);
  EXPECT_EQ(semLinked(part, 1), nullptr);
  const XLONG* order = semLinked(w, window_order_rpList);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order[0], integerT);
  // 114 is plain ascending, so the first mention of id won and the later "desc" was dropped with
  // its item.
  EXPECT_EQ(order[3], 114);
  EXPECT_EQ(semLinked(order, 1), nullptr);

  a = analyse("select lag(on_day, 2, '2001-01-01') over (order by stamp) from events");
  ASSERT_NE(a.query, nullptr) << a.message;
  w = firstWindow(a.query);
  // The offset is 2 here, so the value cannot be mistaken for an assumed offset of 1.
  EXPECT_EQ(w[window_fun_num], 2);
  EXPECT_EQ(w[window_fun_type], dateT);
  const XLONG* def = semLinked(w, window_fun_rpCont);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def[semPCON_tag], 1043);
  EXPECT_EQ(def[semPCON_type], dateT);
  // One default is a text that is no date, the other is no constant text at all. Both end in the
  // same refusal, so neither reaches the tree as an unconverted default.
  for (const char* text : {"select lag(on_day, 1, 'not a date') over (order by stamp) from events",
                           "select lag(on_day, 1, user) over (order by stamp) from events"}) {
    a = analyse(text);
    EXPECT_EQ(a.raised, -11) << text << ": " << a.message;
    EXPECT_EQ(a.message, "Lead or Lag temporal expression is not compatible with the default value") << text;
  }
  // An integer default of a DECIMAL argument becomes a constant of its type.
  a = analyse("select lead(amount, 1, 7) over (order by id) from orders");
  ASSERT_NE(a.query, nullptr) << a.message;
  w = firstWindow(a.query);
  // The 7 takes the type of amount, DECIMAL(10,2), so the default and the argument have the same
  // type in the finished node.
  EXPECT_EQ(semLinked(w, window_fun_rpCont)[semPCON_type], semMakeDecimal(10, 2));
}

}  // namespace
