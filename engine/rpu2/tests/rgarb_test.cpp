// Garbage marks on the public generation of a new database: garbage tuples
// of relations, domain garbage bits, garbage columns, and the columns the
// layer refers to.
#include <set>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rgarb_test {
namespace {

// Generation 2, private, beside the first in a new database: its own
// attribute columns (ATT_REL_COLS, also its seed) name a transaction-garbage
// column and a column of attribute 1025. Taken out again at the end, as the
// dismount's collection would find it.
struct PrivateGen {
  static constexpr GID gen = 2;
  CID cols = rcol_create(1, 20), trans = rcol_create(1, 20), own = rcol_create(1, 20);
  PrivateGen() {
    rcol_ass1(cols, ATT_REL_COLS, cols);
    rcol_ass1(cols, REL_REL_TRANGARBS, trans);
    rcol_ass1(cols, RPU_RESERVED_ATTS + 1, own);
    rcol_ass1(GEN_REL_SEEDCOLS, gen, cols);
    rcol_ass1(GEN_REL_OTYPES, gen, 0);
    rcol_ass1(rel_mask_col(GEN_REL), gen, 1);
  }
  ~PrivateGen() {
    rcol_ass1(rel_mask_col(GEN_REL), gen, 0);
    rcol_ass1(GEN_REL_SEEDCOLS, gen, 0);
    rcol_ass1(GEN_REL_SUCCS, gen, 0);
    for (CID c : {cols, trans, own}) rcol_remove_col(c, 1);
  }
};

class RelGarb : public RelTest {
 protected:
  void SetUp() override {
    RelTest::SetUp();
    env_ = start_in_first_gen();
    ASSERT_NE(env_, nullptr);
    gcb_.mode = 433;
  }
  void TearDown() override {
    {
      CorMutexGuard g(34);
      rdata.bggc_dbc = -1;
    }
    if (env_ != nullptr) env_->conn_gcing_mode = 0;
    RelTest::TearDown();
  }
  static bool exists(CID c) { return !rpu_is_status(col_info(c, 33)); }
  // Stores a global system attribute's value and keeps the caches true.
  static void put(AID att, TID tup, EID val) {
    rcol_ass1(att, tup, val);
    rel_att_ass1_update_cache(att, tup, val);
  }
  RPU_ENV* env_ = nullptr;
  rpu_gcb gcb_{};
};

TEST_F(RelGarb, RelationGarbageMadeOnDemand) {
  EXPECT_EQ(rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES), 0u);
  // Nothing to mark makes nothing.
  rel_set_rels_garbage(0, DOM_REL, 0, 0);
  EXPECT_EQ(rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES), 0u);
  rel_set_rels_garbage(0, DOM_REL, 0, 5);
  const CID g = rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES);
  ASSERT_NE(g, 0u);
  EXPECT_EQ(col_ent1(REL_REL_GARBAGES, DOM_REL), g);
  EXPECT_EQ(tuples(g), std::vector<TID>{5});
  EXPECT_EQ(col_info(g, 50), RPU_ETYPE_SEL);
  // A selection goes into the same one; the generation named or implied.
  const CID s = sel_of({7, 9});
  rel_set_rels_garbage(RPU_FIRST_GEN, DOM_REL, s, 0);
  EXPECT_EQ(rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES), g);
  EXPECT_EQ(tuples(g), (std::vector<TID>{5, 7, 9}));
  EXPECT_EQ(tuples(s), (std::vector<TID>{7, 9}));
  // Each relation has its own.
  rel_set_rels_garbage(0, KEY_REL, s, 0);
  const CID k = rel_info_i(0, KEY_REL, WHAT_REL_REL_GARBAGES);
  EXPECT_NE(k, g);
  EXPECT_EQ(tuples(k), (std::vector<TID>{7, 9}));
  EXPECT_EQ(rel_rpu_cols(0, g, 0, 0), RPU_FIRST_GEN);
  rcol_free_temp(s);
}

