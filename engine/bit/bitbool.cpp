// Boolean operations of two bit vectors. Empty and single-position operands
// are settled without decoding anything; two compressed operands are merged
// run by run through the generator.
#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bitpieces.h"
#include "engine/bit/bitsparse.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

enum AVAL : BYTE {
  RESULT_MTY = 0,
  RESULT_SNGA = 1,
  RESULT_SNGB = 2,
  RESULT_BITA = 3,
  RESULT_BITB = 4,
  BINOP_BIT_BIT = 5,
  AND_SNG_SNG = 6,
  AND_SNG_BIT = 7,
  AND_BIT_SNG = 8,
  ANDNOT_BIT_SNG = 9,
  OR_SNG_SNG = 10,
  OR_SNG_BIT = 11,
  OR_BIT_SNG = 12,
  XOR_SNG_SNG = 13,
  XOR_SNG_BIT = 14,
  XOR_BIT_SNG = 15,
};

// [row][class of src1][class of src2], classes 0 empty, 1 single,
// 2 compressed.
constexpr AVAL boolop_actions[4][3][3] = {
    {{RESULT_MTY, RESULT_SNGB, RESULT_BITB},
     {RESULT_SNGA, XOR_SNG_SNG, XOR_SNG_BIT},
     {RESULT_BITA, XOR_BIT_SNG, BINOP_BIT_BIT}},
    {{RESULT_MTY, RESULT_SNGB, RESULT_BITB},
     {RESULT_SNGA, OR_SNG_SNG, OR_SNG_BIT},
     {RESULT_BITA, OR_BIT_SNG, BINOP_BIT_BIT}},
    {{RESULT_MTY, RESULT_MTY, RESULT_MTY},
     {RESULT_MTY, AND_SNG_SNG, AND_SNG_BIT},
     {RESULT_MTY, AND_BIT_SNG, BINOP_BIT_BIT}},
    {{RESULT_MTY, RESULT_MTY, RESULT_MTY},
     {RESULT_SNGA, AND_SNG_SNG, AND_SNG_BIT},
     {RESULT_BITA, ANDNOT_BIT_SNG, BINOP_BIT_BIT}},
};

enum : UINT { ROW_XOR = 0, ROW_OR = 1, ROW_AND = 2, ROW_ANDNOT = 3 };

UINT row_of(UINT what) {
  switch (what) {
    case BOOL_XOR: return ROW_XOR;
    case BOOL_OR: return ROW_OR;
    case BOOL_AND: return ROW_AND;
    case BOOL_ANDNOT: return ROW_ANDNOT;
    default: cor::error("bit_boolop(): operation %u\n", what);
  }
  return 0;
}

UINT operand_class(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue ? 1 : 0;
  if (vec->vtype != BIT_TYPE && vec->vtype != CONNECT_TYPE)
    cor::error("bit_boolop(): REGNUM: %u is not a bit vector\n", vec->regnum);
  return 2;
}

BTYPE result_class(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue ? BCLASS_SINGLE : BCLASS_EMPTY;
  return vec->vtype == CONNECT_TYPE ? BCLASS_CONNECT : BCLASS_BIT;
}

BTYPE single(CVID dst, POSN p) {
  vec_atomic(dst, p);
  return p ? BCLASS_SINGLE : BCLASS_EMPTY;
}

BTYPE copy_of(CVID dst, CVID src) {
  if (dst != src) vec_copy(dst, src);
  return result_class(dst);
}

// bitbit's step decision per row (XOR, OR, AND; AND NOT is AND with the
// second operand's genders flipped), indexed by the state: bit 0 the first
// operand's value, bit 1 the second's, bit 2 set when the first's piece is
// the longer, bit 3 when both end together. The low two bits are the unit
// code of the piece to emit; MX_DECIDES: the longer piece's value alone
// decides its stretch; MX_COPY: the stretch is the other operand's bits,
// MX_COMPLEMENT: complemented.
constexpr uint32_t MX_DECIDES = 8, MX_COMPLEMENT = 16, MX_COPY = 32, MX_NEVER = 255;

constexpr uint32_t maxima_entry(UINT row, UINT st) {
  const UINT a = st & 1, b = (st >> 1) & 1, a_longer = (st >> 2) & 1, both = (st >> 3) & 1;
  if (a_longer && both) return MX_NEVER;
  const UINT r = row == ROW_XOR ? a ^ b : row == ROW_OR ? a | b : a & b;
  const uint32_t e = VRG_ZEROS | r;
  if (both) return e;
  const UINT v = a_longer ? a : b;
  if (row == ROW_XOR) return e | MX_COPY | (v ? MX_COMPLEMENT : 0);
  if (row == ROW_OR) return e | (v ? MX_DECIDES : MX_COPY);
  return e | (v ? MX_COPY : MX_DECIDES);
}

constexpr std::array<std::array<uint32_t, 16>, 3> MAXIMA_TABLE = [] {
  std::array<std::array<uint32_t, 16>, 3> t{};
  for (UINT row = 0; row < 3; row++)
    for (UINT st = 0; st < 16; st++) t[row][st] = maxima_entry(row, st);
  return t;
}();
static_assert(MAXIMA_TABLE[ROW_OR][0b0101] == (VRG_ONES | MX_DECIDES));
static_assert(MAXIMA_TABLE[ROW_AND][0b0001] == (VRG_ZEROS | MX_DECIDES));
static_assert(MAXIMA_TABLE[ROW_XOR][0b0011] == (VRG_ZEROS | MX_COPY | MX_COMPLEMENT));

// A stretch shorter than this is merged piece by piece: the bulk paths'
// set-up costs more than a few pieces.
constexpr BITS BULK_MIN = 32;
// Past every position: a stretch to the end of an operand.
constexpr BITS TO_THE_END = BIT_LASTSEG_POSN;

// The generator's cbne_SRG: a unit pending (4), an open run (2).
bool open_run_pending(const BGEN* g) { return (g->cbne_SRG & 6) == 6; }

// The generator's pending unit and pending byte are written out.
void settle_pending(BGEN* g) {
  put_unit(g, VRG_END, 0);
  if (!g->pack_buffer) return;
  if (g->genp + 1 > g->genend) put_segment(g, BIT_ENDSEG, nullptr, 0);
  const uint32_t ob = PACK_ONES_BITS[g->pack_buffer];
  g->curr_bits += ob >> 8;
  g->curr_ones += ob & 0xFF;
  *g->genp++ = static_cast<BYTE>(g->pack_buffer);
  g->last_descr = g->pack_buffer;
  g->pack_buffer = 0;
}

// Appends whole descriptors (no marker among them), complemented when
// flip; cv and last are the stretch's own counts and last descriptor. The
// generator must stand on a unit boundary (no open run pending).
void copy_elements(BGEN* g, const BYTE* src, UINT len, UINT last, CUMVAL cv, UINT flip) {
  settle_pending(g);
  if (g->genp + len > g->genend) put_segment(g, BIT_ENDSEG, nullptr, 0);
  if (flip) {
    flip_descriptors(g->genp, src, len);
    last ^= flip_mask[last >> 6];
    cv.ones = cv.bits - cv.ones;
  } else {
    std::memcpy(g->genp, src, len);
  }
  g->genp += len;
  g->curr_bits += cv.bits;
  g->curr_ones += cv.ones;
  g->last_descr = last;
}

// A whole segment that is not an operand's last becomes a segment of the
// result with the same code (genders flipped when flip). Code always
// follows it before the close, so its last descriptor is not needed.
void copy_segment(BGEN* g, VMREG* seg, UINT flip) {
  settle_pending(g);
  if (g->genp > g->genbuf + 4) put_segment(g, BIT_ENDSEG, nullptr, 0);
  const VHDR* h = getaddr(seg);
  const BYTE* code = reinterpret_cast<const BYTE*>(h) + 4;
  const UINT len = h->length() - 1;
  if (len + 1 > BIT_SEGMAX || code[len] == BIT_ENDVEC)
    cor::error("bitbit(): REGNUM: %u segment of %u code bytes copied whole\n", seg->regnum, len + 1);
  if (flip)
    flip_descriptors(g->genp, code, len);
  else
    std::memcpy(g->genp, code, len);
  freeaddr(seg);
  g->genp += len;
  const BITS bits = con_node_bits(seg), ones = con_node_ones(seg);
  g->curr_bits += bits;
  g->curr_ones += flip ? bits - ones : ones;
  put_segment(g, BIT_ENDSEG, nullptr, 0);
}

// The reader moves to the first unit of the segment that starts after
// position at (found through the tree); returns that unit in the unit
// reader's convention, s.prev and s.pos set to match.
BITS jump_to_segment(BitPieces& s, POSN at) {
  CTXREG* c = s.c;
  c->unit_VRG = VRG_ZERO;
  c->bit_index = 0;
  breg_nextcnt(c, at + 1);
  const UINT ug = c->unit_VRG;
  const BITS len = c->right_len;
  if (ug > VRG_ONE || c->left_len != 0)
    cor::error("bitbit(): REGNUM: %u no segment starts after %llu\n", c->base_vec->regnum,
               static_cast<unsigned long long>(at));
  s.prev = at;
  s.pos = ug ? at + 1 : at + len;
  return ug ? len : 1;
}

// At the end of a segment of s that the stretch up to e reaches beyond:
// the segments lying wholly within it are skipped (g null) or, all but the
// last, copied whole; returns the start of the segment to go on in (s.prev
// when that is the next one).
POSN far_segments(BGEN* g, BitPieces& s, POSN e, UINT cf) {
  VMREG* v = s.c->base_vec;
  ELT holding = e + 1, ones = 0;
  con_free_seg(con_ndx2seg(v, &holding, &ones));
  if (!g || holding <= s.prev) return holding;
  ELT at = s.prev + 1;
  VMREG* seg = con_ndx2seg(v, &at, &ones);
  for (;;) {
    const ELT bits = con_node_bits(seg);
    if (at + bits >= holding) break;
    copy_segment(g, seg, cf);
    at += bits;
    seg = con_it_next_seg(seg);
  }
  con_free_seg(seg);
  return at;
}

// s's reader on a unit boundary (s.prev the last bit of its last unit):
// its units lying wholly within positions up to e are skipped (g null) or
// appended to g with genders flipped by cf, packed bytes and long forms
// counted by table without decoding, whole stretches of code copied as
// bytes, whole segments passed through the tree; the first unit reaching
// beyond e is left decoded in s.
void pass_units(BGEN* g, BitPieces& s, POSN e, UINT cf) {
  CTXREG* c = s.c;
  for (;;) {
    BITS r = 0;
    if (c->unpk_descr == BIT_NOREM && !(g && open_run_pending(g))) {
      const BitPieces::Passed p = s.pass_code(e);
      if (g && p.to != p.from) copy_elements(g, p.from, static_cast<UINT>(p.to - p.from), p.last, p.cv, cf);
      const UINT d = *p.to;
      if (d < 0x40 && (d & 8) && d != BIT_ENDVEC && e > s.prev && c->base_vec->vtype == CONNECT_TYPE) {
        const POSN at = far_segments(g, s, e, cf);
        if (at > s.prev) r = jump_to_segment(s, at);
      }
    }
    if (r == 0) {
      s.pos = s.prev;
      r = breg_nextXL(c, &s.pos);
      if (r == 0) {
        s.unit(0);
        return;
      }
    }
    const UINT ug = r > 1;
    const BITS len = ug ? r : s.pos - s.prev;
    if (len > e - s.prev) {
      s.unit(r);
      return;
    }
    if (g) put_unit(g, ug ^ cf, len);
    s.prev += len;
  }
}

// Passes the next k bits of s: skipped (g null), or put to g complemented
// when f. Returns k, or fewer when s ends first (its last unit's virtual
// terminator counted).
BITS pass_bits(BGEN* g, BitPieces& s, BITS k, UINT f) {
  const BITS rest = s.n + s.next_n;
  if (k < rest + BULK_MIN) {
    BITS done = 0;
    while (done < k && !s.end) {
      const BITS t = s.n < k - done ? s.n : k - done;
      if (g) put_unit(g, VRG_ZEROS | (s.v ^ f), t);
      s.take(t);
      done += t;
    }
    return done;
  }
  const POSN first = s.prev - rest + 1;
  const POSN e = first + (k - 1);
  if (g) {
    put_unit(g, VRG_ZEROS | (s.v ^ f), s.n);
    if (s.next_n) put_unit(g, VRG_ZEROS | (s.next_v ^ f), s.next_n);
  }
  pass_units(g, s, e, s.flip ^ f);
  if (s.end) return s.prev - first + 1;
  // The decoded unit's bits up to e: e lies before its last bit s.prev.
  for (BITS left = (s.n + s.next_n) - (s.prev - e); left;) {
    const BITS t = s.n < left ? s.n : left;
    if (g) put_unit(g, VRG_ZEROS | (s.v ^ f), t);
    s.take(t);
    left -= t;
  }
  return k;
}

void put_rest(BGEN* g, BitPieces& s) {
  if (!s.end) pass_bits(g, s, TO_THE_END, 0);
}

// The longer piece's stretch of n bits, by its step entry e: o's bits
// skipped and the stretch put as one run, or passed (complemented) to g;
// returns the bits done.
BITS pass_stretch(BGEN* g, BitPieces& o, BITS n, uint32_t e) {
  if (e & MX_DECIDES) {
    const BITS done = pass_bits(nullptr, o, n, 0);
    put_unit(g, e & 3, done);
    return done;
  }
  return pass_bits(g, o, n, (e & MX_COMPLEMENT) ? 1 : 0);
}

// Merges a and b until one ends: pieces of both, or where the longer
// piece decides a stretch, the other operand's code passed in bulk.
void merge(BGEN* g, BitPieces& a, BitPieces& b, UINT row) {
  const std::array<uint32_t, 16>& mx = MAXIMA_TABLE[row == ROW_ANDNOT ? ROW_AND : row];
  while (!a.end && !b.end) {
    const bool a_longer = a.n > b.n;
    const uint32_t e = mx[a.v | b.v << 1 | a_longer << 2 | (a.n == b.n) << 3];
    BitPieces& l = a_longer ? a : b;
    if ((e & (MX_DECIDES | MX_COPY)) && l.n >= BULK_MIN) {
      l.take(pass_stretch(g, a_longer ? b : a, l.n, e));
      continue;
    }
    const BITS k = a_longer ? b.n : a.n;
    put_unit(g, e & 3, k);
    a.take(k);
    b.take(k);
  }
}

// ---- sparse operands, unit by unit ----
// Where units are long forms (hundreds of bits each), the piece merge's
// bulk skips cost more than the few units they step over and the unit
// reader's call per long form dominates. This loop takes long forms of
// one or two length bytes inline (breg_nextXL decodes them), moves both
// operands by whole pieces and skips in bulk only stretches spanning many
// units.

struct LongPieces : BitPieces {
  [[gnu::always_inline]] void next() {
    if (next_n) {
      v = next_v;
      n = next_n;
      next_n = 0;
      return;
    }
    unit(breg_nextXL(c, &pos));
  }
  [[gnu::always_inline]] void take(BITS k) {
    n -= k;
    if (n == 0) next();
  }
};

// The bulk pass of o over the next k bits, uncomplemented, where o's code
// is sparse: the rest of o's current unit of zeros, then o's whole
// descriptors that end inside the stretch copied, then the zeros of o's
// next unit, a long form of zeros of one or two length bytes, up to the
// stretch's end. The generator's
// pending run (zeros or nothing) and o's rest are one long form of its own;
// the copy is the same bytes and counts copy_elements writes, in a segment
// with room for it all. False, with nothing done, in any other case (the
// general pass then does what it does).
constexpr BITS SPARSE_COPY_MAX = 8192;
[[gnu::always_inline]] inline bool pass_sparse_copy(BGEN* g, LongPieces& o, BITS k) {
  if (o.flip || o.end) return false;
  // o's unit of zeros: its zeros (some taken) and its one, or its one.
  const bool zeros = o.v == 0 && o.next_n == 1 && o.next_v == 1;
  if (!zeros && !(o.v == 1 && o.next_n == 0)) return false;
  const BITS rest = o.n + o.next_n;
  // Long stretches (a sparse operand under the other's long gaps) hold
  // long copies: the general pass's count by table is quicker there.
  if (k < rest + BULK_MIN || k > SPARSE_COPY_MAX || g->pack_buffer) return false;
  const UINT srg = g->cbne_SRG;
  if (srg != 0 && srg != (4 | VRG_ZEROS)) return false;
  const BITS unit = (srg ? g->cbne_len : 0) + rest;
  if (unit < 32 || unit > 0xFFFF) return false;
  CTXREG* c = o.c;
  if (c->unpk_descr != BIT_NOREM) return false;
  const BYTE* const from = c->ptr_data + c->phys_len;
  const BYTE* const end = reinterpret_cast<const BYTE*>(c->ptr_vhdr) + 4 + c->ptr_vhdr->length();
  const BITS limit = k - rest;
  BITS bits = 0, copied = 0, len;
  UINT d, last = BIT_NODESCR;
  const BYTE* q = from;
  // Whether the first descriptor fits is at random: taken by mask; the loop
  // then mostly stops at its first test.
  d = *q;
  if ((d & 0xFE) != 0 || end - q <= 3) return false;
  len = (BITS{q[1]} | BITS{q[2]} << 8) & (0xFF | (0xFF00 & (0 - static_cast<BITS>(d & 1))));
  if (len < 2) return false;
  const BITS fits = 0 - static_cast<BITS>(len <= limit);
  bits = len & fits;
  copied = fits & 1;
  last = static_cast<UINT>((d & fits) | (last & ~fits));
  q += ((d & 1) + 2) & fits;
  for (;;) {
    d = *q;
    if (d >= 0x40) {
      // A packed or single-unit byte is copied whole, or the general pass
      // takes the stretch.
      const uint32_t ob = PACK_ONES_BITS[d];
      if ((ob >> 8) > limit - bits) return false;
      bits += ob >> 8;
      copied += ob & 0xFF;
      last = d;
      q++;
      continue;
    }
    if ((d & 0xDE) != 0 || end - q <= 3) return false;
    len = (BITS{q[1]} | BITS{q[2]} << 8) & (0xFF | (0xFF00 & (0 - static_cast<BITS>(d & 1))));
    if (len < 2) return false;
    if (len > limit - bits) {
      if (d & 0x20) return false;
      break;
    }
    bits += len;
    copied += (d & 0x20) ? len - 1 : 1;
    last = d;
    q += (d & 1) + 2;
  }
  const size_t n = static_cast<size_t>(q - from);
  BYTE* w = g->genp;
  if (w + 3 + n > g->genend) return false;
  const UINT ub = 1 + (unit > 255);
  w[0] = static_cast<BYTE>(ub - 1);
  w[1] = static_cast<BYTE>(unit);
  w[2] = static_cast<BYTE>(unit >> 8);
  w += ub + 1;
  // Mostly a descriptor or two: one fixed copy where both sides have room
  // (bytes past the copy are written over by what follows).
  if (n <= 16 && end - from >= 16 && g->genend - w >= 16)
    std::memcpy(w, from, 16);
  else
    std::memcpy(w, from, n);
  g->genp = w + n;
  g->curr_bits += unit + bits;
  g->curr_ones += 1 + copied;
  g->last_descr = n ? last : ub - 1;
  g->cbne_SRG = 0;
  g->cbne_len = n ? 0 : unit - 1;
  // o's next unit, decoded as the reader decodes it.
  c->ptr_data = const_cast<BYTE*>(q);
  c->phys_len = (d & 1) + 2;
  o.prev += bits + len;
  o.pos = o.prev;
  o.v = 0;
  o.n = len - 1;
  o.next_v = 1;
  o.next_n = 1;
  // Its zeros up to the stretch's end: an open run with nothing before it.
  const BITS left = limit - bits;
  if (left) {
    g->cbne_SRG = 4 | VRG_ZEROS;
    g->cbne_len = left;
    o.take(left);
  }
  return true;
}

// A stretch whose value the longer piece decides is skipped in bulk from
// this length in the sparse merge.
constexpr BITS SPARSE_BULK_MIN = 4096;

// For AND and AND NOT, pieces of one value are gathered before they reach
// the generator (an open run of one value is the same code however it is
// split): a sparse result takes a few calls, not one per operand piece.
// OR and XOR results change value at nearly every piece: put directly.
template <bool GATHER>
void sparse_merge(BGEN* g, LongPieces& a, LongPieces& b, UINT row) {
  const std::array<uint32_t, 16>& mx = MAXIMA_TABLE[row == ROW_ANDNOT ? ROW_AND : row];
  UINT run_v = VRG_ZEROS;
  BITS run_n = 0;
  while (!a.end && !b.end) {
    if (GATHER) {
      // A piece of zeros longer than the other's piece (and short of a bulk
      // skip) decides it: the step below, without asking which piece ends.
      const auto zeros_over = [&](LongPieces& z, LongPieces& o) {
        if (run_v != VRG_ZEROS) {
          if (run_n) put_unit(g, run_v, run_n);
          run_v = VRG_ZEROS;
          run_n = 0;
        }
        do {
          run_n += o.n;
          z.n -= o.n;
          o.next();
        } while (!o.end && o.n < z.n);
      };
      if (a.v == 0 && b.n < a.n && a.n < SPARSE_BULK_MIN) {
        zeros_over(a, b);
        continue;
      }
      if (b.v == 0 && a.n < b.n && b.n < SPARSE_BULK_MIN) {
        zeros_over(b, a);
        continue;
      }
    }
    const bool a_longer = a.n > b.n;
    const uint32_t e = mx[a.v | b.v << 1 | a_longer << 2 | (a.n == b.n) << 3];
    LongPieces& l = a_longer ? a : b;
    // A copied stretch keeps its operand's bytes, which may pack otherwise
    // than pieces would: copies stay the piece merge's, from the same length.
    if (((e & MX_DECIDES) && l.n >= SPARSE_BULK_MIN) || ((e & MX_COPY) && l.n >= BULK_MIN)) {
      // Gathered zeros joining the generator's open run of zeros, or
      // opening one, as put_unit has them.
      const UINT srg = g->cbne_SRG;
      if (run_n && run_v == VRG_ZEROS && (srg == 0 || srg == (4 | VRG_ZEROS))) {
        g->cbne_len = (srg ? g->cbne_len : 0) + run_n;
        g->cbne_SRG = 4 | VRG_ZEROS;
      } else if (run_n) {
        put_unit(g, run_v, run_n);
      }
      run_n = 0;
      if ((e & (MX_COPY | MX_COMPLEMENT)) == MX_COPY && pass_sparse_copy(g, a_longer ? b : a, l.n)) {
        l.take(l.n);
        if (!GATHER) {
          // An OR or XOR of sparse code goes on the same way with the
          // roles swapped while the other's zeros are the longer piece
          // (the step the loop would choose, without asking which).
          LongPieces* x = &l;
          LongPieces* y = a_longer ? &b : &a;
          while (!x->end && !y->end && y->v == 0 && y->n > x->n && y->n >= BULK_MIN &&
                 pass_sparse_copy(g, *x, y->n)) {
            y->take(y->n);
            LongPieces* t = x;
            x = y;
            y = t;
          }
        }
        continue;
      }
      l.take(pass_stretch(g, a_longer ? b : a, l.n, e));
      continue;
    }
    const BITS k = a_longer ? b.n : a.n;
    const UINT code = e & 3;
    if (!GATHER) {
      put_unit(g, code, k);
    } else if (code != run_v) {
      if (run_n) put_unit(g, run_v, run_n);
      run_v = code;
      run_n = k;
    } else {
      run_n += k;
    }
    a.take(k);
    b.take(k);
  }
  if (run_n) put_unit(g, run_v, run_n);
}

