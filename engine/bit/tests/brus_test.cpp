// Inverted lists built, grown, rebuilt and renumbered, against models.
#include "engine/bit/broom.h"
#include "engine/bit/tests/bmap_model.h"
#include "engine/bit/tests/brus_model.h"
#include "engine/tst/harness/harness.h"

using namespace bitmodel;

namespace {

const Column EXAMPLE{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {7, 3, 7, 3, 9, 9, 9, 3, 7, 7}};
const Lists EXAMPLE_LISTS{{3, {2, 4, 8}}, {7, {1, 3, 9, 10}}, {9, {5, 6, 7}}};

// One call, calls of two tuples, a tuple per call, and the workers the
// caller runs directly: the same lists.
TEST_F(RusTest, ExampleInOneCallOrMany) {
  struct Case {
    int parts;
    UINT iterf;
  };
  for (Case k : {Case{1, 0}, Case{5, 0}, Case{10, 0}, Case{1, 1}, Case{5, 2}, Case{1, 3}, Case{3, 4}}) {
    Vecs v = open_column(EXAMPLE);
    build_in_parts(v, EXAMPLE.rsv, k.parts, k.iterf);
    EXPECT_EQ(lists_of(v.ESV, v.RUS), EXAMPLE_LISTS) << k.parts << " parts, iterf " << k.iterf;
    close_column(v);
  }
}

// A new entity inserts its list at its ordinal; entities before and after
// the old ones arrive in one batch.
TEST_F(RusTest, NewEntitiesTakeTheirPlaces) {
  const Column c{{1, 2, 3, 4, 5}, {5, 2, 8, 5, 1}};
  Vecs v = open_column(c);
  build_in_parts(v, {1}, 1, 0);
  EXPECT_EQ(lists_of(v.ESV, v.RUS), (Lists{{5, {1}}}));
  build_in_parts(v, {4}, 1, 0);
  build_in_parts(v, {2, 3}, 1, 0);
  EXPECT_EQ(lists_of(v.ESV, v.RUS), (Lists{{2, {2}}, {5, {1, 4}}, {8, {3}}}));
  build_in_parts(v, {5}, 1, 0);
  EXPECT_EQ(lists_of(v.ESV, v.RUS), model_lists(c, c.rsv));
  close_column(v);
}

TEST_F(RusTest, RandomColumnsAgainstTheModel) {
  for (uint64_t seed = 1; seed <= 12; seed++) {
    run_build(seed, 50 + seed * 40);
    if (HasFailure()) return;
  }
  // Several batches of 4- and 8-byte records.
  run_build(101, 300000);
  run_build(104, 200000);
}

// A batch filled in tuple order is sorted by counting when its entities
// span few numbers: the same stored vectors as the comparison sort of the
// same batches (cmr_ruvs_*), for 4- and 8-byte records, lists grown over
// several batches, and batches outside the counting sort's reach. Batches
// in the big buffer are counted in parts on threads: one entity across
// the parts, every tuple its own entity, the widest span counted and the
// first one not, and batch sizes at the part boundaries.
TEST_F(RusTest, CountingSortStoresWhatTheComparisonSortDoes) {
  // big: one batch in the big buffer.
  auto compare = [&](const Column& c, int parts, bool high, bool big) {
    const size_t n = c.rsv.size();
    Vecs a = open_column(c), b = open_column(c);
    const UINT dbcnum = a.ESV->dbcnum;
    if (big) vec_bigbuf_alloc(dbcnum, 2 * (n + 1));
    build_in_parts(a, c.rsv, parts, 0);
    if (big) vec_bigbuf_free(dbcnum);
    const size_t step = (n + parts - 1) / parts;
    for (size_t i = 0; i < n; i += step) {
      const size_t m = std::min(step, n - i);
      std::vector<SORTWORK4> r4(m + 1);
      std::vector<SORTWORK8> r8(m + 1);
      for (size_t j = 0; j < m; j++) {
        r4[j] = {static_cast<uint32_t>(c.rsv[i + j]), static_cast<uint32_t>(c.euv[i + j])};
        r8[j] = {c.rsv[i + j], c.euv[i + j]};
      }
      if (high)
        cmr_ruvs_s8(b.ESV->ctxreg, b.RUS->ctxreg, r8.data(), static_cast<UINT>(m));
      else
        cmr_ruvs_s4(b.ESV->ctxreg, b.RUS->ctxreg, r4.data(), static_cast<UINT>(m));
    }
    EXPECT_EQ(lists_of(a.ESV, a.RUS), model_lists(c, c.rsv));
    expect_same_store(a.ESV, a.RUS, b.ESV, b.RUS);
    close_column(b);
    close_column(a);
  };
  struct Case {
    size_t n, ents;
    bool high;
    int parts;
  };
  for (Case k : {Case{6000, 7, false, 3}, Case{5000, 300, false, 1}, Case{4000, 40, true, 2}, Case{20000, 19000, false, 2},
                 Case{200, 5, false, 1}, Case{90000, 2, false, 1}}) {
    SCOPED_TRACE(testing::Message() << k.n << " tuples, " << k.ents << " entities");
    std::mt19937_64 rng(k.n + k.ents);
    compare(random_column(rng, k.n, true, k.ents, k.high), k.parts, k.high, false);
  }
  // Entities 1 + (i * 2654435761) % span (all of them met), or one per tuple
  // (span 0); high: numbered past 2^32.
  struct BigCase {
    size_t n, span;
    bool high;
  };
  constexpr size_t M = size_t{1} << 20;
  for (BigCase k : {BigCase{2 * M + 3, 1, false}, BigCase{3 * M + 1, 4096, false}, BigCase{VM_SORTSIZ + 1, 4097, false},
                    BigCase{VM_SORTSIZ + 2, 0, false}, BigCase{VM_SORTSIZ + 1, 4096, false}, BigCase{300, 0, false},
                    BigCase{2 * M - 1, 700, true}}) {
    SCOPED_TRACE(testing::Message() << k.n << " tuples, span " << k.span << (k.high ? ", high" : ""));
    Column c;
    const POSN base = k.high ? POSN{1} << 32 : 0;
    for (size_t i = 0; i < k.n; i++) {
      c.rsv.push_back(i + 1);
      c.euv.push_back(base + 1 + (k.span ? (i * 2654435761u) % k.span : i));
    }
    compare(c, 1, k.high, true);
    if (HasFailure()) return;
  }
}

// Lone tuples written straight into RUS's element words (and no read-ahead
// of lists the batch made) store what writing every list through its child
// register does, for the same batches: every tuple its own entity in the
// sort buffer's batches and in one big-buffer batch (RUS one block and
// several), lone tuples among longer lists, lists grown over several calls
// (a lone tuple onto a list that has tuples), 8-byte records, and random
// columns.
// The ordinary run takes one column of lone tuples past one block of RUS
// (8-byte records), smaller lists grown over several calls and a third of
// the random columns; its Long twin every case.
TEST_F(RusTest, BulkWriterStoresWhatTheListWriterDoes) { bulk_writer_as_list_writer(false); }
TEST_F(RusTest, BulkWriterStoresWhatTheListWriterDoesLong) {
  SKIP_UNLESS_LONG();
  bulk_writer_as_list_writer(true);
}

}  // namespace

