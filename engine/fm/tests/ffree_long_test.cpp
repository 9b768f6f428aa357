// Long randomized crash runs of the free-record structure: label "long",
// run with CORVANE_LONG=1 scripts/test -L long.
#include <cstdlib>

#include "engine/fm/tests/fm_fixture.h"
#include "engine/fm/tests/frs_model.h"

namespace {

using FrsLong = FmTest;

TEST_F(FrsLong, CrashRuns) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  const char* seed = getenv("CORVANE_SEED");
  std::string db = create();
  frs_crash_rounds(db, dir.path(), 1000, 400, 8, seed ? strtoull(seed, nullptr, 10) : 777);
}

TEST_F(FrsLong, CrashRunsWideCapacity) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  std::string db = create();
  frs_crash_rounds(db, dir.path(), 300, 1500, 64, 4242);
}

}  // namespace
