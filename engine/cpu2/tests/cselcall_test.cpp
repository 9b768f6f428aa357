// The selection calls: windows, ordinals, samples, new tuple numbers,
// existence, entity sets, value-set selections and set algebra, through
// their checks, locks, counters and traces to the results of the kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "engine/bit/bitfmt.h"
#include "engine/cpu2/ccalls.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

using Bits = std::vector<BITS>;

class SelCallTest : public CallColTest {
 protected:
  // The scale is set through a free function, not held in the fixture, so a test that raises it,
  // as SelectByValueSet does, would pass it on to the next one. It goes back to 1 here, even when
  // a test stops early.
  void TearDown() override {
    col_mpart_set_scale(1);
    OpColTest::TearDown();
  }
};

TEST_F(SelCallTest, WindowsOfTuplesAndOrdinals) {
  const CID dst = col_create(1);
  // A finish of 0 means no upper end: the window runs from 5 to COL_MAXID, which makes COL_MAXID -
  // 5 + 1 = COL_MAXID - 4 tuples.
  EXPECT_EQ(col_mask(dst, 5, 0), 0);
  {
    CSTATS cs = open_object(db_, dst);
    EXPECT_EQ(bit_ones(cs.RSV), COL_MAXID - 4);
    EXPECT_EQ(bit_index2(cs.RSV, 1), 5u);
    EXPECT_EQ(bit_final(cs.RSV), COL_MAXID);
    col_stats_free(&cs);
  }
  // A second window replaces the first; a union would still hold the tuples from 5 up.
  EXPECT_EQ(col_mask(dst, 3, 4), 0);
  EXPECT_EQ(tuples(dst), (Bits{3, 4}));
  // Refused windows, run against a destination that already holds {3, 4}, to show that a failed
  // check leaves the old contents in place. A finish of 4 is too low for a start of 5, while the
  // finish of 0 in the third row is no error: there the start is what is refused.
  const struct {
    TID start, finish;
    int rc;
  } masks[] = {
      {5, 4, COL_FINISHLOW}, {0, 9, COL_TUPLEZERO}, {COL_MAXID + 1, 0, COL_BADTUPLE}, {1, COL_MAXID + 1, COL_BADTUPLE}};
  for (const auto& m : masks) {
    EXPECT_EQ(col_mask(dst, m.start, m.finish), m.rc) << m.start << " " << m.finish;
    EXPECT_EQ(tuples(dst), (Bits{3, 4}));
  }
  // Ordinals of a LOGICAL column, of all tuples (nulls too) of a META one,
  // of a delta's view, of a group column's RSV.
  const CID lg = build_logical(db_, {2, 4, 6, 8, 10});
  const CID mt = build_column(db_, column_data({{1, 5}, {5, 6}, {7, 5}}, {3}));
  const CID base = build_column(db_, column_data({{1, 5}, {2, 6}}));
  const CID dl = delta_of(base, column_data({{4, 7}}, {2}));
  const CID grp = build_column(db_, column_data({{2, 1}, {3, 2}, {9, 1}}, {}, CT_META_G));
  // The start is an ordinal from 1, not a tuple number: ordinal 2 of lg is tuple 4, so three rows
  // give 4, 6, 8. A window that runs over the end is cut short (ordinals 4 and 5 of nine asked),
  // and one wholly past it gives an empty result with status 0. The limit is on the last ordinal:
  // COL_MAXID with one row still fits, with two it would end at COL_MAXID + 1.
  const struct {
    CID src;
    TID start;
    uint32_t rows;
    int rc;
    Bits want;
  } counts[] = {{lg, 2, 3, 0, {4, 6, 8}},
                {lg, 4, 9, 0, {8, 10}},
                {lg, 6, 1, 0, {}},
                {mt, 2, 2, 0, {3, 5}},
                {dl, 2, 2, 0, {2, 4}},
                {grp, 3, 1, 0, {9}},
                {lg, COL_MAXID, 1, 0, {}},
                {lg, COL_MAXID, 2, COL_MANYROWS, {}},
                {lg, 0, 1, COL_TUPLEZERO, {}},
                {lg, COL_MAXID + 1, 1, COL_BADTUPLE, {}},
                {lg, 1, 0, COL_NOROWS, {}}};
  for (const auto& c : counts) {
    const CID out = col_create(1);
    EXPECT_EQ(col_count(out, c.src, c.start, c.rows), c.rc) << c.src << " " << c.start;
    EXPECT_EQ(tuples(out), c.want) << c.src << " " << c.start;
    // A result without tuples must be typed EMPTY, not a LOGICAL column with nothing in it; the
    // refused calls leave the new column EMPTY too.
    EXPECT_EQ(type_of(out), c.want.empty() ? CT_EMPTY : CT_LOGICAL);
    unlocked({out, c.src, base});
  }
  // The ordinals of a selection's tuples among the source's.
  const CID sel = build_logical(db_, {3, 4, 5, 8});
  // Tuples of the selection that the source lacks are dropped, the others become their position in
  // it. In lg, 4 is the second and 8 the fourth tuple, while 3 and 5 are missing: {2, 4}. In mt
  // the null tuple 3 counts, so 3 and 5 are the second and third. An EMPTY selection is valid, but
  // an id of 0 is refused here, unlike in col_entities and col_select.
  const struct {
    CID src, sel;
    int rc;
    Bits want;
  } numbers[] = {{lg, sel, 0, {2, 4}},
                 {mt, sel, 0, {2, 3}},
                 {dl, sel, 0, {3}},
                 {lg, col_create(1), 0, {}},
                 {lg, 0, COL_IDZERO, {}}};
  for (const auto& c : numbers) {
    const CID out = col_create(1);
    EXPECT_EQ(col_number(out, c.src, c.sel), c.rc) << c.src;
    EXPECT_EQ(tuples(out), c.want) << c.src;
    unlocked({out, c.src, c.sel});
  }
}

