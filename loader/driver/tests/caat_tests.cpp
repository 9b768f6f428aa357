// The order and the memory-loaded share of column-at-a-time loading.
#include <gtest/gtest.h>

#include <vector>

#include "loader/driver/units.h"

namespace loader {
namespace {

TEST(CaatOrder, NarrowColumnsLoadFromMemoryTheRestWidestFirst) {
  struct Case {
    std::vector<int32_t> widths;
    int32_t threads;
    int32_t memory;
    std::vector<int32_t> order;
  } cases[] = {
      // Fewer columns than threads / 4: every column from memory, in order.
      {{26, 4, 10}, 32, 3, {0, 1, 2}},
      // 12 columns, 8 threads: the two narrowest from memory, ten spooled
      // widest first (equal widths keep the table's order).
      {{11, 2, 40, 6, 8, 26, 6, 3, 17, 12, 60, 9}, 8, 2, {1, 7, 10, 2, 5, 8, 9, 0, 11, 4, 3, 6}},
      // threads / 4 of 0 becomes 1, of 1 becomes 2.
      {{5, 1, 9}, 3, 1, {1, 2, 0}},
      {{5, 1, 9, 7, 2, 3, 4, 8}, 4, 2, {1, 4, 2, 7, 3, 0, 6, 5}},
      // Lowered to a quarter of the columns.
      {{9, 8, 7, 6, 5}, 16, 1, {4, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    int32_t memory = -1;
    EXPECT_EQ(CaatOrder(c.widths, c.threads, &memory), c.order) << c.threads;
    EXPECT_EQ(memory, c.memory) << c.threads;
  }
}

}  // namespace
}  // namespace loader
