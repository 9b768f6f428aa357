// Condition 9 against TRE alone, many more random expressions.
#include "engine/str2/tests/sregex_diff.h"
#include "engine/tst/harness/harness.h"

namespace {

TEST_F(RegexDiffTest, AgreesWithTreAloneLong) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) run(seed, 60000);
}

}  // namespace
