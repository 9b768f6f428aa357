// The stored routine blob: one contiguous image of little-endian 64-bit
// words that the routine compiler writes, the catalog stores, and the
// routine executor, the cursor layer, the diagnostics and the listing read
// in place from the routine cache. This header is the one statement of its
// layout; every writer and reader goes through it.
//
//   offset 0   header: lRoutineSize (bytes of the blob), lRoutineId
//   offset 16  exception section: entry count n, then n entries
//   code segment (first `alloc`, last `return`), end word 21317
//   handler segment (bodies, each ending with `return`), end word 21317
//   data segment (expression trees, activation records), end word 21317
//
// lRoutineSize = (offset of the code segment's end word) + handler segment
// size + data segment size + 24. Blob operands are byte offsets from the
// blob's first byte; thread operands are byte offsets into the thread
// memory of one execution, whose size the `alloc` operand names.
//
// Settled points the compiler, the blob writer, the executor and the
// listing share:
//  - An exception entry is all words: Id, type, flags, handler offset, the
//    scope end offset (types 743 and 745 only), and the SQLSTATE's five
//    characters with a zero byte and two zero fill bytes in one word: 40
//    bytes for 742, 48 for 743 and 745. The code segment starts at 24 plus
//    the entries' sizes (24 without handlers).
//  - A QEP activation record is all words: plan id, close flag, input
//    count, inputs, output count, outputs.
//  - Argument i of a call goes to the callee's thread memory at its slot:
//    each slot starts at the next multiple of 8 after the previous one's
//    end (rtnArgSlotOffset), as the compiler lays out the variables.
//  - A positioned delete or update record carries the delete or update
//    plan's id where a fetch carries its orientation.
//  - A diagnostics item is three words: the target slot's thread offset,
//    the item code and the target variable's SQL type code, so an item is
//    converted into its target and never overruns the slot.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/prs/prstokens.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/envblock.h"

// ---- Words --------------------------------------------------------------------
// Every field is read and written with these, at any byte position.
inline int64_t rtnGetWord(const char* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return static_cast<int64_t>(v);
}
inline void rtnPutWord(char* p, int64_t value) {
  auto v = static_cast<uint64_t>(value);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  memcpy(p, &v, sizeof v);
}
constexpr int64_t RTN_WORD = 8;

// ---- Header and exception section -----------------------------------------------
struct psmRoutineHdr {
  int64_t lRoutineSize;
  int64_t lRoutineId;
};
static_assert(sizeof(psmRoutineHdr) == 16);

constexpr int64_t RTN_HDR_SIZE = 16;
constexpr int64_t RTN_EXC_COUNT_OFF = 16;  // word 2: number of exception entries
constexpr int64_t RTN_EXC_FIRST = 24;      // first entry; the code segment when there is none
constexpr int64_t sSegEnd = 21317;         // ends each of the three segments
constexpr int64_t RTN_END_WORDS = 24;      // the three end words, counted in lRoutineSize

// Handler kinds are the parser's tokens tok::HCONTINUE 742, tok::HEXIT 743
// and tok::HUNDO 745.
using tok::HCONTINUE;
using tok::HEXIT;
using tok::HUNDO;
// Entry flags.
constexpr int64_t rtnEXC_IN_HANDLER = 0x1;  // declared inside another handler's body
constexpr int64_t rtnEXC_CLASS = 0x2;       // matches the SQLSTATE's first two characters
constexpr int64_t rtnEXC_EXACT = 0x4;       // matches the whole SQLSTATE
// SQLEXCEPTION: every SQLSTATE of a class other than 00, 01 and 02 (the
// entry's SQLSTATE is empty). SQLWARNING and NOT FOUND are the classes 01
// and 02. An exact match goes before a class, a class before this.
constexpr int64_t rtnEXC_ANY_EXCEPTION = 0x8;
constexpr int64_t rtnEXC_FLAGS = rtnEXC_IN_HANDLER | rtnEXC_CLASS | rtnEXC_EXACT | rtnEXC_ANY_EXCEPTION;
// The SQLSTATE characters an entry of these flags names: 5, 2 or none.
constexpr int rtnExcStateChars(int64_t flags) {
  return (flags & rtnEXC_EXACT) ? 5 : (flags & rtnEXC_CLASS) ? 2 : 0;
}

