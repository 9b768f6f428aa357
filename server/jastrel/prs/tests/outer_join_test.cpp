// The (+) outer-join rewrite: golden trees of the joins it builds and of
// every refusal, the table-number array of a long join, and a WHERE of a
// hundred thousand conjuncts on a small stack.
#include <pthread.h>

#include <cstdio>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/prs/prsouter.h"
#include "server/jastrel/prs/tests/rewrite_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

class OuterJoin : public RewriteGolden {
 protected:
  void SetUp() override {
    RewriteGolden::SetUp();
    ddFakeInit(&env_);
    // Tables a, b, c (numbers 1 to 3) of the unnamed schema, each with
    // columns of its own and a shared k.
    const char* columns[][3] = {{"x", "k", "p"}, {"y", "z", "k"}, {"w", "v", "k"}};
    const char* names[] = {"a", "b", "c"};
    for (int64_t i = 0; i < 3; ++i) {
      ddFakeAddTable(&env_, "", names[i], 'B', i + 1, 0);
      for (const char* col : columns[i]) ddFakeAddColumn(&env_, i + 1, 0, col);
    }
  }
  void TearDown() override {
    ddFakeReset(&env_);
    RewriteGolden::TearDown();
  }
  static void rewrite(envblock* env, int64_t* root) {
    TransformOuterJoinOp(env, reinterpret_cast<int64_t>(root), root[query_rpWithSubs]);
  }
};

TEST_F(OuterJoin, GoldenTrees) {
  const char* cases[] = {
      // Joins: '*' spelled out (last table first), chains, swapped sides, filters.
      "select * from a, b where a.x = b.y(+)",
      "select * from a, b, c where a.x = b.y(+) and b.z = c.w(+) and a.k = 1",
      "select a.k from a, b where a.x(+) = b.y",
      "select * from a, b where b.y(+) = 1",
      "select * from a, b where not (b.y(+) = 1)",
      "select * from a, b where a.x = b.y(+) and a.p = b.z(+) and b.z(+) > 2",
      "select * from a t1, b where x = y(+) and T1.K = 3",
      "select * from a, b, c where c.w = b.y(+) and a.k = c.v",
      // Names through derived tables and WITH entries.
      "with w (q) as (select x from a) select * from w, b where q = b.y(+)",
      "with w as (select x as q, b.* from a, b) select * from w, c where q = c.w(+) and z = c.v(+)",
      "select * from (select a.* from a) d, b where x = b.y(+)",
      "select * from (select k from a union select y from b) d, c where y = c.w(+)",
      // Without (+) nothing changes.
      "select * from a, b where a.x = b.y",
      // Refusals.
      "select * from a, b where a.x(+) = b.y(+)",
      "select * from a, b where a.x = a.p(+)",
      "select * from a, b where a.x = b.y(+) or a.k = 1",
      "select * from a, b where b.y(+) in (select c.w from c)",
      "select * from a, b where a.x = b.y(+) and exists (select a.k(+) from c)",
      "select * from a join b on a.x = b.y, c where a.p = c.w(+)",
      "select * from a, b, c where b.y(+) = 1",
      "select * from a, b, c where a.x + b.y = c.w(+)",
      "select * from a, b, c where a.x = b.y(+) + c.w(+)",
      "select * from a, b, c where a.x = b.y(+) + c.w",
      "select * from a, b where b.y(+) = a.x(+) + 1",
      "select * from a, b, c where a.x = c.w(+) and b.y = c.v(+)",
      "select * from a, b where a.x = b.y(+) and b.z = a.p(+)",
      // Unknown names: a column, a qualifier, a table.
      "select * from a, b where nope = b.y(+)",
      "select * from a, b where a.x = s.b.y(+)",
      "select * from zz, b where x = b.y(+)",
      // A WITH entry naming itself is read as a table, not followed forever.
      "with w as (select * from w) select * from w, b where q = b.y(+)",
  };
  std::string all;
  for (const char* text : cases) {
    all += one(text, [&](int64_t* root) { rewrite(&env_, root); });
    EXPECT_EQ(ddFakePins(), 0) << text;
  }
  check("outerjoin", all);
}

