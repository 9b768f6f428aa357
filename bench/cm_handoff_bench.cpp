// One request round trip through the engine thread pool against a pool a
// user would write, measured in the same run.
//   handoff: GiveToEngineThread on an idle pool of 9 engine threads (the
//            listener's pool for 16 sessions) with a dispatch that answers at
//            once, from 1, 8 and 16 caller threads (each its own logged-in
//            slot): the two crossings of a request without the sockets.
//   anchor:  9 worker threads taking requests from a std::mutex-guarded
//            queue and answering each caller through its own std::mutex and
//            std::condition_variable.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/cm_cpu.h"
#include "bench/cm_scripted.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"

namespace {

constexpr int kEngineThreads = 2 * 16 / 4 + 1;
constexpr int kMaxCallers = 16;

struct Pool {
  std::vector<CmUser*> slots;
  Pool() {
    StartScriptedComms();
    cmtest::ScriptedDispatch::set(23, [](ThreadInfo*) { return int64_t{0}; });
    x_lLimitEngineThreadsTo = kEngineThreads;
    for (int i = 0; i < kEngineThreads; ++i) IncreaseEngineThreads();
    for (int i = 0; i < kMaxCallers; ++i) {
      CmUser* p = nullptr;
      AssignFreeCmListEntry(&p);
      mpasswd m{};
      char name[] = "BENCH";
      m.username = name;
      m.receipt = 0x100 + i;
      CmRegisterUser(p, &m, "");
      slots.push_back(p);
    }
  }
};

Pool& pool() {
  static Pool p;
  return p;
}

void BM_HandOff(benchmark::State& state) {
  CmUser* slot = pool().slots[static_cast<size_t>(state.thread_index())];
  QueryValues q;
  std::memset(&q, 0, sizeof q);
  q.iCommand = 23;
  q.iQueryId = q.iRealQueryId = CM_NO_QUERY;
  q.stApiCA.receipt = slot->lReceipt;
  CpuPerRequest cpu(state);
  for (auto _ : state) benchmark::DoNotOptimize(GiveToEngineThread(&q, slot));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandOff)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();

// ---------------------------------------------------------------- anchor
struct Caller {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int64_t result = 0;
};

struct Job {
  Caller* caller;
  int64_t argument;
};

struct UserPool {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Job> queue;
  std::vector<std::thread> workers;
  bool stop = false;
  UserPool() {
    for (int i = 0; i < kEngineThreads; ++i)
      workers.emplace_back([this] {
        for (;;) {
          Job job;
          {
            std::unique_lock<std::mutex> g(mu);
            cv.wait(g, [&] { return stop || !queue.empty(); });
            if (queue.empty()) return;
            job = queue.front();
            queue.pop_front();
          }
          int64_t result = job.argument;  // answers at once
          {
            std::lock_guard<std::mutex> g(job.caller->mu);
            job.caller->result = result;
            job.caller->done = true;
          }
          job.caller->cv.notify_one();
        }
      });
  }
  ~UserPool() {
    {
      std::lock_guard<std::mutex> g(mu);
      stop = true;
    }
    cv.notify_all();
    for (std::thread& t : workers) t.join();
  }
  int64_t call(Caller& c, int64_t argument) {
    {
      std::lock_guard<std::mutex> g(mu);
      queue.push_back({&c, argument});
    }
    cv.notify_one();
    std::unique_lock<std::mutex> g(c.mu);
    c.cv.wait(g, [&] { return c.done; });
    c.done = false;
    return c.result;
  }
};

UserPool& userPool() {
  static UserPool p;
  return p;
}

void BM_HandOffAnchor(benchmark::State& state) {
  UserPool& p = userPool();
  Caller c;
  CpuPerRequest cpu(state);
  for (auto _ : state) benchmark::DoNotOptimize(p.call(c, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandOffAnchor)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();

}  // namespace
