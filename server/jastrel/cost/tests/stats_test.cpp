// Column statistics through the real dictionary's cache, table sizes, the
// system-table test, and column uniqueness by declared keys.
#include <cmath>
#include <thread>

#include "server/jastrel/cost/costint.h"
#include "server/jastrel/cost/tests/cost_fixture.h"
#include "server/jastrel/opt/opt.h"

namespace {

using namespace cost_test;

class Stats : public CostFixture {};

TEST_F(Stats, ColumnStatisticsFromTheEngineCounts) {
  struct Case {
    const char* what;
    int64_t nulls, values, distinct;
    int64_t entityType, representation;
    double val, nul;
  };
  const Case cases[] = {
      {"1000 rows, 10 NULLs, 99 distinct", 10, 990, 99, 0, 0, 1.0 / 99, 0.01},
      {"no distinct value counted", 10, 990, 0, 0, 0, 0.0, 0.01},
      {"counts 0 and 0 on a table with rows", 0, 0, 7, 0, 0, 1.0 / 24, 1.0 / 12},
      {"entity type 20, representation 1: D = V", 10, 990, 5, 20, 1, 1.0 / 990, 0.01},
      {"entity type 20, representation 3: D counted", 10, 990, 5, 20, 3, 1.0 / 5, 0.01},
  };
  table(kTable, 6, 1000);
  int64_t colNo = 1;
  for (const Case& c : cases) {
    counts(colNo, c.nulls, c.values, c.distinct);
    fakeSetInfo(engineCol(colNo), 34, c.entityType);
    fakeSetInfo(engineCol(colNo), 33, c.representation);
    stColStats* s = ddLookupStatsByNumber(&env_, kTable, 0, colNo);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->TableID, kTable);
    EXPECT_EQ(s->ColID, colNo);
    EXPECT_EQ(s->dSelOfVal, c.val) << c.what;
    EXPECT_EQ(s->dSelOfNul, c.nul) << c.what;
    caUnpin(&env_, s, false);
    colNo++;
  }
  expectClean();
}

TEST_F(Stats, AColumnWithoutNullsFallsBackToItsBaseColumn) {
  table(kTable, 2, 1000);
  constexpr CID kBase = 900;
  counts(1, 0, 0, 3);  // no NULLs, no values: both from the base column
  fakeSetInfo(engineCol(1), 46, kBase);
  fakeSetInfo(kBase, 38, 20);
  fakeSetInfo(kBase, 39, 980);
  fakeSetInfo(kBase, 37, 49);
  counts(2, 0, 1000, 10);  // no NULLs but values: only the NULL count from the base
  fakeSetInfo(engineCol(2), 46, kBase);
  stColStats* both = ddLookupStatsByNumber(&env_, kTable, 0, 1);
  EXPECT_EQ(both->dSelOfVal, 1.0 / 49);
  EXPECT_EQ(both->dSelOfNul, 0.02);
  stColStats* nullsOnly = ddLookupStatsByNumber(&env_, kTable, 0, 2);
  EXPECT_EQ(nullsOnly->dSelOfVal, 1.0 / std::ceil(10 * (1000.0 / 1020)));
  EXPECT_EQ(nullsOnly->dSelOfNul, 20.0 / 1020);
  caUnpin(&env_, both, false);
  caUnpin(&env_, nullsOnly, false);
  expectClean();
}

TEST_F(Stats, AnEmptyTableKeepsTheDefaults) {
  table(kTable, 1, 0);
  counts(1, 10, 990, 99);
  stColStats* s = ddLookupStatsByNumber(&env_, kTable, 0, 1);
  EXPECT_EQ(s->dSelOfVal, 1.0 / 24);
  EXPECT_EQ(s->dSelOfNul, 1.0 / 12);
  caUnpin(&env_, s, false);
  // Nothing of the column is asked when the table has no rows.
  for (const FakeCall& c : fakeCalls()) EXPECT_FALSE(c.name == "col_info" && c.args[0] == engineCol(1)) << c.args[1];
  expectClean();
}

TEST_F(Stats, AChangedRowCountRefreshesTheDescription) {
  table(kTable, 3, 1000);
  const int64_t id[2] = {kTable, 0};
  ddTable* t = ddLookupTableById(&env_, id);
  EXPECT_EQ(t->lCard, 1000u);  // the load sized it from the engine
  EXPECT_EQ(t->lPages, 1);
  fakeSetInfo(kMask, 39, 100000);
  counts(1, 0, 100000, 10);
  stColStats* s = ddLookupStatsByNumber(&env_, kTable, 0, 1);
  EXPECT_EQ(t->lCard, 100000u);
  EXPECT_EQ(t->lPages, 3 * 100000 / 131072 + 1);
  caUnpin(&env_, s, false);
  caUnpin(&env_, t, false);
  expectClean();
}

TEST_F(Stats, AMissingDescriptionWarnsAndComputesAllTheSame) {
  constexpr int64_t kGone = 999;
  fakeSetRelInfo(kGone, 276, 78);
  fakeSetInfo(78, 39, 1000);
  addColumn(kGone, 1, "A");  // the column's catalog row without its table's
  fakeSetRelInfo(1001, 306, 601);
  fakeSetInfo(601, 38, 10);
  fakeSetInfo(601, 39, 990);
  fakeSetInfo(601, 37, 99);
  const int64_t before = xshWarnings;
  stColStats s{};
  GetColStats(&env_, &s, kGone, 0, 1);
  EXPECT_EQ(xshWarnings, before + 1);
  EXPECT_NE(bridge_test::traced.find("table not found getting stats"), std::string::npos);
  EXPECT_EQ(s.dSelOfVal, 1.0 / 99);
  EXPECT_EQ(s.dSelOfNul, 0.01);
  stColStats none{};
  GetColStats(&env_, &none, 0, 0, 1);  // no table: the defaults, no engine call
  EXPECT_EQ(none.dSelOfVal, 1.0 / 24);
  EXPECT_EQ(none.dSelOfNul, 1.0 / 12);
  expectClean();
}

