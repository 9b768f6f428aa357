// The optimizer's initialisation, reference collection, block optimization
// and plan building over statements analysed and compacted against the
// analysis tests' catalog: the predicate manager and the cost model are the
// real ones; plans are checked as dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

[[maybe_unused]] V members(const TABLESET& s) {
  V v;
  for (int64_t t = 0; t < SEM_MAX_TAB_REFS; t++)
    if (TablesetIsIn(&s, t)) v.push_back(t);
  return v;
}

// What a call raised: its code, text and the condition's SQLSTATE.
struct Raised {
  bool raised = false;
  int64_t code = 0;
  std::string text;
  std::string sqlstate;
};

class OptBlock : public QueryCatalog {
 protected:
  // The statement's plan-building state as the driver prepares it.
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    return *b_;
  }
  OptimizerInfo_t* init() { return info_ = InitOptimizer(&env_, &b_->st(), q_); }
  // InitOptimizer, then the statement's block.
  QEP_t* optimize(const std::string& sql) {
    build(sql);
    init();
    return OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
  }
  std::string dump(QEP_t* plan) {
    testing::internal::CaptureStdout();
    optDumpOptimizerPlan(&env_, plan, &b_->st(), info_, q_, false);
    return testing::internal::GetCapturedStdout();
  }
  template <typename F>
  Raised run(F f) {
    Raised r;
    excStatus_t st;
    excTry(
        env_.exceptions, st, [&] { f(); },
        [&](excStatus_t& e) {
          auto* x = reinterpret_cast<struct excERROR*>(e.peType);
          r = Raised{true, x->error, x->head.acMessage, standinLastCond().sqlstate};
          e.peType = nullptr;
        },
        excNoFinally);
    return r;
  }
  TableInfo_t& table(TIN t) { return b_->st().astTables[t]; }
  PREDMGR* pm() { return b_->st().Predmgr; }
  int64_t slot(PREDID id) { return pm()->aUncoveredPreds[pmGetPredicate(pm(), id)->location]; }
  void TearDown() override {
    b_.reset();
    xTraceLevel = 0;
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  OptimizerInfo_t* info_ = nullptr;
};

// The plans of the main road as dumps (golden), with what each access path
// covered.
TEST_F(OptBlock, PlansOfOneBlock) {
  const struct {
    const char* sql;
    V nRestrictions;  // per table instance
  } cases[] = {
      {"select id, customer from orders where id = 5 and amount > 2", {2}},
      {"select id from orders", {0}},
      {"select o.id from orders o, customers c, gappy g where o.id = c.id and c.id = g.b", {0, 0, 0}},
      // The restriction over o and g waits for the join that brings g.
      {"select o.id from orders o, customers c, gappy g where o.id = c.id and o.id + g.b > 5", {0, 0, 0}},
      // The outer join's meta table is planned as a unit.
      {"select o.id, c.name from orders o left join customers c on o.id = c.id where o.amount > 1",
       {0, 0, 0}},
  };
  std::string all;
  for (const auto& c : cases) {
    QEP_t* plan = nullptr;
    const Raised r = run([&] { plan = optimize(c.sql); });
    ASSERT_FALSE(r.raised) << c.sql << ": " << r.code << " " << r.text;
    ASSERT_NE(plan, nullptr) << c.sql;
    all += std::string("-- ") + c.sql + "\n" + dump(plan);
    V got;
    for (TIN t = 0; t < b_->st().nTables; t++) got.push_back(table(t).nRestrictions);
    EXPECT_EQ(got, c.nRestrictions) << c.sql;
    // Everything the plan applies is covered for good.
    for (PREDID id = 0; id < pmGetNumPreds(pm()); id++) EXPECT_EQ(slot(id), -1) << c.sql << " " << id;
  }
  checkGoldenFile("optblock_plans", all);
}

}  // namespace