void RusTest::bulk_writer_as_list_writer(bool full) {
  auto compare = [&](const Column& c, const Posns& sel, int parts, bool big) {
    Vecs a = open_column(c), b = open_column(c);
    const UINT dbcnum = a.ESV->dbcnum;
    for (bool old : {false, true}) {
      const Vecs& v = old ? b : a;
      if (big) vec_bigbuf_alloc(dbcnum, 2 * (sel.size() + 1));
      const bool was = rus_list_writer_old_set(old);
      build_in_parts(v, sel, parts, 0);
      rus_list_writer_old_set(was);
      if (big) vec_bigbuf_free(dbcnum);
    }
    EXPECT_EQ(lists_of(a.ESV, a.RUS), model_lists(c, sel));
    expect_same_store(a.ESV, a.RUS, b.ESV, b.RUS);
    close_column(b);
    close_column(a);
  };
  // Entity 1 + (i * 2654435761) % span of tuple i + 1 (span 0: its own).
  auto scattered = [](size_t n, size_t span, bool high) {
    Column c;
    const POSN base = high ? POSN{1} << 32 : 0;
    for (size_t i = 0; i < n; i++) {
      c.rsv.push_back(i + 1);
      c.euv.push_back(base + 1 + (span ? (i * 2654435761u) % span : i));
    }
    return c;
  };
  struct Case {
    size_t n, span;
    bool high, big;
    int parts;
  };
  std::vector<Case> cases = {Case{1, 0, false, false, 1},          Case{300, 0, false, false, 1},
                             Case{VM_SORTSIZ + 5, 0, false, false, 1}, Case{VM_SORTSIZ + 5, 0, false, true, 1},
                             Case{300000, 0, true, true, 1},         Case{5000, 4000, false, false, 1},
                             Case{5000, 4000, false, false, 4},      Case{60000, 40000, true, false, 2},     Case{9000, 3, false, false, 5},
                             Case{20000, 0, false, false, 7},        Case{20000, 19999, false, true, 2}};
  if (full)
    cases.insert(cases.end(), {Case{300000, 0, false, true, 1}, Case{200000, 150000, false, true, 3},
                               Case{200000, 150000, false, false, 1}});
  for (Case k : cases) {
    SCOPED_TRACE(testing::Message() << k.n << " tuples, span " << k.span << ", " << k.parts << " parts"
                                    << (k.high ? ", high" : "") << (k.big ? ", big" : ""));
    const Column c = scattered(k.n, k.span, k.high);
    compare(c, c.rsv, k.parts, k.big);
    if (HasFailure()) return;
  }
  for (uint64_t seed = 1; seed <= (full ? 12u : 4u); seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    const size_t n = 1 + rng() % 40000;
    const Column c = random_column(rng, n, rng() % 2, 1 + rng() % n, rng() % 4 == 0);
    compare(c, pick_some(rng, c.rsv, 1 + static_cast<int>(rng() % 100)), 1 + static_cast<int>(rng() % 4), rng() % 2);
    if (HasFailure()) return;
  }
}

