// The frame of an aggregation: the grouping vectors of each kind of
// grouping, the merge of a delta source over its base, and grouping
// through per-group arrays against the list routes.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cgroup.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/cvalues.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/str2/sblob.h"

namespace caggr_test {
namespace {

using Set = std::set<BITS>;

class AggrFrameTest : public OpColTest {};

TEST_F(AggrFrameTest, GroupingVectorsByKind) {
  ColModel bm, dm;
  bm.vals = {{1, 5}, {2, 6}, {4, 5}};
  bm.nulls = {3};
  dm.vals = {{6, 7}};
  dm.nulls = {2};
  const CID base = build_model(db_, bm, CT_META_F), delta = build_model(db_, dm, CT_META_F);
  col_set_basecol(db_, delta, base);
  ColumnData inv;
  inv.type = CT_META_I;
  inv.tuples = {{2, 1}, {3, 2}, {5, 2}};
  const CID g22 = build_column(db_, inv);
  inv.type = CT_META_G;
  const CID g21 = build_column(db_, inv);
  const CID sel = build_logical(db_, {2, 4, 9});
  const CID other = build_model(db_, bm, CT_META);
  struct Case {
    CID grps;
    uint32_t gtype;
    Set T, P;
    uint64_t grpcnt, grpmax;
  };
  const Case cases[] = {
      {0, CT_LOGICAL, {1, 2, 3, 4, 6}, {1, 6}, 1, 5},
      {sel, CT_LOGICAL, {2, 4, 9}, {1, 4}, 1, 3},
      {other, CT_LOGICAL, {1, 2, 3, 4, 6}, {1, 6}, 1, 5},  // another kind: one group
      {g22, CT_META_I, {2, 3, 5}, {}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grps " << c.grps);
    TempSet T(db_), P(db_), E(db_), S(db_), R(db_);
    GRPINFO g{};
    g.grpT_s = T, g.grpP_s = P, g.grpEUV = E, g.grpESV = S, g.grpRUS = R;
    const uint32_t opened = col_gen_grpvecs(&g, c.grps, delta, base);
    EXPECT_EQ(opened, c.gtype == CT_META_I ? 1u : 0u);
    EXPECT_EQ(g.gtype, c.gtype);
    EXPECT_EQ(set_of(g.grpT_s), c.T);
    EXPECT_EQ(set_of(g.grpP_s), c.P);
    EXPECT_EQ(g.grpcnt, c.grpcnt);
    EXPECT_EQ(g.grpmax, c.grpmax);
    EXPECT_EQ(g.tupcnt, c.T.size());
    EXPECT_EQ(c_length(g.grpRUS), c.gtype == CT_META_I ? 2u : 0u);
    EXPECT_EQ(map_length(g.grpEUV), 0u);
    EXPECT_EQ(g.grpO_s, nullptr);
    if (opened) col_stats_free(&g.gstat);
  }
  // A group column: its own vectors, kept where the group column keeps them.
  TempSet T(db_), P(db_), E(db_), S(db_), R(db_);
  GRPINFO g{};
  g.grpT_s = T, g.grpP_s = P, g.grpEUV = E, g.grpESV = S, g.grpRUS = R;
  ASSERT_EQ(col_gen_grpvecs(&g, g21, 0, base), 1u);
  EXPECT_EQ(g.gtype, CT_META_G);
  EXPECT_EQ(g.grpRUS, g.gstat.RUS);
  EXPECT_EQ(g.grpP_s, g.gstat.NSV);
  EXPECT_EQ(g.grpEUV, g.gstat.EUV);
  EXPECT_EQ(g.grpO_s, g.gstat.VSV);
  EXPECT_EQ(g.grpmax, g.gstat.VXV->vvalue);
  EXPECT_EQ(g.grpcnt, 2u);
  col_stats_free(&g.gstat);
}

TEST_F(AggrFrameTest, DeltaMergedIntoATemporary) {
  ColModel bm, dm;
  bm.vals = {{1, 5}, {2, 6}, {4, 5}};
  bm.nulls = {3};
  dm.vals = {{3, 7}};
  dm.nulls = {1};
  const CID base = build_model(db_, bm, CT_META_F), delta = build_model(db_, dm, CT_META_F);
  col_set_basecol(db_, delta, base);
  CID src = 99;
  EXPECT_EQ(col_gen_metaf(db_, &src, 0, base, nullptr), 0);
  EXPECT_EQ(src, base);
  const int64_t before = col_obj_cnt();
  {
    TempSet T(db_, {1, 2, 3});
    ASSERT_EQ(col_gen_metaf(db_, &src, delta, base, T), 1);
  }
  const ColModel got = read_column(db_, src);
  EXPECT_EQ(got.vals, (std::map<TID, EID>{{2, 6}, {3, 7}}));
  EXPECT_EQ(got.nulls, (std::set<TID>{1}));
  EXPECT_EQ(col_remove_i(db_, src, OBJ_COLUMN), 0);
  // A failed merge leaves no temporary.
  col_set_timelimit(db_, 1);
  EXPECT_EQ(col_gen_metaf(db_, &src, delta, base, nullptr), COL_DEADLINE);
  col_set_timelimit(db_, 0);
  EXPECT_EQ(src, 0u);
  EXPECT_EQ(col_obj_cnt(), before);
}

// Read in one pass: an element's search from the top costs more than the
// group build on a map past one block.
std::vector<MVAL> map_of(CVID v) { return map_values(v); }

TEST_F(AggrFrameTest, RegroupingByPositionInBatches) {
  std::mt19937 g(9);
  for (int round = 0; round < 8; round++) {
    ColLimits lim;
    if (round % 2) lim.work_recs = 7;  // many batches, each sorted and written by position
    col_set_limits(&lim);
    const ColModel m = random_model(g, 300, 50, 60, 10);
    const CID col = build_model(db_, m, CT_META_F);
    // The grouped tuples and a random group order over them.
    const Set grouped = random_set(g, 300, 70);
    std::vector<MVAL> pos(grouped.size());
    for (size_t i = 0; i < pos.size(); i++) pos[i] = i + 1;
    std::shuffle(pos.begin(), pos.end(), g);
    std::vector<MVAL> want(pos.size(), 0);
    size_t i = 0;
    for (BITS t : grouped) {
      if (m.vals.count(t)) want[pos[i] - 1] = m.vals.at(t);
      i++;
    }
    CSTATS cs = open_object(db_, col);
    {
      TempSet T(db_, grouped), P(db_), E(db_);
      map_assign(P, pos);
      EXPECT_EQ(col_aggr_genids(E, T, P, &cs, 0, 773), 0u);
      EXPECT_EQ(map_of(E), want) << round;
    }
    col_stats_free(&cs);
  }
}

std::vector<std::vector<SORTWORK4>>* rah_lists = nullptr;
UINT rah_record(SORTWORK4* list, UINT N) {
  rah_lists->emplace_back(list, list + N);
  return 0;
}

TEST_F(AggrFrameTest, RegroupingReadsAConnectMapAhead) {
  // A source map of several segments, in rounds of a batch (the first
  // twenty before the first batch) or at once for a wide spread.
  std::mt19937 g(2);
  constexpr TID N = 300000;
  ColumnData cd;
  cd.type = CT_META_F;
  for (TID t = 1; t <= N; t++) cd.tuples.push_back({t, 100000 + g() % 1000});  // 4-byte elements
  const CID col = build_column(db_, cd);
  std::vector<MVAL> pos(N);
  for (TID t = 0; t < N; t++) pos[t] = t + 1;
  std::shuffle(pos.begin(), pos.end(), g);
  std::vector<MVAL> want(N);
  for (TID t = 0; t < N; t++) want[pos[t] - 1] = cd.tuples[t].second;
  std::vector<std::vector<SORTWORK4>> lists;
  rah_lists = &lists;
  cast_set_rah_hook(rah_record);
  for (const bool rounds : {true, false}) {
    ColLimits lim;
    lim.work_recs = 10000;
    if (rounds)
      lim.rah_rounds = 1000;
    else
      lim.rah_span = 1000;
    col_set_limits(&lim);
    lists.clear();
    CSTATS cs = open_object(db_, col);
    ASSERT_EQ(cs.EUV->vtype, CONNECT_TYPE);
    cs.EUV->vflag &= ~FETCHED_VFLAG;
    {
      TempSet T(db_), P(db_), E(db_);
      bit_mask(T, 1, N);
      map_assign(P, pos);
      EXPECT_EQ(col_aggr_genids(E, T, P, &cs, 0, 777), 0u);
      EXPECT_EQ(map_values(E), want) << rounds;
    }
    // Rounds leave the map unmarked for the next reader; the one pass marks it.
    EXPECT_EQ((cs.EUV->vflag & FETCHED_VFLAG) != 0, !rounds);
    EXPECT_FALSE(lists.empty()) << rounds;
    col_stats_free(&cs);
  }
  cast_set_rah_hook(nullptr);
  rah_lists = nullptr;
}

TEST_F(AggrFrameTest, RegroupingInTupleOrderOrPerValue) {
  std::mt19937 g(13);
  for (const EID vals : {EID{2047}, EID{2048}}) {
    ColumnData cd;
    cd.type = CT_META;
    for (TID t = 1; t <= 2 * vals; t++) cd.tuples.push_back({t, 1 + (t - 1) % vals});
    const CID col = build_column(db_, cd);
    const Set grouped = random_set(g, 2 * vals, 40);
    std::vector<MVAL> inorder;
    for (BITS t : grouped) inorder.push_back(1 + (t - 1) % vals);
    std::vector<MVAL> inuse;
    for (EID e = 1; e <= vals; e++) inuse.push_back(e);
    TempSet T(db_, grouped), P(db_), E(db_);
    vec_remove(P, 2);
    map_create(P, 0, 4);
    CSTATS full;
    col_stats_get(&full, db_, col, 0x0F);  // with its lists: the per-value form up to 2047 values
    const uint32_t rusf = col_aggr_genids(E, T, P, &full, 0, 777);
    EXPECT_EQ(rusf, vals <= 2047 ? 1u : 0u);
    EXPECT_EQ(map_of(E), vals <= 2047 ? inuse : inorder);
    col_stats_free(&full);
    CSTATS plain;
    col_stats_get(&plain, db_, col, 0x05);  // RSV and EUV only
    EXPECT_EQ(col_aggr_genids(E, T, P, &plain, 0, 777), 0u);
    EXPECT_EQ(map_of(E), inorder);
    TempSet none(db_);
    EXPECT_EQ(col_aggr_genids(E, none, P, &plain, 0, 777), 0u);
    EXPECT_EQ(map_of(E), std::vector<MVAL>{0});
    col_stats_free(&plain);
  }
}

TEST_F(AggrFrameTest, RegroupedEntitiesConvertedByOperation) {
  DomainData dd;
  dd.values = {"pear", "apple", "kiwi"};
  dd.eids = {1, 2, 3};
  const CID dom = build_domain(db_, dd);
  ColModel m;
  m.vals = {{1, 1}, {2, 3}, {3, 2}, {5, 1}};
  const CID col = build_model(db_, m, CT_META_F);
  CSTATS cs = open_object(db_, col);
  TempSet T(db_, {1, 2, 3, 4, 5}), P(db_), E(db_);
  vec_remove(P, 2);
  map_create(P, 0, 4);
  EXPECT_EQ(col_aggr_genids(E, T, P, &cs, dom, 773), 0u);
  EXPECT_EQ(map_of(E), (std::vector<MVAL>{3, 2, 1, 3}));  // LIDs: apple 1, kiwi 2, pear 3
  EXPECT_EQ(col_aggr_genids(E, T, P, &cs, dom, 777), 0u);
  const std::vector<MVAL> vids = map_of(E);
  {
    // The value ids the domain gives the same entities.
    CSTATS d;
    col_stats_get(&d, db_, dom, 0x3D);
    TempSet M(db_);
    map_assign(M, {1, 3, 2, 1});
    VID VUV = vec_get(d.VSV, 1);
    val_dom_E2V(M, d.RSV, d.EUV, d.RUS, VUV);
    vec_release(VUV);
    EXPECT_EQ(map_of(M), vids);
    col_stats_free(&d);
  }
  col_stats_free(&cs);
}

TEST_F(AggrFrameTest, ResultsLoadedIntoTheDestinationDomain) {
  // A value-coded domain takes the entities themselves.
  DomainData nd;
  nd.type = DT_NATURAL;
  nd.eids = {2};
  const CID nat = build_domain(db_, nd);
  {
    TempSet E(db_), V(db_);
    map_assign(E, {5, 9, 5, 0});
    EXPECT_EQ(col_gen_loaddom(nat, E, V, DT_NATURAL, 0, 0), 0);
  }
  EXPECT_EQ(child_bits(db_, nat, CRV_RSV), (std::vector<BITS>{2, 5, 9}));
  EXPECT_EQ(col_gen_loaddom(0, nullptr, nullptr, DT_NATURAL, 0, 0), 0);
  // A stored-value domain adds the values; the index step makes its EUV
  // current, so the LIDs follow the collation.
  DomainData sd;
  sd.values = {"m"};
  sd.eids = {1};
  const CID str = build_domain(db_, sd);
  TempSet E(db_), V(db_);
  const char* vals[] = {"b", "a", "b"};
  c_create(V, 3);
  for (ELT i = 0; i < 3; i++) {
    VID c = vec_get(V, i + 1);
    str_asc2byte(c, vals[i], 1);
    vec_release(c);
  }
  // Under an operation mutex, as a partition worker adds them (the lock
  // order holds).
  ASSERT_EQ(col_gen_loaddom(str, E, V, 169, 1, 43), 0);
  const std::vector<MVAL> ents = map_of(E);
  ASSERT_EQ(ents.size(), 3u);
  EXPECT_EQ(ents[0], ents[2]);
  EXPECT_NE(ents[0], ents[1]);
  EXPECT_EQ(c_length(V), 0u);  // the values are given back
  CSTATS d;
  col_stats_get(&d, db_, str, 0x7F);
  EXPECT_EQ(col_gen_indexdom(db_, &d, 3, 169), 0);
  EXPECT_EQ(col_gen_indexdom(db_, &d, 3, DT_NATURAL), 0);
  TempSet M(db_);
  map_assign(M, {ents[0], ents[1], 1});
  EXPECT_EQ(val_dom_E2L(M, d.RSV, d.EUV, d.RUS), 0u);
  EXPECT_EQ(map_of(M), (std::vector<MVAL>{2, 1, 3}));
  col_stats_free(&d);
}

TEST_F(AggrFrameTest, EveryPathCleansUp) {
  // On success, a failed merge and a deadline after the regrouping,
  // nothing is left.
  ColModel bm, dm;
  bm.vals = {{1, 5}, {2, 6}, {4, 5}};
  dm.vals = {{3, 7}};
  const CID base = build_model(db_, bm, CT_META), delta = build_model(db_, dm, CT_META_F);
  col_set_basecol(db_, delta, base);
  ColumnData gd;
  gd.type = CT_META_I;
  gd.tuples = {{1, 1}, {2, 2}, {3, 1}, {4, 2}};
  const CID g22 = build_column(db_, gd);
  struct Case {
    CID delta, grps;
    uint32_t op;
    bool expired;
    int rc;
  };
  const Case cases[] = {
      {delta, g22, 773, false, 0}, {delta, 0, 777, false, 0}, {0, 0, 769, false, 0},
      {delta, g22, 773, true, COL_DEADLINE},  // the merge stops
      {0, 0, 777, true, COL_DEADLINE},        // stopped after the regrouping
  };
  const int64_t objs = col_obj_cnt();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " delta " << c.delta);
    const VID before = next_temp();
    {
      TempSet E(db_);
      AIV a{};
      a.dbcnum = db_;
      a.aggrop = c.op;
      a.stype = CT_META;
      a.delta = c.delta;
      a.base = base;
      a.grps = c.grps;
      a.E_s = E;
      if (c.expired) col_set_timelimit(db_, 1);
      EXPECT_EQ(col_aggr_i(&a), c.rc);
      col_set_timelimit(db_, 0);
    }
    EXPECT_EQ(col_obj_cnt(), objs);
    EXPECT_EQ(col_bigbuf_size(db_), 0u);
    EXPECT_EQ(next_temp(), before);
  }
}

// ---- Grouping through per-group arrays against the list routes ----

// Everything a reader can see of a column or domain: its attribute word,
// each child's bits or values (with a map's element size) and each list.
struct Snapshot {
  uint64_t attr = 0;
  std::vector<std::vector<BITS>> bits;
  std::vector<std::vector<MVAL>> maps;
  std::vector<UINT> widths;
  uint64_t vxv = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(uint32_t db, CID id) {
  Snapshot s;
  s.attr = col_get_attrval(db, id);
  if (attr_ctype(s.attr) == CT_EMPTY) return s;
  const bool dom = attr_otype(s.attr) == OBJ_DOMAIN;
  CSTATS c{};
  col_stats_get(&c, db, id, dom ? 0x1F : type2mask[attr_ctype(s.attr) - 17]);
  const auto bits = [&s](CVID v) { s.bits.push_back(v == nullptr ? std::vector<BITS>{} : bits_of(v)); };
  const auto map = [&s](CVID v) {
    const bool none = v == nullptr || v->vtype == ATOMIC_TYPE;
    s.maps.push_back(none ? std::vector<MVAL>{} : map_of(v));
    s.widths.push_back(none ? 0 : map_maxesiz(v));
  };
  bits(c.RSV);
  bits(c.NSV);
  bits(c.ESV);
  map(c.EUV);
  if (dom) {
    map(c.RUS);
  } else {
    map(c.VSV);
    if (c.RUS != nullptr && c.RUS->vtype != ATOMIC_TYPE)
      for (ELT k = 1; k <= c_length(c.RUS); k++) {
        VID l = vec_get(c.RUS, k);
        bits(l);
        vec_free(l);
      }
    if (c.VXV != nullptr && c.VXV->vtype == ATOMIC_TYPE) s.vxv = c.VXV->vvalue;
  }
  col_stats_free(&c);
  return s;
}

class GroupDirectTest : public OpColTest {
 protected:
  void SetUp() override {
    OpColTest::SetUp();
    mc_ = cdata.mop_cnt;
  }
  void TearDown() override {
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc_;
    OpColTest::TearDown();
  }
  // Bit 1: the arrays, else the list routes; bit 2: four workers, the
  // arrays' parts of 64 tuples and up (the list routes' partitioned forms
  // stay out of reach, the aggregation's by its limit).
  void route(int how) {
    ColLimits lim;
    lim.group_direct = how & 1;
    if (how & 2) lim.aggr_mpart = uint64_t{1} << 62;
    lim.fill_blocks = how & 2 ? 1 : lim.fill_blocks;
    col_set_limits(&lim);
    col_mpart_set_scale(how & 2 ? uint64_t{1} << 14 : 1);
    cdata.mop_cnt = how & 2 ? 4 : 1;
  }
  // The column of m; with delta read as a delta over a base holding its
  // even tuples (each entity + 1).
  CID values_column(const ColModel& m, bool delta) {
    const CID v = build_model(db_, m, CT_META);
    if (!delta) return v;
    ColModel even;
    for (auto [t, e] : m.vals)
      if (t % 2 == 0) even.vals[t] = e + 1;
    col_set_basecol(db_, v, build_model(db_, even, CT_META));
    col_set_flagbit(db_, v, 0x01);
    return v;
  }
  uint32_t mc_ = 1;
};

// The group build of each option set and every aggregate the array route
// serves (counts 769, 771, 772; SUM and AVG into INTEGER and NUMSTR), run
// by the list routes and by the arrays, on one session and (the executor's
// options) in parts over four workers, over a table of shapes: the same codes, the same group
// column (every vector, the trace), the same results and destination
// domains. The shapes the arrays take are checked to take them, the others
// to decline.
TEST_F(GroupDirectTest, ArrayRoutesGiveTheListRoutesResults) {
  constexpr EID kB = 0x80000000;  // INTEGER's bias
  struct Shape {
    const char* name;
    ColModel g, v;
    bool vdelta;     // v read as a delta over a base holding its even tuples
    bool built;      // the build takes the arrays
    bool summed;     // SUM and AVG take the tuple order
  };
  std::vector<Shape> shapes;
  const auto model = [](TID n, auto&& f) {
    ColModel m;
    for (TID t = 1; t <= n; t++) f(m, t);
    return m;
  };
  const auto vals = [&](TID n, int nullpct) {
    return model(n, [&](ColModel& m, TID t) {
      if (static_cast<int>(t * 37 % 100) < nullpct)
        m.nulls.insert(t);
      else
        m.vals[t] = kB + t * 7919 % 1009 - 400;  // negative ones too
    });
  };
  shapes.push_back({"dense", model(3000, [](ColModel& m, TID t) { m.vals[t] = 10 + t % 7; }), vals(3000, 0), false,
                    true, true});
  shapes.push_back({"null keys", model(3000, [](ColModel& m, TID t) {
                      if (t % 11 == 0) m.nulls.insert(t); else m.vals[t] = kB + t % 5; }),
                    vals(3000, 0), false, true, true});
  shapes.push_back({"null values", model(3000, [](ColModel& m, TID t) { m.vals[t] = 3 + t % 9; }), vals(3000, 30),
                    false, true, true});
  shapes.push_back({"both null, gaps", model(3000, [](ColModel& m, TID t) {
                      if (t % 3 == 0) return;
                      if (t % 13 == 0) m.nulls.insert(t); else m.vals[t] = 1 + t % 4; }),
                    model(3000, [](ColModel& m, TID t) {
                      if (t % 3 != 0 && t % 4 != 0) m.vals[t] = kB + t; }),
                    false, true, true});
  shapes.push_back({"one group", model(500, [](ColModel& m, TID t) { m.vals[t] = 77; }), vals(500, 10), false, true,
                    true});
  shapes.push_back({"only nulls in a group", model(600, [](ColModel& m, TID t) { m.vals[t] = t <= 300 ? 1 : 2; }),
                    model(600, [](ColModel& m, TID t) { if (t <= 300) m.vals[t] = kB + t; else m.nulls.insert(t); }),
                    false, true, true});
  shapes.push_back({"many groups", model(4000, [](ColModel& m, TID t) { m.vals[t] = 1 + t * 7 % 2500; }),
                    vals(4000, 5), false, true, true});
  shapes.push_back({"span past the table", model(900, [](ColModel& m, TID t) { m.vals[t] = 1 + (t % 3) * 1000000; }),
                    vals(900, 0), false, false, true});
  shapes.push_back({"values outside the grouping", model(900, [](ColModel& m, TID t) { if (t % 2) m.vals[t] = t % 4; }),
                    vals(900, 0), false, true, true});
  shapes.push_back({"delta values", model(800, [](ColModel& m, TID t) { m.vals[t] = 5 + t % 6; }),
                    model(800, [](ColModel& m, TID t) { if (t % 5 == 0) m.vals[t] = kB + 3 * t; }), true, true, false});
  shapes.push_back({"sums past 64 bits", model(40, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 2; }),
                    model(40, [](ColModel& m, TID t) { m.vals[t] = kB + (EID{1} << 62) + t; }), false, true, true});
  const std::vector<std::vector<TID>> builds{{144}, {132, 144}, {130, 144}, {130, 132, 144}, {132}};
  struct Agg {
    uint32_t op, ddtype;
  };
  const Agg aggs[] = {{769, 164}, {771, 164}, {772, 164}, {777, 164}, {777, 165}, {779, 165}};
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(sh.name);
    const CID g = build_model(db_, sh.g, CT_META);
    const CID v = values_column(sh.v, sh.vdelta);
    const CID sdom = col_create_i(db_, OBJ_DOMAIN, DT_INTEGER, 1);
    {
      CSTATS s = open_object(db_, g);
      TempSet P(db_), O(db_), E(db_);
      EXPECT_EQ(col_group_direct(P, O, E, &s, 8) != -1, sh.built);
      col_stats_free(&s);
    }
    for (const std::vector<TID>& opts : builds) {
      SCOPED_TRACE(testing::Message() << "options " << opts.front() << " " << opts.back());
      struct Run {
        int rc = 0;
        std::vector<std::string> trace;
        Snapshot group;
        std::vector<int> rcs;
        std::vector<Snapshot> results, domains;
      } runs[4];
      // In parts only the first shapes with the executor's options (each
      // worker's start and session cost).
      const int routes = &sh - shapes.data() < 4 && opts == std::vector<TID>{132, 144} ? 4 : 2;
      for (int direct = 0; direct < routes; direct++) {
        route(direct);
        Run& r = runs[direct];
        const CID G = col_create(3), dsel = build_logical(db_, opts);
        ASSERT_EQ(col_promote(G, CT_META_G), 0);
        r.trace = traced_lines('W', [&] { r.rc = col_assign(G, dsel, g, 0); });
        // The entry line names the objects; workers write their sessions'.
        if (!r.trace.empty()) r.trace.erase(r.trace.begin());
        std::erase_if(r.trace, [](const std::string& l) {
          return l.find("col_attach(") != std::string::npos || l.find("col_detach(") != std::string::npos;
        });
        r.group = snapshot(db_, G);
        if ((direct & 1) && r.rc == 0) {
          TempSet T(db_), P(db_), E(db_), S(db_), R(db_);
          GRPINFO gi{};
          gi.grpT_s = T, gi.grpP_s = P, gi.grpEUV = E, gi.grpESV = S, gi.grpRUS = R;
          const uint32_t opened = col_gen_grpvecs(&gi, G, 0, v);
          const bool positions = opts.back() == 144 || opts.front() == 130;
          // The frame passes a delta's merge as merged.
          EXPECT_EQ(col_aggr_by_tuple(db_, gi, 777, DT_INTEGER, v, sh.vdelta ? v : 0),
                    sh.summed && !sh.vdelta && positions);
          if (opened) col_stats_free(&gi.gstat);
        }
        for (const Agg& a : aggs) {
          const CID ddom = col_create_i(db_, OBJ_DOMAIN, a.ddtype, 1), dst = col_create(3);
          r.rcs.push_back(col_aggr(dst, ddom, v, G, sdom, a.op));
          r.results.push_back(snapshot(db_, dst));
          r.domains.push_back(snapshot(db_, ddom));
        }
      }
      for (int direct = 1; direct < routes; direct += 2) {
        SCOPED_TRACE(direct == 1 ? "one session" : "in parts");
        const Run &got = runs[direct], &want = runs[direct - 1];
        EXPECT_EQ(got.rc, want.rc);
        EXPECT_EQ(got.trace, want.trace);
        EXPECT_TRUE(got.group == want.group);
        EXPECT_EQ(got.rcs, want.rcs);
        for (size_t k = 0; k < std::size(aggs); k++) {
          EXPECT_TRUE(got.results[k] == want.results[k]) << aggs[k].op << " into " << aggs[k].ddtype;
          EXPECT_TRUE(got.domains[k] == want.domains[k]) << aggs[k].op << " into " << aggs[k].ddtype;
        }
      }
    }
  }
}

