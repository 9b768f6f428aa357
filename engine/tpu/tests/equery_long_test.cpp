// Many rounds of the query parser fuzz (label long; skipped unless
// CORVANE_LONG=1).
#include <cstdlib>

#include "engine/tpu/tests/equery_fuzz.h"

TEST(QueryLong, FuzzAnswersOnlyKnownCodes) {
  const char* on = std::getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  for (uint64_t seed = 1; seed <= 50 && !HasFailure(); seed++) run_query_fuzz(seed, 20000);
}
