// The value store: appends, reads by value id, length checks, and the
// keying of value bytes (XOR mask or AES-128 through OpenSSL's libcrypto).
#include "engine/str2/sblob.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/mm/mm.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

using ul = unsigned long;

constexpr UINT EXPKEY_LEN = 176;

// ---- AES-128 key schedule ----
// The cipher itself is libcrypto's; only the key schedule is ours, since the
// session's key buffer holds expanded keys in this layout.

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; i++) {
    if (b & 1) p ^= a;
    const bool hi = a & 0x80;
    a = static_cast<uint8_t>(a << 1);
    if (hi) a ^= 0x1B;
    b >>= 1;
  }
  return p;
}

constexpr uint8_t rotl8(uint8_t x, int s) { return static_cast<uint8_t>((x << s) | (x >> (8 - s))); }

// The S-box: the multiplicative inverse in GF(2^8) (through powers of the
// generator 3), then the affine map.
constexpr std::array<uint8_t, 256> make_sbox() {
  std::array<uint8_t, 256> exp{}, log{};
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    exp[static_cast<size_t>(i)] = x;
    log[x] = static_cast<uint8_t>(i);
    x = gmul(x, 3);
  }
  std::array<uint8_t, 256> s{};
  for (int b = 0; b < 256; b++) {
    const uint8_t inv = b ? exp[static_cast<size_t>((255 - log[static_cast<size_t>(b)]) % 255)] : 0;
    s[static_cast<size_t>(b)] =
        static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
  }
  return s;
}

constexpr std::array<uint8_t, 256> SBOX = make_sbox();
static_assert(SBOX[0x00] == 0x63 && SBOX[0x53] == 0xED && SBOX[0xFF] == 0x16);

constexpr uint8_t RCON[11] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 27, 54};

// ---- keyed contexts ----
// An open AES-keyed data context carries its two cipher contexts in fields
// the byte context leaves alone: set up once per open, never per value.

EVP_CIPHER_CTX* enc_of(CCTX ctx) { return reinterpret_cast<EVP_CIPHER_CTX*>(ctx->left_len); }
EVP_CIPHER_CTX* dec_of(CCTX ctx) { return reinterpret_cast<EVP_CIPHER_CTX*>(ctx->right_len); }

EVP_CIPHER_CTX* cipher_ctx(const uint8_t* key, int enc) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  if (!c || EVP_CipherInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_set_padding(c, 0) != 1)
    cor::error("vs_open(): cipher set-up failed\n");
  return c;
}

void cipher_free(CCTX ctx) {
  EVP_CIPHER_CTX_free(enc_of(ctx));
  EVP_CIPHER_CTX_free(dec_of(ctx));
  ctx->left_len = ctx->right_len = 0;
}

// n bytes (whole blocks) through the cipher context.
void cipher_run(EVP_CIPHER_CTX* c, uint8_t* out, const uint8_t* in, UINT n) {
  int outl = 0;
  if (EVP_CipherUpdate(c, out, &outl, in, static_cast<int>(n)) != 1 || static_cast<UINT>(outl) != n)
    cor::error("vs_next(): cipher failed\n");
}

// Every whole block on its own, then the 1 to 15 bytes left zero-padded to
// a block; answers the stored length.
UINT aes_encrypt(CCTX ctx, uint8_t* out, const uint8_t* in, UINT len) {
  const UINT full = len & ~UINT{15};
  if (full) cipher_run(enc_of(ctx), out, in, full);
  if (full < len) {
    uint8_t blk[16] = {};
    std::memcpy(blk, in + full, len - full);
    cipher_run(enc_of(ctx), out + full, blk, 16);
    OPENSSL_cleanse(blk, sizeof blk);
  }
  return (len + 15) & ~UINT{15};
}

void xor_mask(uint8_t* out, const uint8_t* in, UINT n, UINT mask) {
  uint8_t m[4] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask >> 16),
                  static_cast<uint8_t>(mask >> 24)};
  for (UINT i = 0; i < n; i++) out[i] = in[i] ^ m[i & 3];
}

