#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "client/library/clisupport.h"

namespace {

int tag[4] = {0, 1, 2, 3};

TEST(ObjectTables, NumbersGrowAndTheWalkIsOldestFirst) {
  CliObjectTable* t = CliObjectTableCreate(100);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(CliObjectTableIsEmpty(t), 1);
  EXPECT_EQ(CliObjectTableAdd(t, &tag[0]), 100);
  EXPECT_EQ(CliObjectTableAdd(t, &tag[1]), 101);
  EXPECT_EQ(CliObjectTableAdd(t, &tag[2]), 102);
  int released = 0;
  auto release = [](void* object, void* argument, int32_t flag) -> int32_t {
    *static_cast<int*>(argument) += flag;
    return *static_cast<int*>(object) + 10;
  };
  EXPECT_EQ(CliObjectTableRemove(t, 101, release, &released), 11);
  EXPECT_EQ(CliObjectTableRemove(t, 999, release, &released), 0);  // unknown: nothing
  EXPECT_EQ(released, 1);
  EXPECT_EQ(CliObjectTableAdd(t, &tag[3]), 103);
  EXPECT_EQ(CliObjectTableFind(t, 102), &tag[2]);
  EXPECT_EQ(CliObjectTableFind(t, 101), nullptr);

  CliObjectTableLock(t);
  std::vector<void*> walk;
  while (void* o = CliObjectTableNext(t)) walk.push_back(o);
  CliObjectTableUnlock(t);
  EXPECT_EQ(walk, (std::vector<void*>{&tag[0], &tag[2], &tag[3]}));

  auto isTwo = [](void* object, void*, int32_t) -> int32_t { return *static_cast<int*>(object) == 2 ? 0 : -1; };
  EXPECT_EQ(CliObjectTableFindFirst(t, isTwo, nullptr), 1);
  std::vector<int> cleared;
  auto collect = [](void* object, void* argument, int32_t) -> int32_t {
    static_cast<std::vector<int>*>(argument)->push_back(*static_cast<int*>(object));
    return 7;
  };
  EXPECT_EQ(CliObjectTableClear(t, collect, &cleared), 7);
  EXPECT_EQ(cleared, (std::vector<int>{3, 2, 0}));  // newest first
  EXPECT_EQ(CliObjectTableIsEmpty(t), 1);
  EXPECT_EQ(CliObjectTableFindFirst(t, isTwo, nullptr), 0);
  EXPECT_EQ(CliObjectTableAdd(t, &tag[0]), 104);
  EXPECT_EQ(CliObjectTableDestroy(t, nullptr, nullptr), 0);
  EXPECT_EQ(CliObjectTableAdd(nullptr, &tag[0]), -1);
  EXPECT_EQ(CliObjectTableIsEmpty(nullptr), 1);
}

TEST(ObjectTables, ThreadsGetDistinctNumbersAndACounterOutlivesTables) {
  std::atomic<int32_t> shared{100};
  std::set<int32_t> seen;
  for (int round = 0; round < 2; ++round) {
    CliObjectTable* t = CliObjectTableCreate(100);
    CliObjectTableUseCounter(t, &shared);
    std::vector<std::vector<int32_t>> got(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        for (int k = 0; k < 200; ++k) got[i].push_back(CliObjectTableAdd(t, &tag[i]));
      });
    for (auto& th : threads) th.join();
    for (auto& g : got) seen.insert(g.begin(), g.end());
    CliObjectTableDestroy(t, nullptr, nullptr);
  }
  EXPECT_EQ(seen.size(), 1600u);
  EXPECT_EQ(*seen.begin(), 100);
  EXPECT_EQ(*seen.rbegin(), 1699);
}

TEST(OsPrimitives, MutexEventThread) {
  CliMutex m;
  CliMutexCreate(&m);
  ASSERT_EQ(m.valid, 1);
  CliMutexLock(&m);
  EXPECT_EQ(CliMutexIsBusy(&m), 0);  // the owner may take it again
  int busy = -1;
  std::thread([&] { busy = CliMutexIsBusy(&m); }).join();
  EXPECT_EQ(busy, 1);
  CliMutexUnlock(&m);
  std::thread([&] { busy = CliMutexIsBusy(&m); }).join();
  EXPECT_EQ(busy, 0);
  CliMutexDestroy(&m);
  EXPECT_EQ(CliMutexIsBusy(&m), 0);

  CliHandle event = nullptr;
  ASSERT_NE(CliEventCreate(&event), nullptr);
  EXPECT_EQ(CliEventWait(event, 10), kCliWaitTimeout);
  struct Ctx {
    CliHandle event;
    int ran;
  } ctx{event, 0};
  CliHandle thread = nullptr;
  ASSERT_EQ(CliThreadStart(
                [](void* a) -> uint32_t {
                  auto* c = static_cast<Ctx*>(a);
                  c->ran = 1;
                  CliEventSet(c->event);
                  return 0;
                },
                &ctx, &thread),
            1);
  EXPECT_EQ(CliEventWait(event, 0), kCliWaitSignalled);
  EXPECT_EQ(CliHandleWait(thread), kCliWaitSignalled);
  EXPECT_EQ(ctx.ran, 1);
  EXPECT_EQ(CliEventWait(event, 1), kCliWaitTimeout);  // automatic reset
  CliHandleClose(&thread);
  CliHandleClose(&event);
  EXPECT_EQ(event, nullptr);
}

}  // namespace
