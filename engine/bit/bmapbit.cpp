// Casts from maps to bit vectors: the set of values a map holds over all
// its elements, at a selection's positions, through a selection's
// ordinals, their count, and the tuples whose entity lies in a set.
// Positions are collected in the batch buffer, replaced by their values in
// one gather, sorted and coded in one pass; several batches go into parts
// that are ORed once at the end.
#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "engine/bit/bbatch.h"
#include "engine/bit/bcastint.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpu_abort.h"
#include "engine/mm/mm.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"

namespace bcast {

namespace {
UINT batch_limit = 0;
}  // namespace

UINT test_cap(UINT cap) { return batch_limit && batch_limit < cap ? batch_limit : cap; }

bool traced() { return cor_debugary && cor_debugary['B']; }

void trace(const char* fmt, UINT v) {
  if (traced()) printd(cor_debugary['B'] - 1, 'A', 5, fmt, v);
}

void build_sorted(CVID bit, UBINT* list, UINT N) {
  corsort_8(list, N);
  cast_int2bit(bit, list, N, 0);
}

Parts::Parts(CVID bit, ELT n, ELT grow) : bit_(bit), grow_(grow), len_(n) {
  bit->ctx_valid = 0;
  c_create(bit, n);
}

VID Parts::next() {
  if (part_) {
    const bool empty = part_->vtype == ATOMIC_TYPE && part_->vvalue == 0;
    if (empty && kept_ != k_) return part_;
    vec_free(part_);
    part_ = nullptr;
  }
  if (++k_ > len_) {
    insertelt(bit_, len_ + 1, grow_);
    len_ += grow_;
  }
  part_ = vec_get(bit_, k_);
  return part_;
}

void Parts::finish() {
  ELT n = k_;
  if (part_) {
    if (part_->vtype == ATOMIC_TYPE && part_->vvalue == 0 && kept_ != k_) n--;
    vec_free(part_);
    part_ = nullptr;
  }
  if (n < len_) deletelt(bit_, n + 1, len_ - n);
  if (n == 0) {
    vec_atomic(bit_, 0);
    return;
  }
  vec_freefamily(bit_, 1);
  array_or(bit_);
}

MapRah::MapRah(CVID map, CVID sel, BITS n, UINT cap) : map_(map), n_(n), cap_(cap) {
  if (map->vtype != CONNECT_TYPE || (map->vflag & FETCHED_VFLAG) || sel->vtype == ATOMIC_TYPE) return;
  if (n > 0xA00000) {
    copy_ = vec_gettemp(map->dbcnum);
    vec_copy(copy_, sel);
    for (int i = 0; i < 8 && asked_ < n_; i++) step();
  } else if (n > 128 && bit_final(sel) - bit_index2(sel, 1) > 0x10000000) {
    map_rah(map, sel, 0, 0);
  }
}

MapRah::~MapRah() {
  if (copy_) vec_freetemp(copy_);
}

void MapRah::step() {
  if (!copy_ || asked_ >= n_) return;
  map_rah(map_, copy_, asked_ + 1, cap_);
  asked_ += cap_;
}

}  // namespace bcast

using namespace bcast;

UINT values_distinct_flat(UBINT* buf, UINT k) {
  UBINT top = 0;
  for (UINT i = 0; i < k; i++) top = std::max(top, buf[i]);
  if (top > std::min<UBINT>(UBINT{1} << 29, 64 * (4 * UBINT{k} + 65536))) return ~0u;
  thread_local std::vector<uint64_t> w;
  w.assign(top / 64 + 1, 0);
  for (UINT i = 0; i < k; i++) w[buf[i] >> 6] |= uint64_t{1} << (buf[i] & 63);
  w[0] &= ~uint64_t{1};
  UINT m = 0;
  for (size_t j = 0; j < w.size(); j++)
    for (uint64_t x = w[j]; x; x &= x - 1) buf[m++] = 64 * j + static_cast<UBINT>(__builtin_ctzll(x));
  if (w.capacity() > (size_t{1} << 19)) std::vector<uint64_t>().swap(w);
  return m;
}

UBINT* cast_batchbuf(UINT dbcnum, UINT* cap) {
  BITS* buf = batch_buffer(dbcnum, cap);
  *cap = test_cap(*cap);
  return buf;
}

void cast_set_batch_limit(UINT cap) { batch_limit = cap == 0 ? 0 : std::max(cap, 4u); }

