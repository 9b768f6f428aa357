// Byte code of the compressed bit vector: units, descriptor bytes, markers and
// the decode and pack tables shared by the generator, the readers and every
// bit operation. The code is stored in the database, so the byte format is
// binding.
//
// A unit (g, L), L >= 2, stands for L-1 bits of value g and one terminating
// bit of value 1-g. Descriptor forms by their top bits:
//   00 (bits 4, 3 clear)  long form: bit 5 = g, bits 2..0 = n-1, then n bytes
//                         of L, least significant first
//   01                    one unit: bit 5 = g, bits 4..0 = L-2 (L 2..33)
//   10                    two units: bit 5 g1, bit 4 g2, bits 3..2 L2-2,
//                         bits 1..0 L1-2 (each L 2..5)
//   11                    three units: bits 5, 4, 3 g1..g3, bit 2 L2-2,
//                         bit 1 L3-2, bit 0 L1-2 (each L 2 or 3)
//   0x3F end of vector; 0x3E (any other byte below 0x40 with bit 3 set) end
//   of segment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/tst/tmutex.h"

using POSN = uint64_t;  // bit position, from 1
using BITS = uint64_t;  // count of bits or ones
using BTYPE = uint32_t;

// Class of a bit vector result.
enum : BTYPE {
  BCLASS_EMPTY = 0,    // atomic, value 0
  BCLASS_SINGLE = 1,   // atomic, the one position
  BCLASS_BIT = 2,      // one BIT_TYPE block
  BCLASS_CONNECT = 3,  // segments of a CONNECT_TYPE vector
};

struct CLVAL {
  BTYPE bclass;
  POSN atom;
};

// Unit codes (VRG): bit 0 the gender, bit 1 an open run, bit 2 the end.
enum : UINT {
  VRG_ZERO = 0,   // complete unit of gender 0
  VRG_ONE = 1,    // complete unit of gender 1
  VRG_ZEROS = 2,  // open run of zeros (producers to the generator only)
  VRG_ONES = 3,   // open run of ones (likewise)
  VRG_END = 4,    // end of vector, length 0
};

struct BITUNIT {
  BITS ulength;
  UINT uVRG;
};

struct CUMVAL {
  BITS ones;
  BITS bits;
};

constexpr uint8_t BIT_ENDVEC = 0x3F;
constexpr uint8_t BIT_ENDSEG = 0x3E;
constexpr UINT BIT_NOREM = 0x0F;          // no unit of the current byte pending
constexpr UINT BIT_NODESCR = 61;          // last descriptor before any is written
constexpr UINT BIT_SEGMAX = 0xFFFC;       // code bytes of one segment, marker included
constexpr UINT BIT_LITLEN = 12;           // synthesised code of an atomic vector
constexpr POSN BIT_LASTSEG_POSN = 0x8000000000000000ull;
constexpr BITS BIT_LASTSEG_COUNT = 0x7FFFFFFFFFFFFFFFull;

// ---- tables, built by rule ----

