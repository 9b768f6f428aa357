// Doubles of what the system database's start-up calls before its owners
// exist. ddlCrtNewSystemObjects records its calls; ddlBuildView records the
// view and whether its tree came with a root and memory object, or raises
// buildError (-1) when set; every grammar run of the real ParseSQL records
// "parse". Every call is also appended to
// calls, in order. Tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct envblock;

struct SysDbNeighbours {
  std::vector<int64_t> newObjects;  // versions ddlCrtNewSystemObjects was called with
  std::vector<int64_t> built;       // views ddlBuildView stored
  bool builtWithTree = true;        // every tree had a root and a memory object
  std::string buildError;           // non-empty: ddlBuildView raises -1 with it
  std::vector<std::string> calls;   // "objects 24", "build 7", "parse"
  // Runs at every call above with its entry of calls, e.g. to raise.
  std::function<void(envblock*, const std::string&)> onCall;
};
SysDbNeighbours& sysDbNeighbours();
