// The entry's own cost: command 13 for a bound user through xeng_wdbres,
// against what any entry must do (clear a request context, take and release
// two uncontended locks, call a handler indirectly).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/util/xtrace.h"

namespace {

void setUp() {
  static bool done = [] {
    static TempDir dir;
    std::ofstream(dir.file("corvane.ini")) << "[Connection CORV1]\n";
    harness_setenv(("SUPPORT:" + dir.path()).c_str());
    startinfo s{};
    s.wSize = sizeof s;
    s.maxusers = 8;
    s.maxdbs = 4;
    s.maxquery = 128;
    strcpy(s.tmppath, "/tmp/");
    strcpy(s.wdbpath, "/db/");
    strcpy(s.sconfig.servename, "CORV1");
    ApiRequest r(5);
    r.q.pvData1 = &s;
    r.q.iData1Size = sizeof s;
    if (r.run() != 256) abort();
    apiTestUser(0, 0x1234, "BENCH");
    x_active[0].dbid = 0;
    xTraceLevel = 0;
    return true;
  }();
  (void)done;
}

void BM_Dispatch13(benchmark::State& state) {
  setUp();
  ApiRequest r(13, 0x1234);
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.run());
  }
}
BENCHMARK(BM_Dispatch13);

std::mutex m1, m2;
int64_t anchorHandler(unsigned char* p) { return p[7]; }
int64_t (*volatile handler)(unsigned char*) = anchorHandler;

void BM_Anchor(benchmark::State& state) {
  alignas(8) unsigned char block[216];
  for (auto _ : state) {
    memset(block, 0, sizeof block);
    benchmark::ClobberMemory();
    m1.lock();
    m1.unlock();
    m2.lock();
    m2.unlock();
    benchmark::DoNotOptimize(handler(block));
  }
}
BENCHMARK(BM_Anchor);

}  // namespace
