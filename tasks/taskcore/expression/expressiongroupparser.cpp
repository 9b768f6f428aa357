#include "tasks/taskcore/expression/expressiongroupparser.h"

#include "tasks/taskcore/TaskA.h"

namespace {
constexpr const char* kExpressiongroupparserUnit = "expression/expressiongroupparser";

CString DisplayName(const CExpressionItem& item) {
  return item.m_strAlias.IsEmpty() ? item.m_strName : item.m_strAlias;
}
}  // namespace

bool CExpressionGroupParser::CheckItem(CExpressionItem& item, CBitVector& dependencies) {
  if (m_pItems == nullptr) {
    ST_INTERNAL_ERROR(kExpressiongroupparserUnit);
    return false;
  }
  dependencies.Set(false);
  if (item.m_strExpression.IsEmpty()) return true;
  if (!item.m_expression.Parse(item.m_strExpression)) {
    m_error.m_strMessage = item.m_expression.GetError().m_strMessage;
    return false;
  }
  const CStringArray& names = item.m_expression.GetOperandNames();
  for (INT_PTR n = 0; n < names.GetSize(); ++n) {
    int found = -1;
    for (INT_PTR i = 0; i < m_pItems->GetSize() && found < 0; ++i)
      if (m_pItems->GetAt(i).m_strAlias.CompareNoCase(names[n].GetString()) == 0) found = static_cast<int>(i);
    if (found < 0) {
      m_error.m_strMessage = StringFormat(
          "The expression '%s' of the task '%s' is invalid.\nThe operand '%s' was not found.",
          item.m_strExpression.GetString(), item.m_strName.GetString(), names[n].GetString());
      return false;
    }
    dependencies.SetAt(found, true);
  }
  return true;
}

bool CExpressionGroupParser::Check(CExpressionItemArray* items) {
  m_pItems = items;
  m_error.m_strMessage.Empty();
  m_levels.RemoveAll();
  if (items == nullptr) {
    ST_INTERNAL_ERROR(kExpressiongroupparserUnit);
    return false;
  }
  const int n = static_cast<int>(items->GetSize());
  for (int i = 0; i < n; ++i) {
    const CExpressionItem& a = items->GetAt(i);
    if (a.m_strAlias.IsEmpty()) continue;
    for (int j = i + 1; j < n; ++j) {
      const CExpressionItem& b = items->GetAt(j);
      if (b.m_strAlias.IsEmpty() || a.m_strAlias.CompareNoCase(b.m_strAlias.GetString()) != 0) continue;
      m_error.m_strMessage = StringFormat("The tasks '%s' and '%s' have the same alias name '%s'.",
                                          a.m_strName.GetString(), b.m_strName.GetString(),
                                          b.m_strAlias.GetString());
      m_error.m_pTask = a.m_pTask;
      return false;
    }
  }
  if (n == 0) return true;

  // Every set spans all n items (a set of 32 bits would not hold more).
  std::vector<CBitVector> deps(static_cast<size_t>(n), CBitVector(n));
  CBitVector withCondition(n), named(n), all(n);
  for (int i = 0; i < n; ++i) all.SetAt(i, true);
  for (int i = 0; i < n; ++i) {
    CExpressionItem& item = items->ElementAt(i);
    if (!CheckItem(item, deps[static_cast<size_t>(i)])) {
      const CExpressionError& e = item.m_expression.GetError();
      m_error.m_pTask = item.m_pTask;
      m_error.m_nParseFailed = e.m_bFailed ? 1 : 0;
      m_error.m_strParseMessage = e.m_strMessage;
      m_error.m_nPos = e.m_nPos;
      m_error.m_nLength = e.m_nLength;
      return false;
    }
    if (!item.m_strExpression.IsEmpty()) withCondition.SetAt(i, true);
    named.Union(deps[static_cast<size_t>(i)]);
  }

  CBitVector level0(all);
  level0.Subtraction(named);
  level0.Subtraction(withCondition);
  CBitVector level1(all);
  level1.Subtraction(withCondition);
  level1.Subtraction(level0);
  m_levels.Add(level0);
  m_levels.Add(level1);
  CBitVector resolved(level1);
  CBitVector remaining(all);
  remaining.Subtraction(level0);
  remaining.Subtraction(level1);
  while (!remaining.IsEmpty()) {
    CBitVector wave(n);
    for (int i = 0; i < n; ++i)
      if (remaining.GetAt(i) && resolved.IsInclude(deps[static_cast<size_t>(i)])) wave.SetAt(i, true);
    if (wave.IsEmpty()) {
      CString list, details;
      CTaskA* first = nullptr;
      for (int i = 0; i < n; ++i) {
        if (!remaining.GetAt(i)) continue;
        const CExpressionItem& item = items->GetAt(i);
        if (first == nullptr) first = item.m_pTask;
        if (!list.IsEmpty()) list += ",";
        list += DisplayName(item);
        details += StringFormat("Task '%s' has expression '%s';\n", DisplayName(item).GetString(),
                                item.m_strExpression.GetString());
      }
      details.TrimRight(";\n");
      m_error.m_strMessage =
          StringFormat("The expression(s) of the task(s) %s make one or several cycles.\n%s",
                       StringFormat("(%s)", list.GetString()).GetString(), details.GetString());
      // The task of an earlier check's error would name the wrong task.
      m_error.m_pTask = first;
      return false;
    }
    m_levels.Add(wave);
    remaining.Subtraction(wave);
    resolved.Union(wave);
  }
  for (int i = 0; i < n; ++i) {
    int level = -1;
    for (INT_PTR l = 0; l < m_levels.GetSize() && level < 0; ++l)
      if (m_levels[l].GetAt(i)) level = static_cast<int>(l);
    if (level < 0) {
      ST_INTERNAL_ERROR(kExpressiongroupparserUnit);
      return false;
    }
    items->ElementAt(i).m_nLevel = level;
  }
  return true;
}
