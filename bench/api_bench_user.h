// The request entry's benchmarks: the global allocation made once (command
// 5 over a temporary support folder) and user 0 bound with receipt 0x1234 on
// database 0, tracing off.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/util/xtrace.h"

constexpr int64_t kBenchReceipt = 0x1234;

inline void apiBenchUser() {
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
    apiTestUser(0, kBenchReceipt, "BENCH");
    x_active[0].dbid = 0;
    xTraceLevel = 0;
    return true;
  }();
  (void)done;
}
