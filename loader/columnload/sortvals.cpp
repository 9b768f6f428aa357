// The chunk sort: an order array over a chunk's value slots, sorted by the
// domain's value order without recursion.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <bit>
#include <memory>
#include <new>

#include "loader/columnload/chunkstore.h"

namespace loader {

namespace {

// `prefix`: the weights of the first 8 bytes, big-endian, zero past the
// length. Two values whose prefixes differ compare as their prefixes do (a
// shorter value's zero stands below the longer one's nonzero weight, as the
// shorter-first rule puts it), so most comparisons of a large chunk end
// without touching the records, whose scattered reads were the sort's time.
struct VAL {
  uint32_t length;
  const uint8_t* value;
  uint64_t prefix;
};

constexpr int32_t kLeaf = 32;
constexpr int32_t kPushMin = 34;
constexpr int32_t kStackRanges = 32;

// Negative, 0 or positive: the first differing weight of the common part,
// else the shorter first.
struct ValueOrder {
  const uint8_t* table;
  int operator()(const VAL& a, const VAL& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    const uint32_t n = a.length < b.length ? a.length : b.length;
    if (!table) {
      if (int c = memcmp(a.value, b.value, n)) return c;
    } else {
      for (uint32_t i = 0; i < n; i++)
        if (int c = int{table[a.value[i]]} - int{table[b.value[i]]}) return c;
    }
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
  }
};

template <class Order>
void ShellSort(VAL* v, int32_t lo, int32_t hi, Order cmp) {
  const int32_t count = hi - lo + 1;
  int32_t h = 1;
  while (3 * h + 1 <= count / 9) h = 3 * h + 1;
  for (; h > 0; h /= 3) {
    for (int32_t i = lo + h; i <= hi; i++) {
      VAL t = v[i];
      int32_t j = i;
      while (j - h >= lo && cmp(v[j - h], t) > 0) {
        v[j] = v[j - h];
        j -= h;
      }
      v[j] = t;
    }
  }
}

template <class Order>
void Sort(VAL* v, int32_t count, Order cmp) {
  struct Range {
    int32_t lo, hi, depth;
  };
  Range stack[kStackRanges];
  int32_t top = 0;
  const int32_t maxDepth = 2 * (31 - std::countl_zero(static_cast<uint32_t>(count)));
  int32_t lo = 0, hi = count - 1, depth = 1;
  auto lt = [&](const VAL& a, const VAL& b) { return cmp(a, b) < 0; };
  for (;;) {
    if (hi - lo + 1 > kLeaf) {
      if (depth > maxDepth) {
        ShellSort(v, lo, hi, cmp);
      } else {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (lt(v[mid], v[lo])) std::swap(v[mid], v[lo]);
        if (lt(v[hi], v[lo])) std::swap(v[hi], v[lo]);
        if (lt(v[hi], v[mid])) std::swap(v[hi], v[mid]);
        std::swap(v[mid], v[lo + 1]);
        const VAL pivot = v[lo + 1];
        // v[lo] and v[hi] bound both scans.
        int32_t i = lo + 1, j = hi;
        for (;;) {
          do i++;
          while (lt(v[i], pivot));
          do j--;
          while (lt(pivot, v[j]));
          if (j < i) break;
          std::swap(v[i], v[j]);
        }
        std::swap(v[lo + 1], v[j]);
        Range left{lo, j - 1, depth + 1}, right{j + 1, hi, depth + 1};
        const bool leftLarger = left.hi - left.lo > right.hi - right.lo;
        const Range& large = leftLarger ? left : right;
        const Range& small = leftLarger ? right : left;
        if (large.hi - large.lo + 1 >= kPushMin && top < kStackRanges) stack[top++] = large;
        lo = small.lo;
        hi = small.hi;
        depth = small.depth;
        continue;
      }
    }
    if (top == 0) break;
    const Range r = stack[--top];
    lo = r.lo;
    hi = r.hi;
    depth = r.depth;
  }
  // Every leaf left for the insertion pass holds at most 33 elements, so the
  // smallest of all lies among the first 34 and guards the inner loop.
  const int32_t head = count < kPushMin ? count : kPushMin;
  int32_t m = 0;
  for (int32_t i = 1; i < head; i++)
    if (lt(v[i], v[m])) m = i;
  std::swap(v[0], v[m]);
  for (int32_t i = 2; i < count; i++) {
    VAL t = v[i];
    int32_t j = i;
    while (lt(t, v[j - 1])) {
      v[j] = v[j - 1];
      j--;
    }
    v[j] = t;
  }
}

}  // namespace

void SortVals(const char* records, uint32_t* order, uint32_t* lengths, int32_t count, int32_t width,
              const uint8_t* table) {
  if (count <= 0) return;
  if (width <= 0) {
    for (int32_t i = 0; i < count; i++) order[i] = static_cast<uint32_t>(i), lengths[i] = 0;
    return;
  }
  std::unique_ptr<VAL[]> vals(new (std::nothrow) VAL[static_cast<size_t>(count)]);
  if (!vals) {
    printf("SortVals - ERROR: Failed to allocate VAL[%d]\n", count);
    fflush(stdout);
    return;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(records);
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* r = base + static_cast<size_t>(i) * static_cast<size_t>(width);
    const uint32_t len = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(r), static_cast<size_t>(width)));
    lengths[i] = len;
    uint64_t prefix = 0;
    for (uint32_t k = 0; k < 8; k++) prefix = prefix << 8 | (k < len ? (table ? table[r[k]] : r[k]) : 0u);
    vals[i] = VAL{len, r, prefix};
  }
  if (count > 1) {
    if (table)
      Sort(vals.get(), count, ValueOrder{table});
    else
      Sort(vals.get(), count, ValueOrder{nullptr});
  }
  for (int32_t i = 0; i < count; i++)
    order[i] = static_cast<uint32_t>(static_cast<size_t>(vals[i].value - base) / static_cast<size_t>(width));
}

}  // namespace loader