// ---- dense operands, word by word ----
// Where units come every few bits, the merge of pieces mispredicts a
// branch or two per piece. Dense operands are instead laid out in windows
// of words, a packed byte at a time by its pattern, combined word by word,
// and the result's runs found by counting zeros; the generator receives
// the same runs, so the code is the same.

// Per packed byte: its units' bits from bit 0 up, and their number.
struct BytePattern {
  uint64_t bits;
  uint32_t len;
};
constexpr std::array<BytePattern, 256> BYTE_PATTERNS = [] {
  std::array<BytePattern, 256> t{};
  for (UINT d = 0x40; d < 256; d++) {
    UINT len = 0;
    const uint64_t bits = bitfmt_detail::byte_pattern(d, &len);
    t[d] = {bits, len};
  }
  return t;
}();
static_assert(BYTE_PATTERNS[0x92].bits == 0x18 && BYTE_PATTERNS[0x92].len == 6);
// The same as two tables, for the steps of four bytes.
constexpr std::array<uint64_t, 256> PATTERN_ONLY = [] {
  std::array<uint64_t, 256> t{};
  for (UINT d = 0; d < 256; d++) t[d] = BYTE_PATTERNS[d].bits;
  return t;
}();
constexpr std::array<uint8_t, 256> PATTERN_LEN = [] {
  std::array<uint8_t, 256> t{};
  for (UINT d = 0; d < 256; d++) t[d] = static_cast<uint8_t>(BYTE_PATTERNS[d].len);
  return t;
}();
// The same with 64 for bytes that are not packed, so that a step of
// several bytes stops before one.
constexpr std::array<uint8_t, 256> STEP_LEN = [] {
  std::array<uint8_t, 256> t{};
  for (UINT d = 0; d < 256; d++) t[d] = static_cast<uint8_t>(d >= 0x40 ? BYTE_PATTERNS[d].len : 64);
  return t;
}();

// For the AVX2 decoder: PATTERN_ONLY, and the one at 0x10 (a byte never
// written), which its blocks give a long form's length byte.
constexpr std::array<uint64_t, 256> LAID_PATTERN = [] {
  std::array<uint64_t, 256> t = PATTERN_ONLY;
  t[0x10] = 1;
  return t;
}();
// LAID_PATTERN shifted by each shift a pair's byte takes, so that a byte
// is placed by one load: at 64 code + its shift.
constexpr std::array<uint64_t, 16384> LAID_SHIFTED = [] {
  std::array<uint64_t, 16384> t{};
  for (UINT d = 0; d < 256; d++)
    for (UINT s = 0; s < 64; s++) t[64 * d + s] = LAID_PATTERN[d] << s;
  return t;
}();

// For the AVX-512 decoder: each packed byte's pattern as four byte planes
// (bytes of up to 32 bits), and its length, 64 for a byte that is not packed
// or holds more than 32 bits, so that a group of four with such a byte (or
// of more than 56 bits) is stepped over by the scalar loop.
struct VecPatterns {
  alignas(64) uint8_t plane[4][256];
  alignas(64) uint8_t len[256];
};
constexpr VecPatterns VEC_PATTERNS = [] {
  VecPatterns t{};
  for (UINT d = 0; d < 256; d++) {
    for (UINT k = 0; k < 4; k++) t.plane[k][d] = static_cast<uint8_t>(BYTE_PATTERNS[d].bits >> (8 * k));
    t.len[d] = static_cast<uint8_t>(d >= 0x40 && BYTE_PATTERNS[d].len <= 32 ? BYTE_PATTERNS[d].len : 64);
  }
  return t;
}();
static_assert(VEC_PATTERNS.len[0x7F] == 64 && VEC_PATTERNS.len[0x7E] == 32 && VEC_PATTERNS.plane[3][0x5E] == 0x80);

constexpr UINT WINDOW_WORDS = 512;
constexpr BITS WINDOW_BITS = 64 * WINDOW_WORDS;
constexpr POSN NOWHERE = ~POSN{0};
// Dense: at most 8 bytes of words per code byte, and code enough that the
// windows pay.
constexpr BITS DENSE_BITS_PER_BYTE = BIT_DENSE_BITS_PER_BYTE;
constexpr BITS DENSE_MIN_BYTES = BIT_DENSE_MIN_BYTES;

void set_range(uint64_t* w, BITS lo, BITS hi) {
  while (lo < hi) {
    const UINT s = lo & 63;
    const BITS n = hi - lo < 64 - s ? hi - lo : 64 - s;
    w[lo >> 6] |= (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << s;
    lo += n;
  }
}

// The packed loops' bit writer over a window: bits OR'd at the bit count
// into a register, which is stored whole at its byte and shifted by the
// bytes it completed, so no step asks which word it reaches.
struct WindowWriter {
  BYTE* wb;
  size_t o;  // the register's byte
  UINT nb;   // its bits
  uint64_t acc;
  WindowWriter(uint64_t* w, POSN rel)
      : wb(reinterpret_cast<BYTE*>(w)), o(static_cast<size_t>(rel >> 3)), nb(static_cast<UINT>(rel & 7)), acc(wb[o]) {}
  POSN bit() const { return 8 * POSN{o} + nb; }
  [[gnu::always_inline]] void store() {
    std::memcpy(wb + o, &acc, sizeof acc);
    o += nb >> 3;
    acc >>= nb & 56;
    nb &= 7;
  }
  // len + nb at most 63.
  [[gnu::always_inline]] void put(uint64_t bits, UINT len) {
    acc |= bits << nb;
    nb += len;
    store();
  }
  // Bits whose zeros may reach past 63: the register then holds none.
  void put_far(uint64_t bits, UINT len) {
    acc |= bits << nb;
    const UINT n = nb + len;
    std::memcpy(wb + o, &acc, sizeof acc);
    o += n >> 3;
    acc = n < 64 ? acc >> (n & 56) : 0;
    nb = n & 7;
  }
  // After steps placed by prefix from the register's byte, the last one's
  // register r stored at `last` bytes on: the writer at bit e from there.
  [[gnu::always_inline]] void settle(uint64_t r, UINT last, UINT e) {
    const UINT s = 8 * ((e >> 3) - last);
    acc = s < 64 ? r >> s : 0;
    o += e >> 3;
    nb = e & 7;
  }
};

#define CORVANE_GROUPS_TARGET "avx512f,avx512bw,avx512vbmi,avx512vl,bmi,bmi2,popcnt"
#define CORVANE_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
// For the AVX-512 decoders: the packed bytes' pattern planes and lengths
// held in registers, 64 code bytes looked up at a time.
struct PlaneTables {
  __m512i p0lo, p0hi0, p0hi1, p1lo, p1hi0, p1hi1, p2lo, p3lo, llo, lhi0, lhi1;
  [[gnu::always_inline]] __attribute__((target(CORVANE_GROUPS_TARGET))) PlaneTables()
      : p0lo(_mm512_load_si512(VEC_PATTERNS.plane[0] + 64)),
        p0hi0(_mm512_load_si512(VEC_PATTERNS.plane[0] + 128)),
        p0hi1(_mm512_load_si512(VEC_PATTERNS.plane[0] + 192)),
        p1lo(_mm512_load_si512(VEC_PATTERNS.plane[1] + 64)),
        p1hi0(_mm512_load_si512(VEC_PATTERNS.plane[1] + 128)),
        p1hi1(_mm512_load_si512(VEC_PATTERNS.plane[1] + 192)),
        p2lo(_mm512_load_si512(VEC_PATTERNS.plane[2] + 64)),
        p3lo(_mm512_load_si512(VEC_PATTERNS.plane[3] + 64)),
        llo(_mm512_load_si512(VEC_PATTERNS.len + 64)),
        lhi0(_mm512_load_si512(VEC_PATTERNS.len + 128)),
        lhi1(_mm512_load_si512(VEC_PATTERNS.len + 192)) {}
  // The bytes' four planes, those past the low two zero where `keep` is
  // clear (a byte of bit 7 holds at most 16 bits), and their lengths (of
  // packed bytes: below 0x40 another byte's).
  [[gnu::always_inline]] __attribute__((target(CORVANE_GROUPS_TARGET))) void look_up(
      __m512i d, __mmask64 keep, __m512i b[4], __m512i* len) const {
    const __mmask64 high = _mm512_movepi8_mask(d);
    b[0] = _mm512_mask_blend_epi8(high, _mm512_permutexvar_epi8(d, p0lo), _mm512_permutex2var_epi8(p0hi0, d, p0hi1));
    b[1] = _mm512_mask_blend_epi8(high, _mm512_permutexvar_epi8(d, p1lo), _mm512_permutex2var_epi8(p1hi0, d, p1hi1));
    b[2] = _mm512_maskz_permutexvar_epi8(~high & keep, d, p2lo);
    b[3] = _mm512_maskz_permutexvar_epi8(~high & keep, d, p3lo);
    *len = _mm512_mask_blend_epi8(high, _mm512_permutexvar_epi8(d, llo), _mm512_permutex2var_epi8(lhi0, d, lhi1));
  }
};
// The planes interleaved into each byte's pattern as a 32-bit lane: bytes
// 4 k .. 4 k + 3 of each 128-bit lane in register k.
[[gnu::always_inline]] __attribute__((target(CORVANE_GROUPS_TARGET))) inline void byte_words(const __m512i b[4],
                                                                                             __m512i dw[4]) {
  const __m512i w01lo = _mm512_unpacklo_epi8(b[0], b[1]), w01hi = _mm512_unpackhi_epi8(b[0], b[1]);
  const __m512i w23lo = _mm512_unpacklo_epi8(b[2], b[3]), w23hi = _mm512_unpackhi_epi8(b[2], b[3]);
  dw[0] = _mm512_unpacklo_epi16(w01lo, w23lo);
  dw[1] = _mm512_unpackhi_epi16(w01lo, w23lo);
  dw[2] = _mm512_unpacklo_epi16(w01hi, w23hi);
  dw[3] = _mm512_unpackhi_epi16(w01hi, w23hi);
}
// Each 64-bit lane's two byte patterns joined, the second shifted past the
// first by its length (byte 0 of the lane in se).
[[gnu::always_inline]] __attribute__((target(CORVANE_GROUPS_TARGET))) inline __m512i pair_words(__m512i dw, __m512i se) {
  return _mm512_or_si512(_mm512_and_si512(dw, _mm512_set1_epi64(0xFFFFFFFF)),
                         _mm512_sllv_epi64(_mm512_srli_epi64(dw, 32), se));
}

// For the AVX2 decoder: x shifted up by N bytes across its lanes.
template <int N>
[[gnu::always_inline]] __attribute__((target(CORVANE_AVX2_TARGET))) inline __m256i up_bytes(__m256i x) {
  return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, x, 0x08), 16 - N);
}

// For the AVX2 decoders: the packed bytes' lengths (nib their low nibbles,
// b6 their bit 6 on top): one unit (bit 7 clear) from the low five bits, two
// or three units (bit 6 clear or set) by their nibble.
[[gnu::always_inline]] __attribute__((target(CORVANE_AVX2_TARGET))) inline __m256i packed_lengths(__m256i d, __m256i nib,
                                                                                                  __m256i b6) {
  const __m256i len2 = _mm256_setr_epi8(4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10, 4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8,
                                        9, 7, 8, 9, 10);
  const __m256i len3 = _mm256_setr_epi8(6, 7, 7, 8, 7, 8, 8, 9, 6, 7, 7, 8, 7, 8, 8, 9, 6, 7, 7, 8, 7, 8, 8, 9, 6, 7, 7,
                                        8, 7, 8, 8, 9);
  const __m256i multi = _mm256_blendv_epi8(_mm256_shuffle_epi8(len2, nib), _mm256_shuffle_epi8(len3, nib), b6);
  return _mm256_blendv_epi8(_mm256_add_epi8(_mm256_and_si256(d, _mm256_set1_epi8(0x1F)), _mm256_set1_epi8(2)), multi, d);
}

// For the AVX2 decoder: 32 code bytes as 16 pairs, long forms of zeros with
// one length byte among them as in packed_pairs (told by position; the
// first byte is one where lb_in, the last block's last byte such a form),
// each pair's place and shifts from the writer's byte and its bit nb.
struct LaidBlock {
  alignas(32) uint8_t len[32];
  alignas(32) uint32_t at[16];   // per pair: its byte << 16 | the register's shift from the last
  alignas(32) uint16_t start[16];
  alignas(32) uint16_t first[16], second[16];  // per pair: its bytes' places in LAID_SHIFTED
  uint32_t zf, lb, bad, fits;    // by byte; fits by pair
  UINT total;                    // bits
};
__attribute__((target(CORVANE_AVX2_TARGET))) inline void lay_block(const BYTE* q, UINT nb, uint32_t lb_in, LaidBlock* b) {
  constexpr uint32_t EVEN = 0x55555555u;
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
  const __m256i low_v =
      _mm256_cmpeq_epi8(_mm256_and_si256(d, _mm256_set1_epi8(static_cast<char>(0xC0))), _mm256_setzero_si256());
  // Long forms of zeros of one valid length byte (that of the last byte's
  // is the next block's first).
  const __m256i zf_v = _mm256_and_si256(_mm256_cmpeq_epi8(d, _mm256_setzero_si256()),
                                        _mm256_cmpeq_epi8(_mm256_max_epu8(d1, _mm256_set1_epi8(2)), d1));
  const __m256i lb_v = _mm256_or_si256(up_bytes<1>(zf_v), _mm256_set_epi64x(0, 0, 0, lb_in ? 0xFF : 0));
  const uint32_t low = static_cast<uint32_t>(_mm256_movemask_epi8(low_v));
  b->zf = static_cast<uint32_t>(_mm256_movemask_epi8(zf_v));
  b->lb = b->zf << 1 | lb_in;
  const uint32_t nopat = low | b->lb;
  b->bad = low & ~b->zf & ~b->lb;
  // Lengths: a long form's zeros but one, its length byte's one.
  __m256i l1 = packed_lengths(d, _mm256_and_si256(d, _mm256_set1_epi8(0x0F)), _mm256_add_epi8(d, d));
  l1 = _mm256_blendv_epi8(l1, _mm256_sub_epi8(d1, _mm256_set1_epi8(1)), zf_v);
  l1 = _mm256_blendv_epi8(l1, _mm256_set1_epi8(1), lb_v);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->len), l1);
  const __m256i first = _mm256_and_si256(l1, _mm256_set1_epi16(0xFF));
  const __m256i len = _mm256_maddubs_epi16(l1, _mm256_set1_epi8(1));
  // Each pair's first bit from the writer's byte: summed by prefix from nb.
  const __m256i lenn = _mm256_add_epi16(len, _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(nb))));
  __m256i incl = _mm256_add_epi16(lenn, _mm256_slli_si256(lenn, 2));
  incl = _mm256_add_epi16(incl, _mm256_slli_si256(incl, 4));
  incl = _mm256_add_epi16(incl, _mm256_slli_si256(incl, 8));
  const __m256i lane0 = _mm256_shuffle_epi8(incl, _mm256_set1_epi16(0x0F0E));
  incl = _mm256_add_epi16(incl, _mm256_permute2x128_si256(lane0, lane0, 0x08));
  // Garbage past a bad byte only adds.
  b->total = static_cast<UINT>(_mm256_extract_epi16(incl, 15)) - nb;
  const __m256i start = _mm256_sub_epi16(incl, len);
  // A pair of a long form's zeros first is placed at its one.
  const __m256i zlen = _mm256_and_si256(first, zf_v);
  const __m256i anchor = _mm256_add_epi16(start, zlen);
  const __m256i ob = _mm256_srli_epi16(anchor, 3);
  const __m256i sh = _mm256_and_si256(anchor, _mm256_set1_epi16(7));
  // The register's shift from the last pair's byte: 63 clears it (its top bit is never set).
  const __m256i dsh = _mm256_min_epu16(_mm256_slli_epi16(_mm256_sub_epi16(ob, up_bytes<2>(ob)), 3), _mm256_set1_epi16(63));
  // Interleaved within lanes: pairs 0-3 and 8-11, 4-7 and 12-15.
  const __m256i xlo = _mm256_unpacklo_epi16(dsh, ob), xhi = _mm256_unpackhi_epi16(dsh, ob);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->at), _mm256_permute2x128_si256(xlo, xhi, 0x20));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->at + 8), _mm256_permute2x128_si256(xlo, xhi, 0x31));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->start), start);
  // Each byte's place in LAID_SHIFTED (a long form's length byte as 0x10):
  // the second byte shifted past the first's length.
  const __m256i code = _mm256_blendv_epi8(d, _mm256_set1_epi8(0x10), lb_v);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->first),
                     _mm256_add_epi16(_mm256_slli_epi16(_mm256_and_si256(code, _mm256_set1_epi16(0xFF)), 6), sh));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->second),
                     _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_srli_epi16(code, 8), 6), sh),
                                      _mm256_sub_epi16(first, zlen)));
  // A pair fits unless both its bytes are packed and hold more than 56 bits.
  const uint32_t np2 = (nopat | nopat >> 1) & EVEN;
  const uint32_t big = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(len, _mm256_set1_epi16(56)))) & EVEN;
  b->fits = ~static_cast<uint32_t>(_pext_u32(big & ~np2, EVEN)) & 0xFFFF;
}

// For the AVX2 decoder at 1/2: a packed byte's pattern in 16 bits, as
// Y0 ^ (bit 5 ? Y1 : 0) ^ (bit 4 ? Y2 : 0), each term by its form (bits 7, 6)
// and low nibble, so that byte shuffles look it up. Single units of more
// than 16 bits (bit 4 set, or low nibble 15) do not fit.
struct SlotTables {
  alignas(32) uint8_t y[3][2][3][32];  // term, byte of the pattern, form (one, two, three units): twice 16 entries
  alignas(32) uint8_t mask[2][32];     // by length (16 at 0): the low bits (1 << length) - 1
};
constexpr bool slot_fits(UINT d) { return d >= 0x80 || (d >= 0x40 && (d & 0x1F) <= 14); }
constexpr SlotTables SLOT_TABLES = [] {
  SlotTables t{};
  for (UINT f = 0; f < 3; f++)
    for (UINT lo = 0; lo < 32; lo++) {
      const UINT d = 0x40 * (f + 1) + (lo & 15);
      const uint64_t y0 = BYTE_PATTERNS[d].bits, y1 = BYTE_PATTERNS[d | 0x20].bits ^ y0,
                     y2 = f ? BYTE_PATTERNS[d | 0x10].bits ^ y0 : 0;
      for (UINT k = 0; k < 2; k++) {
        t.y[0][k][f][lo] = static_cast<uint8_t>(y0 >> (8 * k));
        t.y[1][k][f][lo] = static_cast<uint8_t>(y1 >> (8 * k));
        t.y[2][k][f][lo] = static_cast<uint8_t>(y2 >> (8 * k));
      }
    }
  for (UINT i = 0; i < 32; i++) {
    const UINT m = (1u << (i & 15 ? i & 15 : 16)) - 1;
    t.mask[0][i] = static_cast<uint8_t>(m);
    t.mask[1][i] = static_cast<uint8_t>(m >> 8);
  }
  return t;
}();
constexpr bool slot_tables_match() {
  for (UINT d = 0x40; d < 256; d++) {
    if (!slot_fits(d)) continue;
    const UINT f = d / 0x40 - 1, lo = d & 15;
    uint64_t p = 0;
    for (UINT k = 0; k < 2; k++) {
      const uint64_t b = SLOT_TABLES.y[0][k][f][lo] ^ (d & 0x20 ? SLOT_TABLES.y[1][k][f][lo] : 0) ^
                         (d & 0x10 ? SLOT_TABLES.y[2][k][f][lo] : 0);
      p |= b << (8 * k);
    }
    if (p != BYTE_PATTERNS[d].bits || BYTE_PATTERNS[d].len > 16) return false;
  }
  return true;
}
static_assert(slot_tables_match());