TEST_F(SelCallTest, Samples) {
  const CID src = build_logical(db_, {3, 5, 9, 12, 20});
  // With a denominator of 0 the numerator is a row count; otherwise the two form a fraction. 241
  // takes from the front, 242 at even steps (1/2 of five tuples picks the first, third and fifth),
  // 243 at random. Fractions of one or more are refused, and so is 1/3 with 241. The last two rows
  // sit just outside the valid options.
  const struct {
    uint64_t num, den;
    ARG what;
    int rc;
    Bits want;
  } cases[] = {{2, 0, 241, 0, {3, 5}},        {9, 0, 241, 0, {3, 5, 9, 12, 20}},
               {1, 2, 242, 0, {3, 9, 20}},    {9, 0, 243, 0, {3, 5, 9, 12, 20}},  // more than there are: all
               {2, 2, 242, COL_MANYROWS, {}}, {1, 3, 241, COL_MANYROWS, {}},
               {3, 2, 243, COL_MANYROWS, {}}, {0, 0, 241, COL_NOROWS, {}},
               {1, 0, 240, COL_BADOPTS, {}},  {1, 0, 244, COL_BADOPTS, {}}};
  for (const auto& c : cases) {
    const CID out = col_create(1);
    EXPECT_EQ(col_sample(out, src, c.num, c.den, c.what), c.rc) << c.what << " " << c.num << "/" << c.den;
    EXPECT_EQ(tuples(out), c.want) << c.what << " " << c.num << "/" << c.den;
    unlocked({out, src});
  }
  const CID out = col_create(1);
  EXPECT_EQ(col_sample(out, src, 2, 5, 243), 0);  // two of the five, at random
  // Only the size is checked, since which tuples are drawn may differ from run to run.
  EXPECT_EQ(tuples(out).size(), 2u);
  // The destination still holds the two tuples of the call before, so this also shows that an
  // EMPTY source clears it.
  EXPECT_EQ(col_sample(out, col_create(1), 2, 0, 241), 0);
  EXPECT_EQ(type_of(out), CT_EMPTY);
}

