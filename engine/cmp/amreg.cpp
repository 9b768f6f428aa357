// Map contexts: a cursor that keeps one block of a map pinned, reads and
// writes elements in place, gathers lists of element numbers and fills runs
// through one kernel per element width.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/cmp/cmpint.h"
#include "engine/tst/terror.h"

namespace {

using ul = unsigned long;

// Width 3 is handled apart because its shift would be by 64 bits, which C++ leaves undefined for a
// 64-bit value. The others give 0 -> 255, 1 -> 65535, 2 -> 2^32 - 1.
constexpr MVAL max_of_log(UINT lg) { return lg == 3 ? ~MVAL{0} : (MVAL{1} << (8u << lg)) - 1; }

// Steps back from v by its own number to register 0 and then forward to r, so v must be an element
// of the register array itself, not a copy.
VMREG* amreg_reg_at(const VMREG* v, REGNUM r) { return const_cast<VMREG*>(v) - v->regnum + r; }
VMREG* seg_of(CCTX ctx) { return amreg_reg_at(ctx->base_vec, ctx->seg_vec); }

// The block holds elements beg_count + 1 to end_index: with 100 and 150, element 101 is inside and
// 100 is not. Element 0 is never inside, so it ends up in mreg_posn's range check.
bool in_block(CCTX ctx, ELT e) { return e > ctx->beg_count && e <= ctx->end_index; }

// The block of seg becomes current, pinned, with before elements ahead.
void enter(CCTX ctx, CVID seg, ELT before, ELT elt) {
  if (seg->vtype != MAP_TYPE) cor::error("mreg_posn(): wrong VTYPE: REGNUM: %u\n", seg->regnum);
  // This pin lasts until leave(), and ptr_data is usable only in between.
  VHDR* h = getaddr(seg);
  UINT lg = h->elt_siz();
  ctx->ptr_vhdr = h;
  // The pointer is biased so that block offsets count from 1: offset k lies at ptr_data + k *
  // width. The first value is therefore 4 bytes into the block for widths 1, 2 and 4, and 8 bytes
  // in for width 8.
  ctx->ptr_data = reinterpret_cast<BYTE*>(h) + (lg == 3 ? 0 : 4 - (1u << lg));
  // Holds the log2 of the element width, which is also the index into the kernel tables below.
  ctx->phys_len = lg;
  ctx->unpk_descr = 0;
  ctx->seg_vec = seg->regnum;
  ctx->beg_count = before;
  ctx->end_index = before + h->length();
  // Zero when elt equals before, which puts the cursor ahead of the first element, so that a scan
  // starts with offset 1.
  ctx->curr_element = static_cast<PELT>(elt - before);
}

// Unpins the block and passes on the written mark, but keeps the hold on a connect map's segment.
// The caller must then drop that hold, hand it on, or enter the segment again.
void leave(CCTX ctx) {
  VMREG* seg = seg_of(ctx);
  if (ctx->unpk_descr) seg->vflag |= DIRTY_VFLAG;
  freeaddr(seg);
  ctx->unpk_descr = 0;
}

// The context's block is a held segment of a connect map.
bool on_segment(CCTX ctx) { return ctx->seg_vec != ctx->base_vec->regnum; }

// Pointing seg_vec back at the map's own register makes a second call harmless, since on_segment()
// is then false.
void drop_segment(CCTX ctx) {
  if (on_segment(ctx)) con_free_seg(seg_of(ctx));
  ctx->seg_vec = ctx->base_vec->regnum;
}

BYTE* addr(CCTX ctx, ELT e) { return ctx->ptr_data + ((e - ctx->beg_count) << ctx->phys_len); }

MVAL read_at(CCTX ctx, ELT e) {
  MVAL v = 0;
  std::memcpy(&v, addr(ctx, e), size_t{1} << ctx->phys_len);
  return v;
}

// ---- width kernels: W bytes an element ----
template <UINT W>
MVAL get(const BYTE* p) {
  if constexpr (W == 1) {
    return *p;
  } else {
    // Copied through memcpy because the address need not be aligned for the type.
    std::conditional_t<W == 2, uint16_t, std::conditional_t<W == 4, uint32_t, uint64_t>> v;
    std::memcpy(&v, p, W);
    return v;
  }
}
template <UINT W>
void put(BYTE* p, MVAL v) {
  // Keeps only the low W bytes. A value that is too wide is cut without notice here, and
  // fill_chunks finds out from the OR its kernel returns.
  std::memcpy(p, &v, W);
}

// Entries are served while their element lies in the current block; the
// first entry outside is returned.
template <UINT W, class E, class Num, class Store>
E* gather(CCTX ctx, E* it, E* end, Num num, Store st) {
  const ELT lo = ctx->beg_count;
  const ELT span = ctx->end_index - lo;
  const BYTE* base = ctx->ptr_data;
  for (; it != end; ++it) {
    // With lo = 100 and span = 50, element 101 gives 0 and 150 gives 49. Element 151 gives 50 and
    // element 100 wraps to the largest value, so both end the loop.
    ELT k = num(*it) - lo - 1;  // one unsigned comparison for the range
    if (k >= span) break;
    // The value replaces the element number in the same entry, so an entry can be served only
    // once. k counts from 0, and the + 1 matches the biased base.
    st(*it, get<W>(base + (k + 1) * W));
  }
  return it;
}

template <UINT W>
UINT* get_u4(CCTX ctx, UINT* it, UINT* end) {
  return gather<W>(ctx, it, end, [](UINT e) { return ELT{e}; }, [](UINT& e, MVAL v) {
    if constexpr (W == 8) {
      // Only eight-byte blocks can hold such a value, so the narrower kernels carry no test.
      // Entries served before the error have already been overwritten.
      if (v >> 32) cor::error("mreg_get_multi_u4(): value GT 32 bits: %#lx\n", static_cast<ul>(v));
    }
    e = static_cast<UINT>(v);
  });
}
template <UINT W>
UBINT* get_u8(CCTX ctx, UBINT* it, UBINT* end) {
  return gather<W>(ctx, it, end, [](UBINT e) { return e; }, [](UBINT& e, MVAL v) { e = v; });
}
template <UINT W>
SORTWORK4* get_s4(CCTX ctx, SORTWORK4* it, SORTWORK4* end) {
  return gather<W>(ctx, it, end, [](const SORTWORK4& e) { return ELT{e.eid}; },
                   [](SORTWORK4& e, MVAL v) { e.eid = static_cast<uint32_t>(v); });
}
template <UINT W>
SORTWORK8* get_s8(CCTX ctx, SORTWORK8* it, SORTWORK8* end) {
  return gather<W>(ctx, it, end, [](const SORTWORK8& e) { return ELT{e.eid}; },
                   [](SORTWORK8& e, MVAL v) { e.eid = v; });
}

template <UINT W>
void copy_u8(const BYTE* p, UBINT* out, ELT n) {
  for (ELT i = 0; i < n; i++) out[i] = get<W>(p + i * W);
}
template <UINT W>
void copy_u4(const BYTE* p, UINT* out, ELT n) {
  if constexpr (W == 4) {
    std::memcpy(out, p, n * 4);
  } else {
    for (ELT i = 0; i < n; i++) out[i] = static_cast<UINT>(get<W>(p + i * W));
  }
}

// Fill kernels return the OR of the values they stored (their low bytes):
// a chunk too wide for its block is found in the same pass.
template <UINT W>
MVAL fill_val(BYTE* p, MVAL v, ELT n) {
  for (ELT i = 0; i < n; i++) put<W>(p + i * W, v);
  return v;
}
template <UINT W, class V>
MVAL fill_list(BYTE* p, const V* list, ELT n) {
  V o = 0;
  for (ELT i = 0; i < n; i++) {
    put<W>(p + i * W, list[i]);
    // The OR has the same highest bit as the largest value, so it needs the same width, without a
    // comparison per element.
    o |= list[i];
  }
  return o;
}
template <UINT W>
MVAL fill_u8(BYTE* p, const MVAL* list, ELT n) {
  return fill_list<W>(p, list, n);
}
template <UINT W>
MVAL fill_u4(BYTE* p, const UINT* list, ELT n) {
  return fill_list<W>(p, list, n);
}
template <UINT W>
MVAL fill_s8(BYTE* p, const SORTWORK8* list, ELT n) {
  MVAL o = 0;
  for (ELT i = 0; i < n; i++) {
    put<W>(p + i * W, list[i].tid);
    o |= list[i].tid;
  }
  return o;
}

// Runs from the cursor to the first element at most tgt or to the end of the block. The caller
// tells the two apart by comparing the returned value with tgt.
template <UINT W>
MVAL scan(CCTX ctx, MVAL tgt, ELT* cntp) {
  ELT e = ctx->beg_count + ctx->curr_element;
  MVAL v = 0;
  for (; e <= ctx->end_index; e++) {
    v = get<W>(ctx->ptr_data + (e - ctx->beg_count) * W);
    // Counted before the stop test, so an even element that ends the scan is included.
    if (!(v & 1)) ++*cntp;
    if (v <= tgt) break;
  }
  // When nothing stopped the loop, e is one past the block, and the cursor is put back on the last
  // element.
  ctx->curr_element = static_cast<PELT>(std::min(e, ctx->end_index) - ctx->beg_count);
  return v;
}

#if defined(__x86_64__)
// The one-byte scan's bulk on processors with AVX2: from element i (a
// block offset) while i + 128 <= last and no element of the 128 is at most
// tgt; the even elements passed are added to *evens. The offset reached.
__attribute__((target("avx2"))) ELT skip_bytes_avx2(const BYTE* d, ELT i, ELT last, BYTE tgt, ELT* evens) {
  const __m256i t = _mm256_set1_epi8(static_cast<char>(tgt));
  const __m256i one = _mm256_set1_epi8(1), zero = _mm256_setzero_si256();
  __m256i sums = zero;
  // The group covers offsets i to i + 127, so the element at last is never consumed here.
  for (; i + 128 <= last; i += 128) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 32));
    const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 64));
    const __m256i x3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 96));
    // There is no unsigned byte "less or equal" instruction, but min(x, t) == x holds exactly when
    // x <= t.
    const __m256i stop = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(x0, t), x0), _mm256_cmpeq_epi8(_mm256_min_epu8(x1, t), x1)),
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(x2, t), x2), _mm256_cmpeq_epi8(_mm256_min_epu8(x3, t), x3)));
    // Leaves before counting, so the narrower loops go over this group again from the same i and
    // count its elements once.
    if (_mm256_movemask_epi8(stop)) break;
    // ~x & 1 is 1 for an even byte. Four vectors add up to at most 4 in a byte, so the byte sums
    // cannot overflow.
    const __m256i even =
        _mm256_add_epi8(_mm256_add_epi8(_mm256_andnot_si256(x0, one), _mm256_andnot_si256(x1, one)),
                        _mm256_add_epi8(_mm256_andnot_si256(x2, one), _mm256_andnot_si256(x3, one)));
    // The sum of absolute differences from zero adds each run of eight bytes into a 64-bit lane,
    // which keeps the running count wide.
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(even, zero));
  }
  alignas(32) uint64_t w[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), sums);
  *evens += static_cast<ELT>(w[0] + w[1] + w[2] + w[3]);
  return i;
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

