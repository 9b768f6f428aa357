// The decimal routines the random deviates use. They belong to engine/math;
// only their declarations live here.
#pragma once

#include <cstdint>

using CNUM = unsigned char;
using MSTAT = uint32_t;

constexpr unsigned char CNUM_ZERO_BYTE = 0x80;  // first (and only) byte of zero
constexpr int CELEM_LN = 19;
constexpr int CELEM_SQRT = 23;

MSTAT bin2ctml(CNUM* z, int x);
MSTAT cadd(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT csub(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT cmul(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT cdiv(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT cneg(CNUM* z, const CNUM* x);
MSTAT celem(CNUM* z, const CNUM* x, int what);
