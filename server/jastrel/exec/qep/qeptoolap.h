// Thread record of the window-function node (qepnolap.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/exec/qep.h"

// ---- 44 window function -----------------------------------------------------------

struct qepNwindto {
  uint64_t lResltRid;    // the node's temporary relation, open to close
  uint64_t* plResltAtt;  // receives the result attribute
  uint64_t* plPartnCid;  // the partition column slot its children fill
  uint64_t* plSourceAtt; // the source attribute slot, or null
  uint64_t* plSourceSel; // the source selection slot, or null
  char* pcVal;           // the default value slot of LEAD and LAG
  char* pcBuf;           // its engine text (x_SessHeap, open to close)
};
static_assert(sizeof(qepNwindto) == 56 && offsetof(qepNwindto, plPartnCid) == 16 && offsetof(qepNwindto, pcBuf) == 48);
static_assert(sizeof(qepNwindto) <= qepStateObjSize(44, 0));
