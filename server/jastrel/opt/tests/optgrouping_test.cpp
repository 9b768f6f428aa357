// The grouping stage and equivalent columns over statements analysed and
// compacted against the analysis tests' catalog, with two tables of
// declared keys: the predicate manager and the cost model are the real
// ones; the rewritten GROUP BY lists are checked as lists, the plans as
// dumps (golden).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;

constexpr int64_t kCust = 700, kOrd = 701;
constexpr int64_t kDefaultJoin = 0x657b & ~0x2;  // no semijoins: they would change the plans' shape
constexpr int64_t kRemove = 0x400, kPush = 0x100, kNextDev = 0x8000;

class OptGrouping : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    // The join planner asks the engine for join indexes in the user's transaction.
    user_.trncor = 1;
    // CUST(ID key NOT NULL, NAME, REGION); ORD(ID key NOT NULL, CID NOT NULL, AMT, NOTE).
    int64_t aid = 7000;
    auto col = [&](int64_t t, const char* name, WdbDataType type, int64_t flags) {
      ddFakeAddTypedColumn(&env_, t, 0, name, type, 200 + (type >> 24), ++aid, flags);
    };
    ddFakeAddTable(&env_, "SALES", "CUST", 'B', kCust, 0);
    col(kCust, "ID", integerT, 0x2);
    col(kCust, "NAME", varcharT | 40, 0x3);
    col(kCust, "REGION", integerT, 0x3);
    ddFakeAddTable(&env_, "SALES", "ORD", 'B', kOrd, 0);
    col(kOrd, "ID", integerT, 0x2);
    col(kOrd, "CID", integerT, 0x2);
    col(kOrd, "AMT", integerT, 0x3);
    col(kOrd, "NOTE", integerT, 0x3);
    savedJoin_ = x_lJoinOptimizations.load();
    savedRuntime_ = x_lRuntimeOptimizations.load();
  }
  void TearDown() override {
    b_.reset();
    xTraceLevel = 0;
    x_lJoinOptimizations = savedJoin_;
    x_lRuntimeOptimizations = savedRuntime_;
    QueryCatalog::TearDown();
  }
  // The statement's state; the ID columns are the tables' declared keys
  // (the statement's uniqueness cache holds what the key set answers).
  void build(const std::string& sql) {
    Analysis a = analyse(sql);
    ASSERT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    for (int64_t c = 0; c < b_->st().nColumns; c++) {
      semCST_t& s = b_->st().astColSymTab[c];
      s.UniqueCol = (s.TableId == kCust || s.TableId == kOrd) && s.sColId == 1;
    }
  }
  QEP_t* optimize(const std::string& sql, int64_t joinOpts, int64_t runtimeOpts = 0xf) {
    x_lJoinOptimizations = joinOpts;
    x_lRuntimeOptimizations = runtimeOpts;
    build(sql);
    if (!b_) return nullptr;
    info_ = InitOptimizer(&env_, &b_->st(), q_);
    return OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
  }
  // A column as alias-free "TABLE.COLUMN".
  std::string name(CSN c) {
    const semCST_t& s = b_->st().astColSymTab[c];
    static const char* cust[] = {"", "ID", "NAME", "REGION"};
    static const char* ord[] = {"", "ID", "CID", "AMT", "NOTE"};
    if (s.TableId == kCust) return std::string("C.") + cust[s.sColId];
    if (s.TableId == kOrd) return std::string("O.") + ord[s.sColId];
    return "t" + std::to_string(s.shInstanceNum) + "." + std::to_string(s.sColId);
  }
  // The block's GROUP BY list: columns by name, positions as "#n".
  std::string groups(char* q) {
    std::string out;
    for (char* g = linked(q, semQUERY_rpGroupBy); g;
         g = linked(g, semGROUPBY_next)) {
      if (!out.empty()) out += ",";
      const CSN c = optGroupingByCol(reinterpret_cast<const XLONG*>(g),
                                     reinterpret_cast<const XLONG*>(linked(q, semQUERY_rpProj)));
      out += c >= 0 ? name(c) : "#" + std::to_string(word(g, semGROUPBY_projPos));
    }
    return out;
  }
  std::string dump(QEP_t* plan, char* block = nullptr) {
    testing::internal::CaptureStdout();
    optDumpOptimizerPlan(&env_, plan, &b_->st(), info_, block ? block : q_, false);
    return testing::internal::GetCapturedStdout();
  }
  static QEP_t* below(QEP_t* n, optNodeType kind) {
    while (n && n->eOpType != kind) n = n->nChilds > 0 ? n->apstChildNodes[0] : nullptr;
    return n;
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  OptimizerInfo_t* info_ = nullptr;
  int64_t savedJoin_ = 0, savedRuntime_ = 0;
};

