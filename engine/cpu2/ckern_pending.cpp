// Pending kernels: each answer stands until the kernel's own unit replaces
// it (and this definition is deleted).
#include "engine/cpu2/ckern.h"

#include "engine/tst/terror.h"

namespace {
constexpr int SERIAL = -901;
}  // namespace

int col_remap_alloc(uint32_t, uint64_t, uint32_t) { return 0; }
int col_bigbuf_alloc(uint32_t, uint64_t, uint32_t) { return 0; }
void col_bigbuf_free(uint32_t) {}

uint32_t lob_lgen_size() { cor::error("lob_lgen_size(): not built\n"); }

int col_multi_map2bit(uint32_t, CVID, CVID, CVID) { return SERIAL; }
int col_multi_minmax(uint32_t, CVID, CVID, uint64_t*, uint64_t*) { return SERIAL; }
int col_multi_inverse(uint32_t, CVID, CVID, CVID) { return SERIAL; }
int col_minmax_mpart(uint32_t, CVID, CVID, uint64_t*, uint64_t*) { return SERIAL; }
int col_vcompose_mpart(uint32_t, CVID, CVID, CVID, CVID, CVID, CVID) { return SERIAL; }
int col_expr_mpart(uint32_t, void*) { return SERIAL; }
int col_aggr_mpart(uint32_t, void*) { return SERIAL; }
int col_multi_refine(uint32_t, CVID, void*, void*, CVID) { return SERIAL; }
int col_linear_mpart(uint32_t, CVID, CVID, CVID, CVID, uint32_t) { return SERIAL; }
