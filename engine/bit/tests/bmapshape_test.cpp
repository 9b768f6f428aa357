// Map reshaping, deletion by a selection and frame counts against models.
#include "engine/bit/tests/bmapshape_model.h"
#include "engine/tst/harness/harness.h"

using namespace bmaptest;

namespace {

TEST_F(MapShapeTest, EdgeCases) {
  VMREG *dst = r_[0], *src = r_[1], *sel = r_[2], *bit = r_[3];
  // An empty selection gives an empty map of the source's first width.
  map_from(src, {70000, 1, 2}, false);
  vec_atomic(sel, 0);
  map_sel(dst, src, sel);
  EXPECT_EQ(map_length(dst), 0u);
  EXPECT_EQ(dst->eltsiz, 4u);

  // Everything selected: 0, untouched; nothing selected: emptied.
  make_bits(sel, {1, 2, 3});
  EXPECT_EQ(map_compress(src, sel), 0u);
  EXPECT_EQ(vals_of(src), (Vals{70000, 1, 2}));
  vec_atomic(sel, 0);
  EXPECT_EQ(map_compress(src, sel), 0u);
  EXPECT_EQ(map_length(src), 0u);

  // Delta reaches zeros too.
  map_from(src, {0, 4}, false);
  map_from(dst, {1}, false);
  map_concat(dst, src, 0);
  EXPECT_EQ(vals_of(dst), (Vals{1, 0, 4}));
  map_concat(dst, src, 5);
  EXPECT_EQ(vals_of(dst), (Vals{1, 0, 4, 5, 9}));
  map_concat(dst, dst, 1);
  EXPECT_EQ(vals_of(dst), (Vals{1, 0, 4, 5, 9, 2, 1, 5, 6, 10}));
  make_bits(sel, {2, 5, 9});
  map_sel(dst, dst, sel);
  EXPECT_EQ(vals_of(dst), (Vals{0, 9, 6}));

  // No zeros: empty; 300 elements: 2-byte entries.
  EXPECT_EQ(map_nulls(bit, src), 1u);
  EXPECT_EQ(vals_of(bit), Vals{1});
  map_from(src, Vals(300, 1), false);
  EXPECT_EQ(map_nulls(dst, src), 0u);
  EXPECT_EQ(map_length(dst), 0u);
  EXPECT_EQ(dst->eltsiz, 2u);

  // A last one past 2^32 widens the last block to 8 bytes.
  make_bits(bit, {3, 700, 5000000000});
  bit2map(dst, bit);
  EXPECT_EQ(vals_of(dst), (Vals{3, 700, 5000000000}));
  EXPECT_EQ(dst->eltsiz, 8u);

  // A permutation inverted.
  VMREG *dT = r_[4], *dE = r_[5], *sT = r_[6];
  const Vals perm = {3, 1, 5, 2, 4};
  map_from(src, perm, false);
  make_bits(dE, {1, 2, 3, 4, 5});
  make_bits(sT, {1, 2, 3, 4, 5});
  vec_atomic(dT, 0);
  map_inverse(dT, dE, sT, src);
  EXPECT_EQ(vals_of(dT), (Vals{2, 4, 1, 5, 3}));
  // The same register as dstE_s and srcT_s.
  map_from(dT, Vals(9, 7), false);
  map_inverse(dT, dE, dE, src);
  EXPECT_EQ(vals_of(dT), (Vals{2, 4, 1, 5, 3}));
}

TEST_F(MapShapeTest, JoinEdgesAndOverflow) {
  VMREG *om = r_[0], *im = r_[1], *os = r_[2], *is = r_[3];
  map_from(om, {}, false);
  map_from(im, {}, false);
  CTXREG *oc = om->ctxreg, *ic = im->ctxreg;
  mreg_open(oc);
  mreg_open(ic);
  oc->end_count = ic->end_count = 100;
  make_bits(os, {2, 5});
  vec_atomic(is, 0);
  EXPECT_EQ(mreg_join(oc, ic, os, is, 4, 100), 3u);
  make_bits(is, {1, 3, 4});
  EXPECT_EQ(mreg_join(oc, ic, os, is, 1, 5), 6u);  // F above max_elt
  EXPECT_EQ(oc->bit_index, 0u);
  // Two selections of 2^33 ones: the product does not fit 64 bits.
  bit_mask(os, 1, BITS{1} << 33);
  bit_mask(is, 1, BITS{1} << 33);
  EXPECT_EQ(mreg_join(oc, ic, os, is, 1, ~ELT{0} - 1), ~ELT{0});
  // Nor does the sum.
  vec_atomic(is, 9);
  EXPECT_EQ(mreg_join(oc, ic, os, is, ~ELT{0} - 5, ~ELT{0} - 1), ~ELT{0});
  EXPECT_EQ(oc->bit_index, 0u);
  EXPECT_EQ(ic->bit_index, 0u);
  // J = 1: the outer map gets osel's ones once.
  make_bits(os, {2, 5, 6});
  EXPECT_EQ(mreg_join(oc, ic, os, is, 1, 10), 3u);
  mreg_close(ic);
  mreg_close(oc);
  EXPECT_EQ(vals_of(om), (Vals{2, 5, 6}));
  EXPECT_EQ(vals_of(im), (Vals{9, 9, 9}));
}

TEST_F(MapShapeTest, OperationsMatchTheModel) {
  for (int seed = 1; seed <= 14; seed++) {
    // Plain maps, connect maps in small segments (seeds 2, 5, 11 and 14:
    // 4-, 2-, 8- and 4-byte values), and a connect map of 1-byte values
    // with a connect selection over 300,000 elements.
    const ELT L = seed % 3 == 0 ? 1 + seed : seed % 3 == 1 ? 200 + seed * 97 : 35000 + seed * 100;
    shape_round(seed, L, seed % 3 == 2);
    if (HasFailure()) return;
  }
  shape_round(100, 300000, true);
}

TEST_F(MapShapeTest, InverseMatchesTheModel) {
  for (int seed = 1; seed <= 9; seed++) {
    inverse_round(seed, seed % 3 == 0 ? 3 : seed % 3 == 1 ? 700 : 12000, seed % 3 == 2);
    if (HasFailure()) return;
  }
}

TEST_F(MapShapeTest, JoinMatchesTheCrossProduct) {
  for (int seed = 1; seed <= 10; seed++) join_round(seed);
}

// An abort after the first batch keeps the batch compacted and returns 1.
TEST_F(MapShapeTest, CompressStopsOnAbort) {
  VMREG *map = r_[0], *sel = r_[1];
  Vals v(20000);
  for (ELT i = 0; i < v.size(); i++) v[i] = i * 3 + 1;
  for (bool smallseg : {false, true}) {
    map_from(map, v, smallseg);
    make_bits(sel, {2, 4, 7, 9, 100, 200, 300});
    cast_set_batch_limit(4);
    col_set_timelimit(conn_, 1);
    EXPECT_EQ(map_compress(map, sel), 1u);
    col_set_timelimit(conn_, 0);
    EXPECT_EQ(vals_of(map), (Vals{4, 10, 19, 25}));
  }
}

// Deletion by a selection on plain and connect maps and compound vectors.
TEST_F(MapShapeTest, DeleteBySelection) {
  VMREG *vec = r_[0], *sel = r_[1];
  std::mt19937_64 rng(5);
  for (int round = 0; round < 16; round++) {
    const bool cmpnd = round % 2, connect = round % 4 >= 2;
    const ELT L = connect ? 40000 + rng() % 5000 : 100 + rng() % 900;
    Posns s = round % 8 == 6 || round == 15 ? selection(rng, L, 6) : subset(rng, L, round / 2);
    if (round % 3 == 1) s.push_back(L + 3);  // past the length
    if (round == 5) s = {};
    SCOPED_TRACE(testing::Message() << "round " << round << " L " << L << " ones " << s.size());
    std::vector<MVAL> model;
    for (ELT i = 1; i <= L; i++) model.push_back(i);
    vec->ctx_valid = 0;
    if (connect) vec->vflag |= SMALLSEG_VFLAG;
    else vec->vflag &= ~SMALLSEG_VFLAG;
    if (cmpnd) {
      c_create(vec, L);
      for (ELT i = 1; i <= L; i++) itov(vec, i, i);
    } else {
      make_map(vec, model, connect);
    }
    ASSERT_EQ(vec->vtype == CONNECT_TYPE, connect);
    make_bits(sel, s);
    const int p0 = pins(), u0 = in_use();
    deletelt_sel(vec, sel);
    Vals want;
    for (ELT i = 1; i <= L; i++)
      if (!std::binary_search(s.begin(), s.end(), i)) want.push_back(i);
    Vals got;
    const ELT n = c_length(vec);
    for (ELT i = 1; i <= n; i++) got.push_back(cmpnd ? vtoi(vec, i) : map_get(vec, i));
    EXPECT_EQ(got, want);
    if (want.empty()) {
      EXPECT_NE(vec->vtype, CONNECT_TYPE);
    }
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
    vec_freefamily(vec, 1);
  }
}

void expect_same_pages(const Pages& old, const Pages& now) {
  ASSERT_EQ(old.size(), now.size());
  for (const auto& [f, bytes] : old) {
    auto it = now.find(f);
    ASSERT_NE(it, now.end()) << "frame " << f;
    EXPECT_TRUE(it->second == bytes) << "frame " << f;
  }
}

// The runs of a compound vector's selection deleted together, read unit by
// unit with a block's kids freed before its moves or read in batches with
// each block compacted in one pass, store every cached page as one
// deletelt a run does, on plain and connect vectors with stored and atomic
// kids: sparse, clustered and dense selections (blocks halved on the way),
// runs across segment ends, segments emptied (down to one segment, which
// goes plain), and positions past the length. Each way runs on a fresh
// database.
}  // namespace

