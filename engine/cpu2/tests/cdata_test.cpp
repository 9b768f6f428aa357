// Entity data kernels against a model of meta columns, with the column's
// invariants checked after every edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

using Set = std::set<BITS>;
using Model = ColModel;
using TV = TempSet;

// Fixture for the entity data tests. They state the expected answer first, either as literals or
// by working it out over ordinary maps and sets, then run the kernel and read its vectors or
// column back for comparison. Several tests also take next_temp() before a kernel call and again
// afterwards, so a temporary that the kernel leaves behind fails the test even when the result is
// right.
class DataTest : public OpColTest {};

TEST_F(DataTest, OneTupleAndOneEntityMatchModel) {
  std::mt19937 g(21);
  for (int round = 0; round < 8; round++) {
    // Odd rounds put a delta over the base, even rounds pass CID 0 for it, so the single-tuple and
    // single-entity lookups run on both shapes.
    const bool hasdelta = round % 2 == 1;
    const Model base = random_model(g, 120, 25, 60, 20);
    const Model delta = random_model(g, 120, 25, 15, 10);
    const CID b = build_model(db_, base, CT_META);
    CID d = 0;
    if (hasdelta) {
      d = build_model(db_, delta, CT_META);
      col_set_basecol(db_, d, b);
    }
    const Model meta = meta_model(base, hasdelta ? &delta : nullptr);
    const VID before = next_temp();
    // The loop runs past the 120 given to random_model, so absent tuples are looked up too. The
    // expected 0 does not tell an absent tuple from a null one.
    for (TID t = 1; t <= 125; t++)
      EXPECT_EQ(col_ent1_meta(db_, d, b, t), meta.vals.count(t) ? meta.vals.at(t) : 0) << t;
    // The model inverted: holders[e] lists the tuples whose merged value is e. Looking up an
    // entity without tuples creates an empty list, which the next loop reads as none.
    std::map<EID, std::vector<TID>> holders;
    for (auto [t, e] : meta.vals) holders[e].push_back(t);
    for (EID e = 1; e <= 27; e++) {
      const auto& h = holders[e];
      // The lookup has three outcomes: 0 for no tuple, the tuple itself when exactly one holds the
      // entity, and the largest signed 64-bit number when several do. Holders {4} expect 4, while
      // holders {4, 9} expect 0x7FFFFFFFFFFFFFFF.
      const TID want = h.empty() ? 0 : h.size() == 1 ? h[0] : 0x7FFFFFFFFFFFFFFF;
      EXPECT_EQ(col_sel1_meta(db_, d, b, e, CT_META), want) << "entity " << e << " round " << round;
    }
    EXPECT_EQ(next_temp(), before);
  }
}

TEST_F(DataTest, SetClearKeepsTheInverse) {
  std::mt19937 g(4);
  for (uint32_t type : {CT_META, CT_META_F}) {
    Model m = random_model(g, 40, 6, 50, 25);
    const CID col = build_model(db_, m, type);
    for (int step = 0; step < 150; step++) {
      // Tuples go to 44 and entities to 8, beyond the 40 and 6 given to random_model, so edits
      // also add tuples and entities the column did not start with. About a third of the steps
      // draw entity 0, which clears.
      const TID t = 1 + g() % 44;
      const EID e = g() % 3 == 0 ? 0 : 1 + g() % 8;
      col_setclr_meta(db_, col, t, e);
      if (e == 0) {
        // Clearing leaves the tuple null whatever it was before. A valued tuple loses its value,
        // an absent one becomes null (clearing an absent 42 adds 42 to the nulls), and one that is
        // already null stays as it is.
        if (m.vals.count(t) || !m.nulls.count(t)) {
          m.vals.erase(t);
          m.nulls.insert(t);
        }
      } else {
        // A tuple is either valued or null, so setting a value has to take it out of the nulls as
        // well. Without this the model would hold it in both sets.
        m.nulls.erase(t);
        m.vals[t] = e;
      }
      const Model got = read_column(db_, col);
      // Each step edits the column left by the step before, so the test stops at the first
      // difference; later steps would only repeat it.
      ASSERT_EQ(got.vals, m.vals) << "step " << step << " type " << type;
      ASSERT_EQ(got.nulls, m.nulls) << "step " << step;
    }
  }
}

