// The calls relating columns: their checks in order, the EMPTY rules, the
// statistics and traces, and their kernels reached (a kernel's failure
// stores nothing and leaves no lock).
#include <gtest/gtest.h>

#include <functional>

#include "engine/cpu2/ccalls.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

using Bits = std::vector<BITS>;
using Vals = std::map<TID, EID>;

class RelCallTest : public CallColTest {
 protected:
  // A destination holding {9}: a call that must leave it alone keeps it.
  CID marked() { return build_logical(db_, {9}); }
  // Type and tuples are both compared, so a call that emptied the destination, changed its kind or
  // wrote part of a result is caught.
  void still_marked(CID dst) {
    EXPECT_EQ(type_of(dst), CT_LOGICAL);
    EXPECT_EQ(tuples(dst), (Bits{9}));
  }
  // Ids are given out at run time, so the expected trace lines are put together from them.
  static std::string s(CID id) { return std::to_string(id); }
};

// The counters checked at the end sum up the whole test, so adding or removing an accepted call
// means changing those sums. Columns a and b share tuples 1 and 2 and agree on tuple 1 alone.
TEST_F(RelCallTest, CompareChecksAndAColumnAgainstItself) {
  const CID a = build_column(db_, column_data({{1, 5}, {2, 6}, {4, 5}}, {3}));
  const CID b = build_column(db_, column_data({{1, 5}, {2, 7}}));
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID inv = build_column(db_, column_data({{1, 1}}, {}, CT_META_I));
  const CID dom = build_domain(db_, DomainData{169, {}, {"a", "b"}, 1});
  const CID nondx = build_domain(db_, DomainData{169 + 0x40, {}, {"a"}, 1});
  const CID sel = build_logical(db_, {1, 3, 4});
  // Codes 1280 and 1287 lie just outside the accepted 1281 to 1286. The other rows pass a column
  // type that cannot be compared, a domain without an index, a column in the domain's place, and
  // an operand used as its own selection.
  const struct {
    CID s1, s2, sel, dom;
    ARG op;
    int rc;
  } refused[] = {{a, b, 0, 0, 1280, COL_BADSPECIAL},    {a, b, 0, 0, 1287, COL_BADSPECIAL},
                 {grp, b, 0, 0, 1281, COL_UNSUPPORTED}, {a, inv, 0, 0, 1281, COL_UNSUPPORTED},
                 {a, b, 0, nondx, 1283, COL_NOINDEX},   {a, b, 0, a, 1283, COL_NOTDOM},
                 {a, b, a, 0, 1281, COL_SELISARG},      {a, b, b, 0, 1281, COL_SELISARG}};
  for (const auto& c : refused) {
    const CID dst = marked();
    EXPECT_EQ(col_compare(dst, c.s1, c.s2, c.sel, c.dom, c.op), c.rc) << c.s1 << " " << c.op;
    still_marked(dst);
    unlocked({dst, c.s1, c.s2, c.sel, c.dom});
  }
  // A refused call is not counted: eight refusals leave the counter at 0.
  EXPECT_EQ(stats().fnstats[23], 0u);
  // Against itself: every valued tuple of the selection, or none; null
  // tuples never.
  const struct {
    CID sel;
    ARG op;
    Bits want;
  } same[] = {{0, 1281, {1, 2, 4}}, {sel, 1281, {1, 4}}, {sel, 1283, {1, 4}}, {0, 1286, {1, 2, 4}},
              {0, 1282, {}},        {0, 1284, {}},       {sel, 1285, {}}};
  // For equal values 1281, 1283 and 1286 hold and 1282, 1284 and 1285 do not. Tuple 3 is in the
  // selection but null in a, so {1, 3, 4} gives {1, 4}.
  for (const auto& c : same) {
    const CID dst = col_create(1);
    EXPECT_EQ(col_compare(dst, a, a, c.sel, dom, c.op), 0) << c.op;
    EXPECT_EQ(tuples(dst), c.want) << c.op;
    unlocked({dst, a, c.sel, dom});
  }
  const CID dst = col_create(1);
  EXPECT_EQ(col_compare(dst, a, col_create(1), 0, 0, 1281), 0);  // an EMPTY operand
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  // Two columns reach the comparison kernels: tuple 1 holds 5 in both.
  const CID eq = marked();
  // The selection {1, 3, 4} leaves tuple 1 as the one both columns value, hence one row in the
  // trace.
  std::vector<std::string> lines = traced_lines('X', [&] { EXPECT_EQ(col_compare(eq, a, b, sel, 0, 1281), 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "3 col_compare(" + s(eq) + " " + s(a) + " " + s(b) + " " + s(sel) + " 0 1281): enter\n",
                       "6 col_compare(): rows: 1\n", "4 col_compare(): return 0\n"}));
  EXPECT_EQ(tuples(eq), (Bits{1}));
  unlocked({eq, a, b, sel});
  // By value order in a domain that lacks the entities: -801, nothing stored.
  const CID kept = marked();
  // The domain holds entities 1 and 2, while the columns hold 5, 6 and 7, so an ordering
  // comparison finds no rank for them.
  const CID base = build_column(db_, column_data({{1, 5}, {2, 6}}));
  const CID dl = delta_of(base, column_data({{3, 5}}));
  EXPECT_EQ(col_compare(kept, dl, b, 0, dom, 1284), -801);
  still_marked(kept);
  unlocked({kept, dl, base, b, dom});
  // Seven comparisons of a with itself, one with an EMPTY operand, and two that reach the kernels.
  // The one failing with -801 is counted too, because it had passed the checks.
  EXPECT_EQ(stats().fnstats[23], 7u + 1u + 2u);
  // compares is indexed from code 1281. Three calls used it without a kernel (two on a itself, one
  // with the EMPTY operand) and one with it; slot 3 holds the two calls with 1284.
  EXPECT_EQ(stats().compares[0], 3u + 1u);
  EXPECT_EQ(stats().compares[3], 2u);
}

