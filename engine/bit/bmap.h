// Casts from maps to bit vectors, statistics of a map's values, and the
// selections and read-ahead over compound, connect and map vectors that
// read bit vectors. They live above the bit vectors (this library) although
// several carry engine/cmp's prefixes: engine/cmp's own library lies below
// the bit vectors and cannot call them.
#pragma once

#include <functional>
#include <vector>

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
// The k values of buf made ascending and distinct through a flat bitmap
// (bit v for value v) where they stay within a few words a value (and
// 2^29), in place of a sort: their new count, or ~0u, buf untouched, where
// they do not. Zeros are dropped.
UINT values_distinct_flat(UBINT* buf, UINT k);
// Values as positions: 0 is never a one. Each builds bit afresh (except
// map2bit_sel, see there).
void map2bit(CVID bit, CVID map);
// Tests: map2bit always builds and ORs its batches' parts (the route that
// sets the union's code apart from them otherwise writes the same bytes);
// returns the setting before.
bool map2bit_parts_set(bool on);
// Tests: the union apart is written run by run through put_impulse
// instead of from its words in batches (the same bytes); returns the
// setting before.
bool map2bit_union_runs_set(bool on);
// The way this thread's last map2bit went: 1 the union written apart
// from the parts, 2 so with an odd last part joined in its bitmap, else 0.
UINT map2bit_route();
void map2bit_ndx(CVID bit, CVID map, CVID X_s);
// Tests: whether map2bit_ndx may make the values of one batch ascending
// through a flat bitmap (while they stay below a few words a value)
// instead of a sort (the same vector); returns the setting before.
bool map2bit_ndx_flat_set(bool on);
// The values map[k] for the ones of sel that are ones of X_s, k their
// ordinal in X_s. A stored sel writes bit only when such a one exists.
void map2bit_sel(CVID bit, CVID X_s, CVID map, CVID sel);
// Tests: map2bit_sel walks X_s's reader for every ordinal also where X_s is
// one run (whose ordinals are distances); the same values either way.
bool map2bit_sel_walk_set(bool on);
// The values at X_s's positions through the caller's open context; returns
// the number of positions read. When it is below the batch buffer's
// capacity, the buffer holds their values sorted ascending.
ELT map2bit_grp(CVID bit, CCTX ctxmap, CVID X_s);
// The number of distinct non-zero values at sel's positions.
ELT map2cnt_sel(CCTX ctxmap, CVID sel);
// The flat route of map2bit_val in steps, for a caller that reads the
// entities over its workers: vals laid as a bitmap over its span [lo, lo +
// span), the hit words over the ordinals of X_s up to top.
struct Map2BitFlat {
  POSN lo = 0, top = 0;
  uint64_t span = 0;
  std::vector<uint64_t> in, hits;
};
// A batch of k ascending ordinals (none past f.top) whose entities val
// holds (read from EUV at them): those a one of vals marks in f.hits;
// returns how many. With shared the batch's first and last hit words are
// ORed atomically: batches of one call may share them, never the words
// between.
BITS map2bit_flat_test(Map2BitFlat& f, const UBINT* ord, const UBINT* val, UINT k, bool shared);
// Reads the ones of X_s up to f.top in parts and marks f.hits through
// map2bit_flat_test: *found the hits, *rc 0 or col_abort's answer; false
// when it did nothing (map2bit_val then reads them itself).
using Map2BitParts = std::function<bool(Map2BitFlat& f, CVID EUV, CVID X_s, BITS* found, UINT* rc)>;
// bit = the tuples of sel that are ones of RSV whose entity (EUV at their
// ordinal) is a one of vals; returns 0, or col_abort's answer (bit then
// covers the batches finished). parts, when given, reads the flat route's
// entities (the same answer, vector for vector).
UINT map2bit_val(CVID bit, CVID RSV, CVID EUV, CVID sel, CVID vals, const Map2BitParts* parts = nullptr);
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
// Tests: which worker map2bit_val chose last (0 for s4, 1 for s8, 2 for
// the flat route: vals as a bitmap over its span, the entities read in
// ordinal order, taken where the span is narrow for the selection).
UINT map2bit_val_last_worker();
// Tests: whether map2bit_val may take the flat route; returns the setting
// before.
bool map2bit_val_flat_set(bool on);

