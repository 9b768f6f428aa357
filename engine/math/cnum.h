// The engine decimal: a NUL-terminated byte string whose unsigned byte order
// is its numeric order, with its conversions, arithmetic and elementary
// functions. Every operation answers an MSTAT mask and writes into caller
// buffers (28 bytes in normal precision, 42 in extended precision); a result
// buffer may be an operand buffer.
#pragma once

#include <cstdint>

typedef uint8_t CNUM;
typedef uint32_t MSTAT;

// MSTAT bits
constexpr MSTAT MS_UNDEF = 1;     // result undefined (null)
constexpr MSTAT MS_OVERFLOW = 2;  // result is an infinity
constexpr MSTAT MS_UNDERFLOW = 4; // result too small, zero
constexpr MSTAT MS_CUT = 8;       // digits were cut
constexpr MSTAT MS_DIVZERO = 16;  // division by zero
constexpr MSTAT MS_BADFUNC = 32;  // function code out of range

constexpr int CNUM_LEN = 28;   // normal precision buffer
constexpr int XCNUM_LEN = 42;  // extended precision buffer

// Constants
MSTAT ctmlconst(CNUM* z, int what);

// Text
MSTAT asc2ctml(CNUM* n, const char* a);
MSTAT xasc2ctml(CNUM* n, const char* a, int extendf);
MSTAT ctml2asc(char* s, const CNUM* n, int w, int p);
MSTAT xctml2asc(char* s, const CNUM* n, int w, int p);
MSTAT ctml2asc_bug(char* s, const CNUM* n, int w, int p);
MSTAT ctml2approx(char* s, const CNUM* n, int w);

// Machine integers
MSTAT bin2ctml(CNUM* z, int32_t x);
MSTAT uin2ctml(CNUM* z, uint32_t x);
MSTAT slb2ctml(CNUM* z, int64_t x);
MSTAT ulb2ctml(CNUM* z, uint64_t x);
MSTAT ctml2bin(int32_t* x, const CNUM* n);
MSTAT ctml2uin(uint32_t* x, const CNUM* n);
MSTAT ctml2slb(int64_t* x, const CNUM* n);
MSTAT ctml2ulb(uint64_t* x, const CNUM* n);
// Whether n is the very decimal slb2ctml writes for a 64-bit integer (read
// without a cut and the same bytes written back), *x set to it when so.
bool ctml2slb_exact(int64_t* x, const CNUM* n);
// n's value as *m / 100^*f: *m its digits as a 64-bit integer, *f its
// base-100 digits after the point (0 for a whole number). False for a null,
// an infinity, a damaged value or digits past 64 bits.
bool ctml2scaled(int64_t* m, int* f, const CNUM* n);
// z = x / 100^f exactly, f >= 0 base-100 digits: the digits stay, the
// exponent moves (a zero, a null or an infinity is copied). MS_UNDERFLOW
// with z zero where the exponent would pass the form's range.
MSTAT cshift100(CNUM* z, const CNUM* x, int f);

// Precision and validity
MSTAT xctml2ctml(CNUM* z, const CNUM* x);
MSTAT xstrip_trailing_zeros(CNUM* z, const CNUM* x);
uint32_t xc_is_invalid(const CNUM* x, int extendf);