// 64 code bytes as 16 groups of four: each byte's pattern in a 16-bit slot
// and the slot's mask of its length, so that pext joins a group; each
// group's place and shift from the writer's byte and its bit nb. The two
// halves' vector work is done side by side and their offsets summed as one.
struct SlotBlock {
  alignas(32) uint64_t src[16];  // per half: groups 0, 1, 4, 5, 2, 3, 6, 7
  alignas(32) uint64_t mask[16];
  alignas(32) uint32_t at[16];   // per group: its byte << 16 | its shift << 8 | the register's shift from the last
  alignas(32) uint32_t start[16];
  uint32_t fits;                 // by group
  UINT total;
};
[[gnu::always_inline]] __attribute__((target(CORVANE_AVX2_TARGET))) inline __m256i load_table(const uint8_t* t) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
}
// Group j of a block: joined, shifted to its bit, the register shifted
// from the last group's byte and the group OR'd in, stored at its byte.
[[gnu::always_inline]] __attribute__((target(CORVANE_AVX2_TARGET))) inline void slot_step(const SlotBlock& b, UINT j,
                                                                                          BYTE* wo, uint64_t& acc) {
  constexpr UINT AT[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  const uint32_t x = b.at[j];
  const UINT g = (j & 8) + AT[j & 7];
  const uint64_t v = _pext_u64(b.src[g], b.mask[g]);
  acc = (acc >> (x & 63)) | v << ((x >> 8) & 63);
  std::memcpy(wo + (x >> 16), &acc, sizeof acc);
}
// Half h of a block: its slots and masks stored, its groups' lengths and
// which of them fit.
[[gnu::always_inline]] __attribute__((target(CORVANE_AVX2_TARGET))) inline __m256i slot_half(__m256i d, SlotBlock* b,
                                                                                             UINT h, uint32_t* fits) {
  const __m256i nib = _mm256_and_si256(d, _mm256_set1_epi8(0x0F));
  const __m256i b6 = _mm256_add_epi8(d, d);
  const __m256i g1 = _mm256_slli_epi16(d, 2), g2 = _mm256_slli_epi16(d, 3);
  __m256i plane[2];
  for (UINT k = 0; k < 2; k++) {
    __m256i y[3];
    for (UINT t = 0; t < 3; t++) {
      const __m256i multi = _mm256_blendv_epi8(_mm256_shuffle_epi8(load_table(SLOT_TABLES.y[t][k][1]), nib),
                                               _mm256_shuffle_epi8(load_table(SLOT_TABLES.y[t][k][2]), nib), b6);
      // A single unit with bit 4 does not fit: its Y2 is never used.
      y[t] = t == 2 ? multi : _mm256_blendv_epi8(_mm256_shuffle_epi8(load_table(SLOT_TABLES.y[t][k][0]), nib), multi, d);
    }
    plane[k] = _mm256_xor_si256(_mm256_xor_si256(y[0], _mm256_blendv_epi8(_mm256_setzero_si256(), y[1], g1)),
                                _mm256_blendv_epi8(_mm256_setzero_si256(), y[2], g2));
  }
  // Bytes below 0x40 do not fit anyway.
  const __m256i l1 = packed_lengths(d, nib, b6);
  const __m256i mlo = _mm256_shuffle_epi8(load_table(SLOT_TABLES.mask[0]), l1),
                mhi = _mm256_shuffle_epi8(load_table(SLOT_TABLES.mask[1]), l1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->src + 8 * h), _mm256_unpacklo_epi8(plane[0], plane[1]));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->src + 8 * h + 4), _mm256_unpackhi_epi8(plane[0], plane[1]));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->mask + 8 * h), _mm256_unpacklo_epi8(mlo, mhi));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->mask + 8 * h + 4), _mm256_unpackhi_epi8(mlo, mhi));
  // Packed, and of 16 bits or fewer: bit 7, or bit 6 and its length up to 16.
  const __m256i single_ok = _mm256_cmpgt_epi8(_mm256_set1_epi8(17), l1);
  const __m256i ok = _mm256_or_si256(_mm256_and_si256(b6, single_ok), d);
  const uint32_t okb = static_cast<uint32_t>(_mm256_movemask_epi8(ok));
  const __m256i ql = _mm256_madd_epi16(_mm256_maddubs_epi16(l1, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
  const uint32_t small = ~static_cast<uint32_t>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(ql, _mm256_set1_epi32(56))))) & 0xFF;
  const uint32_t whole4 = static_cast<uint32_t>(_pext_u32(okb & okb >> 1 & okb >> 2 & okb >> 3, 0x11111111u));
  *fits |= (small & whole4) << (8 * h);
  return ql;
}
// Eight groups' offsets summed by prefix (within the half).
[[gnu::always_inline]] __attribute__((target(CORVANE_AVX2_TARGET))) inline __m256i group_prefix(__m256i qn) {
  __m256i incl = _mm256_add_epi32(qn, _mm256_slli_si256(qn, 4));
  incl = _mm256_add_epi32(incl, _mm256_slli_si256(incl, 8));
  const __m256i lane0 = _mm256_shuffle_epi32(incl, 0xFF);
  return _mm256_add_epi32(incl, _mm256_permute2x128_si256(lane0, lane0, 0x08));
}
__attribute__((target(CORVANE_AVX2_TARGET))) inline void slot_block(const BYTE* q, UINT nb, SlotBlock* b) {
  const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
  uint32_t fits = 0;
  const __m256i ql0 = slot_half(d0, b, 0, &fits), ql1 = slot_half(d1, b, 1, &fits);
  b->fits = fits;
  // Each group's bits, summed by prefix from nb.
  const __m256i incl0 = group_prefix(_mm256_add_epi32(ql0, _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(nb)))));
  const __m256i incl1 = _mm256_add_epi32(group_prefix(ql1), _mm256_permutevar8x32_epi32(incl0, _mm256_set1_epi32(7)));
  b->total = static_cast<UINT>(_mm256_extract_epi32(incl1, 7)) - nb;
  const __m256i start0 = _mm256_sub_epi32(incl0, ql0), start1 = _mm256_sub_epi32(incl1, ql1);
  const __m256i ob0 = _mm256_srli_epi32(start0, 3), ob1 = _mm256_srli_epi32(start1, 3);
  // The last group's byte before each: the second half's first from the first half's last.
  const __m256i prev0 = up_bytes<4>(ob0);
  const __m256i prev1 = _mm256_alignr_epi8(ob1, _mm256_permute2x128_si256(ob1, ob0, 0x03), 12);
  const __m256i dsh0 = _mm256_min_epu32(_mm256_slli_epi32(_mm256_sub_epi32(ob0, prev0), 3), _mm256_set1_epi32(63));
  const __m256i dsh1 = _mm256_min_epu32(_mm256_slli_epi32(_mm256_sub_epi32(ob1, prev1), 3), _mm256_set1_epi32(63));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->at),
                     _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(ob0, 16), dsh0),
                                     _mm256_slli_epi32(_mm256_and_si256(start0, _mm256_set1_epi32(7)), 8)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->at + 8),
                     _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(ob1, 16), dsh1),
                                     _mm256_slli_epi32(_mm256_and_si256(start1, _mm256_set1_epi32(7)), 8)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->start), start0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b->start + 8), start1);
}

// An operand's bits window by window; bit indexes count from 0.
struct DenseReader {
  CTXREG* c = nullptr;
  const BYTE* p = nullptr;  // next byte, on a descriptor boundary
  POSN at = 0;              // bits before the next unit
  POSN lo = 0, hi = 0;      // ones of a long unit past the window
  POSN one = NOWHERE;       // the one of a long gender-0 unit past it
  uint64_t spill = 0;       // bits of a packed byte past it
  bool end = false;
  BITS packed_bits = 0, packed_code = 0;  // of packed bytes, this window

  // The reader opened and put back before its first unit.
  void open(CVID v) {
    c = v->ctxreg;
    POSN pos;
    breg_openXL(c, &pos);
    p = reinterpret_cast<const BYTE*>(c->ptr_vhdr) + 4;
    c->ptr_data = const_cast<BYTE*>(p);
    c->phys_len = 0;
    c->unpk_descr = BIT_NOREM;
  }
  bool done() const { return end && hi == lo && one == NOWHERE && spill == 0; }
  // The first bit this reader may still set, for a window from base.
  POSN next_set(POSN base) const {
    if (spill) return base;
    if (hi > lo) return lo;
    if (one != NOWHERE) return one;
    return end ? NOWHERE : at;
  }
  // One unit from the unit reader (r, pos in its convention), its bits
  // within the window w from base set, the rest kept.
  void place(uint64_t* w, POSN base, BITS r, POSN pos) {
    if (r == 0) {
      end = true;
      return;
    }
    const POSN wend = base + WINDOW_BITS;
    if (r == 1) {
      if (pos - 1 < wend)
        w[(pos - 1 - base) >> 6] |= uint64_t{1} << ((pos - 1 - base) & 63);
      else
        one = pos - 1;
      at = pos;
      return;
    }
    const POSN from = at, to = at + r - 1;
    if (from < wend) set_range(w, from - base, (to < wend ? to : wend) - base);
    if (to > wend) {
      lo = from > wend ? from : wend;
      hi = to;
    }
    at += r;
  }
  // The units the reader holds in its current packed byte.
  void units_of_byte(uint64_t* w, POSN base) {
    while (!end && c->unpk_descr != BIT_NOREM) {
      POSN pos = at;
      const BITS r = breg_nextXL(c, &pos);
      place(w, base, r, pos);
    }
    p = c->ptr_data + c->phys_len;
  }
  // Packed bytes through a bit writer: their patterns OR'd at the bit
  // count into a register, which is stored whole at its byte and shifted
  // by the bytes it completed, so no step asks which word it reaches; the
  // bytes past the store's reach hold no bits yet (every bit set lies
  // before `at`). K bytes a step where their bits fit the register with
  // the pending ones (at most 7 + 56), else the longest prefix that does
  // (a byte below 0x40 counts 64 bits, STEP_LEN, and so ends a step
  // before it). A step may pass the window's end by up to 56 bits, into
  // the spill word. K follows the code's bits per byte (of the last
  // window): five at about 6 a byte (density 1/2; six were 6 per cent
  // slower), four up to 8, three at about 10 (1/10), where
  // four would miss the register one step in five; the pointer must not
  // wait on the tables, so the prefix is a branch.
  template <UINT K>
  [[gnu::always_inline]] void packed_bytes(uint64_t* w, POSN base) {
    const POSN rel = at - base;
    WindowWriter ww(w, rel);
    const BYTE* q = p;
    const BYTE* const seg_end = segment_end();
    // K bytes from q lie in the segment up to here.
    const BYTE* const last = seg_end - K;
    while (ww.o < WINDOW_BITS / 8) {
      if (*q < 0x40) {
        // At 1/10 every thirtieth unit or so is a long form of zeros
        // with one length byte: its zeros are skipped (the bytes past the
        // register's are zero) and its one set here, as long as it ends
        // well inside the window; the rest is the caller's.
        if (K != 3 || *q != 0 || q + 3 > seg_end || q[1] < 2 || ww.o >= WINDOW_BITS / 8 - 40) break;
        const size_t one = ww.bit() + q[1] - 1;
        ww.acc &= 0 - static_cast<uint64_t>(one >> 3 == ww.o);
        ww.o = one >> 3;
        ww.acc |= uint64_t{1} << (one & 7);
        ww.nb = static_cast<UINT>(one & 7) + 1;
        ww.store();
        q += 2;
        continue;
      }
      uint64_t bits = PATTERN_ONLY[q[0]];
      UINT len = STEP_LEN[q[0]];
      if (q <= last) [[likely]] {
        UINT l[K];
        l[0] = len;
        for (UINT k = 1; k < K; k++) l[k] = l[k - 1] + STEP_LEN[q[k]];
        UINT take = 1;
        if (l[K - 1] <= 56) [[likely]] {
          take = K;
        } else {
          for (UINT k = K - 1; k > 1; k--)
            if (l[k - 1] <= 56) {
              take = k;
              break;
            }
        }
        for (UINT k = 1; k < K; k++)
          if (k < take) bits |= PATTERN_ONLY[q[k]] << l[k - 1];
        len = l[take - 1];
        q += take;
      } else {
        q++;
      }
      ww.put(bits, len);
    }
    packed_done(ww, base, rel, q);
  }
  const BYTE* segment_end() const {
    return reinterpret_cast<const BYTE*>(c->ptr_vhdr) + 4 + c->ptr_vhdr->length();
  }
  // The reader after a packed loop that wrote from rel to the writer's
  // place and read the code up to q.
  void packed_done(const WindowWriter& ww, POSN base, POSN rel, const BYTE* q) {
    packed_bits += ww.bit() - rel;
    packed_code += static_cast<BITS>(q - p);
    at = base + ww.bit();
    p = q;
  }
  // Packed bytes with AVX-512 (VBMI): 64 code bytes at a time are turned
  // into 16 groups of four, each group's patterns joined into one word
  // with its length (byte planes looked up, interleaved into 32-bit lanes,
  // which puts one group in each 128-bit lane, and shifted together). In
  // a whole block each group's bit offset is summed by prefix in vector,
  // so a step only shifts the register from the last group's byte and ORs
  // the group in (no chain through the bit count; bit_dense_groups_writer
  // steps the bit writer instead, the older way). A group
  // that does not fit (more than 56 bits, a byte of more than 32 or not
  // packed) ends the block; its packed bytes go one at a time and the
  // block after them starts there. Stops at the first byte that is not
  // packed, near the segment's end and near the window's, leaving those
  // to the table loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
  __attribute__((target(CORVANE_GROUPS_TARGET))) void packed_groups(uint64_t* w, POSN base) {
    const POSN rel = at - base;
    WindowWriter ww(w, rel);
    const BYTE* q = p;
    const BYTE* const seg_end = segment_end();
    // A block writes at most 16 x 56 + 4 x 32 bits past the byte it starts at.
    constexpr size_t BLOCK_REACH = (16 * 56 + 4 * 32) / 8 + 2;
    alignas(64) static constexpr struct Lanes {
      uint8_t even[4][64];  // per interleaved register: first byte of each half group
      uint8_t pair[4][64];  // the group's first two bytes' length, in its second half
      uint64_t order[2][8];
    } L = [] {
      Lanes l{};
      for (UINT k = 0; k < 4; k++)
        for (UINT q8 = 0; q8 < 8; q8++) {
          const UINT first = 16 * (q8 / 2) + 4 * k;
          l.even[k][8 * q8] = static_cast<uint8_t>(first + 2 * (q8 & 1));
          l.pair[k][8 * q8] = static_cast<uint8_t>(first);
        }
      for (UINT g = 0; g < 16; g++) {
        // Group g = 4 l + j lies in lane l of register j; U01 holds j 0, 1.
        const UINT lane = g / 4, j = g % 4;
        l.order[g / 8][g % 8] = (j < 2 ? 0 : 8) + 2 * lane + (j & 1);
      }
      return l;
    }();
    const PlaneTables tab;
    constexpr __mmask64 QWORD_BYTE0 = 0x0101010101010101ull;
    alignas(64) uint64_t grp[16];
    alignas(16) uint8_t glen[16];
    alignas(64) uint64_t sgrp[16];
    alignas(64) uint32_t gat[16], gend[16];
    const __m512i iota32 = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const bool by_writer = bit_dense_groups_writer();
    while (q + 64 <= seg_end && ww.o + BLOCK_REACH < WINDOW_BITS / 8) {
      const __m512i d = _mm512_loadu_si512(q);
      const __mmask64 packed = _mm512_cmpge_epu8_mask(d, _mm512_set1_epi8(0x40));
      __m512i b[4], lens;
      tab.look_up(d, ~__mmask64{0}, b, &lens);
      const __m512i l1 = _mm512_mask_blend_epi8(packed, _mm512_set1_epi8(64), lens);
      // Groups never cross a 128-bit lane: byte shifts within lanes sum them.
      const __m512i l2 = _mm512_adds_epu8(l1, _mm512_bsrli_epi128(l1, 1));
      const __m512i l4 = _mm512_adds_epu8(l2, _mm512_bsrli_epi128(l2, 2));
      const uint64_t fits = _pext_u64(_mm512_cmple_epu8_mask(l4, _mm512_set1_epi8(56)), 0x1111111111111111ull);
      __m512i dw[4], gw[4];
      byte_words(b, dw);
#pragma GCC unroll 4
      for (UINT k = 0; k < 4; k++) {
        // Halves: the pattern of the first byte, the second's shifted past it.
        const __m512i se = _mm512_maskz_permutexvar_epi8(QWORD_BYTE0, _mm512_load_si512(L.even[k]), l1);
        const __m512i a = pair_words(dw[k], se);
        // The second half shifted past the first, into the first's lane.
        const __m512i sp = _mm512_maskz_permutexvar_epi8(QWORD_BYTE0 & 0xFF00FF00FF00FF00ull,
                                                         _mm512_load_si512(L.pair[k]), l2);
        gw[k] = _mm512_or_si512(a, _mm512_shuffle_epi32(_mm512_sllv_epi64(a, sp), _MM_PERM_BADC));
      }
      const __m512i u01 = _mm512_unpacklo_epi64(gw[0], gw[1]), u23 = _mm512_unpacklo_epi64(gw[2], gw[3]);
      const __m512i g0 = _mm512_permutex2var_epi64(u01, _mm512_load_si512(L.order[0]), u23);
      const __m512i g1 = _mm512_permutex2var_epi64(u01, _mm512_load_si512(L.order[1]), u23);
      _mm512_store_si512(grp, g0);
      _mm512_store_si512(grp + 8, g1);
      _mm_store_si128(reinterpret_cast<__m128i*>(glen), _mm512_cvtepi32_epi8(l4));
      // The groups' bit offsets by prefix, as the pairs take them.
      const __m512i gl = _mm512_and_si512(l4, _mm512_set1_epi32(0xFF));
      __m512i gin = gl;
#pragma GCC unroll 4
      for (UINT s = 1; s < 16; s *= 2)
        gin = _mm512_add_epi32(gin, _mm512_maskz_permutexvar_epi32(static_cast<__mmask16>(0xFFFF << s),
                                                                   _mm512_sub_epi32(iota32, _mm512_set1_epi32(static_cast<int>(s))), gin));
      const __m512i gst = _mm512_add_epi32(_mm512_sub_epi32(gin, gl), _mm512_set1_epi32(static_cast<int>(ww.nb)));
      const __m512i go = _mm512_srli_epi32(gst, 3);
      const __m512i go_prev = _mm512_maskz_permutexvar_epi32(0xFFFE, _mm512_sub_epi32(iota32, _mm512_set1_epi32(1)), go);
      _mm512_store_si512(gat, _mm512_or_si512(_mm512_slli_epi32(go, 8),
                                              _mm512_min_epu32(_mm512_slli_epi32(_mm512_sub_epi32(go, go_prev), 3), _mm512_set1_epi32(63))));
      const __m512i gsh = _mm512_and_si512(gst, _mm512_set1_epi32(7));
      _mm512_store_si512(sgrp, _mm512_sllv_epi64(g0, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(gsh))));
      _mm512_store_si512(sgrp + 8, _mm512_sllv_epi64(g1, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(gsh, 1))));
      _mm512_store_si512(gend, gin);
      // The steps load the groups back: GCC would extract each from the
      // registers, two shuffles a group on the permutes' port. The next
      // block's bytes must not wait on this one's lengths: the common
      // whole block is a branch.
      asm volatile("" ::: "memory");
      if (fits == 0xFFFF && !by_writer) [[likely]] {
        BYTE* const wo = ww.wb + ww.o;
        uint64_t acc = ww.acc;
#pragma GCC unroll 16
        for (UINT j = 0; j < 16; j++) {
          const uint32_t x = gat[j];
          acc = (acc >> (x & 63)) | sgrp[j];
          std::memcpy(wo + (x >> 8), &acc, sizeof acc);
        }
        const UINT b = ww.nb + gend[15], sh = 8 * ((b >> 3) - (gat[15] >> 8));
        ww.acc = sh < 64 ? acc >> sh : 0;
        ww.o += b >> 3;
        ww.nb = b & 7;
        q += 64;
        continue;
      }
      if (fits == 0xFFFF) {
        for (UINT j = 0; j < 16; j++) ww.put(grp[j], glen[j]);
        q += 64;
        continue;
      }
      const UINT n = static_cast<UINT>(__builtin_ctzll(~fits));
      for (UINT j = 0; j < n; j++) {
        ww.put(grp[j], glen[j]);
      }
      q += 4 * n;
      // The group that does not fit: its packed bytes one at a time.
      for (UINT k = 0; k < 4; k++, q++) {
        if (*q < 0x40) goto done;
        ww.put(PATTERN_ONLY[*q], PATTERN_LEN[*q]);
      }
    }
  done:
    packed_done(ww, base, rel, q);
  }
  // Sparser windows (about 10 bits a code byte) with AVX-512, where a group
  // of four often passes 56 bits: 64 code bytes at a time become 32 pairs,
  // each joined into one word as in the groups, and long forms of zeros
  // with one length byte join the pairs: the form's zeros but one as a byte
  // of no pattern, its length byte as the one (which a byte's position
  // tells: the byte after a 0x00 whose next byte is a valid length). The
  // pairs' bit offsets are summed by prefix, a pair that starts with such
  // a form placed at its one, so a step shifts the register from the last
  // pair's byte and ORs the pair in. A pair whose bits pass 56 (unless its
  // second byte is such a form, whose zeros may) ends the prefix placed so
  // and goes one byte at a time; any other byte below 0x40, the segment's
  // last 65 bytes and the window's last ones are left to the table loop
  // (which the tests compare).
  __attribute__((target(CORVANE_GROUPS_TARGET))) void packed_pairs(uint64_t* w, POSN base) {
    const POSN rel = at - base;
    WindowWriter ww(w, rel);
    const BYTE* q = p;
    const BYTE* const seg_end = segment_end();
    alignas(64) static constexpr struct Lanes {
      uint8_t even[4][64];   // per interleaved register: each pair's first byte
      uint16_t pair[4][32];  // and the pair's number
      uint16_t iota[32];
    } L = [] {
      Lanes l{};
      for (UINT k = 0; k < 4; k++)
        for (UINT q8 = 0; q8 < 8; q8++) {
          l.even[k][8 * q8] = static_cast<uint8_t>(16 * (q8 / 2) + 4 * k + 2 * (q8 & 1));
          l.pair[k][4 * q8] = static_cast<uint16_t>(8 * (q8 / 2) + 2 * k + (q8 & 1));
        }
      for (UINT i = 0; i < 32; i++) l.iota[i] = static_cast<uint16_t>(i);
      return l;
    }();
    const __m512i iota = _mm512_load_si512(L.iota);
    const PlaneTables tab;
    constexpr __mmask64 QWORD_BYTE0 = 0x0101010101010101ull;
    constexpr uint64_t EVEN = 0x5555555555555555ull;
    alignas(64) uint64_t grp[32];
    alignas(64) uint8_t len1[64];
    alignas(64) uint32_t at32[32];    // per pair: its byte << 8 | the register's shift
    alignas(64) uint16_t start16[32];  // its first bit
    // A pair's zeros may reach past 63 bits: the register then holds none.
    const auto put_far = [&ww](uint64_t bits, UINT len) {
      ww.acc |= bits << ww.nb;
      const UINT nb = ww.nb + len;
      std::memcpy(ww.wb + ww.o, &ww.acc, sizeof ww.acc);
      ww.o += nb >> 3;
      ww.acc = nb < 64 ? ww.acc >> (nb & 56) : 0;
      ww.nb = nb & 7;
    };
    while (q + 65 <= seg_end) {
      const __m512i d = _mm512_loadu_si512(q);
      const __m512i d1 = _mm512_loadu_si512(q + 1);
      const __mmask64 low = _mm512_cmplt_epu8_mask(d, _mm512_set1_epi8(0x40));
      // Long forms of zeros of one valid length byte, not the block's last byte.
      const __mmask64 zf = _mm512_cmpeq_epi8_mask(d, _mm512_setzero_si512()) &
                           _mm512_cmpge_epu8_mask(d1, _mm512_set1_epi8(2)) & ~(uint64_t{1} << 63);
      const __mmask64 lb = zf << 1;
      const __mmask64 nopat = low | lb;
      const uint64_t bad = low & ~zf & ~lb;
      __m512i b[4], l1;
      tab.look_up(d, ~nopat, b, &l1);
      l1 = _mm512_mask_sub_epi8(l1, zf, d1, _mm512_set1_epi8(1));
      l1 = _mm512_mask_mov_epi8(l1, lb, _mm512_set1_epi8(1));
      // The block's bits (garbage past a bad byte only adds): within the window.
      const uint64_t total = static_cast<uint64_t>(_mm512_reduce_add_epi64(_mm512_sad_epu8(l1, _mm512_setzero_si512())));
      if (ww.o + total / 8 + 16 >= WINDOW_BITS / 8) break;
      b[0] = _mm512_mask_mov_epi8(_mm512_maskz_mov_epi8(~nopat, b[0]), lb, _mm512_set1_epi8(1));
      b[1] = _mm512_maskz_mov_epi8(~nopat, b[1]);
      const __m512i l2 = _mm512_adds_epu8(l1, _mm512_bsrli_epi128(l1, 1));
      // A pair fits: its bits within 56, or its second byte a long form's
      // and its first of 32 bits at most, or its first a long form's (its
      // one is placed at the length byte).
      const uint64_t fits = _pext_u64(_mm512_cmple_epu8_mask(l2, _mm512_set1_epi8(56)) |
                                          ((zf >> 1) & _mm512_cmple_epu8_mask(l1, _mm512_set1_epi8(32))) | zf,
                                      EVEN);
      const uint32_t zfirst = static_cast<uint32_t>(_pext_u64(zf, EVEN));
      // Each pair's first bit in the block, from the writer's byte: the
      // exact lengths in 16 bits, summed by prefix.
      const __m512i len = _mm512_add_epi16(_mm512_and_si512(l1, _mm512_set1_epi16(0xFF)), _mm512_srli_epi16(l1, 8));
      __m512i incl = len;
#pragma GCC unroll 5
      for (UINT s = 1; s < 32; s *= 2)
        incl = _mm512_add_epi16(incl, _mm512_maskz_permutexvar_epi16(~0u << s, _mm512_sub_epi16(iota, _mm512_set1_epi16(static_cast<short>(s))), incl));
      // A pair of a long form's zeros first is placed at its one.
      const __m512i anchor = _mm512_add_epi16(
          _mm512_add_epi16(_mm512_sub_epi16(incl, len), _mm512_set1_epi16(static_cast<short>(ww.nb))),
          _mm512_maskz_mov_epi16(zfirst, _mm512_and_si512(l1, _mm512_set1_epi16(0xFF))));
      const __m512i ob = _mm512_srli_epi16(anchor, 3);
      const __m512i ob_prev = _mm512_maskz_permutexvar_epi16(~1u, _mm512_sub_epi16(iota, _mm512_set1_epi16(1)), ob);
      // The register's shift from the last pair's byte: 63 clears it (its top bit is never set).
      const __m512i dsh = _mm512_min_epu16(_mm512_slli_epi16(_mm512_sub_epi16(ob, ob_prev), 3), _mm512_set1_epi16(63));
      _mm512_store_si512(at32, _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(ob)), 8),
                                               _mm512_cvtepu16_epi32(_mm512_castsi512_si256(dsh))));
      _mm512_store_si512(at32 + 16,
                         _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(ob, 1)), 8),
                                         _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(dsh, 1))));
      _mm512_store_si512(start16, _mm512_add_epi16(_mm512_sub_epi16(incl, len), _mm512_set1_epi16(static_cast<short>(ww.nb))));
      __m512i dw[4];
      byte_words(b, dw);
      const __m512i l1se = _mm512_maskz_mov_epi8(~zf, l1);
