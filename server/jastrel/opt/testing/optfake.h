// Stand-ins of what the plan generation driver calls and is not built yet:
// the plan emitter (EmitQep), the executor's mapping (qepMapQep, x_qeps),
// the join-order optimizer, prefilters, the UNION and
// data-change optimization and the materialized-join planner. Tests only.
//
// - OptimizeQuery: a TABLE_SCAN of the block's first FROM table, under a
//   FILTER when the block has a WHERE clause; InitOptimizer gives every
//   sub-query a SUBQUERY node over such a plan; OptPrefilter changes nothing.
// - OptimizeUnion: the table array with the UNION, then a UNION_NODE over
//   one scan per branch; OptimizeInsert/Update/Delete: the table array, then
//   an INSERT_NODE, UPDATE_NODE or DELETE_NODE over a scan of the first FROM
//   table when there is one.
// - EmitQep: one 8-byte code member per plan node (pre-order) holding its
//   kind; a data segment of one 16-byte member {0x11, 0x22}; a thread
//   segment of 8 x (columns + tables + 1) bytes. Column symbol c gets
//   lBaseAttOff = lAttOff = 8 x (c + 1); a scanned table t lSelOff =
//   8 x (columns + t + 1); result item i the output offset 1000 + 32 x i;
//   one "T" dependency per scanned table.
// - qepMapQep: takes the first of four free slots of x_qeps and records the
//   blob and the identity; it raises when no slot is free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optrec.h"

struct OptFake {
  // What the test asks for.
  bool noPlan = false;        // the optimizer answers no plan
  bool emitRaises = false;    // EmitQep raises -1 "emitter failed" after recording its dependencies
  bool emitRaisesData = false;  // EmitQep raises a data exception about the optimizer plan
  bool mapFails = false;      // qepMapQep raises as if no slot were free
  // What the stand-ins saw.
  int64_t emits = 0;
  int64_t lastCollectMultiOps = -1;
  bool lastHadDepends = false;
  optSwitches_t lastSwitches{};
  std::vector<std::string> mappedBlobs;
  std::vector<std::vector<int64_t>> mappedIds;
  TableInfo_t* lastTables = nullptr;  // the table array of the last emission
  int64_t lastTableCount = 0;
  QEP_t* lastPlan = nullptr;          // gone with the statement's memory object
  int64_t lastPlanKind = 0;
  std::vector<int64_t> accessKinds;   // per table instance at emission: its access node's kind, 0 none
  std::vector<int64_t> subPlanKinds;
  std::vector<MetaTabInfo_t> metas;   // per table instance at emission: its meta record, zero for none
  std::vector<std::vector<TIN>> members;  // per table instance at emission: a meta table's members  // per sub-query at emission: its plan's kind
};
OptFake& optFake();
// Forgets everything and frees every slot.
void optFakeReset();
// Frees one slot again.
void optFakeFreeSlot(int64_t slot);
