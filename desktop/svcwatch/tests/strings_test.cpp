// The string cache: every string of the table, missing ones, one load per
// block, lookups from many threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "desktop/svcwatch/monitor.h"
#include "desktop/svcwatch/strings.h"

using namespace svcwatch;

namespace {

// Checks LoadStringCached against known texts, ids without a string, a null module and concurrent
// calls. The first test walks a table, then compares CachedBlocks with its own earlier value, so
// no fixed number of blocks is assumed. The second has threads ask for overlapping ids and judges
// their results after the join.
TEST(StringCache, TableMissingAndBlocks) {
  struct Case {
    UINT id;
    const char16_t* text;
  };
  const Case cases[] = {
      {kStringTitle, u"Vorn Enterprise Service Monitor"},
      {kStringServiceName, u"CorvaneEnterpriseService"},
      {kStringNoService, u"Failed to open service \"Vorn Enterprise Service\"."},
      {kStringTipPrefix, u"Vorn Enterprise Service - "},
      {kStringResuming, u"Resuming"},
      {kStringUnknown, u"Unknown"},
      {kStringCannotCreateShortcut, u"Unable to create shortcut file in startup."},
  };
  for (const Case& c : cases) {
    const char16_t* got = LoadStringCached(SvcwatchModule(), c.id);
    ASSERT_NE(got, nullptr) << c.id;
    EXPECT_EQ(std::u16string(got), c.text) << c.id;
  }
  for (UINT missing : {0u, 9u, 15u, 27u, 4000u}) EXPECT_EQ(LoadStringCached(SvcwatchModule(), missing), nullptr) << missing;
  EXPECT_EQ(LoadStringCached(nullptr, kStringTitle), nullptr);  // another module has no table
  // Counted before kStringRunning is first asked for, so the last check also needs that id to lie
  // in a block loaded by then.
  int blocks = CachedBlocks();
  // The same block again loads nothing; the same pointer comes back.
  const char16_t* first = LoadStringCached(SvcwatchModule(), kStringRunning);
  EXPECT_EQ(LoadStringCached(SvcwatchModule(), kStringRunning), first);
  EXPECT_EQ(CachedBlocks(), blocks);
}

TEST(StringCache, ManyThreads) {
  std::vector<std::thread> threads;
  // One int per thread: neighbours can be written at once, which the packed bits of a vector<bool>
  // would not allow.
  std::vector<int> ok(8, 1);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      for (int i = 0; i < 200; ++i) {
        // Thread 0 asks for 1 to 200; thread 7 starts at 218, reaches 300 and wraps to 1 to 117.
        UINT id = static_cast<UINT>(1 + (t * 31 + i) % 300);
        const char16_t* s = LoadStringCached(SvcwatchModule(), id);
        if (id == kStringTitle && s == nullptr) ok[static_cast<size_t>(t)] = 0;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : ok) EXPECT_EQ(b, 1);
}

}  // namespace
