#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/fs/pops.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/terror.h"

namespace {

using LifeTest = DbTest;

bool threads_running() {
  return mdata->ranum[0] && mdata->ranum[1] && mdata->cc_thrnum && mdata->sw_thrnum && mdata->cc_activef &&
         mdata->sw_activef;
}
bool threads_gone() {
  return !mdata->ranum[0] && !mdata->ranum[1] && !mdata->cc_thrnum && !mdata->sw_thrnum && !mdata->cc_activef &&
         !mdata->sw_activef;
}

TEST_F(LifeTest, NewDatabaseMountsWithFourThreadsAndDismountsClean) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  EXPECT_TRUE(threads_running());
  EXPECT_EQ(fm_getdbstate(), UINT{DB_INUSE});
  mm_dismount();
  EXPECT_TRUE(threads_gone());
  EXPECT_EQ(mdata->mountedf, 0u);
  EXPECT_EQ(free_pages().size(), size_t{mdata->pagecount});
  // Mounted again: nothing was there, nothing is.
  ASSERT_EQ(mm_mount(path_.c_str()), 0);
  EXPECT_TRUE(threads_running());
  mm_dismount();
}

TEST_F(LifeTest, FailedMountChangesNothing) {
  EXPECT_EQ(mm_mount(dir_.file("none.N00").c_str()), FM_MOUNT_FS);
  EXPECT_EQ(mdata->mountedf, 0u);
  EXPECT_TRUE(threads_gone());
}

TEST_F(LifeTest, ContentsSurviveDismountAndRemount) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  // More frames than pages, so steals write frames between checkpoints.
  for (UINT i = 0; i < 90; i++) model[make_frame(1)] = 1;
  EXPECT_EQ(snapshot(1), 1u);
  for (FRAME f = 2; f < 90; f += 3) rewrite_frame(f, model[f] = 2);
  EXPECT_EQ(snapshot(1), 2u);  // consecutive numbers
  for (FRAME f = 3; f < 90; f += 7) rewrite_frame(f, model[f] = 3);
  FRAME fc = framecount();
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(fc));
  EXPECT_GE(checkptnum(), 3u);  // the dismount commits once or more
  for (auto [f, v] : model) ASSERT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  mm_dismount();
}

// One process mounts the database three times: each mount and dismount
// writes the CONFIG record (mutex 3, then read-write lock 0 shared), and
// pages are written in between (steals, checkpoints). ThreadSanitizer's
// detector keeps what it saw across the mounts and must see one order.
TEST_F(LifeTest, ThreeMountsInOneProcessWriteInOneLockOrder) {
  std::map<FRAME, UINT> model;
  FRAME fc = 1;
  for (UINT round = 1; round <= 3; round++) {
    ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(fc));
    for (auto& [f, v] : model) rewrite_frame(f, v = round);
    for (UINT i = 0; i < 30; i++) model[make_frame(round)] = round;
    snapshot(1);
    for (FRAME f = 2; f < fc; f += 5) rewrite_frame(f, model[f] = round + 10);
    fc = framecount();
    mm_dismount();
  }
  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(fc));
  for (auto [f, v] : model) ASSERT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  mm_dismount();
}

TEST_F(LifeTest, DismountTrimsTrailingFreeFrames) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  for (UINT i = 0; i < 10; i++) model[make_frame(1)] = 1;  // frames 2..11
  snapshot(1);
  delete_frame(11);
  delete_frame(10);
  delete_frame(5);  // in the middle: stays, on the free-frame list
  model.erase(11);
  model.erase(10);
  model.erase(5);
  // A deleted frame keeps its checkpointed record until the next checkpoint
  // has committed; the one after that finds it free.
  snapshot(1);
  EXPECT_NE(pool_of(11), UINT{FREE_POOL});
  snapshot(1);
  EXPECT_EQ(pool_of(11), UINT{FREE_POOL});
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), 9);
  EXPECT_EQ(mdata->mcnf.freehead, 5u);
  EXPECT_EQ(pool_of(5), UINT{FREE_POOL});
  for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  // The free frame is taken before the database grows.
  PAGE p = newframe(DEFAULT_POOL);
  EXPECT_EQ(ctl(p).pframe, 5u);
  unpin(p);
  mm_dismount();
}

// Death tests fork: the page-manager threads are stopped first.
void stop_threads() {
  cormut_lock(MM_MOUNTMUT);
  mdata->mountedf = 0;
  mm_threadfini();
}