// One-byte elements (the string tries' depth maps, whose blocks may hold
// millions of entries) are passed 128 at a time with AVX2, then 64, then 16
// while none stops the scan;
// the last element is always left to the plain loop, which gives the value
// returned.
template <>
MVAL scan<1>(CCTX ctx, MVAL tgt, ELT* cntp) {
#if defined(__SSE2__)
  // Any byte is at most 0xFF, so a larger target stops at the first element anyway, and it would
  // be cut when narrowed to a byte for the vectors.
  if (tgt < 0xFF) {
    const BYTE* d = ctx->ptr_data;
    const __m128i t = _mm_set1_epi8(static_cast<char>(tgt));
    const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    // Both i and last are block offsets counted from 1, so last is also the number of elements in
    // the block.
    ELT i = ctx->curr_element;
    const ELT last = ctx->end_index - ctx->beg_count;
#if defined(__x86_64__)
    if (has_avx2) i = skip_bytes_avx2(d, i, last, static_cast<BYTE>(tgt), cntp);
#endif
    // Four vectors a test; their even elements (low bit clear) summed
    // bytewise, then added up once.
    __m128i evens = zero;  // two 64-bit sums of the even elements passed
    for (; i + 64 <= last; i += 64) {
      const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 16));
      const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 32));
      const __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 48));
      const __m128i stop = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x0, t), x0), _mm_cmpeq_epi8(_mm_min_epu8(x1, t), x1)),
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x2, t), x2), _mm_cmpeq_epi8(_mm_min_epu8(x3, t), x3)));
      // The 16-byte loop takes over at this i and narrows down where the stop lies.
      if (_mm_movemask_epi8(stop)) break;
      const __m128i even = _mm_add_epi8(_mm_add_epi8(_mm_andnot_si128(x0, one), _mm_andnot_si128(x1, one)),
                                        _mm_add_epi8(_mm_andnot_si128(x2, one), _mm_andnot_si128(x3, one)));
      evens = _mm_add_epi64(evens, _mm_sad_epu8(even, zero));
    }
    for (; i + 16 <= last; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, t), x))) break;
      evens = _mm_add_epi64(evens, _mm_sad_epu8(_mm_andnot_si128(x, one), zero));
    }
    *cntp += static_cast<ELT>(_mm_cvtsi128_si64(evens)) + static_cast<ELT>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(evens, evens)));
    ctx->curr_element = static_cast<PELT>(i);
  }
