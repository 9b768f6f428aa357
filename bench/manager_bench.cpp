// The enterprise manager's message window: a callback posted from another
// thread and run on the idle GUI thread, one at a time, against the bare
// hand-over of the same closure to the GUI thread (AfxCallOnGuiThread).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "manager/msgwnd.h"

namespace {

// A thread that runs one job each time the GUI thread asks.
class Poster {
 public:
  explicit Poster(std::function<void()> job) : m_job(std::move(job)), m_thread([this] { Loop(); }) {}
  ~Poster() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_stop = true;
    }
    m_cv.notify_one();
    m_thread.join();
  }
  void Go() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_asked;
    }
    m_cv.notify_one();
  }

 private:
  void Loop() {
    long done = 0;
    for (;;) {
      std::unique_lock<std::mutex> g(m_lock);
      m_cv.wait(g, [&] { return m_stop || m_asked > done; });
      if (m_stop) return;
      ++done;
      g.unlock();
      m_job();
    }
  }
  std::function<void()> m_job;
  std::mutex m_lock;
  std::condition_variable m_cv;
  long m_asked = 0;
  bool m_stop = false;
  std::thread m_thread;
};

std::atomic<long> g_ran{0};
void Count(void*) { g_ran.fetch_add(1, std::memory_order_relaxed); }

void WaitRan(long want) {
  while (g_ran.load(std::memory_order_relaxed) < want) AfxPumpMessages();
}

void BM_PostCallbackToIdleGuiThread(benchmark::State& state) {
  AfxWinInit();
  CWnd main;
  main.CreateEx(0, nullptr, "console", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0);
  CMsgWnd msg;
  msg.Create(&main);
  Poster poster([&] { msg.PostCallback(Count, nullptr); });
  long want = g_ran.load();
  for (auto _ : state) {
    poster.Go();
    WaitRan(++want);
  }
  state.SetItemsProcessed(state.iterations());
  msg.DestroyWindow();
  main.DestroyWindow();
}
BENCHMARK(BM_PostCallbackToIdleGuiThread)->UseRealTime();

void BM_CallOnGuiThread(benchmark::State& state) {
  AfxWinInit();
  Poster poster([] { AfxCallOnGuiThread([] { Count(nullptr); }); });
  long want = g_ran.load();
  for (auto _ : state) {
    poster.Go();
    WaitRan(++want);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallOnGuiThread)->UseRealTime();

}  // namespace
