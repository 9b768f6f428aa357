// Rank and select between two vectors, random selections and samples,
// against models.
#include <set>

#include "engine/bit/tests/bitvec_model.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/trand.h"

using namespace bitmodel;

namespace {

// Both ascending: one pass over the two.
Posns rank_model(const Posns& src, const Posns& req) {
  Posns r;
  size_t j = 0;
  for (size_t i = 0; i < src.size(); i++) {
    while (j < req.size() && req[j] < src[i]) j++;
    if (j < req.size() && req[j] == src[i]) r.push_back(i + 1);
  }
  return r;
}

Posns select_model(const Posns& src, const Posns& req) {
  Posns r;
  for (POSN k : req)
    if (k <= src.size()) r.push_back(src[k - 1]);
  return r;
}

class SelTest : public BitTest {
 protected:
  // Rank's ways against the piece walk, the column's scattered entities
  // `ents` of four times as many; the code past sixteen segments if `widest`.
  void rank_ways_alike(POSN ents, bool widest);
  // how: 0 dst distinct, 1 dst = src, 2 dst = req, 3 src = req.
  void check(const Posns& src, const Posns& req, UINT what, int how) {
    SCOPED_TRACE(testing::Message() << "what " << what << " how " << how << " |src| " << src.size() << " |req| "
                                    << req.size());
    VID s = vec_gettemp(conn_);
    VID r = vec_gettemp(conn_);
    make(s, src);
    make(r, how == 3 ? src : req);
    const Posns& rq = how == 3 ? src : req;
    const Posns want = what == 0 ? rank_model(src, rq) : select_model(src, rq);
    CVID dst = how == 1 ? s : how == 2 ? r : v_;
    const BTYPE cls = bit_cntndx(dst, s, how == 3 ? s : r, what);
    if (want.size() < 2) {
      EXPECT_EQ(cls, class_of(want));
    }
    else EXPECT_EQ(cls, dst->vtype == CONNECT_TYPE ? BTYPE{BCLASS_CONNECT} : BTYPE{BCLASS_BIT});
    check_structure(dst, want);
    vec_freetemp(r);
    vec_freetemp(s);
  }
};

TEST_F(SelTest, HandCheckedCases) {
  check({2, 5, 9}, {5, 9, 11}, 0, 0);
  check({2, 5, 9}, {1, 3, 4}, 1, 0);
  check({4, 6, 7}, {}, 0, 3);
  check({8}, {1, 2}, 1, 0);
  check({2, 5, 9}, {4}, 1, 0);
  VID s = vec_gettemp(conn_);
  make(s, {2, 5, 9});
  make(v_, {7});
  EXPECT_EQ(bit_cntndx(v_, s, s, 2), 0u);
  EXPECT_EQ(v_->vvalue, 7u);
  vec_freetemp(s);
}

TEST_F(SelTest, RandomPairsMatchRankAndSelect) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 64; round++) {
    const Posns src = random_set(rng, static_cast<int>(rng() % 8));
    Posns req;
    if (rng() % 2) {
      req = random_set(rng, static_cast<int>(rng() % 8));
    } else {  // ordinals or positions drawn from src's range
      for (POSN p : src)
        if (rng() % 3 == 0) req.push_back(rng() % 2 ? p : (p % (src.size() + 2)) + 1);
      std::sort(req.begin(), req.end());
      req.erase(std::unique(req.begin(), req.end()), req.end());
    }
    for (UINT what : {0u, 1u})
      for (int how = 0; how < 4; how++) check(src, req, what, how);
    if (HasFailure()) return;
  }
}

// Rank's four ways write the same bytes: through req's runs with src's
// ones counted in windows of words (dense src) or unit by unit, the merge
// counting src's code by table under long stretches of req's zeros, and
// the walk piece by piece. src of every shape (several segments too, the
// scattered entities of a column, a mask, dense code past 2^32 and across
// windows without ones), req a sparse or clustered part of src, with
// positions outside it, runs across src's ones and zeros, or src itself.
// The ordinary run over a quarter of a column's million entities, its
// widest operands of several segments, not past sixteen; the twin over all
// of them and that code too.
TEST_F(SelTest, RankThroughRunsWritesThePieceWalksBytes) { rank_ways_alike(250000, false); }
TEST_F(SelTest, RankThroughRunsWritesThePieceWalksBytesLong) {
  SKIP_UNLESS_LONG();
  rank_ways_alike(1000000, true);
}

