// Boolean operations against sorted-set models, in every operand form and
// register arrangement.
#include <roaring/roaring64map.hh>

#include <algorithm>
#include <set>
#include <span>

#include "engine/bit/bitsparse.h"
#include "engine/bit/tests/bitbool_model.h"
#include "engine/tst/harness/harness.h"

using namespace bitmodel;

namespace {

// Sparse operands as runs of ones between gaps, drawn at random.
struct RunShape {
  const char* name;
  POSN gap_lo, gap_hi;  // zeros before each run of ones (0: a window edge)
  POSN run_lo, run_hi;  // ones in a run
  POSN n;               // runs
};

Posns runs_operand(std::mt19937_64& rng, const RunShape& sh, POSN from) {
  Posns ps;
  POSN p = from;
  for (POSN k = 0; k < sh.n; k++) {
    const POSN r = sh.run_lo + rng() % (sh.run_hi - sh.run_lo + 1);
    if (sh.gap_hi == 0) {
      // Around the next 65,536-bit window edge, across it or either side.
      const POSN edge = (p / 65536 + 1 + rng() % 3) * 65536;
      p = std::max(p, edge - rng() % (r + 2));
    } else {
      p += sh.gap_lo + rng() % (sh.gap_hi - sh.gap_lo + 1);
    }
    for (POSN i = 0; i < r; i++) ps.push_back(p++);
    p++;
  }
  return ps;
}

TEST_F(BoolTest, RandomPairsMatchTheModel) { run_pairs(1); }

// Every operation, rank and select against CRoaring's 64-bit sets, on pairs
// of every shape (one segment or several, dense, sparse, clustered, long
// runs, gaps past 2^32), a shape also moved to straddle 2^32.
// The ordinary run leaves out the code past sixteen segments, its Long twin
// takes it.
TEST_F(BoolTest, AgainstCRoaring) { against_croaring(false); }
TEST_F(BoolTest, AgainstCRoaringLong) {
  SKIP_UNLESS_LONG();
  against_croaring(true);
}

}  // namespace

void BoolTest::against_croaring(bool widest) {
  std::mt19937_64 rng(73);
  auto to_roaring = [](const Posns& ps) { return Roaring64Map(ps.size(), ps.data()); };
  auto shape = [&](int sh) {
    if (sh == SHAPES + 1) return long_runs(rng);
    Posns ps = random_set(rng, sh % (SHAPES + 1));
    if (sh == SHAPES + 2)  // clustered, moved across 2^32
      for (POSN& p : ps) p += (POSN{1} << 32) - 1000000;
    return ps;
  };
  for (int sa = 0; sa <= SHAPES + 2; sa++)
    for (int sb = 0; sb <= SHAPES + 2; sb++) {
      // The shapes of several segments are slow to build and query: each
      // with itself only.
      const bool big_a = sa == 8 || sa == 9, big_b = sb == 8 || sb == 9;
      if ((big_a || big_b) && sa != sb) continue;
      if (sa == 9 && !widest) continue;
      const int queries = big_a ? 20 : 100;
      SCOPED_TRACE(testing::Message() << "shapes " << sa << " " << sb);
      const Posns a = shape(sa == SHAPES + 2 ? 5 : sa);
      Posns b = shape(sb == SHAPES + 2 ? 5 : sb);
      if (sb == SHAPES + 2)
        for (POSN& p : b) p += (POSN{1} << 32) - 1000000;
      const Roaring64Map ra = to_roaring(a), rb = to_roaring(b);
      VID x = vec_gettemp(conn_);
      VID y = vec_gettemp(conn_);
      VID d = vec_gettemp(conn_);
      make(x, a);
      make(y, b);
      for (UINT what : BOOL_OPS) {
        SCOPED_TRACE(testing::Message() << "op " << what);
        Roaring64Map r = what == BOOL_AND ? ra & rb : what == BOOL_OR ? ra | rb : what == BOOL_ANDNOT ? ra - rb : ra;
        if (what == BOOL_XOR) r ^= rb;
        bit_boolop(d, x, y, what);
        const uint64_t n = r.cardinality();
        ASSERT_EQ(bit_ones(d), n);
        Posns want(n);
        r.toUint64Array(want.data());
        check_structure(d, want);
        // Rank at ones, next to them and anywhere below the last; select of
        // ordinals in random order and ascending.
        const POSN top = n ? want.back() + 2 : 100;
        for (int k = 0; k < 2 * queries; k++) {
          POSN p = k % 2 && n ? want[rng() % n] + rng() % 3 - 1 : 1 + rng() % top;
          if (p == 0) p = 1;
          ASSERT_EQ(bit_count2(d, p), r.rank(p)) << p;
        }
        for (int k = 0; k < 2 * queries && n; k++) {
          const uint64_t o = k < queries ? 1 + rng() % n : 1 + (n - 1) * (k - queries) / (queries - 1);
          uint64_t e = 0;
          ASSERT_TRUE(r.select(o - 1, &e));
          ASSERT_EQ(bit_index2(d, o), e) << o;
        }
        EXPECT_EQ(bit_index2(d, n + 1), 0u);
      }
      vec_freetemp(d);
      vec_freetemp(y);
      vec_freetemp(x);
      if (HasFailure()) return;
    }
}

