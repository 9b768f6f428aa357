// Selection on columns (tuples to entities and back, the parts of a meta
// column, samples) and the session's big work buffer.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bitfmt.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/mm/mm.h"
#include "engine/tst/terror.h"
#include "engine/tst/trand.h"

ColLimits col_limits;

namespace {

thread_local uint32_t t2e_route = 0;
RANCTX* sample_ctx = nullptr;

#define SEL_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'S', level, __VA_ARGS__)

// The session's temporaries of one call, given back in reverse order.
class Temps {
 public:
  explicit Temps(uint32_t db) : db_(db) {}
  ~Temps() {
    for (auto it = v_.rbegin(); it != v_.rend(); ++it) vec_freetemp(*it);
  }
  Temps(const Temps&) = delete;
  Temps& operator=(const Temps&) = delete;
  VID get() {
    VID v = vec_gettemp(db_);
    v_.push_back(v);
    return v;
  }

 private:
  uint32_t db_;
  std::vector<VID> v_;
};

// The big buffer taken for a scope when the session holds none.
class BigBuf {
 public:
  BigBuf(uint32_t db, uint64_t cnt, bool want) : db_(db), took_(want && col_bigbuf_alloc(db, cnt, 0) == 1) {}
  ~BigBuf() {
    if (took_) col_bigbuf_free(db_);
  }
  BigBuf(const BigBuf&) = delete;
  BigBuf& operator=(const BigBuf&) = delete;

 private:
  uint32_t db_;
  bool took_;
};

inline bool is_atomic(CVID v) { return v->vtype == ATOMIC_TYPE; }
inline void set_empty(CVID v) { vec_atomic(v, 0); }

// Set operations where a missing vector is the empty set.
void set_copy(CVID dst, CVID src) {
  if (src == nullptr)
    set_empty(dst);
  else if (dst != src)
    vec_copy(dst, src);
}
void set_or(CVID dst, CVID a, CVID b) {
  if (a == nullptr || b == nullptr)
    set_copy(dst, a == nullptr ? b : a);
  else
    bit_boolop(dst, a, b, BOOL_OR);
}
void set_and(CVID dst, CVID a, CVID b) {
  if (a == nullptr || b == nullptr)
    set_empty(dst);
  else
    bit_boolop(dst, a, b, BOOL_AND);
}
void set_andnot(CVID dst, CVID a, CVID b) {
  if (a == nullptr || b == nullptr)
    set_copy(dst, a);
  else
    bit_boolop(dst, a, b, BOOL_ANDNOT);
}

constexpr uint32_t MASK_RN = 0x11;  // RSV and NSV

// dst = the ordinals 1..n not in X.
void complement(CVID dst, uint64_t n, CVID X) {
  if (n == 0) {
    set_empty(dst);
    return;
  }
  bit_mask(dst, 1, n);
  if (X != nullptr) bit_boolop(dst, dst, X, BOOL_ANDNOT);
}

}  // namespace

void col_set_limits(const ColLimits* lim) { col_limits = lim ? *lim : ColLimits{}; }
void col_set_sample_ctx(RANCTX* ran) { sample_ctx = ran; }

void col_sample_draw(CVID sel, uint64_t n, uint64_t N) {
  if (sample_ctx != nullptr)
    bit_sample_ctx(sel, n, N, sample_ctx);
  else
    bit_sample(sel, n, N);
}

// ---- Work buffers ----

uint64_t col_cache_size() { return static_cast<uint64_t>(pagecount()) * vec_datasize(); }

uint32_t col_bigbuf_size(uint32_t dbcnum) {
  UINT sz = 0;
  return vec_bigbuf(dbcnum, &sz) != nullptr ? sz : 0;
}

uint32_t col_bigbuf_alloc(uint32_t dbcnum, uint64_t cnt, uint32_t bigf) {
  UINT sz = 0;
  if (vec_bigbuf(dbcnum, &sz) != nullptr) return 0;
  vec_bigbuf_alloc(dbcnum, bigf ? 2 * cnt : cnt);
  return 1;
}

void col_bigbuf_free(uint32_t dbcnum) { vec_bigbuf_free(dbcnum); }

uint64_t col_remap_want(uint64_t len) {
  if (len <= 0x1000000) return len / 4;
  if (len <= 0x4000000) return 0x800000;
  if (len <= 0x10000000) return 0x1000000;
  if (len <= 0x20000000) return 0x2000000;
  return 0x4000000;
}

uint32_t col_remap_alloc(uint32_t dbcnum, uint64_t len, uint32_t bigf) {
  const uint64_t want = col_remap_want(len);
  UINT sortsz = 0;
  vec_sortbuf(dbcnum, &sortsz);
  if (sortsz >= want) return 0;
  return col_bigbuf_alloc(dbcnum, want, bigf);
}

