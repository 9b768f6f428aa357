// What the random deviates use of the engine's decimal numbers.
#pragma once

#include "engine/math/cnum.h"

constexpr unsigned char CNUM_ZERO_BYTE = 0x80;  // first (and only) byte of zero
constexpr int CELEM_LN = 19;
constexpr int CELEM_SQRT = 23;