// The blocks of a column's entity map: where each begins, its elements'
// width and bytes.
std::vector<std::pair<ELT, std::vector<BYTE>>> map_blocks(uint32_t db, CID col) {
  CSTATS c{};
  col_stats_get(&c, db, col, 0x04);
  std::vector<std::pair<ELT, std::vector<BYTE>>> out;
  for (ELT e = 1; e <= map_length(c.EUV);) {
    const MapBlock b = map_block_get(c.EUV, e);
    out.emplace_back(b.before * 8 + b.width, std::vector<BYTE>(b.data, b.data + b.count * b.width));
    e = b.before + b.count + 1;
    map_block_free(c.EUV, b);
  }
  col_stats_free(&c);
  return out;
}

// A position map past one block (2^18 four-byte elements), filled as it
// grows, with null keys among the tuples and in parts (a block at a time):
// the same group column as the lists give, in the same blocks either way.
TEST_F(GroupDirectTest, PositionMapPastOneBlock) {
  ColModel m;
  for (TID t = 1; t <= 270000; t++) {
    if (t % 1000 == 0)
      m.nulls.insert(t);
    else
      m.vals[t] = 1 + t % 3;
  }
  const CID g = build_model(db_, m, CT_META);
  Snapshot got[4];
  std::vector<std::pair<ELT, std::vector<BYTE>>> blocks[4];
  for (int how = 0; how < 4; how++) {
    route(how);
    const CID G = col_create(3);
    ASSERT_EQ(col_promote(G, CT_META_G), 0);
    ASSERT_EQ(col_assign(G, build_logical(db_, {132, 144}), g, 0), 0);
    got[how] = snapshot(db_, G);
    blocks[how] = map_blocks(db_, G);
  }
  EXPECT_TRUE(got[1] == got[0]);
  EXPECT_TRUE(got[3] == got[2]);
  ASSERT_EQ(blocks[1].size(), 2u);
  EXPECT_TRUE(blocks[3] == blocks[1]);
  ASSERT_EQ(got[1].maps[0].size(), 270000u);
  EXPECT_EQ(got[1].maps[0][999], 269731u);  // the first null, after the valued
}