TEST_F(DataTest, SetOperationsWithAbsentOperands) {
  const CID s1 = build_logical(db_, {1, 2, 3, 7});
  const CID s2 = build_logical(db_, {3, 4, 7, 9});
  const Set A = {1, 2, 3, 7}, B = {3, 4, 7, 9};
  struct Case {
    uint32_t op;
    CID a, b;
    Set want;
  };
  // The codes as these results show them: 81 intersection, 82 union, 83 the first without the
  // second, 84 the tuples in exactly one. Code 99 gives the same answer as 84. A CID of 0 is an
  // empty operand, so 83 with an absent first operand is empty and with an absent second one
  // returns the first.
  const Case cases[] = {
      {81, s1, s2, {3, 7}}, {82, s1, s2, {1, 2, 3, 4, 7, 9}}, {83, s1, s2, {1, 2}}, {84, s1, s2, {1, 2, 4, 9}},
      {81, s1, 0, {}},      {82, 0, s2, B},                   {83, 0, s2, {}},     {83, s1, 0, A},
      {84, s1, 0, A},       {84, 0, s2, B},                   {99, s1, s2, {1, 2, 4, 9}},
  };
  for (const Case& c : cases) {
    TV T(db_);
    EXPECT_EQ(col_setop_logical(T, c.a, c.b, c.op), 0);
    EXPECT_EQ(T.set(), c.want) << c.op;
  }
  // Meta operands: the tuples with a value through the delta.
  const CID b = build_model(db_, Model{{{1, 1}, {2, 2}, {5, 1}}, {3}}, CT_META);
  // The delta gives tuple 3 a value and makes tuple 2 null, so the pair has values at {1, 3, 5}.
  // The base alone would have given {1, 2, 5}.
  const CID d = build_model(db_, Model{{{3, 4}}, {2}}, CT_META);
  col_set_basecol(db_, d, b);
  const CID c2 = build_model(db_, Model{{{2, 1}, {3, 1}, {8, 2}}, {}}, CT_META);
  TV T(db_);
  // Operands come as delta and base pairs. {1, 3, 5} against {2, 3, 8} share only tuple 3.
  col_setop_meta(T, d, b, 0, c2, 81);
  EXPECT_EQ(T.set(), (Set{3}));
  // T still holds {3} from the call before. The expected {1, 2, 5, 8} lacks 3, so the call must
  // replace the old content, not add to it.
  col_setop_meta(T, d, b, 0, c2, 84);
  EXPECT_EQ(T.set(), (Set{1, 2, 5, 8}));
  col_setop_meta(T, 0, 0, 0, c2, 83);
  EXPECT_EQ(T.set(), Set{});
  col_setop_meta(T, d, b, 0, 0, 82);
  EXPECT_EQ(T.set(), (Set{1, 3, 5}));
}

TEST_F(DataTest, EntityListOfMetaColumn) {
  std::mt19937 g(9);
  for (int round = 0; round < 6; round++) {
    ColLimits L;
    // A small work_recs in odd rounds makes the kernel work within a limit of 3, and the expected
    // list is the same as with 0.
    L.work_recs = round % 2 ? 3 : 0;
    col_set_limits(&L);
    const bool hasdelta = round >= 2;
    const Model base = random_model(g, 200, 1000000, 60, 20);
    // Delta entities range up to 5000000000, which does not fit in 32 bits, while base entities
    // stay below that width. A merged list may therefore mix narrow and wide values.
    const Model delta = random_model(g, 200, 5000000000ull, 15, 10);
    const CID b = build_model(db_, base, CT_META);
    CID d = 0;
    if (hasdelta) {
      d = build_model(db_, delta, CT_META);
      col_set_basecol(db_, d, b);
    }
    const Model meta = meta_model(base, hasdelta ? &delta : nullptr);
    std::vector<TID> selv;
    for (TID t = 1; t <= 210; t++)
      if (g() % 3) selv.push_back(t);
    // Round 4 passes CID 0, meaning no selection, so the whole column is expected. The random
    // draws above still happen, which keeps the generator's sequence independent of this choice.
    const CID sel = round == 4 ? 0 : build_logical(db_, selv);
    const Set sels(selv.begin(), selv.end());
    std::vector<MVAL> want;
    Set tuples;
    for (auto [t, e] : meta.vals) tuples.insert(t);
    tuples.insert(meta.nulls.begin(), meta.nulls.end());
    // One entry for each selected tuple that the column knows, in tuple order: its entity, or 0
    // when it is null. A selected tuple that is absent adds no entry, so the list can be shorter
    // than the selection.
    for (TID t : tuples)
      if (sel == 0 || sels.count(t)) want.push_back(meta.vals.count(t) ? meta.vals.at(t) : 0);
    const VID before = next_temp();
    {
      TV E(db_);
      col_get_meta(E, d, b, sel);
      EXPECT_EQ(map_values(E), want) << round;
    }
    EXPECT_EQ(next_temp(), before);
  }
  // A selection of null tuples only: zeros.
  const CID c = build_model(db_, Model{{{1, 5}}, {2, 3}}, CT_META);
  const CID s = build_logical(db_, {2, 3});
  TV E(db_);
  col_get_meta(E, 0, c, s);
  EXPECT_EQ(map_values(E), (std::vector<MVAL>{0, 0}));
  // One valued tuple selected, among nulls and absent tuples, of a wide
  // entity too; the column selected by itself.
  const CID m = build_model(db_, Model{{{2, 7}, {4, 5000000000ull}, {6, 9}}, {1, 3, 5}}, CT_META);
  struct Case {
    std::vector<TID> sel;
    // Tuples 2, 4 and 6 have values, 1, 3 and 5 are null, and 8 is absent. Selecting {3, 6, 8}
    // therefore gives {0, 9}: a zero for the null 3, the value of 6, and nothing for 8.
    std::vector<MVAL> want;
  } cases[] = {{{4}, {5000000000ull}}, {{1, 3, 4}, {0, 0, 5000000000ull}}, {{3, 6, 8}, {0, 9}},
               {{8}, {}},           {{2}, {7}},                          {{1, 5}, {0, 0}}};
  for (const Case& k : cases) {
    TV F(db_);
    col_get_meta(F, 0, m, build_logical(db_, k.sel));
    EXPECT_EQ(map_values(F), k.want) << k.sel.front();
  }
  TV F(db_);
  // As a selection the column counts by its valued tuples. Its nulls 1, 3 and 5 select nothing, so
  // no zeros appear among the three entities.
  col_get_meta(F, 0, m, m);
  EXPECT_EQ(map_values(F), (std::vector<MVAL>{7, 5000000000ull, 9}));
}

