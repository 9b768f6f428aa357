// The column calls that create, remove, copy, assign and read single tuples,
// and the delta calls: their checks, locks, counters, traces and the results
// the operator kernels give through them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/tests/cbasic_crash.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

using Set = std::set<BITS>;

// TearDown clears the work hook before the base class tears down, so a hook set by a test, as
// PermanentChangesHoldLockOne does, is not run by calls made during the teardown or by the next
// test.
class BasicTest : public CallColTest {
 protected:
  void TearDown() override {
    col_set_work_hook(nullptr);
    OpColTest::TearDown();
  }
  uint64_t attr(CID id) { return col_get_attrval(db_, id); }
  // Gives the live counters, not a copy, so a test reads a slot before and after a call to see
  // whether it was counted. The environment is looked up through db_ each time because a test may
  // attach again and change db_.
  const uint64_t* fn() { return env_of(static_cast<int>(db_))->stats.fnstats; }
};

TEST_F(BasicTest, CreateRemoveAndPromote) {
  EXPECT_EQ(col_create(4), col_status_id(COL_BADSCOPE));
  EXPECT_EQ(col_create(0), col_status_id(COL_BADSCOPE));
  // Scope 3 makes a temporary column and scope 1 a permanent one. The column is used again after
  // the remount at the end, where the scope decides whether it is still there.
  const CID temp = col_create(3);
  const CID perm = col_create(1);
  // col_create returns an id or a status in the same unsigned value, and the status is wrapped by
  // col_status_id. The tests take a value below 2^30 as a real id, so the bound has to be checked
  // before the id is used.
  ASSERT_LT(temp, 1u << 30);
  EXPECT_EQ(type_of(temp), CT_EMPTY);
  EXPECT_EQ(attr_scope(attr(temp)), 3u);

  // Removal refusals change nothing.
  const CID dom = build_domain(db_, DomainData{DT_INTEGER, {5}, {}, 1});
  const CID base = build_column(db_, column_data({{1, 1}}));
  const CID delta = delta_of(base, column_data({{2, 2}}));
  const CID sel = build_logical(db_, {1, 2});
  // The scan opened here stays open over the refusal table, which is what makes the removal of sel
  // answer COL_ITERATING. Its start returns 1, the first tuple of {1, 2}. It is closed only after
  // the table has run.
  ITERCTX it{};
  ASSERT_EQ(col_scan_init(sel, &it), 1u);
  // Creating and removing a column leaves an id that lies within col_maxcid but has no object,
  // which separates COL_NOOBJ from COL_IDTOOBIG. The object count is taken after this, so it
  // covers only the refused removals.
  const CID gone = col_create(1);
  ASSERT_EQ(col_remove(gone), 0);
  const int64_t objs = col_obj_cnt();
  const struct {
    CID id;
    int rc;
  } refused[] = {{0, COL_IDZERO}, {cdata.col_maxcid + 1, COL_IDTOOBIG}, {gone, COL_NOOBJ},
                 {dom, COL_NOTCOLUMN}, {sel, COL_ITERATING}, {base, COL_HASDELTAS}};
  for (const auto& r : refused) EXPECT_EQ(col_remove(r.id), r.rc) << r.id;
  EXPECT_EQ(col_obj_cnt(), objs);
  EXPECT_EQ(col_scan_fini(&it), 0);
  // The delta goes first: while it exists, the base answers COL_HASDELTAS, as the table above
  // shows. With the delta removed the same call on the base succeeds.
  EXPECT_EQ(col_remove(delta), 0);
  EXPECT_EQ(col_remove(base), 0);

  // Prototype codes for the types 18 to 21, indexed by t - 18. They do not follow the order of the
  // types: type 18 gives 2, type 19 gives 0, and type 21 gives 3. The neighbours 17 and 22 are
  // refused below.
  const uint32_t protos[4] = {2, 0, 1, 3};
  for (ARG t = 18; t <= 21; t++) {
    EXPECT_EQ(col_promote(perm, t), 0);
    EXPECT_EQ(attr_proto(attr(perm)), protos[t - 18]);
  }
  EXPECT_EQ(col_promote(perm, 17), COL_BADTYPE);
  EXPECT_EQ(col_promote(perm, 22), COL_BADTYPE);
  EXPECT_EQ(col_promote(dom, 19), COL_SRCNOTCOL);

  // The temporary is gone after the next mount, the permanent one stays.
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  // The new session may have another number than the one given up, so db_ is set again before attr
  // and type_of use it. An attribute word of 0 in the next check means that the id has no object.
  db_ = static_cast<uint32_t>(col_attach());
  EXPECT_EQ(attr(temp), 0u);
  EXPECT_EQ(type_of(perm), CT_EMPTY);
}