// The decimals of a stored-value domain's entities in use, in entity order.
std::vector<std::string> domain_values(uint32_t db, CID dom) {
  ColOpen d(db, dom, 0x3D);
  const CSTATS& c = d.cs;
  std::vector<std::string> out;
  if (set_ones(c.RSV) == 0) return out;
  TempSet M(db);
  bit2map(M, c.RSV);
  if (c.cflag & 0x10) {
    cast_T2E(M, c.RSV, c.EUV);
  } else {
    VID VUV = vec_get(c.VSV, 1);
    val_dom_E2V(M, c.RSV, c.EUV, c.RUS, VUV);
    vec_release(VUV);
  }
  VID SDV = vec_get(c.VSV, 2), LOV = vec_get(c.VSV, 3);
  vs_open(nullptr, LOV->ctxreg, SDV->ctxreg);
  for (MVAL v : map_values(M)) {
    const VSVAL x = vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, v);
    out.emplace_back(reinterpret_cast<const char*>(x.ptr), x.len);
  }
  vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
  vec_release(LOV);
  vec_release(SDV);
  return out;
}

// SUM and AVG of a decimal source whose values are all 64-bit integers,
// added in binary by tuple, against the decimal route over the lists: the
// same codes, result columns, destination domains and their stored values,
// on one session and in parts over four workers. Any other value in the
// domain, a delta or values outside the grouping keep the decimal route.
// A function column (a key composed through a join) grouped by the build,
// by the arrays and by the lists, on one session and in parts, gives the
// group column its refinement and linearization (code 0x94) give, and the
// META column of the same map's build: every vector, and the counts, sums
// and FIRST read from it. Shapes: dense keys, null keys, gaps, one group,
// groups of one tuple (first, middle, last), keys spanning past the arrays'
// table, keys spanning the widest table or one past it (above and below the
// first tuple's key), only null keys.
TEST_F(GroupDirectTest, FunctionColumnBuildGivesItsRefinementsGroups) {
  constexpr EID kB = 0x80000000;
  const auto model = [](TID n, auto&& f) {
    ColModel m;
    for (TID t = 1; t <= n; t++) f(m, t);
    return m;
  };
  const std::pair<const char*, ColModel> shapes[] = {
      {"dense", model(3000, [](ColModel& m, TID t) { m.vals[t] = 1 + t * 5 % 7; })},
      {"null keys", model(2000, [](ColModel& m, TID t) { if (t % 9 == 0) m.nulls.insert(t); else m.vals[t] = 4 + t % 3; })},
      {"gaps", model(2000, [](ColModel& m, TID t) { if (t % 4 == 0) return; if (t % 17 == 0) m.nulls.insert(t); else m.vals[t] = 2 + t % 5; })},
      {"one group", model(500, [](ColModel& m, TID t) { m.vals[t] = 9; })},
      {"groups of one tuple", model(1000, [](ColModel& m, TID t) { m.vals[t] = t == 1 || t == 500 || t == 1000 ? 20 + t : 1 + t % 3; })},
      {"span past the table", model(900, [](ColModel& m, TID t) { m.vals[t] = 1 + (t % 3) * 1000000; })},
      {"widest span, first key the greatest", model(600, [](ColModel& m, TID t) { m.vals[t] = t == 1 ? 65536 : 1 + t % 4; })},
      {"widest span, first key the least", model(600, [](ColModel& m, TID t) { m.vals[t] = t == 1 ? 3 : t == 300 ? 65538 : 4 + t % 4; })},
      {"span one past the widest", model(600, [](ColModel& m, TID t) { m.vals[t] = t == 1 ? 70000 : t == 599 ? 70000 - 65536 : 69990 + t % 4; })},
      {"only null keys", model(300, [](ColModel& m, TID t) { m.nulls.insert(t); })},
  };
  const ColModel vm = model(3000, [](ColModel& m, TID t) { if (t % 10 == 3) m.nulls.insert(t); else m.vals[t] = kB + t * 7919 % 1009; });
  const CID nat = col_create_i(db_, OBJ_DOMAIN, DT_INTEGER, 1);
  for (const auto& [name, gm] : shapes) {
    SCOPED_TRACE(name);
    const CID gf = build_model(db_, gm, CT_META_F), gmeta = build_model(db_, gm, CT_META);
    ASSERT_EQ(attr_ctype(col_get_attrval(db_, gf)), CT_META_F);
    {
      const std::string nm = name;
      const bool taken = nm != "span past the table" && nm != "span one past the widest" && nm != "only null keys";
      CSTATS s = open_object(db_, gf);
      TempSet P(db_), O(db_), E(db_), L(db_);
      EXPECT_EQ(col_group_direct(P, O, E, &s, 8, {}, L) != -1, taken);
      EXPECT_EQ(col_group_direct(P, O, E, &s, 8), -1) << "no lists to make";
      col_stats_free(&s);
    }
    ColModel vcut;
    for (auto [t, e] : vm.vals)
      if (gm.vals.count(t) || gm.nulls.count(t)) vcut.vals[t] = e;
    const CID v = build_model(db_, vcut, CT_META);
    const auto results = [&](CID G) {
      std::vector<Snapshot> out{snapshot(db_, G)};
      for (uint32_t op : {769u, 777u}) {
        const CID ddom = col_create_i(db_, OBJ_DOMAIN, 164, 1), dst = col_create(3);
        EXPECT_EQ(col_aggr(dst, ddom, v, G, nat, op), 0) << op;
        out.push_back(snapshot(db_, dst));
      }
      const CID first = col_create(3);
      EXPECT_EQ(col_aggr(first, nat, gf, G, nat, 775), 0);
      out.push_back(snapshot(db_, first));
      return out;
    };
    route(0);
    const CID want = col_create(3);
    ASSERT_EQ(col_map(want, gf, 0, 0, 100), 0);
    ASSERT_EQ(col_linearize(want, 0x94), 0);
    const std::vector<Snapshot> expected = results(want);
    for (int how : {0, 1, 3}) {
      SCOPED_TRACE(testing::Message() << "route " << how);
      route(how);
      for (const CID src : {gf, gmeta}) {
        const CID G = col_create(3);
        ASSERT_EQ(col_promote(G, CT_META_G), 0);
        ASSERT_EQ(col_assign(G, build_logical(db_, {132, 144}), src, 0), 0);
        EXPECT_EQ(col_check2(G), 0);
        const std::vector<Snapshot> got = results(G);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); k++) EXPECT_TRUE(got[k] == expected[k]) << (src == gf ? "function" : "META") << " " << k;
      }
    }
  }
}