// The stored bytes of element elt: its segment made current, offsets from
// LOV checked against the segment (they come from disk). ctxNext reads the
// next element's offset (ctxLOV itself but for a reader holding segments).
const uint8_t* stored(CCTX ctxLOV, CCTX ctxNext, CCTX ctxSDV, ELT elt, UINT* n) {
  if (!yreg_next(ctxSDV, elt))
    cor::error("vs_next(): element %lu beyond %lu: REGNUM: %u\n", static_cast<ul>(elt),
               static_cast<ul>(ctxSDV->beg_index), ctxSDV->base_vec->regnum);
  const MVAL start = mreg_next(ctxLOV, elt);
  const MVAL end = elt == ctxSDV->end_index ? ctxSDV->phys_len : mreg_next(ctxNext, elt + 1);
  if (start > end || end > ctxSDV->phys_len)
    cor::error("vs_next(): damaged store: element %lu at %lu..%lu of %u bytes: REGNUM: %u\n",
               static_cast<ul>(elt), static_cast<ul>(start), static_cast<ul>(end), ctxSDV->phys_len,
               ctxSDV->base_vec->regnum);
  *n = static_cast<UINT>(end - start);
  return reinterpret_cast<const uint8_t*>(ctxSDV->ptr_vhdr) + 4 + start;
}

const uint8_t* stored(CCTX ctxLOV, CCTX ctxSDV, ELT elt, UINT* n) { return stored(ctxLOV, ctxLOV, ctxSDV, elt, n); }

// The value of n stored bytes at p as the store keeps them: the primary
// context's key word, work buffer and cipher.
VSVAL restore(CCTX ctxSDV, const uint8_t* p, UINT n, ELT elt) {
  const UBINT key = ctxSDV->bit_count;
  if (key == 0) return VSVAL{p, n};
  uint8_t* buf = byte_workbuf(ctxSDV, n);
  if (n == 0) return VSVAL{buf, 0};
  if (key != VS_AESMARK) {
    xor_mask(buf, p, n, static_cast<UINT>(key));
    return VSVAL{buf, n};
  }
  if (n % 16)
    cor::error("vs_next(): damaged store: element %lu of %u bytes is no whole number of blocks: REGNUM: %u\n",
               static_cast<ul>(elt), n, ctxSDV->base_vec->regnum);
  cipher_run(dec_of(ctxSDV), buf, p, n);
  while (n > 0 && buf[n - 1] == 0) n--;
  return VSVAL{buf, n};
}

bool covers(const CTXREG& c, ELT e) { return e > c.beg_count && e <= c.end_index; }

// The context of h whose segment holds element e, else a new one while the
// holds last, else the least recently used, to be moved there by the read.
CTXREG* held_ctx(VsReads::Held& h, ELT e, uint64_t& clock) {
  ++clock;
  if (covers(*h.primary, e)) {
    h.used[0] = clock;
    return h.primary;
  }
  for (size_t i = 0; i < h.extra.size(); i++)
    if (covers(h.extra[i], e)) {
      h.used[i + 1] = clock;
      return &h.extra[i];
    }
  if (h.extra.size() < h.extra.capacity()) {
    CTXREG& x = h.extra.emplace_back();
    x.base_vec = h.primary->base_vec;
    if (h.bytes)
      yreg_open(&x);
    else
      mreg_open(&x);
    h.used.push_back(clock);
    return &x;
  }
  size_t lru = 0;
  for (size_t i = 1; i < h.used.size(); i++)
    if (h.used[i] < h.used[lru]) lru = i;
  h.used[lru] = clock;
  return lru == 0 ? h.primary : &h.extra[lru - 1];
}

void open_map(CCTX ctx, CVID vec, bool grow) {
  ctx->base_vec = vec;
  const ELT len = mreg_open(ctx);
  if (grow) {
    ctx->end_count = 0x4000;
    ctx->bit_index = len;
  }
}

}  // namespace

UINT vs_expkey_len() { return EXPKEY_LEN; }

void vs_expkey(uint8_t* expkey, const uint8_t* key) {
  std::memcpy(expkey, key, 16);
  uint8_t t[4];
  for (int i = 4; i < 44; i++) {
    std::memcpy(t, expkey + 4 * (i - 1), 4);
    if (i % 4 == 0) {
      const uint8_t t0 = t[0];
      t[0] = static_cast<uint8_t>(SBOX[t[1]] ^ RCON[i / 4]);
      t[1] = SBOX[t[2]];
      t[2] = SBOX[t[3]];
      t[3] = SBOX[t0];
    }
    for (int k = 0; k < 4; k++) expkey[4 * i + k] = expkey[4 * (i - 4) + k] ^ t[k];
  }
  OPENSSL_cleanse(t, sizeof t);
}

