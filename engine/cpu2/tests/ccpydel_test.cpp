// Copies and deletions against a model: logical columns and domains as
// sets, columns with entities through every split of a meta column and
// every route of the delete, with read_column checking the invariants.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <set>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/tst/harness/harness.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

using Model = ColModel;
using Set = std::set<BITS>;

uint32_t ctype_of(uint32_t db, CID id) { return attr_ctype(col_get_attrval(db, id)); }

Model restrict(const Model& m, const Set& sel) {
  Model k;
  for (auto [t, e] : m.vals)
    if (sel.count(t)) k.vals[t] = e;
  for (TID t : m.nulls)
    if (sel.count(t)) k.nulls.insert(t);
  return k;
}

// What a deletion of sel leaves of m.
Model without(const Model& m, const Set& sel) {
  Model k;
  for (auto [t, e] : m.vals)
    if (!sel.count(t)) k.vals[t] = e;
  for (TID t : m.nulls)
    if (!sel.count(t)) k.nulls.insert(t);
  return k;
}

class CopyDeleteTest : public OpColTest {
 protected:
  CSTATS open(CID id) { return open_object(db_, id); }
  void expect_model(CID id, const Model& want, const char* what) {
    if (want.vals.empty() && want.nulls.empty()) {
      EXPECT_EQ(ctype_of(db_, id), CT_EMPTY) << what;
      return;
    }
    const Model got = read_column(db_, id);
    EXPECT_EQ(got.vals, want.vals) << what;
    EXPECT_EQ(got.nulls, want.nulls) << what;
  }
  // One deletion of sel from a fresh build of m, the lists' routes set as
  // given (batch: the deleting session a worker of another): its result,
  // the worker starts asked for, whether a worker edited the lists, the
  // column; its stored vectors appended to *form; pins and temporaries
  // given back.
  struct WayRun {
    int rc;
    uint32_t starts;
    bool worked;
    CID col;
  };
  WayRun delete_way(const Model& m, const Set& sel, const MpartHooks* hooks, bool beside, bool split, bool batch,
                    std::vector<uint8_t>* form);
  // The bodies of tests whose full-size shapes run in their Long twins.
  void lists_kept_in_place(bool full);
  void lists_beside(bool full);
  void lists_split(bool full);
  void entity_set_apart(bool full);
  void lists_over_segments(bool full);
};

TEST_F(CopyDeleteTest, LogicalColumnsAndDomains) {
  const CID src = build_logical(db_, {2, 4, 6, 8});
  const Set sels[] = {{4, 5, 6}, {1, 3}};
  for (const Set& s : sels) {
    const CID dst = build_logical(db_, {1});
    CSTATS d = open(dst), c = open(src);
    TempSet S(db_, s);
    EXPECT_EQ(col_copy_logical(db_, &d, &c, S, 1), 0);
    col_stats_free(&c);
    col_stats_free(&d);
    if (s.count(4)) {
      EXPECT_EQ(ctype_of(db_, dst), CT_LOGICAL);
      EXPECT_EQ(child_bits(db_, dst, CRV_RSV), (std::vector<BITS>{4, 6}));
    } else {
      EXPECT_EQ(ctype_of(db_, dst), CT_EMPTY);
    }
  }
  // Merges: the changed flag only when something was added.
  DomainData dd;
  dd.type = DT_NATURAL;
  dd.eids = {1, 5};
  for (bool adds : {false, true}) {
    const CID dom = build_domain(db_, dd);
    CSTATS d = open(dom), c = open(src);
    TempSet S(db_, adds ? Set{2, 3} : Set{3});
    EXPECT_EQ(col_merge_logical(db_, &d, &c, S), 0);
    col_stats_free(&c);
    col_stats_free(&d);
    EXPECT_EQ(child_bits(db_, dom, CRV_RSV), adds ? (std::vector<BITS>{1, 2, 5}) : (std::vector<BITS>{1, 5}));
    EXPECT_EQ((col_get_attrval(db_, dom) >> 24 & 0x20) != 0, adds);
  }
  // Deletes: 801 for a domain that lost elements, 802 for a column.
  struct Del {
    bool domain;
    std::vector<BITS> have;
    bool withsel;
    Set sel;
    int rc;
    std::vector<BITS> left;  // a column left without tuples is EMPTY
  };
  const Del dels[] = {
      {true, {1, 5}, true, {5, 7}, 801, {1}},   {true, {1, 5}, true, {7}, 0, {1, 5}},
      {true, {1, 5}, false, {}, 801, {}},       {true, {}, false, {}, 0, {}},
      {false, {2, 4}, true, {4}, 802, {2}},     {false, {2, 4}, true, {2, 4}, 802, {}},
      {false, {2, 4}, true, {3}, 0, {2, 4}},    {false, {2, 4}, false, {}, 802, {}},
  };
  for (const Del& c : dels) {
    CID id;
    if (c.domain) {
      DomainData q;
      q.type = DT_NATURAL;
      q.eids.assign(c.have.begin(), c.have.end());
      id = build_domain(db_, q);
    } else {
      id = build_logical(db_, c.have);
    }
    CSTATS cs = open(id);
    TempSet S(db_, c.sel);
    EXPECT_EQ(col_delete_logical(db_, &cs, c.withsel ? static_cast<VID>(S) : nullptr), c.rc);
    col_stats_free(&cs);
    if (!c.domain && c.left.empty())
      EXPECT_EQ(ctype_of(db_, id), CT_EMPTY);
    else
      EXPECT_EQ(child_bits(db_, id, CRV_RSV), c.left);
  }
}

