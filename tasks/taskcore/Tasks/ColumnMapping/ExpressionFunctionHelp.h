// The keyword sets the expression editor offers for a column expression:
// the source columns, the operators, the string, conversion and
// mathematical functions, and the constants of the loader-script language.
#pragma once

#include "tasks/tablegate/catalog.h"
#include "tasks/taskcore/Setup/ExpressionEditDlg.h"

// Appends the five sets ("Columns" sorted without regard to case,
// "Operators", "Str funct", "Math funct", "Constants") to `sets`.
bool InitColumnExpressionKeywordSets(const CColumnArrayWAlias* source, CExpKeywordSetArray& sets);
