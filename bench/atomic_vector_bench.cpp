// Atomic::Vector's Add and Sort against std::vector with the same comparator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

namespace {

// Times filling a vector with 100,000 pointers and sorting 100,000 keyed objects, in
// Atomic::Vector and in std::vector. Both sorts use the same three-way comparison and the same
// starting order, rebuilt outside the timed part of each iteration.
struct Environment {
  Environment() { Atomic::InitEnvironment(nullptr, Atomic::Environment_Private); }
  ~Environment() { Atomic::TermEnvironment(); }
};

struct Keyed : public Atomic::Object {
  explicit Keyed(uint32_t k) : key(k) {}
  uint32_t key;
};

// Compares rather than subtracts: with unsigned keys 3 and 5, 3 - 5 would wrap to a large positive
// value instead of giving -1.
int32_t Compare(const Keyed* a, const Keyed* b) { return a->key < b->key ? -1 : a->key > b->key ? 1 : 0; }

struct ByKey : public Atomic::Comparator<Keyed> {
  // The :: is needed, since the member's name hides the free function and the call would otherwise
  // recurse.
  int32_t Compare(Keyed* a, Keyed* b) override { return ::Compare(a, b); }
};

constexpr uint32_t kCount = 100000;

std::vector<Keyed*> Elements() {
  // The fixed seed gives every run the same keys. Drawing 100,000 from 50,000 values guarantees
  // duplicates.
  std::mt19937 rng(3);
  std::vector<Keyed*> e;
  for (uint32_t i = 0; i < kCount; i++) e.push_back(new Keyed(rng() % 50000));
  return e;
}

void BM_VectorAdd(benchmark::State& state) {
  Environment env;
  Keyed k(1);
  for (auto _ : state) {
    auto* v = Atomic::Vector<Keyed>::Create(0, 5);
    for (uint32_t i = 0; i < kCount; i++) v->Add(&k);
    benchmark::DoNotOptimize(v->Storage());
    delete v;
  }
}

void BM_VectorAdd_std(benchmark::State& state) {
  Keyed k(1);
  for (auto _ : state) {
    std::vector<void*> v;
    for (uint32_t i = 0; i < kCount; i++) v.push_back(&k);
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_VectorSort(benchmark::State& state) {
  Environment env;
  std::vector<Keyed*> e = Elements();
  auto* v = Atomic::Vector<Keyed>::Create(0, 5);
  ByKey byKey;
  for (auto _ : state) {
    // The last sort left v ordered, so it is refilled from e with the clock stopped; otherwise
    // later iterations would sort sorted input.
    state.PauseTiming();
    v->Clear();
    for (Keyed* k : e) v->Add(k);
    state.ResumeTiming();
    v->Sort(&byKey);
  }
}

void BM_VectorSort_std(benchmark::State& state) {
  Environment env;
  std::vector<Keyed*> e = Elements();
  for (auto _ : state) {
    state.PauseTiming();
    // Sorting a copy leaves e in its random order for the next iteration.
    std::vector<Keyed*> v = e;
    state.ResumeTiming();
    std::stable_sort(v.begin(), v.end(), [](const Keyed* a, const Keyed* b) { return Compare(a, b) < 0; });
    benchmark::DoNotOptimize(v.data());
  }
}

}  // namespace

BENCHMARK(BM_VectorAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorAdd_std)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSort_std)->Unit(benchmark::kMillisecond);
