#include "engine/cmp/tests/aseg_model.h"

namespace {

TEST_F(AsegTest, MapsMatchTheModel) {
  for (uint64_t seed : {1, 2})
    for (PELT f : {0u, 4u}) {
      ASSERT_NO_FATAL_FAILURE(run_map_model(seed, f, 30));
    }
}

TEST_F(AsegTest, CompoundVectorsMatchTheModel) {
  for (uint64_t seed : {1, 2})
    for (PELT f : {0u, 4u}) {
      ASSERT_NO_FATAL_FAILURE(run_cmpnd_model(seed, f, 30));
    }
}

}  // namespace
