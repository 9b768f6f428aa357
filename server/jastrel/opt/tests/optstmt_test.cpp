// UNION and the data-change statements over statements analysed and
// compacted against the analysis tests' catalog, with the real predicate
// manager and cost model and the dictionary double's constraint and trigger
// sets (pinned through a real cache): plan shapes and records, dumps
// (golden), the whole driver's header bytes, and the pins left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/heap.h"

namespace {

using opt::linked;
using opt::word;

constexpr int64_t kT = 40, kU = 41;
constexpr int64_t kKey = 510, kFk = 520;

struct Raised {
  bool raised = false;
  int64_t code = 0;
  std::string text;
};

class OptStmt : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;
    ddFakeAddTable(&env_, "SALES", "T", 'B', kT, 0);
    int64_t i = 0;
    for (const char* c : {"A", "B", "C"}) {
      ddFakeAddTypedColumn(&env_, kT, 0, c, integerT, 700 + i, 4000 + i, i == 0 ? 0x2 : 0x3);
      fakeSetRelInfo(static_cast<EID>(4000 + i), 308, 700 + i);
      i++;
    }
    ddFakeAddTable(&env_, "SALES", "U", 'B', kU, 0);
    ddFakeAddTypedColumn(&env_, kU, 0, "X", integerT, 800, 4100, 0x3);
    ddFakeAddTypedColumn(&env_, kU, 0, "Y", integerT, 801, 4101, 0x3);
  }
  void TearDown() override {
    b_.reset();
    QueryCatalog::TearDown();
  }
  // T with keys of every kind: unique on A, a foreign key on B, A referenced
  // by one foreign key, a check, and a trigger of each event.
  void keysOnT() {
    ddFakeAddChildConstraints(&env_, kT, 0, {{kFk, 601, 0, {2}}});
    ddFakeAddParentConstraints(&env_, kT, 0, {{kKey, {1}, {{kFk + 1, ddCONS_DEL_RESTRICT, 701, 702, 703}}}});
    ddFakeAddCheckConstraints(&env_, kT, 0, {{521, 621}});
    ddFakeAddUniqConstraints(&env_, kT, 0, {{531, 631, {1}}});
    const std::vector<ddFakeTrigger> trig[4] = {{}, {{901, 0}}, {}, {}};
    for (int64_t e : {ddTRIG_INS, ddTRIG_DEL, ddTRIG_UPD}) ddFakeAddTriggers(&env_, kT, 0, e, trig);
  }
  char* analysed(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    return q_;
  }
  // The statement's plan through the driver's dispatch for its kind.
  QEP_t* plan(const std::string& sql) {
    analysed(sql);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    char* result = nullptr;
    return optOptimizeKind(&env_, &b_->st(), q_, &result);
  }
  std::string dump(QEP_t* p) {
    testing::internal::CaptureStdout();
    optDumpOptimizerPlan(&env_, p, &b_->st(), nullptr, q_, false);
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
          r = Raised{true, x->error, x->head.acMessage};
          e.peType = nullptr;
        },
        excNoFinally);
    return r;
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

UnionInfo_t* unionOf(QEP_t* n) { return static_cast<UnionInfo_t*>(n->Data); }

