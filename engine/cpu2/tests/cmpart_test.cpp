/*
 * Checks that partitioned column operations give the answers of their serial counterparts, and
 * that failed ones leave results, locks, objects and sessions as they were. Most tests run a
 * serial kernel once as the reference and then repeat the partitioned call under several worker
 * limits. The fixture MpartTest owns the process-wide settings these tests change (hooks, scale,
 * cdata.mop_cnt) and puts them back after each test. A large scale lowers the number of rows a
 * partition needs, so a few thousand are enough to split. The last part drives col_multi_op with a
 * test worker whose entries record in the global g_taken who ran them; that record has to be
 * cleared before a new run.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cvalid.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/harness/tsan_size.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace cmpart_test {
namespace {

template <class F>
std::vector<std::string> traced(F&& fn) {
  return traced_lines('Z', fn);
}

bool has_line(const std::vector<std::string>& lines, const std::string& l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

int refuse_all_attach(uint32_t) { return 1; }

// Hooks, scale and cdata.mop_cnt belong to the whole process, so a value left over from one test
// would change how the next one partitions. TearDown undoes them before the base fixture takes its
// own state down.
class MpartTest : public OpColTest {
 protected:
  void SetUp() override {
    OpColTest::SetUp();
    mc_ = cdata.mop_cnt;
  }
  void TearDown() override {
    col_mpart_set_hooks(nullptr);
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc_;
    OpColTest::TearDown();
  }
  // Counts the occupied slots of the session table. With just the test's own session attached the
  // answer is 1, so a 1 after a partitioned call shows that its workers have detached.
  static uint32_t sessions() {
    uint32_t n = 0;
    for (auto& s : cdata.sesstbl) n += s.load() != nullptr;
    return n;
  }
  uint32_t mc_ = 1;
};

// Each row gives an input size and the thread counts expected under limits of 1, 2, 4 and 8. The
// rows sized by row count alone fit whole units + 1, capped by the limit: 5 units of 100663296 for
// MP_SELECT_T give 6 under a limit of 8 and 4 under a limit of 4. One row short of a unit, as with
// 201326591 for MP_ENTITIES, stays on one thread. MP_AGGR allows twice the limit, so 3 units give
// 2 threads even under a limit of 1.
TEST(MpartThreads, CountsFollowTheTable) {
  struct Row {
    uint32_t op;
    // One of the two is 0 where the other sizes the operation. MP_LINEAR uses both, and there a
    // large vals brings the count down: 4096 * G rows with 2 * G values get 4 threads under a
    // limit of 8, while 1000 * G rows with G / 2 values get 8.
    uint64_t rows, vals;
    uint32_t mc1, mc2, mc4, mc8;
  };
  constexpr uint64_t G = 1ull << 30;
  const Row rows[] = {
      {MP_ENTITIES, 201326591, 0, 1, 1, 1, 1},
      {MP_ENTITIES, 201326592ull * 3, 0, 1, 2, 4, 4},
      {MP_SELECT_T, 100663296ull * 5, 0, 1, 2, 4, 6},
      {MP_SELECT_V, 0, 2, 1, 1, 1, 1},
      {MP_SELECT_V, 0, 5, 1, 1, 1, 1},
      {MP_SELECT_V, 0, 30, 1, 2, 4, 8},
      {MP_SELECT_V, 0, 300, 1, 2, 4, 8},
      {MP_COMPARE, 268435456ull * 2 - 1, 0, 1, 2, 2, 2},
      {MP_VCOMPOSE, 100663296ull * 40, 0, 1, 2, 4, 8},
      {MP_MAP2BIT, 67108864ull * 2, 0, 1, 2, 3, 3},
      {MP_MINMAX, 67108863, 0, 1, 1, 1, 1},
      {MP_EXPR, 100663296, 0, 1, 2, 2, 2},
      {MP_AGGR, 67108864ull * 3, 0, 2, 4, 4, 4},
      {MP_AGGR, 67108864ull * 40, 0, 2, 4, 8, 16},
      {MP_REFINE, 0, 5, 1, 2, 4, 5},
      {MP_LINEAR, 1000, 7, 1, 2, 4, 7},
      {MP_LINEAR, 1000, 16, 1, 2, 4, 8},
      {MP_LINEAR, 10 * G, G / 2, 1, 2, 4, 6},
      {MP_LINEAR, 2000 * (G / 2), G / 2, 1, 2, 4, 8},
      {MP_LINEAR, 4 * G, 2 * G, 1, 2, 3, 3},
      {MP_LINEAR, 4096 * G, 2 * G, 1, 2, 4, 4},
  };
  for (const Row& r : rows) {
    const uint32_t want[4] = {r.mc1, r.mc2, r.mc4, r.mc8};
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(col_mpart_thrcnt(r.op, r.rows, r.vals, 1u << i), want[i]) << r.op << " " << r.rows << " " << r.vals;
  }
  EXPECT_EQ(col_multi_thrcnt(0, 4), 0u);
  EXPECT_EQ(col_multi_thrcnt(3, 8), 3u);
  EXPECT_EQ(col_multi_thrcnt(100, 8), 8u);
  // Grouped passes with a table per part: TPC-H's line items by order (4 a
  // slot) stay on one part, by part (30 a slot) split, by supplier fully.
  struct Grouped {
    uint64_t rows, slots;
    uint32_t mc, want;
  };
  // Rows per slot decide: 6001215 / 200000 is about 30 and gives 3 of 4 parts, 6001215 / 10000 is
  // about 600 and gives the full 4. Under a limit of 16 that last input gets 6, so the limit is
  // not the sole bound. Zero slots with many rows uses the full limit, while zero rows gives 1,
  // not 0.
  const Grouped grouped[] = {
      {6001215, 1500000, 4, 1}, {6001215, 200000, 4, 3}, {6001215, 10000, 4, 4}, {6001215, 10000, 16, 6},
      {1500000, 99996, 4, 1},   {6001215, 0, 4, 4},      {100, 1, 4, 1},         {0, 0, 4, 1},
  };
  for (const Grouped& g : grouped)
    EXPECT_EQ(col_grouped_parts(g.rows, g.slots, g.mc), g.want) << g.rows << " " << g.slots << " " << g.mc;
}

// The pool holds 128 numbers, 43 to 170, and answers 0 once they are used up. Number 100 is freed
// and taken again, so it is held once when the loop returns the list; after that another release
// is fatal. The message counts from the pool's start: 50 - 43 = 7.
TEST_F(MpartTest, OperationMutexPool) {
  std::vector<uint32_t> got;
  for (int i = 0; i < 128; i++) got.push_back(col_get_mutex());
  EXPECT_EQ(got.front(), 43u);
  EXPECT_EQ(got.back(), 170u);
  EXPECT_EQ(col_get_mutex(), 0u);  // the caller falls back
  col_free_mutex(100);
  EXPECT_EQ(col_get_mutex(), 100u);
  for (uint32_t m : got) col_free_mutex(m);
  EXPECT_FATAL(col_free_mutex(50), "col_free_mutex\\(\\): mutex: 7 already free");
  EXPECT_FATAL(col_free_mutex(171), "col_free_mutex\\(\\): bad mutnum: 171");
}

// A worker session carries its caller's deadline and is reached by the
// caller's interrupt.
std::atomic<int64_t> g_now{5000};
int64_t now_clock() { return g_now.load(); }

TEST_F(MpartTest, WorkerSessionsFollowTheirCaller) {
  col_set_clock(now_clock);
  col_set_timelimit(db_, 9000);
  std::thread t([&] {
    const int w = col_worker_attach(db_);
    ASSERT_GE(w, 0);
    EXPECT_EQ(col_sessdl[w].parnum.load(), db_);
    EXPECT_EQ(col_sessdl[w].timeout.load(), 9000);
    // The caller's limit is removed and the clock moves from 5000 to 5010, still short of the 9000
    // the worker took over, so the worker's abort can come from the interrupt alone.
    col_set_timelimit(db_, 0);
    EXPECT_EQ(col_interrupt(db_), 0);
    g_now += 10;
    EXPECT_EQ(col_abort(static_cast<uint32_t>(w)), 1);
    EXPECT_EQ(col_detach(), 0);
  });
  t.join();
  col_set_timelimit(db_, 0);
  // The three hooks decide on a worker's session, on its thread and on the buffer size it is told
  // it got; a null hook leaves that step alone. A refused attach must not occupy a table slot,
  // hence the session count of 1.
  const MpartHooks refuse{refuse_all_attach, nullptr, nullptr};
  col_mpart_set_hooks(&refuse);
  EXPECT_EQ(col_worker_attach(db_), COL_NOSESSION);
  EXPECT_EQ(sessions(), 1u);
}

// A worker of a change of a permanent column: a session of its own, which
// makes it the vector layer's user until its caller's join.
void* attached_worker(void* parnum) {
  // The session number travels inside the pointer-sized argument and the result code goes back the
  // same way, so no shared storage is needed between the threads.
  const int n = col_worker_attach(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parnum)));
  if (n >= 0) col_detach();
  return reinterpret_cast<void*>(static_cast<uintptr_t>(n >= 0 ? WT_RAN : WT_CONERR));
}

// A change of a permanent column (read-write lock 1 shared) joins its
// worker on one thread while the test thread tries a dismount, then
// dismounts, which checkpoints (lock 1 exclusive) under mutex 30. The join
// sets the caller's user again without mutex 30 (the checker refuses 30
// under lock 1 shared; the sanitizer's detector sees the two orders), and
// a dismount is refused while the change's session is attached.
TEST_F(MpartTest, ChangeJoinsItsWorkerApartFromTheDismountsCheckpoint) {
  ASSERT_EQ(col_detach(), 0);
  // in_change tells the test that the worker was started inside the change; tried tells the change
  // that the dismount has been attempted. Together they put the first dismount between start and
  // join. The test has given up its own session before, so the change's session is what stands in
  // the way.
  std::promise<void> in_change, tried;
  std::future<void> in_change_f = in_change.get_future(), tried_f = tried.get_future();
  std::atomic<uint32_t> code{0};
  std::thread t([&] {
    const int n = col_attach();
    ASSERT_GE(n, 0);
    const auto db = static_cast<uint32_t>(n);
    {
      ColChange ch(1);
      const UINT thr = col_worker_start(attached_worker, reinterpret_cast<void*>(static_cast<uintptr_t>(db)));
      in_change.set_value();
      // The wait ends after five seconds and its result isn't looked at: the join goes ahead
      // either way, so the thread can't hang on a signal that doesn't come.
      tried_f.wait_for(std::chrono::seconds(5));
      code = thr == 0 ? 0 : col_worker_join(thr, db);
    }
    EXPECT_EQ(col_detach(), 0);
  });
  ASSERT_EQ(in_change_f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // With a session attached the dismount answers COL_NOTMOUNTED and changes nothing that matters
  // here: the same call succeeds below once the thread has detached.
  EXPECT_EQ(col_dismount(), COL_NOTMOUNTED);
  tried.set_value();
  t.join();
  EXPECT_EQ(code.load(), WT_RAN);
  EXPECT_EQ(sessions(), 0u);
  EXPECT_EQ(col_dismount(), 0);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);
}

// Partition columns as a dispatcher makes them: write-locked, filled and
// released by the generator.
std::vector<CID> partitions(uint32_t db, uint32_t n) {
  std::vector<CID> ids;
  for (uint32_t i = 0; i < n; i++) {
    ids.push_back(col_create_i(db, 1, CT_EMPTY, 3));
    EXPECT_EQ(col_lockcol_i(db, ids.back(), LK_WRITE), 0);
  }
  return ids;
}

// Ten rows over three partitions: 10 / 3 = 3 each, and the remainder of 1 makes the last one 4.
// Without a selection the parts are runs of the numbers 1 to 10; with one they are runs of its
// members by rank, so its first three members, 2, 5 and 9, form the first part. A zero lock word
// afterwards shows that the generator released the write lock taken in partitions().
TEST_F(MpartTest, EqualRangesGiveTheRemainderToTheLast) {
  std::vector<CID> p = partitions(db_, 3);
  col_mpart_gensel(p.data(), nullptr, 10, CT_LOGICAL, 3, db_);
  EXPECT_EQ(child_bits(db_, p[0], CRV_RSV), (std::vector<BITS>{1, 2, 3}));
  EXPECT_EQ(child_bits(db_, p[1], CRV_RSV), (std::vector<BITS>{4, 5, 6}));
  EXPECT_EQ(child_bits(db_, p[2], CRV_RSV), (std::vector<BITS>{7, 8, 9, 10}));
  for (CID id : p) EXPECT_EQ(col_lock_word(db_, id), 0u);
  std::vector<CID> q = partitions(db_, 3);
  TempSet sel(db_, {2, 5, 9, 11, 20, 21, 30, 31, 40, 50});
  col_mpart_gensel(q.data(), sel, 10, CT_LOGICAL, 3, db_);
  EXPECT_EQ(child_bits(db_, q[0], CRV_RSV), (std::vector<BITS>{2, 5, 9}));
  EXPECT_EQ(child_bits(db_, q[1], CRV_RSV), (std::vector<BITS>{11, 20, 21}));
  EXPECT_EQ(child_bits(db_, q[2], CRV_RSV), (std::vector<BITS>{30, 31, 40, 50}));
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, q[2])), CT_LOGICAL);
}

TEST_F(MpartTest, ValueGroupsByTupleCounts) {
  // Entity e (10 .. 100) holds e / 10 tuples.
  ColumnData cd;
  TID t = 1;
  for (EID e = 10; e <= 100; e += 10)
    for (EID k = 0; k < e / 10; k++) cd.tuples.push_back({t++, e});
  const CID col = build_column(db_, cd);
  // As many values as partitions: one each.
  std::vector<CID> p = partitions(db_, 4);
  TempSet four(db_, {10, 20, 30, 40});
  col_mpart_valsel(p.data(), col, four, 10, CT_META, 4, db_);
  for (int i = 0; i < 4; i++) EXPECT_EQ(child_bits(db_, p[i], CRV_RSV), (std::vector<BITS>{BITS(10) * (i + 1)}));
  // Ten values, four partitions: at most six values per partition, so the
  // first closes at six well below 90% of the average; the rest fit in one
  // and the last two partitions stay empty.
  std::vector<CID> q = partitions(db_, 4);
  // The row count passed is 1000, not the 55 tuples the column holds, and the target size comes
  // from it: 1000 / 4 = 250, and 90% of that is the 225 in the trace. The first six values hold 1
  // + 2 + ... + 6 = 21 tuples, the last four 7 + 8 + 9 + 10 = 34. Without a selection the parts
  // name values by position, 1 to 10, not by entity id.
  const auto lines = traced([&] { col_mpart_valsel(q.data(), col, nullptr, 1000, CT_META, 4, db_); });
  EXPECT_EQ(child_bits(db_, q[0], CRV_RSV), (std::vector<BITS>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(child_bits(db_, q[1], CRV_RSV), (std::vector<BITS>{7, 8, 9, 10}));
  for (int i : {2, 3}) {
    EXPECT_EQ(attr_ctype(col_get_attrval(db_, q[i])), CT_META);
    EXPECT_TRUE(child_bits(db_, q[i], CRV_RSV).empty());
  }
  EXPECT_TRUE(has_line(lines, "4 col_mpart_valsel(): valcnt: 10 thrcnt: 4 limit: 6 partsize: 225\n"));
  EXPECT_TRUE(has_line(lines, "6 col_mpart_valsel(): selector[1]: 1st: 1 fin: 6 ONES: 6 TOT: 21\n"));
  EXPECT_TRUE(has_line(lines, "6 col_mpart_valsel(): tailsel [2]: 1st: 7 fin: 10 ONES: 4 TOT: 34\n"));
  EXPECT_TRUE(has_line(lines, "6 col_mpart_valsel(): col: " + std::to_string(q[3]) + " unlocking 4/4\n"));
  for (CID id : q) EXPECT_EQ(col_lock_word(db_, id), 0u);
}

// Maps of every width, plain and segmented, with positions at random.
struct MapCase {
  uint64_t len;
  MVAL maxval;
};

std::vector<MVAL> random_values(std::mt19937_64& g, uint64_t len, MVAL maxval) {
  std::vector<MVAL> v(len);
  for (auto& x : v) x = g() % maxval;  // zeros included
  return v;
}

TEST_F(MpartTest, MapOperationsEqualTheSerialKernels) {
  std::mt19937_64 g(7);
  // The largest possible values of the first four cases, 199, 59999, 2^32 - 1 and 2^40 - 1, need
  // one, two, four and more bytes. The last two cases are long enough to be segmented, one of them
  // with values past 32 bits.
  const MapCase cases[] = {{3000, 200}, {3000, 60000}, {3000, 1ull << 32}, {3000, 1ull << 40}, {600000, 60000},
                           {150000, 1ull << 33}};
  col_mpart_set_scale(1ull << 16);  // a partition per 1,024 positions
  for (const MapCase& mc : cases) {
    TempSet map(db_);
    map_assign(map, random_values(g, mc.len, mc.maxval));
    EXPECT_EQ(static_cast<VID>(map)->vtype == CONNECT_TYPE, mc.len > 100000) << mc.len;
    std::set<BITS> pos;
    for (BITS p = 1; p <= mc.len; p++)
      if (g() % 3) pos.insert(p);
    TempSet X(db_, pos);
    TempSet want(db_);
    map2bit_ndx(want, map, X);
    CCTX c = static_cast<VID>(map)->ctxreg;
    mreg_open(c);
    const MVAL smin = mreg_minmax(c, X, 1), smax = mreg_minmax(c, X, 2), swide = mreg_minmax(c, X, 3);
    mreg_close(c);
    for (uint32_t m : {1u, 2u, 4u}) {
      // Under ThreadSanitizer one worker and the most.
      if (kUnderTsan && m == 2) continue;
      cdata.mop_cnt = m;
      TempSet got(db_);
      ASSERT_EQ(col_multi_map2bit(db_, got, map, X), 0) << mc.len << " " << m;
      EXPECT_EQ(got.set(), want.set()) << mc.len << " " << m;
      mreg_open(c);
      EXPECT_EQ(col_multi_minmax(db_, c, X, 1), static_cast<int64_t>(smin));
      EXPECT_EQ(col_multi_minmax(db_, c, X, 2), static_cast<int64_t>(smax));
      const int64_t wide = col_multi_minmax(db_, c, X, 3);
      mreg_close(c);
      // Code 3 is compared loosely beyond 32 bits: the serial and the partitioned result both have
      // to exceed 0xFFFFFFFF but may differ in value. Up to that bound they have to be equal.
      if (swide > 0xFFFFFFFF)
        EXPECT_GT(wide, 0xFFFFFFFF);
      else
        EXPECT_EQ(wide, static_cast<int64_t>(swide));
    }
  }
  EXPECT_EQ(sessions(), 1u);
}

TEST_F(MpartTest, MinmaxMergesThePartitionResults) {
  // Nine positions at 4 per partition make 9 / 4 + 1 = 3 partitions, which fits the worker limit
  // of 3 set next.
  col_mpart_set_scale(1ull << 24);  // a partition per 4 positions
  cdata.mop_cnt = 3;
  TempSet map(db_);
  map_assign(map, {7, 8, 9, 4, 3, 6, 9, 9, 9});
  TempSet X(db_, {1, 2, 3, 5, 6, 7, 8, 9, 4});
  const VMREG before = *static_cast<VID>(map);
  const int64_t objs = col_obj_cnt();
  CCTX c = static_cast<VID>(map)->ctxreg;
  mreg_open(c);
  // Partitions {7, 8, 9}, {4, 3, 6}, {9, 9, 9}.
  EXPECT_EQ(col_multi_minmax(db_, c, X, 1), 3);
  // The partition maxima are 9, 6 and 9. For the minimum above the partitions give 7, 3 and 9,
  // where the middle one decides, so an answer taken from just the first or last partition would
  // pass here but not there.
  EXPECT_EQ(col_multi_minmax(db_, c, X, 2), 9);
  mreg_close(c);
  // A map of zeros has 0 as its true maximum, so the merge may not take a partition's 0 for no
  // result.
  TempSet zeros(db_);
  map_assign(zeros, std::vector<MVAL>(9, 0));
  CCTX z = static_cast<VID>(zeros)->ctxreg;
  mreg_open(z);
  EXPECT_EQ(col_multi_minmax(db_, z, X, 2), 0);
  mreg_close(z);
  // The map was referenced, not copied, and the reference went with the
  // temporary column.
  EXPECT_EQ(static_cast<VID>(map)->vframe, before.vframe);
  EXPECT_EQ(static_cast<VID>(map)->voffs, before.voffs);
  EXPECT_EQ(map_values(map), (std::vector<MVAL>{7, 8, 9, 4, 3, 6, 9, 9, 9}));
  EXPECT_EQ(col_obj_cnt(), objs);
}

TEST_F(MpartTest, InverseEqualsTheSerialKernel) {
  std::mt19937_64 g(3);
  for (MVAL scale : {MVAL{1}, MVAL{1} << 36}) {
    std::vector<MVAL> vals(5000);
    // i * 7 + 1 makes the values distinct, 1, 8, 15 up to 34994, so each has a single position to
    // map back to. The factor 2^36 pushes them beyond 32 bits in the second round.
    for (size_t i = 0; i < vals.size(); i++) vals[i] = (i * 7 + 1) * scale;
    std::shuffle(vals.begin(), vals.end(), g);
    TempSet mT(db_);
    map_assign(mT, vals);
    TempSet bT(db_);
    map2bit(bT, mT);
    TempSet X(db_);
    bit_mask(X, 1, vals.size());
    TempSet want(db_);
    map_inverse(want, bT, X, mT);
    TempSet got(db_);
    EXPECT_EQ(col_multi_inverse(db_, got, bT, mT), 0);
    EXPECT_EQ(map_values(got), map_values(want));
    EXPECT_EQ(col_bigbuf_size(db_), 0u);
  }
}

TEST_F(MpartTest, EntitiesEqualTheSerialKernel) {
  std::mt19937 g(11);
  const ColModel m = random_model(g, 4000, 300, 70, 10);
  const CID col = build_model(db_, m, CT_META);
  std::set<BITS> ts;
  for (TID t = 1; t <= 4000; t++)
    if (g() % 2) ts.insert(t);
  TempSet T(db_, ts);
  TempSet want(db_);
  ASSERT_EQ(col_entities_i(want, 0, col, T, CT_META), 0);
  col_mpart_set_scale(1ull << 16);
  for (uint32_t mc : {1u, 2u, 4u}) {
    cdata.mop_cnt = mc;
    TempSet got(db_);
    ASSERT_EQ(col_entities_mpart(db_, got, 0, col, T, CT_META), 0);
    EXPECT_EQ(got.set(), want.set()) << mc;
  }
  // Tuples without a value: every partition empty, the result empty.
  TempSet none(db_, {4001, 4002, 4003});
  // Starts with a member, so an empty result has to replace the old content; an untouched 5 would
  // show.
  TempSet got(db_, {5});
  ASSERT_EQ(col_entities_mpart(db_, got, 0, col, none, CT_META), 0);
  EXPECT_TRUE(got.set().empty());
}

TEST_F(MpartTest, SelectionsAndCompositionsEqualTheSerialKernels) {
  std::mt19937 g(5);
  const ColModel m = random_model(g, 3000, 300, 80, 5);
  const CID col = build_model(db_, m, CT_META);
  std::set<BITS> ts, es;
  for (TID t = 1; t <= 3000; t++)
    if (g() % 3) ts.insert(t);
  for (EID e = 1; e <= 300; e++)
    if (g() % 4 == 0) es.insert(e);
  TempSet T(db_, ts), E(db_, es);
  TempSet want(db_);
  {
    ColOpen b(db_, col);
    ASSERT_EQ(col_select_i(want, nullptr, &b.cs, T, E, 0), 0);
  }
  // Entities 1..300 composed with a second column over them.
  const ColModel em = random_model(g, 300, 50, 90, 0);
  const CID ecol = build_model(db_, em, CT_META);
  const CID ref = col_create_i(db_, 1, CT_EMPTY, 1);
  ASSERT_EQ(col_map_vcompose_i(db_, ref, 0, col, 0, ecol, T), 0);
  const ColModel composed = read_column(db_, ref);
  col_mpart_set_scale(1ull << 16);
  for (uint32_t mc : {1u, 2u, 4u}) {
    cdata.mop_cnt = mc;
    for (uint32_t rusf : {0u, 1u}) {
      TempSet got(db_);
      ASSERT_EQ(col_select_mpart(db_, got, 0, col, T, E, rusf), 0) << mc << " " << rusf;
      EXPECT_EQ(got.set(), want.set()) << mc << " " << rusf;
    }
    for (uint32_t scope : {1u, 3u}) {
      const CID dst = col_create_i(db_, 1, CT_EMPTY, scope);
      ASSERT_EQ(col_vcompose_mpart(db_, dst, 0, col, 0, ecol, T), 0) << mc;
      const ColModel got = read_column(db_, dst);
      EXPECT_EQ(got.vals, composed.vals) << mc << " " << scope;
      EXPECT_EQ(got.nulls, composed.nulls) << mc << " " << scope;
      EXPECT_EQ(col_remove_i(db_, dst, 1), 0);
    }
  }
  // Comparisons with a second column, each code partitioned as serially.
  const ColModel m2 = random_model(g, 3000, 300, 100, 0);
  const CID col2 = build_model(db_, m2, CT_META);
  cdata.mop_cnt = 2;
  std::set<BITS> both;  // the tuples of T where both hold a value
  for (BITS t : ts)
    if (m.vals.count(t)) both.insert(t);
  TempSet V(db_, both);
  // The serial side has to choose its kernel: codes 1281 and 1282 go to col_compare_eq, 1283 to
  // 1286 to col_compare_lg. The partitioned call takes the six through one entry point.
  for (ARG op = 1281; op <= 1286; op++) {
    TempSet C(db_), S(db_);
    ASSERT_EQ(col_compare_mpart(db_, C, 0, col, 0, col2, V, 0, 0, 1, op), 0) << op;
    {
      ColOpen a(db_, col), b(db_, col2);
      ASSERT_EQ(op <= 1282 ? col_compare_eq(S, nullptr, &a.cs, nullptr, &b.cs, V, 1, op)
                           : col_compare_lg(S, nullptr, &a.cs, nullptr, &b.cs, V, nullptr, 0, op),
                0);
    }
    EXPECT_EQ(C.set(), S.set()) << op;
  }
  EXPECT_EQ(sessions(), 1u);
}

TEST_F(MpartTest, SessionsPartitionAtOnce) {
  col_mpart_set_scale(1ull << 16);
  cdata.mop_cnt = 3;
  in_sessions(3, [](uint32_t db, int index) {
    std::vector<MVAL> v(4000);
    // The factor index + 2 gives the sessions different answers: index 0 yields 500 distinct
    // values, index 1 yields 1000 and index 2 yields 250, so partitions mixed up between sessions
    // would show. Adding 1 keeps zeros out.
    for (size_t i = 0; i < v.size(); i++) v[i] = (i * (index + 2)) % 1000 + 1;
    TempSet map(db);
    map_assign(map, v);
    TempSet X(db);
    bit_mask(X, 1, v.size());
    TempSet want(db), got(db);
    map2bit_ndx(want, map, X);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(col_multi_map2bit(db, got, map, X), 0);
      EXPECT_EQ(got.set(), want.set());
    }
  });
  EXPECT_EQ(sessions(), 1u);
}

// A failing partition, a worker refused its session or its thread: -901,
// the partitions gone, nothing locked or attached, the result untouched.
int refuse_second(uint32_t n) { return n == 1; }
int refuse_all(uint32_t) { return 1; }

// col_run_parts: every part once whatever the workers do, part 0 on the
// caller's session; while part 0 runs, a started worker takes the next
// part; the status is part 0's unless a later one's is negative (the
// first in part order); no session is left and the pooled threads serve
// the next calls.
TEST_F(MpartTest, PartsRunOnceEachWhateverTheWorkers) {
  cdata.mop_cnt = 4;
  const MpartHooks none{nullptr, nullptr, nullptr}, noattach{refuse_all_attach, nullptr, nullptr},
      nostart{nullptr, refuse_all, nullptr}, second{nullptr, refuse_second, nullptr};
  struct Case {
    const MpartHooks* hooks;
    bool workers;  // a worker is sure to take a part
  };
  const Case cases[] = {{&none, true}, {&second, true}, {&noattach, false}, {&nostart, false}};
  for (const Case& c : cases)
    for (uint32_t parts : {1u, 2u, 3u, 5u, 8u}) {
      SCOPED_TRACE(parts);
      col_mpart_set_hooks(c.hooks);
      std::vector<std::atomic<int>> ran(parts);
      std::vector<std::atomic<uint32_t>> on(parts);
      std::atomic<bool> taken{false};
      const int rc = col_run_parts(db_, parts, [&](uint32_t db, uint32_t p) -> int {
        ran[p]++;
        on[p] = db;
        if (p != 0 && db != db_) taken = true;
        // Part 0 holds the caller until a worker has taken a part. Otherwise the caller might
        // finish the list before a worker wakes up, and the check of taken would depend on timing.
        // The 20 seconds turn a worker that doesn't come into a failed check instead of a hang.
        if (p == 0 && c.workers && parts > 1)
          for (auto t0 = std::chrono::steady_clock::now();
               !taken && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20);)
            std::this_thread::yield();
        // Part 0's 3 is the answer for up to 3 parts. With 5 parts the -5 of part 4 replaces it;
        // with 8 parts there is the -7 of part 6 as well, but part order decides, not which one
        // finished first.
        return p == 0 ? 3 : p == 4 ? -5 : p == 6 ? -7 : 0;
      });
      EXPECT_EQ(rc, parts > 4 ? -5 : 3);
      for (uint32_t p = 0; p < parts; p++) EXPECT_EQ(ran[p].load(), 1) << p;
      EXPECT_EQ(on[0].load(), db_);
      EXPECT_EQ(taken.load(), c.workers && parts > 1);
      EXPECT_EQ(sessions(), 1u);
    }
  col_mpart_set_hooks(nullptr);
  // With part 0 on the caller, 50 calls of 4 parts make up to 150 worker starts; a pool of at most
  // 16 threads shows that finished threads are used again.
  for (int i = 0; i < 50; i++) EXPECT_EQ(col_run_parts(db_, 4, [](uint32_t, uint32_t) { return 0; }), 0);
  EXPECT_LE(corthr_pool_size(), 16u);
}

TEST_F(MpartTest, FailedPartitionsAnswerSerial) {
  col_mpart_set_scale(1ull << 16);
  cdata.mop_cnt = 4;
  TempSet map(db_);
  std::vector<MVAL> v(5000);
  for (size_t i = 0; i < v.size(); i++) v[i] = i % 97 + 1;
  map_assign(map, v);
  TempSet X(db_);
  bit_mask(X, 1, 5000);
  const int64_t objs = col_obj_cnt();
  const MpartHooks attach{refuse_second, nullptr, nullptr}, start{nullptr, refuse_all, nullptr};
  for (const MpartHooks* h : {&attach, &start}) {
    col_mpart_set_hooks(h);
    TempSet out(db_, {42});
    std::vector<std::string> lines = traced([&] { EXPECT_EQ(col_multi_map2bit(db_, out, map, X), COL_MPARTFAIL); });
    // The second attach (whichever partition asks second), or all four starts.
    const auto refused = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      // rfind with position 0 is a prefix test. The partition number after ndx is left open, since
      // any of the four may be the one refused.
      return l.rfind("4 col_map2bit_mpart(): ndx: ", 0) == 0 && l.find(" trc: -106\n") != std::string::npos;
    });
    EXPECT_EQ(refused, h == &attach ? 1 : 4);
    EXPECT_TRUE(has_line(lines, h == &attach ? "4 col_mpart_endop(): thrcnt: 4 conerr: 1 memerr: 0\n"
                                             : "4 col_mpart_endop(): thrcnt: 4 conerr: 4 memerr: 0\n"));
    EXPECT_TRUE(has_line(lines, "4 col_map2bit_mpart(): return -901\n"));
    EXPECT_EQ(out.set(), (std::set<BITS>{42}));
    EXPECT_EQ(col_obj_cnt(), objs);
    EXPECT_EQ(sessions(), 1u);
  }
  col_mpart_set_hooks(nullptr);
  // A kernel stopped by the caller's deadline, which its workers share.
  ColumnData cd;
  for (TID t = 1; t <= 3000; t++) cd.tuples.push_back({t, t % 50 + 1});
  const CID mc = build_column(db_, cd);
  const int64_t objs2 = col_obj_cnt();
  // The limit is an absolute time, so 1 lies far in the past and the first partition already stops
  // with -803.
  col_set_timelimit(db_, 1);
  TempSet E(db_, {7});
  std::vector<std::string> lines = traced([&] { EXPECT_EQ(col_entities_mpart(db_, E, 0, mc, X, CT_META), COL_MPARTFAIL); });
  col_set_timelimit(db_, 0);
  EXPECT_TRUE(has_line(lines, "4 col_entities_mpart(): ndx: 0 trc: -803\n"));
  EXPECT_EQ(E.set(), (std::set<BITS>{7}));
  EXPECT_EQ(col_obj_cnt(), objs2);
  EXPECT_EQ(sessions(), 1u);
  for (CID id = 1; id <= cdata.col_maxcid; id++) EXPECT_EQ(col_lock_word(db_, id), 0u) << id;
}

// ---- The many-column loop with a test worker ----

struct Taken {
  // Indexed by entry number, so a run may have at most 64 entries. The slots are atomic because
  // workers fill them from several threads.
  std::atomic<int> count[64];
  std::atomic<uint32_t> session[64];
  std::atomic<bool> thread_caller[64];
};
Taken g_taken;
std::thread::id g_caller;
int g_interrupt_at = -1;
std::atomic<bool> g_interrupted{false};
std::atomic<int64_t> g_clock{1000};
int64_t fake_clock() { return g_clock.load(); }

// Records who ran entry k and returns a status that depends on k alone, so the result list can be
// predicted: 4 gives -404, 9 gives -409, 3 gives 0. With an interrupt planned, the chosen entry
// raises it, moves the clock by 10 and sets the flag last; later entries spin until that flag is
// up, so none of them can finish before the interrupt is in force.
int test_entry(uint32_t db, CMO_DATA* cmo, uint32_t k) {
  g_taken.count[k]++;
  g_taken.session[k] = db;
  g_taken.thread_caller[k] = std::this_thread::get_id() == g_caller;
  if (static_cast<int>(k) == g_interrupt_at) {
    EXPECT_EQ(col_interrupt(cmo->parnum), 0);
    g_clock += 10;
    g_interrupted = true;
  } else if (g_interrupt_at >= 0 && static_cast<int>(k) > g_interrupt_at) {
    while (!g_interrupted) std::this_thread::yield();
  }
  return k % 5 == 4 ? -(400 + static_cast<int>(k)) : 0;
}
void* test_wt(void* p) {
  const uint32_t code = col_multi_wt(static_cast<CMO_DATA*>(p), "col_test_wt", 8, test_entry);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

// Adds the record of who ran which entry and a job built on the fixture's members. g_caller is
// taken in SetUp, so thread_caller means the test's own thread. The operation mutex is fetched by
// the first run, reused by later ones and returned in TearDown, where 0 means that none was taken.
class MultiTest : public MpartTest {
 protected:
  void SetUp() override {
    MpartTest::SetUp();
    reset_counts();
    g_caller = std::this_thread::get_id();
    g_interrupt_at = -1;
  }
  static void reset_counts() {
    g_interrupted = false;
    for (int i = 0; i < 64; i++) {
      g_taken.count[i] = 0;
      g_taken.session[i] = 999;
      g_taken.thread_caller[i] = false;
    }
  }
  void TearDown() override {
    if (mut_) col_free_mutex(mut_);
    MpartTest::TearDown();
  }
  // Runs n entries on thrcnt workers; the statuses land in dst.
  CMO_DATA run(uint32_t n, uint32_t thrcnt, uint64_t bufsiz = 0) {
    // Filled with 1, a status test_entry does not return, so a slot nobody wrote stands out. The
    // shared cursor ndx_ has to go back to 0 as well, or the run would begin behind the entries
    // taken before.
    dst_.assign(n, 1);
    ndx_ = 0;
    if (!mut_) mut_ = col_get_mutex();
    CMO_DATA o{};
    o.mutnum = mut_;
    o.parnum = db_;
    o.thrcnt = thrcnt;
    o.arysiz = n;
    o.bufsiz = bufsiz;
    o.ndx = &ndx_;
    o.dstary = dst_.data();
    col_multi_op(test_wt, &o);
    // Handed back by value after the call, so a test can see what col_multi_op changed in the job,
    // such as a halved bufsiz.
    return o;
  }
  std::vector<CID> dst_;
  uint32_t ndx_ = 0;
  uint32_t mut_ = 0;
};

TEST_F(MultiTest, EveryEntryTakenOnceWhateverTheWorkers) {
  for (uint32_t thr : {1u, 2u, 4u, 7u}) {
    reset_counts();
    run(40, thr);
    for (uint32_t k = 0; k < 40; k++) {
      EXPECT_EQ(g_taken.count[k].load(), 1) << thr << " " << k;
      EXPECT_EQ(static_cast<int64_t>(dst_[k]), k % 5 == 4 ? -(400 + static_cast<int64_t>(k)) : 0);
      // With one worker the caller takes the entries under its own session; with more, they run
      // under worker sessions and the caller's own is not used.
      if (thr == 1) {
        EXPECT_EQ(g_taken.session[k].load(), db_);
        EXPECT_TRUE(g_taken.thread_caller[k].load());
      } else {
        EXPECT_NE(g_taken.session[k].load(), db_);
      }
    }
  }
  EXPECT_EQ(sessions(), 1u);
}

TEST_F(MultiTest, RefusedWorkersLeaveTheListToTheCaller) {
  const MpartHooks sess{refuse_all, nullptr, nullptr}, thr{nullptr, refuse_all, nullptr};
  for (const MpartHooks* h : {&sess, &thr}) {
    col_mpart_set_hooks(h);
    reset_counts();
    const auto lines = traced([&] { run(12, 4); });
    for (uint32_t k = 0; k < 12; k++) {
      EXPECT_EQ(g_taken.count[k].load(), 1);
      EXPECT_TRUE(g_taken.thread_caller[k].load());
      EXPECT_EQ(g_taken.session[k].load(), db_);
    }
    EXPECT_TRUE(has_line(lines, "4 col_multi_op(): thrcnt: 4 conerr: 4 memerr: 0\n"));
    EXPECT_TRUE(has_line(lines, "4 col_multi_op(): error retry\n"));
  }
  // Without an operation mutex the caller runs the list alone.
  col_mpart_set_hooks(nullptr);
  reset_counts();
  dst_.assign(5, 1);
  ndx_ = 0;
  CMO_DATA o{};
  o.parnum = db_;
  o.thrcnt = 4;
  o.arysiz = 5;
  o.ndx = &ndx_;
  o.dstary = dst_.data();
  col_multi_op(test_wt, &o);
  for (uint32_t k = 0; k < 5; k++) EXPECT_TRUE(g_taken.thread_caller[k].load());
}

uint64_t quarter_mega(uint64_t got) { return std::min<uint64_t>(got, 1u << 18); }

// The first request of 1048576 is met with 262144, a quarter, and the three workers give up before
// taking an entry. The halved request of 524288 gets the same 262144, now half of what was asked,
// and that is accepted. Counts of 1 show that the failed round ran nothing, and the halved size
// stays in the job.
TEST_F(MultiTest, BigBufferRetryHalvesTheRequest) {
  const MpartHooks h{nullptr, nullptr, quarter_mega};
  col_mpart_set_hooks(&h);
  const auto lines = traced([&] {
    const CMO_DATA o = run(6, 3, 1u << 20);
    EXPECT_EQ(o.bufsiz, 1u << 19);
  });
  for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(g_taken.count[k].load(), 1);
  EXPECT_TRUE(has_line(lines, "4 col_multi_op(): thrcnt: 3 conerr: 0 memerr: 3\n"));
  EXPECT_TRUE(has_line(lines, "4 col_multi_op(): retry: bufsiz: 1048576\n"));
  EXPECT_TRUE(has_line(lines, "4 col_multi_op(): retry: bufsiz: 524288\n"));
  EXPECT_TRUE(has_line(lines, "6 col_test_wt(): asksiz: 524288 bufsiz: 262144\n"));
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
}

TEST_F(MultiTest, InterruptStopsTheEntriesNotYetTaken) {
  col_set_clock(fake_clock);
  for (uint32_t thr : {1u, 3u}) {
    reset_counts();
    g_interrupt_at = 5;
    run(30, thr);
    // Entries after 5 wait for the interrupt once taken: at most the other
    // workers' ones ran, every later one got -803 without running.
    uint32_t after = 0;
    for (uint32_t k = 0; k < 30; k++) {
      EXPECT_EQ(g_taken.count[k].load() + (static_cast<int64_t>(dst_[k]) == COL_DEADLINE ? 1 : 0), 1) << k;
      if (k > 5) after += g_taken.count[k].load();
    }
    EXPECT_EQ(g_taken.count[5].load(), 1);
    // With three workers one sits in entry 5, so the other two can hold at most one later entry
    // each: 3 - 1 = 2. A single worker can hold none.
    EXPECT_LE(after, thr - 1);
    if (thr == 1) {
      for (uint32_t k = 0; k < 5; k++) EXPECT_EQ(g_taken.count[k].load(), 1);
    }
    // The interrupt stays on the caller's session after the run and would stop the next one at
    // once.
    col_set_timelimit(db_, 0);
  }
}

TEST_F(MultiTest, ListsCopiedAndStatusesWrittenBack) {
  ColumnData cd;
  cd.tuples = {{1, 30}, {2, 10}, {3, 20}};
  cd.nulls = {4};
  const CID list = build_column(db_, cd);
  corblk* heap = nullptr;
  // The copy follows tuple order, not entity order, hence 30, 10, 20. The heap block is the
  // caller's to free, after the last read of ids.
  const CID* ids = col_copy_cids(db_, &heap, list);
  EXPECT_EQ(ids[0], 30u);
  EXPECT_EQ(ids[1], 10u);
  EXPECT_EQ(ids[2], 20u);
  EXPECT_EQ(ids[3], COL_LISTEND);
  cor_freehmem(&heap);
  // One negative status is enough for COL_MPARTFAIL. It is stored in 32 bits: 2^32 - 803 =
  // 0xFFFFFCDD. The null tuple 4 gets a status like the others, so the list ends up with four
  // values.
  const CID rcs[] = {0, static_cast<CID>(-803), 0, 0};
  EXPECT_EQ(col_copy_rcs(db_, list, rcs), COL_MPARTFAIL);
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, list)), CT_META_F);
  EXPECT_EQ(child_bits(db_, list, CRV_RSV), (std::vector<BITS>{1, 2, 3, 4}));
  EXPECT_EQ(child_map(db_, list, CRV_EUV), (std::vector<MVAL>{0, 0xFFFFFCDD, 0, 0}));
  const CID ok[] = {0, 0, 0, 0};
  EXPECT_EQ(col_copy_rcs(db_, list, ok), 0);
  EXPECT_EQ(child_map(db_, list, CRV_EUV), (std::vector<MVAL>{0, 0, 0, 0}));
}

TEST_F(MultiTest, ListValidationInOrder) {
  const CID good = build_column(db_, ColumnData{CT_META, {{1, 5}}, {}, 1});
  const CID dom = col_create_i(db_, 2, 169, 1);
  const CID logical = build_logical(db_, {1});
  const CID grp = col_create_i(db_, 1, CT_META_G, 1);
  const CID base = col_create_i(db_, 1, CT_META, 1), delta = col_create_i(db_, 1, CT_META, 1);
  col_set_basecol(db_, delta, base);
  // The flag bits set in this test mark states that a list may not be in: 0x01 a delta of a base
  // column, 0x04 the load form, 0x20 an iterated column. The base itself gets no flag here and is
  // refused because a delta refers to it.
  col_set_flagbit(db_, delta, 0x01);
  const CID load = col_create_i(db_, 1, CT_META, 1);
  col_set_flagbit(db_, load, 0x04);
  const CID iter = col_create_i(db_, 1, CT_META_F, 1);
  col_set_flagbit(db_, iter, 0x20);
  const std::pair<CID, int> rows[] = {{0, COL_IDZERO}, {dom, COL_SRCNOTCOL}, {logical, COL_BADSRCTYPE},
                                      {grp, COL_UNSUPPORTED}, {delta, COL_LISTDELTA}, {base, COL_LISTBASE},
                                      {load, COL_SRCLOADFORM}, {iter, COL_SRCITER}, {good, 0}};
  for (auto [id, want] : rows) EXPECT_EQ(col_validate_cid(db_, id), want) << id;
  // Ids of 0 are lists the call doesn't use, and they pass. At the end two faults are present at
  // once: with rows still too large, the bad destination list is what gets reported, so lists are
  // checked before the row count.
  CMO_IV iv{db_, good, 0, 0, good, 0, iter, 10};
  EXPECT_EQ(col_validate_mop(&iv), COL_SRCITER);
  iv.ssels = 0;
  EXPECT_EQ(col_validate_mop(&iv), 0);
  iv.rows = 0;
  EXPECT_EQ(col_validate_mop(&iv), COL_NOROWS);
  iv.rows = 0x7fffffffffffffff;
  EXPECT_EQ(col_validate_mop(&iv), COL_MANYROWS);
  iv.dsts = dom;
  EXPECT_EQ(col_validate_mop(&iv), COL_SRCNOTCOL);
}

}  // namespace
}  // namespace cmpart_test
