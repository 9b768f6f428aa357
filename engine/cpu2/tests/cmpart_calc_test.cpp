// The partitioned calculations: chunk cutting against a plain loop, the
// merge on both sides of the one-block limit, and the aggregation and the
// linearization with the partition thresholds lowered against their serial
// results.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/tst/harness/tsan_size.h"

namespace {

using Groups = std::vector<std::vector<TID>>;

// The cuts as a loop over the starts (sizes: the groups' lengths).
std::vector<uint64_t> model_cuts(const std::vector<uint64_t>& sizes, uint64_t limit, size_t maxchunks) {
  // Positions count from 1, and the last start is one past the final row, so sizes {3, 3, 100, 3,
  // 3} give starts 1, 4, 7, 107, 110, 113.
  std::vector<uint64_t> starts{1};
  for (uint64_t s : sizes) starts.push_back(starts.back() + s);
  std::vector<uint64_t> cuts{1};
  uint64_t d = 1;
  // A cut goes before the group that would take the current chunk past the limit. With limit 10
  // and those starts, group 7..106 would make the first chunk 106 long, so 7 is cut; then 110 - 7
  // = 103 cuts 107. The test against d keeps an oversized group from cutting an empty chunk before
  // itself. The leading 1 counts in cuts.size(), so maxchunks bounds the chunks and the closing
  // end comes on top.
  for (size_t i = 0; i + 1 < starts.size() && cuts.size() < maxchunks; i++)
    if (starts[i] != d && starts[i + 1] - d > limit) cuts.push_back(d = starts[i]);
  cuts.push_back(starts.back());
  return cuts;
}

class AggrMergeTest : public OpColTest {};

TEST_F(AggrMergeTest, CutsOfGroupLayouts) {
  std::mt19937 g(8);
  struct Case {
    const char* name;
    std::vector<uint64_t> sizes;
    uint64_t limit;
    std::vector<uint64_t> want;  // empty: the model's only
  };
  // With limit 1 the 1000 single-row groups cut at 1 to 256; there the cap stops the cutting, and
  // the last chunk takes the remaining 745 rows.
  std::vector<uint64_t> even(40, 10), skew(30, 3), tiny(1000, 1), mixed;
  // The 500-row group lies at 37..536, after twelve groups of three that fill three chunks of
  // exactly 12, so it must come out as a chunk of its own among many small groups.
  skew[12] = 500;
  for (int i = 0; i < 300; i++) mixed.push_back(1 + g() % (i % 50 == 0 ? 200 : 6));
  const Case cases[] = {
      {"even", even, 36, {1, 31, 61, 91, 121, 151, 181, 211, 241, 271, 301, 331, 361, 391, 401}},
      {"one group", {7}, 3, {1, 8}},
      {"huge group alone", {3, 3, 100, 3, 3}, 10, {1, 7, 107, 113}},
      {"huge among many", skew, 12, {}},
      {"past 255 cuts", tiny, 1, {}},
      {"mixed", mixed, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempSet P(db_);
    // pos holds the group starts and one position past the last row. The bitset needs that extra
    // bit to end the last group: one group of 7 sets bits 1 and 8.
    std::vector<MVAL> pos{1};
    for (uint64_t s : c.sizes) pos.push_back(pos.back() + s);
    for (MVAL p : pos) bit_setclr(P, p, 1);
    const std::vector<uint64_t> cuts = col_aggr_cuts(P, c.limit, 256);
    EXPECT_EQ(cuts, model_cuts(c.sizes, c.limit, 256));
    if (!c.want.empty()) {
      EXPECT_EQ(cuts, c.want);
    }
    // 256 chunks need 257 boundaries, since the list holds the first start as well as the end.
    ASSERT_LE(cuts.size(), 257u);
    // Every chunk within the limit unless it is one group or the 256th;
    // the chunks' groups add up.
    uint64_t groups = 0;
    for (size_t k = 0; k + 1 < cuts.size(); k++) {
      // Counts the group starts in the half-open range of chunk k. The end position in pos equals
      // the last cut, so it falls outside the last chunk and is not taken for a group.
      const uint64_t n = static_cast<uint64_t>(
          std::count_if(pos.begin(), pos.end(), [&](MVAL p) { return p >= cuts[k] && p < cuts[k + 1]; }));
      groups += n;
      if (n > 1 && k < 255) {
        EXPECT_LE(cuts[k + 1] - cuts[k], c.limit) << k;
      }
    }
    EXPECT_EQ(groups, c.sizes.size());
  }
  // No bitset gives an empty list, not a lone boundary at 1.
  EXPECT_EQ(col_aggr_cuts(nullptr, 4, 256), std::vector<uint64_t>{});
  // Random layouts and limits, the chunk cap low and high.
  for (int round = 0; round < 40; round++) {
    std::vector<uint64_t> sizes(1 + g() % 200);
    for (uint64_t& z : sizes) z = 1 + (g() % 10 == 0 ? g() % 300 : g() % 9);
    const uint64_t limit = 1 + g() % 120;
    // The cap of 5 in odd rounds makes the last chunk swallow the rest in many layouts, which the
    // cap of 256 cannot do with at most 200 groups.
    const uint32_t cap = round % 2 ? 5 : 256;
    TempSet P(db_);
    uint64_t at = 1;
    bit_setclr(P, at, 1);
    // The addition inside the call moves at to the end of the group, which is also the next
    // group's start, so the final pass sets the closing bit.
    for (uint64_t z : sizes) bit_setclr(P, at += z, 1);
    EXPECT_EQ(col_aggr_cuts(P, limit, cap), model_cuts(sizes, limit, cap)) << round;
  }
}

TEST(AggrChunks, ThreadAndChunkCounts) {
  struct Row {
    uint64_t rows;
    uint32_t mc, thrcnt, chunks;
    // The chunk count before the cap of 256. The rows of the partitioned route fit rows / 2^25 +
    // 1: 2^25 * 300 gives 301 uncapped and 256 used.
    uint64_t uncapped;
    bool parts;  // the per-group route below the partitioned threshold
  };
  // The per-group route: alone below 2^18 tuples or on one worker, then a
  // thread each 2^17, four chunks a thread.
  const Row rows[] = {
      {67108863, 1, 1, 2, 2, false},      {67108864, 1, 2, 3, 3, false},  {67108864ull * 40, 4, 8, 81, 81, false},
      {33554432ull * 300, 8, 16, 256, 301, false},
      {262143, 4, 1, 4, 4, true},         {262144, 1, 1, 4, 4, true},     {262144, 4, 3, 12, 12, true},
      {320000, 2, 2, 8, 8, true},         {1048576, 4, 4, 16, 16, true},
  };
  for (const Row& r : rows) {
    const AggrChunking c = r.parts ? col_aggr_chunking_parts(r.rows, r.mc) : col_aggr_chunking(r.rows, r.mc);
    EXPECT_EQ(c.thrcnt, r.thrcnt) << r.rows;
    EXPECT_EQ(c.chunks, r.chunks) << r.rows;
    EXPECT_EQ(c.uncapped, r.uncapped) << r.rows;
    // The limit is the average chunk plus a fifth, in integer arithmetic and from the capped
    // count. For 262144 rows in 12 chunks: 21845 + 1 = 21846, times 120 / 100 gives 26215.
    EXPECT_EQ(c.limit, (r.rows / r.chunks + 1) * 120 / 100) << r.rows;
  }
}

TEST_F(AggrMergeTest, SortBufferAndAppendsGiveOneMap) {
  std::mt19937 g(2);
  for (const size_t each : {size_t{700}, size_t{60000}}) {  // under and over one block of 8-byte elements
    SCOPED_TRACE(each);
    TempSet m0(db_), m1(db_), m2(db_), empty(db_), dst(db_);
    // The empty map stands between filled ones, so the merge has to pass over a source that adds
    // nothing without shifting those after it.
    const std::vector<VID> ptrs{m0, empty, m1, m2};
    std::vector<MVAL> want;
    for (VID m : {static_cast<VID>(m0), static_cast<VID>(m1), static_cast<VID>(m2)}) {
      std::vector<MVAL> v(each);
      // About a quarter of the entries are zero, and the nonzero draws of m1 lie at 2^40 and
      // above, so the merged map must hold values wider than 32 bits beside small ones from the
      // other sources.
      for (MVAL& x : v) x = g() % 4 == 0 ? 0 : (m == m1 ? uint64_t{1} << 40 : 0) + g() % 300;
      map_assign(m, v);
      want.insert(want.end(), v.begin(), v.end());
    }
    // The target starts with two entries that must be gone afterwards: the merge replaces its
    // content and does not append to it.
    map_assign(dst, {9, 9});
    col_aggr_concat(db_, dst, ptrs.size(), [&](size_t k, const std::function<void(CVID)>& use) { use(ptrs[k]); });
    EXPECT_EQ(map_values(dst), want);
  }
}

std::atomic<uint32_t> attaches{0};
int count_attach(uint32_t) {
  attaches++;
  return 0;
}
// A nonzero return refuses the worker, so the one numbered 1 is turned away and the others go on.
int refuse_second(uint32_t n) { return n == 1 ? 1 : 0; }

class AggrMpartTest : public OpColTest {
 protected:
  void SetUp() override {
    OpColTest::SetUp();
    // The worker setting is a global that the tests change; TearDown puts this value back.
    mc_ = cdata.mop_cnt;
    std::mt19937 g(19);
    // One huge group among many small ones, the last group without values.
    std::vector<TID> tids(N);
    // Shuffling 1..N and then slicing puts each tuple in exactly one group, with tuples scattered
    // over the column rather than in runs. The slices are sorted again below.
    std::iota(tids.begin(), tids.end(), TID{1});
    std::shuffle(tids.begin(), tids.end(), g);
    size_t at = 0;
    while (at < N) {
      // The 41st group gets 1200 of the 3000 tuples, the others at most 7, so one group far
      // exceeds the chunk limits the tests set. The min below shortens the last slice to what is
      // left.
      const size_t len = groups_.size() == 40 ? 1200 : 1 + g() % 7;
      std::vector<TID> grp(tids.begin() + at, tids.begin() + std::min(N, at + len));
      std::sort(grp.begin(), grp.end());
      groups_.push_back(grp);
      at += len;
    }
    // These two tuples lie beyond the 1..N that the model fills, so the group has neither values
    // nor nulls and its aggregate comes out null where the code allows it.
    groups_.push_back({N + 1, N + 2});
    ColModel m;
    for (TID t = 1; t <= N; t++) {
      // Of ten draws, eight give a value from 1 to 60, one an explicit null, and 9 leaves the
      // tuple out of both sets.
      const uint32_t r = g() % 10;
      if (r < 8) m.vals[t] = 1 + g() % 60;
      if (r == 8) m.nulls.insert(t);
    }
    src_ = build_model(db_, m, CT_META_F);
    grps_ = build_group_column(db_, groups_);
    DomainData nat;
    nat.type = DT_NATURAL;
    for (EID e = 1; e <= 60; e++) nat.eids.push_back(e);
    sdom_ = build_domain(db_, nat);
    DomainData cnt;
    cnt.type = DT_NATURAL;
    cdom_ = build_domain(db_, cnt);
    DomainData num;
    num.type = DT_NUMSTR;
    ndom_ = build_domain(db_, num);
  }
  void TearDown() override {
    // Hooks and scale outlive the fixture, so they are reset here even when an ASSERT has left the
    // test body early.
    col_mpart_set_hooks(nullptr);
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc_;
    OpColTest::TearDown();
  }
  struct Result {
    int rc;
    std::vector<MVAL> ents;
    uint32_t nullf;
  };
  Result run(uint32_t op, CID numdom = 0) {
    TempSet E(db_);
    AIV a{};
    a.dbcnum = db_;
    a.aggrop = op;
    a.stype = CT_META_F;
    a.base = src_;
    a.grps = grps_;
    a.sdom = sdom_;
    a.sdtype = DT_NATURAL;
    // The target domain follows the code: 770 uses cdom_, the others below 777 stay in the
    // source's domain, and from 777 on results go to numdom or, when that is 0, to ndom_. All runs
    // with numdom 0 share ndom_, so a test of how a new domain is numbered has to pass its own.
    a.ddom = op == 770 ? cdom_ : op < 777 ? sdom_ : numdom != 0 ? numdom : ndom_;
    a.ddtype = op == 770 ? DT_NATURAL : op < 777 ? DT_NATURAL : DT_NUMSTR;
    Result r;
    a.E_s = E;
    r.rc = col_aggr_i(&a);
    // The entries are copied out here because the temporary set E ends with this call.
    r.ents = map_values(E);
    r.nullf = a.nullf;
    return r;
  }
  static uint32_t busy_mutexes() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 128; i++) n += cdata.mut_busyf[i] != 0;
    return n;
  }
  static uint32_t sessions() {
    uint32_t n = 0;
    for (auto& s : cdata.sesstbl) n += s.load() != nullptr;
    return n;
  }
  static constexpr size_t N = 3000;
  Groups groups_;
  CID src_ = 0, grps_ = 0, sdom_ = 0, cdom_ = 0, ndom_ = 0;
  uint32_t mc_ = 1;
};