TEST_F(OptStmt, UnionNodes) {
  const struct {
    const char* sql;
    int64_t flags, subs, projItems;
    std::vector<int64_t> childKinds;
  } cases[] = {
      {"select a from t union select x from u", 5, 2, 1, {TABLE_SCAN, TABLE_SCAN}},
      {"select a, b from t union all select x, y from u where x > 3", 6, 2, 2, {TABLE_SCAN, FILTER}},
      // A union of a union and a query: the first child a union, the items
      // from the query branch.
      {"(select a from t union select x from u) union all select y from u", 6, 2, 1, {UNION_NODE, TABLE_SCAN}},
  };
  std::string all;
  for (const auto& c : cases) {
    QEP_t* p = nullptr;
    const Raised r = run([&] { p = plan(c.sql); });
    ASSERT_FALSE(r.raised) << c.sql << ": " << r.text;
    ASSERT_EQ(p->eOpType, UNION_NODE) << c.sql;
    UnionInfo_t* u = unionOf(p);
    EXPECT_EQ(u->sFlags, c.flags) << c.sql;
    EXPECT_EQ(u->sSubs, c.subs) << c.sql;
    EXPECT_EQ(u->sProjItems, c.projItems) << c.sql;
    EXPECT_EQ(u->pcProjList, linked(linked(q_, semQUERY_rpUnionExpr), semUNION_rpProj)) << c.sql;
    std::vector<int64_t> kinds;
    for (int64_t i = 0; i < p->nChilds; i++) {
      QEP_t* k = p->apstChildNodes[i];
      while (k->eOpType != UNION_NODE && k->eOpType != FILTER && k->nChilds == 1) k = k->apstChildNodes[0];
      kinds.push_back(k->eOpType);
    }
    EXPECT_EQ(kinds, c.childKinds) << c.sql;
    EXPECT_EQ(p->bPreGroupOp, 1) << c.sql;
    auto* slots = reinterpret_cast<XLONG*>(linked(linked(q_, semQUERY_rpUnionExpr), semUNION_rpQueryTable));
    for (int64_t i = 0; i < u->sSubs; i++) {
      char* b = linked(&slots[i], 0);
      EXPECT_EQ(u->apcSubOrds[i], b ? b : q_) << c.sql << " " << i;
    }
    all += std::string("-- ") + c.sql + "\n" + dump(p);
  }
  checkGoldenFile("optstmt_union", all);
}

// A nested table whose query is a union: the union under the table's link
// node, its branches planned with the block's optimizer state.
TEST_F(OptStmt, NestedTableOverAUnion) {
  const char* sql = "select * from (select a from t union all select x from u) d";
  QEP_t* p = nullptr;
  const Raised r = run([&] { p = plan(sql); });
  ASSERT_FALSE(r.raised) << r.text;
  QEP_t* n = p;
  while (n && n->eOpType != optNESTED_LINK) n = n->nChilds ? n->apstChildNodes[0] : nullptr;
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->apstChildNodes[0]->eOpType, UNION_NODE);
  EXPECT_EQ(unionOf(n->apstChildNodes[0])->sSubs, 2);
  EXPECT_EQ(unionOf(n->apstChildNodes[0])->sFlags, 6);
  checkGoldenFile("optstmt_nested", std::string("-- ") + sql + "\n" + dump(p));
}

// A restriction inside a branch of a nested table's union plans like the
// same branch alone (it once ended the process in the predicate manager).
TEST_F(OptStmt, RestrictionInABranchOfANestedUnion) {
  for (const char* sql : {"select * from (select a from t union all select x from u where x > 1) d",
                          "select * from (select a from t where a < 5 union all select x from u where x > 1) d"}) {
    QEP_t* p = nullptr;
    const Raised r = run([&] { p = plan(sql); });
    ASSERT_FALSE(r.raised) << sql << ": " << r.text;
    ASSERT_NE(p, nullptr) << sql;
  }
}

// The statement's own block's slot empty (as analysis leaves it) or naming
// the block: the same plan.
TEST_F(OptStmt, UnionWithItsOwnBlockSlotFilledPlansTheSame) {
  const char* sql = "select a from t union all select x from u union all select y from u";
  QEP_t* p = nullptr;
  ASSERT_FALSE(run([&] { p = plan(sql); }).raised);
  const std::string empty = dump(p);
  char* u = linked(q_, semQUERY_rpUnionExpr);
  auto* slots = reinterpret_cast<XLONG*>(linked(u, semUNION_rpQueryTable));
  int64_t self = -1;  // the statement's own block: its slot empty
  for (int64_t i = 0; i < 3; i++)
    if (!linked(&slots[i], 0)) self = i;
  ASSERT_GE(self, 0);
  slots[self] = q_ - reinterpret_cast<char*>(&slots[self]);
  ASSERT_EQ(linked(&slots[self], 0), q_);
  b_ = std::make_unique<PlanBuild>(&env_, q_);
  QEP_t* again = nullptr;
  ASSERT_FALSE(run([&] { again = OptimizeUnion(&env_, &b_->st(), u, q_); }).raised);
  EXPECT_EQ(dump(again), empty);
  EXPECT_EQ(again->nChilds, 3);
}