namespace {

// An empty list whose register is cached (rus_expand made it, a reader
// looked at it) gets its lone tuple through that register: a word written
// beside it would leave the register reading an empty list.
TEST_F(RusTest, CachedEmptyListTakesItsTupleThroughItsRegister) {
  const Column c{{1, 2, 3}, {4, 6, 8}};
  Vecs v = open_column(c);
  VID add = temp();
  make_bits(add, {4, 6, 8});
  EXPECT_EQ(rus_expand(v.ESV, v.RUS, add), 0);
  VID r = vec_get(v.RUS, 2);
  vec_free(r);
  build_in_parts(v, {1, 2, 3}, 1, 0);
  // The cached register itself, as a holder would find it again.
  r = vec_get(v.RUS, 2);
  EXPECT_EQ(r->vtype, ATOMIC_TYPE);
  EXPECT_EQ(r->vvalue, 2u);
  vec_free(r);
  EXPECT_EQ(lists_of(v.ESV, v.RUS), model_lists(c, c.rsv));
  vec_freetemp(add);
  close_column(v);
}

// A tuple outside a sparse RSV is found before any list is written.
TEST_F(RusTest, TupleOutsideRsvIsFatal) {
  const Column c{{2, 4, 6}, {1, 1, 2}};
  Vecs v = open_column(c);
  VID s = temp();
  make_bits(s, {2, 3, 4});
  EXPECT_FATAL(cast_map2rus(v.ESV, v.RUS, v.RSV, v.EUV, s, 0), "cast_map2rus\\(\\).*not in RSV");
  make_bits(v.RSV, {1, 2, 3});
  make_bits(s, {1, 5});
  EXPECT_FATAL(cast_map2rus(v.ESV, v.RUS, v.RSV, v.EUV, s, 0), "cast_map2rus\\(\\).*not in RSV");
  EXPECT_TRUE(ones_of(v.ESV).empty());
  EXPECT_EQ(c_length(v.RUS), 0u);
  vec_freetemp(s);
  close_column(v);
}

TEST_F(RusTest, ExpandInsertsEmptyLists) {
  struct Case {
    Posns esv, add;
  };
  std::mt19937_64 rng(7);
  std::vector<Case> cases{{{2, 3}, {1, 4}}, {{}, {3, 9}}, {{2, 3, 9}, {3}}, {{5}, {1, 2, 7, 8}}, {{5}, {6, 9}},
                          // an old entity past 4-byte records before new small ones
                          {{3, (POSN{1} << 33) + 5}, {1, 4}}};
  for (int k = 0; k < 4; k++) {
    Posns a = pick_some(rng, random_set(rng, 4), 30), b = random_set(rng, k % 2 ? 4 : 7);
    if (k == 3) b = Posns{1, 2, (POSN{1} << 33) + 5};  // 8-byte records
    cases.push_back({a, b});
  }
  for (const Case& k : cases) {
    VID ESV = temp(), RUS = temp(), add = temp();
    make_bits(ESV, k.esv);
    c_create(RUS, k.esv.size());
    Lists want;
    for (size_t i = 0; i < k.esv.size(); i++) {
      VID r = vec_get(RUS, i + 1);
      vec_atomic(r, k.esv[i]);  // each list names its entity
      vec_free(r);
      want[k.esv[i]] = {k.esv[i]};
    }
    for (POSN e : k.add) want.emplace(e, Posns{});
    make_bits(add, k.add);
    EXPECT_EQ(rus_expand(ESV, RUS, add), 0);
    EXPECT_EQ(lists_of(ESV, RUS), want) << k.esv.size() << " + " << k.add.size();
    vec_freetemp(add);
    vec_freetemp(RUS);
    vec_freetemp(ESV);
    if (HasFailure()) return;
  }
}

// ---- selections ----

TEST_F(RusTest, SelectionOfSingleTuples) {
  const Column c{{2, 3, 7}, {4, 9, 4}};
  struct Case {
    POSN t;
    Lists want;
  };
  for (const Case& k : {Case{5, {}}, Case{3, {{9, {3}}}}, Case{0, {}}}) {
    Vecs v = open_column(c);
    VID s = temp();
    vec_atomic(s, k.t);
    EXPECT_EQ(map2rus_sel(v.ESV, v.RUS, v.RSV, v.EUV, s), 0u);
    EXPECT_EQ(lists_of(v.ESV, v.RUS), k.want) << k.t;
    vec_freetemp(s);
    close_column(v);
  }
}

// Into an empty ESV (built from the selection) and into a given one
// holding every entity of the column.
TEST_F(RusTest, SelectionsAgainstTheModel) {
  for (uint64_t seed = 1; seed <= 10; seed++) {
    std::mt19937_64 rng(seed);
    const size_t n = seed == 10 ? 250000 : 30 + rng() % 3000;
    const Column c = random_column(rng, n, rng() % 2, 1 + rng() % (seed % 2 ? 10 : n), seed % 3 == 0);
    Posns sel = pick_some(rng, c.rsv, 1 + static_cast<int>(rng() % 100));
    for (int i = 0; i < 20; i++) sel.push_back(1 + rng() % (c.rsv.back() + 50));  // some without values
    std::sort(sel.begin(), sel.end());
    sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
    const Lists want = model_lists(c, sel);
    for (bool given : {false, true}) {
      Vecs v = open_column(c);
      if (given) {
        Posns all = Posns(c.euv.begin(), c.euv.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        // Keep only entities up to the largest selected one.
        while (!all.empty() && (want.empty() || all.back() > want.rbegin()->first)) all.pop_back();
        make_bits(v.ESV, all);
      }
      VID s = temp();
      make_bits(s, sel);
      EXPECT_EQ(map2rus_sel(v.ESV, v.RUS, v.RSV, v.EUV, s), 0u);
      Lists got = lists_of(v.ESV, v.RUS);
      std::erase_if(got, [](const auto& kv) { return kv.second.empty(); });
      EXPECT_EQ(got, want) << "seed " << seed << (given ? " given ESV" : " empty ESV");
      vec_freetemp(s);
      close_column(v);
      if (HasFailure()) return;
    }
  }
}

// A segmented EUV is read ahead before the walk, or not at all when it is
// marked as read already: the same lists either way.
TEST_F(RusTest, ReadAheadLeavesTheListsAlone) {
  std::mt19937_64 rng(7);
  const Column c = random_column(rng, 20000, false, 40, true);  // several 64 KiB segments
  const Posns sel = pick_some(rng, c.rsv, 60);
  const Lists want = model_lists(c, sel);
  bmaptest::RahLog log;
  bmaptest::rah_log = &log;
  cast_set_rah_hook(bmaptest::rah_record);
  for (bool fetched : {false, true}) {
    for (bool given : {false, true}) {
      // Temporaries stay in one block: the map is a stored element.
      c_create(v_, 1);
      Vecs v{temp(), vec_get(v_, 1), temp(), temp()};
      make_bits(v.RSV, c.rsv);
      v.EUV->vflag |= SMALLSEG_VFLAG;
      map_create(v.EUV, c.euv.size(), 1);
      mreg_open(v.EUV->ctxreg);
      mreg_fill_u8(v.EUV->ctxreg, 1, c.euv.data(), static_cast<UINT>(c.euv.size()));
      mreg_close(v.EUV->ctxreg);
      ASSERT_EQ(v.EUV->vtype, CONNECT_TYPE);
      if (fetched) v.EUV->vflag |= FETCHED_VFLAG;
      c_create(v.RUS, 0);
      VID s = temp();
      make_bits(s, sel);
      log.lists.clear();
      if (given) {
        Posns es;
        for (const auto& kv : want) es.push_back(kv.first);
        make_bits(v.ESV, es);
        EXPECT_EQ(map2rus_sel(v.ESV, v.RUS, v.RSV, v.EUV, s), 0u);
      } else {
        cast_map2rus(v.ESV, v.RUS, v.RSV, v.EUV, s, 0);
      }
      EXPECT_EQ(lists_of(v.ESV, v.RUS), want) << fetched << given;
      EXPECT_EQ(log.lists.empty(), fetched) << given;
      vec_freetemp(s);
      vec_freetemp(v.RUS);
      vec_freetemp(v.ESV);
      vec_free(v.EUV);
      vec_freetemp(v.RSV);
    }
  }
  cast_set_rah_hook(nullptr);
  bmaptest::rah_log = nullptr;
}

// ---- rebuilding chosen entities ----

TEST_F(RusTest, ValuesRebuiltEqualAFreshBuild) {
  for (uint64_t seed = 1; seed <= 8; seed++) {
    std::mt19937_64 rng(seed);
    const size_t n = seed == 8 ? 300000 : 40 + rng() % 4000;
    Column c = random_column(rng, n, rng() % 2, 2 + rng() % 30, seed % 3 == 0);
    Vecs v = open_column(c);
    build_in_parts(v, c.rsv, 1, 0);
    const Lists before = lists_of(v.ESV, v.RUS);
    // Move tuples between existing entities; every entity keeps a tuple.
    Posns ents = ones_of(v.ESV);
    std::vector<size_t> first_of(ents.size(), SIZE_MAX);
    for (size_t k = 0; k < c.euv.size(); k++) {
      const size_t i = std::lower_bound(ents.begin(), ents.end(), c.euv[k]) - ents.begin();
      if (first_of[i] == SIZE_MAX) first_of[i] = k;
    }
    for (size_t k = 0; k < c.euv.size(); k++)
      if (rng() % 5 == 0 && std::find(first_of.begin(), first_of.end(), k) == first_of.end())
        c.euv[k] = ents[rng() % ents.size()];
    make_map(v.EUV, c.euv);
    Posns changed = pick_some(rng, ents, 40);
    changed.push_back(ents.back() + 1);  // not in ESV: ignored
    VID vals = temp();
    make_bits(vals, changed);
    EXPECT_EQ(map2rus_val(v.ESV, v.RUS, v.RSV, v.EUV, vals), 0u);
    Lists want = model_lists(c, c.rsv);
    Lists got = lists_of(v.ESV, v.RUS);
    for (auto& [e, ts] : before) {
      const bool redone = std::binary_search(changed.begin(), changed.end(), e);
      EXPECT_EQ(got[e], redone ? want[e] : ts) << "seed " << seed << " entity " << e << (redone ? "" : " untouched");
    }
    vec_freetemp(vals);
    close_column(v);
    if (HasFailure()) return;
  }
}

// ---- renumbering ----

struct Remap {
  Posns esv;
  Lists lists;
};
// Restrict (first 1) or cut and shift, renumber through ts, drop empties.
Remap model_remap(const Lists& in, const Posns& x, const Vals& ts, POSN first) {
  Remap r;
  for (const auto& [e, l] : in) {
    Posns out;
    for (POSN p : l) {
      if (first <= 1 && !std::binary_search(x.begin(), x.end(), p)) continue;
      if (first > 1 && p < first) continue;
      const POSN q = first > 1 ? p - first + 1 : p;
      out.push_back(ts[q - 1]);
    }
    std::sort(out.begin(), out.end());
    if (out.empty()) continue;
    r.esv.push_back(e);
    r.lists[e] = out;
  }
  return r;
}

TEST_F(RusTest, RemapExample) {
  for (POSN first : {POSN{1}, POSN{3}}) {
    VID ESV = temp(), RUS = temp(), T = temp(), X = temp(), dst = temp();
    make_bits(ESV, {10, 20});
    c_create(RUS, 2);
    VID r1 = vec_get(RUS, 1);
    make_bits(r1, {1, 3});
    vec_free(r1);
    VID r2 = vec_get(RUS, 2);
    vec_atomic(r2, 4);
    vec_free(r2);
    make_map(T, {100, 200, 300, 400});
    make_bits(X, {1, 2});
    EXPECT_EQ(rus_remap(dst, ESV, RUS, T, X, first), 0u);
    const Lists want = first == 1 ? Lists{{10, {100}}} : Lists{{10, {100}}, {20, {200}}};
    EXPECT_EQ(lists_of(ESV, dst), want) << first;
    vec_freetemp(dst);
    vec_freetemp(X);
    vec_freetemp(T);
    vec_freetemp(RUS);
    vec_freetemp(ESV);
  }
}

TEST_F(RusTest, RemapAgainstTheModel) {
  for (uint64_t seed = 1; seed <= 8; seed++) {
    std::mt19937_64 rng(seed);
    const size_t n = seed == 8 ? 250000 : 30 + rng() % 3000;
    const Column c = random_column(rng, n, true, 1 + rng() % 40, seed % 3 == 0);
    Vecs v = open_column(c);
    build_in_parts(v, c.rsv, 1, 0);
    const Lists in = lists_of(v.ESV, v.RUS);
    const POSN first = seed % 2 ? 1 : 1 + rng() % n;
    const Posns x = pick_some(rng, c.rsv, 50);
    Vals ts;  // a new numbering of the positions, wide in some
    for (size_t i = 0; i < n; i++) ts.push_back((seed % 4 == 0 ? POSN{1} << 33 : 0) + i * 3 + 1 + rng() % 3);
    VID T = temp(), X = temp(), dst = temp();
    make_map(T, ts);
    make_bits(X, x);
    EXPECT_EQ(rus_remap(dst, v.ESV, v.RUS, T, X, first), 0u);
    const Remap want = model_remap(in, x, ts, first);
    EXPECT_EQ(ones_of(v.ESV), want.esv) << "seed " << seed;
    EXPECT_EQ(lists_of(v.ESV, dst), want.lists) << "seed " << seed;
    vec_freetemp(dst);
    vec_freetemp(X);
    vec_freetemp(T);
    close_column(v);
    if (HasFailure()) return;
  }
}

// Tuple positions past 2^32 need 8-byte records even when ESV and T_s's
// values are small: T_s's length decides.
TEST_F(RusTest, RemapWidthFollowsEveryNumber) {
  struct Case {
    POSN esv_last;
    UINT esiz;
    ELT len;
    UINT want;
  };
  const POSN big = 0xFFFFFFFF;
  for (Case k : {Case{5, 4, 100, 0}, Case{big, 4, big, 0}, Case{big + 1, 1, 10, 1}, Case{5, 8, 10, 1},
                 Case{5, 4, big + 1, 1}, Case{5, 2, POSN{1} << 40, 1}}) {
    EXPECT_EQ(rrm_width(k.esv_last, k.esiz, k.len), k.want) << k.esv_last << " " << k.esiz << " " << k.len;
  }
}

// ---- abort after the first batch ----

TEST_F(RusTest, AbortStopsAfterTheFirstBatch) {
  std::mt19937_64 rng(5);
  const size_t n = 300000;
  const Column c = random_column(rng, n, true, 50, false);
  const UINT B = VM_SORTSIZ - 1;  // 4-byte records in the sort buffer
  // Selection: the first batch's tuples are in the lists, no more.
  {
    Vecs v = open_column(c);
    VID s = temp();
    make_bits(s, c.rsv);
    col_set_timelimit(conn_, 1);
    EXPECT_EQ(map2rus_sel(v.ESV, v.RUS, v.RSV, v.EUV, s), 1u);
    col_set_timelimit(conn_, 0);
    EXPECT_EQ(lists_of(v.ESV, v.RUS), model_lists(c, Posns(c.rsv.begin(), c.rsv.begin() + B)));
    vec_freetemp(s);
    close_column(v);
  }
  // Values: lists reset and refilled from the first batch only.
  {
    Vecs v = open_column(c);
    build_in_parts(v, c.rsv, 1, 0);
    VID vals = temp();
    make_bits(vals, ones_of(v.ESV));
    col_set_timelimit(conn_, 1);
    EXPECT_EQ(map2rus_val(v.ESV, v.RUS, v.RSV, v.EUV, vals), 1u);
    col_set_timelimit(conn_, 0);
    Lists got = lists_of(v.ESV, v.RUS);
    Lists want = model_lists(c, Posns(c.rsv.begin(), c.rsv.begin() + B));
    for (auto& [e, l] : got) {
      if (l.empty()) continue;
      EXPECT_EQ(l, want[e]) << e;
    }
    vec_freetemp(vals);
    close_column(v);
  }
  // Renumbering: ESV and dst hold the entities numbered so far.
  {
    Vecs v = open_column(c);
    build_in_parts(v, c.rsv, 1, 0);
    const Lists in = lists_of(v.ESV, v.RUS);
    Vals ts;
    for (size_t i = 0; i < n; i++) ts.push_back(i + 1);
    VID T = temp(), X = temp(), dst = temp();
    make_map(T, ts);
    make_bits(X, c.rsv);
    col_set_timelimit(conn_, 1);
    EXPECT_EQ(rus_remap(dst, v.ESV, v.RUS, T, X, 1), 1u);
    col_set_timelimit(conn_, 0);
    const Lists got = lists_of(v.ESV, dst);
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.size(), in.size());
    size_t total = 0;
    for (const auto& [e, l] : got) {
      total += l.size();
      const Posns& all = in.at(e);
      EXPECT_TRUE(std::includes(all.begin(), all.end(), l.begin(), l.end())) << e;
    }
    EXPECT_EQ(total, B);
    vec_freetemp(dst);
    vec_freetemp(X);
    vec_freetemp(T);
    close_column(v);
  }
}

}  // namespace