namespace {

// The reader's count index (built by a rank or select out of order,
// dropped when the vector changes): ranks and selects at random and in far
// ascending strides, between edits, on a block, a dense block and a
// segmented vector; the next shape may reuse the register.
TEST_F(BoolTest, CountIndexFollowsEdits) {
  std::mt19937_64 rng(91);
  for (int sh : {4, 3, 8}) {
    SCOPED_TRACE(testing::Message() << "shape " << sh);
    const Posns ps = random_set(rng, sh);
    std::set<POSN> model(ps.begin(), ps.end());
    VID v = vec_gettemp(conn_);
    make(v, ps);
    auto check = [&](int queries) {
      const Posns m(model.begin(), model.end());
      const POSN top = m.back() + 2;
      auto rank = [&](POSN p) { return static_cast<BITS>(std::upper_bound(m.begin(), m.end(), p) - m.begin()); };
      for (int k = 0; k < queries; k++) {
        const POSN p = 1 + rng() % top;
        ASSERT_EQ(bit_count2(v, p), rank(p)) << p;
        const BITS o = 1 + rng() % m.size();
        ASSERT_EQ(bit_index2(v, o), m[o - 1]) << o;
      }
      const POSN stride = top / 40 + 1;
      for (POSN p = 1 + rng() % stride; p < top; p += stride / 2 + rng() % stride)
        ASSERT_EQ(bit_count2(v, p), rank(p)) << p;
      const BITS ostride = m.size() / 40 + 1;
      for (BITS o = 1 + rng() % ostride; o <= m.size(); o += ostride / 2 + rng() % ostride)
        ASSERT_EQ(bit_index2(v, o), m[o - 1]) << o;
      // Steps just past the reader's thresholds for a jump ahead.
      for (POSN p = 1 + rng() % 1000; p < top; p += 1000 + rng() % 300) ASSERT_EQ(bit_count2(v, p), rank(p)) << p;
      for (BITS o = 1 + rng() % 60; o <= m.size(); o += 60 + rng() % 30) ASSERT_EQ(bit_index2(v, o), m[o - 1]) << o;
      EXPECT_EQ(bit_index2(v, m.size() + 1), 0u);
    };
    check(200);
    for (int round = 0; round < 6 && !HasFailure(); round++) {
      const POSN p = 1 + rng() % *model.rbegin();
      if (round % 3 == 0) {
        bit_setclr(v, p, 1);
        model.insert(p);
      } else if (round % 3 == 1) {
        bit_setclr(v, p, 0);
        model.erase(p);
        model.insert(*model.rbegin() + 5);
        bit_setclr(v, *model.rbegin(), 1);
      } else {
        bit_delete_xx(v, p, 1000);
        std::set<POSN> kept;
        for (POSN q : model)
          if (q < p || q >= p + 1000) kept.insert(q < p ? q : q - 1000);
        model.swap(kept);
      }
      check(100);
    }
    vec_freetemp(v);
    if (HasFailure()) return;
  }
}

// Single-bit edits keep the count index current instead of dropping it:
// sets, clears and appends one after another, each followed by ranks and
// selects at random, on a block and on a segmented vector, with edits that
// grow a block into segments.
TEST_F(BoolTest, CountIndexFollowsSingleEdits) {
  std::mt19937_64 rng(17);
  for (int sh : {4, 8}) {
    SCOPED_TRACE(testing::Message() << "shape " << sh);
    Posns m = random_set(rng, sh);
    VID v = vec_gettemp(conn_);
    make(v, m);
    for (int round = 0; round < 3000 && !HasFailure(); round++) {
      const int kind = static_cast<int>(rng() % 6);
      if (kind >= 4 && m.size() > 3) {
        // Zeros in, or a few bits out: the later segments move.
        const POSN p = 1 + rng() % m.back();
        const BITS k = 1 + rng() % 3;
        auto at = std::lower_bound(m.begin(), m.end(), p);
        if (kind == 4) {
          bit_insert_00s(v, p, k);
        } else {
          bit_delete_xx(v, p, k);
          at = m.erase(at, std::lower_bound(at, m.end(), p + k));
        }
        // By a plain pointer: the sets hold up to millions of positions.
        POSN* q = m.data() + (at - m.begin());
        for (POSN* const end = m.data() + m.size(); q != end; ++q) *q = kind == 4 ? *q + k : *q - k;
      } else if (kind == 0) {
        m.push_back(m.back() + 1 + rng() % 6);
        bit_setclr(v, m.back(), 1);
      } else if (kind == 1 || m.size() < 3) {
        const POSN p = 1 + rng() % m.back();
        bit_setclr(v, p, 1);
        auto it = std::lower_bound(m.begin(), m.end(), p);
        if (*it != p) m.insert(it, p);
      } else {
        auto it = m.begin() + static_cast<long>(rng() % (m.size() - 1));
        bit_setclr(v, *it, 0);
        m.erase(it);
      }
      if (round % 7 && round % 500) continue;
      for (int k = 0; k < 4; k++) {
        const POSN p = 1 + rng() % (m.back() + 2);
        const auto rank = static_cast<BITS>(std::upper_bound(m.begin(), m.end(), p) - m.begin());
        ASSERT_EQ(bit_count2(v, p), rank) << p;
        const BITS o = 1 + rng() % m.size();
        ASSERT_EQ(bit_index2(v, o), m[o - 1]) << o;
      }
      if (round % 500) continue;
      for (BITS o = 1; o <= m.size(); o += 1 + rng() % 40) ASSERT_EQ(bit_index2(v, o), m[o - 1]) << o;
    }
    vec_freetemp(v);
    if (HasFailure()) return;
  }
}

// Counts of a block read cold are kept with a copy of its code: a block
// rewritten in place with code of the same length (one unit's gender
// flipped, or the last gap grown within its long form) answers its own
// counts, and random edits keep every count right.
TEST_F(BoolTest, KeptCountsFollowTheCode) {
  VID v = vec_gettemp(conn_);
  auto write = [&](int flipped, BITS last_gap) {
    BGEN* g = gen_open(v, GEN_DIRECT);
    for (int k = 0; k < 2000; k++) put_impulse(g, k == flipped ? 1 : 0, k == 1999 ? last_gap : 1000);
    gen_close(g);
    ASSERT_EQ(v->vtype, BIT_TYPE);
  };
  auto cold = [&](BITS ones, POSN final) {
    for (int k = 0; k < 3; k++) {
      v->ctx_valid = 0;
      ASSERT_EQ(bit_ones(v), ones);
      v->ctx_valid = 0;
      ASSERT_EQ(bit_onesXL(v), ones);
      v->ctx_valid = 0;
      ASSERT_EQ(bit_final(v), final);
    }
  };
  write(-1, 1000);
  const UINT len = v->physlen;
  cold(2000, 2000000);
  write(7, 1000);
  ASSERT_EQ(v->physlen, len);
  cold(2000 + 998, 2000000);
  write(7, 1300);
  ASSERT_EQ(v->physlen, len);
  cold(2000 + 998, 2000300);
  vec_freetemp(v);

  std::mt19937_64 rng(17);
  Posns ps = random_set(rng, 4);
  std::set<POSN> model(ps.begin(), ps.end());
  v = vec_gettemp(conn_);
  make(v, ps);
  for (int round = 0; round < 40 && !HasFailure(); round++) {
    const POSN p = 1 + rng() % (*model.rbegin() + 10);
    const UINT what = rng() % 2;
    bit_setclr(v, p, what);
    if (what) model.insert(p);
    else model.erase(p);
    if (v->vtype == BIT_TYPE) cold(model.size(), *model.rbegin());
  }
  vec_freetemp(v);
}

// Single positions at and across 2^32 in every atomic case.
TEST_F(BoolTest, SinglePositionsAroundTwoToThe32) {
  const POSN big[] = {0xFFFFFFFFull, 0x100000000ull};
  std::mt19937_64 rng(5);
  const Posns block = random_set(rng, 4);
  for (POSN p : big)
    for (POSN q : big) {
      const std::vector<Posns> forms = {{}, {p}, {q}, {3, p}, {q, q + 7}, block};
      for (const Posns& a : forms)
        for (const Posns& b : forms) {
          check_pair(a, b);
          if (HasFailure()) return;
        }
    }
}

TEST_F(BoolTest, HandCheckedCases) {
  struct Case {
    Posns a, b;
    UINT what;
    Posns want;
    BTYPE cls;
  } cases[] = {
      {{3}, {3}, BOOL_AND, {3}, BCLASS_SINGLE},   {{3}, {3}, BOOL_ANDNOT, {}, BCLASS_EMPTY},
      {{3}, {4}, BOOL_ANDNOT, {3}, BCLASS_SINGLE}, {{3}, {3}, BOOL_OR, {3}, BCLASS_SINGLE},
      {{3}, {4}, BOOL_OR, {3, 4}, BCLASS_BIT},     {{3}, {4}, BOOL_XOR, {3, 4}, BCLASS_BIT},
      {{3}, {3}, BOOL_XOR, {}, BCLASS_EMPTY},
  };
  for (const Case& k : cases) {
    VID x = vec_gettemp(conn_);
    VID y = vec_gettemp(conn_);
    make(x, k.a);
    make(y, k.b);
    EXPECT_EQ(bit_boolop(v_, x, y, k.what), k.cls);
    check_code(v_, k.want);
    vec_freetemp(y);
    vec_freetemp(x);
  }
}

// OR into src1 rewrites it from src2's first one only: the code before
// stays byte for byte. src1 is written a byte per unit, which fresh code
// would pack, so a rewrite from the start would show.
TEST_F(BoolTest, OrIntoAnOperandKeepsItsHead) {
  std::mt19937_64 rng(4);
  for (int round = 0; round < 6; round++) {
    const Posns a = random_set(rng, round % 2 ? 7 : 3);
    const POSN p = a[a.size() * 3 / 4] + (round % 3);
    const Posns b = {p, p + 2, p + 40, a.back() + 100 * round + 1};
    // Bytes of the units of a wholly before p, less the last one.
    size_t keep = 0;
    POSN end = 0;
    for (const Unit& u : decompose(a)) {
      if (end + u.len >= p) break;
      end += u.len;
      keep += u.len <= 31 ? 1 : 1 + bit_long_bytes(u.len);
    }
    ASSERT_GT(keep, 100u);
    keep--;
    VID x = vec_gettemp(conn_);
    VID y = vec_gettemp(conn_);
    const std::vector<BITS> l(a.begin(), a.end());
    cast_int2bit(x, l.data(), static_cast<UINT>(l.size()), 0);
    const std::vector<uint8_t> before = code(x);
    make(y, b);
    bit_boolop(x, x, y, BOOL_OR);
    const std::vector<uint8_t> got = code(x);
    ASSERT_GE(got.size(), keep);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + keep, got.begin())) << "round " << round;
    check_structure(x, model_op(a, b, BOOL_OR));
    cast_int2bit(x, l.data(), static_cast<UINT>(l.size()), 0);
    bit_boolop(x, y, x, BOOL_OR);
    check_structure(x, model_op(a, b, BOOL_OR));
    vec_freetemp(y);
    vec_freetemp(x);
  }
}