TEST_F(SelCallTest, NewTupleNumbers) {
  const CID empty = col_create(1);
  // The call both returns the new tuple number and adds it to the column, which turns an EMPTY one
  // into a LOGICAL one.
  EXPECT_EQ(col_allocate1(empty), 1u);
  EXPECT_EQ(type_of(empty), CT_LOGICAL);
  EXPECT_EQ(tuples(empty), (Bits{1}));
  // The lowest free number is taken: a gap if there is one, even before the first tuple as for {2,
  // 7}, and otherwise the number after the last.
  const struct {
    Bits have;
    TID want;
  } ones[] = {{{1, 2, 4}, 3}, {{1, 2, 3}, 4}, {{2, 7}, 1}, {{1, 2, 3, 5, 6, 8}, 4}};
  for (const auto& c : ones) {
    const CID col = build_logical(db_, c.have);
    EXPECT_EQ(col_allocate1(col), c.want);
    Bits after = c.have;
    // The expected list must stay sorted for the comparison with tuples(), so the new number goes
    // in at its place and not at the end.
    after.insert(std::lower_bound(after.begin(), after.end(), c.want), c.want);
    EXPECT_EQ(tuples(col), after);
    unlocked({col});
  }
  const CID mt = build_column(db_, column_data({{1, 1}}));
  // The return value is a tuple number, so a failure has to travel in it as well, encoded by
  // col_status_id.
  EXPECT_EQ(col_allocate1(mt), col_status_id(COL_BADSEL));

  // 322 fills the gaps from below and goes on above the highest tuple when they run out: {1, 4}
  // with three rows gives 2, 3, then 5. 321 ignores gaps and starts above the highest: 5, 6. With
  // COL_MAXID - 1 in use only one number is left above it, so two rows fail with 321 but succeed
  // with 322.
  const struct {
    Bits have;
    uint64_t rows;
    ARG what;
    int rc;
    Bits added;
  } cases[] = {{{1, 4}, 2, 322, 0, {2, 3}},
               {{1, 4}, 3, 322, 0, {2, 3, 5}},
               {{1, 10}, 3, 322, 0, {2, 3, 4}},
               {{1, 4}, 2, 321, 0, {5, 6}},
               {{}, 2, 322, 0, {1, 2}},
               {{}, 2, 321, 0, {1, 2}},
               {{1, COL_MAXID - 1}, 2, 321, COL_NOROOM, {}},  // the room above the highest, not the count
               {{1, COL_MAXID - 1}, 2, 322, 0, {2, 3}},
               {{1, 4}, 0, 322, COL_NOROWS, {}},
               {{1, 4}, COL_MAXID + 1, 322, COL_MANYROWS, {}},
               {{1, 4}, 1, 323, COL_BADOPTS, {}}};
  for (const auto& c : cases) {
    const CID src = c.have.empty() ? col_create(1) : build_logical(db_, c.have);
    const CID dst = col_create(1);
    EXPECT_EQ(col_allocate(dst, src, c.rows, c.what), c.rc) << c.what << " " << c.rows;
    EXPECT_EQ(tuples(dst), c.added) << c.what << " " << c.rows;
    // The new numbers go to both columns: the destination gets them alone, the source gets them
    // added to its own. For the refused rows nothing is added, so this also checks that the source
    // is unchanged.
    std::set<BITS> all(c.have.begin(), c.have.end());
    all.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(tuples(src), Bits(all.begin(), all.end()));
    unlocked({src, dst});
  }
  const CID dst = col_create(1);
  EXPECT_EQ(col_allocate(dst, mt, 1, 321), COL_BADSEL);
  EXPECT_EQ(col_allocate(dst, dst, 1, 321), COL_SAMEOBJ);
  // Both calls share this counter. The 5 are the single allocations on LOGICAL and EMPTY columns;
  // the 8 are the seven successful rows and the COL_NOROOM one, which is found only after the
  // checks. Calls refused by a check are not counted.
  EXPECT_EQ(stats().fnstats[17], 5u + 8u);  // the calls past their checks
}

