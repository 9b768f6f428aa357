// Internals of the decimal unit: the unpacked working form and the constant
// tables. Not for use outside engine/math.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/math/cnum.h"

// First bytes of the special values.
constexpr CNUM B_NULL = 0x00;
constexpr CNUM B_MINF = 0x01;
constexpr CNUM B_ZERO = 0x80;
constexpr CNUM B_PINF = 0xFF;
constexpr int DIG0 = 14;  // stored byte of digit 0
constexpr int KMAX = 62;
constexpr int KMIN = -62;
constexpr int WORK_LEN = 56;  // work buffers of the function code

inline bool cn_null(const CNUM* x) { return x[0] == B_NULL; }
inline bool cn_zero(const CNUM* x) { return x[0] == B_ZERO; }
inline bool cn_inf(const CNUM* x) { return x[0] == B_PINF || x[0] == B_MINF; }
inline bool cn_neg(const CNUM* x) { return x[0] < B_ZERO; }  // null and -inf included
inline bool cn_pos(const CNUM* x) { return x[0] > B_ZERO; }  // +inf included
inline bool cn_finite(const CNUM* x) { return !cn_null(x) && !cn_inf(x); }
// No well-formed value is longer than 41 bytes; a longer (damaged) string is
// read as its first 42 so that no copy or negation writes past a work buffer.
constexpr size_t CN_MAXLEN = 42;
inline int cn_len(const CNUM* x) { return (int)strnlen((const char*)x, CN_MAXLEN); }
inline void cn_copy(CNUM* z, const CNUM* x) {
  size_t n = (size_t)cn_len(x);
  memmove(z, x, n);
  z[n] = 0;
}
inline void cn_set_null(CNUM* z) { z[0] = 0; }
inline void cn_set_zero(CNUM* z) { z[0] = B_ZERO, z[1] = 0; }
inline void cn_set_inf(CNUM* z, bool neg) { z[0] = neg ? B_MINF : B_PINF, z[1] = 0; }
// Write a result and answer its status, for the early exits.
inline MSTAT ret_null(CNUM* z, MSTAT st) { return cn_set_null(z), st; }
inline MSTAT ret_zero(CNUM* z, MSTAT st) { return cn_set_zero(z), st; }
inline MSTAT ret_inf(CNUM* z, bool neg, MSTAT st) { return cn_set_inf(z, neg), st; }
inline MSTAT ret_copy(CNUM* z, const CNUM* x, MSTAT st) { return cn_copy(z, x), st; }
// Byte order is numeric order.
inline int cn_cmp(const CNUM* x, const CNUM* y) { return strcmp((const char*)x, (const char*)y); }
// A value no entry may compute with: null pointer or malformed bytes (a
// well-formed value of extended precision is accepted).
inline bool cn_damaged(const CNUM* x) { return xc_is_invalid(x, 1) != 0; }
inline int maxlen_of(int extendf) { return extendf == 1 ? 40 : 26; }

// Unpacked value: 0.d[0] d[1] … × 100^k, digits 0..99.
constexpr int DEC_MAXD = 200;
enum : uint8_t { DK_NULL, DK_ZERO, DK_PINF, DK_MINF, DK_NUM };
struct Dec {
  uint8_t cls;
  bool neg;
  int k;
  int n;
  uint8_t d[DEC_MAXD];
};

void dec_get(Dec& a, const CNUM* x);
// Normalises a (leading and trailing zero digits), cuts it to maxlen digits
// and writes it; answers 2 (infinity), 4 (zero), 8 (non-zero digits cut) or 0.
MSTAT dec_put(CNUM* z, Dec& a, int maxlen);
// Writes a without cutting (a must be in range and normalised).
void dec_write(CNUM* z, const Dec& a);
// Magnitude comparison of two DK_NUM values.
int dec_cmpmag(const Dec& a, const Dec& b);
inline void dec_set_int(Dec& a, uint64_t v) {
  a.neg = false;
  if (v == 0) {
    a.cls = DK_ZERO, a.n = 0, a.k = 0;
    return;
  }
  uint8_t tmp[12];
  int n = 0;
  while (v) tmp[n++] = (uint8_t)(v % 100), v /= 100;
  a.cls = DK_NUM, a.k = n, a.n = n;
  for (int i = 0; i < n; i++) a.d[i] = tmp[n - 1 - i];
}

