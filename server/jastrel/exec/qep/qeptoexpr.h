// Thread records of the expression nodes: column expression (42), case
// (43).
#pragma once

#include "server/jastrel/exec/expr/expcipher.h"
#include "server/jastrel/exec/qep/qeptokit.h"

// ---- 42 column expression ---------------------------------------------------------

// The multi-expression record of a multi-operation scope (thread memory):
// expression k has its result column at tuple k+1 of dsts, its result
// domain column at tuple k+1 of ddoms, its CEX at *srcs[k], its selection
// value at *sels[k] and its operator at exprops[k].
struct qepMultiExp {
  int64_t Cnt;   // expressions queued
  CID dsts;      // engine column of result column ids
  CID ddoms;     // engine column of result domain column ids
  CEX** srcs;
  VAL** sels;
  ARG* exprops;
};
static_assert(sizeof(qepMultiExp) == 48 && offsetof(qepMultiExp, srcs) == 24 && offsetof(qepMultiExp, exprops) == 40);

struct qepNexprparamto {
  uint64_t* plAtt;  // a column parameter's attribute word
  char* pcVal;      // a non-column parameter's value slot
  char* pcBuf;      // its engine text (x_SessHeap, open to close)
};
static_assert(sizeof(qepNexprparamto) == 24);

struct qepNexprto {
  uint64_t* plResltRid;  // the query block's result relation word
  uint64_t* plResltAtt;  // receives the result attribute
  uint64_t* plSel;       // the driving selection word, or null
  qepMultiExp* pstMultiExp;  // the enclosing multi-operation scope's queue, or null
  qepNexprparamto* astParams() { return reinterpret_cast<qepNexprparamto*>(this + 1); }
};
static_assert(sizeof(qepNexprto) == 32 && offsetof(qepNexprto, pstMultiExp) == 24);
constexpr int64_t qepNexprtoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNexprto) + n * sizeof(qepNexprparamto)); }
static_assert(qepNexprtoSize(1) <= qepStateObjSize(42, 1) && qepNexprtoSize(3) <= qepStateObjSize(42, 3) &&
              qepNexprtoSize(10) <= qepStateObjSize(42, 10));

// Bits of qepNexprparamso::sFlag; no bit: a column computed by pstNode.
constexpr int64_t QEP_EXPR_CONSTANT = 0x1;  // value slot in the data segment
constexpr int64_t QEP_EXPR_HOSTVAR = 0x2;   // value slot in thread memory
constexpr int64_t QEP_EXPR_TREE = 0x4;      // expression tree in the data segment, evaluated at open

// A non-column value of kind sFlag (QEP_EXPR_CONSTANT: its slot at data
// segment + lOffset; QEP_EXPR_HOSTVAR: at thread memory + lOffset;
// QEP_EXPR_TREE: the tree there evaluated now, once, into a call-heap slot
// of lType) into *pcVal, and into *pcBuf an x_SessHeap buffer of lType's
// display size, which the caller frees at close.
void qepOpenValue(envblock* env, qepSo* so, int64_t sFlag, int64_t lOffset, int64_t lType, char** pcVal, char** pcBuf);
// The column-expression node (opened, not run this fetch) as a node of an
// expression an aggregate's sum evaluates (col_aggr_expr): an addition,
// subtraction or multiplication of two operands, its parameters, result
// type and selection; a column operand translated as its run translates
// it, a value's text; an operand its child node computes left
// AGGREX_NODE for the caller to number. *resDom its result's domain
// column. False for a node the engine does not take so.
bool qepExprAggrNode(envblock* env, qepSo* so, qepNode* node, AGGREXNODE* out, CID* resDom);
// The entity of the value slot pcVal of lType in the domain column domCol,
// entered when missing (194): 0 for NULL. The engine text is written into
// pcBuf (lType's display size); a large binary value (converted length 0)
// passes the block the buffer points to, with the length it starts with.
EID qepSlotEntity(envblock* env, int64_t lType, char* pcBuf, const char* pcVal, CID domCol);

// Operator codes the node treats itself (the rest go to the engine).
constexpr int64_t QEP_EXPR_ADD = 578, QEP_EXPR_SUB = 579, QEP_EXPR_MUL = 580, QEP_EXPR_DIV = 581;
constexpr int64_t QEP_EXPR_LTRIM = 595, QEP_EXPR_RTRIM = 596, QEP_EXPR_TRIM = 597, QEP_EXPR_CONCAT = 600;
constexpr int64_t QEP_EXPR_RELEVANCE = 601;
constexpr int64_t QEP_EXPR_GENKEY = 1080, QEP_EXPR_ENCRYPT = 1135, QEP_EXPR_DECRYPT = 1136;

