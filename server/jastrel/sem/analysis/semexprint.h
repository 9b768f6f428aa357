// Expression analysis inside: the result stack, node building and the
// folding shared by the checks, and the checks of each node kind.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"

// Operation codes the checks name.
constexpr XLONG semOP_PLUS = 51, semOP_MINUS = 52, semOP_LDMONTHS = 78, semOP_LDDAYS = 79, semOP_LDSECONDS = 82;
constexpr XLONG semOP_CONCAT = 1079, semOP_DATE1 = 1143, semOP_DATEPIC = 1141, semOP_VALUE = 1144;
constexpr XLONG semOP_PI = 1169, semOP_SCALAR = semTAG_SCALAR, semOP_LENGTH = 5712, semOP_RELEVANCE = 1204;
constexpr int64_t semGENKEY_WORDS = 4;  // the GENKEY node: tag, argument list, buffer offset, one spare
constexpr int64_t semRESULT_LEAF = 0x20, semRESULT_HASAGGR = 0x10, semRESULT_DIVZERO = 0x80;
constexpr int64_t semRESULT_PLAIN = semRESULT_COLUMN | semRESULT_AGGREGATE | semRESULT_LEAF;

// ---- Result stack ----------------------------------------------------------
int64_t semResultCount(const semExprInfo* info);
// k = 0 is the top record.
semResult_t* semTopResult(semExprInfo* info, int64_t k);
semResult_t* semPushResult(semExprInfo* info, WdbDataType type, int64_t flags, XLONG* expr);
void semPopResults(semExprInfo* info, int64_t n);
// (a AND b) OR ((a OR b) AND 0x50).
constexpr int64_t semCombineFlags(int64_t a, int64_t b) { return (a & b) | ((a | b) & 0x50); }

// ---- Shared operands ---------------------------------------------------------
// The parser lets one operand serve several users (COALESCE, NULLIF, NVL,
// IFNULL, BETWEEN, GREATEST, DECODE): the analysis walks it once for each,
// so sharing nested in sharing doubles the walk per level. A statement's
// walks of its parse tree visit at most 16 times the distinct nodes they meet
// plus 32,768: past that the statement is refused as too complex, before the
// plan grows with it. The outermost analysis of a statement opens the
// count; nested ones (derived tables, routines' statements) share it.
struct semParseVisits {
  std::unordered_set<const void*> seen;
  uint64_t visits = 0;
};
using semExpansionScope = semOutermost<semParseVisits>;
// One visit of a parse node by an analysis walk (no scope open: counts nothing).
void semCountParseVisit(envblock* envptr, const void* node);

// ---- Nodes -----------------------------------------------------------------
// A zeroed node of `words` words in the context's MOB.
XLONG* semNewNode(semExprInfo* info, int64_t words);
XLONG* semNewNodeBytes(semExprInfo* info, int64_t bytes);
// node[word] becomes a relative link to target (0 for none).
void semSetLink(XLONG* node, XLONG word, const void* target);
// A parse link, based on the context's common space.
const XLONG* semParseLink(const semExprInfo* info, const XLONG* node, XLONG word);
bool semIsConstLike(const XLONG* n);
// The NULL constant.
XLONG* semNullConstant(semExprInfo* info);
// A constant of the type from a value slot (null word, then the value).
XLONG* semConstantFromSlot(semExprInfo* info, WdbDataType type, const void* slot);
// An OP_SCALAR wrapper of expr.
XLONG* semNewScalar(semExprInfo* info, XLONG* expr, WdbDataType type);
// The expression an OP_SCALAR wraps, or n itself.
XLONG* semUnwrapScalar(XLONG* n);
[[noreturn]] void semExprError(envblock* envptr, const char* sqlstate, int64_t code, const char* message);
// A condition with no text (kind k, ids -1) and the raised code.
[[noreturn]] void semPlainError(envblock* envptr, const char* sqlstate, int64_t objkind, int64_t code,
                                const char* message);
// Raised without a condition of its own ("0H000" when the area is empty).
[[noreturn]] void semBareError(envblock* envptr, int64_t code, const char* message);

// One operand link of a node being folded or marked.
struct semOperandLink {
  XLONG* holder;
  XLONG word;
};
// Folds or marks `node`: its operands' records ops (n of them, their links
// in links), result type r; the result lands in *out (one of the records).
// bRetry: the two-operand check's overflow retry and division rule.
void semFoldOrMark(semExprInfo* info, XLONG* node, semResult_t* const* ops, const semOperandLink* links, int n,
                   WdbDataType r, semResult_t* out, bool bRetry);

// ---- Checks -----------------------------------------------------------------
void semCheckConstant(const XLONG* pcNode, semExprInfo* info);
void semCheckNullConstant(const XLONG* pcNode, semExprInfo* info);
void semCheckHostVariable(const XLONG* pcNode, semExprInfo* info);
void semCheckUnaryFunction(const XLONG* pcNode, semExprInfo* info);
void semCheckNaryExpression(const XLONG* pcNode, semExprInfo* info);
void semCheckTernaryFunction(const XLONG* pcNode, semExprInfo* info);
void semCheckAtomicFunction(const XLONG* pcNode, semExprInfo* info);
void semCheckValueFunction(const XLONG* pcNode, semExprInfo* info, semNodeType_t eType);
void semCheckComparison(const XLONG* pcNode, semExprInfo* info);
void semCheckUserFunctionCall(const XLONG* pcNode, semExprInfo* info);
void semCheckCase(const XLONG* pcNode, semExprInfo* info);
void semCheckGenkey(const XLONG* pcNode, semExprInfo* info);
// Sub-queries and IN lists: their record on the stack (the left operand's
// record becomes the predicate's).
void semCheckSubQueryPredicate(const XLONG* pcNode, semExprInfo* info);
void semCheckExistsPredicate(const XLONG* pcNode, semExprInfo* info);
void semCheckScalarSubq(const XLONG* pcNode, semExprInfo* info);
void semCheckInListPredicate(const XLONG* pcNode, semExprInfo* info);
// A character constant as a new constant of the temporal type, or null when
// it is no such constant or does not convert.
XLONG* semConvertTextConstant(semExprInfo* info, const XLONG* constant, WdbDataType target);
// The WHEN condition to use for the analysed condition pcWhen.
XLONG* semCheckNVL(envblock* envptr, semExprInfo* info, XLONG* pcWhen);
// Converts operands where dates, times and intervals meet numbers or
// strings; true when they cannot be made to fit.
bool semCheckDateTime(semExprInfo* info, semResult_t* pstExpr1, semResult_t* pstExpr2, XLONG lop);
