// Long runs of the boolean operations' differential checks.
#include <cstdlib>

#include "engine/bit/tests/bitbool_model.h"

using namespace bitmodel;

namespace {

bool long_on() {
  const char* on = getenv("CORVANE_LONG");
  return on && *on;
}

TEST_F(BoolTest, ManySeedsMatchTheModel) {
  if (!long_on()) GTEST_SKIP() << "set CORVANE_LONG=1";
  for (int seed = 2; seed <= 9 && !HasFailure(); seed++) run_pairs(seed);
}

TEST_F(BoolTest, SegmentedPairsInEveryArrangement) {
  if (!long_on()) GTEST_SKIP() << "set CORVANE_LONG=1";
  std::mt19937_64 rng(21);
  const Posns big = random_set(rng, 8);
  Posns other = random_set(rng, 8);
  const POSN by = 1 + rng() % 3;
  for (POSN& p : other) p += by;
  check_pair(big, other);
}

}  // namespace
