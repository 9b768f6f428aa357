/*
 * Checks a column expression with the script checker, letting an empty text pass unasked. The
 * error fields are written only when the check fails, so read them only after false.
 */
#include "tasks/taskcore/Tasks/ColumnMapping/ColumnExpressionData.h"

#include "tasks/taskcore/TYLD/TYLDPreview/TYLDEmulator.h"

bool CColumnExpressionData::Check() {
  if (m_strText.IsEmpty()) return true;
  CTYLDError error;
  if (TYLD_CheckExpression(m_strText, &error)) return true;
  m_nErrorPosition = error.m_nPos;
  m_nErrorLength = error.m_nLen;
  m_strError = error.GetExplanation();
  return false;
}