// The width, fraction digits and range code of the CEX for a result of
// SQL type lResltType under operator lOper, into *out; false for a type
// outside the table (binary, boolean and the like), which the node's open
// refuses as a failed statement check.
struct qepExprParams {
  uint32_t param1, param2, param3;
};
bool qepExprResultParams(int64_t lResltType, int64_t lOper, qepExprParams* out);

// The functions the node hands an operator to (their own units). The casts
// and calendar functions get the thread record, the prepared CEX and the
// selection value; the key and encryption functions the node's records.
void expCast2Num(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, qepNexprso* s);
void expCast2Time(envblock* env, qepNexprto* t, CEX* cex, VAL* sel);
void expCast2TS(envblock* env, qepNexprto* t, CEX* cex, VAL* sel);
void expInts2Date(envblock* env, qepNexprto* t, CEX* cex, VAL* sel);
void expCast2Date(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp);
void expCast2Char(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, qepNexprso* s);
void expDigits(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t sType);
// One date slot (null word 0, then year, month, day as int16) from a text
// fetched as type: a timestamp text by its fixed fields; under operator 1141
// through the parsed date picture pic first; else bound as a date. A text
// that is no date adds "N0001" and raises the binder's code.
void Cor2Date(envblock* env, int64_t op, WdbDataType type, const char* text, const uint16_t* pic, char* slot);
void expCalcDuration(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp);
void expCalcDay(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp);
void expRoundNum(envblock* env, qepNexprto* t, CEX* cex, VAL* sel);
void expInitcap(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t sType);
void expPadString(envblock* env, qepNexprso* s, qepNexprto* t, CEX* cex, VAL* sel);
// Blank-pads the text in place to the length of a fixed-length type (its
// value bytes, WdbTypeBytes); a varying type leaves it. Str holds that
// length plus the terminator.
void CheckPadString(char* Str, WdbDataType Type);
// Builds the domain's value subset for the entities column Cid uses, with
// parallel execution off for the two engine calls (env->pParaCtrl is back
// on every way out).
void DomIndexQbd(envblock* env, CID Cid, CID DomCid);
// GENKEY (1080) over up to 10 column and constant parameters into the
// result column: a 19-character key per row, NULL where a column's value or
// a constant is NULL; the scalar evaluator's key of the same values.
void expGenKey(envblock* env, qepNexprso* s, qepNexprto* t);
// DATA_ENC (1135) and DATA_DEC (1136) of the column parameter with the
// user's column key: a missing key raises before the first row whenever
// there are rows, a missing cipher library at the first non-NULL value;
// NULL stays NULL without a call. The key is wiped on every way out.
void expNcrypt(envblock* env, qepNexprso* s, qepNexprto* t, int64_t Op);
// Tests: called with expNcrypt's key buffer right after it was wiped (null:
// none).
void qepSetKeyWipedHook(void (*hook)(const uint8_t* key, size_t n));
// expNcrypt takes the user's column keys and the cipher from the table of
// exec/expr/expcipher.h (qepSetCipherServices); unset, a fetch over rows
// raises -1 "qepCipherServices not set up".

// ---- 43 case ----------------------------------------------------------------------

struct qepNcasewhento {
  uint64_t* plWhenSel;  // the condition's selection word; null for the ELSE branch
  uint64_t* plAtt;      // a column value's attribute word
  char* pcVal;          // a non-column value's slot
  char* pcBuf;          // its engine text (x_SessHeap, open to close)
};
static_assert(sizeof(qepNcasewhento) == 32);

struct qepNcaseto {
  uint64_t lResltRid;    // the node's temporary relation, open to close
  uint64_t lWhenSid;     // the branch selection of the last fetch, until close
  uint64_t* plResltAtt;  // receives the result attribute
  uint64_t* plExprSel;   // the expression selection word the value subtrees read
  uint64_t* plSel;       // the driving selection word, or null
  uint64_t* plAtt;       // the driving attribute word, or null
  qepNcasewhento* astWhens() { return reinterpret_cast<qepNcasewhento*>(this + 1); }
};
static_assert(sizeof(qepNcaseto) == 48 && offsetof(qepNcaseto, plResltAtt) == 16 && offsetof(qepNcaseto, plAtt) == 40);
constexpr int64_t qepNcasetoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNcaseto) + n * sizeof(qepNcasewhento)); }
static_assert(qepNcasetoSize(1) <= qepStateObjSize(43, 1) && qepNcasetoSize(2) <= qepStateObjSize(43, 2) &&
              qepNcasetoSize(1000) <= qepStateObjSize(43, 1000));
