// The trie's working context, keys, key comparison and limits.
#include "engine/str2/c0int.h"

#include <algorithm>
#include <cstring>

#include "engine/bit/bit.h"
#include "engine/str2/strtab.h"
#include "engine/tst/terror.h"

namespace {

constexpr UINT SPLIT_K = 8000000, MERGEMIN_K = 2000000, MERGEMAX_K = 3000000, BISECT_MIN = 65536;
// Process-wide values that c0_set_limits replaces; every limit function reads them on each call.
UINT split_k = SPLIT_K, mergemin_k = MERGEMIN_K, mergemax_k = MERGEMAX_K, bisect_min = BISECT_MIN;

// Grows with the square of the levels above the first: k * (max - 1)^2. With the default split_k,
// 2 levels give 8,000,000 and 3 give 32,000,000.
UINT limit(UINT k, UINT max) { return (max * k - k) * (max - 1); }

// first_one[x]: the 1-based place of x's highest set bit, counted from the
// top of the byte (0 for 0).
constexpr auto FIRST_ONE = [] {
  struct T {
    uint8_t v[256];
  } t{};
  for (UINT x = 1; x < 256; x++) {
    // n is the bit length of x, so 0x80 gives 9 - 8 = 1 and 0x01 gives 9 - 1 = 8.
    UINT n = 0;
    for (UINT y = x; y; y >>= 1) n++;
    t.v[x] = static_cast<uint8_t>(9 - n);
  }
  return t;
}();

}  // namespace

namespace c0int {

// Collation 0 and numbers outside the table list both fall back to raw byte comparison.
const uint8_t* coltab(UINT ctn) { return ctn == 0 || ctn >= STR_NCOLL ? nullptr : str_ctary[ctn]; }

// bit_pos must be at least 1, as bit_pos - 1 would wrap. For the single raw byte 0x41 and bit_pos
// 3, skip is 2, the shifted word has 5 leading zeros, and the result is 0 + 2 + 5 + 1 = 8.
UINT next_one(const OKEY* key, const uint8_t* ct, uint64_t bit_pos) {
  const uint64_t len = key->len;
  const uint8_t* p = key->valp;
  uint64_t i = (bit_pos - 1) / 8;
  UINT skip = static_cast<UINT>((bit_pos - 1) % 8);  // bits of byte i before bit_pos
  while (i < len) {
    uint64_t w = 0;
    const uint64_t n = std::min<uint64_t>(8, len - i);
    for (uint64_t j = 0; j < n; j++) w |= uint64_t{ct ? ct[p[i + j]] : p[i + j]} << (56 - 8 * j);
    // Drops the bits before bit_pos; only the first group needs it, so skip is cleared afterwards.
    w <<= skip;
    // The zero test must come first: __builtin_clzll is undefined for 0.
    if (w) return static_cast<UINT>(8 * i + skip + static_cast<uint64_t>(__builtin_clzll(w)) + 1);
    i += 8;
    skip = 0;
  }
  return C0_NOBIT;
}

}  // namespace c0int

UINT c0_splitmax(UINT max) { return limit(split_k, max); }
UINT c0_blockmax(UINT max) { return limit(split_k, max); }
UINT c0_mergemin(UINT max) { return limit(mergemin_k, max); }
UINT c0_mergemax(UINT max) { return limit(mergemax_k, max); }

UINT c0_bisectmin() { return bisect_min; }

// A zero argument restores that limit's default rather than leaving it unchanged.
void c0_set_limits(UINT s, UINT mn, UINT mx, UINT b) {
  split_k = s ? s : SPLIT_K;
  mergemin_k = mn ? mn : MERGEMIN_K;
  mergemax_k = mx ? mx : MERGEMAX_K;
  bisect_min = b ? b : BISECT_MIN;
}

// Without vsetp the context fetches its own set and must free it in c0_ctx_fini; with one, the
// vectors are borrowed from the caller. Either way the level handles and the open depths reader
// last until c0_ctx_fini.
void c0_ctx_init(OGEN* gen, VSET* vsetp, VMREG* VSV, VMREG* VXV) {
  *gen = OGEN{};
  if (!vsetp) {
    str_get(&gen->own, VSV, VXV);
    gen->ownf = true;
    vsetp = &gen->own;
  }
  OVEC& v = gen->vecs;
  v.VUV = vsetp->VUV;
  v.LOV = vsetp->LOV;
  v.SDV = vsetp->SDV;
  v.depths = vsetp->depths;
  v.CTRparent = vsetp->CTRparent;
  v.SELparent = vsetp->SELparent;
  const UINT max = static_cast<UINT>(c_length(v.SELparent));
  // The handle arrays are indexed by level, so the count is checked before they are filled.
  if (max < 2 || max > C0_MAXLEVEL || c_length(v.CTRparent) != max)
    cor::error("c0_ctx_init(): bad level count %u: REGNUM: %u\n", max, v.SELparent->regnum);
  for (UINT L = 1; L <= max; L++) {
    v.ctrs[L] = vec_get(v.CTRparent, L);
    v.sels[L] = vec_get(v.SELparent, L);
  }
  OCTX& t = gen->tctx;
  t.boun_pos = mreg_open(v.depths->ctxreg);
  t.max = t.level = max;
  // Counting starts after a stored empty string, which has a LID but no place in the trie.
  t.prev_lids = vsetp->mty_str;
  t.collation = vsetp->collation;
  t.ind = t.sub = 1;
}