namespace bitfmt_detail {

constexpr bool is_long_form(UINT d) { return d < 0x40 && (d & 0x18) == 0; }

constexpr uint32_t unpk_entry(UINT d) {
  if (d >= 0xC0) {
    const UINT g1 = (d >> 5) & 1, g2 = (d >> 4) & 1, g3 = (d >> 3) & 1;
    const UINT l2 = (d >> 2) & 1, l3 = (d >> 1) & 1, l1 = d & 1;
    const UINT rem = 0x80 | g2 << 5 | g3 << 4 | l3 << 2 | l2;
    return g1 << 28 | rem << 16 | (l1 + 2);
  }
  if (d >= 0x80) {
    const UINT g1 = (d >> 5) & 1, g2 = (d >> 4) & 1;
    const UINT rem = 0x40 | g2 << 5 | ((d >> 2) & 3);
    return g1 << 28 | rem << 16 | ((d & 3) + 2);
  }
  if (d >= 0x40) return ((d >> 5) & 1) << 28 | BIT_NOREM << 16 | ((d & 0x1F) + 2);
  if (d == BIT_ENDSEG) return 0xD00F0000u;
  if (d == BIT_ENDVEC) return 0xF00F0000u;
  if (d == BIT_NOREM) return 0x000F0000u;
  if (is_long_form(d)) return 0x800F0000u + (((d >> 5) & 1) << 28) + ((d & 7) + 1);
  return 0xA00F0000u;
}

// A packed byte's units laid out from bit 0: their ones as bits, and in
// *len how many bits they cover (0 for other bytes).
constexpr uint64_t byte_pattern(UINT d, UINT* len) {
  uint64_t bits = 0;
  UINT at = 0;
  for (UINT r = d; d >= 0x40 && r != BIT_NOREM;) {
    const uint32_t e = unpk_entry(r);
    const UINT n = e & 0x3F;
    if ((e >> 28) & 1)
      bits |= ((uint64_t{1} << (n - 1)) - 1) << at;
    else
      bits |= uint64_t{1} << (at + n - 1);
    at += n;
    r = (e >> 16) & 0xFF;
  }
  *len = at;
  return bits;
}

constexpr uint32_t pack_ones_bits_entry(UINT d) {
  if (d < 0x40) return 0;
  UINT bits = 0, ones = 0;
  for (UINT r = d; r != BIT_NOREM;) {
    const uint32_t e = unpk_entry(r);
    const UINT g = e >> 28, len = e & 0x3F;
    bits += len;
    ones += g ? len - 1 : 1;
    r = (e >> 16) & 0xFF;
  }
  return bits << 8 | ones;
}

// Gender of the last unit that a byte starting with d >> 3 describes; 0 for
// markers and bytes that describe no unit.
constexpr uint32_t desc_gender_entry(UINT i) {
  const UINT d = i << 3;
  if (d >= 0xC0) return (d >> 3) & 1;
  if (d >= 0x80) return (d >> 4) & 1;
  if (d >= 0x40) return (d >> 5) & 1;
  if (is_long_form(d)) return (d >> 5) & 1;
  return 0;
}

// What a unit of length 2..5 does to the pending byte b: 2 start a pending
// byte, 3 write b and start a new one, 4 merge into b, 15 cannot occur.
// Index b for lengths 2 and 3, 256 + b for lengths 4 and 5.
constexpr uint32_t pack_table_entry(UINT idx) {
  const bool long_half = idx >= 256;
  const UINT b = idx & 0xFF;
  if (b == 0) return 2;
  if (b < 0x40) return 15;
  if ((b & 0xDC) == 0x40) return 4;                  // one unit of length 2..5
  if ((b & 0xCA) == 0x80) return long_half ? 3 : 4;  // two units of length 2 or 3
  return 3;
}

template <size_t N, class F>
constexpr std::array<uint32_t, N> build(F f) {
  std::array<uint32_t, N> t{};
  for (UINT i = 0; i < N; i++) t[i] = f(i);
  return t;
}

}  // namespace bitfmt_detail

// Per byte: first unit's VRG (bits 28..31), remainder descriptor (16..23),
// first unit's length (0..5); markers and long forms as flagged entries.
inline constexpr std::array<uint32_t, 256> UNPK_TABLE = bitfmt_detail::build<256>(bitfmt_detail::unpk_entry);
// Per packed byte: (bits << 8) | ones of its units; 0 below 0x40.
inline constexpr std::array<uint32_t, 256> PACK_ONES_BITS = bitfmt_detail::build<256>(bitfmt_detail::pack_ones_bits_entry);
// Indexed by d >> 3: gender of the last unit that byte d describes.
inline constexpr std::array<uint32_t, 32> DESC_GENDER = bitfmt_detail::build<32>(bitfmt_detail::desc_gender_entry);
inline constexpr std::array<uint32_t, 512> PACK_TABLE = bitfmt_detail::build<512>(bitfmt_detail::pack_table_entry);
// Indexed by a descriptor's top two bits: xor flips every gender it holds.
inline constexpr std::array<uint32_t, 4> flip_mask = {0x20, 0x20, 0x30, 0x38};

// The units' terminators in a word of bits (bit j of the result ends a unit
// at bit j): a terminator is the first change of value after its unit's
// first bit, so within each stretch of consecutive changes every other one
// is a terminator, found for the whole word by one addition carried through
// the stretches that start on an even bit. xc is the bit before the word,
// tc whether that bit was a change, cin the addition's carry; each is left
// for the next word.
inline uint64_t word_terminators(uint64_t x, uint64_t& xc, uint64_t& tc, uint64_t& cin) {
  constexpr uint64_t EVEN = 0x5555555555555555ull;
  const uint64_t t = x ^ (x << 1 | xc);
  xc = x >> 63;
  const uint64_t starts = t & ~(t << 1 | tc);
  tc = t >> 63;
  uint64_t sum;
  const uint64_t c1 = __builtin_add_overflow(t, starts & EVEN, &sum);
  const uint64_t c2 = __builtin_add_overflow(sum, cin, &sum);
  cin = c1 | c2;
  const uint64_t even_runs = (sum ^ t) & t;
  return (even_runs & EVEN) | (t & ~even_runs & ~EVEN);
}

