// Casts from maps to bit vectors against std::set models.
#include "engine/bit/tests/bmap_rounds.h"

using namespace bmaptest;

namespace {

TEST_F(Map2BitTest, EdgeCases) {
  VMREG *bit = r_[0], *map = r_[1], *xs = r_[2], *sel = r_[3];
  make_map(map, {});
  map2bit(bit, map);
  EXPECT_EQ(ones_of(bit), Posns{});
  make_map(map, {0});
  map2bit(bit, map);
  EXPECT_EQ(ones_of(bit), Posns{});
  make_map(map, {3, 0, 3, 7});
  map2bit(bit, map);
  EXPECT_EQ(ones_of(bit), (Posns{3, 7}));

  make_map(map, {5, 6});
  vec_atomic(xs, 2);
  map2bit_ndx(bit, map, xs);
  EXPECT_EQ(bit->vtype, ATOMIC_TYPE);
  EXPECT_EQ(bit->vvalue, 6u);
  make_map(map, {0, 0, 0, 9});
  make_bits(xs, {1, 2, 3});
  map2bit_ndx(bit, map, xs);
  EXPECT_EQ(ones_of(bit), Posns{});

  // map indexed by ordinals of X_s: 4 and 9 are X_s's 2nd and 3rd ones.
  make_map(map, {100, 200, 300});
  make_bits(xs, {2, 4, 9});
  make_bits(sel, {4, 9});
  vec_atomic(bit, 0);
  map2bit_sel(bit, xs, map, sel);
  EXPECT_EQ(ones_of(bit), (Posns{200, 300}));
  // A stored sel missing X_s altogether leaves bit alone.
  make_bits(sel, {3, 5});
  vec_atomic(bit, 42);
  map2bit_sel(bit, xs, map, sel);
  EXPECT_EQ(bit->vvalue, 42u);
  vec_atomic(sel, 9);
  map2bit_sel(bit, xs, map, sel);
  EXPECT_EQ(bit->vvalue, 300u);

  make_map(map, {0, 0, 0});
  CTXREG* mc = map->ctxreg;
  mreg_open(mc);
  make_bits(xs, {1, 3});
  EXPECT_EQ(map2bit_grp(bit, mc, xs), 2u);
  EXPECT_EQ(ones_of(bit), Posns{});
  vec_atomic(xs, 0);
  EXPECT_EQ(map2bit_grp(bit, mc, xs), 0u);
  mreg_close(mc);

  make_map(map, {0, 5, 5, 2});
  mreg_open(mc);
  make_bits(sel, {1, 2, 3, 4});
  EXPECT_EQ(map2cnt_sel(mc, sel), 2u);
  vec_atomic(sel, 1);
  EXPECT_EQ(map2cnt_sel(mc, sel), 0u);
  vec_atomic(sel, 2);
  EXPECT_EQ(map2cnt_sel(mc, sel), 1u);
  mreg_close(mc);
}

// All casts but map2bit_val over random maps and selections, in one batch
// and in many (parts ORed at the end), against the model's sets.
TEST_F(Map2BitTest, CastsMatchTheModel) {
  for (int seed = 1; seed <= 12; seed++) casts_round(seed);
}

// Results of the selection forms do not depend on a connect map being
// read ahead (FETCHED_VFLAG set: no read-ahead).
TEST_F(Map2BitTest, ReadAheadChangesNoResult) {
  VMREG *bit = r_[0], *map = r_[1], *xs = r_[2], *sel = r_[3], *other = r_[4];
  std::mt19937_64 rng(7);
  std::vector<MVAL> vals(30000);
  for (MVAL& v : vals) v = 1 + rng() % (MVAL{1} << 36);
  make_map(map, vals, true);
  ASSERT_EQ(map->vtype, CONNECT_TYPE);
  Posns x, s;
  for (POSN p = 1; p <= 60000; p += 2) x.push_back(p);
  for (size_t i = 0; i < x.size(); i += 1 + rng() % 5) s.push_back(x[i]);
  make_bits(xs, x);
  make_bits(sel, s);
  for (UINT limit : {0u, 700u}) {
    cast_set_batch_limit(limit);
    map->vflag &= ~FETCHED_VFLAG;
    vec_atomic(bit, 0);
    log_.lists.clear();
    map2bit_sel(bit, xs, map, sel);
    EXPECT_FALSE(log_.lists.empty());
    EXPECT_TRUE(map->vflag & FETCHED_VFLAG);
    vec_atomic(other, 0);
    map2bit_sel(other, xs, map, sel);
    EXPECT_EQ(ones_of(bit), ones_of(other));
    std::vector<MVAL> want;
    for (POSN p : s) want.push_back(vals[(p + 1) / 2 - 1]);
    check_structure(bit, set_of(want));
  }
}

// A batch of the selection form sorted by digits: values of one, two and
// three 11-bit digits and past them, repeats and zeros, against the set.
TEST_F(Map2BitTest, SelectionBatchesOfEveryDigitCount) {
  VMREG *bit = r_[0], *map = r_[1], *xs = r_[2], *sel = r_[3];
  std::mt19937_64 rng(11);
  for (const int bits : {11, 22, 33, 34}) {
    SCOPED_TRACE(bits);
    std::vector<MVAL> vals(9000);
    for (MVAL& v : vals) v = rng() % 9 == 0 ? 0 : rng() % 5 == 0 ? vals[rng() % 9000] : rng() >> (64 - bits);
    make_map(map, vals);
    Posns x, s;
    for (POSN p = 1; p <= 9000; p++) x.push_back(p);
    for (POSN p = 1; p <= 9000; p += 1 + rng() % 2) s.push_back(p);
    make_bits(xs, x);
    make_bits(sel, s);
    vec_atomic(bit, 0);
    map2bit_sel(bit, xs, map, sel);
    std::vector<MVAL> want;
    for (POSN p : s)
      if (vals[p - 1]) want.push_back(vals[p - 1]);
    check_structure(bit, set_of(want));
  }
}

// Over an X_s of one run the selection form takes ordinals as distances
// from its first one: the stored bytes the reader's walk gives, for runs
// from 1 and further on, of one position, a run with a hole (walked), and
// sel's ones before, inside and after X_s, in one batch and in several.
TEST_F(Map2BitTest, SelectionOverOneRunStoresTheWalksBytes) {
  VMREG *bit = r_[0], *map = r_[1], *xs = r_[2], *sel = r_[3];
  std::mt19937_64 rng(13);
  struct Run {
    POSN first, n, hole;
  };
  for (const Run k : {Run{1, 20000, 0}, Run{501, 20000, 0}, Run{7, 1, 0}, Run{1, 20000, 9000}}) {
    for (UINT limit : {0u, 3000u}) {
      SCOPED_TRACE(testing::Message() << "run " << k.first << "+" << k.n << " hole " << k.hole << " limit " << limit);
      cast_set_batch_limit(limit);
      std::vector<MVAL> vals(k.n);
      for (MVAL& v : vals) v = rng() % 7 == 0 ? 0 : 1 + rng() % 100000;
      make_map(map, vals);
      Posns x, s;
      for (POSN p = k.first; p < k.first + k.n; p++)
        if (p != k.hole) x.push_back(p);
      for (POSN p = 1; p < k.first + k.n + 50; p += 1 + rng() % 3) s.push_back(p);
      make_bits(xs, x);
      make_bits(sel, s);
      std::vector<uint8_t> got[2];
      for (int walk = 0; walk < 2; walk++) {
        const bool before = map2bit_sel_walk_set(walk == 1);
        vec_atomic(bit, 0);
        map2bit_sel(bit, xs, map, sel);
        map2bit_sel_walk_set(before);
        got[walk] = bit->vtype == BIT_TYPE ? code(bit) : std::vector<uint8_t>{static_cast<uint8_t>(bit->vtype)};
      }
      EXPECT_EQ(got[0], got[1]);
      std::vector<MVAL> want;
      for (POSN p : s) {
        const auto at = std::lower_bound(x.begin(), x.end(), p);
        if (at != x.end() && *at == p && vals[at - x.begin()]) want.push_back(vals[at - x.begin()]);
      }
      check_structure(bit, set_of(want));
    }
  }
  cast_set_batch_limit(0);
}

// map2bit writes the union of its batches apart from their parts (an even
// or odd number of 4 to 80 parts, all blocks or all segmented): the same
// stored bytes as the parts ORed, segments and their counts too, in a
// stored and a temporary pool, the bound's counts by the CPU's instructions
// or portable. The other shapes (2, 3 or more than 80 parts, classes mixed,
// an atomic or empty part, values past the flat bitmap) keep the parts.
TEST_F(Map2BitTest, UnionApartStoresThePartsBytes) {
  struct Shape {
    ELT L;
    UINT limit;
    MVAL range;    // values 1..range
    int zeros;     // % of elements 0
    int fresh;       // the union written apart (2: the odd last part joined)
    int fresh_temp;  // so in a temporary pool, its last part coded a byte a unit
    const char* what;
  };
  const Shape shapes[] = {
      {4000, 1000, 60000, 0, 1, 1, "4 sparse blocks"},
      {4500, 1000, 60000, 5, 1, 1, "5 blocks, the last ORed"},
      {6100, 1000, 30000, 10, 1, 1, "7 blocks"},
      {80000, 1000, 60000, 0, 1, 1, "80 blocks"},
      {5000, 1000, 2500, 0, 1, 1, "dense with repeats: short units packed"},
      {4000, 1000, 4000, 0, 1, 1, "runs: values near their element"},
      {50000, 10000, 600000, 3, 1, 2, "5 blocks, runs and ones at the coder's window edges"},
      {60000, 10000, 600000, 3, 1, 1, "6 blocks, runs and ones at the coder's window edges"},
      {300000, 75000, 4000000, 0, 1, 1, "4 segmented parts"},
      {375000, 75000, 4000000, 0, 2, 2, "5 segmented parts, the last joined"},
      {235000, 75000, 4000000, 0, 0, 0, "3 segmented parts and a block"},
      {2000, 1000, 60000, 0, 0, 0, "2 parts"},
      {3000, 1000, 60000, 0, 0, 0, "3 parts"},
      {81000, 1000, 60000, 0, 0, 0, "81 parts"},
      {4000, 1000, 70000, 0, 0, 0, "values past the bitmap of 64 bits an entry"},
      {4000, 1000, MVAL{1} << 40, 0, 0, 0, "values past 2^28"},
      {4000, 1000, 1, 0, 0, 0, "one value: atomic parts"},
      {4000, 1000, 60000, 100, 0, 0, "only zeros"},
  };
  VMREG *bit = r_[0], *map = r_[1];
  VID temp = vec_gettemp(conn_);
  for (const Shape& k : shapes) {
    for (VMREG* target : {bit, temp}) {
      SCOPED_TRACE(testing::Message() << k.what << (target == temp ? ", temporary pool" : ""));
      std::mt19937_64 rng(k.L + k.limit);
      std::vector<MVAL> vals(k.L);
      for (ELT i = 0; i < k.L; i++) {
        const MVAL near = i / 2 + 1 + rng() % 3;
        vals[i] = static_cast<int>(rng() % 100) < k.zeros ? 0 : k.range == 4000 ? near : 1 + rng() % k.range;
        // Values about the edges of the windows of 32,768 bits the union's
        // words are coded in: runs of 80 across them, ones just before and after.
        const MVAL edge = 32768 * (1 + rng() % 18);
        if (k.range == 600000 && vals[i] && rng() % 2) vals[i] = rng() % 2 ? edge - 40 + i % 80 : edge - 2 + rng() % 5;
      }
      // A lone run of values in the middle of the dense shape.
      if (k.range == 2500)
        for (ELT i = 0; i < 40; i++) vals[2000 + i] = 1000 + i;
      cast_set_batch_limit(k.limit);
      make_map(map, vals, k.L > 10000);
      // The parts ORed, the union apart run by run, from its words, and so
      // with the portable paths (the bound's counts among them).
      std::vector<uint8_t> form[4];
      const Posns want = set_of(vals);
      for (int way = 0; way < 4; way++) {
        const bool parts = way == 0;
        const bool before = map2bit_parts_set(parts);
        const bool runs_before = map2bit_union_runs_set(way == 1);
        const int level = way == 3 ? bit_simd_set(BIT_SIMD_NONE) : bit_simd_level();
        vec_atomic(target, 0);
        map2bit(target, map);
        bit_simd_set(level);
        map2bit_parts_set(before);
        map2bit_union_runs_set(runs_before);
        EXPECT_EQ(map2bit_route(), parts ? 0u : static_cast<UINT>(target == temp ? k.fresh_temp : k.fresh));
        check_structure(target, want);
        std::vector<uint8_t>& f = form[way];
        f.push_back(static_cast<uint8_t>(target->vtype));
        if (target->vtype == ATOMIC_TYPE) {
          f.push_back(static_cast<uint8_t>(target->vvalue));
        } else if (target->vtype == BIT_TYPE) {
          const std::vector<uint8_t> c = code(target);
          f.insert(f.end(), c.begin(), c.end());
        } else {
          for (const bitmodel::Seg& s : segs(target)) {
            f.insert(f.end(), s.code.begin(), s.code.end());
            for (BITS n : {s.bits, s.ones})
              for (int b = 0; b < 8; b++) f.push_back(static_cast<uint8_t>(n >> (8 * b)));
          }
        }
      }
      EXPECT_TRUE(form[0] == form[1]);
      EXPECT_TRUE(form[1] == form[2]);
      EXPECT_TRUE(form[2] == form[3]);
      if (HasFailure()) break;
    }
  }
  vec_freetemp(temp);
}

// At the buffer's own size: selections that are connect bit vectors over
// a connect map, more ones than one batch buffer holds.
TEST_F(Map2BitTest, ConnectSelectionsBeyondOneBuffer) {
  VMREG *bit = r_[0], *map = r_[1], *xs = r_[2];
  std::mt19937_64 rng(9);
  const ELT L = 500000;
  std::vector<MVAL> vals(L);
  for (MVAL& v : vals) v = rng() % 9 == 0 ? 0 : 1 + rng() % 400000;
  make_map(map, vals, true);
  ASSERT_EQ(map->vtype, CONNECT_TYPE);
  const Posns x = subset(rng, L, 0);
  make_bits(xs, x);
  ASSERT_EQ(xs->vtype, CONNECT_TYPE);
  UINT C;
  cast_batchbuf(conn_, &C);
  ASSERT_GT(x.size(), C);
  std::vector<MVAL> at;
  for (POSN p : x) at.push_back(vals[p - 1]);
  const Posns want = set_of(at);
  const int p0 = pins(), u0 = in_use();
  map2bit_ndx(bit, map, xs);
  check_structure(bit, want);
  CTXREG* mc = map->ctxreg;
  mreg_open(mc);
  EXPECT_EQ(map2bit_grp(bit, mc, xs), x.size());
  check_structure(bit, want);
  EXPECT_EQ(map2cnt_sel(mc, xs), want.size());
  mreg_close(mc);
  // All of X_s selected: the map is indexed by ordinals 1 .. |X_s|.
  std::vector<MVAL> first(vals.begin(), vals.begin() + x.size());
  map->vflag |= FETCHED_VFLAG;
  vec_atomic(bit, 0);
  map2bit_sel(bit, xs, map, xs);
  check_structure(bit, set_of(first));
  map2bit(bit, map);
  check_structure(bit, set_of(vals));
  EXPECT_EQ(pins(), p0);
  EXPECT_EQ(in_use(), u0);

  // map2bit_val with RSV and sel connect: EUV is the map's head.
  VMREG *euv = r_[3], *sel = r_[4], *vs = r_[5];
  make_map(euv, first, true);
  const Posns s = subset(rng, L, 0);
  make_bits(sel, s);
  ASSERT_EQ(sel->vtype, CONNECT_TYPE);
  Posns wanted_vals;
  for (POSN e = 7; e <= 400000; e += 7) wanted_vals.push_back(e);
  make_bits(vs, wanted_vals);
  Posns want_t;
  for (size_t i = 0, j = 0; i < s.size(); i++) {
    while (j < x.size() && x[j] < s[i]) j++;
    if (j < x.size() && x[j] == s[i] && first[j] % 7 == 0 && first[j]) want_t.push_back(s[i]);
  }
  EXPECT_EQ(map2bit_val(bit, xs, euv, sel, vs), 0u);
  check_structure(bit, want_t);
}

TEST_F(Map2BitTest, ValMatchesTheModelOnEveryRoute) {
  for (int seed = 1; seed <= 12; seed++) {
    val_round(seed, true);
    val_round(seed, false);
  }
}

// An 8-byte EUV whose selected entities fit 32 bits uses the 4-byte
// worker; one entity of 2^32 switches to the 8-byte one. Empty vals and a
// selection without values give empty results.
TEST_F(Map2BitTest, ValWorkerChoice) {
  VMREG *bit = r_[0], *rsv = r_[1], *euv = r_[2], *sel = r_[3], *vals = r_[4];
  const bool was = map2bit_val_flat_set(false);
  make_bits(rsv, {2, 4, 6, 8});
  make_map(euv, {MVAL{1} << 40, 5, 7, 9});  // element 1 makes it 8 bytes wide
  ASSERT_EQ(map_maxesiz(euv), 8u);
  make_bits(sel, {4, 6, 8});
  make_bits(vals, {5, 9});
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(map2bit_val_last_worker(), 0u);
  EXPECT_EQ(ones_of(bit), (Posns{4, 8}));
  make_map(euv, {1, 5, MVAL{1} << 32, 9});
  make_bits(vals, {9, MVAL{1} << 32});
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(map2bit_val_last_worker(), 1u);
  EXPECT_EQ(ones_of(bit), (Posns{6, 8}));
  vec_atomic(vals, 0);
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(ones_of(bit), Posns{});
  make_bits(vals, {5, 9});
  make_bits(sel, {1, 3, 5});
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(ones_of(bit), Posns{});
  vec_atomic(sel, 8);
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(bit->vvalue, 8u);
  // The flat route where the entities' span is narrow, for RSV of every
  // tuple from 1 (ordinals are tuples; a selected tuple past RSV has no
  // value) and for RSV with gaps; a span of 2^30 takes the sorting worker.
  map2bit_val_flat_set(true);
  make_bits(rsv, {1, 2, 3, 4});
  make_map(euv, {5, 6, 5, 7});
  make_bits(sel, {1, 3, 4, 6});
  make_bits(vals, {5, 7});
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(map2bit_val_last_worker(), 2u);
  EXPECT_EQ(ones_of(bit), (Posns{1, 3, 4}));
  make_bits(rsv, {2, 4, 6, 8});
  make_bits(sel, {2, 3, 6, 8});
  make_bits(vals, {6, 7});
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(map2bit_val_last_worker(), 2u);
  EXPECT_EQ(ones_of(bit), (Posns{8}));
  make_bits(vals, {5, 6});
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(ones_of(bit), (Posns{2, 6}));
  make_map(euv, {1, 5, MVAL{1} << 30, 9});
  make_bits(vals, {1, MVAL{1} << 30});
  EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
  EXPECT_EQ(map2bit_val_last_worker(), 0u);
  EXPECT_EQ(ones_of(bit), (Posns{2, 6}));
  map2bit_val_flat_set(was);
}

// col_abort after the first full batch: the answer holds that batch's
// matches and the abort answer is returned, for both workers.
TEST_F(Map2BitTest, AbortKeepsTheFirstBatch) {
  VMREG *bit = r_[0], *rsv = r_[1], *euv = r_[2], *sel = r_[3], *vals = r_[4];
  // The flat route's batch is half the buffer: 10 ordinals.
  for (const MVAL big : {MVAL{0}, MVAL{1} << 33, MVAL{1}}) {
    const bool flat = big == 1;
    const bool was = map2bit_val_flat_set(flat);
    Posns tuples;
    std::vector<MVAL> e;
    for (POSN t = 1; t <= 100; t++) {
      tuples.push_back(t);
      e.push_back(t % 2 ? t : t + big);
    }
    make_bits(rsv, tuples);
    make_map(euv, e);
    make_bits(sel, tuples);
    Posns v;
    for (MVAL x : e)
      if (x % 3 == 0 || x > 0xFFFFFFFF) v.push_back(x);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    make_bits(vals, v);
    cast_set_batch_limit(20);  // 19 records of 4 bytes, 9 of 8 bytes
    const int p0 = pins(), u0 = in_use();
    col_set_timelimit(conn_, 1);
    EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 1u);
    col_set_timelimit(conn_, 0);
    const POSN batch = flat ? 10 : big ? 9 : 19;
    EXPECT_EQ(map2bit_val_last_worker(), flat ? 2u : big ? 1u : 0u);
    Posns want;
    for (POSN t = 1; t <= batch; t++)
      if (std::binary_search(v.begin(), v.end(), e[t - 1])) want.push_back(t);
    check_structure(bit, want);
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
    map2bit_val_flat_set(was);
  }
}

}  // namespace