uint32_t col_log2(uint64_t N) {
  static constexpr uint8_t ones8[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
      B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
  };
  if (N == 0) return 0;
  N |= N >> 1;
  N |= N >> 2;
  N |= N >> 4;
  N |= N >> 8;
  N |= N >> 16;
  N |= N >> 32;
  uint32_t cnt = 0;
  for (int b = 0; b < 8; b++) {
    const uint8_t byte = static_cast<uint8_t>(N >> (8 * b));
    cnt += ones8[byte];
    if (byte != 0xFF) break;
  }
  return cnt - 1;
}

// ---- Parts of a meta column ----

uint32_t col_filter_RSV(CVID T_s, CID delta, CID base, CID sel) {
  const uint32_t db = T_s->dbcnum;
  ColOpen b(db, base, MASK_RN), d(db, delta, MASK_RN);
  uint32_t ctype;
  if (delta != 0) {
    set_andnot(T_s, b.cs.RSV, d.cs.NSV);
    set_or(T_s, T_s, d.cs.RSV);
    ctype = d.cs.ctype;
  } else {
    set_copy(T_s, b.cs.RSV);
    ctype = b.cs.ctype;
  }
  if (sel != 0) {
    ColOpen s(db, sel, 0x01);
    set_and(T_s, T_s, s.cs.RSV);
  }
  return ctype;
}

void col_filter_NSV(CVID N_s, CID delta, CID base, CID sel) {
  const uint32_t db = N_s->dbcnum;
  ColOpen b(db, base, MASK_RN), d(db, delta, MASK_RN);
  if (delta != 0) {
    set_andnot(N_s, b.cs.NSV, d.cs.RSV);
    set_or(N_s, N_s, d.cs.NSV);
  } else {
    set_copy(N_s, b.cs.NSV);
  }
  if (sel != 0) {
    ColOpen s(db, sel, 0x01);
    set_and(N_s, N_s, s.cs.RSV);
  }
}

void col_filter_vecs(CVID deltaT_s, CVID deltaN_s, CVID baseT_s, CVID baseN_s, CID delta, CID base, CVID selT_s) {
  const uint32_t db = baseT_s->dbcnum;
  ColOpen b(db, base, MASK_RN), d(db, delta, MASK_RN);
  if (delta != 0) {
    Temps t(db);
    VID changed = t.get();
    set_or(changed, d.cs.RSV, d.cs.NSV);
    set_andnot(baseT_s, b.cs.RSV, changed);
    set_andnot(baseN_s, b.cs.NSV, changed);
    set_copy(deltaT_s, d.cs.RSV);
    set_copy(deltaN_s, d.cs.NSV);
  } else {
    set_empty(deltaT_s);
    set_empty(deltaN_s);
    set_copy(baseT_s, b.cs.RSV);
    set_copy(baseN_s, b.cs.NSV);
  }
  if (selT_s != nullptr)
    for (CVID v : {deltaT_s, deltaN_s, baseT_s, baseN_s}) set_and(v, v, selT_s);
}

void col_meta_allset(CVID allT_s, CID delta, CID base) {
  const uint32_t db = allT_s->dbcnum;
  ColOpen b(db, base, MASK_RN), d(db, delta, MASK_RN);
  set_or(allT_s, b.cs.RSV, b.cs.NSV);
  if (delta != 0) {
    set_or(allT_s, allT_s, d.cs.RSV);
    set_or(allT_s, allT_s, d.cs.NSV);
  }
}

int col_exist_i(CVID T_s, CID delta, CID base, uint32_t what) {
  const uint32_t db = T_s->dbcnum;
  SEL_TRACE(3, "col_exist_i(%lu %lu %u): enter\n", static_cast<unsigned long>(delta),
            static_cast<unsigned long>(base), what);
  ColOpen b(db, base, MASK_RN), d(db, delta, MASK_RN);
  if (delta != 0) {
    switch (what) {
      case 49: {
        set_or(T_s, b.cs.RSV, b.cs.NSV);
        set_or(T_s, T_s, d.cs.RSV);
        set_or(T_s, T_s, d.cs.NSV);
        break;
      }
      case 50:
        set_andnot(T_s, b.cs.RSV, d.cs.NSV);
        set_or(T_s, T_s, d.cs.RSV);
        break;
      case 52:
        set_or(T_s, d.cs.RSV, d.cs.NSV);
        break;
      case 53:
        set_copy(T_s, d.cs.RSV);
        break;
      case 54:
        set_copy(T_s, d.cs.NSV);
        break;
      default:
        set_andnot(T_s, b.cs.NSV, d.cs.RSV);
        set_or(T_s, T_s, d.cs.NSV);
        break;
    }
  } else {
    CVID N = b.cs.ctype == CT_META_G ? nullptr : b.cs.NSV;
    switch (what) {
      case 49:
      case 52:
        set_or(T_s, b.cs.RSV, N);
        break;
      case 50:
      case 53:
        set_copy(T_s, b.cs.RSV);
        break;
      default:
        set_copy(T_s, N);
        break;
    }
  }
  SEL_TRACE(4, "col_exist_i(): return 0\n");
  return 0;
}

