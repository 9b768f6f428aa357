// Pending definitions of the kernels of ckern.h: each goes when its own
// unit is built.
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/ckern.h"
#include "engine/tst/terror.h"

namespace {
constexpr int PENDING = -101;
constexpr int SERIAL = -901;
}  // namespace

const uint8_t partfns[24] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// ---- Reading and writing values (column operators) ----

// ---- Copies, deletions and delta columns ----

// ---- Selections, comparisons and joins ----

// ---- Loading and domains ----

// ---- Expressions, aggregates and windows (column calculations) ----
int col_expr_i(EIV*) { return PENDING; }
int col_expr_ii(EXPRINFO*) { return PENDING; }
int col_expr_assign(CSTATS*, CVID, CVID, CVID, CVID, uint32_t) { return PENDING; }

// ---- Partitioned forms: -901 until built, and the caller runs serially ----
int col_expr_mpart(EXPRINFO*) { return SERIAL; }
