// The bit vector generator: canonical units from producers, packed into the
// connection's work page (16 buffers of one segment each), installed in the
// target at the end as an atomic value, one block, or segments under a
// connect tree; rewrites from a reader splice the untouched tail back.
#include <array>
#include <cstring>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

constexpr UINT PENDING = 4;      // cbne_SRG bit: a unit is pending
constexpr UINT GEN_BUFSIZE = 0x10000;
constexpr UINT GEN_BUFFERS = 16;  // 64-KiB buffers of the work page

VMREG* reg_at(const VMREG* v, REGNUM r) { return const_cast<VMREG*>(v) - v->regnum + r; }

void flush_pack(BGEN* g) {
  BITPACK bp{g->genp, g->pack_buffer, g->last_descr};
  bitpack_flush(&bp);
  g->genp = bp.genp;
  g->pack_buffer = bp.pack_buffer;
  g->last_descr = bp.last_descr;
}

// Makes room for k more code bytes, closing the segment when they would
// take the byte its marker needs.
void room(BGEN* g, UINT k) {
  if (g->genp + k > g->genend) put_segment(g, BIT_ENDSEG, nullptr, 0);
}

// Writes the pending byte; its units are counted now, in the segment that
// receives the byte.
void write_pending(BGEN* g) {
  if (!g->pack_buffer) return;
  room(g, 1);
  const uint32_t ob = PACK_ONES_BITS[g->pack_buffer];
  g->curr_bits += ob >> 8;
  g->curr_ones += ob & 0xFF;
  flush_pack(g);
}

// Writes the complete unit (g, len), len >= 2.
void write_unit(BGEN* g, UINT gender, BITS len) {
  if (len > 31 && gender <= 1) {
    // A long form of its own, the common case of sparse code: written here.
    write_pending(g);
    const UINT n = bit_long_bytes(len);
    room(g, n + 1);
    BYTE* const p = g->genp;
    if (n <= 2 && p + 3 <= g->genend) {
      // One length byte or two at random (sparse gaps either side of 256):
      // three bytes stored, the pointer moved by the form's own length (a
      // byte past it is written over by what follows, or lies past the
      // code).
      p[0] = static_cast<BYTE>(gender << 5 | (n - 1));
      p[1] = static_cast<BYTE>(len);
      p[2] = static_cast<BYTE>(len >> 8);
      g->genp = p + n + 1;
    } else {
      g->genp += bit_long_form(p, gender, len, n);
    }
    g->last_descr = gender << 5 | (n - 1);
    g->curr_bits += len;
    g->curr_ones += gender ? len - 1 : 1;
    return;
  }
  if (g->pack_buffer && (len > 5 || PACK_TABLE[(len >= 4 ? 256 : 0) + g->pack_buffer] == 3)) write_pending(g);
  if (len > 31) room(g, bit_long_bytes(len) + 1);
  BITPACK bp{g->genp, g->pack_buffer, g->last_descr};
  bitpack_unit(&bp, gender, len);
  g->genp = bp.genp;
  g->pack_buffer = bp.pack_buffer;
  g->last_descr = bp.last_descr;
  if (len > 31) {
    g->curr_bits += len;
    g->curr_ones += gender ? len - 1 : 1;
  }
}

// The target's context at the end of the code just installed.
void ctx_at_end(BGEN* g, POSN coded, BITS ones, POSN final, UINT marker_offset) {
  VMREG* t = g->target_vec;
  CTXREG* c = t->ctxreg;
  c->bit_final = final;
  c->bit_count = ones;
  c->bit_index = coded + 1;
  c->unit_VRG = VRG_END;
  c->unpk_descr = BIT_NOREM;
  c->phys_len = 0;
  c->left_len = c->right_len = 0;
  c->curr_element = marker_offset;
  c->beg_index = c->beg_count = 0;
  c->end_index = BIT_LASTSEG_POSN;
  c->end_count = BIT_LASTSEG_COUNT;
  bit_index_drop(t);
  t->ctx_valid = 1;
}