TEST_F(DataTest, GroupResultsOnInterleavedTuples) {
  for (uint64_t recs : {0ull, 4ull, 5ull}) {
    ColLimits L;
    L.work_recs = recs;
    col_set_limits(&L);
    // Group 1 the odd tuples, group 2 the even ones, group 3 every fifth.
    std::vector<Set> groups(3);
    // Multiples of five go to the third group alone, so each tuple from 1 to 60 is in exactly one
    // list. Index 0 first collects the even tuples and index 1 the odd ones, which is why the swap
    // follows.
    for (TID t = 1; t <= 60; t++) groups[t % 5 == 0 ? 2 : t % 2].insert(t);
    std::swap(groups[0], groups[1]);  // group 1 odd, group 2 even
    const std::vector<MVAL> ents = {11, 22, 5000000000ull};
    TV R(db_), src(db_), dst(db_);
    c_create(R, 3);
    for (int k = 0; k < 3; k++) {
      // vec_get hands out a handle on list k + 1 of the compound, counted from 1, and each handle
      // is given back with vec_free once the list is filled.
      VID list = vec_get(R, k + 1);
      std::vector<BITS> p(groups[k].begin(), groups[k].end());
      cast_int2bit(list, p.data(), static_cast<UINT>(p.size()), 0);
      vec_free(list);
    }
    map_assign(src, ents);
    // Element k of src goes to the tuples listed in list k of R, and dst gets 60 elements in tuple
    // order. Tuple 3 gets 11, tuple 4 gets 22 and tuple 10 gets 5000000000.
    EXPECT_EQ(col_assigngrp_i(dst, src, R, 60), 0);
    std::vector<MVAL> want;
    for (TID t = 1; t <= 60; t++) want.push_back(t % 5 == 0 ? ents[2] : t % 2 ? ents[0] : ents[1]);
    EXPECT_EQ(map_values(dst), want) << recs;
  }
}

