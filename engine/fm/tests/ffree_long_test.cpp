// Long randomized crash runs of the free-record structure: label "long",
// run with CORVANE_LONG=1 scripts/test -L long (CORVANE_SEED, CORVANE_ROUNDS).
#include <cstdlib>

#include "engine/fm/tests/fm_fixture.h"
#include "engine/fm/tests/frs_model.h"

namespace {

using FrsLong = FmTest;

// Rounds: CORVANE_ROUNDS, else `dflt` (sized for the sanitizer build to stay
// within the ten-minute test timeout).
int rounds(int dflt) {
  const char* r = getenv("CORVANE_ROUNDS");
  return r && atoi(r) > 0 ? atoi(r) : dflt;
}

TEST_F(FrsLong, CrashRuns) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  const char* seed = getenv("CORVANE_SEED");
  std::string db = create();
  frs_crash_rounds(db, dir.path(), rounds(600), 400, 8, seed ? strtoull(seed, nullptr, 10) : 777);
}

TEST_F(FrsLong, CrashRunsWideCapacity) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  std::string db = create();
  frs_crash_rounds(db, dir.path(), rounds(200), 1000, 64, 4242);
}

}  // namespace