namespace {

std::atomic<bool> ndx_flat{true};

// bit = the positions j + base for the bits j of w (base 0: bit 0 is never
// a one), coded as cast_int2bit codes them, cap positions of buf at a time.
void code_bitmap(CVID bit, const std::vector<uint64_t>& w, POSN base, UBINT* buf, UINT cap) {
  bit->ctx_valid = 0;
  vec_atomic(bit, 0);
  UINT m = 0;
  bool first = true;
  for (size_t j = 0; j < w.size(); j++)
    for (uint64_t x = w[j]; x; x &= x - 1) {
      const POSN p = 64 * j + static_cast<POSN>(__builtin_ctzll(x)) + base;
      if (p == 0) continue;
      buf[m++] = p;
      if (m == cap) {
        cast_int2bit(bit, buf, m, first ? 0 : 1);
        first = false;
        m = 0;
      }
    }
  if (m) cast_int2bit(bit, buf, m, first ? 0 : 1);
  bit->ctx_valid = 0;
}

// map2bit_ndx's steps over a stored selection.
void ndx_batches(CVID bit, CVID map, CVID X_s, bool flat) {
  UINT C;
  UBINT* buf = cast_batchbuf(bit->dbcnum, &C);
  trace("map2bit_ndx(): bbsiz: %u\n", C);
  const BITS n = bit_onesXL(X_s);
  MapRah rah(map, X_s, n, C);
  CTXREG* mc = map->ctxreg;
  mreg_open(mc);
  Ones ones(X_s);
  if (n < C) {
    UINT k = 0;
    for (POSN p = ones.next(); p; p = ones.next()) buf[k++] = p;
    ones.close();
    mreg_get_multi_u8(mc, buf, k);
    mreg_close(mc);
    // The same ascending values to code, so the same vector.
    const UINT m = flat && k >= 256 ? values_distinct_flat(buf, k) : ~0u;
    if (m != ~0u)
      cast_int2bit(bit, buf, m, 0);
    else
      build_sorted(bit, buf, k);
    return;
  }
  // Several batches: the values into one flat bitmap while they stay
  // within a few words a position read, coded once at the end; a batch
  // past it turns the rest (and the bitmap so far) to sorted parts.
  const UBINT limit = std::min<UBINT>(UBINT{1} << 29, 64 * (4 * UBINT{n} + 65536));
  std::vector<uint64_t> seen;
  bool flat_on = flat;
  std::optional<Parts> parts;
  auto to_parts = [&] {
    const ELT np = std::min<ELT>(n / C + (flat ? 2 : 1), 127);
    parts.emplace(bit, np, np);
  };
  if (!flat_on) to_parts();
  auto batch = [&](UINT k) {
    mreg_get_multi_u8(mc, buf, k);
    if (flat_on) {
      UBINT top = 0;
      for (UINT i = 0; i < k; i++) top = std::max(top, buf[i]);
      if (top <= limit) {
        if (top / 64 >= seen.size()) seen.resize(top / 64 + 1, 0);
        for (UINT i = 0; i < k; i++) seen[buf[i] >> 6] |= uint64_t{1} << (buf[i] & 63);
        return;
      }
      flat_on = false;
      to_parts();
    }
    build_sorted(parts->next(), buf, k);
  };
  UINT k = 0;
  for (POSN p = ones.next(); p; p = ones.next()) {
    buf[k++] = p;
    if (k == C) {
      batch(k);
      k = 0;
      rah.step();
    }
  }
  ones.close();
  if (k) batch(k);
  mreg_close(mc);
  if (!parts) {
    code_bitmap(bit, seen, 0, buf, C);
    return;
  }
  if (!seen.empty()) code_bitmap(parts->next(), seen, 0, buf, C);
  parts->finish();
}

}  // namespace

void map2bit_ndx(CVID bit, CVID map, CVID X_s) {
  bit->ctx_valid = 0;
  if (X_s->vtype == ATOMIC_TYPE) {
    const POSN v = X_s->vvalue;
    vec_atomic(bit, v ? map_get(map, v) : 0);
    return;
  }
  ndx_batches(bit, map, X_s, ndx_flat.load(std::memory_order_relaxed));
}

