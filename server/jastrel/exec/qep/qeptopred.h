// Thread records of the predicate nodes: restriction (23), boolean operator
// (24), column comparison (30).
#pragma once

#include "server/jastrel/exec/qep/qeptokit.h"

// ---- 23 restriction ---------------------------------------------------------------

struct qepNrto {
  uint64_t* plAtt;      // the column's attribute slot
  uint64_t* plColSel;   // the input selector slot, or a zero word when there is none
  uint64_t lRelId;      // this execution's temporary relation
  uint64_t lSelRel;     // the result selector made by this execution
  uint64_t lSelCid;     // its column
  uint64_t lDomValsCid;  // the column of found domain values
  uint64_t* plSel;      // the result slot
  uint64_t* plDuplSel;  // the duplicate slot, or null
  int64_t sState;       // QEP_NR_OPEN, QEP_NR_RAN
  VALS* pstVals;        // the value list handed to the engine (x_SessHeap), or null
};
static_assert(sizeof(qepNrto) == 80 && offsetof(qepNrto, lSelRel) == 24 && offsetof(qepNrto, plSel) == 48 &&
              offsetof(qepNrto, pstVals) == 72);
static_assert(sizeof(qepNrto) <= qepStateObjSize(14, 0));

constexpr int64_t QEP_NR_OPEN = 1;  // opened
constexpr int64_t QEP_NR_RAN = 2;   // a full execution (short cuts leave QEP_NR_OPEN)
// The duplicate slot while nothing is saved in it.
constexpr uint64_t QEP_NR_NOTHING_SAVED = 0x7fffffffffffffffull;

// Bits of qepNrso::sFlag.
constexpr int64_t QEP_NR_NEEDED_MAP = 0x1;  // run pstNode even when cut short
constexpr int64_t QEP_NR_NEGATE = 0x10;     // input rows minus the matching rows
constexpr int64_t QEP_NR_NOT_AMONG = 0x20;  // rows whose non-null value is not among the found values
constexpr int64_t QEP_NR_TWO_VALUES = 0x40;  // both operands are values: decided once
// The escape character of LIKE.
constexpr char qepNrEscape(int64_t sFlag) { return static_cast<char>((sFlag >> 8) & 0xFF); }

// Bits of qepNrvals::sFlag.
constexpr int64_t QEP_NRV_CONSTANT = 1;  // in the data segment
constexpr int64_t QEP_NRV_HOSTVAR = 2;   // in thread memory
constexpr int64_t QEP_NRV_EXPR = 4;      // an expression in the data segment, evaluated at fetch

// Predicate codes of qepNrso::lOper.
constexpr int64_t QEP_NR_TRUE = 3, QEP_NR_FALSE = 4, QEP_NR_TEXT = 19;
constexpr int64_t QEP_NR_EQ = 1281, QEP_NR_NE = 1282, QEP_NR_LE = 1283, QEP_NR_LT = 1284, QEP_NR_GT = 1285,
                  QEP_NR_GE = 1286, QEP_NR_IN = 1287, QEP_NR_NOTIN = 1288, QEP_NR_LIKE = 1294,
                  QEP_NR_NOTLIKE = 1295, QEP_NR_SOUND = 1296, QEP_NR_MATCH = 1297, QEP_NR_SPELL_LAST = 1306;

// What the node does with an operator: the single-value comparison when both
// operands are values (0: none; with a NULL right value nullCmp), whether a
// NULL value is accepted and which rows it stands for (existence kind).
struct qepNrOper {
  int64_t lOper;
  int64_t cmp;
  int64_t nullCmp;
  bool bAcceptsNull;
  int64_t nullExist;
};
// The operator's row; null for a code the node passes to the engine as it
// comes (the ranges 1289 to 1292 among them).
const qepNrOper* qepNrOperInfo(int64_t lOper);
// Whether a column of domain value type vtype (163 natural numbers of at most
// 18 digits, 164 integers of at most 9) must be translated into a decimal
// domain to be searched for the n values of types[] with engine texts
// texts[] (lengths lens[]).
bool qepNrMustTranslate(int64_t vtype, int64_t n, const int64_t* types, const char* const* texts, const uint64_t* lens);

// ---- 24 boolean operator -----------------------------------------------------------

struct qepNlogto {
  uint64_t lSelRel;  // the result selector made by the last combination, or 0
  uint64_t lSelCid;  // its column
  // [sNsubs + 1]: the operands' selector slots in order, then the result slot.
  uint64_t** aplSel() { return reinterpret_cast<uint64_t**>(this + 1); }
};
static_assert(sizeof(qepNlogto) == 16);
constexpr int64_t qepNlogtoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNlogto) + (n + 1) * sizeof(uint64_t*)); }
static_assert(qepNlogtoSize(2) == qepStateObjSize(15, 2) && qepNlogtoSize(1000) == qepStateObjSize(15, 1000));

// qepNlogso::lOper: the set operations; any other code goes to the engine as
// it comes.
constexpr int64_t QEP_LOGOP_AND = 81, QEP_LOGOP_OR = 82, QEP_LOGOP_MINUS = 83;
// Bit of qepNlogsubso::sFlags: the operand runs even when a conjunction is
// cut short.
constexpr int64_t QEP_LOGSUB_NEEDED_MAP = 0x1;

// Runs the operands of a boolean operator (fetch only). Whether they could
// run on worker threads is decided (a fetch, not a catalog plan, not in a
// statement block, runtime optimization bit 2, x_CpuCount at least the
// running workers and the operand count); until the workers are built they
// always run here, one after the other: a conjunction skips the operands
// after an empty one except the needed maps. Answers that decision.
bool qepMthreadLogopSub(envblock* env, qepSo* so, qepNlogso* pstSnlogso, qepNlogto* pstTnlogso);

// ---- 30 column comparison -----------------------------------------------------------

struct qepNcolcmpto {
  uint64_t* plCol1Att;   // the first column's attribute slot
  uint64_t* plCol2Att;   // the second column's
  uint64_t* plSel;       // the input selector slot, or null
  uint64_t lSelRid;      // the node's temporary relation (open to close)
  uint64_t lSelTmpSid;   // the result selector of the last execution, or 0
  uint64_t* plResSel;    // the result slot
  uint64_t* plDuplSel;   // the duplicate slot, or null
};
static_assert(sizeof(qepNcolcmpto) == 56 && offsetof(qepNcolcmpto, lSelRid) == 24 &&
              offsetof(qepNcolcmpto, plDuplSel) == 48);
static_assert(sizeof(qepNcolcmpto) == qepStateObjSize(30, 0));

// Bits of qepNColcmpso::sFlag1 and sFlag2.
constexpr int64_t QEP_CC_NEEDED_MAP = 0x1;  // both: the column's sub-plan runs even when cut short
constexpr int64_t QEP_CC_NEGATE = 0x10;     // sFlag1: input rows minus the matching rows
constexpr int64_t QEP_CC_SET = 0x80;        // sFlag2: compare with the second column's set of values