// ---- Tuples to entities ----

void col_map2bit(CVID dst, CVID map, CVID X_s) {
  if (set_ones(X_s) >= col_limits.multi_min && col_multi_map2bit(dst->dbcnum, dst, map, X_s) == 0) return;
  map2bit_ndx(dst, map, X_s);
}

uint32_t col_T2E_route() { return t2e_route; }

EID col_T2E(CVID E_s, const CSTATS* c, CVID T_s, int* stop) {
  const uint32_t db = E_s->dbcnum;
  const ColLimits& L = col_limits;
  const bool inv = c->ctype == CT_META_I;
  const uint64_t rows = inv || c->EUV == nullptr ? 0 : map_length(c->EUV);
  const uint64_t vals = c->RUS == nullptr ? 0 : c->rus_len;
  if (stop) *stop = 0;
  if (T_s == nullptr) {
    t2e_route = T2E_ALL;
    if (c->ctype == CT_META) {
      set_copy(E_s, c->ESV);
    } else if (c->ctype == CT_META_F) {
      Temps t(db);
      VID all = t.get();
      complement(all, rows, nullptr);
      if (rows == 0)
        set_empty(E_s);
      else
        col_map2bit(E_s, c->EUV, all);
    } else {
      cor::error("col_T2E(): bad ctype: %x\n", c->ctype);
    }
    return 0;
  }
  if (!inv && is_atomic(T_s)) {
    t2e_route = T2E_ONE;
    const BITS k = T_s->vvalue == 0 || c->RSV == nullptr ? 0 : bit_pos2cnt(c->RSV, T_s->vvalue);
    if (k == 0) {
      set_empty(E_s);
      return 0;
    }
    vec_atomic(E_s, map_get(c->EUV, k));
    return 1;
  }
  Temps t(db);
  VID X = t.get();
  if (c->RSV == nullptr)
    set_empty(X);
  else
    X = ordinals_in(X, c->RSV, T_s);
  const uint64_t sel = set_ones(X);
  if (sel == 0) {
    t2e_route = T2E_NONE;
    set_empty(E_s);
    return 0;
  }
  if (vals > 0 && (inv ? sel == set_ones(c->RSV) : sel == rows)) {
    t2e_route = T2E_FULL;
    set_copy(E_s, c->ESV);
    return sel;
  }
  if (inv || (vals > 0 && vals * L.t2e_lists < sel)) {
    // Record the ordinals of the lists that meet T_s.
    std::vector<BITS> met;
    const BITS tones = set_ones(T_s);
    const POSN first = bit_index2(T_s, 1), final = bit_final(T_s);
    const bool sparse = vals > L.t2e_sparse_vals && (final + 1 - first) * 9 > tones * 10;
    t2e_route = sparse ? T2E_SPARSE : T2E_LISTS;
    VID left = nullptr;
    if (sparse) {
      left = t.get();
      vec_copy(left, T_s);
    }
    for (uint64_t k = 1; k <= vals; k++) {
      VID list = vec_get(c->RUS, k);
      const bool meets = bit_exist(list, sparse ? left : T_s) != 0;
      if (meets) {
        met.push_back(k);
        if (sparse) bit_boolop(left, left, list, BOOL_ANDNOT);
      }
      vec_free(list);
      if (sparse && meets && bit_ones(left) == 0) break;
    }
    VID O = t.get();
    set_empty(O);
    if (!met.empty()) cast_int2bit(O, met.data(), static_cast<UINT>(met.size()), 0);
    bit_cntndx(E_s, c->ESV, O, 1);
    return sel;
  }
  if (vals == 0) {
    t2e_route = T2E_FUNC;
    col_map2bit(E_s, c->EUV, X);
    return sel;
  }
  if (rows == vals && sel * 2 > rows) {
    t2e_route = T2E_UNIQUE;
    VID U = t.get();
    complement(U, vals, X);
    VID V = t.get();
    col_map2bit(V, c->EUV, U);
    set_andnot(E_s, c->ESV, V);
    return sel;
  }
  if (rows * 8 < sel * 10 && vals * (rows - sel) < rows * L.t2e_abaf) {
    VID U = t.get();
    complement(U, rows, X);
    VID C = t.get();
    col_map2bit(C, c->EUV, U);
    if (set_ones(C) < L.t2e_cands) {
      t2e_route = T2E_ABAF;
      // The lists of the unselected tuples, for the candidates only.
      VID P = t.get();
      bit_cntndx(P, c->RSV, U, 1);
      VID cESV = t.get();
      set_empty(cESV);
      VID cRUS = t.get();
      c_create(cRUS, 0);
      UINT rc;
      {
        BigBuf bb(db, sel / 4, sel > L.bigbuf_min);
        rc = map2rus_sel(cESV, cRUS, c->RSV, c->EUV, P);
      }
      if (rc != 0 || col_abort(db)) {
        set_empty(E_s);
        if (stop) *stop = COL_DEADLINE;
        return 0;
      }
      std::vector<BITS> dropped;
      VID diff = t.get();
      const BITS ncand = set_ones(cESV);
      for (BITS j = 1; j <= ncand; j++) {
        const POSN e = bit_index2(cESV, j);
        const BITS k = bit_pos2cnt(c->ESV, e);
        VID full = vec_get(c->RUS, k);
        VID unsel = vec_get(cRUS, j);
        bit_boolop(diff, full, unsel, BOOL_ANDNOT);
        if (bit_ones(diff) == 0) dropped.push_back(e);
        vec_free(unsel);
        vec_free(full);
      }
      set_empty(diff);
      if (!dropped.empty()) cast_int2bit(diff, dropped.data(), static_cast<UINT>(dropped.size()), 0);
      set_andnot(E_s, c->ESV, diff);
      return sel;
    }
  }
  t2e_route = T2E_MAP;
  col_map2bit(E_s, c->EUV, X);
  return sel;
}

