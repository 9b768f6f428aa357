// The vector kinds: compound vectors and their iterator, element insertion,
// deletion and moves, strings in byte vectors. Everything above the vector
// manager includes this header for the kinds; it includes engine/vm/vm.h and
// nothing of engine/vm's internals.
//
// A map, compound or byte vector longer than one block (vec_maxlen
// elements) is a connect vector whose segments are blocks of its kind; the
// kinds' routines take either form and number elements across segments.
//
// Element numbers count from 1; element 0 is fatal wherever an element is
// named. Child registers whose element numbers change are freed whatever
// their use count (vec_freefamily): a holder fetches again.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/vm/vm.h"

// ---- compound vectors (acmp) ----
// The register of element elt, inuse raised; give it back with vec_free,
// vec_release1 or vec_release.
VID vec_get(CVID vec, ELT elt);
// Lowers inuse (the register stays cached); returns the new count.
UINT vec_free(CVID vec);
// Frees the register's own child registers, lowers inuse, and frees the
// register when it reaches 0.
void vec_release1(CVID vec);
void vec_release(CVID vec);
// vec becomes a compound vector of elts empty elements, unaddressed.
void c_create(CVID vec, ELT elts);
// Element count: physlen of a block, 0 for an atomic register.
ELT c_length(CVID vec);
VTYPE vec_logic_type(CVID vec);
// Element elt becomes the atomic value (below 2^63) / the atomic value
// element elt holds (0 for a stored child); the child register stays cached.
void itov(CVID vec, ELT elt, UBINT value);
UBINT vtoi(CVID vec, ELT elt);
// The first empty (0) element, or the length + 1.
ELT c_find_empty(CVID vec);
void cmp_ver();

// The iterator over a compound vector on its context register (the
// register's ctxreg; base_vec names the vector). creg_open returns the
// element count; callers that write set end_count (growth step) and
// unit_VRG (children handed out addressed) after opening.
//
// creg_next releases iter_vec when it is a register handed out by the
// previous step and moves to element elt; it returns the child register of
// elt, or the special value passed:
//   CREG_POS   position only (read the element with creg_elt)
//   CREG_WRITE position only, writing: the block is marked dirty when left
//   CREG_SEARCH position by searching (connect vectors)
// A writing iterator (end_count not 0) grows the vector by end_count
// elements when it passes the end, and creg_close trims the vector after the
// highest element visited: also an existing vector that was never grown.
// Fatal: elt 0 or above the total plus end_count; closing with the highest
// element visited above the total.
inline VMREG* const CREG_POS = reinterpret_cast<VMREG*>(~uintptr_t{0});
inline VMREG* const CREG_WRITE = reinterpret_cast<VMREG*>(~uintptr_t{1});
inline VMREG* const CREG_SEARCH = reinterpret_cast<VMREG*>(~uintptr_t{2});
ELT creg_open(CCTX ctx);
VID creg_next(CCTX ctx, ELT elt, CVID iter_vec);
void creg_close(CCTX ctx, CVID iter_vec);
// The current element of the iterator, in its addressed block.
inline UBINT* creg_elt(CCTX ctx) {
  return reinterpret_cast<UBINT*>(reinterpret_cast<BYTE*>(ctx->ptr_vhdr) + size_t{8} * ctx->curr_element);
}
// A writing step to elt that gives back iter_vec as creg_next does and
// returns elt's word, its block marked dirty, when no register of elt is
// cached: a child's word written there is what the child's register would
// have written. Null otherwise (positioned all the same); the next step may
// pass nullptr or a register.
UBINT* creg_word(CCTX ctx, ELT elt, CVID iter_vec);
// Gives back a child register creg_next handed out (nothing for a special
// value), the iterator staying where it is: a positioning step that leaves
// the child's segment frees the segment's children with it, so a child kept
// across such a step must be given back first.
void creg_release(CCTX ctx, CVID iter_vec);

