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
int col_compare_eq(CVID, CSTATS*, CSTATS*, CSTATS*, CSTATS*, CVID, uint32_t, uint32_t) { return PENDING; }
int col_compare_lg(CVID, CSTATS*, CSTATS*, CSTATS*, CSTATS*, CVID, CSTATS*, uint32_t, uint32_t) { return PENDING; }
int col_transpose_i(uint32_t, CSTATS*, CSTATS*, CSTATS*, CVID) { return PENDING; }
int col_range_i(uint32_t, CSTATS*, CSTATS*, CSTATS*, CVID, CSTATS*, VALS*) { return PENDING; }
int col_join_cp(uint32_t, CSTATS*, CSTATS*, CSTATS*, CSTATS*, CSTATS*, CVID, CVID, uint32_t) { return PENDING; }
int col_join_eq(uint32_t, CSTATS*, CSTATS*, CSTATS*, CSTATS*, CSTATS*, CVID, CVID, uint32_t, uint32_t) {
  return PENDING;
}
int col_join_lg(uint32_t, CSTATS*, CSTATS*, CSTATS*, CSTATS*, CSTATS*, CVID, CVID, CSTATS*, uint32_t, uint32_t,
                uint32_t) {
  return PENDING;
}

// ---- Loading and domains ----
EID txt_dom_put1(uint32_t, CSTATS*, CSTATS*, CSTATS*, const VAL*) { return PENDING; }
void lob_dom_convert(uint32_t, CSTATS*, CSTATS*, CSTATS*, uint32_t) { cor::error("lob_dom_convert(): not built\n"); }

// ---- Expressions, aggregates and windows (column calculations) ----

// ---- Partitioned forms: -901 until built, and the caller runs serially ----
int col_multi_refine(CVID, CVID, TCOLINFO*, ECOLINFO*, CVID, CVID) { return SERIAL; }
