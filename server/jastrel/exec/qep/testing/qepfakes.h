// What the executor library's tests link in place of the dictionary: the
// real descriptor table (qepqd.h) made for tests, a ddInstQep serving
// registered blobs by state, the catalog's attribute offsets, bExplainPlan,
// and recording executors. Tests only;
// never linked with jastrel_dd or the catalog's double, which define some
// of these names.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "server/jastrel/exec/qep/qepexec.h"

// The descriptors qepQdGetAvailSlot hands out (indexes 0 to limit - 1; past
// them it raises -427 "no free query identifiers").
constexpr int64_t kQepFakeSlots = 16;
void qepFakeSetSlotLimit(int64_t limit);
// Descriptors taken and not freed.
int64_t qepFakeOpenSlots();

// ddInstQep(id) answers a call-heap copy of blob for state 'A', and for 'R'
// after counting a recompilation; any other state, or an id not
// registered, raises -169 "A QEP could not be recompiled" with "0A000".
void qepFakeRegisterPlan(int64_t id, const char* blob, int64_t size, char state);
int64_t qepFakeInstCalls();
int64_t qepFakeRecompiles();

// One executor call as the recording executors saw it.
struct QepFakeCall {
  int64_t sOpcode;
  int64_t sOp;
  const qepNode* node;
};
// Puts the recording executor in every slot of the table; each call is
// recorded, then the opcode's behaviour (if any) runs.
void qepFakeRecordAll();
void qepFakeOnExecute(int64_t sOpcode, std::function<void(envblock* env, qepSo* so)> behaviour);
const std::vector<QepFakeCall>& qepFakeCalls();

// Everything back: a fresh table of descriptors (descriptors left are dropped,
// their memory with the heaps), the registered plans, the counters, the
// recorded calls, the executor and row-source tables, bExplainPlan and the
// attribute offsets.
void qepFakeReset();