#endif
  ELT e = ctx->beg_count + ctx->curr_element;
  MVAL v = 0;
  // After the vector loops at most 16 elements are left to look at: either fewer than 17 remain in
  // the block or one of the next 16 stops the scan.
  for (; e <= ctx->end_index; e++) {
    v = get<1>(ctx->ptr_data + (e - ctx->beg_count));
    if (!(v & 1)) ++*cntp;
    if (v <= tgt) break;
  }
  ctx->curr_element = static_cast<PELT>(std::min(e, ctx->end_index) - ctx->beg_count);
  return v;
}

constexpr UINT* (*u4ary[4])(CCTX, UINT*, UINT*) = {get_u4<1>, get_u4<2>, get_u4<4>, get_u4<8>};
constexpr UBINT* (*u8ary[4])(CCTX, UBINT*, UBINT*) = {get_u8<1>, get_u8<2>, get_u8<4>, get_u8<8>};
constexpr SORTWORK4* (*s4ary[4])(CCTX, SORTWORK4*, SORTWORK4*) = {get_s4<1>, get_s4<2>, get_s4<4>, get_s4<8>};
constexpr SORTWORK8* (*s8ary[4])(CCTX, SORTWORK8*, SORTWORK8*) = {get_s8<1>, get_s8<2>, get_s8<4>, get_s8<8>};
constexpr void (*copyu8ary[4])(const BYTE*, UBINT*, ELT) = {copy_u8<1>, copy_u8<2>, copy_u8<4>, copy_u8<8>};
// There is no eight-byte entry: mreg_get_range_u4 returns before indexing with 3.
constexpr void (*copyu4ary[3])(const BYTE*, UINT*, ELT) = {copy_u4<1>, copy_u4<2>, copy_u4<4>};
constexpr MVAL (*fills_ary[4])(BYTE*, MVAL, ELT) = {fill_val<1>, fill_val<2>, fill_val<4>, fill_val<8>};
constexpr MVAL (*fillu8ary[4])(BYTE*, const MVAL*, ELT) = {fill_u8<1>, fill_u8<2>, fill_u8<4>, fill_u8<8>};
constexpr MVAL (*fillu4ary[4])(BYTE*, const UINT*, ELT) = {fill_u4<1>, fill_u4<2>, fill_u4<4>, fill_u4<8>};
constexpr MVAL (*fills8ary[4])(BYTE*, const SORTWORK8*, ELT) = {fill_s8<1>, fill_s8<2>, fill_s8<4>, fill_s8<8>};
constexpr MVAL (*scanary[4])(CCTX, MVAL, ELT*) = {scan<1>, scan<2>, scan<4>, scan<8>};