TEST_F(RelGarb, CollectorClearsGarbage) {
  const CID s = sel_of({3, 5, 7, 9});
  rel_set_rels_garbage(0, DOM_REL, s, 0);
  const CID g = rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES);
  const CID part = sel_of({5, 9, 11});
  rel_clr_rels_garbage(&gcb_, 0, DOM_REL, part);
  EXPECT_EQ(tuples(g), (std::vector<TID>{3, 7}));
  // A light pass leaves the emptied selection in place.
  rel_clr_rels_garbage(&gcb_, 0, DOM_REL, 0);
  EXPECT_TRUE(rcol_empty(g));
  EXPECT_EQ(rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES), g);
  // A full pass unsets and removes it once it is empty, not before.
  rel_set_rels_garbage(0, DOM_REL, s, 0);
  gcb_.mode = 435;
  rel_clr_rels_garbage(&gcb_, 0, DOM_REL, part);
  EXPECT_EQ(tuples(g), (std::vector<TID>{3, 7}));
  rel_clr_rels_garbage(&gcb_, 0, DOM_REL, sel_of({3, 7}));
  EXPECT_EQ(rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES), 0u);
  EXPECT_FALSE(exists(g));
  // Without garbage there is nothing to clear.
  rel_clr_rels_garbage(&gcb_, 0, DOM_REL, part);
  EXPECT_EQ(rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES), 0u);
}

TEST_F(RelGarb, ClearMisusesAreFatal) {
  rel_set_rels_garbage(0, DOM_REL, 0, 5);
  const CID g = rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES);
  const auto make_view = [] {
    const EID t = OT_MATERIALIZED | OT_USER;
    rcol_ass1(RelTest::col_of(REL_REL_OTYPES), 129, t);
    rel_att_ass1_update_cache(REL_REL_OTYPES, 129, t);
  };
  EXPECT_FATAL((make_view(), rel_clr_rels_garbage(&gcb_, 0, 129, 0)), "rel_clr_rels_garbage\\(\\): mv with garbage");
  EXPECT_FATAL(rel_clr_rels_garbage(&gcb_, 0, DOM_REL, g), "rel_clr_rels_garbage\\(6\\): garbage passed in as arg");
  EXPECT_FATAL(rel_clr_rels_garbage(nullptr, 0, DOM_REL, 0),
               "rel_clr_rels_garbage\\(\\): should be gc or private gen");
  EXPECT_FATAL(rel_clr_rels_garbage(nullptr, RPU_FIRST_GEN, DOM_REL, 0),
               "rel_clr_rels_garbage\\(\\): gen 1 not private");
  EXPECT_EQ(tuples(g), std::vector<TID>{5});
}

TEST_F(RelGarb, TransactionGarbageOfAPrivateGeneration) {
  PrivateGen g2;
  rel_set_rels_garbage(g2.gen, DOM_REL, sel_of({4, 6}), 0);
  rel_set_rels_garbage(g2.gen, DOM_REL, 0, 8);
  const CID g = rel_info_i(g2.gen, DOM_REL, WHAT_REL_REL_TRANGARBS);
  ASSERT_NE(g, 0u);
  EXPECT_EQ(col_ent1(g2.trans, DOM_REL), g);
  EXPECT_EQ(tuples(g), (std::vector<TID>{4, 6, 8}));
  EXPECT_EQ(rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES), 0u);  // the public garbage untouched
  rel_clr_rels_garbage(nullptr, g2.gen, DOM_REL, sel_of({6}));
  EXPECT_EQ(tuples(g), (std::vector<TID>{4, 8}));
  // Emptied, it stays.
  rel_clr_rels_garbage(nullptr, g2.gen, DOM_REL, 0);
  EXPECT_TRUE(rcol_empty(g));
  EXPECT_EQ(rel_info_i(g2.gen, DOM_REL, WHAT_REL_REL_TRANGARBS), g);
  rcol_remove_col(g, 1);
}

