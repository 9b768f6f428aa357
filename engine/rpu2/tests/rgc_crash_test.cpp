// Crash safety of collection beside writers: a writer inserts, deletes
// and updates tuples of one relation (savepoints undone, rollbacks, tuples
// inserted and deleted again) while another connection runs background
// passes of mode 433, which reclaim the committed deletions so their
// numbers are handed out again; the child is killed at a record write or
// by SIGKILL. After the remount and the roll back of what was open, every
// committed value is there once, nothing deleted or never committed is
// back, a reused number shows no old value, and the column check passes,
// before and after a full pass.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/mm/tests/mcrash.h"
#include "engine/rpu2/rgcint.h"
#include "engine/rpu2/tests/rel_crash_writers.h"
#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/rpu2/tests/rel_vals.h"
#include "engine/tst/harness/iofault.h"

// Rounds a variant: one in the ordinary run; the long binary's tests run
// RGC_CRASH_ROUNDS (or CORVANE_ROUNDS) under CORVANE_LONG=1.
#ifndef RGC_CRASH_ROUNDS
#define RGC_CRASH_ROUNDS 1
#endif

namespace rgc_crash_test {
namespace {

using namespace rel_crash_work;

void work(const std::string& dir, const std::string& db, uint64_t seed, CrashKill kill, int writers,
          bool undo_inserts) {
  if (rel_mount(db.c_str(), 417) != 0) _exit(5);
  if (rel_attach(0) < 0) _exit(6);
  build_table();
  std::mt19937_64 rng(seed);
  // Armed once the table is on disk: a commit writes a few records.
  mm_crash_arm_kill(kill, 100 + rng() % 1400, 500000 + rng() % 2500000);
  std::atomic<bool> stop{false};
  std::thread gc(collector, std::cref(stop));
  std::vector<std::thread> ws;
  for (int w = 0; w < writers; w++) ws.emplace_back(writer, std::cref(dir), w, 240 / writers, seed, undo_inserts);
  for (auto& t : ws) t.join();
  stop = true;
  gc.join();
  if (kill == CrashKill::sigkill) pause();
  _exit(0);
}

class RelGcCrash : public RelTest {
 protected:
  static void full_pass() {
    GCB gc = nullptr;
    ASSERT_EQ(rel_gc_init(&gc, 21, 436), 0);
    int rc = 0;
    for (int n = 0; n < 1000 && (rc = rel_gc_unit(gc, 0, 0)) > 0; n++) {
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rel_gc_fini(gc), 0);
  }

  // CORVANE_SEED shifts every variant's seeds, so repeated runs cover others.
  void rounds(int n, CrashKill kill, uint64_t first_seed, int writers, bool undo_inserts) {
    int killed = 0;
    const std::string db = dir_.file("gc.N00");
    first_seed += long_seed(0);
    // The writers' record writes vary with the collector's timing: a run
    // that ends before its kill takes up to eight more seeds.
    const uint64_t last = first_seed + static_cast<uint64_t>(n);
    for (uint64_t seed = first_seed; seed < last || (killed == 0 && seed < last + 8); seed++) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (kill == CrashKill::sigkill ? ", SIGKILL" : ", at a write") +
                   ", writers " + std::to_string(writers) + (undo_inserts ? ", inserts undone" : ""));
      RelDbBuilder::create_database(db);
      unlink(log_path(dir_.path()).c_str());
      const int rc = crash_fork([&] { work(dir_.path(), db, seed, kill, writers, undo_inserts); });
      if (rc != 0 && rc != IOF_CRASH_EXIT && rc != 128 + SIGKILL) ADD_FAILURE() << "child ended with " << rc;
      if (rc != 0) killed++;
      ASSERT_EQ(rel_mount(db.c_str(), 417), 0);
      const int c = rel_attach(0);
      ASSERT_GE(c, 0);
      rel_crash_roll_back_open("after the kill");
      if (HasFatalFailure()) return;
      const Logged log = read_log(dir_.path());
      rel_env_update(rel_get_CPG(), 1);
      rel_check_cols(0, 0, "after the remount");
      check_values(log, "after the remount");
      rel_env_update(0, 1);
      full_pass();
      rel_env_update(rel_get_CPG(), 1);
      rel_check_cols(0, 0, "after a full pass");
      check_values(log, "after a full pass");
      // The full pass leaves in use exactly the live tuples.
      EXPECT_EQ(members(in(0, R, WHAT_REL_REL_TUSCS)), members(in(0, R, WHAT_REL_REL_MASKS)));
      rel_env_update(0, 1);
      EXPECT_EQ(rel_detach(), 0);
      EXPECT_EQ(rel_dismount(), 0);
      if (HasFailure()) return;
    }
    EXPECT_GT(killed, 0);
  }
};

#ifdef RGC_CRASH_LONG
#define RGC_CRASH_TEST(name) TEST_F(RelGcCrash, name##OverManyRounds)
#define RGC_CRASH_N(var) LONG_RUN_ROUNDS(var, RGC_CRASH_ROUNDS)
#else
#define RGC_CRASH_TEST(name) TEST_F(RelGcCrash, name)
#define RGC_CRASH_N(var) const int var = RGC_CRASH_ROUNDS
#endif

RGC_CRASH_TEST(CommittedTuplesSurviveAKillAtARecordWrite) {
  RGC_CRASH_N(n);
  rounds(n, CrashKill::at_write, 9001, 1, true);
}

RGC_CRASH_TEST(CommittedTuplesSurviveAKillAtRandom) {
  RGC_CRASH_N(n);
  rounds(n, CrashKill::sigkill, 9101, 1, true);
}

// The ordinary run undoes the inserts beside one kind of kill each; its
// Long twin beside both.
RGC_CRASH_TEST(CommittedTuplesOfThreeWritersSurviveAKill) {
  RGC_CRASH_N(n);
#ifdef RGC_CRASH_LONG
  for (bool undo_inserts : {false, true}) {
    rounds(n, CrashKill::at_write, 9201, 3, undo_inserts);
    rounds(n, CrashKill::sigkill, 9301, 3, undo_inserts);
  }
#else
  rounds(n, CrashKill::at_write, 9201, 3, false);
  rounds(n, CrashKill::sigkill, 9301, 3, true);
#endif
}

#ifndef RGC_CRASH_LONG
TEST_F(RelGcCrash, CommittedTuplesOfThreeWritersSurviveAKillLong) {
  SKIP_UNLESS_LONG();
  for (bool undo_inserts : {false, true}) {
    rounds(RGC_CRASH_ROUNDS, CrashKill::at_write, 9201, 3, undo_inserts);
    rounds(RGC_CRASH_ROUNDS, CrashKill::sigkill, 9301, 3, undo_inserts);
  }
}
#endif

}  // namespace
}  // namespace rgc_crash_test
