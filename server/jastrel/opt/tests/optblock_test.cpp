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

// A FROM list of n instances of ONECOL.
std::string manyTables(int n) {
  std::string sql = "select t1.z from onecol t1";
  for (int i = 2; i <= n; i++) sql += ", onecol t" + std::to_string(i);
  return sql;
}

TEST_F(OptBlock, AtMost128TableInstancesJoinInOneBlock) {
  QEP_t* plan = nullptr;
  Raised r = run([&] { plan = optimize(manyTables(128)); });
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->stCost.sTabCount, 128);
  EXPECT_EQ(info_->nSemanTables, 128);
  r = run([&] { optimize(manyTables(129)); });
  EXPECT_EQ(r.code, -20);
  EXPECT_EQ(r.text, "A single query block has too many table references");
  EXPECT_EQ(r.sqlstate, "O0200");
}

TEST_F(OptBlock, BlockKindsAndTheirTableInstances) {
  // An UPDATE block never joins by foreign keys.
  build("update orders set amount = 1 where id = 2");
  init();
  EXPECT_EQ(info_->bUseFkJoins, 1);
  ASSERT_NE(OptimizeQueryOrMetaTable(&env_, b_->st().mobMemSrc, info_, q_, nullptr, 0, 0), nullptr);
  EXPECT_EQ(info_->bUseFkJoins, 0);

  // A static single-value sub-query loses its first instance, its SubqTin;
  // a correlated one keeps it, and so does an EXISTS sub-query (its
  // post-group semijoin is not built).
  const struct {
    const char* sql;
    TIN subqTin;
    int64_t joined;  // instances in the sub-query's join order
  } cases[] = {
      {"select id from orders where id = (select z from onecol)", 1, 1},
      {"select id from orders where id = (select z from onecol where z = orders.amount)", -1, 2},
      {"select id from orders where exists (select z from onecol where z = orders.id)", -1, 2},
  };
  for (const auto& c : cases) {
    build(c.sql);
    ASSERT_EQ(b_->st().nSubqueries, 1) << c.sql;
    init();
    const semQST_t& e = b_->st().astSubQTab[0];
    EXPECT_EQ(e.SubqTin, c.subqTin) << c.sql;
    auto* sub = reinterpret_cast<QEP_t*>(e.pcPlan);
    ASSERT_NE(sub, nullptr) << c.sql;
    EXPECT_EQ(sub->eOpType, SUBQUERY);
    EXPECT_EQ(static_cast<SubQNodeInfo_t*>(sub->Data)->sFlags, e.flags);
    EXPECT_TRUE(sub->bCosted);
    EXPECT_EQ(sub->apstChildNodes[0]->stCost.sTabCount, c.joined) << c.sql;
    EXPECT_EQ(info_->nSemanTables, c.joined) << c.sql;
  }

  // Grouping is the stand-in's refusal.
  Raised r = run([&] { optimize("select customer from orders group by customer"); });
  EXPECT_EQ(r.code, -64);
  EXPECT_EQ(r.sqlstate, "0A000");
  EXPECT_EQ(r.text, "plan generation of the grouping stage is not built yet");
}

TEST_F(OptBlock, NestedTableUnderItsLinkLeavesTheStateAsItWas) {
  storeView("VD", 900, "select distinct id from orders");
  build("select id from vd where id > 3");
  init();
  TIN nested = -1;
  for (TIN t = 0; t < b_->st().nTables; t++)
    if (table(t).sFlags & NESTEDTABLE) nested = t;
  ASSERT_GE(nested, 0);
  info_->qsn = -1;
  const OptimizerInfo_t before = *info_;
  GetTabAccMethod(&env_, b_->st().mobMemSrc, info_, nested);
  EXPECT_EQ(memcmp(&before, info_, sizeof before), 0);
  QEP_t* top = table(nested).pstAccess;
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->eOpType, FILTER);
  const auto* f = static_cast<optPredInfo_t*>(top->Data);
  ASSERT_EQ(f->sPreds, 1);
  EXPECT_EQ(slot(f->aPredIds[0]), -2);  // covered for the candidate only
  QEP_t* link = top->apstChildNodes[0];
  ASSERT_EQ(link->eOpType, optNESTED_LINK);
  const auto* l = static_cast<NestTabLinkInfo_t*>(link->Data);
  const auto* def = static_cast<MetaTabInfo_t*>(table(nested).pvData);
  EXPECT_EQ(l->sTin, nested);
  EXPECT_EQ(l->pcQuery, def->pcQuery);
  EXPECT_EQ(l->pcProjList, def->pcProjList);
  EXPECT_EQ(l->sNumCols, table(nested).sNumCols);
  EXPECT_EQ(l->pstPlan, link->apstChildNodes[0]);
  EXPECT_EQ(link->apstChildNodes[0]->eOpType, TABLE_SCAN);
  // Built once: the next call keeps it.
  GetTabAccMethod(&env_, b_->st().mobMemSrc, info_, nested);
  EXPECT_EQ(table(nested).pstAccess, top);
}

TEST_F(OptBlock, RemoteTableWithoutDictionaryEntry) {
  const Raised r = run([&] { optimize("select x from remote"); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "Remote table does not exist");
  EXPECT_EQ(r.sqlstate, "90400");
}

}  // namespace
