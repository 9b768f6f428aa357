// Helpers shared by the evaluator's units; not a public header.
#pragma once

#include <cstdint>
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/wdbtype.h"

namespace expint {

inline uint32_t code_of(int64_t type) { return static_cast<uint32_t>(type); }
inline uint32_t kind_of(uint32_t code) { return (code & 0xF0000000) ? code & 0xF0000000 : code; }
inline bool character_class(uint32_t code) { return code >= 0x40000000; }

template <typename T>
T read_at(const char* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline int64_t word(const char* node, int64_t i) { return read_at<int64_t>(node + 8 * i); }

// The node a relative link word leads to; null for 0 (semLinkTarget's
// relative rule, inline: every operand of every value takes one).
inline const char* linked(const char* node, XLONG w) {
  const XLONG rel = read_at<XLONG>(node + 8 * w);
  return rel ? reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(node) + static_cast<uintptr_t>(rel)) : nullptr;
}

// expMakeExprVal of a slot of a character-class type (code at or above
// characterT): a varying value through its length word.
inline void text_value(Expr_t* ret, const char* slot, uint32_t code) {
  const char* value = slot + 8;
  ret->lIsNull = read_at<int64_t>(slot);
  if (code >= varcharT && (kind_of(code) == varcharT || kind_of(code) == varbinaryT)) {
    const int32_t length = read_at<int32_t>(value);
    ret->sLength = length < 0 ? 0 : length;
    ret->uValue.p = value + 4;
    ret->sType = (kind_of(code) == varcharT ? characterT : binaryT) + ret->sLength;
  } else {
    ret->uValue.p = value;
    ret->sType = code;
    ret->sLength = code & 0x0FFFFFFF;
  }
}

// Operand fetchers and control nodes, dispatched by expCal's table.
void constant(envblock* env, const char* node, Expr_t* ret, void* thread);
void special_register(envblock* env, const char* node, Expr_t* ret, void* thread);
void host_variable(envblock* env, const char* node, Expr_t* ret, void* thread);
void routine_variable(envblock* env, const char* node, Expr_t* ret, void* thread);
void column_reference(envblock* env, const char* node, Expr_t* ret, void* thread);
void routine_call(envblock* env, const char* node, Expr_t* ret, void* thread);
void case_value(envblock* env, const char* node, Expr_t* ret, void* thread);
void generated_key(envblock* env, const char* node, Expr_t* ret, void* thread);

// An operator over operands the frame evaluated (in its row's word order),
// with the thread state object for its result buffer.
using OpFn = void (*)(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t arg);

// A working value of an integer operand fetched as it stands, for rows that
// read the operand only through work_int32: an int64 of at most ten digits in
// uValue (the bytes of dec). No stored type has this code.
constexpr int64_t EXP_WORK_INT = 0x08080000;

// Shared by the operator units. The operand as a decimal: numbers as they
// are, a day-number double and a text parsed; false with the error recorded
// (EXP_NOT_EVALUATED for a date, time or binary value).
bool work_decimal(envblock* env, const Expr_t& v, CNUM* out);
// The operand rounded to a 32-bit integer; false with the error recorded.
// Inline for the integer read as it stands; any other through its decimal.
bool work_int32_decimal(envblock* env, const Expr_t& v, int32_t* out);
inline bool int32_of(envblock* env, int64_t x, int32_t* out) {
  if (x > INT32_MAX || x < -INT32_MAX) {
    env->error = 4;
    return false;
  }
  *out = static_cast<int32_t>(x);
  return true;
}
inline bool work_int32(envblock* env, const Expr_t& v, int32_t* out) {
  if (v.sType != EXP_WORK_INT) return work_int32_decimal(env, v, out);
  int64_t x = 0;
  memcpy(&x, v.uValue.dec, sizeof x);  // ten digits at most: what the decimal would give
  return int32_of(env, x, out);
}
// The node's result buffer: thread + the word, or, folding without thread
// memory, bytes of the call heap.
char* heap_buffer(envblock* env, int64_t bytes);
inline char* result_buffer(envblock* env, const char* node, int64_t w, void* thread, int64_t bytes) {
  return thread ? static_cast<char*>(thread) + word(node, w) : heap_buffer(env, bytes);
}
// Bytes before the first NUL of p, at most most. Up to 16 bytes inline, in
// two 8-byte reads that overlap (none beyond p + most); longer ones by strnlen.
inline int64_t text_length(const char* p, int64_t most) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  if (most > 16) return static_cast<int64_t>(strnlen(p, static_cast<size_t>(most)));
  if (most < 8) {
    for (int64_t i = 0; i < most; ++i)
      if (!p[i]) return i;
    return most < 0 ? 0 : most;
  }
  // The lowest flagged byte of a word is its first zero: only a zero borrows.
  uint64_t w;
  memcpy(&w, p, 8);
  if (const uint64_t z = (w - kOnes) & ~w & kHighs) return __builtin_ctzll(z) >> 3;
  if (most == 8) return 8;
  memcpy(&w, p + most - 8, 8);
  const int64_t seen = 16 - most;  // bytes of the second word the first one read, none zero
  const uint64_t z = ((w - kOnes) & ~w & kHighs) >> (8 * seen);
  return z ? 8 + (__builtin_ctzll(z) >> 3) : most;
}

// A character operand's text: its bytes up to the NUL, at most sLength (and
// at most limit, for a caller that reads no further).
inline bool text_of(envblock* env, const Expr_t& v, const char** p, int64_t* n, int64_t limit = INT64_MAX) {
  if (!character_class(code_of(v.sType))) {
    env->error = EXP_NOT_EVALUATED;
    return false;
  }
  const int64_t most = v.sLength < limit ? v.sLength : limit;
  *p = v.uValue.p;
  *n = text_length(v.uValue.p, most);
  return true;
}
// A character result of n bytes at p (NUL-terminated by the caller).
inline void set_text(Expr_t* ret, const char* p, int64_t n) {
  ret->uValue.p = p;
  ret->sLength = n;
  ret->sType = characterT | n;
}

// Conversions, date construction and parts, calendar, labeled durations (expconvop.cpp).
void conv_copy(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void conv_float(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void conv_integer(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void conv_float2(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void conv_time(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void conv_timestamp(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void conv_timestamp1(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void date_of_value(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void date_by_picture(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void date_of_parts(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void date_part(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void month_end(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void day_number_op(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void between_dates(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void age_from_today(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void labeled_duration(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);

// String functions (expstrop.cpp).
void str_length(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_index(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_find(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_ascii(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_chr(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_case(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_initcap(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_hex(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_encrypt(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_decrypt(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_trim(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_pad(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_mid(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_replicate(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_digits(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);
void str_char(envblock*, const char*, const Expr_t*, Expr_t*, void*, int64_t);

// The text form of a number, date, time or timestamp (CHAR's rule; leading
// blanks dropped) into out (at least 64 bytes); type is the value's type
// (decimal precision and scale from it). false with the error recorded.
bool value_text(envblock* env, const Expr_t& v, uint32_t type, char* out, int64_t* n);

// Tests: called with the column key's buffer right after each evaluation of
// ENCRYPT or DECRYPT wiped it (null: none).
void expSetKeyWipedHook(void (*hook)(const uint8_t* key, size_t n));

}  // namespace expint