TEST_F(OptStmt, InsertNodes) {
  keysOnT();
  const struct {
    const char* sql;
    int64_t nChilds;
    int64_t childKind;
    bool keys;  // into T (keys of every kind), else U (none)
  } cases[] = {
      {"insert into t (a, b) values (1, 2)", 0, 0, true},
      {"insert into u (x, y) values (1, 2)", 0, 0, false},
      {"insert into t (a, b) select x, y from u", 1, TABLE_SCAN, true},
      {"insert into t (a, b) select x, y from u union all select y, x from u", 1, UNION_NODE, true},
  };
  std::string all;
  for (const auto& c : cases) {
    const int64_t before = ddFakePins();
    QEP_t* p = nullptr;
    const Raised r = run([&] { p = plan(c.sql); });
    ASSERT_FALSE(r.raised) << c.sql << ": " << r.text;
    ASSERT_EQ(p->eOpType, INSERT_NODE);
    ASSERT_EQ(p->nChilds, c.nChilds) << c.sql;
    if (c.nChilds) {
      EXPECT_EQ(p->apstChildNodes[0]->eOpType, c.childKind) << c.sql;
    }
    auto* ins = static_cast<InsertInfo_t*>(p->Data);
    EXPECT_EQ(ins->TableId, c.keys ? kT : kU);
    EXPECT_EQ(ins->sNumInsertValues, c.keys ? 3 : 2);  // C's default joins the values
    char* u = linked(q_, semQUERY_rpUnionExpr);
    EXPECT_EQ(ins->pcInsertValues, u ? linked(u, semUNION_rpProj) : linked(q_, semQUERY_rpProj));
    EXPECT_EQ(ins->pcInsertCols, linked(q_, semQUERY_rpInto));
    EXPECT_EQ(ins->sInconsistFlags, c.keys ? 0x8 : 0) << c.sql;
    const void* held[5] = {ins->pstUniqConstInfo, ins->astChildConstInfo, ins->astParentConstInfo,
                           ins->astCheckConst, ins->astTriggers};
    for (const void* h : held) EXPECT_EQ(h != nullptr, c.keys) << c.sql;
    if (c.keys) {
      EXPECT_EQ(ins->pstUniqConstInfo->astConstraints[0]->ConstraintId[0], 531);
      EXPECT_EQ(ins->astTriggers->NumBefRow, 1);
    }
    EXPECT_EQ(ddFakePins() - before, c.keys ? 5 : 0) << c.sql;
    all += std::string("-- ") + c.sql + "\n" + dump(p);
    optReleaseChangeRecords(&env_, p);
    for (const void* h : {static_cast<void*>(ins->pstUniqConstInfo), static_cast<void*>(ins->astTriggers)})
      EXPECT_EQ(h, nullptr);
    optReleaseChangeRecords(&env_, p);  // nothing twice
    EXPECT_EQ(ddFakePins(), before) << c.sql;
  }
  checkGoldenFile("optstmt_insert", all);
}

