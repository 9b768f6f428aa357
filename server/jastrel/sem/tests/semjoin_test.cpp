// Joined tables: table instances of both components, the meta tables of
// outer and match joins and their marks, the ON condition's checks and its
// place in the block's WHERE.
#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/small_stack.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

class Join : public QueryCatalog {};

TEST_F(Join, JoinGoldens) {
  checkGoldenFile("joins", goldens({
      {"select * from orders o join customers c on o.id = c.id", true},
      {"select o.id from orders o right outer join customers c on o.id < c.id", true},
      {"select o.id from orders o left outer join customers c on c.id > o.id and o.amount > 0", false},
      {"select 1 from orders a left join (customers b inner join hr.orders c on b.id = c.id) on a.id = b.id", true},
      {"select 1 from orders a full join customers b on a.id = b.id", false},
      {"select 1 from orders a join customers b on a.id = b.id, gappy g, onecol x join events e on x.z = e.qty "
       "where a.id = 1",
       false},
      {"select a.id from orders a left join customers b on a.id = b.id where b.name = 'x'", true},
      {"select b.name from orders a left join customers b on a.id = b.id where b.name is null or a.id = 1", true},
      // Refusals of the ON condition.
      {"select 1 from orders a join customers b on 1 = 1", false},
      {"select 1 from orders a join customers b on a.id + b.id = 3", false},
      {"select 1 from orders a join customers b on a.id = 1 or b.id = 2", false},
      {"select 1 from gappy g, orders a join customers b on g.b = b.id", false},
      {"select 1 from orders a join customers b on b.id = 2 and (a.id = 1 or a.amount = 2)", false},
      {"select 1 from orders a join customers b on a.id between b.id and 5", false},
  }));
}

// Every table of the join links its outermost meta table; the null-supplying
// side carries the restriction mark; the meta tables' chain is in creation
// order with their table instance numbers after the tables'.
TEST_F(Join, MetaTablesAndMarks) {
  const Analysis a =
      analyse("select 1 from orders a left join (customers b inner join hr.orders c on b.id = c.id) on a.id = b.id");
  ASSERT_EQ(a.raised, 0) << a.message;
  XLONG* q = a.query;
  EXPECT_EQ(q[semQUERY_nTins], 5);
  XLONG* inner = semLinked(q, semQUERY_rpFirstMetaTable);
  ASSERT_NE(inner, nullptr);
  XLONG* outer = semLinked(inner, semMETATABLE_next);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(semLinked(q, semQUERY_rpLastMetaTable), outer);
  EXPECT_EQ(inner[semMETATABLE_tin], 3);
  EXPECT_EQ(outer[semMETATABLE_tin], 4);
  EXPECT_EQ(inner[semMETATABLE_nTins], 2);
  EXPECT_EQ(outer[semMETATABLE_nTins], 2);
  EXPECT_EQ(semLinked(inner, semMETATABLE_rpMetaRef), outer);
  EXPECT_EQ(semLinked(outer, semMETATABLE_rpMetaRef), nullptr);
  EXPECT_EQ(semLinked(inner, semMETATABLE_rpHints), nullptr);
  XLONG* hint = semLinked(outer, semMETATABLE_rpHints);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint[semHINT_type], 2011);
  EXPECT_EQ(semLinked(hint, semHINT_rpTin), semLinked(outer, semMETATABLE_rpFirstTin));
  int n = 0;
  for (XLONG* t = semLinked(q, semQUERY_rpFrom); t; t = semLinked(t, semTABLE_next), ++n) {
    EXPECT_EQ(semLinked(t, semTABLE_rpMetaRef), outer) << n;
    EXPECT_EQ(semLinked(t, semTABLE_rpRstrMeta), n == 0 ? nullptr : outer) << n;
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(semLinked(q, semQUERY_rpTableListEnd), outer);
}

}  // namespace

namespace {

// A meta table takes a table instance number of its own: one outer join
// after 510 tables fills the statement's 512, the next is refused.
TEST_F(Join, MetaTableInstanceLimit) {
  auto statement = [](int tables) {
    std::string s = "select 1 from";
    for (int i = 0; i < tables; ++i) s += " onecol t" + std::to_string(i) + ",";
    return s + " onecol a left join customers b on a.z = b.id";
  };
  Analysis ok = analyse(statement(509));
  ASSERT_NE(ok.query, nullptr) << ok.message;
  EXPECT_EQ(ok.query[semQUERY_nTins], 512);
  Analysis over = analyse(statement(510));
  EXPECT_EQ(over.raised, -20);
  EXPECT_EQ(over.sqlstate, "O0200");
  EXPECT_EQ(over.objtype, 6);
  EXPECT_EQ(over.text, "unable to add a meta table for an outer join");
  EXPECT_EQ(over.message, "query has too many table references");
  EXPECT_EQ(over.pinsLeft, 0);
}

}  // namespace

