// The row pipeline of the column-expression node's value-by-value functions
// over 1,000,000 rows of one integer-width text column, with an identity row
// function, against a hand-written loop making the same bridge calls (one
// al_col_count and al_dom_retrieve per window, one al_col_count and
// al_col_load per batch, the selection, the two index builds) and copying
// the same bytes (target: within 1.2x). Over the bridge's lean fake engine,
// recording off; its retrieve fills every field of the window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr CID kSrc = 800, kSrcDom = 810, kDst = 900, kDstDom = 910;
constexpr uint64_t kRows = 1000000;
constexpr uint64_t kWindowBytes = 524288, kBatch = 262136;

struct Request {
  Request() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    fakeLean(true);
    fakeRecord(false);
    fakeSetInfo(kSrc, 36, kRows);
    fakeSetPair(5000, 5001);
    fakeOnFill([](const std::string& name, const std::vector<uint64_t>& args, void* buf) {
      if (name != "dom_retrieve") return;
      const uint64_t w = args[4];
      auto* out = static_cast<char*>(buf);
      const uint64_t fields = kWindowBytes / w;
      for (uint64_t i = 0; i < fields; i++) {
        char* f = out + i * w;
        memcpy(f, "1234567", 8);
        f[7] = static_cast<char>('0' + i % 10);
        f[8] = '\0';
      }
    });
    user.trncor = 1;
    user.lIsoLevel = 1001;
    xTraceLevel = 0;
    xSuppressTrace = 0;
    if (x_startup.maxusers < 1) x_startup.maxusers = 1;
    utlCreateGlobalHeaps(&env, false);
    user.pvTempPool = TempPoolInitialize(&env);
  }
  excStack_t stack;
  userctrl user{};
  ThreadInfo thread;
  envblock env{};
};

Request& request() {
  static Request r;
  return r;
}

const uint64_t kW = static_cast<uint64_t>(utlGetDispSize(integerT));

int64_t identity(envblock*, void*, const char* const* texts, char* slot) {
  const size_t n = strlen(texts[0]);
  memcpy(slot, texts[0], n);
  return static_cast<int64_t>(n);
}

template <class F>
void inFrame(Request& r, F&& f) {
  excStatus_t st;
  excTry(r.env.exceptions, st, f, [](excStatus_t&) {}, [](excStatus_t&) {});
}

void BM_row_pipeline(benchmark::State& state) {
  Request& r = request();
  const qepRowCol col{kSrc, kSrcDom, kW};
  const qepRowJob job{&col, 1, 0, kDst, kDstDom, kW, 0, false, false, identity, nullptr};
  for (auto _ : state) {
    inFrame(r, [&] { qepRowRun(&r.env, job); });
    TempPoolReset(&r.env);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_row_pipeline)->Unit(benchmark::kMillisecond);

// The same calls and bytes written out by hand for this one case.
void BM_hand_loop(benchmark::State& state) {
  Request& r = request();
  envblock* env = &r.env;
  const uint64_t W = kWindowBytes / kW, B = kBatch;
  for (auto _ : state) {
    inFrame(r, [&] {
      const auto n = static_cast<uint64_t>(al_col_info(env, kSrc, 36));
      const SID sel = qep_rel_create_sel(env);
      const CID iter = qep_rel_info(env, sel, 353);
      char* fetch = static_cast<char*>(malloc(kW * W));
      char* load = static_cast<char*>(malloc(kW * B));
      auto* vals = static_cast<VALS*>(malloc(offsetof(VALS, u) + B * sizeof(VAL)));
      vals->argc = 0;
      vals->arytype = 0x101;
      vals->coldom = 0;
      uint64_t pos = W;
      char* slot = load;
      for (uint64_t t = 1; t <= n; t++) {
        if (pos == W) {
          const uint64_t rows = W < n - t + 1 ? W : n - t + 1;
          al_col_count(env, iter, kSrc, t, static_cast<uint32_t>(rows));
          al_dom_retrieve(env, kSrcDom, kSrc, iter, fetch, kW, kW - 1);
          pos = 0;
        }
        char* text = fetch + pos++ * kW;
        text[kW - 1] = '\0';
        VAL& v = vals->u.vals[vals->argc++];
        if (text[0] == '\0' || (text[0] == ' ' && text[1] == '\0')) {
          v = VAL{0, nullptr};
        } else {
          const size_t len = strlen(text);
          memcpy(slot, text, len);
          v = VAL{len, reinterpret_cast<const uint8_t*>(slot)};
        }
        slot += kW;
        if (vals->argc == B || t == n) {
          al_col_count(env, iter, kSrc, t - vals->argc + 1, vals->argc);
          al_col_load(env, kDst, iter, kDstDom, vals);
          vals->argc = 0;
          slot = load;
        }
      }
      utlColIndex(env, kDst);
      al_dom_index(env, kDstDom);
      qep_rel_remove(env, sel, 37);
      free(fetch);
      free(load);
      free(vals);
    });
    TempPoolReset(env);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_hand_loop)->Unit(benchmark::kMillisecond);

}  // namespace