void vs_create(CVID VUV, CVID LOV, CVID SDV, UINT bit_count) {
  if (VUV) map_create(VUV, 0, 1);
  map_create(LOV, 0, 1);
  byte_create(SDV, 1, bit_count);
}

UINT vs_mtystr(CVID VUV, CVID LOV, CVID SDV) {
  if (!VUV || VUV->vtype == ATOMIC_TYPE || map_length(VUV) == 0) return 0;
  const ELT elt = map_get(VUV, 1);
  const MVAL start = map_get(LOV, elt);
  MVAL end = byte_segend(SDV, elt);
  // 0: not its segment's last element, or the last of an empty segment
  // (then start is 0 too, and so is the next element's offset).
  if (end == 0 && elt < map_length(LOV)) end = map_get(LOV, elt + 1);
  return start == end;
}

void vs_lenchk(CVID ans, CVID LOV, CVID SDV, CVID V_s, UINT len, UINT eqf) {
  VID list = vec_gettemp(ans->dbcnum);
  map_create(list, 16383, 4);
  CTXREG* cl = list->ctxreg;
  open_map(cl, list, false);
  cl->end_count = 0x4000;
  cl->bit_index = 0;
  CTXREG* ctxLOV = LOV->ctxreg;
  CTXREG* ctxSDV = SDV->ctxreg;
  open_map(ctxLOV, LOV, false);
  ctxSDV->base_vec = SDV;
  yreg_open(ctxSDV);
  CTXREG* cv = V_s->ctxreg;
  cv->base_vec = V_s;
  breg_open(cv);
  ELT found = 0;
  for (BITS k = 1;; k++) {
    const POSN elt = breg_nextpos(cv, k);
    if (elt == 0) break;
    UINT n;
    stored(ctxLOV, ctxSDV, elt, &n);
    if (eqf ? n == len : n >= len) mreg_putnext(cl, ++found, elt);
  }
  breg_close(cv);
  yreg_close(ctxSDV);
  mreg_close(ctxLOV);
  mreg_close(cl);
  map2bit_mis(ans, list);
  vec_freetemp(list);
}

ELT vs_open(CTXREG* ctxVUV, CCTX ctxLOV, CCTX ctxSDV) {
  open_map(ctxLOV, ctxLOV->base_vec, true);
  const ELT elts = yreg_open(ctxSDV);
  ctxSDV->left_len = ctxSDV->right_len = 0;
  if (ctxSDV->bit_count == VS_AESMARK) {
    // Round key 0 of the expanded key is the key itself.
    const uint8_t* key = reinterpret_cast<const uint8_t*>(ctxSDV->bit_final);
    ctxSDV->left_len = reinterpret_cast<UBINT>(cipher_ctx(key, 1));
    ctxSDV->right_len = reinterpret_cast<UBINT>(cipher_ctx(key, 0));
  }
  if (!ctxVUV) return elts;
  open_map(ctxVUV, ctxVUV->base_vec, true);
  return ctxVUV->beg_index;
}

void vs_close(CTXREG* ctxVUV, CCTX ctxLOV, CCTX ctxSDV) {
  cipher_free(ctxSDV);
  // The vector manager wipes the work buffer before it frees it.
  yreg_close(ctxSDV);
  mreg_close(ctxLOV);
  if (ctxVUV) mreg_close(ctxVUV);
}

VSVAL vs_next(CTXREG* ctxVUV, CCTX ctxLOV, CCTX ctxSDV, ELT lid) {
  const ELT elt = ctxVUV ? mreg_next(ctxVUV, lid) : lid;
  UINT n;
  const uint8_t* p = stored(ctxLOV, ctxSDV, elt, &n);
  return restore(ctxSDV, p, n, elt);
}

namespace {

// The segments the readers at work may hold, in all.
std::atomic<UINT> g_granted{0};

}  // namespace

VsReads::VsReads(CTXREG* ctxVUV, CTXREG* ctxLOV, CTXREG* ctxSDV, UINT holds) : cu_(ctxVUV), cs_(ctxSDV) {
  lov_.primary = ctxLOV;
  sdv_.primary = ctxSDV;
  sdv_.bytes = true;
  lov_.used.push_back(0);
  sdv_.used.push_back(0);
  // A map of one segment is demoted to a plain map when a context closes,
  // under the primary's feet: it, and a plain map, get no extra contexts.
  // A keyed store's contexts would each take a work buffer of their own.
  const VMREG* lov = ctxLOV->base_vec;
  if (holds > 1 && lov->vtype == CONNECT_TYPE && lov->physlen > 3) lov_.extra.reserve(holds - 1);
  if (holds > 1 && ctxSDV->bit_count == 0) sdv_.extra.reserve(holds - 1);
  granted_ = static_cast<UINT>(lov_.extra.capacity() + sdv_.extra.capacity());
  g_granted.fetch_add(granted_);
}