int col_entities_i(CVID E_s, CID delta, CID base, CVID T_s, uint32_t ctype) {
  const uint32_t db = E_s->dbcnum;
  SEL_TRACE(3, "col_entities_i(%lu %lu %u): enter\n", static_cast<unsigned long>(delta),
            static_cast<unsigned long>(base), ctype);
  const uint32_t mask = ctype >= CT_EMPTY && ctype <= CT_META_I ? type2mask[ctype - CT_EMPTY] : 0x1F;
  int stop = 0;
  {
    ColOpen b(db, base, mask);
    if (delta == 0) {
      col_T2E(E_s, &b.cs, T_s, &stop);
    } else {
      ColOpen d(db, delta, mask);
      Temps t(db);
      VID B = t.get();
      set_andnot(B, b.cs.RSV, d.cs.NSV);
      set_andnot(B, B, d.cs.RSV);
      if (T_s != nullptr) set_and(B, B, T_s);
      VID E2 = t.get();
      col_T2E(E_s, &b.cs, B, &stop);
      if (stop == 0) col_T2E(E2, &d.cs, T_s, &stop);
      if (stop == 0) set_or(E_s, E_s, E2);
    }
  }
  if (stop == 0 && col_abort(db)) stop = COL_DEADLINE;
  if (stop != 0) set_empty(E_s);
  SEL_TRACE(4, "col_entities_i(): return %d\n", stop);
  return stop;
}

// ---- Entities to tuples ----

uint32_t col_select_path_cnt(uint64_t tups, uint64_t cntT, uint64_t vals, uint64_t cntE) {
  const ColLimits& L = col_limits;
  if (vals == 0) return 0;
  const uint64_t notE = vals > cntE ? vals - cntE : 0;
  const uint64_t avg = tups / vals;
  const bool mostly = notE <= cntE;
  if (tups == vals || vals * 10 >= tups * 9) {
    if (mostly) return notE * 8 < cntT ? 1 : 0;
    return cntE * 2 < cntT ? 2 : 0;
  }
  uint64_t notmax, entmax;
  bool most = mostly;
  if (cntT * 16 < tups) {
    notmax = L.path_not1;
    entmax = L.path_ent1;
  } else if (tups < L.path_huge) {
    notmax = L.path_not2;
    entmax = L.path_ent2;
  } else {
    notmax = L.path_not3;
    entmax = L.path_ent3;
    most = cntE >= 2 * notE;
  }
  if (most) return notE < notmax && avg * notE * 4 < cntT * 3 ? 1 : 0;
  return avg * cntE * 4 < cntT * 3 && cntE <= entmax ? 2 : 0;
}

uint32_t col_select_path(CVID RSV, CVID EUV, CVID T_s, CVID ESV, CVID RUS, CVID E_s) {
  (void)RSV;
  (void)ESV;
  const uint64_t tups = EUV == nullptr ? 0 : map_length(EUV);
  const uint64_t vals = RUS == nullptr ? 0 : c_length(RUS);
  return col_select_path_cnt(tups, set_ones(T_s), vals, set_ones(E_s));
}