TEST_F(BasicTest, RemoveselRefusesItsOwnSelection) {
  const CID a = col_create(1), b = col_create(1);
  const CID sel = build_logical(db_, {a, b});
  const CID self = build_logical(db_, {a});
  // The id of the selection is known only after it was built, so its member bits are rewritten to
  // contain itself. The refusal must come before any removal: a is also a member and still has its
  // type afterwards.
  set_child_bits(db_, self, CRV_RSV, {a, self});
  EXPECT_EQ(col_removesel(self), COL_SELISARG);
  EXPECT_EQ(type_of(a), CT_EMPTY);
  EXPECT_EQ(col_removesel(sel), 0);
  EXPECT_EQ(attr(a), 0u);
  EXPECT_EQ(attr(b), 0u);
  unlocked({sel, self});
}

// Reclaiming n rows lowers each tuple number by n and needs the first n to be free. The lowest
// tuple is 11, so 11 is refused with nothing changed, and 10 turns 11 into 1, the null 13 into 3
// and 20 into 10.
TEST_F(BasicTest, ReclaimShiftsEveryVector) {
  ColModel m;
  m.vals = {{11, 3}, {12, 4}, {15, 3}, {20, 7}};
  m.nulls = {13, 18};
  for (uint32_t type : {CT_META, CT_META_F}) {
    const CID col = build_model(db_, m, type);
    EXPECT_EQ(col_reclaim(col, 11), COL_NOTEMPTYPOS);
    EXPECT_EQ(read_column(db_, col).vals, m.vals);
    std::vector<std::string> lines = traced_lines('W', [&] { EXPECT_EQ(col_reclaim(col, 10), 0); });
    EXPECT_EQ(lines, (std::vector<std::string>{"3 col_reclaim(" + std::to_string(col) + " 10): enter\n",
                                               "4 col_reclaim(): return 0\n"}));
    const ColModel got = read_column(db_, col);  // also checks RUS against EUV
    EXPECT_EQ(got.vals, (std::map<TID, EID>{{1, 3}, {2, 4}, {5, 3}, {10, 7}}));
    EXPECT_EQ(got.nulls, (std::set<TID>{3, 8}));
    unlocked({col});
  }
  const CID lg = build_logical(db_, {4, 9});
  EXPECT_EQ(col_reclaim(lg, 3), 0);
  EXPECT_EQ(child_bits(db_, lg, CRV_RSV), (std::vector<BITS>{1, 6}));
  const CID grp = build_column(db_, column_data({{1, 1}, {2, 1}}, {}, CT_META_G));
  const CID none = col_create_i(db_, OBJ_COLUMN, CT_META, 1);
  // Slot 4 counts col_reclaim. The four calls after this line are two bad row counts, a group
  // column and a column without tuples; the slot may rise by one only, so a refusal must return
  // before the count.
  const uint64_t before = fn()[4];
  EXPECT_EQ(col_reclaim(lg, 0), COL_NOROWS);
  EXPECT_EQ(col_reclaim(lg, COL_MAXID + 1), COL_MANYROWS);
  EXPECT_EQ(col_reclaim(grp, 1), COL_UNSUPPORTED);
  EXPECT_EQ(col_reclaim(none, 5), 0);
  EXPECT_EQ(type_of(none), CT_META);
  EXPECT_EQ(fn()[4], before + 1);  // only the column without tuples got past the checks
  unlocked({lg, grp, none});
}

