// The size of a routine call record: shared by expression analysis, which
// reserves it behind a function call node, and the routine executor.
#pragma once

#include <cstdint>

// Bytes of a call record: 40 and 24 per argument; a procedure's record has
// one argument fewer.
constexpr int64_t psmGetCallRecSize(int64_t nArgs, bool bFunction) {
  const int64_t n = bFunction ? nArgs : nArgs - 1;
  return 40 + 24 * (n > 0 ? n : 0);
}