std::vector<uint32_t> partitionable() {
  std::vector<uint32_t> ops;
  // The table starts at code 769, so the index is the code less 769: slot 0 is 769 and slot 23 is
  // 792.
  for (uint32_t op = 769; op <= 792; op++)
    if (partfns[op - 769]) ops.push_back(op);
  return ops;
}

TEST_F(AggrMpartTest, PartitionedEqualsSerialForEveryPartitionableCode) {
  const std::vector<uint32_t> ops = partitionable();
  ASSERT_EQ(ops.size(), 19u);
  std::vector<Result> serial;
  for (uint32_t op : ops) {
    // The reference results come first, while the scale is still 1 and 3000 tuples are far below
    // the partitioned threshold.
    serial.push_back(run(op));
    ASSERT_EQ(serial.back().rc, 0) << op;
    ASSERT_EQ(serial.back().ents.size(), groups_.size()) << op;
  }
  const MpartHooks counting{count_attach, nullptr, nullptr};
  col_mpart_set_hooks(&counting);
  // A chunk per 32 positions (about 94 chunks), and one per 2 (the 256th
  // takes what more than 255 cuts would leave).
  for (const uint64_t scale : {uint64_t{1} << 20, uint64_t{1} << 24}) {
    col_mpart_set_scale(scale);
    for (const uint32_t mc : {1u, 2u, 4u}) {
      // Under ThreadSanitizer one worker and the most.
      if (kUnderTsan && mc == 2) continue;
      cdata.mop_cnt = mc;
      for (size_t i = 0; i < ops.size(); i++) {
        SCOPED_TRACE(testing::Message() << "op " << ops[i] << " scale " << scale << " mc " << mc);
        attaches = 0;
        std::vector<std::string> lines;
        Result r;
        lines = traced_lines('Z', [&] { r = run(ops[i]); });
        ASSERT_EQ(r.rc, 0);
        // Two attaches are expected even with mc 1, as the chunking table gives 2 threads for one
        // worker once there are rows enough.
        EXPECT_GE(attaches.load(), 2u);
        // Equal entities alone would not show which route ran, since a failed partitioned run
        // falls back to the serial kernel. This trace line shows that the partitioned one
        // finished.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "4 col_aggr_mpart(): return 0\n"), lines.end());
        EXPECT_EQ(r.ents, serial[i].ents);
        EXPECT_EQ(r.nullf, serial[i].nullf);
      }
    }
  }
  EXPECT_EQ(serial[0].nullf, 0u);  // counts are never null
  EXPECT_EQ(serial[1].nullf, 1u);  // the last group has no value
  EXPECT_EQ(busy_mutexes(), 0u);
}

