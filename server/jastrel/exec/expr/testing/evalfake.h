// A stand-in for value comparison and slot conversion (expFldComp and
// utlConvertInto of expeval.h) for the tests of the layers above, until the
// evaluator has them: integers, unsigned, decimals (by their bytes, whose
// order is their numeric order), floats, dates, times, timestamps and
// character values with trailing blanks ignored; conversions through the
// evaluator's own slot, working value and result record routines. Every
// comparison's parameter is recorded. No program links it.
#pragma once

#include <cstdint>
#include <vector>

// The lParam of every expFldComp call since the last reset, in order.
const std::vector<int64_t>& evalFakeParams();
void evalFakeReset();