void MapShapeTest::delete_runs_together(std::initializer_list<ELT> lengths, std::initializer_list<int> forms) {
  struct Shape {
    ELT L;
    bool connect;
    int form;  // 0 every ~10th, 1 runs, 2 dense, 3 a few, 4 whole segments, 5 halves
  };
  std::vector<Shape> shapes;
  for (int form : forms)
    for (ELT L : lengths) shapes.push_back({L, L > 5000, form});
  auto run = [&](const Shape& k, int way, Vals* got) {
    VMREG *vec = r_[0], *sel = r_[1];
    std::mt19937_64 rng(k.L * 7 + k.form);
    vec->ctx_valid = 0;
    vec->vflag = k.connect ? vec->vflag | SMALLSEG_VFLAG : vec->vflag & ~SMALLSEG_VFLAG;
    c_create(vec, k.L);
    for (ELT i = 1; i <= k.L; i++) {
      if (rng() % 3 == 0) {
        itov(vec, i, i);
        continue;
      }
      VID kid = vec_get(vec, i);
      Posns ps{i};
      for (int n = rng() % 40; n > 0; n--) ps.push_back(ps.back() + 1 + rng() % 9);
      make_bits(kid, ps);
      vec_free(kid);
    }
    Posns s;
    for (ELT p = 1; p <= k.L; p++) {
      bool take = false;
      switch (k.form) {
        case 0: take = rng() % 10 == 0; break;
        case 1: take = (p / 37) % 3 == 0 && rng() % 4 != 0; break;
        case 2: take = rng() % 8 != 0; break;
        case 3: take = rng() % 2000 == 0; break;
        case 4: take = (p / 8191) % 2 == 1 || rng() % 7 == 0; break;
        default: take = p > k.L / 2 || rng() % 5 == 0; break;
      }
      if (take) s.push_back(p);
    }
    if (k.form % 2 == 1) s.push_back(k.L + 5);
    make_bits(sel, s);
    const int p0 = pins(), u0 = in_use();
    const bool before = delete_runs_one_by_one_set(way == 0);
    const bool batches = delete_runs_one_pass_set(way == 2), pass = deletepelt_runs_one_pass_set(way == 2);
    deletelt_sel(vec, sel);
    delete_runs_one_by_one_set(before);
    delete_runs_one_pass_set(batches);
    deletepelt_runs_one_pass_set(pass);
    // Two segments, the second deleted whole: the first goes plain.
    if (k.L == 12000 && k.form == 4) {
      EXPECT_NE(vec->vtype, CONNECT_TYPE);
    }
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
    got->clear();
    const ELT n = c_length(vec);
    for (ELT i = 1; i <= n; i++) {
      VID kid = vec_get(vec, i);
      got->push_back(kid->vtype == ATOMIC_TYPE ? kid->vvalue : ones_of(kid).front());
      vec_free(kid);
    }
    Vals want;
    for (ELT i = 1; i <= k.L; i++)
      if (!std::binary_search(s.begin(), s.end(), i)) want.push_back(i);
    EXPECT_EQ(*got, want);
    vec_freefamily(vec, 1);
    return cached_pages();
  };
  for (const Shape& k : shapes) {
    SCOPED_TRACE(testing::Message() << "L " << k.L << " form " << k.form);
    Vals got;
    Pages ways[3];
    for (int way = 0; way < 3; way++) {
      ways[way] = run(k, way, &got);
      TearDown();
      SetUp();
    }
    expect_same_pages(ways[0], ways[1]);
    expect_same_pages(ways[0], ways[2]);
  }
}

