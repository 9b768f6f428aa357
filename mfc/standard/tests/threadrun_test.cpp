#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mfc/standard/tests/recording.h"

namespace {

// A clock that moves on by a step at every reading: time-outs pass without
// the test sleeping.
class SteppingClock final : public CClockA {
 public:
  explicit SteppingClock(int32_t step) : m_step(step) { m_prev = AfxSetClock(this); }
  ~SteppingClock() { AfxSetClock(m_prev); }
  int32_t Ticks() override { return now.fetch_add(m_step); }
  std::atomic<int32_t> now{0x7FFFFF00};  // wraps during the test

 private:
  int32_t m_step;
  CClockA* m_prev;
};

// Work given as a function; `release` lets blocked work go.
class FnRun final : public CThreadRunA {
 public:
  explicit FnRun(std::function<int(FnRun&)> work) : m_work(std::move(work)) {}
  ~FnRun() override {
    // The work reads m_work's captures: end it before they go.
    if (GetThreadHandle() != nullptr) {
      release = true;
      try {
        Finish();
      } catch (CException* e) {
        e->Delete();
      }
    }
  }
  bool StopAsked() const { return IsTerminateRequested(); }
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};

 protected:
  int Action() override {
    // A copy on the worker's stack: work left running may outlive m_work.
    std::function<int(FnRun&)> work = m_work;
    started = true;
    return work(*this);
  }

 private:
  std::function<int(FnRun&)> m_work;
};

int WaitRelease(FnRun& r) {
  while (!r.release) std::this_thread::yield();
  return 5;
}

TEST(ThreadRunTest, ResultExitCodeAndFreshState) {
  FnRun run([](FnRun&) { return 7; });
  EXPECT_TRUE(run.IsProcessOver());
  EXPECT_EQ(run.GetResultAction(), -1);
  EXPECT_EQ(run.GetThreadHandle(), nullptr);
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(run.WaitProcessFinish(INFINITE));
  EXPECT_TRUE(run.IsProcessOver());
  EXPECT_EQ(run.GetResultAction(), 7);
  EXPECT_TRUE(run.Finish());
  EXPECT_EQ(run.GetResultProcess(), 7u);
  EXPECT_EQ(run.GetThreadHandle(), nullptr);
  // Runs again after Finish.
  ASSERT_TRUE(run.Run());
  run.WaitProcessFinish(INFINITE);
  run.Finish();
  EXPECT_EQ(run.GetResultProcess(), 7u);
}

TEST(ThreadRunTest, RunTwiceAndWaitOfZero) {
  FnRun run(WaitRelease);
  ASSERT_TRUE(run.Run());
  EXPECT_FALSE(run.Run());
  EXPECT_TRUE(run.WaitProcessFinish(0));
  EXPECT_FALSE(run.IsProcessOver());
  run.release = true;
  run.WaitProcessFinish(INFINITE);
  EXPECT_EQ(run.GetResultAction(), 5);
  EXPECT_FALSE(run.Run());  // still held until Finish
  run.Finish();
  EXPECT_TRUE(run.Run());
  run.WaitProcessFinish(INFINITE);
}

TEST(ThreadRunTest, ExceptionIsCarriedBack) {
  FnRun run([](FnRun&) -> int { AfxThrowFileException(CFileException::diskFull, 28); });
  ASSERT_TRUE(run.Run());
  run.WaitProcessFinish(INFINITE);
  EXPECT_EQ(run.GetResultAction(), -1);
  ASSERT_TRUE(run.IsExceptionExist());
  EXPECT_TRUE(run.GetException()->IsKindOf(RUNTIME_CLASS(CFileException)));
  EXPECT_TRUE(run.DelException());
  EXPECT_FALSE(run.IsExceptionExist());
  EXPECT_FALSE(run.DelException());
  EXPECT_TRUE(run.Finish());

  ASSERT_TRUE(run.Run());
  run.WaitProcessFinish(INFINITE);
  int cause = -1;
  try {
    run.Finish();
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::diskFull);
  EXPECT_FALSE(run.IsExceptionExist());

  // The destructor deletes what nobody took.
  FnRun dropped([](FnRun&) -> int { AfxThrowUserException(); });
  dropped.Run();
  dropped.WaitProcessFinish(INFINITE);
}

