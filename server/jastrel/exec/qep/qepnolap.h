// The window-function node's thread record and function table (qepnolap.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/exec/qep.h"

// ---- 44 window function -----------------------------------------------------------

struct qepNwindto {
  uint64_t lResltRid;    // the node's temporary relation, open to close
  uint64_t* plResltAtt;  // receives the result attribute
  uint64_t* plPartnCid;  // the partition column slot its children fill
  uint64_t* plSourceAtt; // the source attribute slot, or null
  uint64_t* plSourceSel; // the source selection slot, or null
  char* pcVal;           // the default value slot of LEAD and LAG
  char* pcBuf;           // its engine text (x_SessHeap, open to close)
};
static_assert(sizeof(qepNwindto) == 56 && offsetof(qepNwindto, plPartnCid) == 16 && offsetof(qepNwindto, pcBuf) == 48);
static_assert(sizeof(qepNwindto) <= qepStateObjSize(44, 0));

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
