// The expression editor's data for a column expression: the text is
// checked as a loader-script expression.
#pragma once

#include "tasks/taskcore/Setup/ExpressionEditDlg.h"

class CColumnExpressionData : public CExpressionDataA {
 public:
  // True for an empty text; otherwise the script checker's verdict, its
  // position, length and explanation kept in the error fields.
  bool Check() override;
};
