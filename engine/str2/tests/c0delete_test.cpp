// Deletion from string domains through str_delete: the examples, and a
// differential run against the model (survivors renumbered with their
// values, the canonical depth sequence of the remaining keys, block shape,
// c0_check, a following insertion) on tries of 2, 3 and 4 levels under
// several collations, in place, flattened and rebuilt.
#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "engine/bit/bit.h"
#include "engine/str2/c0delete.h"
#include "engine/str2/sfind.h"
#include "engine/str2/tests/c0_fixture.h"
#include "engine/tst/harness/harness.h"

namespace {

using trie_model::canonical_depths;

class C0DeleteTest : public TrieTest {
 protected:
  void del(const std::vector<uint64_t>& lids) {
    VID s = vec_gettemp(conn_);
    cast_int2bit(s, lids.data(), static_cast<UINT>(lids.size()), 0);
    str_delete(vsv_, vxv_, s);
    vec_freetemp(s);
  }
  // The model loses the LIDs too; then everything is compared with it.
  void expect_delete(std::vector<std::string>& model, const std::vector<uint64_t>& lids, const std::string& what) {
    std::vector<std::string> rest;
    for (size_t i = 0, j = 0; i < model.size(); i++) {
      if (j < lids.size() && lids[j] == i + 1) {
        j++;
        continue;
      }
      rest.push_back(model[i]);
    }
    model = rest;
    del(lids);
    expect_model(model, what);
  }
  // checked: c0_check too (after an insertion blocks may outgrow the limit
  // until the split).
  void expect_model(const std::vector<std::string>& model, const std::string& what, bool checked = true) {
    ASSERT_EQ(values(), model) << what;
    ASSERT_EQ(depths(), canonical_depths(model, ctn_)) << what;
    ASSERT_EQ(trie_model::shape_fault(trie_model::read_trie(vxv_), UINT64_MAX), "") << what;
    if (!checked) return;
    std::string out;
    ASSERT_EQ(check(&out), 0u) << what << "\n" << out;
  }
  // LIDs of the level-L blocks (first, last), the empty string counted.
  std::vector<std::pair<uint64_t, uint64_t>> block_lids(UINT L, uint64_t mty) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    uint64_t lsf = mty;
    const auto lv = levels();
    for (uint64_t c : lv.ctrs[L]) {
      if (c) out.emplace_back(lsf + 1, lsf + c);
      lsf += c;
    }
    return out;
  }
};

std::vector<uint64_t> range(uint64_t a, uint64_t b) {
  std::vector<uint64_t> v;
  for (uint64_t i = a; i <= b; i++) v.push_back(i);
  return v;
}

TEST_F(C0DeleteTest, Examples) {
  // Two keys share 44 bits: their dummies go with either of them.
  for (uint64_t lid : {1, 2}) {
    make_domain(0);
    auto model = fabricate({"abc", "abd"});
    ASSERT_EQ(depths(), (std::vector<MVAL>{5, 7, 17, 21, 23, 31, 37, 39, 44, 0}));
    expect_delete(model, {lid}, "abc/abd");
    EXPECT_EQ(depths(), (std::vector<MVAL>{0}));
    done_domain();
  }
  // The last value: the one before it ends the sequence with edep 0.
  make_domain(0);
  auto model = fabricate({"a", "b", "c"});
  expect_delete(model, {3}, "last");
  EXPECT_EQ(depths(), (std::vector<MVAL>{5, 7, 14, 0}));
  ASSERT_EQ(insert({"c", "bb"}, 2).rc, 0);
  expect_model(trie_model::lid_order({"a", "b", "bb", "c"}, 0), "insert after");
  done_domain();
  // Only the empty string: the trie stays as it was.
  make_domain(0);
  model = fabricate({"", "x", "y"});
  const auto d = depths();
  expect_delete(model, {1}, "empty string");
  EXPECT_EQ(depths(), d);
  done_domain();
}

// A domain of n random values (the empty string among them when mty) cut
// into max levels under lowered limits, and one deletion pattern on it.
struct Shape {
  unsigned max;
  UINT k;  // split/block constant; merging at 1, 1
  size_t n;
};

