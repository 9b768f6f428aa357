// The check of all run conditions of a group: unique aliases, known
// operands, no cycles, and the levels that give the execution order.
#pragma once

#include "tasks/taskcore/expression/taskexpression.h"

class CTaskA;

// The temporary record of one sub-task while a group is checked.
struct CExpressionItem {
  CString m_strName;
  CString m_strAlias;
  CString m_strExpression;  // empty when the condition is not enabled
  CTaskExpression m_expression;
  int m_nLevel = 0;
  CTaskA* m_pTask = nullptr;
  // Working records of one check, never stored.
  void Serialize(CArchive&) { AfxThrowNotSupportedException(); }
};

class CExpressionItemArray : public CSafeArray<CExpressionItem, const CExpressionItem&> {};

// Each level a set over the items.
class CTaskGroupArray : public CSafeArray<CBitVector, const CBitVector&> {};

struct CGroupParserError {
  CTaskA* m_pTask = nullptr;
  int m_nParseFailed = 0;
  CString m_strParseMessage;
  int m_nPos = -1;
  int m_nLength = -1;
  CString m_strMessage;
};

class CExpressionGroupParser {
 public:
  CExpressionGroupParser() = default;
  CExpressionGroupParser(const CExpressionGroupParser&) = delete;
  CExpressionGroupParser& operator=(const CExpressionGroupParser&) = delete;
  virtual ~CExpressionGroupParser() = default;

  // Checks the items and assigns their levels; on failure GetError holds the
  // reason.
  bool Check(CExpressionItemArray* items);
  // Parses one item's condition and marks the items it names.
  bool CheckItem(CExpressionItem& item, CBitVector& dependencies);
  const CGroupParserError& GetError() const { return m_error; }

 private:
  CExpressionItemArray* m_pItems = nullptr;
  CGroupParserError m_error;
  CTaskGroupArray m_levels;
};