// ---- vector paths ----

// The widest vector instructions the bulk paths (the dense windows of the
// boolean operations) use: what the CPU has, checked once, unless a test
// lowers it to compare the portable paths with the vector ones.
enum : int { BIT_SIMD_NONE = 0, BIT_SIMD_AVX2 = 1, BIT_SIMD_AVX512 = 2 };
int bit_simd_level();
// Sets the level, capped at what the CPU has; returns the one before.
int bit_simd_set(int level);
// Tests: sparse pairs through the older merge of pieces (true) or the
// merge of whole pieces with long forms read inline (false, the default);
// returns the setting before. Both write the same code.
bool bit_piece_merge_set(bool on);
bool bit_piece_merge_forced();
// Tests: pairs of long runs through their lists of runs, and an AND of long
// runs sent past the runs route (true, the default), or both through the
// merge of pieces (false); returns the setting before. Both write the same
// code.
bool bit_long_runs_set(bool on);
bool bit_long_runs();
// Tests: dense windows decoded the older way (packed bytes placed word by
// word, true) or through the bit writer (false, the default); returns the
// setting before. Both lay out the same bits.
bool bit_dense_decode_old_set(bool on);
bool bit_dense_decode_old();
// The dense windows' vector decoders (AVX2 and AVX-512) join bits by pext,
// which some CPUs run in microcode: there the portable decoder is several
// times faster and is taken, and the AVX2 coder gathers bits by shifts.
// Tests: true takes the pext routes there too; returns the setting before.
// Both lay out the same bits.
bool bit_dense_slow_pext_set(bool on);
bool bit_dense_vector_decode();
// pext and pdep are fast here (or a test asks for them as above); else
// the dense coder spreads and gathers even bits by shifts.
bool bit_pext_fast();
// Tests: true takes the routes of a CPU whose pext is slow on any CPU;
// returns the setting before.
bool bit_pext_avoid_set(bool on);
// pext(x, even bits) and pdep(x, even bits) by shifts and masks.
constexpr uint64_t bit_even_gather(uint64_t x) {
  x &= 0x5555555555555555ull;
  x = (x | x >> 1) & 0x3333333333333333ull;
  x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
  x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
  return (x | x >> 16) & 0x00000000FFFFFFFFull;
}
constexpr uint64_t bit_even_spread(uint64_t x) {
  x &= 0x00000000FFFFFFFFull;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  x = (x | x << 8) & 0x00FF00FF00FF00FFull;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | x << 2) & 0x3333333333333333ull;
  return (x | x << 1) & 0x5555555555555555ull;
}
static_assert(bit_even_gather(0xFFFFFFFFFFFFFFFFull) == 0xFFFFFFFFull && bit_even_gather(0x4ull) == 0x2ull);
static_assert(bit_even_spread(0x3ull) == 0x5ull && bit_even_spread(bit_even_gather(0x5050505050505050ull)) == 0x5050505050505050ull);
// Tests: the AVX-512 dense decoder's whole blocks of groups placed through
// the bit writer a group a step (true, the older way) or at bit offsets
// summed by prefix (false, the default); returns the setting before. Both
// lay out the same bits.
bool bit_dense_groups_writer_set(bool on);
bool bit_dense_groups_writer();
// Tests: the dense result's units packed with AVX-512 by the machine's chain
// composed by prefix in vectors (true) or stepped in scalar code (false,
// the default); returns the setting before. Both write the same code.
bool bit_pack_prefix_set(bool on);
// Tests: the AVX-512 coder the older way (true): units found one word a
// step, words that hold a long unit split in scalar code, packing blocks
// that hold one packed unit by unit; by default (false) two words a step
// and blocks whose long units have one length byte each in vectors.
// Returns the setting before. Both write the same code.
bool bit_coder_long_old_set(bool on);
// Tests: the dense result's units packed with AVX2 the older way (true):
// the machine's chain stepped within each block of 32, blocks that hold a
// long unit packed unit by unit; by default (false) the chain stepped over
// the batch first and blocks whose long units have one length byte each
// in vectors. Returns the setting before. Both write the same code.
bool bit_pack_avx2_old_set(bool on);

// ---- decoding ----

