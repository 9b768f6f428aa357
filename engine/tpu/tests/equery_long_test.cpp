// Many rounds of the query parser fuzz and of random query and bag texts
// over a small index (label long; skipped unless CORVANE_LONG=1).
#include <cstdlib>

#include "engine/tpu/tests/equery_fuzz.h"
#include "engine/tpu/tests/txt_fixture.h"

namespace {

bool long_runs() {
  const char* on = std::getenv("CORVANE_LONG");
  return on && *on;
}

TEST(QueryLong, FuzzAnswersOnlyKnownCodes) {
  if (!long_runs()) GTEST_SKIP() << "set CORVANE_LONG=1";
  for (uint64_t seed = 1; seed <= 50 && !HasFailure(); seed++) run_query_fuzz(seed, 20000);
}

TEST_F(TxtTest, SearchesAndBagsAnswerOnlyKnownCodes) {
  if (!long_runs()) GTEST_SKIP() << "set CORVANE_LONG=1";
  make(1);
  load({"black cat sat 1999", "McDonald's dog don't run", "a b c a b c 12.5 -3", "l'amour de la cruz",
        "the cats were running near the black dogs", "colour color cot cot cot"},
       {1, 2, 3, 5, 8, 9});
  make_names({"new york", "delacruz"});
  const DSTATS d = dict();
  const Obj before = read();
  for (uint64_t seed = 1; seed <= 20 && !HasFailure(); seed++)
    run_index_fuzz(conn_, vxv_, &d, &names_, {1, 2, 3, 4, 5, 8, 9}, seed, 5000);
  expect_same_index(before, read());
}

}  // namespace