TEST_F(OptStmt, DeleteAndUpdateNodes) {
  keysOnT();
  const int64_t before = ddFakePins();
  std::string all;
  {
    QEP_t* p = nullptr;
    const char* sql = "delete from t where a = 5";
    ASSERT_FALSE(run([&] { p = plan(sql); }).raised);
    ASSERT_EQ(p->eOpType, DELETE_NODE);
    ASSERT_EQ(p->nChilds, 1);
    auto* del = static_cast<DeleteInfo_t*>(p->Data);
    EXPECT_EQ(del->pstTable, &b_->st().astTables[0]);
    EXPECT_EQ(del->pstTable->u.TableId, kT);
    EXPECT_EQ(del->pstTable->nRestrictions + (p->apstChildNodes[0]->eOpType == FILTER ? 1 : 0) > 0, true);
    EXPECT_NE(del->pstUniqConstInfo, nullptr);
    EXPECT_NE(del->astChildConstInfo, nullptr);
    EXPECT_NE(del->astParentConstInfo, nullptr);
    EXPECT_NE(del->astTriggers, nullptr);
    EXPECT_EQ(del->sInconsistFlags, 0);
    EXPECT_EQ(ddFakePins() - before, 4);
    all += std::string("-- ") + sql + "\n" + dump(p);
    optReleaseChangeRecords(&env_, p);
    EXPECT_EQ(ddFakePins(), before);
  }
  // The referenced key is on A: kept only when A is updated.
  const struct {
    const char* sql;
    bool parent;
  } updates[] = {{"update t set b = 1 where c > 2", false}, {"update t set a = a + 1, c = 3", true}};
  for (const auto& c : updates) {
    QEP_t* p = nullptr;
    ASSERT_FALSE(run([&] { p = plan(c.sql); }).raised) << c.sql;
    ASSERT_EQ(p->eOpType, UPDATE_NODE);
    ASSERT_EQ(p->nChilds, 1);
    auto* upd = static_cast<UpdateInfo_t*>(p->Data);
    EXPECT_EQ(upd->pstTable, &b_->st().astTables[0]);
    EXPECT_EQ(upd->pcUpdateColumns, linked(q_, semQUERY_rpInto));
    EXPECT_EQ(upd->sInconsistFlags, 0x8);
    EXPECT_EQ(upd->astParentConstInfo != nullptr, c.parent) << c.sql;
    ASSERT_NE(upd->astTriggers, nullptr);
    EXPECT_EQ(upd->astTriggers->NumBefRow, 1);  // no column list: fires for every column
    EXPECT_EQ(ddFakePins() - before, c.parent ? 5 : 4) << c.sql;
    all += std::string("-- ") + c.sql + "\n" + dump(p);
    optReleaseChangeRecords(&env_, p);
    hpFree(&env_, x_CallHeap, upd->astTriggers->apstBefStmt);
    hpFree(&env_, x_CallHeap, upd->astTriggers);
    EXPECT_EQ(ddFakePins(), before) << c.sql;
  }
  checkGoldenFile("optstmt_change", all);
}

// An UPDATE with a FROM clause finds its subject table in the table array.
TEST_F(OptStmt, UpdateWithAFromClauseFindsItsSubject) {
  keysOnT();
  const int64_t before = ddFakePins();
  QEP_t* p = nullptr;
  const Raised r = run([&] { p = plan("update t set b = u.y from u, t where t.a = u.x"); });
  ASSERT_FALSE(r.raised) << r.text;
  auto* upd = static_cast<UpdateInfo_t*>(p->Data);
  EXPECT_EQ(upd->pstTable->u.TableId, kT);
  EXPECT_EQ(upd->pstTable - b_->st().astTables, 1);  // not instance 0 (U)
  EXPECT_EQ(upd->LocationId, upd->pstTable->LocId);
  EXPECT_EQ(upd->sInconsistFlags, 0x8);
  optReleaseChangeRecords(&env_, p);
  hpFree(&env_, x_CallHeap, upd->astTriggers->apstBefStmt);
  hpFree(&env_, x_CallHeap, upd->astTriggers);
  EXPECT_EQ(ddFakePins(), before);
}