// Into a stored-value domain the workers enter their chunks' values in
// chunk order: a fresh domain numbers its entities as the serial kernel
// does, whichever worker finishes first.
TEST_F(AggrMpartTest, StoredValueEntitiesAreNumberedAsTheSerialKernelNumbersThem) {
  DomainData num;
  num.type = DT_NUMSTR;
  col_mpart_set_scale(uint64_t{1} << 24);
  size_t tried = 0;
  for (const uint32_t op : partitionable()) {
    // Under ThreadSanitizer three of the codes.
    if (op < 777 || (kUnderTsan && tried == 3)) continue;
    tried++;
    SCOPED_TRACE(testing::Message() << "op " << op);
    cdata.mop_cnt = 1;
    const Result serial = run(op, build_domain(db_, num));
    ASSERT_EQ(serial.rc, 0);
    cdata.mop_cnt = 4;
    // The second run gets a new domain too; in one already filled by the first, values entered in
    // another order would go unnoticed.
    const Result r = run(op, build_domain(db_, num));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.ents, serial.ents);
  }
  EXPECT_EQ(busy_mutexes(), 0u);
}

// Below the partitioned threshold the codes that read their values group
// by group (not by tuple) run in chunks over the workers from
// aggr_parts tuples, with the serial kernel's entities; by-tuple codes
// and one worker stay serial.
TEST_F(AggrMpartTest, PerGroupCodesGoOverTheWorkersBelowThePartitionedThreshold) {
  const std::vector<uint32_t> ops = partitionable();
  std::vector<Result> serial;
  for (uint32_t op : ops) serial.push_back(run(op));
  ColLimits lim = col_limits;
  // 1000 lies below the 3002 grouped tuples, so the per-group route opens while the scale stays at
  // 1 and the partitioned threshold remains out of reach.
  lim.aggr_parts = 1000;
  col_set_limits(&lim);
  size_t parted = 0;
  for (const uint32_t mc : {1u, 4u}) {
    cdata.mop_cnt = mc;
    for (size_t i = 0; i < ops.size(); i++) {
      SCOPED_TRACE(testing::Message() << "op " << ops[i] << " mc " << mc);
      Result r;
      const std::vector<std::string> lines = traced_lines('Z', [&] { r = run(ops[i]); });
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(r.ents, serial[i].ents);
      EXPECT_EQ(r.nullf, serial[i].nullf);
      const bool went = std::find(lines.begin(), lines.end(), "4 col_aggr_mpart(): return 0\n") != lines.end();
      if (mc == 1) EXPECT_FALSE(went);
      parted += went;
    }
  }
  col_set_limits(nullptr);
  // With one worker no code may go in chunks, so parted is the number of codes that did with four.
  // At least 10 must, and fewer than the 19 in all, as the by-tuple codes stay serial.
  EXPECT_GE(parted, 10u);
  EXPECT_LT(parted, ops.size());
  EXPECT_EQ(busy_mutexes(), 0u);
}

