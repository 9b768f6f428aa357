/*
 * Checks that col_abort reports a session's own time limit once it has passed, and not a limit of
 * 0 or one still ahead.
 */
#include <gtest/gtest.h>

#include "engine/cpu2/cpu.h"

namespace {

TEST(ColAbort, FollowsTheConnectionsTimeLimit) {
  time_t now = time(nullptr);
  struct Case {
    time_t limit;
    int aborted;
  } cases[] = {{0, 0}, {now + 3600, 0}, {now - 1, 1}};
  for (const auto& c : cases) {
    col_set_timelimit(3, c.limit);
    EXPECT_EQ(col_abort(3), c.aborted) << c.limit;
    EXPECT_EQ(col_abort(4), 0);
  }
  col_set_timelimit(3, 0);
  EXPECT_EQ(col_abort(500), 0);
}

}  // namespace
