// The plug-ins' two calls of a login against their floors: WexiDbGet of an
// initialised object among 10 (the oldest, last in the list) against a
// std::unordered_map lookup under a std::mutex, and WexiAuthentify against a
// direct call of the plug-in's entry through its pointer. Over the catalog's
// test double, the real manager and the test parameter plug-in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/plugins/testing/storedplugin.h"
#include "server/jastrel/session/plugins/wexidb.h"

namespace {

// Measures a handle lookup and a login check, each next to its bare minimum. One Request, built on
// first use and so outside the timed loops, supplies the environment, handles and login parameters
// to all four benchmarks. The plug-in and its parameters must be stored before WexiDbGet can open
// the objects, and the oldest handle then serves both authentication loops.
constexpr int kObjects = 10;

// env points at stack, user and thread inside the same object, so a Request must stay where it was
// built; the mutex member already prevents copying.
struct Request {
  Request() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    env.curusr = 1;
    user.trncor = 1;
    user.lIsoLevel = 1001;
    // Raises a smaller limit before the heaps are created and leaves a larger one alone.
    if (x_startup.maxusers < 4) x_startup.maxusers = 4;
    utlCreateGlobalHeaps(&env, false);
    fakeReset();
    catFakeInit(&env);
    catMakeBootstrapQeps(&env);
    if (wexiTestStorePlugIn(1, "PARAMS", WEXITEST_PARAMS).empty()) abort();
    for (int i = 0; i < kObjects; i++) {
      wexiTestAddParam(1, i, "OBJECT_NAME", "OBJ" + std::to_string(i));
      wexiTestAddParam(1, i, "USER:ann", "pw");
    }
    // OBJ0 is opened first, which makes it the oldest handle and the one both lookups ask for.
    for (int i = 0; i < kObjects; i++) {
      WexiHandle h = WexiDbGet(&env, ("OBJ" + std::to_string(i)).c_str());
      if (!h) abort();
      if (i == 0) oldest = h;
      map["OBJ" + std::to_string(i)] = h;
    }
    // oldest and map are used long after this, so the handles must not live on the call heap.
    hpFreeAll(&env, x_CallHeap);
    // Matches the USER:ann parameter stored above; with another name or password the loops would
    // report "refused".
    snprintf(req.pUserName, sizeof req.pUserName, "ann");
    snprintf(req.pPassword, sizeof req.pPassword, "pw");
    req.nStructureSize = WEXI_AUTHENTIFY_STRUCTURE_SIZE;
  }
  excStack_t stack;
  userctrl user{};
  ThreadInfo thread;
  envblock env{};
  WexiHandle oldest = nullptr;
  std::unordered_map<std::string, void*> map;
  std::mutex mapMutex;
  WexiAuthentifyParams req{};
};

Request& request() {
  static Request r;
  return r;
}

void BM_WexiDbGet(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    WexiHandle h = WexiDbGet(&r.env, "OBJ0");
    benchmark::DoNotOptimize(h);
    // The same pointer as at set-up shows that the existing object was found and no second one
    // made.
    if (h != r.oldest) state.SkipWithError("another handle");
  }
}
BENCHMARK(BM_WexiDbGet);

void BM_MapUnderMutex(benchmark::State& state) {
  Request& r = request();
  // Built once, so the loop times the lock, hash and find but no string construction.
  const std::string key = "OBJ0";
  for (auto _ : state) {
    void* h;
    {
      std::lock_guard<std::mutex> g(r.mapMutex);
      auto it = r.map.find(key);
      h = it == r.map.end() ? nullptr : it->second;
    }
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_MapUnderMutex);

void BM_WexiAuthentify(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    WexiErrorCode rc = WexiAuthentify(r.oldest, &r.req);
    benchmark::DoNotOptimize(rc);
    if (rc != WEXI_SUCCESS) state.SkipWithError("refused");
  }
}
BENCHMARK(BM_WexiAuthentify);

void BM_DirectPlugInCall(benchmark::State& state) {
  Request& r = request();
  WexiAuthentifyFn fn = r.oldest->pPlugIn->pAuthentify;
  void* external = r.oldest->hExternal;
  // Hides the pointer's value from the optimiser, so the call below stays an indirect one.
  // Function and handle are read before the loop, leaving just the plug-in's own work to time.
  benchmark::DoNotOptimize(fn);
  for (auto _ : state) {
    WexiErrorCode rc = fn(external, &r.req);
    benchmark::DoNotOptimize(rc);
    if (rc != WEXI_SUCCESS) state.SkipWithError("refused");
  }
}
BENCHMARK(BM_DirectPlugInCall);

}  // namespace
