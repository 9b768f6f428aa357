// Decoding and writing of the bit vector's descriptor bytes.
#include "engine/bit/bitfmt.h"

#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "engine/tst/terror.h"

// Byte 0x92 holds two units: gender 0 of length 4 comes out first, and the remainder 0x60 stands
// for gender 1 of length 2. Together they cover 6 bits with 2 ones, hence 0x602.
static_assert(UNPK_TABLE[0x92] == 0x00600004u);
static_assert(PACK_ONES_BITS[0x92] == 0x602u);
static_assert(UNPK_TABLE[BIT_ENDVEC] == 0xF00F0000u && UNPK_TABLE[BIT_ENDSEG] == 0xD00F0000u);
static_assert(DESC_GENDER[BIT_NODESCR >> 3] == 0);

namespace {

// Starts at the highest byte so that p[0] ends up lowest: the bytes 2C 01 give 0x012C, or 300.
// More than 8 bytes would shift the first ones out.
BITS read_le(const uint8_t* p, UINT n) {
  BITS v = 0;
  for (UINT k = n; k > 0; k--) v = v << 8 | p[k - 1];
  return v;
}


}  // namespace

// A remainder left by a packed byte is served before any new byte is read, so the caller must keep
// unpk_descr between calls and start with BIT_NOREM. The cursor moves only when a unit is taken
// from the bytes; at a marker or on bad input it stays put, and a repeated call gives the same
// answer.
int bit_decode(const uint8_t** pp, const uint8_t* end, UINT* unpk_descr, BITUNIT* u) {
  if (*unpk_descr != BIT_NOREM) {
    const uint32_t e = UNPK_TABLE[*unpk_descr & 0xFF];
    u->uVRG = e >> 28;
    u->ulength = e & 0x3F;
    *unpk_descr = (e >> 16) & 0xFF;
    return BITDEC_UNIT;
  }
  const uint8_t* p = *pp;
  if (p >= end) return BITDEC_BAD;
  const UINT d = *p;
  if (d >= 0x80) {
    const uint32_t e = UNPK_TABLE[d];
    u->uVRG = e >> 28;
    u->ulength = e & 0x3F;
    *unpk_descr = (e >> 16) & 0xFF;
    *pp = p + 1;
    return BITDEC_UNIT;
  }
  if (d >= 0x40) {
    // One unit in one byte, with no remainder to set: 0x65 has bit 5 on and 5 in the low bits, so
    // gender 1 and length 7.
    u->uVRG = (d >> 5) & 1;
    u->ulength = (d & 0x1F) + 2;
    *pp = p + 1;
    return BITDEC_UNIT;
  }
  if (bitfmt_detail::is_long_form(d)) {
    const UINT n = (d & 7) + 1;
    // The descriptor and its n length bytes must all lie before end, or read_le would run past the
    // buffer.
    if (end - p < static_cast<ptrdiff_t>(n) + 1) return BITDEC_BAD;
    u->uVRG = (d >> 5) & 1;
    u->ulength = read_le(p + 1, n);
    *pp = p + n + 1;
    return BITDEC_UNIT;
  }
  if (d == BIT_ENDVEC) {
    u->uVRG = VRG_END;
    u->ulength = 0;
    return BITDEC_END;
  }
  if (d & 0x08) return BITDEC_SEGEND;
  return BITDEC_BAD;
}