TEST_F(CopyDeleteTest, CopiesOfMetaColumnsMatchModel) {
  std::mt19937 g(23);
  struct Case {
    const char* what;
    uint32_t type;
    bool delta, basein, deltain, all;
  };
  const Case cases[] = {
      {"base only", CT_META, true, true, false, false},
      {"delta only", CT_META, true, false, true, false},
      {"both", CT_META, true, true, true, false},
      {"both, function columns", CT_META_F, true, true, true, false},
      {"neither", CT_META, true, false, false, false},
      {"whole copy", CT_META, false, true, false, true},
      {"inverted-only, part", CT_META_I, false, true, false, false},
      {"inverted-only, whole", CT_META_I, false, true, false, true},
  };
  for (const Case& c : cases) {
    const Model base = random_model(g, 200, 12, 60, 15);
    Model delta;
    for (TID t = 101; t <= 200; t++) {
      const int r = static_cast<int>(g() % 10);
      if (r < 4) delta.vals[t] = 1 + g() % 12;
      if (r == 4) delta.nulls.insert(t);
    }
    const CID b = build_model(db_, base, c.type);
    const CID d = c.delta ? build_model(db_, delta, c.type) : 0;
    Set sel;
    if (c.all) {
      for (TID t = 1; t <= 250; t++) sel.insert(t);
    } else {
      // Base tuples lie in 1..100 (and beyond without a delta), delta
      // tuples in 101..200 where the delta decides them.
      const Set r = random_set(g, 200, 50);
      for (TID t : r) {
        const bool indelta = delta.vals.count(t) || delta.nulls.count(t);
        if ((t <= 100 && c.basein) || (t > 100 && c.deltain && indelta) || (t > 100 && c.basein && !c.delta))
          sel.insert(t);
      }
    }
    Model want = restrict(meta_model(base, c.delta ? &delta : nullptr), sel);
    if (c.type == CT_META_I) want.vals.clear();  // read through the lists below
    const CID dst = build_model(db_, Model{}, CT_META);
    {
      CSTATS od = open(dst), ob = open(b);
      CSTATS oe{};
      if (d) oe = open(d);
      TempSet S(db_, sel);
      EXPECT_EQ(col_copy_meta(db_, &od, d ? &oe : nullptr, &ob, S), 0) << c.what;
      if (d) col_stats_free(&oe);
      col_stats_free(&ob);
      col_stats_free(&od);
    }
    if (c.type != CT_META_I) {
      expect_model(dst, want, c.what);
      continue;
    }
    // An inverted-only copy: each kept entity's list is the source's on
    // the selection, and entities left without tuples are gone.
    std::map<EID, Set> lists;
    for (auto [t, e] : base.vals)
      if (sel.count(t)) lists[e].insert(t);
    CSTATS od = open(dst);
    ASSERT_EQ(od.ctype, CT_META_I) << c.what;
    const std::vector<BITS> E = bits_of(od.ESV);
    ASSERT_EQ(E.size(), lists.size()) << c.what;
    ASSERT_EQ(od.rus_len, E.size()) << c.what;
    for (size_t k = 0; k < E.size(); k++) {
      VID l = vec_get(od.RUS, k + 1);
      EXPECT_EQ(set_of(l), lists[E[k]]) << c.what << " entity " << E[k];
      vec_free(l);
    }
    col_stats_free(&od);
  }
}

TEST_F(CopyDeleteTest, StoppedInverseLeavesAnEmptyCopy) {
  std::mt19937 g(29);
  const Model base = random_model(g, 100, 8, 70, 10);
  Model delta;
  delta.vals[3] = 4;
  const CID b = build_model(db_, base, CT_META), d = build_model(db_, delta, CT_META);
  const CID dst = build_model(db_, Model{}, CT_META);
  CSTATS od = open(dst), ob = open(b), oe = open(d);
  TempSet S(db_, random_set(g, 100, 60));
  col_set_timelimit(db_, 1);
  EXPECT_EQ(col_copy_meta(db_, &od, &oe, &ob, S), COL_DEADLINE);
  col_set_timelimit(db_, 0);
  col_stats_free(&oe);
  col_stats_free(&ob);
  col_stats_free(&od);
  EXPECT_EQ(ctype_of(db_, dst), CT_EMPTY);
}

