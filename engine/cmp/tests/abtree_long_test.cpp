// The B-tree model run over many seeds (label long; skipped unless
// CORVANE_LONG=1, CORVANE_SEED picks the first seed).
#include "engine/cmp/tests/abtree_model.h"

namespace {

TEST_F(AbtreeTest, LongRandomOperationsMatchTheModel) {
  const char* on = std::getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  const char* first = std::getenv("CORVANE_SEED");
  run_model(first ? std::strtoull(first, nullptr, 10) : 1, 200);
}

}  // namespace
