// A request context with its own exception stack and fresh global heaps,
// for tests of the layers that raise; heaps and stand-in state go at the end.
#pragma once

#include <gtest/gtest.h>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

class RequestTest : public ::testing::Test {
 protected:
  static constexpr int64_t kUser = 7;
  static constexpr int64_t kUsers = 16;  // maxusers of the tests
  void SetUp() override {
    standinTables();
    excStackInit(&stack_, &env_);
    env_.curusr = kUser;
    env_.ulThreadId = WdbGetThreadId();
    if (x_startup.maxusers < kUsers) x_startup.maxusers = kUsers;
    utlCreateGlobalHeaps(&env_, false);
  }
  void TearDown() override {
    utlDestroyGlobalHeaps(&env_);
    standinBlobReset();
  }
  // Whether the user holds any call-heap block.
  static bool holdsCallHeap(int64_t user) { return x_CallHeap->astUserList[user + 1].pstFirstAlloc != nullptr; }
  excStack_t stack_;
  envblock env_{};
};

// A request context of its own for a thread a test starts.
struct ThreadRequest {
  explicit ThreadRequest(int64_t user) {
    excStackInit(&stack, &env);
    env.curusr = user;
    env.ulThreadId = WdbGetThreadId();
  }
  ThreadRequest(const ThreadRequest&) = delete;
  ThreadRequest& operator=(const ThreadRequest&) = delete;
  excStack_t stack;
  envblock env{};
};