TEST_F(BasicTest, SubsetInPlaceCopiesAndRefusals) {
  const CID lg = build_logical(db_, {2, 3});
  // Selection 0 has two meanings. With the same column as source and destination nothing is kept
  // and the column becomes EMPTY; with another source it means the whole source, as the copy into
  // d4 below shows.
  std::vector<std::string> lines = traced_lines('W', [&] { EXPECT_EQ(col_subset(lg, lg, 0), 0); });
  const std::string id = std::to_string(lg);
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_subset(" + id + " " + id + " 0): enter\n",
                                             "4 col_subset(): return 0\n"}));
  EXPECT_EQ(type_of(lg), CT_EMPTY);

  const CID sel = build_logical(db_, {1});
  for (uint32_t t : {CT_META_G, CT_META_I}) {
    const CID g = build_column(db_, column_data({{1, 1}, {2, 2}}, {}, t));
    // A group or inverted column cannot be cut to a selection in place and keeps its type.
    // Emptying it does work, but the answer is COL_EMPTIEDGRP and not 0, so a caller can't take
    // every nonzero status as "nothing changed".
    EXPECT_EQ(col_subset(g, g, sel), COL_UNSUPPORTED);
    EXPECT_EQ(type_of(g), t);
    EXPECT_EQ(col_subset(g, g, 0), COL_EMPTIEDGRP);
    EXPECT_EQ(type_of(g), CT_EMPTY);
  }
  const CID base = build_column(db_, column_data({{1, 5}}));
  const CID delta = delta_of(base, column_data({{2, 6}}));
  const CID src = build_column(db_, column_data({{1, 5}, {4, 2}}));
  // As a destination, a base is refused because its deltas read through it, and a delta is refused
  // as well. As a source a delta is accepted, which the copies into d3 and d4 use.
  EXPECT_EQ(col_subset(base, src, 0), COL_HASDELTAS);
  EXPECT_EQ(col_subset(delta, src, 0), COL_ISDELTA);

  // EMPTY source or EMPTY selection: the destination becomes EMPTY.
  const CID empty = col_create(1);
  const CID d1 = build_column(db_, column_data({{3, 3}}));
  const CID d2 = build_column(db_, column_data({{3, 3}}));
  EXPECT_EQ(col_subset(d1, empty, 0), 0);
  EXPECT_EQ(col_subset(d2, src, empty), 0);
  EXPECT_EQ(type_of(d1), CT_EMPTY);
  EXPECT_EQ(type_of(d2), CT_EMPTY);

  // A META copy of a delta reads through to its base: tuple 1 is the base's.
  const CID d3 = build_column(db_, column_data({{3, 3}}));
  // Copies are counted by type, the slot being the type minus CT_EMPTY, so slot 0 would belong to
  // CT_EMPTY.
  const uint64_t copies = env_of(static_cast<int>(db_))->stats.ccopies[CT_META - CT_EMPTY];
  EXPECT_EQ(col_subset(d3, delta, sel), 0);
  EXPECT_EQ(env_of(static_cast<int>(db_))->stats.ccopies[CT_META - CT_EMPTY], copies + 1);
  EXPECT_EQ(read_column(db_, d3).vals, (std::map<TID, EID>{{1, 5}}));
  const CID d4 = build_column(db_, column_data({{3, 3}}));
  // Without a selection the copy holds the merged view: tuple 1 with 5 from the base and tuple 2
  // with 6 from the delta. The base itself must stay at its one tuple.
  EXPECT_EQ(col_subset(d4, delta, 0), 0);
  EXPECT_EQ(read_column(db_, d4).vals, (std::map<TID, EID>{{1, 5}, {2, 6}}));
  EXPECT_EQ(read_column(db_, base).vals, (std::map<TID, EID>{{1, 5}}));
  unlocked({d3, delta, base, sel, src});
}

TEST_F(BasicTest, SingleTuplesOfLogicalColumns) {
  const CID lg = build_logical(db_, {7});
  EXPECT_EQ(col_ent1(lg, 7), 1u);
  EXPECT_EQ(col_ent1(lg, 8), 0u);
  // In a LOGICAL column the entity asked for plays no part: 99 finds the single member 7. With
  // more than one member the answer is COL_SEVERAL, as checked further down.
  EXPECT_EQ(col_sel1(lg, 99), 7u);
  // Entity 0 takes the tuple out of a LOGICAL column, while in a META column it leaves a null.
  // Taking out the last member turns the column's type to EMPTY, whether it is named by number as
  // here or by a selection as below.
  EXPECT_EQ(col_assign1(lg, 0, 7, 0), 0);
  EXPECT_EQ(type_of(lg), CT_EMPTY);
  EXPECT_EQ(col_ent1(lg, 7), 0u);  // EMPTY without base

  // An EMPTY column of LOGICAL prototype takes the selection's tuples.
  ASSERT_EQ(col_promote(lg, 18), 0);
  const CID sel = build_logical(db_, {2, 4, 6});
  // With a selection the tuple argument is 0. The first write to an EMPTY column takes its type
  // from the prototype, so the promotion to 18 before this line is what makes the result LOGICAL
  // and not META.
  EXPECT_EQ(col_assign1(lg, sel, 0, 1), 0);
  EXPECT_EQ(type_of(lg), CT_LOGICAL);
  EXPECT_EQ(col_sel1(lg, 1), COL_SEVERAL);
  const CID two = build_logical(db_, {2, 4});
  EXPECT_EQ(col_assign1(lg, two, 0, 0), 0);
  EXPECT_EQ(child_bits(db_, lg, CRV_RSV), (std::vector<BITS>{6}));
  const CID six = build_logical(db_, {6});
  EXPECT_EQ(col_assign1(lg, six, 0, 0), 0);
  EXPECT_EQ(type_of(lg), CT_EMPTY);

  const CID grp = col_create(1);
  ASSERT_EQ(col_promote(grp, 21), 0);
  EXPECT_EQ(col_assign1(grp, 0, 1, 1), COL_UNSUPPORTED);
  EXPECT_EQ(type_of(grp), CT_EMPTY);
  // At this point lg is EMPTY, so these answers come from the arguments alone. Tuple 0, a tuple
  // above COL_MAXID, an entity above COL_MAXID and the column as its own selection each have their
  // own status.
  EXPECT_EQ(col_assign1(lg, 0, 0, 1), COL_TUPLEZERO);
  EXPECT_EQ(col_assign1(lg, 0, COL_MAXID + 1, 1), COL_BADTUPLE);
  EXPECT_EQ(col_assign1(lg, 0, 1, COL_MAXID + 1), COL_BADENTITY);
  EXPECT_EQ(col_assign1(lg, lg, 1, 1), COL_SELISARG);
  EXPECT_EQ(col_ent1(lg, 0), col_status_id(COL_TUPLEZERO));
  EXPECT_EQ(col_sel1(lg, 0), col_status_id(COL_ENTREQUIRED));
  EXPECT_EQ(col_sel1(lg, COL_MAXID + 1), col_status_id(COL_BADENTITY));
  unlocked({lg, sel, two, six, grp});
}