TEST_F(CopyDeleteTest, DeletesMatchModelOnEveryRoute) {
  std::mt19937 g(31);
  struct Route {
    const char* what;
    uint64_t rows1, refs1, rows2, refs2, defrag;
  };
  const Route routes[] = {
      {"production", 2097151, 10, 10485759, 1024, 1024},
      {"always rebuilt, compacted", 2097151, 0, 10485759, 0, 0},
      {"always updated, in place", 0, 10, 0, 1024, 1ull << 40},
  };
  for (const Route& r : routes) {
    ColLimits L;
    L.del_rows1 = r.rows1;
    L.del_refs1 = r.refs1;
    L.del_rows2 = r.rows2;
    L.del_refs2 = r.refs2;
    L.del_defrag = r.defrag;
    col_set_limits(&L);
    for (int round = 0; round < 12; round++) {
      const uint32_t type = round % 3 == 2 ? CT_META_F : CT_META;
      const bool unique = round % 4 == 1;
      const Model m = random_model(g, 300, 20, 60, 15, unique);
      Set sel;
      switch (round % 6) {
        case 0: sel = random_set(g, 300, 10); break;
        case 1: sel = random_set(g, 300, 60); break;
        case 2: sel = m.nulls; break;  // nulls only
        case 3: for (TID t = 1; t <= 300; t++) sel.insert(t); break;  // everything
        case 4: sel = {m.vals.begin()->first}; break;
        default: sel = random_set(g, 320, 95); break;
      }
      const CID col = build_model(db_, m, type);
      const Model want = without(m, sel);
      std::set<EID> before, after;
      for (auto [t, e] : m.vals) before.insert(e);
      for (auto [t, e] : want.vals) after.insert(e);
      const bool emptied = want.vals.empty() && want.nulls.empty();
      const int rc_want = emptied || (type == CT_META && after.size() < before.size()) ? 802 : 0;
      CSTATS cs = open(col);
      TempSet S(db_, sel);
      const VID next = next_temp();
      EXPECT_EQ(col_delete_meta(db_, &cs, S, type), rc_want) << r.what << " round " << round;
      EXPECT_EQ(next_temp(), next);
      col_stats_free(&cs);
      if (emptied) {
        // Emptied to its own type: no tuples left.
        EXPECT_EQ(ctype_of(db_, col), type) << r.what;
        EXPECT_TRUE(read_column(db_, col).vals.empty());
        continue;
      }
      const Model got = read_column(db_, col);
      EXPECT_EQ(got.vals, want.vals) << r.what << " round " << round;
      EXPECT_EQ(got.nulls, want.nulls) << r.what << " round " << round;
    }
  }
}

// The pins the connection's registers hold: a deletion gives back every pin
// it takes.
uint64_t held_pins(CVID v) {
  const VMREG* base = v - v->regnum;
  uint64_t n = 0;
  for (UINT r = 0; r < VM_NREGS; r++) n += base[r].xrefs;
  return n;
}

// The shrunken lists of a deletion edited in place store what their rebuild
// over the whole column stores, and so does the edit that reads every list
// before it writes any: the entity set, every list, the map and the tuples,
// over lists of one tuple and of many, entities emptied, columns past one
// batch of the rebuild (lists across batches, among them a few of some
// 100,000 tuples each, scattered or in one run), lists of runs whose code
// grows past its block when a tuple in the middle goes, and a few deleted
// tuples spread far apart; each gives back the pins it takes.
// The ordinary run takes one column past a batch and one of runs whose
// code grows past its block; the twin every shape.
TEST_F(CopyDeleteTest, ListsKeptInPlaceStoreAsRebuilt) { lists_kept_in_place(false); }
TEST_F(CopyDeleteTest, ListsKeptInPlaceStoreAsRebuiltLong) {
  SKIP_UNLESS_LONG();
  lists_kept_in_place(true);
}

