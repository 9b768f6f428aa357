// Long crash-consistency runs: label "long", run with
// CORVANE_LONG=1 scripts/test -L long (CORVANE_SEED picks the first seed).
#include <cstdlib>

#include "engine/mm/tests/mcrash.h"
#include "engine/mm/tests/mdb_fixture.h"

namespace {

using CrashLong = DbTest;

uint64_t first_seed(uint64_t dflt) {
  const char* s = getenv("CORVANE_SEED");
  return s && *s ? strtoull(s, nullptr, 10) : dflt;
}

TEST_F(CrashLong, KilledAtRecordWrites) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  mm_crash_rounds(dir_.path(), first_seed(100), 400, CrashKill::at_write);
}

TEST_F(CrashLong, KilledBySigkill) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  mm_crash_rounds(dir_.path(), first_seed(5000), 300, CrashKill::sigkill);
}

TEST_F(CrashLong, BlocksKilledAtRecordWrites) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  mm_crash_rounds(dir_.path(), first_seed(20000), 300, CrashKill::at_write, CrashLoad::blocks);
}

TEST_F(CrashLong, BlocksKilledBySigkill) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  mm_crash_rounds(dir_.path(), first_seed(30000), 200, CrashKill::sigkill, CrashLoad::blocks);
}

}  // namespace
