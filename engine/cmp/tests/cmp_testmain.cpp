// main() of the vector kinds's tests: a cache large enough for 127
// connections (two lent pages each) is set up first (it hands the lock
// tables over), then the test thread is bound as the harness would bind it.
#include <gtest/gtest.h>

#include "engine/mm/mm.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "fast");
  harness_setenv("CP:512");
  cacheinit();
  test_init();
  corthr_bind();
  corkey_set(0, COR_NOCONN_KEY);
  return RUN_ALL_TESTS();
}
