// Independent model of the decimal byte form for the tests: exact integers
// (GMP) and high-precision binary floating point (MPFR).
#pragma once

#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/math/cnum.h"

namespace oracle {

using Bytes = std::string;  // a number's bytes without the terminating NUL

inline Bytes B(const CNUM* x) { return Bytes((const char*)x); }
inline const CNUM* C(const Bytes& b) { return (const CNUM*)b.c_str(); }

inline std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (unsigned char c : b) {
    snprintf(t, sizeof t, "%02X ", c);
    s += t;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// A finite value as sign · M · 100^e.
struct Exact {
  int sign = 0;  // 0 zero, 1, -1
  mpz_class M;
  long e = 0;
};

inline Exact to_exact(const Bytes& b) {
  Exact x;
  unsigned char E = (unsigned char)b[0];
  if (E == 0x80) return x;
  bool neg = E < 0x80;
  long k = neg ? 0x40 - E : E - 0xC0;
  size_t n = b.size() - 1;
  x.M = 0;
  for (size_t i = 1; i <= n; i++) {
    int byte = (unsigned char)b[i];
    int d = neg ? (i == n ? 128 : 127) - byte - 14 : byte - 14;
    x.M = x.M * 100 + d;
  }
  x.sign = neg ? -1 : 1;
  x.e = k - (long)n;
  return x;
}

// The exact value of a finite number.
inline mpq_class to_rational(const Bytes& b) {
  Exact a = to_exact(b);
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 100, (unsigned long)(a.e < 0 ? -a.e : a.e));
  mpq_class v(a.M);
  if (a.e >= 0)
    v *= p;
  else
    v /= p;
  return a.sign * v;
}

// Byte form of sign·M·100^e cut toward zero to maxlen digits; *cut tells
// whether a non-zero digit was dropped. Out of range: infinity or zero.
inline Bytes encode(int sign, mpz_class M, long e, int maxlen, bool* cut, int* rangest = nullptr) {
  if (cut) *cut = false;
  if (rangest) *rangest = 0;
  if (sign == 0 || M == 0) return Bytes(1, (char)0x80);
  std::string digs = M.get_str(10);
  if (digs.size() % 2) digs = "0" + digs;
  long n = (long)digs.size() / 2;
  long k = e + n;
  std::string d2 = digs;
  if (n > maxlen) {
    for (size_t i = 2 * (size_t)maxlen; i < d2.size(); i++)
      if (d2[i] != '0' && cut) *cut = true;
    d2.resize(2 * (size_t)maxlen);
  }
  if (k > 62) {
    if (rangest) *rangest = 2;
    if (cut) *cut = false;
    return Bytes(1, (char)(sign < 0 ? 0x01 : 0xFF));
  }
  if (k < -62) {
    if (rangest) *rangest = 4;
    if (cut) *cut = false;
    return Bytes(1, (char)0x80);
  }
  while (d2.size() >= 2 && d2.substr(d2.size() - 2) == "00") d2.resize(d2.size() - 2);
  Bytes b;
  b += (char)(0xC0 + k);
  for (size_t i = 0; i < d2.size(); i += 2) b += (char)((d2[i] - '0') * 10 + (d2[i + 1] - '0') + 14);
  if (sign < 0) {
    b[0] = (char)(256 - (unsigned char)b[0]);
    for (size_t i = 1; i < b.size(); i++)
      b[i] = (char)((i + 1 == b.size() ? 128 : 127) - (unsigned char)b[i]);
  }
  return b;
}

// Value of a finite number in an MPFR variable (exact at the given precision).
inline void to_mpfr(mpfr_t r, const Bytes& b) {
  Exact x = to_exact(b);
  if (x.sign == 0) {
    mpfr_set_ui(r, 0, MPFR_RNDN);
    return;
  }
  mpfr_t t;
  mpfr_init2(t, mpfr_get_prec(r));
  mpfr_set_z(r, x.M.get_mpz_t(), MPFR_RNDN);
  mpfr_set_ui(t, 100, MPFR_RNDN);
  mpfr_pow_si(t, t, x.e, MPFR_RNDN);
  mpfr_mul(r, r, t, MPFR_RNDN);
  if (x.sign < 0) mpfr_neg(r, r, MPFR_RNDN);
  mpfr_clear(t);
}

// r rounded half up to 26 base-100 digits, with the range rules.
inline Bytes from_mpfr_round26(const mpfr_t r) {
  if (mpfr_zero_p(r)) return Bytes(1, (char)0x80);
  if (mpfr_inf_p(r)) return Bytes(1, (char)(mpfr_sgn(r) < 0 ? 0x01 : 0xFF));
  int sign = mpfr_sgn(r) < 0 ? -1 : 1;
  mpfr_exp_t e10;
  // 100 digits rounded to nearest: a decimal tie stays a tie although the
  // binary value sits a hair beside it
  char* s = mpfr_get_str(nullptr, &e10, 10, 100, r, MPFR_RNDN);
  std::string digs = s + (sign < 0 ? 1 : 0);
  mpfr_free_str(s);
  long e = e10;
  if (e % 2) digs = "0" + digs, e++;
  if (digs.size() % 2) digs += "0";
  // first 26 pairs and the rounding pair
  mpz_class M(digs.substr(0, 52), 10);
  int next = std::stoi(digs.substr(52, 2));
  long k = e / 2;
  if (next >= 50) M += 1;
  return encode(sign, M, k - 26, 26, nullptr);
}

// Random finite number: n digits (1..maxn), exponent in [kmin, kmax].
inline Bytes random_number(std::mt19937_64& g, int maxn, int kmin, int kmax, bool allow_neg = true) {
  int n = 1 + (int)(g() % (uint64_t)maxn);
  long k = kmin + (long)(g() % (uint64_t)(kmax - kmin + 1));
  mpz_class M = 0;
  for (int i = 0; i < n; i++) {
    int d = (int)(g() % 100);
    if (i == 0 && d == 0) d = 1 + (int)(g() % 99);
    if (i == n - 1 && d == 0) d = 1 + (int)(g() % 99);
    // runs of 99 and 0 reach carries and borrows
    if (g() % 8 == 0) d = (g() % 2) ? 99 : 0;
    if ((i == 0 || i == n - 1) && d == 0) d = 99;
    M = M * 100 + d;
  }
  int sign = (allow_neg && g() % 2) ? -1 : 1;
  return encode(sign, M, k - n, 40, nullptr);
}

}  // namespace oracle
