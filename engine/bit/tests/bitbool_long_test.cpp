// Long runs of the boolean operations' differential checks.
#include <cstdlib>

#include "engine/bit/tests/bitbool_model.h"

using namespace bitmodel;

namespace {

TEST_F(BoolTest, ManySeedsMatchTheModel) {
  if (!long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  // Seed 1 already runs in RandomPairsMatchTheModel, so these start at 2.
  for (int seed = 2; seed <= 9 && !HasFailure(); seed++) run_pairs(seed);
}

TEST_F(BoolTest, SegmentedPairsInEveryArrangement) {
  if (!long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  std::mt19937_64 rng(21);
  const Posns big = random_set(rng, 8);
  Posns other = random_set(rng, 8);
  const POSN by = 1 + rng() % 3;
  // One shift for all keeps the set ascending, as model_op's merge needs.
  for (POSN& p : other) p += by;
  // By default four operations in five register arrangements, 20 checks, ending at the first
  // failure.
  check_pair(big, other);
}

}  // namespace
