// Kernels written once for every element form. An item is what the kernel
// moves (an element, or an entry of an index array); `lt` orders two items.
// Internal to the sort layer.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/sort/osort.h"
#include "engine/tst/terror.h"

namespace sortk {

// Ranges of at most this many items go to insertion sort.
constexpr UINT kInsertionMax = 32;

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

// Places the smallest, the median and the largest of a sample at the start,
// the middle and the end, then partitions the whole range: the median of
// three of the partition then picks the sample's median. n > 128.
template <class T, class Lt>
inline UINT presort(T* a, UINT n, Lt lt, UINT* lsortf, UINT* rsortf) {
  UINT samp[128];
  const bool small = n <= 131071;
  const UINT s = small ? 32 : 128;
  const UINT delta = small ? n >> 5 : n >> 7;
  for (UINT k = 0; k < s; k++) samp[k] = k * delta;
  samp[s / 2] = n / 2;
  samp[s - 1] = n - 1;
  shellsort(samp, s, [&](UINT p, UINT q) { return lt(a[p], a[q]); });
  std::swap(a[samp[0]], a[0]);
  std::swap(a[samp[s / 2]], a[n / 2]);
  std::swap(a[samp[s - 1]], a[n - 1]);
  return partition_od(a, 0, n - 1, lt, lsortf, rsortf);
}

// The quicksort loop over [0, n-1] with an explicit stack and a depth guard.
// Ops gives insertion(lo, count), shell(lo, count) and
// partition(lo, hi, &lsortf, &rsortf).
template <class Ops>
inline void quicksort_loop(Ops& ops, UINT n, const char* who) {
  struct Range {
    UINT lo, hi, splitcnt;
  };
  Range stack[32];
  UINT sp = 0;
  const UINT splitmax = corsort_log2(n);
  stack[sp++] = {0, n - 1, 1};
  while (sp > 0) {
    Range r = stack[--sp];
    UINT lo = r.lo, hi = r.hi;
    while (lo < hi) {
      const UINT cnt = hi - lo + 1;
      if (cnt <= kInsertionMax) {
        ops.insertion(lo, cnt);
        break;
      }
      if (r.splitcnt > splitmax) {
        ops.shell(lo, cnt);
        break;
      }
      UINT ls, rs;
      const UINT mid = ops.partition(lo, hi, &ls, &rs);
      // The larger part is pushed and the loop goes on with the smaller, so
      // the stack holds at most log2(n) entries.
      if (mid - lo > hi - mid) {
        if (!ls) {
          if (sp == 32) cor::error("%s(): stack overflow\n", who);
          stack[sp++] = {lo, mid - 1, r.splitcnt + 1};
        }
        if (rs) break;
        lo = mid + 1;
      } else {
        if (!rs) {
          if (sp == 32) cor::error("%s(): stack overflow\n", who);
          stack[sp++] = {mid + 1, hi, r.splitcnt + 1};
        }
        if (ls || mid == 0) break;
        hi = mid - 1;
      }
    }
  }
}

}  // namespace sortk
