// The plan layer CREATE TABLE AS SELECT calls until the optimizer maps
// plans and the dispatch runs them: optBuildAndMapQep records the INSERT
// tree it is given (tag, subject, projection names, INTO nodes, the system
// flag) and answers a slot (or mapAnswer when set, or raises mapFailCode
// once), qepQdExecQep records the
// slot and raises the error a test set (once), qepQdFreeQep records the slot
// and its second argument. Tests only; programs link the real ones
// (jastrel_opt, jastrel_api).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/util/sqlstate.h"

struct DdlPlanRecord {
  struct Insert {
    int64_t tag = 0, subjectTable = 0, subjectLoc = 0, projNames = 0, sysman = 0;
    std::vector<std::array<int64_t, 6>> into;  // each INTO node's words, the link as 0 or 1 (has a next)
  };
  std::vector<Insert> maps;
  int64_t nextSlot = 11;
  int64_t mapAnswer = 0;  // non-zero: optBuildAndMapQep answers it
  int64_t mapFailCode = 0;  // non-zero: the next mapping raises it (no condition), then it is cleared
  std::vector<int64_t> runs;
  std::vector<std::pair<int64_t, int64_t>> frees;  // (slot, client)
  // The next run raises this code (0: none) with a condition, then it is cleared.
  int64_t failCode = 0;
  std::string failSqlstate = SQLSTATE_DIVISION_BY_ZERO, failText = "division by zero";
  std::vector<std::string> prepared;
  int64_t describedColumns = 0, localRows = 0, fetched = 0;
  std::vector<int64_t> executed;
};
DdlPlanRecord& ddlPlanRecord();
void ddlPlanReset();
