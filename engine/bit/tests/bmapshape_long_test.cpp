// Long runs of map reshaping (CORVANE_LONG=1): many seeds, maps past
// 10,485,760 elements read ahead in ranges and compared with the same
// passes without read-ahead, and a compound vector of more than 262,144
// children whose frames fill the frame list.
#include "engine/bit/tests/bmapshape_model.h"

using namespace bmaptest;

namespace {

TEST_F(MapShapeTest, ManySeedsMatchTheModel) {
  if (!bitmodel::long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  for (int seed = 15; seed <= 120; seed++) {
    const ELT L = seed % 3 == 0 ? 1 + seed : seed % 3 == 1 ? 200 + seed * 97 : 9000 + seed * 500;
    shape_round(seed, L, seed % 3 == 2);
    inverse_round(seed, seed % 3 == 0 ? 3 + seed : 700 + seed * 50, seed % 3 == 2);
    join_round(seed);
    if (HasFailure()) return;
  }
}

TEST_F(MapShapeTest, LargeMapsReadAheadInRanges) {
  if (!bitmodel::long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  std::mt19937_64 rng(11);
  const ELT L = 10600000;
  Vals v(L);
  for (MVAL& x : v) x = rng() % 9 == 0 ? 0 : 1 + rng() % 100000;
  VMREG *dst = r_[0], *src = r_[1], *sel = r_[2];
  Posns s;
  for (POSN p = 1; p <= L; p++)
    if (p % 50 != 7) s.push_back(p);
  Vals at, nulls;
  for (POSN p : s) at.push_back(v[p - 1]);
  for (ELT i = 0; i < L; i++)
    if (v[i] == 0) nulls.push_back(i + 1);
  for (bool rah : {true, false}) {
    SCOPED_TRACE(rah ? "read-ahead" : "none");
    log_ = RahLog{};
    make_map(src, v);
    ASSERT_EQ(src->vtype, CONNECT_TYPE);
    if (!rah) src->vflag |= FETCHED_VFLAG;
    make_bits(sel, s);
    map_sel(dst, src, sel);
    EXPECT_EQ(vals_of(dst), at);
    map_concat(dst, src, 1);
    EXPECT_EQ(map_length(dst), at.size() + L);
    EXPECT_EQ(map_nulls(dst, src), nulls.size());
    EXPECT_EQ(vals_of(dst), nulls);
    EXPECT_EQ(map_compress(src, sel), 0u);
    EXPECT_EQ(vals_of(src), at);
    EXPECT_EQ(log_.lists.empty(), !rah);
  }
}

// More children than the frame list holds: the list fills at its own size
// and is merged into the frame set.
TEST_F(FrameTest, FrameListFillsPastItsCapacity) {
  if (!bitmodel::long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  VMREG *vec = r_[0], *sel = r_[1];
  const ELT n = 340000;  // 272,000 stored children
  make_children(vec, n, false, false);
  const std::set<FRAME> all = model(vec, nullptr);
  EXPECT_GT(all.size(), 1u);
  EXPECT_EQ(vec_framecnt(vec), all.size());
  Posns s;
  for (POSN p = 2; p <= n; p += 3) s.push_back(p);
  make_bits(sel, s);
  EXPECT_EQ(cmp_framecnt_sel(vec, sel), model(vec, &s).size());
}

}  // namespace