VsReads::~VsReads() {
  g_granted.fetch_sub(granted_);
  for (CTXREG& x : lov_.extra) mreg_close(&x);
  for (CTXREG& x : sdv_.extra) yreg_close(&x);
  // The primaries stay open.
  if (!lov_.extra.empty()) lov_.primary->base_vec->ctx_valid = 1;
  if (!sdv_.extra.empty()) sdv_.primary->base_vec->ctx_valid = 1;
}

VSVAL VsReads::next(ELT lid) {
  const ELT elt = cu_ ? mreg_next(cu_, lid) : lid;
  CTXREG* s = sdv_.extra.capacity() ? held_ctx(sdv_, elt, clock_) : cs_;
  CTXREG* l = lov_.primary;
  CTXREG* l2 = l;
  if (lov_.extra.capacity()) {
    l = held_ctx(lov_, elt, clock_);
    // The next element's offset, read only within the segment of elt.
    l2 = covers(*l, elt + 1) || elt >= s->end_index ? l : held_ctx(lov_, elt + 1, clock_);
  }
  UINT n;
  const uint8_t* p = stored(l, l2, s, elt, &n);
  return restore(cs_, p, n, elt);
}

UINT vs_read_holds() {
  // Alone, an eighth of the idle pages a vector (a quarter for both).
  const UINT held = g_granted.load();
  const UINT share = (mm_idle_pages() + held) / 4;
  return share > held ? std::min<UINT>(16, (share - held) / 2) : 0;
}

int vs_put(CTXREG* ctxVUV, CCTX ctxLOV, CCTX ctxSDV, ELT lid, const uint8_t* bp, UINT len) {
  const UBINT key = ctxSDV->bit_count;
  if (len > (key == VS_AESMARK ? VS_MAXLEN_AES : VS_MAXLEN)) return VS_TOOLONG;
  const uint8_t* src = bp;
  UINT n = len;
  if (key != 0 && len > 0) {
    uint8_t* buf = byte_workbuf(ctxSDV, key == VS_AESMARK ? (len + 15) & ~UINT{15} : len);
    src = buf;
    if (key == VS_AESMARK)
      n = aes_encrypt(ctxSDV, buf, bp, len);
    else
      xor_mask(buf, bp, len, static_cast<UINT>(key));
  }
  const UINT off = yreg_putnext(ctxSDV, src, n);
  if (off == 0xFFFFFFFF)
    cor::error("vs_put(): append of %u bytes refused: REGNUM: %u\n", n, ctxSDV->base_vec->regnum);
  const ELT elt = ctxSDV->beg_index;
  mreg_putnext(ctxLOV, elt, off);
  if (ctxVUV) mreg_putnext(ctxVUV, lid, elt);
  return 0;
}

namespace {

// The survivors of a partly emptied segment moved down behind each other,
// their new offsets written to LOV; the block shrunk unless it is the
// smallest or still more than half full.
void rebuild_seg(CVID seg, ELT before, ELT cnt, CVID E_s, CCTX ctxLOV) {
  VHDR* h = getaddr(seg);
  BYTE* data = reinterpret_cast<BYTE*>(h) + 4;
  const UINT physlen = seg->physlen;
  ELT e = before + 1;
  while (!bit_pos2cnt(E_s, e)) e++;
  MVAL dst = mreg_next(ctxLOV, e);
  ELT kept = e - before - 1;
  for (; e <= before + cnt; e++) {
    if (bit_pos2cnt(E_s, e)) continue;
    const MVAL start = mreg_next(ctxLOV, e);
    const MVAL end = e == before + cnt ? physlen : mreg_next(ctxLOV, e + 1);
    if (start > end || end > physlen || dst > start)
      cor::error("vs_delete(): damaged store: element %lu at %lu..%lu of %u bytes: REGNUM: %u\n", static_cast<ul>(e),
                 static_cast<ul>(start), static_cast<ul>(end), physlen, seg->regnum);
    std::memmove(data + dst, data + start, end - start);
    mreg_putnext(ctxLOV, e, dst);
    dst += end - start;
    kept++;
  }
  h->set_length(static_cast<UINT>(dst));
  seg->physlen = static_cast<UINT>(dst);
  con_update(seg, kept, 0);
  const UINT code = h->blksiz();
  seg->vflag |= DIRTY_VFLAG;
  if (code != 1 && dst + 4 <= (UINT{1} << (code + 2))) shrinkvec(seg, static_cast<UINT>(dst + 4));
  freeaddr(seg);
}

}  // namespace