TEST_F(BasicTest, SingleTuplesOfMetaColumnsAndDeltas) {
  // META prototype by default: the EMPTY column becomes META on its first write.
  const CID col = col_create(1);
  EXPECT_EQ(col_assign1(col, 0, 4, 9), 0);
  EXPECT_EQ(col_assign1(col, 0, 6, 9), 0);
  EXPECT_EQ(type_of(col), CT_META);
  EXPECT_EQ(col_ent1(col, 4), 9u);
  EXPECT_EQ(col_sel1(col, 9), COL_SEVERAL);
  // Writing entity 0 makes tuple 6 null and does not remove it. Entity 9 is then held by tuple 4
  // alone, so the lookup that answered COL_SEVERAL before now names one tuple.
  EXPECT_EQ(col_assign1(col, 0, 6, 0), 0);
  EXPECT_EQ(col_sel1(col, 9), 4u);
  EXPECT_EQ(read_column(db_, col).nulls, (std::set<TID>{6}));
  const CID delta = delta_of(col, column_data({{4, 2}}));
  EXPECT_EQ(col_ent1(delta, 4), 2u);
  // The base holds 9 at tuple 4, but the delta gives that tuple 2. The reverse lookup through the
  // delta must not report the hidden value, so it answers 0, no tuple.
  EXPECT_EQ(col_sel1(delta, 9), 0u);
  const CID fcol = build_column(db_, column_data({{1, 1}}, {}, CT_META_F));
  EXPECT_EQ(col_sel1(fcol, 1), col_status_id(COL_UNSUPPORTED));
  const CID sel = build_logical(db_, {4});
  // The column has a delta by now and still takes a single-tuple write, unlike col_subset, which
  // refuses such a destination with COL_HASDELTAS.
  EXPECT_EQ(col_assign1(col, sel, 0, 3), 0);
  EXPECT_EQ(col_ent1(col, 4), 3u);
  EXPECT_EQ(col_sel1(col, 3), 4u);
  EXPECT_EQ(col_sel1(col, 9), 0u);
  EXPECT_EQ(read_column(db_, col).nulls, (std::set<TID>{6}));
  unlocked({col, delta, fcol, sel});
}

TEST_F(BasicTest, AssignChecksAndRenumbering) {
  const CID dst = build_column(db_, column_data({{1, 1}}));
  const CID src = build_column(db_, column_data({{1, 1}, {2, 2}}));
  const CID dsel = build_logical(db_, {1, 2});
  const CID empty = col_create(1);
  // The arguments are the destination, the selection of its tuples, the source and the selection
  // of the source's tuples. An EMPTY selection on the source side counts as an empty source.
  EXPECT_EQ(col_assign(dst, empty, src, 0), COL_EMPTYDSEL);
  EXPECT_EQ(col_assign(dst, dsel, empty, 0), COL_EMPTYSRC);
  EXPECT_EQ(col_assign(dst, dsel, src, empty), COL_EMPTYSRC);
  EXPECT_EQ(col_assign(dst, dsel, dsel, 0), COL_SELISARG);
  EXPECT_EQ(col_assign(dst, dst, src, 0), COL_SELISARG);
  EXPECT_EQ(col_assign(src, dsel, src, 0), COL_UNSUPPORTED);  // in place only for a function column
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 1}}));  // refusals changed nothing
  EXPECT_EQ(col_assign(dst, dsel, src, 0), 0);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 1}, {2, 2}}));

  // Five tuples, the 2nd and 4th null, onto three: 3 tuples and the 2 after the last.
  const CID f = build_column(db_, column_data({{2, 7}, {5, 8}, {9, 6}}, {3, 6}, CT_META_F));
  const CID onto = build_logical(db_, {10, 20, 30});
  std::vector<std::string> lines = traced_lines('W', [&] { EXPECT_EQ(col_assign(f, onto, f, 0), 0); });
  const std::string a = std::to_string(f), b = std::to_string(onto);
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_assign(" + a + " " + b + " " + a + " 0): enter\n",
                                             "4 col_assign(): return 0\n"}));
  // In tuple order the source reads 7, null, 8, null, 6. The first three go to 10, 20 and 30; the
  // other two continue after 30, giving a null at 31 and 6 at 32.
  const ColModel got = read_column(db_, f);
  EXPECT_EQ(got.vals, (std::map<TID, EID>{{10, 7}, {30, 8}, {32, 6}}));
  EXPECT_EQ(got.nulls, (std::set<TID>{20, 31}));
  // More tuples than values: the first ones only.
  const CID many = build_logical(db_, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(col_assign(f, many, f, 0), 0);
  EXPECT_EQ(read_column(db_, f).vals, (std::map<TID, EID>{{1, 7}, {3, 8}, {5, 6}}));
  unlocked({dst, src, dsel, f, onto, many});
}