// ---- insertion, deletion and moves (ainsert) ----
// Largest element count of one block of vsize-byte elements (1, 2, 4, 8;
// 0 for any other size): 1 MiB blocks, or 64 KiB with SMALLSEG_VFLAG.
UINT vec_maxlen(CVID vec, UINT vsize);
// Inserts elts zero elements so that the first becomes element elt; an elt
// past the length + 1 extends the vector to elt + elts - 1 elements, all new
// ones zero. Maps and compound vectors (an empty atomic register takes no
// insertion). The caller's address pins are kept while the vector stays
// one block; past vec_maxlen it becomes a connect vector.
void insertelt(CVID vec, ELT elt, ELT elts);
// Deletes elements elt .. elt + elts - 1, clamped to the length (a start
// past the length deletes nothing); stored children deleted are removed.
void deletelt(CVID vec, ELT elt, ELT elts);
// The k runs (at, lens: positions numbered before the call, ascending and
// apart) deleted as deletelt(at - deleted before, lens) one run after
// another deletes them, stopping at the first start past the length: the
// same stored bytes, the runs that fall inside one block together
// (deletepelt_runs).
void deletelt_runs(CVID vec, const ELT* at, const ELT* lens, size_t k);
// N insertions at once, begelt ascending in the final numbering: the same
// vector as insertelt(begelt[i], numelt[i]) for i = 0 .. N-1 in order,
// except that in a map the inserted elements that receive no moved run keep
// what the shifted map held there: callers write every inserted element.
// Maps and compound vectors; insertions more than 4,096 existing elements
// apart are made one group after another.
void insertelt_bulk(CVID vec, ELT* begelt, ELT* numelt, UINT N);
UINT insertelt_bulk_cmp(CCTX ctx, ELT* begelt, ELT* numelt, UBINT N);
UINT insertelt_bulk_map(CCTX ctx, ELT* begelt, ELT* numelt, UBINT N);
// Moves elts elements of src from srcelt over dst's elements from dstelt
// (both ranges inside their vectors) and zeroes the source elements that
// are not also destination. Maps (dst widened as needed), compound vectors
// (connect ones element by element), or two connect nodes (raw); a stored
// child of dst that is overwritten is removed. Child registers of both
// vectors from the moved ranges on are freed.
void vec_move_range(CVID dst, CVID src, ELT dstelt, ELT srcelt, ELT elts);
// While cvec is a connect vector whose root holds one slot, that slot
// replaces the root; vtype is the segments' kind (a map's or byte vector's
// root value on element 2 survives when the vector stays connect).
void con_seg_demote(CVID cvec, VTYPE vtype);

// ---- byte vectors (abyte) ----
// dst becomes a one-block byte vector of the nbytes bytes at srcp and a 0
// byte (nbytes below 1,048,572), unaddressed.
void str_asc2byte(CVID dst, const char* srcp, UINT nbytes);
// Copies min(nbytes, length - 1) bytes of a vector made by str_asc2byte to
// dstp (no terminating 0 is written) and returns the count.
UINT str_byte2asc(char* dstp, CVID src, UINT nbytes);
// A segmented byte vector: a connect vector of byte blocks holding values
// numbered from 1, never split across segments; the tree counts values per
// segment (lagging behind appends until the context leaves the segment or
// closes). Element 2 of the root holds the key word (0 plain,
// 0x7FFFFFFFFFFFFFFF enciphered with the key whose address the parent
// register's vvalue holds while open, else a scrambling key).
void byte_create(CVID yvec, ELT segs, UINT bit_count);
ELT byte_length(CVID yvec);
UINT byte_getkey(CVID yvec);
void byte_encrypt(CVID yvec);
// The byte length of value elt's segment when elt is its last value, else 0.
UINT byte_segend(CVID yvec, ELT elt);
// The byte context on the register's context register: yreg_open returns
// the value count; yreg_next makes value elt's segment current (ptr_vhdr;
// 0 past the total, the context unchanged); yreg_putnext appends a value
// and returns its offset after the segment's header (0xFFFFFFFF for a value
// over 1,048,572 bytes, nothing stored). An enciphered or scrambled vector
// gets a 1-MiB work buffer in ptr_data; its first bytes, as far as any
// byte_workbuf asked for (end_count keeps the most), are wiped when the
// context closes. Whatever writes into the buffer asks for it there.
ELT yreg_open(CCTX ctx);
UINT yreg_next(CCTX ctx, ELT elt);
UINT yreg_putnext(CCTX ctx, const void* valp, UBINT vlen);
void yreg_close(CCTX ctx);
// The context's work buffer (null without one), of which the first n bytes
// are about to be written.
BYTE* byte_workbuf(CCTX ctx, UINT n);
// Tests: called with the work buffer and the bytes wiped of it, right before
// it is freed.
void byte_set_wipe_hook(void (*hook)(const BYTE*, UINT));