bool vs_unitmap_sparse(CVID VUV) {
  if (VUV->vtype == ATOMIC_TYPE || pool_temporary(VUV->pool)) return false;
  UBINT segs = 1;
  if (VUV->vtype == CONNECT_TYPE) {
    segs = 0;
    for (VID seg = con_get_first_seg(VUV); seg; seg = con_it_next_seg(seg)) segs++;
  }
  return UBINT{map_length(VUV)} * 10 < UBINT{9} * vec_maxlen(VUV, 4) * segs;
}

namespace {

// The unit map renumbered after deletion: inverted into element -> value
// id, the deleted elements' entries dropped, and inverted again over the
// surviving value ids (the values left in that map), so that survivors
// keep their order on both sides and count from 1.
void renumber_units(CVID VUV, CVID E_s) {
  const UINT db = VUV->dbcnum;
  const ELT nvals = map_length(VUV);
  VID all = vec_gettemp(db), EUV = vec_gettemp(db), kept = vec_gettemp(db);
  bit_mask(all, 1, nvals);
  map_inverse(EUV, all, all, VUV);
  deletelt_sel(EUV, E_s);
  map2bit(kept, EUV);
  const ELT n = map_length(EUV);
  bit_mask(all, 1, n);
  map_inverse(VUV, kept, all, EUV);
  // A map left well below its capacity is copied into blocks that fit.
  if (vs_unitmap_sparse(VUV)) map_sel(VUV, VUV, all);
  vec_freetemp(kept);
  vec_freetemp(EUV);
  vec_freetemp(all);
}

}  // namespace

void vs_delete(CVID VUV, CVID LOV, CVID SDV, CVID L_s) {
  if (bit_onesXL(L_s) == 0) return;
  const bool unit = VUV && VUV->vtype != ATOMIC_TYPE;
  VID E_s = L_s;
  if (unit) {
    // Every element holds one value: the inversions below rely on it.
    const ELT nvals = map_length(VUV), nelts = map_length(LOV);
    if (nvals != nelts)
      cor::error("vs_delete(): damaged store: %lu value ids for %lu elements: REGNUM: %u\n", static_cast<ul>(nvals),
                 static_cast<ul>(nelts), VUV->regnum);
    E_s = vec_gettemp(VUV->dbcnum);
    map2bit_ndx(E_s, VUV, L_s);
  }
  // Step through the segments: emptied ones are remembered by the number of
  // survivors before them, partly emptied ones compacted.
  std::vector<ELT> emptied;
  CTXREG* ctxLOV = LOV->ctxreg;
  open_map(ctxLOV, LOV, false);
  ELT before = 0, survivors = 0;
  for (VID seg = con_get_first_seg(SDV); seg; seg = con_it_next_seg(seg)) {
    const ELT cnt = con_node_bits(seg);
    const ELT del = cnt ? bit_count2(E_s, before + cnt) - bit_count2(E_s, before) : 0;
    if (del == cnt && cnt) {
      con_update(seg, 0, 0);
      emptied.push_back(survivors);
    } else if (del) {
      rebuild_seg(seg, before, cnt, E_s, ctxLOV);
    }
    before += cnt;
    survivors += cnt - del;
  }
  mreg_close(ctxLOV);
  if (survivors > 0) {
    for (ELT posn : emptied) con_delete(SDV, posn, 1);
  } else if (!emptied.empty()) {
    // Nothing survives: one segment stays, its bytes dropped.
    if (emptied.size() > 1) con_delete(SDV, 0, emptied.size() - 1);
    for (VID seg = con_get_first_seg(SDV); seg; seg = con_it_next_seg(seg)) {
      if (!seg->physlen) continue;
      getaddr(seg)->set_length(0);
      seg->physlen = 0;
      seg->vflag |= DIRTY_VFLAG;
      shrinkvec(seg, 4);
      freeaddr(seg);
    }
  }
  deletelt_sel(LOV, E_s);
  if (unit) {
    renumber_units(VUV, E_s);
    vec_freetemp(E_s);
  }
}
