// A request of user 7 with its own global heaps, for the parser's benches.
#pragma once

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

struct PrsBenchRequest {
  PrsBenchRequest() {
    excStackInit(&stack);
    env.curusr = 7;
    env.ulThreadId = WdbGetThreadId();
    env.exceptions = &stack;
    if (x_startup.maxusers < 16) x_startup.maxusers = 16;
    utlCreateGlobalHeaps(&env, false);
    user.pivotYear = 1900;
    env.xactive = &user;
  }
  ~PrsBenchRequest() { utlDestroyGlobalHeaps(&env); }
  PrsBenchRequest(const PrsBenchRequest&) = delete;
  PrsBenchRequest& operator=(const PrsBenchRequest&) = delete;
  excStack_t stack;
  envblock env{};
  userctrl user{};
};
