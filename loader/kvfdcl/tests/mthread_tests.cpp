// The codec thread pipeline with a stage of its own: input order kept for
// every thread count and finishing order, empty runs, the owner's Out loop,
// thread counts, and failing stages that still end every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "loader/kvfdcl/mthread.h"

using namespace loader;

namespace {

// The value starts at -1, which InPut never stores, since its numbers start at 0. Size counts the
// four bytes of value and leaves out the rest of the object.
struct Item : CVData {
  int32_t value = -1;
  int32_t Size() const override { return 4; }
};

// Items 0..count-1 doubled by Execute after a random pause.
class Doubler : public CMultithreadObj {
 public:
  int32_t count = 0;
  // Matched against the input value; the default -1 matches no item, as the items are numbered
  // from 0.
  int32_t failExecuteAt = -1;
  int32_t failOutputAt = -1;
  bool holdFirst = false;  // item 0 finishes only after item 1
  std::vector<int32_t> outputs;
  int32_t onStopCalls = 0;
  bool outputAfterStop = false;

  // Runs while the overrides and items_ still exist; virtual calls made from the base destructor
  // would no longer reach this class.
  ~Doubler() override { FreeBuffers(); }
  CVData* AllocData() override {
    // Each item has its own heap block, so the pointer handed out stays valid when the vector
    // grows; items_ frees it, and FreeData therefore does nothing.
    items_.push_back(std::make_unique<Item>());
    return items_.back().get();
  }
  void FreeData(CVData*) override {}
  // Each worker is this one object, so whatever Execute shares between threads must be atomic or
  // locked.
  void* CreateWorker() override { return this; }
  int32_t ReleaseWorker(void* worker) override { return worker == this ? 0 : -1; }
  bool InPut(CVData* in) override {
    if (next_ >= count) return false;
    static_cast<Item*>(in)->value = next_++;
    return true;
  }
  bool Execute(void* worker, CVData* in, CVData* out) override {
    EXPECT_EQ(worker, this);
    int32_t v = static_cast<Item*>(in)->value;
    if (v == failExecuteAt) return false;
    // Item 0 waits for item 1, so this needs a second execute thread and a count of at least 2, or
    // the loop never ends.
    if (holdFirst && v == 0)
      while (!secondDone_.load()) std::this_thread::yield();
    uint32_t pause;
    {
      // The generator is not made for concurrent use. The guard ends before the sleep, so the
      // pauses of different threads can overlap and change the finishing order.
      std::lock_guard<std::mutex> g(randomLock_);
      pause = random_() % 300;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause));
    static_cast<Item*>(out)->value = 2 * v;
    if (v == 1) secondDone_.store(true);
    return true;
  }
  bool OutPut(CVData* out) override {
    if (onStopCalls) outputAfterStop = true;
    int32_t v = static_cast<Item*>(out)->value;
    // Compares the doubled value: with failOutputAt 37 the block holding 74 is refused, and -1
    // gives -2, which no item has.
    if (v == 2 * failOutputAt) return false;
    outputs.push_back(v);
    return true;
  }
  bool OnStart() override {
    // Both must be reset for a second run; outputs and onStopCalls carry over, so the caller
    // clears outputs.
    next_ = 0;
    secondDone_ = false;
    return true;
  }
  bool OnStop() override {
    ++onStopCalls;
    return true;
  }

  std::vector<int32_t> Expected(int32_t n) const {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(2 * i);
    return v;
  }

 private:
  std::vector<std::unique_ptr<Item>> items_;
  int32_t next_ = 0;
  std::atomic<bool> secondDone_{false};
  std::mutex randomLock_;
  std::mt19937 random_{7};
};

}  // namespace