std::string kinds(QEP_t* n) {
  std::string s;
  for (; n; n = n->nChilds > 0 ? n->apstChildNodes[0] : nullptr) {
    if (!s.empty()) s += "/";
    switch (n->eOpType) {
      case GROUP_NODE: s += "group"; break;
      case FILTER: s += "filter"; break;
      case MERGE_JOIN: s += "merge"; break;
      case TABLE_SCAN: s += "scan"; break;
      default: s += std::to_string(n->eOpType);
    }
  }
  return s;
}

constexpr const char* kJoin = "select o.cid, c.name, count(*) from ord o, cust c where o.cid = c.id ";

// Redundant, duplicate and ordered GROUP BY elements, the group node and the
// HAVING filter over the plan.
TEST_F(OptGrouping, GroupByListsAfterTheStage) {
  const std::string join = kJoin;
  const std::string fold =
      "select o.cid, c.name from ord o, cust c where o.cid = c.id group by o.cid, c.name order by c.name ";
  const struct {
    std::string sql;
    int64_t join, runtime;
    const char* groups;  // after the stage
    const char* shape;   // the plan from its top along first children
  } cases[] = {
      // c depends on o through the key c.id: c.name goes.
      {join + "group by o.cid, c.name", kDefaultJoin, 0xf, "O.CID", "group/merge/scan"},
      {join + "group by o.cid, c.name", kDefaultJoin & ~kRemove, 0xf, "O.CID,C.NAME", "group/merge/scan"},
      // Grouped by its key, the table's other columns go, before it and after.
      {"select id, cid, amt from ord group by cid, id, amt", kDefaultJoin, 0xf, "O.ID", "group/scan"},
      // Order folding keeps an ordered redundant column; an IN factor ends it.
      {fold + "fetch first 3 only", kDefaultJoin, 0xf, "O.CID,C.NAME", "group/merge/scan"},
      {fold + "fetch first 3 in 10 only", kDefaultJoin, 0xf, "O.CID", "group/merge/scan"},
      {fold + "fetch first 3 only", kDefaultJoin, 0xf & ~0x8, "O.CID", "group/merge/scan"},
      // The position of a column and the column are one element.
      {"select amt, note from ord group by amt, 2, note", kDefaultJoin, 0xf, "O.AMT,O.NOTE", "group/scan"},
      {"select amt, note from ord group by note, 2, amt, 1", kDefaultJoin, 0xf, "O.NOTE,O.AMT", "group/scan"},
      // Without statistics every estimate is equal: the order stays.
      {"select amt, note, cid from ord group by note, cid, amt", kDefaultJoin, 0xf, "O.NOTE,O.CID,O.AMT",
       "group/scan"},
      // Aggregates alone: one group.
      {"select count(*), sum(amt) from ord", kDefaultJoin, 0xf, "", "group/scan"},
      {"select cid, count(*) from ord group by cid having count(*) > 1", kDefaultJoin, 0xf, "O.CID",
       "filter/group/scan"},
      // The outer join's equality does not make o dependent on c; an inner one does.
      {"select c.id, o.note, count(*) from ord o left join cust c on o.id = c.id group by c.id, o.note",
       kDefaultJoin, 0xf, "C.ID,O.NOTE", nullptr},
      {"select c.id, o.note, count(*) from ord o, cust c where o.id = c.id group by c.id, o.note", kDefaultJoin,
       0xf, "C.ID", "group/merge/scan"},
  };
  std::string all;
  for (const auto& c : cases) {
    QEP_t* plan = optimize(c.sql, c.join, c.runtime);
    ASSERT_NE(plan, nullptr) << c.sql;
    EXPECT_EQ(groups(q_), c.groups) << c.sql;
    if (c.shape) {
      EXPECT_EQ(kinds(plan), c.shape) << c.sql;
    }
    QEP_t* g = below(plan, GROUP_NODE);
    ASSERT_NE(g, nullptr) << c.sql;
    auto* info = static_cast<GroupInfo_t*>(g->Data);
    EXPECT_EQ(info->pcGroupBy, linked(q_, semQUERY_rpGroupBy)) << c.sql;
    EXPECT_EQ(info->nGroupCols, static_cast<int64_t>(c.groups[0] ? std::count(c.groups, c.groups + strlen(c.groups), ',') + 1 : 0))
        << c.sql;
    EXPECT_EQ(info->nAggs, word(q_, semQUERY_nAggsBlock)) << c.sql;
    EXPECT_FALSE(g->bPreGroupOp);
    all += "-- " + c.sql + "\n" + dump(plan);
  }
  checkGoldenFile("optgrouping_plans", all);
}