namespace {

// An outer join of a FROM item becomes inner when the WHERE rejects the
// NULL-extended rows; anything that can be true for NULLs (IS NULL, a CASE
// such as COALESCE or NVL, a NOT comparison, a negated match, a sub-query)
// keeps it outer, as does a join nested in another joined table.
TEST_F(Join, OuterJoinsTurnedInner) {
  const std::string left = "select 1 from orders a left join customers b on a.id = b.id where ";
  const std::string full = "select 1 from orders a full join customers b on a.id = b.id where ";
  const struct {
    std::string text;
    bool staysOuter;
  } cases[] = {
      {left + "b.name = 'x'", false},
      {left + "b.name is null", true},
      {left + "b.name is not null", false},
      {left + "b.name = 'x' or b.region = 'y'", false},
      {left + "b.name = 'x' or a.amount = 6", true},
      {left + "a.amount = 1 and b.name = 'x'", false},
      {left + "b.id = a.id", true},
      {left + "1 = 1", true},
      {left + "not (b.name <> 'x')", false},
      {left + "b.id between 1 and 5", false},
      {left + "b.id in (1, 2)", false},
      {left + "name = 'x'", false},
      {left + "exists (select 1 from hr.orders)", true},
      {left + "coalesce(b.id, 0) = 0", true},
      {left + "nvl(b.id, 0) = 0", true},
      {left + "b.id not = 5", true},
      {left + "not (b.name sounds like 'x')", true},
      {left + "b.id + (select count(*) from hr.orders h where b.id is null) = 1", true},
      {full + "a.id = 1 and b.id = 2", false},
      {full + "b.id = 2", true},
      {"select 1 from orders a join (customers b left join hr.orders c on b.id = c.id) on a.id = b.id "
       "where c.clerk = 'x'",
       true},
      {"select 1 from orders a right join customers b on a.id = b.id where a.amount = 1", false},
      // Another database's table: its unqualified column is found by table number.
      {"select 1 from orders a left join archive.sales.history h on a.id = h.fyear where total = 1", false},
  };
  for (const auto& c : cases) {
    const Analysis a = analyse(c.text);
    ASSERT_EQ(a.raised, 0) << c.text << ": " << a.message;
    EXPECT_EQ(semLinked(a.query, semQUERY_rpFirstMetaTable) != nullptr, c.staysOuter) << c.text;
  }
}

// The filter test walks no frame per OR: a WHERE of 100,000 ORed
// comparisons over a LEFT join is refused as too deep, not a crash.
TEST_F(Join, DeepWhereOverAnOuterJoin) {
  std::string where = "b.id = 0";
  for (int i = 1; i < 100000; ++i) where += " or b.id = " + std::to_string(i);
  Analysis a;
  onSmallStack([&] { a = analyse("select 1 from orders a left join customers b on a.id = b.id where " + where); });
  EXPECT_EQ(a.raised, -213) << a.message;
  EXPECT_EQ(a.sqlstate, "54001");
  EXPECT_EQ(a.pinsLeft, 0);
}

}  // namespace