// Every operation into a fresh temporary, into one reused destination
// (holding the last result) and into a fresh temporary taken while 40
// others hold results (past the block cache) stores the same bytes, on
// pairs empty, of one bit, full, sparse, of short runs, dense, and across
// segments.
TEST_F(BoolTest, FreshAndReusedDestinationsStoreTheSameBytes) {
  std::mt19937_64 rng(97);
  auto geometric = [&](double d, POSN n, POSN from) {
    std::geometric_distribution<POSN> gap(d);
    Posns ps;
    for (POSN p = from; ps.size() < n;) ps.push_back(p += 1 + gap(rng));
    return ps;
  };
  Posns full, runs1, runs2;
  for (POSN p = 1; p <= 5000; p++) full.push_back(p);
  for (Posns* r : {&runs1, &runs2})
    for (POSN p = 1 + rng() % 1000; r->size() < 20000; p += 1000 + rng() % 19001)
      for (POSN k = 500 + rng() % 1001; k > 0; k--) r->push_back(p++);
  const std::vector<std::pair<Posns, Posns>> pairs = {
      {{}, {}},
      {{70000}, {}},
      {{70000}, {70000}},
      {full, {2500}},
      {full, geometric(0.001, 3000, 1)},
      {geometric(0.001, 3000, 1), geometric(0.001, 3000, 1)},
      {runs1, runs2},
      {geometric(1.0 / 3, 60000, 1), geometric(1.0 / 3, 60000, 1)},
      {random_set(rng, 8), geometric(0.001, 3000, 65000)},
  };
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  VID reused = vec_gettemp(conn_);
  for (size_t i = 0; i < pairs.size(); i++) {
    make(x, pairs[i].first);
    make(y, pairs[i].second);
    for (UINT what : BOOL_OPS) {
      SCOPED_TRACE(testing::Message() << "pair " << i << " op " << what);
      VID fresh = vec_gettemp(conn_);
      bit_boolop(fresh, x, y, what);
      const std::vector<Seg> want = stored(fresh);
      check_structure(fresh, model_op(pairs[i].first, pairs[i].second, what));
      vec_freetemp(fresh);
      bit_boolop(reused, x, y, what);
      EXPECT_EQ(stored(reused), want) << "reused";
      VID held[41];
      for (VID& h : held) {
        h = vec_gettemp(conn_);
        bit_boolop(h, x, y, what);
      }
      EXPECT_EQ(stored(held[40]), want) << "held";
      for (int k = 40; k >= 0; k--) vec_freetemp(held[k]);
    }
    ASSERT_FALSE(HasFailure());
  }
  vec_freetemp(reused);
  vec_freetemp(y);
  vec_freetemp(x);
}

// A result over several segments; a connect copy reports class 3.
TEST_F(BoolTest, SegmentedOperands) {
  std::mt19937_64 rng(11);
  const Posns big = random_set(rng, 8);
  Posns other = long_runs(rng);
  for (POSN& p : other) p += 200000;
  check_pair(big, other, 2);
  check_op(big, {}, BOOL_OR, 2);
  check_op({7}, big, BOOL_XOR, 1);
  check_op(big, big, BOOL_AND, 3);
}

// Dense operands over several segments go word by word: gaps wider than
// a window, runs of ones across windows, long forms among packed bytes.
TEST_F(BoolTest, DenseOperandsAcrossSegments) {
  std::mt19937_64 rng(41);
  auto dense_with_runs = [&](POSN from) {
    Posns ps;
    for (POSN p = from; p < from + 1300000; p++) {
      if (p % 200000 == 0) {
        // Zero gaps in both operands at once, so that whole windows of
        // the result are skipped.
        const bool ones = p / 200000 % 2;
        const POSN n = ones ? 1000 + rng() % 30000 : 30000 + rng() % 10000;
        if (ones)
          for (POSN k = 0; k < n; k++) ps.push_back(p + k);
        p += n;
        continue;
      }
      if (rng() % 2) ps.push_back(p);
    }
    return ps;
  };
  const Posns a = dense_with_runs(1), b = dense_with_runs(1 + rng() % 9000);
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  make(x, a);
  make(y, b);
  ASSERT_EQ(x->vtype, CONNECT_TYPE);
  for (UINT what : BOOL_OPS) {
    bit_boolop(v_, x, y, what);
    check_structure(v_, model_op(a, b, what));
  }
  bit_boolop(y, x, y, BOOL_XOR);
  check_structure(y, model_op(a, b, BOOL_XOR));
  vec_freetemp(y);
  vec_freetemp(x);
}

// Dense pairs are packed by table, not by the generator: every result is
// byte for byte the code the generator writes for its units (segments cut
// at the same bytes, the same counts in the tree), on every mix of short
// units, single-unit bytes and long forms of both genders, runs across
// windows and whole zero windows, results starting on bit 1 or ending in
// ones, and the same shapes moved past 2^32.
TEST_F(BoolTest, DensePairsWriteTheGeneratorsBytes) {
  std::mt19937_64 rng(97);
  // Uniform density 1/den over n bits from `from`; every `every` bits a run
  // of ones (odd stretches) or zeros of up to `run` bits.
  auto shape = [&](POSN from, POSN n, UINT den, POSN every, POSN run) {
    Posns ps;
    for (POSN p = from; p < from + n; p++) {
      if (every && p % every == 0) {
        const POSN k = 1 + rng() % run;
        if (p / every % 2)
          for (POSN i = 0; i < k; i++) ps.push_back(p + i);
        p += k;
        continue;
      }
      if (rng() % den == 0) ps.push_back(p);
    }
    return ps;
  };
  auto triples = [&](POSN from, POSN n) {  // units of 2 or 3, three to a byte
    Posns ps;
    for (POSN p = from; p < from + n; p += 2 + rng() % 2) ps.push_back(p);
    return ps;
  };
  struct Pair {
    Posns a, b;
  };
  std::vector<Pair> pairs;
  pairs.push_back({shape(1, 700000, 2, 0, 0), shape(1, 700000, 2, 0, 0)});  // several segments
  pairs.push_back({shape(1, 200000, 10, 0, 0), shape(5, 200000, 10, 0, 0)});
  pairs.push_back({shape(1, 200000, 2, 0, 0), shape(1, 200000, 10, 0, 0)});
  pairs.push_back({shape(1, 300000, 3, 20000, 30000), shape(3, 300000, 2, 15000, 25000)});
  pairs.push_back({shape(1, 150000, 2, 1000, 200), shape(1, 150000, 4, 700, 90)});
  pairs.push_back({triples(1, 120000), shape(1, 150000, 2, 0, 0)});
  pairs.push_back({triples(1, 120000), triples(2, 60000)});  // one operand ends first
  // Both operands start with ones on bit 1, and end on the same ones.
  {
    Posns a = shape(1, 100000, 2, 0, 0), b = shape(1, 100000, 3, 0, 0);
    for (Posns* ps : {&a, &b}) {
      ps->insert(ps->begin(), 1);
      ps->erase(std::unique(ps->begin(), ps->end()), ps->end());
      for (POSN p = 100000; p < 100000 + 8192 * 2 + 5; p++)
        if (ps->back() < p) ps->push_back(p);
    }
    pairs.push_back({a, b});
  }
  const size_t moved = pairs.size();
  for (size_t i = 1; i < moved; i++) {
    Pair m = pairs[i];
    const POSN by = (POSN{1} << 32) + rng() % 100000;
    const POSN more = i % 2 ? 0 : 64 * (rng() % 200);
    for (POSN& p : m.a) p += by;
    for (POSN& p : m.b) p += by + more;
    pairs.push_back(m);
  }
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  VID ref = vec_gettemp(conn_);
  for (size_t i = 0; i < pairs.size(); i++) {
    const Pair& pr = pairs[i];
    make(x, pr.a);
    make(y, pr.b);
    for (UINT what : BOOL_OPS) {
      SCOPED_TRACE(testing::Message() << "pair " << i << " op " << what);
      const Posns want = model_op(pr.a, pr.b, what);
      bit_boolop(v_, x, y, what);
      check_code(v_, want);
      // The generator's own bytes for the same units.
      make(ref, want);
      ASSERT_EQ(v_->vtype, ref->vtype);
      if (ref->vtype == BIT_TYPE) {
        ASSERT_EQ(code(v_), code(ref));
      } else if (ref->vtype == CONNECT_TYPE) {
        ASSERT_EQ(segs(v_), segs(ref));
      } else {
        ASSERT_EQ(v_->vvalue, ref->vvalue);
      }
    }
    // An OR into either operand: the same fresh code, its head rewritten.
    make(ref, model_op(pr.a, pr.b, BOOL_OR));
    for (int into = 0; into < 2; into++) {
      SCOPED_TRACE(testing::Message() << "pair " << i << " OR into operand " << into);
      make(v_, into ? pr.b : pr.a);
      bit_boolop(v_, into ? x : v_, into ? v_ : y, BOOL_OR);
      ASSERT_EQ(stored(v_), stored(ref));
    }
    ASSERT_FALSE(HasFailure());
  }
  vec_freetemp(ref);
  vec_freetemp(y);
  vec_freetemp(x);
}

