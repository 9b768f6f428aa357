// The sorts against std::sort / std::stable_sort on shaped inputs at the sizes
// around every method threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/sort/osort.h"
#include "engine/tst/harness/harness.h"

namespace {

enum class Pat { Random, Sorted, Reverse, Equal, OrganPipe, Few, NearlySorted, Sawtooth, ZeroOne, ReverseRuns, DescendingTies };
const Pat kPats[] = {Pat::Random, Pat::Sorted, Pat::Reverse, Pat::Equal, Pat::OrganPipe};
// Shapes that reach the quicksort's special paths: runs of equal keys, an
// in-order check that gives up, unbalanced partitions, descending input.
const Pat kHardPats[] = {Pat::Few, Pat::NearlySorted, Pat::Sawtooth, Pat::ZeroOne, Pat::ReverseRuns, Pat::DescendingTies};
const char* pat_name(Pat p) {
  switch (p) {
    case Pat::Random: return "random";
    case Pat::Sorted: return "sorted";
    case Pat::Reverse: return "reverse";
    case Pat::Equal: return "equal";
    case Pat::OrganPipe: return "organ-pipe";
    case Pat::Few: return "100-values";
    case Pat::NearlySorted: return "nearly-sorted";
    case Pat::Sawtooth: return "sawtooth";
    case Pat::ZeroOne: return "zero-one";
    case Pat::ReverseRuns: return "reverse-runs";
    case Pat::DescendingTies: return "descending-with-ties";
  }
  return "?";
}

// Base values of a shape; random values repeat (range n / 2) so that ties occur.
std::vector<uint64_t> shape(Pat p, size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(n);
  for (size_t i = 0; i < n; i++) {
    switch (p) {
      case Pat::Random: v[i] = rng() % (n / 2 + 1); break;
      case Pat::Sorted: v[i] = i; break;
      case Pat::Reverse: v[i] = n - i; break;
      case Pat::Equal: v[i] = 7; break;
      case Pat::OrganPipe: v[i] = i < n / 2 ? i : n - i; break;
      case Pat::Few: v[i] = rng() % 100; break;
      case Pat::NearlySorted: v[i] = i; break;
      case Pat::Sawtooth: v[i] = i % 1000; break;
      case Pat::ZeroOne: v[i] = rng() % 2; break;
      case Pat::ReverseRuns: v[i] = (i / 37) * 37 + 36 - i % 37; break;
      case Pat::DescendingTies: v[i] = (n - i) / 3; break;
    }
  }
  if (p == Pat::NearlySorted)
    for (size_t k = 0; k < n / 100 + 1 && n > 1; k++) std::swap(v[rng() % n], v[rng() % n]);
  return v;
}

// Monotonic spread of a value over the whole 64-bit word.
uint64_t wide(uint64_t v) { return (v << 33) + v; }
uint32_t scramble(uint64_t i) { return static_cast<uint32_t>((i * 0x9E3779B97F4A7C15ull) >> 32); }
// Second field of a pair: follows the shape where the shape has an order,
// scrambled where it has none, so equal eids carry different tids.
uint64_t second(Pat p, uint64_t v, size_t i) { return (p == Pat::Random || p == Pat::Equal) ? scramble(i) : v; }

bool full_lt4(const SORTWORK4& a, const SORTWORK4& b) { return a.eid != b.eid ? a.eid < b.eid : a.tid < b.tid; }
bool full_lt8(const SORTWORK8& a, const SORTWORK8& b) { return a.eid != b.eid ? a.eid < b.eid : a.tid < b.tid; }
bool eq4(const SORTWORK4& a, const SORTWORK4& b) { return a.eid == b.eid && a.tid == b.tid; }
bool eq8(const SORTWORK8& a, const SORTWORK8& b) { return a.eid == b.eid && a.tid == b.tid; }

const UINT kSizes[] = {0, 1, 2, 32, 33, 129, 4096, 4097, 8192, 8193, 40000};

std::string label(const char* what, Pat p, size_t n) { return std::string(what) + " " + pat_name(p) + " n=" + std::to_string(n); }

TEST(SortEntry, PlainKeysMatchStdSort) {
  for (UINT n : kSizes) {
    for (Pat p : kPats) {
      SCOPED_TRACE(label("keys", p, n));
      auto base = shape(p, n, n);
      std::vector<uint32_t> a4(base.begin(), base.end());
      std::vector<uint64_t> a8(n);
      std::transform(base.begin(), base.end(), a8.begin(), wide);
      auto e4 = a4;
      auto e8 = a8;
      std::sort(e4.begin(), e4.end());
      std::sort(e8.begin(), e8.end());
      corsort_4(a4.data(), n);
      corsort_8(a8.data(), n);
      EXPECT_EQ(a4, e4);
      EXPECT_EQ(a8, e8);
    }
  }
}

// Modes 2 and 3 give the pair order; mode 1 gives it up to 4,096 records and
// above that only the eid order, with the same records.
TEST(SortEntry, PairsMatchStdSortInEveryMode) {
  for (UINT n : kSizes) {
    for (Pat p : kPats) {
      auto base = shape(p, n, n + 1);
      std::vector<SORTWORK4> in4(n);
      std::vector<SORTWORK8> in8(n);
      for (size_t i = 0; i < n; i++) {
        in4[i] = SORTWORK4{static_cast<uint32_t>(second(p, base[i], i)), static_cast<uint32_t>(base[i])};
        in8[i] = SORTWORK8{wide(second(p, base[i], i)), wide(base[i])};
      }
      auto e4 = in4;
      auto e8 = in8;
      std::sort(e4.begin(), e4.end(), full_lt4);
      std::sort(e8.begin(), e8.end(), full_lt8);
      for (UINT mode = 1; mode <= 3; mode++) {
        SCOPED_TRACE(label("pairs", p, n) + " mode=" + std::to_string(mode));
        auto a4 = in4;
        auto a8 = in8;
        corsort_s4(a4.data(), n, mode);
        corsort_s8(a8.data(), n, mode);
        if (mode == 1 && n > 4096) {
          EXPECT_TRUE(std::is_sorted(a4.begin(), a4.end(), [](auto& x, auto& y) { return x.eid < y.eid; }));
          EXPECT_TRUE(std::is_sorted(a8.begin(), a8.end(), [](auto& x, auto& y) { return x.eid < y.eid; }));
          std::sort(a4.begin(), a4.end(), full_lt4);
          std::sort(a8.begin(), a8.end(), full_lt8);
        }
        EXPECT_TRUE(std::equal(a4.begin(), a4.end(), e4.begin(), e4.end(), eq4));
        EXPECT_TRUE(std::equal(a8.begin(), a8.end(), e8.begin(), e8.end(), eq8));
      }
    }
  }
}

// Above 4,096 records mode 1 leaves equal eids in whatever tid order the
// quicksort makes; modes 2 and 3 still order them.
TEST(SortEntry, ModeOneAboveShellSizeDoesNotOrderTids) {
  const UINT n = 20000;
  std::vector<SORTWORK4> a(n);
  for (UINT i = 0; i < n; i++) a[i] = SORTWORK4{scramble(i), i % 7};
  auto b = a;
  corsort_s4(a.data(), n, 1);
  corsort_s4(b.data(), n, 2);
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), [](auto& x, auto& y) { return x.eid < y.eid; }));
  EXPECT_FALSE(std::is_sorted(a.begin(), a.end(), full_lt4));
  EXPECT_TRUE(std::is_sorted(b.begin(), b.end(), full_lt4));
}

