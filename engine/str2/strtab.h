// Collation tables of the string domains: 256-byte weight tables (two
// strings compare by their bytes' weights as unsigned bytes) and the lower-
// and upper-case tables of each collation.
#pragma once

#include <cstdint>

// Identity (collation 0).
extern const uint8_t strtab1[256];
// A to Z as a to z / a to z as A to Z (collation 1's weights).
extern const uint8_t strtab2[256];
extern const uint8_t strtab3[256];
// ISO 8859-1 weights: a permutation, lower case before upper case, accented
// letters after their base letter (collation 2); the same at each byte's
// upper case (collation 3).
extern const uint8_t strtab4[256];
extern const uint8_t strtab5[256];
// ISO 8859-1 lower and upper case.
extern const uint8_t strtab6[256];
extern const uint8_t strtab7[256];
// ISO 8859-2 weights, accents ignored (collation 4); at each byte's upper
// case, sharp s weighing as S (collation 5).
extern const uint8_t strtab8[256];
extern const uint8_t strtab9[256];
// ISO 8859-2 lower and upper case.
extern const uint8_t strtab10[256];
extern const uint8_t strtab11[256];

// Collations 0 to 5: their weight, lower-case and upper-case tables.
constexpr unsigned STR_NCOLL = 6;
extern const uint8_t* const str_ctary[STR_NCOLL];
extern const uint8_t* const str_lcaseary[STR_NCOLL];
extern const uint8_t* const str_ucaseary[STR_NCOLL];