template <class E, class Num>
void get_multi(CCTX ctx, E* list, UINT N, E* (*const* table)(CCTX, E*, E*), Num num) {
  E* it = list;
  E* end = list + N;
  while (it != end) {
    // Positions on the first entry the kernel refused, so the next kernel call serves at least
    // that one and the loop advances. A number past the length is fatal. Lists in element order
    // change blocks least often.
    if (!in_block(ctx, num(*it))) mreg_posn(ctx, num(*it), 0);
    it = table[ctx->phys_len](ctx, it, end);
  }
}

// The same limits as map_mval2esiz, but as a log2 that compares directly with phys_len.
UINT log_of(MVAL v) { return v <= 0xFF ? 0 : v <= 0xFFFF ? 1 : v <= 0xFFFFFFFF ? 2 : 3; }

// Writes N elements from elt0 in chunks of one block through the kernel
// (write returns the OR of the chunk); a chunk whose values need a wider
// block is stored again after its first element widened the block.
template <class Write>
void fill_chunks(CCTX ctx, ELT elt0, ELT N, Write write) {
  ELT done = 0;
  while (done < N) {
    ELT e = elt0 + done;
    // Passing end_count lets a fill run past the current length when the context has a growth
    // step; with a step of 0 that is fatal.
    if (!in_block(ctx, e)) mreg_posn(ctx, e, ctx->end_count);
    ELT cnt = std::min(N - done, ctx->end_index - e + 1);
    MVAL big = write(addr(ctx, e), done, cnt);
    ctx->unpk_descr = 1;
    // The chunk is already stored, cut to the old width. For 10 and 300 in a one-byte block the OR
    // is 302, so element e briefly gets 302 while the block goes to two bytes, and the second
    // write then stores 10 and 300.
    if (log_of(big) > ctx->phys_len) {
      mreg_putnext(ctx, e, big);
      if (!in_block(ctx, e)) mreg_posn(ctx, e, 0);
      // Widening may have split the block, so the count is worked out again. Elements of the old
      // chunk that now lie in later blocks are still cut and are rewritten by the next rounds.
      cnt = std::min(N - done, ctx->end_index - e + 1);
      write(addr(ctx, e), done, cnt);
    }
    done += cnt;
  }
  ctx->bit_index = std::max(ctx->bit_index, elt0 + N - 1);
}

}  // namespace