// Field offsets inside an entry; the SQLSTATE follows the scope end word
// when there is one.
constexpr int64_t RTN_EXC_ID = 0;
constexpr int64_t RTN_EXC_TYPE = 8;
constexpr int64_t RTN_EXC_FLAGS_OFF = 16;
constexpr int64_t RTN_EXC_HANDLER = 24;
constexpr int64_t RTN_EXC_SCOPE = 32;
constexpr bool rtnExcHasScope(int64_t type) { return type == HEXIT || type == HUNDO; }
constexpr int64_t rtnExcSqlstateOff(int64_t type) { return rtnExcHasScope(type) ? 40 : 32; }
constexpr int64_t rtnExcEntrySize(int64_t type) { return rtnExcSqlstateOff(type) + RTN_WORD; }
static_assert(rtnExcEntrySize(HCONTINUE) == 40 && rtnExcEntrySize(HEXIT) == 48 && rtnExcEntrySize(HUNDO) == 48);

// ---- Instructions -------------------------------------------------------------------
// The code is the low 8 bits of the opcode word (263 is `test`).
enum rtnOpcode : int64_t {
  rtnOP_ALLOC = 1,
  rtnOP_COPY = 2,
  rtnOP_EVAL = 3,
  rtnOP_SQLOP = 4,
  rtnOP_CALL = 5,
  rtnOP_RETURN = 6,
  rtnOP_TEST = 7,
  rtnOP_JUMP = 8,
  rtnOP_COMMIT = 9,
  rtnOP_ROLLBACK = 10,
  rtnOP_CRSOP = 11,
  rtnOP_ACTIVATE = 12,
  rtnOP_DEACTIVATE = 13,
  rtnOP_GETDIAG = 14,
};
constexpr int64_t RTN_OPCODE_MAX = 14;
constexpr int64_t rtnOpcodeOf(int64_t word) { return word & 0xFF; }

struct rtnInstrInfo {
  int64_t Code;
  const char* Mnemonic;  // as the routine listing prints it
  int64_t Words;         // opcode word included
};
// Indexed by code; entry 0 is no instruction.
constexpr rtnInstrInfo rtnInstrTable[RTN_OPCODE_MAX + 1] = {
    {0, nullptr, 0},
    {rtnOP_ALLOC, "alloc", 2},
    {rtnOP_COPY, "copy", 4},
    {rtnOP_EVAL, "eval", 4},
    {rtnOP_SQLOP, "sqlop", 3},
    {rtnOP_CALL, "call", 2},
    {rtnOP_RETURN, "return", 1},
    {rtnOP_TEST, "test", 3},
    {rtnOP_JUMP, "jump", 2},
    {rtnOP_COMMIT, "commit", 1},
    {rtnOP_ROLLBACK, "rollback", 1},
    {rtnOP_CRSOP, "crsop", 3},
    {rtnOP_ACTIVATE, "activate_handler", 2},
    {rtnOP_DEACTIVATE, "deactivate_handler", 2},
    {rtnOP_GETDIAG, "getdiag", 3},
};
constexpr const rtnInstrInfo* rtnInstr(int64_t code) {
  return code >= 1 && code <= RTN_OPCODE_MAX ? &rtnInstrTable[code] : nullptr;
}
static_assert(rtnInstrTable[rtnOP_TEST].Code == rtnOP_TEST && rtnInstr(rtnOpcodeOf(263))->Code == rtnOP_TEST);
static_assert(rtnInstr(0) == nullptr && rtnInstr(15) == nullptr && rtnInstr(rtnOpcodeOf(sSegEnd)) == nullptr);

