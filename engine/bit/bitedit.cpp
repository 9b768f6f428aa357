// Edits of one bit vector. A compressed vector is rewritten from the edited
// position only: the generator copies the head of the reader's segment,
// takes the new units and the few source units that settle a pending run,
// and splices the untouched tail back as bytes. An atomic vector is streamed
// through the generator bit run by bit run.
#include "engine/bit/bit.h"
#include "engine/tst/terror.h"

namespace {

BTYPE class_of(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue ? BCLASS_SINGLE : BCLASS_EMPTY;
  return vec->vtype == CONNECT_TYPE ? BCLASS_CONNECT : BCLASS_BIT;
}

// At posn: ones one bits and zeros zero bits go in, then skip source bits
// are dropped.
struct Edit {
  POSN posn;
  BITS ones;
  BITS zeros;
  BITS skip;
};

struct Stream {
  BGEN* g;
  Edit e;
  POSN cur;  // source position of the next bit
  bool inserted;

  void emit(UINT v, BITS n) {
    if (n) put_unit(g, VRG_ZEROS | v, n);
  }
  void insert() {
    emit(1, e.ones);
    emit(0, e.zeros);
    inserted = true;
  }
  void run(UINT v, BITS n) {
    while (n > 0) {
      BITS k;
      if (!inserted && cur < e.posn) {
        k = n < e.posn - cur ? n : e.posn - cur;
        emit(v, k);
      } else if (!inserted) {
        insert();
        continue;
      } else if (e.skip) {
        k = n < e.skip ? n : e.skip;
        e.skip -= k;
      } else {
        k = n;
        emit(v, k);
      }
      cur += k;
      n -= k;
    }
  }
};

void check_bounds(CVID vec, const Edit& e, const char* who) {
  if (e.posn == 0) cor::error("%s(): REGNUM: %u posn 0\n", who, vec->regnum);
  // Nothing may be moved or set at or past the readers' end bound.
  if (e.ones && e.posn >= BIT_LASTSEG_COUNT)
    cor::error("%s(): REGNUM: %u posn beyond the end bound\n", who, vec->regnum);
  const BITS grow = e.ones + e.zeros;
  if (grow > e.skip) {
    const POSN last = bit_final(vec);
    const BITS up = grow - e.skip;
    if (last >= e.posn && (up >= BIT_LASTSEG_COUNT || last >= BIT_LASTSEG_COUNT - up))
      cor::error("%s(): REGNUM: %u positions beyond the end bound\n", who, vec->regnum);
  }
}

// An atomic vector is streamed through the generator bit run by bit run.
BTYPE rewrite(CVID vec, const Edit& e) {
  CTXREG* c = vec->ctxreg;
  BGEN* g = gen_open(vec, GEN_THROUGH_TEMP);
  Stream s{g, e, 1, false};
  POSN pos = 0, prev = 0;
  // One unit of lookahead: a last gender-1 unit's terminator is virtual.
  BITUNIT held{0, VRG_END};
  for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
    if (held.uVRG != VRG_END) {
      s.run(held.uVRG, held.ulength - 1);
      s.run(1 - held.uVRG, 1);
    }
    if (r == 1) {
      held = BITUNIT{pos - prev, VRG_ZERO};
      prev = pos;
    } else {
      held = BITUNIT{r, VRG_ONE};
      prev += r;
      pos = prev;
    }
  }
  breg_closeXL(c);
  if (held.uVRG != VRG_END) {
    s.run(held.uVRG, held.ulength - 1);
    if (held.uVRG == VRG_ZERO) s.run(1, 1);
  }
  if (!s.inserted) {
    s.emit(0, e.posn - s.cur);
    s.insert();
  }
  const BTYPE cls = gen_close(g);
  vec->ctx_valid = 0;
  return cls;
}


// Puts a complete unit and, when it may leave a run open, the following
// source units.
void put_then_follow(BGEN* g, CCTX ctx, UINT vrg, BITS len) {
  put_unit(g, vrg, len);
  if (len <= 2) gen_follow(g, ctx);
}

// The reader moved to posn; false (reader closed) when posn lies beyond
// the last coded bit, where edits other than setting change nothing.
bool open_at(CCTX ctx, POSN posn) {
  breg_open(ctx);
  breg_nextcnt(ctx, posn);
  if (ctx->unit_VRG != VRG_END) return true;
  breg_close(ctx);
  return false;
}

}  // namespace

void gen_follow(BGEN* g, CCTX ctx) {
  for (;;) {
    POSN pos = 0;
    const BITS r = breg_nextXL(ctx, &pos);
    if (r == 0) return;
    const BITS len = r == 1 ? pos : r;
    put_unit(g, r == 1 ? VRG_ZERO : VRG_ONE, len);
    if (len > 2) return;
  }
}

