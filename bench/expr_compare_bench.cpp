// Value comparison: expFldComp with EQCOMP over 1 M pairs of CHAR(32) slots
// under collation 170 against a hand-written loop over the same rank table
// with the same trailing-blank rule, and over INTEGER pairs against a direct
// comparison of the loaded values; ratio = evaluator time / direct time.
// BM_predicate evaluates PANDN(a > 5, b < 10) over thread slots.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

constexpr int kPairs = 1 << 20;
constexpr int kLen = 32;
// A slot is an 8-byte null word, 32 characters and one spare zero byte: 41 bytes, so slot 2 begins
// at byte 82 and its text at 90.
constexpr size_t kSlot = 8 + kLen + 1;

// Pairs of blank-padded texts over 'a' to 'c'. The length n is 0 to 31, so x always ends in at
// least one blank. About half of the pairs stay identical; in the others one byte of y, possibly
// in the padding, becomes 'A'. The fixed seed gives both text benchmarks the same pairs, though
// each builds its own copy.
struct Texts {
  std::vector<char> a, b;
  Texts() : a(kPairs * kSlot, 0), b(kPairs * kSlot, 0) {
    std::mt19937 rng(3);
    for (int i = 0; i < kPairs; ++i) {
      char* x = a.data() + i * kSlot + 8;
      char* y = b.data() + i * kSlot + 8;
      const int n = static_cast<int>(rng() % kLen);
      for (int k = 0; k < kLen; ++k) x[k] = k < n ? static_cast<char>('a' + rng() % 3) : ' ';
      memcpy(y, x, kLen);
      if (rng() % 2) y[rng() % kLen] = 'A';
    }
  }
};

// Both sides are padded to kLen, so comparing all 32 bytes by rank covers trailing blanks without
// any length logic. The first differing rank decides the sign.
int hand(const unsigned char* x, const unsigned char* y, const uint8_t* rank) {
  for (int i = 0; i < kLen; ++i)
    if (rank[x[i]] != rank[y[i]]) return rank[x[i]] < rank[y[i]] ? -1 : 1;
  return 0;
}

void BM_char_eq_170(benchmark::State& state) {
  static Texts t;
  envblock env{};
  env.curdb = -1;
  int hits = 0;
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i)
      hits += expFldComp(&env, t.a.data() + i * kSlot, 5, t.b.data() + i * kSlot, characterT | kLen, characterT | kLen,
                         170);
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_char_eq_hand(benchmark::State& state) {
  static Texts t;
  envblock env{};
  // The table is fetched once, ahead of the loop, so the hand-written side does not pay for the
  // lookup per pair.
  const uint8_t* rank = expRankTable(&env, 170);
  int hits = 0;
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i)
      hits += hand(reinterpret_cast<const unsigned char*>(t.a.data() + i * kSlot + 8),
                   reinterpret_cast<const unsigned char*>(t.b.data() + i * kSlot + 8), rank) == 0;
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

// Four words a pair, the null words left at zero: pair 3 takes w[12] to w[15], with its values in
// w[13] and w[15]. Values run from 0 to 999, so roughly one pair in a thousand is equal.
struct Ints {
  std::vector<int64_t> w;  // null word, value, null word, value
  Ints() : w(kPairs * 4, 0) {
    std::mt19937_64 rng(4);
    for (int i = 0; i < kPairs; ++i) {
      w[i * 4 + 1] = static_cast<int64_t>(rng() % 1000);
      w[i * 4 + 3] = static_cast<int64_t>(rng() % 1000);
    }
  }
};

void BM_int_eq(benchmark::State& state) {
  static Ints t;
  envblock env{};
  int hits = 0;
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i)
      hits += expFldComp(&env, reinterpret_cast<const char*>(&t.w[i * 4]), 5,
                         reinterpret_cast<const char*>(&t.w[i * 4 + 2]), integerT, integerT, 0);
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_int_eq_direct(benchmark::State& state) {
  static Ints t;
  int hits = 0;
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i) {
      int64_t x, y;
      memcpy(&x, &t.w[i * 4 + 1], 8);
      memcpy(&y, &t.w[i * 4 + 3], 8);
      hits += x == y;
      // The barrier makes the compiler assume memory changed after each pair, which holds it back
      // from merging the loads into a vector loop.
      benchmark::ClobberMemory();
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

// PANDN(a > 5, b < 10) over slots at thread offsets 0, 16, 32 and 48.
void BM_predicate(benchmark::State& state) {
  // One zeroed buffer holds the root at word 0 and its two operands at words 8 and 16; each
  // operand fills five words, so they do not overlap.
  std::vector<XLONG> w(32, 0);
  XLONG* all = w.data();
  XLONG* p1 = all + 8;
  XLONG* p2 = all + 16;
  all[0] = 1193;
  all[1] = 2;
  all[2] = semLinkWord(all, p1, semRelativePtr, nullptr);
  all[3] = semLinkWord(all, p2, semRelativePtr, nullptr);
  const XLONG left[5] = {2113, 0, 16, 6, integerT}, right[5] = {2113, 32, 48, 7, integerT};
  memcpy(p1, left, sizeof left);
  memcpy(p2, right, sizeof right);
  // A null word precedes each value, so offset 0 reads thread[1] = 7 and offset 16 reads thread[3]
  // = 5; likewise 9 and 10 for the second operand. Both 7 > 5 and 9 < 10 hold, so the first
  // operand alone cannot settle the AND.
  alignas(8) int64_t thread[8] = {0, 7, 0, 5, 0, 9, 0, 10};
  envblock env{};
  int64_t sum = 0;
  for (auto _ : state) sum += expProcessBoolean(&env, reinterpret_cast<const char*>(all), thread);
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_char_eq_170)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_char_eq_hand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_int_eq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_int_eq_direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_predicate);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
