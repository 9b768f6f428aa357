// Byte vectors: strings in one block (the operands and results of the
// column layer's string functions) and segmented value stores appended to
// through a byte context.
#include <algorithm>
#include <cstring>

#include "engine/cmp/cmp.h"
#include "engine/mm/mm.h"
#include "engine/tst/terror.h"

// The text follows the 4-byte block header, and the closing zero counts in the length: "abc" gives
// length 4, with the zero at byte 7. Hence the limit test with GE.
void str_asc2byte(CVID dst, const char* srcp, UINT nbytes) {
  if (nbytes >= VHDR_MAXLEN) cor::error("str_asc2byte(): REGNUM: %u nbytes GT MAX: %u\n", dst->regnum, nbytes);
  dst->vflag &= ~NOADDR_VFLAG;
  BYTE* b = reinterpret_cast<BYTE*>(vec_create(dst, BYTE_TYPE, nbytes + 1, 1));
  if (nbytes) std::memcpy(b + 4, srcp, nbytes);
  b[4 + nbytes] = 0;
  dst->vflag |= DIRTY_VFLAG;
  freeaddr(dst);
}

UINT str_byte2asc(char* dstp, CVID src, UINT nbytes) {
  // An empty block is refused because physlen - 1 would wrap. The closing zero is not copied, so
  // callers must go by the returned count.
  if (src->vtype != BYTE_TYPE || src->physlen == 0)
    cor::error("str_byte2asc(): wrong VTYPE: REGNUM: %u\n", src->regnum);
  UINT cnt = src->physlen - 1 < nbytes ? src->physlen - 1 : nbytes;
  const BYTE* b = reinterpret_cast<const BYTE*>(getaddr(src));
  if (cnt) std::memcpy(dstp, b + 4, cnt);
  freeaddr(src);
  return cnt;
}

// ---- segmented byte vectors ----

namespace {

using ull = unsigned long long;

// A marker for element 2, not a key: yreg_open() then requires a nonzero vvalue in the parent
// register.
constexpr UBINT CRYPT_KEYWORD = 0x7FFFFFFFFFFFFFFF;
constexpr UINT PAGE_BYTES = 1048576;

VMREG* abyte_reg_at(const VMREG* v, REGNUM r) { return const_cast<VMREG*>(v) - v->regnum + r; }

void (*g_wipe_hook)(const BYTE*, UINT) = nullptr;

UBINT key_word(CVID yvec) {
  VID e2 = vec_get1(yvec, 2);
  const UBINT k = e2->vtype == ATOMIC_TYPE ? e2->vvalue : 0;
  e2->inuse--;
  return k;
}

POOL seg_pool(CVID yvec) { return yvec->pool == TEMPVEC_POOL ? TEMPVEC_POOL : VSBYTES_POOL; }

VMREG* cur_seg(CCTX ctx) { return abyte_reg_at(ctx->base_vec, ctx->seg_vec); }

// The segment becomes current, addressed, with before values ahead of it.
void enter_seg(CCTX ctx, CVID seg, ELT before, const char* who) {
  if (seg->vtype != BYTE_TYPE) {
    const REGNUM r = seg->regnum;
    con_free_seg(seg);
    cor::error("%s(): wrong VTYPE: REGNUM: %u\n", who, r);
  }
  VHDR* h = getaddr(seg);
  // curr_element keeps the count the tree already has, while end_index grows with appends;
  // leave_seg() compares the two. The segment serves values before + 1 to before + cnt.
  const ELT cnt = con_node_bits(seg);
  ctx->ptr_vhdr = h;
  ctx->seg_vec = seg->regnum;
  ctx->unpk_descr = 0;
  ctx->phys_len = h->length();
  ctx->curr_element = static_cast<PELT>(cnt);
  ctx->beg_count = before;
  ctx->end_index = before + cnt;
}

// The current segment is left: its appended values counted in the tree,
// marked dirty when written, unaddressed; it stays held.
void leave_seg(CCTX ctx) {
  VMREG* seg = cur_seg(ctx);
  // With beg_count 100, curr_element 3 and end_index 105, cnt is 5, and the whole 5 is passed on,
  // not the 2 added.
  const ELT cnt = ctx->end_index - ctx->beg_count;
  if (cnt > ctx->curr_element) {
    con_update(seg, cnt, 0);
    ctx->curr_element = static_cast<PELT>(cnt);
  }
  if (ctx->unpk_descr) seg->vflag |= DIRTY_VFLAG;
  ctx->unpk_descr = 0;
  freeaddr(seg);
}

// A search from the root for value elt.
VID search_seg(CVID yvec, ELT elt, ELT* before) {
  *before = elt;
  // before goes in as the value sought and comes back as the count ahead of the segment: with
  // segments of 3 and 4 values, 5 comes back as 3.
  VID seg = con_bt_search(yvec, before, nullptr, 1);
  if (!seg) cor::error("yreg_next(): wrong VTYPE: REGNUM: %u\n", yvec->regnum);
  return seg;
}

void free_workbuf(CCTX ctx) {
  if (!ctx->ptr_data) return;
  // The buffer held deciphered values: nothing of them may reach the cache
  // pages a crash report dumps. Only its written head is wiped: the whole
  // 1 MiB was twice the work of a single-row insert into a string domain.
  const UINT written = static_cast<UINT>(std::min<UBINT>(ctx->end_count, vec_datasize()));
  // A plain memset just ahead of the free could be optimized away. The hook gets the buffer
  // already wiped but not yet freed.
  explicit_bzero(ctx->ptr_data, written);
  if (g_wipe_hook) g_wipe_hook(ctx->ptr_data, written);
  mm_free(ctx->ptr_data);
  ctx->ptr_data = nullptr;
}

}  // namespace