namespace {

// Join-order directives: the hints of a block as "flag:tin,tin" items.
std::string hintsOf(const XLONG* q) {
  std::string s;
  for (const XLONG* h = semLinked(q, semQUERY_rpOptimizerDirectives); h; h = semLinked(h, semHINT_next)) {
    s += (s.empty() ? "" : " ") + std::to_string(h[semHINT_flag]) + ":";
    for (const XLONG* e = semLinked(h, semHINT_rpTin); e; e = semLinked(e, semTINLIST_next))
      s += std::to_string(e[optTINLIST_tin]) + (semLinked(e, semTINLIST_next) ? "," : "");
  }
  return s;
}

// Without ellipsis a directive names exactly the block's table instances
// (meta tables counted), with one any number; one unknown name drops it
// without an error; a sub-query's count is 0, so only ellipsis survives.
TEST_F(Join, JoinOrderDirectives) {
  const struct {
    const char* text;
    const char* hints;
    bool inSubquery;
  } cases[] = {
      {"select /*! join order (customers, orders) */ 1 from orders, customers", "0:1,0", false},
      {"select /*! join order (customers) */ 1 from orders, customers", "", false},
      {"select /*! join order (customers, ...) */ 1 from orders, customers", "2:1", false},
      {"select /*! join order (... orders, customers, orders) */ 1 from orders, customers", "1:0,1,0", false},
      {"select /*! join order (nosuch, ...) */ 1 from orders, customers", "", false},
      {"select /*! join order (sales.customers, orders) */ 1 from orders o, customers c", "0:1,0", false},
      {"select /*! join order (hr.orders, ...) */ 1 from orders, customers", "2:0", false},  // by name alone
      {"select /*! join order (orders, customers) */ 1 from orders a left join customers b on a.id = b.id", "",
       false},
      {"select /*! join order (customers, ...) join order (orders, customers) */ 1 from orders, customers",
       "0:0,1 2:1", false},
      {"select 1 from orders where exists (select /*! join order (customers) */ 1 from customers)", "", true},
      {"select 1 from orders where exists (select /*! join order (customers, ...) */ 1 from customers)", "2:2",
       true},
  };
  for (const auto& c : cases) {
    const Analysis a = analyse(c.text);
    ASSERT_EQ(a.raised, 0) << c.text << ": " << a.message;
    const XLONG* q = a.query;
    if (c.inSubquery) {
      const XLONG* where = semLinked(q, semQUERY_rpWhere);
      q = semLinked(where, semPREDEXISTS_rpSubquery);
    }
    EXPECT_EQ(hintsOf(q), c.hints) << c.text;
  }
}

}  // namespace

namespace {

// Data changes over joins and aggregates.
TEST_F(Join, DataChangesWithJoinsAndAggregates) {
  // The grammar admits no aggregate in a SET value: refused before analysis.
  const Analysis update = analyse("update orders set amount = max(amount)");
  EXPECT_NE(update.raised, 0);
  EXPECT_EQ(update.query, nullptr);
  const Analysis insert = analyse(
      "insert into customers (id, name) select a.id, max(b.name) from orders a left join customers b "
      "on a.id = b.id group by a.id");
  ASSERT_EQ(insert.raised, 0) << insert.message;
  EXPECT_NE(semLinked(insert.query, semQUERY_rpFirstMetaTable), nullptr);
  EXPECT_EQ(insert.pinsLeft, 0);
}

}  // namespace

namespace {

class SelfSemijoin : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    flags_ = 3;  // with rewriting
    saved_ = x_lJoinOptimizations.load();
    x_lJoinOptimizations = 0x40;
  }
  void TearDown() override {
    x_lJoinOptimizations = saved_;
    QueryCatalog::TearDown();
  }
  // The statement's one sub-query: the first block of its symbol list
  // other than the statement's own.
  static XLONG* subquery(XLONG* q) {
    for (XLONG* s = semLinked(q, semQUERY_rpQSL); s; s = semLinked(s, semQUERY_rpQSL))
      if (s != q) return s;
    return nullptr;
  }
  int64_t saved_ = 0;
};

const std::string kSelf = "select 1 from orders a where exists (select * from orders b where ";

// The grouped form: WHERE keeps the = join, GROUP BY its column, HAVING
// COUNT(DISTINCT) of the <> column above 1; the dump follows under bit 4.
TEST_F(SelfSemijoin, RewrittenForANotNullColumn) {
  const int64_t level = xTraceLevel;
  xTraceLevel = 0x4;
  testing::internal::CaptureStdout();
  const Analysis a = analyse(kSelf + "b.customer = a.customer and b.id <> a.id)");
  const std::string out = testing::internal::GetCapturedStdout();
  xTraceLevel = level;
  ASSERT_EQ(a.raised, 0) << a.message;
  XLONG* sub = subquery(a.query);
  const XLONG* where = semLinked(sub, semQUERY_rpWhere);
  ASSERT_EQ(where[0], 1193);
  EXPECT_EQ(where[semPANDN_nItems], 1);
  const XLONG* eq = semLinked(where, semPANDN_rpFirst);
  EXPECT_EQ(eq[semPREDEXPR_op], EQCOMP);
  const XLONG* g = semLinked(sub, semQUERY_rpGroupBy);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g[semGROUPBY_colSpecd], 2107);
  auto* key = reinterpret_cast<const semCSTNode_t*>(semLinked(g, semGROUPBY_rpCST));
  EXPECT_STREQ(key->ColName, "CUSTOMER");
  EXPECT_TRUE(key->lFlag & 8);
  const XLONG* having = semLinked(sub, semQUERY_rpHaving);
  ASSERT_NE(having, nullptr);
  EXPECT_EQ(having[semPREDEXPR_op], GTCOMP);
  EXPECT_EQ(sub[semQUERY_AggFlags] & 1, 1);
  EXPECT_EQ(sub[semQUERY_nAggsBlock], 1);
  const std::string banner = "* semOptSelfSemijoin - after self semijoin optimization *";
  EXPECT_NE(out.find("\n" + std::string(banner.size(), '*') + "\n" + banner + "\n"), std::string::npos) << out;
  // The grouped form compacts like any grouped sub-query.
  semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
}