// Pairs through quicksort_bin: the pair order, or for the eid-only codes the
// eid order over the same records (stable by eid while insertion sort alone
// runs, up to 32 records).
template <class P, class Lt, class Eq>
void check_pairs(std::vector<P> a, UINT what, bool eid_only, Lt full, Eq eq) {
  const auto by_eid = [](const P& x, const P& y) { return x.eid < y.eid; };
  auto e = a;
  const UINT n = static_cast<UINT>(a.size());
  quicksort_bin(a.data(), n, what);
  if (eid_only && n <= 32) {
    std::stable_sort(e.begin(), e.end(), by_eid);
  } else {
    std::sort(e.begin(), e.end(), full);
    if (eid_only) {
      EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), by_eid));
      std::sort(a.begin(), a.end(), full);
    }
  }
  EXPECT_TRUE(std::equal(a.begin(), a.end(), e.begin(), e.end(), eq));
}

// One code through quicksort_bin against std::sort: keys from `base` (spread
// over 64 bits for 8 bytes), pairs with eids from `base` and tids from `tids`.
void check_code(UINT what, const std::vector<uint64_t>& base, const std::vector<uint64_t>& tids) {
  const UINT n = static_cast<UINT>(base.size());
  const bool eid_only = what == SORT_S4_1 || what == SORT_S8_1;
  if (what == SORT_4) {
    std::vector<uint32_t> a(base.begin(), base.end()), e = a;
    std::sort(e.begin(), e.end());
    quicksort_bin(a.data(), n, what);
    EXPECT_EQ(a, e);
  } else if (what == SORT_8) {
    std::vector<uint64_t> a(n);
    std::transform(base.begin(), base.end(), a.begin(), wide);
    auto e = a;
    std::sort(e.begin(), e.end());
    quicksort_bin(a.data(), n, what);
    EXPECT_EQ(a, e);
  } else if (what <= SORT_S4_3) {
    std::vector<SORTWORK4> a(n);
    for (size_t i = 0; i < n; i++) a[i] = SORTWORK4{static_cast<uint32_t>(tids[i]), static_cast<uint32_t>(base[i])};
    check_pairs(a, what, eid_only, full_lt4, eq4);
  } else {
    std::vector<SORTWORK8> a(n);
    for (size_t i = 0; i < n; i++) a[i] = SORTWORK8{wide(tids[i]), wide(base[i])};
    check_pairs(a, what, eid_only, full_lt8, eq8);
  }
}

