// One run condition: lexed and compiled to postfix form by Parse, evaluated
// against the result values of the tasks it names by Evaluate.
#pragma once

#include <vector>

#include "tasks/taskcore/TaskRunI.h"

enum TExpressionToken : int {
  TOKEN_UNKNOWN = -1,
  TOKEN_END = 1,
  TOKEN_IDENTIFIER = 2,
  TOKEN_INTEGER = 3,
  TOKEN_FLOAT = 4,
  TOKEN_CHAR = 5,
  TOKEN_OR = 6,
  TOKEN_AND = 7,
  TOKEN_OPEN = 8,
  TOKEN_CLOSE = 9,
  TOKEN_OK = 10,
  TOKEN_FAILED = 11,
  TOKEN_SKIPPED = 12,
  TOKEN_PARTIAL = 13,
  TOKEN_EQUAL = 14,
  TOKEN_NOT_EQUAL = 15,
};

struct CExpressionError {
  bool m_bFailed = false;
  CString m_strMessage;
  int m_nPos = -1;
  int m_nLength = -1;
};

// The evaluation stack of integer values.
class COperandStack : public CStack<int, int> {};

class CTaskExpression {
 public:
  // Limits of the parse: stacked entries and compiled entries.
  static constexpr int kMaxStack = 100;
  static constexpr int kMaxCompiled = 1000;

  struct PostfixEntry {
    int m_nKind;  // 0 operand, 1 operator
    int m_nToken;
    int m_nOperand;  // index into the operand names; -1 for operators and constants
    CString m_strText;
  };

  CTaskExpression() = default;
  CTaskExpression(const CTaskExpression&) = default;
  CTaskExpression& operator=(const CTaskExpression&) = default;
  virtual ~CTaskExpression() = default;

  // On failure the error record holds the message, the offset of the
  // offending token and its length (0 at the end or an unknown lexeme).
  bool Parse(const CString& text);
  // values: one result value per operand name, in their order.
  bool Evaluate(const CUIntArray& values, bool* result) const;

  const CStringArray& GetOperandNames() const { return m_operandNames; }
  const CExpressionError& GetError() const { return m_error; }
  const std::vector<PostfixEntry>& GetCompiled() const { return m_compiled; }

 private:
  CExpressionError m_error;
  CStringArray m_operandNames;
  std::vector<PostfixEntry> m_compiled;
};
