// Helpers of the date tests: values from texts, bytes as strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/date/date.h"

namespace dtest {

using Bytes = std::string;  // a decimal's bytes without the NUL

inline Bytes B(const CNUM* x) { return Bytes((const char*)x); }
inline const CNUM* C(const Bytes& b) { return (const CNUM*)b.c_str(); }

// A decimal from its text ("" is null).
inline Bytes N(const char* text) {
  CNUM z[48] = {0};
  if (*text) asc2ctml(z, text);
  return B(z);
}

// A datetime (UTC) from its canonical text, read in calendar cal.
inline Bytes DT(const char* text, UINT cal = 4) {
  CNUM dt[48], tz[48];
  UINT dtc;
  DTSTAT st = asc2dt(dt, tz, &dtc, text, cal);
  EXPECT_EQ(st, 0u) << text;
  return B(dt);
}

// An interval from its canonical text.
inline Bytes IV(const char* text) {
  CNUM v[48];
  EXPECT_EQ(asc2dtv(v, text), 0u) << text;
  return B(v);
}

inline std::string text_of(const Bytes& x) {
  char s[100];
  ctml2asc(s, C(x), 0, 0);
  return x.empty() ? "null" : s;
}

inline std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (unsigned char c : b) snprintf(t, sizeof t, "%02X ", c), s += t;
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace dtest