// Every kernel code straight through the quicksort (insertion at 32,
// partitions from 33).
TEST(SortKernel, QuicksortBinEveryCode) {
  const UINT sizes[] = {2, 3, 32, 33, 34, 200, 5000};
  for (UINT what = 0; what < 8; what++) {
    for (UINT n : sizes) {
      for (Pat p : kPats) {
        SCOPED_TRACE(label("code", p, n) + " what=" + std::to_string(what));
        auto base = shape(p, n, what * 100 + n);
        std::vector<uint64_t> tids(n);
        for (size_t i = 0; i < n; i++) tids[i] = second(p, base[i], i);
        check_code(what, base, tids);
      }
    }
  }
}

// The quicksort's own paths (equal-key partitions, in-order checks that give
// up, unbalanced splits, descending input) on every code, at sizes around
// the pivot choice's and the partition block's edges.
TEST(SortKernel, HardShapesMatchStdSortOnEveryCode) {
  const UINT sizes[] = {100, 129, 191, 1000, 65599};
  for (UINT n : sizes) {
    for (Pat p : kHardPats) {
      auto base = shape(p, n, n + 5);
      std::vector<uint64_t> tids(n);
      for (size_t i = 0; i < n; i++) tids[i] = scramble(i);
      for (UINT what = 0; what < 8; what++) {
        SCOPED_TRACE(label("code", p, n) + " what=" + std::to_string(what));
        check_code(what, base, tids);
      }
      std::vector<uint64_t> keys(n);
      std::transform(base.begin(), base.end(), keys.begin(), wide);
      std::vector<UINT> ndx(n);
      std::iota(ndx.begin(), ndx.end(), 0u);
      quicksort_bini(keys.data(), ndx.data(), n, SORT_8I);
      std::vector<uint64_t> got(n), e = keys;
      for (size_t i = 0; i < n; i++) got[i] = keys[ndx[i]];
      std::sort(e.begin(), e.end());
      EXPECT_EQ(got, e) << label("index", p, n);
      std::sort(ndx.begin(), ndx.end());
      for (UINT i = 0; i < n; i++) ASSERT_EQ(ndx[i], i);
    }
  }
}

