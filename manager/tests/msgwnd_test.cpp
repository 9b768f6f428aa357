// The message window: work waits for an idle queue, runs oldest first on
// the timer's ticks, and the timer stops after 20 idle ticks.
#include "manager/msgwnd.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/afx/afxtime.h"

namespace {

struct TestClock final : CClockA {
  int32_t now = 0;
  int32_t Ticks() override { return now; }
};

struct Recorder final : CDeferredCommandTarget {
  std::vector<long> ran;
  void OnDeferredCommand(LONG command) override { ran.push_back(command); }
};

void Record(void* argument) {
  auto* pair = static_cast<std::pair<std::vector<long>*, long>*>(argument);
  pair->first->push_back(pair->second);
}

class MsgWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    m_before = AfxSetClock(&m_clock);
    ASSERT_TRUE(m_main.CreateEx(0, nullptr, "console", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
    ASSERT_TRUE(m_msg.Create(&m_main));
  }
  void TearDown() override {
    m_msg.DestroyWindow();
    m_main.DestroyWindow();
    AfxPumpMessages();
    AfxSetClock(m_before);
  }
  // One 100 ms tick.
  void Tick() {
    m_clock.now += CEM_MSGWND_PERIOD;
    AfxPumpMessages();
  }
  TestClock m_clock;
  CClockA* m_before = nullptr;
  CWnd m_main;
  CMsgWnd m_msg;
};

TEST_F(MsgWndTest, TheWindowIsAHiddenDisabledChildOfTheConsole) {
  EXPECT_EQ(m_msg.GetParent(), &m_main);
  EXPECT_EQ(m_msg.GetDlgCtrlID(), static_cast<int>(CEM_MSGWND_ID));
  EXPECT_STREQ(m_msg.GetWindowText(), "MsgWnd");
  EXPECT_EQ(m_msg.GetStyle() & (WS_CHILD | WS_DISABLED | WS_VISIBLE), WS_CHILD | WS_DISABLED);
  CRect r;
  m_msg.GetWindowRect(&r);
  EXPECT_TRUE(r.IsRectEmpty());
}

TEST_F(MsgWndTest, BusyWorkWaitsForIdleTicksAndRunsInPostingOrder) {
  std::vector<long> ran;
  std::pair<std::vector<long>*, long> one{&ran, 1}, two{&ran, 2}, three{&ran, 3}, four{&ran, 4};
  // An idle queue: the callback runs as its message is handled, no timer.
  m_msg.PostCallback(Record, &one);
  EXPECT_TRUE(ran.empty());
  AfxPumpMessages();
  EXPECT_EQ(ran, std::vector<long>{1});
  EXPECT_EQ(m_msg.TimerId(), 0u);

  // A message waits behind each: nothing runs at once, the timer starts.
  Recorder root;
  m_msg.PostCallback(Record, &two);
  m_msg.PostDeferredCommand(&root, 32800);
  m_msg.PostCallback(Record, &three);
  m_main.PostMessage(WM_USER);
  AfxPumpMessages();
  EXPECT_EQ(ran, std::vector<long>{1});
  EXPECT_TRUE(root.ran.empty());
  EXPECT_EQ(m_msg.PendingCount(), 3u);
  EXPECT_EQ(m_msg.TimerId(), CEM_MSGWND_TIMER);

  // A tick while the queue is busy runs nothing.
  m_main.PostMessage(WM_USER);
  m_clock.now += CEM_MSGWND_PERIOD;
  AfxRunDueTimers();
  EXPECT_EQ(m_msg.PendingCount(), 3u);
  AfxPumpMessages();

  Tick();
  EXPECT_EQ(ran, (std::vector<long>{1, 2}));
  Tick();
  EXPECT_EQ(root.ran, std::vector<long>{32800});
  Tick();
  EXPECT_EQ(ran, (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(m_msg.PendingCount(), 0u);

  // Twenty idle ticks stop the timer; a busy post starts it again.
  for (int i = 1; i < CEM_MSGWND_IDLE_TICKS; ++i) Tick();
  EXPECT_EQ(m_msg.TimerId(), CEM_MSGWND_TIMER);
  Tick();
  EXPECT_EQ(m_msg.TimerId(), 0u);
  m_msg.PostCallback(Record, &four);
  m_main.PostMessage(WM_USER);
  AfxPumpMessages();
  EXPECT_EQ(m_msg.TimerId(), CEM_MSGWND_TIMER);
  Tick();
  EXPECT_EQ(ran, (std::vector<long>{1, 2, 3, 4}));
}

TEST_F(MsgWndTest, OtherThreadsPostsRunOnTheGuiThreadInOrderAndTheWindowsEndDropsWhatWaits) {
  std::vector<long> ran;
  std::vector<std::pair<std::vector<long>*, long>> args;
  for (long i = 0; i < 50; ++i) args.push_back({&ran, i});
  std::thread poster([&] {
    for (auto& a : args) m_msg.PostCallback(Record, &a);
  });
  poster.join();
  AfxPumpMessages();
  while (m_msg.PendingCount() > 0) Tick();
  std::vector<long> want;
  for (long i = 0; i < 50; ++i) want.push_back(i);
  EXPECT_EQ(ran, want);

  ran.clear();
  m_msg.PostCallback(Record, &args[0]);
  m_main.PostMessage(WM_USER);
  AfxPumpMessages();
  EXPECT_EQ(m_msg.PendingCount(), 1u);
  m_msg.SendMessage(WM_CLOSE);
  EXPECT_EQ(m_msg.GetSafeHwnd(), nullptr);
  m_msg.PostCallback(Record, &args[1]);  // after its end: dropped
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_TRUE(ran.empty());
}

}  // namespace
