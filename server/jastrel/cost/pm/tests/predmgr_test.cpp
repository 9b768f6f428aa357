// The predicate manager over statements from SQL: parsed, analysed,
// rewritten and compacted by the real layers, then collected, classified and
// indexed; each predicate's selectivity and cost are the cost model's (this
// dictionary double has no statistics: values count 1.0, joins 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/cost/costpm.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/corvane/tests/dictionary_entries.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

const pmCostFns kCost{GetPredicateSelectivity, cosCostExpr};

struct Stmt {
  PREDMGR* pm = nullptr;
  XLONG* root = nullptr;
  Analysis refused;  // what creation raised
};

class PredMgr : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    flags_ = 3;  // host variables allowed, rewritten
    fakeReset();
    fakeSetDictionary(bridge_test::dictionaryDomain, bridge_test::dictionarySchema);
    user_.lIsoLevel = 1001;
  }
  void TearDown() override {
    fakeSetDictionary(nullptr, nullptr);
    semOptResetPasses();
    QueryCatalog::TearDown();
  }

  // The compacted root of an accepted statement.
  XLONG* compacted(const std::string& text) {
    Analysis a = analyse(text);
    EXPECT_EQ(a.raised, 0) << text << ": " << a.message;
    if (!a.query) return nullptr;
    semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
    return a.query;
  }

  PREDMGR* create(XLONG* q) {
    char* r = reinterpret_cast<char*>(q);
    return CreatePredMgr(&env_, r, reinterpret_cast<semCST_t*>(semLinked(q, semQUERY_rpCST)),
                         reinterpret_cast<optAST_t*>(semLinked(q, semQUERY_rpAST)),
                         reinterpret_cast<semQST_t*>(semLinked(q, semQUERY_rpQST)), q[semQUERY_nSubqueries],
                         q[semQUERY_nTins], q[semQUERY_nCols], kCost);
  }

  Stmt stmt(const std::string& text) {
    Stmt s;
    s.root = compacted(text);
    if (!s.root) return s;
    s.refused = attempt([&] { s.pm = create(s.root); });
    return s;
  }

  PREDMGR* pm(const std::string& text) {
    Stmt s = stmt(text);
    EXPECT_EQ(s.refused.raised, 0) << text << ": " << s.refused.message;
    return s.pm;
  }

  std::string dumpOf(PREDMGR* m) {
    testing::internal::CaptureStdout();
    DumpPredMgr(&env_, m);
    return testing::internal::GetCapturedStdout();
  }
};

// The predicates of the manager in PREDID order, each as one short line.
std::string describe(PREDMGR* m, PREDID i) {
  const semPredicate* p = pmGetPredicate(m, i);
  std::string s = "class " + std::to_string(p->eClass) + " op " + std::to_string(p->eOp) + " hi " +
                  std::to_string(p->hiTin) + "/" + std::to_string(p->hiCol) + " lo " + std::to_string(p->loTin) + "/" +
                  std::to_string(p->loCol) + " join " + std::to_string(p->eTypeOfJoin) + " tins";
  for (int64_t k = 0; k < p->nPredTins; k++) s += " " + std::to_string(p->pTinList[k]);
  if (p->nSubqueries) {
    s += " subq";
    for (int64_t k = 0; k < p->nSubqueries; k++) s += " " + std::to_string(p->pSubqueryList[k]);
  }
  return s;
}

std::vector<int64_t> ids(const int64_t* a, int64_t n) { return n > 0 ? std::vector<int64_t>(a, a + n) : std::vector<int64_t>{}; }

