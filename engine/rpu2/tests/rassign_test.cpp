// Attribute assignment against a model of the values before and after, the
// batch thresholds, writing through a delta's base; the column check on a
// new database, with a referenced column removed and with columns whose
// attribute word is damaged.
#include <map>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rassign_test {
namespace {

constexpr RID USER_REL = 200;
constexpr AID USER_ATT = 2000;
constexpr uint64_t FLAG_NOINDEX = 0x10000000;  // a domain's flag: on a column the word is invalid

struct Pair {
  AID dst, src;
};

class RelAssign : public RelTest {
 protected:
  // Attributes USER_ATT + k, k < n, of USER_REL, each in a new column.
  std::vector<CID> make_atts(size_t n) {
    std::vector<CID> cols;
    for (size_t k = 0; k < n; k++) {
      cols.push_back(rcol_create(1, 20));
      user_att(USER_ATT + k, USER_REL, cols.back(), 0x400);
    }
    return cols;
  }
  static std::vector<std::byte> pairs_of(const std::vector<Pair>& ps) {
    std::vector<std::byte> buf(rpairs_size(static_cast<ARG>(ps.size())));
    auto* p = reinterpret_cast<RPAIRS*>(buf.data());
    p->argc = static_cast<ARG>(ps.size());
    p->what = 273;
    for (size_t i = 0; i < ps.size(); i++) p->pairs[i] = RPAIR{ps[i].dst, ps[i].src, 0, 0, 0, 0};
    return buf;
  }
  static const RPAIRS* rp(const std::vector<std::byte>& b) { return reinterpret_cast<const RPAIRS*>(b.data()); }
  static EID at(CID col, TID t) {
    const EID v = col_ent1(col, t);
    return rpu_is_status(v) ? 0 : v;
  }
  static uint64_t word_of(CID col) { return col_get_attrval(col_getdbcnum(), col); }
  static void set_word(CID col, uint64_t w) { col_set_attrval(col_getdbcnum(), col, w); }
};

TEST_F(RelAssign, WithoutSourceSelectionEachDestinationGetsItsValue) {
  start_in_first_gen();
  const std::vector<CID> c = make_atts(2);
  const auto ps = pairs_of({{USER_ATT, 7}, {USER_ATT + 1, 9}});
  const CID s13 = sel_of({1, 3});
  rel_assign_i(s13, 0, 0, rp(ps), 466, 0);
  EXPECT_EQ(values(c[0], 3), (std::vector<EID>{7, 0, 7}));
  EXPECT_EQ(values(c[1], 3), (std::vector<EID>{9, 0, 9}));
  rel_assign_i(0, 2, 0, rp(ps), 466, 0);
  EXPECT_EQ(values(c[0], 4), (std::vector<EID>{7, 7, 7, 0}));
  EXPECT_EQ(values(c[1], 4), (std::vector<EID>{9, 9, 9, 0}));
  // Under a delta column: 465 writes the base, any other mode the delta.
  const CID delta = rcol_clone(c[0], 0);
  rel_att_ass1(ATT_REL_COLS, USER_ATT, delta);
  const auto one = pairs_of({{USER_ATT, 5}});
  rel_assign_i(0, 4, 0, rp(one), 465, 0);
  rel_assign_i(0, 5, 0, rp(one), 466, 0);
  EXPECT_EQ(at(c[0], 4), 5u);
  EXPECT_EQ(at(c[0], 5), 0u);
  EXPECT_EQ(at(delta, 5), 5u);
  rcol_free_temp(s13);
}

// A selection of one tuple is written as that tuple: new values, changed
// ones and nulls, and a selection by value then finds exactly the model's
// tuples (the column's map from entities back to tuples holds).
TEST_F(RelAssign, OneTupleSelectionsWriteLikeTheirTuple) {
  start_in_first_gen();
  const std::vector<CID> c = make_atts(1);
  struct Step {
    TID t;
    EID v;
  } steps[] = {{1, 5}, {3, 5}, {2, 8}, {3, 8}, {1, 0}, {4, 5}, {3, 0}, {2, 5}, {4, 9}};
  std::map<TID, EID> model;
  for (const Step& st : steps) {
    const CID one = sel_of({st.t});
    rel_assign_i(one, 0, 0, rp(pairs_of({{USER_ATT, st.v}})), 466, 0);
    rcol_free_temp(one);
    model[st.t] = st.v;
    std::vector<EID> want(4);
    for (const auto& [t, v] : model) want[t - 1] = v;
    EXPECT_EQ(values(c[0], 4), want) << "after " << st.t << " := " << st.v;
    for (EID v : {5, 8, 9}) {
      const CID vals = sel_of({static_cast<TID>(v)}), found = rcol_get_temp(RPU_ETYPE_SEL);
      col_select(found, c[0], 0, vals, 65);
      std::vector<TID> holders;
      for (const auto& [t, mv] : model)
        if (mv == v) holders.push_back(t);
      EXPECT_EQ(tuples(found), holders) << "value " << v << " after " << st.t << " := " << st.v;
      rcol_free_temp(vals);
      rcol_free_temp(found);
    }
  }
}

// Every pair reads the values from before the call (pair by pair, without
// the ordering, in list order), whether the destination selection is the
// source selection itself, another one, or a single tuple.
TEST_F(RelAssign, OrderSurvivesAttributesReadAndWritten) {
  start_in_first_gen();
  constexpr AID A = USER_ATT, B = USER_ATT + 1, C = USER_ATT + 2, D = USER_ATT + 3;
  struct Case {
    const char* name;
    std::vector<Pair> pairs;
    BOOL simplef;
  };
  const Case cases[] = {
      {"swap", {{A, B}, {B, A}}, 0},
      {"chain a from b, b from c", {{A, B}, {B, C}}, 0},
      {"chain listed the other way", {{B, C}, {A, B}}, 0},
      {"three-cycle", {{A, B}, {B, C}, {C, A}}, 0},
      {"cycle with a reader outside it", {{A, B}, {B, A}, {C, A}}, 0},
      {"cycle fed by a chain", {{D, A}, {A, B}, {B, C}, {C, A}}, 0},
      {"itself", {{A, A}}, 0},
      {"plain copies", {{A, C}, {B, D}}, 0},
      {"simple: pair by pair in list order", {{B, C}, {A, B}}, 1},
  };
  enum class Sel { same, other, tuple };
  for (const Case& k : cases)
    for (Sel how : {Sel::same, Sel::other, Sel::tuple}) {
      SCOPED_TRACE(testing::Message() << k.name << " / " << static_cast<int>(how));
      const std::vector<CID> cols = make_atts(4);
      std::map<AID, std::vector<EID>> before, want;
      for (size_t j = 0; j < cols.size(); j++) {
        for (TID t = 1; t <= 6; t++) rcol_ass1(cols[j], t, 100 * (j + 1) + t);
        before[USER_ATT + j] = want[USER_ATT + j] = values(cols[j], 6);
      }
      const std::vector<TID> src_t = {1, 2, 4};
      const std::vector<TID> dst_t = how == Sel::same ? src_t : how == Sel::other ? std::vector<TID>{3, 5, 6}
                                                                                  : std::vector<TID>{5};
      for (const Pair& p : k.pairs)
        for (size_t i = 0; i < dst_t.size(); i++)
          want[p.dst][dst_t[i] - 1] = (k.simplef ? want : before)[p.src][src_t[i] - 1];
      const CID ssel = sel_of(src_t);
      const CID dsel = how == Sel::same ? ssel : how == Sel::other ? sel_of(dst_t) : 0;
      const auto ps = pairs_of(k.pairs);
      rel_assign_i(dsel, how == Sel::tuple ? 5 : 0, ssel, rp(ps), 466, k.simplef);
      for (size_t j = 0; j < cols.size(); j++) EXPECT_EQ(values(cols[j], 6), want[USER_ATT + j]) << j;
      EXPECT_EQ(tuples(ssel), src_t);
    }
}

TEST_F(RelAssign, LargeAssignmentsGoToOneBatch) {
  start_in_first_gen();
  struct Case {
    TID rows;
    size_t pairs;
    bool batch;
    bool last_src_empty;  // a source without tuples on the selection: that pair is refused, the rest done
  };
  const Case cases[] = {{9999, 10, false, false}, {10000, 3, false, false}, {10000, 4, true, false},
                        {10000, 4, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rows << " rows, " << k.pairs << " pairs, " << k.last_src_empty);
    const std::vector<CID> cols = make_atts(2 * k.pairs);
    const CID ssel = rcol_get_temp(18), dsel = rcol_get_temp(18);
    rcol_mask(ssel, 1, k.rows);
    rcol_mask(dsel, k.rows + 1, 2 * k.rows);
    std::vector<Pair> ps;
    for (size_t i = 0; i < k.pairs; i++) {
      if (k.last_src_empty && i == k.pairs - 1) {
        rcol_ass1(cols[i], 2 * k.rows + 1, 7);
        ps.push_back({USER_ATT + k.pairs + i, USER_ATT + i});
        continue;
      }
      rcol_assign1(cols[i], ssel, 1000 + i);
      rcol_ass1(cols[i], 1, 5000 + i);  // the first source tuple goes to the first destination one
      ps.push_back({USER_ATT + k.pairs + i, USER_ATT + i});
    }
    // One destination under a delta, written through its base with 465.
    const CID base = cols[k.pairs];
    const CID delta = rcol_clone(base, 0);
    rel_att_ass1(ATT_REL_COLS, USER_ATT + k.pairs, delta);
    const uint64_t before = rel_assign_batches();
    const auto buf = pairs_of(ps);
    rel_assign_i(dsel, 0, ssel, rp(buf), 465, 0);
    EXPECT_EQ(rel_assign_batches() - before, k.batch ? 1u : 0u);
    for (size_t i = 0; i < k.pairs; i++) {
      const CID dst = i == 0 ? base : cols[k.pairs + i];
      if (k.last_src_empty && i == k.pairs - 1) {
        EXPECT_TRUE(rcol_empty(dst));
        continue;
      }
      EXPECT_EQ(rcol_info(dst, 39), k.rows) << i;
      EXPECT_EQ(at(dst, k.rows + 1), 5000 + i) << i;
      EXPECT_EQ(at(dst, 2 * k.rows), 1000 + i) << i;
      EXPECT_EQ(at(dst, 1), 0u) << i;
    }
    rcol_free_temp(ssel);
    rcol_free_temp(dsel);
  }
}

TEST_F(RelAssign, ColumnsOfAGeneration) {
  RPU_ENV* e = start_in_first_gen();
  const CID in_mask = make_atts(1)[0], off_mask = rcol_create(1, 20), dom_col = rcol_create(1, 20);
  rcol_ass1(e->ar_cols, USER_ATT + 1, off_mask);  // no ATT_REL tuple in the mask
  rcol_ass1(rel_info_i(0, DOM_REL_COLS, 306), 3, dom_col);
  for (BOOL maskf : {0, 1}) {
    SCOPED_TRACE(maskf);
    const CID cols = rcol_get_temp(18);
    rcol_ass1(cols, 5, 1);  // added to, not replaced
    rel_cols_in_gen(cols, RPU_FIRST_GEN, maskf);
    EXPECT_EQ(at(cols, 5), 1u);
    EXPECT_EQ(at(cols, ATT_REL_COLS), 1u);
    EXPECT_EQ(at(cols, in_mask), 1u);
    EXPECT_EQ(at(cols, off_mask), maskf ? 0u : 1u);
    EXPECT_EQ(at(cols, dom_col), 0u);
    rcol_free_temp(cols);
  }
}

TEST_F(RelAssign, ColumnCheckPassesOnANewDatabase) {
  start_in_first_gen();
  harness_setenv("CP:512 RCC:4");
  // A domain (checked with the flag 4) and a damaged temporary (never checked).
  const CID dom = dom_create(1, 163);
  ASSERT_FALSE(rpu_is_status(dom));
  const CID tmp = rcol_get_temp(20);
  const uint64_t w = word_of(tmp);
  set_word(tmp, w | FLAG_NOINDEX);
  for (GID gen : {GID{0}, RPU_FIRST_GEN})
    for (ARG what : {0u, 2u}) rel_check_cols(gen, what, "after commit");
  set_word(tmp, w);
  rcol_free_temp(tmp);
}

TEST_F(RelAssign, ColumnCheckFindsMissingAndCorruptColumns) {
  RPU_ENV* e = start_in_first_gen();
  // New objects take the lowest free id: free ones below the removed column
  // keep the check's own temporaries off its id.
  std::vector<CID> below;
  for (int k = 0; k < 16; k++) below.push_back(rcol_create(1, 20));
  const std::vector<CID> cols = make_atts(2);
  for (CID c : below) ASSERT_EQ(col_remove(c), 0);
  ASSERT_EQ(col_remove(cols[0]), 0);
  const std::string conn = std::to_string(e->dbc);
  EXPECT_FATAL(rel_check_cols(0, 0, "after commit"), conn + " rel_check_cols\\(0\\): after commit missing cols\n");
  EXPECT_FATAL(rel_check_cols(1, 0, "cpg after commit"), "rel_check_cols\\(1\\): cpg after commit missing cols\n");
  for (GID gen : {GID{0}, RPU_FIRST_GEN}) rel_check_cols(gen, 2, "before rollback");
  // Outside state 4 a generation is not checked.
  rpu_state_set_for_test(5);
  rel_check_cols(1, 0, "parent after commit");
  rpu_state_set_for_test(4);
  // A damaged attribute word: the column layer refuses to check the column.
  set_word(cols[1], word_of(cols[1]) | FLAG_NOINDEX);
  EXPECT_FATAL(rel_check_cols(0, 2, "before rollback"), "rel_check_cols\\(0\\): before rollback corrupt cols\n");
  EXPECT_FATAL(rel_check_cols(0, 0, "after commit"), "after commit missing cols and cols corrupt\n");
  EXPECT_FATAL(rel_check_cols(1, 0, "after commit"), "rel_check_cols\\(1\\): after commit missing cols and cols corrupt\n");
  set_word(cols[1], word_of(cols[1]) & ~FLAG_NOINDEX);
}

}  // namespace
}  // namespace rassign_test