enum : int {
  BITDEC_UNIT = 0,    // *u holds a complete unit
  BITDEC_END = 1,     // end of vector (0x3F); p stays on it, *u is (VRG_END, 0)
  BITDEC_SEGEND = 2,  // end of segment; p stays on the marker
  BITDEC_BAD = 3,     // a byte that no writer produces, or a long form past `end`
};

// Decodes the next unit at *p (bytes before `end`). *unpk_descr holds the
// remainder descriptor of the current packed byte, BIT_NOREM on a byte
// boundary; while it is set p does not move.
int bit_decode(const uint8_t** p, const uint8_t* end, UINT* unpk_descr, BITUNIT* u);

// Bits and ones of the descriptors in [begin, end), stopping at a marker or a
// byte that is not a descriptor; *last_descr receives the last descriptor
// byte counted (unchanged when none).
CUMVAL ones_bits(UINT* last_descr, const uint8_t* begin, const uint8_t* end);

// The whole descriptors from begin whose bits stay within limit, stopping
// also at a marker, at a byte that is not a descriptor and at a long form
// of length below 2 or without room for its bytes and a marker before end
// (the readers report those). Adds their counts to *cv, sets *last_descr
// to the last one (unchanged when none) and returns where it stopped.
const uint8_t* ones_bits_within(const uint8_t* begin, const uint8_t* end, BITS limit, CUMVAL* cv,
                                UINT* last_descr);

// Copies len bytes of whole descriptors with every gender flipped (xor with
// flip_mask), long forms' length bytes as they are: the complement over the
// same span.
void flip_descriptors(uint8_t* dst, const uint8_t* src, size_t len);

// ---- writing ----

// Turns complete units into descriptor bytes the way the generator writes
// them: units of 2..5 share bytes, 6..31 take a single-unit byte, longer
// ones the shortest long form. Room checks are the caller's: each call writes
// at most 10 bytes at genp.
struct BITPACK {
  uint8_t* genp;         // next free byte
  UINT pack_buffer;      // pending descriptor byte, 0 when none
  UINT last_descr;       // last descriptor byte written
};
void bitpack_open(BITPACK* bp, uint8_t* buf);
// Writes the pending byte, if any.
inline void bitpack_flush(BITPACK* bp) {
  if (!bp->pack_buffer) return;
  *bp->genp++ = static_cast<uint8_t>(bp->pack_buffer);
  bp->last_descr = bp->pack_buffer;
  bp->pack_buffer = 0;
}
// Long forms, and the fatal report of a bad unit or pending byte.
void bitpack_unit_slow(BITPACK* bp, UINT g, BITS len);
// Appends the complete unit (g, len), len >= 2. Dense code is mostly
// short units: their packing is inline.
inline void bitpack_unit(BITPACK* bp, UINT g, BITS len) {
  if (len < 2 || len > 31 || g > 1) return bitpack_unit_slow(bp, g, len);
  const UINT single = 0x40 | g << 5 | static_cast<UINT>(len - 2);
  if (len >= 6) {
    bitpack_flush(bp);
    bp->pack_buffer = single;
    return;
  }
  const UINT b = bp->pack_buffer;
  switch (PACK_TABLE[(len >= 4 ? 256 : 0) + b]) {
    case 2:
      bp->pack_buffer = single;
      return;
    case 3:
      bitpack_flush(bp);
      bp->pack_buffer = single;
      return;
    case 4: {
      const UINT k = b >> 6;  // units already in the byte
      bp->pack_buffer = (b + 0x40) | g << (5 - k) | static_cast<UINT>(len - 2) << (3 - k);
      return;
    }
    default:
      return bitpack_unit_slow(bp, g, len);
  }
}
// Writes the long form of (g, len) with n length bytes (1..8) at out; returns
// the bytes written (n + 1).
inline UINT bit_long_form(uint8_t* out, UINT g, BITS len, UINT n) {
  out[0] = static_cast<uint8_t>(g << 5 | (n - 1));
  for (UINT k = 0; k < n; k++) out[k + 1] = static_cast<uint8_t>(len >> (8 * k));
  return n + 1;
}
// Length bytes of the shortest long form of len.
inline UINT bit_long_bytes(BITS len) {
  const UINT used = len ? 64 - static_cast<UINT>(__builtin_clzll(len)) : 1;
  return (used + 7) / 8;
}

// Code of an atomic vector (empty when p is 0, else the one at p) into lit;
// returns its length in bytes.
UINT bit_literal(uint8_t lit[BIT_LITLEN], POSN p);