// The dense path's older routes, each switched on alone by the tests that
// compare their bytes; the coder's last.
struct OlderRoute {
  bool (*set)(bool);
  const char* name;
};
constexpr OlderRoute OLDER_ROUTES[] = {{bit_dense_decode_old_set, "older decoder"},
                                       {bit_dense_slow_pext_set, "vector decoders where pext is slow"},
                                       {bit_dense_groups_writer_set, "groups through the bit writer"},
                                       {bit_pack_prefix_set, "packing chain by prefix"},
                                       {bit_coder_long_old_set, "long units the older way"},
                                       {bit_pack_avx2_old_set, "AVX2 packing the older way"},
                                       {bit_pext_avoid_set, "pext avoided"}};
constexpr size_t CODER_ROUTES = 4;

// Dense pairs at random: operands of random length from a random start
// (near 2^32 at times), each a sequence of stretches of random density
// (1/2 to 1/40), of single-unit bytes, and now and then a run of ones or
// zeros across windows; every result is the reference encoder's code, the
// portable paths write the same bytes as the vector ones of each level,
// the older decoder of the windows the same bytes as the bit writer, and
// the packing by prefix and the older long units the same again.
TEST_F(BoolTest, DensePairsAtRandom) {
  std::mt19937_64 rng(131);
  auto operand = [&](POSN from, POSN n) {
    Posns ps;
    for (POSN p = from; p < from + n;) {
      const UINT kind = static_cast<UINT>(rng() % 16);
      const POSN len = kind >= 14 ? 1 + rng() % 12000 : 50 + rng() % 20000;
      const UINT den = kind < 6 ? 2 + static_cast<UINT>(rng() % 2) : 3 + static_cast<UINT>(rng() % 38);
      const POSN step = 6 + rng() % 26;
      for (POSN q = p; q < p + len && q < from + n; q++) {
        if (kind == 14 || (kind == 12 && q % step == 0) || (kind < 12 && rng() % den == 0)) ps.push_back(q);
      }
      p += len;
    }
    return ps;
  };
  // A result's code: its segments, one for a block, none for an atom.
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  const int rounds = long_enabled() ? 80 : 16;
  for (int round = 0; round < rounds; round++) {
    const POSN base = rng() % 4 == 0 ? (POSN{1} << 32) - rng() % 50000 : 1 + rng() % 1000;
    const POSN n = 60000 + rng() % (round % 4 == 0 ? 900000 : 150000);
    const Posns a = operand(base, n), b = operand(base + rng() % 3000, n - rng() % (n / 4));
    make(x, a);
    make(y, b);
    // Shorter code goes through the merge of pieces, whose copied
    // stretches keep their bytes.
    auto bytes = [&](CVID v) {
      size_t k = 0;
      if (v->vtype != CONNECT_TYPE) return static_cast<size_t>(v->physlen);
      for (const Seg& sg : segs(v)) k += sg.code.size();
      return k;
    };
    const bool windows = bytes(x) >= 4096 && bytes(y) >= 4096;
    for (UINT what : BOOL_OPS) {
      SCOPED_TRACE(testing::Message() << "round " << round << " op " << what);
      // Every level the CPU has (bit_simd_set caps it) writes the bytes
      // of the portable paths.
      const int level = bit_simd_set(BIT_SIMD_NONE);
      bit_boolop(v_, x, y, what);
      const std::vector<Seg> portable = stored(v_);
      for (int l = BIT_SIMD_AVX2; l <= level; l++) {
        bit_simd_set(l);
        bit_boolop(v_, x, y, what);
        EXPECT_EQ(stored(v_), portable) << "level " << l;
      }
      bit_simd_set(level);
      for (const OlderRoute& r : OLDER_ROUTES) {
        const bool before = r.set(true);
        bit_boolop(v_, x, y, what);
        EXPECT_EQ(stored(v_), portable) << r.name;
        r.set(before);
      }
      bit_boolop(v_, x, y, what);
      if (windows) {
        check_code(v_, model_op(a, b, what));
      } else {
        check_structure(v_, model_op(a, b, what));
      }
    }
    ASSERT_FALSE(HasFailure());
  }
  vec_freetemp(y);
  vec_freetemp(x);
}

// The dense result's coder alone (put_words) on random mixes of words:
// stretches of density 1/2 to 1/40, of units of 2 or 3 bits, runs of ones
// and zeros past 31 bits (long units among short ones at every place of a
// packing block) and whole zero windows, long enough for several segments.
// Every level the CPU has, the portable paths, the vector packing's chain
// composed by prefix, the older long units and words and the older AVX2
// packing write the reference encoder's code.
TEST_F(BoolTest, CoderWritesTheReferenceCodeOnEveryRoute) {
  std::mt19937_64 rng(211);
  auto words = [&](size_t nw) {
    std::vector<uint64_t> w(nw);
    for (size_t i = 0; i < nw;) {
      const UINT kind = static_cast<UINT>(rng() % 8);
      const size_t k = std::min(nw - i, static_cast<size_t>(1 + rng() % 600));
      const UINT den = 2 + static_cast<UINT>(rng() % 39);
      for (size_t j = i; j < i + k; j++) {
        for (UINT b = 0; b < 64; b++) {
          bool one = false;
          switch (kind) {
            case 0: one = rng() % 2; break;
            case 1: one = rng() % den == 0; break;
            case 2: one = b % (2 + rng() % 2) == 0; break;    // units of 2 and 3
            case 3: one = rng() % 60 ? b % 2 == 0 : rng() % 2; break;
            case 4: one = (j * 64 + b) / (32 + rng() % 2) % 2; break;  // runs about 32
            case 5: one = (rng() % 2 == 0) != ((j * 64 + b) / 200 % 2 == 0); break;
            case 6: one = false; break;
            default: one = rng() % 3 != 0;
          }
          w[j] |= uint64_t{one} << b;
        }
      }
      // Now and then a long unit dropped at a random place.
      if (kind != 6 && rng() % 3 == 0) {
        const size_t at = i + rng() % k;
        w[at] = rng() % 2 ? 0 : ~uint64_t{0};
      }
      i += k;
    }
    return w;
  };
  const int rounds = long_enabled() ? 40 : 8;
  for (int round = 0; round < rounds; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::vector<uint64_t> w = words(round % 3 == 0 ? 40000 + rng() % 20000 : 1 + rng() % 3000);
    Posns ps;
    for (size_t i = 0; i < w.size(); i++)
      for (uint64_t x = w[i]; x; x &= x - 1) ps.push_back(64 * POSN{i} + static_cast<UINT>(__builtin_ctzll(x)) + 1);
    auto coded = [&] {
      BGEN* g = gen_open(v_, GEN_DIRECT);
      put_words(g, w.data(), w.size());
      gen_close(g);
      return stored(v_);
    };
    const int level = bit_simd_set(BIT_SIMD_NONE);
    const std::vector<Seg> portable = coded();
    check_code(v_, ps);
    {
      // In pieces of whole windows (and the rest): the same code.
      BGEN* g = gen_open(v_, GEN_DIRECT);
      BitWordsCoder c(g);
      for (size_t at = 0; at < w.size();) {
        // An empty piece now and then, else one to three windows.
        const size_t k = std::min(w.size() - at, BIT_WINDOW_WORDS * static_cast<size_t>(rng() % 4));
        c.add(w.data() + at, k);
        at += k;
      }
      c.finish();
      gen_close(g);
      EXPECT_EQ(stored(v_), portable) << "in pieces";
    }
    for (int l = BIT_SIMD_AVX2; l <= level; l++) {
      bit_simd_set(l);
      EXPECT_EQ(coded(), portable) << "level " << l;
      for (const OlderRoute& r : std::span(OLDER_ROUTES).last(CODER_ROUTES)) {
        const bool before = r.set(true);
        EXPECT_EQ(coded(), portable) << "level " << l << ", " << r.name;
        r.set(before);
      }
    }
    bit_simd_set(level);
    ASSERT_FALSE(HasFailure());
  }
}

