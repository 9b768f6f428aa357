/*
 * Runs short crash rounds on the vector layer's load and requires kills to land: over 4 at record
 * writes, at least one by SIGKILL.
 */
#include <gtest/gtest.h>

#include "engine/vm/tests/vcrash_load.h"

namespace {

TEST_F(VcrashTest, KilledAtRecordWrites) {
  int killed = mm_crash_rounds(dir_.path(), 1, 8, CrashKill::at_write, CrashLoad::upper, &vm_crash_load);
  EXPECT_GT(killed, 4);
}

TEST_F(VcrashTest, KilledBySigkill) {
  int killed = mm_crash_rounds(dir_.path(), 3001, 5, CrashKill::sigkill, CrashLoad::upper, &vm_crash_load);
  EXPECT_GT(killed, 0);
}

}  // namespace