namespace {

std::atomic<bool> parts_always{false};
std::atomic<bool> union_runs{false};
thread_local UINT route = 0;

// The bytes cast_int2bit writes for a batch's ascending values, bounded in
// thirds of a byte from its units (the run coding's): a long form alone,
// a unit of 6 to 31 bits a byte alone, shorter ones packed up to three a
// byte (one a byte when direct). The units are found from the values'
// flat bitmap word by word, their terminators as the dense OR's coder
// finds them: bit v is value v, and bit 0 (value 0, never a one) stands
// for the terminator before position 1, a change that starts its stretch.
struct CodeBound {
  bool direct;
  BITS ones = 0;  // up to 2 a word: whether there is more than one
  uint64_t lo = 0, hi = 0;
  uint64_t xc = 1, tc = 0, cin = 0;  // the bit before the next word, a change, its stretch starts even
  POSN pv = 0;                       // the last terminator
  // By masks: a scattered set's first units in its words fall on either
  // side of 6 and 32 bits at random.
  void unit(BITS l) {
    const uint64_t whole = 3 * (1 + (71 - static_cast<uint64_t>(__builtin_clzll(l | 1))) / 8);
    const uint64_t least = 1 + 2 * ((BITS{5} - l) >> 63 | direct);
    const uint64_t big = 0 - ((BITS{31} - l) >> 63);
    lo += (whole & big) | (least & ~big);
    hi += (whole & big) | (3 & ~big);
  }
  // Hw: by the CPU's instruction, in callers compiled for it (elsewhere
  // __builtin_popcountll is a library call).
  template <bool Hw>
  static uint64_t count(uint64_t x) {
    if constexpr (Hw) return static_cast<uint64_t>(__builtin_popcountll(x));
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (x * 0x0101010101010101ull) >> 56;
  }
  // Word w of the bitmap; a zero word after a zero bit changes nothing.
  bool idle() const { return (xc | tc) == 0; }
  template <bool Hw = false>
  [[gnu::always_inline]] void word(uint64_t x, size_t w) {
    ones += (x != 0) + ((x & (x - 1)) != 0);
    uint64_t e = word_terminators(x, xc, tc, cin);
    if (idle()) cin = 0;
    if (w == 0) e &= ~uint64_t{1};
    if (!e) return;
    // The word's first unit may reach back past it; the others start in
    // it, so are shorter than 64 bits, and their classes are counted by
    // whether a terminator lies within the 5 or 31 bits before theirs.
    const POSN base = 64 * POSN{w};
    const POSN first = base + static_cast<POSN>(__builtin_ctzll(e));
    unit(first - pv);
    pv = base + 63 - static_cast<POSN>(__builtin_clzll(e));
    const uint64_t rest = e & (e - 1);
    if (!rest) return;
    const uint64_t near5 = e << 1 | e << 2 | e << 3 | e << 4 | e << 5;
    uint64_t s = e | e << 1;
    s |= s << 2;
    s |= s << 4;
    s |= s << 8;
    s |= s << 15;  // shifts 0..30
    const uint64_t n = count<Hw>(rest), n6 = count<Hw>(rest & ~near5), n32 = count<Hw>(rest & ~(s << 1));
    lo += (direct ? 3 : 1) * (n - n6) + 3 * (n6 - n32) + 6 * n32;
    hi += 3 * (n - n32) + 6 * n32;
  }
  bool segmented() const { return lo / 3 > 0x10000; }
  // After the bitmap's words: 0 unknown, else the part's class: BCLASS_BIT
  // one block (no segment ever closed), BCLASS_CONNECT segments.
  BTYPE cls(size_t words) {
    // A run of ones up to the last word ends on the zero after it.
    const POSN end = 64 * POSN{words};
    if (!segmented() && xc && end - pv > 1) unit(end - pv);
    if (hi / 3 + 64 < BIT_SEGMAX - 4) return BCLASS_BIT;
    if (segmented()) return BCLASS_CONNECT;
    return 0;
  }
};

// The union's runs of ones as whole units, cast_int2bit's run coding a
// run at a time: the same bytes as through put_unit.
void put_union_runs(BGEN* g, const std::vector<uint64_t>& all) {
  POSN last = 0, first = 0;  // the last one coded; the open run's first
  BITS len = 0;              // ones pending after the last unit
  auto emit = [&](POSN stop) {
    const POSN del = first - last;
    if (del == 2) {
      if (len) {
        put_impulse(g, 1, len + 1);
        len = 1;
      } else {
        put_impulse(g, 0, 2);
      }
    } else if (del > 2) {
      if (len) {
        put_impulse(g, 1, len + 1);
        put_impulse(g, 0, del - 1);
      } else {
        put_impulse(g, 0, del);
      }
      len = 0;
    } else {
      len = 1;  // a run from position 1
    }
    len += stop - 1 - first;
    last = stop - 1;
    first = 0;
  };
  for (size_t w = 0; w < all.size(); w++) {
    const uint64_t x = all[w];
    UINT off = 0;
    while (off < 64) {
      if (first == 0) {
        const uint64_t r = x >> off;
        if (r == 0) break;
        off += static_cast<UINT>(__builtin_ctzll(r));
        first = w * 64 + off;
      }
      // Zeros shifted in above the word read as ones: the run goes on.
      const uint64_t z = ~x >> off;
      if (z == 0) break;
      off += static_cast<UINT>(__builtin_ctzll(z));
      emit(w * 64 + off);
    }
  }
  if (first) emit(all.size() * 64);
  if (len) put_impulse(g, 1, len + 1);
}

// A set's bits (bit v of the words value v) as fresh code from its
// words: moved down a bit, position 1 first.
void put_value_words(BGEN* g, std::vector<uint64_t>& all) {
  const size_t n = all.size();
  for (size_t i = 0; i + 1 < n; i++) all[i] = all[i] >> 1 | all[i + 1] << 63;
  all[n - 1] >>= 1;
  put_words(g, all.data(), n);
}

// Whether the code of a bitmap's set (bit v value v, coded as CodeBound's
// direct says) is surely dense for the OR (bit_dense_operand), from
// CodeBound's lower bound on its bytes: as a block, the code of its units up to
// BIT_DENSE_BITS_PER_BYTE bits a byte past the leading zeros already
// longer than the BIT_DENSE_MIN_BYTES the test reads; segmented, its whole
// code. False when the class is too close to call.
template <bool Hw>
[[gnu::always_inline]] inline bool surely_dense_body(const uint64_t* all, size_t n, bool direct) {
  size_t f = 0;
  while (f < n && !all[f]) f++;
  if (f == n) return false;
  const POSN lead = 64 * POSN{f} + static_cast<POSN>(__builtin_ctzll(all[f])) - 1;
  const POSN reach = lead + BIT_DENSE_BITS_PER_BYTE * BIT_DENSE_MIN_BYTES;
  CodeBound b{direct};
  uint64_t head = 0;  // thirds of a byte of the units ending by reach
  bool past = false;
  for (size_t w = 0; w < n; w++) {
    if (!past && 64 * POSN{w} + 63 > reach) {
      head = b.lo;
      past = true;
    }
    // Segmented, with code enough for all the bits already: the rest
    // only adds to it.
    if (b.segmented() && BIT_DENSE_BITS_PER_BYTE * (b.lo / 3) >= 64 * POSN{n} - lead) return true;
    const uint64_t x = all[w];
    if (!x && b.idle()) continue;
    b.word<Hw>(x, w);
  }
  if (!past) head = b.lo;
  const BTYPE c = b.cls(n);
  // A packed byte may hold the units on both sides of a cut.
  constexpr uint64_t SLACK = 4;
  if (c == BCLASS_BIT) return head / 3 >= BIT_DENSE_MIN_BYTES + SLACK;
  const uint64_t bytes = b.lo / 3;
  return c == BCLASS_CONNECT && bytes >= BIT_DENSE_MIN_BYTES && 64 * POSN{n} - lead <= BIT_DENSE_BITS_PER_BYTE * bytes;
}

// The bound's walks with the CPU's own bit counts and scans where it has
// them (every CPU with AVX2 does).
__attribute__((target("popcnt,lzcnt,bmi"))) bool surely_dense_hw(const uint64_t* all, size_t n, bool direct) {
  return surely_dense_body<true>(all, n, direct);
}

// bit_simd_set(BIT_SIMD_NONE) puts the portable counts back for the tests.
bool hw_counts() { return bit_simd_level() >= BIT_SIMD_AVX2; }

bool surely_dense(const uint64_t* all, size_t n, bool direct) {
  return hw_counts() ? surely_dense_hw(all, n, direct) : surely_dense_body<false>(all, n, direct);
}

// A batch's bitmap bounded word by word until surely segmented (the last
// part's bitmap is kept for after the union), and ORed into the union.
template <bool Hw>
[[gnu::always_inline]] inline void bound_part(CodeBound& held, uint64_t* all, uint64_t* part, size_t words, bool last) {
  // In locals: the stores to the bitmaps might otherwise be its fields.
  CodeBound b = held;
  size_t w = 0;
  for (; w < words && !b.segmented(); w++) {
    const uint64_t x = part[w];
    if (!x && b.idle()) continue;
    b.word<Hw>(x, w);
    if (last) continue;  // the part's bitmap codes it after the union
    all[w] |= x;
    part[w] = 0;
  }
  held = b;
  // Once surely segmented, the rest of the part is only ORed in.
  for (; w < words && !last; w++) {
    all[w] |= part[w];
    part[w] = 0;
  }
}

__attribute__((target("popcnt,lzcnt,bmi"))) void bound_part_hw(CodeBound& b, uint64_t* all, uint64_t* part,
                                                               size_t words, bool last) {
  bound_part<true>(b, all, part, words, last);
}

// map2bit's parts (each batch's values coded by cast_int2bit) are ORed by
// array_or. From 4 to 80 parts, all blocks or all segmented, that is one
// batch of the dataflow machine: the union of an even number of parts is
// written through put_unit, which gives the union's fresh code whatever
// the parts; of an odd number, the union of all but the last, then the
// last ORed into it. That case is settled here without the parts of the
// union's fresh code: each batch's values go through a flat bitmap, where
// the size of their code is bounded for the part's class, and the union
// is written from the bitmap. An odd last part that the OR would merge
// with the union in its windows (both dense) joins the union in the
// bitmap, as the windows' result is the fresh code of the whole. False,
// with nothing written, when the parts would take another way (or their
// class is too close to call).
bool fresh_union(CVID bit, CVID map, ELT L) {
  UINT C;
  UBINT* buf = cast_batchbuf(bit->dbcnum, &C);
  if (L <= C) return false;
  const ELT P = (L + C - 1) / C;
  if (P < 4 || P > 80) return false;
  // Flat bitmaps of the values: each batch walks its words, so at most 64
  // bits an entry of the buffer (and 32 MiB).
  const POSN limit = std::min<POSN>(POSN{1} << 28, POSN{64} * C);
  // Held by the thread from call to call (up to 4 MiB each): fresh pages
  // for them cost a few percent of the call.
  struct Bitmaps {
    std::vector<uint64_t> all, part, spare;
  };
  thread_local Bitmaps held;
  struct Keep {
    Bitmaps& m;
    ~Keep() {
      constexpr size_t KEPT = size_t{1} << 19;
      if (m.all.capacity() > KEPT) std::vector<uint64_t>().swap(m.all);
      if (m.part.capacity() > KEPT) std::vector<uint64_t>().swap(m.part);
      if (m.spare.capacity() > KEPT) std::vector<uint64_t>().swap(m.spare);
    }
  } keep{held};
  std::vector<uint64_t>& all = held.all;
  std::vector<uint64_t>& part = held.part;
  all.clear();
  part.clear();
  BTYPE want = 0;
  size_t lone = 0;  // the words of the last part's bitmap, when P is odd
  const bool hw = hw_counts();
  CTXREG* mc = map->ctxreg;
  mreg_open(mc);
  for (ELT e = 1, p = 1; e <= L; e += C, p++) {
    const UINT k = static_cast<UINT>(std::min<ELT>(C, L - e + 1));
    mreg_get_range_u8(mc, e, buf, k);
    // The bitmaps grow to the largest value seen; a batch past them sets
    // the rest of its bits after growing them.
    const POSN bits = 64 * POSN{all.size()};
    POSN hi = 0;
    for (UINT i = 0; i < k; i++) {
      const POSN v = buf[i];
      hi = std::max<POSN>(hi, v);
      if (v < bits) part[v / 64] |= uint64_t{1} << (v % 64);
    }
    // An empty part is taken again by the next batch.
    if (hi == 0 || hi >= limit) {
      want = 0;
      break;
    }
    const size_t words = hi / 64 + 1;
    if (all.size() < words) {
      all.resize(words);
      part.resize(words);
      for (UINT i = 0; i < k; i++)
        if (buf[i] >= bits) part[buf[i] / 64] |= uint64_t{1} << (buf[i] % 64);
    }
    part[0] &= ~uint64_t{1};
    const bool last = p == P && P % 2 == 1;
    CodeBound b{pool_temporary(bit->pool)};
    if (hw)
      bound_part_hw(b, all.data(), part.data(), words, last);
    else
      bound_part<false>(b, all.data(), part.data(), words, last);
    if (last) lone = words;
    // A part of one value is atomic: it takes the single positions' way.
    const BTYPE c = b.ones > 1 ? b.cls(words) : 0;
    if (c == 0 || (want != 0 && c != want)) {
      want = 0;
      break;
    }
    want = c;
  }
  mreg_close(mc);
  if (want == 0) return false;
  VID v = nullptr;
  bool joined = false;
  // Where the bounds cannot tell the part, its code can.
  const bool dense_union = lone && surely_dense(all.data(), all.size(), false);
  if (dense_union) joined = surely_dense(part.data(), lone, pool_temporary(bit->pool));
  if (lone && !joined) {
    v = vec_gettemp(bit->dbcnum);
    v->pool = bit->pool;
    // A temporary pool's part is coded a byte a unit, any other's as
    // fresh code, which its words give (shifted, so from a copy).
    if (pool_temporary(v->pool) || union_runs.load(std::memory_order_relaxed)) {
      UINT k = 0;
      for (size_t w = 0; w < lone; w++)
        for (uint64_t x = part[w]; x; x &= x - 1) buf[k++] = w * 64 + static_cast<POSN>(__builtin_ctzll(x));
      cast_int2bit(v, buf, k, 0);
    } else {
      held.spare.assign(part.begin(), part.begin() + static_cast<ptrdiff_t>(lone));
      BGEN* lg = gen_open(v, GEN_DIRECT);
      put_value_words(lg, held.spare);
      gen_close(lg);
    }
    joined = dense_union && bit_dense_operand(v);
  }
  if (joined)
    for (size_t w = 0; w < lone; w++) all[w] |= part[w];
  BGEN* g = gen_open(bit, GEN_DIRECT);
  if (union_runs.load(std::memory_order_relaxed))
    put_union_runs(g, all);
  else
    put_value_words(g, all);
  gen_close(g);
  if (v) {
    if (!joined) bit_boolop(bit, bit, v, BOOL_OR);
    vec_freetemp(v);
  }
  route = joined ? 2 : 1;
  return true;
}

}  // namespace