// Dense operands whose code is laid byte by byte, as copied stretches may
// hold it: random packed bytes, single-unit bytes of 32 and 33 bits (which
// the writer never writes) and long forms of both genders among them, in
// segments. Every level the CPU has decodes them to the same result, fresh
// code of the model's positions. The wide rounds lay the sparser windows'
// code: single units of about 10 bits among long forms of zeros.
// The ordinary run takes one round of each kind of operand pair (plain,
// wide, fitting), its Long twin every round.
TEST_F(BoolTest, DenseCodeOfEveryByteDecodesAlike) { dense_code_decodes_alike(false); }
TEST_F(BoolTest, DenseCodeOfEveryByteDecodesAlikeLong) {
  SKIP_UNLESS_LONG();
  dense_code_decodes_alike(true);
}

}  // namespace

void BoolTest::dense_code_decodes_alike(bool every_round) {
  std::mt19937_64 rng(173);
  // Wide: long forms of every one-byte length and of two length bytes
  // too, mostly zeros, after a first gap past 2^32. Fitting: the other
  // bytes of two or three units, so that long stretches of groups fit and
  // the odd bytes fall anywhere in a block.
  auto laid = [&](CVID v, size_t nbytes, UINT odd_every, bool wide = false, bool fitting = false) {
    std::vector<BYTE> code;
    std::vector<size_t> starts;  // of the descriptors
    std::vector<CUMVAL> after;  // the counts up to the end of each
    Posns ps;
    POSN at = 0;  // bits before the next unit
    while (code.size() < nbytes) {
      BYTE one[6];
      UINT len = 1;
      const UINT pick = static_cast<UINT>(rng() % odd_every);
      if (wide && code.empty()) {
        const uint64_t gap = (uint64_t{1} << 32) + rng() % 1000000;
        one[0] = 0x04;
        for (UINT k = 0; k < 5; k++) one[1 + k] = static_cast<BYTE>(gap >> (8 * k));
        len = 6;
      } else if (pick == 0) {
        one[0] = static_cast<BYTE>(0x5E + (rng() % 2) * 0x20 + rng() % 2);
      } else if (pick == 1) {
        const bool ones = (!wide || rng() % 8 == 0) && rng() % 2;
        one[0] = static_cast<BYTE>(ones * 0x20);
        one[1] = static_cast<BYTE>(2 + rng() % (wide ? 254 : 200));
        len = 2;
      } else if (wide && pick == 2 && rng() % 8 == 0) {
        const UINT n = static_cast<UINT>(2 + rng() % 600);
        one[0] = static_cast<BYTE>(0x01 + (rng() % 2) * 0x20);
        one[1] = static_cast<BYTE>(n);
        one[2] = static_cast<BYTE>(n >> 8);
        len = 3;
      } else if (wide && pick % 2) {
        // Single units of 6 to 33 bits: about 10 bits a code byte.
        const UINT l = static_cast<UINT>(rng() % 28);
        one[0] = static_cast<BYTE>(0x44 + l + (rng() % 16 == 0) * 0x20);
      } else {
        one[0] = static_cast<BYTE>(fitting ? 0x80 + rng() % 0x80 : 0x40 + rng() % 0xC0);
      }
      const BYTE* p = one;
      UINT rem = BIT_NOREM;
      BITUNIT u;
      do {
        if (bit_decode(&p, one + len, &rem, &u) != BITDEC_UNIT) break;
        if (u.uVRG)
          for (POSN k = 1; k < u.ulength; k++) ps.push_back(at + k);
        else
          ps.push_back(at + u.ulength);
        at += u.ulength;
      } while (rem != BIT_NOREM);
      code.insert(code.end(), one, one + len);
      starts.push_back(code.size());
      after.push_back(CUMVAL{ps.size(), at});
    }
    // The code ends in a one: a unit of zeros.
    code.push_back(0x42);
    ps.push_back(at + 4);
    starts.push_back(code.size());
    after.push_back(CUMVAL{ps.size(), at + 4});
    BGEN* g = gen_open(v, GEN_DIRECT);
    // Whole descriptors, a few hundred bytes at a time (starts[k] ends
    // descriptor k).
    CUMVAL done{0, 0};
    for (size_t i = 0, k = 0; i < code.size(); k++) {
      while (k + 1 < starts.size() && starts[k + 1] <= i + 300) k++;
      const size_t n = starts[k] - i;
      if (g->genp + n > g->genend) put_segment(g, BIT_ENDSEG, nullptr, 0);
      std::memcpy(g->genp, code.data() + i, n);
      g->genp += n;
      g->curr_bits += after[k].bits - done.bits;
      g->curr_ones += after[k].ones - done.ones;
      done = after[k];
      const size_t last = k ? starts[k - 1] : 0;
      g->last_descr = code[last];
      i += n;
    }
    gen_close(g);
    check_structure(v, ps);
    return ps;
  };
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  for (int round = 0; round < 26; round++) {
    // Rounds 0-5 and 20-25 hold every kind of their operands, 12 and 13 of
    // the wide ones.
    if (!every_round && !(round < 6 || round == 12 || round == 13 || round >= 20)) continue;
    SCOPED_TRACE(testing::Message() << "round " << round);
    const bool wide = round >= 12 && round < 20, fitting = round >= 20;
    const Posns a = laid(x, 3000 + rng() % 150000, fitting ? 70 + 90 * (round % 3) : wide ? 26 : round % 3 ? 40 : 6,
                         wide, fitting);
    const Posns b = laid(y, 3000 + rng() % 150000,
                         fitting ? (round % 2 ? 500 : 110) : wide ? (round % 2 ? 60 : 14) : round % 2 ? 300 : 12, wide,
                         fitting);
    ASSERT_TRUE(bit_dense_operand(x) && bit_dense_operand(y));
    for (UINT what : BOOL_OPS) {
      SCOPED_TRACE(testing::Message() << "op " << what);
      const int level = bit_simd_set(BIT_SIMD_NONE);
      bit_boolop(v_, x, y, what);
      const std::vector<Seg> portable = stored(v_);
      check_code(v_, model_op(a, b, what));
      for (int l = BIT_SIMD_AVX2; l <= level; l++) {
        bit_simd_set(l);
        bit_boolop(v_, x, y, what);
        EXPECT_EQ(stored(v_), portable) << "level " << l;
      }
      bit_simd_set(level);
      const bool writer = bit_dense_groups_writer_set(true);
      bit_boolop(v_, x, y, what);
      EXPECT_EQ(stored(v_), portable) << "groups through the bit writer";
      bit_dense_groups_writer_set(writer);
    }
    ASSERT_FALSE(HasFailure());
  }
  vec_freetemp(y);
  vec_freetemp(x);
}

