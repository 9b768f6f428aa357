// The statement front end against what it stands on, in a session over the
// real layers on a database made in a temporary folder (table t of three
// rows); each runs inside one request of the session:
// - ProcCmd of "set commit on" (no engine work) against xparser of the same
//   text with a fresh control block and chunk source;
// - ProcCmd of a SELECT against new_internal_WdbPrepareVar plus qepQdExecQep
//   of the same text; each descriptor is released after its run.
// The call heap is emptied after every iteration on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "bench/parse_anchor.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/prs/parser.h"

namespace {

int64_t gReceipt = -1;

void setUp() {
  static bool done = [] {
    gReceipt = api_test::Server::dbaOnFreshServer();
    api_test::Session u(gReceipt);
    for (const char* sql : {"CREATE TABLE t (a INTEGER, b CHAR(10), c INTEGER)", "INSERT INTO t VALUES (1, 'one', 1)",
                            "INSERT INTO t VALUES (2, 'two', 2)", "INSERT INTO t VALUES (3, 'three', 3)", "COMMIT"})
      if (u.command(sql) < 0) {
        fprintf(stderr, "front bench set-up: %s: %s\n", sql, u.diag().c_str());
        abort();
      }
    return true;
  }();
  (void)done;
}

// Runs fn inside a request of command 36, which has a context of its own.
std::function<void(envblock*)> gInside;
int64_t inside(envblock* env, int64_t, int64_t, QueryValues*) {
  gInside(env);
  return 0;
}
void run(std::function<void(envblock*)> fn) {
  setUp();
  gInside = std::move(fn);
  ApiTestHandler h(36, inside);
  ApiRequest r(36, gReceipt);
  r.run();
}

void BM_ProcCmdSetCommit(benchmark::State& state) {
  run([&](envblock* env) {
    for (auto _ : state) {
      benchmark::DoNotOptimize(ProcCmd(env, "set commit on"));
      hpFreeAll(env, x_CallHeap);
    }
  });
}
BENCHMARK(BM_ProcCmdSetCommit);

void BM_ParseAnchor(benchmark::State& state) {
  run([&](envblock* env) {
    for (auto _ : state) parseAnchorOnce(env, "set commit on");
  });
}
BENCHMARK(BM_ParseAnchor);

void BM_ProcCmdSelect(benchmark::State& state) {
  run([&](envblock* env) {
    for (auto _ : state) {
      const int64_t qd = ProcCmd(env, "select a from t where c = 1");
      if (qd < 0) {
        state.SkipWithError(("the statement failed: " + std::to_string(qd)).c_str());
        break;
      }
      qepQdFreeQep(env, qd, 0);
      hpFreeAll(env, x_CallHeap);
    }
  });
}
BENCHMARK(BM_ProcCmdSelect);

void BM_PrepareExecAnchor(benchmark::State& state) {
  run([&](envblock* env) {
    for (auto _ : state) {
      const int64_t qd = new_internal_WdbPrepareVar(env, "select a from t where c = 1", nullptr);
      qepQdExecQep(env, qd);
      qepQdFreeQep(env, qd, 0);
      hpFreeAll(env, x_CallHeap);
    }
  });
}
BENCHMARK(BM_PrepareExecAnchor);

}  // namespace

BENCHMARK_MAIN();