TEST_F(RelCallTest, LinearizeInPlace) {
  // Lists 1 {1, 3} and 2 {2}, each the start of a block (ESV marks them).
  const CID inv = build_column(db_, column_data({{1, 1}, {2, 2}, {3, 1}}, {}, CT_META_I));
  const CID mt = build_column(db_, column_data({{1, 5}}));
  const CID base = build_column(db_, column_data({{1, 5}}, {}, CT_META_I));
  const CID dl = delta_of(base, column_data({{2, 5}}, {}, CT_META_I));
  // Three option values are refused whatever the column. Option 130 is refused for a full column,
  // for a delta and for a base that has a delta, so dl must exist before base is tried.
  const struct {
    CID col;
    ARG what;
    int rc;
  } refused[] = {{inv, 152, COL_BADOPTS},    {inv, 129, COL_BADOPTS}, {inv, 160, COL_BADOPTS},
                 {mt, 130, COL_UNSUPPORTED}, {dl, 130, COL_ISDELTA},  {base, 130, COL_HASDELTAS}};
  for (const auto& c : refused) {
    EXPECT_EQ(col_linearize(c.col, c.what), c.rc) << c.col << " " << c.what;
    unlocked({c.col});
  }
  // Option 128 is accepted but leaves the column inverted-only. It has to run before 130, which
  // turns inv into a group column.
  EXPECT_EQ(col_linearize(inv, 128), 0);
  EXPECT_EQ(type_of(inv), CT_META_I);
  EXPECT_EQ(col_linearize(col_create(1), 130), 0);
  std::vector<std::string> lines = traced_lines('X', [&] { EXPECT_EQ(col_linearize(inv, 130), 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_linearize(" + s(inv) + " 130): enter\n",
                                             "4 col_linearize(): return 0\n"}));
  // Groups {1, 3} and {2}: marks at their starts 1 and 3 and the end 4.
  EXPECT_EQ(type_of(inv), CT_META_G);
  EXPECT_EQ(child_bits(db_, inv, CRV_NSV), (Bits{1, 3, 4}));
  // Linearizing changes the order kept in the other children, not which tuples the column has.
  EXPECT_EQ(child_bits(db_, inv, CRV_RSV), (Bits{1, 2, 3}));
  unlocked({inv});
  // Options 128 and 130 on inv and 130 on the EMPTY column are counted; the six refusals are not.
  EXPECT_EQ(stats().fnstats[24], 3u);
}

TEST_F(RelCallTest, MapCodesAndTheirRules) {
  // The values of f are tuples of e, so composition can follow them: 1 to 2 to 7, and 2 to 3 to 8.
  // Columns mt and eq share tuples 1 and 2 instead, which is what code 103 matches on.
  const CID f = build_column(db_, column_data({{1, 2}, {2, 3}}, {}, CT_META_F));
  const CID e = build_column(db_, column_data({{2, 7}, {3, 8}}));
  const CID mt = build_column(db_, column_data({{1, 5}, {2, 6}}));
  const CID eq = build_column(db_, column_data({{1, 8}, {2, 9}}));
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID inv = build_column(db_, column_data({{1, 1}}, {}, CT_META_I));
  const CID none = col_create(1);
  // Codes 96 and 104 fail as options, while 97 to 103 get as far as the check of the column types.
  // One column as both operands is refused, and so is 98 without a second column.
  const struct {
    CID t, e;
    ARG what;
    int rc;
  } refused[] = {{f, e, 96, COL_BADOPTS},        {f, e, 104, COL_BADOPTS},       {mt, mt, 98, COL_SELISARG},
                 {f, e, 97, COL_UNSUPPORTED},    {inv, e, 98, COL_UNSUPPORTED},  {f, grp, 98, COL_UNSUPPORTED},
                 {f, e, 99, COL_UNSUPPORTED},    {grp, 0, 100, COL_UNSUPPORTED}, {mt, grp, 102, COL_UNSUPPORTED},
                 {inv, e, 103, COL_UNSUPPORTED}, {f, 0, 98, COL_SRCNOTCOL}};
  for (const auto& c : refused) {
    const CID dst = marked();
    EXPECT_EQ(col_map(dst, c.t, c.e, 0, c.what), c.rc) << c.t << " " << c.e << " " << c.what;
    still_marked(dst);
    unlocked({dst, c.t, c.e});
  }
  // Value composition: e's value at f's value; equivalence: eq's value at
  // the tuple of each of mt's values.
  const CID vc = col_create(1), ev = col_create(1);
  std::vector<std::string> lines = traced_lines('X', [&] { EXPECT_EQ(col_map(vc, f, e, 0, 98), 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_map(" + s(vc) + " " + s(f) + " " + s(e) + " 0 98): enter\n",
                                             "4 col_map(): return 0\n"}));
  EXPECT_EQ(read_column(db_, vc).vals, (Vals{{1, 7}, {2, 8}}));
  EXPECT_EQ(col_map(ev, mt, eq, 0, 103), 0);
  // Code 103 turns mt's values into tuples: mt has 1: 5 and eq has 1: 8, so the result has 5: 8,
  // and likewise 6: 9.
  EXPECT_EQ(read_column(db_, ev).vals, (Vals{{5, 8}, {6, 9}}));
  // EMPTY sources: an EMPTY result, but value composition still runs
  // with an EMPTY ecol.
  const CID d1 = marked(), d2 = marked();
  EXPECT_EQ(col_map(d1, none, e, 0, 98), 0);
  EXPECT_EQ(type_of(d1), CT_EMPTY);
  EXPECT_EQ(col_map(d2, mt, none, 0, 103), 0);
  EXPECT_EQ(type_of(d2), CT_EMPTY);
  // This column of f's type has tuples that find no partner in the EMPTY column, so no value comes
  // out, but the call is not answered as an EMPTY source.
  EXPECT_EQ(col_map(d1, f, none, 0, 98), 0);
  EXPECT_EQ(read_column(db_, d1).vals, (Vals{}));
  unlocked({vc, ev, d1, d2, f, e, mt, eq, none});
  // maps is indexed from code 97. Code 98 ran for vc and twice for d1, and code 103 for ev and d2.
  EXPECT_EQ(stats().maps[1], 3u);
  EXPECT_EQ(stats().maps[6], 2u);
}