#pragma GCC unroll 4
      for (UINT k = 0; k < 4; k++) {
        const __m512i se = _mm512_maskz_permutexvar_epi8(QWORD_BYTE0, _mm512_load_si512(L.even[k]), l1se);
        const __m512i sh = _mm512_and_si512(
            _mm512_maskz_permutexvar_epi16(0x11111111, _mm512_load_si512(L.pair[k]), anchor), _mm512_set1_epi64(7));
        _mm512_store_si512(grp + 8 * k, _mm512_sllv_epi64(pair_words(dw[k], se), sh));
      }
      asm volatile("" ::: "memory");
      // Pair i is in register (i / 2) % 4, lane 2 (i / 8) + i % 2; its
      // bits are OR'd at its byte into the register shifted from the last.
      BYTE* const wo = ww.wb + ww.o;
      uint64_t acc = ww.acc;
      const auto pair = [&](UINT i) {
        const uint32_t x = at32[i];
        acc = (acc >> (x & 63)) | grp[8 * ((i >> 1) & 3) + 2 * (i >> 3) + (i & 1)];
        std::memcpy(wo + (x >> 8), &acc, sizeof acc);
      };
      // The writer at bit b from its byte, after pair n - 1.
      const auto settle = [&](UINT n, UINT b) {
        const UINT last = n ? at32[n - 1] >> 8 : 0;
        const UINT sh = 8 * ((b >> 3) - last);
        ww.acc = sh < 64 ? acc >> sh : 0;
        ww.o += b >> 3;
        ww.nb = b & 7;
      };
      if (fits == 0xFFFFFFFF && bad == 0) [[likely]] {
#pragma GCC unroll 32
        for (UINT i = 0; i < 32; i++) pair(i);
        settle(32, static_cast<UINT>(ww.nb + total));
        q += 64;
        continue;
      }
      const UINT e = bad ? static_cast<UINT>(__builtin_ctzll(bad)) : 64;
      UINT n = static_cast<UINT>(__builtin_ctzll(~uint64_t{fits} | uint64_t{1} << 32));
      if (n > e / 2) n = e / 2;
      for (UINT i = 0; i < n; i++) pair(i);
      if (n) settle(n, start16[n]);
      // Then byte by byte to a descriptor: the pair that did not fit (and
      // the length byte after it), or the byte before a bad one.
      _mm512_store_si512(len1, l1);
      UINT k = 2 * n;
      const UINT stop = 2 * n == e || 2 * n + 1 == e ? e : 2 * n + 2;
      for (; k < stop || (k < 64 && (lb >> k & 1)); k++) {
        if (lb >> k & 1)
          put_far(1, 1);
        else if (zf >> k & 1)
          put_far(0, len1[k]);
        else
          ww.put(PATTERN_ONLY[q[k]], PATTERN_LEN[q[k]]);
      }
      q += k;
      if (k == e) break;
    }
    packed_done(ww, base, rel, q);
  }
  // Packed bytes with AVX2, 32 code bytes at a time (lay_block): each of
  // the 16 pairs' bit offsets summed by prefix and its shifts set in
  // vector, so a step loads its two patterns already shifted (from a
  // table of each pattern at every shift: the shifts cost more than its
  // misses), shifts the register from the last pair's byte and ORs them
  // (no chain through the bit count). The next block is laid before this one's steps, taking
  // this one as whole: the steps load what was stored a block before and
  // do not wait on the vector work (laid and stepped in turn, a block took
  // up to four times as long). A pair of two
  // packed bytes of more than 56 bits goes byte by byte; other bytes below
  // 0x40, the segment's last 33 bytes and the window's last ones are left
  // to the table loop.
  __attribute__((target(CORVANE_AVX2_TARGET))) void packed_avx2(uint64_t* w, POSN base) {
    const POSN rel = at - base;
    WindowWriter ww(w, rel);
    const BYTE* q = p;
    const BYTE* const seg_end = segment_end();
    LaidBlock blk[2];
    // Whether a block laid from the writer's byte o lies in the window.
    const auto fits_window = [](size_t o, const LaidBlock& b) { return o + b.total / 8 + 16 < WINDOW_BITS / 8; };
    if (q + 33 > seg_end) return;
    UINT cur = 0;
    lay_block(q, ww.nb, 0, &blk[0]);
    if (!fits_window(ww.o, blk[0])) return;
    // The block being laid starts with a long form's length byte.
    uint32_t lb_in = 0;
    for (;;) {
      LaidBlock& b = blk[cur];
      LaidBlock& nx = blk[cur ^ 1];
      const bool whole = b.fits == 0xFFFF && b.bad == 0;
      const UINT end_bit = ww.nb + b.total;
      bool next = false;
      if (whole && q + 65 <= seg_end) {
        lay_block(q + 32, end_bit & 7, b.zf >> 31, &nx);
        next = fits_window(ww.o + (end_bit >> 3), nx);
      }
      asm volatile("" ::: "memory");
      BYTE* const wo = ww.wb + ww.o;
      uint64_t acc = ww.acc;
      const auto pair = [&](UINT i) {
        const uint32_t x = b.at[i];
        const uint64_t v = LAID_SHIFTED[b.first[i]] | LAID_SHIFTED[b.second[i]];
        acc = (acc >> (x & 63)) | v;
        std::memcpy(wo + (x >> 16), &acc, sizeof acc);
      };
      if (whole) [[likely]] {
#pragma GCC unroll 16
        for (UINT i = 0; i < 16; i++) pair(i);
        ww.settle(acc, b.at[15] >> 16, end_bit);
        q += 32;
        lb_in = b.zf >> 31;
        if (!next) break;
        cur ^= 1;
        continue;
      }
      const UINT e = b.bad ? static_cast<UINT>(__builtin_ctz(b.bad)) : 32;
      UINT n = static_cast<UINT>(__builtin_ctz(~b.fits));
      if (n > e / 2) n = e / 2;
      for (UINT i = 0; i < n; i++) pair(i);
      if (n) ww.settle(acc, b.at[n - 1] >> 16, b.start[n]);
      // Then byte by byte to a descriptor: the pair that did not fit (and
      // the length byte after it), or the byte before a bad one.
      UINT k = 2 * n;
      const UINT stop = 2 * n == e || 2 * n + 1 == e ? e : 2 * n + 2;
      for (; k < stop || (k < 32 && (b.lb >> k & 1)); k++) {
        if (b.lb >> k & 1)
          ww.put_far(1, 1);
        else if (b.zf >> k & 1)
          ww.put_far(0, b.len[k]);
        else
          ww.put(PATTERN_ONLY[q[k]], PATTERN_LEN[q[k]]);
      }
      q += k;
      lb_in = k == 32 ? b.zf >> 31 : 0;
      if ((b.bad && k == e) || q + 33 > seg_end) break;
      lay_block(q, ww.nb, lb_in, &b);
      if (!fits_window(ww.o, b)) break;
    }
    // The table loop starts on a descriptor.
    if (lb_in) {
      ww.put_far(1, 1);
      q++;
    }
    packed_done(ww, base, rel, q);
  }
  // Denser windows with AVX2 (about 6 bits a code byte), 64 code bytes at a
  // time as 16 groups of four (slot_block; in 32, the loop's own work and
  // the offsets' prefix cost more): the bytes' patterns looked up by
  // byte shuffles into 16-bit slots, which pext joins by the slots' masks,
  // and the groups' bit offsets summed by prefix, so a step joins a group,
  // shifts it to its bit, shifts the register from the last group's byte
  // and ORs it in. The next block is laid before this one's steps, as in
  // packed_avx2. A group with a byte not packed or of more than 16 bits, or
  // of more than 56 bits, goes one byte at a time, up to a byte not packed;
  // the segment's last 64 bytes and the window's last ones are left to the
  // table loop.
  __attribute__((target(CORVANE_AVX2_TARGET))) void packed_avx2_groups(uint64_t* w, POSN base) {
    const POSN rel = at - base;
    WindowWriter ww(w, rel);
    const BYTE* q = p;
    const BYTE* const seg_end = segment_end();
    SlotBlock blk[2];
    const auto fits_window = [](size_t o, const SlotBlock& b) { return o + b.total / 8 + 16 < WINDOW_BITS / 8; };
    if (q + 64 > seg_end) return;
    UINT cur = 0;
    slot_block(q, ww.nb, &blk[0]);
    if (!fits_window(ww.o, blk[0])) return;
    for (;;) {
      SlotBlock& b = blk[cur];
      SlotBlock& nx = blk[cur ^ 1];
      const UINT end_bit = ww.nb + b.total;
      bool next = false;
      if (b.fits == 0xFFFF && q + 128 <= seg_end) {
        slot_block(q + 64, end_bit & 7, &nx);
        next = fits_window(ww.o + (end_bit >> 3), nx);
      }
      asm volatile("" ::: "memory");
      BYTE* const wo = ww.wb + ww.o;
      uint64_t acc = ww.acc;
      if (b.fits == 0xFFFF) [[likely]] {
#pragma GCC unroll 16
        for (UINT j = 0; j < 16; j++) slot_step(b, j, wo, acc);
        ww.settle(acc, b.at[15] >> 16, end_bit);
        q += 64;
        if (!next) break;
        cur ^= 1;
        continue;
      }
      const UINT n = static_cast<UINT>(__builtin_ctz(~b.fits));
      for (UINT j = 0; j < n; j++) slot_step(b, j, wo, acc);
      if (n) ww.settle(acc, b.at[n - 1] >> 16, b.start[n]);
      q += 4 * n;
      // The group that does not fit: its packed bytes one at a time.
      for (UINT k = 0; k < 4; k++, q++) {
        if (*q < 0x40) goto done;
        ww.put(PATTERN_ONLY[*q], PATTERN_LEN[*q]);
      }
      if (q + 64 > seg_end) break;
      slot_block(q, ww.nb, &b);
      if (!fits_window(ww.o, b)) break;
    }
  done:
    packed_done(ww, base, rel, q);
  }
#pragma GCC diagnostic pop
  // Packed bytes, the word they reach held in a register and stored
  // after every step: a select, not a branch, moves to the next word
  // (which holds no bits yet: every bit set lies before `at`), as
  // steps cross words at random. The older way, kept for the tests that
  // compare it with packed_bytes.
  [[gnu::always_inline]] void packed_by_words(uint64_t* w, POSN base) {
    POSN rel = at - base;
    UINT wi = static_cast<UINT>(rel >> 6);
    uint64_t acc = w[wi];
    const BYTE* q = p;
    // Four bytes ahead of q lie in the segment up to here.
    const BYTE* four = segment_end() - 4;
    for (UINT d; rel < WINDOW_BITS && (d = *q) >= 0x40;) {
      // Four bytes, or two, at a time where they are all packed, their
      // bits fit one word and lie inside the window (a marker follows
      // every packed byte, so q[1] may be read; four bytes are read
      // whole where they lie in the segment).
      uint64_t bits;
      UINT len;
      uint32_t quad = 0;
      if (q <= four) std::memcpy(&quad, q, 4);
      // Packed: bit 7 or bit 6 set in each of the four.
      if (((quad | quad << 1) & 0x80808080u) == 0x80808080u && rel < WINDOW_BITS - 64) {
        const UINT l0 = PATTERN_LEN[q[0]], l01 = l0 + PATTERN_LEN[q[1]];
        const UINT l012 = l01 + PATTERN_LEN[q[2]], total = l012 + PATTERN_LEN[q[3]];
        if (total <= 64) {
          bits = PATTERN_ONLY[q[0]] | PATTERN_ONLY[q[1]] << l0 | PATTERN_ONLY[q[2]] << l01 |
                 PATTERN_ONLY[q[3]] << l012;
          len = total;
          q += 4;
        } else if (l012 <= 64) {
          // The longest prefix that fits: where single units of a dozen
          // bits are common, one byte a step would fail again and again
          // on the overlapping fours.
          bits = PATTERN_ONLY[q[0]] | PATTERN_ONLY[q[1]] << l0 | PATTERN_ONLY[q[2]] << l01;
          len = l012;
          q += 3;
        } else if (l01 <= 64) {
          bits = PATTERN_ONLY[q[0]] | PATTERN_ONLY[q[1]] << l0;
          len = l01;
          q += 2;
        } else {
          bits = PATTERN_ONLY[q[0]];
          len = l0;
          q++;
        }
      } else {
        const BytePattern& b0 = BYTE_PATTERNS[d];
        const BytePattern& b1 = BYTE_PATTERNS[q[1]];
        bits = b0.bits;
        len = b0.len;
        if (q[1] >= 0x40 && b0.len + b1.len <= 64 && rel < WINDOW_BITS - 64) {
          bits |= b1.bits << b0.len;
          len += b1.len;
          q++;
        }
        q++;
      }
      const UINT sh = rel & 63;
      acc |= bits << sh;
      w[wi] = acc;
      const uint64_t spilled = (bits >> 1) >> (63 - sh);
      rel += len;
      const UINT next = static_cast<UINT>(rel >> 6);
      // By mask: GCC makes the plain select a branch.
      const uint64_t moved = 0 - static_cast<uint64_t>(next != wi);
      acc = (spilled & moved) | (acc & ~moved);
      wi = next;
    }
    w[wi] = acc;
    at = base + rel;
    p = q;
  }
  // w (WINDOW_WORDS + 2 words) = the bits from base on; the last word
  // is scratch. Where the CPU has BMI2 its shifts take any register, which
  // spares the packed loop's spills around the count register.
  void fill(uint64_t* w, POSN base) {
    const UINT step = packed_bits <= 7 * packed_code ? 5 : packed_bits <= 8 * packed_code ? 4 : 3;
    packed_bits = packed_code = 0;
    const int level = bit_dense_vector_decode() ? bit_simd_level() : BIT_SIMD_NONE;
    // At 1/10 and sparser a group of four often passes 56 bits and long
    // forms come every few dozen bytes: pairs there.
    if (level >= BIT_SIMD_AVX512 && !bit_dense_decode_old())
      step == 3 ? fill_pairs(w, base) : fill_avx512(w, base, step);
    else if (level >= BIT_SIMD_AVX2 && !bit_dense_decode_old())
      fill_avx2(w, base, step);
    else if (level >= BIT_SIMD_AVX2)
      fill_bmi2(w, base, step);
    else
      fill_body<Vec::NONE>(w, base, step);
  }
  __attribute__((target("bmi,bmi2"))) void fill_bmi2(uint64_t* w, POSN base, UINT step) {
    fill_body<Vec::NONE>(w, base, step);
  }
  __attribute__((target(CORVANE_AVX2_TARGET))) void fill_avx2(uint64_t* w, POSN base, UINT step) {
    fill_body<Vec::AVX2>(w, base, step);
  }
  __attribute__((target(CORVANE_GROUPS_TARGET))) void fill_avx512(uint64_t* w, POSN base, UINT step) {
    fill_body<Vec::GROUPS>(w, base, step);
  }
  __attribute__((target(CORVANE_GROUPS_TARGET))) void fill_pairs(uint64_t* w, POSN base) {
    fill_body<Vec::PAIRS>(w, base, 3);
  }
#undef CORVANE_GROUPS_TARGET
#undef CORVANE_AVX2_TARGET
  enum class Vec { NONE, AVX2, GROUPS, PAIRS };
  template <Vec VEC>
  [[gnu::always_inline]] void fill_body(uint64_t* w, POSN base, UINT step) {
    std::memset(w, 0, (WINDOW_WORDS + 2) * sizeof(uint64_t));
    w[0] = spill;
    spill = 0;
    const POSN wend = base + WINDOW_BITS;
    if (hi > lo) {
      set_range(w, lo - base, (hi < wend ? hi : wend) - base);
      lo = hi < wend ? hi : wend;
    }
    if (one < wend) {
      w[(one - base) >> 6] |= uint64_t{1} << ((one - base) & 63);
      one = NOWHERE;
    }
    while (!end && at < wend) {
      if (*p >= 0x40) {
        if constexpr (VEC != Vec::NONE) {
          if constexpr (VEC == Vec::AVX2)
            step == 3 ? packed_avx2(w, base) : packed_avx2_groups(w, base);
          else if constexpr (VEC == Vec::GROUPS)
            packed_groups(w, base);
          else
            packed_pairs(w, base);
          if (*p < 0x40 || at >= wend) continue;
        }
        if (bit_dense_decode_old())
          packed_by_words(w, base);
        else if (step == 5)
          packed_bytes<5>(w, base);
        else if (step == 4)
          packed_bytes<4>(w, base);
        else
          packed_bytes<3>(w, base);
        continue;
      }
      // Long forms of one or two length bytes (the ones between packed
      // bytes of dense code) inline; the rest, markers and anything the
      // reader would report, through the unit reader.
      const UINT d = *p;
      const UINT nb = (d & 1) + 1;
      if ((d & 0xDE) == 0 &&
          static_cast<size_t>(reinterpret_cast<const BYTE*>(c->ptr_vhdr) + 4 + c->ptr_vhdr->length() - p) >= nb + 2) {
        const BITS len = nb == 1 ? p[1] : BITS{p[1]} | BITS{p[2]} << 8;
        if (len >= 2) {
          const bool ones = d & 0x20;
          place(w, base, ones ? len : 1, ones ? at + 1 : at + len);
          p += nb + 1;
          continue;
        }
      }
      c->ptr_data = const_cast<BYTE*>(p);
      c->phys_len = 0;
      POSN pos = at;
      const BITS r = breg_nextXL(c, &pos);
      place(w, base, r, pos);
      units_of_byte(w, base);
    }
    spill = w[WINDOW_WORDS];
  }
};

// The zeros before the first one of code: windows of zeros are skipped at
// no cost, so a long first gap (positions past 2^32, say) does not count
// against the density.
BITS leading_zeros(const BYTE* code, const BYTE* end) {
  const BYTE* p = code;
  UINT rem = BIT_NOREM;
  BITUNIT u;
  if (bit_decode(&p, end, &rem, &u) != BITDEC_UNIT || u.uVRG != VRG_ZERO) return 0;
  return u.ulength - 1;
}

// Whether an operand's code is dense enough for the windows.
bool dense(CVID v) {
  BITS bytes = 0, bits = 0;
  if (v->vtype == CONNECT_TYPE) {
    VMREG* seg = con_get_first_seg(v);
    const BYTE* code = reinterpret_cast<const BYTE*>(getaddr(seg)) + 4;
    bits = con_bits(v) - leading_zeros(code, code + seg->physlen);
    freeaddr(seg);
    for (; seg; seg = con_it_next_seg(seg)) bytes += seg->physlen;
  } else {
    // A block is judged by its first bytes: either way gives the same
    // result, and the whole block would cost a scan.
    if (v->physlen < DENSE_MIN_BYTES) return false;
    const BYTE* code = reinterpret_cast<const BYTE*>(getaddr(v)) + 4;
    CUMVAL cv{0, 0};
    UINT last = BIT_NODESCR;
    bytes = static_cast<BITS>(ones_bits_within(code, code + DENSE_MIN_BYTES, ~BITS{0}, &cv, &last) - code);
    bits = cv.bits - leading_zeros(code, code + DENSE_MIN_BYTES);
    freeaddr(v);
    return bits <= DENSE_BITS_PER_BYTE * bytes;
  }
  return bytes >= DENSE_MIN_BYTES && bits <= DENSE_BITS_PER_BYTE * bytes;
}

// Per pending byte (0 none), gender and length 2..31 of the next unit, as
// bitpack_unit packs them: the pending byte afterwards (low 8 bits) and
// whether the old one is written first (bit 8). Units of 2..5 merge into a
// pending byte that has room for them, 6..31 take a byte of their own.
constexpr uint32_t pack_step_entry(UINT idx) {
  const UINT b = idx >> 6, g = (idx >> 5) & 1, len = idx & 31;
  if (len < 2) return 0;
  const UINT single = 0x40 | g << 5 | (len - 2);
  const UINT written = b ? 0x100 : 0;
  if (len >= 6) return written | single;
  const uint32_t act = PACK_TABLE[(len >= 4 ? 256 : 0) + b];
  if (act != 4) return written | single;
  const UINT k = b >> 6;
  return (b + 0x40) | g << (5 - k) | (len - 2) << (3 - k);
}
constexpr std::array<uint16_t, 256 * 64> PACK_STEP = [] {
  std::array<uint16_t, 256 * 64> t{};
  for (UINT i = 0; i < t.size(); i++) t[i] = static_cast<uint16_t>(pack_step_entry(i));
  return t;
}();
static_assert(PACK_STEP[0x41 << 6 | 1 << 5 | 2] == 0x91);   // (0,3) then (1,2)
static_assert(PACK_STEP[0x91 << 6 | 0 << 5 | 4] == 0x142);  // no room: written