// ---- maps (amap) ----
// A map holds unsigned values in the narrowest of 1, 2, 4 or 8 bytes that
// its values need; a write that does not fit widens the block, which never
// narrows again (a block whose wider values no longer fit becomes several
// segments). A connect map's root keeps its largest width on element 2.
// The element size a value needs: 1, 2, 4 or 8.
UINT map_mval2esiz(MVAL v);
// vec becomes a map of elts zero elements of eltsiz bytes, unaddressed.
void map_create(CVID vec, ELT elts, UINT eltsiz);
// As map_create, every element fillval (widened as fillval needs).
void map_createf(CVID vec, ELT elts, MVAL fillval, UINT eltsiz);
ELT map_length(CVID vec);
UINT map_maxesiz(CVID vec);
void map_zero(CVID vec);
// Fatal for element 0 and past the length.
MVAL map_get(CVID vec, ELT elt);
// Grows the map to elt elements when it is shorter, widens when mapval
// does not fit.
void map_put(CVID vec, ELT elt, MVAL mapval);
// Rewrites seg (vec itself for a map of one block, else a segment of the
// connect map vec, whose hold passes here) with the larger element size
// eltsiz, in as many segments as it then needs; no pin is held on it.
void map_upgrade(CVID vec, CVID seg, UINT eltsiz);
// Tests: true widens a load and a store an element, as before (the same
// bytes); returns the old setting.
bool map_widen_old_set(bool on);
// Adds delta to every element that is not 0 and at least thresh, widening
// where a result does not fit.
void map_adjust(CVID vec, MVAL thresh, MVAL delta);
// Appends the N values of list.
void map_append(CVID map, const MVAL* list, UINT N);
// Every value of the map in order (none for an atomic vector).
std::vector<MVAL> map_values(CVID map);
// vec becomes a map holding exactly vals.
void map_assign(CVID vec, const std::vector<MVAL>& vals);
// Moves elts values of src from srcelt over dst's elements from dstelt
// (both ranges inside their maps), widening dst where a value needs it;
// the source elements not also destination become 0.
void map_move_range(CVID dst, CVID src, ELT dstelt, ELT srcelt, ELT elts);

// The block of map holding element elt (1 .. its length), pinned (and
// held, for a segment of a connect map) until map_block_free, which marks
// it written: its elements before + 1 .. before + count lie at data, the
// first at data[0], width bytes each. Between the two, threads of the
// holder may write elements of it in place (values that fit the width);
// nothing else touches the map meanwhile.
struct MapBlock {
  BYTE* data;
  ELT before, count;
  UINT width;
  VID blk;
};
MapBlock map_block_get(CVID map, ELT elt);
void map_block_free(CVID map, const MapBlock& b);

// ---- map contexts (amreg) ----
// A cursor over a map on a register's context register (base_vec names the
// map): the current block stays pinned, elements are read and written in
// place. A growing context (end_count set after opening) grows the map by
// end_count zero elements when a write passes the end, and mreg_close
// sets the length to the highest element written (bit_index). Widening
// inside mreg_putnext reopens the context in place and keeps end_count and
// bit_index. Element 0 and elements past the length (plus end_count when
// writing) are fatal.
ELT mreg_open(CCTX ctx);
void mreg_close(CCTX ctx);
UINT mreg_posn(CCTX ctx, ELT elt, ELT incelt);
MVAL mreg_next(CCTX ctx, ELT elt);
void mreg_putnext(CCTX ctx, ELT elt, MVAL mapval);
// The next value not greater than tgtval after the current position (the
// caller knows one exists); *cntp counts the even values examined. All
// ones: 0, nothing moves.
MVAL mreg_scan(CCTX ctx, MVAL tgtval, ELT* cntp);
// Each element number (a record's eid) replaced by its value; the u4 form
// is fatal for a value of 2^32 or more, and s4 keeps the low 32 bits.
void mreg_get_multi_u4(CCTX ctx, UINT* list, UINT N);
void mreg_get_multi_u8(CCTX ctx, UBINT* list, UINT N);
void mreg_get_multi_s4(CCTX ctx, SORTWORK4* list, UINT N);
void mreg_get_multi_s8(CCTX ctx, SORTWORK8* list, UINT N);
// Elements elt0 .. elt0 + N - 1 into list, a block at a time.
void mreg_get_range_u8(CCTX ctx, ELT elt0, UBINT* list, UINT N);
// The same as 32-bit values: false (list partly written) at a block of
// 8-byte elements, whose values may not fit.
bool mreg_get_range_u4(CCTX ctx, ELT elt0, UINT* list, UINT N);
// Elements elt0 .. elt0 + N - 1 become mapval / list[i] / list[i].tid,
// widening where a value needs it.
void mreg_fillval(CCTX ctx, ELT elt0, MVAL mapval, ELT N);
void mreg_fill_u8(CCTX ctx, ELT elt0, const MVAL* list, UINT N);
void mreg_fill_u4(CCTX ctx, ELT elt0, const UINT* list, UINT N);
void mreg_fill_s8(CCTX ctx, ELT elt0, const SORTWORK8* list, UINT N);
// Appends all of src to the vector the context writes by moving src's
// blocks into its tree (the context's vector becomes a connect vector);
// the context ends on the last segment appended. src keeps its tree with
// its segments emptied: its owner removes it.
void ctx_putsegs(CCTX ctx, CVID src);

