#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/prs/tests/lex_fixture.h"

int yyparse(envblock* env, parsecb* pcb);
extern int yydebug;

namespace {

class Driver : public LexTest {
 protected:
  // 0 accepted, else the abort code (20 for a failure reported as nothing).
  int64_t run(const std::string& text) {
    start(text);
    pcb_.cmdtype = 0;
    int r = yyparse(&env_, &pcb_);
    if (r != 0 && env_.error == 0) return -1;
    return r == 0 ? 0 : env_.error;
  }
};

TEST_F(Driver, KeywordsAreRetriedAsNamesWhereNoKeywordFits) {
  struct Case {
    const char* text;
    int64_t result;
  } cases[] = {
      {"select a from t", 0},
      {"select a as count from t", 0},    // COUNT cannot follow AS: retried as a name
      {"select from from t", 0},          // neither can FROM start an item
      {"select count(a), b from t", 0},
      // COUNT can start an item, so it is shifted; the failure comes at FROM.
      {"select count from t", 20},
      // A failure right after a retry is reported, never taken for success.
      {"select a as count count from t", 20},
      {"select a t", 20},
      // The one rule with error: a bad entry between brackets is skipped.
      {"select [a , b] x from t", 0},
      {"select [a b] x, from t", 20},
      {"select 'x' from t", 20},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.result) << c.text;
  run("select a as count from t");
  EXPECT_EQ(pcb_.cmdtype, 2014);
}

TEST_F(Driver, StackOfFiveHundredEntries) {
  auto nested = [](int n) { return std::string(static_cast<size_t>(n), '(') + "x" + std::string(static_cast<size_t>(n), ')'); };
  int deepest = 0;
  for (int n = 490; n <= 505; ++n)
    if (run(nested(n)) == 0) deepest = n;
  EXPECT_GE(deepest, 496);
  EXPECT_LE(deepest, 499);
  // Deeper is too complex, not a syntax error.
  EXPECT_EQ(run(nested(deepest + 1)), 213);
  EXPECT_EQ(run(nested(deepest)), 0);
}

TEST_F(Driver, DebugTraceGoesToStandardOutput) {
  yydebug = 1;
  testing::internal::CaptureStdout();
  run("select a from t");
  std::string out = testing::internal::GetCapturedStdout();
  yydebug = 0;
  EXPECT_NE(out.find("yydebug: state 0, reading 273 (SELECT)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("yydebug: state "), std::string::npos);
  EXPECT_EQ(out.find("yydebug["), std::string::npos) << out;
}

}  // namespace