// ---- Evaluation tags (third operand of `eval`) ----------------------------------------
enum rtnEvalStmts : int64_t {
  rtnSET = 0,
  rtnIF = 1,
  rtnELSEIF = 2,
  rtnCASE = 3,
  rtnWHEN = 4,
  rtnWHILE = 5,
  rtnUNTIL = 6,
  rtnRETURN = 7,
  rtnDIAGCOND = 8,
  rtnDEFAULT = 9,
  rtnCALLPARAM = 10,
};
constexpr int64_t RTN_EVAL_TAGS = 11;
// An evaluated tree tagged semTAG_PSM_EXPR is an expression (word 1 its
// result type); any other tree is a condition whose result is a truth word.
constexpr int64_t RTN_GETDIAG_FUNCTION_CODE = 666;  // the condition number's evaluation keeps the area

// The command function the diagnostics area reports for a tag.
struct rtnEvalFuncInfo {
  char Identifier[128];
  int64_t Code;
};
static_assert(sizeof(rtnEvalFuncInfo) == 136);
constexpr rtnEvalFuncInfo rtnEvalFunc[RTN_EVAL_TAGS] = {
    {"ASSIGNMENT", 5}, {"IF", 88},   {"IF", 88},     {"CASE", 86},           {"CASE", 86},      {"LOOP", 90},
    {"LOOP", 90},      {"RETURN", 58}, {"GET DIAGNOSTICS", 666}, {"ASSIGNMENT", 5}, {"CALL", 7},
};

// ---- Activation records (data segment) -------------------------------------------------
// Every entry of a record is a value entry, laid out as rtnPent: lSize
// (bytes of the slot), lOffset (its thread offset), Type (SQL type code).
constexpr int64_t RTN_PENT_SIZE = 24;
static_assert(sizeof(rtnPent) == RTN_PENT_SIZE && offsetof(rtnPent, lOffset) == 8 && offsetof(rtnPent, Type) == 16);

// QEP activation record (`sqlop`): plan id, close flag, input count n,
// n entries, output count m, m entries.
constexpr int64_t RTN_QEP_PLAN = 0;
constexpr int64_t RTN_QEP_CLOSE = 8;
constexpr int64_t RTN_QEP_NINS = 16;
constexpr int64_t RTN_QEP_INS = 24;
constexpr int64_t rtnQepRecSize(int64_t n, int64_t m) { return 40 + RTN_PENT_SIZE * (n + m); }

// Call activation record (`call`): routine id, entry count n, n entries
// (a function's result slot first).
constexpr int64_t RTN_CALL_ROUTINE = 0;
constexpr int64_t RTN_CALL_COUNT = 8;
constexpr int64_t RTN_CALL_ENTRIES = 16;
constexpr int64_t rtnCallRecSize(int64_t n) { return 16 + RTN_PENT_SIZE * n; }
static_assert(rtnCallRecSize(3) == 88);

// Cursor operations (word 1 of a cursor record) and the FOR loop's.
constexpr int64_t rtnCRS_OPEN = 2;
constexpr int64_t rtnCRS_FETCH = 3;
constexpr int64_t rtnCRS_DELETE = 4;
constexpr int64_t rtnCRS_UPDATE = 5;
constexpr int64_t rtnCRS_CLOSE = 8;
constexpr int64_t rtnCRS_FOR_OPEN = 256;
constexpr int64_t rtnCRS_FOR_FETCH = 512;
constexpr int64_t rtnCRS_FOR_CLOSE = 4096;
constexpr bool rtnCrsOpValid(int64_t op) {
  return op == rtnCRS_OPEN || op == rtnCRS_FETCH || op == rtnCRS_DELETE || op == rtnCRS_UPDATE ||
         op == rtnCRS_CLOSE || op == rtnCRS_FOR_OPEN || op == rtnCRS_FOR_FETCH || op == rtnCRS_FOR_CLOSE;
}
// Cursor activation record (`crsop`): plan id, operation, for a fetch the
// orientation and for a positioned delete or update the delete or update
// plan's id, entry count n, n entries.
constexpr int64_t RTN_CRS_PLAN = 0;
constexpr int64_t RTN_CRS_OP = 8;
constexpr bool rtnCrsHasOperand(int64_t op) { return op == rtnCRS_FETCH || op == rtnCRS_DELETE || op == rtnCRS_UPDATE; }
constexpr int64_t rtnCrsCountOff(int64_t op) { return rtnCrsHasOperand(op) ? 24 : 16; }
constexpr int64_t rtnCrsRecSize(int64_t op, int64_t n) { return rtnCrsCountOff(op) + 8 + RTN_PENT_SIZE * n; }

