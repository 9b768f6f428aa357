// Long crash runs of the column calls against concurrent checkpoints
// (label long, skipped unless CORVANE_LONG=1; CORVANE_SEED picks the first
// seed).
#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/cpu2/tests/cbasic_crash.h"
#include "engine/tst/harness/harness.h"

namespace {

uint64_t first_seed(uint64_t dflt) {
  const char* s = getenv("CORVANE_SEED");
  return s && *s ? std::strtoull(s, nullptr, 10) : dflt;
}

class CallCrashLong : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(CallCrashLong, KilledAtRecordWrites) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  mm_crash_rounds(dir_.path(), first_seed(100), 200, CrashKill::at_write, CrashLoad::upper, &cpu_crash_load);
}

TEST_F(CallCrashLong, KilledBySigkill) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  mm_crash_rounds(dir_.path(), first_seed(7000), 200, CrashKill::sigkill, CrashLoad::upper, &cpu_crash_load);
}

}  // namespace