void col_or_ruvs(CVID T_s, CVID RUS, CVID X_s) {
  set_empty(T_s);
  if (is_atomic(X_s)) {
    if (X_s->vvalue != 0) {
      VID list = vec_get(RUS, X_s->vvalue);
      vec_copy(T_s, list);
      vec_free(list);
    }
    return;
  }
  const BITS n = bit_ones(X_s);
  if (n == 0) return;
  if (n >= 3) {
    rus2bit_sel(T_s, RUS, X_s);
    return;
  }
  const POSN first = bit_index2(X_s, 1), last = bit_final(X_s);
  VID a = vec_get(RUS, first);
  if (first == last) {
    vec_copy(T_s, a);
  } else {
    VID b = vec_get(RUS, last);
    bit_boolop(T_s, a, b, BOOL_OR);
    vec_free(b);
  }
  vec_free(a);
}

namespace {

// cnt bits of src from bit s into dst from bit d (dst zero there).
void or_bits(uint64_t* dst, uint64_t d, const uint64_t* src, uint64_t s, uint64_t cnt) {
  while (cnt != 0) {
    const uint64_t take = std::min<uint64_t>(cnt, 64 - (d & 63));
    const uint64_t sh = s & 63;
    uint64_t w = src[s >> 6] >> sh;
    if (sh + take > 64) w |= src[(s >> 6) + 1] << (64 - sh);
    if (take < 64) w &= (uint64_t{1} << take) - 1;
    dst[d >> 6] |= w << (d & 63);
    d += take;
    s += take;
    cnt -= take;
  }
}

// The hit word of 64 entities against a range of span entities from lo:
// bit j is whether e[j] - lo < span.
uint64_t range_word(const UBINT* e, uint64_t lo, uint64_t span) {
  uint64_t word = 0;
  for (size_t j = 0; j < 64; j++) word = (word >> 1) | (uint64_t{e[j] - lo < span} << 63);
  return word;
}

// The same, four entities a compare (the unsigned test as a signed one of
// both sides less 2^63).
__attribute__((target("avx2"))) uint64_t range_word_avx2(const UBINT* e, uint64_t lo, uint64_t span) {
  const __m256i flip = _mm256_set1_epi64x(INT64_MIN);
  const __m256i from = _mm256_set1_epi64x(static_cast<int64_t>(lo));
  const __m256i lim = _mm256_set1_epi64x(static_cast<int64_t>(span ^ uint64_t{1} << 63));
  uint64_t word = 0;
  for (int q = 0; q < 16; q++) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + 4 * q));
    const __m256i d = _mm256_xor_si256(_mm256_sub_epi64(v, from), flip);
    const __m256i in = _mm256_cmpgt_epi64(lim, d);
    word |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(in))) << (4 * q);
  }
  return word;
}

// The hit words of m 32-bit entities (the last word's bits past m zero),
// sixteen a compare: against the range of span from lo, or, with a bitmap
// set over it (bit span 0), each one's bit gathered. The hits' count.
// GCC 12's intrinsics pass _mm512_undefined_* on as uninitialized: a false
// alarm in its headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f,avx512bw,popcnt"))) BITS hit_words_avx512(const uint32_t* e, size_t m, uint32_t lo,
                                                                          uint32_t span, const uint64_t* set,
                                                                          uint64_t* out) {
  const __m512i from = _mm512_set1_epi32(static_cast<int>(lo));
  const __m512i lim = _mm512_set1_epi32(static_cast<int>(span));
  const __m512i low5 = _mm512_set1_epi32(31);
  const __m512i one = _mm512_set1_epi32(1);
  const auto* bits = reinterpret_cast<const int*>(set);
  BITS ones = 0;
  for (size_t i = 0; i < m; i += 64) {
    uint64_t word = 0;
    for (size_t q = 0; q < 4; q++) {
      const size_t at = i + 16 * q;
      if (at >= m) break;
      const __mmask16 live = m - at >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << (m - at)) - 1);
      const __m512i d = _mm512_sub_epi32(_mm512_maskz_loadu_epi32(live, e + at), from);
      __mmask16 hit;
      if (set == nullptr) {
        hit = _mm512_mask_cmplt_epu32_mask(live, d, lim);
      } else {
        const __m512i c = _mm512_min_epu32(d, lim);
        const __m512i w = _mm512_i32gather_epi32(_mm512_srli_epi32(c, 5), bits, 4);
        hit = _mm512_mask_test_epi32_mask(live, _mm512_srlv_epi32(w, _mm512_and_si512(c, low5)), one);
      }
      word |= static_cast<uint64_t>(hit) << (16 * q);
    }
    out[i / 64] = word;
    ones += static_cast<BITS>(__builtin_popcountll(word));
  }
  return ones;
}
#pragma GCC diagnostic pop