TEST_F(SelCallTest, ExistenceAndEntities) {
  const CID base = build_column(db_, column_data({{1, 5}, {2, 6}, {3, 5}}, {4, 6}));
  const CID dl = delta_of(base, column_data({{4, 7}, {5, 5}}, {1}));
  // In the delta's view tuple 1 is null, 2 to 5 have values and 6 is a null of the base. Options
  // 49 to 51 read that view: all tuples, those with values, the nulls. Options 52 to 54 ask the
  // same of the column's own tuples without its base, so dl gives only 1, 4 and 5.
  const struct {
    CID src;
    ARG what;
    Bits want;
  } cases[] = {{base, 49, {1, 2, 3, 4, 6}},
               {base, 50, {1, 2, 3}},
               {base, 51, {4, 6}},
               {base, 52, {1, 2, 3, 4, 6}},
               {dl, 49, {1, 2, 3, 4, 5, 6}},
               {dl, 50, {2, 3, 4, 5}},
               {dl, 51, {1, 6}},
               {dl, 52, {1, 4, 5}},
               {dl, 53, {4, 5}},
               {dl, 54, {1}}};
  for (const auto& c : cases) {
    const CID out = col_create(1);
    EXPECT_EQ(col_exist(out, c.src, c.what), 0);
    EXPECT_EQ(tuples(out), c.want) << c.src << " " << c.what;
    unlocked({out, c.src, base});
  }
  const CID out = col_create(1);
  EXPECT_EQ(col_exist(out, base, 48), COL_BADOPTS);
  EXPECT_EQ(col_exist(out, base, 55), COL_BADOPTS);
  EXPECT_EQ(col_exist(out, build_logical(db_, {1}), 49), COL_BADSRCTYPE);
  EXPECT_EQ(col_exist(out, col_create(1), 49), 0);
  EXPECT_EQ(type_of(out), CT_EMPTY);
  // The index is the option minus 49. The 3 are base, dl and the EMPTY source; the LOGICAL source
  // was refused before it was counted.
  EXPECT_EQ(stats().exists[0], 3u);
  EXPECT_EQ(stats().exists[5], 1u);

  // Entities on a selection, of the whole column, of a delta's view.
  const CID sel = build_logical(db_, {1, 2, 5});
  // A selection of 0 means the whole column, an EMPTY one means no tuples at all. Tuples without a
  // value add nothing: base has no tuple 5, and tuple 1 is null in dl, where 2 and 5 give 6 and 5.
  const struct {
    CID src, sel;
    Bits want;
  } ents[] = {{base, sel, {5, 6}}, {base, 0, {5, 6}}, {dl, sel, {5, 6}}, {dl, 0, {5, 6, 7}}, {base, col_create(1), {}}};
  for (const auto& c : ents) {
    const CID e = col_create(1);
    EXPECT_EQ(col_entities(e, c.src, c.sel), 0);
    EXPECT_EQ(tuples(e), c.want) << c.src << " " << c.sel;
    unlocked({e, c.src, c.sel, base});
  }
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const std::string o = std::to_string(out), g = std::to_string(grp);
  // A refused call still writes its enter and return lines, but the count below stays at the five
  // calls of the table.
  std::vector<std::string> lines = traced_lines('X', [&] { EXPECT_EQ(col_entities(out, grp, 0), COL_UNSUPPORTED); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_entities(" + o + " " + g + " 0): enter\n",
                                             "4 col_entities(): return -101\n"}));
  EXPECT_EQ(stats().fnstats[20], 5u);
}