// Copies code (len bytes, marker included) into vec's block, reusing it
// when it is a bit block with room.
void install_block(CVID vec, const BYTE* code, UINT len) {
  if (vec->vtype == BIT_TYPE) {
    VHDR* h = getaddr(vec);
    if (len + 4 <= (1u << (h->blksiz() + 3))) {
      std::memcpy(reinterpret_cast<BYTE*>(h) + 4, code, len);
      h->set_length(len);
      vec->physlen = len;
      vec->vflag |= DIRTY_VFLAG;
      vec->ctx_valid = 0;
      freeaddr(vec);
      return;
    }
    freeaddr(vec);
  }
  vec->vflag &= ~(NOADDR_VFLAG | COPY_VFLAG);
  BYTE* b = reinterpret_cast<BYTE*>(vec_create(vec, BIT_TYPE, len, 1));
  std::memcpy(b + 4, code, len);
  vec->vflag |= DIRTY_VFLAG;
  freeaddr(vec);
}

// The generator's connect vector replaces the target's old contents.
BTYPE install_segments(BGEN* g) {
  con_free_seg(g->seg_vec);
  VID root = g->root_vec;
  vec_move(g->target_vec, root);
  vec_freetemp(root);
  g->root_vec = g->seg_vec = g->target_vec;
  return BCLASS_CONNECT;
}

UINT buffer_len(const BYTE* buf) {
  UINT n;
  std::memcpy(&n, buf, 4);
  return n & VHDR::LENGTH_MASK;
}

// Buffers back to their start in the work page.
void reset_buffers(BGEN* g) {
  BYTE* page = vec_datapage(g->target_vec->dbcnum);
  g->genbuf = page;
  g->genp = page + 4;
  g->genend = page + 0xFFFF;
  g->bufnum = 0;
}

}  // namespace

namespace {

// Per connection: the rewrite's copied head (bytes, and their counts) for
// the count index.
struct RewriteHead {
  REGNUM reg;
  UINT bytes;
  CUMVAL counts;
};
std::array<RewriteHead, VM_MAXCONN> g_rewrite_head;

}  // namespace

void put_segment(BGEN* g, UINT m, const BYTE* tail, UINT k) {
  if (m) *g->genp++ = static_cast<BYTE>(m);
  const POSN bits = g->curr_bits;
  const BITS ones = g->curr_ones;
  g->prior_bits += bits;
  g->prior_ones += ones;
  g->curr_bits = g->curr_ones = 0;
  g->lcelen = 0;
  // Segments go to a connect vector of the generator's own: the target keeps
  // its old contents, which may be an operand, until the result is installed.
  if (g->root_vec == g->target_vec) {
    VID root = vec_gettemp(g->target_vec->dbcnum);
    root->pool = g->target_vec->pool;
    con_create(root, 1, 1);
    g->root_vec = root;
    g->seg_vec = con_get_first_seg(root);
  } else {
    g->seg_vec = con_append(g->seg_vec, 1);
  }
  con_update(g->seg_vec, bits, ones);
  if (k) std::memcpy(g->genp, tail, k);
  g->genp += k;
  const UINT len = static_cast<UINT>(g->genp - (g->genbuf + 4));
  std::memcpy(g->genbuf, &len, 4);
  g->bufnum++;
  if (g->bufnum == GEN_BUFFERS || m != BIT_ENDSEG) {
    put_segdata(g);
    return;
  }
  g->genbuf += GEN_BUFSIZE;
  g->genp = g->genbuf + 4;
  g->genend = g->genbuf + 0xFFFF;
}