void SelTest::rank_ways_alike(POSN ents, bool widest) {
  auto stored = [&](CVID v) {
    if (v->vtype == CONNECT_TYPE) return segs(v);
    if (v->vtype == BIT_TYPE) return std::vector<Seg>{Seg{code(v), 0, 0}};
    return std::vector<Seg>{Seg{{}, v->vvalue, 0}};
  };
  std::mt19937_64 rng(71);
  VID s = vec_gettemp(conn_);
  VID r = vec_gettemp(conn_);
  for (int shape = 0; shape <= SHAPES + 4; shape++) {
    if (shape == SHAPES && !widest) continue;
    Posns src;
    if (shape <= SHAPES) {
      src = random_set(rng, shape);
    } else if (shape == SHAPES + 1) {  // a quarter of the entities, as a column holds them
      std::set<POSN> e;
      while (e.size() < ents) e.insert(1 + rng() % (4 * ents));
      src.assign(e.begin(), e.end());
    } else if (shape == SHAPES + 2) {  // a column's tuples, one run
      for (POSN p = 1; p <= 300000; p++) src.push_back(p + 17);
    } else if (shape == SHAPES + 3) {  // dense past 2^32, gaps of windows between, a last one far on
      for (POSN at : {(POSN{1} << 32) + 5, (POSN{1} << 32) + 400000, (POSN{1} << 33) - 40000})
        for (POSN p = at; p < at + 60000; p++)
          if (rng() % 3 == 0) src.push_back(p);
      src.push_back(POSN{1} << 34);
    } else {  // dense, with runs of ones and zeros about the windows' edges
      for (POSN w = 1; w <= 40; w++) {
        const POSN edge = w * 32768;
        for (POSN p = edge - 30000; p < edge - 70; p++)
          if (rng() % 4 == 0) src.push_back(p);
        const POSN lo = edge - rng() % 70, hi = edge + rng() % 70;
        if (w % 3)
          for (POSN p = lo; p <= hi; p++) src.push_back(p);
        else
          src.push_back(edge + (w % 2));
      }
    }
    if (shape == SHAPES + 1 || shape > SHAPES + 2) {  // through the windows
      make(s, src);
      EXPECT_TRUE(bit_dense_operand(s));
    }
    if (shape == SHAPES - 1) {
      make(s, src);
      EXPECT_EQ(s->vtype, CONNECT_TYPE) << "several segments";
    }
    for (int part = 0; part < 6; part++) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << " part " << part << " |src| " << src.size());
      Posns req;
      if (part == 4) {
        req = src;
      } else if (part == 5) {  // runs of 1 to 40 positions about every eighth one of src, and past its end
        for (size_t i = 0; i < src.size(); i += 1 + rng() % 15)
          for (POSN p = src[i] > 4 ? src[i] - rng() % 4 : 1, n = 1 + rng() % 40; n > 0; n--) req.push_back(p++);
        for (POSN p = src.empty() ? 1 : src.back() - 2, n = 0; n < 9; n++) req.push_back(p + n);
        std::sort(req.begin(), req.end());
        req.erase(std::unique(req.begin(), req.end()), req.end());
      } else {
        const POSN every = part == 0 ? 10 : part == 1 ? 200 : 3;
        for (size_t i = 0; i < src.size(); i++) {
          const bool take = part == 2 ? (i / 500) % 7 == 0 : rng() % every == 0;
          if (take) req.push_back(part == 3 && rng() % 2 ? src[i] + 1 : src[i]);
        }
        std::sort(req.begin(), req.end());
        req.erase(std::unique(req.begin(), req.end()), req.end());
      }
      make(s, src);
      make(r, req);
      bit_cntndx_pieces_set(true);
      bit_cntndx(v_, s, r, 0);
      const std::vector<Seg> pieces = stored(v_);
      bit_cntndx_pieces_set(false);
      bit_cntndx_merge_set(true);
      bit_cntndx(v_, s, r, 0);
      EXPECT_EQ(stored(v_), pieces);
      bit_cntndx_merge_set(false);
      const bool was = bit_cntndx_windows_set(false);
      bit_cntndx(v_, s, r, 0);
      EXPECT_EQ(stored(v_), pieces);
      bit_cntndx_windows_set(was);
      bit_cntndx(v_, s, r, 0);
      EXPECT_EQ(stored(v_), pieces);
      check_structure(v_, rank_model(src, req));
      ASSERT_FALSE(HasFailure());
    }
  }
  vec_freetemp(r);
  vec_freetemp(s);
}

