// Boolean operations of two bit vectors. Empty and single-position operands
// are settled without decoding anything; two compressed operands are merged
// run by run through the generator.
#include <array>
#include <cstring>
#include <memory>

#include "engine/bit/bit.h"
#include "engine/bit/bitpieces.h"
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
      const BYTE* from = c->ptr_data + c->phys_len;
      const BYTE* end = reinterpret_cast<const BYTE*>(c->ptr_vhdr) + 4 + c->ptr_vhdr->length();
      CUMVAL cv{0, 0};
      UINT last = BIT_NODESCR;
      const BYTE* to = ones_bits_within(from, end, e - s.prev, &cv, &last);
      if (to != from) {
        if (g) copy_elements(g, from, static_cast<UINT>(to - from), last, cv, cf);
        c->ptr_data = const_cast<BYTE*>(to);
        c->phys_len = 0;
        s.prev += cv.bits;
      }
      const UINT d = *to;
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

// Merges a and b until one ends: pieces of both, or where the longer
// piece decides a stretch, the other operand's code passed in bulk.
void merge(BGEN* g, BitPieces& a, BitPieces& b, UINT row) {
  const std::array<uint32_t, 16>& mx = MAXIMA_TABLE[row == ROW_ANDNOT ? ROW_AND : row];
  while (!a.end && !b.end) {
    const bool a_longer = a.n > b.n;
    const uint32_t e = mx[a.v | b.v << 1 | a_longer << 2 | (a.n == b.n) << 3];
    BitPieces& l = a_longer ? a : b;
    if ((e & (MX_DECIDES | MX_COPY)) && l.n >= BULK_MIN) {
      BitPieces& o = a_longer ? b : a;
      BITS done;
      if (e & MX_DECIDES) {
        done = pass_bits(nullptr, o, l.n, 0);
        put_unit(g, e & 3, done);
      } else {
        done = pass_bits(g, o, l.n, (e & MX_COMPLEMENT) ? 1 : 0);
      }
      l.take(done);
      continue;
    }
    const BITS k = a_longer ? b.n : a.n;
    put_unit(g, e & 3, k);
    a.take(k);
    b.take(k);
  }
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
    uint64_t bits = 0;
    UINT at = 0;
    for (UINT r = d; r != BIT_NOREM;) {
      const uint32_t e = UNPK_TABLE[r];
      const UINT len = e & 0x3F;
      if ((e >> 28) & 1)
        bits |= ((uint64_t{1} << (len - 1)) - 1) << at;
      else
        bits |= uint64_t{1} << (at + len - 1);
      at += len;
      r = (e >> 16) & 0xFF;
    }
    t[d] = {bits, at};
  }
  return t;
}();
static_assert(BYTE_PATTERNS[0x92].bits == 0x18 && BYTE_PATTERNS[0x92].len == 6);

constexpr UINT WINDOW_WORDS = 128;
constexpr BITS WINDOW_BITS = 64 * WINDOW_WORDS;
constexpr POSN NOWHERE = ~POSN{0};
// Dense: at most 8 bytes of words per code byte, and code enough that the
// windows pay.
constexpr BITS DENSE_BITS_PER_BYTE = 64;
constexpr BITS DENSE_MIN_BYTES = 2048;

