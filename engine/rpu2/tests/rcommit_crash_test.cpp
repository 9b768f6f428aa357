// Crash safety of commits: a child commits transactions until it is
// killed, at a record write or by SIGKILL; every remount finds one newest
// generation, every commit that returned before the kill whole, and none in
// part. Each commit writes one round number into two attributes of one
// tuple; the child logs a round once its commit has returned. Concurrent
// commits share checkpoints (group commit): killed at a record write of a
// shared checkpoint, no commit that returned is lost.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "engine/mm/mm.h"
#include "engine/fs/pops.h"
#include "engine/mm/tests/mcrash.h"
#include "engine/tst/harness/iofault.h"
#include "engine/rpu2/tests/rel_fixture.h"

#ifndef RCOMMIT_CRASH_ROUNDS
#define RCOMMIT_CRASH_ROUNDS 4
#endif

namespace rcommit_crash_test {
namespace {

constexpr RID R = 129;
constexpr AID A = 1025, B = 1026;
constexpr TID WRITERS = 4;

std::string log_path(const std::string& dir) { return dir + "/commits"; }

std::mutex log_mutex;
void log_commit(const std::string& dir, TID tup, EID round) {
  std::lock_guard<std::mutex> l(log_mutex);
  FILE* f = std::fopen(log_path(dir).c_str(), "a");
  if (f == nullptr) _exit(3);
  std::fprintf(f, "%lu %lu\n", static_cast<unsigned long>(tup), static_cast<unsigned long>(round));
  if (std::fclose(f) != 0) _exit(3);
}
// The last round logged for each tuple.
std::map<TID, EID> logged(const std::string& dir) {
  std::map<TID, EID> last;
  std::ifstream in(log_path(dir));
  unsigned long t = 0, r = 0;
  while (in >> t >> r) last[t] = std::max<EID>(last[t], r);
  return last;
}

void set(AID att, TID t, EID v) {
  if (rel_test_assign1(R, att, t, v) != 0) _exit(10);
}

// Relation R with tuples 1-3 and attributes A and B, all 0, in the first
// generation, written by a checkpoint.
void build_table() {
  rel_test_first_gen_rel(R, {A, B}, WRITERS);
  rcol_checkpoint();
}

bool commit_or_retry() {
  for (;;) {
    const int rc = rel_prepare();
    if (rc == 0) break;
    if (rc != RPU_E_OTHER_PREPARED) _exit(11);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return rel_commit(209) == 0;
}

int mount(const char* db) { return rel_mount(db, 417); }
void dismount() { EXPECT_EQ(rel_dismount(), 0); }
void crash() { EXPECT_EQ(rel_crash(), 0); }
void forget(const std::string& dir, uint32_t) { unlink(log_path(dir).c_str()); }

// After the mount: the rounds in the newest generation against the log,
// then the transactions left open attached again and rolled back.
void check(const std::string& dir, uint32_t, const char* when) {
  const int c = rel_attach(0);
  ASSERT_GE(c, 0) << when;
  rel_env_update(rel_get_CPG(), 1);
  const auto last = logged(dir);
  const CID rels = value_or0(rel_info_i(0, REL_REL, WHAT_REL_REL_MASKS));
  if (value_or0(col_ent1(rels, R)) == 0) {
    EXPECT_TRUE(last.empty()) << when;
  } else {
    for (TID t = 1; t <= WRITERS; t++) {
      const EID a = value_or0(col_ent1(value_or0(rel_info_i(0, A, WHAT_ATT_REL_COLS)), t));
      const EID b = value_or0(col_ent1(value_or0(rel_info_i(0, B, WHAT_ATT_REL_COLS)), t));
      EXPECT_EQ(a, b) << when << " tuple " << t;
      const auto it = last.find(t);
      EXPECT_GE(a, it == last.end() ? 0 : it->second) << when << " tuple " << t;
    }
  }
  rel_env_update(0, 1);
  rel_crash_roll_back_open(when);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_FALSE(rel_db_active(0)) << when;
  EXPECT_EQ(rel_detach(), 0) << when;
}

// One connection committing round after round.
void serial_work(const std::string& dir, const std::string& db, uint64_t) {
  if (rel_mount(db.c_str(), 417) != 0) _exit(5);
  if (rel_attach(0) < 0) _exit(6);
  build_table();
  for (EID round = 1; round <= 40; round++) {
    if (rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE))) _exit(7);
    set(A, 1, round);
    set(B, 1, round);
    if (!commit_or_retry()) _exit(8);
    log_commit(dir, 1, round);
  }
}

// Three connections beginning, changing, setting savepoints, rolling back
// and committing, each on its own tuple, killed at a random moment once
// the table is there.
void concurrent_work(const std::string& dir, const std::string& db, uint64_t seed) {
  if (mount(db.c_str()) != 0) _exit(5);
  if (rel_attach(0) < 0) _exit(6);
  build_table();
  const auto delay_us = static_cast<useconds_t>(std::mt19937_64(seed)() % 400'000);
  std::thread([delay_us] {
    usleep(delay_us);
    kill(getpid(), SIGKILL);
  }).detach();
  auto writer = [&dir, seed](TID t) {
    if (rel_attach(0) < 0) _exit(6);
    std::mt19937_64 rng(seed * 31 + t);
    for (EID round = 1; round <= 400; round++) {
      if (rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE))) _exit(7);
      set(A, t, round);
      const uint64_t r = rng() % 8;
      if (r < 3) {
        const GID sp = rel_create_sp(r == 0 ? 193 : 194);
        if (rpu_is_status(sp)) _exit(12);
        set(B, t, round + 1000000);
        if (r == 1 && rel_rollback(sp) != 0) _exit(13);
      }
      set(B, t, round);
      if (r == 7) {
        if (rel_rollback(0) < 0) _exit(14);
        continue;
      }
      if (!commit_or_retry()) _exit(8);
      log_commit(dir, t, round);
    }
  };
  std::vector<std::thread> ts;
  for (TID t = 1; t <= WRITERS; t++) ts.emplace_back(writer, t);
  for (auto& t : ts) t.join();
}