void c0_ctx_fini(OGEN* gen, VSET* vsetp) {
  OVEC& v = gen->vecs;
  mreg_close(v.depths->ctxreg);
  // The count is read again because splitting and merging can change the number of levels after
  // c0_ctx_init.
  const UINT max = static_cast<UINT>(c_length(v.SELparent));
  for (UINT L = 1; L <= max && L < C0_LEVELSLOTS; L++) {
    if (v.ctrs[L]) vec_release(v.ctrs[L]);
    if (v.sels[L]) vec_release(v.sels[L]);
    v.ctrs[L] = v.sels[L] = nullptr;
  }
  if (!vsetp && gen->ownf) str_free(&gen->own);
  gen->ownf = false;
}

// Positions the key on its first 1-bit at or after bit_pos, 0 meaning from the start. Afterwards
// key_bit_offset is key_bit - 1; search_depths takes any other offset as a sign that the key must
// be positioned again.
UINT c0_init_key(OKEY* key, UINT bit_pos) {
  const uint8_t* ct = c0int::coltab(key->collation);
  key->max_key_bit_offset = int64_t{8} * key->len - 1;
  const UINT bit = c0int::next_one(key, ct, bit_pos ? bit_pos : 1);
  key->key_bit = bit;
  if (bit == C0_NOBIT) {
    key->key_bit_offset = 0xFFFFFFFE;
    key->key_word = 0;
    return bit;
  }
  key->key_bit_offset = bit - 1;
  // The 32 bits from bit on, from the bytes that exist only.
  const uint64_t i = (uint64_t{bit} - 1) / 8;
  uint64_t w = 0;
  // Five bytes are needed because 32 bits starting inside a byte can reach into a fifth. For bit
  // 11 the bytes start at index 1 and the shift is 8 - 2 = 6; the cast drops the two bits before
  // bit 11.
  for (uint64_t j = i; j < i + 5; j++) w = (w << 8) | (j < key->len ? (ct ? ct[key->valp[j]] : key->valp[j]) : 0);
  key->key_word = static_cast<uint32_t>(w >> (8 - (bit - 1) % 8));
  return bit;
}

// Returns 0 for equal keys, else the 1-based place p of the first differing bit, or with compf 2 *
// p plus 1 when K1 is greater. Raw 0x61 against 0x62 differs by 0x03, so p is 7 and compf gives
// 14.
UINT c0_compare_keys(const uint8_t* K1p, UINT K1len, const uint8_t* K2p, UINT K2len, UINT ctn1, UINT ctn2,
                     UINT compf) {
  const uint8_t* t1 = c0int::coltab(ctn1);
  const uint8_t* t2 = c0int::coltab(ctn2);
  const UINT n = std::min(K1len, K2len);
  UINT i = 0;
  if (!t1 && !t2) {
    // Raw bytes: skip equal 8-byte groups first.
    while (i + 8 <= n && std::memcmp(K1p + i, K2p + i, 8) == 0) i += 8;
  }
  for (; i < n; i++) {
    const uint8_t a = t1 ? t1[K1p[i]] : K1p[i];
    const uint8_t b = t2 ? t2[K2p[i]] : K2p[i];
    if (a != b) {
      const UINT p = 8 * i + FIRST_ONE.v[a ^ b];
      return compf ? 2 * p + (a > b) : p;
    }
  }
  // The shorter key counts as padded with zero weights: a tail of zeros leaves the keys equal, and
  // the first non-zero weight makes the longer key greater.
  const bool first_longer = K1len > K2len;
  const uint8_t* rest = first_longer ? K1p : K2p;
  const uint8_t* rt = first_longer ? t1 : t2;
  const UINT rlen = first_longer ? K1len : K2len;
  for (; i < rlen; i++) {
    const uint8_t x = rt ? rt[rest[i]] : rest[i];
    if (x) {
      const UINT p = 8 * i + FIRST_ONE.v[x];
      return compf ? 2 * p + first_longer : p;
    }
  }
  return 0;
}

// K1 goes through the collation's weights, while the bytes of a non-empty K2 are compared as
// weights already.
UINT c0_compare_disc(const uint8_t* K1p, UINT K1len, const uint8_t* K2p, UINT K2len, UINT ctn) {
  return c0_compare_keys(K1p, K1len, K2p, K2len, ctn, K2len ? 0 : ctn, 1);
}