// The composite key of several META columns, built as one column, gives
// the groups their refinement one after the other and the linearization
// give, in the same order: the group column, the counts, a sum and each
// group's first entity the same, on one session and in parts; with a
// selection (a dense one, its key from the lists; a sparse one, from the
// maps) and without; entity numbers spread wide; function columns (their
// entities those present); more combinations than 2^16 (ranked among those
// present). A tuple of the selection without a value in a source, nulls,
// and a column twice are not taken.
TEST_F(GroupDirectTest, CompositeKeyGivesTheRefinementsGroups) {
  constexpr EID kB = 0x80000000;
  const auto model = [](TID n, auto&& f) {
    ColModel m;
    for (TID t = 1; t <= n; t++) f(m, t);
    return m;
  };
  const TID N = 3000;
  const ColModel a = model(N, [](ColModel& m, TID t) { m.vals[t] = 1 + t * 7 % 3; });
  const ColModel b = model(N, [](ColModel& m, TID t) { m.vals[t] = 1 + (t * 13 % 5) * 1000003; });
  const ColModel c = model(N, [](ColModel& m, TID t) { m.vals[t] = 40 + t % 11; });
  const ColModel holes = model(N, [](ColModel& m, TID t) { if (t % 50 != 0) m.vals[t] = 3 + t % 4; });
  const ColModel nulls = model(N, [](ColModel& m, TID t) { if (t % 50 == 0) m.nulls.insert(t); else m.vals[t] = 3 + t % 4; });
  const ColModel wide = model(N, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 300; });
  const ColModel wide2 = model(N, [](ColModel& m, TID t) { m.vals[t] = 1 + t * 7 % 301; });
  const ColModel v = model(N, [](ColModel& m, TID t) { m.vals[t] = kB + t * 7919 % 1009; });
  const CID A = build_model(db_, a, CT_META), B = build_model(db_, b, CT_META), C = build_model(db_, c, CT_META);
  const CID H = build_model(db_, holes, CT_META), U = build_model(db_, nulls, CT_META);
  const CID W = build_model(db_, wide, CT_META), W2 = build_model(db_, wide2, CT_META);
  const CID V = build_model(db_, v, CT_META);
  const CID FA = build_model(db_, a, CT_META_F), FB = build_model(db_, b, CT_META_F);
  const CID FH = build_model(db_, holes, CT_META_F);
  const CID nat = col_create_i(db_, OBJ_DOMAIN, DT_INTEGER, 1);
  std::vector<TID> most, few, fewValued, unvalued;
  for (TID t = 1; t <= N; t++) {
    if (t % 7 != 0) most.push_back(t);
    if (t % 29 == 0) few.push_back(t);
    if (t % 29 == 0 && t % 50 != 0) fewValued.push_back(t);
    if (t % 25 == 0) unvalued.push_back(t);
  }
  const CID selMost = build_logical(db_, most), selFew = build_logical(db_, few);
  const CID selFewValued = build_logical(db_, fewValued);
  const CID selOdd = build_logical(db_, unvalued);
  struct Case {
    const char* name;
    std::vector<CID> srcs;
    CID sel;
    bool taken;
  } cases[] = {
      {"two columns", {A, B}, 0, true},
      {"three, a dense selection", {B, C, A}, selMost, true},
      {"three, a sparse selection", {C, A, B}, selFew, true},
      {"holes outside the selection", {A, H}, selFewValued, true},
      {"a tuple of the selection unvalued", {A, H}, selOdd, false},
      {"null tuples", {A, U}, 0, false},
      {"2^16 combinations and more", {W, W2, C}, 0, true},
      {"many combinations, a dense selection", {C, W2, B, W}, selMost, true},
      {"function columns", {FB, A, FA}, 0, true},
      {"function columns, a sparse selection", {FA, FH}, selFewValued, true},
      {"a column twice", {A, B, A}, 0, false},
  };
  const auto results = [&](CID G, CID first) {
    std::vector<Snapshot> out{snapshot(db_, G)};
    for (uint32_t op : {769u, 777u}) {
      const CID ddom = col_create_i(db_, OBJ_DOMAIN, 164, 1), dst = col_create(3);
      EXPECT_EQ(col_aggr(dst, ddom, V, G, nat, op), 0) << op;
      out.push_back(snapshot(db_, dst));
    }
    const CID f = col_create(3);
    EXPECT_EQ(col_aggr(f, nat, first, G, nat, 775), 0);
    out.push_back(snapshot(db_, f));
    return out;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    route(0);
    // The refinement as the SQL layer's group node makes it.
    CID want = col_create(3), tmp = col_create(3);
    ASSERT_EQ(col_map(want, k.srcs[0], k.srcs[1], k.sel, 100), 0);
    for (size_t i = 2; i < k.srcs.size(); i++) {
      ASSERT_EQ(col_map(tmp, want, k.srcs[i], 0, 100), 0);
      std::swap(want, tmp);
    }
    ASSERT_EQ(col_linearize(want, 0x94), 0);
    const std::vector<Snapshot> expected = results(want, k.srcs[0]);
    for (int how : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "route " << how);
      route(how);
      const CID key = col_create(3);
      ASSERT_EQ(col_group_key(key, static_cast<uint32_t>(k.srcs.size()), k.srcs.data(), k.sel), k.taken ? 0 : 1);
      if (!k.taken) {
        EXPECT_EQ(attr_ctype(col_get_attrval(db_, key)), CT_EMPTY) << "nothing written";
        continue;
      }
      EXPECT_EQ(col_check2(key), 0);
      const CID G = col_create(3);
      ASSERT_EQ(col_promote(G, CT_META_G), 0);
      ASSERT_EQ(col_assign(G, build_logical(db_, {132, 144}), key, 0), 0);
      EXPECT_EQ(col_check2(G), 0);
      const std::vector<Snapshot> got = results(G, k.srcs[0]);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t j = 0; j < got.size(); j++) EXPECT_TRUE(got[j] == expected[j]) << j;
    }
  }
}

