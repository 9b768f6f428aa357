// Shared set-up of the page manager's tests: one 64-page cache per process,
// brought back to its just-initialised state before every test.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/mm/mm.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/tmutex.h"

class MmTest : public ::testing::Test {
 protected:
  void SetUp() override { cache_reset(); }
  void TearDown() override { cache_reset(); }

  static CACHE& ctl(PAGE p) { return mdata->cachectl[p]; }
  // Free-page list from its head.
  // A statistics counter, read as its writers (the service threads) count.
  static UBINT stat_of(UINT stat) {
    CorMutexGuard g(MM_STATMUT);
    return mdata->framestats[stat];
  }
  static std::vector<PAGE> free_pages() {
    std::vector<PAGE> v;
    for (PAGE p = mdata->firstfreepage; p && v.size() <= mdata->pagecount; p = ctl(p).pnext) v.push_back(p);
    return v;
  }
  // Ageing list from the youngest page; also checks the back links.
  static std::vector<PAGE> aged_pages() {
    std::vector<PAGE> v;
    PAGE prev = 0;
    for (PAGE p = mdata->agelist[0].pyoung; p && v.size() <= mdata->pagecount; p = mdata->agelist[p].pold) {
      EXPECT_EQ(mdata->agelist[p].pyoung, prev) << "page " << p;
      EXPECT_TRUE(ctl(p).pstate & AGED_PSTATE) << "page " << p;
      v.push_back(p);
      prev = p;
    }
    EXPECT_EQ(mdata->agelist[0].pold, prev);
    return v;
  }
  // Drops a reference and the lock the caller holds.
  static void unpin(PAGE p) {
    ctl(p).pxrefs--;
    pglock_free(p);
  }
};

// Waits until done() holds; a minute without it ends the run naming what.
template <typename F>
void await(const char* what, F&& done) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); !done(); sched_yield()) {
    if (std::chrono::steady_clock::now() > until) {
      fprintf(stderr, "never happened: %s\n", what);
      std::abort();
    }
  }
}

// A bound thread that runs `first`, then holds mutex `mut` (setting
// `holding` once it does) until `release`.
inline std::thread mutex_holder(UINT mut, std::atomic<bool>& holding, const std::atomic<bool>& release,
                                const std::function<void()>& first = nullptr) {
  return std::thread([mut, &holding, &release, first] {
    if (first) first();
    UINT slot = corthr_bind();
    cormut_lock(mut);
    holding = true;
    while (!release) sched_yield();
    cormut_unlock(mut);
    corthr_free(slot);
  });
}

// Everything printed through test_print while fn runs.
template <typename F>
std::string printed(F&& fn) {
  ::testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}