TEST_F(C0DeleteTest, DifferentialAgainstTheModel) {
  std::mt19937 rng(4711);
  const Shape shapes[] = {{2, 1000, 150}, {3, 3, 50}, {4, 2, 500}};
  const UINT colls[] = {0, 1, 2, 4};
  for (const Shape& sh : shapes) {
    for (UINT ctn : colls) {
      for (int pattern = 0; pattern < 14; pattern++) {
        const bool mty = pattern % 2 == 0;
        c0_set_limits(sh.k, 1, 1);
        make_domain(ctn);
        auto vals = random_strings(rng, sh.n, 1, 6, ctn == 2 ? std::string("aAbB\xc1\xe1z ") : std::string("abcAB~"));
        if (mty) vals.push_back("");
        auto model = fabricate(vals, sh.max, c0_blockmax(sh.max));
        const uint64_t n = model.size(), m0 = mty ? 1 : 0;
        ASSERT_EQ(levels().levels(), sh.max);
        std::string out;
        ASSERT_EQ(check(&out), 0u) << out;
        std::vector<uint64_t> lids;
        std::string what = "max " + std::to_string(sh.max) + " ctn " + std::to_string(ctn) + " pattern " +
                           std::to_string(pattern) + ": ";
        auto pick = [&](double share) {
          for (uint64_t i = m0 + 1; i <= n; i++)
            if (std::uniform_real_distribution<double>(0, 1)(rng) < share) lids.push_back(i);
        };
        switch (pattern) {
          case 0: lids = {n / 2}; what += "single"; break;
          case 1: lids = {m0 + 1, n}; what += "first and last"; break;
          case 2: lids = range(n / 3, n / 3 + 9); what += "run"; break;
          case 3: pick(0.2); what += "scattered"; break;
          case 4: {
            const auto b = block_lids(2, m0);
            const auto& x = b[b.size() / 2];
            lids = range(x.first, x.second);
            what += "a level-2 block";
            break;
          }
          case 5: {
            const auto b = block_lids(sh.max > 2 ? 3 : 2, m0);
            const auto& x = b[0];
            lids = range(x.first, x.second);
            what += "the first block of level 3";
            break;
          }
          case 6: for (uint64_t i = m0 + 1; i <= n; i += 2) lids.push_back(i); what += "every other"; break;
          case 7: pick(0.95); what += "over 90 % in many runs"; break;
          case 8: lids = range(m0 + 3, n - 2); what += "fewer than 5 % left"; break;
          case 9: lids = range(1, n); what += "all"; break;
          case 10: lids = range(2, n); what += "all but the first"; break;
          case 11: for (uint64_t i = m0 + 1; i <= n; i++) if (i % 7 != 0) lids.push_back(i); what += "runs outnumber"; break;
          case 12: pick(0.5); what += "half"; break;
          case 13: lids = range(n - 20, n); what += "the tail"; break;
        }
        ASSERT_NO_FATAL_FAILURE(expect_delete(model, lids, what));
        // Insertion still works on what is left.
        auto more = random_strings(rng, 15, 1, 6, "abcz");
        ASSERT_EQ(insert(more, 2).rc, 0);
        for (auto& x : more) model.push_back(x);
        model = trie_model::lid_order(model, ctn);
        ASSERT_NO_FATAL_FAILURE(expect_model(model, what + ", then an insertion", false));
        done_domain();
      }
    }
  }
}

TEST_F(C0DeleteTest, RepeatedDeletionsOnOneDomain) {
  std::mt19937 rng(99);
  c0_set_limits(2, 1, 1);
  make_domain(0);
  auto model = fabricate(random_strings(rng, 500, 1, 8, "abc"), 4, c0_blockmax(4));
  for (int round = 0; round < 12 && model.size() > 40; round++) {
    std::vector<uint64_t> lids;
    uint64_t at = rng() % model.size() + 1;
    const uint64_t len = rng() % 12 + 1;
    for (uint64_t i = at; i < at + len && i <= model.size(); i++) lids.push_back(i);
    ASSERT_NO_FATAL_FAILURE(expect_delete(model, lids, "round " + std::to_string(round)));
  }
  done_domain();
}


