#include <gtest/gtest.h>

#include "engine/vm/tests/vm_fixture.h"

namespace {

TEST_F(VmTest, NewDatabaseGetsBootAndRoot) {
  UELT e{getpelt_novec(rootframe(), rootoffset(), 1)};
  EXPECT_TRUE(e.etype());
}

}  // namespace
