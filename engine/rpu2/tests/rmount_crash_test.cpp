// Mount and dismount after a kill: writers beside a background collector
// are killed by SIGKILL or at a record write; the remount (418, which runs
// the full pass, or 417 followed by the roll back of the open transactions
// and a dismount, which runs it too) is made in a child of its own that
// must return within a time limit, now and then killed again at random
// inside it. Then every returned commit must be whole.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/mm/tests/mcrash.h"
#include "engine/rpu2/tests/rel_crash_writers.h"
#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/tst/harness/iofault.h"

#ifndef RMOUNT_CRASH_ROUNDS
#define RMOUNT_CRASH_ROUNDS 2
#endif

namespace rmount_crash_test {
namespace {

using namespace rel_crash_work;

// Seconds a remount and its dismount may take, sanitizers included.
constexpr int MOUNT_LIMIT_S = 60;
constexpr int HUNG = 128 + SIGALRM;

void work(const std::string& dir, const std::string& db, uint64_t seed, CrashKill kill, int writers) {
  if (rel_mount(db.c_str(), 417) != 0) _exit(5);
  if (rel_attach(0) < 0) _exit(6);
  build_table();
  std::mt19937_64 rng(seed);
  mm_crash_arm_kill(kill, 100 + rng() % 1400, 300000 + rng() % 1500000);
  std::atomic<bool> stop{false};
  std::thread gc(collector, std::cref(stop));
  std::vector<std::thread> ws;
  for (int w = 0; w < writers; w++) ws.emplace_back(writer, std::cref(dir), w, 120 / writers, seed, true);
  for (auto& t : ws) t.join();
  stop = true;
  gc.join();
  if (kill == CrashKill::sigkill) pause();
  _exit(0);
}

// The remount in the child: 418, or 417 with every open transaction
// re-attached and rolled back, then the dismount. Codes name the step
// that failed; an alarm ends a step that never returns.
void remount(const std::string& db, bool full) {
  alarm(MOUNT_LIMIT_S);
  if (rel_mount(db.c_str(), full ? 418 : 417) != 0) _exit(40);
  if (!full) {
    if (rel_attach(0) < 0) _exit(41);
    const int self = col_dbcnum();
    for (XID x : members(rel_mask_col(TRAN_REL))) {
      if (rel_attach(x) < 0) _exit(42);
      if (rel_get_env()->conn_quiet_f && rel_tran_quiet_fini() != 0) _exit(43);
      if (rel_rollback(0) < 0) _exit(44);
      if (rel_detach() != 0) _exit(45);
    }
    if (col_setdbcnum(static_cast<uint32_t>(self)) != 0 || rel_detach() != 0) _exit(46);
  }
  if (rel_dismount() != 0) _exit(47);
  _exit(0);
}

// Runs the remount in a child, killed by SIGKILL after delay_us when that
// is not 0; its exit code.
int remount_child(const std::string& db, bool full, uint64_t delay_us) {
  const pid_t pid = fork();
  if (pid == 0) remount(db, full);
  if (delay_us != 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

class RelMountCrash : public RelTest {
 protected:
  void rounds(int n, CrashKill kill, uint64_t first_seed, int writers) {
    const std::string db = dir_.file("mc.N00");
    first_seed += long_seed(0);
    for (uint64_t seed = first_seed; seed < first_seed + static_cast<uint64_t>(n); seed++) {
      std::mt19937_64 rng(seed * 7 + 3);
      const bool full = seed % 2 == 0;
      const bool kill_mount = rng() % 3 == 0;
      SCOPED_TRACE("seed " + std::to_string(seed) + (kill == CrashKill::sigkill ? ", SIGKILL" : ", at a write") +
                   ", writers " + std::to_string(writers) + (full ? ", mount 418" : ", mount 417 and dismount") +
                   (kill_mount ? ", the first remount killed" : ""));
      RelDbBuilder::create_database(db);
      unlink(log_path(dir_.path()).c_str());
      const int rc = crash_fork([&] { work(dir_.path(), db, seed, kill, writers); });
      if (rc != 0 && rc != IOF_CRASH_EXIT && rc != 128 + SIGKILL) ADD_FAILURE() << "child ended with " << rc;
      if (kill_mount) {
        const int k = remount_child(db, full, 1000 + rng() % 200000);
        ASSERT_NE(k, HUNG) << "the remount killed at random never returned";
        if (k != 0 && k != 128 + SIGKILL) ADD_FAILURE() << "the remount killed at random ended with " << k;
      }
      const int m = remount_child(db, full, 0);
      ASSERT_NE(m, HUNG) << "the remount or its dismount never returned";
      ASSERT_EQ(m, 0) << "the remount failed";
      // A clean mount now: the remount's full pass left every commit.
      ASSERT_EQ(rel_mount(db.c_str(), 417), 0);
      ASSERT_GE(rel_attach(0), 0);
      EXPECT_TRUE(members(rel_mask_col(TRAN_REL)).empty()) << "a transaction survived the remount";
      rel_env_update(rel_get_CPG(), 1);
      rel_check_cols(0, 0, "after the remount");
      check_values(read_log(dir_.path()), "after the remount");
      rel_env_update(0, 1);
      EXPECT_EQ(rel_detach(), 0);
      EXPECT_EQ(rel_dismount(), 0);
      if (HasFailure()) return;
    }
  }
};

#ifdef RMOUNT_CRASH_LONG
#define RMOUNT_CRASH_TEST(name) TEST_F(RelMountCrash, name##OverManyRounds)
#define RMOUNT_CRASH_N(var) LONG_RUN_ROUNDS(var, RMOUNT_CRASH_ROUNDS)
#else
#define RMOUNT_CRASH_TEST(name) TEST_F(RelMountCrash, name)
#define RMOUNT_CRASH_N(var) const int var = RMOUNT_CRASH_ROUNDS
#endif

RMOUNT_CRASH_TEST(RemountAndDismountReturnAfterAKillAtRandom) {
  RMOUNT_CRASH_N(n);
  rounds(n, CrashKill::sigkill, 7101, 2);
}

RMOUNT_CRASH_TEST(RemountAndDismountReturnAfterAKillAtARecordWrite) {
  RMOUNT_CRASH_N(n);
  rounds(n, CrashKill::at_write, 7201, 3);
}

}  // namespace
}  // namespace rmount_crash_test