TEST_F(SelCallTest, SelectByValueSet) {
  const CID base = build_column(db_, column_data({{1, 5}, {2, 6}, {3, 5}, {4, 7}}, {6}));
  const CID sel = build_logical(db_, {1, 2, 3, 6});
  const CID every = build_logical(db_, {5, 6, 7, 9});
  const CID five = build_logical(db_, {5});
  const CID func = build_column(db_, column_data({{1, 5}, {2, 6}, {3, 5}}, {6}, CT_META_F));
  const CID inv = build_column(db_, column_data({{1, 5}, {2, 6}, {3, 5}}, {}, CT_META_I));
  const CID dl = delta_of(base, column_data({{2, 5}}, {3}));
  // 65 keeps the tuples whose entity is in the value set, 66 those whose entity is not. A null
  // tuple fits neither: 6 is in sel, yet base with five and 66 gives only {2}. In dl the delta's 5
  // for tuple 2 hides the base's 6, and its null hides tuple 3, so five selects 1 and 2, and 66
  // leaves only 4.
  const struct {
    CID src, sel, vals;
    ARG what;
    Bits want;
  } cases[] = {{base, sel, every, 65, {1, 2, 3}},  // every used entity: the value tuples, no nulls
               {base, sel, every, 66, {}},          {base, 0, five, 65, {1, 3}},       {base, sel, five, 66, {2}},
               {func, 0, five, 65, {1, 3}},         {func, sel, five, 66, {2}},        {inv, 0, five, 65, {1, 3}},
               {inv, 0, every, 65, {1, 2, 3}},      {dl, 0, five, 65, {1, 2}},         {dl, 0, five, 66, {4}},
               {base, col_create(1), five, 65, {}}, {base, sel, col_create(1), 65, {}}};
  for (const auto& c : cases) {
    const CID out = col_create(1);
    EXPECT_EQ(col_select(out, c.src, c.sel, c.vals, c.what), 0) << c.src << " " << c.vals << " " << c.what;
    EXPECT_EQ(tuples(out), c.want) << c.src << " " << c.vals << " " << c.what;
    unlocked({out, c.src, c.sel, c.vals, base});
  }
  const CID out = col_create(1);
  EXPECT_EQ(col_select(out, base, sel, five, 67), COL_BADOPTS);
  // The value set may be neither the destination nor the selection, and it must be a LOGICAL or
  // EMPTY column: base as a value set is refused.
  EXPECT_EQ(col_select(out, base, sel, out, 65), COL_SELISARG);
  EXPECT_EQ(col_select(out, base, five, five, 65), COL_SELISARG);
  EXPECT_EQ(col_select(out, base, sel, base, 65), COL_BADSEL);
  unlocked({out, base, sel, five});
  // Eight rows of the table use 65 and four use 66, the ones with an EMPTY selection or value set
  // included; the four refused calls above add nothing.
  EXPECT_EQ(stats().cselects[0], 8u);
  EXPECT_EQ(stats().cselects[1], 4u);

  // The path line: the whole set without a kernel; partitioning only from
  // the (scaled) threshold, here 100,663,296 / 2^25 = 3 tuples.
  const std::string o = std::to_string(out), b = std::to_string(base), s = std::to_string(sel),
                    e = std::to_string(every), f = std::to_string(five);
  // The selection has four tuples but the count traced is 3, as tuple 6 is null in base.
  std::vector<std::string> lines = traced_lines('X', [&] { EXPECT_EQ(col_select(out, base, sel, every, 65), 0); });
  EXPECT_EQ(lines,
            (std::vector<std::string>{"3 col_select(" + o + " " + b + " " + s + " " + e + " 65): enter\n",
                                      "4 col_select(): cntT_s: 3 partf: 0 rusf: 0\n", "4 col_select(): return 0\n"}));
  lines = traced_lines('X', [&] { EXPECT_EQ(col_select(out, func, 0, five, 65), 0); });
  EXPECT_EQ(lines.at(1), "4 col_select(): cntT_s: 3 partf: 0 rusf: 0\n");
  // The scale stays raised to the end of the test. The call above is repeated unchanged, so partf
  // going from 0 to 1 comes from the scale alone, and a count equal to the threshold is enough.
  col_mpart_set_scale(uint64_t{1} << 25);
  lines = traced_lines('X', [&] { EXPECT_EQ(col_select(out, func, 0, five, 65), 0); });
  EXPECT_EQ(lines.at(1), "4 col_select(): cntT_s: 3 partf: 1 rusf: 0\n");
  EXPECT_EQ(tuples(out), (Bits{1, 3}));  // the partitioned run, or the serial one after it
  lines = traced_lines('X', [&] { EXPECT_EQ(col_select(out, inv, 0, five, 65), 0); });
  EXPECT_EQ(lines.at(1), "4 col_select(): cntT_s: 3 partf: 0 rusf: 2\n");  // path 2 with fewer than 6 values
  EXPECT_EQ(tuples(out), (Bits{1, 3}));
  unlocked({out, func, inv, five});
}

