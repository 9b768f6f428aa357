// Casts from maps to bit vectors, statistics of a map's values, and the
// selections and read-ahead over compound, connect and map vectors that
// read bit vectors. They live above the bit vectors (this library) although
// several carry engine/cmp's prefixes: engine/cmp's own library lies below
// the bit vectors and cannot call them.
#pragma once

#include "engine/bit/bit.h"
#include "engine/vm/vm.h"

// ---- batch buffer ----
// The connection's big buffer when it holds more 8-byte entries than the
// sort buffer, else the sort buffer; *cap is its capacity in entries.
UBINT* cast_batchbuf(UINT dbcnum, UINT* cap);
// Tests lower the capacity to reach the several-batch paths with small
// inputs (at least 4), the read-ahead's frame lists with them; 0 restores
// the buffers' own.
void cast_set_batch_limit(UINT cap);

// ---- read-ahead (bfetch) ----
// Reads ahead the segments of a connect map holding the wanted elements:
// sel null, all of them; num 0, the elements at sel's ones; else those at
// the ones of sel with ordinals beg .. beg + num - 1 (FETCHED_VFLAG is
// then cleared again for the next range). Any other vector, or one already
// fetched, gives num.
ELT map_rah(CVID vec, CVID sel, ELT beg, ELT num);
// Queues the frames of the segments of connect vector cvec that hold the
// wanted elements (xsel's positions, or with X_s the ordinals in X_s of
// the ones of X_s AND xsel), each segment at most once; returns the number
// of wanted elements and sets FETCHED_VFLAG (not for an empty selection).
ELT con_fetch_segs(CVID cvec, CVID X_s, CVID xsel);
// Queues the frames under the roots of the connect bit vectors that RUS
// holds at the positions of X_s.
void con_fetch_ruvs(CVID RUS, CVID X_s);
// dst = the elements of src at sel's positions, in order; stored children
// move (their source elements become 0), atomic ones are copied.
void cmp_sel(CVID dst, CVID src, CVID sel);
// Queues the frames of vec's stored children at the selected elements
// (sel's positions, or with X_s the ordinals in X_s of sel's ones that X_s
// has); returns the number of selected elements.
ELT cmp_fetch_elts(CVID vec, CVID X_s, CVID sel);
// Tests see every list handed to the page manager's read-ahead; the hook
// answers in its place. Null restores nextaddrs.
void cast_set_rah_hook(UINT (*hook)(SORTWORK4* list, UINT N));

// ---- map value statistics (bmapstat) ----
// The distinct non-zero values of elements beg .. beg + len - 1 ascending
// into E_s (room for len), their counts into C_s (1 each with distf) and a
// 0 after them; returns their number.
UINT map_dups_ary(ELT* E_s, UINT* C_s, CCTX ctx, ELT beg, ELT len, UINT distf);
// E_s = the bit vector of the distinct non-zero values at sel's ones; C_s
// (a map) their counts in value order unless *uniqf comes back 1 (all
// distinct and none 0: C_s untouched). Returns the selected elements that
// hold a value.
ELT map_dups_sel(CVID E_s, CVID C_s, CCTX ctx, CVID sel, UINT* uniqf);
// what 1: the smallest non-zero value at sel's ones; 2: the largest; 3: a
// value needing the largest element size (returned as soon as one exceeds
// 0xFFFFFFFF). Any other what is fatal.
MVAL mreg_minmax(CCTX ctx, CVID sel, UINT what);

// ---- maps to bit vectors (bmapbit) ----
// Values as positions: 0 is never a one. Each builds bit afresh (except
// map2bit_sel, see there).
void map2bit(CVID bit, CVID map);
void map2bit_ndx(CVID bit, CVID map, CVID X_s);
// The values map[k] for the ones of sel that are ones of X_s, k their
// ordinal in X_s. A stored sel writes bit only when such a one exists.
void map2bit_sel(CVID bit, CVID X_s, CVID map, CVID sel);
// The values at X_s's positions through the caller's open context; returns
// the number of positions read. When it is below the batch buffer's
// capacity, the buffer holds their values sorted ascending.
ELT map2bit_grp(CVID bit, CCTX ctxmap, CVID X_s);
// The number of distinct non-zero values at sel's positions.
ELT map2cnt_sel(CCTX ctxmap, CVID sel);
// bit = the tuples of sel that are ones of RSV whose entity (EUV at their
// ordinal) is a one of vals; returns 0, or col_abort's answer (bit then
// covers the batches finished).
UINT map2bit_val(CVID bit, CVID RSV, CVID EUV, CVID sel, CVID vals);
// Workers of map2bit_val: append to the answer map every position of X_s
// whose map value is a one of E_s (4-byte records need positions and
// values below 2^32).
UINT mbv_gen_s4(CCTX ctxans, CCTX ctxE_s, CCTX ctxmap, CVID X_s);
UINT mbv_gen_s8(CCTX ctxans, CCTX ctxE_s, CCTX ctxmap, CVID X_s);
// One batch of mbv_gen_s8: N records (tid position, eid value) with room
// for an end marker after them.
void mbv_match_s8(CCTX ctxans, CCTX ctxE_s, SORTWORK8* list, UINT N);
using FP_MBV = UINT (*)(CCTX, CCTX, CCTX, CVID);
extern const FP_MBV mbvary[2];
// Tests: which worker map2bit_val chose last (0 for s4, 1 for s8).
UINT map2bit_val_last_worker();
