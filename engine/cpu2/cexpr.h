// The expression operations of the column calculations: the dispatch tables
// by operation code (513-601), the scalar decimal and date routines the
// kernels run once per distinct operand combination, the string routines
// with their call record STRINFO, and the preparation of literal operands
// before the rows. Only engine/cpu2 includes this header.
#pragma once

#include <cstdint>

#include "engine/date/date.h"
#include "engine/math/cnum.h"
#include "engine/str2/vsval.h"
#include "engine/vm/vm.h"

// Operation codes and their groups.
enum : UINT {
  OP_FIRST = 513, OP_CONST_LAST = 525, OP_UNI_FIRST = 526, OP_UNI_LAST = 577, OP_BIN_FIRST = 578,
  OP_BIN_LAST = 598, OP_TRI_FIRST = 599, OP_LAST = 601
};
constexpr UINT EXPR_NOOP = 1024;  // no field or date arithmetic for the pair

// Codes of the calculations.
constexpr int EX_UNSUPPORTED = -101;
constexpr int EX_BADFAIL = -307;
constexpr int EX_BADNUM = -435;
constexpr int EX_BADLEN = -436;
constexpr int EX_BADTRIM = -437;
constexpr int EX_OVERFLOW = -439;
constexpr int EX_DIVZERO = -442;
constexpr int EX_CUTLOST = 401;  // a fixed-length cut lost characters other than blanks

constexpr uint32_t EXPR_MAX_FLEN = 1048571;  // the longest string value
constexpr int64_t EXPR_TO_END = 1073741824;  // substring length "to the end"
constexpr uint32_t EXPR_MAX_CONV = 128;       // longest text converted to a number or date

// Status of the decimal and date libraries as a code of the layer. Several
// bits map as the most serious of them.
int ctml2cpu(MSTAT st);
int date2cpu(DTSTAT st);

// ---- Decimal and date routines ----
typedef MSTAT (*CTM1_FNP)(CNUM* z, const CNUM* x);
typedef MSTAT (*CTM2_FNP)(CNUM* z, const CNUM* x, const CNUM* y);

extern const CTM1_FNP ctm1_fns[52];  // index code - 526; filled for 526-554
extern const CTM2_FNP ctm2_fns[21];  // index code - 578; filled for 578-592
extern const int ctm0_ops[13];       // index code - 513: ctmlconst's code
extern const UINT dt_field[9];       // index code - 555
extern const UINT dtv_field[9];      // index code - 555; EXPR_NOOP for none
extern const UINT dtv_addop[6][6];   // by the operand types - 163
extern const UINT dtv_subop[6][6];

MSTAT eabs(CNUM* z, const CNUM* x);
MSTAT esign(CNUM* z, const CNUM* x);
MSTAT eceil(CNUM* z, const CNUM* x);
MSTAT efloor(CNUM* z, const CNUM* x);
MSTAT eround(CNUM* z, const CNUM* x);
MSTAT eadd(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT esub(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT emul(CNUM* z, const CNUM* x, const CNUM* y);
MSTAT ediv(CNUM* z, const CNUM* x, const CNUM* y);

// The table entry for a code, or null for a code without one (also a code
// outside the table).
CTM1_FNP expr_ctm1(UINT op);
CTM2_FNP expr_ctm2(UINT op);

// 513-525: the constant into z (28 bytes); -101 for another code, else the
// mapped status.
int expr_const(CNUM* z, UINT op);
// 555-563: the field of a datetime (types 166, 167) or interval (168). tz is
// the stored zone of a DATETIME+TZ operand (null: UTC); 562 and 563 give its
// hours and minutes and -435 for other types. -101 for a code outside the
// range; a field without a definition -435.
int expr_xfield(CNUM* z, const CNUM* x, UINT type, UINT op, const CNUM* tz);
// 578-581 with a date/time operand: the dat_arith code for the operand types
// (163-168; 0 without a domain counts as a number), EXPR_NOOP when there is
// none; ordered as the kernel orders the operands.
UINT expr_datop(UINT op, UINT type1, UINT type2);
int expr_datarith(CNUM* z, const CNUM* x, const CNUM* y, UINT datop);

// ---- String routines ----
struct STRINFO {
  VID dst;          // receives a string result (a byte vector)
  UINT param1, param2, param3;
  uint8_t s2litf, s3litf;  // operand 2 / 3 is a literal prepared before the rows
  uint8_t utf8f;           // operand 1 is UTF-8: lengths and positions count characters
  uint8_t pad;
  int64_t start, length;  // prepared start and length of a substring
  int crc;                // status of the preparation
  CNUM* numbuf;           // a decimal result (28 bytes)
  const uint8_t* soptbl;  // 256-byte translation table, or null
  VSVAL src1, src2, src3;
};
typedef int (*STR_FNP)(const STRINFO* arg);

extern const STR_FNP str_fns[89];  // index code - 513
STR_FNP expr_strfn(UINT op);       // null for a code without one

// Operands 2 and 3 of 598 and 599 (start, length) are decimals (src.ptr a
// CNUM) when they come from a column.
int echrcnt(const STRINFO* arg);
int estrlen(const STRINFO* arg);
int estr2code(const STRINFO* arg);
int estr2str(const STRINFO* arg);
int estr2num(const STRINFO* arg);
int estr2dtz(const STRINFO* arg);
int estr2dtv(const STRINFO* arg);
int enum2str(const STRINFO* arg);
int edtz2str(const STRINFO* arg);
int edtv2str(const STRINFO* arg);
int estrxlate(const STRINFO* arg);
int estrpos(const STRINFO* arg);
int estrtleft(const STRINFO* arg);
int estrtright(const STRINFO* arg);
int estrtboth(const STRINFO* arg);
int estrsub(const STRINFO* arg);
int estrcat(const STRINFO* arg);
// The text (length bytes, no NUL needed) as a decimal in numbuf.
int convertstr(CNUM* numbuf, const char* text, UINT length);

// Bytes of the UTF-8 character whose lead byte is b (1 to 4).
inline UINT utf8_charlen(uint8_t b) { return 1 + ((0xE5000000u >> ((b >> 4) * 2)) & 3); }

// ---- Preparation of literal operands before the rows ----
// One operand: parameters, UTF-8 flag, and for 576 / 577 the upper- / lower-
// case table of the operand type's collation class.
void expr_strinit_uni(STRINFO* si, UINT op, UINT type, UINT p1, UINT p2, UINT p3);
// 593-598: lit2 is the literal second operand (text for 594-597, a decimal
// for 598), or null for a column. Sets crc.
void expr_strinit_bin(STRINFO* si, UINT op, UINT type, const VSVAL* lit2);
// 599 and 600: lit2 / lit3 are the literal start and length decimals of 599
// (null for columns); for 600 the widths. Sets crc.
void expr_strinit_tri(STRINFO* si, UINT op, UINT type, const CNUM* lit2, const CNUM* lit3, UINT w1, UINT w2,
                      UINT w3);