TEST_F(OptGrouping, HavingWithoutGroupRestrictionsIsCleared) {
  // Its one restriction covered before the stage (as a post-group semijoin
  // covers one): no filter, and the block's HAVING is gone.
  x_lJoinOptimizations = kDefaultJoin;
  build("select cid, count(*) from ord group by cid having count(*) > 3");
  info_ = InitOptimizer(&env_, &b_->st(), q_);
  PREDMGR* pm = b_->st().Predmgr;
  std::vector<PREDID> having(static_cast<size_t>(pmGetNumPreds(pm)) + 1);
  const int64_t n = GetGroupRestrInQuery(pm, having.data(), -1, 0);
  ASSERT_EQ(n, 1);
  SetCovered(pm, n, having.data(), true);
  QEP_t* plan = OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(kinds(plan), "group/scan");
  EXPECT_EQ(word(q_, semQUERY_rpHaving), 0);
  EXPECT_EQ(word(q_, semQUERY_bHasGroups), 0);
}

TEST_F(OptGrouping, TracesTheRemovalAndTheOrder) {
  xTraceLevel = OPT_TRACE;
  testing::internal::CaptureStdout();
  optimize(std::string(kJoin) + "group by o.cid, c.name, o.note", kDefaultJoin);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Grouping optimization: remove grouping by col\n"), std::string::npos);
  // Node addresses vary: only the rest of the lines is compared.
  std::string lines;
  for (size_t at = out.find("Node: "); at != std::string::npos; at = out.find("Node: ", at + 1)) {
    const size_t v = out.find("  Values:", at);
    lines += out.substr(v, out.find('\n', v) - v + 1);
  }
  EXPECT_EQ(lines, "  Values: 1  RID: 701 (2)\n  Values: 1  RID: 701 (4)\n  Values: 1\n  Values: 1\n");

  testing::internal::CaptureStdout();
  optimize("select c.id from cust c where c.region = (select sum(o.amt) from ord o where o.cid = c.id)",
           kDefaultJoin | kPush);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Group opt: adding group col 4 to pull join above groupby\n"), std::string::npos) << out;
  EXPECT_NE(out.find("* Push gb past join after: Added grouping below join: *\n"), std::string::npos);
}

// Grouping below the top join: only with PUSHGROUPBY and NEXT_DEV in an
// ordinary block, only where the grouping gives a key of the other side.
TEST_F(OptGrouping, GroupingBelowTheJoin) {
  const int64_t push = kDefaultJoin | kPush | kNextDev;
  const std::string sum = "select o.cid, sum(o.amt) from ord o, cust c where o.cid = c.id ";
  const struct {
    std::string sql;
    int64_t join;
    const char* groups;
    bool pushed;
  } cases[] = {
      {sum + "group by o.cid", push, "O.CID", true},
      {sum + "group by o.cid", push & ~kNextDev, "O.CID", false},
      {sum + "group by o.cid", push & ~kPush, "O.CID", false},
      // c's key goes with c; o's join column joins the list at the front.
      {"select o.id, sum(o.amt) from ord o, cust c where o.cid = c.id group by o.id, c.id", push & ~kRemove,
       "O.CID,O.ID", true},
      {sum + "group by o.cid having sum(o.amt) > 5", push, "O.CID", false},
      {"select o.cid + 1, sum(o.amt) from ord o, cust c where o.cid = c.id group by 1", push, "#1", false},
      {"select o.cid, sum(c.region) from ord o, cust c where o.cid = c.id group by o.cid", push, "O.CID", false},
      // A post-join filter on top, an outer join, a cartesian product.
      {sum + "and o.amt + c.region > 3 group by o.cid", push, "O.CID", false},
      {"select o.cid, sum(o.amt) from ord o left join cust c on o.cid = c.id group by o.cid", push, "O.CID", false},
      {"select o.cid, sum(o.amt) from ord o, cust c group by o.cid", push, "O.CID", false},
  };
  std::string all;
  for (const auto& c : cases) {
    QEP_t* plan = optimize(c.sql, c.join);
    ASSERT_NE(plan, nullptr) << c.sql;
    EXPECT_EQ(groups(q_), c.groups) << c.sql;
    if (!c.pushed) {
      EXPECT_EQ(plan->eOpType == GROUP_NODE || below(plan, GROUP_NODE) == plan->apstChildNodes[0] ||
                    plan->eOpType == FILTER,
                true)
          << c.sql;
      QEP_t* m = below(plan, MERGE_JOIN);
      if (m) {
        EXPECT_EQ(static_cast<MergeInfo_t*>(m->Data)->bPreGroupJoin, 1) << c.sql;
      }
      continue;
    }
    ASSERT_EQ(plan->eOpType, MERGE_JOIN) << c.sql << kinds(plan);
    auto* m = static_cast<MergeInfo_t*>(plan->Data);
    EXPECT_EQ(m->bPreGroupJoin, 0);
    EXPECT_FALSE(plan->bPreGroupOp);
    EXPECT_TRUE(plan->bCosted);
    int grouped = -1;
    for (int i = 0; i < 2; i++)
      if (plan->apstChildNodes[i]->eOpType == GROUP_NODE) grouped = i;
    ASSERT_GE(grouped, 0) << c.sql;
    // The grouped side is o's; no element names c.
    TABLESET tins;
    TablesetInit(&tins);
    OptCollectTinInQep(&env_, &tins, plan->apstChildNodes[grouped]);
    for (char* g = linked(q_, semQUERY_rpGroupBy); g; g = linked(g, semGROUPBY_next))
      EXPECT_TRUE(TablesetIsIn(&tins, b_->st().astColSymTab[word(g, semGROUPBY_csn)].shInstanceNum)) << c.sql;
    all += "-- " + c.sql + "\n" + dump(plan);
  }
  checkGoldenFile("optgrouping_pushed", all);
}