void set_range(uint64_t* w, BITS lo, BITS hi) {
  while (lo < hi) {
    const UINT s = lo & 63;
    const BITS n = hi - lo < 64 - s ? hi - lo : 64 - s;
    w[lo >> 6] |= (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << s;
    lo += n;
  }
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
  // w (WINDOW_WORDS + 2 words) = the bits from base on; the last word
  // is scratch.
  void fill(uint64_t* w, POSN base) {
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
        // Packed bytes, the two words they reach held in registers (a
        // store and reload per byte would be the loop's critical path).
        POSN rel = at - base;
        UINT wi = static_cast<UINT>(rel >> 6);
        uint64_t w0 = w[wi], w1 = w[wi + 1];
        const BYTE* q = p;
        // Four bytes ahead of q lie in the segment up to here.
        const BYTE* four = reinterpret_cast<const BYTE*>(c->ptr_vhdr) + 4 + c->ptr_vhdr->length() - 4;
        for (UINT d; rel < WINDOW_BITS && (d = *q) >= 0x40;) {
          // Four bytes, or two, at a time where they are all packed, their
          // bits fit one word and lie inside the window (a marker follows
          // every packed byte, so q[1] may be read).
          const BytePattern& b0 = BYTE_PATTERNS[d];
          const BytePattern& b1 = BYTE_PATTERNS[q[1]];
          uint64_t bits = b0.bits;
          UINT len = b0.len;
          const UINT two = b0.len + b1.len;
          if (q[1] >= 0x40 && two <= 64 && rel < WINDOW_BITS - 64) {
            bits |= b1.bits << b0.len;
            len = two;
            q++;
            if (q < four && q[1] >= 0x40 && q[2] >= 0x40) {
              const BytePattern& b2 = BYTE_PATTERNS[q[1]];
              const BytePattern& b3 = BYTE_PATTERNS[q[2]];
              if (two + b2.len + b3.len <= 64) {
                bits |= (b2.bits | b3.bits << b2.len) << two;
                len = two + b2.len + b3.len;
                q += 2;
              }
            }
          }
          q++;
          const UINT sh = rel & 63;
          w0 |= bits << sh;
          w1 |= (bits >> 1) >> (63 - sh);
          rel += len;
          if ((rel >> 6) != wi) {
            w[wi++] = w0;
            w0 = w1;
            w1 = w[wi + 1];
          }
        }
        w[wi] = w0;
        w[wi + 1] = w1;
        at = base + rel;
        p = q;
        continue;
      }
      // Long forms and markers through the unit reader.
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
struct RunCoder {
  explicit RunCoder(BGEN* gen) : g(gen) {}
  BGEN* g;
  uint64_t last_bit = 0;     // the bit before the next word
  uint64_t last_change = 1;  // whether that bit is a change (bit -1 is)
  uint64_t carry = 0;        // whether its stretch of changes starts even
  POSN prev = ~POSN{0};      // the last terminator
  UINT n = 0;
  UINT nlong = 0;
  BITS units[CODER_BATCH + 1];  // length, gender in the top bit; one more for the last

  static constexpr uint64_t EVEN = 0x5555555555555555ull;

  // The words from bit base (a multiple of 64).
  void words(const uint64_t* w, UINT nw, POSN base) {
    uint64_t xc = last_bit, tc = last_change, cin = carry;
    POSN pv = prev;
    UINT m = n, nl = nlong;
    for (UINT i = 0; i < nw; i++) {
      const uint64_t x = w[i];
      const uint64_t t = x ^ (x << 1 | xc);
      xc = x >> 63;
      const uint64_t starts = t & ~(t << 1 | tc);
      tc = t >> 63;
      uint64_t sum;
      const uint64_t c1 = __builtin_add_overflow(t, starts & EVEN, &sum);
      const uint64_t c2 = __builtin_add_overflow(sum, cin, &sum);
      cin = c1 | c2;
      const uint64_t even_runs = (sum ^ t) & t;
      uint64_t e = (even_runs & EVEN) | (t & ~even_runs & ~EVEN);
      if (m + 64 > CODER_BATCH) [[unlikely]] {
        n = m;
        nlong = nl;
        flush();
        m = nl = 0;
      }
      const POSN wbase = base + 64 * i;
      const uint64_t genders = ~x;
      while (e) {
        const UINT j = static_cast<UINT>(__builtin_ctzll(e));
        e &= e - 1;
        const POSN at = wbase + j;
        const BITS len = at - pv;
        pv = at;
        units[m++] = len | (genders >> j) << 63;
        nl += len > 31;
      }
    }
    last_bit = xc;
    last_change = tc;
    carry = cin;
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
  void flush() {
    BGEN* gg = g;
    // The units that surely fit before the segment's end are packed here
    // (a unit writes at most one byte, a long one ten, and the pending
    // byte is stored ahead); the rest go through put_impulse, which cuts
    // the segment where it would.
    const size_t need = 9 * static_cast<size_t>(nlong) + 1;
    UINT i = 0;
    while (i < n) {
      const size_t room = static_cast<size_t>(gg->genend - gg->genp);
      if (room < need + 64) break;
      const UINT m = room - need < n - i ? static_cast<UINT>(room - need) : n - i;
      pack(i, i + m);
      i += m;
    }
    for (; i < n; i++) put_impulse(gg, static_cast<UINT>(units[i] >> 63), units[i] & ~GENDER_BIT);
    n = nlong = 0;
  }
  // Units from .. to - 1 into the generator's buffer.
  void pack(UINT from, UINT to) {
    BGEN* gg = g;
    BYTE* out = gg->genp;
    const UINT b0 = gg->pack_buffer;
    UINT b = b0, last = gg->last_descr;
    BITS bits = 0, ones = 0;
    for (UINT i = from; i < to; i++) {
      const UINT gd = static_cast<UINT>(units[i] >> 63);
      const BITS len = units[i] & ~GENDER_BIT;
      bits += len;
      ones += gd ? len - 1 : 1;
      if (len > 31) [[unlikely]] {
        if (b) *out++ = static_cast<BYTE>(last = b);
        b = 0;
        const UINT nb = bit_long_bytes(len);
        out += bit_long_form(out, gd, len, nb);
        last = gd << 5 | (nb - 1);
        continue;
      }
      const UINT e = PACK_STEP[b << 6 | gd << 5 | static_cast<UINT>(len)];
      *out = static_cast<BYTE>(b);
      last = e & 0x100 ? b : last;
      out += e >> 8;
      b = e & 0xFF;
    }
    const uint32_t o0 = PACK_ONES_BITS[b0], o1 = PACK_ONES_BITS[b];
    gg->curr_bits += bits + (o0 >> 8) - (o1 >> 8);
    gg->curr_ones += ones + (o0 & 0xFF) - (o1 & 0xFF);
    gg->genp = out;
    gg->pack_buffer = b;
    gg->last_descr = last;
  }
  // A last run of ones ends in a virtual terminator (end: the bit after
  // the last word); last zeros are not coded.
  void finish(POSN end) {
    if (last_bit && end - prev > 1) units[n++] = (end - prev) | GENDER_BIT;
    flush();
  }
};

void dense_merge(BGEN* g, CVID avec, CVID bvec, UINT row) {
  DenseReader a, b;
  a.open(avec);
  b.open(bvec);
  uint64_t wa[WINDOW_WORDS + 2], wb[WINDOW_WORDS + 2];
  // A batch of units is too large for every caller's stack.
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

}  // namespace

BTYPE bitbit(UINT opcode, CVID dvec, CVID avec, CVID bvec) {
  const UINT row = row_of(opcode);
  if (avec == bvec) {
    // One register has one reader: answer from the algebra.
    if (row == ROW_XOR || row == ROW_ANDNOT) return single(dvec, 0);
    return copy_of(dvec, avec);
  }
  BTYPE cls;
  if (row == ROW_OR && (dvec == avec || dvec == bvec) && or_in_place(dvec, dvec == avec ? bvec : avec, &cls))
    return cls;
  BGEN* g = gen_open(dvec, dvec == avec || dvec == bvec ? GEN_THROUGH_TEMP : GEN_DIRECT);
  if (dense(avec) && dense(bvec)) {
    dense_merge(g, avec, bvec, row);
    breg_closeXL(avec->ctxreg);
    breg_closeXL(bvec->ctxreg);
    avec->ctx_valid = bvec->ctx_valid = 0;
    return gen_close(g);
  }
  BitPieces a{avec->ctxreg, 0};
  BitPieces b{bvec->ctxreg, 0};
  a.open(avec, 0);
  b.open(bvec, row == ROW_ANDNOT);
  merge(g, a, b, row);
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