// Index sorts permute only the index array; the keys they name ascend.
TEST(SortKernel, IndexCodesMatchStdSortAndLeaveKeys) {
  const UINT sizes[] = {2, 32, 33, 128, 129, 5000, 20000};
  for (UINT n : sizes) {
    for (Pat p : kPats) {
      auto base = shape(p, n, n * 3);
      std::vector<uint32_t> k4(base.begin(), base.end());
      std::vector<uint64_t> k8(n);
      std::vector<UHINT> k16(n);
      for (size_t i = 0; i < n; i++) {
        k8[i] = wide(base[i]);
        k16[i] = UHINT{second(p, base[i], i), base[i] >> 1};
      }
      for (UINT what = SORT_4I; what <= SORT_16I; what++) {
        for (bool multi : {false, true}) {
          SCOPED_TRACE(label("index", p, n) + " what=" + std::to_string(what) + (multi ? " multi" : ""));
          std::vector<UINT> ndx(n);
          std::iota(ndx.begin(), ndx.end(), 0u);
          const void* keys = what == SORT_4I ? static_cast<const void*>(k4.data()) : what == SORT_8I ? static_cast<const void*>(k8.data()) : static_cast<const void*>(k16.data());
          const auto k4c = k4;
          const auto k8c = k8;
          if (multi)
            quicksort_bini_multi(keys, ndx.data(), n, what);
          else
            quicksort_bini(keys, ndx.data(), n, what);
          auto perm = ndx;
          std::sort(perm.begin(), perm.end());
          std::vector<UINT> id(n);
          std::iota(id.begin(), id.end(), 0u);
          EXPECT_EQ(perm, id);
          EXPECT_EQ(k4, k4c);
          EXPECT_EQ(k8, k8c);
          if (what == SORT_4I) {
            std::vector<uint32_t> got(n), e = k4;
            for (size_t i = 0; i < n; i++) got[i] = k4[ndx[i]];
            std::sort(e.begin(), e.end());
            EXPECT_EQ(got, e);
          } else if (what == SORT_8I) {
            std::vector<uint64_t> got(n), e = k8;
            for (size_t i = 0; i < n; i++) got[i] = k8[ndx[i]];
            std::sort(e.begin(), e.end());
            EXPECT_EQ(got, e);
          } else {
            std::vector<std::pair<uint64_t, uint64_t>> got(n), e(n);
            for (size_t i = 0; i < n; i++) {
              got[i] = {k16[ndx[i]].hi, k16[ndx[i]].lo};
              e[i] = {k16[i].hi, k16[i].lo};
            }
            std::sort(e.begin(), e.end());
            EXPECT_EQ(got, e);
          }
        }
      }
    }
  }
}

TEST(SortKernel, Log2) {
  const struct {
    UINT n, log;
  } cases[] = {{0, 0xFFFFFFFFu}, {1, 0}, {2, 1}, {3, 1}, {8192, 13}, {8193, 13}, {0xFFFFFFFFu, 31}};
  for (auto c : cases) EXPECT_EQ(corsort_log2(c.n), c.log) << c.n;
}

// The small sorts as their callers meet them: selection, insertion (stable)
// and Shell sort, including the gap sequence's first member above n / 9.
TEST(SortKernel, SmallSortsMatchStdSort) {
  for (UINT n : {0u, 1u, 2u, 9u, 31u, 32u, 40u, 121u, 364u, 1000u}) {
    for (Pat p : kPats) {
      SCOPED_TRACE(label("small", p, n));
      auto base = shape(p, n, n + 17);
      std::vector<uint32_t> e(base.begin(), base.end());
      std::sort(e.begin(), e.end());
      for (SFNP f : {selecsort_4, insertion_4, shellsort_4}) {
        std::vector<uint32_t> a(base.begin(), base.end());
        f(a.data(), n);
        EXPECT_EQ(a, e);
      }
      std::vector<SORTWORK4> s(n);
      for (size_t i = 0; i < n; i++) s[i] = SORTWORK4{static_cast<uint32_t>(i), static_cast<uint32_t>(base[i])};
      auto es = s;
      std::stable_sort(es.begin(), es.end(), [](auto& x, auto& y) { return x.eid < y.eid; });
      insertion_s4_1(s.data(), n);
      EXPECT_TRUE(std::equal(s.begin(), s.end(), es.begin(), es.end(), eq4));
    }
  }
}

// The order-detecting partition on input already in order reports both sides
// sorted, and on any input leaves the pivot between its sides.
TEST(SortKernel, PartitionFlagsAndPivot) {
  std::vector<uint32_t> sorted(1000);
  std::iota(sorted.begin(), sorted.end(), 0u);
  UINT ls = 9, rs = 9;
  UINT pv = partition_4(sorted.data(), 0, 999, &ls, &rs);
  EXPECT_EQ(pv, 500u);
  EXPECT_EQ(ls, 1u);
  EXPECT_EQ(rs, 1u);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));

  for (Pat p : kPats) {
    for (UINT n : {3u, 4u, 33u, 500u}) {
      SCOPED_TRACE(label("partition", p, n));
      for (PFNP part : {partition_4, partition_s4_2}) {
        auto base = shape(p, n, n + 5);
        std::vector<uint32_t> k(base.begin(), base.end());
        std::vector<SORTWORK4> s(n);
        for (size_t i = 0; i < n; i++) s[i] = SORTWORK4{0, k[i]};
        void* list = part == partition_4 ? static_cast<void*>(k.data()) : static_cast<void*>(s.data());
        pv = part(list, 0, n - 1, &ls, &rs);
        if (part == partition_s4_2)
          for (size_t i = 0; i < n; i++) k[i] = s[i].eid;
        ASSERT_LT(pv, n);
        for (UINT i = 0; i < pv; i++) EXPECT_LE(k[i], k[pv]);
        for (UINT i = pv + 1; i < n; i++) EXPECT_GE(k[i], k[pv]);
        if (ls) {
          EXPECT_TRUE(std::is_sorted(k.begin(), k.begin() + pv));
        }
        if (rs) {
          EXPECT_TRUE(std::is_sorted(k.begin() + pv + 1, k.end()));
        }
      }
    }
  }
}

