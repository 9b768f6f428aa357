// The page manager's scalar types and pools, shared with the vector layer's
// narrow type header (engine/vm/vmtypes.h) without the rest of mm.h.
#pragma once

#include <cstdint>

#include "engine/fm/fconfig.h"

using PAGE = uint32_t;
using UBINT = uint64_t;
using BYTE = uint8_t;

enum POOL : UINT {
  DEFAULT_POOL = 0,
  CONNECT_POOL = 1,
  VSINDEX_POOL = 2,
  VSBYTES_POOL = 3,
  CPUVECS_POOL = 4,
  TEMPVEC_POOL = 5,
  FLATREL_POOL = 6,
  FREE_POOL = 7,
};
