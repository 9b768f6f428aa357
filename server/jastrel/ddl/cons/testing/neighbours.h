// The constraint DDL's check runs in its tests: the dictionary neighbours'
// qepEvalChk entry (dd/testing/neighbours.h) answers what the test set per
// plan and records the plans run.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct ConsNeighbours {
  // The answer per plan id (0 when not set), and the plans run.
  std::map<int64_t, int64_t> checkResult;
  std::vector<int64_t> checksRun;
};
ConsNeighbours& consNeighbours();
// Clears both and installs the answers; call after ddNeighboursReset.
void consNeighboursReset();
