// Selection kernels and work buffers against a model of meta columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/tst/trand.h"

namespace cselect_test {
namespace {

using Set = std::set<BITS>;
using Model = ColModel;
using TV = TempSet;

// Draws once per element whatever pct is, so the size of from decides how far g moves on: a
// changed set size alters the data of all later draws in a test. A pct of 0 keeps nothing and 100
// keeps everything, since the draw runs from 0 to 99.
Set random_subset(std::mt19937& g, const Set& from, int pct) {
  Set s;
  for (BITS x : from)
    if (static_cast<int>(g() % 100) < pct) s.insert(x);
  return s;
}
// Both ends are included, so range(1, 320) holds 320 elements; a above b gives the empty set.
Set range(BITS a, BITS b) {
  Set s;
  for (BITS x = a; x <= b; x++) s.insert(x);
  return s;
}

class SelTest : public OpColTest {};

TEST_F(SelTest, Log2TableAndRemapLadder) {
  // The result is the logarithm rounded down: 255 gives 7 and 256 gives 8. Zero has no logarithm
  // and is answered like 1, with 0.
  const std::pair<uint64_t, uint32_t> logs[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {255, 7}, {256, 8}, {~0ull, 63},
                                                {0x8000000000000000ull, 63}, {0xFFFF, 15}, {0x10000, 16}};
  for (auto [n, l] : logs) EXPECT_EQ(col_log2(n), l) << n;
  // The first rungs want a quarter of len (400 gives 100). Above 0x1000000 the wanted size is a
  // fixed step that doubles at each limit, so the pairs sit on a limit and one past it, where a
  // wrong comparison would show.
  const std::pair<uint64_t, uint64_t> rungs[] = {{0, 0},
                                                 {400, 100},
                                                 {0x1000000, 0x400000},
                                                 {0x1000001, 0x800000},
                                                 {0x4000000, 0x800000},
                                                 {0x4000001, 0x1000000},
                                                 {0x10000000, 0x1000000},
                                                 {0x10000001, 0x2000000},
                                                 {0x20000000, 0x2000000},
                                                 {0x20000001, 0x4000000}};
  for (auto [len, want] : rungs) EXPECT_EQ(col_remap_want(len), want) << len;
  EXPECT_GT(col_cache_size(), 0u);
}

TEST_F(SelTest, BigBufferHasOneOwner) {
  // Zero is also the size after a free, so the fixture must start the test without a held buffer.
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
  // The sort buffer is large enough: nothing is allocated.
  EXPECT_EQ(col_remap_alloc(db_, 4000, 0), 0u);
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
  // Past the sort buffer: the big buffer, doubled for 8-byte maps.
  ASSERT_EQ(col_remap_alloc(db_, 0x100000, 1), 1u);
  const uint32_t have = col_bigbuf_size(db_);
  EXPECT_GT(have, 0u);
  // A held buffer is found, not replaced, whatever the request.
  EXPECT_EQ(col_bigbuf_alloc(db_, 1u << 22, 1), 0u);
  // A result of 0 therefore has two meanings, that the sort buffer suffices or that a big buffer
  // is already held. Only 1 says that this very call allocated.
  EXPECT_EQ(col_remap_alloc(db_, 0x1000000, 0), 0u);
  EXPECT_EQ(col_bigbuf_size(db_), have);
  // Without this free the next col_bigbuf_alloc would find the held buffer and return 0 instead of
  // 1.
  col_bigbuf_free(db_);
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
  EXPECT_EQ(col_bigbuf_alloc(db_, 1000, 0), 1u);
  col_bigbuf_free(db_);
}

// The parts of a meta column and col_exist_i's codes, with and without a
// delta, within a selection or not.
TEST_F(SelTest, MetaPartsMatchModel) {
  std::mt19937 g(11);
  for (int round = 0; round < 12; round++) {
    // The two remainders cross over: rounds 2 and 8 have a grouped base alone, rounds 5 and 11 a
    // grouped base under a delta, and the other eight a plain base with or without one.
    const bool hasdelta = round % 2 == 1;
    const uint32_t btype = round % 3 == 2 ? CT_META_G : CT_META;
    Model base = random_model(g, 300, 20, 50, 25, false);
    Model delta = random_model(g, 300, 20, 10, 10, false);
    if (btype == CT_META_G) {
      // Group numbers 1 up, every group used.
      std::map<EID, EID> ren;
      // emplace leaves an entity that is already in the map alone and returns its old number,
      // while a new one takes the next. Entities 7, 3, 7 become 1, 2, 1, which leaves no gap in
      // the numbers.
      for (auto& [t, e] : base.vals) e = ren.emplace(e, ren.size() + 1).first->second;
    }
    const CID b = build_model(db_, base, btype);
    CID d = 0;
    if (hasdelta) {
      // The delta is a plain CT_META column even when the base is grouped, and it counts as a
      // delta only once it is linked to its base.
      d = build_model(db_, delta, CT_META);
      col_set_basecol(db_, d, b);
    }
    const Model meta = meta_model(base, hasdelta ? &delta : nullptr);
    Set vals, nulls, bv, bn;
    for (auto [t, e] : meta.vals) vals.insert(t);
    nulls.insert(meta.nulls.begin(), meta.nulls.end());
    for (auto [t, e] : base.vals) bv.insert(t);
    bn.insert(base.nulls.begin(), base.nulls.end());
    // A grouped base reports no nulls of its own, so its expected null part is emptied. Under a
    // delta the nulls of the merged model stay expected, which is why the next line clears them
    // only when there is no delta.
    if (btype == CT_META_G) bn.clear();
    if (btype == CT_META_G && !hasdelta) nulls.clear();
    Set dv, dn;
    if (hasdelta) {
      for (auto [t, e] : delta.vals) dv.insert(t);
      dn.insert(delta.nulls.begin(), delta.nulls.end());
    }
    auto uni = [](Set a, const Set& b2) {
      a.insert(b2.begin(), b2.end());
      return a;
    };
    // Codes 49 to 51 ask for all, valued and null tuples of the merged column. Codes 52 to 54 ask
    // for the same three of the top column alone: the delta if there is one, else the base.
    const std::map<uint32_t, Set> want = {
        {49, uni(vals, nulls)},
        {50, vals},
        {51, nulls},
        {52, hasdelta ? uni(dv, dn) : uni(bv, bn)},
        {53, hasdelta ? dv : bv},
        {54, hasdelta ? dn : bn},
    };
    // Compared again at the end of the round, when the inner scopes have destroyed their TempSets.
    // A TempSet declared at the level of the round would still be alive then and upset the
    // comparison.
    const VID before = next_temp();
    for (auto& [what, w] : want) {
      TV T(db_);
      EXPECT_EQ(col_exist_i(T, d, b, what), 0);
      EXPECT_EQ(T.set(), w) << "what " << what << " round " << round;
    }
    // The selection runs to 320, past the 300 given to random_model, so it also holds tuples that
    // the column doesn't know; these must not turn up in an answer.
    const Set selset = random_subset(g, range(1, 320), 60);
    const CID sel = build_logical(db_, std::vector<TID>(selset.begin(), selset.end()));
    auto inter = [](const Set& a, const Set& s) {
      Set r;
      std::set_intersection(a.begin(), a.end(), s.begin(), s.end(), std::inserter(r, r.end()));
      return r;
    };
    {
      TV T(db_);
      // A selection of 0 means no restriction. The return value is the type of the result: a delta
      // turns even a grouped base into CT_META.
      EXPECT_EQ(col_filter_RSV(T, d, b, 0), hasdelta ? CT_META : btype);
      EXPECT_EQ(T.set(), vals);
      // T still holds the unrestricted answer, so this also checks that the kernel replaces its
      // output instead of adding to it.
      col_filter_RSV(T, d, b, sel);
      EXPECT_EQ(T.set(), inter(vals, selset));
      if (btype != CT_META_G) {
        col_filter_NSV(T, d, b, sel);
        EXPECT_EQ(T.set(), inter(nulls, selset));
      }
      col_meta_allset(T, d, b);
      // Uses base.nulls and not bn, because bn was emptied for a grouped base while
      // col_meta_allset still counts those tuples. Nothing is taken away for the delta: this is a
      // plain union.
      Set all = uni(uni(bv, base.nulls), uni(dv, dn));
      EXPECT_EQ(T.set(), all);
    }
    {
      TV ss(db_, selset), dT(db_), dN(db_), bT(db_), bN(db_);
      col_filter_vecs(dT, dN, bT, bN, d, b, ss);
      // A tuple in the delta hides its base entry, whether the delta has a value or a null for it.
      // A tuple valued in the base and null in the delta belongs to dN only, not to bT.
      Set changed = uni(dv, dn), bt, bnn;
      for (BITS t : bv)
        if (!changed.count(t)) bt.insert(t);
      for (BITS t : base.nulls)
        if (!changed.count(t)) bnn.insert(t);
      EXPECT_EQ(dT.set(), inter(dv, selset));
      EXPECT_EQ(dN.set(), inter(dn, selset));
      EXPECT_EQ(bT.set(), inter(bt, selset));
      EXPECT_EQ(bN.set(), inter(bnn, selset));
    }
    EXPECT_EQ(next_temp(), before);
  }
}

// Entities of a set of tuples: every route of col_T2E gives the model's set.
TEST_F(SelTest, T2EEveryRouteMatchesModel) {
  std::mt19937 g(7);
  std::set<uint32_t> routes;
  struct Case {
    uint32_t type;
    EID ents;
    bool unique;
    int pct;  // of the tuples selected
    int lim;  // 0 production, 1 lists, 2 sparse lists, 3 candidate limit
  };
  const Case cases[] = {
      {CT_META, 20, false, 30, 0},  {CT_META, 20, false, 100, 0}, {CT_META, 30, false, 95, 0},
      {CT_META, 30, false, 95, 3},  {CT_META, 1, true, 70, 0},    {CT_META, 1, true, 20, 0},
      {CT_META, 20, false, 40, 1},  {CT_META, 40, false, 5, 2},   {CT_META_F, 20, false, 50, 0},
      {CT_META_F, 20, false, 100, 0}, {CT_META_I, 20, false, 40, 0}, {CT_META_I, 20, false, 100, 0},
      {CT_META, 200, false, 0, 0},  {CT_META, 300, false, 60, 0},
  };
  for (const Case& c : cases) {
    for (int rep = 0; rep < 3; rep++) {
      ColLimits L;
      if (c.lim == 1) L.t2e_lists = 0;
      if (c.lim == 2) {
        L.t2e_lists = 0;
        L.t2e_sparse_vals = 0;
      }
      if (c.lim == 3) L.t2e_cands = 1;
      L.bigbuf_min = 16;
      // L lives for one pass only, so the limits are set back with nullptr before the pass ends.
      col_set_limits(&L);
      const Model m = random_model(g, 400, c.ents, 70, 15, c.unique);
      const CID col = build_model(db_, m, c.type);
      Set all;
      // Tuples 401 to 420 lie past the 400 given to random_model and must add neither an entity
      // nor a count.
      for (TID t = 1; t <= 420; t++) all.insert(t);
      Set ts = c.pct == 100 ? all : random_subset(g, all, c.pct);
      if (c.lim == 2) {
        // Sparse: a few tuples spread over the column.
        ts = random_subset(g, all, 3);
        // Three percent of the tuples could leave nothing selected; tuple 400 keeps the set from
        // being empty and stretches it to the column's far end.
        ts.insert(400);
      }
      Set want;
      for (BITS t : ts)
        if (m.vals.count(t)) want.insert(m.vals.at(t));
      CSTATS cs;
      // The table of masks starts at CT_EMPTY, so the type is turned into an index by subtracting
      // it.
      col_stats_get(&cs, db_, col, type2mask[c.type - CT_EMPTY]);
      const VID before = next_temp();
      {
        TV T(db_, ts), E(db_);
        // Starts at a value that is not expected, so the check for 0 proves that col_T2E writes
        // stop on success too.
        int stop = -1;
        const EID n = col_T2E(E, &cs, T, &stop);
        EXPECT_EQ(stop, 0);
        Set valued;
        for (BITS t : ts)
          if (m.vals.count(t)) valued.insert(t);
        EXPECT_EQ(E.set(), want) << "type " << c.type << " pct " << c.pct << " route " << col_T2E_route();
        // The result counts the selected tuples that have a value, not the entities: two tuples
        // with the same entity give 2 while E holds one element.
        EXPECT_EQ(n, valued.size());
        routes.insert(col_T2E_route());
      }
      EXPECT_EQ(next_temp(), before);
      // A buffer left behind here would be found by the next request, whatever its size, as
      // BigBufferHasOneOwner shows.
      EXPECT_EQ(col_bigbuf_size(db_), 0u);
      if (c.type != CT_META_I) {
        // All tuples, and one tuple (null, absent or valued).
        TV E(db_);
        if (c.type != CT_META_I) {
          // A null selection stands for all tuples of the column.
          col_T2E(E, &cs, nullptr);
          routes.insert(col_T2E_route());
          Set ents;
          for (auto [t, e] : m.vals) ents.insert(e);
          EXPECT_EQ(E.set(), ents);
        }
        for (TID t : {TID{1}, TID{2}, TID{3}, TID{410}}) {
          TV one(db_);
          vec_atomic(one, t);
          const EID n1 = col_T2E(E, &cs, one);
          EXPECT_EQ(n1, m.vals.count(t));
          // E is used again for each tuple, so a null or absent one has to clear the answer of the
          // tuple before it.
          EXPECT_EQ(E.set(), m.vals.count(t) ? Set{m.vals.at(t)} : Set{});
        }
      }
      col_stats_free(&cs);
      col_set_limits(nullptr);
    }
  }
  // Fails when changed limits, cases or random data no longer reach a route, which the comparisons
  // above would pass over in silence.
  for (uint32_t r : {T2E_ALL, T2E_ONE, T2E_FULL, T2E_LISTS, T2E_SPARSE, T2E_FUNC, T2E_UNIQUE, T2E_ABAF, T2E_MAP})
    EXPECT_TRUE(routes.count(r)) << "route " << r << " never ran";
}

// Entities of a meta column and tuples of a set of entities, on every path.
TEST_F(SelTest, EntitiesAndSelectMatchModel) {
  std::mt19937 g(5);
  for (int round = 0; round < 16; round++) {
    const bool hasdelta = round % 2 == 1;
    // Type CT_META_I falls on rounds 2, 6, 10 and 14, all even, so it is never combined with a
    // delta.
    const uint32_t type = round % 4 == 2 ? CT_META_I : CT_META;
    // With 5 entities many tuples share each one; with 60 the lists are short.
    const EID ents = round % 3 == 0 ? 5 : 60;
    const Model base = random_model(g, 350, ents, 60, 20, false);
    const Model delta = random_model(g, 350, ents, 15, 10, false);
    const CID b = build_model(db_, base, type);
    CID d = 0;
    if (hasdelta) {
      d = build_model(db_, delta, type);
      col_set_basecol(db_, d, b);
    }
    const Model meta = meta_model(base, hasdelta ? &delta : nullptr);
    Set all = range(1, 360);
    const Set ts = round % 5 == 0 ? all : random_subset(g, all, 50);
    Set wantE;
    for (BITS t : ts)
      if (meta.vals.count(t)) wantE.insert(meta.vals.at(t));
    const VID before = next_temp();
    {
      TV T(db_, ts), E(db_);
      EXPECT_EQ(col_entities_i(E, d, b, T, type), 0);
      EXPECT_EQ(E.set(), wantE) << round;
    }
    // At 20 percent of 5 entities selE is often empty, and then no tuple may be selected.
    const Set selE = random_subset(g, range(1, ents), round % 3 == 1 ? 90 : 20);
    Set wantT;
    for (BITS t : ts)
      if (meta.vals.count(t) && selE.count(meta.vals.at(t))) wantT.insert(t);
    // ds is filled, passed and freed only when there is a delta; each use repeats that condition.
    CSTATS bs, ds;
    const uint32_t mask = type2mask[type - CT_EMPTY];
    col_stats_get(&bs, db_, b, mask);
    if (hasdelta) col_stats_get(&ds, db_, d, mask);
    // The value of rusf may change how the tuples are found but not which ones: all are held
    // against the same wantT.
    for (uint32_t rusf : {0u, 1u, 2u}) {
      if (type == CT_META_I && rusf == 0) continue;
      TV T(db_, ts), E(db_, selE), out(db_);
      EXPECT_EQ(col_select_i(out, hasdelta ? &ds : nullptr, &bs, T, E, rusf), 0);
      EXPECT_EQ(out.set(), wantT) << "round " << round << " rusf " << rusf;
    }
    if (hasdelta) col_stats_free(&ds);
    col_stats_free(&bs);
    EXPECT_EQ(next_temp(), before);
  }
}

TEST_F(SelTest, OrRuvsAndMap2bit) {
  const Model m{{{1, 4}, {2, 9}, {3, 4}, {5, 7}, {8, 9}, {9, 2}}, {}};
  const CID col = build_model(db_, m, CT_META);
  CSTATS cs;
  col_stats_get(&cs, db_, col, 0x1F);
  // ESV 2 4 7 9: lists by ordinal.
  const std::vector<Set> lists = {{9}, {1, 3}, {5}, {2, 8}};
  const std::vector<Set> reqs = {{}, {2}, {1, 4}, {2, 3, 4}, {1, 2, 3, 4}};
  for (const Set& r : reqs) {
    TV X(db_, r), T(db_);
    col_or_ruvs(T, cs.RUS, X);
    Set want;
    // Ordinals count from 1 and the vector from 0. Request {1, 4} joins {9} and {2, 8} to {2, 8,
    // 9}.
    for (BITS k : r) want.insert(lists[k - 1].begin(), lists[k - 1].end());
    EXPECT_EQ(T.set(), want);
  }
  {
    TV X(db_), T(db_);
    vec_atomic(X, 4);
    col_or_ruvs(T, cs.RUS, X);
    EXPECT_EQ(T.set(), (Set{2, 8}));
    // The bits are ranks among the valued tuples 1, 2, 3, 5, 8, 9, not tuple numbers. Ranks 2, 4
    // and 6 are tuples 2, 5 and 9, whose entities are 9, 7 and 2.
    TV B(db_, {2, 4, 6});
    col_map2bit(T, cs.EUV, B);
    EXPECT_EQ(T.set(), (Set{2, 7, 9}));
  }
  col_stats_free(&cs);
}

TEST_F(SelTest, SelectPathBoundaries) {
  // Unique column of 150 tuples, 140 selected entities.
  EXPECT_EQ(col_select_path_cnt(150, 81, 150, 140), 1u);
  // The arguments are tuples, selected tuples, entities and selected entities. Here 10 entities
  // are left out, and the path changes between 80 and 81 selected tuples, at 8 for each of them.
  EXPECT_EQ(col_select_path_cnt(150, 80, 150, 140), 0u);
  // Not mostly selected in a unique column: 2 when cntE x 2 < cntT.
  EXPECT_EQ(col_select_path_cnt(150, 21, 150, 10), 2u);
  EXPECT_EQ(col_select_path_cnt(150, 20, 150, 10), 0u);
  // Nearly unique: vals x 10 >= tups x 9.
  EXPECT_EQ(col_select_path_cnt(100, 15, 90, 10), 0u);
  // With 90 entities 900 >= 900 holds, the unique rule applies and 10 x 2 < 15 fails, giving 0.
  // With 89 entities 890 < 900, so the column is no longer nearly unique and the answer is 2.
  EXPECT_EQ(col_select_path_cnt(100, 15, 89, 10), 2u);
  // No lists: the map, without a division.
  EXPECT_EQ(col_select_path_cnt(100, 50, 0, 0), 0u);
  // Band cntT x 16 < tups: avg 100.
  const uint64_t T1 = 100000000, V1 = 1000000;
  // 6000000 x 16 is 96000000, below T1, so this is the band. The entities left out decide: 16383
  // still give path 1, 16384 the map.
  EXPECT_EQ(col_select_path_cnt(T1, 6000000, V1, V1 - 16383), 1u);
  EXPECT_EQ(col_select_path_cnt(T1, 6000000, V1, V1 - 16384), 0u);
  // 100 x 44999 x 4 is 17999600, just below 6000000 x 3 = 18000000; one entity more makes both
  // sides equal, which is no longer enough.
  EXPECT_EQ(col_select_path_cnt(T1, 6000000, V1, 44999), 2u);
  EXPECT_EQ(col_select_path_cnt(T1, 6000000, V1, 45000), 0u);  // avg x cntE x 4 = cntT x 3
  // Avg 10: the band's entity limit.
  EXPECT_EQ(col_select_path_cnt(20971520, 1300000, 2097152, 65535), 2u);
  EXPECT_EQ(col_select_path_cnt(20971520, 1300000, 2097152, 65536), 0u);
  // Middle band: tups below 2^30.
  const uint64_t T2 = (1ull << 30) - 1;
  EXPECT_EQ(col_select_path_cnt(T2, T2 / 2, 1000000, 9999), 2u);
  EXPECT_EQ(col_select_path_cnt(T2, T2 / 2, 1000000, 10000), 0u);
  EXPECT_EQ(col_select_path_cnt(T2, T2 / 2, 1000000, 1000000 - 2499), 1u);
  EXPECT_EQ(col_select_path_cnt(T2, T2 / 2, 1000000, 1000000 - 2500), 0u);
  // Largest band from 2^30 on: limits 511 and 128, split at cntE >= 2 notE.
  const uint64_t T3 = 1ull << 30;
  EXPECT_EQ(col_select_path_cnt(T3, T3 / 2, 1000000, 511), 2u);
  EXPECT_EQ(col_select_path_cnt(T3, T3 / 2, 1000000, 512), 0u);
  EXPECT_EQ(col_select_path_cnt(T3, T3 / 2, 1000000, 1000000 - 127), 1u);
  EXPECT_EQ(col_select_path_cnt(T3, T3 / 2, 1000000, 1000000 - 128), 0u);
  EXPECT_EQ(col_select_path_cnt(T2, T2, 1000, 600), 1u);  // mostly selected in the middle band
  EXPECT_EQ(col_select_path_cnt(T3, T3, 1000, 600), 0u);  // not 2 x notE in the last: 600 > 511
  // The same decision through the vectors.
  const Model m{{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {}};
  const CID col = build_model(db_, m, CT_META);
  CSTATS cs;
  col_stats_get(&cs, db_, col, 0x1F);
  TV T(db_, {1, 2, 3, 4}), E(db_, {1});
  // The column is unique and 1 x 2 < 4, so both sides come to path 2.
  EXPECT_EQ(col_select_path(cs.RSV, cs.EUV, T, cs.ESV, cs.RUS, E), col_select_path_cnt(4, 4, 4, 1));
  col_stats_free(&cs);
}

TEST_F(SelTest, SamplesByRule) {
  const Set src = {3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
  std::vector<BITS> ord(src.begin(), src.end());
  // Positions count from 1: at({1, 4}) is {3, 13}.
  auto at = [&](std::initializer_list<int> ks) {
    Set s;
    for (int k : ks) s.insert(ord[k - 1]);
    return s;
  };
  TV S(db_, src), T(db_), Z(db_);
  col_sample_i(T, S, 3, 0, 241);
  EXPECT_EQ(T.set(), at({1, 2, 3}));
  col_sample_i(T, S, 99, 0, 241);
  EXPECT_EQ(T.set(), src);
  // Rule 242 takes the first num of every den tuples. One of 3 gives positions 1, 4, 7, 10; two of
  // 4 give 1, 2, 5, 6 and then 9, 10 from the incomplete last group.
  col_sample_i(T, S, 1, 3, 242);
  EXPECT_EQ(T.set(), at({1, 4, 7, 10}));
  col_sample_i(T, S, 2, 4, 242);
  EXPECT_EQ(T.set(), at({1, 2, 5, 6, 9, 10}));
  // 243 by count: den 0 takes num as the count.
  RANCTX ran;
  cor_ran_init(&ran, 42);
  col_set_sample_ctx(&ran);
  col_sample_i(T, S, 4, 0, 243);
  EXPECT_EQ(T.set().size(), 4u);
  for (BITS t : T.set()) EXPECT_TRUE(src.count(t));
  const Set first = T.set();
  // Seeding the same context again is enough to repeat the sample; it doesn't have to be set a
  // second time.
  cor_ran_init(&ran, 42);
  col_sample_i(T, S, 4, 0, 243);
  EXPECT_EQ(T.set(), first);
  col_sample_i(T, S, 50, 0, 243);
  EXPECT_EQ(T.set(), src);
  col_sample_i(T, S, 1, 1000, 243);  // rounds to 0: one tuple
  EXPECT_EQ(T.set().size(), 1u);
  // 3 of 10 parts of ten tuples are 3.
  col_sample_i(T, S, 3, 10, 243);
  EXPECT_EQ(T.set().size(), 3u);
  // A source without tuples gives an empty sample for every rule.
  for (uint32_t what : {241u, 242u, 243u, 7u})
    for (uint64_t den : {0ull, 3ull}) {
      // T holds the last sample at first, so an empty result shows that it was cleared. 7 is none
      // of the rules used above and must clear it as well.
      col_sample_i(T, Z, 2, den, what);
      EXPECT_TRUE(T.set().empty()) << what << " " << den;
    }
}

int64_t g_now = 1000;
int64_t test_clock() { return g_now; }

// A deadline that passes while the all-but-a-few lists are built ends the
// operation with -803, never with an empty answer as success.
TEST_F(SelTest, DeadlineDuringAllButAFewIsReported) {
  std::mt19937 g(3);
  const Model m = random_model(g, 400, 30, 90, 5, false);
  const CID col = build_model(db_, m, CT_META);
  ColLimits L;
  L.bigbuf_min = 16;
  col_set_limits(&L);
  cast_set_batch_limit(4);
  Set all = range(1, 400);
  const Set ts = random_subset(g, all, 97);
  CSTATS cs;
  col_stats_get(&cs, db_, col, 0x1F);
  {
    // A run without a deadline first proves that this data takes the route in question; on another
    // route the checks below would test something else.
    TV T(db_, ts), E(db_);
    col_T2E(E, &cs, T);
    ASSERT_EQ(col_T2E_route(), T2E_ABAF);
  }
  g_now = 1000;
  col_set_clock(test_clock);
  // The deadline counts from the clock at the time of this call: 1000 + 5 = 1005. Moving the clock
  // to 2000 first would put it at 2005 and nothing would expire.
  ASSERT_EQ(col_timeout(5), 0);
  g_now = 2000;
  const VID before = next_temp();
  {
    TV T(db_, ts), E(db_);
    int stop = 0;
    col_T2E(E, &cs, T, &stop);
    EXPECT_EQ(stop, COL_DEADLINE);
    // An empty E is also a valid answer, so only stop tells the two apart.
    EXPECT_TRUE(E.set().empty());
    // The entry opens the column itself: the caller's view is closed meanwhile.
    col_stats_free(&cs);
    EXPECT_EQ(col_entities_i(E, 0, col, T, CT_META), COL_DEADLINE);
    cast_set_batch_limit(0);
    col_stats_get(&cs, db_, col, 0x1F);
    TV S(db_, {1, 2, 3});
    EXPECT_EQ(col_select_i(E, nullptr, &cs, T, S, 0), COL_DEADLINE);
    EXPECT_EQ(col_select_i(E, nullptr, &cs, T, S, 2), COL_DEADLINE);
  }
  EXPECT_EQ(next_temp(), before);
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
  // Removes the deadline, so that nothing run later in this session is cut short by it.
  ASSERT_EQ(col_timeout(0), 0);
  col_stats_free(&cs);
}

}  // namespace
}  // namespace cselect_test
