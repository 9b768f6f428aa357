// Drawing a receipt against a table of 511 occupied entries, beside its
// floor: one getrandom and a hand-written scan of 512 receipts comparing the
// low 29 bits. And the whole in-process login and logout (commands 6 and 9
// through the dispatch) over the catalog's double and the mount's double.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/dcl/testing/dclfakes.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/session/security/testing/login_doubles.h"
#include "server/lib/wdbu/xdate.h"

namespace {

constexpr int64_t kEntries = 512;

void BM_DrawAndScanFloor(benchmark::State& state) {
  std::vector<int64_t> receipts(kEntries);
  for (int64_t i = 0; i + 1 < kEntries; i++) receipts[static_cast<size_t>(i)] = 0x100000 + i * 977;
  for (auto _ : state) {
    int64_t r = 0;
    for (;;) {
      uint32_t v = 0;
      if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) continue;
      r = v & 0x1FFFFFFF;
      bool taken = r == 0;
      for (int64_t i = 0; i < kEntries && !taken; i++) taken = (receipts[static_cast<size_t>(i)] & 0x1FFFFFFF) == r;
      if (!taken) break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DrawAndScanFloor);

// The server as the login tests build it: allocation for 511 users, the
// catalog's double, one user row.
struct Server {
  Server() {
    static char dir[] = "/tmp/corvane-login-XXXXXX";
    if (!mkdtemp(dir)) abort();
    if (FILE* f = fopen((std::string(dir) + "/corvane.ini").c_str(), "w")) {
      fputs("[Connection CORV1]\nUNLIMITEDHEAP=1\n", f);  // 511 sessions outgrow the bounded session heap
      fclose(f);
    }
    setenv("CORVANE", (std::string("SUPPORT:") + dir).c_str(), 1);
    fakeReset();
    dclFakesReset();
    dclFakes().databases["MAINDB"] = DclFakes::Db{};
    startinfo s{};
    s.wSize = sizeof s;
    s.maxusers = kEntries - 1;
    s.maxdbs = 4;
    s.maxquery = 64;
    strcpy(s.tmppath, "/tmp/");
    strcpy(s.wdbpath, "/db/");
    strcpy(s.sconfig.servename, "CORV1");
    strcpy(s.sconfig.acDbName, "MAINDB");
    ApiRequest r(5);
    r.q.pvData1 = &s;
    r.q.iData1Size = sizeof s;
    if (r.run() != 256) abort();
    xinitenv(&env);
    excStackInit(&stack);
    env.exceptions = &stack;
    catFakeInit(&env);
    catMakeBootstrapQeps(&env);
    catFakeLean(true);
    pszSystemDatabaseName = "MAINDB";
    dd = ddUp();
    dd.ddlPopulateCache = [](envblock*, int64_t) {};
    ddSetServices(&dd);
    loginDoublesInstall();
    uint8_t ts[12];
    packts(ts, 2024, 3, 1, 12, 0, 0, 0);
    char out[XSEC_STORED_PASSWORD + 1];
    XSecEncryptPassword("alice-pw", out, ts);
    catFakeTable("authorizations")
        .push_back({catFakeBytes("ALICE"), catFakeInt(7), catFakeNull(), catFakeNull(), catFakeNull(),
                    catFakeBytes(std::string(reinterpret_cast<char*>(ts), 12)),
                    catFakeBytes(std::string(out, XSEC_STORED_PASSWORD)), catFakeNull(), catFakeNull()});
  }
  envblock env;
  excStack_t stack;
  ddServices dd{};
};

Server& server() {
  static Server s;
  return s;
}

int64_t loginOwn() {
  mpasswd pw{};
  char user[] = "sys";
  pw.username = user;
  pw.receipt = SecInternalReceipt() | SEC_RECEIPT_SYSTEM;
  ApiRequest in(6);
  in.q.pvData1 = &pw;
  in.q.iData1Size = sizeof pw;
  return in.run() == 1 ? pw.receipt : 0;
}

// 511 sessions of the server's own hold every entry but the spare one.
void BM_Xgtrcpt(benchmark::State& state) {
  server();
  std::vector<int64_t> held;
  for (int64_t i = 0; i + 1 < kEntries; i++) held.push_back(loginOwn());
  for (int64_t r : held)
    if (r == 0) {
      state.SkipWithError("login failed");
      break;
    }
  for (auto _ : state) {
    int64_t r = 0;
    xgtrcpt(&r);
    benchmark::DoNotOptimize(r);
  }
  for (int64_t r : held) ApiRequest(9, r).run();
}
BENCHMARK(BM_Xgtrcpt);

void BM_LoginLogout(benchmark::State& state) {
  server();
  char user[] = "alice", password[] = "alice-pw";
  for (auto _ : state) {
    mpasswd pw{};
    pw.username = user;
    pw.password = password;
    ApiRequest in(6);
    in.q.pvData1 = &pw;
    in.q.iData1Size = sizeof pw;
    if (in.run() < 0) {
      state.SkipWithError("login failed");
      break;
    }
    if (ApiRequest(9, pw.receipt).run() != 1) {
      state.SkipWithError("logout failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoginLogout);

}  // namespace

BENCHMARK_MAIN();
