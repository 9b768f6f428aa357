// The kernels of the column operators and calculations that the column
// interface calls. Until each is built, ckern_pending.cpp answers for it:
// -101 (a kernel with a status), 0 (buffer reservations: nothing reserved),
// -901 (the partitioned forms: their callers run serially), or the fatal
// error naming the kernel (a kernel without a status, reached by no test).
#pragma once

#include <cstdint>

#include "engine/vm/vm.h"

struct LGEN;

// ---- buffers ----
// Reserve the session's big buffer for that many elements when none is in
// use; non-zero when one was allocated (freed with col_bigbuf_free).
int col_remap_alloc(uint32_t dbcnum, uint64_t elts, uint32_t wide);
int col_bigbuf_alloc(uint32_t dbcnum, uint64_t elts, uint32_t bigf);
void col_bigbuf_free(uint32_t dbcnum);

// ---- large objects ----
// Bytes of a LOB compressor state.
uint32_t lob_lgen_size();

// ---- partitioned forms (answer -901 until built: the caller runs serially) ----
int col_multi_map2bit(uint32_t dbcnum, CVID dst, CVID map, CVID pos);
int col_multi_minmax(uint32_t dbcnum, CVID map, CVID sel, uint64_t* minp, uint64_t* maxp);
int col_multi_inverse(uint32_t dbcnum, CVID dst, CVID src, CVID sel);
int col_minmax_mpart(uint32_t dbcnum, CVID map, CVID sel, uint64_t* minp, uint64_t* maxp);
int col_vcompose_mpart(uint32_t dbcnum, CVID dst, CVID tdelta, CVID tbase, CVID edelta, CVID ebase, CVID sel);
int col_expr_mpart(uint32_t dbcnum, void* einfo);
int col_aggr_mpart(uint32_t dbcnum, void* ainfo);
int col_multi_refine(uint32_t dbcnum, CVID dstRUS, void* rt, void* re, CVID sel);
int col_linear_mpart(uint32_t dbcnum, CVID P_s, CVID O_s, CVID EUV, CVID sel, uint32_t what);