// Pins the first block, leaves the cursor ahead of element 1 and returns the length. It must be
// paired with mreg_close, which gives back the pin and the hold.
ELT mreg_open(CCTX ctx) {
  VMREG* map = ctx->base_vec;
  VMREG* first = map;
  if (map->vtype == CONNECT_TYPE) {
    first = con_get_first_seg(map);
    if (!first || first->vtype != MAP_TYPE) {
      const REGNUM r = first ? first->regnum : map->regnum;
      if (first) con_free_seg(first);
      cor::error("mreg_open(): wrong VTYPE: REGS: %u/%u\n", map->regnum, r);
    }
  } else if (map->vtype != MAP_TYPE) {
    cor::error("mreg_open(): wrong VTYPE: REGS: %u/%u\n", map->regnum, map->regnum);
  }
  ELT len = cmpint::total_len(map);
  enter(ctx, first, 0, 0);
  ctx->beg_index = len;
  // A caller that wants the map to grow sets this step after opening, since it is cleared here
  // together with the highest element written.
  ctx->end_count = 0;
  ctx->bit_index = 0;
  map->ctx_valid = 1;
  return len;
}

UINT mreg_posn(CCTX ctx, ELT elt, ELT incelt) {
  VMREG* map = ctx->base_vec;
  // Done first, so that the old block is no longer pinned when the map is grown or another segment
  // is entered.
  leave(ctx);
  if (elt == 0 || elt > ctx->beg_index + incelt) {
    drop_segment(ctx);
    cor::error("mreg_posn(): out-of-range: elt: %lu REGNUM: %u\n", static_cast<ul>(elt), map->regnum);
  }
  const ELT span = ctx->end_index - ctx->beg_count;
  // Tries the neighbour only within one block length on either side: from 101..150 that is 51 to
  // 200. The lower bound is written as a sum because beg_count - span could wrap below zero.
  if (on_segment(ctx) && elt <= ctx->beg_index && elt + span > ctx->beg_count && elt <= ctx->end_index + span) {
    // A pass over consecutive elements steps to the neighbouring segment
    // without searching; a jump further away searches at once.
    VMREG* seg = seg_of(ctx);
    const bool fwd = elt > ctx->end_index;
    const ELT edge = fwd ? ctx->end_index : ctx->beg_count;
    VID nb = fwd ? con_it_next_seg(seg) : con_it_prev_seg(seg);
    // The iterator has taken over the hold on the old segment, so drop_segment must not release it
    // again.
    ctx->seg_vec = map->regnum;
    if (nb) {
      // Going back from 101..150 to a neighbour of 40 elements gives before = 60, hence 61..100.
      const ELT before = fwd ? edge : edge - nb->physlen;
      // Segments differ in length, so the guess can miss. The neighbour is then released and the
      // search below decides.
      if (elt > before && elt <= before + nb->physlen) {
        enter(ctx, nb, before, elt);
        return ctx->curr_element;
      }
      con_free_seg(nb);
    }
  }
  drop_segment(ctx);
  // Growth adds incelt elements at once, not just enough to reach elt: length 100 and a step of 50
  // make it 150 for element 101. mreg_close trims the surplus.
  if (elt > ctx->beg_index) {
    insertelt(map, ctx->beg_index + 1, incelt);
    ctx->beg_index += incelt;
    map->ctx_valid = 1;
  }
  // Tested after the insertion, which can turn a plain map into a connect one.
  if (map->vtype == CONNECT_TYPE) {
    ELT before = 0;
    VID seg = cmpint::seg_find(map, elt, &before);
    if (seg->vtype != MAP_TYPE) {
      con_free_seg(seg);
      cor::error("mreg_posn(): wrong VTYPE: REGNUM: %u\n", seg->regnum);
    }
    enter(ctx, seg, before, elt);
  } else {
    enter(ctx, map, 0, elt);
  }
  return ctx->curr_element;
}