namespace {

// Sparse pairs: the unit-by-unit merge (vector paths on) writes the bytes
// of the piece merge (portable paths), whichever forms the units take:
// long forms of one, two and three length bytes, runs of ones, packed
// bytes between them, segment markers, stretches long enough for the bulk
// paths, positions near 2^32. OR, XOR and AND NOT of such pairs otherwise
// go through fresh runs, which is switched off here.
TEST_F(BoolTest, SparsePairsWriteThePieceMergesBytes) {
  const bool fresh = bit_fresh_runs_set(false);
  struct Shape {
    const char* name;
    POSN gap_lo, gap_hi;  // zeros before each run of ones
    POSN run_hi;          // ones in a run, 1..run_hi
    POSN n;               // runs
  };
  const Shape shapes[] = {
      {"one length byte", 40, 250, 1, 3000},
      {"two length bytes", 300, 3000, 1, 3000},
      {"runs of ones", 100, 3000, 300, 2000},
      {"three length bytes", 2, 200000, 3, 1500},
      {"packed bytes between", 2, 400, 4, 6000},
      {"segments", 300, 2000, 2, 40000},
  };
  auto operand = [](std::mt19937_64& rng, const Shape& sh, POSN from) {
    Posns ps;
    POSN p = from;
    for (POSN k = 0; k < sh.n; k++) {
      p += sh.gap_lo + rng() % (sh.gap_hi - sh.gap_lo + 1);
      for (POSN r = 1 + rng() % sh.run_hi; r; r--) ps.push_back(p++);
    }
    return ps;
  };
  std::mt19937_64 rng(173);
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  for (const Shape& sa : shapes) {
    for (const Shape& sb : shapes) {
      const POSN base = rng() % 3 == 0 ? (POSN{1} << 32) - rng() % 100000 : 1 + rng() % 1000;
      const Posns a = operand(rng, sa, base), b = operand(rng, sb, base + rng() % 5000);
      make(x, a);
      make(y, b);
      SCOPED_TRACE(testing::Message() << sa.name << " x " << sb.name);
      same_bytes_both_ways(x, y, a, b, piece_merge, BOOL_ROUTE_PIECES, false);
      ASSERT_FALSE(HasFailure());
    }
  }
  bit_fresh_runs_set(fresh);
  vec_freetemp(y);
  vec_freetemp(x);
}

// Sparse pairs of the shapes where the merge's copies of an operand's
// bytes and its generated units meet (runs of 31 to 33 ones, runs placed
// across 65,536-bit edges, long gaps, several segments, positions near
// 2^32), both orders, every operation: the unit-by-unit merge writes the
// piece merge's bytes. Operands are also taken from earlier results, whose
// copied stretches pack otherwise than fresh code, and from pairs where one
// ends before the other starts (its rest copied, whole segments included).
// Fresh runs are switched off, as above.
TEST_F(BoolTest, SparseShapesBothOrdersWriteThePieceMergesBytes) {
  const bool fresh = bit_fresh_runs_set(false);
  const RunShape shapes[] = {
      {"1 in 1,000", 2, 2000, 1, 1, 3000},
      {"short gaps", 1, 8, 1, 2, 3000},
      {"runs of 31", 40, 400, 31, 31, 300},
      {"runs of 32", 40, 400, 32, 32, 300},
      {"runs of 33", 40, 400, 33, 33, 300},
      {"window edges", 0, 0, 1, 33, 300},
      {"long gaps", 2, POSN{1} << 24, 1, 3, 400},
      {"segments", 200, 2000, 1, 2, 40000},
  };
  std::mt19937_64 rng(409);
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  VID t = vec_gettemp(conn_);
  auto check = [&](const Posns& a, const Posns& b) {
    same_bytes_both_ways(x, y, a, b, piece_merge, BOOL_ROUTE_PIECES);
  };
  for (const RunShape& sa : shapes) {
    for (const RunShape& sb : shapes) {
      SCOPED_TRACE(testing::Message() << sa.name << " x " << sb.name);
      const POSN base = rng() % 3 == 0 ? (POSN{1} << 32) - rng() % 100000 : 1 + rng() % 1000;
      const Posns a = runs_operand(rng, sa, base), b = runs_operand(rng, sb, base + rng() % 5000);
      make(x, a);
      make(y, b);
      check(a, b);
      if (rng() % 2) {
        SCOPED_TRACE("operands from earlier results");
        make_merged(x, t, a);
        make_merged(y, t, b);
        check(a, b);
      }
      ASSERT_FALSE(HasFailure());
    }
  }
  // One operand wholly before the other: the rest of the later one is
  // copied, its whole segments as segments.
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(testing::Message() << "disjoint " << k);
    const Posns a = runs_operand(rng, shapes[k ? 7 : 0], 1);
    const Posns b = runs_operand(rng, shapes[k ? 0 : 7], a.back() + 1 + rng() % 3000);
    make(x, a);
    make(y, b);
    check(a, b);
  }
  bit_fresh_runs_set(fresh);
  vec_freetemp(t);
  vec_freetemp(y);
  vec_freetemp(x);
}

