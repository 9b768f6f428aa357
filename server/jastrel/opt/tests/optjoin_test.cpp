// exploratory
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/pm/predmgr.h"

namespace {
using opt::linked;
using opt::word;

class OptJoin : public QueryCatalog {
 protected:
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    return *b_;
  }
  void TearDown() override {
    b_.reset();
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

TEST_F(OptJoin, Explore) {
  for (const char* sql : {"select s.id from orders s left join customers t on s.id = t.id and t.region = 'x'",
                          "select id from orders where amount > (select max(id) from customers) and id = (select min(id) from customers)",
                          "select id from orders where not exists (select * from customers) and not exists (select * from customers c where c.id = 3)",
                          "select id from orders where id = 5 or exists (select * from customers c where c.id = 3)",
                          "select s.id from orders s left join customers t on s.id = t.id"}) {
    PlanBuild& b = build(sql);
    PREDMGR* pm = b.st().Predmgr;
    printf("== %s\n tables %lld\n", sql, (long long)b.st().nTables);
    for (int64_t t = 0; t < b.st().nTables; t++) {
      const TableInfo_t& e = b.st().astTables[t];
      printf(" tin %lld flags %llx count %lld id %lld\n", (long long)t, (long long)e.sFlags, (long long)e.sTinCount,
             (e.sFlags & META_OUTERJOIN) ? -1LL : (long long)e.u.TableId);
    }
    for (PREDID i = 0; i < pm->NumPreds; i++) {
      semPredicate* p = pmGetPredicate(pm, i);
      printf(" pred %lld class %d hi %lld lo %lld hiTin %lld loTin %lld tins %lld subq %lld on %lld type %lld tag %lld\n", (long long)i, p->eClass,
             (long long)p->hiCol, (long long)p->loCol, (long long)p->hiTin, (long long)p->loTin, (long long)p->nPredTins,
             (long long)p->nSubqueries, (long long)p->JoinOnPred, (long long)p->eTypeOfJoin, (long long)word(p->pcExpr, 0));
      char* e = p->pcExpr; if (word(e,0)==2108) e = linked(e, 2);
      printf("   tag %lld op %lld tin0 %lld loc %lld\n", (long long)word(e,0), (long long)word(e,3), p->nPredTins ? (long long)p->pTinList[0] : -9LL, (long long)p->location);
    }
  }
}

}  // namespace
