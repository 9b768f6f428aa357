// Doubles of what the system database's start-up calls before its owners
// exist: the engine's data-file extension (".cd0" for file 0);
// ddlDelConstraint, which records its calls and, when deleteFails is set,
// adds the condition "42000" on table SALES.T and raises -1;
// ddlInitModDbInfo and ddlcreatdb, which record the creation record and
// answer createResult. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SysDbNeighbours {
  std::vector<std::pair<std::string, int64_t>> deleted;  // (type, constraint id)
  bool deleteFails = false;
  int64_t initDbId = 0;  // DbId as ddlInitModDbInfo saw it
  std::vector<std::pair<std::string, std::string>> created;  // (folder, name)
  int64_t createResult = 0;
};
SysDbNeighbours& sysDbNeighbours();
