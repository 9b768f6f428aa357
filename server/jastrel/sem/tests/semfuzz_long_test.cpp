// The parse-and-analyse fuzz for minutes (label long; skipped unless
// CORVANE_LONG=1; CORVANE_SEED reproduces a run, CORVANE_FUZZ_SECONDS sets its
// length, 300 by default).
#include <cstdlib>

#include "server/jastrel/sem/tests/analysis_fuzz.h"

namespace {

TEST_F(AnalysisFuzz, LongMutatedStatementsEndInATreeOrAnSqlError) {
  const char* on = std::getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  const char* length = std::getenv("CORVANE_FUZZ_SECONDS");
  const int seconds = length ? std::atoi(length) : 300;
  fuzz(seconds > 0 ? seconds : 300);
}

}  // namespace
