// main() of the relation layer's tests: the engine starts as the server
// starts it, through rel_startup.
#include <gtest/gtest.h>

#include "engine/rpu2/rpu.h"
#include "engine/tst/harness/harness.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "fast");
  harness_setenv("CP:512");
  if (rel_startup() != 0) return 2;
  return RUN_ALL_TESTS();
}