TEST_F(RelGarb, PrivateGarbageMovesToPublic) {
  // The first generation given a transaction-garbage column, as a private
  // generation has one: two relations with garbage, one with an empty entry.
  const CID trans = rcol_create(1, 20);
  rcol_ass1(col_of(ATT_REL_COLS), REL_REL_TRANGARBS, trans);
  rel_env_update(RPU_FIRST_GEN, 1);
  const CID a = sel_of({2, 4}), b = sel_of({8});
  rcol_ass1(trans, DOM_REL, a);
  rcol_ass1(trans, KEY_REL, b);
  rcol_ass1(trans, NDX_REL, 0);
  rel_set_rels_garbage(0, DOM_REL, 0, 6);  // public: beside what moves
  const CID list = rcol_get_temp(18);
  rel_set_global_garbage(list);
  EXPECT_EQ(tuples(rel_info_i(0, DOM_REL, WHAT_REL_REL_GARBAGES)), (std::vector<TID>{2, 4, 6}));
  EXPECT_EQ(tuples(rel_info_i(0, KEY_REL, WHAT_REL_REL_GARBAGES)), std::vector<TID>{8});
  EXPECT_EQ(rel_info_i(0, NDX_REL, WHAT_REL_REL_GARBAGES), 0u);
  EXPECT_EQ(values(trans, 12), std::vector<EID>(12, 0));
  EXPECT_EQ(tuples(list), (std::vector<TID>{std::min(a, b), std::max(a, b)}));
  // Without a list the old selections are removed at once.
  const CID c = sel_of({1});
  rcol_ass1(trans, KEY_REL, c);
  rel_set_global_garbage(0);
  EXPECT_FALSE(exists(c));
  EXPECT_EQ(tuples(rel_info_i(0, KEY_REL, WHAT_REL_REL_GARBAGES)), (std::vector<TID>{1, 8}));
  rcol_ass1(col_of(ATT_REL_COLS), REL_REL_TRANGARBS, 0);
  rcol_remove_col(trans, 1);
}