// Builds a key from two columns, one call for each. A call finds the ordinal of a tuple's value
// within vals, places it above the bits already in the key, and returns the bits used so far,
// which the next call takes as its shift.
TEST_F(RelCallTest, CompositeKeys) {
  const CID c1 = build_column(db_, column_data({{1, 10}, {2, 20}, {3, 10}, {4, 30}}));
  const CID c2 = build_column(db_, column_data({{1, 7}, {2, 7}, {3, 8}, {4, 8}}));
  const CID sel = build_logical(db_, {1, 2, 3, 4});
  const CID v1 = build_logical(db_, {10, 20, 30}), v2 = build_logical(db_, {7, 8});
  const CID key = col_create(1);
  std::vector<std::string> lines = traced_lines('X', [&] { EXPECT_EQ(col_concat(key, c1, sel, v1, 0), 2); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "3 col_concat(" + s(key) + " " + s(c1) + " " + s(sel) + " " + s(v1) + " 0): enter\n",
                       "5 col_concat(): ONES(sel): 4 ONES(vals): 3 shift: 0\n", "4 col_concat(): return 2\n"}));
  EXPECT_EQ(type_of(key), CT_META_F);
  // Among {10, 20, 30} the values 10, 20, 10, 30 have the ordinals 1, 2, 1, 3, and an ordinal of 3
  // needs two bits.
  EXPECT_EQ(child_map(db_, key, CRV_EUV), (std::vector<MVAL>{1, 2, 1, 3}));
  EXPECT_EQ(col_concat(key, c2, sel, v2, 2), 4);  // ordinals 1 and 2: two bits
  // Among {7, 8} the ordinals are 1, 1, 2, 2. Shifted by two and added to the old key they give 1
  // + 4, 2 + 4, 1 + 8 and 3 + 8.
  EXPECT_EQ(child_map(db_, key, CRV_EUV), (std::vector<MVAL>{5, 6, 9, 11}));
  EXPECT_EQ(col_concat(key, c2, sel, v2, 61), COL_BADENTITY);  // 61 + 1 bits: 63
  // A refused shift must not leave a half written key.
  EXPECT_EQ(child_map(db_, key, CRV_EUV), (std::vector<MVAL>{5, 6, 9, 11}));
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  // Unlike the other calls here, this one refuses a LOGICAL destination, and it requires a
  // selection: 0 gives COL_IDZERO. An EMPTY source or selection means no rows, while an EMPTY vals
  // has the wrong type.
  const struct {
    CID dst, src, sel, vals;
    int rc;
  } refused[] = {{key, c1, sel, sel, COL_SELISARG},
                 {key, c1, sel, c1, COL_SELISARG},
                 {build_logical(db_, {1}), c1, sel, v1, COL_BADTYPE},
                 {key, grp, sel, v1, COL_UNSUPPORTED},
                 {key, c1, sel, col_create(1), COL_BADTYPE},
                 {key, col_create(1), sel, v1, COL_NOROWS},
                 {key, c1, col_create(1), v1, COL_NOROWS},
                 {key, c1, 0, v1, COL_IDZERO}};
  for (const auto& c : refused) {
    EXPECT_EQ(col_concat(c.dst, c.src, c.sel, c.vals, 0), c.rc) << c.dst << " " << c.src << " " << c.vals;
    unlocked({c.dst, c.src, c.sel, c.vals});
  }
  // Most of the refusals name key as their destination, so a single look afterwards shows that
  // none of them changed it.
  EXPECT_EQ(child_map(db_, key, CRV_EUV), (std::vector<MVAL>{5, 6, 9, 11}));
}

TEST_F(RelCallTest, DenseRanks) {
  const CID src = build_column(db_, column_data({{1, 5}, {2, 5}, {3, 7}}, {4}));
  const CID nondx = build_domain(db_, DomainData{169 + 0x40, {}, {"a"}, 1});
  // Equal values share a rank and the next value takes the next number: 5, 5, 7 rank 1, 1, 2. The
  // null of tuple 4 forms a group of its own, last for 114 and 116 and first for 113, which moves
  // the values to 2 and 3. Code 116 ranks the larger value first.
  const struct {
    ARG op;
    Vals want;
  } cases[] = {{114, {{1, 1}, {2, 1}, {3, 2}, {4, 3}}},
               {113, {{1, 2}, {2, 2}, {3, 3}, {4, 1}}},
               {116, {{1, 2}, {2, 2}, {3, 1}, {4, 3}}}};
  for (const auto& c : cases) {
    const CID dst = col_create(1);
    EXPECT_EQ(col_order(dst, src, 0, 0, c.op), 0) << c.op;
    EXPECT_EQ(read_column(db_, dst).vals, c.want) << c.op;
    unlocked({dst, src});
  }
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  // Codes 112 and 117 lie just outside 113 to 116. A domain without an index is refused because
  // ranking by value needs its ranks.
  const struct {
    CID src, sel, dom;
    ARG op;
    int rc;
  } refused[] = {{src, 0, 0, 112, COL_BADORDER},
                 {src, 0, 0, 117, COL_BADORDER},
                 {grp, 0, 0, 113, COL_UNSUPPORTED},
                 {src, 0, nondx, 113, COL_NOINDEX}};
  for (const auto& c : refused) {
    const CID dst = marked();
    EXPECT_EQ(col_order(dst, c.src, c.sel, c.dom, c.op), c.rc) << c.op;
    still_marked(dst);
    unlocked({dst, c.src, c.dom});
  }
  // An EMPTY selection is a success, so the destination's old {9} has to give way to EMPTY.
  const CID dst = marked(), none = col_create(1);
  std::vector<std::string> lines = traced_lines('X', [&] { EXPECT_EQ(col_order(dst, src, none, 0, 113), 0); });
  EXPECT_EQ(lines,
            (std::vector<std::string>{"3 col_order(" + s(dst) + " " + s(src) + " " + s(none) + " 0 113): enter\n",
                                      "4 col_order(): return 0\n"}));
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  // orders is indexed from code 113, which ran in the table above and with the EMPTY selection;
  // the refused calls with 113 do not count.
  EXPECT_EQ(stats().orders[0], 2u);
}

