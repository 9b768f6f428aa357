// The AND of two sparse operands through their runs of ones (bitsparse.cpp).
#pragma once

#include "engine/bit/bit.h"

// g receives a AND b as fresh code, the bytes the merge of pieces writes
// while it copies nothing: true. False, with nothing written, where a
// batch's run of ones reaches RUNS_AND_MAX_RUN in either operand (it holds
// a unit's ones whole, where the merge could copy the other's code) or the
// result passes RUNS_AND_MAX_RESULT runs.
// Both readers are opened and closed, their contexts left invalid.
constexpr BITS RUNS_AND_MAX_RUN = 32;
constexpr size_t RUNS_AND_MAX_RESULT = size_t{1} << 20;
bool runs_and(BGEN* g, CVID avec, CVID bvec);

// The way the calling thread's last AND, OR, XOR or AND NOT of two
// compressed operands went, for the tests.
enum : int { BOOL_ROUTE_PIECES = 0, BOOL_ROUTE_DENSE = 1, BOOL_ROUTE_RUNS = 2, BOOL_ROUTE_LONG_RUNS = 3 };
int bit_boolop_route();