bool map2bit_parts_set(bool on) { return parts_always.exchange(on, std::memory_order_relaxed); }
bool map2bit_union_runs_set(bool on) { return union_runs.exchange(on, std::memory_order_relaxed); }
UINT map2bit_route() { return route; }

void map2bit(CVID bit, CVID map) {
  bit->ctx_valid = 0;
  route = 0;
  const ELT L = map_length(map);
  if (L <= 1) {
    vec_atomic(bit, L ? map_get(map, 1) : 0);
    return;
  }
  if (!parts_always.load(std::memory_order_relaxed) && fresh_union(bit, map, L)) return;
  VID all = vec_gettemp(bit->dbcnum);
  bit_mask(all, 1, L);
  ndx_batches(bit, map, all, false);
  vec_freetemp(all);
}

namespace {
void sel_batches(CVID bit, CVID X_s, CVID map, CVID sel);
std::atomic<bool> sel_walk{false};
}  // namespace

bool map2bit_sel_walk_set(bool on) { return sel_walk.exchange(on, std::memory_order_relaxed); }

void map2bit_sel(CVID bit, CVID X_s, CVID map, CVID sel) {
  if (X_s == sel && sel->vtype != ATOMIC_TYPE) {
    // One register has one reader: sel is walked in a copy.
    VID copy = vec_gettemp(bit->dbcnum);
    vec_copy(copy, sel);
    sel_batches(bit, X_s, map, copy);
    vec_freetemp(copy);
    return;
  }
  if (sel->vtype == ATOMIC_TYPE) {
    bit->ctx_valid = 0;
    vec_atomic(bit, 0);
    const POSN p = sel->vvalue;
    const BITS k = p ? bit_pos2cnt(X_s, p) : 0;
    if (k) vec_atomic(bit, map_get(map, k));
    return;
  }
  sel_batches(bit, X_s, map, sel);
}