TEST_F(LifeTest, EmptyCacheRefusesDirtyPagesUnlessCrashing) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  FRAME f = make_frame(1);
  PAGE p = findpage(f);
  unpin(p);
  stop_threads();
  EXPECT_FATAL(emptycache(0), "emptycache\\(\\): DIRTY PAGE: 0x");
  emptycache(1);
  EXPECT_EQ(findpage(f), 0u);
  EXPECT_EQ(ctl(p).pstate & FREE_PSTATE, FREE_PSTATE);
  fm_crash();
}

TEST_F(LifeTest, LentPagesSurviveDismountAndCrash) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  auto* big = static_cast<BYTE*>(mm_malloc(MM_PAGESIZE / 2));
  ASSERT_NE(big, nullptr);
  std::memset(big, 0x5a, MM_PAGESIZE / 2);
  make_frame(1);
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), 2);
  mm_crash();
  EXPECT_EQ(big[0], 0x5a);
  EXPECT_EQ(big[MM_PAGESIZE / 2 - 1], 0x5a);
  mm_free(big);
}

TEST_F(LifeTest, DismountRefusesAPendingAsynchronousCheckpoint) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  EXPECT_EQ(snapshot(0), 0u);
  EXPECT_EQ(checkpoint_in_progress(), 1u);
  stop_threads();
  EXPECT_FATAL(mm_dismount(), "mm_dismount\\(\\): asynch checkpoint in progress");
  // The next request completes the pending one first.
  EXPECT_EQ(snapshot(1), 2u);
  EXPECT_EQ(checkpoint_in_progress(), 0u);
  mm_dismount();
}

// Cleaner rounds as the hook sees them.
std::mutex rounds_mu;
std::vector<std::pair<UINT, UINT>> rounds;
void record_round(UINT written, UINT writemax) {
  std::lock_guard<std::mutex> g(rounds_mu);
  rounds.emplace_back(written, writemax);
}

TEST_F(LifeTest, CleanerWritesMoreEachQuietMinute) {
  {
    std::lock_guard<std::mutex> g(rounds_mu);
    rounds.clear();
  }
  mm_set_cleaner_hook(record_round);
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::vector<FRAME> frames;
  for (UINT i = 0; i < 60; i++) frames.push_back(make_frame(1));
  // Minutes pass quickly from here on.
  mm_set_thread_periods(20'000, 0);
  corthr_wake(mdata->cc_thrnum);
  for (int i = 0; i < 500; i++) {
    {
      std::lock_guard<std::mutex> g(rounds_mu);
      if (rounds.size() >= 4) break;
    }
    usleep(10'000);
  }
  std::vector<std::pair<UINT, UINT>> seen;
  {
    std::lock_guard<std::mutex> g(rounds_mu);
    seen = rounds;
  }
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_pair(16u, 16u));
  EXPECT_EQ(seen[1], std::make_pair(32u, 32u));
  EXPECT_EQ(seen[2], std::make_pair(12u, 0u));  // all written before the limit: the limit restarts
  EXPECT_EQ(seen[3], std::make_pair(0u, 0u));
  for (FRAME f : frames) {
    PAGE p = findpage(f);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(ctl(p).pstate & DIRTY_PSTATE, 0u) << "frame " << f;
    unpin(p);
  }
  mm_dismount();
}

TEST_F(LifeTest, SwapperWritesOneOldPageWhenNoPageIsFree) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  mm_set_thread_periods(0, 5'000);
  // Fill the cache: every page then holds a frame, the oldest ones dirty.
  while (!free_pages().empty()) make_frame(1);
  for (int i = 0; i < 400 && stat_of(ST_SWAPWRITES) < 3; i++) usleep(5'000);
  EXPECT_GE(stat_of(ST_SWAPWRITES), 3u);
  mm_dismount();
}

TEST_F(LifeTest, ReadAheadThreadsFaultQueuedFramesIn) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  for (UINT i = 0; i < 8; i++) model[make_frame(4)] = 4;
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), 9);
  for (auto [f, v] : model) ASSERT_EQ(enqueframe(f), 0u);
  for (int i = 0; i < 400; i++) {
    CorMutexGuard g(MM_STATMUT);
    if (mdata->framestats[ST_RAHREADS] == 8) break;
    cormut_unlock(MM_STATMUT);
    usleep(5'000);
    cormut_lock(MM_STATMUT);
  }
  EXPECT_EQ(mdata->framestats[ST_RAHREADS], 8u);
  EXPECT_EQ(mdata->reads[0] + mdata->reads[1], 8u);
  for (auto [f, v] : model) {
    PAGE p = findpage(f);
    EXPECT_NE(p, 0u) << "frame " << f;
    if (p) unpin(p);
  }
  mm_dismount();
}

