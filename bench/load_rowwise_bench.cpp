// The check and fill passes of one 65,536-row load block of (INTEGER,
// VARCHAR(20), DOUBLE, DATE) text fields in the client library's layout,
// through XApiLoadData with the fake engine answering the row load at once,
// against a hand-written loop over the same bytes that only finds each
// field's length (memchr for the NUL, as a user's own parser would).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/load/load.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kRows = 65536;
constexpr int kCols = 4;
// Field widths as the client sends them, and the columns' user types and lengths.
constexpr int32_t kWidths[kCols] = {12, 21, 25, 10};
constexpr int64_t kTypes[kCols] = {2, 9, 3, 4};
constexpr int64_t kLens[kCols] = {4, 20, 8, 4};
constexpr int64_t kFieldWidths[kCols] = {11, 20, 24, 9};

struct Block {
  std::vector<std::vector<char>> cols;
  std::vector<char> area, status;
  std::vector<int16_t> statuses;
  Block() : area(SQLDASIZE(kCols)), status(SQLDASIZE(1)), statuses(kRows) {
    for (int c = 0; c < kCols; c++) {
      std::vector<char> bytes(static_cast<size_t>(kRows * kWidths[c]), '\0');
      for (int64_t r = 0; r < kRows; r++) {
        char text[32];
        switch (c) {
          case 0: snprintf(text, sizeof text, "%lld", static_cast<long long>(r * 37 % 1000000)); break;
          case 1: snprintf(text, sizeof text, "name-%lld-%s", static_cast<long long>(r), r % 3 ? "x" : "longer"); break;
          case 2: snprintf(text, sizeof text, "%.6f", static_cast<double>(r) / 7.0); break;
          // The engine's date text: every row loads.
          default: snprintf(text, sizeof text, "+2026%02d%02d", static_cast<int>(r % 12 + 1), static_cast<int>(r % 28 + 1)); break;
        }
        memcpy(bytes.data() + r * kWidths[c], text, std::min<size_t>(strlen(text), static_cast<size_t>(kWidths[c])));
      }
      cols.push_back(std::move(bytes));
    }
    auto* d = reinterpret_cast<sqlda*>(area.data());
    d->sqln = d->sqld = kCols;
    for (int c = 0; c < kCols; c++) {
      sqlda_var(d, c)->sqllen = kWidths[c];
      sqlda_var(d, c)->sqldata = cols[static_cast<size_t>(c)].data();
    }
    auto* s = reinterpret_cast<sqlda*>(status.data());
    s->sqln = s->sqld = 1;
    sqlda_var(s, 0)->sqltype = 6;
    sqlda_var(s, 0)->sqllen = 2;
    sqlda_var(s, 0)->sqldata = reinterpret_cast<char*>(statuses.data());
  }
};

struct LoadSession {
  excStack_t stack;
  envblock env{};
  userctrl user{};
  LoadGlobals g{};
  LoadColInfo info[kCols] = {};
  LoadSession() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.curdb = -1;
    env.xactive = &user;
    user.hCtx = 1;
    user.trncor = 7;
    utlCreateGlobalHeaps(&env, false);
    fakeReset();
    fakeLean(true);
    fakeRecord(false);
    for (int c = 0; c < kCols; c++) {
      info[c].ulAttr = static_cast<AID>(1001 + c);
      info[c].siSqlType = kTypes[c];
      info[c].siSqlLen = kLens[c];
      info[c].ulFldLen = kFieldWidths[c];
      info[c].siNullable = 1;
      info[c].pstCorLoad = &g;
      info[c].hCtx = -1;
    }
    g.iNumCols = g.iNamedCols = kCols;
    g.pstLoadInfo = info;
    user.p2Phaze = &g;
  }
  ~LoadSession() {
    user.p2Phaze = nullptr;
    // The record's arrays are the load's own; its column records are ours.
    for (int64_t i = 0; g.pstVals && i < g.iNumCols; i++) std::free(g.pstVals[i]);
    std::free(g.pstVals);
    utlDestroyGlobalHeaps(&env);
  }
};

void BM_LoadBlock(benchmark::State& state) {
  Block b;
  LoadSession s;
  QueryValues q{};
  q.lLong1 = kRows;
  q.pstSqlda = reinterpret_cast<sqlda*>(b.area.data());
  q.pstSqlda2 = reinterpret_cast<sqlda*>(b.status.data());
  for (auto _ : state) {
    int64_t rc = XApiLoadData(&s.env, 39, -1, &q);
    if (rc < 0) state.SkipWithError("block refused");
    benchmark::DoNotOptimize(rc);
  }
  // A refused row would time the rejection path instead of the load.
  for (int16_t st : b.statuses)
    if (st != LOAD_ROW_OK) state.SkipWithError("a row was refused");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LoadBlock)->Unit(benchmark::kMicrosecond);

// The anchor: each field's length found with memchr, nothing else.
void BM_FieldLengths(benchmark::State& state) {
  Block b;
  std::vector<uint64_t> lengths(static_cast<size_t>(kRows * kCols));
  for (auto _ : state) {
    uint64_t* out = lengths.data();
    for (int c = 0; c < kCols; c++) {
      const char* p = b.cols[static_cast<size_t>(c)].data();
      const size_t w = static_cast<size_t>(kWidths[c]);
      for (int64_t r = 0; r < kRows; r++, p += w) {
        const void* nul = memchr(p, 0, w);
        *out++ = nul ? static_cast<uint64_t>(static_cast<const char*>(nul) - p) : w;
      }
    }
    benchmark::DoNotOptimize(lengths.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FieldLengths)->Unit(benchmark::kMicrosecond);

}  // namespace