// The tuples of RSV whose entity is in selE_s, by one pass over the entity
// map against a flat bitmap of selE_s's span (in ranges of whole words on
// the workers, each writing its own words of the hits in element order),
// the hits spread onto RSV's tuples and written as fresh code from the
// words; then cut to within. False, nothing done, when within holds too
// few of RSV's tuples for a pass over all of them or the span is too wide
// for the bitmap.
bool select_by_bitmap(CVID T_s, const CSTATS* col, CVID within, CVID selE_s) {
  const uint32_t db = T_s->dbcnum;
  const BITS n = set_ones(col->RSV);
  if (col_limits.select_pass == 0 || n == 0 || selE_s->vtype == ATOMIC_TYPE || col->RSV->vtype == ATOMIC_TYPE) return false;
  if (within != col->RSV && set_ones(within) * col_limits.select_pass < n) return false;
  const POSN lo = bit_index2(selE_s, 1), hi = bit_final(selE_s);
  const uint64_t span = hi - lo + 1;
  if (span / 8 > n * col_limits.select_span) return false;
  // One run of entities (a comparison over a domain in value order) is a
  // range test, else the bitmap's.
  const bool range = set_ones(selE_s) == span;
  const bool avx2 = range && bit_simd_level() >= BIT_SIMD_AVX2;
  // Entities below 2^32 read from the map's blocks as they are stored
  // (up to four bytes) and tested sixteen at a time.
  const bool wide = bit_simd_level() >= BIT_SIMD_AVX512 && hi < UINT32_MAX;
  std::vector<uint64_t> in(range ? 0 : span / 64 + 1, 0);
  if (!range) {
    set_runs(selE_s, [&](POSN first, ELT cnt) {
      for (POSN e = first - lo; e < first - lo + cnt; e++) in[e >> 6] |= uint64_t{1} << (e & 63);
    });
  }
  std::vector<uint64_t> hits(n / 64 + 1, 0);
  // Small ranges dealt to the threads (a late one holds back little).
  // Where RSV is all of 1 to n, element k is tuple k: the ranges (whole
  // windows of the coder) are coded in order as they are done, the caller
  // coding beside its workers (one for each thread); else the hits are
  // spread onto RSV's tuples at the end.
  const bool dense = bit_final(col->RSV) == n;
  const MapRanges r = col_map_ranges(n, dense ? 64 * ELT{BIT_WINDOW_WORDS} : 64, 16);
  const std::vector<ELT>& cuts = r.cuts;
  std::vector<BITS> found(cuts.size() - 1, 0);
  // The session's generator is open only from the first range's code to
  // the last's: the pass's own objects are made and removed outside.
  BGEN* g = nullptr;
  std::optional<BitWordsCoder> coder;
  auto code = [&](uint32_t k) {
    if (k == 0) coder.emplace(g = gen_open(T_s, GEN_DIRECT));
    const size_t from = (cuts[k] - 1) / 64;
    const bool last = k + 2 == cuts.size();
    coder->add(hits.data() + from, (last ? hits.size() : (cuts[k + 1] - 1) / 64) - from);
    if (last) {
      coder->finish();
      coder.reset();
      gen_close(g);
    }
  };
  const int rc = col_map_pass(db, col->EUV, cuts, dense && r.threads > 1 ? r.threads : r.threads - 1, [&](uint32_t pdb, uint32_t, uint32_t k, CCTX c, ELT first, ELT cnt) {
    // A buffer within the first-level cache, a whole number of words.
    std::vector<UBINT> buf(4096);
    std::vector<uint32_t> buf4(wide ? buf.size() : 0);
    const UBINT* b = buf.data();
    const uint64_t* set = in.data();
    BITS ones = 0;
    for (ELT at = first; at < first + cnt; at += buf.size()) {
      const size_t m = static_cast<size_t>(std::min<ELT>(buf.size(), first + cnt - at));
      uint64_t* out = hits.data() + (at - 1) / 64;
      if (wide && mreg_get_range_u4(c, at, buf4.data(), static_cast<UINT>(m))) {
        ones += hit_words_avx512(buf4.data(), m, static_cast<uint32_t>(lo), static_cast<uint32_t>(span),
                                 range ? nullptr : set, out);
        if (col_abort(pdb)) return COL_DEADLINE;
        continue;
      }
      mreg_get_range_u8(c, at, buf.data(), static_cast<UINT>(m));
      for (size_t i = 0; i < m; i += 64) {
        const size_t w = std::min<size_t>(64, m - i);
        uint64_t word = 0;
        if (range && w == 64) {
          word = avx2 ? range_word_avx2(b + i, lo, span) : range_word(b + i, lo, span);
        } else if (range) {
          for (size_t j = w; j-- > 0;) word = word << 1 | uint64_t{b[i + j] - lo < span};
        } else {
          for (size_t j = 0; j < w; j++) {
            // Bit span of the bitmap is 0: entities outside it test there,
            // without a branch. Each hit comes in at the top, the word
            // shifting down (constant shifts).
            const uint64_t e = std::min<uint64_t>(b[i + j] - lo, span);
            word = (word >> 1) | (set[e >> 6] >> (e & 63) << 63);
          }
          if (w < 64) word >>= 64 - w;
        }
        out[i / 64] = word;
        ones += static_cast<BITS>(std::popcount(word));
      }
      if (col_abort(pdb)) return COL_DEADLINE;
    }
    found[k] = ones;
    return 0;
  }, dense ? std::function<void(uint32_t)>(code) : nullptr);
  BITS total = 0;
  for (BITS f : found) total += f;
  // A failed pass leaves the deadline to the caller's col_abort.
  if (total == 0 || rc != 0) {
    set_empty(T_s);
  } else if (!dense) {
    // Element k is RSV's k-th tuple: the hits move onto its tuples, run by
    // run.
    std::vector<uint64_t> spread(bit_final(col->RSV) / 64 + 1, 0);
    uint64_t from = 0;
    set_runs(col->RSV, [&](POSN first, ELT cnt) {
      or_bits(spread.data(), first - 1, hits.data(), from, cnt);
      from += cnt;
    });
    BGEN* sg = gen_open(T_s, GEN_DIRECT);
    put_words(sg, spread.data(), spread.size());
    gen_close(sg);
  }
  if (within != col->RSV) set_and(T_s, T_s, within);
  return true;
}

