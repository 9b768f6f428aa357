// The bounded ring and the message queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "loader/base/base.h"

using namespace loader;
using Clock = std::chrono::steady_clock;

namespace {
// Carries a small integer in the pointer itself, so the tests own no memory. Values start at 1
// because Item(0) would be the null pointer that Get hands back on a close or a timeout.
void* Item(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t Value(void* p) { return reinterpret_cast<intptr_t>(p); }
}  // namespace

TEST(Fifo, CapacityBlocksTheFifthPut) {
  CLFFifo f(4);
  bool closed = false;
  for (int i = 1; i <= 4; ++i) f.Put(Item(i), closed);
  std::atomic<bool> fifthIn{false};
  std::thread producer([&] {
    bool c = false;
    f.Put(Item(5), c);
    fifthIn = true;
  });
  // The producer gets 50 ms to reach its Put. The flag still being false afterwards shows that Put
  // is blocked on the full ring.
  SleepTicks(50);
  EXPECT_FALSE(fifthIn.load());
  // Taking item 1 frees one slot, which lets the fifth Put finish. Without this Get the join below
  // would hang.
  EXPECT_EQ(Value(f.Get(closed)), 1);
  producer.join();
  EXPECT_TRUE(fifthIn.load());
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(Value(f.Get(closed)), i);
  EXPECT_FALSE(closed);
}

TEST(Fifo, CloseStopsBothEndsAndResetReopens) {
  CLFFifo f(2);
  bool closed = false;
  std::thread consumer([&] {
    bool c = false;
    EXPECT_EQ(f.Get(c), nullptr);
    EXPECT_TRUE(c);
  });
  SleepTicks(20);
  // The consumer may be blocked in Get or still on its way there. In both cases CloseGet has to
  // end the call with null and closed set.
  f.CloseGet();
  consumer.join();
  f.ClosePut();
  // A Put on the closed end stores nothing: after Reset the first Get returns 7, not 1.
  f.Put(Item(1), closed);
  EXPECT_TRUE(closed);
  f.Reset();
  f.Put(Item(7), closed);
  EXPECT_FALSE(closed);
  EXPECT_EQ(Value(f.Get(closed)), 7);
}

TEST(Fifo, ManyProducersAndConsumersLoseNothing) {
  CLFFifo f(16);
  constexpr int kPer = 5000;
  std::vector<std::thread> ts;
  std::atomic<int64_t> sum{0};
  std::atomic<int> count{0};
  for (int p = 0; p < 4; ++p)
    ts.emplace_back([&, p] {
      bool c = false;
      // The four producers cover 1 to 20000 without overlap, for example 5001 to 10000 for p = 1,
      // so the sum at the end exposes a lost or doubled item.
      for (int i = 1; i <= kPer; ++i) f.Put(Item(p * kPer + i), c);
    });
  for (int q = 0; q < 4; ++q)
    ts.emplace_back([&] {
      bool c = false;
      for (;;) {
        void* v = f.Get(c);
        if (c) return;
        sum += Value(v);
        // The increment gives each consumer a different count, so just one of them sees 20000 and
        // closes the get end. That releases the consumers still blocked on an empty ring.
        if (++count == 4 * kPer) f.CloseGet();
      }
    });
  for (auto& t : ts) t.join();
  int64_t n = 4 * kPer;
  EXPECT_EQ(count.load(), n);
  EXPECT_EQ(sum.load(), n * (n + 1) / 2);
}

// Higher priorities come out first, and equal priorities keep the order in which they were added:
// items 2 and 3 both have priority 5, and 2 leaves first.
TEST(MsgQueue, PriorityOrder) {
  CMsgQueue q;
  int status = -1;
  for (auto [v, pri] : {std::pair{1, 1}, {2, 5}, {3, 5}, {4, 3}}) EXPECT_EQ(q.Add(Item(v), pri), 0);
  EXPECT_EQ(Value(q.Get(status)), 2);
  EXPECT_EQ(Value(q.Get(status)), 3);
  EXPECT_EQ(Value(q.Get(status)), 4);
  EXPECT_EQ(Value(q.Get(status)), 1);
  EXPECT_EQ(status, 0);
  for (auto [v, pri] : {std::pair{1, 2}, {2, 9}, {3, 5}, {4, 5}, {5, 1}, {6, 9}}) q.Add(Item(v), pri);
  std::vector<intptr_t> got;
  while (q.Count()) got.push_back(Value(q.Get(status)));
  EXPECT_EQ(got, (std::vector<intptr_t>{2, 6, 3, 4, 1, 5}));
}

TEST(MsgQueue, LimitAndWaitTime) {
  CMsgQueue q("SendQueue_1");
  q.SetLimit(200, 100);
  // With a limit of 200 the queue still takes item 201 at once. An adder waits when the count is
  // already above the limit, so the next Add runs into the 100 ms wait and returns 1.
  for (int i = 0; i < 201; ++i) ASSERT_EQ(q.Add(Item(i + 1)), 0);
  auto t0 = Clock::now();
  EXPECT_EQ(q.Add(Item(999)), 1);
  auto spent = Clock::now() - t0;
  // The lower bound leaves 5 ms of slack under the 100 ms wait. The upper one is wide enough for a
  // busy machine.
  EXPECT_GE(spent, std::chrono::milliseconds(95));
  EXPECT_LT(spent, std::chrono::seconds(5));
  // The timed-out adder left no announce behind: a read and a second add keep
  // the queue at its limit + 1.
  int st;
  q.Get(st);
  // The read brought the count from 201 down to 200, so 998 fits at once and 997 times out again.
  EXPECT_EQ(q.Add(Item(998)), 0);
  EXPECT_EQ(q.Add(Item(997)), 1);
  EXPECT_EQ(q.Count(), 201);
  // A reader that makes room lets a waiting adder in.
  std::thread adder([&] { EXPECT_EQ(q.Add(Item(1000)), 0); });
  SleepTicks(20);
  int status;
  // Item 1 went to the earlier read, so 2 is now the oldest. This read must come within the
  // adder's 100 ms wait, of which the sleep has used about 20.
  EXPECT_EQ(Value(q.Get(status)), 2);
  adder.join();
  EXPECT_EQ(q.Count(), 201);
}

TEST(MsgQueue, GetTimesOutThenSeesClose) {
  CMsgQueue q;
  int status = -1;
  auto t0 = Clock::now();
  EXPECT_EQ(q.Get(status, 50), nullptr);
  // Status 1 means the wait ran out, 2 that the queue is closed, and 0 that an item was delivered.
  EXPECT_EQ(status, 1);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(45));
  q.Close();
  EXPECT_TRUE(q.IsClosed());
  t0 = Clock::now();
  // The long timeout shows that a closed queue answers at once: together with the Get below it
  // must stay under one second.
  EXPECT_EQ(q.Get(status, 5000), nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(q.Get(status), nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(q.Add(Item(1)), 2);
  // Clear also reopens the queue, so the next Add is accepted again.
  q.Clear();
  EXPECT_FALSE(q.IsClosed());
  EXPECT_EQ(q.Add(Item(1)), 0);
  EXPECT_EQ(Value(q.Get(status)), 1);
}

TEST(MsgQueue, CloseReleasesAnAdderWaitingWithoutLimit) {
  CMsgQueue q;
  // A wait time of 0 means no time limit, and a limit of 0 still admits one item. The second Add
  // therefore blocks until Close ends it with status 2.
  q.SetLimit(0, 0);
  q.Add(Item(1));
  std::atomic<int> result{-1};
  std::thread adder([&] { result = q.Add(Item(2)); });
  SleepTicks(30);
  EXPECT_EQ(result.load(), -1);
  q.Close();
  adder.join();
  EXPECT_EQ(result.load(), 2);
}

// A reader the Clear left waiting times out after 40 ms: the ordinary run
// takes 50 rounds, its Long twin 200.
static void clear_beside_waiting_reader(int rounds) {
  CMsgQueue q;
  for (int round = 0; round < rounds; ++round) {
    std::atomic<int> status{-1};
    std::thread reader([&] {
      int s;
      q.Get(s, 40);
      status = s;
    });
    q.Add(Item(round + 1));
    q.Clear();
    reader.join();
    // The reader either got the item before Clear dropped it (0) or found nothing for 40 ms (1).
    // The queue is not closed here, so 2 would be an error.
    EXPECT_TRUE(status.load() == 0 || status.load() == 1) << status.load();
  }
}

TEST(MsgQueue, ClearBesideAWaitingReaderIsNoCrash) { clear_beside_waiting_reader(50); }

TEST(MsgQueue, ClearBesideAWaitingReaderIsNoCrashLong) {
  const char* on = std::getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "long run: set CORVANE_LONG=1";
  clear_beside_waiting_reader(200);
}

TEST(MsgQueue, NamesAndFind) {
  {
    CMsgQueue first("Rows");
    CMsgQueue second("Rows");
    // Two queues may share a name: Lookup gives the first, while the second works normally through
    // its own object.
    EXPECT_EQ(CMsgQueue::Lookup("Rows"), &first);
    int status;
    second.Add(Item(5));
    EXPECT_EQ(Value(second.Get(status)), 5);
  }
  EXPECT_EQ(CMsgQueue::Lookup("Rows"), nullptr);
  {
    CMsgQueue first("Keep");
    { CMsgQueue dup("Keep"); }
    EXPECT_EQ(CMsgQueue::Lookup("Keep"), &first);  // removed by address
  }
  CMsgQueue unnamed;
  // A queue made without a name gets a generated one, which Lookup accepts like a given name.
  EXPECT_EQ(std::string(unnamed.Name()).substr(0, 4), "MSGQ");
  EXPECT_EQ(CMsgQueue::Lookup(unnamed.Name()), &unnamed);
  for (int i = 1; i <= 5; ++i) unnamed.Add(Item(i * 10));
  // Find returns the first match in queue order: of 10, 20, 30, 40 and 50, the first above 25 is
  // 30.
  EXPECT_EQ(Value(unnamed.Find([](void* m) { return Value(m) > 25; })), 30);
  EXPECT_EQ(unnamed.Find([](void* m) { return Value(m) > 99; }), nullptr);
  unnamed.Clear();
  std::string longName(40, 'n');
  CMsgQueue cut(longName.c_str());
  // Names are cut to 32 characters.
  EXPECT_EQ(std::string(cut.Name()), std::string(32, 'n'));
}

TEST(MsgQueue, ProducersAndConsumersUnderALimit) {
  CMsgQueue q;
  // With no time limit, adders block until a reader makes room, so each Add has to return 0 in
  // spite of the small limit.
  q.SetLimit(8, 0);
  constexpr int kPer = 3000;
  std::atomic<int64_t> sum{0};
  std::vector<std::thread> ts;
  for (int p = 0; p < 4; ++p)
    ts.emplace_back([&, p] {
      for (int i = 1; i <= kPer; ++i) EXPECT_EQ(q.Add(Item(p * kPer + i), i % 3), 0);
    });
  std::atomic<int> got{0};
  for (int c = 0; c < 4; ++c)
    ts.emplace_back([&] {
      for (;;) {
        int status;
        void* m = q.Get(status);
        if (status == 2) return;
        sum += Value(m);
        // The sum is updated before the count, so whoever counts item 12000 closes the queue after
        // the items have been added up. The close ends the readers still waiting, with status 2.
        if (++got == 4 * kPer) q.Close();
      }
    });
  for (auto& t : ts) t.join();
  int64_t n = 4 * kPer;
  EXPECT_EQ(sum.load(), n * (n + 1) / 2);
}