void CopyDeleteTest::lists_kept_in_place(bool full) {
  struct Shape {
    TID n;
    EID ents;
    int pdel;
    TID run;    // tuples of one entity in a row (0: entities at random)
    int spread; // deleted tuples when pdel is 0
  };
  std::vector<Shape> shapes = {Shape{300, 20, 10, 0, 0},     Shape{2000, 1500, 10, 0, 0},  Shape{2000, 40, 60, 0, 0},
                               Shape{20000, 30000, 10, 0, 0}, Shape{150000, 200, 10, 0, 0}, Shape{3000, 0, 5, 40, 0},
                               Shape{140000, 0, 2, 3000, 0}};
  if (full)
    shapes.insert(shapes.end(), {Shape{150000, 400000, 10, 0, 0}, Shape{150000, 90000, 3, 0, 0},
                                 Shape{400000, 60000, 0, 0, 40}, Shape{300000, 3, 10, 0, 0},
                                 Shape{300000, 0, 1, 140000, 0}});
  for (Shape k : shapes) {
    SCOPED_TRACE(testing::Message() << k.n << " tuples, " << k.ents << " entities, " << k.pdel << " % deleted, runs of "
                                    << k.run << ", " << k.spread << " spread");
    std::mt19937 g(static_cast<uint32_t>(k.n + k.ents + k.pdel + k.run));
    Model m;
    if (k.run == 0) {
      m = random_model(g, k.n, k.ents, k.spread ? 30 : 95, 2);
    } else {
      for (TID t = 1; t <= k.n; t++) m.vals[t] = (t - 1) / k.run + 1;
    }
    Set sel = k.pdel ? random_set(g, k.n, k.pdel) : Set{};
    while (static_cast<int>(sel.size()) < k.spread)
      if (const TID t = 1 + g() % k.n; m.vals.count(t)) sel.insert(t);
    // Kept and written as read (0), rebuilt (1), kept and written afterwards
    // (2), kept and written as read with the deleted tuples' bitmap set run
    // by run (3).
    constexpr int WAYS = 4;
    CID cols[WAYS];
    for (CID& c : cols) c = build_model(db_, m, CT_META);
    std::vector<uint8_t> built[WAYS], forms[WAYS];
    for (int way = 0; way < WAYS; way++) {
      const CID col = cols[way];
      CSTATS cs = open(col);
      for (CVID v : {cs.ESV, cs.RUS, cs.EUV, cs.RSV, cs.NSV}) stored_form(v, &built[way]);
      TempSet S(db_, sel);
      const bool before = col_delete_lists_rebuilt_set(way == 1);
      const bool old = rus_keep_tuples_old_set(way == 2);
      const bool windows = rus_keep_deleted_windows_set(way != 3);
      const uint64_t pins = held_pins(cs.RUS);
      const int rc = col_delete_meta(db_, &cs, S, CT_META);
      EXPECT_EQ(held_pins(cs.RUS), pins) << "way " << way;
      rus_keep_deleted_windows_set(windows);
      rus_keep_tuples_old_set(old);
      col_delete_lists_rebuilt_set(before);
      EXPECT_GE(rc, 0);
      for (CVID v : {cs.ESV, cs.RUS, cs.EUV, cs.RSV, cs.NSV}) stored_form(v, &forms[way]);
      col_stats_free(&cs);
      const Model want = without(m, sel);
      EXPECT_EQ(read_column(db_, col).vals, want.vals);
    }
    ASSERT_TRUE(built[0] == built[2]) << "the columns were built alike";
    EXPECT_TRUE(forms[0] == forms[2]) << "written afterwards";
    ASSERT_TRUE(built[0] == built[1]) << "the columns were built alike";
    EXPECT_TRUE(forms[0] == forms[1]);
    ASSERT_TRUE(built[0] == built[3]) << "the columns were built alike";
    EXPECT_TRUE(forms[0] == forms[3]) << "deleted tuples set run by run";
  }
}

std::atomic<uint32_t> g_starts{0};
int count_start(uint32_t) { return g_starts++, 0; }
int refuse(uint32_t) { return 1; }

CopyDeleteTest::WayRun CopyDeleteTest::delete_way(const Model& m, const Set& sel, const MpartHooks* hooks, bool beside,
                                                  bool split, bool batch, std::vector<uint8_t>* form) {
  const CID col = build_model(db_, m, CT_META);
  CSTATS cs = open(col);
  TempSet S(db_, sel);
  const VID next = next_temp();
  const uint64_t pins = held_pins(cs.RUS);
  g_starts = 0;
  col_mpart_set_hooks(hooks);
  const bool was_beside = col_delete_lists_beside_set(beside);
  const bool was_split = col_delete_lists_split_set(split);
  if (batch) col_set_parnum(db_, db_ + 1);
  const int rc = col_delete_meta(db_, &cs, S, CT_META);
  if (batch) col_set_parnum(db_, COL_NOSESS);
  col_delete_lists_split_set(was_split);
  col_delete_lists_beside_set(was_beside);
  col_mpart_set_hooks(nullptr);
  EXPECT_EQ(held_pins(cs.RUS), pins);
  EXPECT_EQ(next_temp(), next);
  EXPECT_EQ(cs.rus_len, c_length(cs.RUS));
  for (CVID v : {cs.ESV, cs.RUS, cs.EUV, cs.RSV, cs.NSV}) stored_form(v, form);
  col_stats_free(&cs);
  return WayRun{rc, g_starts.load(), col_delete_lists_worked(), col};
}

// The lists of a rebuild edited on a worker session beside the map's
// compaction and the entity set store what the serial order stores (entity
// set, every list, the map, the tuples, the result), also when the worker's
// thread or session is refused and the lists are edited afterwards: lists
// of one tuple and of many, lists over segments, the compaction in one
// pass and in place, a column valued at tuples 1..n, nulls; each way gives
// back its pins and temporaries.
// The ordinary run takes one column over segments; the twin also lists of
// many tuples over segments, in place.
TEST_F(CopyDeleteTest, ListsBesideStoreAsSerial) { lists_beside(false); }
TEST_F(CopyDeleteTest, ListsBesideStoreAsSerialLong) {
  SKIP_UNLESS_LONG();
  lists_beside(true);
}