// A function column's lists made in parts (runs of whole groups on the
// workers, handed over through chunk columns), and again with the first
// worker or every worker refused, are the one thread's: the stored bytes of
// the group starts, the position map and every list, and the groups' first
// tuples (their width is the walk's, which the parts' scale here sets). Shapes:
// fewer groups than workers with a list of one tuple, a few large groups
// over several blocks, many groups with nulls and gaps.
TEST_F(GroupDirectTest, FunctionColumnListsInPartsAreTheOneThreadsBytes) {
  const auto model = [](TID n, auto&& f) {
    ColModel m;
    for (TID t = 1; t <= n; t++) f(m, t);
    return m;
  };
  const std::pair<const char*, ColModel> shapes[] = {
      {"two groups, one of a tuple", model(5000, [](ColModel& m, TID t) { m.vals[t] = t == 2500 ? 8 : 3; })},
      {"large groups", model(600000, [](ColModel& m, TID t) { m.vals[t] = 1 + (t % 1000 < 400 ? t % 7 : t / 1000 % 3); })},
      {"many groups, nulls and gaps", model(40000, [](ColModel& m, TID t) {
         if (t % 11 == 0) return;
         if (t % 13 == 0) m.nulls.insert(t); else m.vals[t] = 5 + t * 7919 % 61 + (t == 777 ? 100 : 0);
       })},
  };
  const auto refuse_first = [](uint32_t n) { return n == 0 ? 1 : 0; };
  const auto refuse_all = [](uint32_t) { return 1; };
  const MpartHooks first_refused{nullptr, refuse_first, nullptr}, all_refused{nullptr, refuse_all, nullptr};
  for (const auto& [name, gm] : shapes) {
    SCOPED_TRACE(name);
    const CID gf = build_model(db_, gm, CT_META_F);
    std::vector<uint8_t> bytes[4];
    std::vector<MVAL> starts[4];
    for (int r = 0; r < 4; r++) {
      route(r == 0 ? 1 : 3);
      col_mpart_set_hooks(r == 2 ? &first_refused : r == 3 ? &all_refused : nullptr);
      CSTATS s = open_object(db_, gf);
      TempSet P(db_), O(db_), E(db_), L(db_);
      const int64_t largest = col_group_direct(P, O, E, &s, 12, {}, L);
      col_mpart_set_hooks(nullptr);
      col_stats_free(&s);
      ASSERT_GT(largest, 0) << r;
      bytes[r].resize(sizeof largest);
      std::memcpy(bytes[r].data(), &largest, sizeof largest);
      for (CVID v : {static_cast<VID>(P), static_cast<VID>(E), static_cast<VID>(L)}) stored_form(v, &bytes[r]);
      starts[r] = map_of(O);
    }
    for (int r = 1; r < 4; r++) {
      EXPECT_TRUE(bytes[r] == bytes[0]) << "route " << r;
      EXPECT_EQ(starts[r], starts[0]) << "route " << r;
    }
  }
}

TEST_F(GroupDirectTest, DecimalIntegerSumsGiveTheDecimalRoutesResults) {
  const auto model = [](TID n, auto&& f) {
    ColModel m;
    for (TID t = 1; t <= n; t++) f(m, t);
    return m;
  };
  std::vector<std::string> mixed;  // negatives, zero, positives
  for (int k = 0; k < 300; k++) mixed.push_back(std::to_string(k * 7919 % 2001 - 1000));
  const std::vector<std::string> edges{"9223372036854775807", "-9223372036854775808", "1", "-1", "0"};
  const auto with = [](std::vector<std::string> v, const char* x) {
    v.push_back(x);
    return v;
  };
  struct Shape {
    const char* name;
    std::vector<std::string> values;
    ColModel g, v;
    bool vdelta;     // v read as a delta over a base holding its even tuples
    bool binary;     // the domain's values are taken as integers
    bool own;        // the values of v's own entities are
    int scaled = 0;  // with fractions taken: the scale (-1: refused)
  };
  const auto values = [&](TID n, EID k, int nullpct) {
    return model(n, [&](ColModel& m, TID t) {
      if (static_cast<int>(t * 37 % 100) < nullpct)
        m.nulls.insert(t);
      else
        m.vals[t] = 1 + t * 7 % k;
    });
  };
  const std::vector<Shape> shapes{
      {"many groups", mixed, model(3000, [](ColModel& m, TID t) { m.vals[t] = 1 + t * 7 % 400; }),
       values(3000, 300, 0), false, true, true},
      {"nulls", mixed, model(2000, [](ColModel& m, TID t) {
         if (t % 11 == 0) m.nulls.insert(t); else m.vals[t] = 1 + t % 9; }),
       values(2000, 300, 25), false, true, true},
      {"one group", mixed, model(700, [](ColModel& m, TID t) { m.vals[t] = 77; }), values(700, 300, 10), false,
       true, true},
      {"zero totals", {"5", "-5"}, model(400, [](ColModel& m, TID t) { m.vals[t] = 1 + (t - 1) / 2 % 7; }),
       model(400, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 2; }), false, true, true},
      {"64-bit edges", edges, model(60, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 3; }),
       model(60, [](ColModel& m, TID t) { m.vals[t] = t < 40 ? 1 + t % 2 : 1 + t % 5; }), false, true, true},
      {"a fraction in the domain", with(mixed, "2.5"),
       model(900, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 5; }), values(900, 301, 0), false, false, false, 1},
      {"a fraction in the domain only", with(mixed, "2.5"),
       model(900, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 5; }), values(900, 300, 0), false, false, true, 1},
      {"fractions of several scales", with(with(with(mixed, "2.5"), "-0.125"), "1234.5678"),
       model(900, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 5; }), values(900, 303, 10), false, false, false, 2},
      {"a fraction beside the 64-bit edge", with(edges, "0.5"),
       model(90, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 2; }), values(90, 6, 0), false, false, false, -1},
      {"past 64 bits in the domain", with(edges, "9223372036854775808"),
       model(90, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 2; }), values(90, 6, 0), false, false, false, -1},
      {"values outside the grouping", mixed, model(900, [](ColModel& m, TID t) { if (t % 2) m.vals[t] = t % 4; }),
       values(900, 300, 0), false, true, true},
      {"delta values", mixed, model(800, [](ColModel& m, TID t) { m.vals[t] = 5 + t % 6; }),
       model(800, [](ColModel& m, TID t) { if (t % 5 == 0) m.vals[t] = 1 + t % 299; }), true, true, true},
  };
  struct Agg {
    uint32_t op, ddtype;
  };
  const Agg aggs[] = {{777, DT_NUMSTR}, {779, DT_NUMSTR}, {777, DT_INTEGER}};
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(sh.name);
    DomainData dd;
    dd.type = DT_NUMSTR;
    for (const std::string& x : sh.values) dd.values.push_back(decimal_of(x.c_str()));
    const CID sdom = build_domain(db_, dd), g = build_model(db_, sh.g, CT_META);
    const CID v = values_column(sh.v, sh.vdelta);
    DecInts ints;
    ASSERT_EQ(col_aggr_dec_ints(db_, sdom, 0, 4000, &ints, true), sh.scaled >= 0);
    if (sh.scaled >= 0) {
      EXPECT_EQ(ints.scale, sh.scaled);
      // Each entry is its value in units of 100^-scale.
      for (size_t e = 1; e <= sh.values.size(); e++) {
        CNUM z[XCNUM_LEN], want[XCNUM_LEN];
        slb2ctml(z, ints[e]);
        cshift100(z, z, ints.scale);
        asc2ctml(want, sh.values[e - 1].c_str());
        EXPECT_STREQ(reinterpret_cast<const char*>(z), reinterpret_cast<const char*>(want)) << sh.values[e - 1];
      }
    }
    ASSERT_EQ(col_aggr_dec_ints(db_, sdom, 0, 4000, &ints), sh.binary);
    if (sh.values == edges) {
      ASSERT_EQ(ints.size, 6u);
      EXPECT_EQ(ints[1], INT64_MAX);
      EXPECT_EQ(ints[2], INT64_MIN);
      EXPECT_EQ(ints[4], -1);
    }
    EXPECT_FALSE(col_aggr_dec_ints(db_, sdom, 0, sh.values.size() - 1, &ints));  // more values than tuples
    // v's own entities through its lists: a value of the domain it never
    // holds does not count, nor toward the bound.
    if (!sh.vdelta) {
      std::set<EID> held;
      for (auto [t, e] : sh.v.vals) held.insert(e);
      ASSERT_EQ(col_aggr_dec_ints(db_, sdom, v, held.size(), &ints), sh.own);
      if (sh.own) {
        for (EID e : held) EXPECT_EQ(std::to_string(ints[e]), sh.values[e - 1]) << e;
        EXPECT_LE(ints.size, *held.rbegin() + 1);
      }
      EXPECT_FALSE(col_aggr_dec_ints(db_, sdom, v, held.size() - 1, &ints));
    }
    struct Run {
      std::vector<int> rcs;
      std::vector<Snapshot> results, domains;
      std::vector<std::vector<std::string>> stored;
    } runs[4];
    for (int how = 0; how < 4; how++) {
      route(how);
      const CID G = col_create(3);
      ASSERT_EQ(col_promote(G, CT_META_G), 0);
      ASSERT_EQ(col_assign(G, build_logical(db_, {132, 144}), g, 0), 0);
      if (how == 1) {
        TempSet T(db_), P(db_), E(db_), S(db_), R(db_);
        GRPINFO gi{};
        gi.grpT_s = T, gi.grpP_s = P, gi.grpEUV = E, gi.grpESV = S, gi.grpRUS = R;
        const uint32_t opened = col_gen_grpvecs(&gi, G, 0, v);
        EXPECT_EQ(col_aggr_by_tuple(db_, gi, 777, DT_NUMSTR, v, sh.vdelta ? v : 0), !sh.vdelta);
        if (opened) col_stats_free(&gi.gstat);
      }
      Run& r = runs[how];
      // Grouped by G; one group of every tuple (no grouping); one group of
      // a LOGICAL selection holding some of v's tuples and others.
      std::vector<TID> some;
      for (TID t = 1; t <= 4000; t++)
        if (t % 3 != 0) some.push_back(t);
      for (const CID by : {G, CID{0}, build_logical(db_, some)})
        for (const Agg& a : aggs) {
          const CID ddom = col_create_i(db_, OBJ_DOMAIN, a.ddtype, 1), dst = col_create(3);
          r.rcs.push_back(col_aggr(dst, ddom, v, by, sdom, a.op));
          r.results.push_back(snapshot(db_, dst));
          r.domains.push_back(snapshot(db_, ddom));
          r.stored.push_back(a.ddtype == DT_NUMSTR ? domain_values(db_, ddom) : std::vector<std::string>{});
        }
    }
    for (int how = 1; how < 4; how += 2) {
      SCOPED_TRACE(how == 1 ? "one session" : "in parts");
      const Run &got = runs[how], &want = runs[how - 1];
      EXPECT_EQ(got.rcs, want.rcs);
      for (size_t k = 0; k < want.results.size(); k++) {
        const Agg& a = aggs[k % std::size(aggs)];
        SCOPED_TRACE(k < std::size(aggs) ? "grouped" : k < 2 * std::size(aggs) ? "whole" : "a selection");
        EXPECT_TRUE(got.results[k] == want.results[k]) << a.op << " into " << a.ddtype;
        EXPECT_TRUE(got.domains[k] == want.domains[k]) << a.op << " into " << a.ddtype;
        EXPECT_EQ(got.stored[k], want.stored[k]) << a.op << " into " << a.ddtype;
      }
    }
    EXPECT_EQ(runs[0].rcs[0], 0);
  }
}