TEST_F(RelCallTest, TransposeRangeAndTranslation) {
  const CID src = build_column(db_, column_data({{1, 5}, {2, 6}}));
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID inv = build_column(db_, column_data({{1, 1}}, {}, CT_META_I));
  const CID d1 = build_domain(db_, DomainData{169, {}, {"a", "b"}, 1});
  const CID d2 = build_domain(db_, DomainData{169, {}, {"b", "c"}, 1});
  const CID nondx = build_domain(db_, DomainData{169 + 0x40, {}, {"a"}, 1});
  const CID none = col_create(1);
  const uint8_t ten[] = "10", twenty[] = "20";
  // VALS ends in an array of VAL, so each buffer adds room for its elements and is aligned for the
  // struct placed in it.
  alignas(VALS) uint8_t buf2[sizeof(VALS) + 2 * sizeof(VAL)] = {}, buf1[sizeof(VALS) + sizeof(VAL)] = {};
  VALS& two = *reinterpret_cast<VALS*>(buf2);
  VALS& one = *reinterpret_cast<VALS*>(buf1);
  two.arytype = one.arytype = 257;
  two.argc = 2;
  one.argc = 1;
  two.u.vals[0] = one.u.vals[0] = VAL{2, ten};
  two.u.vals[1] = VAL{2, twenty};
  // The kernels' results; the EMPTY cases answer without them. 5 and 6 lie
  // in no range of (10, 20]: both tuples become null.
  const CID tr = marked(), rg = marked();
  EXPECT_EQ(col_transpose(tr, src, 0), 0);
  // Tuple and value change places: 1: 5 and 2: 6 become 5: 1 and 6: 2.
  EXPECT_EQ(read_column(db_, tr).vals, (Vals{{5, 1}, {6, 2}}));
  EXPECT_EQ(col_range(rg, src, 0, 0, &two), 0);
  EXPECT_EQ(type_of(rg), CT_META_F);
  // A value outside the ranges keeps its tuple, now null, so NSV has both.
  EXPECT_EQ(child_bits(db_, rg, CRV_NSV), (Bits{1, 2}));
  const CID dst = marked();
  // The translation reaches its kernel: entities 5 and 6 are not d1's.
  const CID xdst = marked();
  EXPECT_EQ(col_xlate(xdst, src, 0, d1, d2), 0);
  EXPECT_EQ(type_of(xdst), CT_META_F);
  // The three calls take different arguments, so each row carries a lambda instead of a set of
  // operands. All of them share dst, which works because a refusal leaves it at {9} for the next
  // row.
  const struct {
    int rc;
    std::function<int()> call;
  } refused[] = {{COL_UNSUPPORTED, [&] { return col_transpose(dst, grp, 0); }},
                 {COL_UNSUPPORTED, [&] { return col_transpose(dst, inv, 0); }},
                 {COL_UNSUPPORTED, [&] { return col_range(dst, inv, 0, 0, &two); }},
                 {COL_FEWVALS, [&] { return col_range(dst, src, 0, 0, &one); }},
                 {COL_NULLARG, [&] { return col_range(dst, src, 0, 0, nullptr); }},
                 {COL_NOINDEX, [&] { return col_range(dst, src, 0, nondx, &two); }},
                 {COL_SAMEDOMS, [&] { return col_xlate(dst, src, 0, 0, 0); }},
                 {COL_SAMEDOMS, [&] { return col_xlate(dst, src, 0, d1, d1); }},
                 {COL_UNSUPPORTED, [&] { return col_xlate(dst, grp, 0, d1, d2); }},
                 {COL_NOTDOM, [&] { return col_xlate(dst, src, 0, d1, src); }}};
  for (const auto& c : refused) {
    EXPECT_EQ(c.call(), c.rc);
    still_marked(dst);
    unlocked({dst, src, grp, inv, d1, d2, nondx});
  }
  // No source domain: the plain numbers 5 and 6, neither in d2, so both
  // tuples become null.
  EXPECT_EQ(col_xlate(dst, src, 0, 0, d2), 0);
  EXPECT_EQ(type_of(dst), CT_META_F);
  // The EMPTY selection makes the range call's result EMPTY and the EMPTY source does the same for
  // the transposition, which alone adds its two lines to the capture.
  std::vector<std::string> lines = traced_lines('X', [&] {
    EXPECT_EQ(col_range(dst, src, none, 0, &two), 0);
    EXPECT_EQ(col_transpose(dst, none, 0), 0);
  });
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_transpose(" + s(dst) + " " + s(none) + " 0): enter\n",
                                             "4 col_transpose(): return 0\n"}));  // the range call writes none
  const CID d3 = marked();
  lines = traced_lines('X', [&] { EXPECT_EQ(col_xlate(d3, src, none, d1, d2), 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "3 col_xlate(" + s(d3) + " " + s(src) + " " + s(none) + " " + s(d1) + " " + s(d2) + "): enter\n",
                       "4 col_xlate(): return 0\n"}));
  EXPECT_EQ(type_of(d3), CT_EMPTY);
  // Accepted calls only: two transpositions, two ranges and three translations, among them those
  // answered as EMPTY without a kernel.
  EXPECT_EQ(stats().fnstats[25], 2u);
  EXPECT_EQ(stats().fnstats[29], 2u);
  EXPECT_EQ(stats().fnstats[30], 3u);
}

