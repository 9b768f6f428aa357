// Long crash-consistency runs: label "long", run with
// CORVANE_LONG=1 scripts/test -L long (CORVANE_SEED picks the first seed,
// CORVANE_ROUNDS the number of seeds).
#include "engine/mm/tests/mcrash.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/mm/tests/mstress.h"

namespace {

using CrashLong = DbTest;

// Every run must have killed its children: a run that never did proved
// nothing about crashes.
void run(const std::string& dir, uint64_t seed, int rounds, CrashKill kill, CrashLoad load) {
  EXPECT_GT(mm_crash_rounds(dir, long_seed(seed), rounds, kill, load), 0);
}

TEST_F(CrashLong, KilledAtRecordWrites) {
  LONG_RUN_ROUNDS(n, 400);
  run(dir_.path(), 100, n, CrashKill::at_write, CrashLoad::frames);
}

TEST_F(CrashLong, KilledBySigkill) {
  LONG_RUN_ROUNDS(n, 300);
  run(dir_.path(), 5000, n, CrashKill::sigkill, CrashLoad::frames);
}

TEST_F(CrashLong, BlocksKilledAtRecordWrites) {
  LONG_RUN_ROUNDS(n, 300);
  run(dir_.path(), 20000, n, CrashKill::at_write, CrashLoad::blocks);
}

TEST_F(CrashLong, BlocksKilledBySigkill) {
  LONG_RUN_ROUNDS(n, 200);
  run(dir_.path(), 30000, n, CrashKill::sigkill, CrashLoad::blocks);
}

TEST_F(CrashLong, VersionsKilledAtRecordWrites) {
  LONG_RUN_ROUNDS(n, 150);
  run(dir_.path(), 40000, n, CrashKill::at_write, CrashLoad::versions);
}

TEST_F(CrashLong, VersionsKilledBySigkill) {
  LONG_RUN_ROUNDS(n, 100);
  run(dir_.path(), 50000, n, CrashKill::sigkill, CrashLoad::versions);
}

// A worker placing beside frame deletions for many rounds.
TEST_F(CrashLong, BlocksPlacedBesideFrameDeletionsStay) {
  LONG_RUN_ROUNDS(n, 200000);
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  EXPECT_EQ(mm_place_beside_deletes(n), 0u);
  mm_dismount();
}

// The deadlock stress for minutes (CORVANE_ROUNDS: minutes, default 10): a
// thread that makes no progress for 30 s ends the run with every stack.
TEST_F(CrashLong, StressOfEveryLockPathMakesProgress) {
  LONG_RUN_ROUNDS(minutes, 10);
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  mm_set_thread_periods(20000, 5000);
  StressResult r = mm_stress(60.0 * minutes, 30, long_seed(7));
  printf("stress: %d min, %llu operations, %llu checkpoints\n", minutes, static_cast<unsigned long long>(r.ops),
         static_cast<unsigned long long>(r.checkpoints));
  EXPECT_EQ(r.bad, 0u);
  mm_dismount();
}

}  // namespace
