// Long randomised runs of the inverted-list builders.
#include "engine/bit/tests/brus_model.h"
#include "engine/tst/harness/harness.h"

using namespace bitmodel;

namespace {

TEST_F(RusTest, LongRandomColumns) {
  LONG_RUN_ROUNDS(rounds, 60);
  const uint64_t first = long_seed(1000);
  for (uint64_t seed = first; seed < first + rounds; seed++) {
    std::mt19937_64 rng(seed);
    // Every fifth seed may draw up to 400,099 tuples, the others at most 20,099, which keeps most
    // rounds short.
    run_build(seed, 100 + rng() % (seed % 5 == 0 ? 400000 : 20000));
    if (HasFailure()) return;
  }
}

}  // namespace