TEST_F(AggrMpartTest, FailuresFallBackToTheSerialKernel) {
  const uint32_t op = 779;
  const Result serial = run(op);
  ASSERT_EQ(serial.rc, 0);
  col_mpart_set_scale(uint64_t{1} << 20);
  cdata.mop_cnt = 2;
  // Taken before the failures, so that a partitioned run that gives up is seen to close the
  // sessions it opened.
  const uint32_t before = sessions();
  auto expect_fallback = [&](const char* why) {
    SCOPED_TRACE(why);
    Result r;
    const std::vector<std::string> lines = traced_lines('Z', [&] { r = run(op); });
    // The trace must show the attempt and its -901, while the call as a whole still returns 0 with
    // the serial entities.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "4 col_aggr_mpart(): return -901\n"), lines.end());
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.ents, serial.ents);
    EXPECT_EQ(r.nullf, serial.nullf);
    EXPECT_EQ(sessions(), before);
  };
  // A worker refused its session while the other takes every chunk.
  const MpartHooks refuse{refuse_second, nullptr, nullptr};
  col_mpart_set_hooks(&refuse);
  expect_fallback("attach refused");
  EXPECT_EQ(busy_mutexes(), 0u);
  // Without the hook, the next failure can come from the mutexes alone.
  col_mpart_set_hooks(nullptr);
  // No second operation mutex free.
  std::vector<uint32_t> held;
  // A return of 0 means none is free and ends the loop; the size is tested first, so no 128th is
  // asked for.
  for (uint32_t m; held.size() < 127 && (m = col_get_mutex()) != 0;) held.push_back(m);
  expect_fallback("one mutex left");
  // Still 127: the failed run has given back the one it could take and freed none of those held
  // here.
  EXPECT_EQ(busy_mutexes(), 127u);
  for (uint32_t m : held) col_free_mutex(m);
  EXPECT_EQ(busy_mutexes(), 0u);
}