// The flat route's entities read over the workers: the ones of X_s up to
// f.top decoded here in rounds of eight threads' worth (2^20 ordinals in
// production), each round's ordinals cut into ranges that col_map_pass
// hands out (each thread reading EUV through its own context at them);
// the hits marked in f's shared words.
bool flat_in_parts(uint32_t db, Map2BitFlat& f, CVID EUV, CVID X_s, BITS* found, UINT* rc) {
  const BITS n = bit_onesXL(X_s);
  if (col_map_ranges(n, 1, 1, col_limits.flat_elts).threads < 2) return false;
  std::vector<UBINT> ord(static_cast<size_t>(std::min<BITS>(n, 8 * col_limits.flat_elts)));
  CCTX xc = X_s->ctxreg;
  POSN pos = 0;
  breg_openrunsXL(xc, &pos);
  OnesRun runs[512];
  UINT got = 0, next = 0;
  POSN at = 0;
  BITS left = 0;
  bool end = false;
  *found = 0;
  *rc = 0;
  while (!end) {
    size_t m = 0;
    while (m < ord.size()) {
      if (left == 0) {
        if (next == got) {
          got = breg_runsXL(xc, &pos, runs, 512);
          next = 0;
          if (got == 0) {
            end = true;
            break;
          }
        }
        at = runs[next].first;
        left = runs[next++].count;
      }
      if (at > f.top) {
        end = true;
        break;
      }
      const BITS take = std::min<BITS>({left, ord.size() - m, f.top - at + 1});
      for (BITS j = 0; j < take; j++) ord[m++] = at + j;
      at += take;
      left -= take;
    }
    if (m == 0) break;
    const MapRanges r = col_map_ranges(m, 1, 4, col_limits.flat_elts);
    std::vector<BITS> hits(r.cuts.size() - 1, 0);
    const int prc = col_map_pass(db, EUV, r.cuts, r.threads - 1,
                                 [&](uint32_t, uint32_t, uint32_t k, CCTX c, ELT first, ELT cnt) -> int {
                                   std::vector<UBINT> val(static_cast<size_t>(std::min<ELT>(cnt, 8192)));
                                   for (ELT i = first; i < first + cnt;) {
                                     const UINT N = static_cast<UINT>(std::min<ELT>(val.size(), first + cnt - i));
                                     const UBINT* o = ord.data() + (i - 1);
                                     std::copy(o, o + N, val.begin());
                                     mreg_get_multi_u8(c, val.data(), N);
                                     hits[k] += map2bit_flat_test(f, o, val.data(), N, true);
                                     i += N;
                                   }
                                   return 0;
                                 });
    if (prc != 0) cor::error("flat_in_parts(): the pass answered %d\n", prc);
    for (BITS h : hits) *found += h;
    if (const int a = col_abort(db)) {
      *rc = static_cast<UINT>(a);
      break;
    }
  }
  breg_closeXL(xc);
  return true;
}

}  // namespace

