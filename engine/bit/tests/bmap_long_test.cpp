// Long runs of the casts from maps (CORVANE_LONG=1): many seeds, and maps
// large enough for the read-ahead in ranges, each compared with the same
// cast without read-ahead.
#include <set>

#include "engine/bit/tests/bmap_rounds.h"

using namespace bmaptest;

namespace {

TEST_F(Map2BitTest, ManySeedsMatchTheModel) {
  if (!bitmodel::long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  for (int seed = 13; seed <= 200; seed++) {
    casts_round(seed);
    val_round(seed, true);
    val_round(seed, false);
    if (HasFailure()) return;
  }
}

// More than 10,485,760 elements: the passes read ahead up to 8 batches in
// front. Values ascend (each three elements share one), so that
// map2bit_mis takes the same map.
TEST_F(Map2BitTest, LargeMapsReadAheadInRanges) {
  if (!bitmodel::long_enabled()) GTEST_SKIP() << "set CORVANE_LONG=1";
  VMREG *bit = r_[0], *map = r_[1], *all = r_[2], *vals = r_[3], *other = r_[4];
  const ELT L = 10600000;
  std::vector<MVAL> v(L);
  for (ELT i = 0; i < L; i++) v[i] = i / 3 + 1;
  make_map(map, v);
  ASSERT_EQ(map->vtype, CONNECT_TYPE);
  Posns want;
  for (POSN p = 1; p <= v.back(); p++) want.push_back(p);
  std::set<FRAME> map_frames;
  for (VID s = con_get_first_seg(map); s; s = con_it_next_seg(s)) map_frames.insert(s->vframe);
  // Unions of the batch parts read their own parts ahead, and a part's
  // block may share a frame with one of the map's: the map's read-ahead is
  // the lists that ask for the map's frames only, and with the map marked
  // fetched at most a stray one of those remains.
  auto map_requests = [&] {
    size_t n = 0;
    for (const auto& l : log_.lists) {
      size_t fresh = 0, map_only = 0;
      for (const SORTWORK4& r : l) {
        if (!r.tid) continue;
        fresh++;
        map_only += map_frames.count(r.eid);
      }
      if (fresh && map_only == fresh) n++;
    }
    log_.lists.clear();
    return n;
  };
  auto both = [&](auto cast) {
    map->vflag &= ~FETCHED_VFLAG;
    log_.lists.clear();
    cast(bit);
    const size_t on = map_requests();
    map->vflag |= FETCHED_VFLAG;
    cast(other);
    const size_t off = map_requests();
    EXPECT_GT(on, 0u);
    EXPECT_LT(off * 10, on);
    EXPECT_EQ(ones_of(bit), ones_of(other));
  };
  SCOPED_TRACE("map2bit");
  both([&](CVID b) { map2bit(b, map); });
  check_structure(bit, want);
  SCOPED_TRACE("map2bit_mis");
  both([&](CVID b) { map2bit_mis(b, map); });
  check_structure(bit, want);
  // Every tuple a one of RSV, its ordinal itself; entities divisible by 5
  // are wanted.
  bit_mask(all, 1, L);
  Posns vs, tuples;
  for (POSN e = 5; e <= v.back(); e += 5) vs.push_back(e);
  make_bits(vals, vs);
  for (POSN t = 1; t <= L; t++)
    if (v[t - 1] % 5 == 0) tuples.push_back(t);
  both([&](CVID b) { EXPECT_EQ(map2bit_val(b, all, map, all, vals), 0u); });
  check_structure(bit, tuples);
}

}  // namespace
