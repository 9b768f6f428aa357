// Tuple-to-entity and entity-to-index casts against direct lookups.
#include <set>

#include "engine/bit/tests/brus_model.h"
#include "engine/tst/harness/harness.h"

using namespace bitmodel;

namespace {

// Gaps of 5..30 take a byte each: past one segment of code.
Posns segmented_tuples(std::mt19937_64& rng) {
  Posns ps;
  POSN p = 0;
  for (int i = 0; i < 70000; i++) ps.push_back(p += 5 + rng() % 26);
  return ps;
}

class CastTest : public RusTest {
 protected:
  // Direct lookups: the entity (or ordinal) of each tuple, and the nulls.
  static std::pair<Vals, ELT> model_t2e(const Column& c, const Vals& xs, bool euv) {
    Vals out;
    ELT nulls = 0;
    for (MVAL t : xs) {
      auto it = std::lower_bound(c.rsv.begin(), c.rsv.end(), t);
      MVAL v = 0;
      if (t && it != c.rsv.end() && *it == t) v = euv ? c.euv[it - c.rsv.begin()] : MVAL(it - c.rsv.begin() + 1);
      out.push_back(v);
      nulls += v == 0;
    }
    return {out, nulls};
  }
  void check_t2e(const Column& c, const Vals& xs, bool euv, const char* what) {
    VID RSV = temp(), EUV = temp(), X = temp();
    make_bits(RSV, c.rsv);
    make_map(EUV, c.euv);
    make_map(X, xs);
    const auto [want, nulls] = model_t2e(c, xs, euv);
    // The same cast from X into another map, X unchanged, where it applies.
    VID Y = temp();
    make_map(Y, {3, 1});
    ELT ynulls = 0;
    if (cast_T2E_from(Y, X, RSV, euv ? EUV : nullptr, &ynulls)) {
      casts_from_++;
      EXPECT_EQ(ynulls, nulls) << what;
      EXPECT_EQ(map_vals(Y), want) << what;
      EXPECT_EQ(map_vals(X), xs) << what;
    } else {
      EXPECT_EQ(map_vals(Y), (Vals{3, 1})) << what;
    }
    vec_freetemp(Y);
    EXPECT_EQ(cast_T2E(X, RSV, euv ? EUV : nullptr), nulls) << what;
    EXPECT_EQ(map_vals(X), want) << what;
    vec_freetemp(X);
    vec_freetemp(EUV);
    vec_freetemp(RSV);
  }
  int casts_from_ = 0;
};

TEST_F(CastTest, TupleToEntityExamples) {
  const Column c{{5, 9}, {70, 0}};
  check_t2e(c, {}, true, "empty");
  check_t2e(c, {6}, true, "one without value");
  check_t2e(c, {9}, true, "one of entity 0");
  check_t2e(c, {9}, false, "one, ordinal");
  check_t2e(c, {5, 0, 5, 9}, true, "example");
  check_t2e(c, {5, 0, 5, 9}, false, "example, ordinals");
}

// One-block, atomic and connect RSV; lists of one chunk, several chunks
// and several batches; repeated tuples, 0 and tuples outside RSV.
TEST_F(CastTest, TupleToEntityAgainstLookups) {
  std::mt19937_64 rng(11);
  Column connect;
  for (POSN p : segmented_tuples(rng)) connect.rsv.push_back(p);
  for (size_t i = 0; i < connect.rsv.size(); i++) connect.euv.push_back(rng() % 5 ? 1 + rng() % 100000 : 0);
  const Column shapes[] = {random_column(rng, 5000, false, 300, false), Column{{77}, {12}},
                           random_column(rng, 2000, true, 20, true), connect};
  VID seg = temp();
  make_bits(seg, connect.rsv);
  ASSERT_EQ(seg->vtype, CONNECT_TYPE);
  vec_freetemp(seg);
  for (size_t s = 0; s < std::size(shapes); s++) {
    const Column& c = shapes[s];
    for (size_t n : {size_t{7}, size_t{20000}, size_t{150000}}) {
      if (n == 150000 && (s == 1 || s == 2)) continue;  // several batches: one-block and connect
      Vals xs;
      const POSN top = c.rsv.back() + 10;
      for (size_t i = 0; i < n; i++) {
        const int k = static_cast<int>(rng() % 10);
        xs.push_back(k == 0 ? 0 : k < 3 && !xs.empty() ? xs.back() : 1 + rng() % top);
      }
      for (bool euv : {true, false}) check_t2e(c, xs, euv, ("shape " + std::to_string(s)).c_str());
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(casts_from_, 0);  // some shapes span few tuples beside the list
}

// Tuples drawn from c's RSV, their neighbours, 0 and repeats.
Vals tuples_near(std::mt19937_64& rng, const Column& c, size_t n) {
  Vals xs;
  for (size_t i = 0; i < n; i++) {
    const int k = static_cast<int>(rng() % 10);
    const POSN t = c.rsv[rng() % c.rsv.size()];
    xs.push_back(k == 0 ? 0 : k == 1 && !xs.empty() ? xs.back() : k == 2 ? t + 1 : k == 3 ? t - 1 : t);
  }
  return xs;
}

// Chunks sorted by one, two and three radix passes, by none (one tuple
// throughout), and by comparison (spans past three passes, short chunks):
// tuples spread over 2^11 to 2^40, lists of one chunk, several chunks and
// several batches, with and without EUV.
TEST_F(CastTest, TupleToEntityOverEverySortRoute) {
  std::mt19937_64 rng(5);
  struct Case {
    POSN span;
    size_t rsv, n;
  };
  for (Case k : {Case{1u << 11, 1500, 20000}, Case{1u << 20, 5000, 70000}, Case{POSN{1} << 30, 5000, 20000},
                 Case{POSN{1} << 33, 3000, 20000}, Case{POSN{1} << 40, 3000, 20000}, Case{1u << 20, 5000, 300},
                 Case{1u << 20, 4000, 150000}, Case{1, 1, 20000}}) {
    Column c;
    std::set<POSN> ps;
    while (ps.size() < k.rsv) ps.insert(1 + rng() % k.span);
    for (POSN p : ps) {
      c.rsv.push_back(p);
      c.euv.push_back(rng() % 7 ? 1 + rng() % 100000 : 0);
    }
    const Vals xs = tuples_near(rng, c, k.n);
    for (bool euv : {true, false}) check_t2e(c, xs, euv, ("span " + std::to_string(k.span)).c_str());
    if (HasFailure()) return;
  }
}

// An RSV of one run (starting at 1 or later, of one tuple, long) gives
// ordinals by distance from its start, in list order without EUV; tuples
// before, after and at both ends of the run; two runs do not take it.
TEST_F(CastTest, TupleToEntityOverARun) {
  std::mt19937_64 rng(9);
  struct Case {
    POSN first, len, gap;  // gap: a second run after the first, that far on (0 none)
    size_t n;
  };
  for (Case k : {Case{1, 1000, 0, 5000}, Case{777, 1, 0, 300}, Case{1, 200000, 0, 150000}, Case{POSN{1} << 34, 70000, 0, 20000},
                 Case{50, 30000, 5, 20000}}) {
    Column c;
    for (POSN t = k.first; t < k.first + k.len; t++) c.rsv.push_back(t);
    if (k.gap)
      for (POSN t = k.first + k.len + k.gap; t < k.first + 2 * k.len + k.gap; t++) c.rsv.push_back(t);
    for (size_t i = 0; i < c.rsv.size(); i++) c.euv.push_back(rng() % 9 ? 1 + rng() % 5000 : 0);
    Vals xs = tuples_near(rng, c, k.n);
    for (POSN t : {k.first - 1, k.first, k.first + k.len - 1, k.first + k.len}) xs.push_back(t);
    for (bool euv : {true, false}) check_t2e(c, xs, euv, ("run at " + std::to_string(k.first)).c_str());
    if (HasFailure()) return;
  }
}

// A list at least four times as long as RSV's span (up to 2^18 tuples)
// goes through a table by tuple: one run and gapped RSVs, an RSV of one
// tuple, entities past 32 bits into a list of narrow tuples, 0 and tuples
// either side of the span; the same answers at the threshold and past it.
TEST_F(CastTest, TupleToEntityByTable) {
  std::mt19937_64 rng(13);
  struct Case {
    POSN first, span;
    size_t rsv, n;
    bool wide;
  };
  for (Case k : {Case{1, 1000, 1000, 60000, false}, Case{300, 5000, 1200, 20000, true}, Case{42, 1, 1, 5000, false},
                 Case{9, 4000, 4000, 16000, false}, Case{9, 4000, 4000, 15999, false}, Case{1, 1u << 18, 3000, 1u << 20, true}}) {
    Column c;
    std::set<POSN> ps{k.first, k.first + k.span - 1};
    while (ps.size() < k.rsv) ps.insert(k.first + rng() % k.span);
    for (POSN p : ps) {
      c.rsv.push_back(p);
      c.euv.push_back(rng() % 8 ? (k.wide && rng() % 2 ? POSN{1} << 35 : 0) + 1 + rng() % 7 : 0);
    }
    Vals xs = tuples_near(rng, c, k.n);
    for (POSN t : {k.first - 1, k.first + k.span, POSN{0}}) xs.push_back(t);
    for (bool euv : {true, false}) check_t2e(c, xs, euv, ("table over " + std::to_string(k.span)).c_str());
    if (HasFailure()) return;
  }
}

TEST_F(CastTest, ChunkBands) {
  EXPECT_EQ(t2e_chunk(1, false), 16384u);
  EXPECT_EQ(t2e_chunk(0x40000, true), 65536u);
  EXPECT_EQ(t2e_chunk(0x40001, false), 65536u);
  EXPECT_EQ(t2e_chunk(0x10000000, true), 2097152u);
  EXPECT_EQ(t2e_chunk(0x10000001, false), 655360u);
}

struct E2ICase {
  Vals e2i;
  std::vector<UINT> toks;
  Vals want;
  UINT nulls;
};

// A row is null when the value appended is 0, in one row or many.
TEST_F(CastTest, EntityToIndexExamples) {
  const E2ICase cases[] = {
      {{10, 20, 30}, {3, 0, 1}, {30, 0, 10}, 1},
      {{10, 20, 30}, {0}, {0}, 1},
      {{10, 0, 30}, {2}, {0}, 1},
      {{10, 0, 30}, {2, 2, 0}, {0, 0, 0}, 3},
      {{10, 20, 30}, {}, {}, 0},
  };
  for (const E2ICase& k : cases) {
    VID E2I = temp(), E = temp();
    make_map(E2I, k.e2i);
    make_map(E, {5});
    EXPECT_EQ(cast_E2I(E, E2I, k.toks.data(), static_cast<UINT>(k.toks.size())), k.nulls);
    Vals want{5};
    want.insert(want.end(), k.want.begin(), k.want.end());
    EXPECT_EQ(map_vals(E), want);
    vec_freetemp(E);
    vec_freetemp(E2I);
  }
}

TEST_F(CastTest, EntityToIndexOverChunksAndBatches) {
  std::mt19937_64 rng(4);
  Vals e2i;
  for (int i = 0; i < 5000; i++) e2i.push_back(rng() % 7 ? (rng() % 3 ? 1 + rng() % 200 : POSN{1} << 40) : 0);
  for (UINT rows : {2u, 8193u, 70000u}) {
    std::vector<UINT> toks;
    Vals want;
    UINT nulls = 0;
    for (UINT i = 0; i < rows; i++) {
      const UINT t = rng() % 9 ? 1 + rng() % 5000 : 0;
      toks.push_back(t);
      want.push_back(t ? e2i[t - 1] : 0);
      nulls += want.back() == 0;
    }
    VID E2I = temp(), E = temp();
    make_map(E2I, e2i);
    vec_atomic(E, 0);
    EXPECT_EQ(cast_E2I(E, E2I, toks.data(), rows), nulls) << rows;
    EXPECT_EQ(map_vals(E), want) << rows;
    vec_freetemp(E);
    vec_freetemp(E2I);
  }
}

}  // namespace