// A grouped sub-query: its anchor is its at-table; rewritten without NEXT_DEV.
TEST_F(OptGrouping, GroupingBelowTheJoinOfASubquery) {
  const int64_t push = kDefaultJoin | kPush;
  const struct {
    const char* sql;
    int64_t join;
    bool pushed;
  } cases[] = {
      {"select c.id from cust c where c.region = (select sum(o.amt) from ord o where o.cid = c.id)", push, true},
      {"select c.id from cust c where c.region = (select sum(o.amt) from ord o where o.cid = c.id)", push & ~kPush,
       false},
      // Only counts, FETCH FIRST, a GROUP BY.
      {"select c.id from cust c where c.region = (select count(*) from ord o where o.cid = c.id)", push, false},
      {"select c.id from cust c where c.region = (select sum(o.amt) from ord o where o.cid = c.id fetch first 1 only)",
       push, false},
      {"select c.id from cust c where c.region = (select sum(o.amt) from ord o where o.cid = c.id group by o.cid)",
       push, false},
      {"select c.id from cust c where exists (select sum(o.amt) from ord o where o.cid = c.id)", push, false},
  };
  std::string all;
  for (const auto& c : cases) {
    const QEP_t* plan = optimize(c.sql, c.join);
    ASSERT_NE(plan, nullptr) << c.sql;
    ASSERT_EQ(b_->st().nSubqueries, 1) << c.sql;
    auto* sub = reinterpret_cast<QEP_t*>(b_->st().astSubQTab[0].pcPlan);
    ASSERT_NE(sub, nullptr) << c.sql;
    QEP_t* m = below(sub, MERGE_JOIN);
    const bool pushed = m && (m->apstChildNodes[0]->eOpType == GROUP_NODE || m->apstChildNodes[1]->eOpType == GROUP_NODE);
    EXPECT_EQ(pushed, c.pushed) << c.sql << " " << kinds(sub);
    if (!pushed) continue;
    // The grouped side's join column is the one grouping column.
    char* block = linked(&b_->st().astSubQTab[0], semQST_rpSubquery);
    EXPECT_EQ(groups(block), "O.CID") << c.sql;
    all += std::string("-- ") + c.sql + "\n" + dump(sub, block);
  }
  checkGoldenFile("optgrouping_subquery", all);
}

// The stage's plans (the group node on top, over the HAVING filter, below
// the join) are emitted as the driver does it, leaving nothing pinned.
TEST_F(OptGrouping, GroupedPlansAreEmitted) {
  const char* sqls[] = {
      "select o.cid, sum(o.amt) from ord o, cust c where o.cid = c.id group by o.cid",
      "select o.cid, c.name, count(*) from ord o, cust c where o.cid = c.id group by o.cid, c.name",
      "select cid, count(*) from ord group by cid having count(*) > 1",
  };
  user_.trncor = 1;  // emission's domain look-ups run in the user's transaction
  for (int64_t join : {kDefaultJoin, kDefaultJoin | kPush | kNextDev})
    for (const char* sql : sqls) {
      QEP_t* plan = optimize(sql, join);
      ASSERT_NE(plan, nullptr);
      excStatus_t st;
      std::string what = "emitted";
      excTry(
          env_.exceptions, st,
          [&] {
            b_->st().bCollectMultiOps = 1;
            EmitQep(&env_, &b_->st(), plan, q_);
          },
          [&](excStatus_t& e) {
            what = e.peType->acMessage;
            e.peType = nullptr;
          },
          excNoFinally);
      EXPECT_EQ(what, "emitted") << join << " " << sql;
      b_.reset();
      EXPECT_EQ(ddFakePins(), 0) << sql;
    }
}

