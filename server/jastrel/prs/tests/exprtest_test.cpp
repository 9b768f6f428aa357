// The aggregate and window tests on deep trees, and the cost of GREATEST.
#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/prs/prssubq.h"
#include "server/jastrel/prs/tests/grammar_cases.h"
#include "server/jastrel/util/heap.h"

namespace {

std::string terms(const std::string& first, int n) {
  std::string s = first;
  s.reserve(static_cast<size_t>(n) * 4);
  for (int i = 1; i < n; ++i) s += "+a";
  return s;
}

TEST_F(Grammar, AggregateChecksWalkDeepArgumentsOnTheHeap) {
  // A hundred thousand terms nest as deep: the walks keep no frame on the stack.
  Outcome o = run("select count(" + terms("a", 100000) + ") from t");
  EXPECT_EQ(o.raised, 0) << o.message;
  EXPECT_EQ(o.kind, 2014);
  // The inner aggregate lies at the bottom of the left-deep sum.
  EXPECT_EQ(run("select sum(" + terms("max(b)", 100000) + ") from t").raised, -72);
  EXPECT_EQ(run("select sum(" + terms("rank() over (order by b)", 100000) + ") from t").raised, -77);
}

TEST_F(Grammar, ExpressionTestsOnEmptyInput) {
  EXPECT_FALSE(ExprHasWindowExpr(&env_, 0));
  EXPECT_FALSE(ExprHasSelFun(&env_, 0));
  EXPECT_FALSE(ProjHasWindowExpr(&env_, 0));
  ASSERT_EQ(run("select * from t").raised, 0);
  EXPECT_FALSE(ProjHasWindowExpr(&env_, roots().back()[2]));
  ASSERT_EQ(run("select a, t.*, lag(a) over (order by b) from t").raised, 0);
  EXPECT_TRUE(ProjHasWindowExpr(&env_, roots().back()[2]));
}

// GREATEST and LEAST compare every argument with every other one: n
// arguments take n * (n - 1) comparisons and about 72 bytes each. On a call
// heap with a limit, a few thousand arguments end in its memory error.
TEST_F(Grammar, GreatestOfThousandsEndsInTheHeapsMemoryError) {
  HEAP limited = hpCreate(&env_, 1 << 20, 1 << 17, 64 << 20, kUsers + 1);
  ASSERT_NE(limited, nullptr);
  MOB saved = pcb_.Mob;
  pcb_.Mob = mobInstantiate(&env_, 4000, 2000, limited);
  std::string text = "select greatest(a0";
  for (int i = 1; i < 2000; ++i) text += ", a" + std::to_string(i);
  text += ") from t";
  buf_ = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(buf_.get(), text.c_str(), text.size() + 1);
  env_.error = 0;
  excType_t raised = excTRY;
  excStatus_t st;
  excTry(
      env_.exceptions, st, [&] { xparser(&env_, buf_.get(), &pcb_); },
      [&](excStatus_t& x) {
        raised = x.peType->eType;
        x.peType = nullptr;
      },
      excNoFinally);
  EXPECT_EQ(raised, excMEMORY);
  mobFree(&env_, pcb_.Mob, false);
  pcb_.Mob = saved;
  hpDestroy(&env_, limited);
}

}  // namespace
