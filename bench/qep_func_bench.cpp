// LPAD(s, 20, 'xy') over 1,000,000 VARCHAR(16) values through the row
// pipeline, against a hand-written loop making the same bridge calls and
// XengPadString over the same texts (target: within 1.3x). Over the
// bridge's lean fake engine, recording off; its retrieve fills every field
// of the window with texts of 1 to 15 characters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/qep_row_loop.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/exec/qep/qepto.h"

namespace {

using namespace qep_bench;

constexpr AID kResAtt = 920;
constexpr DID kResDom = 930;
constexpr WdbDataType kSrcType = varcharT | 16, kResType = varcharT | 20;
constexpr int64_t kLpad = 1210, kLength = 20;
constexpr char kPad[] = "xy";

Request& request() {
  static Request r([](char* f, uint64_t i) {
    const size_t n = 1 + i % 15;
    memset(f, 'a' + static_cast<int>(i % 26), n);
    f[n] = '\0';
  });
  static const bool once = [] {
    fakeSetRelInfo(kResAtt, 306, kDst);
    fakeSetRelInfo(kResAtt, 308, kResDom);
    fakeSetRelInfo(kResDom, 258, kDstDom);
    return true;
  }();
  (void)once;
  return r;
}

const uint64_t kW = static_cast<uint64_t>(utlGetDispSize(kSrcType));
const uint64_t kL = (static_cast<uint64_t>(utlGetDispSize(kResType)) + 7) & ~uint64_t{7};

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
  state.counters["batch"] = static_cast<double>(std::min<uint64_t>(16777216 / kL, kBatch));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_lpad_pipeline)->Unit(benchmark::kMillisecond);

// The same calls, with XengPadString on the same texts, written out by hand.
void BM_lpad_hand_loop(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    inFrame(r, [&] {
      handLoop(&r.env, kW, kL, [](const char* text, char* slot) -> int64_t {
        return XengPadString(slot, text, kLength, kPad, kLpad) - slot;
      });
    });
    TempPoolReset(&r.env);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_lpad_hand_loop)->Unit(benchmark::kMillisecond);

}  // namespace
