// A request context with its own exception stack, for tests of the layers
// that raise; its call-heap allocations and the stand-in state go at the end.
#pragma once

#include <gtest/gtest.h>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/standin.h"

class RequestTest : public ::testing::Test {
 protected:
  static constexpr int64_t kUser = 7;
  void SetUp() override {
    excStackInit(&stack_);
    env_.curusr = kUser;
    env_.exceptions = &stack_;
  }
  void TearDown() override {
    utlCallHeapFreeUser(&env_);
    standinBlobReset();
  }
  excStack_t stack_;
  envblock env_{};
};
