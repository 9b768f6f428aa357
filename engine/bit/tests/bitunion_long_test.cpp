// Long randomised unions: many seeds of random arrays and selections.
#include "engine/bit/tests/bitunion_model.h"
#include "engine/tst/harness/harness.h"

using namespace bitmodel;

namespace {

TEST_F(UnionTest, LongRandomArrays) {
  LONG_RUN_ROUNDS(rounds, 40);
  const int first = static_cast<int>(long_seed(100));
  for (int seed = first; seed < first + rounds; seed++) {
    run_arrays(seed, 4);
    if (HasFailure()) return;
  }
}

}  // namespace
