// The cursor record of a stored routine's cursor, as the routine executor
// and the diagnostics read it. The cursor layer completes this header.
#pragma once

#include <cstdint>

// Bits of sState.
constexpr int64_t crsOPEN = 0x4;
constexpr int64_t crsCLOSED = 0x8;
constexpr int64_t crsFETCHED = 0x20;
constexpr int64_t crsNO_ROW = 0x40;  // the latest fetch found no row

struct crsCursorTo {
  int64_t QepId;       // plan id of the cursor's query
  int64_t Qd;          // query descriptor while open, -1 after close
  void* RoutineId;     // the invocation: its rtnTso
  int64_t sState;
  int64_t sOp;         // operation of the latest call (2, 3, 4, 5, 8)
  crsCursorTo* pstNext;
};