void put_segdata(BGEN* g) {
  const UINT n = g->bufnum;
  BYTE* page = vec_datapage(g->target_vec->dbcnum);
  VID seg = g->seg_vec;
  for (UINT i = 1; i < n; i++) seg = con_it_prev_seg(seg);
  if (n == 1) {
    seg->vflag |= COPY_VFLAG | NOADDR_VFLAG;
    seg->srcp = page;  // the body is copied from srcp + 4
    seg->pool = g->target_vec->pool;
    vec_create(seg, BIT_TYPE, buffer_len(page), 1);
    seg->vflag = (seg->vflag & ~(COPY_VFLAG | NOADDR_VFLAG)) | DIRTY_VFLAG;
    seg->srcp = nullptr;
  } else if (n > 1) {
    // All blocks in one page: a holder of n children, created at once, each
    // filled from its buffer and moved into its segment.
    VID holder = vec_gettemp(g->target_vec->dbcnum);
    c_create(holder, n);
    REGNUM kids[GEN_BUFFERS + 1];
    for (UINT i = 0; i < n; i++) kids[i + 1] = buffer_len(page + i * GEN_BUFSIZE);
    vec_createm(kids, holder, BIT_TYPE, g->target_vec->pool, 1, n);
    for (UINT i = 0; i < n; i++) {
      VID kid = reg_at(holder, kids[i + 1]);
      const BYTE* buf = page + i * GEN_BUFSIZE;
      BYTE* b = reinterpret_cast<BYTE*>(getaddr(kid));
      std::memcpy(b + 4, buf + 4, buffer_len(buf));
      kid->vflag |= DIRTY_VFLAG;
      while (kid->xrefs) freeaddr(kid);
      vec_move(seg, kid);
      kid->inuse--;
      if (i + 1 < n) seg = con_it_next_seg(seg);
    }
    vec_freetemp(holder);
  }
  g->seg_vec = seg;
  reset_buffers(g);
}

namespace {

// Rewrite from the reader: the head of its segment before the current
// descriptor is copied, the units of the current byte before the reader's
// unit and the bits of that unit left of the position are put again.
void open_rewrite(BGEN* g, CCTX ctx) {
  const BYTE* start = reinterpret_cast<const BYTE*>(ctx->ptr_vhdr) + 4;
  const UINT head = static_cast<UINT>(ctx->ptr_data - start);
  if (head + 1 > BIT_SEGMAX)
    cor::error("gen_open(): REGNUM: %u block of %u code bytes is longer than a segment\n", ctx->base_vec->regnum,
               ctx->ptr_vhdr->length());
  std::memcpy(g->genp, start, head);
  g->genp += head;
  const CUMVAL cv = bit_index_prefix(ctx, head, &g->last_descr);
  if (g->target_vec->dbcnum < VM_MAXCONN) g_rewrite_head[g->target_vec->dbcnum] = RewriteHead{g->target_vec->regnum, head, cv};
  g->curr_bits = cv.bits;
  g->curr_ones = cv.ones;
  g->head_bits = ctx->beg_index;
  g->prior_bits = ctx->beg_index;
  g->prior_ones = ctx->beg_count;
  if (ctx->unit_VRG == VRG_END) return;
  UINT r = *ctx->ptr_data;
  if (r >= 0x80) {
    for (;;) {
      const uint32_t e = UNPK_TABLE[r];
      const UINT next = (e >> 16) & 0xFF;
      if (next == ctx->unpk_descr) break;
      put_unit(g, (e >> 28) & 1, e & 0x3F);
      r = next;
    }
  }
  if (ctx->left_len) put_unit(g, VRG_ZEROS | ctx->unit_VRG, ctx->left_len);
}

}  // namespace

BGEN* gen_open(CVID vec, UINT what) {
  BGEN* g = vec_bgen(vec->dbcnum);
  *g = BGEN{};
  g->reg0 = vec_reg0(vec->dbcnum);
  // The code is written to the work page and reaches the target only at the
  // close, so a target that is also an operand needs no temporary.
  g->root_vec = g->seg_vec = g->target_vec = vec;
  reset_buffers(g);
  g->last_descr = BIT_NODESCR;
  g->initf = 1;
  if (what == GEN_FROM_READER || what == GEN_IN_PLACE) {
    if (vec->vtype != BIT_TYPE && vec->vtype != CONNECT_TYPE)
      cor::error("gen_open(): REGNUM: %u rewrite of a vector that is not compressed\n", vec->regnum);
    g->initf = 0;
    open_rewrite(g, vec->ctxreg);
  }
  return g;
}