// The aggregates straight from the key's and the sources' entity maps
// (col_aggr_keyed) against the group column's route (the group build with
// the executor's options, then col_aggr each), for a META key and for a
// function column of the same map, on one session and in parts over four
// workers: the same result columns and destination domains byte for byte,
// the same first failure; the shapes the route does not take (an updated
// key or source among them) are answered 1 with nothing written. FIRST reads the key itself, or (the dense
// shapes) another column at each group's first tuple.
TEST_F(GroupDirectTest, KeyedAggregatesGiveTheGroupColumnsResults) {
  constexpr EID kB = 0x80000000;  // INTEGER's bias
  const auto model = [](TID n, auto&& f) {
    ColModel m;
    for (TID t = 1; t <= n; t++) f(m, t);
    return m;
  };
  std::vector<std::string> mixed;
  for (int k = 0; k < 300; k++) mixed.push_back(std::to_string(k * 7919 % 2001 - 1000));
  struct Shape {
    const char* name;
    ColModel g, v;
    bool decimal;  // v's entities are those of the decimal domain of mixed
    bool taken;
    bool kdelta = false, vdelta = false;  // the key, the values read as updated (values_column)
  };
  const auto ints = [&](TID n, int nullpct) {
    return model(n, [&](ColModel& m, TID t) {
      if (static_cast<int>(t * 37 % 100) < nullpct)
        m.nulls.insert(t);
      else
        m.vals[t] = kB + t * 7919 % 1009 - 400;
    });
  };
  const auto decs = [&](TID n, int nullpct) {
    return model(n, [&](ColModel& m, TID t) {
      if (static_cast<int>(t * 37 % 100) < nullpct)
        m.nulls.insert(t);
      else
        m.vals[t] = 1 + t * 7 % 300;
    });
  };
  const std::vector<Shape> shapes{
      {"dense", model(3000, [](ColModel& m, TID t) { m.vals[t] = 10 + t % 7; }), ints(3000, 0), false, true},
      {"null keys", model(3000, [](ColModel& m, TID t) {
         if (t % 11 == 0) m.nulls.insert(t); else m.vals[t] = kB + t % 5; }), ints(3000, 0), false, true},
      {"null values", model(3000, [](ColModel& m, TID t) { m.vals[t] = 3 + t % 9; }), ints(3000, 30), false, true},
      {"both null, gaps", model(3000, [](ColModel& m, TID t) {
         if (t % 3 == 0) return;
         if (t % 13 == 0) m.nulls.insert(t); else m.vals[t] = 1 + t % 4; }),
       model(3000, [](ColModel& m, TID t) { if (t % 3 != 0 && t % 4 != 0) m.vals[t] = kB + t; }), false, true},
      {"values outside the grouping", model(900, [](ColModel& m, TID t) { if (t % 2) m.vals[t] = t % 4; }),
       ints(1200, 0), false, true},
      {"many groups", model(4000, [](ColModel& m, TID t) { m.vals[t] = 1 + t * 7 % 2500; }), ints(4000, 5), false, true},
      {"decimals", model(3000, [](ColModel& m, TID t) { m.vals[t] = 1 + t * 7 % 400; }), decs(3000, 0), true, true},
      {"decimals, nulls", model(2000, [](ColModel& m, TID t) {
         if (t % 11 == 0) m.nulls.insert(t); else m.vals[t] = 1 + t % 9; }), decs(2000, 25), true, true},
      {"sums past 64 bits", model(40, [](ColModel& m, TID t) { m.vals[t] = 1 + t % 2; }),
       model(40, [](ColModel& m, TID t) { m.vals[t] = kB + (EID{1} << 62) + t; }), false, true},
      {"span past the table", model(900, [](ColModel& m, TID t) { m.vals[t] = 1 + (t % 3) * 1000000; }), ints(900, 0),
       false, false},
      {"empty key", ColModel{}, ints(100, 0), false, false},
      // An updated column's own maps hold only its changed tuples.
      {"updated key", model(800, [](ColModel& m, TID t) { m.vals[t] = 5 + t % 6; }), ints(800, 0), false, false, true},
      {"updated values", model(800, [](ColModel& m, TID t) { m.vals[t] = 5 + t % 6; }),
       model(800, [&](ColModel& m, TID t) { if (t % 5 == 0) m.vals[t] = kB + 3 * t; }), false, false, false, true},
  };
  struct Agg {
    uint32_t op, ddtype;
    bool other;  // FIRST of the other column
  };
  const std::vector<Agg> keyed{
      {769, DT_INTEGER, false}, {775, 0, false}, {777, DT_INTEGER, false}, {772, DT_NUMSTR, false}, {777, DT_NUMSTR, false}};
  const std::vector<Agg> other{{769, DT_INTEGER, false}, {775, 0, true}, {777, DT_NUMSTR, false}};
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(sh.name);
    CID sdom;
    if (sh.decimal) {
      DomainData dd;
      dd.type = DT_NUMSTR;
      for (const std::string& x : mixed) dd.values.push_back(decimal_of(x.c_str()));
      sdom = build_domain(db_, dd);
    } else {
      sdom = col_create_i(db_, OBJ_DOMAIN, DT_INTEGER, 1);
    }
    const CID nat = col_create_i(db_, OBJ_DOMAIN, DT_NATURAL, 1);
    const bool empty = sh.g.vals.empty() && sh.g.nulls.empty();
    const bool dense = !empty && sh.g.nulls.empty() && sh.g.vals.rbegin()->first == sh.g.vals.size();
    const CID v = values_column(sh.v, sh.vdelta);
    // The other column: a function column of the key's map.
    const CID w = empty ? 0 : build_model(db_, sh.g, CT_META_F);
    for (const uint32_t form : {CT_META, CT_META_F}) {
      if (empty && form == CT_META_F) continue;
      if (sh.kdelta && form == CT_META_F) continue;
      const CID g = empty ? col_create(3) : sh.kdelta ? values_column(sh.g, true) : build_model(db_, sh.g, form);
      for (const std::vector<Agg>* aggs : {&keyed, &other}) {
        if (aggs == &other && !dense) continue;
        SCOPED_TRACE(testing::Message() << (form == CT_META ? "META" : "function") << " key"
                                        << (aggs == &other ? ", FIRST of another column" : ""));
        const uint32_t na = static_cast<uint32_t>(aggs->size());
        struct Run {
          int rc = 0;
          std::vector<Snapshot> results, domains;
        } runs[4];
        for (int how = 0; how < 4; how++) {
          route(how & 2 ? 3 : 1);
          Run& r = runs[how];
          CID dsts[5], ddoms[5], srcs[5], sdoms[5];
          ARG ops[5];
          for (uint32_t k = 0; k < na; k++) {
            const Agg& a = (*aggs)[k];
            dsts[k] = col_create(3);
            ddoms[k] = a.op == 775 ? nat : col_create_i(db_, OBJ_DOMAIN, a.ddtype, 1);
            srcs[k] = a.op == 769 ? 0 : a.op == 775 ? (a.other ? w : g) : v;
            sdoms[k] = a.op == 775 ? nat : sdom;
            ops[k] = a.op;
          }
          if (how & 1) {
            r.rc = col_aggr_keyed(na, dsts, ddoms, srcs, sdoms, ops, g);
            if (!sh.taken) {
              EXPECT_EQ(r.rc, 1);
              for (uint32_t k = 0; k < na; k++) EXPECT_EQ(col_info(dsts[k], COL_INFO_TYPE), CT_EMPTY) << k;
              continue;
            }
          } else {
            if (!sh.taken) continue;
            const CID G = col_create(3);
            ASSERT_EQ(col_promote(G, CT_META_G), 0);
            ASSERT_EQ(col_assign(G, build_logical(db_, {132, 144}), g, 0), 0);
            for (uint32_t k = 0; k < na && r.rc == 0; k++) r.rc = col_aggr(dsts[k], ddoms[k], srcs[k], G, sdoms[k], ops[k]);
          }
          for (uint32_t k = 0; k < na; k++) {
            r.results.push_back(snapshot(db_, dsts[k]));
            r.domains.push_back(snapshot(db_, ddoms[k]));
          }
        }
        if (!sh.taken) continue;
        for (int how = 1; how < 4; how += 2) {
          SCOPED_TRACE(how == 1 ? "one session" : "in parts");
          const Run &got = runs[how], &want = runs[how - 1];
          EXPECT_EQ(got.rc, want.rc);
          if (want.rc != 0) continue;
          for (uint32_t k = 0; k < na; k++) {
            EXPECT_TRUE(got.results[k] == want.results[k]) << (*aggs)[k].op << " into " << (*aggs)[k].ddtype;
            if ((*aggs)[k].op != 775) {
              EXPECT_TRUE(got.domains[k] == want.domains[k]) << (*aggs)[k].op << " into " << (*aggs)[k].ddtype;
            }
          }
        }
        EXPECT_EQ(runs[0].rc, std::string(sh.name) == "sums past 64 bits" && aggs == &keyed ? -438 : 0);
      }
    }
  }
}