// The in-place pass's own edge cases: runs over whole blocks of every level
// below the top, from the middle of one block into another, at the very
// start and end, many short runs, each with the change buffer at its full
// size and lowered to 1 and 3 entries (stretches written in many fills); a
// second deletion then works on what the first left.
TEST_F(C0DeleteTest, StretchesOverWholeBlocksAndTheEnds) {
  std::mt19937 rng(2024);
  const Shape shapes[] = {{3, 10, 300}, {4, 2, 600}};
  for (const Shape& sh : shapes) {
    for (UINT buf : {0u, 1u, 3u}) {
      for (int pattern = 0; pattern < 8; pattern++) {
        c0_set_limits(sh.k, 1, 1);
        c0_set_delbuf(buf);
        const bool mty = pattern % 2 == 1;
        make_domain(pattern % 3 == 0 ? 1 : 0);
        auto vals = random_strings(rng, sh.n, 1, 8, "abcd");
        if (mty) vals.push_back("");
        auto model = fabricate(vals, sh.max, c0_blockmax(sh.max));
        const uint64_t n = model.size(), m0 = mty ? 1 : 0;
        const auto b2 = block_lids(2, m0), bt = block_lids(sh.max - 1, m0);
        ASSERT_GE(b2.size(), 6u);
        std::string out;
        ASSERT_EQ(check(&out), 0u) << out;
        std::vector<uint64_t> lids;
        std::string what = "max " + std::to_string(sh.max) + " buffer " + std::to_string(buf) + ": ";
        switch (pattern) {
          case 0: lids = range(b2[1].first, b2[3].second); what += "three whole level-2 blocks"; break;
          case 1: {
            const auto& x = bt[bt.size() / 2];
            lids = range(x.first, x.second);
            what += "a whole block below the top";
            break;
          }
          case 2: {
            const auto& x = b2[1];
            const auto& y = b2[4];
            lids = range((x.first + x.second + 1) / 2, (y.first + y.second) / 2);
            what += "middle of one block into another";
            break;
          }
          case 3: lids = range(m0 + 1, m0 + n / 5); what += "the start"; break;
          case 4: lids = range(n - n / 5, n); what += "the end"; break;
          case 5:
            lids = range(bt[0].first, bt[0].second);
            for (uint64_t i = b2.back().first; i <= n; i++) lids.push_back(i);
            what += "the first block and the last";
            break;
          case 6:
            for (uint64_t i = m0 + 1; i <= n; i++)
              if ((i / 3) % 2 == 0) lids.push_back(i);
            what += "many short runs";
            break;
          case 7:
            for (uint64_t i = m0 + 1; i <= n; i++)
              if ((i >= n / 4 && i < n / 2) || i % 7 == 0) lids.push_back(i);
            what += "a long run among scattered ones";
            break;
        }
        ASSERT_NO_FATAL_FAILURE(expect_delete(model, lids, what));
        std::vector<uint64_t> more;
        for (uint64_t i = 1; i <= model.size(); i++)
          if (rng() % 10 == 0) more.push_back(i);
        ASSERT_NO_FATAL_FAILURE(expect_delete(model, more, what + ", then scattered"));
        done_domain();
      }
    }
  }
  c0_set_delbuf(0);
}