// Four connections committing plain transactions as fast as they can, so
// that commits wait on one another's checkpoints; the harness kills the
// child at a record write.
void grouped_work(const std::string& dir, const std::string& db, uint64_t) {
  if (mount(db.c_str()) != 0) _exit(5);
  if (rel_attach(0) < 0) _exit(6);
  build_table();
  auto writer = [&dir](TID t) {
    if (rel_attach(0) < 0) _exit(6);
    for (EID round = 1; round <= 25; round++) {
      if (rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE))) _exit(7);
      set(A, t, round);
      set(B, t, round);
      if (!commit_or_retry()) _exit(8);
      log_commit(dir, t, round);
    }
  };
  std::vector<std::thread> ts;
  for (TID t = 1; t <= WRITERS; t++) ts.emplace_back(writer, t);
  for (auto& t : ts) t.join();
}

const CrashUpperLoad serial{mount, dismount, crash, serial_work, check, forget};
const CrashUpperLoad grouped{mount, dismount, crash, grouped_work, check, forget};

// Rounds of the concurrent load, each on a new database; the rounds that
// ended in the kill.
int concurrent_rounds(const std::string& dir, uint64_t first_seed, int seeds) {
  int killed = 0;
  const std::string db = dir + "/conc.N00";
  for (uint64_t seed = first_seed; seed < first_seed + static_cast<uint64_t>(seeds); seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RelDbBuilder::create_database(db);
    forget(dir, 0);
    const int rc = crash_fork([&] { concurrent_work(dir, db, seed); });
    if (rc == 128 + SIGKILL)
      killed++;
    else if (rc != 0)
      ADD_FAILURE() << "child ended with " << rc;
    if (mount(db.c_str()) != 0) {
      ADD_FAILURE() << "remount";
      return killed;
    }
    check(dir, 0, "after the kill");
    crash();
    if (::testing::Test::HasFatalFailure()) return killed;
  }
  return killed;
}

using RelCommitCrash = RelTest;

TEST_F(RelCommitCrash, ACommitIsWhollyThereOrWhollyAbsent) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 31, RCOMMIT_CRASH_ROUNDS, CrashKill::at_write, CrashLoad::upper, &serial), 0);
}

TEST_F(RelCommitCrash, CommitsSharingACheckpointSurviveAKillAtItsWrites) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 53, RCOMMIT_CRASH_ROUNDS, CrashKill::at_write, CrashLoad::upper, &grouped), 0);
}

