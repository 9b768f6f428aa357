// LPAD(s, 20, 'xy') over 1,000,000 VARCHAR(16) values through the row
// pipeline, against a hand-written loop making the same bridge calls and
// XengPadString over the same texts (target: within 1.3x). Over the
// bridge's lean fake engine, recording off; its retrieve fills every field
// of the window with texts of 1 to 15 characters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr CID kSrc = 800, kSrcDom = 810, kDst = 900, kDstDom = 910;
constexpr AID kResAtt = 920;
constexpr DID kResDom = 930;
constexpr uint64_t kRows = 1000000;
constexpr uint64_t kWindowBytes = 524288;
constexpr WdbDataType kSrcType = varcharT | 16, kResType = varcharT | 20;
constexpr int64_t kLpad = 1210, kLength = 20;
constexpr char kPad[] = "xy";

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
    fakeSetRelInfo(kResAtt, 306, kDst);
    fakeSetRelInfo(kResAtt, 308, kResDom);
    fakeSetRelInfo(kResDom, 258, kDstDom);
    fakeOnFill([](const std::string& name, const std::vector<uint64_t>& args, void* buf) {
      if (name != "dom_retrieve") return;
      const uint64_t w = args[4];
      auto* out = static_cast<char*>(buf);
      const uint64_t fields = kWindowBytes / w;
      for (uint64_t i = 0; i < fields; i++) {
        char* f = out + i * w;
        const size_t n = 1 + i % 15;
        memset(f, 'a' + static_cast<int>(i % 26), n);
        f[n] = '\0';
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

const uint64_t kW = static_cast<uint64_t>(utlGetDispSize(kSrcType));
const uint64_t kL = (static_cast<uint64_t>(utlGetDispSize(kResType)) + 7) & ~uint64_t{7};

template <class F>
void inFrame(Request& r, F&& f) {
  excStatus_t st;
  excTry(r.env.exceptions, st, f, [](excStatus_t&) {}, [](excStatus_t&) {});
}

void BM_lpad_pipeline(benchmark::State& state) {
  Request& r = request();
  std::vector<uint64_t> so((sizeof(qepNexprso) + 3 * sizeof(qepNexprparamso) + 7) / 8);
  auto* s = reinterpret_cast<qepNexprso*>(so.data());
  s->sNParams = 3;
  s->lOper = kLpad;
  s->lResltType = kResType;
  s->astParams()[0] = {0, 0, kSrcType, 0, nullptr};
  s->astParams()[1] = {1, 0, integerT, 0, nullptr};
  s->astParams()[2] = {1, 0, characterT | 2, 0, nullptr};
  std::vector<uint64_t> to((qepNexprtoSize(3) + 7) / 8);
  auto* t = reinterpret_cast<qepNexprto*>(to.data());
  uint64_t att = kResAtt;
  t->plResltAtt = &att;
  static const char kN[] = "20";
  CEX cex{};
  cex.src1 = CEXV{kSrc, kSrcDom, VAL{0, nullptr}};
  cex.src2 = CEXV{0, 164, VAL{2, reinterpret_cast<const uint8_t*>(kN)}};
  cex.src3 = CEXV{0, 169, VAL{2, reinterpret_cast<const uint8_t*>(kPad)}};
  VAL sel{0, nullptr};
  for (auto _ : state) {
    inFrame(r, [&] { expPadString(&r.env, s, t, &cex, &sel); });
    TempPoolReset(&r.env);
  }
  state.counters["batch"] = static_cast<double>(std::min<uint64_t>(16777216 / kL, 262136));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_lpad_pipeline)->Unit(benchmark::kMillisecond);

// The same calls, with XengPadString on the same texts, written out by hand.
void BM_lpad_hand_loop(benchmark::State& state) {
  Request& r = request();
  envblock* env = &r.env;
  const uint64_t W = kWindowBytes / kW, B = std::min<uint64_t>(16777216 / kL, 262136);
  for (auto _ : state) {
    inFrame(r, [&] {
      const auto n = static_cast<uint64_t>(al_col_info(env, kSrc, 36));
      const SID sel = qep_rel_create_sel(env);
      const CID iter = qep_rel_info(env, sel, 353);
      char* fetch = static_cast<char*>(malloc(kW * W));
      char* load = static_cast<char*>(malloc(kL * B));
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
        if (text[0] == '\0') {
          v = VAL{0, nullptr};
        } else {
          const char* end = XengPadString(slot, text, kLength, kPad, kLpad);
          v = VAL{static_cast<uint64_t>(end - slot), reinterpret_cast<const uint8_t*>(slot)};
        }
        slot += kL;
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
BENCHMARK(BM_lpad_hand_loop)->Unit(benchmark::kMillisecond);

}  // namespace