// The entities dom_load gives the texts in num (257: texts), in their order.
std::vector<EID> load_values(uint32_t db, CID num, const std::vector<const char*>& texts) {
  std::vector<uint64_t> mem(2 + 2 * texts.size());
  auto* v = reinterpret_cast<VALS*>(mem.data());
  v->argc = static_cast<uint32_t>(texts.size());
  v->arytype = 257;
  for (size_t i = 0; i < texts.size(); i++) v->u.vals[i] = VAL{std::strlen(texts[i]), reinterpret_cast<const uint8_t*>(texts[i])};
  const CID ents = col_create(1);
  EXPECT_EQ(dom_load(ents, num, v), 0);
  EXPECT_EQ(dom_index(num), 0);
  std::vector<EID> out;
  for (auto [t, e] : read_column(db, ents).vals) out.push_back(e);
  EXPECT_EQ(col_remove(ents), 0);
  return out;
}

// A permanent META column (with its lists) whose tuple t holds ents[t - 1].
CID entity_column(uint32_t db, const std::vector<EID>& ents) {
  ColModel m;
  for (size_t t = 0; t < ents.size(); t++) m.vals[t + 1] = ents[t];
  return build_model(db, m, CT_META);
}

// SUM of w's values over one group of all its tuples into ddom (0: a
// fresh domain of the session db, whose stored values are answered).
std::vector<std::string> sum_of(uint32_t db, CID w, CID num, TID tuples, CID into = 0) {
  ColModel one;
  for (TID t = 1; t <= tuples; t++) one.vals[t] = 1;
  const CID g = build_model(db, one, CT_META), G = col_create(3), dst = col_create(3);
  const CID ddom = into != 0 ? into : dom_create(1, DT_NUMSTR);
  EXPECT_EQ(col_promote(G, CT_META_G), 0);
  EXPECT_EQ(col_assign(G, build_logical(db, {132, 144}), g, 0), 0);
  EXPECT_EQ(col_aggr(dst, ddom, w, G, num, 777), 0);
  if (into != 0) return {};
  std::vector<std::string> got = domain_values(db, ddom);
  EXPECT_EQ(dom_remove(ddom), 0);
  return got;
}

// A decimal domain's integer values kept between calls: made once for a
// column (and once for the whole domain) and given again while nothing
// can have changed what an entity means; not given after a value is
// deleted and its number given to another value, after the domain's id is
// removed and given to another domain, or when the limit keeps none. A SUM
// into the domain only adds its results' values: the column's table stands
// (the whole domain's does not: it lacks the new entities).
TEST_F(GroupDirectTest, KeptDecimalValuesFollowTheirDomainsChanges) {
  route(1);
  const CID num = dom_create(1, DT_NUMSTR);
  const std::vector<EID> e = load_values(db_, num, {"10", "20", "30", "40"});
  ASSERT_EQ(e.size(), 4u);
  const CID w = entity_column(db_, {e[0], e[1], e[1], e[2]});
  DecInts ints;
  const auto converted = [&](CID src, uint64_t most, EID x, int64_t want, uint64_t made, int line = __builtin_LINE()) {
    SCOPED_TRACE(line);
    const uint64_t c0 = col_aggr_dec_converts();
    ASSERT_TRUE(col_aggr_dec_ints(db_, num, src, most, &ints));
    EXPECT_EQ(ints[x], want) << src;
    EXPECT_EQ(col_aggr_dec_converts() - c0, made) << src;
  };
  converted(w, 4, e[1], 20, 1);
  converted(w, 4, e[1], 20, 0);
  converted(0, 8, e[3], 40, 1);
  converted(0, 8, e[1], 20, 0);
  EXPECT_FALSE(col_aggr_dec_ints(db_, num, w, 2, &ints));  // the bound holds for a kept table too
  const uint64_t c0 = col_aggr_dec_converts();
  EXPECT_EQ(sum_of(db_, w, num, 4), std::vector<std::string>{decimal_of("80")});
  sum_of(db_, w, num, 4, num);
  EXPECT_EQ(col_aggr_dec_converts(), c0);
  converted(w, 4, e[1], 20, 0);
  converted(0, 8, e[1], 20, 1);
  // 20 deleted (w still names its number; the store closes up, so the
  // later numbers are no longer their value ids) and the number given to 77.
  ASSERT_EQ(dom_subset(num, num, build_logical(db_, {e[1]})), 801);
  EXPECT_FALSE(col_aggr_dec_ints(db_, num, w, 4, &ints));
  converted(0, 8, e[3], 40, 1);
  const CID w3 = entity_column(db_, {e[0], e[2], e[3]});
  converted(w3, 3, e[2], 30, 1);
  EXPECT_EQ(sum_of(db_, w3, num, 3), std::vector<std::string>{decimal_of("80")});
  const std::vector<EID> again = load_values(db_, num, {"77"});
  ASSERT_EQ(again, std::vector<EID>{e[1]});
  converted(w, 4, e[1], 77, 1);
  converted(0, 8, e[1], 77, 1);
  EXPECT_EQ(sum_of(db_, w, num, 4), std::vector<std::string>{decimal_of("194")});
  // The id of a removed domain given to another.
  ASSERT_EQ(col_remove(w), 0);
  ASSERT_EQ(dom_remove(num), 0);
  const CID num2 = dom_create(1, DT_NUMSTR);
  ASSERT_EQ(num2, num);
  const std::vector<EID> f = load_values(db_, num2, {"5", "6"});
  converted(0, 8, f[1], 6, 1);
  // None kept (the sizes measured so); then room for one of two tables:
  // the least recently used goes.
  const CID w2 = entity_column(db_, {f[0]});
  ColLimits lim = col_limits;
  lim.kept_ints = 0;
  col_set_limits(&lim);
  converted(0, 8, f[1], 6, 1);
  const uint64_t whole = ints.size * sizeof(int32_t);
  converted(0, 8, f[1], 6, 1);
  converted(w2, 1, f[0], 5, 1);
  const uint64_t part = ints.size * sizeof(int32_t);
  lim.kept_ints = whole + part - 1;
  col_set_limits(&lim);
  converted(0, 8, f[1], 6, 0);  // kept before the limit fell to 0
  converted(w2, 1, f[0], 5, 1);
  converted(w2, 1, f[0], 5, 0);
  converted(0, 8, f[1], 6, 1);
}