// ---- value sort ----

// Lower-case and upper-case ASCII letters weigh the same; the rest weigh their byte.
std::vector<uint8_t> fold_case() {
  std::vector<uint8_t> ct(256);
  for (int b = 0; b < 256; b++) ct[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  return ct;
}

// Model of the order: the weight string, compared as unsigned bytes, shorter
// first; the fixed-width path sees only the first `width` weights.
std::string weights(const std::string& v, const uint8_t* ct, size_t width) {
  std::string w;
  for (unsigned char c : v) w.push_back(static_cast<char>(ct ? ct[c] : c));
  if (width) {
    w.resize(width, '\0');
  }
  return w;
}

// The value kernel alone, on every shape (the hard ones reach its equal-key
// and unbalanced-split paths) and across its insertion-sort edge; values
// differ only in case, so the folding collation makes ties.
TEST(SortVals, KernelSortsEveryShape) {
  const auto fold = fold_case();
  std::vector<Pat> pats(std::begin(kPats), std::end(kPats));
  pats.insert(pats.end(), std::begin(kHardPats), std::end(kHardPats));
  for (UINT n : {0u, 1u, 32u, 33u, 129u, 5000u}) {
    for (Pat p : pats) {
      auto base = shape(p, n, n + 11);
      std::vector<std::string> strs(n);
      for (UINT i = 0; i < n; i++) strs[i] = std::to_string(base[i] % 100000) + "aAbB"[(base[i] + i) % 4];
      std::vector<VAL> vals(n);
      for (UINT i = 0; i < n; i++) vals[i] = VAL{strs[i].size(), reinterpret_cast<const uint8_t*>(strs[i].data())};
      for (const uint8_t* ct : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(fold.data())}) {
        SCOPED_TRACE(std::string(pat_name(p)) + " n=" + std::to_string(n) + (ct ? " folded" : ""));
        std::vector<UINT> ndx(n);
        std::iota(ndx.begin(), ndx.end(), 0u);
        quicksort_vals(vals.data(), ndx.data(), n, ct);
        for (UINT i = 1; i < n; i++) ASSERT_LE(compare_vals(vals[ndx[i - 1]], vals[ndx[i]], ct), 0) << i;
        std::sort(ndx.begin(), ndx.end());
        for (UINT i = 0; i < n; i++) ASSERT_EQ(ndx[i], i);
      }
    }
  }
}

struct ValCase {
  const char* name;
  UINT n;
  UINT maxlen;    // lengths 0..maxlen (capped at 24); the argument passed
  bool collate;
};

