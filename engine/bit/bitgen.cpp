// The bit vector generator: canonical units from producers, packed into the
// connection's work page, installed in the target at the end.
#include <cstring>

#include "engine/bit/bit.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

constexpr UINT PENDING = 4;  // cbne_SRG bit: a unit is pending

// Writes the complete unit (g, len), len >= 2.
void write_unit(BGEN* g, UINT gender, BITS len) {
  // A call writes at most 10 bytes; one byte stays for the marker.
  if (g->genp + 11 > g->genend)
    cor::error("put_unit(): REGNUM: %u code beyond one segment needs connect vectors\n", g->target_vec->regnum);
  BITPACK bp{g->genp, g->pack_buffer, g->last_descr};
  bitpack_unit(&bp, gender, len);
  g->genp = bp.genp;
  g->pack_buffer = bp.pack_buffer;
  g->last_descr = bp.last_descr;
  g->curr_bits += len;
  g->curr_ones += gender ? len - 1 : 1;
}

void flush_pack(BGEN* g) {
  BITPACK bp{g->genp, g->pack_buffer, g->last_descr};
  bitpack_flush(&bp);
  g->genp = bp.genp;
  g->pack_buffer = bp.pack_buffer;
  g->last_descr = bp.last_descr;
}

// The target's context at the end of the code just installed.
void ctx_at_end(BGEN* g, BITS ones, POSN final, UINT marker_offset) {
  VMREG* t = g->target_vec;
  CTXREG* c = t->ctxreg;
  c->bit_final = final;
  c->bit_count = ones;
  c->bit_index = g->curr_bits + 1;
  c->unit_VRG = VRG_END;
  c->unpk_descr = BIT_NOREM;
  c->phys_len = 0;
  c->left_len = c->right_len = 0;
  c->curr_element = marker_offset;
  c->beg_index = c->beg_count = 0;
  c->end_index = BIT_LASTSEG_POSN;
  c->end_count = BIT_LASTSEG_COUNT;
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

}  // namespace

BGEN* gen_open(CVID vec, UINT what) {
  if (what == GEN_FROM_READER || what == GEN_IN_PLACE)
    cor::error("gen_open(): REGNUM: %u rewrites from a reader are not built yet\n", vec->regnum);
  BGEN* g = vec_bgen(vec->dbcnum);
  BYTE* page = vec_datapage(vec->dbcnum);
  *g = BGEN{};
  g->reg0 = vec_reg0(vec->dbcnum);
  // The code is written to the work page and reaches a block only at the
  // close, so a target that is also an operand needs no temporary.
  g->root_vec = g->seg_vec = g->target_vec = vec;
  g->genbuf = page;
  g->genp = page + 4;
  g->genend = page + 0xFFFF;
  g->last_descr = BIT_NODESCR;
  g->initf = 1;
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

void put_impulse(BGEN* g, UINT gender, BITS len) {
  if (len < 2) cor::error("put_impulse(): unit of length %llu\n", static_cast<unsigned long long>(len));
  write_unit(g, gender & 1, len);
}

BTYPE gen_close(BGEN* g) {
  put_unit(g, VRG_END, 0);
  flush_pack(g);
  const POSN final = g->curr_bits - DESC_GENDER[g->last_descr >> 3];
  const BITS ones = g->curr_ones;
  VMREG* t = g->target_vec;
  BTYPE cls;
  UINT marker;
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
  if (g->initf == 1) ctx_at_end(g, ones, final, marker);
  g->initf = 0;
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