void CopyDeleteTest::lists_beside(bool full) {
  struct Shape {
    TID n;
    EID ents;
    int pval;  // % of tuples valued (100: tuples 1..n, a prefix)
    int pdel;
    bool compact;  // the map compacted in one pass
  };
  const MpartHooks counted{nullptr, count_start, nullptr}, no_thread{nullptr, refuse, nullptr},
      no_session{refuse, nullptr, nullptr};
  struct Way {
    const char* what;
    bool beside;
    const MpartHooks* hooks;
    uint32_t starts;  // worker starts asked for
    bool worked;      // the lists edited on the worker
  };
  const Way ways[] = {{"serial", false, &counted, 0, false},
                      {"beside", true, &counted, 1, true},
                      {"thread refused", true, &no_thread, 0, false},
                      {"session refused", true, &no_session, 0, false}};
  std::vector<Shape> shapes = {Shape{300, 40, 90, 20, false},      Shape{2000, 40, 95, 30, true},
                               Shape{20000, 30000, 90, 10, true},    Shape{30000, 60000, 100, 10, true},
                               Shape{30000, 60000, 100, 10, false},  Shape{150000, 400000, 95, 10, true}};
  if (full) shapes.push_back(Shape{150000, 200, 95, 3, false});
  for (Shape k : shapes) {
    SCOPED_TRACE(testing::Message() << k.n << " tuples, " << k.ents << " entities, " << k.pval << " % valued, "
                                    << k.pdel << " % deleted" << (k.compact ? ", compacted" : ", in place"));
    std::mt19937 g(static_cast<uint32_t>(k.n + k.ents + k.pval + k.pdel));
    Model m;
    if (k.pval == 100)
      for (TID t = 1; t <= k.n; t++) m.vals[t] = 1 + g() % k.ents;
    else
      m = random_model(g, k.n, k.ents, k.pval, 100 - k.pval);
    const Set sel = random_set(g, k.n, k.pdel);
    ColLimits L;
    L.del_defrag = k.compact ? 0 : 1ull << 40;
    col_set_limits(&L);
    std::vector<uint8_t> forms[4];
    int rcs[4] = {};
    // Under ThreadSanitizer the refused ways, which start no worker, are
    // left to the other flavours.
    const auto runs = [&](int w) { return !kUnderTsan || w == 0 || ways[w].starts != 0; };
    for (int w = 0; w < 4; w++) {
      if (!runs(w)) continue;
      const Way& way = ways[w];
      SCOPED_TRACE(way.what);
      const WayRun r = delete_way(m, sel, way.hooks, way.beside, false, false, &forms[w]);
      rcs[w] = r.rc;
      EXPECT_EQ(r.starts, way.starts);
      EXPECT_EQ(r.worked, way.worked);
      const CID col = r.col;
      const Model want = without(m, sel);
      expect_model(col, want, way.what);
    }
    col_set_limits(nullptr);
    for (int w = 1; w < 4; w++) {
      if (!runs(w)) continue;
      EXPECT_EQ(rcs[w], rcs[0]) << ways[w].what;
      EXPECT_TRUE(forms[w] == forms[0]) << ways[w].what;
    }
  }
}

int refuse_first(uint32_t n) { return g_starts++, n == 0 ? 1 : 0; }
int refuse_second(uint32_t n) { return g_starts++, n == 1 ? 1 : 0; }
int refuse_first_attach(uint32_t n) { return n == 0 ? 1 : 0; }

// The lists of a rebuild over several segments, edited in two parts on two
// workers cut at a segment boundary, store what the serial order stores,
// also when either worker's thread or a session is refused and its part is
// edited afterwards: lists of many tuples in both parts, a run of emptied
// lists across the cut, deletions in one part only, a column whose lists
// fit one block (one worker), nulls and the compaction in place; a worker
// of a batch keeps them on one worker; each way gives back its pins and
// temporaries.
// The ordinary run leaves out the spread deletions alone (the cut's shape
// spreads them too); the twin takes them.
TEST_F(CopyDeleteTest, ListsSplitStoreAsSerial) { lists_split(false); }
TEST_F(CopyDeleteTest, ListsSplitStoreAsSerialLong) {
  SKIP_UNLESS_LONG();
  lists_split(true);
}

