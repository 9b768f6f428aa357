// Doubles of what the system database's start-up calls before its owners
// exist: every grammar run of the real ParseSQL records "parse". Every call is also appended to calls, in
// order (a test may append its own). Tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct envblock;

struct SysDbNeighbours {
  std::vector<std::string> calls;   // "parse"
  // Runs at every call above with its entry of calls, e.g. to raise.
  std::function<void(envblock*, const std::string&)> onCall;
};
SysDbNeighbours& sysDbNeighbours();
