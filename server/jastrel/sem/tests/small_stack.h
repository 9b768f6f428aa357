// Runs a test step on a thread with a stack of 256 KiB (a request thread's),
// or of the given size: analysis keeps no frame per level of a tree on the
// thread's stack. The stack is the test's own: a thread library may hand a
// new thread a larger cached stack than the one asked for.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <functional>
#include <memory>

inline void onSmallStack(const std::function<void()>& fn, size_t bytes = 256 * 1024) {
#if defined(__SANITIZE_THREAD__)
  bytes += size_t{1} << 20;  // the thread sanitizer keeps its thread state in the stack it is given
#endif
  const std::unique_ptr<void, decltype(&std::free)> stack(std::aligned_alloc(4096, bytes), &std::free);
  ASSERT_NE(stack, nullptr);
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstack(&attr, stack.get(), bytes), 0);
  pthread_t t;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
  ASSERT_EQ(pthread_join(t, nullptr), 0);
  pthread_attr_destroy(&attr);
}
