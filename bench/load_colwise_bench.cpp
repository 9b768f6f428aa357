// The column-wise load's double buffer: one INTEGER column of 8,388,608
// texts in blocks of 65,536 through XApiLoadColumn, its halves loaded by the
// column's flush thread while the connection fills the other half, against
// the same code with the thread switched off (each half loaded inline). The
// fake engine's col_load costs as long as the copy of its values took
// (measured first with a free load), so the ratio shows the overlap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/load/load.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kBlock = 65536;
constexpr int kBlocks = 128;  // 8,388,608 values
constexpr int32_t kWidth = 12;

std::atomic<int64_t> nsPerValue{0};
std::atomic<int64_t> pending{0};  // values of the col_load under way

void spin(std::chrono::nanoseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
  }
}

struct ColumnSession {
  excStack_t stack;
  envblock env{};
  userctrl users[2] = {};
  LoadGlobals g{};
  LoadColInfo col{};
  std::vector<char> bytes, area;
  ColumnSession() : bytes(static_cast<size_t>(kBlock * kWidth), '\0'), area(SQLDASIZE(1)) {
    excStackInit(&stack);
    env.exceptions = &stack;
    utlCreateGlobalHeaps(&env, false);
    fakeReset();
    fakeLean(true);
    fakeRecord(false);
    // The load costs its values' share of the measured copy time.
    fakeOnCall([](const std::string& name) {
      if (name == "col_load") spin(std::chrono::nanoseconds(nsPerValue.load() * pending.load()));
    });
    for (int64_t r = 0; r < kBlock; r++) {
      char text[16];
      snprintf(text, sizeof text, "%lld", static_cast<long long>(r * 37 % 1000000));
      memcpy(bytes.data() + r * kWidth, text, strlen(text));
    }
    auto* d = reinterpret_cast<sqlda*>(area.data());
    d->sqln = d->sqld = 1;
    sqlda_var(d, 0)->sqllen = kWidth;
    sqlda_var(d, 0)->sqldata = bytes.data();
    col.ulAttr = 1001;
    col.siSqlType = 2;
    col.siSqlLen = 4;
    col.siNullable = 1;
    col.pstCorLoad = &g;
    g.iNumCols = 1;
    g.pstLoadInfo = &col;
    g.curusr = 0;
    g.ulRel = 30;
    x_active = users;
    x_startup.maxusers = 2;
  }
  ~ColumnSession() {
    fakeOnCall(nullptr);
    x_active = nullptr;
    utlDestroyGlobalHeaps(&env);
  }
  // Slot 1 has joined the load of slot 0.
  void join() {
    users[1].hCtx = 3;
    users[1].p2Phaze = &g;
    env.curusr = 1;
    env.xactive = &users[1];
    g.TotalCount = 0;
    g.MasterSelector = 0;
    col.CurrentRow = 0;
    col.ulSelector = 0;
    col.hCtx = -1;
  }
  int64_t send(int64_t rows) {
    QueryValues q{};
    char receipt[] = "1";
    q.pcString1 = receipt;
    q.iInteger1 = 1;
    q.lLong1 = rows;
    q.pstSqlda = reinterpret_cast<sqlda*>(area.data());
    return XApiLoadColumn(&env, 62, -1, &q);
  }
  // One column: its blocks, then its end.
  bool column() {
    join();
    for (int b = 0; b < kBlocks; b++)
      if (send(kBlock) < 0) return false;
    return send(0) >= 0;
  }
};

// The copy alone (a free load, inline; the fastest of three columns): its
// time per value sets the load's.
void calibrate() {
  if (nsPerValue.load()) return;
  ColumnSession s;
  LoadSetColumnThreads(false);
  int64_t best = INT64_MAX;
  for (int i = 0; i < 3; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    s.column();
    best = std::min<int64_t>(
        best, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
  }
  nsPerValue.store(std::max<int64_t>(1, best / (kBlock * kBlocks)));
  LoadSetColumnThreads(true);
}

void run(benchmark::State& state, bool threads) {
  calibrate();
  ColumnSession s;
  // Each half is the flush threshold: 1,048,576 values.
  pending.store(1048576);
  LoadSetColumnThreads(threads);
  for (auto _ : state)
    if (!s.column()) state.SkipWithError("column load failed");
  LoadSetColumnThreads(true);
  state.counters["ns_per_value_load"] = static_cast<double>(nsPerValue.load());
  state.SetItemsProcessed(state.iterations() * kBlock * kBlocks);
}

void BM_ColumnWithFlushThread(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ColumnWithFlushThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the same code, each half loaded by the connection itself.
void BM_ColumnInline(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ColumnInline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