// Random runs, many rounds on one domain, the change buffer at random sizes,
// under several collations and limits; at K 1 deletions remove repeated
// levels, and the split that follows must bring every block within the
// tighter limits. Fabricated tries whose top block is over the limit are
// passed over.
TEST_F(C0DeleteTest, RandomRunsRoundAfterRound) {
  const Shape shapes[] = {{2, 1000, 700}, {3, 10, 700}, {4, 2, 700}, {4, 1, 120}, {5, 1, 600}};
  int used = 0;
  for (int seed = 0; seed < 4; seed++) {
    std::mt19937 rng(31337 + seed);
    for (const Shape& sh : shapes) {
      c0_set_limits(sh.k, 1, 1);
      make_domain(seed % 4 == 0 ? 2 : seed % 4);
      auto vals = random_strings(rng, sh.n, 1, 5 + seed % 7, seed % 2 ? "abcdx" : "ab");
      if (seed % 3) vals.push_back("");
      auto model = fabricate(vals, sh.max, c0_blockmax(sh.max));
      std::string out;
      if (check(&out) != 0 || levels().levels() != sh.max) {
        done_domain();
        continue;
      }
      used++;
      for (int round = 0; round < 25 && model.size() > 60; round++) {
        const UINT bufs[] = {0, 1, 2, 5};
        c0_set_delbuf(bufs[rng() % 4]);
        std::set<uint64_t> pick;
        const int runs = static_cast<int>(rng() % 6) + 1;
        for (int r = 0; r < runs; r++) {
          const uint64_t at = rng() % model.size() + 1, len = rng() % (seed % 2 ? 8 : 40) + 1;
          for (uint64_t i = at; i < at + len && i <= model.size(); i++) pick.insert(i);
        }
        const std::vector<uint64_t> lids(pick.begin(), pick.end());
        ASSERT_NO_FATAL_FAILURE(expect_delete(model, lids,
                                              "seed " + std::to_string(seed) + " max " + std::to_string(sh.max) +
                                                  " round " + std::to_string(round)));
      }
      done_domain();
    }
  }
  EXPECT_GE(used, 15);
  c0_set_delbuf(0);
}

TEST_F(C0DeleteTest, MergesSmallBlocksUnderTheBoundaryRule) {
  c0_set_limits(2, 1, 1);  // 3 levels: block limit 8, merging below 4
  struct Case {
    uint64_t lid;
    std::vector<uint64_t> sels, ctrs;
  } cases[] = {
      // Without e, f's block (f g, boundary 10) takes d's on its left: the
      // boundary between them (14) is deeper than 10 and than c's 12.
      {5, {1, 2, 3, 5, 8, 9}, {0, 0, 1, 2, 3, 1}},
      // Without c, d's block (d e, boundary 14) stays: the boundary on its
      // left (b's 12) is shallower, and with f g on its right it would
      // reach the merge limit.
      {3, {1, 2, 3, 4, 6, 8, 9}, {0, 0, 1, 1, 2, 2, 1}},
  };
  for (const Case& c : cases) {
    make_trie(AH, {L2, {10}});
    ASSERT_EQ(depths(), (std::vector<MVAL>{5, 7, 14, 16, 12, 16, 14, 16, 10, 0}));
    std::vector<std::string> model = AH;
    ASSERT_NO_FATAL_FAILURE(expect_delete(model, {c.lid}, "delete " + std::to_string(c.lid)));
    const auto lv = levels();
    EXPECT_EQ(lv.levels(), 3u);
    EXPECT_EQ(lv.sels[2], c.sels);
    EXPECT_EQ(lv.ctrs[2], c.ctrs);
    done_domain();
  }
}

TEST_F(C0DeleteTest, RepeatedLevelIsRemoved) {
  c0_set_limits(2, 1, 1);
  make_trie(AH, {L2, {1, 2, 5, 9, 10}, {10}});
  std::vector<std::string> model = AH;
  // Without b, d and f every level-2 block holds one entry: level 2 goes and
  // level 3 takes its place.
  ASSERT_NO_FATAL_FAILURE(expect_delete(model, {2, 4, 6}, "b d f"));
  EXPECT_EQ(depths(), (std::vector<MVAL>{5, 7, 14, 12, 14, 10, 0}));
  const auto lv = levels();
  ASSERT_EQ(lv.levels(), 3u);
  EXPECT_EQ(lv.sels[2], (std::vector<uint64_t>{1, 2, 4, 6, 7}));
  EXPECT_EQ(lv.ctrs[2], (std::vector<uint64_t>{0, 0, 2, 2, 1}));
  EXPECT_EQ(lv.ctrs[3], (std::vector<uint64_t>{5}));
  done_domain();
}

