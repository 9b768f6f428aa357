// Boolean operations of two sparse operands through their runs of ones
// (bitsparse.cpp).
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

// g receives a OR b, a XOR b or a AND NOT b (what: BOOL_OR, BOOL_XOR,
// BOOL_ANDNOT) as fresh code: the bytes and segments the generator writes
// for the result's units. Both readers are opened and closed, their
// contexts left invalid.
void fresh_runs_op(BGEN* g, CVID avec, CVID bvec, UINT what);
// Whether a pair goes through fresh_runs_op rather than the merge of
// pieces: neither operand's code more than FRESH_RUNS_MAX_RATIO times the
// other's (the merge copies or skips a far longer operand's code in bulk).
constexpr size_t FRESH_RUNS_MAX_RATIO = 8;
bool fresh_runs_fit(CVID avec, CVID bvec);
// Tests: OR, XOR and AND NOT of sparse pairs through fresh_runs_op (true,
// the default) or the merge of pieces (false); returns the setting before.
bool bit_fresh_runs_set(bool on);
// Tests: OR and XOR through fresh_runs_op by a merge of the two's runs
// (true, the default) or through windows (false), the same bytes; returns
// the setting before.
bool bit_fresh_merge_set(bool on);

// The way the calling thread's last AND, OR, XOR or AND NOT of two
// compressed operands went, for the tests.
enum : int {
  BOOL_ROUTE_PIECES = 0,
  BOOL_ROUTE_DENSE = 1,
  BOOL_ROUTE_RUNS = 2,
  BOOL_ROUTE_LONG_RUNS = 3,
  BOOL_ROUTE_FRESH_RUNS = 4
};
int bit_boolop_route();