void put_unit(BGEN* g, UINT vrg, BITS len) {
  if (vrg == VRG_END) {
    if (g->cbne_SRG & PENDING) {
      const UINT c = g->cbne_SRG & 3;
      if (c == VRG_ONES) write_unit(g, 1, g->cbne_len + 1);
      else if (c <= VRG_ONE) write_unit(g, c, g->cbne_len);
    }
    g->cbne_SRG = 0;
    g->cbne_len = 0;
    return;
  }
  if (len == 0) {
    if (vrg <= VRG_ONE) cor::error("put_unit(): complete unit of length 0\n");
    return;
  }
  // A complete unit of length 1 is its terminator alone.
  if (vrg <= VRG_ONE && len == 1) vrg = VRG_ZEROS | (1 - vrg);
  const UINT first = vrg & 1;  // value of the input's first bit
  if (g->cbne_SRG & PENDING) {
    const UINT c = g->cbne_SRG & 3;
    if (c & 2) {  // an open run
      if ((c & 1) == first) {
        g->cbne_len += len;
        g->cbne_SRG = PENDING | (vrg & 3);
        return;
      }
      write_unit(g, c & 1, g->cbne_len + 1);
      g->cbne_SRG = 0;
      if (len == 1) return;
      len -= 1;
      if (vrg <= VRG_ONE && len == 1) vrg = VRG_ZEROS | (1 - vrg);
    } else {
      write_unit(g, c, g->cbne_len);
    }
  }
  g->cbne_SRG = PENDING | (vrg & 3);
  g->cbne_len = len;
}

void put_spans(BGEN* g, POSN from, const OnesSpan* spans, size_t n) {
  // put_unit's pending state between spans is none or an open run of ones
  // (m of them): a span of z zeros and k ones then completes units by rule
  // without its two calls. Any other pending state takes the first span
  // through put_unit.
  size_t i = 0;
  for (; i < n && (g->cbne_SRG & PENDING) && (g->cbne_SRG & 3) != VRG_ONES; i++) {
    if (spans[i].lo > from) put_unit(g, VRG_ZEROS, spans[i].lo - from);
    put_unit(g, VRG_ONES, spans[i].hi - spans[i].lo);
    from = spans[i].hi;
  }
  BITS m = g->cbne_SRG & PENDING ? g->cbne_len : 0;
  // Isolated ones after gaps, the common case of sparse code, with the
  // generator's place in locals; handed back around every write_unit.
  LoneOnes lone;
  lone.load(g, from);
  for (; i < n; i++) {
    const OnesSpan s = spans[i];
    const BITS z = s.lo - from, k = s.hi - s.lo;
    if (z == 0) {
      m += k;
      lone.lag -= k;
      from = s.hi;
      continue;
    }
    if (!m && k == 1 && lone.put(z + 1)) {
      from = s.hi;
      continue;
    }
    lone.store(g, from);
    from = s.hi;
    if (m) {
      write_unit(g, 1, m + 1);
      if (z == 1) {
        m = k;
        lone.load(g, from);
        continue;
      }
      write_unit(g, 0, z);
    } else {
      write_unit(g, 0, z + 1);
    }
    m = k - 1;
    lone.load(g, from);
  }
  lone.store(g, from);
  g->cbne_SRG = m ? PENDING | VRG_ONES : 0;
  g->cbne_len = m;
}

void put_impulse(BGEN* g, UINT gender, BITS len) {
  if (len < 2) cor::error("put_impulse(): unit of length %llu\n", static_cast<unsigned long long>(len));
  write_unit(g, gender & 1, len);
}

void put_direct(BGEN* g, UINT gender, BITS len) {
  if (len < 2) cor::error("put_direct(): unit of length %llu\n", static_cast<unsigned long long>(len));
  write_pending(g);
  if (len > 31) {
    write_unit(g, gender & 1, len);
    return;
  }
  room(g, 1);
  const BYTE b = static_cast<BYTE>(0x40 | (gender & 1) << 5 | (len - 2));
  *g->genp++ = b;
  g->last_descr = b;
  g->curr_bits += len;
  g->curr_ones += gender & 1 ? len - 1 : 1;
}