// Arithmetic in normal precision
MSTAT cadd(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT csub(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT cneg(CNUM* z, const CNUM* x);
MSTAT cmul(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT cdiv(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT cintpart(CNUM* z, const CNUM* x, int ceilf);
MSTAT cround(CNUM* z, const CNUM* x, int w, int p);

// Workers (extendf = 1: 40 digits)
MSTAT xcadd(CNUM* z, const CNUM* x, const CNUM* y, int extendf);
MSTAT xcsub(CNUM* z, const CNUM* x, const CNUM* y, int extendf);
MSTAT xcmul(CNUM* z, const CNUM* x, const CNUM* y, int extendf);
MSTAT xcdiv(CNUM* z, const CNUM* x, const CNUM* y, int extendf);
MSTAT xcneg(CNUM* z, const CNUM* x);
MSTAT xintpart(CNUM* z, const CNUM* x, int ceilf);
MSTAT xround(CNUM* z, const CNUM* x, int w, int p);
MSTAT xnearest(CNUM* z, const CNUM* x);
int is_int_odd_even(const CNUM* z);
MSTAT xinthalf(CNUM* h, const CNUM* n);
MSTAT xintfifth(CNUM* f, const CNUM* n);
MSTAT xfactorial(CNUM* zfact, const CNUM* z);
MSTAT xgcd(CNUM* gcd, const CNUM* m, const CNUM* n);
MSTAT xlcm(CNUM* lcm, const CNUM* m, const CNUM* n);
MSTAT xmod(CNUM* z, const CNUM* x, const CNUM* m, int modstyle);
MSTAT modkn(CNUM* z, const CNUM* x, const CNUM* m);
MSTAT modor(CNUM* z, const CNUM* x, const CNUM* m);
MSTAT modmi(CNUM* z, const CNUM* x, const CNUM* m);
MSTAT modie(CNUM* z, const CNUM* x, const CNUM* m);
MSTAT modsq(CNUM* z, const CNUM* x, const CNUM* m);

// Elementary functions: celem codes 0..23, celem2 codes 0..11
MSTAT celem(CNUM* z, const CNUM* x, int what);
MSTAT celem2(CNUM* z, const CNUM* x, const CNUM* y, int what);

MSTAT xdcordic(CNUM* output, const CNUM* input, int what);
MSTAT xtenth(CNUM* z, const CNUM* x);
MSTAT rreduce(CNUM* z, const CNUM* x);
MSTAT degrreduce(CNUM* z, const CNUM* x);
MSTAT xsincos(CNUM* z, const CNUM* theta, int scmark);
MSTAT xdegsincos(CNUM* z, const CNUM* degtheta, int scmark);
MSTAT sinr(CNUM* z, const CNUM* x);
MSTAT cosr(CNUM* z, const CNUM* x);
MSTAT sind(CNUM* z, const CNUM* x);
MSTAT cosd(CNUM* z, const CNUM* x);
MSTAT xtan(CNUM* z, const CNUM* theta);
MSTAT xdegtan(CNUM* z, const CNUM* degtheta);
MSTAT xArctan(CNUM* theta, const CNUM* z);
MSTAT xdegArctan(CNUM* degtheta, const CNUM* z);
MSTAT xArctan2(CNUM* theta, const CNUM* num, const CNUM* denom);
MSTAT xdegArctan2(CNUM* degtheta, const CNUM* num, const CNUM* denom);
MSTAT xArcsincos(CNUM* theta, const CNUM* z, int ascmark);
MSTAT xdegArcsincos(CNUM* degtheta, const CNUM* z, int ascmark);
MSTAT asinr(CNUM* z, const CNUM* x);
MSTAT acosr(CNUM* z, const CNUM* x);
MSTAT asind(CNUM* z, const CNUM* x);
MSTAT acosd(CNUM* z, const CNUM* x);

MSTAT xexp(CNUM* z, const CNUM* x);
MSTAT loge(CNUM* z, const CNUM* x);
MSTAT xln(CNUM* z, const CNUM* u);
MSTAT xten_exp(CNUM* z, const CNUM* u);
MSTAT logt(CNUM* z, const CNUM* x);
MSTAT xten_log(CNUM* z, const CNUM* u);
MSTAT xsqrt(CNUM* z, const CNUM* x);
MSTAT xcosh(CNUM* z, const CNUM* t);
MSTAT xsinh(CNUM* z, const CNUM* t);
MSTAT xtanh(CNUM* z, const CNUM* t);
MSTAT nacoh(CNUM* z, const CNUM* x);
MSTAT xArgcosh(CNUM* theta, const CNUM* z);
MSTAT xArgsinh(CNUM* theta, const CNUM* z);
MSTAT natah(CNUM* z, const CNUM* x);
MSTAT xArgtanh(CNUM* theta, const CNUM* z);
MSTAT clogb(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT xlogb(CNUM* z, const CNUM* b, const CNUM* x);
MSTAT xpow(CNUM* z, const CNUM* base, const CNUM* power);
MSTAT xnth_root(CNUM* z, const CNUM* x, const CNUM* n);