// Sums whole descriptors without unpacking them and stops at the first marker or cut-off long
// form. last_descr is left alone when nothing was counted.
CUMVAL ones_bits(UINT* last_descr, const uint8_t* begin, const uint8_t* end) {
  CUMVAL c{0, 0};
  const uint8_t* p = begin;
  while (p < end) {
    const UINT d = *p;
    if (d >= 0x40) {
      const uint32_t ob = PACK_ONES_BITS[d];
      c.bits += ob >> 8;
      c.ones += ob & 0xFF;
      *last_descr = d;
      p++;
      continue;
    }
    if (!bitfmt_detail::is_long_form(d)) break;
    const UINT n = (d & 7) + 1;
    if (end - p < static_cast<ptrdiff_t>(n) + 1) break;
    const BITS len = read_le(p + 1, n);
    c.bits += len;
    // A gender-1 unit is len - 1 ones and a closing zero; a gender-0 unit is len - 1 zeros and a
    // closing one.
    c.ones += (d & 0x20) ? len - 1 : 1;
    *last_descr = d;
    p += n + 1;
  }
  return c;
}

// Returns the first descriptor not counted, at the latest the one that would take the sum past
// limit. The totals are added to what cv already holds.
const uint8_t* ones_bits_within(const uint8_t* begin, const uint8_t* end, BITS limit, CUMVAL* cv,
                                UINT* last_descr) {
  const uint8_t* p = begin;
  BITS bits = 0, ones = 0;
  while (p < end) {
    const UINT d = *p;
    if (d >= 0x40) {
      const uint32_t ob = PACK_ONES_BITS[d];
      if (bits + (ob >> 8) > limit) break;
      bits += ob >> 8;
      ones += ob & 0xFF;
      *last_descr = d;
      p++;
      continue;
    }
    if (!bitfmt_detail::is_long_form(d)) break;
    const UINT n = (d & 7) + 1;
    if (end - p <= static_cast<ptrdiff_t>(n) + 1) break;
    // Sparse code is mostly long forms of one or two length bytes: one
    // load, masked, where the code goes on far enough.
    BITS len;
    if (end - p > 9) {
      std::memcpy(&len, p + 1, 8);
      // n is 1 to 8, so the shift is 56 down to 0 and never reaches the undefined 64.
      len &= ~BITS{0} >> (64 - 8 * n);
    } else {
      len = read_le(p + 1, n);
    }
    // bits never exceeds limit, so the subtraction cannot wrap, whereas bits + len could with an
    // 8-byte length.
    if (len < 2 || len > limit - bits) break;
    bits += len;
    ones += (d & 0x20) ? len - 1 : 1;
    *last_descr = d;
    p += n + 1;
  }
  cv->bits += bits;
  cv->ones += ones;
  return p;
}

// Length bytes are copied unchanged, since inverting a vector swaps genders but keeps unit
// lengths. Every byte below 0x40 is taken for a long form, so src must hold whole descriptors and
// no markers.
void flip_descriptors(uint8_t* dst, const uint8_t* src, size_t len) {
  for (size_t i = 0; i < len;) {
    const UINT d = src[i];
    dst[i] = static_cast<uint8_t>(d ^ flip_mask[d >> 6]);
    i++;
    if (d >= 0x40) continue;
    const UINT n = (d & 7) + 1;
    std::memcpy(dst + i, src + i, n);
    i += n;
  }
}

void bitpack_open(BITPACK* bp, uint8_t* buf) {
  bp->genp = buf;
  bp->pack_buffer = 0;
  bp->last_descr = BIT_NODESCR;
}


void bitpack_unit_slow(BITPACK* bp, UINT g, BITS len) {
  if (len < 2 || g > 1) cor::error("bitpack_unit(): bad unit: g=%u len=%llu\n", g, static_cast<unsigned long long>(len));
  if (len > 31) {
    // The pending byte holds earlier units and must go out first; it also moves genp, which is why
    // the address is read afterwards.
    bitpack_flush(bp);
    uint8_t* at = bp->genp;
    bp->genp += bit_long_form(at, g, len, bit_long_bytes(len));
    bp->last_descr = at[0];
    return;
  }
  cor::error("bitpack_unit(): bad pending byte: %#x\n", bp->pack_buffer);
}

