// The segment and byte-vector model runs over many seeds (label long; skipped unless
// CORVANE_LONG=1, CORVANE_SEED picks the first seed).
#include <cstdlib>

#include "engine/cmp/tests/abyte_seg_model.h"
#include "engine/cmp/tests/aseg_model.h"

namespace {

// Read as decimal; with 41 a run takes up where the default one, seeds 1 to 40, ends.
uint64_t first_seed() {
  const char* first = std::getenv("CORVANE_SEED");
  return first ? std::strtoull(first, nullptr, 10) : 1;
}

// A variable that is set but empty leaves the long run off; any other text, 0 included, turns it
// on.
bool long_on() {
  const char* on = std::getenv("CORVANE_LONG");
  return on && *on;
}

TEST_F(AsegTest, LongMapsMatchTheModel) {
  if (!long_on()) GTEST_SKIP() << "set CORVANE_LONG=1";
  // Forty seeds with three fan-outs each, 60 steps a run. A fatal failure ends the test, so the
  // seed in the trace is the first that fails.
  for (uint64_t seed = first_seed(); seed < first_seed() + 40 && !HasFatalFailure(); seed++)
    for (PELT f : {0u, 4u, 5u}) {
      ASSERT_NO_FATAL_FAILURE(run_map_model(seed, f, 60));
    }
}

TEST_F(AsegTest, LongCompoundVectorsMatchTheModel) {
  if (!long_on()) GTEST_SKIP() << "set CORVANE_LONG=1";
  for (uint64_t seed = first_seed(); seed < first_seed() + 40 && !HasFatalFailure(); seed++)
    for (PELT f : {0u, 4u, 5u}) {
      ASSERT_NO_FATAL_FAILURE(run_cmpnd_model(seed, f, 60));
    }
}

}  // namespace


namespace {

TEST_F(AbyteSegTest, LongAppendsAndReadsMatchTheModel) {
  if (!long_on()) GTEST_SKIP() << "set CORVANE_LONG=1";
  for (uint64_t seed = first_seed(); seed < first_seed() + 40 && !HasFatalFailure(); seed++) {
    ASSERT_NO_FATAL_FAILURE(run_model(seed));
  }
}

}  // namespace