// OR, XOR and AND NOT of sparse pairs through fresh runs: the result is
// byte for byte the reference encoder's code of the model's set (segments
// and their counts included), on single ones from 1 in 100 to 1 in 100,000,
// short runs, runs up to 200 ones after short ones (runs of ones past a
// window's words and across window edges), ones about 65,536-bit edges,
// gaps past 2^32, several segments, operands of a few ones, operands that
// are earlier results (packed as the merge's copies pack), both orders.
// Pairs whose code differs more than FRESH_RUNS_MAX_RATIO times, or with a
// long run among their first units, go through the merge.
TEST_F(BoolTest, SparsePairsThroughFreshRunsWriteTheReferenceCode) {
  const RunShape shapes[] = {
      {"1 in 100", 2, 200, 1, 1, 900},  // below the dense windows' least code
      {"1 in 1,000", 2, 2000, 1, 1, 3000},
      {"1 in 10,000", 2, 20000, 1, 1, 1000},
      {"1 in 100,000", 20000, 180000, 1, 1, 60},
      {"short runs", 1, 60, 1, 31, 2000},
      {"window edges", 0, 0, 1, 31, 300},
      {"long gaps", 2, POSN{1} << 34, 1, 3, 300},
      {"segments", 200, 2000, 1, 2, 40000},
  };
  std::mt19937_64 rng(509);
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  VID t = vec_gettemp(conn_);
  int through_fresh = 0;
  // Every operation both ways; the routes the pair is expected to take.
  auto check = [&](const Posns& a, const Posns& b, bool fresh) {
    for (int order = 0; order < 2; order++) {
      CVID s1 = order ? y : x, s2 = order ? x : y;
      const Posns& m1 = order ? b : a;
      const Posns& m2 = order ? a : b;
      for (UINT what : {BOOL_OR, BOOL_XOR, BOOL_ANDNOT}) {
        const Posns want = model_op(m1, m2, what);
        // OR and XOR by the merge of runs and through windows: the same
        // stored bytes.
        std::vector<Seg> first;
        for (const bool merge : {true, false}) {
          SCOPED_TRACE(testing::Message() << "order " << order << " op " << what << " merge " << merge);
          const bool was = bit_fresh_merge_set(merge);
          bit_boolop(v_, s1, s2, what);
          bit_fresh_merge_set(was);
          through_fresh += bit_boolop_route() == BOOL_ROUTE_FRESH_RUNS;
          // Dense pairs' windows write fresh code too.
          if (fresh) {
            EXPECT_TRUE(bit_boolop_route() == BOOL_ROUTE_FRESH_RUNS || bit_boolop_route() == BOOL_ROUTE_DENSE);
            check_code(v_, want);
          } else {
            EXPECT_NE(bit_boolop_route(), BOOL_ROUTE_FRESH_RUNS);
            check_structure(v_, want);
          }
          EXPECT_EQ(bit_ones(v_), want.size());
          EXPECT_EQ(bit_final(v_), want.empty() ? 0 : want.back());
          if (merge)
            first = stored(v_);
          else
            EXPECT_EQ(stored(v_), first);
          if (what == BOOL_ANDNOT) break;
        }
      }
    }
  };
  // The operand's code about the router's measure: a block's bytes, a
  // connect vector's segments full.
  auto bytes = [&](CVID v) -> size_t {
    if (v->vtype == CONNECT_TYPE) return segs(v).size() * size_t{BIT_SEGMAX};
    return v->vtype == BIT_TYPE ? v->physlen : 0;
  };
  auto fits = [&](CVID a, CVID b) {
    const size_t p = bytes(a), q = bytes(b);
    return p && q && std::min(p, q) * FRESH_RUNS_MAX_RATIO >= std::max(p, q);
  };
  for (const RunShape& sa : shapes) {
    for (const RunShape& sb : shapes) {
      SCOPED_TRACE(testing::Message() << sa.name << " x " << sb.name);
      const POSN base = rng() % 3 == 0 ? (POSN{1} << 32) - rng() % 100000 : 1 + rng() % 1000;
      const Posns a = runs_operand(rng, sa, base);
      Posns b = runs_operand(rng, sb, base + rng() % 5000);
      // Some ones and runs in common.
      for (size_t i = 0; i < a.size(); i++)
        if (rng() % 5 == 0) b.push_back(a[i]);
      std::sort(b.begin(), b.end());
      b.erase(std::unique(b.begin(), b.end()), b.end());
      make(x, a);
      make(y, b);
      check(a, b, fits(x, y));
      if (rng() % 2) {
        SCOPED_TRACE("operands from earlier results");
        make_merged(x, t, a);
        make_merged(y, t, b);
        check(a, b, fits(x, y));
      }
      ASSERT_FALSE(HasFailure());
    }
  }
  // Runs of up to 200 ones after short ones: words and windows filled and
  // flipped whole; the same run in both; one operand wholly before the
  // other; a long run first, which the merge takes.
  {
    Posns a = runs_operand(rng, shapes[1], 1);
    Posns b = runs_operand(rng, shapes[4], 1);
    for (POSN k = 0; k < 40; k++) {
      const POSN at = a.back() + 100 + rng() % 70000, n = 32 + rng() % 170;
      for (POSN i = 0; i < n; i++) a.push_back(at + i);
      if (k % 2)
        for (POSN i = rng() % 40; i < n + rng() % 40; i++) b.push_back(at + i);
    }
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    make(x, a);
    make(y, b);
    SCOPED_TRACE("long runs later");
    check(a, b, true);
  }
  {
    const Posns a = runs_operand(rng, shapes[1], 1);
    const Posns b = runs_operand(rng, shapes[1], a.back() + 1 + rng() % 3000);
    make(x, a);
    make(y, b);
    SCOPED_TRACE("disjoint");
    check(a, b, true);
  }
  {
    Posns a;
    for (POSN i = 0; i < 100; i++) a.push_back(10 + i);
    const Posns rest = runs_operand(rng, shapes[1], 200);
    a.insert(a.end(), rest.begin(), rest.end());
    const Posns b = runs_operand(rng, shapes[1], 1);
    make(x, a);
    make(y, b);
    SCOPED_TRACE("a long run first");
    check(a, b, false);
  }
  // With fresh runs off the same pairs go through the merge.
  {
    const Posns a = runs_operand(rng, shapes[1], 1), b = runs_operand(rng, shapes[1], 1);
    make(x, a);
    make(y, b);
    const bool fresh = bit_fresh_runs_set(false);
    SCOPED_TRACE("fresh runs off");
    check(a, b, false);
    bit_fresh_runs_set(fresh);
  }
  EXPECT_GT(through_fresh, 300);
  vec_freetemp(t);
  vec_freetemp(y);
  vec_freetemp(x);
}

// The AND of sparse operands through their runs writes the piece merge's
// bytes: shapes of short runs up to the longest it takes (31 ones), runs
// placed across the edges of its windows, long gaps, several segments,
// both orders; a run of 33 ones or more anywhere (first, or after several
// segments, or in clustered sets) gives it up and the merge writes the
// result.
TEST_F(BoolTest, SparseAndThroughRunsWritesThePieceMergesBytes) {
  const RunShape shapes[] = {
      {"single ones", 2, 3000, 1, 1, 3000},
      {"short runs", 30, 400, 1, 4, 6000},
      {"runs to 31", 60, 400, 1, 31, 3000},
      {"window edges", 0, 0, 1, 31, 300},
      {"long gaps", 2, POSN{1} << 24, 1, 3, 500},
      {"segments", 300, 2000, 1, 2, 40000},
      {"runs of 32", 100, 3000, 32, 32, 200},
      {"runs of 33", 100, 3000, 33, 33, 200},
      {"clustered", 1000, 5000, 100, 1500, 300},
  };
  auto longest = [](const Posns& ps) {
    POSN best = 0;
    for (size_t i = 0, j; i < ps.size(); i = j) {
      for (j = i + 1; j < ps.size() && ps[j] == ps[j - 1] + 1;) j++;
      best = std::max<POSN>(best, j - i);
    }
    return best;
  };
  std::mt19937_64 rng(211);
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  // Which way the AND goes: through runs (1), the merge (0), either (2).
  auto check = [&](const Posns& a, const Posns& b, int through_runs) {
    make(x, a);
    make(y, b);
    for (int order = 0; order < 2; order++) {
      SCOPED_TRACE(testing::Message() << "order " << order);
      CVID s1 = order ? y : x, s2 = order ? x : y;
      bit_piece_merge_set(true);
      bit_boolop(v_, s1, s2, BOOL_AND);
      const std::vector<Seg> pieces = stored(v_);
      bit_piece_merge_set(false);
      bit_boolop(v_, s1, s2, BOOL_AND);
      EXPECT_EQ(stored(v_), pieces);
      if (through_runs < 2) {
        EXPECT_EQ(bit_boolop_route(), through_runs ? BOOL_ROUTE_RUNS : BOOL_ROUTE_PIECES);
      }
      check_structure(v_, model_op(a, b, BOOL_AND));
    }
  };
  for (const RunShape& sa : shapes) {
    for (const RunShape& sb : shapes) {
      SCOPED_TRACE(testing::Message() << sa.name << " x " << sb.name);
      const POSN base = rng() % 3 == 0 ? (POSN{1} << 32) - rng() % 100000 : 1 + rng() % 1000;
      const Posns a = runs_operand(rng, sa, base);
      Posns b = runs_operand(rng, sb, base + rng() % 5000);
      // Some ones in common, so that the result has runs of every length.
      for (POSN p : a)
        if (rng() % 3 == 0) b.push_back(p);
      std::sort(b.begin(), b.end());
      b.erase(std::unique(b.begin(), b.end()), b.end());
      // A run of 32 ones after zeros is a unit of 31: the batches join it
      // unless they end inside it.
      const POSN widest = std::max(longest(a), longest(b));
      check(a, b, widest < RUNS_AND_MAX_RUN ? 1 : widest == RUNS_AND_MAX_RUN ? 2 : 0);
      ASSERT_FALSE(HasFailure());
    }
  }
  // One operand a one every other bit (a window's most runs) over several
  // windows, the other sparse.
  {
    Posns a;
    for (POSN p = 3; p < 300000; p += 2) a.push_back(p);
    Posns b = runs_operand(rng, shapes[0], 1);
    for (POSN p = 1; p < 300000; p += 1 + rng() % 700) b.push_back(p);
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    check(a, b, 1);
  }
  // A long run after several segments of short ones in one operand, the
  // other reaching past it: the AND gives up there and the merge runs.
  {
    const Posns a = runs_operand(rng, shapes[5], 1);
    Posns b = runs_operand(rng, shapes[1], 1);
    for (POSN p : a)
      if (rng() % 2) b.push_back(p);
    Posns a2 = a;
    for (POSN i = 0; i < 40; i++) a2.push_back(a.back() + 10 + i);
    for (POSN i = 0; i < 40; i++) b.push_back(a.back() + 20 + i);
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    check(a2, b, 0);
    make(x, a2);
    ASSERT_EQ(x->vtype, CONNECT_TYPE);
  }
  vec_freetemp(y);
  vec_freetemp(x);
}

