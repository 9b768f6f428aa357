// Selectivities of restrictions, ranges and join predicates, with the
// statistics of the real dictionary over the fake engine.
#include "server/jastrel/cost/tests/cost_fixture.h"
#include "server/jastrel/sem/tests/small_stack.h"

namespace {

using namespace cost_test;

class Selectivity : public CostFixture {
 protected:
  // T1's columns: 1 with 1/99, 2 with 0.1, 3 with 1/10, 4 with 1/1000 (1000 rows, no NULLs).
  void SetUp() override {
    CostFixture::SetUp();
    table(kTable, 5, 1000);
    counts(1, 0, 1000, 99);
    counts(2, 0, 1000, 10);
    counts(3, 0, 1000, 10);
    counts(4, 0, 1000, 1000);
    for (int64_t c = 1; c <= 5; c++) cst_.push_back(symbol(c, 0));
  }
  double restr(char* e) { return GetSelectivityOfRestr(&env_, cst_.data(), e); }
};

TEST_F(Selectivity, ComparisonsPatternsAndInLists) {
  Tree& t = tree_;
  struct Case {
    const char* what;
    char* expr;
    double sel;
  };
  const Case cases[] = {
      {"col = 5", t.cmp(5, t.col(0), t.con()), 1.0 / 99},
      {"col <> 5", t.cmp(8, t.col(0), t.con()), 98.0 / 99},
      {"NOT col = 5", t.cmp(21, t.col(0), t.con()), 98.0 / 99},
      {"col > 5", t.cmp(6, t.col(0), t.con()), 1.0 / 6},
      {"NOT col >= 5", t.cmp(26, t.col(0), t.con()), 1.0 / 6},
      {"col IS NULL", t.cmp(1, t.col(0), nullptr), 0.0},
      {"col IS NOT NULL", t.cmp(2, t.col(0), nullptr), 1.0},
      {"a = b: the smaller", t.cmp(5, t.col(0), t.col(3)), 1.0 / 1000},
      {"LIKE", t.cmp(11, t.col(0), t.con()), 0.2},
      {"NOT LIKE", t.cmp(12, t.col(0), t.con()), 0.8},
      {"SOUNDS LIKE", t.cmp(13, t.col(0), t.con()), 0.2},
      {"outside text search", t.cmp(20, t.col(0), t.con()), 0.8},
      {"SPELLED LIKE within 2", t.cmp(17, t.col(0), t.con(), 2), 0.4},
      {"SPELLED LIKE within 6", t.cmp(17, t.col(0), t.con(), 6), 1.0},
      {"SPELLED LIKE within 0", t.cmp(17, t.col(0), t.con(), 0), 0.0},
      {"spelled unlike within 2", t.cmp(18, t.col(0), t.con(), 2), 0.6},
      {"IN (1, 2, 3)", t.inList(t.col(1), 3, 1056, 1055), 0.271},
      {"NOT IN (1, 2, 3)", t.inList(t.col(1), 3, 1057, 1054), 0.729},
      {"IN (1)", t.inList(t.col(1), 1, 1056, 1055), 0.1},
      {"EXISTS", t.exists(0), 1.0 / 3},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(restr(c.expr), c.sel) << c.what;
  EXPECT_EQ(restr(cases[0].expr), 1.0 / 99);
  EXPECT_EQ(restr(cases[3].expr), 1.0 / 6);
  expectClean();
}

TEST_F(Selectivity, AndOrNot) {
  Tree& t = tree_;
  // NOT LIKE 0.8, LIKE 0.2; col 3 = 5 is 1/10, a range of two bounds 1/36.
  char* half = t.cmp(12, t.col(0), t.con());  // 0.8
  char* fifth = t.cmp(11, t.col(0), t.con());  // 0.2
  EXPECT_DOUBLE_EQ(restr(t.andN({half, fifth})), 0.8 * 0.2);
  EXPECT_DOUBLE_EQ(restr(t.orOf(half, fifth)), 0.8 + 0.2 - 0.16);
  EXPECT_DOUBLE_EQ(restr(t.notOf(fifth)), 0.8);
  EXPECT_EQ(restr(t.andN({})), 1.0);
  // Nested: NOT of SOUNDS LIKE within an AND, an OR of an equality and a pattern.
  char* a = t.notOf(t.cmp(13, t.col(0), t.con()));        // 0.8
  char* b = t.range(0, 0, false);                            // 1/36
  EXPECT_DOUBLE_EQ(restr(t.andN({a, b, t.cmp(5, t.col(2), t.con())})), 0.8 / 36 / 10);
  EXPECT_DOUBLE_EQ(restr(t.orOf(t.cmp(5, t.col(2), t.con()), t.cmp(11, t.col(0), t.con()))), 0.1 + 0.2 - 0.02);
}

// Conditions nested as deep as analysis lets them, on a request thread's
// stack: chains of ORs, ANDs and NOTs many times deeper still.
TEST_F(Selectivity, DeepChainsOnASmallStack) {
  Tree t(size_t{1} << 21);
  constexpr int kDepth = 20000;
  char* ors = t.cmp(11, t.col(0), t.con());  // 0.2
  char* ands = t.cmp(12, t.col(0), t.con());  // 0.8, times 0.8 per NOT LIKE
  char* nots = t.cmp(11, t.col(0), t.con());
  double orSel = 0.2, andSel = 0.8;
  for (int i = 1; i < kDepth; i++) {
    ors = i % 2 ? t.orOf(ors, t.cmp(11, t.col(0), t.con())) : t.orOf(t.cmp(11, t.col(0), t.con()), ors);
    orSel = i % 2 ? orSel + 0.2 - orSel * 0.2 : 0.2 + orSel - 0.2 * orSel;
    // IS NOT NULL is 1; a NOT LIKE every 1000 levels.
    const bool like = i % 1000 == 0;
    ands = t.andN({t.cmp(2, t.col(0), nullptr), ands, t.cmp(like ? 12 : 2, t.col(0), like ? t.con() : nullptr)});
    andSel = 1.0 * andSel * (like ? 0.8 : 1.0);
    nots = t.notOf(nots);
  }
  double got[3] = {};
  onSmallStack([&] {
    got[0] = restr(ors);
    got[1] = restr(ands);
    got[2] = restr(t.andN({nots, t.notOf(nots)}));
  });
  EXPECT_EQ(got[0], orSel);
  EXPECT_EQ(got[1], andSel);
  EXPECT_NEAR(got[2], 0.2 * 0.8, 1e-9);
}

TEST_F(Selectivity, Ranges) {
  Tree& t = tree_;
  EXPECT_EQ(GetSelectivityOfRange(&env_, cst_.data(), t.range(0, 0x01, false)), 0.0);
  EXPECT_EQ(GetSelectivityOfRange(&env_, cst_.data(), t.range(0, 0x08, false)), 1.0 / 6);
  EXPECT_EQ(GetSelectivityOfRange(&env_, cst_.data(), t.range(0, 0x180, false)), 1.0 / 6);  // only the low byte
  EXPECT_EQ(GetSelectivityOfRange(&env_, cst_.data(), t.range(0, 0x100, false)), 1.0 / 36);
  EXPECT_EQ(GetSelectivityOfRange(&env_, cst_.data(), t.range(0, 0, true)), 1.0 / 99);
  EXPECT_EQ(GetSelectivityOfRange(&env_, nullptr, t.range(0, 0, true)), 1.0 / 24);
  EXPECT_EQ(restr(t.range(3, 0, true)), 1.0 / 1000);
  // Without a symbol table: the defaults.
  EXPECT_EQ(GetSelectivityOfRestr(&env_, nullptr, t.cmp(5, t.col(0), t.con())), 1.0 / 24);
  EXPECT_EQ(GetSelectivityOfRestr(&env_, nullptr, t.cmp(1, t.col(0), nullptr)), 1.0 / 12);
  expectClean();
}

TEST_F(Selectivity, PredicatesOfTheManager) {
  Tree& t = tree_;
  // Symbols 0..4 of T1 (instance 0); symbol 5 of instance 1, column 3 of T1 again.
  cst_.push_back(symbol(3, 1));
  std::vector<semCST_t> cst = cst_;
  semPredicate equi = pred(t.cmp(5, t.col(5), t.col(3)), EQUI_JOIN);
  equi.hiCol = 5;  // 1/10
  equi.loCol = 3;  // 1/1000
  semPredicate nonEqui = pred(t.cmp(8, t.col(5), t.col(3)), NON_EQUI_JOIN);
  nonEqui.hiCol = 5;
  nonEqui.loCol = 3;
  nonEqui.eOp = 8;
  semPredicate greater = nonEqui;
  greater.eOp = 6;
  semPredicate restriction = pred(t.cmp(5, t.col(0), t.con()));
  PREDMGR* pm = manager(cst, {equi, nonEqui, greater, restriction});
  EXPECT_EQ(GetPredicateSelectivity(&env_, pm, 0), 1.0 / 1000);
  EXPECT_EQ(GetPredicateSelectivity(&env_, pm, 1), 1.0 - 1.0 / 1000);
  EXPECT_EQ(GetPredicateSelectivity(&env_, pm, 2), 1.0 / 6);
  EXPECT_EQ(GetPredicateSelectivity(&env_, pm, 3), 1.0 / 99);
  for (PREDID i = 0; i < 4; i++) EXPECT_TRUE(pm->aPredInfoTable[i].cFlags & pmAPPLIED) << i;
  // Asked again, the kept value answers: nothing is read.
  pm->aPredInfoTable[0].dSel = 0.5;
  EXPECT_EQ(GetPredicateSelectivity(&env_, pm, 0), 0.5);
  expectClean();
}

}  // namespace
