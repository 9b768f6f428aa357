// str_extend_vec: runs of new ids widen a vector indexed by value id.
#include "engine/str2/tests/c0_fixture.h"
#include "engine/tst/harness/harness.h"

namespace {

using SinsertTest = TrieTest;

TEST_F(SinsertTest, ExtendVecOpensOneEntryPerNewId) {
  VID m = vec_get1(root(), 2);
  map_create(m, 8, 1);
  for (ELT i = 1; i <= 8; i++) map_put(m, i, i);
  // Leading 0s skipped; -3 then 3 (the same value again) then -4 is one
  // run of 2 at 3; 7 ends it; -9, -10 a run of 2 at 9.
  const int64_t ids[] = {0, 0, 2, -3, 3, -4, 7, -9, -10, 10};
  str_extend_vec(m, ids, 10);
  EXPECT_EQ(entries(m), (std::vector<MVAL>{1, 2, 0, 0, 3, 4, 5, 6, 0, 0, 7, 8}));
  m->inuse--;
}

TEST_F(SinsertTest, ExtendVecPastOneRoundOfPairs) {
  // 65,537 runs of one: the pair arrays fill once and start again.
  const ELT runs = 65537;
  VID m = vec_get1(root(), 2);
  map_create(m, runs, 4);
  for (ELT i = 1; i <= runs; i++) map_put(m, i, i);
  std::vector<int64_t> ids;
  for (ELT j = 0; j < runs; j++) {
    ids.push_back(-static_cast<int64_t>(2 * j + 1));
    ids.push_back(static_cast<int64_t>(2 * j + 2));
  }
  str_extend_vec(m, ids.data(), static_cast<UINT>(ids.size()));
  const auto e = entries(m);
  ASSERT_EQ(e.size(), 2 * runs);
  for (ELT j = 0; j < runs; j++) {
    ASSERT_EQ(e[2 * j], 0u) << j;
    ASSERT_EQ(e[2 * j + 1], j + 1) << j;
  }
  m->inuse--;
}

}  // namespace
