// The join-order search over statements analysed and compacted against the
// analysis tests' catalog, with the real predicate manager, plan builder and
// cost model: block sizes, passes, Cartesian products, determinism and the
// search's trace, checked through its counters and plan dumps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"

namespace {

// FROM lists of n instances of ONECOL joined on z: a chain t1-t2-...-tn, a
// star around t1, or none; each table restricted when asked.
enum class Shape { Chain, Star, None };
std::string joinOf(int n, Shape shape, bool restricted = false) {
  std::string sql = "select t1.z from onecol t1";
  for (int i = 2; i <= n; i++) sql += ", onecol t" + std::to_string(i);
  std::string where;
  auto add = [&](const std::string& p) { where += (where.empty() ? " where " : " and ") + p; };
  for (int i = 2; i <= n && shape != Shape::None; i++)
    add("t" + std::to_string(shape == Shape::Chain ? i - 1 : 1) + ".z = t" + std::to_string(i) + ".z");
  for (int i = 1; i <= n && restricted; i++) add("t" + std::to_string(i) + ".z > " + std::to_string(i));
  return sql + where;
}

class OptJoinOrder : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    // The join planner asks the engine for join indexes in the user's transaction.
    user_.trncor = 1;
  }
  QEP_t* optimize(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    // Each conjunct a predicate of its own, as the rewriting leaves them.
    planFlattenWhere(&env_, sem_.Mob, q_);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    info_ = InitOptimizer(&env_, &b_->st(), q_);
    optJoinStats() = JpStats_t{};
    return OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
  }
  // The plan under the optimizer trace: the trace's text.
  std::string traced(const std::string& sql, QEP_t** plan = nullptr) {
    xTraceLevel = OPT_TRACE;
    testing::internal::CaptureStdout();
    QEP_t* p = optimize(sql);
    std::string out = testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    if (plan) *plan = p;
    return out;
  }
  std::string dump(QEP_t* plan) {
    testing::internal::CaptureStdout();
    optDumpOptimizerPlan(&env_, plan, &b_->st(), info_, q_, false);
    return testing::internal::GetCapturedStdout();
  }
  static int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  }
  void TearDown() override {
    b_.reset();
    xTraceLevel = 0;
    x_bIDP = 1;
    x_lJoinOptimizations = 0x657b;
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  OptimizerInfo_t* info_ = nullptr;
};

TEST(JoinOrderSizes, ChooseAndTheEstimate) {
  const struct {
    int64_t n, k, want;
  } choose[] = {{15, 0, 1}, {15, 15, 1}, {15, 1, 15}, {15, 2, 105}, {15, 7, 6435}, {15, 8, 6435},
                {30, 15, 155117520}, {128, 2, 8128}, {25, 12, 5200300}};
  for (const auto& c : choose) EXPECT_EQ(Choose(c.n, c.k), c.want) << c.n << " " << c.k;
  // A running product above 64 bits whose answer fits; answers beyond 64
  // bits (a block of 128 tables) stay at the largest.
  const struct {
    int64_t n, k, want;
  } wide[] = {{62, 31, 465428353255261088}, {66, 33, 7219428434016265740}, {67, 33, INT64_MAX}, {128, 64, INT64_MAX},
              {128, 127, 128}};
  for (const auto& c : wide) EXPECT_EQ(Choose(c.n, c.k), c.want) << c.n << " " << c.k;
  // One level: the pairs; every further level adds its subsets' splits.
  EXPECT_EQ(JoinPlanEstimate(2, 2, 2), 1u);
  EXPECT_EQ(JoinPlanEstimate(4, 5, 4), 1u + 6 + 4 * 3 + 1 * 7);
  // 15 tables in one component: the pool of levels 2..6 and its hash.
  int64_t pool = 15 + 2;
  for (int64_t i = 2; i <= 6; i++) pool += Choose(15, i) + 1;
  EXPECT_EQ(pool, 9955);
  EXPECT_GT(pool + Choose(15, 7) + 1, 16129);
  EXPECT_EQ(HashTableSize(15, 9955), 24593);
}

// Which passes run and with what block size, by the shape of the join.
TEST_F(OptJoinOrder, PassesAndBlockSizes) {
  const struct {
    int n;
    Shape shape;
    int64_t bIDP;
    int32_t kk;          // the IDP pass's once sized; 0: none ran
    int64_t searches;    // greedy and IDP passes together
    int64_t iterations;  // of all passes
  } cases[] = {
      {1, Shape::None, 1, 0, 1, 0},      // a single table runs no iteration
      {2, Shape::Chain, 1, 0, 1, 1},     // two tables: the greedy plan alone
      {2, Shape::Chain, 0, 2, 1, 1},     // without the greedy pass: kk 2, one iteration
      {3, Shape::Chain, 1, 3, 1, -1},    // one component: 9 lowered to n
      {3, Shape::Chain, 0, 2, 1, 2},     // predicate order: blocks of 2
      {15, Shape::Chain, 1, 6, 1, -1},   // the pool lowers 9 to 6
      {16, Shape::Chain, 1, 4, 1, -1},   // one component of 16 to 25: 4
      {26, Shape::Chain, 1, 2, 1, -1},   // beyond 25: 2
      {31, Shape::Chain, 1, 0, 1, 30},   // beyond 30: the greedy plan alone
      {6, Shape::None, 1, 4, 1, -1},     // several components up to 15: 4
      {16, Shape::None, 1, 2, 1, -1},    // several components beyond 15: 2
  };
  for (const auto& c : cases) {
    x_bIDP = c.bIDP;
    const std::string sql = joinOf(c.n, c.shape);
    QEP_t* plan = optimize(sql);
    ASSERT_NE(plan, nullptr) << sql;
    const JpStats_t& st = optJoinStats();
    EXPECT_EQ(st.lastKK, c.kk) << sql;
    EXPECT_EQ(st.nSearches, c.searches) << sql;
    if (c.iterations >= 0) {
      EXPECT_EQ(st.nIterations, c.iterations) << sql;
    }
  }
}

