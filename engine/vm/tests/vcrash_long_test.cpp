// Long crash runs through the vector layer (label long, skipped unless
// CORVANE_LONG=1; CORVANE_SEED picks the first seed).
#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/vm/tests/vcrash_load.h"

namespace {

uint64_t first_seed(uint64_t dflt) {
  const char* s = getenv("CORVANE_SEED");
  return s && *s ? std::strtoull(s, nullptr, 10) : dflt;
}

TEST_F(VcrashTest, LongKilledAtRecordWrites) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  mm_crash_rounds(dir_.path(), first_seed(100), 300, CrashKill::at_write, CrashLoad::upper, &vm_crash_load);
}

TEST_F(VcrashTest, LongKilledBySigkill) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  mm_crash_rounds(dir_.path(), first_seed(7000), 200, CrashKill::sigkill, CrashLoad::upper, &vm_crash_load);
}

}  // namespace
