// The double of what the constraint DDL calls before its owner exists: the
// plan executor's qepEvalChk (the answer the test set per plan).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct ConsNeighbours {
  // qepEvalChk: the answer per plan id (0 when not set), and the plans run.
  std::map<int64_t, int64_t> checkResult;
  std::vector<int64_t> checksRun;
};
ConsNeighbours& consNeighbours();
void consNeighboursReset();