// The pool bound lowers the block size of 15 tables in one component.
TEST_F(OptJoinOrder, PoolBoundLowersTheBlockSize) {
  const std::string out = traced(joinOf(15, Shape::Chain));
  EXPECT_NE(out.find("\nIDP plan generation\n    PlanSpace larger than max kk reduced from 9 to 6\n"), std::string::npos);
  EXPECT_EQ(out.find("Join Plan Initialization: n 15, kk 6"), std::string::npos);
  EXPECT_NE(out.find("Join Plan Initialization: n 15, kk 2, Max Total Plans to be generated: 196\n"),
            std::string::npos);
}

// Two groups joined within: one Cartesian product, between the groups, and
// none considered inside a group.
TEST_F(OptJoinOrder, DisconnectedGroupsMeetInOneCartesianProduct) {
  for (const char* sql : {"select a.z from onecol a, onecol b, onecol c, onecol d where a.z = b.z and c.z = d.z",
                          "select a.z from onecol a, onecol c, onecol b, onecol d where a.z = b.z and c.z = d.z"}) {
    QEP_t* plan = optimize(sql);
    ASSERT_NE(plan, nullptr) << sql;
    const std::string d = dump(plan);
    EXPECT_EQ(count(d, "Cartesian product"), 1) << d;
  }
}

// Compiling twice gives the same plan.
TEST_F(OptJoinOrder, DeterministicOverTwoCompiles) {
  const std::string sql = joinOf(12, Shape::Star, true);
  const std::string first = dump(optimize(sql));
  EXPECT_EQ(dump(optimize(sql)), first);
}

// Chains and stars of 64 and 128 instances are planned by the greedy pass,
// without a Cartesian product.
TEST_F(OptJoinOrder, LargeJoinsPlannedLong) {
  for (int n : {64, 128})
    for (Shape s : {Shape::Chain, Shape::Star}) {
      QEP_t* plan = optimize(joinOf(n, s));
      ASSERT_NE(plan, nullptr) << n;
      EXPECT_EQ(optJoinStats().lastKK, 0) << n;
      EXPECT_EQ(count(dump(plan), "Cartesian product"), 0) << n;
    }
}

// The IDP pass of a star of small tables spends its budget quickly.
TEST_F(OptJoinOrder, HurryUpWithinTheGreedyCost) {
  QEP_t* plan = nullptr;
  const std::string out = traced(joinOf(10, Shape::Star), &plan);
  ASSERT_NE(plan, nullptr);
  EXPECT_NE(out.find("Optimization taking too long, hurrying up by reducing k to "), std::string::npos);
  EXPECT_GT(optJoinStats().nHurries, 0);
  // The greedy pass never hurries: its plans precede "IDP plan generation".
  EXPECT_EQ(out.substr(0, out.find("\nIDP plan generation\n")).find("hurrying up"), std::string::npos);
  // The result is no dearer than the greedy plan.
  const size_t g = out.find("Greedy best plan tables:");
  ASSERT_NE(g, std::string::npos);
  const double greedyCost = std::stod(out.substr(out.find("Actual Cost: ", g) + 13));
  EXPECT_LE(plan->stCost.dExpectedTime, greedyCost + 1e-6);  // the trace's six decimals
  x_bIDP = 0;
  optimize(joinOf(10, Shape::Star));
  EXPECT_EQ(optJoinStats().nHurries, 0);
}

// Without the greedy pass the working cost is the top join's smallest
// predicate id: the chain joins in predicate order, and says nothing of it.
TEST_F(OptJoinOrder, PredicateOrderWithoutTheGreedyPass) {
  x_bIDP = 0;
  QEP_t* plan = nullptr;
  std::string out = traced(joinOf(4, Shape::Chain), &plan);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(out.find("Greedy plan generation"), std::string::npos);
  EXPECT_NE(out.find("\nIDP plan generation\n  Join Plan Initialization: n 4, kk 2,"), std::string::npos) << out;
  EXPECT_NE(out.find("IDP best plan tables: 0  1  2  3  Actual Cost: 2.000000,  Working Cost: 2.000000, "
                     "Plan: (((0 join 1) join 2) join 3)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("this case doesn't give predicate based join order"), std::string::npos);
}

// The semi-join reduction runs only under its bit; no semi-join is
// recognised yet, so it merges nothing and the plans stay the same.
TEST_F(OptJoinOrder, SemiJoinReductionUnderItsBit) {
  const std::string sql = joinOf(4, Shape::Chain);
  const std::string plain = dump(optimize(sql));
  x_lJoinOptimizations = 0x657b | 0x0004;
  EXPECT_EQ(dump(optimize(sql)), plain);
}

// The whole search of a 4-table block under the trace.
TEST_F(OptJoinOrder, SearchTraceOfFourTables) {
  std::string out = traced(joinOf(4, Shape::Chain, true));
  checkGoldenFile("optjorder_trace4", out);
  EXPECT_NE(out.find("Longest hash search: "), std::string::npos);
  EXPECT_NE(out.find("Total plans generated: "), std::string::npos);
}

}  // namespace