TEST_F(DataTest, AssignEntsCopiesInOrder) {
  ColLimits L;
  L.work_recs = 3;
  col_set_limits(&L);
  // Both selections have five members, paired by rank: source positions 2, 3, 4, 8, 9 go to
  // destination positions 1, 5, 6, 7, 10. The limit of 3 is smaller than the number of pairs.
  TV src(db_), dst(db_), ss(db_, {2, 3, 4, 8, 9}), ds(db_, {1, 5, 6, 7, 10});
  map_assign(src, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  map_assign(dst, std::vector<MVAL>(10, 0));
  // Each source element equals its own position, so the result shows where it came from: position
  // 7 of dst takes 8, the fourth selected source. Positions outside ds keep their 0.
  col_assign_ents(dst, ds, src, ss);
  EXPECT_EQ(map_values(dst), (std::vector<MVAL>{2, 0, 0, 0, 3, 4, 8, 0, 0, 9}));
}

TEST_F(DataTest, RemovedTuplesLeaveTheLists) {
  // ESV {2, 5, 9}; lists {1, 4}, {2, 3, 6}, {5}.
  const std::vector<Set> lists = {{1, 4}, {2, 3, 6}, {5}};
  // Builds the inverse that each block edits. Entities and lists run in parallel, so list k
  // belongs to the k-th entity of ESV in ascending order: 2 has {1, 4}, 5 has {2, 3, 6} and 9 has
  // {5}.
  auto make = [&](TV& esv, TV& rus) {
    // The unnamed vector lives until the end of this statement, so its data pointer is valid for
    // the call and must not be kept longer.
    cast_int2bit(esv, std::vector<BITS>{2, 5, 9}.data(), 3, 0);
    c_create(rus, 3);
    for (int k = 0; k < 3; k++) {
      VID l = vec_get(rus, k + 1);
      std::vector<BITS> p(lists[k].begin(), lists[k].end());
      cast_int2bit(l, p.data(), static_cast<UINT>(p.size()), 0);
      vec_free(l);
    }
  };
  auto lists_of = [](CVID rus) {
    std::vector<Set> out;
    for (ELT k = 1; k <= c_length(rus); k++) {
      VID l = vec_get(rus, k);
      out.push_back(set_of(l));
      vec_free(l);
    }
    return out;
  };
  {
    // Every list keeps a tuple: 0 and ESV unchanged.
    TV esv(db_), rus(db_), de(db_, {2, 5}), dr(db_);
    make(esv, rus);
    // The removals have the same shape as the inverse: list k of dr holds the tuples to take from
    // the k-th entity of de. Here entity 2 loses 4, and entity 5 loses 2 and 6.
    c_create(dr, 2);
    VID a = vec_get(dr, 1);
    vec_atomic(a, 4);
    vec_free(a);
    VID b = vec_get(dr, 2);
    cast_int2bit(b, std::vector<BITS>{2, 6}.data(), 2, 0);
    vec_free(b);
    EXPECT_EQ(col_del_inv(esv, rus, de, dr), 0u);
    EXPECT_EQ(esv.set(), (Set{2, 5, 9}));
    EXPECT_EQ(lists_of(rus), (std::vector<Set>{{1}, {3}, {5}}));
  }
  {
    // Lists of 2 and 9 empty: 802, both leave ESV.
    TV esv(db_), rus(db_), de(db_, {2, 9}), dr(db_);
    make(esv, rus);
    c_create(dr, 2);
    VID a = vec_get(dr, 1);
    cast_int2bit(a, std::vector<BITS>{1, 4}.data(), 2, 0);
    vec_free(a);
    VID b = vec_get(dr, 2);
    vec_atomic(b, 5);
    vec_free(b);
    // ESV and the lists must shrink together. Entities 2 and 9 lose their last tuples, so entity 5
    // and its untouched list become the first and only pair.
    EXPECT_EQ(col_del_inv(esv, rus, de, dr), 802u);
    EXPECT_EQ(esv.set(), (Set{5}));
    EXPECT_EQ(lists_of(rus), (std::vector<Set>{{2, 3, 6}}));
  }
  {
    TV esv(db_), rus(db_), X(db_, {1, 2, 3});
    make(esv, rus);
    // X names positions in the compound, not entities: {1, 2, 3} removes all three lists although
    // the entities are 2, 5 and 9. The emptied vector must keep its compound type.
    col_del_rus(rus, X);
    EXPECT_EQ(c_length(rus), 0u);
    EXPECT_EQ(static_cast<VID>(rus)->vtype, CMPND_TYPE);
  }
}

}  // namespace