TEST_F(AggrMergeTest, LinearRangesBeginAtGroupStarts) {
  TempSet M(db_);
  for (BITS k : {1, 2, 7, 8, 9}) bit_setclr(M, k, 1);
  // Ten lists in three parts step by 3, which puts the raw cuts at 4 and 7. Each moves up to the
  // next marked start, so both become 7 and the middle range is empty, which callers must accept.
  EXPECT_EQ(col_linear_ranges(M, 10, 3), (std::vector<uint64_t>{1, 7, 7, 11}));  // 4 and 7 become 7 and 7
  EXPECT_EQ(col_linear_ranges(M, 10, 1), (std::vector<uint64_t>{1, 11}));
  EXPECT_EQ(col_linear_ranges(M, 10, 5), (std::vector<uint64_t>{1, 7, 7, 7, 9, 11}));
  // Balanced by the lists' tuples: a cut past 90 % of the average waits
  // for the next group start; a heavy list closes its partition.
  const std::vector<uint64_t> even(10, 5), heavy{1, 1, 1, 1, 1, 1, 30, 1, 1, 1};
  // The average is 25 tuples, reached after list 5, but 6 is no group start. The cut waits for 7
  // and the parts hold 30 and 20.
  EXPECT_EQ(col_linear_ranges(M, 10, 2, &even), (std::vector<uint64_t>{1, 7, 11}));
  // List 7 holds 30 of the 39 tuples against an average of 13. It ends up alone in its range, with
  // lists 1 to 6 before it and 8 to 10 after it.
  EXPECT_EQ(col_linear_ranges(M, 10, 3, &heavy), (std::vector<uint64_t>{1, 7, 8, 11}));
}