namespace {

// Large work rooms come back for the next pass (the smallest kept one that
// is at most twice the request), small ones never stay, and the kept rooms
// stay within their count and bytes.
TEST(WorkRoomTest, LargeRoomsAreKeptForTheNextPassWithinTheBound) {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  std::size_t bytes0 = 0;
  const std::size_t kept0 = work_rooms_kept(&bytes0, true);
  void* big = work_room_bytes(9 * MiB);
  void* small = work_room_bytes(MiB);
  static_cast<char*>(big)[9 * MiB - 1] = 7;
  work_room_free(small);
  std::size_t bytes = 0;
  EXPECT_EQ(work_rooms_kept(&bytes), kept0);
  work_room_free(big);
  EXPECT_EQ(work_rooms_kept(&bytes), kept0 + 1);
  EXPECT_EQ(bytes, bytes0 + 10 * MiB);  // whole huge pages
  EXPECT_EQ(work_room_bytes(5 * MiB), big);  // half its size or more
  work_room_free(big);
  void* other = work_room_bytes(4 * MiB);  // less than half: a room of its own
  EXPECT_NE(other, big);
  work_room_free(other);
  {
    WorkRoom<uint32_t> r = work_room<uint32_t>(10 * MiB / 4);
    EXPECT_TRUE(r.get() == big || r.get() == other);
  }
  // Past the bound freed rooms go back to the system.
  std::vector<void*> many;
  for (int i = 0; i < 12; i++) many.push_back(work_room_bytes(100 * MiB));
  for (void* p : many) work_room_free(p);
  EXPECT_LE(work_rooms_kept(&bytes), 8u);
  EXPECT_LE(bytes, 512 * MiB);
}

}  // namespace