// Pairs of long runs go through their lists of runs where both are blocks
// of long units written as the generator writes them; their bytes are those
// of the merge (bit_long_runs_set(false)). Runs of 1 to 5,000 ones and
// gaps of every length, so that short units (packed bytes) send many pairs
// back to the merge; operands of several segments, gaps past 2^32 (long
// forms of five bytes), results too large for one segment, operands that
// are results of earlier operations, sparse and dense partners, both orders.
// The ordinary run pairs each shape with itself and with fresh long units,
// its Long twin every pair.
TEST_F(BoolTest, LongRunPairsWriteTheMergesBytes) { long_run_pairs(false); }
TEST_F(BoolTest, LongRunPairsWriteTheMergesBytesLong) {
  SKIP_UNLESS_LONG();
  long_run_pairs(true);
}

}  // namespace

void BoolTest::long_run_pairs(bool every_pair) {
  struct Shape {
    const char* name;
    POSN gap_lo, gap_hi;  // zeros between runs
    POSN run_lo, run_hi;  // ones in a run
    POSN n;               // runs
  };
  const Shape shapes[] = {
      {"long units", 6, 60000, 6, 5000, 300},
      {"long units, single ones", 6, 3000, 1, 1, 300},
      {"clustered", 1, 20000, 1, 5000, 300},
      {"short gaps", 1, 40, 30, 2000, 300},
      {"sparse", 40, 3000, 1, 1, 2000},
      {"dense", 1, 3, 1, 3, 20000},
      {"near a segment", 256, 2000, 6, 60, 9000},
      {"segments", 256, 3000, 6, 40, 14000},
  };
  auto operand = [](std::mt19937_64& rng, const Shape& sh, POSN from) {
    Posns ps;
    POSN p = from;
    for (POSN k = 0; k < sh.n; k++) {
      // Now and then a single one, or a gap past 2^32.
      const POSN r = rng() % 16 == 0 ? 1 : sh.run_lo + rng() % (sh.run_hi - sh.run_lo + 1);
      const POSN gap = rng() % 500 == 0 ? (POSN{1} << 32) + rng() % 1000 : sh.gap_lo + rng() % (sh.gap_hi - sh.gap_lo + 1);
      p += gap;
      for (POSN i = 0; i < r; i++) ps.push_back(p++);
    }
    return ps;
  };
  std::mt19937_64 rng(307);
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  int through_runs = 0;
  auto check = [&](const Posns& a, const Posns& b) {
    through_runs += same_bytes_both_ways(x, y, a, b, merge_not_long_runs, BOOL_ROUTE_LONG_RUNS);
  };
  for (const Shape& sa : shapes) {
    for (const Shape& sb : shapes) {
      if (!every_pair && &sa != &sb && &sa != shapes && &sb != shapes) continue;
      SCOPED_TRACE(testing::Message() << sa.name << " x " << sb.name);
      const POSN base = rng() % 3 == 0 ? (POSN{1} << 32) - rng() % 100000 : 1 + rng() % 1000;
      const Posns a = operand(rng, sa, base);
      Posns b = operand(rng, sb, base + rng() % 5000);
      // Some runs in common, cut at random (b ascending: only the runs
      // need sorting before they merge in).
      const auto own = static_cast<std::ptrdiff_t>(b.size());
      for (size_t i = 0; i < a.size(); i++)
        if (rng() % 3000 == 0) b.insert(b.end(), a.begin() + i, a.begin() + std::min(a.size(), i + rng() % 3000));
      std::sort(b.begin() + own, b.end());
      std::inplace_merge(b.begin(), b.begin() + own, b.end());
      b.erase(std::unique(b.begin(), b.end()), b.end());
      make(x, a);
      make(y, b);
      const int before = through_runs;
      check(a, b);
      // Fresh long units both: every operation through the runs.
      if (&sa == shapes && &sb == shapes) {
        EXPECT_EQ(through_runs - before, 8);
      }
      ASSERT_FALSE(HasFailure());
    }
  }
  // Operands that are results of earlier operations (their bytes the
  // merge's, not always fresh code).
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Posns a = operand(rng, shapes[round % 2], 1), b = operand(rng, shapes[0], 1 + rng() % 5000);
    const Posns c = operand(rng, shapes[round % 3], 1 + rng() % 5000);
    const UINT what = BOOL_OPS[round % 4];
    make(x, a);
    make(y, b);
    bit_boolop(x, x, y, what);
    const Posns ab = model_op(a, b, what);
    make(y, c);
    check(ab, c);
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GT(through_runs, 30);
  vec_freetemp(y);
  vec_freetemp(x);
}

namespace {

// Runs of several segments' length decide whole segments of the dense
// operand: AND and AND NOT skip them through the tree, OR and AND copy them
// whole, XOR and AND NOT copy them complemented; an OR into the dense
// operand copies its own segments. A segment copied whole reappears as a
// segment of the result, genders flipped for a complement.
TEST_F(BoolTest, LongRunsPassWholeSegments) {
  std::mt19937_64 rng(31);
  Posns dense;
  for (POSN p = 1; p <= 2800000; p++)
    if (rng() % 2) dense.push_back(p);
  VID x = vec_gettemp(conn_);
  VID y = vec_gettemp(conn_);
  make(x, dense);
  const std::vector<Seg> src = segs(x);
  ASSERT_GE(src.size(), 6u);
  std::vector<POSN> ends;  // last position of each segment
  for (const Seg& g : src) ends.push_back((ends.empty() ? 0 : ends.back()) + g.bits);
  // Ones over segments 0 to 2, zeros over 3 and 4, a few ones in 5.
  Posns runs = {3};
  for (POSN p = 40; p <= ends[2] + 1000; p++) runs.push_back(p);
  for (POSN p = ends[4] + 1000; p < ends[4] + 1100; p += 1 + rng() % 7) runs.push_back(p);
  // Zeros over segments 1 to 3.
  const Posns few = {2, 5, ends[3] + 5000};
  // Operands made once (check_op remakes them for every operation).
  make(y, runs);
  for (UINT what : BOOL_OPS) {
    EXPECT_EQ(bit_boolop(v_, x, y, what), BCLASS_CONNECT);
    check_structure(v_, model_op(dense, runs, what));
    bit_boolop(v_, y, x, what);
    check_structure(v_, model_op(runs, dense, what));
  }
  make(y, few);
  bit_boolop(v_, x, y, BOOL_ANDNOT);
  check_structure(v_, model_op(dense, few, BOOL_ANDNOT));
  check_structure(x, dense);
  bit_boolop(x, x, y, BOOL_OR);
  check_structure(x, model_op(dense, few, BOOL_OR));
  make(x, dense);

  auto flipped = [](Seg g) {
    for (size_t i = 0; i + 1 < g.code.size();) {
      const uint8_t d = g.code[i];
      g.code[i] = static_cast<uint8_t>(d ^ flip_mask[d >> 6]);
      i += d >= 0x40 ? 1 : 2 + (d & 7);
    }
    g.ones = g.bits - g.ones;
    return g;
  };
  struct Case {
    const Posns& b;
    UINT what;
    bool complement;
  } cases[] = {{runs, BOOL_AND, false}, {few, BOOL_OR, false}, {runs, BOOL_XOR, true}};
  for (const Case& k : cases) {
    make(y, k.b);
    bit_boolop(v_, y, x, k.what);
    const std::vector<Seg> got = segs(v_);
    const Seg want = k.complement ? flipped(src[1]) : src[1];
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << "op " << k.what;
  }
  vec_freetemp(y);
  vec_freetemp(x);
}

}  // namespace
