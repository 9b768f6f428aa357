// A recording stand-in for the database close (xclose00) the global free
// calls, for the tests of this folder until the real close is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct XcloseCall {
  int64_t curdb;        // the slot asked for
  int64_t envCurdb;     // the context's current database at the call
  std::string keep;     // the change file ("" for none)
  bool keepGiven;
  int64_t setCurrent;
};

// The calls since the last reset; each returns the next scripted result
// (0 once the script is used up) and marks the slot unmounted.
const std::vector<XcloseCall>& xcloseCalls();
void xcloseReset(std::vector<int64_t> results = {});