// The same packing as a machine of four states of the pending byte: none
// that a unit may join (0), a single unit of 2..3 (1) or 4..5 (2), two
// units of 2..3 (3). Per unit (gender, length 2..31) and state s, 16 bits
// at 16 s: the next state's shift (16 times it) in bits 0..5, the unit's
// share of its byte in bits 6..13 (added to the pending byte; a unit that
// starts a byte brings its 0x40, one that joins the 0x40 that counts it),
// and in bit 14 whether it starts a new byte. The state's shift is the
// shift count itself, so the chain from unit to unit is one shift.
constexpr UINT pack_state_of(UINT b) {
  if (b >= 0x40 && b < 0x80 && (b & 0x1F) <= 3) return (b & 0x1F) <= 1 ? 1 : 2;
  if ((b & 0xCA) == 0x80) return 3;
  return 0;
}
constexpr uint64_t pack_fsm_entry(UINT idx) {
  const UINT g = idx >> 5, len = idx & 31;
  if (len < 2) return 0;
  const UINT cls = len <= 3 ? 0 : len <= 5 ? 1 : 2;
  uint64_t w = 0;
  for (UINT s = 0; s < 4; s++) {
    const UINT fresh = cls == 0 ? 1 : cls == 1 ? 2 : 0;
    UINT next = fresh, share = 0x40 | g << 5 | (len - 2), start = 1;
    if ((s == 1 || s == 2) && cls < 2) {
      next = s == 1 && cls == 0 ? 3 : 0;
      share = 0x40 | g << 4 | (len - 2) << 2;
      start = 0;
    } else if (s == 3 && cls == 0) {
      next = 0;
      share = 0x40 | g << 3 | (len - 2) << 1;
      start = 0;
    }
    w |= static_cast<uint64_t>(16 * next | share << 6 | start << 14) << (16 * s);
  }
  return w;
}
constexpr std::array<uint64_t, 64> PACK_FSM = [] {
  std::array<uint64_t, 64> t{};
  for (UINT i = 0; i < t.size(); i++) t[i] = pack_fsm_entry(i);
  return t;
}();
// The machine writes what PACK_STEP writes from every pending byte.
constexpr bool pack_fsm_matches() {
  for (UINT b = 0; b < 256; b++) {
    if (b != 0 && b < 0x40) continue;
    for (UINT idx = 2; idx < 64; idx++) {
      if ((idx & 31) < 2) continue;
      const UINT step = PACK_STEP[b << 6 | idx];
      const UINT f = static_cast<UINT>(PACK_FSM[idx] >> (16 * pack_state_of(b))) & 0xFFFF;
      const UINT start = f >> 14 & 1, share = f >> 6 & 0xFF;
      const UINT pending = start ? share : b + share;
      if (pending != (step & 0xFF) || (start && b) != ((step & 0x100) != 0)) return false;
      if ((f & 63) != 16 * pack_state_of(pending)) return false;
    }
  }
  return true;
}
static_assert(pack_fsm_matches());

// The machine's tables by state for the vector packing, 64 codes each:
// the next state, and the unit's share of its byte with bit 7 set where
// it starts one.
struct PackTables {
  alignas(64) uint8_t next[4][64];
  alignas(64) uint8_t share[4][64];
};
constexpr PackTables PACK_TABLES = [] {
  PackTables t{};
  for (UINT st = 0; st < 4; st++)
    for (UINT code = 0; code < 64; code++) {
      const UINT f = static_cast<UINT>(PACK_FSM[code] >> (16 * st)) & 0xFFFF;
      t.next[st][code] = static_cast<uint8_t>((f & 63) / 16);
      t.share[st][code] = static_cast<uint8_t>((f >> 6 & 0x7F) | (f >> 14 & 1) << 7);
    }
  return t;
}();

// Per byte of terminators: their bit numbers, a byte each from the low one.
constexpr std::array<uint64_t, 256> BYTE_POSITIONS = [] {
  std::array<uint64_t, 256> t{};
  for (UINT b = 0; b < 256; b++)
    for (UINT j = 0, k = 0; j < 8; j++)
      if (b >> j & 1) t[b] |= uint64_t{j} << (8 * k++);
  return t;
}();
static_assert(BYTE_POSITIONS[0x92] == 0x070401);

// The shares by rule, as the AVX2 packing computes them (bit 7: starts a
// byte): a unit starts one in state 0, from 6 bits, and in state 3 from 4;
// otherwise it joins one of one unit (1, 2) or two (3).
constexpr UINT pack_share_rule(UINT st, UINT code) {
  const UINT len = code & 31, gd = code & 0x20;
  if (st == 0 || len >= 6 || (st == 3 && len >= 4)) return 0x80 | (code + 0x3E);
  return st == 3 ? 0x40 | gd >> 2 | (len - 2) << 1 : 0x40 | gd >> 1 | (len - 2) << 2;
}
constexpr bool pack_rule_matches() {
  for (UINT st = 0; st < 4; st++)
    for (UINT code = 0; code < 64; code++)
      if ((code & 31) >= 2 && pack_share_rule(st, code) != PACK_TABLES.share[st][code]) return false;
  return true;
}
static_assert(pack_rule_matches());
// The AVX2 packing's constants, read from memory: made from immediates
// they are rebuilt in every block (three instructions each).
struct alignas(32) PackConsts2 {
  uint32_t v[10][8];
};
constexpr PackConsts2 PACK_CONSTS2 = [] {
  constexpr uint32_t of[10] = {0x1F1F1F1F, 0x20202020, 0x02020202, 0x30303030, 0x05050505,
                               0x03030303, 0x40404040, 0x3E3E3E3E, 0x30,       0x30303000};
  PackConsts2 t{};
  for (UINT i = 0; i < 10; i++)
    for (UINT j = 0; j < 8; j++) t.v[i][j] = of[i];
  return t;
}();
enum PackConst2 : UINT { K_31, K_GENDER, K_2, K_STATE3, K_5, K_3, K_40, K_3E, K_STATE_FIRST, K_STATE_REST };

// The machine's steps over two units by their classes (3 first + second;
// 0: 2-3 bits, 1: 4-5, 2: 6 and up), 16 bits at 16 s: the state after
// both as PACK_FSM gives it (16 times it in bits 0..5), the state between
// them in bits 6 and 7.
constexpr std::array<uint64_t, 9> PACK_PAIRS = [] {
  std::array<uint64_t, 9> t{};
  constexpr UINT sample[3] = {2, 4, 6};
  for (UINT p = 0; p < 9; p++)
    for (UINT st = 0; st < 4; st++) {
      const UINT mid = static_cast<UINT>(PACK_FSM[sample[p / 3]] >> (16 * st) & 63) / 16;
      const UINT end = static_cast<UINT>(PACK_FSM[sample[p % 3]] >> (16 * mid) & 63) / 16;
      t[p] |= static_cast<uint64_t>(16 * end | mid << 6) << (16 * st);
    }
  return t;
}();
// The same over four units, by the pairs of classes of the first two and
// the last two (9 first + second), 16 bits at 16 s: the state after all
// four (16 times it in bits 0..5), the states before the second, third and
// fourth in bits 6 and 7, 8 and 9, 10 and 11.
constexpr std::array<uint64_t, 81> PACK_QUADS = [] {
  std::array<uint64_t, 81> t{};
  for (UINT q = 0; q < 81; q++)
    for (UINT st = 0; st < 4; st++) {
      const UINT e1 = static_cast<UINT>(PACK_PAIRS[q / 9] >> (16 * st) & 0xFF);
      const UINT s2 = (e1 & 63) / 16;
      const UINT e2 = static_cast<UINT>(PACK_PAIRS[q % 9] >> (16 * s2) & 0xFF);
      t[q] |= static_cast<uint64_t>((e2 & 63) | (e1 >> 6) << 6 | s2 << 8 | (e2 >> 6) << 10) << (16 * st);
    }
  return t;
}();
// The states depend on the classes only.
constexpr bool pack_classes_suffice() {
  for (UINT code = 2; code < 64; code++) {
    if ((code & 31) < 2) continue;
    const UINT len = code & 31, sample = len <= 3 ? 2 : len <= 5 ? 4 : 6;
    for (UINT st = 0; st < 4; st++)
      if ((PACK_FSM[code] >> (16 * st) & 63) != (PACK_FSM[sample] >> (16 * st) & 63)) return false;
  }
  return true;
}
static_assert(pack_classes_suffice());

// Tests: the AVX-512 packing's chain composed by prefix in vectors.
std::atomic<bool> pack_prefix{false};
// Tests: the AVX-512 coder the older way: one word a step, long units in
// scalar code.
std::atomic<bool> coder_long_old{false};
// Tests: the AVX2 packing the older way: the chain stepped within each
// block, blocks with long units unit by unit.
std::atomic<bool> pack_avx2_old{false};

constexpr BITS GENDER_BIT = BITS{1} << 63;
constexpr UINT CODER_BATCH = 4096;

// The result's bits as canonical units, found word by word: a unit runs
// from the bit after its predecessor's terminator to its own terminator,
// the first change of value after its first bit. So within each stretch of
// consecutive changes (bit j differs from bit j - 1) the first, third,
// fifth... are terminators and the others start a unit; bit 0 follows a
// virtual terminator at -1. The stretches of changes that start on an
// even bit are found by one addition (a carry through each), and the
// terminators are the changes on bits of their start's parity. A unit is
// then the distance between two terminators, its gender the complement of
// its terminator's bit. Units are gathered in batches and packed by table
// into the generator's buffer, the same bytes and counts as put_impulse
// would write; a batch that might reach the segment's end goes through
// put_impulse, which cuts the segment where it would.
// GCC 12's own intrinsics pass _mm512_undefined_* on as uninitialized: a
// false alarm in its headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
struct RunCoder {
  explicit RunCoder(BGEN* gen) : g(gen) {}
  BGEN* g;
  uint64_t last_bit = 0;     // the bit before the next word
  uint64_t last_change = 1;  // whether that bit is a change (bit -1 is)
  uint64_t carry = 0;        // whether its stretch of changes starts even
  POSN prev = ~POSN{0};      // the last terminator
  UINT n = 0;                // units in the batch
  UINT nlong = 0;            // of them longer than 31
  UINT long_at = 0;          // the next long unit to pack
  // Per unit its gender << 5 | length, 0 for a long unit, whose length
  // (gender in the top bit) is in longs, in order. Room for one more (the
  // last) and for a word's vector store past the batch's units.
  alignas(64) uint8_t codes[CODER_BATCH + 64];
  BITS longs[CODER_BATCH + 1];
  // The vector packings' chain: per four units of the batch's whole
  // blocks the index of their step in PACK_QUADS, and the machine's word
  // before the first step and after each (room for a block's 64-byte load).
  static constexpr UINT CHAIN_BLOCKS = (CODER_BATCH + 1) / 64;
  alignas(64) uint32_t quads[16 * CHAIN_BLOCKS];
  alignas(64) uint16_t chain[16 * CHAIN_BLOCKS + 32];
  uint64_t long_blocks;  // which of those blocks hold a long unit
  static_assert(CHAIN_BLOCKS <= 64);