MVAL mreg_next(CCTX ctx, ELT elt) {
  if (!in_block(ctx, elt)) mreg_posn(ctx, elt, 0);
  // Moves the cursor as well, so a following mreg_scan starts with the element after this one.
  ctx->curr_element = static_cast<PELT>(elt - ctx->beg_count);
  return read_at(ctx, elt);
}

void mreg_putnext(CCTX ctx, ELT elt, MVAL mapval) {
  VMREG* map = ctx->base_vec;
  if (elt > ctx->bit_index) ctx->bit_index = elt;
  if (!in_block(ctx, elt)) mreg_posn(ctx, elt, ctx->end_count);
  if (mapval > max_of_log(ctx->phys_len)) {
    // Straight to the width the value needs, however many sizes that skips.
    ELT end_count = ctx->end_count, bit_index = ctx->bit_index;
    leave(ctx);
    map->ctx_valid = 0;
    // No drop_segment is needed before this: map_upgrade gives up the hold on the segment it is
    // passed. A value of 70000 takes a one-byte block straight to four bytes.
    map_upgrade(map, seg_of(ctx), 1u << log_of(mapval));
    // The upgrade may have replaced or split the block, so the old pointers and bounds are useless
    // and the context starts again from the first block.
    mreg_open(ctx);
    ctx->end_count = end_count;
    ctx->bit_index = bit_index;
    if (!in_block(ctx, elt)) mreg_posn(ctx, elt, 0);
  }
  ctx->curr_element = static_cast<PELT>(elt - ctx->beg_count);
  std::memcpy(addr(ctx, elt), &mapval, size_t{1} << ctx->phys_len);
  ctx->unpk_descr = 1;
}

void mreg_close(CCTX ctx) {
  VMREG* map = ctx->base_vec;
  // The pin and the hold both go before elements are deleted or inserted.
  leave(ctx);
  drop_segment(ctx);
  ctx->ptr_vhdr = nullptr;
  // With a growth step, the highest element written sets the final length: 150 elements written up
  // to 120 lose 121..150. Elements that were there before go too if they lie beyond it, and a
  // context that wrote nothing empties the map.
  if (ctx->end_count) {
    ELT L = ctx->beg_index, H = ctx->bit_index;
    if (H < L) deletelt(map, H + 1, L - H);
    if (H > L) insertelt(map, L + 1, H - L);
  }
  if (map->vtype == CONNECT_TYPE && map->physlen == 3) con_seg_demote(map, MAP_TYPE);
  map->ctx_valid = 0;
}

