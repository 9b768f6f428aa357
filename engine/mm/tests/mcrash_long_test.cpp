// Long crash-consistency runs: label "long", run with
// CORVANE_LONG=1 scripts/test -L long (CORVANE_SEED picks the first seed,
// CORVANE_ROUNDS the number of seeds).
#include "engine/mm/tests/mcrash.h"
#include "engine/mm/tests/mdb_fixture.h"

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

}  // namespace