// Decimal-digit view of a finite non-zero magnitude: value = 0.D × 10^e,
// D without leading or trailing zeros.
struct DecDigits {
  int e;
  int cnt;
  char D[2 * DEC_MAXD + 2];
};
void dec_digits(DecDigits& dd, const Dec& a);

// The digit-by-digit paths of the sum (of x and y, or x and −y for negy),
// product and quotient, for finite non-zero operands: taken where the short
// paths (whole integers) do not fit; tests compare them.
MSTAT add_digits(CNUM* z, const CNUM* x, const CNUM* y, bool negy, int extendf);
MSTAT mul_digits(CNUM* z, const CNUM* x, const CNUM* y, int extendf);
MSTAT div_digits(CNUM* z, const CNUM* x, const CNUM* y, int extendf);

// Shorthands for the function code (extended precision).
inline MSTAT xadd(CNUM* z, const CNUM* x, const CNUM* y) { return xcadd(z, x, y, 1); }
inline MSTAT xsub(CNUM* z, const CNUM* x, const CNUM* y) { return xcsub(z, x, y, 1); }
inline MSTAT xmul(CNUM* z, const CNUM* x, const CNUM* y) { return xcmul(z, x, y, 1); }
inline MSTAT xdiv(CNUM* z, const CNUM* x, const CNUM* y) { return xcdiv(z, x, y, 1); }
// x with its exponent raised by dk base-100 places (x finite non-zero).
void cn_shift(CNUM* z, const CNUM* x, int dk);
// Base-100 exponent of a finite non-zero value.
inline int cn_k(const CNUM* x) { return cn_pos(x) ? x[0] - 0xC0 : 0x40 - x[0]; }
void cn_abs(CNUM* z, const CNUM* x);
// r, negated when neg.
void put_signed(CNUM* z, const CNUM* r, bool neg);

// Constants (ndata)
extern const CNUM C_0[], C_1[], C_2[], C_3[], C_4[], C_5[], C_10[], C_09[], C_M_1[], c_half[], c_100[];
extern const CNUM C_PRETTY_SMALL[], c_p_inf[], c_m_inf[], c_nan[];
extern const CNUM C_EULER_E[], C_PI[], C_QUARTER_PI[], C_HALF_PI[], C_2PI[], C_SQRT_PI[], C_SQRT_2PI[],
    C_LOG10_E[], C_LN_10[], C_DEG2RAD[], C_RAD2DEG[];
extern const CNUM XC_PI[], XC_2PI[], XC_4PI[], XC_8PI[], XC_16PI[], XC_32PI[], XC_64PI[], XC_128PI[],
    XC_256PI[], XC_PI_OVER_2[], XC_PI_OVER_2_RESID[], XC_PI_OVER_4[], XC_M_PI[], XC_M_PI_OVER_2[],
    XC_SQRT_HALF[], XC_DEGREES_TO_RADIANS[], XC_RADIANS_TO_DEGREES[];
extern const CNUM XC_e[], XC_EXP10[], XC_EXP100[], XC_LN10[], XC_LN100A[], XC_LN100B[], XC_TEN_LOG_E[],
    XC_EXP_MAX_THRESH[], XC_EXP_MIN_THRESH[], XC_EXP_KLUGE_THRESH[], XC_COSH_THRESH1[], XC_COSH_THRESH2[],
    XC_TANH_THRESH1[], XC_TANH_THRESH2[];
extern const CNUM atn[80][42], atnh[81][42], rreducerA[63][42], rreducerB[100][42], cot_coeff[81][42],
    ath_arg_table[41][42], one_m_sq_table[41][42], Argtanh_ath_arg_table[41][42], Argsinh_coeff[101][42],
    factorial_tab[83][42];
extern const CNUM XC_REDUCE_THRESH[], XC_DEG_REDUCE_THRESH[], XC_TAN_THRESH1[], C_SIN_TINY[], C_COS_TINY[],
    C_TAN_TINY[], C_ATAN_TINY[], C_45[], C_90[], C_180[], C_M_90[], C_M_180[], C_360[], XC_ATANH_THRESH2[],
    XC_ARGSINH_THRESH1[], XC_ARGSINH_THRESH2[], XC_ARGSINH_THRESH3[], XC_ARGCOSH_THRESH1[],
    XC_ARGCOSH_THRESH2[], C_124[], C_M_126[];
extern const uint8_t two_over_pi_digits[152];
extern const char ascii_inf[];
extern const char approx_zero[];
constexpr int XC_FACTORIAL_MAX_INPUT = 82;