MVAL mreg_scan(CCTX ctx, MVAL tgtval, ELT* cntp) {
  // Any element would satisfy this target; the cursor and the count stay untouched.
  if (tgtval == ~MVAL{0}) return 0;
  // Starts after the cursor, so repeated calls go on from the last stop. The count is added to,
  // not reset. For 9, 6, 7, 3 and target 4 it grows by 1 and 3 is returned.
  ELT e = ctx->beg_count + ctx->curr_element + 1;
  for (;;) {
    // There is no end-of-map result: if no element is at most the target, this call fails past the
    // last one, so a stopping value must lie ahead.
    if (!in_block(ctx, e)) mreg_posn(ctx, e, 0);
    ctx->curr_element = static_cast<PELT>(e - ctx->beg_count);
    MVAL v = scanary[ctx->phys_len](ctx, tgtval, cntp);
    if (v <= tgtval) return v;
    e = ctx->end_index + 1;
  }
}

void mreg_get_multi_u4(CCTX ctx, UINT* list, UINT N) {
  get_multi(ctx, list, N, u4ary, [](UINT e) { return ELT{e}; });
}
void mreg_get_multi_u8(CCTX ctx, UBINT* list, UINT N) {
  get_multi(ctx, list, N, u8ary, [](UBINT e) { return e; });
}
// eid is the element number on entry and its value on return; the entry's other fields are left
// alone.
void mreg_get_multi_s4(CCTX ctx, SORTWORK4* list, UINT N) {
  get_multi(ctx, list, N, s4ary, [](const SORTWORK4& e) { return ELT{e.eid}; });
}
void mreg_get_multi_s8(CCTX ctx, SORTWORK8* list, UINT N) {
  get_multi(ctx, list, N, s8ary, [](const SORTWORK8& e) { return ELT{e.eid}; });
}

void mreg_get_range_u8(CCTX ctx, ELT elt0, UBINT* list, UINT N) {
  for (ELT done = 0; done < N;) {
    const ELT e = elt0 + done;
    if (!in_block(ctx, e)) mreg_posn(ctx, e, 0);
    const ELT cnt = std::min<ELT>(N - done, ctx->end_index - e + 1);
    copyu8ary[ctx->phys_len](addr(ctx, e), list + done, cnt);
    done += cnt;
  }
}

bool mreg_get_range_u4(CCTX ctx, ELT elt0, UINT* list, UINT N) {
  for (ELT done = 0; done < N;) {
    const ELT e = elt0 + done;
    if (!in_block(ctx, e)) mreg_posn(ctx, e, 0);
    // Chunks from earlier blocks are already in the list at this point, so after false its
    // contents are incomplete.
    if (ctx->phys_len > 2) return false;
    const ELT cnt = std::min<ELT>(N - done, ctx->end_index - e + 1);
    copyu4ary[ctx->phys_len](addr(ctx, e), list + done, cnt);
    done += cnt;
  }
  return true;
}

void mreg_fillval(CCTX ctx, ELT elt0, MVAL mapval, ELT N) {
  // The kernel is looked up at each call, because fill_chunks may widen the block between two
  // calls of write.
  fill_chunks(ctx, elt0, N, [&](BYTE* p, ELT, ELT cnt) { return fills_ary[ctx->phys_len](p, mapval, cnt); });
}

void mreg_fill_u8(CCTX ctx, ELT elt0, const MVAL* list, UINT N) {
  fill_chunks(ctx, elt0, N,
              [&](BYTE* p, ELT from, ELT cnt) { return fillu8ary[ctx->phys_len](p, list + from, cnt); });
}

void mreg_fill_u4(CCTX ctx, ELT elt0, const UINT* list, UINT N) {
  fill_chunks(ctx, elt0, N,
              [&](BYTE* p, ELT from, ELT cnt) { return fillu4ary[ctx->phys_len](p, list + from, cnt); });
}

