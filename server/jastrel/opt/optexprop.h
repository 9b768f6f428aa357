// The operator rows of the expression dispatch: for each scalar operator or
// function code of the compacted tree, the emitter that makes its
// expression node, where its result type comes from and the domain each
// column operand is preset with. Shared by GetNcol (optncol.cpp, which owns
// the table) and the emitters (optexprnode.cpp).
#pragma once

#include <cstdint>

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
