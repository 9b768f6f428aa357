// The operator rows of the expression dispatch: for each scalar operator or
// function code of the compacted tree, the emitter that makes its
// expression node, where its result type comes from and the domain each
// column operand is preset with. Shared by GetNcol (genncol.cpp, which owns
// the table) and the emitters (genexpr.cpp).
#pragma once

#include <cstdint>

#include "server/jastrel/opt/gen/genemit.h"

enum class optExprEmitter : uint8_t {
  Unary,
  Binary,
  BinarySwapped,  // left operand word 2, right word 1
  Ternary,
  TernaryNode,  // the emitter reads the operands and their types from the node
  GenKey,
};

// The domain a column operand is preset with.
enum class optExprPreset : uint8_t {
  Result,   // the result's domain at that moment
  TypeDom,  // the domain of the result type
  Native,   // TEMP_DOM_NATIVE
  Numstr,   // TEMP_DOM_NUMSTR
};

struct optExprOpRow {
  int64_t op;
  optExprEmitter emitter;
  int32_t typeWord;  // node word added to typeBase, 0 for a fixed type
  int64_t typeBase;
  optExprPreset preset[3];
};

// The row of lOp, or null for a code outside the dispatch.
const optExprOpRow* optExprOp(int64_t lOp);

// One unary, binary or ternary operator's expression node being built, in
// steps, so that GetNcol can build a chain of operators with a stack of
// jobs of its own: optExprOperand presets operand i and answers the node
// whose column the caller builds into p[i].stCol (GetNcol), or null for a
// scalar operand; optExprOperandDone follows each; optExprFinish settles
// the result type and domain and emits the node. The Emit functions of
// genemit.h run the same steps.
struct optExprJob {
  const optExprOpRow* row;
  optExprEmitter kind;  // Unary, Binary or Ternary: the emitter's steps
  int64_t lOp;
  int64_t n;    // operands
  int64_t cls;  // a binary operator's result class
  char* ops[3];
  int64_t types[3];  // put in a column operand's type, -1 for none
  optNexpr p[3];
};
// The job of an operator node of the dispatch (its result type already in
// pstCol->lType), its operands as the row's emitter reads them.
void optExprBegin(envblock* env, optPlanInfo_t* pstInfo, optNcol* pstCol, char* pcNode, optExprJob* pstJob);
char* optExprOperand(envblock* env, optPlanInfo_t* pstInfo, optNcol* pstCol, optExprJob* pstJob, int64_t i);
void optExprOperandDone(optExprJob* pstJob, int64_t i);
int64_t optExprFinish(envblock* env, optPlanInfo_t* pstInfo, optNcol* pstCol, optExprJob* pstJob);