// Without a kill: four connections' commits take fewer checkpoints than
// there are commits, and every one is there after a remount.
TEST_F(RelCommitCrash, ConcurrentCommitsShareCheckpoints) {
  ASSERT_GE(mount_attach(), 0);
  build_table();
  constexpr EID ROUNDS = 10;
  const UINT before = checkptnum();
  std::vector<std::thread> ts;
  for (TID t = 1; t <= WRITERS; t++)
    ts.emplace_back([t] {
      ASSERT_GE(rel_attach(0), 0);
      for (EID round = 1; round <= ROUNDS; round++) {
        ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
        ASSERT_EQ(rel_test_assign1(R, A, t, round), 0);
        ASSERT_EQ(rel_test_assign1(R, B, t, round), 0);
        ASSERT_TRUE(commit_or_retry());
      }
      EXPECT_EQ(rel_detach(), 0);
    });
  for (auto& t : ts) t.join();
  const UINT checkpoints = checkptnum() - before;
  EXPECT_LT(checkpoints, WRITERS * ROUNDS) << "every commit took its own checkpoint";
  EXPECT_GT(checkpoints, 0u);
  EXPECT_EQ(rel_detach(), 0);
  crash();
  ASSERT_EQ(mount(path_.c_str()), 0);
  forget(dir_.path(), 0);
  for (TID t = 1; t <= WRITERS; t++) log_commit(dir_.path(), t, ROUNDS);
  check(dir_.path(), 0, "after the remount");
}

// Commits published while another's checkpoint flushes (one of them leads
// the next, the other waits for it) return only once a checkpoint whose
// image came after them has ended, and that image waits for the flush: no
// second image while the first one writes.
TEST_F(RelCommitCrash, CommitsPublishedDuringAFlushWaitForTheNextCheckpoint) {
  ASSERT_GE(mount_attach(), 0);
  build_table();
  std::mutex m;
  std::condition_variable cv;
  bool flushing = false, released = false;
  fs_set_io_hook(iofault_hook);
  IoPlan plan;
  plan.op = IOF_FLUSH;
  plan.at = 1;
  plan.action = [&] {
    std::unique_lock<std::mutex> l(m);
    flushing = true;
    cv.notify_all();
    cv.wait(l, [&] { return released; });
  };
  iofault_arm(plan);
  const UINT before = checkptnum();
  const uint64_t published = rel_commits_published();
  std::atomic<int> returned{0};
  UINT seen[WRITERS + 1] = {};  // the checkpoint number read as each commit returned
  const auto commit_one = [&](TID t) {
    ASSERT_GE(rel_attach(0), 0);
    ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
    ASSERT_EQ(rel_test_assign1(R, A, t, 1), 0);
    ASSERT_EQ(rel_test_assign1(R, B, t, 1), 0);
    ASSERT_TRUE(commit_or_retry());
    seen[t] = checkptnum();
    returned++;
    EXPECT_EQ(rel_detach(), 0);
  };
  std::thread first(commit_one, 1);
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return flushing; });
  }
  std::vector<std::thread> later;
  for (TID t = 2; t <= 3; t++) later.emplace_back(commit_one, t);
  while (rel_commits_published() < published + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Room for a wrong second image or an early return.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(returned.load(), 0) << "a commit returned before its checkpoint";
  EXPECT_EQ(checkptnum(), before + 1) << "an image taken while a checkpoint flushes";
  {
    std::lock_guard<std::mutex> l(m);
    released = true;
  }
  cv.notify_all();
  first.join();
  for (auto& t : later) t.join();
  iofault_disarm();
  fs_set_io_hook(nullptr);
  // Read after the return: the later commits' checkpoint may have begun by then.
  EXPECT_GE(seen[1], before + 1);
  for (TID t = 2; t <= 3; t++) EXPECT_GE(seen[t], before + 2) << "tuple " << t << " returned on the checkpoint before it";
  EXPECT_EQ(rel_detach(), 0);
  crash();
  ASSERT_EQ(mount(path_.c_str()), 0);
  forget(dir_.path(), 0);
  for (TID t = 1; t <= 3; t++) log_commit(dir_.path(), t, 1);
  check(dir_.path(), 0, "after the remount");
}

TEST_F(RelCommitCrash, ConcurrentTransactionsSurviveAKillWhole) {
  EXPECT_GT(concurrent_rounds(dir_.path(), 7001, RCOMMIT_CRASH_ROUNDS), 0);
}

}  // namespace
}  // namespace rcommit_crash_test