TEST_F(RelCallTest, JoinEmptinessAndChecks) {
  const CID m = build_column(db_, column_data({{1, 5}, {2, 6}}));
  const CID e = col_create(1);
  const CID inv = build_column(db_, column_data({{1, 5}}, {}, CT_META_I));
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID nosel = col_create(1);
  // Empty: the result is EMPTY without a kernel; otherwise the kernel's
  // result (the maps are checked against models elsewhere).
  const struct {
    ARG what;
    CID o, i, osel, isel;
    bool empty;
  } cases[] = {{145, e, m, 0, 0, true},  {146, m, e, 0, 0, true},     {149, m, e, 0, 0, true},
               {150, e, m, 0, 0, true},  {149, m, m, nosel, 0, true}, {148, m, m, 0, nosel, true},
               {151, m, e, 0, 0, false}, {152, e, m, 0, 0, true},     {151, m, m, nosel, 0, true},
               {153, e, m, 0, 0, false}, {154, m, e, 0, 0, true},     {155, m, e, 0, 0, false},
               {156, e, m, 0, 0, false}, {155, e, e, 0, 0, true},     {156, m, m, nosel, nosel, true},
               {149, m, m, 0, 0, false}, {145, m, m, 0, 0, false}};
  for (const auto& c : cases) {
    const CID dst = marked();
    EXPECT_EQ(col_join(dst, c.o, c.i, c.osel, c.isel, 0, 1281, c.what), 0) << c.what;
    // Where there is a result, 145 writes a full column and the other codes in the table a
    // CT_META_F one.
    EXPECT_EQ(type_of(dst), c.empty ? CT_EMPTY : c.what == 145 ? CT_META : CT_META_F) << c.what;
    unlocked({dst, c.o, c.i, c.osel, c.isel});
  }
  const CID nondx = build_domain(db_, DomainData{169 + 0x40, {}, {"a"}, 1});
  const uint64_t before = stats().fnstats[31];
  // The field counted tells whether the call gets past the checks and moves the statistic. Codes
  // 144 and 157 lie outside the range. Code 145 takes a comparison of 0 and a domain without an
  // index, both of which other codes refuse; 149 takes an inverted-only outer column with 1281,
  // while 145 does not.
  const struct {
    ARG what, op;
    CID o, i, dom;
    int rc;
    bool counted;
  } checks[] = {{144, 1281, m, m, 0, COL_BADOPTS, false},       {157, 1281, m, m, 0, COL_BADOPTS, false},
                {147, 1280, m, m, 0, COL_BADSPECIAL, false},    {147, 1287, m, m, 0, COL_BADSPECIAL, false},
                {145, 0, m, m, 0, 0, true},                     {145, 1281, inv, m, 0, COL_UNSUPPORTED, false},
                {149, 1283, m, inv, 0, COL_UNSUPPORTED, false}, {149, 1281, inv, m, 0, 0, true},
                {147, 1281, m, grp, 0, COL_UNSUPPORTED, false}, {149, 1284, m, m, nondx, COL_NOINDEX, false},
                {145, 0, m, m, nondx, 0, true}};
  uint64_t counted = 0;
  for (const auto& c : checks) {
    const CID dst = marked();
    // The counter is read again for each row, so a wrong count is reported for the row that caused
    // it.
    const uint64_t was = stats().fnstats[31];
    EXPECT_EQ(col_join(dst, c.o, c.i, 0, 0, c.dom, c.op, c.what), c.rc) << c.what << " " << c.op;
    EXPECT_EQ(stats().fnstats[31] - was, c.counted ? 1u : 0u) << c.what << " " << c.op;
    counted += c.counted ? 1 : 0;
    if (c.rc != 0) still_marked(dst);
    unlocked({dst, c.o, c.i, c.dom});
  }
  EXPECT_EQ(stats().fnstats[31], before + counted);
  // Code 145 ran twice in the first table, one of them with an EMPTY result, and twice here with a
  // comparison of 0.
  EXPECT_EQ(stats().joins[0][0], 2u + 2u);  // 145, the comparison taken as 1281
  const CID dst = marked();
  // The outer column is EMPTY, so 151 has nothing to keep, yet the enter and return lines are
  // still written.
  std::vector<std::string> lines = traced_lines('X', [&] { EXPECT_EQ(col_join(dst, e, m, 0, 0, 0, 1283, 151), 0); });
  EXPECT_EQ(lines,
            (std::vector<std::string>{"3 col_join(" + s(dst) + " " + s(e) + " " + s(m) + " 0 0 0 1283 151): enter\n",
                                      "4 col_join(): return 0\n"}));
}

}  // namespace

