// Expression evaluation value by value: constant nodes, the four arithmetic
// operators and CONCAT, converted into the type the tree declares; value
// comparison under every operator with a three-valued answer; stored boolean
// predicates; the conversions between value slots, working values and result
// records. Every number is worked on as an exact engine decimal.
//
// Failures are recorded in the request's error word (4 overflow, 5 invalid
// date, 194 division by zero, 267 undefined number, 421 any other decimal
// failure, 247 text that is no date or time) and raised only by
// expEvalExpression and expCalcError. An operator outside expCal's table,
// and a host variable, routine variable or stored-function call without a
// thread state object, records EXP_NOT_EVALUATED instead: analysis keeps the
// node as it is, and a run-time evaluation raises "N0001".
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/math/cnum.h"
#include "common/encrypt/wdbgenkey.h"
#include "server/jastrel/util/envblock.h"

// Not one of the evaluator's codes: the node is left for run time.
constexpr int64_t EXP_NOT_EVALUATED = 100000;

// The unconstrained decimal (precision 0, scale 50) that working values hold.
constexpr uint32_t EXP_WORK_DECIMAL = 0x10000032;

// Working value: every number as a decimal; a character or binary value as
// the address of its bytes and their count.
union expd_typeval {
  CNUM dec[44];
  double d;
  int16_t dt[3];
  uint8_t tm[3];
  uint8_t ts[12];
  const char* p;
};
struct expd_type {
  int64_t lIsNull;
  expd_typeval uValue;
  int64_t sPrecAndScale;
  int64_t sType;
  int64_t sLength;
};
using Expr_t = expd_type;

// Result record: lIsNull and uVal are laid out like a value slot of the type.
union d_typeval {
  int16_t si;
  int64_t li;
  uint64_t ul;
  float sfl;
  double fl;
  int16_t dt[3];
  uint8_t tm[3];
  uint8_t ts[12];
  CNUM dec[28];
  const char* p;
};
struct d_type {
  int64_t lIsNull;
  d_typeval uVal;
  int64_t sPrecAndScale;
  int64_t sType;
  int64_t sLength;
};
static_assert(offsetof(d_type, uVal) == 8 && sizeof(d_typeval) == 32);

// Bytes of a value slot of the type: the 8-byte null indicator and the value.
int64_t expSlotSize(int64_t type);

// ---- Operands, special registers, routine calls, generated keys ---------------

// A stored function's call: the request, the calling routine (null from an
// expression), the call record (from word 7 of the function node) and the
// thread state object its entry offsets are resolved against. The routine
// executor reads the arguments from and writes the result to that object.
using expRoutineCallFn = void (*)(envblock* envptr, void* pvCallingRoutine, const char* pcCallRecord,
                                  void* pvThreadBase);
// Installs the routine executor's call; null restores the default, which
// raises "0A000" -64 "stored functions are not available".
void expSetRoutineCall(expRoutineCallFn fn);

// A special register (1118 date, 1119 time, 1120 user, 1121 timestamp, 1123
// time zone, 1189 authorization id, 1190 server) into value (at least 188
// bytes) and its type; dowhat non-zero: the type only. An unknown code
// leaves both untouched.
void expEvalSpec(envblock* envptr, int64_t lSpecType, char* value, int64_t* type, int64_t dowhat);
// A register text into a slot: null word 0, the text blank-padded to n and
// upper-cased, a NUL after the n-th character.
void XUtilSpecRegisterLoad(envblock* envptr, char* pszOutValue, const char* pszInValue, int64_t iOutValueSize);

// A generated key's output area and length (19 once written).
struct expKeyVal {
  char* val;
  int64_t len;
};
// The 128 key digits.
extern const char* const m_r128;
// The key text of a digest (read as a little-endian 128-bit number).
void x128str(const uint8_t digest[16], expKeyVal* pVal);
// The key of NUL-terminated engine texts: each followed by 0xFF in the
// digest, an empty text counted as one blank. 0, or -1 when no digest could
// be made (more than 16 texts, or the digest library failed).
int expGenKeyEval(int64_t nParmsCount, const char* const* pv, expKeyVal* pVal);

