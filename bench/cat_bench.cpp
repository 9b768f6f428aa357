// A cached single-row catalog query (one integer input, two integer
// outputs) against SQLite's prepared statement for the same lookup on an
// in-memory table of the same rows. The catalog's plan answers from an
// unordered_map (the test double's direct plan); BM_plan_alone measures that
// answer by itself, so the dictionary's own share (cache lookup, slot,
// marshalling both ways) is BM_catRunQuery minus BM_plan_alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <utility>

#include "bench/cat_sqlite_anchor.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kRows = 4096;
constexpr int64_t kQuery = 5820;  // one input, two outputs

std::unordered_map<int64_t, std::pair<int64_t, int64_t>>& rows() {
  static std::unordered_map<int64_t, std::pair<int64_t, int64_t>> r = [] {
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> m;
    for (int64_t k = 1; k <= kRows; k++) m[k] = {k * 3, k * 7};
    return m;
  }();
  return r;
}

void putInt(char* slot, int64_t v) {
  NULLFLG flag = 0;
  memcpy(slot, &flag, sizeof flag);
  memcpy(slot + WDB_SLOT_VALUE, &v, sizeof v);
}

// The plan's whole answer: read the key, look it up, fill both output slots.
int64_t answer(envblock*, qepSo* so) {
  const qepHdr* h = so->pstHdr;
  int64_t key;
  memcpy(&key, so->pcThrmem + h->plstIns[0].lOffset + WDB_SLOT_VALUE, sizeof key);
  auto it = rows().find(key);
  if (it == rows().end()) return 0;
  putInt(so->pcThrmem + h->plstOuts[0].lOffset, it->second.first);
  putInt(so->pcThrmem + h->plstOuts[1].lOffset, it->second.second);
  return 1;
}

struct Request {
  Request() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    env.curusr = 1;
    user.trncor = 1;
    user.lIsoLevel = 1001;
    if (x_startup.maxusers < 4) x_startup.maxusers = 4;
    utlCreateGlobalHeaps(&env, false);
    fakeReset();
    catFakeInit(&env);
    catFakeDefineDirect(kQuery, {{integerT}, {integerT, integerT}, false, nullptr}, answer);
    catMakeBootstrapQeps(&env);
    int64_t key = 1, a = 0, b = 0;
    catRunQuery(&env, kQuery, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8);  // compiles
    hpFreeAll(&env, x_CallHeap);
    catFakeLean(true);
    fakeRecord(false);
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

void BM_catRunQuery(benchmark::State& state) {
  Request& r = request();
  int64_t key = 1, a = 0, b = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(catRunQuery(&r.env, kQuery, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8));
    benchmark::DoNotOptimize(a + b);
    key = key % kRows + 1;
  }
}
BENCHMARK(BM_catRunQuery);

void BM_plan_alone(benchmark::State& state) {
  Request& r = request();
  int64_t id = kQuery;
  auto* qep = static_cast<CachedCatQep*>(caLookup(&r.env, x_QEPCache, 8, &id, ddCATQEP_OBJ, caNOPIN));
  char thrmem[64] = {};
  qepSo so{};
  so.pstHdr = qep->pstHdr;
  so.pcThrmem = thrmem;
  int64_t key = 1;
  for (auto _ : state) {
    putInt(thrmem + qep->pstHdr->plstIns[0].lOffset, key);
    benchmark::DoNotOptimize(answer(&r.env, &so));
    benchmark::ClobberMemory();
    key = key % kRows + 1;
  }
}
BENCHMARK(BM_plan_alone);

void BM_sqlite_step(benchmark::State& state) { catSqliteLookup(state, kRows); }
BENCHMARK(BM_sqlite_step);

}  // namespace
