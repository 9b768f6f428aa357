// The size of a routine call record: shared by expression analysis, which
// reserves it behind a function call node, the segment builder and the
// routine executor.
#pragma once

#include <cstdint>

// Bytes of a call record: the callee's routine id, the entry count and 24
// per entry; a function's entries are its result slot and its arguments, a
// procedure's its arguments.
constexpr int64_t psmGetCallRecSize(int64_t lNumArgs, bool bIsFunction) {
  return 16 + 24 * (bIsFunction ? lNumArgs + 1 : lNumArgs);
}
