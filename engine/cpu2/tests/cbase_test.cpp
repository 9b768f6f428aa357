/*
 * Checks session deadlines against a replaceable clock: the tests set g_now, fixed_clock hands it
 * to the layer, and limits are judged by that chosen time.
 */
#include <gtest/gtest.h>

#include "engine/cpu2/cbase.h"
#include "engine/cpu2/cpu_abort.h"

namespace {

int64_t g_now = 0;
int64_t fixed_clock() { return g_now; }

class CbaseTest : public ::testing::Test {
 protected:
  void SetUp() override { col_set_clock(fixed_clock); }
  void TearDown() override {
    // The clock and the limits are not tied to the fixture, so both are reset for whatever test
    // runs next.
    col_set_clock(nullptr);
    for (uint32_t i = 0; i < COL_NSESS; i++) col_set_timelimit(i, 0);
  }
};

TEST_F(CbaseTest, AbortFollowsTheSessionsDeadlineOnTheLayersClock) {
  g_now = 1'000'000;
  // Limit 0 means no deadline, and a limit equal to now has not passed: at 1000000, 999999 aborts
  // but 1000000 does not.
  struct Case {
    int64_t limit;
    int aborted;
  } cases[] = {{0, 0}, {g_now + 3600, 0}, {g_now, 0}, {g_now - 1, 1}, {1, 1}};
  for (const auto& c : cases) {
    col_set_timelimit(3, static_cast<time_t>(c.limit));
    EXPECT_EQ(col_abort(3), c.aborted) << c.limit;
    EXPECT_EQ(col_abort(4), 0);
  }
  // COL_NSESS is one past the last session; such numbers report no abort.
  EXPECT_EQ(col_abort(COL_NSESS), 0);
  EXPECT_EQ(col_abort(0xFFFFFFFF), 0);
}

// A delta of 0 yields 0, no deadline; INT64_MAX - 10 plus 60 would overflow, so COL_MAXDEADLINE is
// expected.
TEST_F(CbaseTest, DeadlinesAreSixtyFourBitAndNeverWrap) {
  const int64_t y2040 = 2'208'988'800;  // 2040-01-01
  struct Case {
    int64_t now;
    uint32_t delta;
    int64_t want;
  } cases[] = {
      {1'700'000'000, 0, 0},
      {1'700'000'000, 60, 1'700'000'060},
      {1'700'000'000, 0xFFFFFFFF, 1'700'000'000 + int64_t{0xFFFFFFFF}},
      {y2040, 60, y2040 + 60},
      {y2040, 0xFFFFFFFF, y2040 + int64_t{0xFFFFFFFF}},
      {INT64_MAX - 10, 60, COL_MAXDEADLINE},
  };
  for (const auto& c : cases) {
    g_now = c.now;
    const int64_t d = col_deadline_after(c.delta);
    EXPECT_EQ(d, c.want) << c.now << " + " << c.delta;
    if (c.delta) {
      col_set_timelimit(5, static_cast<time_t>(d));
      EXPECT_EQ(col_abort(5), 0) << "a fresh deadline lies in the future";
    }
  }
}

TEST_F(CbaseTest, ClockHookIsTheLayersClock) {
  g_now = 42;
  EXPECT_EQ(col_now(), 42);
  col_set_clock(nullptr);
  // Read before col_now, so t is a lower bound.
  const int64_t t = static_cast<int64_t>(time(nullptr));
  EXPECT_GE(col_now(), t);
  EXPECT_LE(col_now(), t + 5);
}

}  // namespace