BTYPE gen_close(BGEN* g) {
  put_unit(g, VRG_END, 0);
  write_pending(g);
  // A final gender-1 unit's terminator is virtual: not part of the vector.
  const UINT virt = DESC_GENDER[g->last_descr >> 3];
  VMREG* t = g->target_vec;
  BTYPE cls;
  POSN coded, final;
  BITS ones;
  UINT marker;
  if (g->root_vec == t) {
    coded = g->curr_bits;
    final = coded - virt;
    ones = g->curr_ones;
    if (ones <= 1) {
      const POSN atom = ones ? final : 0;
      vec_atomic(t, atom);
      BYTE lit[BIT_LITLEN];
      marker = bit_literal(lit, atom) - 1;
      cls = ones ? BCLASS_SINGLE : BCLASS_EMPTY;
    } else {
      *g->genp++ = BIT_ENDVEC;
      const BYTE* code = g->genbuf + 4;
      const UINT len = static_cast<UINT>(g->genp - code);
      install_block(t, code, len);
      marker = len - 1;
      cls = BCLASS_BIT;
    }
  } else {
    marker = static_cast<UINT>(g->genp - (g->genbuf + 4));
    g->curr_bits -= virt;
    put_segment(g, BIT_ENDVEC, nullptr, 0);
    coded = g->prior_bits + virt;
    final = g->prior_bits;
    ones = g->prior_ones;
    cls = install_segments(g);
  }
  if (g->initf == 1) ctx_at_end(g, coded, ones, final, marker);
  g->initf = 0;
  return cls;
}

CUMVAL cum_ones_bits(CCTX ctx, const BYTE* begin, const BYTE* end) {
  UINT last = BIT_NODESCR;
  const BYTE* start = reinterpret_cast<const BYTE*>(ctx->ptr_vhdr) + 4;
  // A segment that is not the last knows its counts: the shorter side is
  // scanned. The last segment's count leaves out a virtual terminator, so
  // it is always scanned.
  VMREG* v = ctx->base_vec;
  const BYTE* seg_end = start + ctx->ptr_vhdr->length();
  if (v->vtype == CONNECT_TYPE && end == seg_end && seg_end[-1] != BIT_ENDVEC && begin - start < end - begin) {
    VMREG* seg = reg_at(v, ctx->seg_vec);
    const CUMVAL head = ones_bits(&last, start, begin);
    return CUMVAL{con_node_ones(seg) - head.ones, con_node_bits(seg) - head.bits};
  }
  return ones_bits(&last, begin, end);
}