TEST_F(BasicTest, GroupBuildOptions) {
  const CID src = build_column(db_, column_data({{1, 1}, {2, 2}}));
  const CID base = build_column(db_, column_data({{1, 1}}));
  const CID dsrc = delta_of(base, column_data({{1, 3}}));
  // An EMPTY column with the prototype set by type 21 makes col_assign build groups instead of
  // copying tuples. Each case needs a new one, since a successful build changes the type.
  auto group_dst = [&] {
    const CID d = col_create(1);
    EXPECT_EQ(col_promote(d, 21), 0);
    return d;
  };
  // For a group build the destination selection is no set of tuples: its members are option
  // numbers. 130 with 136 is accepted, 136 with 144 is refused as a pair, and 1 and 2 are no
  // options at all.
  const struct {
    std::vector<TID> opts;
    CID src;
    int rc;
  } cases[] = {{{136, 144}, src, COL_BADOPTS},
               {{1, 2}, src, COL_BADOPTS},
               {{144}, dsrc, COL_SRCDELTA},
               {{130, 136}, src, 0},
               {{144}, src, 0}};
  for (const auto& c : cases) {
    const CID dst = group_dst();
    const CID dsel = build_logical(db_, c.opts);
    EXPECT_EQ(col_assign(dst, dsel, c.src, 0), c.rc);
    EXPECT_EQ(type_of(dst), c.rc == 0 ? CT_META_G : CT_EMPTY);
    // After a build the prototype is back at 0, the META code. A refused build must leave both the
    // EMPTY type and prototype 3, so the same column could still be built later.
    EXPECT_EQ(attr_proto(attr(dst)), c.rc == 0 ? 0u : 3u);
    if (c.rc == 0) {  // two distinct entities: two groups over both tuples
      EXPECT_EQ(child_bits(db_, dst, CRV_RSV), (std::vector<BITS>{1, 2}));
      EXPECT_EQ(child_bits(db_, dst, CRV_ESV), (std::vector<BITS>{1, 2}));
    }
    unlocked({dst, dsel, c.src});
  }
  // A function column gives its META column's groups; a LOGICAL one is refused.
  const CID f = build_column(db_, column_data({{1, 1}}, {}, CT_META_F));
  const CID dsel = build_logical(db_, {144});
  const CID fdst = group_dst();
  EXPECT_EQ(col_assign(fdst, dsel, f, 0), 0);
  EXPECT_EQ(type_of(fdst), CT_META_G);
  EXPECT_EQ(child_bits(db_, fdst, CRV_RSV), (std::vector<BITS>{1}));
  const CID one = build_logical(db_, {1});
  EXPECT_EQ(col_assign(group_dst(), dsel, one, 0), COL_BADSRCTYPE);
  // A source selection is refused; nothing is built.
  const CID refused = group_dst();
  EXPECT_EQ(col_assign(refused, dsel, src, one), COL_UNSUPPORTED);
  EXPECT_EQ(type_of(refused), CT_EMPTY);
  unlocked({refused, dsel, src, one});
  // The build's level-2 lines: groups {1, 4} and {2} (start marks 1 and 3,
  // the end 4), the null tuple 3 a group of its own at the end of the group
  // order, then transposed.
  const CID withnull = build_column(db_, column_data({{1, 1}, {2, 2}, {4, 1}}, {3}));
  const CID dst = group_dst();
  const std::string d = std::to_string(dst), ds = std::to_string(dsel), s = std::to_string(withnull);
  std::vector<std::string> lines = traced_lines('W', [&] { EXPECT_EQ(col_assign(dst, dsel, withnull, 0), 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_assign(" + d + " " + ds + " " + s + " 0): enter\n",
                                             "2 col_assign_metag(): LEN(grpO_s): 0 ONES(grpP_s): 3 LEN(grpEUV): 3\n",
                                             "2 col_assign_metag(): transpose begin\n",
                                             "2 col_assign_metag(): transpose done\n",
                                             "4 col_assign(): return 0\n"}));
  // Each tuple's position in the group order.
  EXPECT_EQ(child_map(db_, dst, CRV_EUV), (std::vector<MVAL>{1, 3, 4, 2}));
}