TEST(SortVals, BothPathsMatchModel) {
  const ValCase cases[] = {
      {"empty", 0, 4, false},      {"one", 1, 4, false},        {"two", 2, 4, true},
      {"w4 single", 128, 4, true}, {"w4 multi", 129, 4, true},  {"w8 single", 100, 8, false},
      {"w8 multi", 129, 5, false}, {"w16", 3000, 16, true},     {"w16 raw", 3000, 9, false},
      {"cmp single", 128, 40, true}, {"cmp multi", 5000, 17, true}, {"cmp raw", 5000, 24, false},
      {"all empty", 300, 0, false},
  };
  const auto fold = fold_case();
  for (const auto& c : cases) {
    for (Pat p : kPats) {
      SCOPED_TRACE(std::string(c.name) + " " + pat_name(p));
      std::mt19937 rng(c.n + c.maxlen);
      auto base = shape(p, c.n, c.n);
      const UINT maxl = c.maxlen > 24 ? 24 : c.maxlen;
      // Values over a few letters of both cases, so that folding makes ties;
      // the shape picks the first letter.
      std::vector<std::string> strs(c.n);
      for (UINT i = 0; i < c.n; i++) {
        UINT len = maxl == 0 ? 0 : rng() % (maxl + 1);
        if (p == Pat::Equal) len = maxl;
        std::string s;
        for (UINT k = 0; k < len; k++) s.push_back("aAbBz\xE4"[p == Pat::Random ? rng() % 6 : (base[i] + k) % 6]);
        if (!s.empty() && p != Pat::Random) s[0] = static_cast<char>('A' + base[i] % 26);
        strs[i] = s;
      }
      std::vector<VAL> vals(c.n);
      for (UINT i = 0; i < c.n; i++) vals[i] = VAL{strs[i].size(), reinterpret_cast<const uint8_t*>(strs[i].data())};
      std::vector<UINT> ndx(c.n);
      std::iota(ndx.begin(), ndx.end(), 0u);
      std::vector<UHINT> intary(c.n);
      const uint8_t* ct = c.collate ? fold.data() : nullptr;
      corsort_vals(vals.data(), ndx.data(), intary.data(), c.n, c.maxlen, ct);
      const size_t width = (c.maxlen == 0 || c.maxlen > 16) ? 0 : c.maxlen <= 4 ? 4 : c.maxlen <= 8 ? 8 : 16;
      std::vector<std::string> got(c.n), want(c.n);
      for (UINT i = 0; i < c.n; i++) {
        got[i] = weights(strs[ndx[i]], ct, width);
        want[i] = weights(strs[i], ct, width);
      }
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
      auto perm = ndx;
      std::sort(perm.begin(), perm.end());
      for (UINT i = 0; i < c.n; i++) ASSERT_EQ(perm[i], i);
    }
  }
}

// The fixed-width keys cannot tell a value from the same value followed by
// weight-0 bytes; the comparison path puts the shorter first. Without a table
// bytes compare unsigned; with the folding table case does not count.
TEST(SortVals, TiesAndByteOrder) {
  const std::string s[] = {std::string("ab\0", 3), "ab", "\xE4", "A", "aB", "Ab"};
  std::vector<VAL> v;
  for (auto& x : s) v.push_back(VAL{x.size(), reinterpret_cast<const uint8_t*>(x.data())});
  UHINT scratch[6];
  auto run = [&](UINT maxlen, const uint8_t* ct) {
    std::vector<UINT> ndx = {0, 1, 2, 3, 4, 5};
    corsort_vals(v.data(), ndx.data(), scratch, 6, maxlen, ct);
    return ndx;
  };
  auto cmp_raw = run(17, nullptr);
  EXPECT_EQ(cmp_raw, (std::vector<UINT>{3, 5, 4, 1, 0, 2}));
  auto fixed_raw = run(3, nullptr);
  // "ab" and "ab\0" have equal keys: either order.
  EXPECT_EQ((std::vector<UINT>(fixed_raw.begin(), fixed_raw.begin() + 3)), (std::vector<UINT>{3, 5, 4}));
  EXPECT_EQ(fixed_raw[5], 2u);
  const auto fold = fold_case();
  auto cmp_fold = run(0xFFFFFFFF, fold.data());
  EXPECT_EQ(cmp_fold[0], 3u);
  std::vector<UINT> mid(cmp_fold.begin() + 1, cmp_fold.begin() + 4);
  std::sort(mid.begin(), mid.end());
  EXPECT_EQ(mid, (std::vector<UINT>{1, 4, 5}));  // ab, aB, Ab weigh the same
  EXPECT_EQ(cmp_fold[4], 0u);
  EXPECT_EQ(cmp_fold[5], 2u);

  EXPECT_LT(compare_vals(v[1], v[0], nullptr), 0);
  EXPECT_EQ(compare_vals(v[4], v[5], fold.data()), 0);
  EXPECT_GT(compare_vals(v[2], v[3], nullptr), 0);
  VAL empty{0, nullptr};
  EXPECT_LT(compare_vals(empty, v[3], nullptr), 0);
  EXPECT_EQ(compare_vals(empty, empty, fold.data()), 0);
}

TEST(SortEntry, BadKeyModeIsFatal) {
  SORTWORK4 a[2] = {};
  SORTWORK8 b[2] = {};
  EXPECT_FATAL(corsort_s4(a, 2, 0), "corsort_s4\\(\\): bad key mode: 0");
  EXPECT_FATAL(corsort_s8(b, 2, 4), "corsort_s8\\(\\): bad key mode: 4");
  EXPECT_FATAL(chunksort_s4(a, 2, 1, 7), "chunksort_s4\\(\\): bad key mode: 7");
}

}  // namespace