TEST(KVFPipeline, OutputKeepsInputOrder) {
  for (int32_t nExe = 1; nExe <= 5; ++nExe) {
    SCOPED_TRACE(nExe);
    Doubler p;
    p.count = 300;
    ASSERT_TRUE(p.SetThreads(nExe));
    ASSERT_TRUE(p.Run(true, 1000));
    p.Wait();
    EXPECT_EQ(p.Status(), 0);
    EXPECT_EQ(p.outputs, p.Expected(300));
    EXPECT_EQ(p.onStopCalls, 1);
    EXPECT_FALSE(p.outputAfterStop);
    if (nExe == 1) {
      EXPECT_EQ(p.PendedTotal(), 0);
    }
    // a second run of the same object starts afresh
    p.outputs.clear();
    p.count = 5;
    ASSERT_TRUE(p.Run(true, 1000));
    p.Wait();
    EXPECT_EQ(p.outputs, p.Expected(5));
  }
}

TEST(KVFPipeline, LateFirstBlockIsPendedBehind) {
  Doubler p;
  p.count = 6;
  p.holdFirst = true;
  ASSERT_TRUE(p.SetThreads(2));
  ASSERT_TRUE(p.Run(true, 1000));
  p.Wait();
  EXPECT_EQ(p.Status(), 0);
  EXPECT_EQ(p.outputs, p.Expected(6));
  EXPECT_GE(p.PendedTotal(), 1);
}

TEST(KVFPipeline, EmptyRunAndOwnersOutLoop) {
  for (bool ownOut : {true, false}) {
    SCOPED_TRACE(ownOut);
    Doubler p;
    p.count = ownOut ? 0 : 40;
    ASSERT_TRUE(p.SetThreads(3));
    ASSERT_TRUE(p.Run(ownOut, 1000));
    if (ownOut) {
      p.Wait();
    } else {
      p.OutLoop();
      EXPECT_EQ(p.onStopCalls, 1);  // before OutLoop returned
    }
    EXPECT_EQ(p.Status(), 0);
    EXPECT_EQ(p.onStopCalls, 1);
    EXPECT_EQ(p.outputs, p.Expected(p.count));
  }
}

TEST(KVFPipeline, ThreadAndBufferCounts) {
  struct Case {
    int32_t asked, processors, exe, buffers;
  };
  // In each row the buffers are the execute threads plus 2; asking for 0 gives 5 threads on 8
  // processors and 2 on 2.
  for (Case c : {Case{0, 8, 5, 7}, Case{0, 2, 2, 4}, Case{-1, 1, 1, 3}, Case{3, 8, 3, 5}}) {
    Doubler p;
    ASSERT_TRUE(p.SetThreadsFor(c.asked, c.processors));
    EXPECT_EQ(p.ExeCount(), c.exe);
    EXPECT_EQ(p.BufferCount(), c.buffers);
  }
}

// A failing stage: the blocks before it are consumed, nothing after it, and
// every thread still ends.
TEST(KVFPipeline, FailingStagesEndTheRun) {
  for (int32_t nExe : {1, 3, 5}) {
    for (bool inExecute : {true, false}) {
      SCOPED_TRACE(testing::Message() << nExe << " " << inExecute);
      Doubler p;
      p.count = 100;
      (inExecute ? p.failExecuteAt : p.failOutputAt) = 37;
      ASSERT_TRUE(p.SetThreads(nExe));
      ASSERT_TRUE(p.Run(true, 1000));
      p.Wait();
      EXPECT_EQ(p.Status(), -3);
      EXPECT_TRUE(p.OutFailed());
      // 37 values either way: Execute refuses input 37, OutPut refuses 74, and both leave 0 to 72.
      EXPECT_EQ(p.outputs, p.Expected(37));
      EXPECT_EQ(p.onStopCalls, 1);
    }
  }
}

TEST(KVFPipeline, ProgressLinesAtVerbosity2) {
  SetKVFVerbose(2);
  Doubler p;
  p.count = 50;
  ASSERT_TRUE(p.SetThreads(2));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(p.Run(true, 1));
  p.Wait();
  std::string out = testing::internal::GetCapturedStdout();
  // Restored before the assertions, since a failing ASSERT returns at once and would leave the
  // verbosity on for later tests.
  SetKVFVerbose(0);
  EXPECT_EQ(p.Status(), 0);
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 3), "  \n");
  EXPECT_EQ(out[0], '\r');  // each line overwrites the last
  EXPECT_NE(out.find(">>"), std::string::npos) << out;
}
