// Edits of one bit vector: the code is streamed through the generator as
// runs of equal bits, with the edit applied at its position; the generator
// makes the result canonical and installs it. Connect vectors are refused by
// the reader until they are built.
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

BTYPE rewrite(CVID vec, const Edit& e, const char* who) {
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

}  // namespace

BTYPE bit_setclr(CVID vec, POSN posn, UINT what) {
  if (posn == 0) cor::error("bit_setclr(): REGNUM: %u posn 0\n", vec->regnum);
  if ((bit_pos2cnt(vec, posn) != 0) == (what != 0)) return class_of(vec);
  return rewrite(vec, Edit{posn, what ? 1u : 0u, what ? 0u : 1u, 1}, "bit_setclr");
}

BITS bit_tst_set(CVID vec, POSN posn) {
  if (posn == 0) cor::error("bit_tst_set(): REGNUM: %u posn 0\n", vec->regnum);
  const BITS upto = bit_count2(vec, posn);
  if (bit_pos2cnt(vec, posn)) return upto;
  rewrite(vec, Edit{posn, 1, 0, 1}, "bit_tst_set");
  return upto + 1;
}

BTYPE bit_insert_00s(CVID vec, POSN posn, BITS bits) {
  if (bits == 0 || (posn != 0 && bit_iseov(vec, posn))) {
    if (posn == 0) cor::error("bit_insert_00s(): REGNUM: %u posn 0\n", vec->regnum);
    return class_of(vec);
  }
  return rewrite(vec, Edit{posn, 0, bits, 0}, "bit_insert_00s");
}

BTYPE bit_insert_10s(CVID vec, POSN posn, BITS bits) {
  if (bits == 0) return class_of(vec);
  return rewrite(vec, Edit{posn, 1, bits - 1, 0}, "bit_insert_10s");
}

BTYPE bit_delete_xx(CVID vec, POSN posn, BITS bits) {
  if (bits == 0 || (posn != 0 && bit_iseov(vec, posn))) {
    if (posn == 0) cor::error("bit_delete_xx(): REGNUM: %u posn 0\n", vec->regnum);
    return class_of(vec);
  }
  return rewrite(vec, Edit{posn, 0, 0, bits}, "bit_delete_xx");
}