// The shift register, modelled apart from the code.
TEST_F(SelTest, RandomFollowsItsShiftRegister) {
  for (uint32_t seed : {1u, 77u, 123456u}) {
    for (UINT N : {0u, 1u, 1000u, 100000u}) {
      RANCTX a, b;
      cor_ran_init(&a, seed);
      cor_ran_init(&b, seed);
      bit_random_ctx(v_, N, &a);
      const uint64_t hi = cor_ran2(&b);
      const uint64_t lo = cor_ran2(&b);
      uint64_t x = hi << 32 | lo;
      Posns want;
      for (POSN i = 1; i <= N; i++) {
        const bool pick = (x & (uint64_t{1} << 61)) != 0;
        x = pick ? ((x * 2) ^ 0x68) | 1 : x * 2;
        if (pick) want.push_back(i);
      }
      check_structure(v_, want);
    }
  }
}

TEST_F(SelTest, SamplesAreExactAndUniform) {
  RANCTX ran;
  cor_ran_init(&ran, 9);
  for (auto [n, N] : {std::pair<uint64_t, uint64_t>{0, 0}, {0, 5}, {5, 5}, {1, 1}, {300, 1000}, {1000, 100000}}) {
    bit_sample_ctx(v_, n, N, &ran);
    EXPECT_EQ(bit_ones(v_), n);
    if (n) {
      EXPECT_LE(bit_final(v_), N);
    }
    if (n == N && n > 1) check_structure(v_, [&] { Posns p; for (POSN i = 1; i <= N; i++) p.push_back(i); return p; }());
  }
  // 3 of 10, many times: each position is picked 0.3 of the time.
  std::vector<double> hits(11, 0);
  const int runs = 4000;
  for (int i = 0; i < runs; i++) {
    bit_sample_ctx(v_, 3, 10, &ran);
    for (POSN p = 1; p <= 10; p++) hits[p] += bit_pos2cnt(v_, p) != 0;
  }
  double chi = 0;
  const double e = runs * 0.3;
  for (POSN p = 1; p <= 10; p++) chi += (hits[p] - e) * (hits[p] - e) / e;
  EXPECT_LT(chi, 27.9);  // 9 degrees of freedom, p = 0.001
}

// At N = 10^10 the product passes 2^64: the choice matches a reference
// built from 32-bit halves.
TEST_F(SelTest, SampleChoiceAtTenToTheTen) {
  const uint64_t N = 10000000000ull;
  std::mt19937_64 rng(5);
  int differs64 = 0;
  for (int i = 0; i < 20000; i++) {
    const uint64_t t = 1 + rng() % N;
    const uint32_t u = 1 + static_cast<uint32_t>(rng() % 2147483647u);
    const uint64_t a = N + 1 - t, b = u - 1;
    // a * b = hi * 2^32 + lo, divided by 2147483647 in two steps.
    const uint64_t ahi = a >> 32, alo = a & 0xFFFFFFFF;
    const uint64_t p_lo = alo * b, p_hi = ahi * b + (p_lo >> 32);
    const uint64_t q_hi = p_hi / 2147483647u, r_hi = p_hi % 2147483647u;
    const uint64_t q_lo = ((r_hi << 32) | (p_lo & 0xFFFFFFFF)) / 2147483647u;
    const uint64_t q = (q_hi << 32) + q_lo;  // below 2^35
    // What is left of the sample lies at the quotient, where the choice
    // turns.
    const uint64_t left = q + rng() % 2;
    const bool ref = q < left;
    ASSERT_EQ(bit_sample_pick(N, t, u, left), ref) << t << " " << u << " " << left;
    differs64 += ((a * b) / 2147483647u < left) != ref;
  }
  EXPECT_GT(differs64, 0);  // the 64-bit product would choose otherwise
}

}  // namespace