namespace bcast {

void build_sorted_lsd(CVID bit, UBINT* list, UINT N) {
  UBINT hi = 0;
  for (UINT i = 0; i < N; i++) hi |= list[i];
  const UINT bits = hi ? 64 - static_cast<UINT>(__builtin_clzll(hi)) : 1;
  if (N < 4096 || bits > 33) {
    build_sorted(bit, list, N);
    return;
  }
  thread_local std::vector<UBINT> room;
  if (room.size() < N) room.resize(N);
  UBINT* from = list;
  UBINT* to = room.data();
  for (UINT shift = 0; shift < bits; shift += 11) {
    UINT count[2049] = {};
    for (UINT i = 0; i < N; i++) count[(from[i] >> shift & 2047) + 1]++;
    for (UINT d = 1; d <= 2048; d++) count[d] += count[d - 1];
    for (UINT i = 0; i < N; i++) to[count[from[i] >> shift & 2047]++] = from[i];
    std::swap(from, to);
  }
  if (from != list) std::copy(from, from + N, list);
  cast_int2bit(bit, list, N, 0);
}

}  // namespace bcast

namespace {

void sel_batches(CVID bit, CVID X_s, CVID map, CVID sel) {
  UINT C;
  UBINT* buf = cast_batchbuf(bit->dbcnum, &C);
  BITS n;
  if (map->vtype == CONNECT_TYPE && !(map->vflag & FETCHED_VFLAG) && bit_index2(sel, 1000))
    n = con_fetch_segs(map, X_s, sel);
  else
    n = bit_onesXL(sel);
  // X_s one run (a column's tuples, say): an ordinal is the distance from
  // its first one, without the reader's walk.
  POSN x0 = 0, x1 = 0;
  if (!sel_walk.load(std::memory_order_relaxed) && !bit_is_empty(X_s)) {
    x0 = bit_index2(X_s, 1);
    x1 = bit_final(X_s);
    if (bit_onesXL(X_s) != x1 - x0 + 1) x0 = x1 = 0;
    X_s->ctx_valid = 0;
  }
  CTXREG* mc = map->ctxreg;
  CTXREG* xc = X_s->ctxreg;
  mreg_open(mc);
  breg_open(xc);
  std::optional<Parts> parts;
  if (n >= C) {
    const ELT np = std::min<ELT>(n / C + 1, 127);
    parts.emplace(bit, np, np);
  }
  auto put = [&](UINT k) {
    mreg_get_multi_u8(mc, buf, k);
    VID to = parts ? parts->next() : bit;
    if (!parts) bit->ctx_valid = 0;
    build_sorted_lsd(to, buf, k);
    if (parts) parts->keep();
  };
  Ones ones(sel);
  UINT k = 0;
  for (POSN p = ones.next(); p; p = ones.next()) {
    const BITS o = !x0 ? breg_nextcnt(xc, p) : p >= x0 && p <= x1 ? p - x0 + 1 : 0;
    if (!o) continue;
    buf[k++] = o;
    if (k == C) {
      if (!parts) parts.emplace(bit, 127, 128);  // more than the count foretold
      put(k);
      k = 0;
    }
  }
  ones.close();
  breg_close(xc);
  if (k) put(k);
  mreg_close(mc);
  if (parts) parts->finish();
}

}  // namespace

