// The loader's guarded decimal layer: number texts to engine decimals and
// back, fitted to a column's precision and scale. The bulk loader driver and
// the compressed column files call it without the script object, so it has
// its own small header. (Not the European number texts of the script
// functions, which only share the letters.)
//
// Every operation works on caller buffers only and takes no lock; a decimal
// result needs kEnfSize bytes. Statuses are MSTAT: 0, 1 undefined (null or
// malformed operand, bad precision and scale), 2 infinity, 4 underflow to
// zero, 8 digits dropped.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine/math/cnum.h"

namespace loader {

constexpr size_t kEnfSize = 28;

// The decimal of a number text: blanks, sign, "INF", digits with a point,
// an exponent; what follows is ignored. No digit other than 0 gives zero.
MSTAT EnfFromText(CNUM* result, const char* text);
// EnfFromText of a text of 1 to 64 digits with at most one point and
// nothing else (the caller has checked it), the same bytes without the
// general scan; *encodedLength gets the result's length before its NUL.
MSTAT EnfFromPlainText(CNUM* result, const char* text, int32_t length, int32_t* encodedLength);
// Rounded half away from zero to (w, p): w > 0 fixed point with p <= w
// decimals, w == 0 and p > 0 significant digits. result may be x.
MSTAT EnfFit(CNUM* result, const CNUM* x, uint32_t w, uint32_t p);
// EnfFit's rounding without its argument tests.
MSTAT EnfRound(CNUM* result, const CNUM* x, uint32_t w, uint32_t p);
// The text for (w, p), w == p == 0 free format. out holds w + 4 (fixed),
// p + 8 (significant digits) or 82 (free) bytes.
MSTAT EnfToText(char* out, const CNUM* x, uint32_t w, uint32_t p);
MSTAT EnfToTextChecked(char* out, const CNUM* x, uint32_t w, uint32_t p);
// x + y at normal precision; result may be x.
MSTAT EnfAdd(CNUM* result, const CNUM* x, const CNUM* y);
// 0 when well formed (null included), else fault bits; 1 for no argument.
int ENF_Validate(const CNUM* x);

// Integers: 0, 1 empty or malformed, 2 out of range, 8 fraction dropped;
// *out is 0 when nothing was decoded.
MSTAT EnfToInt(int32_t* out, const CNUM* x);
MSTAT EnfToInt64(int64_t* out, const CNUM* x);
MSTAT EnfFromInt(CNUM* result, int32_t value);
MSTAT EnfFromInt64(CNUM* result, int64_t value);

// The base library's decimal-to-integer call, which prints its failures.
struct CNx100 {
  static int32_t toInt(const CNUM* x);
};

}  // namespace loader