// A nullable <> column: the grouped form with the guard "a.x IS NOT NULL"
// over the outer reference right after the = join, before the filter.
TEST_F(SelfSemijoin, NullableColumnGetsTheOuterGuard) {
  const std::string cases[] = {
      kSelf + "b.id = a.id and b.customer <> a.customer)",
      "select 1 from orders a where a.id > a.amount and exists (select * from orders b where "
      "b.id = a.id and b.customer <> a.customer and b.id > b.amount)",
  };
  for (size_t k = 0; k < 2; k++) {
    SCOPED_TRACE(cases[k]);
    const Analysis a = analyse(cases[k]);
    ASSERT_EQ(a.raised, 0) << a.message;
    XLONG* sub = subquery(a.query);
    ASSERT_NE(semLinked(sub, semQUERY_rpHaving), nullptr);
    const XLONG* where = semLinked(sub, semQUERY_rpWhere);
    ASSERT_EQ(where[0], 1193);
    ASSERT_EQ(where[semPANDN_nItems], static_cast<XLONG>(2 + k));
    EXPECT_EQ(semLinked(where, semPANDN_rpFirst)[semPREDEXPR_op], EQCOMP);
    const XLONG* guard = semLinked(where, semPANDN_rpFirst + 1);
    ASSERT_EQ(guard[0], 1034);
    EXPECT_EQ(guard[semPREDEXPR_op], NULLNECOMP);
    auto* col = reinterpret_cast<const semCSTNode_t*>(semLinked(semLinked(guard, semPREDEXPR_rpLeftExpr), semPSM_EXPR_rpExpr));
    EXPECT_STREQ(col->ColName, "CUSTOMER");
    EXPECT_EQ(col->shInstanceNum, semLinked(sub, semQUERY_rpFrom)[semTABLE_tin]);  // the outer reference
    EXPECT_GT(col->iNumRef, 0);
    const XLONG* null = semLinked(semLinked(guard, semPREDEXPR_rpRightExpr), semPSM_EXPR_rpExpr);
    EXPECT_EQ(null[semPCON_isnull], 1);
    if (k == 1) EXPECT_EQ(semLinked(where, semPANDN_rpFirst + 2)[semPREDEXPR_op], GTCOMP);
    semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
  }
}

// Left alone: the setting's bit clear, and every shape outside the pattern.
TEST_F(SelfSemijoin, LeftAlone) {
  struct Case {
    std::string text;
    bool rewritten;
  };
  const Case cases[] = {
      {kSelf + "b.customer = a.customer and b.id <> a.id)", true},
      {"select 1 from orders a where a.id > a.amount and exists (select * from orders b where "
       "b.customer = a.customer and b.id <> a.id and b.id > b.amount)",
       true},
      {kSelf + "b.customer = a.customer and b.id > a.id)", false},
      {kSelf + "b.customer = a.customer and b.id <> a.id and b.id > b.amount and b.note = b.note)", false},
      {kSelf + "b.customer = a.customer and (b.id <> a.id or b.id = 1))", false},
      {kSelf + "b.customer = a.customer and b.id <> a.id and b.amount > 0)", false},
      {kSelf + "b.customer = a.note and b.id <> a.id)", false},
      {kSelf + "b.customer = a.customer and b.id <> a.id and b.id > b.amount)", false},  // filter not outside
      {"select 1 from orders a where exists (select distinct b.id from orders b where b.customer = a.customer and "
       "b.id <> a.id)",
       false},
      {"select 1 from orders a where exists (select b.customer from orders b where b.customer = a.customer and "
       "b.id <> a.id group by b.customer)",
       false},
      {kSelf + "b.customer = a.customer and b.id <> a.id and exists (select 1 from customers))", false},
  };
  for (const Case& c : cases) {
    const Analysis a = analyse(c.text);
    ASSERT_EQ(a.raised, 0) << c.text << ": " << a.message;
    EXPECT_EQ(semLinked(subquery(a.query), semQUERY_rpHaving) != nullptr, c.rewritten) << c.text;
  }
  x_lJoinOptimizations = 0;
  const Analysis off = analyse(cases[0].text);
  ASSERT_EQ(off.raised, 0);
  EXPECT_EQ(semLinked(subquery(off.query), semQUERY_rpHaving), nullptr);
}

}  // namespace