namespace {

// Function and inverse forms of meta columns on selections, for each split.
TEST_F(DataTest, FunctionAndInverseFormsMatchModel) {
  std::mt19937 g(33);
  struct Case {
    uint32_t type;
    int delta;  // 0 none, 1 some, 2 a delta covering every selected tuple
    int sel;    // 0 none, 1 random, 2 only the delta's tuples
    uint64_t recs;
  };
  const Case cases[] = {{CT_META, 0, 0, 0},   {CT_META, 0, 1, 0},   {CT_META, 1, 0, 0}, {CT_META, 1, 1, 0},
                        {CT_META, 1, 2, 0},   {CT_META, 2, 1, 0},   {CT_META_I, 1, 1, 3}, {CT_META_I, 0, 1, 0},
                        {CT_META_I, 1, 0, 2}, {CT_META_F, 1, 1, 0}, {CT_META_F, 0, 0, 0}};
  for (const Case& c : cases) {
    ColLimits L;
    L.work_recs = c.recs;
    col_set_limits(&L);
    const Model base = random_model(g, 150, 12, 60, 20);
    Model delta = random_model(g, 150, 12, 15, 10);
    if (c.delta == 2) {
      // A delta of nulls for 1 to 160 hides every base value. The kernel must then return no
      // tuples and no entities, and report the whole selection as null.
      delta = Model{};
      for (TID t = 1; t <= 160; t++) delta.nulls.insert(t);
    }
    const CID b = build_model(db_, base, c.type);
    CID d = 0;
    if (c.delta) {
      d = build_model(db_, delta, c.type == CT_META_F ? CT_META_F : c.type);
      col_set_basecol(db_, d, b);
    }
    const Model meta = meta_model(base, c.delta ? &delta : nullptr);
    Set sel;
    if (c.sel == 1)
      for (TID t = 1; t <= 160; t++)
        if (g() % 2) sel.insert(t);
    // The selection is exactly the tuples the delta mentions, valued or null, so no answer should
    // come from the base.
    if (c.sel == 2) {
      for (auto [t, e] : delta.vals) sel.insert(t);
      sel.insert(delta.nulls.begin(), delta.nulls.end());
    }
    Set wantR, wantN;
    std::vector<MVAL> wantE;
    std::map<EID, Set> wantInv;
    // The map runs in ascending tuple order, so wantE lines up with wantR: its k-th entity belongs
    // to the k-th tuple. The inverse lists are collected from the same pass.
    for (auto [t, e] : meta.vals)
      if (c.sel == 0 || sel.count(t)) {
        wantR.insert(t);
        wantE.push_back(e);
        wantInv[e].insert(t);
      }
    for (TID t : meta.nulls)
      if (c.sel == 0 || sel.count(t)) wantN.insert(t);
    const VID before = next_temp();
    {
      TV S(db_, sel), N(db_), R(db_), E(db_);
      // A null selection pointer stands for the whole column. Passing the empty S instead would be
      // a selection without tuples, which is not what the model assumes when c.sel is 0.
      EXPECT_EQ(col_build_func_i(N, R, E, d, b, c.sel ? static_cast<VID>(S) : nullptr), 0);
      EXPECT_EQ(R.set(), wantR) << c.type << " " << c.delta << " " << c.sel;
      EXPECT_EQ(N.set(), wantN);
      EXPECT_EQ(map_values(E), wantE) << c.type << " " << c.delta << " " << c.sel;
    }
    if (c.sel != 2) {
      // Through a selection column.
      const CID selc = c.sel ? build_logical(db_, std::vector<TID>(sel.begin(), sel.end())) : 0;
      TV N(db_), R(db_), E(db_);
      EXPECT_EQ(col_build_func(N, R, E, d, b, selc), 0);
      EXPECT_EQ(R.set(), wantR);
      EXPECT_EQ(map_values(E), wantE);
    }
    if (c.type != CT_META_F) {
      TV S(db_, sel), R(db_), ESV(db_), RUS(db_);
      EXPECT_EQ(col_build_inv_i(R, ESV, RUS, d, b, c.sel ? static_cast<VID>(S) : nullptr), 0);
      EXPECT_EQ(R.set(), wantR);
      Set ents;
      for (auto& [e, l] : wantInv) ents.insert(e);
      EXPECT_EQ(ESV.set(), ents) << c.type << " " << c.delta << " " << c.sel;
      // The loop below takes one list per expected entity by position, so a wrong count has to
      // stop the test before vec_get is asked for a list that is not there.
      ASSERT_EQ(c_length(RUS), ents.size());
      ELT k = 1;
      for (auto& [e, l] : wantInv) {
        VID list = vec_get(RUS, k++);
        EXPECT_EQ(set_of(list), l) << "entity " << e;
        vec_free(list);
      }
    }
    EXPECT_EQ(next_temp(), before);
    EXPECT_EQ(col_bigbuf_size(db_), 0u);
  }
}

TEST_F(DataTest, ConcatAddsShiftedEntities) {
  for (uint64_t recs : {0ull, 3ull}) {
    ColLimits L;
    L.work_recs = recs;
    col_set_limits(&L);
    TV dst(db_), src(db_);
    map_assign(dst, {1, 2, 3, 4, 5, 6, 7});
    map_assign(src, {1, 0, 2, 3, 1, 2, 3});
    // Each source entity is shifted left by the third argument and added to the element at the
    // same position. With shift 0, 3 + 2 gives 5, and the source 0 leaves its element at 2.
    EXPECT_EQ(col_concat_i(dst, src, 0), 0);
    EXPECT_EQ(map_values(dst), (std::vector<MVAL>{2, 2, 5, 7, 6, 8, 10}));
    EXPECT_EQ(col_concat_i(dst, src, 40), 0);
    const MVAL s = 1ull << 40;
    EXPECT_EQ(map_values(dst), (std::vector<MVAL>{2 + s, 2, 5 + 2 * s, 7 + 3 * s, 6 + s, 8 + 2 * s, 10 + 3 * s}));
    EXPECT_EQ(col_concat_i(dst, src, 64), 0);  // the shift is taken modulo 64
    // The third element was 5 + 2s after the shift by 40. A shift of 64 acts as 0 and adds the
    // plain 2, giving 7 + 2s.
    EXPECT_EQ(map_values(dst)[2], 7 + 2 * s);
  }
}

}  // namespace