namespace {

// Joins the segment holding position x with the next one when the joined
// code fits one segment: the second's code goes over the first's marker.
void join_next(CVID vec, POSN x) {
  ELT pos = x;
  VID a = con_ndx2seg(vec, &pos, nullptr);
  VID b = con_get_next_sib(a);
  if (!b) {
    con_free_seg(a);
    return;
  }
  const UINT la = a->physlen, lb = b->physlen;
  if (la - 1 + lb > BIT_SEGMAX) {
    con_free_sib(a, b);
    con_free_seg(a);
    return;
  }
  const ELT bits = con_node_bits(a) + con_node_bits(b), ones = con_node_ones(a) + con_node_ones(b);
  getaddr(a);
  BYTE* ha = reinterpret_cast<BYTE*>(expandvec(a, 4 + la - 1 + lb));
  const BYTE* hb = reinterpret_cast<const BYTE*>(getaddr(b));
  std::memcpy(ha + 4 + la - 1, hb + 4, lb);
  freeaddr(b);
  reinterpret_cast<VHDR*>(ha)->set_length(la - 1 + lb);
  a->physlen = la - 1 + lb;
  a->vflag |= DIRTY_VFLAG;
  freeaddr(a);
  con_free_sib(a, b);
  con_update(a, bits, ones);
  con_free_seg(a);
  con_delete(vec, x, 1);
}

// The segment holding x ends the vector now: its marker becomes the end
// marker and its count leaves out the terminator of a last gender-1 unit.
void make_last(CVID vec, POSN x) {
  ELT pos = x;
  VID a = con_ndx2seg(vec, &pos, nullptr);
  BYTE* c = reinterpret_cast<BYTE*>(getaddr(a)) + 4;
  c[a->physlen - 1] = BIT_ENDVEC;
  UINT last = BIT_NODESCR;
  ones_bits(&last, c, c + a->physlen);
  a->vflag |= DIRTY_VFLAG;
  freeaddr(a);
  con_update(a, con_node_bits(a) - DESC_GENDER[last >> 3], con_node_ones(a));
  con_free_seg(a);
}

// A connect vector of one segment becomes that segment's block, or its
// atomic form when it holds at most one one.
BTYPE demote(CVID vec) {
  if (vec->physlen > 3 || con_size(vec) > 1) return BCLASS_CONNECT;
  const BITS ones = con_ones(vec);
  if (ones <= 1) {
    const POSN p = ones ? con_bits(vec) : 0;
    vec_atomic(vec, p);
    return ones ? BCLASS_SINGLE : BCLASS_EMPTY;
  }
  VID seg = con_get_first_seg(vec);
  VID t = vec_gettemp(vec->dbcnum);
  vec_move(t, seg);
  con_free_seg(seg);
  vec_move(vec, t);
  vec_freetemp(t);
  return BCLASS_BIT;
}

// The generator's segments replace, in vec's tree, the rewritten segments:
// from the one after position head_bits to the reader's segment.
BTYPE splice_segments(BGEN* g, CVID vec, POSN reader_seg_pos) {
  VID root = g->root_vec;
  con_free_seg(g->seg_vec);
  const UINT S = con_size(root);
  const UINT R = con_seg_offset(vec, g->head_bits, reader_seg_pos);
  if (S > R) con_insert(vec, reader_seg_pos, S - R);
  if (S < R) con_delete(vec, g->head_bits + 1, R - S);
  ELT pos = g->head_bits + 1;
  VID dst = con_ndx2seg(vec, &pos, nullptr);
  VID src = con_get_first_seg(root);
  POSN last_start = g->head_bits;
  ELT last_bits = 0;
  bool last_ends = false;
  for (UINT i = 0; i < S; i++) {
    const ELT bits = con_node_bits(src), ones = con_node_ones(src);
    if (i + 1 < S) {
      last_start += bits;
    } else {
      last_bits = bits;
      const BYTE* b = reinterpret_cast<const BYTE*>(getaddr(src));
      last_ends = b[4 + src->physlen - 1] == BIT_ENDVEC;
      freeaddr(src);
    }
    vec_move(dst, src);
    con_update(dst, bits, ones);
    src = con_it_next_seg(src);
    if (i + 1 < S) dst = con_it_next_seg(dst);
  }
  con_free_seg(dst);
  vec_freetemp(root);
  g->root_vec = g->seg_vec = vec;
  // The last new segment joins its next neighbour, or its predecessor when
  // it ends the vector, so that edits leave no run of small segments; one
  // left without units goes.
  if (last_bits == 0) {
    if (last_ends && last_start == 0) {
      vec_atomic(vec, 0);
      return BCLASS_EMPTY;
    }
    con_delete(vec, last_start, 1);
    if (last_ends && last_start) make_last(vec, last_start);
  } else if (!last_ends) {
    join_next(vec, last_start + 1);
  } else if (last_start) {
    join_next(vec, last_start);
  }
  return demote(vec);
}

}  // namespace

