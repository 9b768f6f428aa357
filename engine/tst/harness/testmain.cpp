// main() of every engine test executable: the harness plays the column layer.
#include <gtest/gtest.h>

#include "engine/tst/harness/harness.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests fork and inherit the harness and the test's fixture (its
  // folders); tests join their threads before a death test starts.
  GTEST_FLAG_SET(death_test_style, "fast");
  harness_start();
  return RUN_ALL_TESTS();
}