  void put_long(UINT* m, UINT* nl, uint64_t gd, BITS len) {
    codes[(*m)++] = 0;
    longs[(*nl)++] = len | gd << 63;
  }
  // The words from bit base (a multiple of 64): each word's terminators
  // first, then its units.
  void words(const uint64_t* w, UINT nw, POSN base) {
    uint64_t xc = last_bit, tc = last_change, cin = carry;
    uint64_t ends[WINDOW_WORDS];
    for (UINT from = 0; from < nw; from += WINDOW_WORDS) {
      const UINT k = nw - from < WINDOW_WORDS ? nw - from : WINDOW_WORDS;
      const int level = bit_simd_level();
      UINT i = level >= BIT_SIMD_AVX512 ? terminators_avx512(w + from, ends, k, &xc, &tc, &cin)
               : level >= BIT_SIMD_AVX2   ? terminators_avx2(w + from, ends, k, &xc, &tc, &cin)
                                          : 0;
      for (; i < k; i++) {
        ends[i] = word_terminators(w[from + i], xc, tc, cin);
      }
      if (level >= BIT_SIMD_AVX512)
        units_avx512(w + from, ends, k, base + 64 * POSN{from});
      else if (level >= BIT_SIMD_AVX2)
        units_avx2(w + from, ends, k, base + 64 * POSN{from});
      else
        units_scalar(w + from, ends, k, base + 64 * POSN{from});
    }
    last_bit = xc;
    last_change = tc;
    carry = cin;
  }
  // word_terminators eight words at a time, up to the last whole eight
  // (returned): the bits before each word's from the lane before, the
  // carries through the lanes from their generate and propagate masks by
  // one addition in scalar code, the only chain from step to step.
  __attribute__((target("avx512f,avx512bw"))) static UINT terminators_avx512(const uint64_t* w, uint64_t* ends,
                                                                            UINT nw, uint64_t* xc, uint64_t* tc,
                                                                            uint64_t* cin) {
    const __m512i even = _mm512_set1_epi64(0x5555555555555555ll), one = _mm512_set1_epi64(1);
    // Lane 7 holds the word (and its changes) before the next eight.
    __m512i xl = _mm512_set1_epi64(static_cast<long long>(*xc << 63));
    __m512i tl = _mm512_set1_epi64(static_cast<long long>(*tc << 63));
    uint64_t c = *cin;
    UINT i = 0;
    for (; nw - i >= 8; i += 8) {
      const __m512i x = _mm512_loadu_si512(w + i);
      const __m512i t = _mm512_xor_si512(
          x, _mm512_or_si512(_mm512_slli_epi64(x, 1), _mm512_srli_epi64(_mm512_alignr_epi64(x, xl, 7), 63)));
      const __m512i starts = _mm512_andnot_si512(
          _mm512_or_si512(_mm512_slli_epi64(t, 1), _mm512_srli_epi64(_mm512_alignr_epi64(t, tl, 7), 63)), t);
      const __m512i s = _mm512_add_epi64(t, _mm512_and_si512(starts, even));
      const uint64_t gen = _mm512_cmplt_epu64_mask(s, t);
      const uint64_t prop = _mm512_cmpeq_epi64_mask(s, _mm512_set1_epi64(-1));
      const uint64_t y = ((gen << 1) | c) + prop;
      c = y >> 8 & 1;
      const __m512i sum = _mm512_mask_add_epi64(s, static_cast<__mmask8>(y ^ prop), s, one);
      _mm512_storeu_si512(ends + i, _mm512_ternarylogic_epi64(_mm512_andnot_si512(sum, t), t, even, 0xA4));
      xl = x;
      tl = t;
    }
    if (i) {
      *xc = w[i - 1] >> 63;
      *tc = static_cast<uint64_t>(_mm_extract_epi64(_mm512_extracti32x4_epi32(tl, 3), 1)) >> 63;
      *cin = c;
    }
    return i;
  }
  // The same four words at a time with AVX2: the unsigned carries out of
  // the lanes by their top bits, the lanes' increments spread back by one
  // compare.
  __attribute__((target("avx2"))) static UINT terminators_avx2(const uint64_t* w, uint64_t* ends, UINT nw,
                                                               uint64_t* xc, uint64_t* tc, uint64_t* cin) {
    const __m256i even = _mm256_set1_epi64x(0x5555555555555555ll), odd = _mm256_set1_epi64x(~0x5555555555555555ll);
    const __m256i ones = _mm256_set1_epi64x(-1), lane_bit = _mm256_setr_epi64x(1, 2, 4, 8);
    // Lane 3 holds the word (and its changes) before the next four.
    __m256i xl = _mm256_set1_epi64x(static_cast<long long>(*xc << 63));
    __m256i tl = _mm256_set1_epi64x(static_cast<long long>(*tc << 63));
    uint64_t c = *cin;
    UINT i = 0;
    for (; nw - i >= 4; i += 4) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
      const __m256i xb = _mm256_alignr_epi8(x, _mm256_permute2x128_si256(xl, x, 0x21), 8);
      const __m256i t = _mm256_xor_si256(x, _mm256_or_si256(_mm256_slli_epi64(x, 1), _mm256_srli_epi64(xb, 63)));
      const __m256i tb = _mm256_alignr_epi8(t, _mm256_permute2x128_si256(tl, t, 0x21), 8);
      const __m256i a = _mm256_andnot_si256(_mm256_or_si256(_mm256_slli_epi64(t, 1), _mm256_srli_epi64(tb, 63)),
                                            _mm256_and_si256(t, even));
      const __m256i s = _mm256_add_epi64(t, a);
      // a is within t and has no top bit (an odd one), so t + a carries
      // out where t's top bit is set and the sum's is not.
      const uint64_t gen = static_cast<UINT>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_andnot_si256(s, t))));
      const uint64_t prop = static_cast<UINT>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(s, ones))));
      const uint64_t y = ((gen << 1) | c) + prop;
      c = y >> 4 & 1;
      const __m256i inc = _mm256_set1_epi64x(static_cast<long long>((y ^ prop) & 15));
      const __m256i sum = _mm256_sub_epi64(s, _mm256_cmpeq_epi64(_mm256_and_si256(inc, lane_bit), lane_bit));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(ends + i),
                          _mm256_xor_si256(_mm256_andnot_si256(sum, t), _mm256_and_si256(t, odd)));
      xl = x;
      tl = t;
    }
    if (i) {
      *xc = w[i - 1] >> 63;
      *tc = static_cast<uint64_t>(_mm256_extract_epi64(tl, 3)) >> 63;
      *cin = c;
    }
    return i;
  }
  // A batch that a word's units might overflow is packed first.
  void make_room(UINT* m, UINT* nl) {
    if (*m + 64 <= CODER_BATCH) [[likely]]
      return;
    n = *m;
    nlong = *nl;
    flush();
    *m = *nl = 0;
  }
  // The units that end on the terminators e of the word from wbase.
  void word_units(uint64_t e, uint64_t genders, POSN wbase, POSN* pv, UINT* m, UINT* nl) {
    while (e) {
      const UINT j = static_cast<UINT>(__builtin_ctzll(e));
      e &= e - 1;
      const POSN at = wbase + j;
      const BITS len = at - *pv;
      *pv = at;
      const uint64_t gd = (genders >> j) & 1;
      if (len > 31) [[unlikely]]
        put_long(m, nl, gd, len);
      else
        codes[(*m)++] = static_cast<uint8_t>(gd << 5 | len);
    }
  }
  // Units of nw words given their terminators: a unit ends on each.
  void units_scalar(const uint64_t* w, const uint64_t* ends, UINT nw, POSN base) {
    POSN pv = prev;
    UINT m = n, nl = nlong;
    for (UINT i = 0; i < nw; i++) {
      make_room(&m, &nl);
      word_units(ends[i], ~w[i], base + 64 * i, &pv, &m, &nl);
    }
    prev = pv;
    n = m;
    nlong = nl;
  }
  // Per eight pairs of bits that hold a terminator (a bit each), the
  // shuffle's indices that pack their bytes, in the lower and the upper
  // half of a lane.
  static constexpr std::array<std::array<uint64_t, 256>, 2> PAIRS_PACKED = [] {
    std::array<std::array<uint64_t, 256>, 2> t{};
    for (UINT h = 0; h < 2; h++)
      for (UINT p = 0; p < 256; p++)
        for (UINT j = 0, k = 0; j < 8; j++)
          if (p >> j & 1) t[h][p] |= uint64_t{8 * h + j} << (8 * k++);
    return t;
  }();
  // Per pair of a word its even bit number, modulo 128 for an even and an
  // odd word of a stretch.
  alignas(32) static constexpr std::array<std::array<uint8_t, 32>, 2> PAIR_EVENS = [] {
    std::array<std::array<uint8_t, 32>, 2> t{};
    for (UINT h = 0; h < 2; h++)
      for (UINT j = 0; j < 32; j++) t[h][j] = static_cast<uint8_t>(64 * h + 2 * j);
    return t;
  }();
  // A word's terminators (at ep, the word at wp) listed at *u in at, evens
  // the bit numbers of its pairs' even bits.
  __attribute__((target("avx2,bmi,bmi2,popcnt"), always_inline)) static inline void
  word_list_avx2(const uint64_t* ep, const uint64_t* wp, __m256i evens, uint8_t* at, UINT* u, bool pext) {
    // Pair j of a word: its byte (j / 4), its even and odd bit there.
    const __m256i pair_byte = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6,
                                               6, 6, 6, 7, 7, 7, 7);
    const __m256i even_bit = _mm256_set1_epi32(0x40100401), odd_bit = _mm256_set1_epi32(static_cast<int>(0x80200802u));
    const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
    // A unit is at least 2 bits, so each pair of bits holds at most one
    // terminator: per pair its bit number if it does (odd or even, as
    // the pair's odd bit says) and its gender (the complement of the
    // word's bit there), and those of the pairs that do packed eight
    // pairs at a time.
    const uint64_t e = *ep;
    const uint64_t pairs = pext ? _pext_u64(e | e >> 1, 0x5555555555555555ull) : bit_even_gather(e | e >> 1);
    const __m256i eb = _mm256_shuffle_epi8(
        _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ep))), pair_byte);
    const __m256i wb = _mm256_shuffle_epi8(
        _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wp))), pair_byte);
    const __m256i odd = _mm256_cmpeq_epi8(_mm256_and_si256(eb, odd_bit), odd_bit);
    const __m256i bit = _mm256_and_si256(wb, _mm256_blendv_epi8(even_bit, odd_bit, odd));
    const __m256i gd = _mm256_and_si256(_mm256_cmpeq_epi8(bit, _mm256_setzero_si256()), top);
    const __m256i numbers = _mm256_or_si256(_mm256_sub_epi8(evens, odd), gd);
    const UINT p0 = pairs & 0xFF, p1 = pairs >> 8 & 0xFF, p2 = pairs >> 16 & 0xFF, p3 = pairs >> 24 & 0xFF;
    const __m128i c01 = _mm_insert_epi64(_mm_cvtsi64_si128(static_cast<long long>(PAIRS_PACKED[0][p0])),
                                         static_cast<long long>(PAIRS_PACKED[1][p1]), 1);
    const __m128i c23 = _mm_insert_epi64(_mm_cvtsi64_si128(static_cast<long long>(PAIRS_PACKED[0][p2])),
                                         static_cast<long long>(PAIRS_PACKED[1][p3]), 1);
    const __m256i packed =
        _mm256_shuffle_epi8(numbers, _mm256_inserti128_si256(_mm256_castsi128_si256(c01), c23, 1));
    const __m128i lo = _mm256_castsi256_si128(packed), hi = _mm256_extracti128_si256(packed, 1);
    const UINT n0 = static_cast<UINT>(__builtin_popcount(p0)), n1 = static_cast<UINT>(__builtin_popcount(p1));
    const UINT n2 = static_cast<UINT>(__builtin_popcount(p2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + *u), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(at + *u + n0), _mm_castsi128_ps(lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + *u + n0 + n1), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(at + *u + n0 + n1 + n2), _mm_castsi128_ps(hi));
    *u += static_cast<UINT>(__builtin_popcountll(e));
  }
  // The same with AVX2 over stretches of up to 16 words that each end a
  // unit (a word without one, inside a long unit, parts them): per
  // terminator a byte, its bit number modulo 128 and its gender in bit 7,
  // a word's in one vector of its pairs of bits packed by shuffle; then 32
  // units at a time a length is the difference of neighbours, exact since
  // within a stretch a unit spans at most two words. Long units (32 to 127
  // bits) are taken from the same bytes in scalar code; the stretch's
  // first unit (from the one before) and stretches of fewer than two
  // units a word go through scalar code.
  __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) void units_avx2(const uint64_t* w, const uint64_t* ends,
                                                                        UINT nw, POSN base) {
    constexpr UINT GROUP = 16;
    // A unit is at least 2 bits: at most 32 terminators a word.
    constexpr UINT MOST = 32 * GROUP;
    static_assert(MOST + 1 < CODER_BATCH);
    // Room for a 32-byte load past the last.
    alignas(32) uint8_t at[MOST + 32];
    const __m256i low7 = _mm256_set1_epi8(0x7F);
    const __m256i longest = _mm256_set1_epi8(31), gender5 = _mm256_set1_epi8(0x20);
    POSN pv = prev;
    UINT m = n, nl = nlong;
    const bool pext = bit_pext_fast();
    for (UINT from = 0; from < nw;) {
      if (!ends[from]) {
        from++;
        continue;
      }
      if (m + MOST + 1 > CODER_BATCH) {
        n = m;
        nlong = nl;
        flush();
        m = nl = 0;
      }
      UINT k = 0, few = 0;
      for (; k < GROUP && from + k < nw && ends[from + k]; k++)
        few += static_cast<UINT>(__builtin_popcountll(ends[from + k]));
      // Few units (a sparse result): one step each beats a vector a word.
      if (few < 2 * k) {
        for (UINT i = 0; i < k; i++)
          word_units(ends[from + i], ~w[from + i], base + 64 * POSN{from + i}, &pv, &m, &nl);
        from += k;
        continue;
      }
      // Two words a step: the pairs' bit numbers stay in registers.
      const __m256i evens0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(PAIR_EVENS[0].data()));
      const __m256i evens1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(PAIR_EVENS[1].data()));
      UINT u = 0, i = 0;
      for (; i + 2 <= k; i += 2) {
        word_list_avx2(ends + from + i, w + from + i, evens0, at, &u, pext);
        word_list_avx2(ends + from + i + 1, w + from + i + 1, evens1, at, &u, pext);
      }
      if (i < k) word_list_avx2(ends + from + i, w + from + i, evens0, at, &u, pext);
      const UINT l = from + k - 1;
      const POSN first = base + 64 * POSN{from} + static_cast<UINT>(__builtin_ctzll(ends[from]));
      const BITS len0 = first - pv;
      const uint64_t g0 = at[0] >> 7;
      if (len0 > 31)
        put_long(&m, &nl, g0, len0);
      else
        codes[m++] = static_cast<uint8_t>(g0 << 5 | len0);
      pv = base + 64 * POSN{l} + 63 - static_cast<UINT>(__builtin_clzll(ends[l]));
      for (UINT t = 1; t < u; t += 32) {
        const UINT cnt = u - t < 32 ? u - t : 32;
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t));
        const __m256i len = _mm256_and_si256(
            _mm256_sub_epi8(cur, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t - 1))), low7);
        // Bit 7 to bit 5 of each byte: what comes in from the byte above
        // is masked off.
        const __m256i gd = _mm256_and_si256(_mm256_srli_epi16(cur, 2), gender5);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + m), _mm256_or_si256(len, gd));
        const uint32_t lng =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(len, longest))) & _bzhi_u32(~0u, cnt);
        if (lng) [[unlikely]] {
          for (uint32_t r = lng; r; r &= r - 1) {
            const UINT j = static_cast<UINT>(_tzcnt_u32(r));
            codes[m + j] = 0;
            const BITS ln = (at[t + j] - at[t + j - 1]) & 0x7F;
            longs[nl++] = ln | static_cast<BITS>(at[t + j] >> 7) << 63;
          }
        }
        m += cnt;
      }
      from += k;
    }
    prev = pv;
    n = m;
    nlong = nl;
  }
  // The same in vectors: the terminators' bit numbers compressed into
  // bytes, the distances between neighbours as lengths, genders picked
  // from the word by bit number; two words a step, a last odd word (and
  // every word on the older route) alone. The first unit (from the word
  // before) and long units go through scalar code.
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx512bitalg,popcnt,lzcnt,bmi,bmi2"))) void
  units_avx512(const uint64_t* w, const uint64_t* ends, UINT nw, POSN base) {
    alignas(64) static constexpr uint8_t IOTA[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i iota = _mm512_load_si512(IOTA);
    // Byte j - 1 to byte j (byte 0 gets byte 0: its length is fixed after).
    const __m512i before = _mm512_maskz_sub_epi8(~__mmask64{1}, iota, _mm512_set1_epi8(1));
    __m512i longest = _mm512_set1_epi8(31);
    __m512i gender5 = _mm512_set1_epi8(0x20);
    const bool older = coder_long_old.load(std::memory_order_relaxed);
    POSN pv = prev;
    UINT m = n, nl = nlong;
    UINT i = 0;
    // Two words a step: units are 2 bits or more, so a word ends at most
    // 32 and a pair's fit one vector; the second word's bit numbers are
    // 64 up, its compressed ones placed after the first's by one
    // two-source permutation, so the unit across the two words comes out
    // of the same subtraction. Long units (up to four: the first, and
    // inner ones of 32 bits or more among 127) taken in scalar code.
    const __m512i high = _mm512_add_epi8(iota, _mm512_set1_epi8(64));
    for (; !older && i + 2 <= nw; i += 2) {
      make_room(&m, &nl);
      asm("" : "+v"(longest), "+v"(gender5));
      const uint64_t ea = ends[i], eb = ends[i + 1];
      if (!(ea | eb)) continue;
      const POSN wbase = base + 64 * i;
      const UINT ka = static_cast<UINT>(__builtin_popcountll(ea));
      const UINT k = ka + static_cast<UINT>(__builtin_popcountll(eb));
      const __m512i from_b = _mm512_mask_add_epi8(iota, ~_bzhi_u64(~uint64_t{0}, ka), iota,
                                                  _mm512_set1_epi8(static_cast<char>(64 - ka)));
      const __m512i at = _mm512_permutex2var_epi8(_mm512_maskz_compress_epi8(ea, iota), from_b,
                                                  _mm512_maskz_compress_epi8(eb, high));
      const __m512i len = _mm512_sub_epi8(at, _mm512_permutexvar_epi8(before, at));
      const uint64_t gm = _pext_u64(~w[i], ea) | _pext_u64(~w[i + 1], eb) << ka;
      const uint64_t inner = _bzhi_u64(~uint64_t{0}, k) & ~uint64_t{1};
      const uint64_t lng = _cvtmask64_u64(_mm512_cmpgt_epu8_mask(len, longest)) & inner;
      const UINT j0 = ea ? static_cast<UINT>(_tzcnt_u64(ea)) : 64 + static_cast<UINT>(_tzcnt_u64(eb));
      const BITS first = wbase + j0 - pv;
      const uint64_t g0 = gm & 1;
      pv = eb ? wbase + 127 - static_cast<UINT>(_lzcnt_u64(eb)) : wbase + 63 - static_cast<UINT>(_lzcnt_u64(ea));
      _mm512_storeu_si512(codes + m, _mm512_mask_add_epi8(len, gm, len, gender5));
      codes[m] = static_cast<uint8_t>(g0 << 5 | first);
      if ((first > 31) | (lng != 0)) [[unlikely]] {
        alignas(64) uint8_t lens[64];
        _mm512_store_si512(lens, len);
        if (first > 31) {
          codes[m] = 0;
          longs[nl++] = first | g0 << 63;
        }
        for (uint64_t l = lng; l; l &= l - 1) {
          const UINT j = static_cast<UINT>(_tzcnt_u64(l));
          codes[m + j] = 0;
          longs[nl++] = lens[j] | (gm >> j & 1) << 63;
        }
      }
      m += k;
    }
    for (; i < nw; i++) {
      make_room(&m, &nl);
      // Kept in registers: rebuilding them each word costs a shuffle.
      asm("" : "+v"(longest), "+v"(gender5));
      const uint64_t e = ends[i];
      if (!e) continue;
      const POSN wbase = base + 64 * i;
      const uint64_t genders = ~w[i];
      const __m512i at = _mm512_maskz_compress_epi8(e, iota);
      const __m512i len = _mm512_sub_epi8(at, _mm512_permutexvar_epi8(before, at));
      // Masks made and tested in scalar code where they can be: a move
      // into a mask register takes the shuffle port.
      const __mmask64 gm = _pext_u64(genders, e);
      const UINT k = static_cast<UINT>(__builtin_popcountll(e));
      const uint64_t inner = _bzhi_u64(~uint64_t{0}, k) & ~uint64_t{1};
      const uint64_t lng = _cvtmask64_u64(_mm512_cmpgt_epu8_mask(len, longest)) & inner;
      const UINT j0 = static_cast<UINT>(__builtin_ctzll(e));
      const BITS first = wbase + j0 - pv;
      const uint64_t g0 = (genders >> j0) & 1;
      pv = wbase + 63 - static_cast<UINT>(__builtin_clzll(e));
      if ((first > 31) | (lng != 0)) [[unlikely]] {
        if (older) {
          POSN from = wbase + j0 - first;
          word_units(e, genders, wbase, &from, &m, &nl);
          continue;
        }
        // At most the first unit and one other are long (two inner ones
        // would take more than the word): their codes 0, their lengths
        // in order, the inner one's from the bit numbers of its
        // terminator and the one before.
        _mm512_storeu_si512(codes + m, _mm512_maskz_mov_epi8(~lng, _mm512_mask_add_epi8(len, gm, len, gender5)));
        codes[m] = first > 31 ? 0 : static_cast<uint8_t>(g0 << 5 | first);
        if (first > 31) longs[nl++] = first | g0 << 63;
        if (lng) {
          const BITS ln = _tzcnt_u64(_pdep_u64(lng, e)) - _tzcnt_u64(_pdep_u64(lng >> 1, e));
          longs[nl++] = ln | static_cast<BITS>((gm & lng) != 0) << 63;
        }
        m += k;
        continue;
      }
      _mm512_storeu_si512(codes + m, _mm512_mask_add_epi8(len, gm, len, gender5));
      codes[m] = static_cast<uint8_t>(g0 << 5 | first);
      m += k;
    }
    prev = pv;
    n = m;
    nlong = nl;
  }
  // Zeros from bit base on: after one word of them nothing is pending.
  void zeros(POSN base) {
    if (last_bit | last_change | carry) {
      const uint64_t z = 0;
      words(&z, 1, base);
    }
  }
  // The unit i of the batch, its long length taken in order.
  BITS unit_at(UINT i) {
    const UINT c = codes[i];
    if (c == 0) return longs[long_at++];
    return (c & 31) | static_cast<BITS>(c >> 5) << 63;
  }
  void flush() {
    BGEN* gg = g;
    // The units that surely fit before the segment's end are packed here
    // (a unit writes at most one byte, a long one ten, and the pending
    // byte is stored ahead); near the end they go one at a time through
    // put_impulse, which cuts the segment where it would, and the packing
    // takes over again in the next segment.
    UINT i = 0;
    long_at = 0;
    while (i < n) {
      const size_t need = 9 * static_cast<size_t>(nlong - long_at) + 1;
      const size_t room = static_cast<size_t>(gg->genend - gg->genp);
      if (room >= need + 64) {
        const UINT m = room - need < n - i ? static_cast<UINT>(room - need) : n - i;
        pack(i, i + m);
        i += m;
      } else {
        const BITS u = unit_at(i++);
        put_impulse(gg, static_cast<UINT>(u >> 63), u & ~GENDER_BIT);
      }
    }
    n = nlong = long_at = 0;
  }
  // Where the packing stands: the machine's state (its shift), the pending
  // byte (0 none) stored at out[pos] ahead of being complete, and from
  // `mark` on the bytes are packed (mark_last the last descriptor before).
  struct Packing {
    BYTE* out;
    uint64_t f;
    uint64_t cur;
    size_t pos;
    size_t mark;
    UINT mark_last;
    CUMVAL cv;  // of the units packed, long ones counted as they come
    bool pext;  // bit_pext_fast()
  };
  Packing pack_begin(CUMVAL cv) const {
    const UINT b0 = g->pack_buffer;
    Packing k{g->genp, 16 * pack_state_of(b0), b0, b0 ? 0 : ~size_t{0}, 0, g->last_descr, cv, bit_pext_fast()};
    if (b0) k.out[0] = static_cast<BYTE>(b0);
    return k;
  }
  void pack_end(Packing& k) {
    const uint64_t cur = k.cur & 0xFF;
    const size_t written = cur ? k.pos : k.pos + 1;
    const UINT last = cur && k.pos > k.mark ? k.out[k.pos - 1] : k.mark_last;
    const uint32_t o0 = PACK_ONES_BITS[g->pack_buffer], o1 = PACK_ONES_BITS[cur];
    g->curr_bits += k.cv.bits + (o0 >> 8) - (o1 >> 8);
    g->curr_ones += k.cv.ones + (o0 & 0xFF) - (o1 & 0xFF);
    g->genp = k.out + written;
    g->pack_buffer = static_cast<UINT>(cur);
    g->last_descr = last;
  }
  // Units from .. to - 1 into the generator's buffer: where the CPU has
  // them, blocks of 64 short units through the vector machine, the rest
  // one by one (with BMI2 the state's shift leaves the flags alone, which
  // the chain through the state would otherwise wait on).
  void pack(UINT from, UINT to) {
    const int level = bit_simd_level();
    if (level >= BIT_SIMD_AVX512) {
      pack_avx512(from, to);
    } else if (level >= BIT_SIMD_AVX2) {
      pack_avx2(from, to);
    } else {
      Packing k = pack_begin(counts(from, to));
      pack_units(k, from, to);
      pack_end(k);
    }
  }
  // Ones and bits of the short units from .. to - 1 (the packing adds the
  // long ones').
  // Without branches: genders change at random. A short unit of gender 1
  // holds len - 1 ones, of gender 0 one; a long unit (0) holds none here.
  CUMVAL counts(UINT from, UINT to) const {
    BITS bits = 0, ones = 0;
    for (UINT i = from; i < to; i++) {
      const UINT c = codes[i], len = c & 31;
      bits += len;
      ones += (c != 0) + (c >> 5) * (len - 2);
    }
    return {ones, bits};
  }
  // Which of the batch's whole blocks of 32 hold a long unit (AVX2).
  uint64_t long_blocks32[2];
  // counts with AVX2, and per whole block of 32 the index of each four
  // units' step in PACK_QUADS and whether the block holds a long unit, as
  // counts_avx512 finds them.
  __attribute__((target("avx2"))) CUMVAL counts_avx2(UINT from, UINT to) {
    const __m256i low5 = _mm256_set1_epi8(31), g5 = _mm256_set1_epi8(0x20), zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1), two = _mm256_set1_epi8(2);
    const __m256i three = _mm256_set1_epi8(3), five = _mm256_set1_epi8(5);
    __m256i bits = zero, ones = zero;
    // In registers: or-ing into the member would chain the steps through
    // memory.
    uint64_t long_lo = 0, long_hi = 0;
    UINT i = from;
    for (UINT b = 0; to - i >= 32; i += 32, b++) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i));
      const __m256i len = _mm256_and_si256(c, low5);
      const __m256i g1 = _mm256_cmpeq_epi8(_mm256_and_si256(c, g5), g5);
      const __m256i z = _mm256_cmpeq_epi8(c, zero);
      const __m256i nz = _mm256_andnot_si256(z, one);
      const __m256i o = _mm256_add_epi8(nz, _mm256_and_si256(g1, _mm256_sub_epi8(len, two)));
      bits = _mm256_add_epi64(bits, _mm256_sad_epu8(len, zero));
      ones = _mm256_add_epi64(ones, _mm256_sad_epu8(o, zero));
      const uint64_t has_long = _mm256_movemask_epi8(z) != 0;
      if (b < 64)
        long_lo |= has_long << b;
      else
        long_hi |= has_long << (b - 64);
      const __m256i cls = _mm256_sub_epi8(zero, _mm256_add_epi8(_mm256_or_si256(_mm256_cmpgt_epi8(len, three), z),
                                                                _mm256_or_si256(_mm256_cmpgt_epi8(len, five), z)));
      const __m256i pairs = _mm256_maddubs_epi16(cls, _mm256_set1_epi16(0x0103));
      _mm256_store_si256(reinterpret_cast<__m256i*>(quads + 8 * b),
                         _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010009)));
    }
    alignas(32) uint64_t sb[4], so[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sb), bits);
    _mm256_store_si256(reinterpret_cast<__m256i*>(so), ones);
    long_blocks32[0] = long_lo;
    long_blocks32[1] = long_hi;
    const CUMVAL rest = counts(i, to);
    return {so[0] + so[1] + so[2] + so[3] + rest.ones, sb[0] + sb[1] + sb[2] + sb[3] + rest.bits};
  }
  // The same, and for the first `blocks` whole blocks of 64 the index of
  // each four units' step in PACK_QUADS by the pairs of their classes (2-3
  // bits, 4-5, 6 and up or long) and whether the block holds a long unit.
  __attribute__((target("avx512f,avx512bw"))) CUMVAL counts_avx512(UINT from, UINT to, UINT blocks) {
    const __m512i low5 = _mm512_set1_epi8(31), one = _mm512_set1_epi8(1), zero = _mm512_setzero_si512();
    const __m512i three = _mm512_set1_epi8(3), five = _mm512_set1_epi8(5);
    __m512i bits = zero, ones = zero;
    long_blocks = 0;
    for (UINT i = from, b = 0; i < to; i += 64, b++) {
      const __mmask64 in = to - i >= 64 ? ~__mmask64{0} : (__mmask64{1} << (to - i)) - 1;
      const __m512i c = _mm512_maskz_loadu_epi8(in, codes + i);
      const __m512i len = _mm512_and_si512(c, low5);
      const __mmask64 g1 = _mm512_cmpgt_epu8_mask(c, low5);
      const __mmask64 nz = _mm512_test_epi8_mask(c, c);
      const __mmask64 g0 = nz & ~g1;
      const __m512i o = _mm512_mask_blend_epi8(g1, _mm512_maskz_mov_epi8(g0, one), _mm512_sub_epi8(len, one));
      bits = _mm512_add_epi64(bits, _mm512_sad_epu8(len, zero));
      ones = _mm512_add_epi64(ones, _mm512_sad_epu8(o, zero));
      if (b < blocks) {
        long_blocks |= uint64_t{~nz != 0} << b;
        const __mmask64 c4 = _mm512_cmpgt_epu8_mask(len, three) | ~nz;
        const __mmask64 c6 = _mm512_cmpgt_epu8_mask(len, five) | ~nz;
        const __m512i cls4 = _mm512_maskz_mov_epi8(c4, one);
        const __m512i cls = _mm512_mask_add_epi8(cls4, c6, cls4, one);
        const __m512i pairs = _mm512_maddubs_epi16(cls, _mm512_set1_epi16(0x0103));
        _mm512_store_si512(quads + 16 * b, _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010009)));
      }
    }
    return {static_cast<BITS>(_mm512_reduce_add_epi64(ones)), static_cast<BITS>(_mm512_reduce_add_epi64(bits))};
  }
  // One unit at a time. The pending byte's bits above the low 8 are left
  // over from the table and unused.
  [[gnu::always_inline]] void pack_units(Packing& k, UINT from, UINT to) {
    BYTE* out = k.out;
    uint64_t f = k.f, cur = k.cur;
    size_t pos = k.pos;
    for (UINT i = from; i < to; i++) {
      const UINT code = codes[i];
      if (code == 0) [[unlikely]] {
        const BITS u = longs[long_at++];
        const UINT gd = static_cast<UINT>(u >> 63);
        const BITS len = u & ~GENDER_BIT;
        k.cv.bits += len;
        k.cv.ones += gd ? len - 1 : 1;
        const UINT nb = bit_long_bytes(len);
        bit_long_form(out + (pos + 1), gd, len, nb);
        k.mark = pos + 2 + nb;
        pos += 1 + nb;
        k.mark_last = gd << 5 | (nb - 1);
        cur = 0;
        f = 0;
        continue;
      }
      f = PACK_FSM[code] >> (f & 63);
      const uint64_t start = f >> 14 & 1;
      pos += start;
      cur = (cur & (start - 1)) + (f >> 6);
      out[pos] = static_cast<BYTE>(cur);
    }
    k.f = f;
    k.cur = cur & 0xFF;
    k.pos = pos;
  }
  // With AVX2: blocks of 32 units. The machine's chain is stepped over the
  // batch's whole blocks first (step_chain), so a block's vector work does
  // not wait on the one before: the states before its units are spread
  // from the chain's words, shares and starts computed for all 32 at once
  // by rule, as the bytes are, and the bytes at the starts compressed into
  // the buffer eight units at a time by table; two blocks without long
  // units go at once. Blocks whose long units have one length byte each
  // are packed the same way, their bytes widened to 16 bits for the long
  // forms' second bytes. The older route (bit_pack_avx2_old_set) steps the
  // chain within each block and packs blocks with long units unit by unit.
  __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) void pack_avx2(UINT from, UINT to) {
    const bool older = pack_avx2_old.load(std::memory_order_relaxed);
    const UINT blocks = (to - from) / 32;
    Packing k = pack_begin(counts_avx2(from, to));
    if (!older) step_chain(k.f, 8 * blocks);
    const size_t room = static_cast<size_t>(g->genend - k.out);
    UINT i = from;
    for (UINT b = 0; b < blocks; b++, i += 32) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i));
      // A block's stores write up to 33 bytes past the pending one, a
      // pair's or a block's with long units 65: the buffer's last bytes go
      // unit by unit.
      if (long_blocks32[b >> 6] >> (b & 63) & 1) {
        if (older || room < k.pos + 80 ||
            !pack_block_long_avx2(k, c, chain + 8 * b,
                                  static_cast<uint32_t>(_mm256_movemask_epi8(
                                      _mm256_cmpeq_epi8(c, _mm256_setzero_si256())))))
          pack_units(k, i, i + 32);
      } else if (room < k.pos + 82) {
        pack_units(k, i, i + 32);
      } else if (!older && b + 1 < blocks && !(long_blocks32[(b + 1) >> 6] >> ((b + 1) & 63) & 1)) {
        pack_pair_avx2(k, c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i + 32)), chain + 8 * b);
        b++;
        i += 32;
      } else if (older) {
        pack_block_avx2_old(k, c);
      } else {
        uint32_t starts;
        alignas(32) uint8_t sh[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sh),
                           bytes_avx2<false>(k, c, chain_states_avx2(chain + 8 * b), &starts));
        put_starts_avx2(k.out + (k.pos + 1), sh, starts, 4);
        k.pos += static_cast<size_t>(__builtin_popcount(starts));
        k.cur = sh[31 - __builtin_clz(starts)];
        k.f = chain[8 * b + 8];
      }
    }
    pack_units(k, i, to);
    pack_end(k);
  }
  // The table's address hidden: the compiler would fold the load back into
  // immediates.
  __attribute__((target("avx2"))) static __m256i pack_const2(UINT k) {
    const uint32_t* p = PACK_CONSTS2.v[k];
    asm("" : "+r"(p));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  // The states before a block's units from the chain's words w (the one
  // before the block, then each step's), 16 times each in bits 4 and 5 of
  // its unit's byte: the first unit of a step takes the state after the
  // step before, the others the states the step's word keeps in bits 6..11
  // (its bits 12..15 are clear).
  __attribute__((target("avx2"))) static __m256i chain_states_avx2(const uint16_t* w) {
    const __m256i w0 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    const __m256i w1 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 1)));
    const __m256i spread =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(w1, 6), _mm256_slli_epi32(w1, 12)), _mm256_slli_epi32(w1, 18));
    return _mm256_or_si256(_mm256_and_si256(w0, pack_const2(K_STATE_FIRST)),
                           _mm256_and_si256(spread, pack_const2(K_STATE_REST)));
  }
  // The older way: the chain stepped four units a step by the pairs of
  // their classes (2-3, 4-5, 6 and up), then the block packed as above.
  __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) static void pack_block_avx2_old(Packing& k, __m256i c) {
    const __m256i len = _mm256_and_si256(c, _mm256_set1_epi8(31));
    const __m256i cls = _mm256_sub_epi8(_mm256_setzero_si256(),
                                        _mm256_add_epi8(_mm256_cmpgt_epi8(len, _mm256_set1_epi8(3)),
                                                        _mm256_cmpgt_epi8(len, _mm256_set1_epi8(5))));
    const __m256i pairs16 = _mm256_maddubs_epi16(cls, _mm256_set1_epi16(0x0103));
    alignas(16) uint8_t pairs[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs),
                    _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(pairs16, pairs16), 0xD8)));
    // The states before the four units of each step deposited as one word
    // (bytes put one by one into a vector cost more than the steps).
    uint32_t prior[8];
    uint64_t f = k.f;
