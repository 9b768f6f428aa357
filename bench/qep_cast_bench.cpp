// DATE over 1,000,000 character values in the default form through the
// column-expression node's cast (the row pipeline, Cor2Date and the date's
// engine form) against a hand-written loop making the same bridge calls and
// binding the same texts with expBindChar and utlQlVal2N (target: within
// 1.3x). Over the bridge's lean fake engine with fixed texts.
#include <benchmark/benchmark.h>

#include "bench/qep_row_loop.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepto.h"

namespace {

using namespace qep_bench;

void fill(char* f, uint64_t i) {
  memcpy(f, "2004-02-1", 9);
  f[9] = static_cast<char>('1' + i % 9);
  f[10] = '\0';
}

Request& request() {
  static Request r(fill);
  return r;
}

constexpr uint64_t kDateSlot = 16;

void BM_cast_date(benchmark::State& state) {
  Request& r = request();
  fakeSetDomInfo(kSrcDom, 178, 169);
  uint64_t att = 0, rid = 0;
  inFrame(r, [&] {
    rid = qep_rel_create_rel(&r.env, 49);
    att = qep_rel_create_att(&r.env, rid, TEMP_DOM_DATETIME, 65);
  });
  qepNexprto t{&rid, &att, nullptr, nullptr};
  for (auto _ : state) {
    CEX cex{};
    cex.src1 = CEXV{kSrc, kSrcDom, VAL{0, nullptr}};
    VAL sel{0, nullptr};
    inFrame(r, [&] { expCast2Date(&r.env, &t, &cex, &sel, 1143); });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_cast_date)->Unit(benchmark::kMillisecond);

void BM_bind_loop(benchmark::State& state) {
  Request& r = request();
  const auto w = static_cast<uint64_t>(utlGetDispSize(characterT | 10));
  for (auto _ : state) {
    inFrame(r, [&] {
      handLoop(&r.env, w, kDateSlot, [&](const char* text, char* slot) {
        char date[16] = {};
        r.env.error = 0;
        expBindChar(&r.env, text, date, dateT, characterT | 10, static_cast<int64_t>(strlen(text)));
        char out[96];
        const int64_t n = utlQlVal2N(&r.env, dateT, out, date);
        memcpy(slot, out, static_cast<size_t>(n));
        return n;
      });
    });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_bind_loop)->Unit(benchmark::kMillisecond);

}  // namespace