namespace {

// Two segments (the second emptied goes plain) and, for whole segments
// deleted, several; the twin up to 70,000 elements in every form.
TEST_F(MapShapeTest, DeleteRunsTogetherAsOneByOne) {
  delete_runs_together({700, 5000, 12000});
  if (!HasFailure()) delete_runs_together({30000}, {4});
}

TEST_F(MapShapeTest, DeleteRunsTogetherAsOneByOneLong) {
  SKIP_UNLESS_LONG();
  delete_runs_together({700, 5000, 12000, 30000, 70000});
}

// A compaction reading each of the selection's runs as one range stores
// every cached page as the gather by position does: plain and connect maps
// whose segments hold 1, 2, 4 and 8 bytes a value (a value moved into a
// narrower block widens it), every tenth element dropped, runs, scattered
// and dense selections, runs across segment ends, batches of 4 to the
// whole, through map_compress and deletelt_sel. Each way runs on a fresh
// database.
TEST_F(MapShapeTest, CompressByRangesStoresAsGathered) {
  struct Shape {
    ELT L;
    int widths;  // 0 one byte, 1 by region (1, 2, 4, 8 bytes), 2 a wide last value
    int form;    // 0 every tenth out, 1 runs, 2 scattered, 3 dense, 4 all but one, 5 across segments
    UINT limit;  // batch buffer entries (0: the default)
    bool del;    // deletelt_sel of the complement instead of map_compress
  };
  const Shape shapes[] = {
      {700, 0, 0, 0, false},     {700, 1, 1, 4, false},     {30000, 1, 0, 0, false},   {30000, 1, 0, 50, true},
      {30000, 1, 1, 4, false},   {30000, 2, 2, 0, false},   {30000, 1, 3, 1000, true}, {70000, 1, 4, 0, false},
      {70000, 1, 5, 1000, false}, {70000, 0, 0, 0, true},   {70000, 1, 2, 4, true},    {70000, 2, 3, 0, false},
  };
  auto run = [&](const Shape& k, bool gathered) {
    VMREG *map = r_[0], *sel = r_[1];
    std::mt19937_64 rng(k.L * 11 + k.form * 3 + k.widths);
    static const MVAL top[] = {250, 60000, 4000000000u, MVAL{1} << 40};
    Vals v(k.L);
    for (ELT i = 0; i < k.L; i++) v[i] = 1 + rng() % top[k.widths == 1 ? (i / 2500) % 4 : 0];
    if (k.widths == 2) v.back() = MVAL{1} << 36;
    Posns keep;
    for (POSN p = 1; p <= k.L; p++) {
      bool take = false;
      switch (k.form) {
        case 0: take = p % 10 != 0; break;
        case 1: take = (p / 37) % 3 == 0; break;
        case 2: take = rng() % 50 == 0; break;
        case 3: take = rng() % 8 != 0; break;
        case 4: take = p != k.L / 3; break;
        default: take = p % 4096 > 4000 || p % 4096 < 90; break;
      }
      if (take) keep.push_back(p);
    }
    map_from(map, v, k.L > 5000);
    Posns drop;
    for (POSN p = 1, j = 0; p <= k.L; p++) {
      if (j < keep.size() && keep[j] == p) j++;
      else drop.push_back(p);
    }
    make_bits(sel, k.del ? drop : keep);
    cast_set_batch_limit(k.limit);
    const int p0 = pins(), u0 = in_use();
    const bool before = map_compress_gathered_set(gathered);
    if (k.del)
      deletelt_sel(map, sel);
    else
      EXPECT_EQ(map_compress(map, sel), 0u);
    map_compress_gathered_set(before);
    cast_set_batch_limit(0);
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
    Vals want;
    for (POSN p : keep) want.push_back(v[p - 1]);
    EXPECT_EQ(vals_of(map), want);
    vec_freefamily(map, 1);
    return cached_pages();
  };
  for (const Shape& k : shapes) {
    SCOPED_TRACE(testing::Message() << "L " << k.L << " widths " << k.widths << " form " << k.form << " limit "
                                    << k.limit << (k.del ? " deletelt_sel" : " map_compress"));
    const Pages old = run(k, true);
    TearDown();
    SetUp();
    const Pages now = run(k, false);
    TearDown();
    SetUp();
    expect_same_pages(old, now);
  }
}

// ---- frame counts ----

TEST_F(FrameTest, CountsMatchTheFramesOfTheBlocks) {
  VMREG *vec = r_[0], *sel = r_[1], *frames = r_[2];
  vec_atomic(vec, 5);
  EXPECT_EQ(vec_framecnt(vec), 0u);
  map_from(vec, {1, 2, 3}, false);
  EXPECT_EQ(vec_framecnt(vec), 1u);
  c_create(vec, 40);
  for (ELT i = 1; i <= 40; i++) {
    VID k = vec_get(vec, i);
    map_create(k, 4, 1);
    vec_free(k);
  }
  EXPECT_EQ(vec_framecnt(vec), model(vec, nullptr).size());

  std::mt19937_64 rng(3);
  for (int round = 0; round < 6; round++) {
    const bool connect = round % 2;
    const ELT n = connect ? 8500 + rng() % 1000 : 160 + rng() % 200;
    cast_set_batch_limit(round < 2 ? 0 : round < 4 ? 4 : 13);  // small frame lists fill
    SCOPED_TRACE(testing::Message() << "round " << round << " n " << n);
    make_children(vec, n, connect);
    ASSERT_EQ(vec->vtype == CONNECT_TYPE, connect);
    const int p0 = pins(), u0 = in_use();
    const std::set<FRAME> all = model(vec, nullptr);
    EXPECT_GT(all.size(), 1u);
    EXPECT_EQ(vec_framecnt(vec), all.size());
    EXPECT_EQ(vec_frames(frames, vec), all.size());
    EXPECT_EQ(ones_of(frames), Posns(all.begin(), all.end()));
    const Posns s = round == 0 ? Posns{} : subset(rng, n, round);
    make_bits(sel, s);
    EXPECT_EQ(cmp_framecnt_sel(vec, sel), model(vec, &s).size());
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
    vec_freefamily(vec, 1);
  }
}

TEST_F(FrameTest, MapCountsTheSegmentsSelected) {
  VMREG *map = r_[0], *sel = r_[1];
  vec_atomic(sel, 0);
  map_from(map, Vals(20000, 1 << 20), true);
  EXPECT_EQ(map_framecnt_sel(map, sel), 0u);
  vec_atomic(sel, 3);
  EXPECT_EQ(map_framecnt_sel(map, sel), 1u);
  map_from(map, {1, 2}, false);
  EXPECT_EQ(map_framecnt_sel(map, sel), 1u);
  std::mt19937_64 rng(4);
  for (int round = 0; round < 6; round++) {
    const ELT L = 30000 + rng() % 60000;
    Vals v(L);
    for (MVAL& x : v) x = 1 + rng() % (MVAL{1} << 40);
    map_from(map, v, true);
    ASSERT_EQ(map->vtype, CONNECT_TYPE);
    const Posns s = round == 5 ? Posns{L / 2} : subset(rng, L, round);
    make_bits(sel, s);
    // The frames of the segments that hold a selected position.
    std::set<FRAME> want;
    ELT before = 0;
    size_t i = 0;
    for (VID seg = con_get_first_seg(map); seg; seg = con_it_next_seg(seg)) {
      const ELT end = before + con_node_bits(seg);
      bool hit = false;
      while (i < s.size() && s[i] <= end) hit = true, i++;
      if (hit) want.insert(seg->vframe);
      before = end;
    }
    const int p0 = pins(), u0 = in_use();
    EXPECT_EQ(map_framecnt_sel(map, sel), want.size()) << "round " << round;
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
  }
}

}  // namespace