// end_count is a high-water mark and free_workbuf() wipes no further, so n must cover the full
// extent the caller writes.
BYTE* byte_workbuf(CCTX ctx, UINT n) {
  ctx->end_count = std::max<UBINT>(ctx->end_count, n);
  return ctx->ptr_data;
}

void byte_set_wipe_hook(void (*hook)(const BYTE*, UINT)) { g_wipe_hook = hook; }

void byte_create(CVID yvec, ELT segs, UINT bit_count) {
  con_create(yvec, segs, 0);
  if (bit_count) {
    VID e2 = vec_get1(yvec, 2);
    vec_atomic(e2, bit_count);
    e2->inuse--;
  }
  for (VID seg = con_get_first_seg(yvec); seg; seg = con_it_next_seg(seg)) {
    seg->vflag |= NOADDR_VFLAG;
    seg->pool = seg_pool(yvec);
    vec_create(seg, BYTE_TYPE, 0, 1);
    con_update(seg, 0, 0);
  }
}

ELT byte_length(CVID yvec) { return con_bits(yvec); }

// Narrowing keeps the low 32 bits, so CRYPT_KEYWORD reads as 0xFFFFFFFF.
UINT byte_getkey(CVID yvec) { return static_cast<UINT>(key_word(yvec)); }

void byte_encrypt(CVID yvec) {
  VID e2 = vec_get1(yvec, 2);
  vec_atomic(e2, CRYPT_KEYWORD);
  e2->inuse--;
}

UINT byte_segend(CVID yvec, ELT elt) {
  ELT before = elt;
  VID seg = con_bt_search(yvec, &before, nullptr, 1);
  if (!seg || seg->vtype != BYTE_TYPE) {
    const REGNUM r = seg ? seg->regnum : yvec->regnum;
    if (seg) con_free_seg(seg);
    cor::error("byte_segend(): wrong VTYPE: REGNUM: %u\n", r);
  }
  // Offsets restart at 0 in each segment, so its last value ends at the segment's length, not at
  // the next value's start. With segments of 3 and 4 values, only 3 and 7 get a length.
  const UINT end = elt == before + con_node_bits(seg) ? seg->physlen : 0;
  con_free_seg(seg);
  return end;
}

ELT yreg_open(CCTX ctx) {
  VMREG* yvec = ctx->base_vec;
  VID first = yvec->vtype == CONNECT_TYPE ? con_get_first_seg(yvec) : nullptr;
  if (!first || first->vtype != BYTE_TYPE) {
    const REGNUM r = first ? first->regnum : yvec->regnum;
    if (first) con_free_seg(first);
    cor::error("yreg_open(): wrong VTYPE: REGS: %u/%u\n", yvec->regnum, r);
  }
  const UBINT key = key_word(yvec);
  UBINT keyaddr = 0;
  if (key == CRYPT_KEYWORD) {
    keyaddr = yvec->parent >= 1 ? abyte_reg_at(yvec, yvec->parent)->vvalue : 0;
    if (keyaddr == 0) {
      con_free_seg(first);
      cor::error("yreg_open(): missing cryptkey\n");
    }
  }
  ctx->ptr_data = key ? static_cast<BYTE*>(mm_malloc(vec_datasize())) : nullptr;
  ctx->end_count = 0;  // the work buffer's bytes written
  const ELT total = con_bits(yvec);
  enter_seg(ctx, first, 0, "yreg_open");
  ctx->beg_index = total;
  ctx->bit_count = key;
  ctx->bit_final = keyaddr;
  yvec->ctx_valid = 1;
  return total;
}