// Sessions summing one column beside a session that adds values to its
// domain (sums into it) keep seeing its values; after that session deletes
// one of them and gives its number to another value, every session sees
// the new one.
TEST_F(GroupDirectTest, KeptDecimalValuesAcrossSessions) {
  route(1);
  const CID num = dom_create(1, DT_NUMSTR);
  const std::vector<EID> e = load_values(db_, num, {"1", "2", "3"});
  const CID w = entity_column(db_, {e[0], e[1], e[2], e[2]});
  std::barrier phase(4);
  in_sessions(4, [&](uint32_t db, int k) {
    for (int r = 0; r < 6; r++) {
      if (k == 0)
        sum_of(db, w, num, 4, num);
      else
        EXPECT_EQ(sum_of(db, w, num, 4), std::vector<std::string>{decimal_of("9")}) << k;
    }
    phase.arrive_and_wait();
    if (k == 0) {
      EXPECT_EQ(dom_subset(num, num, build_logical(db, {e[2]})), 801);
      EXPECT_EQ(load_values(db, num, {"100"}), std::vector<EID>{e[2]});
    }
    phase.arrive_and_wait();
    for (int r = 0; r < 3; r++) EXPECT_EQ(sum_of(db, w, num, 4), std::vector<std::string>{decimal_of("203")}) << k;
  });
}


// SUM and AVG of an expression evaluated inside the sum (col_aggr_expr,
// col_aggr_keyed's exprs) against its column made by col_expr node by
// node and aggregated by col_aggr: over decimal and INTEGER columns with
// nulls, literals, a node's own selection, the rounding of a decimal
// result, grouped by a group column, by a selection, by none and by a
// key, on one session and in parts over four workers: the same result
// columns and destination domains byte for byte. Where the column's run
// would refuse a value (too many digits) or round one to a number of
// significant digits, the route answers 1 and writes nothing.
TEST_F(GroupDirectTest, ExpressionSumsGiveTheExpressionColumnsResults) {
  constexpr EID kB = 0x80000000;  // INTEGER's bias
  constexpr TID kN = 3000;
  const CID price = dom_create(1, DT_NUMSTR), disc = dom_create(1, DT_NUMSTR);
  const CID qdom = col_create_i(db_, OBJ_DOMAIN, DT_INTEGER, 1);
  std::vector<std::string> ptxt, dtxt;
  for (int k = 0; k < 400; k++) ptxt.push_back(std::to_string(k * 7919 % 90001 - 20000) + "." + std::to_string(10 + k % 90));
  for (int k = 0; k <= 10; k++) dtxt.push_back("0.0" + std::to_string(k % 10) + (k == 10 ? "5" : ""));
  std::vector<const char*> pp, dp;
  for (const std::string& s : ptxt) pp.push_back(s.c_str());
  for (const std::string& s : dtxt) dp.push_back(s.c_str());
  const std::vector<EID> pe = load_values(db_, price, pp), de = load_values(db_, disc, dp);
  ColModel pm, dm, qm, gm;
  for (TID t = 1; t <= kN; t++) {
    if (t % 17 == 0) pm.nulls.insert(t); else pm.vals[t] = pe[t * 31 % pe.size()];
    if (t % 23 == 0) dm.nulls.insert(t); else dm.vals[t] = de[t * 7 % de.size()];
    if (t % 29 != 0) qm.vals[t] = kB + t * 13 % 50 - 10;
    gm.vals[t] = 1 + t * 11 % 37;
  }
  const CID p = build_model(db_, pm, CT_META), d = build_model(db_, dm, CT_META), q = build_model(db_, qm, CT_META);
  const CID g = build_model(db_, gm, CT_META);
  std::vector<TID> some;
  for (TID t = 1; t <= kN; t++)
    if (t % 3 != 0) some.push_back(t);
  const CID sel = build_logical(db_, some);
  static const char kOne[] = "1";
  const auto col = [](CID c, CID dom) { return AGGREXSRC{AGGREX_COLUMN, 0, c, dom, VAL{0, nullptr}}; };
  const auto one = [] { return AGGREXSRC{AGGREX_LITERAL, 0, 0, DT_NUMSTR, VAL{1, reinterpret_cast<const uint8_t*>(kOne)}}; };
  const auto node = [](uint32_t k) { return AGGREXSRC{AGGREX_NODE, k, 0, 0, VAL{0, nullptr}}; };
  const auto dec = [](uint32_t op, uint32_t w, uint32_t s, AGGREXSRC a, AGGREXSRC b, CID on = 0) {
    return AGGREXNODE{op, w, s, 273, DT_NUMSTR, on, {a, b}};
  };
  struct Shape {
    const char* name;
    std::vector<AGGREXNODE> nodes;
    bool taken;
    bool made = taken;  // the column's run gives the column
  };
  const std::vector<Shape> shapes{
      {"price x (1 - discount), rounded", {dec(579, 15, 2, one(), col(d, disc)), dec(580, 15, 2, col(p, price), node(0))}, true},
      {"significant digits, none dropped", {dec(579, 0, 3, one(), col(d, disc)), dec(580, 0, 12, col(p, price), node(0))},
       true},
      {"significant digits dropped", {dec(579, 0, 3, one(), col(d, disc)), dec(580, 0, 4, col(p, price), node(0))},
       false, true},
      {"three nodes", {dec(579, 15, 2, one(), col(d, disc)), dec(578, 15, 2, one(), col(d, disc)),
                       dec(580, 18, 4, col(p, price), node(0)), dec(580, 20, 4, node(2), node(1))}, true},
      {"an integer times a decimal", {dec(580, 20, 2, col(q, qdom), col(p, price))}, true},
      {"integers into an integer",
       {AGGREXNODE{578, 10, 0, 275, DT_INTEGER, 0, {col(q, qdom), col(q, qdom)}}}, true},
      {"a node's selection", {dec(579, 15, 2, col(p, price), col(d, disc), sel)}, true},
      {"too many digits", {dec(580, 6, 2, col(p, price), col(p, price))}, false},
  };
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(sh.name);
    const uint32_t rtype = sh.nodes.back().rtype;
    for (int how = 0; how < 4; how += 2) {
      SCOPED_TRACE(how ? "in parts" : "one session");
      route(how | 1);
      // The column made node by node, each result in a domain of its own.
      std::vector<CID> made, doms;
      int rc = 0;
      for (const AGGREXNODE& n : sh.nodes) {
        CEX x{n.param1, n.param2, n.param3, {}, {}, {}};
        CEXV* v[2] = {&x.src1, &x.src2};
        for (int i = 0; i < 2; i++) {
          const AGGREXSRC& s = n.src[i];
          *v[i] = s.kind == AGGREX_NODE ? CEXV{made[s.node], doms[s.node], VAL{0, nullptr}} : CEXV{s.col, s.dom, s.val};
        }
        made.push_back(col_create(3));
        doms.push_back(n.rtype == DT_INTEGER ? col_create_i(db_, OBJ_DOMAIN, DT_INTEGER, 1) : dom_create(1, n.rtype));
        VAL on{n.sel, nullptr};
        if (rc == 0) rc = col_expr(made.back(), doms.back(), &x, &on, n.exprop);
      }
      EXPECT_EQ(rc == 0, sh.made) << rc;
      const AGGREX ex{static_cast<uint32_t>(sh.nodes.size()), sh.nodes.data(), doms.back(), 0};
      const CID G = col_create(3);
      ASSERT_EQ(col_promote(G, CT_META_G), 0);
      ASSERT_EQ(col_assign(G, build_logical(db_, {132, 144}), g, 0), 0);
      for (const CID by : {G, CID{0}, sel})
        for (const ARG op : {ARG{777}, ARG{779}}) {
          SCOPED_TRACE(testing::Message() << op << (by == G ? " grouped" : by == 0 ? " whole" : " a selection"));
          const uint32_t ddt = op == 777 && rtype == DT_INTEGER ? DT_INTEGER : DT_NUMSTR;
          const CID want = col_create(3), got = col_create(3);
          const CID wdom = col_create_i(db_, OBJ_DOMAIN, ddt, 1), gdom = col_create_i(db_, OBJ_DOMAIN, ddt, 1);
          const int taken = col_aggr_expr(got, gdom, &ex, by, op);
          if (!sh.taken) {
            EXPECT_EQ(taken, 1);
            EXPECT_EQ(col_info(got, COL_INFO_TYPE), CT_EMPTY);
            continue;
          }
          ASSERT_EQ(col_aggr(want, wdom, made.back(), by, doms.back(), op), 0);
          ASSERT_EQ(taken, 0);
          EXPECT_TRUE(snapshot(db_, got) == snapshot(db_, want));
          EXPECT_TRUE(snapshot(db_, gdom) == snapshot(db_, wdom));
          if (ddt == DT_NUMSTR) EXPECT_EQ(domain_values(db_, gdom), domain_values(db_, wdom));
        }
      if (!sh.taken) continue;
      // By the key: COUNT(*), and the sum beside a SUM of a column.
      CID dsts[3], ddoms[3], wants[3], wdoms[3];
      const CID srcs[3] = {0, made.back(), q}, sdoms[3] = {0, doms.back(), qdom};
      const ARG ops[3] = {769, 777, 777};
      const uint32_t ddt = rtype == DT_INTEGER ? DT_INTEGER : DT_NUMSTR;
      for (int k = 0; k < 3; k++) {
        dsts[k] = col_create(3), wants[k] = col_create(3);
        ddoms[k] = col_create_i(db_, OBJ_DOMAIN, k == 1 ? ddt : DT_INTEGER, 1);
        wdoms[k] = col_create_i(db_, OBJ_DOMAIN, k == 1 ? ddt : DT_INTEGER, 1);
      }
      const AGGREX* exs[3] = {nullptr, &ex, nullptr};
      const CID xsrcs[3] = {0, 0, q};
      ASSERT_EQ(col_aggr_keyed(3, dsts, ddoms, xsrcs, sdoms, ops, g, exs), 0);
      for (int k = 0; k < 3; k++) ASSERT_EQ(col_aggr(wants[k], wdoms[k], srcs[k], G, sdoms[k], ops[k]), 0) << k;
      for (int k = 0; k < 3; k++) {
        EXPECT_TRUE(snapshot(db_, dsts[k]) == snapshot(db_, wants[k])) << k;
        EXPECT_TRUE(snapshot(db_, ddoms[k]) == snapshot(db_, wdoms[k])) << k;
      }
    }
  }
}

}  // namespace
}  // namespace caggr_test