void CopyDeleteTest::lists_split(bool full) {
  enum Del { SPREAD, ACROSS_CUT, UPPER_ONLY };
  struct Shape {
    const char* what;
    TID n;
    EID ents;
    int pval;
    Del del;
    bool compact;
  };
  const MpartHooks counted{nullptr, count_start, nullptr}, upper_refused{nullptr, refuse_first, nullptr},
      lower_refused{nullptr, refuse_second, nullptr}, one_session{refuse_first_attach, count_start, nullptr},
      no_session{refuse, count_start, nullptr};
  struct Way {
    const char* what;
    bool beside, split;
    const MpartHooks* hooks;
    bool worked, worked1;  // the lists edited on a worker: split, on one worker
    bool batch;            // the deleting session a worker of another
  };
  const Way ways[] = {{"serial", false, true, &counted, false, false, false},
                      {"one worker", true, false, &counted, true, true, false},
                      {"split", true, true, &counted, true, true, false},
                      {"upper thread refused", true, true, &upper_refused, true, false, false},
                      {"lower thread refused", true, true, &lower_refused, true, true, false},
                      {"a session refused", true, true, &one_session, true, false, false},
                      {"sessions refused", true, true, &no_session, false, false, false},
                      {"a batch's worker, one worker", true, true, &counted, true, true, true}};
  constexpr int WAYS = sizeof(ways) / sizeof(ways[0]);
  const Shape shapes[] = {{"spread", 200000, 500000, 95, SPREAD, true},
                          {"emptied across the cut, nulls, in place", 200000, 500000, 90, ACROSS_CUT, false},
                          {"upper part only", 200000, 500000, 95, UPPER_ONLY, true},
                          {"one block", 20000, 30000, 90, SPREAD, true}};
  for (const Shape& k : shapes) {
    if (!full && &k == shapes) continue;
    // Under ThreadSanitizer the cut with deletions on both sides stands for
    // the upper part alone: the same two workers over the same sizes.
    if (kUnderTsan && k.del == UPPER_ONLY) continue;
    SCOPED_TRACE(k.what);
    std::mt19937 g(static_cast<uint32_t>(k.n + k.ents + k.del));
    Model m = random_model(g, k.n, k.ents, k.pval, 100 - k.pval);
    // Lists of many tuples at both ends of the entities.
    for (TID t = 1; t <= k.n; t += 23)
      if (m.vals.count(t)) m.vals[t] = t % 2 ? 1 + t % 40 : k.ents - t % 40;
    std::vector<EID> ents;
    for (auto [t, e] : m.vals) ents.push_back(e);
    std::sort(ents.begin(), ents.end());
    ents.erase(std::unique(ents.begin(), ents.end()), ents.end());
    // The cut: the lower part's last ordinal, the end of the first segment
    // (the shapes over segments have two).
    size_t cut = 0;
    {
      const CID col = build_model(db_, m, CT_META);
      CSTATS cs = open(col);
      ASSERT_EQ(cs.RUS->vtype == CONNECT_TYPE, k.n > 100000);
      if (cs.RUS->vtype == CONNECT_TYPE) {
        ASSERT_EQ(con_size(cs.RUS), 2u);
        const VID seg = con_get_first_seg(cs.RUS);
        cut = seg->physlen;
        con_free_seg(seg);
      }
      col_stats_free(&cs);
    }
    Set sel;
    if (k.del == SPREAD || k.del == ACROSS_CUT) sel = random_set(g, k.n, 10);
    for (auto [t, e] : m.vals) {
      const size_t ord = static_cast<size_t>(std::lower_bound(ents.begin(), ents.end(), e) - ents.begin()) + 1;
      if (k.del == ACROSS_CUT && ord + 30 > cut && ord <= cut + 30) sel.insert(t);
      if (k.del == UPPER_ONLY && ord > cut && g() % 10 == 0) sel.insert(t);
    }
    ColLimits L;
    L.del_defrag = k.compact ? 0 : 1ull << 40;
    col_set_limits(&L);
    std::vector<uint8_t> forms[WAYS];
    int rcs[WAYS];
    for (int w = 0; w < WAYS; w++) {
      const Way& way = ways[w];
      SCOPED_TRACE(way.what);
      const WayRun r = delete_way(m, sel, way.hooks, way.beside, way.split, way.batch, &forms[w]);
      rcs[w] = r.rc;
      const bool two = way.split && !way.batch && cut != 0;
      EXPECT_EQ(r.starts, !way.beside ? 0u : two ? 2u : 1u);
      EXPECT_EQ(r.worked, two ? way.worked : way.worked1);
      const CID col = r.col;
      if (w != 0) continue;  // the others store what this one stores
      const Model want = without(m, sel);
      expect_model(col, want, way.what);
    }
    col_set_limits(nullptr);
    for (int w = 1; w < WAYS; w++) {
      EXPECT_EQ(rcs[w], rcs[0]) << ways[w].what;
      EXPECT_TRUE(forms[w] == forms[0]) << ways[w].what;
    }
  }
}

// The entity set a deletion leaves, written as one union apart from the
// batches' parts, stores what the parts ORed store (entity set, lists, map
// and tuples), over lists of many tuples and of one, even and odd numbers
// of batches, blocks and segmented parts, nothing or everything deleted.
// The ordinary run takes the segmented parts of the odd last part joined;
// the twin the even ones too.
TEST_F(CopyDeleteTest, EntitySetApartStoresAsParts) { entity_set_apart(false); }
TEST_F(CopyDeleteTest, EntitySetApartStoresAsPartsLong) {
  SKIP_UNLESS_LONG();
  entity_set_apart(true);
}