// Takes the values from tid and leaves the list unchanged, while mreg_get_multi_s8 works on eid.
void mreg_fill_s8(CCTX ctx, ELT elt0, const SORTWORK8* list, UINT N) {
  fill_chunks(ctx, elt0, N,
              [&](BYTE* p, ELT from, ELT cnt) { return fills8ary[ctx->phys_len](p, list + from, cnt); });
}

// Appends by moving the blocks of src into new segments of dst without copying elements one by
// one. The context ends on the last segment moved, and src no longer holds its values.
void ctx_putsegs(CCTX ctx, CVID src) {
  VMREG* dst = ctx->base_vec;
  const ELT T = ctx->beg_index;
  leave(ctx);
  const VTYPE kind = cmpint::logic_kind(src);
  if (kind == ATOMIC_TYPE || cmpint::total_len(src) == 0) {
    // Nothing to append: the context stays where it was.
    const ELT before = ctx->beg_count, cur = ctx->curr_element;
    // leave() kept the hold, so the same segment can be pinned again at the same position.
    enter(ctx, seg_of(ctx), before, before + cur);
    return;
  }
  VID at = nullptr;
  bool reuse = false;
  if (T == 0) {
    drop_segment(ctx);
    con_create(dst, 1, 0);
    at = con_get_first_seg(dst);
    // The new connect map already has one segment, which takes the first source block; only c - 1
    // more are appended.
    reuse = true;
  } else if (dst->vtype != CONNECT_TYPE) {
    drop_segment(ctx);
    at = vec2con(dst);
  } else {
    dst->ctx_valid = 0;
    // The append goes after the segment holding element T. If the context is already on it, its
    // hold passes to at; otherwise the segment is searched for.
    if (T != ctx->end_index || !on_segment(ctx)) {
      drop_segment(ctx);
      ELT before = 0;
      at = cmpint::seg_find(dst, T, &before);
    } else {
      at = seg_of(ctx);
      ctx->seg_vec = dst->regnum;
    }
  }
  // Read before the loop, while src still has its blocks.
  const UINT m = kind == MAP_TYPE ? map_maxesiz(src) : 0;
  // A plain source becomes a connect map of its own, so one loop serves both kinds.
  if (src->vtype != CONNECT_TYPE) con_free_seg(vec2con(src));
  const UINT c = con_size(src);
  VID sseg = con_get_first_seg(src);
  VID slot = reuse ? at : con_append(at, c);
  ELT A = 0, last = 0;
  for (UINT i = 0; i < c; i++) {
    if (i > 0) slot = reuse && i == 1 ? con_append(slot, c - 1) : con_it_next_seg(slot);
    if (!slot) cor::error("ctx_putsegs(): dst at EOV\n");
    if (!sseg) cor::error("ctx_putsegs(): src at EOV\n");
    last = con_node_bits(sseg);
    con_update(slot, last, 0);
    while (sseg->xrefs) freeaddr(sseg);
    vec_move(slot, sseg);
    A += last;
    if (i + 1 < c) sseg = con_it_next_seg(sseg);
  }
  con_free_seg(sseg);
  if (kind == MAP_TYPE) cmpint::raise_maxesiz(dst, m);
  // With T = 100 and source segments of 40 and 30, A is 70 and last is 30, so 140 elements lie
  // ahead and the context covers 141..170.
  const ELT before = T + A - last;
  if (slot->vtype == MAP_TYPE) {
    enter(ctx, slot, before, before);
  } else {
    ctx->ptr_vhdr = getaddr(slot);
    // Segments of another kind are pinned but have no elements to address through the kernels.
    ctx->ptr_data = nullptr;
    ctx->unpk_descr = 0;
    ctx->seg_vec = slot->regnum;
    ctx->beg_count = before;
    ctx->curr_element = 0;
  }
  // Without a growth step, mreg_close will not trim the elements just appended.
  ctx->end_count = 0;
  ctx->bit_index = 0;
  ctx->unit_VRG = 0;
  ctx->beg_index = ctx->end_index = T + A;
  dst->ctx_valid = 1;
  dst->elt_count = T + A;
}