TEST_F(Stats, SizeTableAndIsTableSystem) {
  fakeSetRelInfo(kTable, 276, kMask);
  fakeSetInfo(kMask, 39, 300000);
  ddTable t{};
  t.sColCount = 4;
  SizeTable(&env_, kTable, 0, &t.lCard, &t.lPages);
  EXPECT_EQ(t.lCard, 300000u);
  EXPECT_EQ(t.lPages, 4 * 300000 / 131072 + 1);

  table(kTable, 1, 10);
  table(201, 1, 10, "S", 79);
  EXPECT_FALSE(IsTableSystem(&env_, kTable, 0));
  EXPECT_TRUE(IsTableSystem(&env_, 201, 0));
  EXPECT_TRUE(IsTableSystem(&env_, 4242, 0));  // no description
  expectClean();
}

// Two requests refreshing one shared description's size at once.
TEST_F(Stats, ConcurrentRefreshesOfOneDescription) {
  table(kTable, 2, 10);
  const int64_t id[2] = {kTable, 0};
  ddTable* t = ddLookupTableById(&env_, id);
  auto refresh = [t](uint64_t base) {
    for (uint64_t i = 0; i < 2000; i++) {
      if (costLoadCard(t) != base + i) costStoreSize(&t->lCard, &t->lPages, base + i, t->sColCount);
    }
  };
  std::thread a(refresh, 1000), b(refresh, 5000);
  a.join();
  b.join();
  const uint64_t card = costLoadCard(t);
  EXPECT_TRUE(card == 2999 || card == 6999) << card;
  caUnpin(&env_, t, false);
}

// ---- Uniqueness -------------------------------------------------------------------------

class Unique : public CostFixture {
 protected:
  // Column c's domain 700 + c, its domain column 800 + c.
  static void domains(int64_t n) {
    for (int64_t c = 1; c <= n; c++) {
      fakeSetRelInfo(static_cast<EID>(1000 + c), 308, 700 + c);
      fakeSetRelInfo(static_cast<EID>(700 + c), 258, 800 + c);
    }
  }
  // T1 with columns 1..4: 1 the primary key, 2 and 3 a two-column key, 4 a
  // disabled unique key; every domain indexed.
  void keyed() {
    table(kTable, 5, 100);
    addCons(50, kTable, "PK", {1}, 1);
    addCons(51, kTable, "UK", {2, 3}, 2);
    addCons(52, kTable, "UK", {4}, 3, "", "N");
    domains(5);
    for (int64_t c = 1; c <= 5; c++) fakeQueue("dom_info", 0);
  }
};

TEST_F(Unique, OnlyTheSingleColumnOfAnEnabledKeyIsUnique) {
  keyed();
  // Column 5 has distinct values in every row, but no key.
  counts(5, 0, 100, 100);
  std::vector<semCST_t> cst{symbol(1), symbol(2), symbol(3), symbol(4), symbol(5)};
  const int64_t runs = runsOf(1460);
  const int64_t expected[] = {1, 0, 0, 0, 0};
  for (CSN c = 0; c < 5; c++) EXPECT_EQ(CheckUniqueCSN(&env_, cst.data(), c), expected[c]) << c;
  EXPECT_EQ(runsOf(1460) - runs, 1);  // one key set for the table
  EXPECT_EQ(runsOf(1522), 0);         // the enabled state came with it
  for (const FakeCall& c : fakeCalls()) {
    EXPECT_NE(c.name, "col_exist");
    EXPECT_NE(c.name, "col_entities");
    EXPECT_NE(c.name, "rel_create_sel");
  }
  // The answers are the symbols' for the statement: no engine or dictionary call again.
  const size_t calls = fakeCalls().size();
  for (CSN c = 0; c < 5; c++) EXPECT_EQ(CheckUniqueCSN(&env_, cst.data(), c), expected[c]);
  EXPECT_EQ(fakeCalls().size(), calls);
  expectClean();
}

TEST_F(Unique, AnUnindexedDomainIsNeverUnique) {
  table(kTable, 1, 100);
  addCons(50, kTable, "PK", {1}, 1);
  std::vector<semCST_t> cst{symbol(1)};
  domains(1);
  fakeQueue("dom_info", 1);  // not indexed
  const int64_t runs = runsOf(1460);
  EXPECT_EQ(CheckUniqueCSN(&env_, cst.data(), 0), 0);
  EXPECT_EQ(cst[0].UniqueCol, 0);
  EXPECT_EQ(runsOf(1460), runs);  // answered before the keys are read
  expectClean();
}

TEST_F(Unique, ForGroupingTheColumnMustAlsoBeNotNull) {
  table(kTable, 2, 100);
  addCons(50, kTable, "PK", {1}, 1);  // an enabled primary key: NOT NULL
  addCons(51, kTable, "UK", {2}, 2);  // unique, NULLs allowed
  domains(2);
  for (int64_t c = 1; c <= 2; c++) fakeQueue("dom_info", 0);
  std::vector<semCST_t> cst{symbol(1), symbol(2), symbol(1)};
  cst[2].lAid = 0;  // not a stored column
  EXPECT_TRUE(optColIsUniqueForGrp(&env_, cst.data(), 0));
  EXPECT_FALSE(optColIsUniqueForGrp(&env_, cst.data(), 1));
  EXPECT_EQ(cst[1].UniqueCol, 1);
  EXPECT_FALSE(optColIsUniqueForGrp(&env_, cst.data(), 2));
  expectClean();
}

}  // namespace