TEST_F(PredMgr, StatementWithoutPredicates) {
  PREDMGR* m = pm("select o.id from orders o, customers c");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pmGetNumPreds(m), 0);
  EXPECT_EQ(m->lastRestrictionPred, 0);
  EXPECT_EQ(m->lastJoinPred, 0);
  EXPECT_EQ(m->lastPostJoinRestr, 0);
  ASSERT_EQ(m->maxTIN, 2);
  for (TIN t = 0; t < 2; t++) {
    EXPECT_EQ(m->astRestrictions[t].nPosition, pmEMPTY_POSITION);
    EXPECT_EQ(m->astRestrictions[t].nCount, 0u);
  }
  EXPECT_EQ(m->astJoins[0].nPosition, pmEMPTY_POSITION);
  EXPECT_EQ(m->astJoins[0].nCount, 0u);
  int64_t* run = nullptr;
  PREDID out[1];
  for (uint8_t f : {uint8_t{0}, pmUNCOVERED}) {
    EXPECT_EQ(GetAllPredicates(m, &run, f), 0);
    EXPECT_EQ(GetAllRestrictions(m, &run, f), 0);
    EXPECT_EQ(GetRestrictionsOnTab(m, 0, &run, f), 0);
    EXPECT_EQ(GetRestrictionsOnCol(m, 0, &run, f), 0);
    EXPECT_EQ(Get_Tab1_Tab2_Joins(m, 0, 1, &run, f), 0);
    EXPECT_EQ(Get_Tab1_ColOfTab2_Joins(&env_, m, 1, 0, &run, f), 0);
    EXPECT_EQ(GetPostJoinsInQuery(m, out, -1, f), 0);
    EXPECT_EQ(GetGroupRestrInQuery(m, out, -1, f), 0);
  }
  EXPECT_EQ(GetJoinsInQuery(m, out, -1), 0);
  EXPECT_EQ(GetNumberOfJoins(m, 0, 1), 0);
  EXPECT_EQ(run, nullptr);
  pmEquivClass* classes = nullptr;
  EXPECT_EQ(GetEquivClasses(&env_, m, &classes), 0);
  EXPECT_EQ(classes, nullptr);
  // A null handle answers 0 everywhere.
  EXPECT_EQ(GetAllPredicates(nullptr, &run, 0), 0);
  EXPECT_EQ(GetRestrictionsOnTab(nullptr, 0, &run, 0), 0);
  EXPECT_EQ(Get_Tab1_ColOfTab2_Joins(&env_, nullptr, 0, 0, &run, 0), 0);
}

TEST_F(PredMgr, SelectivitiesAndCostsOfTheCostModel) {
  PREDMGR* m = pm("select 1 from orders a, customers b where a.id = b.id and a.id > 5 and a.amount = 5");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(pmGetNumPreds(m), 3);
  const double c11 = 11.0f * 0.001f;
  std::vector<double> restrictions;
  for (PREDID i = 0; i < 3; i++) {
    semPredicate* p = pmGetPredicate(m, i);
    if (p->eClass == EQUI_JOIN) {
      // Without statistics of its columns: 0, asked again next time.
      EXPECT_EQ(p->dSel, 0.0);
      EXPECT_FALSE(p->cFlags & pmAPPLIED);
      EXPECT_EQ(GetPredicateSelectivity(&env_, m, i), 0.0);
      EXPECT_FALSE(p->cFlags & pmAPPLIED);
      EXPECT_EQ(p->predCost.sTabCount, 2);
      EXPECT_EQ(p->predCost.dExpectedTime, c11 + c11 + c11);
    } else {
      // Rewritten into ranges: open 1/6; one value, without statistics, 0.
      EXPECT_TRUE(p->cFlags & pmAPPLIED);
      EXPECT_EQ(p->predCost.dExpectedTime, static_cast<double>(15.0f * 0.001f));
      restrictions.push_back(p->dSel);
    }
  }
  std::sort(restrictions.begin(), restrictions.end());
  EXPECT_EQ(restrictions, (std::vector<double>{0.0, 1.0 / 6}));
}

