// What the kinds' units share and nobody above them uses: register
// arithmetic, the logical length of a vector, segment search and the raw
// block operations that move elements between segments.
#pragma once

#include "engine/cmp/cmp.h"

namespace cmpint {

inline VMREG* reg_at(const VMREG* v, REGNUM r) { return const_cast<VMREG*>(v) - v->regnum + r; }

// The node a held segment hangs in (its leaf, pinned while it is held).
inline VMREG* leaf_of(CVID seg) { return reg_at(seg, seg->parent); }

// Element count of a map or compound vector, plain or connect; a connect
// vector's is cached in elt_count (0: not known).
ELT total_len(CVID vec);

// The segment holding element elt of a connect vector, held; *before is
// the count of elements ahead of it.
VID seg_find(CVID vec, ELT elt, ELT* before);

// The block holding element e and e's position in it: vec itself, or its
// segment, held; unblock gives the segment back.
VID block_of(CVID vec, ELT e, ELT* p);
void unblock(CVID vec, CVID blk);

// The kind of a vector's elements: a connect vector's first segment's.
VTYPE logic_kind(CVID vec);

// Raw element operations on single blocks (maps or compound vectors); the
// caller's pins are kept. blk_move copies cnt elements between two blocks,
// zero-extending map values into a dst at least as wide, and zeroes the
// source elements, so that no stored child is named twice.
void blk_insert(CVID seg, ELT p, ELT cnt);
void blk_delete(CVID seg, ELT p, ELT cnt);
void blk_move(CVID dst, ELT dp, CVID src, ELT sp, ELT cnt);

// A new empty block of the kind in the register, cnt zero elements of
// width w, unaddressed, in the given pool, with vec's SMALLSEG_VFLAG.
void blk_create(CVID reg, CVID vec, POOL pool, VTYPE kind, ELT cnt, UINT w);

// Removes segs segments of a connect vector with their data, starting at
// the one whose first element follows element before (0: the first).
void seg_remove(CVID vec, ELT before, ELT segs);

// Raises the root value a connect map keeps on element 2 (its largest
// element size).
void raise_maxesiz(CVID vec, UINT w);

}  // namespace cmpint

// The connect branches of insertelt and deletelt (aseg); a plain vector
// that outgrows its block is converted first.
void con_insertelt(CVID vec, ELT elt, ELT elts);
void con_plain_insertelt(CVID vec, ELT elt, ELT elts);
void con_deletelt(CVID vec, ELT elt, ELT elts);
// Runs i.. of deletelt_runs that lie inside the segment holding the first
// (deleted before the call: `deleted`) deleted together when there are two
// or more; returns how many, 0 when the first goes alone.
size_t con_deletelt_group(CVID vec, const ELT* at, const ELT* lens, size_t i, size_t k, ELT deleted);