// ---- map reshaping (bmapshape) ----
// Batches of the batch buffer: one gather and one write each. Connect maps
// without FETCHED_VFLAG are read ahead up to 20 batches in front for
// passes over more than 10,485,760 elements, or once for all selected
// elements when a selection spans more than 2^28 positions.
// dst = src's values at sel's ones in order (a new map of the element size
// of src's first block).
void map_sel(CVID dst, CVID src, CVID sel);
// Keeps the elements at sel's ones as elements 1, 2, ...; 1 when
// col_abort stopped the pass after a batch (the map then holds the
// elements compacted so far), else 0.
UINT map_compress(CVID vec, CVID sel);
// Tests: a compaction gathers its elements by position (true) or reads
// each of sel's runs as one range (false, the default); returns the
// setting before. Both store the same bytes.
bool map_compress_gathered_set(bool on);
// Appends src's values plus delta (zeros too) to dst.
void map_concat(CVID dst, CVID src, MVAL delta);
// N_s = the ascending elements of vec that hold 0; returns their number.
ELT map_nulls(CVID N_s, CVID vec);
// map = bit's ones in order.
void bit2map(CVID map, CVID bit);
// dstT_s[ordinal of srcE_s[r] among dstE_s's ones] = the r-th one of
// srcT_s, r = 1 .. srcE_s's length; dstT_s gets that length. The values
// must be distinct ones of dstE_s (not checked).
void map_inverse(CVID dstT_s, CVID dstE_s, CVID srcT_s, CVID srcE_s);
// The tuple maps of osel x isel from element elt through the callers'
// contexts (null: skipped): the pair (i-th outer, j-th inner) at elt +
// (i - 1) J + j - 1. Returns F = elt + I J - 1, nothing written when F >
// max_elt or when the product or sum overflows (all ones, then); an abort
// polled every 2^27 outer elements stops early and returns the next
// element that would have been written.
ELT mreg_join(CCTX octx, CCTX ictx, CVID osel, CVID isel, ELT elt, ELT max_elt);

// ---- deletion by a selection (bmapshape, bdelsel) ----
// Deletes the elements at sel's positions (numbered before the call) of a
// map or compound vector, plain or connect; positions past the length
// delete nothing. Maps are compacted in one pass; compound vectors lose
// sel's runs as if one by one, the runs inside one block together
// (delete_runs).
void deletelt_sel(CVID vec, CVID sel);
void delete_runs(CVID vec, CVID sel);
// Tests: compound vectors lose sel's runs one deletelt each (true) or the
// runs inside one block together (false, the default); returns the setting
// before. Both store the same bytes.
bool delete_runs_one_by_one_set(bool on);
// Tests: sel's runs are read a batch at a time (true, the default) or
// unit by unit (false); returns the setting before. Both delete the same
// runs.
bool delete_runs_one_pass_set(bool on);

// ---- frame counts (bframe) ----
// Distinct frames of vec's block, its connect segments and, for a
// compound vector, its direct children's blocks (a connect child's
// segments); 0 for an atomic vector. vec_frames leaves the set in frames.
UBINT vec_framecnt(CVID vec);
UBINT vec_frames(CVID frames, CVID vec);
// The same over the children at X_s's positions only.
UINT cmp_framecnt_sel(CVID cmp, CVID X_s);
// Distinct frames of the segments of a connect map holding X_s's
// positions, counted per frame list (a frame recurring in a later list
// counts again); 1 for a plain map, 0 for an empty X_s.
UINT map_framecnt_sel(CVID map, CVID X_s);
// Appends the frames of cvec's stored segments to list (ndx entries
// already there, capacity N), ORing a full list into bit; returns the
// entries left in list.
UINT con_framecnt(CVID cvec, CVID bit, UINT* list, UINT N, UINT ndx);