#pragma GCC unroll 8
    for (UINT j = 0; j < 8; j++) {
      const UINT before = static_cast<UINT>(f >> 4) & 3;
      f = PACK_QUADS[pairs[2 * j] * 9 + pairs[2 * j + 1]] >> (f & 63);
      prior[j] = _pdep_u32(before | (static_cast<UINT>(f >> 4) & 0xFC), 0x30303030u);
    }
    const __m256i st = _mm256_set_epi32(static_cast<int>(prior[7]), static_cast<int>(prior[6]),
                                        static_cast<int>(prior[5]), static_cast<int>(prior[4]),
                                        static_cast<int>(prior[3]), static_cast<int>(prior[2]),
                                        static_cast<int>(prior[1]), static_cast<int>(prior[0]));
    uint32_t starts;
    alignas(32) uint8_t sh[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sh), bytes_avx2<false>(k, c, st, &starts));
    put_starts_avx2(k.out + (k.pos + 1), sh, starts, 4);
    k.pos += static_cast<size_t>(__builtin_popcount(starts));
    k.cur = sh[31 - __builtin_clz(starts)];
    k.f = f;
  }
  // The shares of 32 units given the states before them (st, as above) and
  // whether they start a byte (*start): a unit starts one in state 0, from
  // 6 bits, and in state 3 from 4 (LONG: a long unit, code 0, starts one
  // too; its share is left to the caller).
  template <bool LONG>
  __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) static __m256i shares_avx2(__m256i c, __m256i st,
                                                                                   __m256i* start_out) {
    const __m256i len = _mm256_and_si256(c, pack_const2(K_31));
    const __m256i gd = _mm256_and_si256(c, pack_const2(K_GENDER));
    const __m256i lm2 = _mm256_sub_epi8(len, pack_const2(K_2));
    const __m256i s3 = _mm256_cmpeq_epi8(st, pack_const2(K_STATE3));
    __m256i start = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(st, _mm256_setzero_si256()), _mm256_cmpgt_epi8(len, pack_const2(K_5))),
        _mm256_and_si256(s3, _mm256_cmpgt_epi8(len, pack_const2(K_3))));
    if constexpr (LONG) start = _mm256_or_si256(start, _mm256_cmpeq_epi8(c, _mm256_setzero_si256()));
    const __m256i x40 = pack_const2(K_40);
    // Byte lanes shifted as 16-bit ones: no bit crosses into the next byte
    // (g is bit 5, lm2 below 32).
    const __m256i join12 =
        _mm256_or_si256(x40, _mm256_or_si256(_mm256_srli_epi16(gd, 1), _mm256_slli_epi16(lm2, 2)));
    const __m256i join3 =
        _mm256_or_si256(x40, _mm256_or_si256(_mm256_srli_epi16(gd, 2), _mm256_slli_epi16(lm2, 1)));
    *start_out = start;
    return _mm256_blendv_epi8(_mm256_blendv_epi8(join12, join3, s3), _mm256_add_epi8(c, pack_const2(K_3E)), start);
  }
  // The bytes of 32 units by their shares and starts: a byte is its
  // start's share and those of the (at most two) units joining it, next
  // the shares and starts of the units after the block (the low two).
  __attribute__((target("avx2"))) static __m256i joined_avx2(__m256i share, __m256i start, __m256i next,
                                                            __m256i next_start) {
    const __m256i shi = _mm256_permute2x128_si256(share, next, 0x21);
    const __m256i sthi = _mm256_permute2x128_si256(start, next_start, 0x21);
    const __m256i sh1 = _mm256_alignr_epi8(shi, share, 1), sh2 = _mm256_alignr_epi8(shi, share, 2);
    const __m256i st1 = _mm256_alignr_epi8(sthi, start, 1), st2 = _mm256_alignr_epi8(sthi, start, 2);
    return _mm256_add_epi8(share, _mm256_andnot_si256(st1, _mm256_add_epi8(sh1, _mm256_andnot_si256(st2, sh2))));
  }
  // The units before the first start complete the pending byte (stored):
  // unless the first unit starts one, the first byte joined is theirs.
  __attribute__((target("avx2"))) static void complete_pending_avx2(Packing& k, __m256i bytes, uint32_t starts) {
    const UINT lead = static_cast<UINT>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes))) & ((starts & 1) - 1) & 0xFF;
    if (k.cur) k.out[k.pos] = static_cast<BYTE>(k.cur + lead);
  }
  // The bytes of 32 units (the block's last, nothing after them) and their
  // starts (*starts), the pending byte completed.
  template <bool LONG>
  __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) static __m256i bytes_avx2(Packing& k, __m256i c, __m256i st,
                                                                             uint32_t* starts_out) {
    __m256i start;
    const __m256i share = shares_avx2<LONG>(c, st, &start);
    const __m256i bytes = joined_avx2(share, start, _mm256_setzero_si256(), _mm256_set1_epi8(-1));
    const uint32_t starts = static_cast<uint32_t>(_mm256_movemask_epi8(start));
    complete_pending_avx2(k, bytes, starts);
    *starts_out = starts;
    return bytes;
  }
  // Two blocks of short units at once (w: the first one's chain words).
  __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) static void pack_pair_avx2(Packing& k, __m256i c0, __m256i c1,
                                                                                  const uint16_t* w) {
    __m256i start0, start1;
    const __m256i share0 = shares_avx2<false>(c0, chain_states_avx2(w), &start0);
    const __m256i share1 = shares_avx2<false>(c1, chain_states_avx2(w + 8), &start1);
    alignas(32) uint8_t sh[64];
    const __m256i bytes0 = joined_avx2(share0, start0, share1, start1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sh), bytes0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sh + 32),
                       joined_avx2(share1, start1, _mm256_setzero_si256(), _mm256_set1_epi8(-1)));
    const uint32_t starts0 = static_cast<uint32_t>(_mm256_movemask_epi8(start0));
    const uint64_t starts = starts0 | uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(start1))} << 32;
    complete_pending_avx2(k, bytes0, starts0);
    put_starts_avx2(k.out + (k.pos + 1), sh, starts, 8);
    k.pos += static_cast<size_t>(__builtin_popcountll(starts));
    k.cur = sh[63 - __builtin_clzll(starts)];
    k.f = w[16];
  }
  // The bytes of sh at the set bits of m, 8 at a time by table, to o; each
  // step's store writes 8 bytes.
  __attribute__((target("avx2,popcnt"))) static void put_starts_avx2(BYTE* o, const uint8_t* sh, uint64_t m,
                                                                    UINT groups) {
    for (UINT q = 0; q < groups; q++) {
      const UINT m8 = static_cast<UINT>(m >> (8 * q)) & 0xFF;
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sh + 8 * q));
      const __m128i y = _mm_shuffle_epi8(x, _mm_cvtsi64_si128(static_cast<long long>(BYTE_POSITIONS[m8])));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), y);
      o += __builtin_popcount(m8);
    }
  }
  // 32 units among which long ones (lm) of one length byte each, taken
  // from long_at (false, nothing done, for others). A long unit starts a
  // byte, its descriptor, and the unit after it starts the next (the chain
  // leaves state 0), so the bytes hold: widened to 16 bits, each long
  // unit's descriptor and length byte put in its place, the low bytes of
  // the starts and the high ones of the long units compressed into the
  // buffer.
  __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) bool pack_block_long_avx2(Packing& k, __m256i c,
                                                                                  const uint16_t* w, uint32_t lm) {
    const UINT nl = static_cast<UINT>(__builtin_popcount(lm));
    for (UINT r = 0; r < nl; r++)
      if ((longs[long_at + r] & ~GENDER_BIT) > 0xFF) return false;
    uint32_t starts;
    const __m256i bytes = bytes_avx2<true>(k, c, chain_states_avx2(w), &starts);
    __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes));
    __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1));
    const __m256i iota = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    UINT gd = 0;
    for (uint32_t l = lm; l; l &= l - 1) {
      const UINT j = static_cast<UINT>(__builtin_ctz(l));
      const BITS u = longs[long_at++];
      const BITS len = u & ~GENDER_BIT;
      gd = static_cast<UINT>(u >> 63);
      k.cv.bits += len;
      k.cv.ones += gd ? len - 1 : 1;
      const __m256i form = _mm256_set1_epi16(static_cast<short>(gd << 5 | len << 8));
      const __m256i at = _mm256_cmpeq_epi16(iota, _mm256_set1_epi16(static_cast<short>(j & 15)));
      if (j < 16)
        lo = _mm256_blendv_epi8(lo, form, at);
      else
        hi = _mm256_blendv_epi8(hi, form, at);
    }
    alignas(32) uint8_t sh[64];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sh), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sh + 32), hi);
    constexpr uint64_t EVEN = 0x5555555555555555ull;
    const uint64_t m = k.pext ? _pdep_u64(starts, EVEN) | _pdep_u64(lm, EVEN) << 1
                              : bit_even_spread(starts) | bit_even_spread(lm) << 1;
    put_starts_avx2(k.out + (k.pos + 1), sh, m, 8);
    // The packed bytes start after the last long form.
    const UINT last = 31 - static_cast<UINT>(__builtin_clz(lm));
    const uint32_t below = _bzhi_u32(~0u, last);
    k.mark = k.pos + 3 + static_cast<UINT>(__builtin_popcount(starts & below) + __builtin_popcount(lm & below));
    k.mark_last = gd << 5;
    k.pos += static_cast<size_t>(__builtin_popcountll(m));
    k.cur = lm >> 31 ? 0 : sh[2 * (31 - __builtin_clz(starts))];
    k.f = w[8];
    return true;
  }
#define CORVANE_PACK_TARGET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx512vl,bmi,bmi2,lzcnt,popcnt"
  __attribute__((target(CORVANE_PACK_TARGET))) void pack_avx512(UINT from, UINT to) {
    const bool prefix = pack_prefix.load(std::memory_order_relaxed);
    const UINT blocks = (to - from) / 64;
    Packing k = pack_begin(counts_avx512(from, to, blocks));
    if (!prefix) step_chain(k.f, 16 * blocks);
    const bool unitwise = coder_long_old.load(std::memory_order_relaxed);
    const size_t room = static_cast<size_t>(g->genend - k.out);
    __m512i long_ones = _mm512_setzero_si512(), long_bits = _mm512_setzero_si512();
    UINT i = from;
    for (UINT b = 0; b < blocks; b++, i += 64) {
      const __m512i c = _mm512_loadu_si512(codes + i);
      // The last bytes of the buffer unit by unit (a block's stores write
      // 64 bytes past the pending one, 128 with long units), as are blocks
      // with long units the vector path does not take.
      if (long_blocks >> b & 1) {
        if (prefix || unitwise || room < k.pos + 130 ||
            !pack_block_long(k, c, chain + 16 * b, _cvtmask64_u64(_mm512_testn_epi8_mask(c, c)), &long_ones,
                             &long_bits))
          pack_units(k, i, i + 64);
      } else if (room < k.pos + 66) {
        pack_units(k, i, i + 64);
      } else if (prefix) {
        pack_block(k, c);
      } else {
        pack_block_chain(k, c, chain + 16 * b);
      }
    }
    pack_units(k, i, to);
    k.cv.ones += static_cast<BITS>(_mm512_reduce_add_epi64(long_ones));
    k.cv.bits += static_cast<BITS>(_mm512_reduce_add_epi64(long_bits));
    pack_end(k);
  }
  // The machine's chain over the batch's first `steps` steps of four units
  // from the word f: the entry's address does not depend on the state, so
  // the chain is one shift a step. Each step's 16 bits (the state after
  // it, the states before its last three units) are kept. A long unit is
  // of the class of 6 bits and more: either leaves state 0.
  void step_chain(uint64_t f, UINT steps) {
    chain[0] = static_cast<uint16_t>(f);
#pragma GCC unroll 4
    for (UINT q = 0; q < steps; q++) {
      f = PACK_QUADS[quads[q]] >> (f & 63);
      chain[q + 1] = static_cast<uint16_t>(f);
    }
  }
  // Each unit's share (bit 7: it starts a byte) by its index code | state << 6.
  __attribute__((target(CORVANE_PACK_TARGET))) static __m512i shares(__m512i sidx) {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(sidx),
                                  _mm512_permutex2var_epi8(_mm512_load_si512(PACK_TABLES.share[0]), sidx,
                                                           _mm512_load_si512(PACK_TABLES.share[1])),
                                  _mm512_permutex2var_epi8(_mm512_load_si512(PACK_TABLES.share[2]), sidx,
                                                           _mm512_load_si512(PACK_TABLES.share[3])));
  }
  // Units 16 Q .. 16 Q + 15 of the block: *st the state before them, then
  // after; lane Q of *after the states after each.
  template <int Q>
  __attribute__((target(CORVANE_PACK_TARGET))) static void pack_quarter(__m512i c, UINT* st, __m512i* after) {
    alignas(64) static constexpr struct Lanes {
      uint8_t base[64];    // 4 (j / 4): the byte's 32-bit lane
      uint8_t within[64];  // j & 12: its lane's first byte within 16
    } L = [] {
      Lanes l{};
      for (UINT j = 0; j < 64; j++) {
        l.base[j] = static_cast<uint8_t>(j & ~3u);
        l.within[j] = static_cast<uint8_t>(j & 12);
      }
      return l;
    }();
    const __m512i n0 = _mm512_load_si512(PACK_TABLES.next[0]), n1 = _mm512_load_si512(PACK_TABLES.next[1]);
    const __m512i n2 = _mm512_load_si512(PACK_TABLES.next[2]), n3 = _mm512_load_si512(PACK_TABLES.next[3]);
    const __m512i base = _mm512_load_si512(L.base);
    const __m512i id = _mm512_set1_epi32(0x03020100);
    // Byte s of lane i indexes the table of state s by unit i's code.
    const __m512i spread = _mm512_add_epi8(_mm512_srli_epi32(_mm512_load_si512(L.base), 2),
                                           _mm512_set1_epi8(static_cast<char>(16 * Q)));
    const __m512i idx = _mm512_or_si512(_mm512_permutexvar_epi8(spread, c),
                                        _mm512_set1_epi32(static_cast<int>(0xC0804000u)));
    __m512i p = _mm512_mask_blend_epi8(0xCCCCCCCCCCCCCCCCull, _mm512_permutex2var_epi8(n0, idx, n1),
                                       _mm512_permutex2var_epi8(n2, idx, n3));
    // Lane i composed with lane i - d (the identity before the first).
    p = _mm512_permutexvar_epi8(_mm512_add_epi8(_mm512_alignr_epi32(p, id, 15), base), p);
    p = _mm512_permutexvar_epi8(_mm512_add_epi8(_mm512_alignr_epi32(p, id, 14), base), p);
    p = _mm512_permutexvar_epi8(_mm512_add_epi8(_mm512_alignr_epi32(p, id, 12), base), p);
    p = _mm512_permutexvar_epi8(_mm512_add_epi8(_mm512_alignr_epi32(p, id, 8), base), p);
    const __m128i a = _mm512_cvtepi32_epi8(_mm512_shuffle_epi8(
        p, _mm512_add_epi8(_mm512_load_si512(L.within), _mm512_set1_epi8(static_cast<char>(*st)))));
    *after = _mm512_inserti32x4(*after, a, Q);
    const UINT whole = static_cast<UINT>(_mm_extract_epi32(_mm512_extracti32x4_epi32(p, 3), 3));
    *st = (whole >> (8 * *st)) & 0xFF;
  }
  // 64 short units. Each unit's step is a function of the state, four
  // bytes (the next state from states 0..3) in a 32-bit lane; the steps
  // of 16 units are composed by prefix in four rounds of one byte
  // permutation each, so lane i holds the state after unit i from every
  // state before the first. The states before the units then give each
  // unit's share and whether it starts a byte; a byte is the sum of its
  // start's share and those of the (at most two) units joining it, and
  // the bytes at the starts are compressed into the buffer. Units before
  // the block's first start complete the pending byte; the last start's
  // byte is the new pending one.
  __attribute__((target(CORVANE_PACK_TARGET))) void pack_block(Packing& k, __m512i c) {
    alignas(64) static constexpr struct Lanes {
      uint8_t before[64];  // j - 1
      uint8_t after1[64];  // j + 1
      uint8_t after2[64];  // j + 2
    } L = [] {
      Lanes l{};
      for (UINT j = 0; j < 64; j++) {
        l.before[j] = static_cast<uint8_t>((j + 63) & 63);
        l.after1[j] = static_cast<uint8_t>((j + 1) & 63);
        l.after2[j] = static_cast<uint8_t>((j + 2) & 63);
      }
      return l;
    }();
    const UINT s0 = static_cast<UINT>(k.f & 63) / 16;
    UINT st = s0;
    __m512i after = _mm512_setzero_si512();
    pack_quarter<0>(c, &st, &after);
    pack_quarter<1>(c, &st, &after);
    pack_quarter<2>(c, &st, &after);
    pack_quarter<3>(c, &st, &after);
    // The state before each unit, as the index of its share: code | state << 6.
    const __m512i prior =
        _mm512_mask_mov_epi8(_mm512_permutexvar_epi8(_mm512_load_si512(L.before), after), 1,
                             _mm512_set1_epi8(static_cast<char>(s0)));
    const __m512i sidx = _mm512_or_si512(c, _mm512_slli_epi16(prior, 6));
    const __m512i sh = shares(sidx);
    const uint64_t starts = _mm512_movepi8_mask(sh);
    const __m512i share = _mm512_and_si512(sh, _mm512_set1_epi8(0x7F));
    const uint64_t j1 = ~starts >> 1, j2 = ~starts >> 2;
    __m512i bytes = _mm512_mask_add_epi8(share, j1, share, _mm512_permutexvar_epi8(_mm512_load_si512(L.after1), share));
    bytes = _mm512_mask_add_epi8(bytes, j1 & j2, bytes, _mm512_permutexvar_epi8(_mm512_load_si512(L.after2), share));
    const uint64_t lead = (starts & (0 - starts)) - 1;
    const UINT first2 = static_cast<UINT>(_mm_cvtsi128_si32(_mm512_castsi512_si128(share)));
    const uint64_t add = ((lead & 1) ? (first2 & 0xFF) : 0) + ((lead & 2) ? (first2 >> 8 & 0xFF) : 0);
    if (k.cur) k.out[k.pos] = static_cast<BYTE>(k.cur + add);
    const __m512i comp = _mm512_maskz_compress_epi8(starts, bytes);
    _mm512_storeu_si512(k.out + (k.pos + 1), comp);
    const UINT n_starts = static_cast<UINT>(__builtin_popcountll(starts));
    k.pos += n_starts;
    k.cur = static_cast<UINT>(_mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi8(
                _mm512_set1_epi8(static_cast<char>(n_starts - 1)), comp)))) & 0xFF;
    k.f = 16 * st;
  }
  // The bytes of 64 units whose states come from the chain's words w (the
  // one before the block, then each step's): one byte permutation and one
  // multishift spread them to the units' bytes, each unit's share by table,
  // a start's byte joined with the shares of the units after it. The
  // units before the first start complete the pending byte (stored); a
  // long unit (code 0) has no share and its byte is 0.
  __attribute__((target(CORVANE_PACK_TARGET))) static __m512i chain_bytes(Packing& k, __m512i c, const uint16_t* w,
                                                                          __mmask64* starts_out) {
    alignas(64) static constexpr struct Lanes {
      uint8_t spread[64];  // qword q takes the words from 2 q on
      uint8_t shift[64];   // unit j's state to bits 6 and 7 of its byte
      uint8_t after1[64];  // j + 1
    } L = [] {
      Lanes l{};
      // Units 8 q + i: the state before 8 q is in the word 2 q (bits 4
      // and 5, the state after the step before), then come the word 2 q +
      // 1's states before units 1..3 (bits 6..11) and after (4, 5), then
      // the word 2 q + 2's.
      constexpr uint8_t at[8] = {4, 22, 24, 26, 20, 38, 40, 42};
      for (UINT j = 0; j < 64; j++) {
        l.spread[j] = static_cast<uint8_t>(4 * (j / 8) + j % 8);
        l.shift[j] = static_cast<uint8_t>((at[j % 8] + 58) & 63);
        l.after1[j] = static_cast<uint8_t>((j + 1) & 63);
      }
      return l;
    }();
    const __m512i states = _mm512_multishift_epi64_epi8(
        _mm512_load_si512(L.shift), _mm512_permutexvar_epi8(_mm512_load_si512(L.spread), _mm512_loadu_si512(w)));
    // The index of each unit's share: code | state << 6.
    const __m512i sidx = _mm512_ternarylogic_epi32(states, _mm512_set1_epi8(static_cast<char>(0xC0)), c, 0xEA);
    const __m512i sh = shares(sidx);
    // What joins each unit's byte, with masks of the starts alone (no
    // shifted masks, which take the shuffle port): joined j is unit j's
    // share and unit j + 1's where neither starts a byte; a byte is its
    // start's share and the joined of the unit after it. Units before the
    // first start complete the pending byte by joined 0. Nothing comes
    // from past the block's last unit.
    const __mmask64 starts = _mm512_movepi8_mask(sh), joins = _knot_mask64(starts);
    constexpr __mmask64 inside = ~(__mmask64{1} << 63);
    const __m512i share = _mm512_and_si512(sh, _mm512_set1_epi8(0x7F));
    const __m512i after1 = _mm512_load_si512(L.after1);
    const __m512i ns = _mm512_maskz_mov_epi8(joins, share);
    const __m512i joined =
        _mm512_add_epi8(ns, _mm512_maskz_permutexvar_epi8(_kand_mask64(joins, inside), after1, ns));
    const __m512i bytes = _mm512_add_epi8(share, _mm512_maskz_permutexvar_epi8(inside, after1, joined));
    const UINT add = static_cast<UINT>(_mm_cvtsi128_si32(_mm512_castsi512_si128(joined))) & 0xFF;
    if (k.cur) k.out[k.pos] = static_cast<BYTE>(k.cur + add);
    *starts_out = starts;
    return bytes;
  }
  // 64 short units: the bytes at the starts compressed into the buffer.
  __attribute__((target(CORVANE_PACK_TARGET))) static void pack_block_chain(Packing& k, __m512i c, const uint16_t* w) {
    __mmask64 starts;
    const __m512i bytes = chain_bytes(k, c, w, &starts);
    const __m512i comp = _mm512_maskz_compress_epi8(starts, bytes);
    _mm512_storeu_si512(k.out + (k.pos + 1), comp);
    const UINT n_starts = static_cast<UINT>(__builtin_popcountll(_cvtmask64_u64(starts)));
    k.pos += n_starts;
    // The new pending byte read back (forwarded from the store) rather
    // than picked by a permutation.
    asm volatile("" ::: "memory");
    k.cur = k.out[k.pos];
    k.f = w[16];
  }
  // 64 units among which up to eight long ones (lm) of one length byte
  // each, taken from long_at (false, nothing done, for others). A long
  // unit starts a byte, its descriptor, and the unit after it starts the
  // next, so the chain's bytes hold: each unit's byte is widened to 16
  // bits, a long unit's descriptor and length byte put in its place by
  // an expansion, and the low bytes of the starts with the high ones of
  // the long units compressed into the buffer, the block's halves apart.
  // The long units' ones and bits are added to *ones and *bits.
  __attribute__((target(CORVANE_PACK_TARGET))) bool pack_block_long(Packing& k, __m512i c, const uint16_t* w,
                                                                    uint64_t lm, __m512i* ones, __m512i* bits) {
    alignas(64) static constexpr struct Words {
      uint16_t iota[32];
    } L = [] {
      Words l{};
      for (UINT j = 0; j < 32; j++) l.iota[j] = static_cast<uint16_t>(j);
      return l;
    }();
    const UINT nl = static_cast<UINT>(__builtin_popcountll(lm));
    if (nl > 8) return false;
    const __mmask8 valid = static_cast<__mmask8>(_bzhi_u32(0xFF, nl));
    const __m512i u = _mm512_maskz_loadu_epi64(valid, longs + long_at);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i len = _mm512_andnot_si512(_mm512_set1_epi64(static_cast<long long>(GENDER_BIT)), u);
    if (_mm512_cmpge_epu64_mask(len, _mm512_set1_epi64(256))) return false;
    const __m512i gd = _mm512_srli_epi64(u, 63);
    *bits = _mm512_add_epi64(*bits, len);
    *ones = _mm512_add_epi64(*ones, _mm512_mask_sub_epi64(_mm512_maskz_mov_epi64(valid, one),
                                                          _mm512_test_epi64_mask(gd, gd), len, one));
    // Descriptor (gender, one length byte) and length as a 16-bit word.
    const __m512i hl =
        _mm512_castsi128_si512(_mm512_cvtepi64_epi16(_mm512_or_si512(_mm512_slli_epi64(gd, 5), _mm512_slli_epi64(len, 8))));
    __mmask64 sm;
    const __m512i bytes = chain_bytes(k, c, w, &sm);
    const uint64_t starts = _cvtmask64_u64(sm) | lm;
    const UINT nlo = static_cast<UINT>(__builtin_popcount(static_cast<uint32_t>(lm)));
    const __m512i wlo = _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes)),
                                                 static_cast<__mmask32>(lm), hl);
    const __m512i hl_hi =
        _mm512_permutexvar_epi16(_mm512_add_epi16(_mm512_load_si512(L.iota), _mm512_set1_epi16(static_cast<short>(nlo))), hl);
    const __m512i whi = _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(bytes, 1)),
                                                 static_cast<__mmask32>(lm >> 32), hl_hi);
    constexpr uint64_t EVEN = 0x5555555555555555ull;
    const uint64_t mlo = _pdep_u64(starts, EVEN) | _pdep_u64(lm, EVEN) << 1;
    const uint64_t mhi = _pdep_u64(starts >> 32, EVEN) | _pdep_u64(lm >> 32, EVEN) << 1;
    BYTE* o = k.out + (k.pos + 1);
    const UINT nb_lo = static_cast<UINT>(__builtin_popcountll(mlo));
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(mlo, wlo));
    _mm512_storeu_si512(o + nb_lo, _mm512_maskz_compress_epi8(mhi, whi));
    // The packed bytes start after the last long form.
    const UINT last = 63 - static_cast<UINT>(__builtin_clzll(lm));
    const uint64_t below = _bzhi_u64(~uint64_t{0}, last);
    k.mark = k.pos + 3 + static_cast<UINT>(__builtin_popcountll(starts & below) + __builtin_popcountll(lm & below));
    k.mark_last = static_cast<UINT>(longs[long_at + nl - 1] >> 63) << 5;
    long_at += nl;
    k.pos += nb_lo + static_cast<UINT>(__builtin_popcountll(mhi));
    asm volatile("" ::: "memory");
    k.cur = lm >> 63 ? 0 : k.out[k.pos];
    k.f = w[16];
    return true;
  }