TEST_F(PredMgr, ClassifiesEachKindOfPredicate) {
  // Each statement's first predicate (PREDID 0) and what it becomes.
  const struct {
    const char* sql;
    const char* want;
  } cases[] = {
      {"select 1 from orders a, customers b where a.id = b.id", "class 1 op 5 hi 1/1 lo 0/0 join 0 tins 1 0"},
      {"select 1 from orders a, customers b where a.id + 1 < b.id", "class 2 op 7 hi 1/1 lo 0/0 join 0 tins 1 0"},
      // A product: rewriting moves nothing out of it, so it stays an expression.
      {"select 1 from orders a, customers b where a.id * b.id = 5", "class 3 op 0 hi 1/1 lo 0/0 join 0 tins 1 0"},
      {"select 1 from orders a, customers b where a.id = b.id or a.note like 'x%'",
       "class 3 op 0 hi 1/2 lo 0/0 join 0 tins 1 0"},
      // One table of an outer join's ON clause waits for the join; in WHERE
      // it is the restriction of its table's restriction meta table.
      {"select 1 from orders a left join customers b on b.name like 'x%' and a.id = b.id",
       "class 3 op 0 hi 1/2 lo -1/-1 join 0 tins 1"},
      {"select 1 from orders a left join customers b on a.id = b.id where b.name is null",
       "class 0 op 0 hi 2/2 lo -1/-1 join 0 tins 2"},
      // Without a column: the block's first table.
      {"select 1 from orders a where exists (select 1 from customers b where 1 = 1)",
       "class 0 op 0 hi 0/0 lo -1/-1 join 0 tins 0 subq 0"},
      {"select 1 from orders a, customers b, hr.orders c where a.id + b.id = c.id",
       "class 3 op 0 hi 2/2 lo 0/0 join 0 tins 0 1 2"},
      // A comparison whose sides each reach one table, in an outer join's ON clause.
      {"select 1 from customers s left join orders t on s.name = t.note || 'x'",
       "class 2 op 5 hi 1/1 lo 0/0 join 2205 tins 1 0"},
      {"select a.customer from orders a group by a.customer having count(*) > 1",
       "class 4 op 0 hi 0/0 lo -1/-1 join 0 tins 0"},
  };
  for (const auto& c : cases) {
    PREDMGR* m = pm(c.sql);
    ASSERT_NE(m, nullptr) << c.sql;
    ASSERT_GE(pmGetNumPreds(m), 1) << c.sql;
    EXPECT_EQ(describe(m, 0), c.want) << c.sql;
  }
}

TEST_F(PredMgr, SubqueriesCaseAndCorrelation) {
  // A correlated EXISTS over two outer tables joins them.
  PREDMGR* m = pm(
      "select 1 from orders a, customers b where exists (select 1 from hr.orders c where c.id = a.id and c.clerk = "
      "b.name)");
  ASSERT_NE(m, nullptr);
  const semPredicate* p = nullptr;
  for (PREDID i = 0; i < pmGetNumPreds(m); i++)
    if (pmGetPredicate(m, i)->nSubqueries) p = pmGetPredicate(m, i);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->eClass, JOIN_RESTRICT);
  EXPECT_EQ(p->qsn, -1);
  ASSERT_EQ(p->nSubqueries, 1);
  EXPECT_EQ(p->pSubqueryList[0], 0);
  EXPECT_EQ(p->nPredTins, 2);

  // A CASE without columns counts for the block's first table even beside a column.
  m = pm("select a.id from orders a, customers b where b.id = case when ? = 1 then 2 else 3 end");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pmGetPredicate(m, 0)->nPredTins, 2);
  EXPECT_EQ(pmGetPredicate(m, 0)->eClass, JOIN_RESTRICT);
}