// Builds a complete vector with at most one bit set, at p, and returns its size in bytes; p = 0
// gives the bare end marker.
UINT bit_literal(uint8_t lit[BIT_LITLEN], POSN p) {
  if (p == 0) {
    lit[0] = BIT_ENDVEC;
    return 1;
  }
  // Position 1 is the gender-1 unit of length 2, p > 1 the gender-0 unit of
  // length p, both in 8-byte long form.
  const UINT n = p == 1 ? bit_long_form(lit, 1, 2, 8) : bit_long_form(lit, 0, p, 8);
  lit[n] = BIT_ENDVEC;
  return n + 1;
}

namespace {

// LZCNT from CPUID itself: not every compiler's __builtin_cpu_supports knows it.
bool cpu_has_lzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & bit_LZCNT) != 0;
}

int cpu_simd_level() {
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                      __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("bmi2");
  if (avx512) return BIT_SIMD_AVX512;
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("popcnt") && cpu_has_lzcnt();
  return avx2 ? BIT_SIMD_AVX2 : BIT_SIMD_NONE;
}

// The level is detected once, on first use, and then shared by the reader and the setter below.
std::atomic<int>& simd_level() {
  static std::atomic<int> level{cpu_simd_level()};
  return level;
}

// AMD before family 0x19 runs pext and pdep in microcode, tens to hundreds
// of cycles each by the mask's bits.
bool cpu_pext_slow() {
  __builtin_cpu_init();
  if (!__builtin_cpu_is("amd")) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  UINT family = (eax >> 8) & 0xF;
  // The extended family counts only when the base field is 0xF: 0xF + 0x8 gives 0x17, which is
  // slow, and 0xF + 0xA gives 0x19, which is not.
  if (family == 0xF) family += (eax >> 20) & 0xFF;
  return family < 0x19;
}

std::atomic<bool> dense_slow_pext{false};
std::atomic<bool> pext_avoided{false};

}  // namespace

int bit_simd_level() { return simd_level().load(std::memory_order_relaxed); }

namespace {
std::atomic<bool> piece_merge{false};
std::atomic<bool> long_runs{true};
std::atomic<bool> dense_decode_old{false};
std::atomic<bool> dense_groups_writer{false};
}  // namespace

bool bit_long_runs() { return long_runs.load(std::memory_order_relaxed); }

// Like the other setters here, returns the former value so that a caller can restore it.
bool bit_long_runs_set(bool on) { return long_runs.exchange(on, std::memory_order_relaxed); }

bool bit_piece_merge_forced() { return piece_merge.load(std::memory_order_relaxed); }

bool bit_piece_merge_set(bool on) { return piece_merge.exchange(on, std::memory_order_relaxed); }

// The processor test is cached, but both switches are read on each call; pext_avoided wins over
// dense_slow_pext.
bool bit_pext_fast() {
  static const bool slow = cpu_pext_slow();
  if (pext_avoided.load(std::memory_order_relaxed)) return false;
  return !slow || dense_slow_pext.load(std::memory_order_relaxed);
}

bool bit_pext_avoid_set(bool on) { return pext_avoided.exchange(on, std::memory_order_relaxed); }

bool bit_dense_vector_decode() { return bit_pext_fast(); }

bool bit_dense_slow_pext_set(bool on) { return dense_slow_pext.exchange(on, std::memory_order_relaxed); }

bool bit_dense_decode_old() { return dense_decode_old.load(std::memory_order_relaxed); }

bool bit_dense_decode_old_set(bool on) { return dense_decode_old.exchange(on, std::memory_order_relaxed); }

bool bit_dense_groups_writer() { return dense_groups_writer.load(std::memory_order_relaxed); }

bool bit_dense_groups_writer_set(bool on) { return dense_groups_writer.exchange(on, std::memory_order_relaxed); }

int bit_simd_set(int level) {
  // Detected afresh because the stored level may have been lowered before; a request above the
  // processor's own level is cut down to it.
  const int cpu = cpu_simd_level();
  return simd_level().exchange(level < cpu ? level : cpu, std::memory_order_relaxed);
}