class LinearMpartTest : public OpColTest {
 protected:
  void TearDown() override {
    col_mpart_set_hooks(nullptr);
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc_;
    OpColTest::TearDown();
  }
  // Read when the fixture is constructed, before the test body changes the global, so no SetUp is
  // needed.
  uint32_t mc_ = cdata.mop_cnt;
};

TEST_F(LinearMpartTest, PartitionedEqualsSerial) {
  std::mt19937 g(12);
  // Lists of tuples of 1..600, some lists continuing the group before.
  ColumnData cd;
  cd.type = CT_META_I;
  const uint32_t L = 9;
  for (TID t = 1; t <= 600; t++)
    if (g() % 8) cd.tuples.push_back({t, 1 + g() % L});
  const CID full = build_column(db_, cd);
  const CID marked = build_column(db_, cd);
  // Lists 3 and 4 carry no mark and continue the group of list 2, as 7 and 8 continue that of 6.
  // In the full column each list is a group of its own.
  set_child_bits(db_, marked, CRV_ESV, {1, 2, 5, 6, 9});
  for (const CID col : {full, marked}) {
    if (col == full) set_child_bits(db_, full, CRV_ESV, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    for (const uint32_t flags : {2u, 4u, 8u, 16u, 2u | 4u | 16u, 2u | 8u}) {
      SCOPED_TRACE(testing::Message() << "col " << col << " flags " << flags);
      CSTATS cs = open_object(db_, col);
      auto run = [&](std::vector<BITS>* P, std::vector<MVAL>* O, std::vector<MVAL>* E) {
        TempSet Pv(db_), Ov(db_), Ev(db_);
        const int64_t r = col_linearize_i(Pv, Ov, Ev, &cs, flags);
        *P = bits_of(Pv);
        *O = map_values(Ov);
        *E = map_values(Ev);
        return r;
      };
      std::vector<BITS> P0;
      std::vector<MVAL> O0, E0;
      const int64_t r0 = run(&P0, &O0, &E0);
      col_mpart_set_scale(uint64_t{1} << 24);
      for (const uint32_t mc : {1u, 2u, 4u}) {
        cdata.mop_cnt = mc;
        std::vector<BITS> P;
        std::vector<MVAL> O, E;
        int64_t r = 0;
        const std::vector<std::string> lines = traced_lines('Z', [&] { r = run(&P, &O, &E); });
        // The expected line contains r0, so it shows both that the partitioned route ran and that
        // it returned the serial result by itself, not through the fallback.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "4 col_linear_mpart(): return " + std::to_string(r0) + "\n"),
                  lines.end())
            << mc;
        EXPECT_EQ(r, r0) << mc;
        EXPECT_EQ(P, P0) << mc;
        EXPECT_EQ(O, O0) << mc;
        EXPECT_EQ(E, E0) << mc;
        // Flag 2 alone asks for the bitset P and must leave the two maps empty.
        if (flags == 2) {
          EXPECT_TRUE(O.empty());
          EXPECT_TRUE(E.empty());
        }
      }
      // Back to 1, or the reference run for the next flags would be partitioned as well.
      col_mpart_set_scale(1);
      col_stats_free(&cs);
    }
  }
  // A refused worker: the serial result.
  const MpartHooks refuse{refuse_second, nullptr, nullptr};
  col_mpart_set_hooks(&refuse);
  col_mpart_set_scale(uint64_t{1} << 24);
  cdata.mop_cnt = 3;
  CSTATS cs = open_object(db_, marked);
  TempSet Pv(db_), Ov(db_), Ev(db_);
  // The result stays positive although the partitioned attempt ends with -901, as the trace line
  // checked next shows.
  std::vector<std::string> lines = traced_lines('Z', [&] { EXPECT_GT(col_linearize_i(Pv, Ov, Ev, &cs, 2 | 8), 0); });
  EXPECT_NE(std::find(lines.begin(), lines.end(), "4 col_linear_mpart(): return -901\n"), lines.end());
  col_stats_free(&cs);
}

}  // namespace
