// The request dispatch of the connection manager's tests: a table from
// command number to a handler the test sets, and a record of every call.
// Linked instead of the SQL layer's dispatch; never by a program.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "server/jastrel/api/api.h"
#include "common/protocol/engrequest.h"

namespace cmtest {

// Answers the request's return code (stored by the dispatch).
using DispatchHandler = std::function<int64_t(ThreadInfo*)>;

struct DispatchCall {
  int32_t iCommand;
  int32_t iRealQueryId;  // the descriptor the dispatch saw
  int64_t lReceipt;      // of the request's communication area
  int64_t iThreadNum;
  int64_t iCmArrayIndex;
  int32_t bFromClient;
};

struct ScriptedDispatch {
  // Every command back to its default: -101 with "Function %s returned
  // unmapped error condition -101.", and command 6 to the login below; the
  // record cleared. Call with no engine thread running a request.
  static void reset();
  // Null: the command's default. Set while no request runs: the dispatch
  // reads the table without a lock.
  static void set(int32_t iCommand, DispatchHandler handler);
  // Whether calls are recorded (on after reset).
  static void record(bool on);
  static std::vector<DispatchCall> calls();
  static int64_t unmapped(ThreadInfo* pstThisThread);
  // Data block 1 is the login record: draws a receipt (low 29 bits non-zero
  // and unique) into it, sets the priority name "HIGH", answers 0.
  static int64_t login(ThreadInfo* pstThisThread);
};

}  // namespace cmtest