TEST_F(C0DeleteTest, AesKeyedDomainInPlaceAndRebuilt) {
  std::mt19937 rng(7);
  make_domain(2, Keying::aes);
  auto model = fabricate(random_strings(rng, 200, 1, 20, "abcXYZ"));
  ASSERT_NO_FATAL_FAILURE(expect_delete(model, range(10, 30), "in place"));
  std::vector<uint64_t> lids;
  for (uint64_t i = 1; i <= model.size(); i++)
    if (i % 20 != 3) lids.push_back(i);
  ASSERT_NO_FATAL_FAILURE(expect_delete(model, lids, "rebuilt"));
  VSET v;
  str_get(&v, vsv_, nullptr);
  yreg_open(v.SDV->ctxreg);
  EXPECT_EQ(v.SDV->ctxreg->bit_count, VS_AESMARK);
  yreg_close(v.SDV->ctxreg);
  str_free(&v);
  done_domain();
}

TEST_F(C0DeleteTest, BadInput) {
  make_domain(0, Keying::aes);
  fabricate({"a", "b", "c", "d"});
  const std::string store = snapshot_of_store();
  const auto before = trie_model::read_trie(vxv_);
  del({});
  EXPECT_EQ(snapshot_of_store(), store);
  const auto after = trie_model::read_trie(vxv_);
  EXPECT_EQ(after.depths, before.depths);
  EXPECT_EQ(after.lv.sels, before.lv.sels);
  EXPECT_EQ(after.lv.ctrs, before.lv.ctrs);
  // Ids past the last value name nothing.
  std::vector<std::string> model = {"a", "b", "c", "d"};
  ASSERT_NO_FATAL_FAILURE(expect_delete(model, {2, 9, 70}, "ids past the end"));
  const UBINT key = vsv_->vvalue;
  vsv_->vvalue = 0;
  EXPECT_FATAL(del({2}), "yreg_open\\(\\): missing cryptkey");
  vsv_->vvalue = key;
  done_domain();
}

TEST_F(C0DeleteTest, RebuildOverTheSplitLimitIsSplit) {
  std::mt19937 rng(3);
  c0_set_limits(2, 1, 1);
  make_domain(1);
  auto model = fabricate(random_strings(rng, 600, 1, 8, "abcd"), 4, c0_blockmax(4));
  std::vector<uint64_t> lids;
  for (uint64_t i = 1; i <= model.size(); i++)
    if (i % 13 != 0) lids.push_back(i);
  ASSERT_NO_FATAL_FAILURE(expect_delete(model, lids, "rebuilt"));
  EXPECT_GT(model.size(), c0_splitmax(2));
  EXPECT_GT(levels().levels(), 2u);
  done_domain();
}


// The driver's own answers: run positions in the new numbering, and the
// flattening that asks for a split.
TEST_F(C0DeleteTest, RunPositionsAndFlatteningReported) {
  VID ls = vec_gettemp(conn_), res = vec_gettemp(conn_), runs = vec_gettemp(conn_);
  const std::vector<BITS> lids = {1, 2, 5, 9, 10};
  cast_int2bit(ls, lids.data(), static_cast<UINT>(lids.size()), 0);
  EXPECT_EQ(gen_run_positions(runs, ls, res, 10), 3u);
  // Kept 3 4 6 7 8 become 1 2 3 4 5: after the runs 1, 3 and the end (6).
  std::vector<BITS> at;
  for (BITS k = 1; k <= bit_ones(runs); k++) at.push_back(bit_index2(runs, k));
  EXPECT_EQ(at, (std::vector<BITS>{1, 3, 6}));
  // 3 levels, 96 % gone in one run: flattened, reported for splitting.
  std::mt19937 rng(5);
  c0_set_limits(3, 1, 1);
  make_domain(0);
  auto model = fabricate(random_strings(rng, 100, 2, 6, "abcdef"), 3, c0_blockmax(3));
  ASSERT_EQ(levels().levels(), 3u);
  const uint64_t n = model.size();
  std::vector<BITS> del;
  for (BITS i = 3; i <= n - 2; i++) del.push_back(i);
  std::vector<BITS> keep = {1, 2, n - 1, n, n + 1};
  cast_int2bit(ls, del.data(), static_cast<UINT>(del.size()), 0);
  cast_int2bit(res, keep.data(), static_cast<UINT>(keep.size()), 0);
  gen_run_positions(runs, ls, res, n);
  EXPECT_EQ(str_delete_sel(vsv_, vxv_, ls, res, runs), 1u);
  EXPECT_EQ(levels().levels(), 2u);
  EXPECT_EQ(values(), (std::vector<std::string>{model[0], model[1], model[n - 2], model[n - 1]}));
  done_domain();
  vec_freetemp(runs);
  vec_freetemp(res);
  vec_freetemp(ls);
}

}  // namespace

