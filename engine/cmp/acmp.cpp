// Compound vectors: element access and its releases, creation, the
// iterator, empty-element search and the atomic-value shortcuts.
#include <algorithm>

#include "engine/cmp/cmpint.h"
#include "engine/tst/terror.h"

namespace {

using ull = unsigned long long;

// Registers lie in one array indexed by number, so subtracting v's own number reaches register 0
// and adding r reaches the target: from register 7, r = 9 is two places on.
VMREG* acmp_reg_at(const VMREG* v, REGNUM r) { return const_cast<VMREG*>(v) - v->regnum + r; }

// The segment of a connect vector whose element vec is, or null.
VMREG* connect_segment(CVID vec) {
  if (vec->parent < 1) return nullptr;
  VMREG* p = acmp_reg_at(vec, vec->parent);
  // A parent that is itself a connect vector means vec is a segment or a node, not an element of a
  // segment, so there is no segment hold to report.
  if (p->vtype == CONNECT_TYPE || p->parent < 1) return nullptr;
  return acmp_reg_at(vec, p->parent)->vtype == CONNECT_TYPE ? p : nullptr;
}

// vec_get's hold on the segment goes with the child.
void release_segment(VMREG* seg) {
  // The variant that leaves the leaf's address pin alone is needed here, since vec_get has already
  // given that pin back.
  if (seg) con_free_seg_nl(seg);
}

// The three CREG_ values are markers passed in place of a register, so they must be ruled out
// before anything is dereferenced.
bool is_register(CVID v) { return v != nullptr && v != CREG_POS && v != CREG_WRITE && v != CREG_SEARCH; }

// Gives back a child the iterator handed out.
void release_kid(CCTX ctx, CVID kid) {
  // This matches creg_next, which raises PINKID_VFLAG before fetching a child when unit_VRG is
  // set.
  if (ctx->unit_VRG && kid->vtype != ATOMIC_TYPE && kid->xrefs) freeaddr(kid);
  if (kid->vtype > 8) vec_freefamily(kid, 1);
  // A count already at zero is left there instead of wrapping, and the register is still freed
  // below.
  if (kid->inuse) kid->inuse--;
  if (kid->inuse == 0) vec_freereg(kid);
}

// The vector itself becomes the current segment, addressed.
void enter_block(CCTX ctx, CVID seg, ELT before, ELT elt) {
  if (seg->vtype != CMPND_TYPE) cor::error("creg_next(): REGNUM: %u wrong VTYPE\n", seg->regnum);
  ctx->ptr_vhdr = getaddr(seg);
  ctx->seg_vec = seg->regnum;
  // The block covers elements before + 1 to end_index. With before = 100 and physlen = 50, element
  // 120 gives curr_element 20 and end_index 150.
  ctx->beg_count = before;
  ctx->curr_element = static_cast<PELT>(elt - before);
  ctx->end_index = before + seg->physlen;
}

}  // namespace

VID vec_get(CVID vec, ELT elt) {
  if (elt == 0) cor::error("vec_get(): REGNUM: %u elt=0\n", vec->regnum);
  if (vec->vtype == CONNECT_TYPE) {
    // The flag is taken off the connect vector and raised on the segment found, because vec_get1
    // is called on the segment.
    const UINT pinkid = vec->vflag & PINKID_VFLAG;
    vec->vflag &= ~PINKID_VFLAG;
    if (elt > cmpint::total_len(vec))
      cor::error("vec_get(): REGNUM: %u elt %llu GT length\n", vec->regnum, static_cast<ull>(elt));
    ELT before = 0;
    VID seg = cmpint::seg_find(vec, elt, &before);
    if (seg->vtype != CMPND_TYPE) {
      con_free_seg(seg);
      cor::error("vec_get(): REGNUM: %u wrong logical VTYPE\n", vec->regnum);
    }
    seg->vflag |= pinkid;
    VID kid = vec_get1(seg, static_cast<PELT>(elt - before));
    // Only the leaf's address pin goes back here. The uses on the segment and its path stay with
    // the child until vec_free, vec_release or a similar release drops them.
    freeaddr(cmpint::leaf_of(seg));
    return kid;
  }
  if (vec->vtype != CMPND_TYPE) cor::error("vec_get(): REGNUM: %u wrong logical VTYPE\n", vec->regnum);
  if (elt > vec->physlen)
    cor::error("vec_get(): REGNUM: %u elt %llu GT physlen %u\n", vec->regnum, static_cast<ull>(elt), vec->physlen);
  return vec_get1(vec, static_cast<PELT>(elt));
}