namespace {

// The lists of an inverted-only column by entity.
std::map<EID, Set> inverse_of(uint32_t db, CID id) {
  CSTATS cs;
  col_stats_get(&cs, db, id, type2mask[CT_META_I - CT_EMPTY]);
  std::map<EID, Set> out;
  const Set esv = set_of(cs.ESV);
  EXPECT_EQ(c_length(cs.RUS), esv.size());
  ELT k = 1;
  Set all;
  for (BITS e : esv) {
    VID l = vec_get(cs.RUS, k++);
    out[e] = set_of(l);
    vec_free(l);
    EXPECT_FALSE(out[e].empty());
    all.insert(out[e].begin(), out[e].end());
  }
  EXPECT_EQ(set_of(cs.RSV), all);
  col_stats_free(&cs);
  return out;
}

TEST_F(DataTest, CompositionsMatchModel) {
  std::mt19937 g(77);
  for (int round = 0; round < 8; round++) {
    // t over A (80 tuples) into the tuples of B (1..60); e over B into 1..9.
    const bool edeltaf = round % 2 == 1;
    const bool sparse = round % 4 >= 2;
    const Model t = random_model(g, 80, 60, 70, 15);
    // The tuples of e share their range, 1 to 60, with the values of t, since a value of t is
    // looked up as a tuple of e.
    const Model eb = random_model(g, 60, 9, sparse ? 25 : 70, 15);
    const Model ed = random_model(g, 60, 9, 10, 10);
    const CID tc = build_model(db_, t, CT_META);
    const CID ebc = build_model(db_, eb, sparse ? CT_META_F : CT_META);
    CID edc = 0;
    if (edeltaf) {
      edc = build_model(db_, ed, sparse ? CT_META_F : CT_META);
      col_set_basecol(db_, edc, ebc);
    }
    const Model e = meta_model(eb, edeltaf ? &ed : nullptr);
    Set sels;
    for (TID a = 1; a <= 85; a++)
      if (g() % 4) sels.insert(a);
    const CID sel = build_logical(db_, std::vector<TID>(sels.begin(), sels.end()));
    // Value composition.
    Model want;
    // A selected tuple whose value b has no value in e becomes null, whether b is null or absent
    // there. It is not dropped, so the result has the selected tuples of t, valued or null.
    for (auto [a, b] : t.vals)
      if (sels.count(a)) {
        if (e.vals.count(b))
          want.vals[a] = e.vals.at(b);
        else
          want.nulls.insert(a);
      }
    for (TID a : t.nulls)
      if (sels.count(a)) want.nulls.insert(a);
    const CID dst = col_create_i(db_, 1, CT_EMPTY, 1);
    const VID before = next_temp();
    ASSERT_EQ(col_map_vcompose(db_, dst, 0, tc, edc, ebc, sel), 0);
    EXPECT_EQ(next_temp(), before);
    const Model got = read_column(db_, dst);
    EXPECT_EQ(got.vals, want.vals) << round;
    EXPECT_EQ(got.nulls, want.nulls) << round;
    if (!sparse) {
      // Tuple composition: per e-value, the tuples of A reaching it.
      std::map<EID, Set> inv;
      for (auto [a, b] : t.vals)
        if (e.vals.count(b)) inv[e.vals.at(b)].insert(a);
      const CID dst2 = col_create_i(db_, 1, CT_EMPTY, 1);
      ASSERT_EQ(col_map_tcompose(db_, dst2, 0, tc, edc, ebc, 0), 0);
      EXPECT_EQ(inverse_of(db_, dst2), inv) << round;
      // The third argument is the delta of the tuple column, and any given here is refused with
      // -101.
      EXPECT_EQ(col_map_tcompose(db_, dst2, tc, tc, edc, ebc, 0), -101);
    }
    EXPECT_EQ(next_temp(), before);
  }
}

// A whole column through a small dimension (many tuples a dimension tuple):
// its map cast straight into the result, entities of one to four bytes.
TEST_F(DataTest, WholeColumnComposedThroughFewTuples) {
  std::mt19937 g(91);
  for (int round = 0; round < 8; round++) {
    const bool funcf = round % 2 == 1, wholesel = round % 4 >= 2;
    const EID range = round < 4 ? 9 : 100000;
    const ColModel t = random_model(g, 3000, 60, 85, 10);
    const ColModel e = random_model(g, 60, range, 70, 15);
    const CID tc = build_model(db_, t, CT_META), ec = build_model(db_, e, funcf ? CT_META_F : CT_META);
    ColModel want;
    for (auto [a, b] : t.vals) {
      if (e.vals.count(b))
        want.vals[a] = e.vals.at(b);
      else
        want.nulls.insert(a);
    }
    want.nulls.insert(t.nulls.begin(), t.nulls.end());
    // A selection naming all 3000 tuples must give the same column as no selection, so one
    // expected model serves both.
    std::vector<TID> every;
    for (TID a = 1; a <= 3000; a++) every.push_back(a);
    const CID sel = wholesel ? build_logical(db_, every) : 0;
    const CID dst = col_create_i(db_, 1, CT_EMPTY, 1);
    const VID before = next_temp();
    ASSERT_EQ(col_map_vcompose(db_, dst, 0, tc, 0, ec, sel), 0);
    EXPECT_EQ(next_temp(), before);
    const ColModel got = read_column(db_, dst);
    EXPECT_EQ(got.vals, want.vals) << round;
    EXPECT_EQ(got.nulls, want.nulls) << round;
  }
}

// The same cast over the workers, a range each and a window of the
// result's blocks at a time (one block, or all of them; a worker that does
// not start): the one thread's vectors byte for byte, entities of one and
// four bytes, over several blocks.
TEST_F(DataTest, WholeColumnComposedInPartsWritesTheOneThreadBytes) {
  std::mt19937 g(17);
  constexpr TID N = 600000;
  ColumnData t;
  for (TID a = 1; a <= N; a++) {
    // One draw in twenty makes the tuple null and one leaves it out, so the result has gaps of
    // both kinds. Tuples are appended in ascending order.
    const uint32_t r = g() % 20;
    if (r == 0)
      t.nulls.push_back(a);
    else if (r != 1)
      t.tuples.push_back({a, 1 + g() % 60});
  }
  const CID tc = build_column(db_, t);
  // The hook returns nonzero for worker 0 only, which makes that one fail to start; the result
  // must still be complete.
  auto refuse_first = [](uint32_t n) { return n == 0 ? 1 : 0; };
  const MpartHooks one_refused{nullptr, refuse_first, nullptr};
  ColLimits ranges = col_limits;
  ranges.pass_elts = 4096;
  ColLimits window = ranges;
  window.fill_blocks = 1;
  for (const EID range : {EID{9}, EID{100000}}) {
    const ColModel e = random_model(g, 60, range, 80, 10);
    const CID ec = build_model(db_, e, CT_META);
    std::vector<uint8_t> bytes[4];
    // Route 0 is the one-thread reference. Route 1 uses four workers with a window of one block,
    // route 2 four workers without that window limit, and route 3 is route 2 with the refused
    // worker.
    for (int route = 0; route < 4; route++) {
      RouteScope scope(route == 0 ? nullptr : route == 1 ? &window : &ranges, route == 0 ? 1 : 4,
                       route == 3 ? &one_refused : nullptr, false);
      const CID dst = col_create_i(db_, 1, CT_EMPTY, 1);
      const VID before = next_temp();
      const std::vector<std::string> lines = traced_lines('F', [&] {
        // ASSERT_EQ needs a function returning void, which this lambda is. On failure it leaves
        // the lambda, not the test.
        ASSERT_EQ(col_map_vcompose(db_, dst, 0, tc, 0, ec, 0), 0);
      });
      EXPECT_EQ(next_temp(), before);
      // The trace shows which way was taken: one matching line for each window, and none for the
      // single thread. Without this count, equal bytes could also come from a run that never split
      // the work.
      const auto windows = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("t2e_from_parts(): elements") != std::string::npos;
      });
      // One block of a byte an element; of four bytes, several.
      if (route == 1 && range > 9) {
        EXPECT_GE(windows, 2) << range;
      } else {
        EXPECT_EQ(windows, route == 0 ? 0 : 1) << range << " " << route;
      }
      // The comparison covers the column's type as well as the stored form of its tuples, nulls
      // and entities, so equal values in a different encoding would still fail.
      bytes[route].push_back(static_cast<uint8_t>(attr_ctype(col_get_attrval(db_, dst))));
      CSTATS cs = open_object(db_, dst);
      for (CVID v : {cs.RSV, cs.NSV, cs.EUV}) stored_form(v, &bytes[route]);
      EXPECT_EQ(map_maxesiz(cs.EUV), range > 9 ? 4u : 1u) << range;
      col_stats_free(&cs);
      EXPECT_EQ(col_remove_i(db_, dst, 1), 0);
    }
    for (int route = 1; route < 4; route++) EXPECT_EQ(bytes[route], bytes[0]) << range << " " << route;
  }
}