namespace {

// An inverted-only result as its parts: type, tuples, entity set and lists.
struct TopGroups {
  uint32_t type = CT_EMPTY;
  Bits rsv, esv;
  std::vector<Bits> lists;
  bool operator==(const TopGroups&) const = default;
};

TopGroups top_groups_of(uint32_t db, CID id) {
  TopGroups g;
  g.type = attr_ctype(col_get_attrval(db, id));
  // An EMPTY result has no children to read. The other fields stay empty, so it equals a default
  // TopGroups.
  if (g.type == CT_EMPTY) return g;
  CSTATS cs = open_object(db, id);
  g.rsv = bits_of(cs.RSV);
  g.esv = bits_of(cs.ESV);
  for (ELT k = 1; k <= c_length(cs.RUS); k++) {
    VID l = vec_get(cs.RUS, k);
    g.lists.push_back(bits_of(l));
    vec_free(l);
  }
  // The list count kept in the CSTATS must agree with the lists actually walked.
  EXPECT_EQ(cs.rus_len, g.lists.size());
  col_stats_free(&cs);
  return g;
}

}  // namespace

// Shapes of the first groups' tests: distinct values, heavy ties, one
// value, nulls only, sparse tuples with gaps, a large column of few values
// (the kept elements cut back many times over).
struct TopShape {
  ColModel m;
  const char* name;
};

// The fixed seed gives each test the same shapes. The random ones draw from one generator in turn,
// so changing an earlier one changes those after it.
std::vector<TopShape> top_shapes() {
  std::mt19937 gen(7);
  std::vector<TopShape> shapes;
  shapes.push_back({random_model(gen, 60, 6, 100, 0, false), "ties, no nulls"});
  shapes.push_back({random_model(gen, 80, 6, 60, 20), "ties and nulls"});
  {
    ColModel m;
    // Tuples 3, 6, up to 27 hold values that rise with the tuple. The nulls 1 and 29 lie outside
    // them on either side, and 40, 41 and 900 are entities a six word domain does not have.
    for (TID t = 1; t <= 9; t++) m.vals[t * 3] = std::vector<EID>{1, 2, 3, 4, 5, 6, 40, 41, 900}[t - 1];
    m.nulls = {1, 29};
    shapes.push_back({m, "distinct, sparse tuples"});
  }
  {
    ColModel m;
    for (TID t = 10; t <= 40; t++) m.vals[t] = 4;
    shapes.push_back({m, "one value"});
  }
  {
    ColModel m;
    m.nulls = {2, 5, 6};
    shapes.push_back({m, "nulls only"});
  }
  // Has to stay last, since a later test takes shapes.back() as the base of its delta.
  shapes.push_back({random_model(gen, 3000, 5, 90, 5), "many ties"});
  return shapes;
}

