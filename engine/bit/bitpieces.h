// A vector's bits as alternating pieces of one value, through the unit
// reader: what the merges of two vectors step over.
#pragma once

#include "engine/bit/bit.h"

// An operand's bits as alternating pieces of one value: a gender-0 unit
// gives its zeros then its one, a gender-1 unit its ones then its
// terminator (the last unit's virtual one too: a zero past the end changes
// no result). flip complements every piece.
struct BitPieces {
  CTXREG* c;
  UINT flip;
  POSN pos = 0;
  POSN prev = 0;
  UINT v = 0;
  BITS n = 0;
  UINT next_v = 0;
  BITS next_n = 0;
  bool end = false;

  void unit(BITS r) {
    if (r == 0) {
      end = true;
      return;
    }
    if (r == 1) {
      v = 0;
      n = pos - prev - 1;
      next_v = 1;
      prev = pos;
    } else {
      v = 1;
      n = r - 1;
      next_v = 0;
      prev += r;
      pos = prev;
    }
    next_n = 1;
    v ^= flip;
    next_v ^= flip;
    if (n == 0) step();
  }
  void open(CVID vec, UINT f = 0) {
    c = vec->ctxreg;
    flip = f;
    unit(breg_openXL(c, &pos));
  }
  // The next piece; end when there is none.
  void step() {
    if (next_n) {
      v = next_v;
      n = next_n;
      next_n = 0;
      return;
    }
    unit(breg_nextXL(c, &pos));
  }
  void take(BITS k) {
    n -= k;
    if (n == 0) step();
  }
  // From a unit boundary (the reader holding no decoded rest), the whole
  // descriptors of the reader's segment that end within e - prev bits,
  // counted by table without decoding; the reader and prev move past them.
  struct Passed {
    const BYTE* from;
    const BYTE* to;  // the next descriptor
    CUMVAL cv;       // their bits and ones
    UINT last;       // the last one's kind
  };
  Passed pass_code(POSN e) {
    Passed p{c->ptr_data + c->phys_len, nullptr, CUMVAL{0, 0}, BIT_NODESCR};
    const BYTE* end = reinterpret_cast<const BYTE*>(c->ptr_vhdr) + 4 + c->ptr_vhdr->length();
    p.to = ones_bits_within(p.from, end, e - prev, &p.cv, &p.last);
    if (p.to != p.from) {
      c->ptr_data = const_cast<BYTE*>(p.to);
      c->phys_len = 0;
      prev += p.cv.bits;
    }
    return p;
  }
};