UINT vec_free(CVID vec) {
  if (vec->inuse == 0) cor::error("vec_free(): REGNUM: %u not in use\n", vec->regnum);
  // Unlike vec_release1, this leaves the register allotted at zero uses. The result is the number
  // of uses left on the child.
  vec->inuse--;
  const UINT left = vec->inuse;
  release_segment(connect_segment(vec));
  return left;
}

void vec_release1(CVID vec) {
  if (vec->vtype > 8) vec_freefamily(vec, 1);
  if (vec->inuse) vec->inuse--;
  if (vec->inuse == 0) vec_freereg(vec);
}

void vec_release(CVID vec) {
  // The segment is looked up first because vec_release1 may free the child's register, and the
  // lookup reads the child's parent link.
  VMREG* seg = connect_segment(vec);
  vec_release1(vec);
  release_segment(seg);
}

void c_create(CVID vec, ELT elts) {
  vec->vflag |= ZERO_VFLAG | NOADDR_VFLAG;
  // Too long for one block: the vector is created empty and insertelt passes the growth to the
  // connect layer. Without SMALLSEG_VFLAG the limit for 8-byte elements is 131071, so 131072
  // elements take this path.
  if (elts > vec_maxlen(vec, 8)) {
    vec_create(vec, CMPND_TYPE, 0, 8);
    insertelt(vec, 1, elts);
    return;
  }
  vec_create(vec, CMPND_TYPE, static_cast<PELT>(elts), 8);
}

ELT c_length(CVID vec) { return cmpint::total_len(vec); }

VTYPE vec_logic_type(CVID vec) { return cmpint::logic_kind(vec); }

void itov(CVID vec, ELT elt, UBINT value) {
  VID kid = vec_get(vec, elt);
  vec_atomic(kid, value);
  VMREG* seg = connect_segment(kid);
  kid->inuse--;
  release_segment(seg);
}

UBINT vtoi(CVID vec, ELT elt) {
  VID kid = vec_get(vec, elt);
  // A child that is not atomic reads as 0, so the caller cannot tell it from a stored 0.
  UBINT v = kid->vtype == ATOMIC_TYPE ? kid->vvalue : 0;
  VMREG* seg = connect_segment(kid);
  kid->inuse--;
  release_segment(seg);
  return v;
}

ELT creg_open(CCTX ctx) {
  VMREG* vec = ctx->base_vec;
  VMREG* seg = vec;
  if (vec->vtype == CONNECT_TYPE) {
    seg = con_get_first_seg(vec);
    if (!seg || seg->vtype != CMPND_TYPE) {
      const REGNUM r = seg ? seg->regnum : vec->regnum;
      if (seg) con_free_seg(seg);
      cor::error("creg_open(): REGS: %u/%u wrong VTYPE\n", vec->regnum, r);
    }
  } else if (vec->vtype != CMPND_TYPE) {
    cor::error("creg_open(): REGS: %u/%u wrong VTYPE\n", vec->regnum, vec->regnum);
  }
  ELT total = c_length(vec);
  ctx->ptr_vhdr = getaddr(seg);
  ctx->curr_element = 0;
  ctx->beg_count = 0;
  ctx->seg_vec = seg->regnum;
  // In this context beg_index holds the total length, beg_count and end_index bound the current
  // segment, and bit_index is the highest element visited. While end_count stays 0, creg_next
  // rejects elements past the length.
  ctx->beg_index = total;
  ctx->end_index = seg->physlen;
  ctx->end_count = 0;
  ctx->bit_index = 0;
  ctx->unit_VRG = 0;
  vec->ctx_valid = 1;
  return total;
}

