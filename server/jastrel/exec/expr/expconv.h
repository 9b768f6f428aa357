// The few conversions of expression evaluation that the lexer and the tree
// dumps need before the evaluator itself arrives: date checks and packing,
// the mapping of an engine decimal status to an abort code, and decimal text.
#pragma once

#include <cstdint>

#include "engine/math/cnum.h"
#include "server/jastrel/util/envblock.h"

// Negative when the date does not exist (years 1 to 9999, Gregorian).
int xchkdate(int64_t month, int64_t day, int64_t year);

// Stores a date as three signed 16-bit numbers: year, month, day.
void packdate(void* buffer, int64_t year, int64_t month, int64_t day);

// The abort code a decimal status stands for: 0 when the status is 0 or holds
// only the note bits 0x4 and 0x8; 194 for 0x10, 4 for 0x2, 267 for 0x21,
// 421 for anything else.
int64_t expRcCode(MSTAT status);

// 0 when the status is acceptable; otherwise sets the request's error to the
// status's code and returns 1.
int expChkRc(envblock* env, MSTAT status);

constexpr MSTAT CTMLOK = 0;

// Text to double: 1 when the whole text is a finite number, else -205 (an
// empty text, characters after the number, an infinity or a NaN). The double
// is stored in every case but the empty text. Read in the "C" locale,
// whatever setlocale says.
int xatof(const char* text, double* out);

// Rounds the decimal to prec digits with scale fraction digits and writes its
// text of that width into buf (at least prec + 8 bytes, 48 for prec 0).
// CTMLOK, or the rounding's or the formatting's status; digits cut by the
// rounding (a status of 0x8 alone) count as success.
MSTAT expCtml2asc(char* buf, const CNUM* ctml, int prec, int scale);