// In place, a column composed with itself, and refusals that leave dst alone.
TEST_F(DataTest, CompositionInPlaceAndWithItself) {
  // t a function column into the tuples of e (in place: t becomes e o t).
  const CID e = build_model(db_, Model{{{1, 7}, {2, 8}, {4, 9}}, {3}}, CT_META);
  const CID t = build_model(db_, Model{{{1, 2}, {2, 3}, {3, 4}, {5, 1}}, {4}}, CT_META_F);
  // Tuple 1 goes through 2 to 8, 3 through 4 to 9, and 5 through 1 to 7. Tuple 2 leads to 3, which
  // is null in e, so it joins 4 among the nulls. The kernel reads t while t is also the
  // destination.
  ASSERT_EQ(col_map_vcompose(db_, t, 0, t, 0, e, 0), 0);
  Model got = read_column(db_, t);
  EXPECT_EQ(got.vals, (std::map<TID, EID>{{1, 8}, {3, 9}, {5, 7}}));
  EXPECT_EQ(got.nulls, (std::set<TID>{2, 4}));
  // A full column composed with itself: s(s(a)).
  const CID s = build_model(db_, Model{{{1, 2}, {2, 3}, {3, 1}, {4, 5}}, {}}, CT_META);
  const CID d1 = col_create_i(db_, 1, CT_EMPTY, 1);
  // Tuple 1 goes to 2 and then 3. Tuple 4 goes to 5, which s does not have, so it ends as null.
  ASSERT_EQ(col_map_vcompose(db_, d1, 0, s, 0, s, 0), 0);
  got = read_column(db_, d1);
  EXPECT_EQ(got.vals, (std::map<TID, EID>{{1, 3}, {2, 1}, {3, 2}}));
  EXPECT_EQ(got.nulls, (std::set<TID>{4}));
  // d1 still holds the value composition from above, and the call turns it into an inverted-only
  // column.
  ASSERT_EQ(col_map_tcompose(db_, d1, 0, s, 0, s, 0), 0);
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, d1)), CT_META_I);
  // A delta as tuple column: -101 and dst as it was.
  const CID d2 = build_model(db_, Model{{{1, 4}}, {}}, CT_META);
  EXPECT_EQ(col_map_tcompose(db_, d2, s, s, 0, e, 0), -101);
  got = read_column(db_, d2);
  EXPECT_EQ(got.vals, (std::map<TID, EID>{{1, 4}}));
}