namespace {

// creg_next's move, returning the current segment.
VMREG* creg_move(CCTX ctx, ELT elt, CVID iter_vec) {
  VMREG* vec = ctx->base_vec;
  if (elt == 0 || elt > ctx->beg_index + ctx->end_count)
    cor::error("creg_next(): REGNUM: %u elt: %lu out-of-range\n", vec->regnum, static_cast<unsigned long>(elt));
  if (is_register(iter_vec)) release_kid(ctx, iter_vec);
  ctx->bit_index = std::max(ctx->bit_index, elt);
  VMREG* seg = acmp_reg_at(vec, ctx->seg_vec);
  if (elt > ctx->beg_count && elt <= ctx->end_index) {
    ctx->curr_element = static_cast<PELT>(elt - ctx->beg_count);
  } else {
    // The dirty mark must be set before the address is dropped, as the caller's store went into
    // the block now being left.
    if (iter_vec == CREG_WRITE) seg->vflag |= DIRTY_VFLAG;
    freeaddr(seg);
    const bool on_seg = seg != vec;
    // A step to the element just past the segment can use the neighbour directly. The upper bound
    // on elt guarantees that a next segment exists, and con_it_next_seg releases the old one.
    if (on_seg && iter_vec != CREG_SEARCH && elt == ctx->end_index + 1 && elt <= ctx->beg_index) {
      // The next segment follows without a search.
      const ELT before = ctx->end_index;
      VID next = con_it_next_seg(seg);
      enter_block(ctx, next, before, elt);
      seg = next;
    } else {
      if (on_seg) con_free_seg(seg);
      ctx->seg_vec = vec->regnum;
      // Growth comes in steps of end_count: with length 100 and end_count 50, asking for element
      // 101 inserts 50 elements and the length becomes 150. creg_close cuts off what was not
      // reached.
      if (elt > ctx->beg_index) {
        insertelt(vec, ctx->beg_index + 1, ctx->end_count);
        ctx->beg_index += ctx->end_count;
        vec->ctx_valid = 1;
      }
      // The type is tested only after the growth, since insertelt may have turned a plain vector
      // into a connect one.
      if (vec->vtype == CONNECT_TYPE) {
        ELT before = 0;
        seg = cmpint::seg_find(vec, elt, &before);
        enter_block(ctx, seg, before, elt);
      } else {
        enter_block(ctx, vec, 0, elt);
        seg = vec;
      }
    }
  }
  return seg;
}

}  // namespace

VID creg_next(CCTX ctx, ELT elt, CVID iter_vec) {
  VMREG* seg = creg_move(ctx, elt, iter_vec);
  // A marker comes straight back and no child is fetched; the caller then works through creg_elt.
  // Null is not a marker and gets a child, as a register does.
  if (!is_register(iter_vec) && iter_vec != nullptr) return iter_vec;
  if (ctx->unit_VRG) seg->vflag |= PINKID_VFLAG;
  return vec_get1(seg, ctx->curr_element);
}

UBINT* creg_word(CCTX ctx, ELT elt, CVID iter_vec) {
  VMREG* seg = creg_move(ctx, elt, iter_vec);
  if (vec_haskid(seg, ctx->curr_element)) return nullptr;
  // The caller may store through the returned pointer, so the segment is marked dirty in advance,
  // even for a mere read.
  seg->vflag |= DIRTY_VFLAG;
  return creg_elt(ctx);
}

void creg_release(CCTX ctx, CVID iter_vec) {
  if (is_register(iter_vec)) release_kid(ctx, iter_vec);
}

void creg_close(CCTX ctx, CVID iter_vec) {
  VMREG* vec = ctx->base_vec;
  if (is_register(iter_vec)) release_kid(ctx, iter_vec);
  VMREG* seg = acmp_reg_at(vec, ctx->seg_vec);
  if (iter_vec == CREG_WRITE) seg->vflag |= DIRTY_VFLAG;
  freeaddr(seg);
  if (seg != vec) con_free_seg(seg);
  ctx->seg_vec = vec->regnum;
  ctx->ptr_vhdr = nullptr;
  if (ctx->end_count) {
    if (ctx->bit_index > ctx->beg_index)
      cor::error("creg_close(): finelt GT totelt: %lu/%lu\n", static_cast<unsigned long>(ctx->bit_index),
                 static_cast<unsigned long>(ctx->beg_index));
    // Room made but never visited is removed: with length 150 and highest visited element 120, 30
    // elements go from 121 on.
    if (ctx->bit_index < ctx->beg_index) deletelt(vec, ctx->bit_index + 1, ctx->beg_index - ctx->bit_index);
  }
  // Two leading elements plus one slot make a physlen of 3, so a single segment is left and the
  // vector can be plain again. The test follows the cut, which may have removed the other
  // segments.
  if (vec->vtype == CONNECT_TYPE && vec->physlen == 3) con_seg_demote(vec, CMPND_TYPE);
  vec->ctx_valid = 0;
}

ELT c_find_empty(CVID vec) {
  CTXREG* ctx = vec->ctxreg;
  ELT total = creg_open(ctx);
  ELT elt = 1;
  for (; elt <= total; elt++) {
    // CREG_POS moves the iterator without fetching a child register, so each word is read in
    // place. If no word is zero the loop ends at total + 1, which is also the result, and an empty
    // vector gives 1.
    creg_next(ctx, elt, CREG_POS);
    if (*creg_elt(ctx) == 0) break;
  }
  creg_close(ctx, CREG_POS);
  return elt;
}

void cmp_ver() { tst_verline("CMP"); }