#undef CORVANE_PACK_TARGET
  // A last run of ones ends in a virtual terminator (end: the bit after
  // the last word); last zeros are not coded.
  void finish(POSN end) {
    if (last_bit && end - prev > 1) {
      const BITS len = end - prev;
      if (len > 31)
        put_long(&n, &nlong, 1, len);
      else
        codes[n++] = static_cast<uint8_t>(0x20 | len);
    }
    flush();
  }
};
#pragma GCC diagnostic pop

void dense_merge(BGEN* g, CVID avec, CVID bvec, UINT row) {
  DenseReader a, b;
  a.open(avec);
  b.open(bvec);
  // A batch of units and the windows are too large for every caller's stack.
  struct Windows {
    uint64_t a[WINDOW_WORDS + 2], b[WINDOW_WORDS + 2];
  };
  const std::unique_ptr<Windows> win = std::make_unique<Windows>();
  uint64_t* const wa = win->a;
  uint64_t* const wb = win->b;
  const std::unique_ptr<RunCoder> out = std::make_unique<RunCoder>(g);
  POSN base = 0;
  for (;;) {
    const bool ad = a.done(), bd = b.done();
    if (row == ROW_AND ? ad || bd : row == ROW_ANDNOT ? ad : ad && bd) break;
    // Windows where neither sets a bit are zeros of the result.
    POSN next = a.next_set(base);
    if (b.next_set(base) < next) next = b.next_set(base);
    const POSN skip_to = next & ~(WINDOW_BITS - 1);
    if (skip_to > base) {
      out->zeros(base);
      base = skip_to;
    }
    a.fill(wa, base);
    b.fill(wb, base);
    for (UINT i = 0; i < WINDOW_WORDS; i++) {
      switch (row) {
        case ROW_XOR: wa[i] ^= wb[i]; break;
        case ROW_OR: wa[i] |= wb[i]; break;
        case ROW_AND: wa[i] &= wb[i]; break;
        default: wa[i] &= ~wb[i];
      }
    }
    out->words(wa, WINDOW_WORDS, base);
    base += WINDOW_BITS;
  }
  out->finish(base);
}

// OR into an operand: d's code before o's first one stays as it is. The
// generator rewrites d from there; once o ends, d's untouched rest is
// spliced back as bytes. False (nothing done) when o starts past d's end.
bool or_in_place(CVID d, CVID o, BTYPE* cls) {
  const POSN p = bit_index2(o, 1);
  o->ctx_valid = 0;
  CTXREG* dc = d->ctxreg;
  breg_open(dc);
  breg_nextcnt(dc, p);
  if (dc->unit_VRG == VRG_END) {
    breg_close(dc);
    d->ctx_valid = 0;
    return false;
  }
  const UINT v = dc->unit_VRG;
  const BITS right = dc->right_len;
  BGEN* g = gen_open(d, GEN_FROM_READER);
  BitPieces a{dc, 0};
  a.prev = a.pos = p - 1 + right;
  a.v = v;
  a.n = right - 1;
  a.next_v = 1 - v;
  a.next_n = 1;
  if (a.n == 0) a.step();
  BitPieces b{o->ctxreg, 0};
  b.open(o);
  for (BITS skip = p - 1; skip;) {
    const BITS k = b.n < skip ? b.n : skip;
    b.take(k);
    skip -= k;
  }
  merge(g, a, b, ROW_OR);
  if (a.end) {
    put_rest(g, b);
  } else {
    // The rest of d's current unit, then its units until one settles the
    // pending run; the remaining code follows as bytes.
    put_unit(g, VRG_ZEROS | a.v, a.n);
    if (a.next_n) put_unit(g, VRG_ZEROS | a.next_v, a.next_n);
    gen_follow(g, dc);
  }
  breg_closeXL(b.c);
  o->ctx_valid = 0;
  *cls = gen_flush(g, dc);
  return true;
}

// Whether a unit of more than RUNS_AND_MAX_RUN ones lies among the first
// descriptors of v's code: the runs route would give it up at its first
// batch. Either way the result's bytes are the merge's.
bool long_run_ahead(CVID v) {
  constexpr UINT PEEK = 8;  // descriptors, as many as the first batch's runs
  VMREG* seg = v->vtype == CONNECT_TYPE ? con_get_first_seg(v) : v;
  if (!seg) return false;
  const VHDR* h = getaddr(seg);
  const BYTE* p = reinterpret_cast<const BYTE*>(h) + 4;
  const BYTE* const end = p + h->length();
  bool found = false;
  for (UINT k = 0; k < PEEK && !found && p < end; k++) {
    const UINT d = *p;
    if (d >= 0x40) {
      p++;
      continue;
    }
    if (!bitfmt_detail::is_long_form(d)) break;
    const UINT n = (d & 7) + 1;
    if (end - p <= static_cast<ptrdiff_t>(n) + 1) break;
    found = (d & 0x20) && (n > 1 || p[1] > RUNS_AND_MAX_RUN);
    p += n + 1;
  }
  freeaddr(seg);
  if (seg != v) con_free_seg(seg);
  return found;
}

// ---- long runs, as lists of runs ----
// Where both operands are blocks of long units, each written as the
// generator writes it (single-unit bytes of 6..31 bits, long forms of 32 or
// more in their fewest bytes, no packed byte), the merge's copies of their
// bytes are the bytes fresh code has for the same units; with the result
// within one segment nothing is cut where the two could differ. Such pairs
// are decoded into their runs of ones, combined as lists and coded fresh.

// Runs of ones as their edges: the first position of each run, then the
// first after it (lo, hi, lo, hi...), ending in EDGE_END.
constexpr POSN EDGE_END = ~POSN{0};

// v's runs into out, adjacent ones joined; false where v is not a block of
// such units (or its code is bad: the merge reports that).
bool long_unit_runs(CVID v, std::vector<POSN>& out) {
  out.clear();
  if (v->vtype != BIT_TYPE) return false;
  const VHDR* h = getaddr(v);
  const BYTE* p = reinterpret_cast<const BYTE*>(h) + 4;
  const BYTE* const end = p + h->length();
  POSN at = 0;  // the last position coded
  POSN last_hi = 0;
  bool ok = false;
  while (p < end) {
    const UINT d = *p;
    BITS len;
    if (d >= 0x40) {
      len = (d & 0x1F) + 2;
      if (d >= 0x80 || len < 6 || len > 31) break;
      p++;
    } else if ((d & 0xDE) == 0 && end - p > 3) {
      // One length byte or two, the second masked in.
      const BITS two = 0 - static_cast<BITS>(d & 1);
      len = (BITS{p[1]} | BITS{p[2]} << 8) & (0xFF | (0xFF00 & two));
      if (len < (32 + (224 & two))) break;
      p += 2 + (d & 1);
    } else {
      if (d == BIT_ENDVEC) {
        ok = p + 1 == end;
        break;
      }
      const UINT n = (d & 7) + 1;
      if (!bitfmt_detail::is_long_form(d) || end - p <= static_cast<ptrdiff_t>(n) + 1) break;
      len = 0;
      for (UINT k = n; k; k--) len = len << 8 | p[k];
      if (len < 32 || bit_long_bytes(len) != n) break;
      p += n + 1;
    }
    // A gender-1 unit's ones, or a gender-0 unit's one at its end.
    const POSN g0 = ((d >> 5) & 1) - POSN{1};  // all ones for gender 0
    const POSN lo = at + 1 + ((len - 1) & g0);
    const POSN hi = at + len + (1 & g0);
    if (lo == last_hi) {
      out.back() = hi;
    } else {
      out.push_back(lo);
      out.push_back(hi);
    }
    last_hi = hi;
    at += len;
  }
  freeaddr(v);
  out.push_back(EDGE_END);
  return ok;
}

// The edges of a op b, a sweep over both lists' edges: each edge where the
// result's value changes is kept.
void combine_runs(const std::vector<POSN>& a, const std::vector<POSN>& b, UINT row, std::vector<POSN>& out) {
  // The result's value by the values of a (bit 0) and b (bit 1).
  const UINT table = row == ROW_XOR ? 0b0110 : row == ROW_OR ? 0b1110 : row == ROW_AND ? 0b1000 : 0b0010;
  out.resize(a.size() + b.size());
  const POSN* ea = a.data();
  const POSN* eb = b.data();
  POSN* e = out.data();
  size_t i = 0, j = 0, k = 0;
  UINT cur = 0;
  for (;;) {
    const POSN x = ea[i], y = eb[j];
    const POSN t = x < y ? x : y;
    if (t == EDGE_END) break;
    i += x == t;
    j += y == t;
    const UINT r = (table >> ((i & 1) | (j & 1) << 1)) & 1;
    e[k] = t;
    k += r != cur;
    cur = r;
  }
  out.resize(k);
}

// Bytes of fresh code for a result's runs, at most.
size_t fresh_bytes(const std::vector<POSN>& edges) {
  size_t bytes = 1;
  POSN at = 0;
  for (size_t i = 0; i < edges.size(); i += 2) {
    const BITS gap = edges[i] - at, ones = edges[i + 1] - edges[i];
    bytes += 2 + (gap > 31 ? bit_long_bytes(gap + 1) : 0) + (ones > 31 ? bit_long_bytes(ones + 1) : 0);
    at = edges[i + 1];
  }
  return bytes;
}

// g receives a op b through their runs: true; false with nothing written
// where the pair is not of long units or the result would need segments.
bool long_runs_merge(BGEN* g, CVID avec, CVID bvec, UINT row) {
  struct Work {
    std::vector<POSN> a, b, r;
  };
  thread_local Work w;
  bool ok = long_unit_runs(avec, w.a) && long_unit_runs(bvec, w.b);
  if (ok) {
    combine_runs(w.a, w.b, row, w.r);
    ok = fresh_bytes(w.r) < BIT_SEGMAX / 2;
  }
  if (ok) {
    // The runs' canonical units, each written as write_unit writes it:
    // long forms here while no packed byte is pending and they fit.
    const auto unit = [g](UINT gender, BITS len) {
      const UINT n = bit_long_bytes(len);
      if (len > 31 && n < 8 && !g->pack_buffer && g->genp + 8 < g->genend) {
        // Descriptor and length bytes as one word; the bytes past them are
        // written over later.
        const uint64_t word = (gender << 5 | (n - 1)) | len << 8;
        std::memcpy(g->genp, &word, 8);
        g->genp += n + 1;
        g->last_descr = gender << 5 | (n - 1);
        g->curr_bits += len;
        g->curr_ones += gender ? len - 1 : 1;
      } else {
        put_impulse(g, gender, len);
      }
    };
    POSN at = 0;  // the last position coded
    for (size_t i = 0; i < w.r.size(); i += 2) {
      const POSN lo = w.r[i], hi = w.r[i + 1];
      if (lo == at + 1) {
        unit(1, hi - lo + 1);
        at = hi;
        continue;
      }
      unit(0, lo - at);
      at = lo;
      if (hi - lo > 1) {
        unit(1, hi - lo);
        at = hi;
      }
    }
  }
  for (std::vector<POSN>* v : {&w.a, &w.b, &w.r})
    if (v->capacity() > 131072) std::vector<POSN>().swap(*v);
  return ok;
}

thread_local int last_route = BOOL_ROUTE_PIECES;

}  // namespace

struct BitWordsState {
  explicit BitWordsState(BGEN* g) : out(g) {}
  RunCoder out;
  POSN base = 0;  // the bit of the next window
};

BitWordsCoder::BitWordsCoder(BGEN* g) : s_(std::make_unique<BitWordsState>(g)) {}
BitWordsCoder::~BitWordsCoder() = default;

void BitWordsCoder::add(const uint64_t* w, size_t nw) {
  for (size_t i = 0; i < nw; i += WINDOW_WORDS, s_->base += WINDOW_BITS) {
    const UINT k = nw - i < WINDOW_WORDS ? static_cast<UINT>(nw - i) : WINDOW_WORDS;
    uint64_t any = 0;
    for (UINT j = 0; j < k; j++) any |= w[i + j];
    if (any)
      s_->out.words(w + i, k, s_->base);
    else
      s_->out.zeros(s_->base);
    // A short window is the last: the end is 64 bits a word past its base.
    if (k < WINDOW_WORDS) s_->base += 64 * POSN{k} - WINDOW_BITS;
  }
}

void BitWordsCoder::finish() { s_->out.finish(s_->base); }

void put_words(BGEN* g, const uint64_t* w, size_t nw) {
  BitWordsCoder c(g);
  c.add(w, nw);
  c.finish();
}

int bit_boolop_route() { return last_route; }

bool bit_pack_prefix_set(bool on) { return pack_prefix.exchange(on, std::memory_order_relaxed); }
bool bit_coder_long_old_set(bool on) { return coder_long_old.exchange(on, std::memory_order_relaxed); }
bool bit_pack_avx2_old_set(bool on) { return pack_avx2_old.exchange(on, std::memory_order_relaxed); }

bool bit_dense_operand(CVID v) { return dense(v); }

struct BitWindowReader : DenseReader {};
static_assert(BIT_WINDOW_WORDS == WINDOW_WORDS);

BitWindows::BitWindows(CVID v) : r_(std::make_unique<BitWindowReader>()) { r_->open(v); }
BitWindows::~BitWindows() { breg_closeXL(r_->c); }
void BitWindows::fill(uint64_t* w, POSN base) { r_->fill(w, base); }
POSN BitWindows::next_set(POSN base) const { return r_->done() ? NOWHERE : r_->next_set(base); }

BTYPE bitbit(UINT opcode, CVID dvec, CVID avec, CVID bvec) {
  const UINT row = row_of(opcode);
  if (avec == bvec) {
    // One register has one reader: answer from the algebra.
    if (row == ROW_XOR || row == ROW_ANDNOT) return single(dvec, 0);
    return copy_of(dvec, avec);
  }
  // Dense pairs are written as fresh code wherever the result goes: an OR
  // into an operand too, whose head the windows rewrite as it was when
  // that operand was itself fresh code.
  const bool windows = dense(avec) && dense(bvec);
  BTYPE cls;
  if (!windows && row == ROW_OR && (dvec == avec || dvec == bvec) &&
      or_in_place(dvec, dvec == avec ? bvec : avec, &cls))
    return cls;
  BGEN* g = gen_open(dvec, dvec == avec || dvec == bvec ? GEN_THROUGH_TEMP : GEN_DIRECT);
  if (windows) {
    last_route = BOOL_ROUTE_DENSE;
    dense_merge(g, avec, bvec, row);
    breg_closeXL(avec->ctxreg);
    breg_closeXL(bvec->ctxreg);
    avec->ctx_valid = bvec->ctx_valid = 0;
    return gen_close(g);
  }
  // Long runs in both: through their lists of runs where their code allows
  // it; in either, an AND not through the runs route, which would give up,
  // and the other operations not through fresh runs: the merge passes the
  // other's code under them in bulk.
  const bool forced = bit_piece_merge_forced();
  const bool la = !forced && long_run_ahead(avec), lb = !forced && long_run_ahead(bvec);
  const bool lr = bit_long_runs() && !forced;
  if (lr && la && lb && long_runs_merge(g, avec, bvec, row)) {
    last_route = BOOL_ROUTE_LONG_RUNS;
    avec->ctx_valid = bvec->ctx_valid = 0;
    return gen_close(g);
  }
  if (row == ROW_AND && !forced && !(lr && (la || lb)) && runs_and(g, avec, bvec)) {
    last_route = BOOL_ROUTE_RUNS;
    return gen_close(g);
  }
  if (row != ROW_AND && !forced && !la && !lb && fresh_runs_fit(avec, bvec)) {
    last_route = BOOL_ROUTE_FRESH_RUNS;
    fresh_runs_op(g, avec, bvec, opcode);
    return gen_close(g);
  }
  last_route = BOOL_ROUTE_PIECES;
  LongPieces a{{avec->ctxreg, 0}};
  LongPieces b{{bvec->ctxreg, 0}};
  a.open(avec, 0);
  b.open(bvec, row == ROW_ANDNOT);
  // The older piece merge stays reachable for the tests, which compare the
  // code the two write.
  if (bit_piece_merge_forced())
    merge(g, a, b, row);
  else if (row == ROW_AND || row == ROW_ANDNOT)
    sparse_merge<true>(g, a, b, row);
  else
    sparse_merge<false>(g, a, b, row);
  if (row != ROW_AND) put_rest(g, a);
  if (row == ROW_OR || row == ROW_XOR) put_rest(g, b);
  breg_closeXL(a.c);
  breg_closeXL(b.c);
  avec->ctx_valid = bvec->ctx_valid = 0;
  return gen_close(g);
}

BTYPE bit_boolop(CVID dst, CVID src1, CVID src2, UINT what) {
  const UINT row = row_of(what);
  const UINT ca = operand_class(src1);
  const UINT cb = operand_class(src2);
  const POSN a = ca == 1 ? src1->vvalue : 0;
  const POSN b = cb == 1 ? src2->vvalue : 0;
  // Every single position, 0xFFFFFFFF included, is written to dst.
  switch (boolop_actions[row][ca][cb]) {
    case RESULT_MTY: return single(dst, 0);
    case RESULT_SNGA: return single(dst, a);
    case RESULT_SNGB: return single(dst, b);
    case RESULT_BITA: return copy_of(dst, src1);
    case RESULT_BITB: return copy_of(dst, src2);
    case BINOP_BIT_BIT: return bitbit(what, dst, src1, src2);
    case AND_SNG_SNG: return single(dst, (a == b) == (row == ROW_AND) ? a : 0);
    case AND_SNG_BIT: {
      const bool set = bit_pos2cnt(src2, a) != 0;
      return single(dst, set == (row == ROW_AND) ? a : 0);
    }
    case AND_BIT_SNG: return single(dst, bit_pos2cnt(src1, b) ? b : 0);
    case ANDNOT_BIT_SNG:
      copy_of(dst, src1);
      return bit_setclr(dst, b, 0);
    case OR_SNG_SNG:
    case XOR_SNG_SNG:
      if (a == b) return single(dst, row == ROW_OR ? a : 0);
      single(dst, b);
      return bit_setclr(dst, a, 1);
    case OR_SNG_BIT:
      copy_of(dst, src2);
      return bit_setclr(dst, a, 1);
    case OR_BIT_SNG:
      copy_of(dst, src1);
      return bit_setclr(dst, b, 1);
    case XOR_SNG_BIT:
      copy_of(dst, src2);
      return bit_setclr(dst, a, bit_pos2cnt(dst, a) == 0);
    case XOR_BIT_SNG:
      copy_of(dst, src1);
      return bit_setclr(dst, b, bit_pos2cnt(dst, b) == 0);
  }
  return 0;
}