// ---- connect vectors (aconnect) and their B-tree (abtree) ----
// A vector longer than a block is a tree of CONNECT_TYPE nodes: element 1
// of a node is its count map (elements under each slot), element 2 its
// index map (ones under each slot, bit vectors) or an atomic value, elements
// 3 and up its slots (slot s is element s + 2), each a child node or a
// segment of the stored kind; all segments lie at one depth. A held segment
// (from a search, the first segment, an append) comes with its leaf node
// addressed and one use on it and on every node between it and the root;
// con_free_seg gives all of them back.
constexpr PELT CON_FANOUT = 131069;
// Slots a node holds; tests lower it (a node of fewer slots is a valid
// node), 0 restores the full fan-out.
PELT con_fanout();
void con_set_fanout(PELT f);
// The node whose slot vec is, or null at the root.
VID con_parent_node(CVID vec);
// Element which (1 or 2) of node, held, SMALLSEG_VFLAG cleared.
VID con_node_map(CVID node, PELT which);
// Sum of entries from .. from + n - 1 of a map (0 for an atomic register).
ELT con_map_sum(CVID map, PELT from, PELT n);
PELT bt_search1(CVID ndx, ELT tgtval, PELT len, ELT* totalp);
PELT bt_search2(CVID ndx, ELT tgtval, PELT len, ELT* totalp);
PELT bt_search4(CVID ndx, ELT tgtval, PELT len, ELT* totalp);
PELT bt_search8(CVID ndx, ELT tgtval, PELT len, ELT* totalp);
// The segment holding target *pri by map keyelt (1 counts, 2 ones), held;
// *pri becomes the keyelt count before it, *sec the other count. A target
// beyond the total lands on the last segment; null for a tree of no slots.
VID con_bt_search(CVID cvec, ELT* pri, ELT* sec, PELT keyelt);
void con_bt_update(CVID cvec, PELT segnum, int64_t delcnt, int64_t delndx);
void con_node_create(CVID cvec, PELT pelts, UINT ndx2f);
void con_node_delete(CVID cvec, PELT curseg, PELT segs);
void con_node_move(CVID dst, CVID src, PELT dstelt, PELT srcelt, PELT elts);
// Insertion and deletion of slot ranges may free the register of any node
// below the root whatever its use count (splits and merges move slots):
// the caller gives back its pins and uses on the path before the call and
// fetches again afterwards. con_bt_insert returns the node and slot of the
// first new slot in *vecp and *segnum, addressed and with one use taken;
// con_bt_delete leaves *vecp unspecified.
// cvec becomes a tree of elts empty slots (counts 0) in the fewest levels.
void con_create(CVID cvec, ELT elts, UINT ndx2f);
// cvec becomes a connect vector whose one segment is its old block (a map's
// element size on the root's element 2); the segment comes back held.
VID vec2con(CVID cvec);
ELT con_node_bits(CVID svec);
ELT con_node_ones(CVID svec);
ELT con_length(CVID cvec);
ELT con_bits(CVID cvec);
ELT con_ones(CVID cvec);
void con_update(CVID svec, ELT cnt, ELT ndx);
VID con_get_first_seg(CVID cvec);
void con_free_seg(CVID svec);
void con_free_seg_nl(CVID svec);
UINT con_size(CVID cvec);
UINT con_seg_delta(CVID begseg, CVID endseg);
VID con_ndx2seg(CVID cvec, ELT* ndx, ELT* cnt);
VID con_cnt2seg(CVID cvec, ELT* cnt, ELT* ndx);
VID con_it_next_seg(CVID svec);
VID con_it_prev_seg(CVID svec);
// Nodes held like a segment's leaf (one use on each node up to the root's
// child, no pin): node is released, the next (previous) node at its depth
// comes back held, null past the end.
VID con_it_next_par(CVID node);
VID con_it_prev_par(CVID node);
// The next node or segment at vec's depth, with one use on it and on each
// ancestor it does not share with vec; nothing is released. Null at the end.
VID con_get_next_sib(CVID vec);
// Gives back the uses con_get_next_sib(svec) took for sib (null: nothing).
void con_free_sib(CVID svec, CVID sib);
// Segments from the one holding begelt to the one holding endelt, one more
// when begelt is 0; both searches' holds are given back.
UINT con_seg_offset(CVID cvec, ELT begelt, ELT endelt);
// segs empty slots after svec's (released); the first one comes back held.
VID con_append(CVID svec, ELT segs);
// segs empty slots after the segment holding posn (0: before the first).
void con_insert(CVID cvec, ELT posn, ELT segs);
// Deletes the segs segments after the one holding posn (0: the first segs).
void con_delete(CVID cvec, ELT posn, ELT segs);
void con_bt_insert(VID* vecp, PELT* segnum, ELT segs);
void con_bt_delete(VID* vecp, PELT curelt, ELT segs);
