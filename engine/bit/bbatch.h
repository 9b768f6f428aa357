// The batch buffer the casts share: the connection's big buffer when it
// holds more 8-byte entries than the sort buffer, else the sort buffer.
#pragma once

#include "engine/vm/vm.h"

inline BITS* batch_buffer(UINT dbcnum, UINT* cap) {
  UINT sorts = 0, bigs = 0;
  void* s = vec_sortbuf(dbcnum, &sorts);
  void* b = vec_bigbuf(dbcnum, &bigs);
  if (b && bigs > sorts) {
    *cap = bigs;
    return static_cast<BITS*>(b);
  }
  *cap = sorts;
  return static_cast<BITS*>(s);
}

inline bool bit_is_empty(CVID v) { return v->vtype == ATOMIC_TYPE && v->vvalue == 0; }