ELT map2bit_grp(CVID bit, CCTX ctxmap, CVID X_s) {
  bit->ctx_valid = 0;
  if (X_s->vtype == ATOMIC_TYPE) {
    const POSN v = X_s->vvalue;
    vec_atomic(bit, v ? mreg_next(ctxmap, v) : 0);
    return v ? 1 : 0;
  }
  UINT C;
  UBINT* buf = cast_batchbuf(bit->dbcnum, &C);
  std::optional<Parts> parts;
  ELT total = 0;
  UINT k = 0;
  Ones ones(X_s);
  for (POSN p = ones.next(); p; p = ones.next()) {
    buf[k++] = p;
    total++;
    if (k == C) {
      if (!parts) parts.emplace(bit, 127, 128);
      mreg_get_multi_u8(ctxmap, buf, k);
      build_sorted(parts->next(), buf, k);
      k = 0;
    }
  }
  ones.close();
  if (total <= 16) {
    for (UINT i = 0; i < k; i++) buf[i] = mreg_next(ctxmap, buf[i]);
  } else {
    mreg_get_multi_u8(ctxmap, buf, k);
  }
  if (parts) {
    if (k) build_sorted(parts->next(), buf, k);
    parts->finish();
  } else {
    build_sorted(bit, buf, k);
  }
  return total;
}

ELT map2cnt_sel(CCTX ctxmap, CVID sel) {
  if (sel->vtype == ATOMIC_TYPE) {
    const POSN v = sel->vvalue;
    return v && mreg_next(ctxmap, v) ? 1 : 0;
  }
  UINT C;
  UBINT* buf = cast_batchbuf(sel->dbcnum, &C);
  VID tmp = nullptr;
  std::optional<Parts> parts;
  auto put = [&](UINT k) {
    mreg_get_multi_u8(ctxmap, buf, k);
    build_sorted(parts->next(), buf, k);
    parts->keep();
  };
  UINT k = 0;
  Ones ones(sel);
  for (POSN p = ones.next(); p; p = ones.next()) {
    buf[k++] = p;
    if (k == C) {
      if (!parts) {
        tmp = vec_gettemp(sel->dbcnum);
        parts.emplace(tmp, 127, 128);
      }
      put(k);
      k = 0;
    }
  }
  ones.close();
  if (!parts) {
    mreg_get_multi_u8(ctxmap, buf, k);
    corsort_8(buf, k);
    ELT d = 0;
    UBINT prev = 0;
    for (UINT i = 0; i < k; i++) {
      if (buf[i] != prev) d++;
      prev = buf[i];
    }
    return d;
  }
  if (k) put(k);
  parts->finish();
  const ELT d = bit_onesXL(tmp);
  parts.reset();
  vec_freetemp(tmp);
  return d;
}

// ---- map2bit_val and its workers ----

