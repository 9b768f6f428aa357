// The aggregate and window tests on deep trees, and the cost of GREATEST.
#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/prs/grammar.h"
#include "server/jastrel/prs/prssubq.h"
#include "server/jastrel/prs/tests/grammar_cases.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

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

std::string extremumCall(const char* fn, int n) {
  std::string text = std::string("select ") + fn + "(a0";
  for (int i = 1; i < n; ++i) text += ", a" + std::to_string(i);
  return text + ") from t";
}

// GREATEST and LEAST compare every argument with every other one: n
// arguments take n * (n - 1) comparisons and about 72 bytes each. At the
// limit the tree is built within 8 MiB of call heap; one more
// argument is refused as a syntax error that names the function, and so
// are thousands, before any comparison is built.
TEST_F(Grammar, GreatestAndLeastAreBounded) {
  HEAP limited = hpCreate(&env_, 1 << 20, 1 << 17, 8 << 20, kUsers + 1);
  ASSERT_NE(limited, nullptr);
  MOB saved = pcb_.Mob;
  pcb_.Mob = mobInstantiate(&env_, 4000, 2000, limited);
  for (const char* fn : {"greatest", "least"}) {
    const int64_t* c = item(extremumCall(fn, static_cast<int>(prsExtremumMaxArgs)));
    ASSERT_NE(c, nullptr) << fn;
    ASSERT_EQ(c[0], 2109);
    int64_t whens = 0, comparisons = 0;
    for (auto* w = reinterpret_cast<const int64_t*>(c[1]); w; w = reinterpret_cast<const int64_t*>(w[1])) {
      ++whens;
      auto* cond = reinterpret_cast<const int64_t*>(w[2]);
      for (; cond[0] == semTAG_AND; cond = reinterpret_cast<const int64_t*>(cond[2])) ++comparisons;
      ++comparisons;
    }
    EXPECT_EQ(whens, prsExtremumMaxArgs);
    EXPECT_EQ(comparisons, prsExtremumMaxArgs * (prsExtremumMaxArgs - 1));
    for (int n : {static_cast<int>(prsExtremumMaxArgs) + 1, 10001}) {
      Outcome o = run(extremumCall(fn, n));
      EXPECT_EQ(o.raised, -20) << fn << " " << n;
      EXPECT_EQ(o.message, "syntax error");
      EXPECT_EQ(standinLastCond().sqlstate, "42000");
      EXPECT_EQ(standinLastCond().text, (fn[0] == 'g' ? "GREATEST" : "LEAST") + std::string(" takes at most ") +
                                            std::to_string(prsExtremumMaxArgs) + " arguments");
      EXPECT_EQ(standinLastCondObjname(), "from t");
    }
  }
  // other syntax errors keep the statement as their text
  EXPECT_EQ(run("select greatest(a) from t").raised, -20);
  EXPECT_EQ(standinLastCond().text, "select greatest(a) from t");
  mobFree(&env_, pcb_.Mob, false);
  pcb_.Mob = saved;
  hpDestroy(&env_, limited);
}

}  // namespace
