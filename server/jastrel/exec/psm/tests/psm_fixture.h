// A request of a logged-in user with fresh global heaps, the dictionary's
// doubles and the routine layer's globals; everything goes at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/exec/psm/rtndiag.h"
#include "server/jastrel/exec/psm/testing/psmfakes.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

class PsmTest : public ::testing::Test {
 protected:
  static constexpr int64_t kUser = 3;
  void SetUp() override {
    standinTables();
    excStackInit(&stack_);
    env_.curusr = kUser;
    env_.ulThreadId = WdbGetThreadId();
    env_.exceptions = &stack_;
    env_.xactive = &user_;
    if (x_startup.maxusers < 16) x_startup.maxusers = 16;
    utlCreateGlobalHeaps(&env_, false);
    psmFakeStart(&env_);
    rtnGlobalAlloc(&env_);
  }
  void TearDown() override {
    rtnDiagFree(&env_);
    rtnGlobalFree(&env_);
    psmFakeStop(&env_);
    utlDestroyGlobalHeaps(&env_);
  }

  // Runs f in a frame; the raised record, or null.
  template <class F>
  excHead* raised(F&& f) {
    excHead* got = nullptr;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { f(); },
        [&](excStatus_t& s) {
          got = s.peType;
          s.peType = nullptr;
        },
        excNoFinally);
    return got;
  }

  excStack_t stack_;
  userctrl user_{};
  envblock env_{};
};