// The trigger subset over hand-built sets: per timing in order, those
// without a column list and those naming an updated column.
TEST_F(OptStmt, UpdateTriggerSubset) {
  int64_t c1[] = {1}, c23[] = {2, 3}, c4[] = {4};
  ddTrigger bs[] = {{11, 0, 0, nullptr, 0, nullptr}, {12, 0, 1, c4, 0, nullptr}};
  ddTrigger br[] = {{21, 0, 2, c23, 0, nullptr}};
  ddTrigger ar[] = {{31, 0, 1, c1, 0, nullptr}, {32, 0, 0, nullptr, 0, nullptr}, {33, 0, 1, c4, 0, nullptr}};
  ddTrigger as[] = {{41, 0, 1, c4, 0, nullptr}};
  ddTriggersOnTable all{{kT, 0}, 2, bs, 1, br, 3, ar, 1, as};
  const struct {
    std::vector<int64_t> cols;
    std::vector<std::vector<int64_t>> kept;  // routine ids per timing
  } cases[] = {
      {{5}, {{11}, {}, {32}, {}}},
      {{3}, {{11}, {21}, {32}, {}}},
      {{4, 1}, {{11, 12}, {}, {31, 32, 33}, {41}}},
      {{}, {{11}, {}, {32}, {}}},
  };
  const int64_t id[2] = {kT, 0};
  for (const auto& c : cases) {
    TriggersOnColSet_t* s = nullptr;
    BuildUpdateTriggerInfoOnSet(&env_, id, static_cast<int64_t>(c.cols.size()), c.cols.data(), &all, &s);
    const struct {
      int64_t n;
      ddTrigger** at;
    } got[4] = {{s->NumBefStmt, s->apstBefStmt}, {s->NumBefRow, s->apstBefRow}, {s->NumAftRow, s->apstAftRow},
                {s->NumAftStmt, s->apstAftStmt}};
    ddTrigger** next = s->apstBefStmt;
    for (size_t k = 0; k < 4; k++) {
      std::vector<int64_t> ids;
      EXPECT_EQ(got[k].at, next);  // consecutive parts of one array
      for (int64_t i = 0; i < got[k].n; i++) ids.push_back(got[k].at[i]->RoutineId);
      next = got[k].at + got[k].n;
      EXPECT_EQ(ids, c.kept[k]) << k;
    }
    hpFree(&env_, x_CallHeap, s->apstBefStmt);
    hpFree(&env_, x_CallHeap, s);
  }
  EXPECT_TRUE(ColSetUsesTrigger(&br[0], 1, c23 + 1));
  EXPECT_FALSE(ColSetUsesTrigger(&bs[0], 1, c1));
}

// Emission as the driver runs it after the optimizer: the code segment's
// words, or an SQL error (emission not built yet); no pin left
// either way (the emitters release what the nodes hold).
TEST_F(OptStmt, EmittedHeadersAndNoPinLeft) {
  keysOnT();
  const char* cases[] = {
      "select a from t union select x from u",
      "select * from (select a from t union all select x from u) d",
      "insert into t (a, b) values (1, 2)",
      "insert into t (a, b) select x, y from u union all select y, x from u",
      "delete from t",
      "delete from t where a = 5",
      "update t set a = 7",
      "update t set b = c where a = 1",
  };
  std::string all;
  for (const char* sql : cases) {
    const int64_t before = ddFakePins();
    MOB deps = mobInstantiate(&env_, 1024, 1024, x_CallHeap);
    QEP_t* p = nullptr;
    const Raised r = run([&] {
      p = plan(sql);
      optPlanInfo_t* st = &b_->st();
      st->mobDepends = deps;
      EmitQep(&env_, st, p, q_);
    });
    mobFree(&env_, deps, false);
    if (r.raised && p) optReleaseChangeRecords(&env_, p);  // as the driver's frame does
    EXPECT_EQ(ddFakePins(), before) << sql;
    all += std::string("-- ") + sql + "\n";
    if (r.raised) {
      all += "error " + std::to_string(r.code) + " " + r.text + "\n";
      continue;
    }
    const std::vector<int64_t> code = b_->words(b_->st().Code);
    char line[32];
    for (size_t i = 0; i < code.size(); i++) {
      std::snprintf(line, sizeof line, "%s%lld", i % 8 ? " " : (i ? "\n" : ""), static_cast<long long>(code[i]));
      all += line;
    }
    all += "\n";
  }
  checkGoldenFile("optstmt_emitted", all);
}

}  // namespace
