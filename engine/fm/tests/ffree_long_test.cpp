// Long randomized crash runs of the free-record structure: label "long",
// run with CORVANE_LONG=1 scripts/test -L long (CORVANE_SEED, CORVANE_ROUNDS).
#include "engine/fm/tests/fm_fixture.h"
#include "engine/fm/tests/frs_model.h"

namespace {

using FrsLong = FmTest;

// Default rounds are sized for the sanitizer build to stay within the
// ten-minute test timeout.
TEST_F(FrsLong, CrashRuns) {
  LONG_RUN_ROUNDS(n, 600);
  std::string db = create();
  frs_crash_rounds(db, dir.path(), n, 400, 8, long_seed(777));
}

TEST_F(FrsLong, CrashRunsWideCapacity) {
  LONG_RUN_ROUNDS(n, 200);
  std::string db = create();
  frs_crash_rounds(db, dir.path(), n, 1000, 64, long_seed(4242));
}

}  // namespace
