// The plan executor's run-time records and the plan mapping, as the catalog
// queries use them. The executor completes this header; until it exists the
// catalog's test double defines these names.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// One input or output value of a plan: its SQL type code, the size of its
// value slot and the slot's thread-memory offset (an output at an offset
// below 1 is a constant in the data segment at the negated offset).
struct qepInt {
  int64_t lDatatype;
  int64_t lSize;
  int64_t lOffset;
};

// Mapped plan header.
struct qepHdr {
  int64_t lQepId;
  int64_t lVersion;
  int64_t lThrSize;      // bytes of thread memory a run needs
  int64_t lDataSegment;  // bytes of the data segment
  char* pcDataSegment;
  int64_t sNins;
  int64_t sNouts;
  qepInt* plstIns;
  qepInt* plstOuts;
};

// A mapped plan node; query roots have opcodes up to 255, data-change roots higher.
struct qepNode {
  int64_t sOpcode;
};
constexpr int64_t QEP_LAST_QUERY_OPCODE = 255;

// What QepAction does with a slot's plan.
constexpr int64_t QEP_OPEN = 1;
constexpr int64_t QEP_EXECUTE = 2;  // execute or fetch; sets the request's row count
constexpr int64_t QEP_CLOSE = 3;
// Slot states and fetch orientations the catalog queries use.
constexpr int64_t QEP_STATE_ROW = 2;  // a row is available
constexpr int64_t QEP_FETCH_FIRST = 4;
constexpr int64_t QEP_FETCH_NEXT = 0;
constexpr int64_t QEP_FLAG_NO_WORKERS = 0x20;  // run the nodes without worker threads

// Run-time handle of one query slot.
struct qepSo {
  void* pQepCache;  // the plan-cache object the slot runs
  qepHdr* pstHdr;
  qepNode* pstRoot;
  int64_t sState;
  char* pcThrmem;   // thread memory
  int64_t sOrientation;
  int64_t sFlags;
};

// Run-time handles indexed by query slot.
extern qepSo** x_qeps;

// Reads the plan header from the blob at *pos into mob, advancing *pos.
qepHdr* qepProcHdr(envblock* env, char** pos, MOB mob);
// Maps the plan nodes that follow the header; returns the root.
qepNode* qepMapTree(envblock* env, char* pos, char* blob, qepHdr* hdr);
// Allocates the plan's thread memory for the handle and returns it.
char* qepThreadMemAlloc(envblock* env, int64_t size, qepSo* so);
