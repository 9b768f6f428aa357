// Stand-ins of what the plan generation driver calls and is not built yet:
// the executor's mapping (qepMapQep, qepQdGet), and records for plans built by
// hand. Tests only.
//
// - optFakeUnionNode: a union record and node with a scan per block branch;
//   optFakeChangeRecord: a data-change record filled from the root without
//   constraint or trigger sets.
// - optFakeReset hooks the join order's choice (every block with tables) to
//   record what the table array holds (the meta records die with the
//   statement).
// - qepMapQep: takes the first of four free slots and records the
//   blob and the identity; it raises when no slot is free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optrec.h"

struct OptFake {
  // What the test asks for.
  bool mapFails = false;  // qepMapQep raises as if no slot were free
  // What the stand-ins saw.
  std::vector<std::string> mappedBlobs;
  std::vector<std::vector<int64_t>> mappedIds;
  TableInfo_t* lastTables = nullptr;  // the table array of the last statement (call heap)
  int64_t lastTableCount = 0;
  std::vector<MetaTabInfo_t> metas;   // per table instance: its meta record, zero for none
  std::vector<std::vector<TIN>> members;  // per table instance: a meta table's members
};
OptFake& optFake();
// Forgets everything and frees every slot.
void optFakeReset();
// Frees one slot again.
void optFakeFreeSlot(int64_t slot);
// The UNION_NODE of pcUnion over a table array that holds its tables: its
// record as the UNION optimization fills it, a scan per block branch and a
// nested UNION_NODE per union branch (an empty branch slot is pcMaster).
QEP_t* optFakeUnionNode(envblock* env, optPlanInfo_t* st, char* pcUnion, char* pcMaster);
// The record of a data-change root (INSERT_NODE, DELETE_NODE, UPDATE_NODE)
// filled from the statement as the optimizer fills it, without dictionary
// sets (the update's target: table instance 0); statement memory object.
void* optFakeChangeRecord(envblock* env, optPlanInfo_t* st, char* pcRoot, optNodeType kind);