// Evaluates the operator node (or constant, or expression header) into the
// result type. On a recorded failure the result record is left untouched.
void expCalcExpr(envblock* envptr, const char* pcExpr, void* pcThreadStObj, d_type* pstResult, int64_t lResultType);
// Raises the SQL error of the recorded code; returns only when it is 0.
void expCalcError(envblock* envptr);
// A stored expression (expression header, cast, scalar or special register)
// into the value slot of its type; a division by zero gives NULL, and no
// recorded error, when the session's lAlterDivision is set. A condition root
// (AND, OR, NOT, a comparison, a range, 1304 true, 1305 false) writes its
// truth as a 64-bit word at pcResultLoc: 1 true, 0 false, 2 unknown.
// Returns the warning count (0 or 1).
int expEvalExpression(envblock* envptr, const char* pcExprTree, char* pcResultLoc, void* pvThreadStObj);
// The value of a constant node with its null flag, as a result record of the
// node's own type.
void expGetConstVal(envblock* envptr, const char* pcConst, d_type* pstValue);

// Value slot to working value; 0.
int expMakeExprVal(envblock* envptr, Expr_t* pstReturn, const char* pcValue, int64_t lValType);
// Non-null working value to a result record of rtype.
void expRecover(envblock* envptr, int64_t rtype, d_type* rp, const Expr_t* expvalue);
// Result record to value slot; the warning count (1 when bytes were cut).
int expCreateEngVal(envblock* envptr, const d_type* pstExpValue, char* pcResult, int64_t lRetType);
// One node into a working value.
void expCal(envblock* envptr, const char* pcExprTree, Expr_t* pstReturnVal, void* pcThreadStObj);
// dp1 op dp2 into rp, whose sType selects the arithmetic; 0 or the negated code.
int64_t expCalcArith(envblock* envptr, const Expr_t* dp1, int64_t op, const Expr_t* dp2, Expr_t* rp);

// Text into the value slot of a TIME, DATE or TIMESTAMP (null word, then the
// value): read by the session's picture when its format is 4, then for a
// DATE a seven-digit text as "yyyyddd" (year and day of the year), or under
// x_bHandleZevuzeDate any text of more than six characters first as the
// century-offset "yyymmdd", else as a literal. 0, or -247 when the text gives no value of that type; any other
// target or a non-character text does nothing. At most 80 characters are read.
int64_t expBindChar(envblock* envptr, const char* pszValue, char* pcDestination, int64_t eNewType,
                    int64_t eValueType, int64_t lLength);
// A date, time or timestamp image as text: format -1 is the session's
// default (for a date under x_bHandleZevuzeDate the century-offset form), 2
// the form of SQL literals sent to remote servers. 0.
int expAllToChar(envblock* envptr, const void* inptr, char* outptr, int64_t type, int64_t frmtopt);
// The same with the internal type numbers of catalog listings: 4 date, 7
// time, 11 timestamp (any other writes the empty text). No caller.
int xalltochar(envblock* envptr, const void* inptr, char* outptr, int64_t type, int64_t frmtopt);
// Date text by format: 0 "mm/dd/yyyy", 1 "dd.mm.yyyy", 2 and 3
// "yyyy-mm-dd", a negative format under x_bHandleZevuzeDate the
// century-offset "yyymmdd" and three blanks, else the session's picture; out
// holds 11 bytes (more for a picture). Time text: 0 "hh:mm AM" (hour 0 is
// "00", 24 "12 AM"), 1 and 2 "hh.mm.ss", 3 "hh:mm:ss", else the session's
// picture; out holds 9 bytes.
int xdttochar(envblock* envptr, const void* date, char* out, int64_t format);
int xtmtochar(envblock* envptr, const void* time, char* out, int64_t format);

// ---- Slot conversions ------------------------------------------------------

// The slot item of type into a result record of rslttype: 1 when the slot is
// NULL (only rslt's lIsNull is set), else 0; failures are recorded.
int expConvertVal(envblock* envptr, const char* item, int64_t type, int64_t rslttype, d_type* rslt);
// The slot pcOldVal of eOldType converted into the slot pcDestination of
// eNewType (equal types: copied); the warning count (1 when bytes were cut).
// Failures are recorded in the request's error, not raised.
int utlConvertInto(envblock* envptr, const char* pcOldVal, int64_t eOldType, char* pcDestination, int64_t eNewType);
// A condition record of the user's routine diagnostics area: 184 bytes of
// its memory object, the first 128 cleared; null without an area.
void* expDiagExpr(envblock* envptr);

