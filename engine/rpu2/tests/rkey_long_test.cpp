// Keys at full size: a self-referencing chain of 100,000 rows deleted from
// its root on an engine thread's stack, and the uniqueness verdict over the
// 1,001 x 16,761 x 3 grid, whose single-precision product of distinct
// counts rounds below its size.
#include <vector>

#include "engine/rpu2/tests/rkey_fixture.h"

class RelKeyLong : public RelKeyData {};

TEST_F(RelKeyLong, ChainOf100000RowsDeletedFromItsRoot) { delete_chain(100000); }

TEST(RelKeyGrid, ThreeAttributeGridIsUnique) {
  constexpr EID A = 1001, B = 16761, C = 3;
  const uint64_t n = A * B * C;
  std::vector<std::vector<EID>> vals(3);
  for (auto& v : vals) v.reserve(n);
  for (EID a = 1; a <= A; a++)
    for (EID b = 1; b <= B; b++)
      for (EID c = 1; c <= C; c++) {
        vals[0].push_back(a);
        vals[1].push_back(b);
        vals[2].push_back(c);
      }
  EXPECT_FALSE(rkey::duplicates_certain({A, B, C}, n));
  EXPECT_TRUE(rkey::tuples_unique(vals));
  // One triple twice: the same grid is no longer unique.
  for (auto& v : vals) v.push_back(v[n / 2]);
  EXPECT_FALSE(rkey::tuples_unique(vals));
}