TEST_F(DataTest, EquivalenceAndItsRefusal) {
  // t one-to-one on the tuples where e has a value.
  const CID t = build_model(db_, Model{{{1, 30}, {2, 10}, {3, 20}, {4, 40}}, {5}}, CT_META);
  const CID e = build_model(db_, Model{{{1, 7}, {2, 8}, {3, 9}}, {4}}, CT_META);
  const CID dst = col_create_i(db_, 1, CT_EMPTY, 1);
  // The result maps t(a) to e(a): tuple 1 links 30 to 7, tuple 2 links 10 to 8, tuple 3 links 20
  // to 9. Tuple 4 has no value in e, so 40 becomes null, and tuple 5, null in t, adds nothing.
  ASSERT_EQ(col_map_equivalence(db_, dst, 0, t, 0, e, 0), 0);
  const Model got = read_column(db_, dst);
  EXPECT_EQ(got.vals, (std::map<TID, EID>{{10, 8}, {20, 9}, {30, 7}}));
  EXPECT_EQ(got.nulls, (std::set<TID>{40}));
  // Two tuples with one t-value: -415, dst unchanged.
  const CID t2 = build_model(db_, Model{{{1, 30}, {2, 30}, {3, 20}}, {}}, CT_META);
  EXPECT_EQ(col_map_equivalence(db_, dst, 0, t2, 0, e, 0), -415);
  const Model again = read_column(db_, dst);
  EXPECT_EQ(again.vals, got.vals);
  EXPECT_EQ(again.nulls, got.nulls);
}

}  // namespace