BTYPE set_clr_bit(CCTX ctx, POSN posn, UINT what) {
  VMREG* vec = ctx->base_vec;
  breg_open(ctx);
  breg_nextcnt(ctx, posn);
  const UINT v = ctx->unit_VRG;
  const BITS r = ctx->right_len;
  const bool end = v == VRG_END;
  const bool one = !end && (v ? r > 1 : r == 1);
  if ((what != 0) == one) {
    breg_close(ctx);
    return class_of(vec);
  }
  BGEN* g = gen_open(vec, GEN_FROM_READER);
  if (end) {
    // Zeros from the reader's place up to posn, then the one.
    put_unit(g, VRG_ZERO, posn - ctx->bit_index + 1);
  } else if (what) {
    if (v == VRG_ZERO) {
      put_unit(g, VRG_ZERO, 1);
      put_then_follow(g, ctx, VRG_ZERO, r - 1);
    } else {
      put_unit(g, VRG_ONES, 1);
      gen_follow(g, ctx);
    }
  } else if (v == VRG_ZERO) {
    put_unit(g, VRG_ZEROS, 1);
    gen_follow(g, ctx);
  } else {
    put_unit(g, VRG_ONE, 1);
    put_then_follow(g, ctx, VRG_ONE, r - 1);
  }
  return gen_flush(g, ctx);
}

BTYPE bit_setclr(CVID vec, POSN posn, UINT what) {
  const Edit e{posn, what ? 1u : 0u, what ? 0u : 1u, 1};
  check_bounds(vec, e, "bit_setclr");
  if (vec->vtype != ATOMIC_TYPE) return set_clr_bit(vec->ctxreg, posn, what);
  if ((bit_pos2cnt(vec, posn) != 0) == (what != 0)) return class_of(vec);
  return rewrite(vec, e);
}

BITS bit_tst_set(CVID vec, POSN posn) {
  if (posn == 0) cor::error("bit_tst_set(): REGNUM: %u posn 0\n", vec->regnum);
  const BITS upto = bit_count2(vec, posn);
  if (bit_pos2cnt(vec, posn)) return upto;
  const Edit e{posn, 1, 0, 1};
  check_bounds(vec, e, "bit_tst_set");
  if (vec->vtype != ATOMIC_TYPE)
    set_clr_bit(vec->ctxreg, posn, 1);
  else
    rewrite(vec, e);
  return upto + 1;
}

BTYPE bit_insert_00s(CVID vec, POSN posn, BITS bits) {
  if (posn == 0) cor::error("bit_insert_00s(): REGNUM: %u posn 0\n", vec->regnum);
  const Edit e{posn, 0, bits, 0};
  if (bits == 0 || bit_iseov(vec, posn)) return class_of(vec);
  check_bounds(vec, e, "bit_insert_00s");
  if (vec->vtype == ATOMIC_TYPE) return rewrite(vec, e);
  CTXREG* c = vec->ctxreg;
  if (!open_at(c, posn)) return class_of(vec);
  const UINT v = c->unit_VRG;
  const BITS r = c->right_len;
  BGEN* g = gen_open(vec, GEN_FROM_READER);
  if (v == VRG_ONE) {
    put_unit(g, VRG_ZEROS, bits);
    put_then_follow(g, c, VRG_ONE, r);
  } else {
    put_then_follow(g, c, VRG_ZERO, r + bits);
  }
  return gen_flush(g, c);
}

BTYPE bit_insert_10s(CVID vec, POSN posn, BITS bits) {
  if (posn == 0) cor::error("bit_insert_10s(): REGNUM: %u posn 0\n", vec->regnum);
  if (bits == 0) return class_of(vec);
  const Edit e{posn, 1, bits - 1, 0};
  check_bounds(vec, e, "bit_insert_10s");
  if (vec->vtype == ATOMIC_TYPE) return rewrite(vec, e);
  CTXREG* c = vec->ctxreg;
  breg_open(c);
  breg_nextcnt(c, posn);
  const UINT v = c->unit_VRG;
  const BITS r = c->right_len;
  BGEN* g = gen_open(vec, GEN_FROM_READER);
  if (v == VRG_END) {
    put_unit(g, VRG_ZERO, posn - c->bit_index + 1);
  } else if (v == VRG_ONE) {
    put_unit(g, VRG_ONES, 1);
    put_unit(g, VRG_ZEROS, bits - 1);
    put_then_follow(g, c, VRG_ONE, r);
  } else {
    put_unit(g, VRG_ZERO, 1);
    put_then_follow(g, c, VRG_ZERO, r + bits - 1);
  }
  return gen_flush(g, c);
}

BTYPE bit_delete_xx(CVID vec, POSN posn, BITS bits) {
  if (posn == 0) cor::error("bit_delete_xx(): REGNUM: %u posn 0\n", vec->regnum);
  if (bits == 0) return class_of(vec);
  const Edit e{posn, 0, 0, bits};
  if (vec->vtype == ATOMIC_TYPE) {
    if (bit_iseov(vec, posn)) return class_of(vec);
    return rewrite(vec, e);
  }
  CTXREG* c = vec->ctxreg;
  if (!open_at(c, posn)) return class_of(vec);
  BGEN* g = gen_open(vec, GEN_FROM_READER);
  // The head stays; the reader moves on past the deleted range, across
  // segments when it reaches that far.
  breg_nextcnt(c, bits < BIT_LASTSEG_POSN - posn ? posn + bits : BIT_LASTSEG_POSN);
  if (c->unit_VRG != VRG_END) put_then_follow(g, c, c->unit_VRG, c->right_len);
  return gen_flush(g, c);
}