namespace {

// Per thread: partitioned workers run map2bit_val at once, tests read their own call's.
thread_local UINT last_worker = 0;

template <class Rec>
void gather(CCTX ctxmap, Rec* list, UINT N) {
  if constexpr (sizeof(Rec) == 8)
    mreg_get_multi_s4(ctxmap, list, N);
  else
    mreg_get_multi_s8(ctxmap, list, N);
}

// Matches one sorted batch: the groups of equal eid that E_s holds append
// their tids to the answer map, one put each for 4-byte records, one fill
// a group for 8-byte ones.
template <class Rec>
void match_batch(CCTX ctxans, CCTX ctxE_s, Rec* list, UINT N) {
  if constexpr (sizeof(Rec) == 8)
    corsort_s4(list, N, 2);
  else
    corsort_s8(list, N, 2);
  list[N] = Rec{0, 0};
  ELT L = mreg_open(ctxans);
  ctxans->end_count = 0x4000;
  ctxans->bit_index = L;
  for (UINT i = 0; i < N;) {
    UINT j = i + 1;
    while (j < N && list[j].eid == list[i].eid) j++;
    if (list[i].eid && breg_nextcnt(ctxE_s, list[i].eid)) {
      if constexpr (sizeof(Rec) == 8) {
        for (UINT r = i; r < j; r++) mreg_putnext(ctxans, ++L, list[r].tid);
      } else {
        if (j - i == 1)
          mreg_putnext(ctxans, L + 1, list[i].tid);
        else
          mreg_fill_s8(ctxans, L + 1, list + i, j - i);
        L += j - i;
      }
    }
    i = j;
  }
  mreg_close(ctxans);
}

template <class Rec>
UINT mbv_gen(CCTX ctxans, CCTX ctxE_s, CCTX ctxmap, CVID X_s, const char* fmt) {
  UINT C;
  Rec* list = reinterpret_cast<Rec*>(cast_batchbuf(X_s->dbcnum, &C));
  const UINT B = sizeof(Rec) == 8 ? C : C / 2;
  trace(fmt, B);
  MapRah rah(ctxmap->base_vec, X_s, bit_onesXL(X_s), B - 1);
  auto match = [&](UINT k) {
    gather(ctxmap, list, k);
    match_batch(ctxans, ctxE_s, list, k);
  };
  Ones ones(X_s);
  UINT k = 0;
  for (POSN p = ones.next(); p; p = ones.next()) {
    using F = decltype(Rec::tid);
    list[k++] = Rec{static_cast<F>(p), static_cast<F>(p)};
    if (k == B - 1) {
      match(k);
      k = 0;
      rah.step();
      if (const int a = col_abort(X_s->dbcnum)) return static_cast<UINT>(a);
    }
  }
  ones.close();
  if (k) match(k);
  return 0;
}

// The flat route: vals laid as a bitmap over its span, tested at each
// entity read in ordinal order, the hits set in words over the ordinals
// and coded once from them (no sort of the entities, none of the answer).
// Ordinals of X_s past last are not read. out takes the hit ordinals; on
// an abort it covers the batches finished. False, nothing done, where the
// span or the ordinals' range is too wide for the selection's size.
std::atomic<bool> flat_allowed{true};

// The plan of the flat route: false where it is not taken.
bool flat_plan(Map2BitFlat* f, CVID X_s, POSN last, CVID vals) {
  const POSN lo = bit_index2(vals, 1), hi = bit_final(vals);
  const uint64_t span = hi - lo + 1;
  const BITS n = bit_onesXL(X_s);
  const POSN top = std::min(bit_final(X_s), last);
  // The bitmaps' words against the entities read: a few words an entity
  // at most, and neither above 2^29 bits (64 MiB).
  const uint64_t most = 4 * n + 65536;
  if (!flat_allowed.load(std::memory_order_relaxed) || span > (uint64_t{1} << 29) || span / 64 > most || top > (uint64_t{1} << 29) || top / 64 > most)
    return false;
  f->lo = lo;
  f->span = span;
  f->top = top;
  f->in.assign(span / 64 + 1, 0);
  {
    Ones runs(vals);
    BITS cnt;
    for (POSN p = runs.next_run(~BITS{0}, &cnt); p; p = runs.next_run(~BITS{0}, &cnt)) {
      for (POSN e = p - lo, end = e + cnt; e < end;) {
        const UINT b = static_cast<UINT>(e & 63);
        const uint64_t k = std::min<uint64_t>(64 - b, end - e);
        f->in[e >> 6] |= (k == 64 ? ~uint64_t{0} : ((uint64_t{1} << k) - 1)) << b;
        e += k;
      }
    }
  }
  f->hits.assign(top / 64 + 1, 0);
  return true;
}

bool mbv_flat(CVID out, CVID EUV, CVID X_s, POSN last, CVID vals, UINT* rc, const Map2BitParts* parts) {
  Map2BitFlat f;
  if (!flat_plan(&f, X_s, last, vals)) return false;
  UINT C;
  UBINT* buf = cast_batchbuf(X_s->dbcnum, &C);
  BITS found = 0;
  *rc = 0;
  if (parts == nullptr || !*parts || !(*parts)(f, EUV, X_s, &found, rc)) {
    const UINT B = C / 2;
    UBINT* ord = buf;
    UBINT* val = buf + B;
    CTXREG* ec = EUV->ctxreg;
    mreg_open(ec);
    auto match = [&](UINT k) {
      std::copy(ord, ord + k, val);
      mreg_get_multi_u8(ec, val, k);
      found += map2bit_flat_test(f, ord, val, k, false);
    };
    {
      MapRah rah(EUV, X_s, bit_onesXL(X_s), B);
      Ones ones(X_s);
      UINT k = 0;
      for (POSN p = ones.next(); p && p <= last; p = ones.next()) {
        ord[k++] = p;
        if (k == B) {
          match(k);
          k = 0;
          rah.step();
          if (const int a = col_abort(X_s->dbcnum)) {
            *rc = static_cast<UINT>(a);
            break;
          }
        }
      }
      ones.close();
      if (k && *rc == 0) match(k);
    }
    mreg_close(ec);
  }
  if (found == 0) {
    out->ctx_valid = 0;
    vec_atomic(out, 0);
  } else {
    code_bitmap(out, f.hits, 1, buf, C);
  }
  return true;
}

}  // namespace