TEST_F(RelGarb, DomainGarbageBits) {
  // Two attributes of DOM_REL with domains, one without.
  put(ATT_REL_DOMS, DOM_REL_COLS, 3);
  put(ATT_REL_DOMS, DOM_REL_OTYPES, 4);
  put(ATT_REL_DOMS, ATT_REL_RELS, 7);
  struct Case {
    const char* name;
    RID sysrel;
    std::vector<TID> objs;  // empty: none given
    EID obj;
    std::vector<TID> want;
  };
  const Case cases[] = {
      {"attributes", ATT_REL, {DOM_REL_COLS, ATT_REL_RELS}, 0, {3, 7}},
      {"one attribute", ATT_REL, {}, DOM_REL_OTYPES, {4}},
      {"an attribute without a domain", ATT_REL, {}, DOM_REL_GARBITS, {}},
      {"a relation's attributes", REL_REL, {}, DOM_REL, {3, 4}},
      {"a relation whose attributes have none", REL_REL, {}, KEY_REL, {}},
      {"domains", DOM_REL, {11, 12}, 0, {11, 12}},
      {"one domain", DOM_REL, {}, 9, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rcol_difference(DOM_REL_GARBITS, DOM_REL_GARBITS, DOM_REL_GARBITS);
    const CID objs = c.objs.empty() ? 0 : sel_of(c.objs);
    rel_set_doms_garbits(c.sysrel, objs, c.obj);
    EXPECT_EQ(tuples(DOM_REL_GARBITS), c.want);
    if (objs != 0) rcol_free_temp(objs);
  }
  // Marks add to those already set.
  rel_set_doms_garbits(DOM_REL, 0, 2);
  EXPECT_EQ(tuples(DOM_REL_GARBITS), (std::vector<TID>{2, 9}));
  rcol_difference(DOM_REL_GARBITS, DOM_REL_GARBITS, DOM_REL_GARBITS);
}

// After an unclean stop, the mount marks the domains whose columns report
// unfinished changes, and marks those columns clean.
TEST_F(RelGarb, UncleanDomainsMarkedAfterACrash) {
  const CID dirty = dom_create(1, 164), clean = dom_create(1, 164);
  ASSERT_GT(dirty, 0u);
  ASSERT_GT(clean, 0u);
  col_set_flagbit(col_getdbcnum(), dirty, 0x20);
  ASSERT_EQ(rdom_info(dirty, 184), 1u);
  ASSERT_EQ(rdom_info(clean, 184), 0u);
  // Tuple 3 is in use without a domain column.
  for (TID t : {1, 2, 3}) rcol_ass1(rel_tusc_col(DOM_REL), t, 1);
  put(DOM_REL_COLS, 1, clean);
  put(DOM_REL_COLS, 2, dirty);
  rcol_difference(DOM_REL_GARBITS, DOM_REL_GARBITS, DOM_REL_GARBITS);
  rel_mount_dom_marks();
  EXPECT_EQ(tuples(DOM_REL_GARBITS), (std::vector<TID>{2}));
  EXPECT_EQ(rdom_info(dirty, 184), 0u);
  rcol_difference(DOM_REL_GARBITS, DOM_REL_GARBITS, DOM_REL_GARBITS);
}

TEST_F(RelGarb, GarbageColumnsAtOnceOrPostponed) {
  const auto perm = [] { return rcol_create(1, 20); };
  struct Case {
    const char* name;
    const char* pgc;  // the engine settings
    int bggc;         // the collecting connection; -2: this one
    bool single;
    bool at_once;
  };
  const Case cases[] = {
      {"one column", "CP:512", -1, true, true},
      {"a set", "CP:512", -1, false, true},
      {"a set at paranoid level 3", "CP:512 PGC:3", -1, false, false},
      {"one column at paranoid level 3", "CP:512 PGC:3", -1, true, false},
      {"a set at paranoid level 2", "CP:512 PGC:2", -1, false, true},
      {"a set while another connection collects", "CP:512", 126, false, false},
      {"one column while another connection collects", "CP:512", 126, true, false},
      {"a set on the collecting connection", "CP:512", -2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness_setenv(c.pgc);
    {
      CorMutexGuard g(34);
      rdata.bggc_dbc = c.bggc == -2 ? static_cast<int>(env_->dbc) : c.bggc;
    }
    env_->conn_gcing_mode = c.bggc == -2 ? 435 : 0;
    const CID none = sel_of({});  // made first: removed ids are given out again
    const std::vector<CID> cols = c.single ? std::vector<CID>{perm()} : std::vector<CID>{perm(), perm()};
    const CID list = c.single ? 0 : sel_of(cols);
    rel_mark_cols_garbage(list, c.single ? cols[0] : 0, 1);
    for (CID col : cols) EXPECT_EQ(exists(col), !c.at_once) << col;
    EXPECT_EQ(tuples(rdata.garb_cols), c.at_once ? std::vector<TID>{} : cols);
    EXPECT_EQ(rdata.garb_cols_perm_count, c.at_once ? 0u : cols.size());
    // Once allowed, the waiting ones go with the next removal.
    harness_setenv("CP:512");
    {
      CorMutexGuard g(34);
      rdata.bggc_dbc = -1;
    }
    env_->conn_gcing_mode = 0;
    rel_mark_cols_garbage(none, 0, 0);
    for (CID col : cols) EXPECT_FALSE(exists(col)) << col;
    EXPECT_TRUE(rcol_empty(rdata.garb_cols));
    rcol_free_temp(none);
    if (list != 0) rcol_free_temp(list);
  }
}

TEST_F(RelGarb, ColumnsOfTheLayerOnANewDatabase) {
  std::set<TID> want;
  for (CID c = 1; c <= RPU_LAYOUT_LAST; c++)
    if (c > RPU_NSYSATTS || rel_in_readonly(c)) want.insert(c);
  for (CID c : {rdata.lockcol_rels_access, rdata.lockcol_doms_access, rdata.conns_locking_cols, rdata.garb_cols})
    want.insert(c);
  for (TID t : tuples(rdata.conns_locking_cols)) want.insert(t);
  EXPECT_EQ(want.count(env_->conn_rels_access) + want.count(env_->conn_doms_access), 2u);
  const std::vector<TID> layer(want.begin(), want.end());
  const CID dst = sel_of({RPU_LAYOUT_LAST + 1000});  // emptied first
  for (BOOL bgf : {0, 1})
    for (BOOL quick : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "bgf " << bgf << " quick " << quick);
      EXPECT_EQ(rel_rpu_cols(dst, 0, bgf, quick), 0u);
      EXPECT_EQ(tuples(dst), layer);
      rel_collist(dst, bgf, quick);
      EXPECT_EQ(tuples(dst), layer);
    }
  const CID temp = rcol_get_temp(18);
  struct Case {
    CID col;
    GID want;
  };
  const Case cases[] = {
      {ATT_REL_COLS, RPU_FIRST_GEN},  {GEN_REL_SEEDCOLS, RPU_FIRST_GEN}, {rel_mask_col(DOM_REL), RPU_FIRST_GEN},
      {rel_tusc_col(NDX_REL), RPU_FIRST_GEN}, {rdata.lockcol_rels_access, 0}, {rdata.garb_cols, 0},
      {rdata.conns_locking_cols, 0},   {env_->conn_doms_access, 0},        {temp, RPU_UNSET},
  };
  for (const Case& c : cases) EXPECT_EQ(rel_rpu_cols(0, c.col, 0, 0), c.want) << c.col;
  rcol_free_temp(temp);
  rcol_free_temp(dst);
}

TEST_F(RelGarb, ColumnsOfGenerationsAndDeltaBases) {
  // An attribute whose column is a delta: listed with its base unless quick.
  const CID base = rcol_create(1, 20);
  rcol_ass1(base, 1, 5);
  const CID delta = rcol_clone(base, 0);
  ASSERT_FALSE(rpu_is_status(delta));
  rcol_ass1(col_of(ATT_REL_COLS), RPU_RESERVED_ATTS + 1, delta);
  const CID dst = rcol_get_temp(18);
  rel_rpu_cols(dst, 0, 0, 0);
  EXPECT_EQ(rcol_ent1(dst, delta), 1u);
  EXPECT_EQ(rcol_ent1(dst, base), 1u);
  rel_rpu_cols(dst, 0, 0, 1);
  EXPECT_EQ(rcol_ent1(dst, delta), 1u);
  EXPECT_EQ(rcol_ent1(dst, base), 0u);
  EXPECT_EQ(rel_rpu_cols(0, base, 0, 0), RPU_FIRST_GEN);
  EXPECT_EQ(rel_rpu_cols(0, base, 0, 1), RPU_UNSET);
  // A second, private generation referring to a column of its own: the
  // background collector looks only at public ones and those with a
  // successor; the last generation referring wins.
  PrivateGen g2;
  EXPECT_EQ(rel_rpu_cols(0, g2.own, 0, 0), 2u);
  EXPECT_EQ(rel_rpu_cols(0, g2.cols, 0, 0), 2u);
  EXPECT_EQ(rel_rpu_cols(0, ATT_REL_COLS, 0, 0), 2u);  // GEN_REL_SEEDCOLS is one column for all
  EXPECT_EQ(rel_rpu_cols(0, delta, 0, 0), 1u);
  EXPECT_EQ(rel_rpu_cols(0, g2.own, 1, 0), RPU_UNSET);
  EXPECT_EQ(rel_rpu_cols(0, ATT_REL_COLS, 1, 0), 1u);
  rcol_ass1(GEN_REL_SUCCS, 2, 3);
  EXPECT_EQ(rel_rpu_cols(0, g2.own, 1, 0), 2u);
  // A garbage generation refers to nothing.
  rcol_ass1(GEN_REL_OTYPES, 2, OT_GARBAGE);
  EXPECT_EQ(rel_rpu_cols(0, g2.own, 0, 0), RPU_UNSET);
  rcol_ass1(col_of(ATT_REL_COLS), RPU_RESERVED_ATTS + 1, 0);
  rcol_remove_col(delta, 1);
  rcol_remove_col(base, 1);
  rcol_free_temp(dst);
}

}  // namespace
}  // namespace rgarb_test
