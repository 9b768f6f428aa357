// The loader base's queues and pools against plain standard-library references
// on the same load. Arg: threads per side (queues) or threads (pools).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "loader/base/base.h"

using namespace loader;

namespace {

// Times pointers handed between threads, then 64-byte blocks taken and given back, with the same
// driver code for the contenders in each group. RunPairs starts producers and consumers around a
// put and a get callable; RunPools has threads take and return blocks in batches of eight. The
// benchmark functions wrap a container or malloc in lambdas, so the measured time includes
// starting and joining the threads. Both drivers join before returning, which keeps everything
// captured by reference alive while a worker uses it.
constexpr int64_t kItems = 4000000;
constexpr int kCapacity = 1024;

// Bounded ring under one mutex and two condition variables.
class MutexRing {
 public:
  void Put(void* v) {
    std::unique_lock l(m_);
    notFull_.wait(l, [&] { return count_ < kCapacity; });
    // The write slot follows from head and count, so no tail index is stored: head_ 1020 with
    // count_ 10 gives 1030 % 1024 = slot 6. The wait above ensures a free slot, so no unread
    // pointer is overwritten.
    ring_[(head_ + count_) % kCapacity] = v;
    ++count_;
    notEmpty_.notify_one();
  }
  void* Get() {
    std::unique_lock l(m_);
    notEmpty_.wait(l, [&] { return count_ > 0; });
    void* v = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    notFull_.notify_one();
    return v;
  }

 private:
  std::mutex m_;
  std::condition_variable notFull_, notEmpty_;
  void* ring_[kCapacity];
  int head_ = 0, count_ = 0;
};

// Unbounded: Add never waits for room, so producers can run ahead and the deque grows with the
// backlog. Only Get waits for a condition, and its predicate rechecks for emptiness after a
// wakeup.
class DequeQueue {
 public:
  void Add(void* v) {
    std::lock_guard l(m_);
    q_.push_back(v);
    cv_.notify_one();
  }
  void* Get() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return !q_.empty(); });
    void* v = q_.front();
    q_.pop_front();
    return v;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<void*> q_;
};

template <class PutFn, class GetFn>
void RunPairs(int sides, PutFn put, GetFn get) {
  std::vector<std::thread> ts;
  // With 4 sides each producer puts 1,000,000 items and each consumer gets as many. The equal
  // totals let every blocking Get finish; a side count that does not divide kItems would move
  // fewer items than the callers report.
  int64_t per = kItems / sides;
  for (int i = 0; i < sides; ++i) {
    ts.emplace_back([&, per] {
      // Counting from 1 keeps null out of the queue; the values are plain numbers cast to
      // pointers, not addresses.
      for (int64_t k = 1; k <= per; ++k) put(reinterpret_cast<void*>(k));
    });
    ts.emplace_back([&, per] {
      for (int64_t k = 0; k < per; ++k) benchmark::DoNotOptimize(get());
    });
  }
  for (auto& t : ts) t.join();
}

void BM_LFFifo(benchmark::State& state) {
  for (auto _ : state) {
    CLFFifo f(kCapacity);
    RunPairs(static_cast<int>(state.range(0)), [&](void* v) { bool c; f.Put(v, c); },
             [&] { bool c; return f.Get(c); });
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_MutexRing(benchmark::State& state) {
  for (auto _ : state) {
    MutexRing r;
    RunPairs(static_cast<int>(state.range(0)), [&](void* v) { r.Put(v); }, [&] { return r.Get(); });
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_MsgQueue(benchmark::State& state) {
  for (auto _ : state) {
    CMsgQueue q;
    RunPairs(static_cast<int>(state.range(0)), [&](void* v) { q.Add(v); },
             [&] { int s; return q.Get(s); });
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_DequeQueue(benchmark::State& state) {
  for (auto _ : state) {
    DequeQueue q;
    RunPairs(static_cast<int>(state.range(0)), [&](void* v) { q.Add(v); }, [&] { return q.Get(); });
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The benchmark's own thread mostly sleeps in join, so its CPU time would miss the workers'
// effort; rates must come from wall time.
BENCHMARK(BM_LFFifo)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexRing)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgQueue)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DequeQueue)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------- pools

constexpr int kPairs = 1000000;

class MutexFreeList {
 public:
  void* Alloc() {
    std::lock_guard l(m_);
    if (!free_.empty()) {
      // Last in, first out: the block returned most recently goes out first.
      void* p = free_.back();
      free_.pop_back();
      return p;
    }
    return std::malloc(64);
  }
  void Free(void* p) {
    std::lock_guard l(m_);
    free_.push_back(p);
  }
  // Frees only blocks that were handed back, and takes no lock, so all threads must be done with
  // the list by now.
  ~MutexFreeList() {
    for (void* p : free_) std::free(p);
  }

 private:
  std::mutex m_;
  std::vector<void*> free_;
};

template <class A, class F>
void RunPools(int threads, A alloc, F release) {
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&] {
      void* keep[8];
      // 125,000 rounds of 8 make kPairs pairs per thread, hence the callers' factor of range(0).
      for (int i = 0; i < kPairs / 8; ++i) {
        for (auto& k : keep) k = alloc();
        benchmark::DoNotOptimize(keep);
        for (auto& k : keep) release(k);
      }
    });
  for (auto& t : ts) t.join();
}

void BM_LFMemPool(benchmark::State& state) {
  CLFMemPool pool(64, 100, "bench");
  for (auto _ : state)
    RunPools(static_cast<int>(state.range(0)), [&] { return pool.Alloc(); },
             [&](void* p) { pool.Free(p); });
  state.SetItemsProcessed(state.iterations() * kPairs * state.range(0));
}

void BM_MutexFreeList(benchmark::State& state) {
  // Lives across iterations, so later ones reuse the blocks that earlier ones allocated.
  MutexFreeList list;
  for (auto _ : state)
    RunPools(static_cast<int>(state.range(0)), [&] { return list.Alloc(); },
             [&](void* p) { list.Free(p); });
  state.SetItemsProcessed(state.iterations() * kPairs * state.range(0));
}

void BM_Malloc(benchmark::State& state) {
  for (auto _ : state)
    RunPools(static_cast<int>(state.range(0)), [] { return std::malloc(64); },
             [](void* p) { std::free(p); });
  state.SetItemsProcessed(state.iterations() * kPairs * state.range(0));
}

void BM_MemPool(benchmark::State& state) {
  CMemPool pool(64, 100, "bench");
  for (auto _ : state)
    RunPools(1, [&] { return pool.Alloc(); }, [&](void* p) { pool.Free(p); });
  // Registered without an Arg, so there is no range(0) to read; the single thread is fixed in the
  // RunPools call.
  state.SetItemsProcessed(state.iterations() * kPairs);
}

BENCHMARK(BM_LFMemPool)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexFreeList)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc)->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemPool)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