TEST_F(PredMgr, OrderPositionsAndQueries) {
  PREDMGR* m = pm(
      "select c.region from orders o, customers c, hr.orders h where o.note like 'a%' and c.name like 'b%' and "
      "o.id = c.id and o.note like 'c%' and c.id < h.id and o.id + c.id = h.id and exists (select 1 from hr.orders "
      "x where x.clerk like 'q%' and x.id + 1 = x.id + 2) and o.id + h.id = c.id group by c.region having c.region > "
      "'a' and count(*) > 2 and sum(o.amount) > 1");
  ASSERT_NE(m, nullptr);
  const PREDID n = pmGetNumPreds(m);
  ASSERT_GE(n, 9);
  // Every position holds a predicate whose location is that position, in order.
  std::vector<int> seen(static_cast<size_t>(n), 0);
  for (PREDID pos = 0; pos < n; pos++) {
    const PREDID id = m->aAllPreds[pos];
    seen[static_cast<size_t>(id)]++;
    EXPECT_EQ(pmGetPredicate(m, id)->location, pos);
    const ePredClass k = pmGetPredicate(m, id)->eClass;
    const ePredClass want = pos < m->lastRestrictionPred ? RESTRICTION
                            : pos < m->lastJoinPred      ? k
                            : pos < m->lastPostJoinRestr ? JOIN_RESTRICT
                                                         : GROUP_RESTRICT;
    EXPECT_EQ(k, want) << pos;
    if (pos >= m->lastRestrictionPred && pos < m->lastJoinPred) {
      EXPECT_TRUE(k == EQUI_JOIN || k == NON_EQUI_JOIN) << pos;
    }
    if (pos > m->lastJoinPred && pos != m->lastPostJoinRestr) {
      EXPECT_GE(pmGetPredicate(m, m->aAllPreds[pos - 1])->qsn, pmGetPredicate(m, id)->qsn);
    }
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int k) { return k == 1; }));
  // Restrictions of orders (tin 0) on NOTE: the later one first.
  int64_t* run = nullptr;
  ASSERT_EQ(GetRestrictionsOnTab(m, 0, &run, 0), 2);
  EXPECT_GT(run[0], run[1]);
  const CSN note = pmGetPredicate(m, run[0])->hiCol;
  int64_t* col = nullptr;
  EXPECT_EQ(GetRestrictionsOnCol(m, note, &col, 0), 2);
  EXPECT_EQ(col, run);
  // customers: its LIKE, the HAVING condition rewriting moved to WHERE and
  // the uncorrelated EXISTS (the block's first column is a customers one).
  ASSERT_EQ(GetRestrictionsOnTab(m, 1, &run, 0), 3);
  // Joins: (0,1) the equality, (1,2) the comparison; none of a table with itself.
  ASSERT_EQ(GetNumberOfJoins(m, 0, 1), 1);
  ASSERT_EQ(GetNumberOfJoins(m, 2, 1), 1);
  EXPECT_EQ(GetNumberOfJoins(m, 1, 1), 0);
  EXPECT_EQ(Get_Tab1_Tab2_Joins(m, 1, 1, &run, 0), 0);
  ASSERT_EQ(Get_Tab1_Tab2_Joins(m, 1, 0, &run, 0), 1);
  const semPredicate* eq = pmGetPredicate(m, run[0]);
  EXPECT_EQ(eq->eClass, EQUI_JOIN);
  EXPECT_EQ(GetJoinCol(m, run[0], eq->loCol), eq->hiCol);
  EXPECT_EQ(GetJoinCol(m, run[0], eq->hiCol), eq->loCol);
  int64_t op = 0;
  GetJoinOp(m, run, 1, &op);
  EXPECT_EQ(op, 5);
  int64_t* byCol = nullptr;
  EXPECT_EQ(Get_Tab1_ColOfTab2_Joins(&env_, m, 1, eq->loCol, &byCol, 0), 1);
  EXPECT_EQ(Get_Tab1_ColOfTab2_Joins(&env_, m, 0, eq->hiCol, &byCol, pmUNCOVERED), 1);
  EXPECT_EQ(byCol, m->aUncoveredPreds + eq->location);
  std::vector<PREDID> out(static_cast<size_t>(n));
  EXPECT_EQ(GetJoinsInQuery(m, out.data(), -1), 2);
  EXPECT_EQ(GetJoinsInQuery(m, out.data(), 0), 0);
  // Post-join: the outer block's two three-table ones; group: the aggregates.
  EXPECT_EQ(GetPostJoinsInQuery(m, out.data(), -1, 0), 2);
  EXPECT_EQ(GetPostJoinsInQuery(m, out.data(), 0, 0), 0);
  ASSERT_EQ(GetGroupRestrInQuery(m, out.data(), -1, 0), 2);
  // The sub-query's restrictions on its own table.
  EXPECT_EQ(GetAllRestrictions(m, &run, 0), m->lastRestrictionPred);

  // Covered state: two post-join restrictions marked by a candidate, then restored, then fixed.
  PREDID post[2];
  ASSERT_EQ(GetPostJoinsInQuery(m, post, -1, 0), 2);
  SetCovered(m, 2, post, false);
  EXPECT_EQ(GetPostJoinsInQuery(m, out.data(), -1, pmUNCOVERED), 0);
  EXPECT_EQ(m->aUncoveredPreds[pmGetPredicate(m, post[0])->location], -2);
  RestoreCoveredInComponent(m);
  ASSERT_EQ(GetPostJoinsInQuery(m, out.data(), -1, pmUNCOVERED), 2);
  EXPECT_EQ(ids(out.data(), 2), ids(post, 2));
  PREDID group[2];
  ASSERT_EQ(GetGroupRestrInQuery(m, group, -1, 0), 2);
  SetCovered(m, 1, group, false);
  EXPECT_EQ(GetGroupRestrInQuery(m, out.data(), -1, pmUNCOVERED), 1);
  SetCovered(m, 2, post, false);
  FixCoveredInComponent(m);
  EXPECT_EQ(m->aUncoveredPreds[pmGetPredicate(m, post[1])->location], -1);
  EXPECT_EQ(m->aUncoveredPreds[pmGetPredicate(m, group[0])->location], -1);
  RestoreCoveredInComponent(m);
  EXPECT_EQ(GetPostJoinsInQuery(m, out.data(), -1, pmUNCOVERED), 0);
  EXPECT_EQ(GetPostJoinsInQuery(m, out.data(), -1, 0), 2);
  SetCovered(m, 1, group + 1, true);
  EXPECT_EQ(GetGroupRestrInQuery(m, out.data(), -1, pmUNCOVERED), 0);
}

