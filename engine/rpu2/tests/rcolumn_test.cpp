// The column wrappers: the guarded composites, iteration, postponed
// removal and the fatal conditions.
#include "engine/rpu2/tests/rel_fixture.h"

namespace rcolumn_test {
namespace {

// Runs the column wrappers against a real mounted database and compares what they leave behind,
// read back as tuple lists, values or status codes. SetUp mounts and attaches first, because
// columns can only be created over a connection. The tests build small temporary columns, apply a
// wrapper, then free them or hand them to removal. The removal tests also follow rdata.garb_cols,
// the shared list of columns waiting to go, and its counter.
class RelColumn : public RelTest {
 protected:
  void SetUp() override {
    RelTest::SetUp();
    ASSERT_GE(mount_attach(), 0);
  }
  // The caller owns the temporary returned and has to free or remove it.
  static CID col_of(std::vector<std::pair<TID, EID>> vs) {
    const CID c = rcol_get_temp(20);
    for (auto [t, v] : vs) rcol_ass1(c, t, v);
    return c;
  }
};

TEST_F(RelColumn, CompositeEdgeCases) {
  const CID a = sel_of({1, 3, 5}), b = sel_of({3, 4});
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing and get their columns as
    // arguments.
    void (*run)(CID dst, CID a, CID b);
    std::vector<TID> dst_before;
    std::vector<TID> want;
  };
  // With a = {1,3,5} and b = {3,4}, inst_log on dst {2,3,4} keeps {3,4} and adds {1,5} from src.
  // assign_log on dst {2,4} keeps 2 and takes 3. A dst starting as {7} or {2} would show a
  // leftover tuple.
  const Case cases[] = {
      {"difference of one column with itself empties", [](CID d, CID x, CID) { rcol_setop(d, x, x, 83); }, {7}, {}},
      {"symmetric difference likewise", [](CID d, CID x, CID) { rcol_setop(d, x, x, 84); }, {7}, {}},
      {"union with itself copies", [](CID d, CID x, CID) { rcol_setop(d, x, x, 82); }, {7}, {1, 3, 5}},
      {"intersection with itself copies", [](CID d, CID x, CID) { rcol_setop(d, x, x, 81); }, {}, {1, 3, 5}},
      {"rcol_difference of equal operands", [](CID d, CID x, CID) { rcol_difference(d, x, x); }, {2}, {}},
      {"different operands", [](CID d, CID x, CID y) { rcol_setop(d, x, y, 82); }, {}, {1, 3, 4, 5}},
      {"inst_log without selection copies", [](CID d, CID x, CID) { rcol_inst_log(d, x, 0); }, {2}, {1, 3, 5}},
      {"inst_log keeps dst inside sel, src outside", [](CID d, CID x, CID y) { rcol_inst_log(d, x, y); }, {2, 3, 4},
       {1, 3, 4, 5}},
      {"assign_log: src inside sel, dst outside", [](CID d, CID x, CID y) { rcol_assign_log(d, x, y); }, {2, 4},
       {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new target for each case leaves a and b unchanged for the next one.
    const CID d = sel_of(c.dst_before);
    c.run(d, a, b);
    EXPECT_EQ(tuples(d), c.want);
    rcol_free_temp(d);
  }
  // Onto itself inst_log does nothing; a selection that is also the target.
  rcol_inst_log(a, a, b);
  EXPECT_EQ(tuples(a), (std::vector<TID>{1, 3, 5}));
  // Tuples 1, 3 and 5 hold 10 or 30, so selecting by {10, 30} keeps all of a; selecting by 10
  // alone drops tuple 5.
  const CID vals = col_of({{1, 10}, {2, 20}, {3, 10}, {5, 30}});
  const CID in = sel_of({10, 30});
  const CID sep = rcol_get_temp(18);
  rcol_select(sep, vals, a, in);
  rcol_select(a, vals, a, in);
  EXPECT_EQ(tuples(a), (std::vector<TID>{1, 3, 5}));
  EXPECT_EQ(tuples(a), tuples(sep));
  rcol_select1(a, vals, a, 10);
  EXPECT_EQ(tuples(a), (std::vector<TID>{1, 3}));
  EXPECT_TRUE(rcol_included(a, sep));
  EXPECT_FALSE(rcol_included(sep, a));
  for (CID t : {b, vals, in, sep, a}) rcol_free_temp(t);
}

TEST_F(RelColumn, AssignWithoutSelections) {
  const CID src = col_of({{2, 5}, {4, 7}});
  rcol_ass1(src, 6, 0);  // a null
  const CID dst = col_of({{1, 9}, {2, 1}});
  // Tuple 1 keeps 9, tuple 2 goes from 1 to 5, tuple 4 is added with 7, and the null of tuple 6 is
  // carried over.
  rcol_assign(dst, 0, src, 0);
  EXPECT_EQ(values(dst, 7), (std::vector<EID>{9, 5, 0, 7, 0, 0, 0}));
  EXPECT_EQ(col_info(dst, 38), 1u);  // tuple 6 null, 3 and 5 without a value
  // An empty target selection assigns nothing.
  const CID none = sel_of({});
  // An empty selection is not the same as 0: passing 0 above restricted nothing.
  rcol_assign(dst, none, src, 0);
  EXPECT_EQ(rcol_assign_tok(dst, none, src, 0), 0);
  EXPECT_EQ(values(dst, 2), (std::vector<EID>{9, 5}));
  for (CID t : {src, dst, none}) rcol_free_temp(t);
}

TEST_F(RelColumn, IterationLeavesNoOpenScan) {
  const CID empty = sel_of({});
  ITERCTX c{};
  EXPECT_EQ(rcol_foreach_init(empty, &c), 0u);
  EXPECT_EQ(rcol_first(empty), 0u);
  const CID s = sel_of({4, 9});
  EXPECT_EQ(tuples(s), (std::vector<TID>{4, 9}));
  // Stops at 4 with 9 still unread, the case in which a scan could stay open.
  EXPECT_EQ(rcol_first(s), 4u);
  // An open scan would refuse the removal (-409).
  EXPECT_EQ(col_remove(empty), 0);
  EXPECT_EQ(col_remove(s), 0);
}

TEST_F(RelColumn, ParanoidLevelPostponesEveryRemoval) {
  harness_setenv("CP:512 PGC:3");
  const CID perm = rcol_create(1, 18);
  const CID tmp = rcol_get_temp(20);
  rcol_remove_col(perm, 1);
  rcol_remove_col(tmp, 0);
  // Both removals are counted, whether the second argument was 1 or 0.
  EXPECT_EQ(rdata.garb_cols_perm_count, 2u);
  EXPECT_EQ(tuples(rdata.garb_cols), (std::vector<TID>{perm, tmp}));
  EXPECT_EQ(col_info(perm, 33), 1u);  // still there
  EXPECT_FALSE(rcol_can_remove_garb_cols(0));
  // Kept for the check after the remount, where the list column itself must be gone.
  const CID garb = rdata.garb_cols;
  detach(attached_.front());
  ASSERT_EQ(rel_dismount(), 0);
  harness_setenv("CP:512");
  // Mounts through the column layer alone. The queued permanent column is still there, while the
  // list that named it is not.
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  ASSERT_GE(col_attach(), 0);
  EXPECT_EQ(col_info(perm, 33), 1u);
  EXPECT_TRUE(rpu_is_status(col_info(garb, 33)));
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
}

TEST_F(RelColumn, RemovalAtOnceOfAColumnOrADomain) {
  const CID objs[] = {rcol_create(1, 20), dom_create(1, 164), rcol_get_temp(18)};
  for (CID o : objs) {
    ASSERT_FALSE(rpu_is_status(o));
    rcol_remove_col(o, 0);
    // One removal call takes columns and domains alike, so the id must be unknown to both lookups.
    EXPECT_TRUE(rpu_is_status(col_info(o, 33))) << o;
    EXPECT_TRUE(rpu_is_status(dom_info(o, 177))) << o;
  }
  EXPECT_TRUE(rcol_empty(rdata.garb_cols));
}

TEST_F(RelColumn, WaitingRemovalsGoWhenAllowed) {
  const CID c = rcol_create(1, 18);
  rdata.bggc_dbc = 126;  // another connection collects
  rcol_remove_col(c, 1);
  EXPECT_EQ(tuples(rdata.garb_cols), std::vector<TID>{c});
  EXPECT_TRUE(rcol_can_remove_garb_cols(1));
  EXPECT_FALSE(rcol_can_remove_garb_cols(0));
  rdata.bggc_dbc = -1;
  // This is more than a query: no other wrapper runs between the queuing and the empty list, so
  // these calls carry out the waiting removal.
  EXPECT_TRUE(rcol_can_remove_garb_cols(0));
  EXPECT_TRUE(rcol_empty(rdata.garb_cols));
  EXPECT_TRUE(rpu_is_status(col_info(c, 33)));
  EXPECT_EQ(rdata.garb_cols_perm_count, 0u);
}

TEST_F(RelColumn, FatalConditions) {
  const CID s = sel_of({1});
  EXPECT_FATAL(rcol_subset(s, s, 0), "rcol_subset\\(" + std::to_string(s) + " " + std::to_string(s) +
                                         " 0\\): src equals dst");
  EXPECT_FATAL(rcol_subset_tok(s, s), "rcol_subset_tok\\([0-9]+ [0-9]+\\): src equals dst");
  EXPECT_FATAL(rcol_transpose_tok(s, s, 0), "rcol_transpose_tok\\([0-9]+ [0-9]+\\): src equals dst");
  // The outer parentheses keep the comma from splitting the macro's arguments. Detaching first
  // makes the creation fail.
  EXPECT_FATAL((col_detach(), rcol_get_temp(18)), "rcol_get_temp\\(\\): create failure -?[0-9]+");
  EXPECT_FATAL(rcol_free_temp(GEN_REL_SEEDCOLS), "rcol_free_temp\\(\\): rem const att/col 2 GEN_REL_SEEDCOLS");
  EXPECT_FATAL(gcol_info(s, 33), "gcol_info\\(\\): bad what value 33");
  // Opcode 82 is valid for rcol_setop, as 33 is for col_info, but the gcol calls accept a narrower
  // set.
  EXPECT_FATAL(gcol_setop(s, s, s, 82), "gcol_setop\\(\\): bad opcode 82");
  EXPECT_EQ(gcol_info(s, 50), 18u);
  rcol_free_temp(s);
}

}  // namespace
}  // namespace rcolumn_test