TEST_F(BasicTest, AssigngrpSpreadsGroupEntities) {
  // Three groups over six tuples; the second group's aggregate is null.
  const CID groups = build_column(db_, column_data({{1, 1}, {2, 2}, {3, 1}, {4, 3}, {5, 2}, {6, 3}}, {}, CT_META_G));
  const CID aggr = build_column(db_, column_data({{1, 40}, {3, 60}}, {2}, CT_META_F));
  const CID dst = col_create(1);
  std::vector<std::string> lines = traced_lines('W', [&] { EXPECT_EQ(col_assigngrp(dst, aggr, groups), 0); });
  const std::string d = std::to_string(dst), a = std::to_string(aggr), g = std::to_string(groups);
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_assigngrp(" + d + " " + a + " " + g + "): enter\n",
                                             "4 col_assigngrp(): return 0\n"}));
  EXPECT_EQ(type_of(dst), CT_META_F);
  const ColModel got = read_column(db_, dst);
  // The groups are {1, 3}, {2, 5} and {4, 6}, and the tuple numbers of the aggregate column are
  // the group numbers. Group 1 gives 40 to tuples 1 and 3, group 3 gives 60 to 4 and 6, and the
  // null of group 2 is spread too.
  EXPECT_EQ(got.vals, (std::map<TID, EID>{{1, 40}, {3, 40}, {4, 60}, {6, 60}}));
  EXPECT_EQ(got.nulls, (std::set<TID>{2, 5}));
  const CID full = build_column(db_, column_data({{1, 1}}));
  EXPECT_EQ(col_assigngrp(dst, aggr, groups), COL_BADTYPE);  // no longer EMPTY
  // The aggregate column must be a function column, so a META one is refused even with an EMPTY
  // destination. An EMPTY aggregate column is accepted with 0, as the next line shows.
  EXPECT_EQ(col_assigngrp(col_create(1), full, groups), COL_BADTYPE);
  EXPECT_EQ(col_assigngrp(col_create(1), col_create(1), groups), 0);
  unlocked({dst, aggr, groups});
}

