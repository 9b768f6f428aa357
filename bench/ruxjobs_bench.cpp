// A connection's job queue: a thousand trivial jobs added and waited for,
// against the same work run through a std::async per job.
#include <benchmark/benchmark.h>

#include <future>
#include <vector>

#include "explorer/kernel/ruxjobs.h"
#include "explorer/kernel/ruxmodule.h"

namespace {

// Each round starts 1000 jobs that add one to a shared atomic counter, and it ends only when every
// job has been waited for. The queue variant creates its queue once, outside the timing, and makes
// a new job object per unit of work.
constexpr int kJobs = 1000;

class TrivialJob : public CRuxJob {
 public:
  TrivialJob() : CRuxJob(RuxJobTypeRead, 1) {}
  static const ComInterfaceEntry* Interfaces() { return RuxJobInterfaces<TrivialJob>(); }
  std::atomic<int>* counter = nullptr;

 protected:
  HRESULT Work() override {
    counter->fetch_add(1);
    return S_OK;
  }
};
using TrivialJobObject = ComObject<TrivialJob, ComAtomicCount>;

void BM_KernelJobQueue(benchmark::State& state) {
  CRuxJobsObject* queue = nullptr;
  RuxNewJobs(&queue);
  std::atomic<int> counter{0};
  for (auto _ : state) {
    std::vector<IRuxJob*> jobs;
    for (int i = 0; i < kJobs; ++i) {
      TrivialJobObject* j = nullptr;
      TrivialJobObject::New(&RuxModule(), nullptr, &j);
      // Set before Add, since Work dereferences the pointer unchecked and may run as soon as the
      // job is queued.
      j->counter = &counter;
      queue->Add(j);
      jobs.push_back(j);
    }
    for (IRuxJob* j : jobs) {
      queue->WaitForJobCompletion(j, -1);
      // Released only after the wait, which still uses the pointer.
      j->Release();
    }
  }
  benchmark::DoNotOptimize(counter.load());
  queue->Shutdown();
  queue->Release();
}
BENCHMARK(BM_KernelJobQueue)->Unit(benchmark::kMillisecond);

void BM_StdAsyncPerJob(benchmark::State& state) {
  std::atomic<int> counter{0};
  for (auto _ : state) {
    std::vector<std::future<void>> jobs;
    // The explicit async policy rules out deferred execution, where the work would run inside
    // wait() on this thread.
    for (int i = 0; i < kJobs; ++i) jobs.push_back(std::async(std::launch::async, [&] { counter.fetch_add(1); }));
    for (auto& f : jobs) f.wait();
  }
  benchmark::DoNotOptimize(counter.load());
}
BENCHMARK(BM_StdAsyncPerJob)->Unit(benchmark::kMillisecond);

}  // namespace
