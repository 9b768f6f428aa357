// The grammar's fuzz run for minutes (label long; skipped unless
// CORVANE_LONG=1; CORVANE_SEED reproduces a run, CORVANE_FUZZ_SECONDS sets its
// length, 300 by default).
#include <gtest/gtest.h>

#include <cstdlib>

#include "server/jastrel/prs/tests/grammar_cases.h"

namespace {

TEST_F(Grammar, LongFuzzedStatementsFailCleanly) {
  const char* on = std::getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  const char* length = std::getenv("CORVANE_FUZZ_SECONDS");
  int seconds = length ? std::atoi(length) : 300;
  fuzz(kAccepted, seconds > 0 ? seconds : 300);
}

}  // namespace