TEST_F(PredMgr, PairSlots) {
  const int64_t want[4][4] = {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};
  for (TIN i = 0; i < 4; i++)
    for (TIN j = 0; j < 4; j++)
      if (i != j) {
        EXPECT_EQ(GetIndex(i, j, 4), want[i][j]) << i << "," << j;
      }
  EXPECT_DEATH(GetIndex(1, 4, 4), "Assertion failure");
}

TEST_F(PredMgr, DuplicateRings) {
  // Rewriting drops duplicate conjuncts: without that pass they reach the
  // manager, which rings them.
  x_semOptPasses.pfnPreds = [](char*, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void*) {
    return semStopDescent;
  };
  PREDMGR* m = pm(
      "select 1 from orders o where o.note like 'a%' and o.note like 'b%' and o.note like 'x%' and o.note like 'c%' "
      "and o.note like 'd%' and o.note like 'x%' and o.note like 'e%' and o.note like 'x%'");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(pmGetNumPreds(m), 8);
  EXPECT_EQ(m->aDuplicatePreds[2], 5);
  EXPECT_EQ(m->aDuplicatePreds[5], 7);
  EXPECT_EQ(m->aDuplicatePreds[7], 2);
  for (PREDID i : {0, 1, 3, 4, 6}) EXPECT_EQ(m->aDuplicatePreds[i], i);
}