// Diagnostics activation record (`getdiag`): for the condition form the
// condition number slot's thread offset (an integer slot: indicator and
// 8-byte value), item count n, n items of three words.
constexpr int64_t rtnSTATEMENT = 1;
constexpr int64_t rtnCONDITION = 2;
constexpr int64_t RTN_DIAG_ITEM_SIZE = 24;
constexpr int64_t RTN_DIAG_ITEM_TARGET = 0;
constexpr int64_t RTN_DIAG_ITEM_CODE = 8;
constexpr int64_t RTN_DIAG_ITEM_TYPE = 16;
constexpr int64_t rtnDiagCountOff(int64_t form) { return form == rtnCONDITION ? 8 : 0; }
constexpr int64_t rtnDiagRecSize(int64_t form, int64_t n) {
  return rtnDiagCountOff(form) + 8 + RTN_DIAG_ITEM_SIZE * n;
}
constexpr int64_t RTN_DIAG_COND_SLOT = 16;  // bytes of the condition number slot read

// Diagnostics item codes are the parser's tokens (tok::XNUMBER 718 to
// tok::XMESSAGE_LENGTH 733, tok::XCONSTRAINT_SCHEMA 776 to
// tok::XPARAMETER_NAME 782); 723 and 724 have no value and read NULL.
// The form an item belongs to, or 0 for a code that is no item.
constexpr int64_t rtnDiagItemForm(int64_t code) {
  if (code >= tok::XNUMBER && code <= tok::XTRANSACTION_ACTIVE) return rtnSTATEMENT;
  if ((code >= tok::XCONDITION_NUMBER && code <= tok::XMESSAGE_LENGTH) ||
      (code >= tok::XCONSTRAINT_SCHEMA && code <= tok::XPARAMETER_NAME))
    return rtnCONDITION;
  return 0;
}
// Whether a diagnostics target of this SQL type takes every item: the
// numeric types, DECIMAL, CHAR and VARCHAR.
bool rtnDiagTargetType(int64_t type);

// Byte offset in the callee's thread memory of argument slot i, given the
// slot sizes of the arguments before it: each slot starts at the next
// multiple of 8 after the previous one's end.
constexpr int64_t rtnArgSlotNext(int64_t offset, int64_t lSize) { return (offset + lSize + 7) & ~int64_t{7}; }

// ---- Checker --------------------------------------------------------------------------
// Validates a blob of routine lRoutineId before its first instruction runs:
// lBytes is what may be read at pcBase (the cached object's size). Checks:
// lRoutineSize within lBytes and in step with the three end words; the
// routine id; the entries' count, Ids, types, flags, SQLSTATEs, handler
// offsets (instruction starts in the handler segment) and scope ends
// (instruction starts in the code or handler segment); every instruction of
// both segments a code 1 to 14 with its words inside its segment, `alloc`
// only first and `return` last; blob operands where they belong (targets
// at instruction starts, trees and records in the data segment with their
// counts and entries inside it, tags, forms, cursor operations, item codes
// and target types valid, handler Ids below the count); every thread
// operand and entry slot, with its size, inside the `alloc` size (an
// `eval` of an expression tree: its result type's slot).
// A failure raises a data exception (excDATA, the blob as its object)
// whose message names the routine id and the offset; nothing has run.
// Returns the segment bounds it found.
struct rtnBlobLayout {
  int64_t lCodeStart;   // first instruction
  int64_t lCodeEnd;     // the code segment's end word
  int64_t lHandlerEnd;  // the handler segment's end word
  int64_t lDataEnd;     // the data segment's end word (lRoutineSize - 8); data starts at lHandlerEnd + 8
  int64_t lThreadSize;  // the `alloc` operand
};
rtnBlobLayout rtnCheckBlob(envblock* env, const char* pcBase, int64_t lBytes, int64_t lRoutineId);