// ---- Value comparison ------------------------------------------------------

// What a comparison function reads: the two values (behind their null
// words), their lengths, the tolerance index of floats and the rank table of
// texts.
struct expCompare {
  const void* pvData1;
  int64_t lLen1;
  const void* pvData2;
  int64_t lLen2;
  int64_t sPrec;
  const uint8_t* pbyRank;
};
// The order of the two values: -1, 0 or 1.
using expCompFunc = int (*)(expCompare* pstCompInfo);

// pcItem1 comparator pcItem2 (codes 1 to 26), value slots of lType1 and
// lType2; numbers are brought to their common comparison type first. 1 true,
// 0 false, 2 unknown; a NULL is true under the negated codes 21 to 26 ("not
// true"), which the rewrite of quantified comparisons relies on. lParam: the
// escape character of LIKE, the distance of a spelling match, else the
// collation code (170 to 174 the built-in tables, any other the current
// database's). Text match (19, 20) raises "0A000": it has no single-value form.
int expFldComp(envblock* envptr, const char* pcItem1, int64_t comparator, const char* pcItem2, int64_t lType1,
               int64_t lType2, int64_t lParam);
// The order of two slots (-1, 0, 1), 2 when either is NULL.
int expFieldCompare(envblock* envptr, const char* item1, const char* item2, int64_t Type1, int64_t Type2,
                    int64_t vType);
// Fills the record for the type pair and returns its function; a pair
// outside the table fails an internal check.
expCompFunc expSetCompFunc(envblock* envptr, expCompare* pstCompInfo, const char* item1, const char* item2,
                           int64_t Type1, int64_t Type2, int64_t vType);
// The engine's sound (1296), regular-expression (1297) or spelling (1297 +
// distance) match of the text against the pattern, over a temporary relation
// that is removed on every path: 0 match, 1 none. Engine failures are raised.
int expCorvaneCompare(envblock* envptr, const char* pcItem1, int64_t lType1, const char* pcItem2, int64_t lType2,
                      int64_t lOp);
// The 256 ranks of a collation code: 170 to 174 the built-in tables, any
// other the current database's, the identity without one.
const uint8_t* expRankTable(envblock* envptr, int64_t vType);

// ---- Predicates ------------------------------------------------------------

// Truth of a stored predicate (AND, OR, NOT, comparisons, ranges, the
// constants 1304 and 1305): 1 true, 0 or 3 false, 2 unknown, negative the
// negated request error. pcThreadStObj holds the operands' result buffers and
// the values of PVCOMPV; null when folding constants.
int64_t expProcessBoolean(envblock* envptr, const char* pcExpr, void* pcThreadStObj);
// The connectives over truth values (3 is a false that OR keeps: 3 OR 3 is
// 3; negative values are errors): AND keeps its left operand when that is
// false or an error; OR of an error and a non-true value is 0 (the error
// stays recorded); NOT passes errors and unknown.
int64_t expTruthAnd(int64_t left, int64_t right);
int64_t expTruthOr(int64_t left, int64_t right);
int64_t expTruthNot(int64_t value);
// The values of the two operands that words 1 and 2 of pcExpr link to; 0.
int expCalcExprs(envblock* envptr, const char* pcExpr, const char** ppcItem1, int64_t* plType1,
                 const char** ppcItem2, int64_t* plType2, void* pcThreadStObj);
// One operand's slot and type: an expression evaluated into its thread
// buffer (a call-heap slot without a thread state object), a subquery's
// result slot, or a constant's own slot. Other tags leave both untouched; 0.
int expProcessValue(envblock* envptr, const char* pcTree, void* pcThreadStObj, const char** ppcResult,
                    int64_t* plType);
// 1 when the comparison (or IN, NOT IN list) of two constant operands is
// true, else 0; a type pair analysis refuses raises "22500" "type mismatch".
int expTwoConstRelopFolding(envblock* envptr, int64_t lOper, const char* pcLnode, const char* pcRnode, int64_t lParm);
