// The frame of an aggregation: the grouping vectors of each kind of
// grouping, and the merge of a delta source over its base.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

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

}  // namespace