TEST_F(OuterJoin, SeventeenTablesUseAnArrayOfTheirOwn) {
  std::string text = "select * from t0";
  for (int i = 1; i < 17; ++i) text += ", t" + std::to_string(i);
  text += " where t16.x = t15.x(+)";  // the chain is written from its far end
  for (int i = 15; i > 0; --i) text += " and t" + std::to_string(i) + ".x = t" + std::to_string(i - 1) + ".x(+)";
  ASSERT_EQ(run(text).raised, 0);
  const int64_t* root = roots().back();
  parsecb pcb{};
  pcb.Mob = mobInstantiate(&env_, 4000, 2000, x_CallHeap);
  prsPredList* preds = prsBuildPredList(&env_, root[query_rpWhere], nullptr, pcb.Mob);
  prsTableList* tabs = prsBuildTabList(&env_, root[query_rpFromList], nullptr, pcb.Mob);
  prsClassifyPreds(&env_, preds, tabs, 0);
  EXPECT_EQ(preds->LeftTin, 16);
  EXPECT_EQ(preds->RightTin, 15);
  tabs = prsJoinTables(&env_, preds, tabs, &pcb);
  ASSERT_EQ(tabs->Tins, 17);
  EXPECT_NE(tabs->pTins, tabs->aTins);
  for (int64_t i = 0; i < 17; ++i) EXPECT_EQ(tabs->pTins[i], 16 - i);
  const prsTableList* sixteen = tabs->pstNext;
  EXPECT_EQ(sixteen->Tins, 16);
  EXPECT_EQ(sixteen->pTins, sixteen->aTins);
  int64_t left = 0;
  for (const prsTableList* t = tabs; t; t = t->pstNext) left += t->Type != 0;
  EXPECT_EQ(left, 1);
}

// A one-part name carries the user's current schema, and the rewrite looks
// the table up there; with none set, under the unnamed schema.
TEST_F(OuterJoin, OnePartNamesTakeTheCurrentSchema) {
  ddFakeAddTable(&env_, "s1", "d", 'B', 4, 0);
  ddFakeAddColumn(&env_, 4, 0, "m");
  ddFakeAddTable(&env_, "s1", "e", 'B', 5, 0);
  ddFakeAddColumn(&env_, 5, 0, "n");
  const std::string text = "select * from d, e where m = n(+)";
  std::snprintf(user_.achCurrentSqlid, sizeof user_.achCurrentSqlid, "%s", "s1");
  ASSERT_EQ(run(text).raised, 0);
  EXPECT_EQ(guarded([&] { rewrite(&env_, const_cast<int64_t*>(roots().back())); }), 0);
  EXPECT_EQ(ddFakePins(), 0);
  user_.achCurrentSqlid[0] = 0;
  ASSERT_EQ(run(text).raised, 0);
  EXPECT_NE(guarded([&] { rewrite(&env_, const_cast<int64_t*>(roots().back())); }), 0);
  EXPECT_EQ(ddFakePins(), 0);
}

// A client's WHERE of a hundred thousand conjuncts nests as deep: the
// rewrite walks it on the heap.
TEST_F(OuterJoin, HundredThousandConjunctsOnASmallStack) {
  constexpr int kN = 100000;
  std::string text = "select * from a, b where a.x = b.y(+)";
  text.reserve(kN * 12);
  for (int i = 1; i < kN; ++i) text += " and a.k = 1";
  ASSERT_EQ(run(text).raised, 0);
  auto* root = const_cast<int64_t*>(roots().back());
  struct Job {
    std::function<int64_t()> run;
    int64_t raised = -1;
  } job{[&] { return guarded([&] { rewrite(&env_, root); }); }};
  auto body = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    j->raised = j->run();
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 << 10);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, body, &job), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(job.raised, 0);
  // One joined table; WHERE keeps the other conjuncts in their order, left-deep.
  const int64_t* from = reinterpret_cast<const int64_t*>(root[query_rpFromList]);
  EXPECT_EQ(from[table_ref_next], 0);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(from[table_ref_rpItem])[joined_table_tag], 130);
  int64_t conjuncts = 1;
  const int64_t* w = reinterpret_cast<const int64_t*>(root[query_rpWhere]);
  while (w[0] == semTAG_AND) {
    ++conjuncts;
    EXPECT_EQ(reinterpret_cast<const int64_t*>(w[3])[0], 2187);
    w = reinterpret_cast<const int64_t*>(w[2]);
  }
  EXPECT_EQ(conjuncts, kN - 1);
}

}  // namespace