bool map2bit_ndx_flat_set(bool on) { return ndx_flat.exchange(on); }

bool map2bit_val_flat_set(bool on) { return flat_allowed.exchange(on); }

BITS map2bit_flat_test(Map2BitFlat& f, const UBINT* ord, const UBINT* val, UINT k, bool shared) {
  if (k == 0) return 0;
  const uint64_t* in = f.in.data();
  uint64_t* hits = f.hits.data();
  const uint64_t first = (ord[0] - 1) >> 6, end = (ord[k - 1] - 1) >> 6;
  uint64_t w = first, acc = 0;
  BITS found = 0;
  const auto put = [&] {
    if (acc == 0) return;
    if (shared && (w == first || w == end))
      std::atomic_ref<uint64_t>(hits[w]).fetch_or(acc, std::memory_order_relaxed);
    else
      hits[w] |= acc;
  };
  for (UINT i = 0; i < k; i++) {
    const uint64_t e = val[i] - f.lo;
    const uint64_t h = e < f.span ? in[e >> 6] >> (e & 63) & 1 : 0;
    const uint64_t o = ord[i] - 1;
    if (o >> 6 != w) {
      put();
      w = o >> 6;
      acc = 0;
    }
    acc |= h << (o & 63);
    found += h;
  }
  put();
  return found;
}

void mbv_match_s8(CCTX ctxans, CCTX ctxE_s, SORTWORK8* list, UINT N) { match_batch(ctxans, ctxE_s, list, N); }

UINT mbv_gen_s4(CCTX ctxans, CCTX ctxE_s, CCTX ctxmap, CVID X_s) {
  return mbv_gen<SORTWORK4>(ctxans, ctxE_s, ctxmap, X_s, "mbv_gen_s4(): bbsiz: %u\n");
}

UINT mbv_gen_s8(CCTX ctxans, CCTX ctxE_s, CCTX ctxmap, CVID X_s) {
  return mbv_gen<SORTWORK8>(ctxans, ctxE_s, ctxmap, X_s, "mbv_gen_s8(): bbsiz: %u\n");
}

const FP_MBV mbvary[2] = {mbv_gen_s4, mbv_gen_s8};

UINT map2bit_val_last_worker() { return last_worker; }

UINT map2bit_val(CVID bit, CVID RSV, CVID EUV, CVID sel, CVID vals, const Map2BitParts* parts) {
  bit->ctx_valid = 0;
  if (vals->vtype == ATOMIC_TYPE && vals->vvalue == 0) {
    vec_atomic(bit, 0);
    return 0;
  }
  if (sel->vtype == ATOMIC_TYPE) {
    vec_atomic(bit, 0);
    const POSN t = sel->vvalue;
    const BITS k = t ? bit_pos2cnt(RSV, t) : 0;
    const MVAL e = k ? map_get(EUV, k) : 0;
    if (e && bit_pos2cnt(vals, e)) vec_atomic(bit, t);
    return 0;
  }
  // RSV all of 1 to its last tuple: ordinals are the tuples themselves.
  const POSN rlast = bit_final(RSV);
  // The answer's tuples always come through bit_cntndx from the hit
  // ordinals, as on the sorting route: the same vector either way.
  if (rlast == bit_onesXL(RSV)) {
    VID H = vec_gettemp(bit->dbcnum);
    UINT r;
    if (mbv_flat(H, EUV, sel, rlast, vals, &r, parts)) {
      last_worker = 2;
      bit->ctx_valid = 0;
      bit_cntndx(bit, RSV, H, 1);
      vec_freetemp(H);
      return r;
    }
    vec_freetemp(H);
  }
  VID X_s = vec_gettemp(bit->dbcnum);
  bit_cntndx(X_s, RSV, sel, 0);
  {
    VID H = vec_gettemp(bit->dbcnum);
    UINT r;
    if (mbv_flat(H, EUV, X_s, ~POSN{0}, vals, &r, parts)) {
      last_worker = 2;
      bit->ctx_valid = 0;
      bit_cntndx(bit, RSV, H, 1);
      vec_freetemp(H);
      vec_freetemp(X_s);
      return r;
    }
    vec_freetemp(H);
  }
  CTXREG* vc = vals->ctxreg;
  CTXREG* ec = EUV->ctxreg;
  breg_open(vc);
  mreg_open(ec);
  UINT w;
  if (bit_final(X_s) >= (POSN{1} << 32))
    w = 1;
  else if (map_maxesiz(EUV) != 8)
    w = 0;
  else if (bit_onesXL(X_s) > 0x7FFFFFF)
    w = 1;
  else
    w = mreg_minmax(ec, X_s, 3) >= (MVAL{1} << 32) ? 1 : 0;
  last_worker = w;
  map_create(bit, 0, 4);
  const UINT r = mbvary[w](bit->ctxreg, vc, ec, X_s);
  mreg_close(ec);
  breg_close(vc);
  map2bit(X_s, bit);
  bit->ctx_valid = 0;
  bit_cntndx(bit, RSV, X_s, 1);
  vec_freetemp(X_s);
  return r;
}
