// main() of the column layer's tests: the engine starts as the server
// starts it, through col_startup (page cache, support layer, vector
// manager), with a cache large enough for every session's buffers.
#include <gtest/gtest.h>

#include "engine/cpu2/cpu.h"
#include "engine/tst/harness/harness.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "fast");
  harness_setenv("CP:512");
  if (col_startup() != 0) return 2;
  return RUN_ALL_TESTS();
}