// Threads a lock-order test watches through the checker's wait hook, and
// what it heard: a thread that found a mutex taken and is about to wait.
enum class Role { none, creator, blocker };
thread_local Role t_role = Role::none;
std::atomic<bool> creator_waits_for_8, blocker_waits_for_13, readahead_waits_for_13;
bool on_readahead_thread() {
  auto me = static_cast<UINT>(corkey_get(1));
  return me == mdata->ranum[0] || me == mdata->ranum[1];
}
void note_wait(UINT kind, UINT n) {
  if (kind != CORLK_MUTEX) return;
  if (t_role == Role::creator && n == MM_AGEMUT) creator_waits_for_8 = true;
  if (t_role == Role::blocker && n == MM_FRAMEMUT) blocker_waits_for_13 = true;
  if (t_role == Role::none && n == MM_FRAMEMUT && on_readahead_thread()) readahead_waits_for_13 = true;
}

// A read-ahead request for a deleted frame that newframe is giving out
// again: the read-ahead thread finds the frame not cached while newframe is
// between the frame's entry and its binding, and reads the entry once the
// new frame has been bound and written (a third thread holds mutex 13 in
// between). It must take the frame's page, not bind the frame to a second.
TEST_F(LifeTest, ReadAheadMeetsAFrameGivenOutAgain) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "needs the lock checker's wait hook";
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  FRAME f = make_frame(1);
  delete_frame(f);
  ASSERT_EQ(mdata->mcnf.freehead, f);
  auto handled = [] { return stat_of(ST_RAHREADS) + stat_of(ST_RAHSKIPS) + stat_of(ST_RAHDEADS); };
  UBINT before = handled();
  creator_waits_for_8 = blocker_waits_for_13 = readahead_waits_for_13 = false;
  std::atomic<bool> made{false}, blocking{false}, release{false};
  cor_lockcheck_set_wait_hook(note_wait);
  cormut_lock(MM_AGEMUT);  // newframe's binding waits for it
  std::thread creator([&] {
    t_role = Role::creator;
    UINT slot = corthr_bind();
    FRAME g = make_frame(2);
    EXPECT_EQ(g, f);
    // Written, as the cleaner would: the entry now names a record.
    PAGE p = findpage(g);
    UINT changed = writeframe(&ctl(p), resident_fhdr(g), 0);
    unpin(p);
    if (changed) dirty_hdrpage(g);
    corthr_free(slot);
    made = true;
  });
  await("newframe waits for mutex 8", [] { return creator_waits_for_8.load(); });
  std::thread blocker = mutex_holder(MM_FRAMEMUT, blocking, release, [] { t_role = Role::blocker; });
  await("a third thread holds or waits for mutex 13", [&] { return blocking || blocker_waits_for_13; });
  ASSERT_EQ(enqueframe(f), 0u);
  await("the read-ahead thread waits for mutex 13", [] { return readahead_waits_for_13.load(); });
  cormut_unlock(MM_AGEMUT);
  await("the new frame is written", [&] { return made.load(); });
  release = true;
  creator.join();
  blocker.join();
  await("the read-ahead request is handled", [&] { return handled() > before; });
  cor_lockcheck_set_wait_hook(nullptr);
  UINT bound = 0;
  for (PAGE p = 1; p <= mdata->pagecount; p++) bound += ctl(p).pframe == f;
  ASSERT_EQ(bound, 1u) << "pages bound to frame " << f;
  EXPECT_EQ(version_of(f, {{f, 2}}), 2);
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(f));
  EXPECT_EQ(version_of(f, {{f, 2}}), 2);
  mm_dismount();
}

std::atomic<bool> writer_waits_for_3;
void note_wait_for_3(UINT kind, UINT n) {
  if (kind == CORLK_MUTEX && n == 3) writer_waits_for_3 = true;
}

// A thread fails while it holds the record-file manager's mutex and a page
// write waits for that mutex: the crash report, which waits for every write
// in progress, must still end (the write may hold nothing it would wait for).
TEST_F(LifeTest, AFailureUnderMutex3BesideAWaitingPageWriteEndsItsReport) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "needs the lock checker's wait hook";
  TempDir cdf;
  std::string env = "CP:64 CDFPATH:" + cdf.path();
  harness_setenv(env.c_str());
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  FRAME f = make_frame(1);
  PAGE p = findpage(f);
  unpin(p);
  RECORD r = fm_newrecord();
  stop_threads();
  EXPECT_FATAL(
      {
        alarm(120);  // a hung report ends by SIGALRM, not by its exit
        writer_waits_for_3 = false;
        cor_lockcheck_set_wait_hook(note_wait_for_3);
        cormut_lock(3);
        std::thread writer([&] {
          corthr_bind();
          writepage(&ctl(p), DEFAULT_POOL, r);
        });
        writer.detach();  // still waiting when the fatal error ends the process
        await("the page write waits for mutex 3", [] { return writer_waits_for_3.load(); });
        cor::error("t(): failed under mutex 3\n");
      },
      "t\\(\\): failed under mutex 3");
  harness_setenv("CP:64");
  std::string report = read_crash_report(cdf);
  EXPECT_EQ(count_of(report, "===== END CRASH DUMP RECORD ====="), 1u);
  EXPECT_EQ(report.find("waiting for I/O's"), std::string::npos);
  emptycache(1);
  fm_crash();
}

}  // namespace

