// Kernels written once for every element form. An item is what the kernel
// moves (an element, or an entry of an index array); `lt` orders two items.
// Internal to the sort layer.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "engine/sort/osort.h"

namespace sortk {

// Ranges of at most this many items go to insertion sort.
constexpr UINT kInsertionMax = 32;

// The element orders: plain keys, and pairs by eid alone (mode 1) or by eid,
// then tid (a SORTWORK4 compares as one little-endian 64-bit word).
struct Lt4 {
  bool operator()(uint32_t a, uint32_t b) const { return a < b; }
};
struct Lt8 {
  bool operator()(uint64_t a, uint64_t b) const { return a < b; }
};
struct LtS4Eid {
  bool operator()(const SORTWORK4& a, const SORTWORK4& b) const { return a.eid < b.eid; }
};
struct LtS4 {
  bool operator()(const SORTWORK4& a, const SORTWORK4& b) const {
    return std::bit_cast<uint64_t>(a) < std::bit_cast<uint64_t>(b);
  }
};
struct LtS8Eid {
  bool operator()(const SORTWORK8& a, const SORTWORK8& b) const { return a.eid < b.eid; }
};
// Two-word orders compare as one 128-bit number: a subtraction with borrow,
// no branch on the first word for the partitions to mispredict.
inline unsigned __int128 word128(uint64_t hi, uint64_t lo) { return static_cast<unsigned __int128>(hi) << 64 | lo; }
struct LtS8 {
  bool operator()(const SORTWORK8& a, const SORTWORK8& b) const { return word128(a.eid, a.tid) < word128(b.eid, b.tid); }
};

// Index orders: entries of an index array ordered by the keys they name.
template <class K, class Lt>
struct ByKey {
  const K* k;
  bool operator()(UINT x, UINT y) const { return Lt()(k[x], k[y]); }
};
using Ix4 = ByKey<uint32_t, Lt4>;
using Ix8 = ByKey<uint64_t, Lt8>;
using IxS4 = ByKey<SORTWORK4, LtS4>;
using IxS8 = ByKey<SORTWORK8, LtS8>;
struct Ix16 {
  const UHINT* k;
  bool operator()(UINT x, UINT y) const { return word128(k[x].hi, k[x].lo) < word128(k[y].hi, k[y].lo); }
};

// Entries of an index array ordered by the values they name, under a
// collation table (none: the bytes as they stand).
struct ByVal {
  const VAL* v;
  const uint8_t* ct;
  bool operator()(UINT x, UINT y) const { return compare_vals(v[x], v[y], ct) < 0; }
};

template <class T, class Lt>
inline void insertion(T* a, UINT n, Lt lt) {
  for (UINT i = 1; i < n; i++) {
    T x = a[i];
    UINT j = i;
    while (j > 0 && lt(x, a[j - 1])) {
      a[j] = a[j - 1];
      j--;
    }
    a[j] = x;
  }
}

template <class T, class Lt>
inline void shellsort(T* a, UINT n, Lt lt) {
  UINT gap = 1;
  for (UINT lim = n / 9; gap <= lim;) gap = 3 * gap + 1;
  for (; gap > 0; gap /= 3) {
    for (UINT i = gap; i < n; i++) {
      T x = a[i];
      UINT j = i;
      while (j >= gap && lt(x, a[j - gap])) {
        a[j] = a[j - gap];
        j -= gap;
      }
      a[j] = x;
    }
  }
}

template <class T, class Lt>
inline void selecsort(T* a, UINT n, Lt lt) {
  for (UINT i = 0; i + 1 < n; i++) {
    UINT m = i;
    for (UINT k = i + 1; k < n; k++)
      if (lt(a[k], a[m])) m = k;
    std::swap(a[i], a[m]);
  }
}

template <class T, class Lt>
inline void median3(T* a, UINT lo, UINT mid, UINT hi, Lt lt) {
  if (lt(a[mid], a[lo])) std::swap(a[lo], a[mid]);
  if (lt(a[hi], a[lo])) std::swap(a[lo], a[hi]);
  if (lt(a[hi], a[mid])) std::swap(a[mid], a[hi]);
}

// Partition of [lo, hi] (at least 3 items) around the median of three that
// also tells whether each side came out in ascending order, so that input
// already in order costs one pass.
template <class T, class Lt>
inline UINT partition_od(T* a, UINT lo, UINT hi, Lt lt, UINT* lsortf, UINT* rsortf) {
  UINT mid = lo + (hi - lo + 1) / 2;
  median3(a, lo, mid, hi, lt);
  const T v = a[mid];
  UINT pv = mid;
  bool ls = true, rs = true;
  UINT i = lo + 1, j = hi;
  for (;;) {
    while (lt(a[i], v)) {
      if (ls && lt(a[i], a[i - 1])) ls = false;
      i++;
    }
    j--;
    while (lt(v, a[j])) {
      if (rs && lt(a[j + 1], a[j])) rs = false;
      j--;
    }
    if (j <= i) break;
    std::swap(a[i], a[j]);
    if (pv == i)
      pv = j;
    else if (pv == j)
      pv = i;
    if (ls && lt(a[i], a[i - 1])) ls = false;
    if (rs && lt(a[j + 1], a[j])) rs = false;
    i++;
  }
  if (pv < i && !ls) {
    std::swap(a[pv], a[j]);
    pv = j;
  } else if (pv > i && !rs) {
    std::swap(a[pv], a[i]);
    pv = i;
  }
  *lsortf = ls;
  *rsortf = rs;
  return pv;
}

// Median-of-three partition without order detection; both flags come back 0.
template <class T, class Lt>
inline UINT partition_plain(T* a, UINT lo, UINT hi, Lt lt, UINT* lsortf, UINT* rsortf) {
  UINT mid = lo + (hi - lo + 1) / 2;
  median3(a, lo, mid, hi, lt);
  std::swap(a[mid], a[lo + 1]);
  const T v = a[lo + 1];
  UINT i = lo + 1, j = hi;
  for (;;) {
    do i++;
    while (lt(a[i], v));
    do j--;
    while (lt(v, a[j]));
    if (i >= j) break;
    std::swap(a[i], a[j]);
  }
  std::swap(a[lo + 1], a[j]);
  *lsortf = 0;
  *rsortf = 0;
  return j;
}

template <class T, class Lt>
inline UINT partition_block(T* a, UINT n, Lt lt, bool* already);
template <class T, class Lt>
inline UINT partition_equal(T* a, UINT n, Lt lt);

template <class T, class Lt>
inline bool in_order(const T* a, UINT n, Lt lt) {
  for (UINT i = 1; i < n; i++)
    if (lt(a[i], a[i - 1])) return false;
  return true;
}

// Reverses a range that is in descending order (ties included), which leaves
// it in order; false, after a look at the first few items on most inputs,
// when it is not. Equal keys end in reverse input order, which only the
// orders left undefined can see.
template <class T, class Lt>
inline bool reverse_if_descending(T* a, UINT n, Lt lt) {
  if (n < 2 || !lt(a[n - 1], a[0])) return false;
  for (UINT i = 1; i < n; i++)
    if (lt(a[i - 1], a[i])) return false;
  for (UINT i = 0, j = n - 1; i < j; i++, j--) std::swap(a[i], a[j]);
  return true;
}

// Partitions a whole range of n > 128 items around the median of a sample
// (32 positions up to 131,071 items, else 128), for the parallel sorts'
// splits: [0, mid) before the pivot, the pivot in its place at mid, (mid, n)
// after it. A side is flagged in order only when nothing moved and a scan
// finds it ascending, so input in order costs one pass and a scan. When
// nothing is less than the pivot (most of the sample holds the smallest key)
// the items equal to it make the left side, flagged in order: a split that
// left them all on the right would meet them again at the next split, and
// gain one item a pass.
template <class T, class Lt>
inline UINT sample_median(const T* a, UINT n, Lt lt) {
  UINT samp[128];
  const bool small = n <= 131071;
  const UINT s = small ? 32 : 128;
  const UINT delta = small ? n >> 5 : n >> 7;
  for (UINT k = 0; k < s; k++) samp[k] = k * delta;
  samp[s / 2] = n / 2;
  samp[s - 1] = n - 1;
  shellsort(samp, s, [&](UINT p, UINT q) { return lt(a[p], a[q]); });
  return samp[s / 2];
}

template <class T, class Lt>
inline UINT presort(T* a, UINT n, Lt lt, UINT* lsortf, UINT* rsortf) {
  if (reverse_if_descending(a, n, lt)) {
    *lsortf = *rsortf = 1;
    return n / 2;
  }
  // The sample's upper half stays in place but for the two positions the
  // swap touches, so items no less than the pivot follow it: the partition's
  // first scan stops.
  std::swap(a[0], a[sample_median(a, n, lt)]);
  bool already;
  const UINT mid = partition_block(a, n, lt, &already);
  *lsortf = already && in_order(a, mid, lt);
  *rsortf = already && in_order(a + mid + 1, n - mid - 1, lt);
  if (mid == 0 && !*rsortf) {
    *lsortf = 1;
    return partition_equal(a, n, lt);
  }
  return mid;
}

// Partitions a[0, n) by the value `pivot`, the items less than it first, in
// one pass without branches on the data; returns how many are less. *moved
// tells whether any item had to move. The items already in place at the
// start (less, then not less) are only read, so a block in order costs a
// scan. Threads partition blocks of one range with it, each its own block.
template <class T, class Lt>
inline UINT partition_by(T* a, UINT n, const T pivot, Lt lt, bool* moved) {
  UINT i = 0;
  while (i < n && lt(a[i], pivot)) i++;
  UINT k = i;
  while (i < n && !lt(a[i], pivot)) i++;
  *moved = i < n;
  // The tests of a group come first, so that their loads (for an index
  // array, of keys anywhere in memory) do not wait on the moves.
  for (; n - i >= 64; i += 64) {
    uint64_t less = 0;
    for (UINT j = 0; j < 64; j++) less |= static_cast<uint64_t>(lt(a[i + j], pivot)) << j;
    for (UINT j = 0; j < 64; j++) {
      const T x = a[i + j];
      a[i + j] = a[k];
      a[k] = x;
      k += (less >> j) & 1;
    }
  }
  for (; i < n; i++) {
    const T x = a[i];
    const bool c = lt(x, pivot);
    a[i] = a[k];
    a[k] = x;
    k += c;
  }
  return k;
}

// ---- the fast quicksort of plain keys, pairs and index arrays ----
//
// Pattern-defeating quicksort: a pseudo-median of nine (of three below 128
// items) as pivot; a partition without branches on the comparisons, which
// gathers the positions of misplaced items of a block of 64 from each end
// into small offset arrays and then swaps them; a partition that puts the
// items equal to the pivot on its left when the pivot equals the item just
// before the range (all of them are then in place, so runs of equal keys cost
// one pass); an insertion sort of a range that came out of a partition
// without a swap, given up after a few moves (input in order costs a pass);
// and for badly unbalanced splits a shuffle of a few items, with the Shell
// sort as the depth guard once there have been more than log2(n) of them.
// Equal keys end in no defined order above 32 items; a range of at most 32
// is sorted by insertion, which keeps the input order of equal keys.

constexpr UINT kBlock = 64;          // items per block of the partition
constexpr UINT kNintherMin = 128;    // from here on the pivot is a ninther
constexpr UINT kPartialMoves = 8;    // moves an in-order check may make

template <class T, class Lt>
inline void sort2(T* a, T* b, Lt lt) {
  if (lt(*b, *a)) std::swap(*a, *b);
}

template <class T, class Lt>
inline void sort3(T* a, T* b, T* c, Lt lt) {
  sort2(a, b, lt);
  sort2(b, c, lt);
  sort2(a, b, lt);
}

// Insertion sort of a range whose predecessor a[-1] is no greater than any
// of its items, so that the inner loop needs no bound.
template <class T, class Lt>
inline void insertion_unguarded(T* a, UINT n, Lt lt) {
  for (UINT i = 1; i < n; i++) {
    if (!lt(a[i], a[i - 1])) continue;
    T x = a[i];
    T* j = a + i;
    do {
      *j = j[-1];
      --j;
    } while (lt(x, j[-1]));
    *j = x;
  }
}

// Insertion sort that gives up (false) once it has moved items more than
// kPartialMoves places in all; the range is then only partly sorted.
template <class T, class Lt>
inline bool insertion_partial(T* a, UINT n, Lt lt) {
  UINT moved = 0;
  for (UINT i = 1; i < n; i++) {
    if (!lt(a[i], a[i - 1])) continue;
    T x = a[i];
    UINT j = i;
    do {
      a[j] = a[j - 1];
      j--;
    } while (j > 0 && lt(x, a[j - 1]));
    a[j] = x;
    moved += i - j;
    if (moved > kPartialMoves) return false;
  }
  return true;
}

// Swaps num misplaced items of the left block with as many of the right;
// when the counts differ the items go round in one cycle, a move each.
template <class T>
inline void swap_offsets(T* lbase, T* rbase, const unsigned char* offl, const unsigned char* offr, size_t num, bool pairs) {
  if (pairs) {
    for (size_t i = 0; i < num; i++) std::swap(lbase[offl[i]], *(rbase - offr[i]));
  } else if (num > 0) {
    T* l = lbase + offl[0];
    T* r = rbase - offr[0];
    T tmp = *l;
    *l = *r;
    for (size_t i = 1; i < num; i++) {
      l = lbase + offl[i];
      *r = *l;
      r = rbase - offr[i];
      *l = *r;
    }
    *r = tmp;
  }
}

// Partitions a[0, n) around the pivot a[0]: items less than it to the left,
// the others to the right; returns the pivot's place. A range holds an item
// no less than the pivot after it (the pivot choice guarantees one), which
// stops the first scan. *already is set when no item had to move.
template <class T, class Lt>
inline UINT partition_block(T* a, UINT n, Lt lt, bool* already) {
  const T pivot = a[0];
  T* first = a;
  T* last = a + n;
  while (lt(*++first, pivot)) {
  }
  if (first - 1 == a) {
    while (first < last && !lt(*--last, pivot)) {
    }
  } else {
    while (!lt(*--last, pivot)) {
    }
  }
  *already = first >= last;
  if (!*already) {
    std::swap(*first, *last);
    ++first;
    unsigned char offl[kBlock], offr[kBlock];
    T* lbase = first;
    T* rbase = last;
    size_t numl = 0, numr = 0, startl = 0, startr = 0;
    while (first < last) {
      const size_t unknown = static_cast<size_t>(last - first);
      const size_t lsplit = numl == 0 ? (numr == 0 ? unknown / 2 : unknown) : 0;
      const size_t rsplit = numr == 0 ? unknown - lsplit : 0;
      // Each test stores an offset and advances the count by the outcome:
      // no branch depends on the data.
      if (lsplit >= kBlock) {
        for (unsigned i = 0; i < kBlock;) {
          for (int u = 0; u < 8; u++) {
            offl[numl] = static_cast<unsigned char>(i++);
            numl += !lt(*first, pivot);
            ++first;
          }
        }
      } else {
        for (size_t i = 0; i < lsplit;) {
          offl[numl] = static_cast<unsigned char>(i++);
          numl += !lt(*first, pivot);
          ++first;
        }
      }
      if (rsplit >= kBlock) {
        for (unsigned i = 0; i < kBlock;) {
          for (int u = 0; u < 8; u++) {
            offr[numr] = static_cast<unsigned char>(++i);
            numr += lt(*--last, pivot);
          }
        }
      } else {
        for (size_t i = 0; i < rsplit;) {
          offr[numr] = static_cast<unsigned char>(++i);
          numr += lt(*--last, pivot);
        }
      }
      const size_t num = numl < numr ? numl : numr;
      swap_offsets(lbase, rbase, offl + startl, offr + startr, num, numl == numr);
      numl -= num;
      numr -= num;
      startl += num;
      startr += num;
      if (numl == 0) {
        startl = 0;
        lbase = first;
      }
      if (numr == 0) {
        startr = 0;
        rbase = last;
      }
    }
    // What is left over on one side goes to the end of its side.
    if (numl) {
      const unsigned char* o = offl + startl;
      while (numl--) std::swap(lbase[o[numl]], *--last);
      first = last;
    }
    if (numr) {
      const unsigned char* o = offr + startr;
      while (numr--) {
        std::swap(*(rbase - o[numr]), *first);
        ++first;
      }
    }
  }
  T* pp = first - 1;
  a[0] = *pp;
  *pp = pivot;
  return static_cast<UINT>(pp - a);
}

// Partitions a[0, n) around the pivot a[0] with the items equal to it on the
// left; returns the pivot's place. Used when no item is less than the pivot
// (the item before the range equals it, or a split found none less), so
// everything up to the pivot's place equals it.
template <class T, class Lt>
inline UINT partition_equal(T* a, UINT n, Lt lt) {
  const T pivot = a[0];
  UINT first = 0, last = n;
  while (lt(pivot, a[--last])) {
  }
  if (last + 1 == n) {
    while (first < last && !lt(pivot, a[++first])) {
    }
  } else {
    while (!lt(pivot, a[++first])) {
    }
  }
  while (first < last) {
    std::swap(a[first], a[last]);
    while (lt(pivot, a[--last])) {
    }
    while (!lt(pivot, a[++first])) {
    }
  }
  a[0] = a[last];
  a[last] = pivot;
  return last;
}

// Moves a few items of a part that came out of a badly unbalanced split, so
// that an input made to defeat the pivot choice does not do so twice.
template <class T>
inline void break_pattern(T* a, UINT n) {
  if (n < kInsertionMax) return;
  const UINT q = n / 4;
  std::swap(a[0], a[q]);
  std::swap(a[n - 1], a[n - q]);
  if (n > kNintherMin) {
    std::swap(a[1], a[q + 1]);
    std::swap(a[2], a[q + 2]);
    std::swap(a[n - 2], a[n - q - 1]);
    std::swap(a[n - 3], a[n - q - 2]);
  }
}

template <class T, class Lt>
inline void quicksort_fast(T* a, UINT n, Lt lt) {
  if (n < 2) return;
  // Ranges of up to 32 keep the input order of equal keys (insertion sort).
  if (n > kInsertionMax && reverse_if_descending(a, n, lt)) return;
  struct Range {
    UINT lo, n, bad;
    bool leftmost;  // no item before the range in the array
  };
  Range stack[32];
  UINT sp = 0;
  stack[sp++] = {0, n, corsort_log2(n), true};
  while (sp > 0) {
    Range r = stack[--sp];
    for (;;) {
      T* b = a + r.lo;
      const UINT m = r.n;
      if (m <= kInsertionMax) {
        if (r.leftmost)
          insertion(b, m, lt);
        else
          insertion_unguarded(b, m, lt);
        break;
      }
      const UINT h = m / 2;
      if (m > kNintherMin) {
        sort3(b, b + h, b + m - 1, lt);
        sort3(b + 1, b + h - 1, b + m - 2, lt);
        sort3(b + 2, b + h + 1, b + m - 3, lt);
        sort3(b + h - 1, b + h, b + h + 1, lt);
        std::swap(b[0], b[h]);
      } else {
        sort3(b + h, b, b + m - 1, lt);
      }
      if (!r.leftmost && !lt(b[-1], b[0])) {
        const UINT p = partition_equal(b, m, lt);
        r.lo += p + 1;
        r.n = m - p - 1;
        r.leftmost = false;
        continue;
      }
      bool already;
      const UINT p = partition_block(b, m, lt, &already);
      const UINT ln = p, rn = m - p - 1;
      if (ln < m / 8 || rn < m / 8) {
        if (--r.bad == 0) {
          shellsort(b, m, lt);
          break;
        }
        break_pattern(b, ln);
        break_pattern(b + p + 1, rn);
      } else if (already && insertion_partial(b, ln, lt) && insertion_partial(b + p + 1, rn, lt)) {
        break;
      }
      const Range left{r.lo, ln, r.bad, r.leftmost};
      const Range right{r.lo + p + 1, rn, r.bad, false};
      // The larger part waits on the stack, so it never holds more than
      // log2(n) entries.
      if (ln > rn) {
        stack[sp++] = left;
        r = right;
      } else {
        stack[sp++] = right;
        r = left;
      }
    }
  }
}

}  // namespace sortk