void CopyDeleteTest::entity_set_apart(bool full) {
  struct Shape {
    TID n;
    EID ents;
    int pdel;
    UINT limit;  // the batch buffer's entries
    UINT route;  // the union written apart: 1, 2 with the odd last part joined in its bitmap
  };
  std::vector<Shape> shapes = {Shape{4000, 300, 10, 800, 1},      Shape{4000, 30000, 10, 800, 1},
                               Shape{4000, 30000, 10, 700, 1},      Shape{4000, 30000, 10, 1500, 0},
                               Shape{5000, 100000, 0, 1000, 0},     Shape{3000, 20000, 100, 500, 0},
                               Shape{231000, 2500000, 10, 40000, 2}, Shape{4000, 30000, 10, 0, 0}};
  if (full) shapes.push_back(Shape{185000, 2500000, 10, 40000, 1});
  for (Shape k : shapes) {
    SCOPED_TRACE(testing::Message() << k.n << " tuples, " << k.ents << " entities, " << k.pdel << " % deleted, batches of "
                                    << k.limit);
    std::mt19937 g(k.n + k.ents + k.pdel + k.limit);
    const Model m = random_model(g, k.n, k.ents, 95, 2);
    const Set sel = random_set(g, k.n, k.pdel);
    const CID cols[2] = {build_model(db_, m, CT_META), build_model(db_, m, CT_META)};
    std::vector<uint8_t> forms[2];
    for (int parts = 0; parts < 2; parts++) {
      CSTATS cs = open(cols[parts]);
      TempSet S(db_, sel);
      cast_set_batch_limit(k.limit);
      const bool before = map2bit_parts_set(parts == 1);
      const int rc = col_delete_meta(db_, &cs, S, CT_META);
      map2bit_parts_set(before);
      EXPECT_EQ(map2bit_route(), parts == 0 ? k.route : 0u);
      cast_set_batch_limit(0);
      EXPECT_GE(rc, 0);
      if (cs.ESV != nullptr)
        for (CVID v : {cs.ESV, cs.RUS, cs.EUV, cs.RSV, cs.NSV}) stored_form(v, &forms[parts]);
      col_stats_free(&cs);
      const Model want = without(m, sel);
      if (k.pdel < 100) {
        EXPECT_EQ(read_column(db_, cols[parts]).vals, want.vals);
      }
    }
    EXPECT_TRUE(forms[0] == forms[1]);
  }
}

// A column valued at exactly tuples 1..n takes its tuples as their own
// ordinals when the map is compacted; it stores what ranking them stores
// (map, entity set, lists, tuples), on the compaction and on the in-place
// route, beside columns that only nearly are such a prefix.
TEST_F(CopyDeleteTest, PrefixColumnStoresAsRanked) {
  struct Shape {
    const char* what;
    TID first, n;  // valued tuples first..n
    TID hole;      // a tuple among them left null (0: none)
    TID nulls;     // null tuples after n
    int pdel;
    uint32_t type;
    bool compact;  // the map compacted (else elements deleted in place)
  };
  const Shape shapes[] = {
      {"prefix, compacted", 1, 30000, 0, 0, 10, CT_META, true},
      {"prefix, in place", 1, 30000, 0, 0, 10, CT_META, false},
      {"prefix with nulls after, compacted", 1, 5000, 0, 300, 30, CT_META, true},
      {"prefix, no lists, in place", 1, 5000, 0, 0, 50, CT_META_F, false},
      {"prefix, every tuple but one", 1, 4000, 0, 0, 100, CT_META, true},
      {"from tuple 2, compacted", 2, 30000, 0, 0, 10, CT_META, true},
      {"a hole, compacted", 1, 30000, 777, 0, 10, CT_META, true},
      {"a hole, in place", 1, 30000, 777, 0, 10, CT_META, false},
  };
  for (const Shape& k : shapes) {
    SCOPED_TRACE(k.what);
    std::mt19937 g(k.n + k.hole + k.nulls + static_cast<uint32_t>(k.pdel));
    Model m;
    for (TID t = k.first; t <= k.n; t++) m.vals[t] = 1 + g() % (k.n * 2);
    if (k.hole) {
      m.vals.erase(k.hole);
      m.nulls.insert(k.hole);
    }
    for (TID t = k.n + 1; t <= k.n + k.nulls; t++) m.nulls.insert(t);
    Set sel = random_set(g, k.n + k.nulls, k.pdel);
    if (k.pdel == 100) sel.erase(k.n / 2);
    ColLimits L;
    L.del_defrag = k.compact ? 0 : 1ull << 40;
    col_set_limits(&L);
    std::vector<uint8_t> forms[2];
    for (int ranked = 0; ranked < 2; ranked++) {
      const CID col = build_model(db_, m, k.type);
      CSTATS cs = open(col);
      TempSet S(db_, sel);
      const bool before = col_delete_prefix_ranked_set(ranked == 1);
      EXPECT_GE(col_delete_meta(db_, &cs, S, k.type), 0);
      col_delete_prefix_ranked_set(before);
      for (CVID v : {cs.ESV, cs.RUS, cs.EUV, cs.RSV, cs.NSV})
        if (v != nullptr) stored_form(v, &forms[ranked]);
      col_stats_free(&cs);
      expect_model(col, restrict(m, [&] {
                     Set keep;
                     for (TID t = 1; t <= k.n + k.nulls; t++)
                       if (!sel.count(t)) keep.insert(t);
                     return keep;
                   }()),
                   k.what);
    }
    col_set_limits(nullptr);
    EXPECT_TRUE(forms[0] == forms[1]);
  }
}

