// Long randomized runs of the bit vector model test (CORVANE_LONG=1).
#include <cstdlib>

#include "engine/bit/tests/bitvec_model.h"

using namespace bitmodel;

namespace {

TEST_F(BitTest, RandomSetsLong) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  run_seeds(200, 1000);
  run_seeds(2, 2000, 9, 10);
  // Segments over leaves and levels of two-slot nodes.
  con_set_fanout(2);
  run_seeds(20, 3000, 8, 30);
}

}  // namespace