// Equivalent columns, under NEXT_DEV only.
TEST_F(OptGrouping, EquivalentColumns) {
  const struct {
    const char* sql;
    const char* equiv;  // "from>to" for each column given one
  } cases[] = {
      // o is needed above the joins, c is not: c's column goes to o's.
      {"select o.id from ord o, cust c where o.cid = c.id", "C.ID>O.CID"},
      // Neither is needed: the unique one is replaced, else the higher symbol.
      {"select g.b from gappy g, ord o, cust c where g.b = o.cid and o.amt = c.id", "O.CID>t0.2,C.ID>O.AMT"},
      {"select g.b from gappy g, ord o, cust c where g.b = o.cid and o.id = c.id", "O.CID>t0.2,C.ID>O.ID"},
      {"select g.b from gappy g, ord o, cust c where g.b = o.cid and o.amt = c.region", "O.CID>t0.2,C.REGION>O.AMT"},
      // An outer join's equality is not an equivalence.
      {"select o.id from ord o left join cust c on o.cid = c.id", ""},
  };
  for (const auto& c : cases) {
    ASSERT_NE(optimize(c.sql, kDefaultJoin), nullptr) << c.sql;
    std::vector<CSN> eq(static_cast<size_t>(info_->nColumns));
    OptFindEquivalentCols(&env_, eq.data(), info_);
    std::string got;
    for (CSN i = 0; i < info_->nColumns; i++)
      if (eq[i] >= 0) got += (got.empty() ? "" : ",") + name(i) + ">" + name(eq[i]);
    EXPECT_EQ(got, c.equiv) << c.sql;
  }
}

TEST_F(OptGrouping, RestrictionsMoveToEquivalentColumns) {
  const struct {
    const char* sql;
    int64_t join;
    const char* cols;  // hiCol,loCol of the post-join restriction
    std::vector<TIN> tins;
  } cases[] = {
      {"select o.id from ord o, cust c where o.cid = c.id and o.amt + c.id > 5", kDefaultJoin, "C.ID,O.AMT", {1, 0}},
      {"select o.id from ord o, cust c where o.cid = c.id and o.amt + c.id > 5", kDefaultJoin | kNextDev,
       "O.AMT,O.CID", {0}},
      // c stays referenced through c.region: it keeps its place, o comes last.
      {"select o.id from ord o, cust c where o.cid = c.id and c.id + c.region + o.amt > 5", kDefaultJoin | kNextDev,
       "O.AMT,O.CID", {1, 0}},
      // Not through an outer join's equality.
      {"select o.id from ord o left join cust c on o.cid = c.id, gappy g where c.id + g.b > 5", kDefaultJoin | kNextDev,
       "t3.2,C.ID", {3, 2}},
      // A correlated sub-query's reference follows.
      {"select o.id from ord o, cust c where o.cid = c.id and exists (select z from onecol where z = c.id + o.amt)",
       kDefaultJoin | kNextDev, "O.AMT,O.CID", {0}},
  };
  for (const auto& c : cases) {
    ASSERT_NE(optimize(c.sql, c.join), nullptr) << c.sql;
    PREDMGR* pm = b_->st().Predmgr;
    const semPredicate* r = nullptr;
    for (PREDID id = 0; id < pmGetNumPreds(pm); id++)
      if (pmGetPredicate(pm, id)->eClass == JOIN_RESTRICT) r = pmGetPredicate(pm, id);
    ASSERT_NE(r, nullptr) << c.sql;
    EXPECT_EQ(name(r->hiCol) + "," + name(r->loCol), c.cols) << c.sql;
    EXPECT_EQ(std::vector<TIN>(r->pTinList, r->pTinList + r->nPredTins), c.tins) << c.sql;
    // The sub-query's at-table columns name the outer columns they stand for.
    std::string outer;
    for (CSN i = 0; i < b_->st().nColumns; i++)
      if (b_->st().astColSymTab[i].sOuterCsn >= 0) outer += name(b_->st().astColSymTab[i].sOuterCsn) + " ";
    if (b_->st().nSubqueries > 0) {
      EXPECT_EQ(outer, "O.CID O.AMT ") << c.sql;
    }
  }
}

}  // namespace
