// The window-function node's function table and engine codes (qepnolap.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qeptoolap.h"

// Frame modes of the engine's window call.
constexpr uint32_t QEP_WIND_WHOLE = 289;    // the partition, no frame
constexpr uint32_t QEP_WIND_RUNNING = 290;  // rows lower..upper around the current one
// Linearize codes of the partition column.
constexpr int64_t QEP_WIND_LINEAR = 0x80, QEP_WIND_LINEAR_POS = 0x90;
// Codes of the node beyond the engine's aggregates and window functions.
constexpr int64_t QEP_WIND_COUNT_ALL = 21;  // COUNT(*) over whole partitions
constexpr int64_t QEP_WIND_LAG = 1039, QEP_WIND_LEAD = 1040;

// How the node runs a function code: whether it reads the source column,
// the partition column's linearize code, the frame mode (0 for a
// whole-partition aggregate) and whether the result keeps the source's
// domain. Codes outside 1025 to 1040 are aggregates over whole partitions.
struct qepWindFn {
  bool source;
  int64_t linear;
  uint32_t mode;
  bool keepsDomain;
};
qepWindFn qepWindFunction(int64_t code);