TEST_F(PredMgr, ColumnEquivalences) {
  PREDMGR* m = pm("select 1 from orders a, customers b, hr.orders c where a.id = b.id and b.id = c.id and c.id = a.id");
  ASSERT_NE(m, nullptr);
  int tails = 0;
  for (CSN c : {0, 1, 2}) {
    tails += (m->aColConnTable[c].cFlags & pmNOT_TAIL) == 0;
  }
  EXPECT_EQ(tails, 1);
  pmEquivClass* classes = nullptr;
  ASSERT_EQ(GetEquivClasses(&env_, m, &classes), 1);
  ASSERT_NE(classes, nullptr);
  EXPECT_EQ(classes->pstNext, nullptr);
  ASSERT_EQ(classes->nCols, 3);
  std::vector<CSN> cols(classes->aCols, classes->aCols + 3);
  std::sort(cols.begin(), cols.end());
  EXPECT_EQ(cols, (std::vector<CSN>{0, 1, 2}));
  // The third equality changes nothing; neither does it again.
  const colinfo before[3] = {m->aColConnTable[0], m->aColConnTable[1], m->aColConnTable[2]};
  AddColumnEquivalence(m, 2, 0);
  AddColumnEquivalence(m, 0, 1);
  for (CSN c = 0; c < 3; c++) {
    EXPECT_EQ(m->aColConnTable[c].nextEquivCol, before[c].nextEquivCol);
    EXPECT_EQ(m->aColConnTable[c].cFlags, before[c].cFlags);
  }
  // An equality of a LEFT JOIN's ON clause records none; in WHERE it does.
  m = pm("select 1 from orders a left join customers b on a.id = b.id");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pmGetPredicate(m, 0)->eClass, EQUI_JOIN);
  EXPECT_EQ(pmGetPredicate(m, 0)->eTypeOfJoin, pmLEFTJOIN);
  EXPECT_EQ(GetEquivClasses(&env_, m, &classes), 0);
  m = pm("select 1 from orders a, customers b where a.id = b.id");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetEquivClasses(&env_, m, &classes), 1);
}

// The grammar admits no two-table LIKE yet: the ON clause's second comparison
// is made one (operator 11) in the compacted tree.
TEST_F(PredMgr, OuterJoinConditionsOverBothTablesAreRefused) {
  const struct {
    const char* sql;
    int64_t item;  // the conjunct made a LIKE
  } cases[] = {{"select 1 from customers s left join orders t on s.id = t.id and s.name = t.note", 1},
               {"select 1 from customers s left join orders t on s.name = t.note", 0},
               {"select 1 from customers s full join orders t on s.id = t.id and s.name = t.note", 1}};
  for (const auto& c : cases) {
    XLONG* q = compacted(c.sql);
    ASSERT_NE(q, nullptr) << c.sql;
    XLONG* w = semLinked(q, semQUERY_rpWhere);
    ASSERT_EQ(w[0], 1193) << c.sql;
    XLONG* like = semLinked(w, semPANDN_rpFirst + c.item);
    ASSERT_EQ(like[semPREDEXPR_op], 5) << c.sql;
    like[semPREDEXPR_op] = 11;
    PREDMGR* m = nullptr;
    Analysis r = attempt([&] { m = create(q); });
    EXPECT_EQ(m, nullptr) << c.sql;
    EXPECT_EQ(r.raised, -64) << c.sql;
    EXPECT_EQ(r.sqlstate, "0A000") << c.sql;
    EXPECT_NE(r.text.find("outer join's ON condition"), std::string::npos) << c.sql;
  }
  // The same LIKE in WHERE or an inner join's ON clause is a post-join restriction.
  for (const char* sql : {"select 1 from customers s, orders t where s.id = t.id and s.name = t.note",
                          "select 1 from customers s inner join orders t on s.id = t.id and s.name = t.note"}) {
    XLONG* q = compacted(sql);
    ASSERT_NE(q, nullptr) << sql;
    semLinked(semLinked(q, semQUERY_rpWhere), semPANDN_rpFirst + 1)[semPREDEXPR_op] = 11;
    PREDMGR* m = create(q);
    ASSERT_EQ(pmGetNumPreds(m), 2) << sql;
    EXPECT_EQ(pmGetPredicate(m, 1)->eClass, JOIN_RESTRICT) << sql;
  }
  PREDMGR* m = pm("select 1 from customers s left join orders t on s.id = t.id and t.id = 1");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pmGetNumPreds(m), 2);
}

