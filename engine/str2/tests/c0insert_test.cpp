// Batch insertion and lookup through str_insert: the examples, and a
// differential run against a sorted set (ids, stored values, the depth
// sequence, counters and selectors, searches) on tries of 2, 3 and 4
// levels whose blocks get cut in place.
#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "engine/bit/bit.h"
#include "engine/str2/c0split.h"
#include "engine/str2/tests/c0_fixture.h"
#include "engine/tst/harness/harness.h"

namespace {

// Collation order of keys.
struct Coll {
  UINT c;
  bool operator()(const std::string& a, const std::string& b) const {
    const UINT r = c0_compare_keys(B(a), L(a), B(b), L(b), c, c, 1);
    return r != 0 && !(r & 1);
  }
};

class C0InsertTest : public TrieTest {
 protected:
  // Counters, selectors and the block invariant (blocks may outgrow the
  // limit: cutting them is the split's job).
  void check_shape() { ASSERT_EQ(trie_model::shape_fault(trie_model::read_trie(vxv_), UINT64_MAX), ""); }
};

TEST_F(C0InsertTest, ExamplesOfTheDepthSequence) {
  make_domain(0);
  auto r = insert({"b"}, 2);
  EXPECT_EQ(r.ids, (std::vector<int64_t>{-1}));
  EXPECT_EQ(depths(), (std::vector<MVAL>{0}));
  EXPECT_EQ(levels().ctrs[2], (std::vector<uint64_t>{1}));
  r = insert({"c", "a"}, 2);
  EXPECT_EQ(r.sorted, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(r.ids, (std::vector<int64_t>{-1, -3}));
  EXPECT_EQ(depths(), (std::vector<MVAL>{5, 7, 14, 16, 0}));
  EXPECT_EQ(values(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(levels().ctrs[2], (std::vector<uint64_t>{3}));
  done_domain();
  make_domain(0);
  insert({"a", "b", "c"}, 2);
  EXPECT_EQ(depths(), (std::vector<MVAL>{5, 7, 14, 16, 0}));
  done_domain();
  make_domain(0);
  insert({"abd", "abc"}, 2);
  EXPECT_EQ(depths(), (std::vector<MVAL>{5, 7, 17, 21, 23, 31, 37, 39, 44, 0}));
  done_domain();
}

TEST_F(C0InsertTest, RepeatsLookupAndTheEnds) {
  make_domain(0);
  insert({"m", "p"}, 2);
  // One new value three times: -k once, then k.
  auto r = insert({"n", "n", "n", "p"}, 2);
  EXPECT_EQ(r.ids, (std::vector<int64_t>{-2, 2, 2, 3}));
  EXPECT_EQ(values(), (std::vector<std::string>{"m", "n", "p"}));
  // Lookup: absent 0, present its id, nothing changes.
  const auto d = depths();
  r = insert({"a", "n", "o", "o", "p", "z"}, 1);
  EXPECT_EQ(r.ids, (std::vector<int64_t>{0, 2, 0, 0, 3, 0}));
  EXPECT_EQ(depths(), d);
  EXPECT_EQ(values(), (std::vector<std::string>{"m", "n", "p"}));
  // Greater than all appends; smaller than all is 1 and moves the rest.
  r = insert({"z"}, 2);
  EXPECT_EQ(r.ids, (std::vector<int64_t>{-4}));
  r = insert({"a"}, 2);
  EXPECT_EQ(r.ids, (std::vector<int64_t>{-1}));
  EXPECT_EQ(values(), (std::vector<std::string>{"a", "m", "n", "p", "z"}));
  // The empty string: 0 on lookup, -1 on insert moving every id, then 1.
  r = insert({"", "m"}, 1);
  EXPECT_EQ(r.ids, (std::vector<int64_t>{0, 2}));
  r = insert({"", "", "b"}, 2);
  EXPECT_EQ(r.ids, (std::vector<int64_t>{-1, 1, -3}));
  r = insert({"a"}, 2);
  EXPECT_EQ(r.ids, (std::vector<int64_t>{2}));
  EXPECT_EQ(values(), (std::vector<std::string>{"", "a", "b", "m", "n", "p", "z"}));
  EXPECT_EQ(depths(), trie_model::canonical_depths({"a", "b", "m", "n", "p", "z"}, 0));
  EXPECT_EQ(search("n"), (std::pair<UINT, int64_t>{1, 5}));
  done_domain();
}

TEST_F(C0InsertTest, OverLongValueRefusesTheBatchUnchanged) {
  for (Keying k : {Keying::plain, Keying::aes}) {
    make_domain(0, k);
    insert({"a", "c"}, 2);
    const auto d = depths();
    const auto lv = levels();
    const std::string store = snapshot_of_store();
    const UINT limit = k == Keying::aes ? VS_MAXLEN_AES : VS_MAXLEN;
    // At the limit it would go in; one byte over refuses everything.
    auto r = insert({"b", std::string(limit + 1, 'x')}, 2);
    EXPECT_EQ(r.rc, VS_TOOLONG);
    EXPECT_EQ(depths(), d);
    EXPECT_EQ(levels().ctrs, lv.ctrs);
    EXPECT_EQ(levels().sels, lv.sels);
    EXPECT_EQ(snapshot_of_store(), store);
    r = insert({"b", std::string(limit, 'x')}, 2);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.ids, (std::vector<int64_t>{-2, -4}));
    EXPECT_EQ(values()[3].size(), limit);
    done_domain();
  }
}

// Rebuild mode: a store holding the values in order gets its trie in one
// pass, the canonical one.
TEST_F(C0InsertTest, RebuildModeBuildsTheTrieOfAFilledStore) {
  std::mt19937 rng(3152);
  for (bool mty : {false, true}) {
    make_domain(2, Keying::aes);
    std::vector<std::string> vals = random_strings(rng, 300, 1, 12, std::string("ab\0\xe9Z", 5));
    if (mty) vals.push_back("");
    vals = trie_model::lid_order(vals, 2);
    VSET v;
    str_get(&v, vsv_, nullptr);
    vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
    for (size_t i = 0; i < vals.size(); i++)
      vs_put(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, i + 1, B(vals[i]), L(vals[i]));
    vs_close(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
    str_free(&v);
    OGEN gen;
    c0_ctx_init(&gen, nullptr, vsv_, vxv_);
    ASSERT_EQ(gen.tctx.prev_lids, mty ? 1u : 0u);
    OREB reb{};
    reb.dctxVUV = gen.vecs.VUV->ctxreg;
    reb.dctxLOV = gen.vecs.LOV->ctxreg;
    reb.dctxSDV = gen.vecs.SDV->ctxreg;
    vs_open(reb.dctxVUV, reb.dctxLOV, reb.dctxSDV);
    IARG a{};
    a.genp = &gen;
    a.rebp = &reb;
    a.valcnt = vals.size() - mty;
    EXPECT_EQ(c0_insert(&a, 2), vals.size() - mty);
    vs_close(reb.dctxVUV, reb.dctxLOV, reb.dctxSDV);
    c0_ctx_fini(&gen, nullptr);
    EXPECT_EQ(depths(), trie_model::canonical_depths(vals, 2));
    check_shape();
    std::string report;
    EXPECT_EQ(check(&report), 0u) << report;
    EXPECT_EQ(search(vals.back()), (std::pair<UINT, int64_t>{1, int64_t(vals.size())}));
    done_domain();
  }
}

// Random sorted batches against a sorted set, fixed seed: repeats inside a
// batch, the empty string, long shared prefixes, trailing zero bytes, four
// aligned zero bytes, every collation, plain, masked and AES-keyed stores;
// tries of 2 levels grown from empty and of 3 and 4 levels laid down first,
// whose blocks the new entries cut in place; batches that sort after every
// held key (the pass starts at the last entry) and batches of held keys.
TEST_F(C0InsertTest, DifferentialAgainstASortedSet) {
  std::mt19937 rng(7151);
  const std::vector<std::string> parts = {"a", "b", "A", "z", std::string(1, '\0'), std::string(4, '\0'),
                                          "\xe9", "\xc1", "\xdf", "s", "0", "~"};
  auto gen = [&] {
    std::string k;
    const UINT shape = rng() % 8;
    if (shape == 0) k = std::string(40, 'p');
    if (shape == 1) k = "common-prefix-";
    for (UINT n = rng() % 7; n; n--) k += parts[rng() % parts.size()];
    if (shape == 2) k += std::string(1 + rng() % 3, '\0');
    return k;
  };
  uint64_t cuts2 = 0, cuts3 = 0;
  struct Run {
    UINT ctn;
    Keying k;
    unsigned max;  // levels of the trie laid down first (2: start empty)
    bool split;    // limits lowered, str_split on the new LIDs after each batch
    bool ends = false;  // a third of the batches after every held key, a third of held keys only
  };
  const Run runs[] = {{0, Keying::plain, 2, false}, {1, Keying::aes, 2, false},  {2, Keying::mask, 3, false},
                      {3, Keying::plain, 4, false}, {4, Keying::aes, 3, false},  {5, Keying::plain, 4, false},
                      {0, Keying::mask, 4, false},  {1, Keying::plain, 10, false}, {0, Keying::plain, 2, true},
                      {3, Keying::aes, 2, true},     {0, Keying::plain, 2, false, true},
                      {2, Keying::mask, 3, false, true}, {3, Keying::aes, 4, false, true},
                      {0, Keying::plain, 2, true, true}};
  for (const Run& run : runs) {
    SCOPED_TRACE(testing::Message() << "ctn " << run.ctn << " levels " << run.max << " split " << run.split
                                    << " ends " << run.ends);
    c0_set_limits(run.split ? 3 : 0, 0, 0, run.ends ? 64 : 0);
    make_domain(run.ctn, run.k);
    const UINT c = run.ctn;
    const Coll cmp{c};
    // Non-empty keys that collate to nothing but zeros would equal the
    // empty string; they stay out.
    auto usable = [&](const std::string& k) { return k.empty() || c0_compare_keys(B(k), L(k), B(""), 0, c, c, 0) != 0; };
    std::set<std::string, Coll> model(cmp);
    if (run.max > 2) {
      while (model.size() < 400) {
        std::string k = gen();
        if (!k.empty() && usable(k)) model.insert(k);
      }
      fabricate(std::vector<std::string>(model.begin(), model.end()), run.max, run.max == 10 ? 2 : 3);
    }
    for (int batch = 0; batch < 25; batch++) {
      SCOPED_TRACE(batch);
      std::vector<std::string> b;
      const UINT kind = run.ends && !model.empty() ? rng() % 3 : 0;
      const bool append = kind == 1;
      for (UINT n = 1 + rng() % (kind == 2 ? 10 : 40); n; n--) {
        std::string k = kind == 2 ? *std::next(model.begin(), rng() % model.size())
                        : append  ? *model.rbegin() + gen() + "z"
                                  : gen();
        if (!usable(k)) continue;
        b.push_back(k);
        if (rng() % 6 == 0) b.push_back(k);  // a repeat
        if (rng() % 5 == 0 && !model.empty() && !append) b.push_back(*std::next(model.begin(), rng() % model.size()));
      }
      if (b.empty()) continue;
      const auto before = levels();
      const bool lookup = rng() % 5 == 0;
      const auto r = insert(b, lookup ? 1 : 2);
      ASSERT_EQ(r.rc, 0);
      auto after = model;
      if (!lookup) after.insert(r.sorted.begin(), r.sorted.end());
      auto rank = [&](const std::string& k) { return int64_t(std::distance(after.begin(), after.find(k))) + 1; };
      for (size_t i = 0; i < r.sorted.size(); i++) {
        const std::string& k = r.sorted[i];
        const bool old = model.count(k) != 0;
        const bool repeat = i > 0 && !cmp(r.sorted[i - 1], k) && !cmp(k, r.sorted[i - 1]);
        const int64_t want = lookup ? (old ? rank(k) : 0) : (old || repeat ? rank(k) : -rank(k));
        ASSERT_EQ(r.ids[i], want) << i << " of " << r.sorted.size();
      }
      model = after;
      const auto now = levels();
      cuts2 += now.sels[2].size() - before.sels[2].size();
      if (now.levels() > 3) cuts3 += now.sels[3].size() - before.sels[3].size();
      if (run.split && !lookup) {
        std::vector<BITS> added;
        for (int64_t id : r.ids)
          if (id < 0) added.push_back(BITS(-id));
        VID ls = vec_gettemp(conn_);
        cast_int2bit(ls, added.data(), static_cast<UINT>(added.size()), 0);
        str_split(vsv_, vxv_, ls);
        vec_freetemp(ls);
      }
      std::vector<std::string> want_vals, keys;
      for (const auto& k : model) {
        want_vals.push_back(expected(k));
        if (!k.empty()) keys.push_back(k);
      }
      ASSERT_EQ(values(), want_vals);
      const auto d = depths();
      ASSERT_EQ(d, trie_model::canonical_depths(keys, c));
      if (run.split && keys.size() > c0_splitmax(levels().levels())) {
        ASSERT_EQ(trie_model::shape_fault(trie_model::read_trie(vxv_), c0_blockmax(levels().levels())), "");
      }
      check_shape();
      if (HasFatalFailure()) return;
      std::string report;
      ASSERT_EQ(check(&report), 0u) << report;
      for (int j = 0; j < 5 && !keys.empty(); j++) {
        const std::string& k = keys[rng() % keys.size()];
        ASSERT_EQ(search(k), (std::pair<UINT, int64_t>{1, rank(k)}));
      }
    }
    if (run.split) {
      EXPECT_GE(levels().levels(), 4u);
    }
    done_domain();
  }
  c0_set_limits(0, 0, 0);
  EXPECT_GT(cuts2, 0u);
  EXPECT_GT(cuts3, 0u);
}

}  // namespace