TEST(ThreadRunTest, TimeOutOnTheLayersClock) {
  AfxWinInit();
  SteppingClock clock(100);
  FnRun run(WaitRelease);
  ASSERT_TRUE(run.Run());
  // On this thread (the GUI thread of the test program) and on another.
  EXPECT_TRUE(run.WaitProcessFinish(1000));
  EXPECT_FALSE(run.IsProcessOver());
  std::thread([&] { EXPECT_TRUE(run.WaitProcessFinish(500)); }).join();
  EXPECT_FALSE(run.IsProcessOver());
  run.release = true;
  run.WaitProcessFinish(INFINITE);
  EXPECT_TRUE(run.IsProcessOver());
}

TEST(ThreadRunTest, GuiLoopRunsWhileWaiting) {
  AfxWinInit();
  std::atomic<int> ran{0};
  FnRun run([&](FnRun& self) {
    // Work that has the GUI thread do something for it.
    AfxCallOnGuiThread([&] { ++ran; });
    while (!self.release) std::this_thread::yield();
    return 1;
  });
  ASSERT_TRUE(run.Run());
  std::thread releaser([&] {
    while (ran == 0) std::this_thread::yield();
    run.release = true;
  });
  run.WaitProcessFinish(INFINITE);
  releaser.join();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(run.GetResultAction(), 1);
}

TEST(ThreadRunTest, StopFlagAndWorkThatIgnoresIt) {
  FnRun polite([](FnRun& self) {
    while (!self.StopAsked()) std::this_thread::yield();
    return 3;
  });
  ASSERT_TRUE(polite.Run());
  EXPECT_TRUE(polite.Terminate(INFINITE));
  EXPECT_TRUE(polite.IsProcessOver());
  polite.Finish();
  EXPECT_EQ(polite.GetResultProcess(), 3u);

  std::atomic<bool> done{false};
  {
    FnRun stubborn([&](FnRun& self) {
      while (!self.release) std::this_thread::yield();
      done = true;
      return 9;
    });
    ASSERT_TRUE(stubborn.Run());
    while (!stubborn.started) std::this_thread::yield();
    EXPECT_TRUE(stubborn.Terminate(50));
    EXPECT_TRUE(stubborn.IsProcessOver());
    EXPECT_EQ(stubborn.GetResultAction(), -1);
    EXPECT_TRUE(stubborn.Finish());
    EXPECT_EQ(stubborn.GetResultProcess(), 0xFFFFFFFFu);
    // A new run waits for the old thread first.
    stubborn.release = true;
    ASSERT_TRUE(stubborn.Run());
    EXPECT_TRUE(done);
    stubborn.WaitProcessFinish(INFINITE);
    EXPECT_EQ(stubborn.GetResultAction(), 9);
    // The object ends after its thread: nothing outlives it.
  }
  EXPECT_TRUE(done);
}

TEST(ThreadRunTest, DestroyingWaitsForAbandonedWork) {
  std::atomic<bool> go{false};
  std::atomic<bool> ended{false};
  std::thread releaser;
  {
    // The work touches nothing of the object: it may run past its end.
    FnRun run([&](FnRun&) {
      while (!go) std::this_thread::yield();
      ended = true;
      return 0;
    });
    ASSERT_TRUE(run.Run());
    while (!run.started) std::this_thread::yield();
    run.Terminate(50);
    run.Finish();
    EXPECT_EQ(run.GetResultProcess(), 0xFFFFFFFFu);
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      go = true;
    });
  }
  EXPECT_TRUE(ended);
  releaser.join();
}

}  // namespace
