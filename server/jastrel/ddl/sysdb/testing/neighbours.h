// Doubles of what the system database's start-up calls before its owners
// exist: the engine's data-file extension (".cd0" for file 0) and
// ddlDelConstraint, which records its calls and, when deleteFails is set,
// adds the condition "42000" on table SALES.T and raises -1. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SysDbNeighbours {
  std::vector<std::pair<std::string, int64_t>> deleted;  // (type, constraint id)
  bool deleteFails = false;
};
SysDbNeighbours& sysDbNeighbours();