UINT yreg_next(CCTX ctx, ELT elt) {
  VMREG* yvec = ctx->base_vec;
  if (elt > ctx->beg_index) return 0;
  // beg_count 3 and end_index 7 serve values 4 to 7. Zero fails this test in any segment and so
  // reaches the error below.
  if (elt > ctx->beg_count && elt <= ctx->end_index) return 1;
  if (elt == 0) cor::error("yreg_next(): elt=0: REGNUM: %u\n", yvec->regnum);
  VMREG* seg = cur_seg(ctx);
  // The tree must have the appended values counted before the steps below read its counts or
  // search by them.
  leave_seg(ctx);
  const ELT b = ctx->beg_count, e = ctx->end_index;
  VID next = nullptr;
  ELT before = 0;
  if (elt > e) {
    next = con_it_next_seg(seg);
    before = e;
    while (next && con_node_bits(next) == 0) next = con_it_next_seg(next);
    // Only the nearest non-empty neighbour is tried: after end 7, one with 4 values serves 8 to
    // 11, and 12 goes to the search from the root.
    if (next && elt > before + con_node_bits(next)) {
      con_free_seg(next);
      next = nullptr;
    }
  } else {
    next = con_it_prev_seg(seg);
    while (next && con_node_bits(next) == 0) next = con_it_prev_seg(next);
    if (next) {
      before = b - con_node_bits(next);
      if (elt <= before) {
        con_free_seg(next);
        next = nullptr;
      }
    }
  }
  if (!next) next = search_seg(yvec, elt, &before);
  enter_seg(ctx, next, before, "yreg_next");
  return 1;
}

// Returns the value's start offset in its segment, or 0xFFFFFFFF when it exceeds a page even
// alone. An empty value stores no bytes and only raises the counts.
UINT yreg_putnext(CCTX ctx, const void* valp, UBINT vlen) {
  VMREG* yvec = ctx->base_vec;
  // Compared without adding: a length near 2^64 must not wrap past the test.
  if (vlen > PAGE_BYTES - 4) return 0xFFFFFFFF;
  // Appends go behind the last value, so a context positioned earlier first moves to the segment
  // holding it.
  if (ctx->end_index < ctx->beg_index) {
    leave_seg(ctx);
    con_free_seg(cur_seg(ctx));
    ELT before = 0;
    VID seg = search_seg(yvec, ctx->beg_index, &before);
    enter_seg(ctx, seg, before, "yreg_putnext");
  }
  VMREG* seg = cur_seg(ctx);
  UINT old = ctx->phys_len;
  const UINT len = static_cast<UINT>(vlen);
  if (len) {
    const UINT bytes = old + len + 4;
    // The block size is an exponent: 4 means 128 bytes, so 100 old bytes, 24 new and the 4-byte
    // header just fit.
    if ((UINT{1} << (ctx->ptr_vhdr->blksiz() + 3)) >= bytes) {
      // Room in the block as it is.
    } else if (bytes > PAGE_BYTES) {
      // A value never straddles segments: one that would overflow the page starts a new segment at
      // offset 0, after the old segment's count is posted.
      leave_seg(ctx);
      VID slot = con_append(seg, 1);
      slot->pool = seg_pool(yvec);
      slot->vflag &= ~NOADDR_VFLAG;
      VHDR* h = vec_create(slot, BYTE_TYPE, len, 1);
      con_update(slot, 0, 0);
      seg = slot;
      ctx->ptr_vhdr = h;
      ctx->seg_vec = slot->regnum;
      ctx->curr_element = 0;
      ctx->beg_count = ctx->end_index = ctx->beg_index;
      yvec->ctx_valid = 1;
      old = 0;
    } else {
      ctx->ptr_vhdr = expandvec(seg, bytes);
    }
    std::memcpy(reinterpret_cast<BYTE*>(ctx->ptr_vhdr) + 4 + old, valp, len);
    ctx->unpk_descr = 1;
    ctx->ptr_vhdr->set_length(old + len);
    ctx->phys_len = old + len;
    seg->physlen = old + len;
  }
  // Only the context knows of the new value until leave_seg() posts it, so byte_length() lags
  // until then.
  ctx->end_index += 1;
  ctx->beg_index += 1;
  return old;
}

void yreg_close(CCTX ctx) {
  VMREG* yvec = ctx->base_vec;
  VMREG* seg = cur_seg(ctx);
  // Pending counts and the dirty mark must be set while the segment is still held.
  leave_seg(ctx);
  con_free_seg(seg);
  ctx->seg_vec = yvec->regnum;
  ctx->ptr_vhdr = nullptr;
  yvec->ctx_valid = 0;
  free_workbuf(ctx);
}