namespace {

class PackTest : public DbTest {
 protected:
  static RECORD highest_record(const std::map<FRAME, UINT>& model) {
    RECORD hi = 0;
    for (auto [f, v] : model) hi = std::max(hi, entry_of(f).d.after);
    return hi;
  }
};

off_t file_size(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST_F(PackTest, DismountMovesHighFramesIntoLowFreeRecords) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  for (UINT i = 0; i < 40; i++) model[make_frame(1)] = 1;  // frames 2..41
  snapshot(1);
  for (FRAME f = 2; f <= 31; f++) {
    delete_frame(f);
    model.erase(f);
  }
  snapshot(1);
  snapshot(1);  // the deleted frames' records are free now
  RECORD hi = highest_record(model);
  std::vector<RECORD> frees = fm_frs_list();
  std::sort(frees.begin(), frees.end());
  ASSERT_GT(frees.size(), 20u);
  mm_dismount();
  off_t size1 = file_size(path_);

  ASSERT_EQ(mm_mount(path_.c_str()), 41);
  for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  // The ten frames now sit in the lowest free records (the dismount's own
  // header writes take a few of them first).
  EXPECT_LE(highest_record(model), frees[13]);
  EXPECT_LT(highest_record(model), hi);
  mm_dismount();
  // Their old records were released at that mount: the file shrank.
  off_t size2 = file_size(path_);
  EXPECT_LT(size2, size1);
  ASSERT_EQ(mm_mount(path_.c_str()), 41);
  for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  mm_dismount();
}

TEST_F(PackTest, FewFreeRecordsAreNotPacked) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  for (UINT i = 0; i < 40; i++) model[make_frame(1)] = 1;
  snapshot(1);
  delete_frame(2);
  model.erase(2);
  snapshot(1);
  snapshot(1);
  std::map<FRAME, RECORD> where;
  for (auto [f, v] : model) where[f] = entry_of(f).d.after;
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), 41);
  for (auto [f, r] : where) EXPECT_EQ(entry_of(f).d.after, r) << "frame " << f;
  mm_dismount();
}

}  // namespace

namespace {

// Mode 1: a temporary layer over the database. Frames written and
// checkpointed land in the TEMPORARY file, the data file stays as it was.
TEST_F(LifeTest, TemporaryLayerLeavesTheDataFileUntouched) {
  std::string before = read_file(path_);
  FSENV e{};
  e.mode = 1;
  e.master = 1;
  ASSERT_EQ(fs_init(&e), 0);
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  for (UINT i = 0; i < 20; i++) model[make_frame(1)] = 1;
  EXPECT_EQ(snapshot(1), 1u);
  for (FRAME f = 2; f < 20; f += 3) rewrite_frame(f, model[f] = 2);
  EXPECT_EQ(snapshot(1), 2u);
  for (auto [f, v] : model) ASSERT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  mm_dismount();
  EXPECT_EQ(read_file(path_), before);

  // A complete UPDATE file whose map names every record placed in it.
  std::string t = read_file(dir_.file("db.T01"));
  ASSERT_GT(t.size(), size_t{2 * FM_RECSIZE});
  UFILE u;
  memcpy(&u, t.data(), sizeof u);
  ASSERT_GT(u.reccnt, 0);
  ASSERT_GE(t.size(), (1 + static_cast<size_t>(u.reccnt)) * FM_RECSIZE + 4 * static_cast<size_t>(u.reccnt));
  std::vector<UINT> map(static_cast<size_t>(u.reccnt));
  memcpy(map.data(), t.data() + (1 + u.reccnt) * FM_RECSIZE, map.size() * 4);
  EXPECT_EQ(std::count(map.begin(), map.end(), 0xFFFFFFFFu), 0);
  EXPECT_EQ(std::count(map.begin(), map.end(), 0u), 1);  // the CONFIG record too

  // Without the layer the database is as it was: new.
  mm_shutdown();
  ASSERT_EQ(mm_startup(), 1u);
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  mm_dismount();
}

}  // namespace