TEST_F(CopyDeleteTest, DeleteWithoutListsTakesNoInverseStep) {
  // A full column whose lists are not built yet (a first load not indexed).
  Model m;
  for (TID t = 1; t <= 20; t++) m.vals[t] = t % 4 + 1;
  const CID col = build_model(db_, m, CT_META);
  CSTATS cs = open(col);
  vec_atomic(cs.ESV, 0);
  vec_remove(cs.RUS, 0);
  c_create(cs.RUS, 0);
  cs.rus_len = 0;
  TempSet S(db_, {2, 3, 5});
  EXPECT_EQ(col_delete_meta(db_, &cs, S, CT_META), 0);
  EXPECT_EQ(map_length(cs.EUV), 17u);
  EXPECT_EQ(bit_ones(cs.RSV), 17u);
  col_stats_free(&cs);
}

TEST_F(CopyDeleteTest, PassedDeadlineDoesNotStopADelete) {
  std::mt19937 g(37);
  const Model m = random_model(g, 200, 10, 70, 10);
  const CID col = build_model(db_, m, CT_META);
  CSTATS cs = open(col);
  TempSet S(db_, random_set(g, 200, 30));
  // A deadline that passed before the delete does not stop it; it is in
  // force again afterwards.
  col_set_timelimit(db_, 1);
  EXPECT_GE(col_delete_meta(db_, &cs, S, CT_META), 0);
  EXPECT_EQ(col_abort(db_), 1);
  col_set_timelimit(db_, 0);
  col_stats_free(&cs);
  const Model want = without(m, S.set());
  const Model got = read_column(db_, col);
  EXPECT_EQ(got.vals, want.vals);
  EXPECT_EQ(got.nulls, want.nulls);
}

int64_t g_now = 0;
int64_t test_clock() { return g_now; }

TEST_F(CopyDeleteTest, InterruptDuringADeleteStopsTheStatementAfterwards) {
  std::mt19937 g(39);
  const Model m = random_model(g, 200, 10, 70, 10);
  g_now = 1000;
  col_set_clock(test_clock);
  for (int64_t before : {int64_t{0}, int64_t{5000}}) {
    const CID col = build_model(db_, m, CT_META);
    CSTATS cs = open(col);
    TempSet S(db_, random_set(g, 200, 30));
    col_set_timelimit(db_, static_cast<time_t>(before));
    col_set_delete_hook([](uint32_t db) { EXPECT_EQ(col_interrupt(db), 0); });
    EXPECT_GE(col_delete_meta(db_, &cs, S, CT_META), 0);
    col_set_delete_hook(nullptr);
    col_stats_free(&cs);
    // The interrupt's deadline (now + 1) is the earlier one either way.
    EXPECT_EQ(col_sessdl[db_].timeout.load(), 1001) << before;
    g_now = 1002;
    EXPECT_EQ(col_abort(db_), 1) << before;
    g_now = 1000;
  }
  col_set_timelimit(db_, 0);
  col_set_clock(nullptr);
}

}  // namespace

// A deletion whose lists span several segments of their vector, the
// rebuild's batches small: the list last read is given back before the next
// step leaves its segment (a fatal register fault before), both ways of
// writing the kept lists.
// The ordinary run at one batch size, the twin at two.
TEST_F(CopyDeleteTest, ListsOverSegmentsKeepTheirRegisters) { lists_over_segments(false); }
TEST_F(CopyDeleteTest, ListsOverSegmentsKeepTheirRegistersLong) {
  SKIP_UNLESS_LONG();
  lists_over_segments(true);
}

void CopyDeleteTest::lists_over_segments(bool full) {
  for (UINT limit : {30000u, 36000u}) {
    if (!full && limit != 30000u) continue;
    for (bool old : {false, true}) {
      SCOPED_TRACE(testing::Message() << "batches of " << limit << (old ? ", written afterwards" : ", written as read"));
      std::mt19937 g(180001 + limit);
      const Model m = random_model(g, 180000, 4000000, 95, 2);
      const Set sel = random_set(g, 180000, 10);
      const CID col = build_model(db_, m, CT_META);
      CSTATS cs = open(col);
      TempSet S(db_, sel);
      cast_set_batch_limit(limit);
      const bool before = rus_keep_tuples_old_set(old);
      const int rc = col_delete_meta(db_, &cs, S, CT_META);
      rus_keep_tuples_old_set(before);
      cast_set_batch_limit(0);
      EXPECT_GE(rc, 0);
      col_stats_free(&cs);
      const Model want = without(m, sel);
      EXPECT_EQ(read_column(db_, col).vals, want.vals);
    }
  }
}
