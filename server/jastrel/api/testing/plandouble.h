// The plan layer for the descriptor tests until the optimizer, plan
// generator and executor run them: optBuildAndMapQep maps the plan a test
// scripts into a real descriptor (apiGetAvailSlot), with its input and
// output slots in thread memory (qepThreadMemAlloc), a result-row or
// data-change root and its result columns and tables; the real qepTraverse
// runs the root through the executor table, where a scripted executor
// opens, delivers the rows (next, first, direct by sOrientation; the result
// node's run state counts them), changes the row count or fails, and
// records every step. optBuildAndStoreQep counts stored plans. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/wdbtype.h"

struct ApiPlanScript {
  std::vector<WdbDataType> ins;
  std::vector<WdbDataType> outs;
  std::vector<std::string> names;  // a heading per result column ("SALES.T.A")
  std::vector<int64_t> columns;    // each result column's output number (empty: one per output)
  std::vector<std::pair<int64_t, int64_t>> tables;  // (table number, location) of the FROM list
  int64_t root = QEP_OP_N2QL;  // or QEP_OP_INSERT, QEP_OP_DEL, QEP_OP_UPD
  bool fromQuery = false;      // an insert's rows come from a query
  int64_t changed = 0;         // rows a data change reports
  std::vector<std::vector<std::string>> rows;  // per row, each output's value bytes
  std::vector<std::pair<size_t, size_t>> nulls;  // (row, output) cells that are NULL
  int64_t failOpen = 0;   // raise this code at the open
  int64_t failRun = 0;    // raise this code at a fetch or run
  int64_t failClose = 0;  // raise this code at the close
  bool opensStatement = false;  // the open begins an engine statement (bInStmtBlock)
};

// The plan of every following mapping (until the next script or reset).
void apiPlanScript(ApiPlanScript script);
// Steps the executor ran, "open 3", "fetch 3", "close 3" (descriptor 3).
const std::vector<std::string>& apiPlanSteps();
// Input slots (null flag and value, slot bytes) at the latest open.
const std::vector<std::string>& apiPlanInputs();
// The slot size the double gives an input of the type.
int64_t apiPlanSlotBytes(WdbDataType type);
// optBuildAndMapQep calls; the system rights seen at the last one.
int64_t apiPlanMaps();
int64_t apiPlanLastSysman();
// Plans optBuildAndStoreQep stored.
int64_t apiPlanStored();
// Everything back, the executor table too.
void apiPlanReset();