// A first-groups result's stored form: type, then the code of its tuples,
// its entity set and each list.
std::vector<uint8_t> top_bytes(uint32_t db, CID id) {
  std::vector<uint8_t> out{static_cast<uint8_t>(attr_ctype(col_get_attrval(db, id)))};
  if (out[0] == CT_EMPTY) return out;
  CSTATS cs = open_object(db, id);
  for (CVID v : {cs.RSV, cs.ESV}) {
    const std::vector<uint8_t> b = stored_list(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  for (ELT k = 1; k <= c_length(cs.RUS); k++) {
    VID l = vec_get(cs.RUS, k);
    const std::vector<uint8_t> b = stored_list(l);
    out.insert(out.end(), b.begin(), b.end());
    vec_free(l);
  }
  col_stats_free(&cs);
  return out;
}

// The expected groups come from the full ranking: col_order ranks everything, col_mask prepares
// the limit, and col_map with code 101 cuts the ranking down to it. col_order_top has to reach the
// same groups, and the same return code, in one call.
TEST_F(RelCallTest, OrderTopIsTheRankingRefinedToItsFirstGroups) {
  // Value order differs from entity order in the string domain (the
  // ranking's route); the integer domain orders by entity (the selection's).
  const CID words = build_domain(db_, DomainData{169, {1, 2, 3, 4, 5, 6}, {"pear", "apple", "kiwi", "fig", "date", "lime"}, 1});
  const CID ints = build_domain(db_, DomainData{164, {1, 2, 3, 4, 5, 6, 40, 41, 900}, {}, 1});
  const std::vector<TopShape> shapes = top_shapes();
  ColLimits small = col_limits;
  small.top_room = 8;
  for (const TopShape& sh : shapes) {
    for (uint32_t type : {CT_META, CT_META_F}) {
      const CID src = build_model(db_, sh.m, type);
      // Includes tuples that some shapes lack or hold as null, so the selection is not simply a
      // subset of the valued tuples.
      const CID sel = build_logical(db_, Bits{2, 3, 5, 6, 9, 12, 15, 18, 21, 24, 25, 26, 27, 30, 33});
      // Variant 6 selects exactly the column's tuples.
      std::vector<TID> own(sh.m.nulls.begin(), sh.m.nulls.end());
      for (const auto& [t, e] : sh.m.vals) own.push_back(t);
      std::sort(own.begin(), own.end());
      const CID whole = build_logical(db_, own);
      // Variants 0 to 3 use the default limits: plain, with a selection, with the string domain,
      // with the integer domain. Variants 4 to 6 use the small ones, and 6 adds the selection of
      // all the column's tuples.
      for (int variant = 0; variant < 7; variant++) {
        const CID s = variant == 1 ? sel : variant == 6 ? whole : 0;
        const CID dom = variant == 2 ? words : variant == 3 ? ints : 0;
        // Variant 4 keeps few elements at a time; 5 ranks every value.
        small.top_max = variant == 5 ? 2 : 65536;
        col_set_limits(variant >= 4 ? &small : nullptr);
        for (ARG op = 113; op <= 116; op++) {
          // A limit of 0 must give EMPTY, so want keeps its default and the reference calls are
          // skipped. 1000 is more than the number of groups in any shape and must return them all.
          for (uint64_t lim : {0, 1, 2, 3, 7, 1000}) {
            // An entity the string domain lacks fails both alike (-801).
            TopGroups want;
            const CID O = col_create(1), L = col_create(1);
            // A failure here is not an error of the test: the call under test must fail with the
            // same code and leave its destination alone.
            const int rc = col_order(O, src, s, dom, op);
            if (rc == 0 && lim != 0) {
              ASSERT_EQ(col_mask(L, lim, lim), 0);
              ASSERT_EQ(col_map(L, O, 0, s, 101), 0);
              want = top_groups_of(db_, L);
            }
            col_remove(L);
            col_remove(O);
            const CID dst = marked();
            // Read after the reference columns are gone, so a difference afterwards means
            // col_order_top kept a temporary, also when it failed.
            const VID before = next_temp();
            const std::string where = std::string(sh.name) + " type " + std::to_string(type) + " variant " +
                                      std::to_string(variant) + " op " + std::to_string(op) + " limit " +
                                      std::to_string(lim);
            ASSERT_EQ(col_order_top(dst, src, s, dom, op, lim), rc) << where;
            EXPECT_EQ(next_temp(), before);
            if (rc != 0)
              still_marked(dst);
            else
              EXPECT_EQ(top_groups_of(db_, dst), want) << where;
            unlocked({dst, src, sel, whole, dom});
            col_remove(dst);
          }
        }
      }
      // small belongs to this test, so the layer is put back on its defaults before anything else
      // runs.
      col_set_limits(nullptr);
    }
  }
  // A delta over its base, and the refusals of col_order.
  const CID base = build_column(db_, column_data({{1, 5}, {2, 6}, {3, 5}, {4, 2}}, {5}));
  // Over the base this reads 1: 5, 2: 1, 3: 5, 6: 6 with nulls 4 and 5. That makes three values
  // and a null group, so a limit of 3 does cut one group off in each direction.
  const CID delta = delta_of(base, column_data({{2, 1}, {6, 6}}, {4}, CT_META_F));
  for (ARG op = 113; op <= 116; op++) {
    const CID O = col_create(1), L = col_create(1), dst = col_create(1);
    ASSERT_EQ(col_order(O, delta, 0, 0, op), 0);
    ASSERT_EQ(col_mask(L, 3, 3), 0);
    ASSERT_EQ(col_map(L, O, 0, 0, 101), 0);
    ASSERT_EQ(col_order_top(dst, delta, 0, 0, op, 3), 0);
    EXPECT_EQ(top_groups_of(db_, dst), top_groups_of(db_, L)) << op;
    EXPECT_EQ(top_groups_of(db_, dst).lists.size(), 3u);
  }
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID nondx = build_domain(db_, DomainData{169 + 0x40, {}, {"a"}, 1});
  const struct {
    CID src, dom;
    ARG op;
    int rc;
  } refused[] = {{base, 0, 112, COL_BADORDER}, {base, 0, 117, COL_BADORDER}, {grp, 0, 113, COL_UNSUPPORTED},
                 {base, nondx, 113, COL_NOINDEX}};
  for (const auto& c : refused) {
    const CID dst = marked();
    EXPECT_EQ(col_order_top(dst, c.src, 0, c.dom, c.op, 5), c.rc) << c.op;
    still_marked(dst);
    unlocked({dst, c.src, c.dom});
  }
}

// Over four ranges on workers (the kept elements merged) the first groups
// are the one thread's byte for byte; again with few elements kept at a
// time, the portable skip test and one worker refused (its range run by
// the caller), and with a delta.
TEST_F(RelCallTest, OrderTopOnWorkersWritesTheOneThreadBytes) {
  std::vector<TopShape> shapes = top_shapes();
  ColModel delta;
  // Tuples 1, 4, up to 400 get entities 1 to 7. Entities 6 and 7 are not in the base, so the delta
  // adds groups as well as moving tuples between them.
  for (TID t = 1; t <= 400; t += 3) delta.vals[t] = 1 + t % 7;
  delta.nulls = {2, 90};
  // Returns nonzero for the first number alone, so the remaining workers still start.
  auto refuse_first = [](uint32_t n) { return n == 0 ? 1 : 0; };
  const MpartHooks one_refused{nullptr, refuse_first, nullptr};
  ColLimits ranges = col_limits;
  // Low enough that even the small shapes are divided among the workers.
  ranges.pass_elts = 2;
  ColLimits small = ranges;
  small.top_room = 8;
  // Runs one round past the shapes: the last round has no shape of its own and builds the delta
  // instead.
  for (size_t k = 0; k <= shapes.size(); k++) {
    std::vector<CID> srcs;
    if (k < shapes.size()) {
      for (uint32_t type : {CT_META, CT_META_F}) srcs.push_back(build_model(db_, shapes[k].m, type));
    } else {
      const CID base = build_model(db_, shapes.back().m, CT_META);
      const CID d = build_model(db_, delta, CT_META_F);
      // The delta is built as an ordinary column first, then tied to its base and flagged, after
      // which a read of it covers both.
      col_set_basecol(db_, d, base);
      col_set_flagbit(db_, d, 0x01);
      srcs.push_back(d);
    }
    // Tuples 400 and 2999 reach the end of the delta and of the large column, so the later ranges
    // have selected tuples too.
    const CID sel = build_logical(db_, Bits{2, 3, 5, 6, 9, 12, 15, 18, 21, 24, 25, 26, 27, 30, 33, 400, 2999});
    for (const CID src : srcs) {
      for (const CID s : {CID{0}, sel}) {
        for (ARG op = 113; op <= 116; op++) {
          for (uint64_t lim : {1, 3, 7, 1000}) {
            const std::string where = (k < shapes.size() ? shapes[k].name : "delta") + std::string(" op ") +
                                      std::to_string(op) + " limit " + std::to_string(lim) + (s ? " on a selection" : "");
            std::vector<uint8_t> bytes[3];
            // Route 0 is the reference: default limits and a worker setting of 1. Route 1 divides
            // the work with a setting of 4. Route 2 adds the small room, the refused worker and
            // the portable bit paths.
            for (int route = 0; route < 3; route++) {
              // The scope ends with each pass, so the settings are back before the next route
              // starts; the result is read while its own route is still in force.
              RouteScope scope(route == 0 ? nullptr : route == 1 ? &ranges : &small, route == 0 ? 1 : 4,
                               route == 2 ? &one_refused : nullptr, route == 2);
              const CID dst = col_create(1);
              EXPECT_EQ(col_order_top(dst, src, s, 0, op, lim), 0) << where;
              bytes[route] = top_bytes(db_, dst);
              col_remove(dst);
            }
            EXPECT_EQ(bytes[1], bytes[0]) << where;
            EXPECT_EQ(bytes[2], bytes[0]) << where;
          }
        }
      }
    }
  }
}

// A whole column's first groups read by its own lists (its entity set's
// places from the domain's map, no map walk) are the map walk's byte for
// byte: ties, nulls first and last, both directions, limits past the
// values, entities spread over the domain's runs, a domain in another
// order, an entity the domain lacks (both refuse), and a selection of
// every tuple. Again with the entities in ranges on four workers (450
// entities in ranges of fourteen, so the larger limits span several and a
// worker's bound comes from the others'), with few elements kept at a
// time, the portable skip test and one worker refused.
TEST_F(RelCallTest, OrderTopByListsWritesTheMapWalksBytes) {
  const CID words = build_domain(db_, DomainData{169, {1, 2, 3, 4, 5, 6}, {"pear", "apple", "kiwi", "fig", "date", "lime"}, 1});
  const CID ints = build_domain(db_, DomainData{164, {1, 2, 3, 4, 5, 6, 40, 41, 900}, {}, 1});
  // Holds 1 to 460, then 900 and 5000. It covers each entity the shapes use and leaves wide gaps,
  // and 5000 occurs in no column.
  DomainData span{164, {}, {}, 1};
  for (EID e = 1; e <= 460; e++) span.eids.push_back(e);
  span.eids.insert(span.eids.end(), {900, 5000});
  const CID wide = build_domain(db_, span);
  std::vector<TopShape> shapes = top_shapes();
  {
    // A few of the domain's entities, most of its span unused.
    ColModel m;
    // Goes to tuples 2, 4, up to 16: entity 900 has three tuples, 41 has two, and 2, 3 and 5 have
    // one each. The values do not follow tuple order.
    const EID ents[] = {900, 2, 41, 5, 900, 3, 41, 900};
    for (TID t = 1; t <= 8; t++) m.vals[t * 2] = ents[t - 1];
    m.nulls = {3, 17};
    shapes.push_back({m, "spread over the domain"});
  }
  {
    // A generator of its own keeps the shapes from top_shapes as they are.
    std::mt19937 gen(11);
    shapes.push_back({random_model(gen, 1500, 450, 85, 10), "many entities, ties and nulls"});
  }
  ColLimits walk = col_limits;
  // Turns off the reading by lists, which makes this the reference for the other routes. Setting
  // top_keys to 1 below makes even few entities be divided into ranges.
  walk.top_lists = 0;
  ColLimits parted = col_limits;
  parted.top_keys = 1;
  ColLimits small = parted;
  small.top_room = 8;
  auto refuse_first = [](uint32_t n) { return n == 0 ? 1 : 0; };
  const MpartHooks one_refused{nullptr, refuse_first, nullptr};
  for (const TopShape& sh : shapes) {
    // Full columns only, since a CT_META_F column has no entity set or lists to read from.
    const CID src = build_model(db_, sh.m, CT_META);
    std::vector<TID> own(sh.m.nulls.begin(), sh.m.nulls.end());
    for (const auto& [t, e] : sh.m.vals) own.push_back(t);
    std::sort(own.begin(), own.end());
    const CID whole = build_logical(db_, own);
    for (const CID dom : {CID{0}, words, ints, wide}) {
      for (const CID s : {CID{0}, whole}) {
        for (ARG op = 113; op <= 116; op++) {
          for (uint64_t lim : {1, 2, 3, 7, 1000}) {
            const std::string where = std::string(sh.name) + " domain " + std::to_string(dom) + " op " +
                                      std::to_string(op) + " limit " + std::to_string(lim) + (s ? " on a selection" : "");
            // The codes are kept beside the bytes because some pairs must fail, such as the string
            // domain with entity 900. A failed route leaves its bytes empty, so equal failures
            // compare equal.
            int rc[4];
            std::vector<uint8_t> bytes[4];
            for (int route = 0; route < 4; route++) {
              // The order must match the conditions on route in the next line: the map walk and
              // the lists with a worker setting of 1, then the lists in ranges with 4, then the
              // same with little room, the portable paths and a refused worker.
              const ColLimits* limits[] = {&walk, nullptr, &parted, &small};
              RouteScope scope(limits[route], route < 2 ? 1 : 4, route == 3 ? &one_refused : nullptr, route == 3);
              const CID dst = col_create(1);
              rc[route] = col_order_top(dst, src, s, dom, op, lim);
              if (rc[route] == 0) bytes[route] = top_bytes(db_, dst);
              col_remove(dst);
            }
            for (int route = 1; route < 4; route++) {
              EXPECT_EQ(rc[route], rc[0]) << where << " route " << route;
              EXPECT_EQ(bytes[route], bytes[0]) << where << " route " << route;
            }
          }
        }
      }
    }
  }
}
