// Long randomized runs of the bit vector model test (CORVANE_LONG=1), cut
// into tests that each stay well inside the per-test time-out.
#include <cstdlib>

#include "engine/bit/tests/bitvec_model.h"

using namespace bitmodel;

namespace {

TEST_F(BitTest, RandomSetsLong) {
  if (!long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  run_seeds(100, 1000);
}

TEST_F(BitTest, MoreRandomSetsLong) {
  if (!long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  run_seeds(100, 1100);
}

TEST_F(BitTest, SixteenSegmentSetsLong) {
  if (!long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  run_seeds(2, 2000, 9, 10);
}

// Segments over leaves and levels of two-slot nodes.
TEST_F(BitTest, DeepTreeSetsLong) {
  if (!long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  con_set_fanout(2);
  run_seeds(20, 3000, 8, 30);
}

}  // namespace
