// Map value statistics against models: distinct values and counts over
// ranges and selections, the smallest, largest and widest value.
#include "engine/bit/tests/bmap_model.h"

using namespace bmaptest;

namespace {

// Runs the map statistics on small hand-worked maps and on random ones compared with a plain
// model. Each test opens the map's register with mreg_open before asking for statistics and closes
// it afterwards. A value of 0 counts as null throughout.
class MapStatTest : public MapCastTest {
 protected:
  // Selects everything: s loses its old content and becomes 1 to L.
  static void bit_all(Posns& s, ELT L) {
    s.clear();
    for (POSN p = 1; p <= L; p++) s.push_back(p);
  }
};

TEST_F(MapStatTest, DupsAryHandChecked) {
  VMREG* map = r_[0];
  std::vector<MVAL> vals = {3, 0, 3, 7};
  vals.resize(24, 0);
  make_map(map, vals);
  CTXREG* c = map->ctxreg;
  mreg_open(c);
  ELT E[24];
  // One longer than E, because a 0 follows the last count: 24 distinct values would need 25
  // entries.
  UINT C[25];
  // The range is a start and a length. Elements 1 to 4 are 3, 0, 3, 7; the null is skipped, so 3
  // counts twice and 7 once.
  EXPECT_EQ(map_dups_ary(E, C, c, 1, 4, 0), 2u);
  EXPECT_EQ(std::vector<ELT>(E, E + 2), (std::vector<ELT>{3, 7}));
  EXPECT_EQ(std::vector<UINT>(C, C + 3), (std::vector<UINT>{2, 1, 0}));
  // With the last argument 1 each distinct value gets a count of 1, however often it occurs.
  EXPECT_EQ(map_dups_ary(E, C, c, 1, 4, 1), 2u);
  EXPECT_EQ(std::vector<UINT>(C, C + 3), (std::vector<UINT>{1, 1, 0}));
  // Only nulls: nothing is found, yet the closing 0 must still land in C[0].
  EXPECT_EQ(map_dups_ary(E, C, c, 5, 20, 0), 0u);
  EXPECT_EQ(C[0], 0u);
  EXPECT_EQ(map_dups_ary(E, C, c, 3, 1, 0), 1u);
  EXPECT_EQ(E[0], 3u);
  EXPECT_EQ(std::vector<UINT>(C, C + 2), (std::vector<UINT>{1, 0}));
  EXPECT_EQ(map_dups_ary(E, C, c, 2, 1, 0), 0u);
  EXPECT_EQ(C[0], 0u);
  EXPECT_EQ(map_dups_ary(E, C, c, 2, 0, 0), 0u);
  mreg_close(c);
}

// Ranges of at most 16 (read one by one) and longer (one gather).
TEST_F(MapStatTest, DupsAryMatchesTheModel) {
  VMREG* map = r_[0];
  std::mt19937_64 rng(3);
  std::vector<MVAL> vals(5000);
  for (MVAL& v : vals) v = rng() % 4 == 0 ? 0 : rng() % 40 + (rng() % 9 == 0 ? MVAL{1} << 35 : 0);
  make_map(map, vals, true);
  CTXREG* c = map->ctxreg;
  mreg_open(c);
  std::vector<ELT> E(5000);
  std::vector<UINT> C(5001);
  for (int i = 0; i < 200; i++) {
    // Odd rounds take 1 to 16 elements, even rounds 17 to 2,016, so both ways of reading are met.
    const ELT len = i % 2 ? 1 + rng() % 16 : 17 + rng() % 2000;
    // The largest start is size - len + 1, which puts the last element read exactly at the map's
    // end.
    const ELT beg = 1 + rng() % (vals.size() - len + 1);
    const UINT distf = i % 3 == 0;
    std::map<MVAL, UINT> m;
    for (ELT e = beg; e < beg + len; e++)
      if (vals[e - 1]) m[vals[e - 1]]++;
    const UINT k = map_dups_ary(E.data(), C.data(), c, beg, len, distf);
    ASSERT_EQ(k, m.size());
    UINT j = 0;
    // The model iterates in ascending order, so this also requires E to be sorted.
    for (auto [v, n] : m) {
      ASSERT_EQ(E[j], v);
      ASSERT_EQ(C[j], distf ? 1 : n);
      j++;
    }
    ASSERT_EQ(C[k], 0u);
  }
  mreg_close(c);
}

TEST_F(MapStatTest, DupsSelUniquenessAndCounts) {
  VMREG *map = r_[0], *sel = r_[1], *es = r_[2], *cs = r_[3];
  make_map(map, {4, 9, 2, 0, 7});
  CTXREG* c = map->ctxreg;
  mreg_open(c);
  make_map(cs, {55, 66});
  // Neither 0 nor 1, so a call that leaves uniq unset shows up.
  UINT uniq = 9;
  make_bits(sel, {1, 2, 3, 5});
  EXPECT_EQ(map_dups_sel(es, cs, c, sel, &uniq), 4u);
  // Four selected elements, all valued and all different: uniq is 1 and the counts are not stored,
  // so cs keeps 55 and 66.
  EXPECT_EQ(uniq, 1u);
  EXPECT_EQ(ones_of(es), (Posns{2, 4, 7, 9}));
  EXPECT_EQ(map_get(cs, 1), 55u);  // untouched
  // One null among them: counts of one each, one fewer than selected.
  make_bits(sel, {1, 2, 3, 4, 5});
  EXPECT_EQ(map_dups_sel(es, cs, c, sel, &uniq), 4u);
  EXPECT_EQ(uniq, 0u);
  ASSERT_EQ(map_length(cs), 4u);
  for (ELT r = 1; r <= 4; r++) EXPECT_EQ(map_get(cs, r), 1u);
  // Element 4 is null: no value is found, and uniq is still 1.
  vec_atomic(sel, 4);
  EXPECT_EQ(map_dups_sel(es, cs, c, sel, &uniq), 0u);
  EXPECT_EQ(uniq, 1u);
  EXPECT_EQ(ones_of(es), Posns{});
  vec_atomic(sel, 2);
  EXPECT_EQ(map_dups_sel(es, cs, c, sel, &uniq), 1u);
  EXPECT_EQ(es->vvalue, 9u);
  vec_atomic(sel, 0);
  EXPECT_EQ(map_dups_sel(es, cs, c, sel, &uniq), 0u);
  EXPECT_EQ(uniq, 1u);
  mreg_close(c);
}

// Counts past 255 and 65,535 widen C_s; the selection is read once into a
// list of its own when it does not fit the buffer (round 0; round 3 sorted
// by digits), again in batches when it does not fit 16 buffers (rounds 2
// and 4).
TEST_F(MapStatTest, DupsSelMatchesTheModel) {
  VMREG *map = r_[0], *sel = r_[1], *es = r_[2], *cs = r_[3];
  for (int round = 0; round < 5; round++) {
    std::mt19937_64 rng(round);
    const ELT L = round >= 3 ? 80000 : 3000;
    std::vector<MVAL> vals(L);
    for (ELT i = 0; i < L; i++)
      vals[i] = round >= 3 ? (i % 10 ? 5 : 1 + rng() % 1000) : rng() % 5 == 0 ? 0 : i % 3 == 0 ? 77 : 1 + rng() % 500;
    cast_set_batch_limit(round == 1 ? 0 : round == 2 ? 8 : round == 3 ? 8000 : 1000);
    make_map(map, vals, round % 2 == 0);
    Posns s = subset(rng, L, round);
    if (round >= 3) bit_all(s, L);  // 72,000 fives
    make_bits(sel, s);
    vec_atomic(cs, 0);
    std::map<MVAL, ELT> m;
    ELT valued = 0;
    for (POSN p : s)
      if (vals[p - 1]) m[vals[p - 1]]++, valued++;
    // Taken before the register is opened; the same numbers after the close show that no pin or
    // register was left behind.
    const int p0 = pins(), u0 = in_use();
    CTXREG* c = map->ctxreg;
    mreg_open(c);
    UINT uniq = 9;
    // The result counts selected elements that have a value, repeats included, not the distinct
    // values.
    ASSERT_EQ(map_dups_sel(es, cs, c, sel, &uniq), valued);
    mreg_close(c);
    ASSERT_EQ(uniq, 0u);
    Posns keys;
    for (auto& kv : m) keys.push_back(kv.first);
    EXPECT_EQ(ones_of(es), keys);
    ASSERT_EQ(map_length(cs), m.size());
    ELT r = 1;
    for (auto [v, n] : m) ASSERT_EQ(map_get(cs, r++), n) << "value " << v;
    if (round >= 3) {
      EXPECT_GE(map_maxesiz(cs), 4u);
    }
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
  }
}

TEST_F(MapStatTest, MinMaxHandChecked) {
  VMREG *map = r_[0], *sel = r_[1];
  make_map(map, {0, 5, 3, 0, 0});
  CTXREG* c = map->ctxreg;
  mreg_open(c);
  make_bits(sel, {1, 2, 3});
  // The selected values are 0, 5 and 3. The minimum skips the null and gives 3, the maximum is 5,
  // and what 3 ORs them: 5 | 3 = 7.
  EXPECT_EQ(mreg_minmax(c, sel, 1), 3u);
  EXPECT_EQ(mreg_minmax(c, sel, 2), 5u);
  EXPECT_EQ(mreg_minmax(c, sel, 3), 7u);
  make_bits(sel, {1, 4, 5});
  EXPECT_EQ(mreg_minmax(c, sel, 1), 0u);
  EXPECT_EQ(mreg_minmax(c, sel, 2), 0u);
  vec_atomic(sel, 4);
  EXPECT_EQ(mreg_minmax(c, sel, 2), 0u);
  vec_atomic(sel, 2);
  EXPECT_EQ(mreg_minmax(c, sel, 1), 5u);
  vec_atomic(sel, 0);
  EXPECT_EQ(mreg_minmax(c, sel, 1), 0u);
  // Entry 0 of the kernel table is empty; no kernel beyond 3.
  EXPECT_FATAL(mreg_minmax(c, sel, 0), "mreg_minmax\\(\\): bad what: 0");
  EXPECT_FATAL(mreg_minmax(c, sel, 4), "mreg_minmax\\(\\): bad what: 4");
  mreg_close(c);
}

// One batch and several; what 3 stops at the first batch past 32 bits.
TEST_F(MapStatTest, MinMaxMatchesTheModel) {
  VMREG *map = r_[0], *sel = r_[1];
  for (int seed = 1; seed <= 8; seed++) {
    std::mt19937_64 rng(seed);
    std::vector<MVAL> vals(2000);
    for (MVAL& v : vals) v = rng() % 6 == 0 ? 0 : 1 + rng() % (seed % 2 ? 1000 : MVAL{1} << 36);
    make_map(map, vals, seed % 3 == 0);
    cast_set_batch_limit(seed % 4 == 0 ? 0 : seed % 4 == 1 ? 5 : 100);
    const Posns s = subset(rng, vals.size(), seed);
    make_bits(sel, s);
    // A minimum of 0 can stand for "none yet" because nulls never enter it.
    MVAL mn = 0, mx = 0, orv = 0;
    for (POSN p : s) {
      const MVAL v = vals[p - 1];
      if (v && (mn == 0 || v < mn)) mn = v;
      mx = std::max(mx, v);
      orv |= v;
    }
    const int p0 = pins(), u0 = in_use();
    CTXREG* c = map->ctxreg;
    mreg_open(c);
    EXPECT_EQ(mreg_minmax(c, sel, 1), mn);
    EXPECT_EQ(mreg_minmax(c, sel, 2), mx);
    const MVAL w = mreg_minmax(c, sel, 3);
    // An early stop may leave later bits out of w, so only the side of the 32-bit limit is
    // compared, and the element size when everything fits.
    EXPECT_EQ(w > 0xFFFFFFFF, orv > 0xFFFFFFFF);
    if (orv <= 0xFFFFFFFF) {
      EXPECT_EQ(map_mval2esiz(w), map_mval2esiz(orv));
    }
    mreg_close(c);
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
  }
  // A first batch holding 2^32 answers without reading the rest: the
  // later elements lie past the map (fatal if read).
  make_map(map, {1, MVAL{1} << 32, 3, 4, 5, 6});
  // Elements 1 to 4 OR to 2^32 + 7, already past 32 bits, while positions 7 to 10 do not exist in
  // this map of six.
  cast_set_batch_limit(4);
  make_bits(sel, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  CTXREG* c = map->ctxreg;
  mreg_open(c);
  EXPECT_GT(mreg_minmax(c, sel, 3), 0xFFFFFFFFu);
  mreg_close(c);
}

}  // namespace