TEST_F(BasicTest, CloneMergeOrphan) {
  const CID base = build_column(db_, column_data({{1, 1}, {2, 2}}));
  ASSERT_EQ(col_promote(base, 20), 0);
  col_set_flagbit(db_, base, 0x02);
  const CID d1 = col_clone(base, 0);
  ASSERT_LT(d1, 1u << 30);
  EXPECT_EQ(col_get_basecol(db_, d1), base);
  EXPECT_EQ(col_delta_cnt(db_, nullptr, base), 1u);
  EXPECT_EQ(attr_proto(attr(d1)), 1u);
  // The clone carries over the base's prototype and its 0x02 bit. The 0x01 bit is new: it goes
  // with having a base column.
  EXPECT_EQ((attr(d1) >> ATTR_FLAG_SHIFT) & 0x03, 0x03u);

  // A clone of a delta: the same base, the delta's own vectors copied.
  const CID d2 = delta_of(base, column_data({{2, 9}}, {1}));
  // Cloning a delta does not make a chain: the new column hangs on the same base, which now counts
  // d1, d2 and d3.
  const CID d3 = col_clone(d2, 0);
  EXPECT_EQ(col_get_basecol(db_, d3), base);
  EXPECT_EQ(col_delta_cnt(db_, nullptr, base), 3u);
  const ColModel got = read_column(db_, d3);
  EXPECT_EQ(got.vals, (std::map<TID, EID>{{2, 9}}));
  EXPECT_EQ(got.nulls, (std::set<TID>{1}));
  const CID sel = build_logical(db_, {2});
  const CID d4 = col_clone(d2, sel);  // the delta's own tuples on sel: the null at 1 is cut
  ASSERT_LT(d4, 1u << 30);
  EXPECT_EQ(col_get_basecol(db_, d4), base);
  EXPECT_EQ(col_delta_cnt(db_, nullptr, base), 4u);
  const ColModel cut = read_column(db_, d4);
  EXPECT_EQ(cut.vals, (std::map<TID, EID>{{2, 9}}));
  EXPECT_TRUE(cut.nulls.empty());
  // Removing d4 brings the base back to three deltas; the count of 2 after the orphaning below
  // depends on it.
  EXPECT_EQ(col_remove(d4), 0);
  EXPECT_EQ(col_clone(sel, 0), col_status_id(COL_BADSRCTYPE));

  const CID empty = col_create(1);
  const uint64_t merges = fn()[8];
  EXPECT_EQ(col_merge(base, 0), COL_NOTDELTA);
  // A merge over an EMPTY selection has nothing to do. It answers 0 but leaves slot 8 alone, while
  // the real merge below raises it by one.
  EXPECT_EQ(col_merge(d2, empty), 0);
  EXPECT_EQ(fn()[8], merges);
  std::vector<std::string> lines = traced_lines('W', [&] { EXPECT_EQ(col_merge(d2, sel), 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_merge(" + std::to_string(d2) + " " + std::to_string(sel) +
                                                 "): enter\n",
                                             "4 col_merge(): return 0\n"}));
  EXPECT_EQ(fn()[8], merges + 1);
  // Only tuple 2 is merged: the delta's null at 1 stays out of the base.
  EXPECT_EQ(read_column(db_, base).vals, (std::map<TID, EID>{{1, 1}, {2, 9}}));
  EXPECT_TRUE(read_column(db_, base).nulls.empty());
  EXPECT_EQ(read_column(db_, d2).vals, (std::map<TID, EID>{{2, 9}}));

  col_set_flagbit(db_, d3, 0x04);
  EXPECT_EQ(col_orphan(d3), COL_SRCLOADFORM);
  EXPECT_EQ(col_orphan(base), COL_NOTDELTA);
  // Orphaning drops the delta's own values along with its link: d2 ends EMPTY without a base, and
  // the base's count falls from 3 to 2.
  EXPECT_EQ(col_orphan(d2), 0);
  EXPECT_EQ(type_of(d2), CT_EMPTY);
  EXPECT_EQ(attr(d2) & ATTR_HASBASE, 0u);
  EXPECT_EQ(col_delta_cnt(db_, nullptr, base), 2u);
  unlocked({base, d1, d2, d3, sel, empty});
}

// A clone of a delta reads it under its read lock: a writer that started
// meanwhile waits for the copy.
TEST_F(BasicTest, CloneHoldsTheDeltaReadLocked) {
  const CID base = build_column(db_, column_data({{1, 1}}));
  const CID delta = delta_of(base, column_data({{2, 5}}));
  // The read lock is held here until the clone on the other thread has finished. If the clone
  // needed the delta exclusively, the join below would never return.
  ASSERT_EQ(col_lockcol_i(db_, delta, LK_READ), 0);
  std::atomic<bool> cloned{false};
  std::thread t([&] {
    const int n = col_attach();
    ASSERT_GE(n, 0);
    const CID c = col_clone(delta, 0);
    EXPECT_LT(c, 1u << 30);
    cloned = true;
    EXPECT_EQ(col_detach(), 0);
  });
  t.join();  // readers share: the clone does not wait on a reader
  EXPECT_TRUE(cloned);
  ASSERT_EQ(col_lockcol_i(db_, delta, LK_RELEASE), 0);
  ASSERT_EQ(col_lockcol_i(db_, delta, LK_WRITE), 0);
  cloned = false;
  std::thread w([&] {
    const int n = col_attach();
    ASSERT_GE(n, 0);
    col_clone(delta, 0);
    cloned = true;
    EXPECT_EQ(col_detach(), 0);
  });
  // The pause gives a clone that ignores the writer time to finish and be noticed. A thread that
  // is merely slow cannot fail the check, since it leaves the flag false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(cloned);  // the copy waits for the writer
  // The release has to come before the join, because the clone waits for this very lock.
  ASSERT_EQ(col_lockcol_i(db_, delta, LK_RELEASE), 0);
  w.join();
  EXPECT_TRUE(cloned);
}

// Read-write lock 1 is held for reading at the work step exactly when a
// permanent column changes: another thread cannot take it for writing.
std::atomic<int> g_lock1_busy{-1};
// The try is made on a new thread with its own slot, since the calling thread may itself hold the
// lock. It does not block, so the join is safe to wait on inside a call. The result is 0 for free,
// 1 for busy, and -1 stays if the hook never ran.
void probe_lock1(const char*) {
  std::thread t([] {
    ThreadSlot slot;
    const int got = corrwl_trywrlock(MM_CACHERWL);
    if (got) corrwl_unlock(MM_CACHERWL);
    g_lock1_busy = got ? 0 : 1;
  });
  t.join();
}

TEST_F(BasicTest, PermanentChangesHoldLockOne) {
  col_set_work_hook(probe_lock1);
  for (uint32_t scope : {1u, 3u}) {
    // Changes to temporary columns, scope 3, must leave the lock free; changes to permanent ones
    // must hold it. The flag goes back to -1 before each call, so a call that skips the work step
    // matches neither expected value.
    const int want = scope == 3 ? 0 : 1;
    const CID lg = build_logical(db_, {1}, scope);
    g_lock1_busy = -1;
    EXPECT_EQ(col_assign1(lg, 0, 2, 1), 0);
    EXPECT_EQ(g_lock1_busy, want) << scope;
    ColumnData fd = column_data({{1, 1}, {2, 2}}, {}, CT_META_F);
    fd.scope = scope;
    const CID f = build_column(db_, fd);
    const CID onto = build_logical(db_, {5, 6});
    g_lock1_busy = -1;
    EXPECT_EQ(col_assign(f, onto, f, 0), 0);
    EXPECT_EQ(g_lock1_busy, want) << scope;
    ColumnData bd = column_data({{1, 1}});
    bd.scope = scope;
    const CID base = build_column(db_, bd);
    bd.tuples = {{2, 2}};
    const CID delta = delta_of(base, bd);
    g_lock1_busy = -1;
    EXPECT_EQ(col_merge(delta, 0), 0);
    EXPECT_EQ(g_lock1_busy, want) << scope;
    EXPECT_EQ(read_column(db_, base).vals, (std::map<TID, EID>{{1, 1}, {2, 2}})) << scope;
  }
  g_lock1_busy = -1;
  probe_lock1("");
  EXPECT_EQ(g_lock1_busy, 0);  // free again after the calls
}

TEST_F(BasicTest, StatisticsSlots) {
  const CID lg = build_logical(db_, {3, 4});
  const CID f = build_column(db_, column_data({{1, 1}}, {}, CT_META_F));
  const CID onto = build_logical(db_, {2});
  const struct {
    UINT slot;
    std::function<void()> call;
  } calls[] = {{1, [&] { col_create(1); }},
               {3, [&] { col_remove(col_create(1)); }},
               {4, [&] { col_reclaim(lg, 1); }},
               {5, [&] { col_subset(col_create(1), lg, 0); }},
               {6, [&] { col_assign(f, onto, f, 0); }},
               {7, [&] { col_clone(f, 0); }},
               {9, [&] { col_assign1(lg, 0, 9, 1); }},
               {10, [&] { col_ent1(lg, 2); }},
               {11, [&] { col_sel1(lg, 1); }}};
  // Each call must raise its own slot by exactly one. The columns made inside the calls for slots
  // 3 and 5 are counted in slot 1 and don't disturb the slot under test.
  for (const auto& c : calls) {
    const uint64_t s = fn()[c.slot];
    c.call();
    EXPECT_EQ(fn()[c.slot], s + 1) << c.slot;
  }
  const CID empty = col_create(1);
  const uint64_t ent1 = fn()[10];
  EXPECT_EQ(col_ent1(empty, 1), 0u);  // EMPTY without base: not counted
  EXPECT_EQ(fn()[10], ent1);
}

}  // namespace

