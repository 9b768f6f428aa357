// The calls of the column calculations (col_expr, col_aggr, col_olap):
// their call records, the type tables that decide which domains operands
// and results may have, the operand checks and the result assembly. The
// calculations' kernels and the parallel forms read the same tables. Only
// engine/cpu2 includes this header.
#pragma once

#include <cstdint>

#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cpuint.h"
#include "engine/cpu2/cvalid.h"

// Trace of the calculation calls: category "C", sub-letter "Y".
#define CALC_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'Y', level, __VA_ARGS__)

// ---- The domain type tables, by domain type - 161 (LOB ... UTF-8 COLLATE) ----
// Bit of value 4 in a mask: no domain (a value-coded number without one).
constexpr uint32_t DMASK_NODOM = 4;
inline constexpr uint32_t dom_type2mask[16] = {1, 2, 8, 16, 32, 64, 128, 256, 512, 512, 512, 512, 512, 512, 512, 512};
inline constexpr int dom_vtype_errs[16] = {-427, -427, -428, -429, -430, -431, -432, -433,
                                           -434, -434, -434, -434, -434, -434, -434, -434};
// Result class: 0 LOB/TEXT, 1 numbers, 2 DATETIME, 3 DATETIME+TZ, 4 INTERVAL, 5 strings.
inline constexpr uint32_t dom_equiv[16] = {0, 0, 1, 1, 1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5};
// Value kind: 0 unsigned value-coded, 1 signed value-coded, 2 decimal-coded, 3 strings.
inline constexpr uint32_t dom_class[16] = {0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
inline constexpr uint64_t dom_bias[16] = {99, 99, 1, 1ull << 31, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
inline constexpr uint32_t dtv_op[16] = {0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
// Collation code of the string store, by type - 165 (NUMSTR ... UTF-8 COLLATE).
inline constexpr uint32_t ccol2scol[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0};

// Result class of an arithmetic operation, by [class of src1][class of
// src2] (an operand without a domain is class 1); 6: not allowed.
inline constexpr uint32_t add_check[6][6] = {{6, 6, 6, 6, 6, 6}, {6, 1, 2, 3, 6, 6}, {6, 2, 6, 6, 2, 6},
                                             {6, 3, 6, 6, 3, 6}, {6, 6, 2, 3, 4, 6}, {6, 6, 6, 6, 6, 6}};
inline constexpr uint32_t sub_check[6][6] = {{6, 6, 6, 6, 6, 6}, {6, 1, 6, 6, 6, 6}, {6, 2, 4, 6, 2, 6},
                                             {6, 3, 6, 4, 3, 6}, {6, 6, 6, 6, 4, 6}, {6, 6, 6, 6, 6, 6}};
inline constexpr uint32_t mul_check[6][6] = {{6, 6, 6, 6, 6, 6}, {6, 1, 6, 6, 4, 6}, {6, 6, 6, 6, 6, 6},
                                             {6, 6, 6, 6, 6, 6}, {6, 4, 6, 6, 6, 6}, {6, 6, 6, 6, 6, 6}};
inline constexpr uint32_t div_check[6][6] = {{6, 6, 6, 6, 6, 6}, {6, 1, 6, 6, 6, 6}, {6, 6, 6, 6, 6, 6},
                                             {6, 6, 6, 6, 6, 6}, {6, 4, 6, 6, 6, 6}, {6, 6, 6, 6, 6, 6}};

// Per operation code 513-601: the mask allowed for the result domain, then
// for src1-src3 (0: operand not read), then 0.
inline constexpr uint32_t edomtbl[89][5] = {
    // 513-525 constants
    {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0},
    {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0},
    {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0}, {60, 0, 0, 0, 0},
    // 526-554 numeric functions of one operand
    {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0},
    {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0},
    {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0},
    {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0},
    {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0},
    {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {60, 60, 0, 0, 0},
    // 555-563 fields of a date, time or interval
    {60, 448, 0, 0, 0}, {60, 448, 0, 0, 0}, {60, 448, 0, 0, 0}, {60, 448, 0, 0, 0}, {60, 448, 0, 0, 0},
    {60, 448, 0, 0, 0}, {60, 448, 0, 0, 0}, {60, 448, 0, 0, 0}, {60, 448, 0, 0, 0},
    {60, 512, 0, 0, 0},   // 564 character count
    {60, 515, 0, 0, 0},   // 565 length
    {60, 512, 0, 0, 0},   // 566 code of the first character
    {512, 512, 0, 0, 0},  // 567 string to string
    {60, 512, 0, 0, 0},   // 568 string to number
    {192, 512, 0, 0, 0},  // 569 string to date-time
    {256, 512, 0, 0, 0},  // 570 string to interval
    {512, 60, 0, 0, 0},   // 571 number to string
    {512, 192, 0, 0, 0},  // 572 date-time to string
    {512, 256, 0, 0, 0},  // 573 interval to string
    {256, 60, 0, 0, 0},   // 574 number to interval
    {60, 256, 0, 0, 0},   // 575 interval to number
    {512, 512, 0, 0, 0}, {512, 512, 0, 0, 0},  // 576, 577 case conversions
    {508, 508, 508, 0, 0}, {508, 508, 508, 0, 0},  // 578, 579 add, subtract
    {316, 316, 316, 0, 0},                         // 580 multiply
    {316, 316, 60, 0, 0},                          // 581 divide
    // 582-592 numeric functions of two operands
    {60, 60, 60, 0, 0}, {60, 60, 60, 0, 0}, {60, 60, 60, 0, 0}, {60, 60, 60, 0, 0}, {60, 60, 60, 0, 0},
    {60, 60, 60, 0, 0}, {60, 60, 60, 0, 0}, {60, 60, 60, 0, 0}, {60, 60, 60, 0, 0}, {60, 60, 60, 0, 0},
    {60, 60, 60, 0, 0},
    {60, 512, 512, 0, 0},   // 593 position
    {512, 512, 512, 0, 0},  // 594 translation
    {512, 512, 512, 0, 0}, {512, 512, 512, 0, 0}, {512, 512, 512, 0, 0},  // 595-597 trims
    {515, 515, 60, 0, 0},      // 598 substring from a position
    {515, 515, 60, 60, 0},     // 599 substring of a length
    {515, 515, 515, 515, 0},   // 600 concatenation
    {32, 2, 512, 512, 0},      // 601 relevance
};

// Per aggregate code 769-792 and OLAP code 1025-1040: 0 the destination
// (2 required, 1 optional), 1 the source column (2 required, 1 optional, 0
// not used), 2 the grouping column, 3 the result domain, 4 its type mask, 5
// the source domain, 6 its mask, 7 result and source domain must agree.
inline constexpr uint32_t aggrtbl[24][8] = {
    {2, 0, 2, 2, 60, 0, 0, 0},                                                          // 769
    {2, 2, 1, 2, 60, 0, 0, 0}, {2, 2, 1, 2, 60, 0, 0, 0}, {2, 2, 1, 2, 60, 0, 0, 0},  // 770-772
    {2, 2, 1, 1, 1020, 1, 1020, 1}, {2, 2, 1, 1, 1020, 1, 1020, 1},                   // 773, 774
    {2, 2, 1, 1, 1020, 1, 1020, 1}, {2, 2, 1, 1, 1020, 1, 1020, 1},                   // 775, 776
    {2, 2, 1, 1, 316, 1, 316, 1}, {2, 2, 1, 1, 316, 1, 316, 1},                       // 777, 778
    {2, 2, 1, 1, 316, 1, 316, 1}, {2, 2, 1, 1, 316, 1, 316, 1},                       // 779, 780
    {2, 2, 1, 1, 60, 1, 60, 0}, {2, 2, 1, 1, 60, 1, 60, 0}, {2, 2, 1, 1, 60, 1, 60, 0},  // 781-783
    {2, 2, 1, 1, 60, 1, 60, 0}, {2, 2, 1, 1, 60, 1, 60, 0}, {2, 2, 1, 1, 60, 1, 60, 0},  // 784-786
    {2, 2, 1, 1, 60, 1, 60, 0}, {2, 2, 1, 1, 60, 1, 60, 0}, {2, 2, 1, 1, 60, 1, 60, 0},  // 787-789
    {2, 2, 1, 1, 60, 1, 60, 0}, {2, 2, 1, 1, 60, 1, 60, 0}, {2, 2, 1, 1, 60, 1, 60, 0},  // 790-792
};
inline constexpr uint32_t olaptbl[16][8] = {
    {2, 0, 2, 1, 60, 0, 0, 0},        // 1025 row number
    {2, 0, 2, 2, 32, 0, 0, 0},        // 1026 cumulative distribution
    {2, 0, 2, 1, 60, 0, 0, 0},        // 1027 rank
    {2, 0, 2, 1, 60, 0, 0, 0},        // 1028 dense rank
    {2, 0, 2, 2, 32, 0, 0, 0},        // 1029 percent rank
    {2, 0, 2, 1, 60, 0, 0, 0},        // 1030 n-tile
    {2, 0, 2, 2, 60, 0, 0, 0},        // 1031 tuples in the window
    {2, 2, 2, 2, 60, 0, 0, 0},        // 1032 values in the window
    {2, 2, 2, 1, 1020, 1, 1020, 1},   // 1033 minimum
    {2, 2, 2, 1, 1020, 1, 1020, 1},   // 1034 maximum
    {2, 2, 2, 1, 316, 1, 316, 1},     // 1035 sum
    {2, 2, 2, 1, 316, 1, 316, 1},     // 1036 sum of distinct values
    {2, 2, 2, 1, 316, 1, 316, 1},     // 1037 average
    {2, 2, 2, 1, 316, 1, 316, 1},     // 1038 average of distinct values
    {2, 2, 2, 1, 1020, 1, 1020, 1},   // 1039 lag
    {2, 2, 2, 1, 1020, 1, 1020, 1},   // 1040 lead
};

// ---- Expression calls ----
// One operand during the checks. On entry ctyp is non-zero for a column
// operand and dtyp is a literal's type code; on return ctyp is the column's
// type (0 for a literal) and dtyp the operand's domain type (0: none).
struct SRCINFO {
  uint32_t ctyp;
  uint32_t dtyp;
  CID col, dom;
  CID delta, base;  // a delta column's delta and base, else 0 and the column
  const VAL* val;   // a literal's bytes
};

// The call record the evaluator col_expr_i receives (out: E_s, selRSV,
// selNSV, genRUS, nullf; in value mode it writes dstbuf and answers the
// bytes written). The vectors are the caller's temporaries.
struct EIV {
  VID E_s;     // the result entity of each result tuple, in tuple order
  VID vals;    // work vector
  VID selRSV;  // result tuples with a value
  VID selNSV;  // result null tuples
  VID genRUS;  // result inverted lists
  uint32_t nullf;
  uint32_t dtyp, s1typ, s2typ, s3typ, seltyp;
  uint32_t ddtyp, d1typ, d2typ, d3typ;  // ddtyp 163 without a result domain
  uint32_t dscope;
  CID s1delta, s1base, s2delta, s2base, s3delta, s3base;
  uint32_t dbcnum, exprop;
  uint32_t param1, param2, param3;
  CID dst, src1, src2, src3, sel;
  CID ddom, dom1, dom2, dom3;
  VAL dstbuf;
  VAL src1buf, src2buf, src3buf;
};

// Operand ndx (1-3) of operation exprop checked against its edomtbl mask
// and the record completed: 0 or a status.
int col_expr_validarg(uint32_t dbcnum, SRCINFO* sip, uint32_t exprop, uint32_t ndx);
// The result of a successful column-mode evaluation stored into dst (write
// locked here): a META_F column of the result tuples, or EMPTY without any.
int col_expr_gencol(uint32_t dbcnum, const EIV* eiv);

// ---- Aggregate and OLAP calls ----
// Column ndx (1 source, 2 groups) of aggrtbl's row: its column type, 0 when
// not checked, or a status.
int col_aggr_valid_src(uint32_t dbcnum, CID col, uint32_t aggrop, uint32_t ndx);
// Domain ndx (3 result, 5 source; ndx + 1 holds the mask): its type
// without the NOINDEX bit, 0 when not checked or none, or a status.
int col_aggr_valid_dom(uint32_t dbcnum, CID dom, uint32_t aggrop, uint32_t ndx);
int col_olap_valid_dom(uint32_t dbcnum, CID dom, uint32_t olapop, uint32_t ndx);
// dst (write locked here) made the META_F column of tuples 1..grpcnt, the
// k-th holding E_s[k] (0: null, when nullf). E_s may be consumed.
int col_aggr_gencol(uint32_t dbcnum, CID dst, uint32_t aggrop, CVID E_s, uint64_t grpcnt, uint32_t nullf);
// dst (write locked here) made the META_F column over grps' tuples, each
// holding the result at its position: for the rank family (1025-1030) the
// position whose element of T_s (result position -> tuple) names it, for
// the others its group position in grps' entity map (a LOGICAL grps: its
// ordinal). A position without a result is a null. grps is open (cs).
int col_olap_gencol(uint32_t dbcnum, CID dst, const CSTATS* grps, uint32_t olapop, CVID E_s, CVID T_s,
                    uint32_t nullf);

// ---- Shared by the calculation calls ----
// Domain dom for a place whose type mask is mask: the checks of
// col_valid_dom with the key test (LOB and TEXT refused with -427 unless
// the mask takes them), then NOINDEX -823 and a type outside the mask its
// dom_vtype_errs entry. The type, or a status.
int calc_dom_type(uint32_t dbcnum, CID dom, uint32_t mask);
// Releases the locks of set's columns (domains false) or domains (true);
// the others stay in the set.
void calc_release(uint32_t dbcnum, ColLockSet& set, bool domains);
// dst emptied under its write lock: 0, or the lock's status.
int calc_empty_dst(uint32_t dbcnum, CID dst);
// A column operand without tuples: EMPTY, and not a delta over a base
// that holds some (the delta then reads as its base).
bool calc_no_tuples(uint32_t dbcnum, CID col);

// ---- Expression evaluation (cexpr_eval, cexpr_kern, cexpr_assign) ----
// One source of an expression partition: a column (styp non-zero) read
// through its entity map EUV over the evaluated rows, or a literal (val,
// converted into numbuf for numeric and date types).
struct SRC {
  uint32_t colf;  // EUV built here (released by the kernel)
  uint32_t domf;  // the domain opened here (dstat, readers)
  uint32_t styp;  // column type, 0 for a literal
  uint32_t dtyp;  // data type (0: a number without a domain)
  uint32_t qbdf;  // value-coded (no domain, NATURAL, INTEGER)
  uint32_t kind;  // dom_class of the type
  uint64_t bias;
  uint64_t blen;  // bytes of valbuf
  CID dom, delta, base;
  VAL val;
  CNUM numbuf[64];
  uint8_t* valbuf;
  VID EUV;  // per evaluated row its entity, then its value id in the store
  VID VUV, LOV, SDV;
  CTXREG *ctxLOV, *ctxSDV;
  CSTATS dstat;
};

// One partition of an expression. s[1] .. s[3] are the sources.
struct EXPRINFO {
  uint32_t dbcnum, exprop, param1, param2, param3;
  uint32_t dtyp;  // 0: every source a literal, the result a text
  uint32_t ddtyp, seltyp;
  uint64_t dbias;
  uint32_t maxlen, nullf;
  uint32_t rusndx;  // the source whose inverted lists give the result (0: none)
  uint32_t mutnum;  // guards the adds to ddom (0: one partition)
  VAL dstval;
  CID ddom;
  VID E_s, vals, selRSV, genRUS;
  uint64_t cntT_s;
  uint32_t dbzerr;  // the session's division-by-zero setting
  SRC s[4];
};

// The stored-value result writer: values in chunks of chunksiz rows, each
// full chunk added to dom (under mutnum when not 0) before the next.
struct DSTINFO {
  uint64_t chunksiz, chunkcnt;
  uint32_t mutnum, dtype;
  uint64_t elt0;
  CID dom;
  VID E_s, vals, svec;
  CNUM* numbuf;
  VALINFO vi;
};

// Thresholds of the evaluation (tests lower them; 0 keeps the default).
struct ExprLimits {
  uint64_t rus_rows = 131072;        // rows up to which no inverted-list sample is taken
  uint64_t big_rows = 100663296;     // rows from which the sample needs 4096 rows a value
  uint64_t mpart_rows = 100663295;   // rows above which partitions are tried
  uint64_t chunk_rows = 67108864;    // rows of a chunk of values added at once
  uint64_t batch_rows = 0;           // rows of a batch (0: the sort buffer's share)
  uint64_t slice_bytes = 0;          // bytes of a column source's value slice (0: by rows)
  uint64_t poll_rows = 16384;        // rows between polls of the deadline
  uint64_t window = 0;               // positions of a window of col_expr_assign (0: the buffer's)
  bool force_rus = false;            // take the inverted-list path whenever it has a candidate
};
extern ExprLimits expr_limits;
void expr_set_limits(const ExprLimits* lim);  // null: the defaults
// What the kernels did since the last reset: operations computed, rows
// that reused the previous result, batch refills after a shrink, chunks
// added, values fetched into the slices, and the path of the last call
// (0 literal, 1 direct, 2 inverted lists, 3 partitioned).
struct ExprCounters {
  uint64_t evals, skips, shrinks, chunks, fetched;
  uint32_t path;
};
ExprCounters expr_counters();
void expr_counters_reset();

// A literal source described (a column source only gets its fields): 0 or
// the conversion's code.
int col_eval_getsrc(SRC* src, uint32_t ctype, uint32_t dtype, const VAL* val);
// Rounding and range check of a numeric result in place.
int col_eval_trunc(CNUM* num, uint32_t prec, uint32_t scale, uint32_t range);
// The kernels by operand count.
int col_eval_uni(EXPRINFO* einfo);
int col_eval_bin(EXPRINFO* einfo);
int col_eval_tri(EXPRINFO* einfo);
// Adds a kernel's counts (any thread) / notes the path a call took.
void expr_counters_add(const ExprCounters& c);
void expr_counters_note_path(uint32_t path);
// Codes of the relevance ranking's setup.
constexpr int EX_BADSEARCHTYPE = -312;  // invalid relevance search type
constexpr int EX_BADSEARCH = -313;      // invalid relevance search string
constexpr int EX_NOSEARCH = -817;       // the search could not be prepared
