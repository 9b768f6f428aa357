// Tests over finished parse trees (links are addresses): does an expression
// or a select list hold a window expression, does an expression hold an
// aggregate. The grammar refuses misplaced aggregates and window functions
// with them.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// False for no expression.
bool ExprHasWindowExpr(envblock* envptr, int64_t ExprNode);
// ProjNode is a select_item node; '*' holds none.
bool ProjHasWindowExpr(envblock* envptr, int64_t ProjNode);
bool ExprHasSelFun(envblock* envptr, int64_t ExprNode);