namespace {

// Checkpoints taken by another session while the calls change permanent
// columns, the process killed at a record write or at a random moment.
class CallCrashTest : public ColTest {};

// A merge grows the base's lists, building the entity set (ESV) in a
// temporary: moved into the base, its block stayed in the temporary pool,
// which no checkpoint writes and a rollback frees. The base then read back
// with an empty ESV after its next change and crash (or, in another
// process, as a free frame).
TEST_F(CallCrashTest, MergedBaseKeepsItsEntitiesOverTwoRemounts) {
  // The snapshot comes before the crash, so the changes made so far are what the next mount reads
  // back. The lambda returns the number of the new session, and db must take it before any further
  // read.
  auto remount = [&] {
    snapshot(1);
    EXPECT_EQ(col_detach(), 0);
    EXPECT_EQ(col_crash(), 0);
    EXPECT_EQ(col_mount(path_.c_str()), 0);
    return static_cast<uint32_t>(col_attach());
  };
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  uint32_t db = static_cast<uint32_t>(col_attach());
  const CID b = col_create(1);
  for (auto [t, e] : std::vector<std::pair<TID, EID>>{{2, 3}, {1, 0}, {8, 1}, {12, 1}, {12, 0}, {9, 1}})
    ASSERT_EQ(col_assign1(b, 0, t, e), 0);
  const CID d = col_clone(b, 0);
  for (auto [t, e] : std::vector<std::pair<TID, EID>>{{5, 3}, {2, 0}, {7, 1}}) ASSERT_EQ(col_assign1(d, 0, t, e), 0);
  // The merge sets tuple 2 to null and adds 5 with entity 3 and 7 with entity 1 to the base's 8
  // and 9, both with entity 1. The entity set must therefore be {1, 3}, with 3 now held by tuple 5
  // alone.
  ASSERT_EQ(col_merge(d, 0), 0);
  db = remount();
  EXPECT_EQ(child_bits(db, b, CRV_ESV), (std::vector<BITS>{1, 3}));
  // These two writes change the base without a new entity: a null at 3, and at 7 the value it
  // already has. The set {1, 3} read after the second remount thus has to come from the merge.
  ASSERT_EQ(col_assign1(b, 0, 3, 0), 0);
  ASSERT_EQ(col_assign1(b, 0, 7, 1), 0);
  db = remount();
  EXPECT_EQ(child_bits(db, b, CRV_ESV), (std::vector<BITS>{1, 3}));
  EXPECT_EQ(read_column(db, b).vals, (std::map<TID, EID>{{5, 3}, {7, 1}, {8, 1}, {9, 1}}));
}

// A short form of the long crash runs: the same load, with 6 rounds killed at a record write and 4
// by SIGKILL instead of 200 each. The seeds are fixed here and do not follow CORVANE_SEED.
TEST_F(CallCrashTest, ChangesAreWhollyInOrOutOfCheckpoints) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 1, 6, CrashKill::at_write, CrashLoad::upper, &cpu_crash_load), 0);
  EXPECT_GT(mm_crash_rounds(dir_.path(), 3001, 4, CrashKill::sigkill, CrashLoad::upper, &cpu_crash_load), 0);
}

}  // namespace
