// Data type rules: the derived notions over the type codes, the common type
// of a comparison, the result type of arithmetic, assignment checks, the
// typing of parameter markers, type names, small integer constants and the
// client's type codes. The records expression analysis hands to the rules
// (semResult_t, semExprInfo) are declared here.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

// One analysed operand.
struct semResult_t {
  WdbDataType stype;  // type of the value
  int64_t sFlags;     // semRESULT_* flags
  XLONG* pcExpr;      // analysed expression (top node, column symbol or aggregate reference)
};
constexpr int64_t semRESULT_SCALAR = 0x01;
constexpr int64_t semRESULT_COLUMN = 0x02;
constexpr int64_t semRESULT_AGGREGATE = 0x04;
constexpr int64_t semRESULT_KNOWN = 0x08;
constexpr int64_t semRESULT_OPENMARKER = 0x40;  // a parameter marker whose type was open

enum semExprPurpose : int64_t {
  semProjection = 0,
  semRestriction = 1,
  semViewDefn = 2,
  semInsertion = 3,
  semRoutineExpr = 4,
};

// Expression-analysis context, one per clause or expression.
struct semExprInfo {
  char* pcCommonSpace;  // base added to every parse-tree link; the walker's first caller word
  MOB ResultStack;      // stack of semResult_t
  semExprPurpose ePurpose;
  envblock* envptr;
  MOB Mob;              // receives every node built
  int64_t lGregFlag;    // clause flag given to column references
  XLONG* pcQuery;       // the query block, or null
  XLONG* arpHostVars;   // host-variable table: three-word semVARIABLE entries, or null
  semVSTNode_t* pVSL;   // a routine's variable symbol list, or null
  semTreeInfo* pstParseTree;
  semTreeInfo* pstSemanticTree;
};

// "IntegerDivisionScale": scale of an integer division, 0 (off) to 50. Set
// once at start-up, before requests run.
extern int64_t x_iIntDivScale;

// Derived notions.
constexpr bool TypeIsNumeric(WdbDataType t) {
  return (t > undeterminedT && t < timeT) || (t >= decimalT && t < characterT);
}
constexpr bool TypeIsTemporal(WdbDataType t) { return t > double_floatT && t < booleanT; }
constexpr bool semTypeIsString(WdbDataType t) { return t >= characterT; }
constexpr bool semTypeIsBlob(WdbDataType t) { return t == binaryT || t == varbinaryT; }
constexpr int semDecPrecision(WdbDataType t) { return static_cast<int>((t >> 8) & 0xFF); }
constexpr int semDecScale(WdbDataType t) { return static_cast<int>(t & 0xFF); }
constexpr bool semTypeIsApprox(WdbDataType t) { return TypeType(t) == decimalT && semDecPrecision(t) == 0; }
constexpr bool semTypeIsIntegral(WdbDataType t) {
  return t <= 0x0303FFFF || (TypeType(t) == decimalT && semDecPrecision(t) != 0 && semDecScale(t) == 0);
}
constexpr WdbDataType semMakeDecimal(int p, int s) {
  return decimalT | (static_cast<WdbDataType>(p) << 8) | static_cast<WdbDataType>(s);
}
constexpr WdbDataType semMakeApprox(int digits) { return decimalT | static_cast<WdbDataType>(digits); }
constexpr WdbDataType semMakeString(WdbDataType cls, int64_t len) {
  return cls | (static_cast<WdbDataType>(len) & WDB_VARTYPE_MASK);
}
// Bytes of a value: 28 for DECIMAL and INTERVAL, the size byte of the other
// fixed types (TIME 3, DATE 6, TIMESTAMP 12), the length of a string.
constexpr int64_t semTypeLength(WdbDataType t) {
  if (t >= characterT) return t & WDB_VARTYPE_MASK;
  if (t >= decimalT) return 28;
  return (t >> 16) & 0xFF;
}
// Digits an integer type brings to decimal arithmetic (SMALLINT 5, INTEGER
// 10, UNSIGNED 19), 0 for any other type.
constexpr int semIntDigits(WdbDataType t) {
  return t == smallintT ? 5 : t == integerT ? 10 : t == unsignedT ? 19 : 0;
}

// Text name of a code, null for a class without one; an INTERVAL raises.
const char* gettypeinstr(envblock* envptr, WdbDataType type);
// Index of a class in the arithmetic table (0 to 13).
int semConvrt(WdbDataType stype);
// Common type of the two operands of a comparison; raises for a refused pair.
WdbDataType semGetComparisonType(envblock* envptr, WdbDataType stype1, WdbDataType stype2);
// Result type of op (51 OP_PLUS to 54 OP_DIV); neither type may be open.
WdbDataType semExprsltype(envblock* envptr, WdbDataType stype1, WdbDataType stype2, XLONG op);
// Raises when a value of type stype2 may not be assigned to a stype1 target.
void semAssigntype(envblock* envptr, WdbDataType stype1, WdbDataType stype2);
// An operand of open type takes stype: its result, its host-variable node
// and its entry of the host-variable table (when there is one).
void semSetTypeOfHostVar(envblock* envptr, WdbDataType stype, XLONG* arpHostVars, semResult_t* pstExpr);
// Integer value of a constant node; 0 for other types or a failed conversion.
int64_t semGET_INT_CONST_VAL(const XLONG* expr);

// Operands of the two types may be combined by lOp (a comparison, IN, NOT
// IN or one of the string and date operators); a blob beside anything but a
// text match raises "22500" -11.
bool CheckCompatibility(envblock* envptr, WdbDataType sType_1, WdbDataType sType_2, XLONG lOp);

// Adds a message condition (object kind 6) and raises code with it.
[[noreturn]] void semTypeError(envblock* envptr, const char* sqlstate, int64_t code, const char* message,
                               int64_t objid = -1);
