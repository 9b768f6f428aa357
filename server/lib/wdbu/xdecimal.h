// Packed decimals: BCD digits two to a byte, most significant first, the sign
// (0xC positive, 0xD negative) in the last low nibble, described by a length
// word whose low 16 bits hold the precision p (high byte, at most 139) and the
// scale s (low byte, s <= p). A number of precision p takes p / 2 + 1 bytes.
//
// Every failure answers -5 (bad length, bad sign or digit nibble, value that
// does not fit, division by zero, text that is not a number). Only the text
// formatters promise something on failure: an empty text. Everything is pure
// and reentrant; nothing is allocated.
#pragma once

#include <cstdint>

constexpr int XDEC_FAIL = -5;
constexpr int XDEC_MAXPREC = 139;

// Bytes of a packed decimal of the length word's precision.
inline int xdecbytes(int64_t length) { return (int)((length >> 8) & 0xFF) / 2 + 1; }
// The length word of precision p and scale s.
constexpr int64_t xdeclen(int p, int s) { return (int64_t)((p << 8) | s); }

// Integers into packed form: 1, or -5 when the value has more than p - s
// integer digits. The unsigned forms refuse 2^63 and more.
int xl64todec(int64_t lToConvert, int64_t shLength, uint8_t* pDecimal);
int xltodec(int64_t lToConvert, int64_t shLength, uint8_t* pDecimal);
int xul64todec(uint64_t ulToConvert, int64_t shLength, uint8_t* pDecimal);
int xultodec(uint64_t ulToConvert, int64_t shLength, uint8_t* pDecimal);

// Packed into integers, the fraction cut: 1, or -5 outside the range
// (xdectol: 32-bit signed; xdectoul64: below 2^63; xdectoul: at most
// 2^63 - 2; both unsigned forms refuse a negative value). pValue may be null.
int xdectol64(const uint8_t* pDecimal, int64_t shLength, int64_t* pValue);
int xdectol(const uint8_t* pDecimal, int64_t shLength, int64_t* pValue);
int xdectoul64(const uint8_t* pDecimal, int64_t shLength, uint64_t* pValue);
int xdectoul(const uint8_t* pDecimal, int64_t shLength, uint64_t* pValue);

// A double through its exponent form with at most 15 significant digits;
// digits beyond the scale are cut. 0, or -5 (too large, NaN, infinity).
int xftodec(double dNumberToConvert, int64_t shLength, uint8_t* pDecimal);
// 1 or -5.
int xdectof(const uint8_t* dec, int64_t length, double* num);

// Shortest text ("123.46", "42.0", "-0.5"); `string` holds p + 4 bytes.
// 0, or -5 with an empty text. Length word 0 gives an empty text and 0.
int xdectos(const uint8_t* dec, int64_t length, char* string);
// Fixed width p + 2 (p + 3 when s = p), leading zeros blank, the sign just
// before the first digit; `string` holds p + 4 bytes. As xdectos on failure.
int Ndectos(const uint8_t* dec, int64_t length, char* string);
// Text ("$1,234.567", "  -0012") into packed form, rounded half away from
// zero at the scale: 1 or -5.
int xstodec(const char* string, int64_t length, uint8_t* dec);

// Arithmetic: the sign of the stored result (1, 0, -1) or -5. The result is
// the exact one rounded half away from zero at the result's scale, or cut
// when bRoundFlag is 0. Multiplication always rounds.
int xdec_add(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
             int64_t length3);
int xdec_sub(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
             int64_t length3);
int xdec_mul(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
             int64_t length3);
int xdec_div(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
             int64_t length3);
int xdec_add0(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
              int64_t length3, int bRoundFlag);
int xdec_sub0(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
              int64_t length3, int bRoundFlag);
int xdec_div0(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
              int64_t length3, int bRoundFlag);

// -1, 0 or 1 as dec1 is below, equal to or above dec2; -5 for bad input.
// A negative zero equals zero.
int xdec_comp(const uint8_t* dec1, int64_t length1, const uint8_t* dec2, int64_t length2);

// Into another length, rounded (or cut): as addition.
int xdctodc(const uint8_t* dec1, int64_t length1, int64_t length2, uint8_t* dec2);
int xdctodc0(const uint8_t* dec1, int64_t length1, int64_t length2, uint8_t* dec2, int bRoundFlag);

// Sets the sign nibble to positive: 0, or -5 for a bad length word.
int xdec_abs(uint8_t* dec, int64_t length);