// Keeps the bits before bit_pos, sets that bit and returns the length in bytes up to it. Whole
// 4-byte words are written, so yp needs room beyond the returned length. With len 1, byte 0x61 and
// bit_pos 11, the word becomes 0x61200000 and the result is 2.
UBINT c0_build_key(uint8_t* yp, UBINT len, UINT bit_pos, UINT) {
  if (bit_pos == 0) cor::error("c0_build_key(): bit_pos is zero!\n");
  const UBINT w0 = (UBINT{bit_pos} - 1) / 32 * 4;
  for (UBINT j = len; j < w0; j++) yp[j] = 0;
  uint32_t w = 0;
  for (UBINT j = w0; j < w0 + 4; j++) w = (w << 8) | (j < len ? yp[j] : 0);
  const UINT b = (bit_pos - 1) % 32;  // 0 = the word's top bit
  const uint32_t one = 0x80000000u >> b;
  w = (w & ~(one - 1) & ~one) | one;
  for (UINT k = 0; k < 4; k++) yp[w0 + k] = static_cast<uint8_t>(w >> (24 - 8 * k));
  return (UBINT{bit_pos} - 1) / 8 + 1;
}

// Below the top level the block's bounds are taken from bpos and ppos, so the caller must have set
// them from the search one level up. The top block spans the whole sequence and ignores them.
void estab_context(OGEN* gen, UINT level, uint64_t base, uint64_t ind, UINT prev_lids, UINT get_rdepsf) {
  OCTX& t = gen->tctx;
  t.level = level;
  t.base = base;
  t.ind = ind;
  t.prev_lids = prev_lids;
  t.smrts = 0;
  t.sub = 1;
  if (level < t.max) {
    t.boun_pos = t.bpos;
    t.prev_pos = t.ppos;
  } else {
    t.prev_pos = 0;
    t.boun_pos = map_length(gen->vecs.depths);
    t.prev_rdep = t.boun_rdep = 0;
  }
  if (get_rdepsf) get_rdeps(gen);
}

namespace {

// Depth position of boundary number idx of level L (at level 1 idx itself).
uint64_t boundary_pos(OGEN* gen, UINT L, uint64_t idx) {
  return L == 1 ? idx : bit_index2(gen->vecs.sels[L], idx);
}

}  // namespace

// An entry holds its depth above a low flag bit, hence the shifts. For the first sub-block
// prev_rdep keeps the value already in the context.
void get_rdeps(OGEN* gen) {
  OCTX& t = gen->tctx;
  CCTX dc = gen->vecs.depths->ctxreg;
  const uint64_t b = boundary_pos(gen, t.level, t.base + t.ind);
  t.boun_rdep = static_cast<uint32_t>(mreg_next(dc, b - t.delta_posns) >> 1);
  if (t.ind >= 2) {
    const uint64_t p = boundary_pos(gen, t.level, t.base + t.ind - 1);
    t.prev_rdep = static_cast<uint32_t>(mreg_next(dc, p - t.delta_posns) >> 1);
  }
}

// A non-zero sibs_lids stands in for the count of element start, which is then skipped: with start
// 4, finish 6 and sibs_lids 10, only elements 5 and 6 are added.
uint64_t tally_counts(CCTX ctx, uint64_t start, uint64_t finish, uint64_t sibs_lids) {
  uint64_t sum = sibs_lids;
  for (uint64_t e = sibs_lids ? start + 1 : start; e <= finish; e++) sum += mreg_next(ctx, e);
  return sum;
}

// Stops at the first sub-block whose running total reaches t.elid. From lsf 0, counts 3, 0, 4 and
// elid 5 end at sub 3 with lsf 3, sub_cnt 4 and bef_sub 1. The loop has no bound of its own, so
// the LID must lie in the block, and the counter reader must be open.
void search_ctr(OGEN* gen, OSCTR* sctr, int64_t SCO) {
  OCTX& t = gen->tctx;
  const UINT W = t.level - 1;
  CCTX cc = gen->vecs.ctrs[W]->ctxreg;
  uint64_t lsf = sctr->lsf, sub = t.sub, cnt = 0;
  uint64_t bef_sub = 0, bef2_sub = 0, bef_cnt = 0;
  for (;;) {
    cnt = mreg_next(cc, t.act_base + sub + SCO);
    if (lsf + cnt >= static_cast<uint64_t>(t.elid)) break;
    lsf += cnt;
    // Empty sub-blocks are passed over but not remembered as predecessors.
    if (cnt) {
      bef2_sub = bef_sub;
      bef_sub = sub;
      bef_cnt = cnt;
    }
    sub++;
  }
  t.sub = sub;
  sctr->lsf = lsf;
  sctr->sub = sub;
  sctr->sub_cnt = cnt;
  sctr->bef_sub = bef_sub;
  sctr->bef2_sub = bef2_sub;
  sctr->bef_cnt = bef_cnt;
  sctr->bigbeff = bef_cnt > 1;
  sctr->bpos = boundary_pos(gen, W, t.act_base + sub);
  // No boundary precedes the first sub-block of the level, so ppos from the context is kept there.
  sctr->ppos = t.act_base + sub - 1 ? boundary_pos(gen, W, t.act_base + sub - 1) : t.ppos;
}