TEST_F(PredMgr, PositionsBeyondSixteenBits) {
  std::string sql = "select 1 from orders a, customers b where a.id = b.id and b.name like 'p%' and (";
  for (int g = 0; g < 80; g++) {
    if (g) sql += ") and (";
    for (int k = 0; k < 500; k++) {
      if (k) sql += " and ";
      sql += "a.note like '" + std::to_string(g * 500 + k) + "'";
    }
  }
  sql += ") and b.region like 'r%'";
  PREDMGR* m = pm(sql);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(pmGetNumPreds(m), 40003);
  int64_t* run = nullptr;
  ASSERT_EQ(GetRestrictionsOnTab(m, 1, &run, 0), 2);
  for (int k = 0; k < 2; k++) EXPECT_EQ(pmGetPredicate(m, run[k])->hiTin, 1);
  EXPECT_EQ(m->astRestrictions[1].nPosition, 40000u);
  EXPECT_EQ(GetRestrictionsOnTab(m, 0, &run, 0), 40000);
  EXPECT_EQ(GetNumberOfJoins(m, 0, 1), 1);
}

TEST_F(PredMgr, DumpUnderItsTraceBit) {
  const char* sql =
      "select c.region from orders o, customers c, hr.orders h where o.id = c.id and c.id < h.id and o.note like 'a%' "
      "and exists (select 1 from hr.orders x where x.clerk = o.customer) group by c.region having count(*) > 2";
  XLONG* q = compacted(sql);
  ASSERT_NE(q, nullptr);
  xTraceLevel = 0x800;
  testing::internal::CaptureStdout();
  PREDMGR* m = create(q);
  const std::string traced = testing::internal::GetCapturedStdout();
  xSuppressTrace = 1;
  const std::string suppressed = dumpOf(m);
  xSuppressTrace = 0;
  xTraceLevel = 0;
  EXPECT_EQ(suppressed, "");
  checkGoldenFile("dump", "== " + std::string(sql) + "\n" + traced);
}

// Two statements' managers built at once on two threads, each over its own
// session's context: nothing of a manager is shared between statements.
TEST_F(PredMgr, TwoStatementsOnTwoThreadsAtOnce) {
  const char* sql[2] = {"select 1 from orders a, customers b where a.id = b.id and b.name like 'p%'",
                        "select c.region from orders o, customers c where o.id = c.id and o.note like 'a%' "
                        "group by c.region having count(*) > 2"};
  XLONG* roots[2];
  int64_t want[2];
  for (int k = 0; k < 2; k++) {
    roots[k] = compacted(sql[k]);
    ASSERT_NE(roots[k], nullptr);
    PREDMGR* m = create(roots[k]);
    ASSERT_NE(m, nullptr);
    want[k] = pmGetNumPreds(m);
  }
  int64_t got[2] = {-1, -1};
  auto build = [&](int k) {
    envblock env = env_;
    // A session per thread: its own blocks of the shared heaps, its own
    // thread id for the heaps' recursive locks.
    env.curusr = env_.curusr + k;
    env.ulThreadId = env_.ulThreadId + 1 + k;
    excStack_t stack;
    excStackInit(&stack);
    env.exceptions = &stack;
    for (int round = 0; round < 50; round++) {
      XLONG* q = roots[k];
      char* r = reinterpret_cast<char*>(q);
      PREDMGR* m = CreatePredMgr(&env, r, reinterpret_cast<semCST_t*>(semLinked(q, semQUERY_rpCST)),
                                 reinterpret_cast<optAST_t*>(semLinked(q, semQUERY_rpAST)),
                                 reinterpret_cast<semQST_t*>(semLinked(q, semQUERY_rpQST)), q[semQUERY_nSubqueries],
                                 q[semQUERY_nTins], q[semQUERY_nCols], kCost);
      got[k] = m ? pmGetNumPreds(m) : -1;
      if (got[k] != want[k]) return;
    }
  };
  std::thread t0(build, 0), t1(build, 1);
  t0.join();
  t1.join();
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], want[1]);
}

}  // namespace