namespace {

// A value whose bytes are all zero keeps its own id through both deletion
// paths in every key mode: the rebuild stores it again as a value, never
// as the empty string (an AES-keyed store reads it back as empty).
TEST_F(C0DeleteTest, AllZeroValueSurvivesInPlaceAndRebuilt) {
  using namespace std::string_literals;
  std::vector<std::string> base;
  for (int i = 0; i < 60; i++) base.push_back("v" + std::to_string(100 + i).substr(1));
  for (Keying k : {Keying::plain, Keying::mask, Keying::aes})
    for (bool mty : {false, true})
      for (bool rebuild : {false, true})
        for (const std::string& zero : {"\0"s, "\0\0\0"s}) {
          const UINT ctn = zero.size() == 1 ? 0 : 5;  // byte order, and case-blind ISO 8859-2
          SCOPED_TRACE(testing::Message() << "keying " << int(k) << " mty " << mty << " rebuild " << rebuild
                                          << " zeros " << zero.size());
          make_domain(ctn, k);
          std::vector<std::string> vals = base;
          vals.push_back(zero);
          if (mty) vals.push_back("");
          auto model = fabricate(vals);
          const uint64_t z = mty ? 2 : 1, n = model.size();
          ASSERT_EQ(model[z - 1], zero);
          // All but four (the rebuild's share), or one short run in place.
          std::vector<uint64_t> lids;
          for (uint64_t i = 1; i <= n; i++)
            if (rebuild ? i > z && i != 20 && i != 40 && i != n : i > z && i <= z + 9) lids.push_back(i);
          ASSERT_NO_FATAL_FAILURE(del(lids));
          std::vector<std::string> rest;
          for (uint64_t i = 1, j = 0; i <= n; i++) {
            if (j < lids.size() && lids[j] == i) {
              j++;
              continue;
            }
            rest.push_back(model[i - 1]);
          }
          std::vector<std::string> read = rest;
          if (k == Keying::aes) read[z - 1].clear();
          EXPECT_EQ(values(), read);
          EXPECT_EQ(depths(), canonical_depths(rest, ctn));
          VSET v;
          str_get(&v, vsv_, nullptr);
          EXPECT_EQ(v.mty_str, mty ? 1u : 0u);
          str_free(&v);
          // Lookups: the zero value at its id, the empty string only when held.
          auto lookup = [&](const std::string& c) {
            VID dst = vec_gettemp(conn_);
            const VSVAL cv{reinterpret_cast<const uint8_t*>(c.data()), uint32_t(c.size())};
            EXPECT_EQ(str_find_cc(dst, vsv_, vxv_, &cv, STR_EQ_LIT), 0);
            const ELT id = dst->vtype == ATOMIC_TYPE ? ELT(dst->vvalue) : ELT(bit_index2(dst, 1));
            vec_freetemp(dst);
            return id;
          };
          EXPECT_EQ(lookup(zero), z);
          EXPECT_EQ(lookup(""), mty ? 1u : 0u);
          std::string out;
          EXPECT_EQ(check(&out), 0u) << out;
          done_domain();
        }
}

}  // namespace