int col_E2T(CVID T_s, const CSTATS* col, CVID selT_s, CVID selE_s, uint32_t rusf) {
  const uint32_t db = T_s->dbcnum;
  CVID within = selT_s != nullptr ? selT_s : col->RSV;
  if (col->RSV != nullptr && col->EUV != nullptr && within != nullptr && select_by_bitmap(T_s, col, within, selE_s))
    return col_abort(db) ? COL_DEADLINE : 0;
  if (rusf != 0) {
    Temps t(db);
    VID X = t.get();
    if (col->ESV == nullptr || col->RUS == nullptr)
      set_empty(X);
    else
      bit_cntndx(X, col->ESV, selE_s, 0);
    if (is_atomic(X)) {
      if (X->vvalue == 0) {
        set_empty(T_s);
      } else {
        VID list = vec_get(col->RUS, X->vvalue);
        set_and(T_s, list, within);
        vec_free(list);
      }
    } else if (bit_ones(X) == col->rus_len) {
      set_and(T_s, col->RSV, within);
    } else if (rusf == 2) {
      col_or_ruvs(T_s, col->RUS, X);
      // The lists hold tuples of RSV only: no intersection with all of it.
      if (within != col->RSV) set_and(T_s, T_s, within);
    } else {
      VID Y = t.get();
      complement(Y, col->rus_len, X);
      VID O = t.get();
      col_or_ruvs(O, col->RUS, Y);
      set_andnot(T_s, col->RSV, O);
      set_and(T_s, T_s, within);
    }
    return col_abort(db) ? COL_DEADLINE : 0;
  }
  if (col->RSV == nullptr || col->EUV == nullptr || within == nullptr) {
    set_empty(T_s);
    return col_abort(db) ? COL_DEADLINE : 0;
  }
  const BITS n = set_ones(within);
  UINT rc;
  {
    BigBuf bb(db, n / 8, n > col_limits.bigbuf_min);
    const Map2BitParts parts = [db](Map2BitFlat& f, CVID EUV, CVID X_s, BITS* found, UINT* r) {
      return flat_in_parts(db, f, EUV, X_s, found, r);
    };
    rc = map2bit_val(T_s, col->RSV, col->EUV, within, selE_s, &parts);
  }
  return rc != 0 || col_abort(db) ? COL_DEADLINE : 0;
}

int col_select_i(CVID T_s, CSTATS* delta, CSTATS* base, CVID selT_s, CVID selE_s, uint32_t rusf) {
  const uint32_t db = T_s->dbcnum;
  SEL_TRACE(3, "col_select_i(%u): enter\n", rusf);
  int rc;
  if (delta == nullptr) {
    rc = col_E2T(T_s, base, selT_s, selE_s, rusf);
  } else {
    rc = col_E2T(T_s, delta, selT_s, selE_s, rusf);
    if (rc == 0) {
      Temps t(db);
      VID B = t.get();
      set_andnot(B, base->RSV, delta->NSV);
      set_andnot(B, B, delta->RSV);
      if (selT_s != nullptr) set_and(B, B, selT_s);
      VID T2 = t.get();
      rc = col_E2T(T2, base, B, selE_s, rusf);
      if (rc == 0) set_or(T_s, T_s, T2);
    }
  }
  SEL_TRACE(4, "col_select_i(): return %d\n", rc);
  return rc;
}

// ---- Samples ----

void col_sample_i(CVID T_s, CVID src, uint64_t num, uint64_t den, uint32_t what) {
  const uint32_t db = T_s->dbcnum;
  const uint64_t tupcnt = set_ones(src);
  if (tupcnt == 0 || num == 0) {
    // Nothing to draw from (or nothing asked of a fixed count).
    if (tupcnt == 0 || what == 241 || what == 242) {
      set_empty(T_s);
      return;
    }
  }
  Temps t(db);
  VID X = t.get();
  if (what == 241 || (what == 242 && den == 0)) {
    bit_mask(X, 1, std::min(num, tupcnt));
  } else if (what == 242) {
    bit_pattern(X, 1, den, std::min(num, den), tupcnt / den + 1);
  } else {
    if (den == 0) {
      den = tupcnt;
      num = std::min(num, tupcnt);
    }
    uint64_t size;
    if (col_log2(tupcnt) + col_log2(num) < 63)
      size = num * tupcnt / den;
    else
      size = num * (tupcnt / den);
    if (size == 0) size = 1;
    size = std::min(size, tupcnt);
    if (sample_ctx != nullptr)
      bit_sample_ctx(X, size, tupcnt, sample_ctx);
    else
      bit_sample(X, size, tupcnt);
  }
  bit_cntndx(T_s, src, X, 1);
}