BTYPE gen_flush(BGEN* g, CCTX ctx) {
  VMREG* vec = g->target_vec;
  for (UINT r = ctx->unpk_descr; r != BIT_NOREM;) {
    const uint32_t e = UNPK_TABLE[r];
    put_unit(g, (e >> 28) & 1, e & 0x3F);
    r = (e >> 16) & 0xFF;
  }
  const BYTE* start = reinterpret_cast<const BYTE*>(ctx->ptr_vhdr) + 4;
  const BYTE* tail = ctx->ptr_data + ctx->phys_len;
  const BYTE* end = start + ctx->ptr_vhdr->length();
  const UINT k = static_cast<UINT>(end - tail);
  if (k == 0) cor::error("gen_flush(): tail_len==0\n");
  const bool ends_vec = end[-1] == BIT_ENDVEC;
  // Only the end may follow an open run: the caller resolves it otherwise.
  if ((g->cbne_SRG & PENDING) && (g->cbne_SRG & 2) && !(ends_vec && k == 1))
    cor::error("gen_flush(): REGNUM: %u open run before the tail\n", vec->regnum);
  put_unit(g, VRG_END, 0);
  write_pending(g);
  if (static_cast<UINT>(g->genp - (g->genbuf + 4)) + k > BIT_SEGMAX) put_segment(g, BIT_ENDSEG, nullptr, 0);
  // The count index follows the rewrite when the reader's segment stays one
  // segment, its tail moved as bytes: the edit is noted before the old code
  // goes.
  BitIndexEdit edit{};
  // The reader still in the segment whose head was copied.
  const bool follow = g->root_vec == vec && ctx->base_vec == vec && vec->dbcnum < VM_MAXCONN &&
                      g_rewrite_head[vec->dbcnum].reg == vec->regnum && g->head_bits == ctx->beg_index;
  if (follow) {
    const RewriteHead& rh = g_rewrite_head[vec->dbcnum];
    UINT last = BIT_NODESCR;
    const CUMVAL mid = ones_bits(&last, start + rh.bytes, tail);
    edit = BitIndexEdit{ctx->beg_index,
                        rh.bytes,
                        static_cast<UINT>(tail - start),
                        static_cast<UINT>(g->genp - (g->genbuf + 4)),
                        ctx->ptr_vhdr->length(),
                        static_cast<UINT>(g->genp - (g->genbuf + 4)) + k,
                        CUMVAL{rh.counts.ones + mid.ones, rh.counts.bits + mid.bits},
                        CUMVAL{g->curr_ones, g->curr_bits},
                        g->last_descr};
  }
  const UINT segs_before = vec->vtype == CONNECT_TYPE ? con_size(vec) : 0;
  const POSN reader_seg_pos = ctx->beg_index + 1;
  BTYPE cls;
  bool kept = false;
  const bool one_block = vec->vtype != CONNECT_TYPE && g->root_vec == vec;
  // A block keeps no counts: its tail is scanned only when the result might
  // be atomic. Every unit holds a one, so two ones are certain once the head
  // has them or the tail holds two descriptors (a long form and the marker
  // take at most 10 bytes).
  if (one_block && (g->curr_ones >= 2 || k > 10)) {
    const UINT head = static_cast<UINT>(g->genp - (g->genbuf + 4));
    VHDR* h = ctx->ptr_vhdr;
    if (vec->vtype == BIT_TYPE && head + k + 4 <= (1u << (h->blksiz() + 3))) {
      // The tail moves within its own block; only the head is written anew.
      BYTE* code = reinterpret_cast<BYTE*>(h) + 4;
      std::memmove(code + head, tail, k);
      std::memcpy(code, g->genbuf + 4, head);
      h->set_length(head + k);
      vec->physlen = head + k;
      vec->vflag |= DIRTY_VFLAG;
      breg_closeXL(ctx);
    } else {
      std::memcpy(g->genp, tail, k);
      g->genp += k;
      breg_closeXL(ctx);
      install_block(vec, g->genbuf + 4, head + k);
    }
    vec->ctx_valid = 0;
    g->initf = 0;
    if (follow) {
      bit_index_edit(vec, edit);
      bit_ctx_restart(ctx);
    }
    return BCLASS_BIT;
  }
  // The last segment's tail is scanned: its last descriptor tells whether
  // the final terminator is virtual.
  UINT last = g->last_descr;
  CUMVAL cv;
  if (!follow || !bit_index_rest(ctx, edit.tail, edit.old_before, &cv, &last))
    cv = ends_vec ? ones_bits(&last, tail, end) : cum_ones_bits(ctx, tail, end);
  g->curr_bits += cv.bits;
  g->curr_ones += cv.ones;
  g->last_descr = last;
  const UINT virt = ends_vec ? DESC_GENDER[last >> 3] : 0;
  if (one_block) {
    // One block in, one block out.
    const BITS ones = g->curr_ones;
    const POSN final = g->curr_bits - virt;
    std::memcpy(g->genp, tail, k);
    g->genp += k;
    breg_closeXL(ctx);
    if (ones <= 1) {
      vec_atomic(vec, ones ? final : 0);
      cls = ones ? BCLASS_SINGLE : BCLASS_EMPTY;
    } else {
      install_block(vec, g->genbuf + 4, static_cast<UINT>(g->genp - (g->genbuf + 4)));
      cls = BCLASS_BIT;
    }
  } else {
    g->curr_bits -= virt;
    // The segment marker is the tail's own.
    put_segment(g, 0, tail, k);
    breg_closeXL(ctx);
    if (vec->vtype != CONNECT_TYPE) {
      cls = install_segments(g);
    } else {
      cls = splice_segments(g, vec, reader_seg_pos);
      // No segment joined, split or went: the others keep their code.
      kept = follow && vec->vtype == CONNECT_TYPE && con_size(vec) == segs_before;
    }
  }
  vec->ctx_valid = 0;
  g->initf = 0;
  if (kept) {
    bit_index_edit(vec, edit);
    bit_ctx_restart(ctx);
  }
  return cls;
}