TEST_F(SelCallTest, SelectByValueSetInOnePassAgreesWithTheModelAndTheOtherRoutes) {
  // The fixed seed makes a failure repeatable. All models and sets draw from this one generator,
  // so adding or moving a draw changes the data of those after it.
  std::mt19937 gen(5);
  // Columns: dense tuples (a few, and many without selections), sparse
  // tuples with gaps and nulls, a delta over a base; value sets: a range
  // (a comparison's), a random set, one value, none used, every value, and
  // one wider than the bitmap allows.
  ColModel dense = random_model(gen, 4000, 300, 100, 0);
  ColModel sparse = random_model(gen, 4000, 300, 40, 10);
  ColModel over = random_model(gen, 4000, 300, 10, 3);
  std::vector<std::pair<CID, ColModel>> cols;
  for (uint32_t type : {CT_META, CT_META_F}) {
    cols.push_back({build_model(db_, dense, type), dense});
    cols.push_back({build_model(db_, sparse, type), sparse});
  }
  // Dense over several of the coder's windows: its ranges coded as done.
  ColModel wide = random_model(gen, 100000, 300, 100, 0);
  cols.push_back({build_model(db_, wide, CT_META), wide});
  {
    const CID base = build_model(db_, sparse, CT_META);
    const CID delta = build_model(db_, over, CT_META_F);
    col_set_basecol(db_, delta, base);
    col_set_flagbit(db_, delta, 0x01);
    // The expected model is the merged view, with the delta's tuples laid over the base's, since a
    // selection on a delta has to answer for both.
    cols.push_back({delta, meta_model(sparse, &over)});
  }
  std::vector<std::set<BITS>> sets;
  sets.push_back({});
  for (EID e = 40; e < 200; e++) sets.back().insert(e);
  sets.push_back(random_set(gen, 300, 30));
  sets.push_back({17});
  sets.push_back({301, 302, 900});
  sets.push_back({});
  for (EID e = 1; e <= 300; e++) sets.back().insert(e);
  sets.push_back({3, 1'000'000'000});
  const std::set<BITS> within = random_set(gen, 4000, 80), few = random_set(gen, 4000, 5);
  ColLimits never = col_limits;
  never.select_pass = 0;
  ColLimits ranges = col_limits;
  ranges.pass_elts = 500;
  // Routes: the pass on one thread, the older route, the pass over four
  // ranges on workers (its result byte for byte the one thread's), again
  // with the portable kernels and one worker refused (its range run by the
  // caller), and on one thread with the 256-bit kernels (the widest read
  // the map's entities as stored).
  auto refuse_first = [](uint32_t n) { return n == 0 ? 1 : 0; };
  const MpartHooks one_refused{nullptr, refuse_first, nullptr};
  // The older route's flat reading over the workers: rounds of 400
  // ordinals in ranges of 25 (hit words shared at their edges),
  // again with one worker refused; its vector byte for byte the one
  // thread's.
  ColLimits flat = never;
  // Copied from never, so the pass stays off and routes 5 and 6 remain on the older route.
  flat.flat_elts = 50;
  for (const auto& [src, m] : cols) {
    for (const auto& vals : sets) {
      const CID v = build_logical(db_, Bits(vals.begin(), vals.end()));
      for (const std::set<BITS>* sel : {static_cast<const std::set<BITS>*>(nullptr), &within, &few}) {
        // The wide column is known by its number of tuples and runs only without a selection; the
        // selections are drawn for the 4000-tuple columns.
        if (sel && m.vals.size() == wide.vals.size()) continue;
        const CID s = sel ? build_logical(db_, Bits(sel->begin(), sel->end())) : 0;
        for (ARG what : {65, 66}) {
          // The model answers by brute force: each tuple with a value is tested against the
          // selection and the value set, in ascending tuple order as tuples() is compared.
          Bits want;
          for (auto [t, e] : m.vals)
            if ((sel == nullptr || sel->count(t)) && vals.count(e) == (what == 65 ? 1u : 0u)) want.push_back(t);
          const std::string where = std::to_string(src) + " " + std::to_string(vals.size()) + " values, what " +
                                    std::to_string(what) + (sel ? " on a selection" : "");
          // One stored form for each route. An EMPTY result leaves its entry empty, so the
          // comparisons below also fail if just one of two routes finds nothing.
          std::vector<uint8_t> bytes[7];
          for (int route = 0; route < 7; route++) {
            const bool split = route == 2 || route == 3;
            // Routes by number: 0 the pass with default limits, 1 the older route, 2 and 3 the
            // pass in ranges on four threads, 4 the pass with capped kernels, 5 and 6 the flat
            // reading on four threads. Routes 3 and 6 have a worker refused, and 3 alone asks for
            // the portable kernels.
            RouteScope scope(route == 1 ? &never : split ? &ranges : route >= 5 ? &flat : nullptr,
                             split || route >= 5 ? 4 : 1, route == 3 || route == 6 ? &one_refused : nullptr,
                             route == 3);
            // The minimum only ever lowers the level, so a machine without these kernels keeps the
            // level it has.
            if (route == 4) bit_simd_set(std::min(bit_simd_level(), int{BIT_SIMD_AVX2}));
            const CID out = col_create(1);
            EXPECT_EQ(col_select(out, src, s, v, what), 0) << where;
            EXPECT_EQ(tuples(out), want) << where << " route " << route;
            if (type_of(out) != CT_EMPTY) {
              CSTATS cs = open_object(db_, out);
              bytes[route] = stored_list(cs.RSV);
              col_stats_free(&cs);
            }
            // The loops make (5 * 3 + 1) * 6 * 2 * 7 = 1344 results, so each is removed once it
            // has been checked.
            col_remove(out);
          }
          // Bytes are compared only within a family, routes 2 to 4 with 0 and routes 5 and 6 with
          // 1. Between the families only the tuples have to agree, not the way they are stored.
          EXPECT_EQ(bytes[2], bytes[0]) << where;
          EXPECT_EQ(bytes[3], bytes[0]) << where;
          EXPECT_EQ(bytes[4], bytes[0]) << where;
          EXPECT_EQ(bytes[5], bytes[1]) << where;
          EXPECT_EQ(bytes[6], bytes[1]) << where;
        }
      }
    }
  }
}

TEST_F(SelCallTest, SetAlgebra) {
  const CID a = build_logical(db_, {1, 2, 3});
  const CID b = build_logical(db_, {3, 4});
  const CID none = col_create(1);
  const CID m1 = build_column(db_, column_data({{1, 5}, {2, 6}}, {3}));
  const CID m2 = build_column(db_, column_data({{2, 5}, {4, 6}}));
  const CID dm = delta_of(m1, column_data({{5, 7}}, {1}));
  // 81 is the intersection, 82 the union, 83 the first without the second, 84 the tuples in just
  // one of them. For META columns the tuples with values count, whatever the values are: dm shows
  // 2 and 5, its nulls 1 and 3 are left out. LOGICAL and META sources don't mix, but an EMPTY one
  // goes with either.
  const struct {
    CID s1, s2;
    ARG op;
    int rc;
    Bits want;
  } cases[] = {{a, b, 81, 0, {3}},
               {a, b, 82, 0, {1, 2, 3, 4}},
               {a, b, 83, 0, {1, 2}},
               {a, b, 84, 0, {1, 2, 4}},
               {a, none, 83, 0, {1, 2, 3}},
               {none, a, 83, 0, {}},
               {a, none, 81, 0, {}},
               {none, a, 82, 0, {1, 2, 3}},
               {none, a, 84, 0, {1, 2, 3}},
               {m1, m2, 81, 0, {2}},
               {dm, m2, 82, 0, {2, 4, 5}},
               {dm, none, 83, 0, {2, 5}},
               {a, m1, 81, COL_SELWITHMETA, {}},
               {m2, b, 82, COL_SELWITHMETA, {}},
               {a, b, 80, COL_BADSETOP, {}},
               {a, b, 85, COL_BADSETOP, {}},
               {a, a, 81, COL_SELISARG, {}}};
  for (const auto& c : cases) {
    const CID out = col_create(1);
    EXPECT_EQ(col_setop(out, c.s1, c.s2, c.op), c.rc) << c.s1 << " " << c.s2 << " " << c.op;
    EXPECT_EQ(tuples(out), c.want) << c.s1 << " " << c.s2 << " " << c.op;
    unlocked({out, c.s1, c.s2, m1});
  }
  // The three successful rows with 81; the refused ones are not counted. This is read before the
  // calls below add to the counters.
  EXPECT_EQ(stats().setops[0], 3u);
  // In place: the source holds the result; an empty result leaves it EMPTY.
  EXPECT_EQ(col_setop(a, a, b, 83), 0);
  EXPECT_EQ(tuples(a), (Bits{1, 2}));
  const CID c = build_logical(db_, {1, 2});
  EXPECT_EQ(col_setop(c, a, c, 83), 0);
  EXPECT_EQ(type_of(c), CT_EMPTY);
  EXPECT_EQ(col_setop(c, c, b, 82), 0);  // an EMPTY source in place becomes LOGICAL
  EXPECT_EQ(tuples(c), (Bits{3, 4}));
  // m1 is the base of dm, so it is refused for its delta before its type is looked at. m2 has no
  // delta and gets the type error, and so does an EMPTY destination when the other source is META.
  EXPECT_EQ(col_setop(m1, m1, m2, 81), COL_HASDELTAS);  // the destination rule comes first
  EXPECT_EQ(col_setop(m2, m2, m1, 81), COL_INPLACEMETA);
  EXPECT_EQ(col_setop(none, none, m2, 82), COL_INPLACEMETA);
  EXPECT_EQ(read_column(db_, m2).vals, (std::map<TID, EID>{{2, 5}, {4, 6}}));
  unlocked({a, b, c, m1, m2, none});
}

// A set operation into its first source writes it: it waits for another
// session's read lock on that source, and then writes the result.
TEST_F(SelCallTest, SetAlgebraInPlaceWaitsForAReader) {
  const CID a = build_logical(db_, {1, 2, 3});
  const CID b = build_logical(db_, {3, 4});
  // The read lock belongs to this thread's session. The operation has to run in another thread
  // with its own attach, so that it meets the lock as a different session.
  ASSERT_EQ(col_lockcol_i(db_, a, LK_READ), 0);
  std::atomic<bool> done{false};
  std::thread t([&] {
    ASSERT_GE(col_attach(), 0);
    EXPECT_EQ(col_setop(a, a, b, 83), 0);
    done = true;
    EXPECT_EQ(col_detach(), 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The flag is set only after col_setop returns, so it must still be false here, however long the
  // thread took to start.
  EXPECT_FALSE(done);
  // The release has to come before the join: the other thread can't finish while the lock is held.
  ASSERT_EQ(col_lockcol_i(db_, a, LK_RELEASE), 0);
  t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(tuples(a), (Bits{1, 2}));
  unlocked({a, b});
}

}  // namespace
