// Doubles of what the constraint DDL calls before its owners exist: the
// table DDL's ddlInsertConstraints (query 1466 for the name, "J0400" for a
// duplicate, then query 1430) and the plan executor's qepEvalChk (the
// answer the test set per plan).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ConsNeighbours {
  // qepEvalChk: the answer per plan id (0 when not set), and the plans run.
  std::map<int64_t, int64_t> checkResult;
  std::vector<int64_t> checksRun;
  // ddlInsertConstraints: the names inserted, in order.
  std::vector<std::string> inserted;
};
ConsNeighbours& consNeighbours();
void consNeighboursReset();