BTYPE bit_mask(CVID vec, POSN start, BITS len) {
  if (start == 0) cor::error("bit_mask(): REGNUM: %u start 0\n", vec->regnum);
  if (start >= BIT_LASTSEG_POSN) cor::error("bit_mask(): REGNUM: %u start beyond the end bound\n", vec->regnum);
  // Cut first, so that no one lies at or beyond the readers' end bound.
  const BITS room = BIT_LASTSEG_COUNT - start;
  if (len > room) len = room;
  if (len == 0) {
    vec_atomic(vec, 0);
    return BCLASS_EMPTY;
  }
  if (len == 1) {
    vec_atomic(vec, start);
    return BCLASS_SINGLE;
  }
  BYTE code[20];
  UINT n = 0;
  auto unit = [&](UINT g, BITS l) {
    if (l <= 31) code[n++] = static_cast<BYTE>(0x40 | g << 5 | (l - 2));
    else n += bit_long_form(code + n, g, l, bit_long_bytes(l));
  };
  if (start == 1) {
    unit(1, len + 1);
  } else {
    unit(0, start);
    unit(1, len);
  }
  code[n++] = BIT_ENDVEC;
  install_block(vec, code, n);
  return BCLASS_BIT;
}

BTYPE bit_pattern(CVID vec, POSN start, BITS length, BITS ones, BITS num) {
  if (start == 0) cor::error("bit_pattern(): REGNUM: %u start 0\n", vec->regnum);
  if (ones == 0 || num == 0 || length == 0) {
    vec_atomic(vec, 0);
    return BCLASS_EMPTY;
  }
  if (ones > length) cor::error("bit_pattern(): REGNUM: %u ones above the period\n", vec->regnum);
  if (start >= BIT_LASTSEG_COUNT || num > (BIT_LASTSEG_COUNT - start) / length)
    cor::error("bit_pattern(): REGNUM: %u pattern beyond the end bound\n", vec->regnum);
  if (ones == 1 && num == 1) {
    vec_atomic(vec, start);
    return BCLASS_SINGLE;
  }
  BGEN* g = gen_open(vec, GEN_DIRECT);
  if (start > 1) put_unit(g, VRG_ZEROS, start - 1);
  if (length == ones) {
    put_unit(g, VRG_ONES, ones * num);
  } else if (length == ones + 1) {
    for (BITS i = 0; i < num; i++) put_unit(g, VRG_ONE, length);
  } else {
    for (BITS i = 0; i < num; i++) {
      put_unit(g, VRG_ONES, ones);
      put_unit(g, VRG_ZEROS, length - ones);
    }
  }
  return gen_close(g);
}

UINT bit_regen(CVID vec, UINT genbufsiz) {
  if (vec->vtype == ATOMIC_TYPE) return 0;
  if (vec->vtype == BIT_TYPE && vec->physlen + 4 < genbufsiz) return 0;
  CTXREG* c = vec->ctxreg;
  BGEN* g = gen_open(vec, GEN_THROUGH_TEMP);
  POSN pos = 0, prev = 0;
  for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
    if (r == 1) {
      put_unit(g, VRG_ZERO, pos - prev);
      prev = pos;
    } else {
      put_unit(g, VRG_ONE, r);
      prev += r;
      pos = prev;
    }
  }
  breg_closeXL(c);
  gen_close(g);
  return 1;
}
