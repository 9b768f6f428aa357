// The engine bridge's frame against a direct engine call: al_col_info with
// tracing off, without and with a statement time-out, against col_info on
// the same fake engine (lean mode: an unordered_map lookup, no lock); and
// al_rel_info for a user that has a transaction, without time-out, against
// rel_info on the same fake. The admission of a parallel section's workers
// (utlParaThreadBegin and utlParaThreadEnd) against std::counting_semaphore:
// one thread with room to spare, and four threads against a limit of two (30
// of the section's 32 places taken beforehand). The temporary object pool:
// qep_rel_info answered from its lookup tables (codes 306, 308 and 353 over
// 64 objects) against std::unordered_map::find on the same ids, and one
// statement's pool bookkeeping (a relation, four attributes, two selections,
// then TempPoolReset) with the heaps' allocations after the first statement
// as counters. Value conversion over 10,000 values per iteration: integer
// slots to engine text (utlQlVal2N) against std::to_chars, integer texts to
// slots (utlNVal2Ql) against std::from_chars, and decimal slots to text
// against ctml2asc on the same numbers.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <semaphore>
#include <string>
#include <vector>
#include <unordered_map>
#include <utility>

#include "engine/math/cnum.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr CID kCols = 1024;

struct Request {
  Request() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    fakeLean(true);
    for (CID c = 1; c <= kCols; c++) {
      fakeSetInfo(c, 39, static_cast<int64_t>(c * 3));
      fakeSetRelInfo(c, 258, static_cast<int64_t>(c * 5));
    }
    user.trncor = 1;
    user.lIsoLevel = 1001;
    xTraceLevel = 0;
    xSuppressTrace = 0;
    if (x_startup.maxusers < 1) x_startup.maxusers = 1;
    utlCreateGlobalHeaps(&env, false);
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

void BM_direct_col_info(benchmark::State& state) {
  request();
  CID c = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(col_info(c, 39));
    c = c % kCols + 1;
  }
}
BENCHMARK(BM_direct_col_info);

void BM_al_col_info(benchmark::State& state) {
  Request& r = request();
  r.env.lTimeout = state.range(0);
  CID c = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(al_col_info(&r.env, c, 39));
    c = c % kCols + 1;
  }
  r.env.lTimeout = 0;
}
// 0: no time-out; a day: clock reads, time-out handed over and switched off,
// duration check.
BENCHMARK(BM_al_col_info)->Arg(0)->Arg(86400);

void BM_direct_rel_info(benchmark::State& state) {
  request();
  EID d = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rel_info(d, 258));
    d = d % kCols + 1;
  }
}
BENCHMARK(BM_direct_rel_info);

void BM_al_rel_info(benchmark::State& state) {
  Request& r = request();
  EID d = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(al_rel_info(&r.env, d, 258));
    d = d % kCols + 1;
  }
}
BENCHMARK(BM_al_rel_info);

// What two of the time-out path's clock reads cost by themselves.
void BM_clock_gettime_pair(benchmark::State& state) {
  for (auto _ : state) {
    alTime a{}, b{};
    alGetTime(&a);
    alGetTime(&b);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_clock_gettime_pair);

// ---- Admission of workers ----------------------------------------------------

// The request's section, opened once; `taken` places held by nobody.
void openSection(Request& r, int taken) {
  if (!r.env.pParaCtrl) {
    fakeRecord(false);
    r.user.hCtx = 1;
    utlBeginParallel(&r.env);
  }
  for (int i = 0; i < taken; i++) utlParaThreadBegin(&r.env);
}
void giveBack(Request& r, int taken) {
  for (int i = 0; i < taken; i++) utlParaThreadEnd(&r.env);
}

void BM_para_admit(benchmark::State& state) {
  Request& r = request();
  openSection(r, 0);
  for (auto _ : state) {
    utlParaThreadBegin(&r.env);
    utlParaThreadEnd(&r.env);
  }
}
BENCHMARK(BM_para_admit);

void BM_semaphore_admit(benchmark::State& state) {
  static std::counting_semaphore<32> sem(32);
  for (auto _ : state) {
    sem.acquire();
    sem.release();
  }
}
BENCHMARK(BM_semaphore_admit);

constexpr int kTakenForTwo = 30;

void BM_para_admit_limit2(benchmark::State& state) {
  Request& r = request();
  if (state.thread_index() == 0) openSection(r, kTakenForTwo);
  for (auto _ : state) {
    utlParaThreadBegin(&r.env);
    utlParaThreadEnd(&r.env);
  }
  if (state.thread_index() == 0) giveBack(r, kTakenForTwo);
}
BENCHMARK(BM_para_admit_limit2)->Threads(4)->UseRealTime();

void BM_semaphore_admit_limit2(benchmark::State& state) {
  static std::counting_semaphore<32> sem(2);
  for (auto _ : state) {
    sem.acquire();
    sem.release();
  }
}
BENCHMARK(BM_semaphore_admit_limit2)->Threads(4)->UseRealTime();

// ---- Temporary object pool -------------------------------------------------------

constexpr EID kPooled = 64;

// The request's pool with one relation of 64 attributes (ids 1 to 64) and 64
// selections (ids 1 to 64), made once.
void fillPool(Request& r) {
  if (r.user.pvTempPool) return;
  fakeRecord(false);
  r.user.pvTempPool = TempPoolInitialize(&r.env);
  const RID rel = qep_rel_create_rel(&r.env, REL_CREATE_TEMPORARY);
  for (EID id = 1; id <= kPooled; id++) {
    fakeSetPair(id, id * 7);
    qep_rel_create_att(&r.env, rel, 3, REL_ATT_NORMAL);
    fakeSetPair(id, id * 11);
    qep_rel_create_sel(&r.env);
  }
}

constexpr ARG kCodes[3] = {306, 308, 353};

void BM_pool_info(benchmark::State& state) {
  Request& r = request();
  fillPool(r);
  EID id = 1;
  int code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qep_rel_info(&r.env, id, kCodes[code]));
    id = id % kPooled + 1;
    code = code == 2 ? 0 : code + 1;
  }
}
BENCHMARK(BM_pool_info);

void BM_map_info(benchmark::State& state) {
  std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> atts, sels;
  for (EID id = 1; id <= kPooled; id++) {
    atts[id] = {id * 7, 3};
    sels[id] = {id * 11, 0};
  }
  EID id = 1;
  int code = 0;
  for (auto _ : state) {
    const auto& map = code == 2 ? sels : atts;
    auto it = map.find(id);
    benchmark::DoNotOptimize(code == 1 ? it->second.second : it->second.first);
    id = id % kPooled + 1;
    code = code == 2 ? 0 : code + 1;
  }
}
BENCHMARK(BM_map_info);

void poolStatement(Request& r) {
  const RID rel = qep_rel_create_rel(&r.env, REL_CREATE_TEMPORARY);
  for (int i = 0; i < 4; i++) qep_rel_create_att(&r.env, rel, static_cast<DID>(i), REL_ATT_NORMAL);
  qep_rel_create_sel(&r.env);
  qep_rel_create_sel(&r.env);
  TempPoolReset(&r.env);
}

void BM_pool_statement(benchmark::State& state) {
  Request& r = request();
  fillPool(r);
  poolStatement(r);  // the first statement fills the pool
  const uint64_t sess = x_SessHeap->stats.ulNumAllocs;
  const uint64_t call = x_CallHeap->stats.ulNumAllocs;
  for (auto _ : state) poolStatement(r);
  state.counters["sess_allocs"] = static_cast<double>(x_SessHeap->stats.ulNumAllocs - sess);
  state.counters["call_allocs"] = static_cast<double>(x_CallHeap->stats.ulNumAllocs - call);
}
BENCHMARK(BM_pool_statement);

}  // namespace

// ---- Value conversion --------------------------------------------------------------------

constexpr int kValues = 10000;

struct Values {
  Values() {
    std::mt19937_64 rng(5);
    for (int i = 0; i < kValues; i++) {
      const int64_t x = static_cast<int32_t>(rng() | 1);
      ints.push_back(x == INT32_MIN ? 0 : x);
      char t[24];
      *std::to_chars(t, t + 24, ints.back()).ptr = 0;
      texts.emplace_back(t);
      std::string d = std::to_string(rng() % 100000000) + "." + std::to_string(rng() % 100);
      CNUM n[XCNUM_LEN];
      asc2ctml(n, d.c_str());
      decimals.emplace_back(36, 0);
      memcpy(decimals.back().data() + 8, n, 28);
    }
  }
  std::vector<int64_t> ints;
  std::vector<std::string> texts;
  std::vector<std::vector<char>> decimals;  // slots
};

Values& values() {
  static Values v;
  return v;
}

void BM_ql_to_engine_int(benchmark::State& state) {
  Request& r = request();
  Values& v = values();
  char slot[16] = {};
  char out[24];
  for (auto _ : state) {
    for (int64_t x : v.ints) {
      memcpy(slot + 8, &x, 8);
      benchmark::DoNotOptimize(utlQlVal2N(&r.env, integerT, out, slot));
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ql_to_engine_int);

void BM_to_chars_int(benchmark::State& state) {
  Values& v = values();
  char out[24];
  for (auto _ : state) {
    for (int64_t x : v.ints) {
      char* end = std::to_chars(out, out + 24, x).ptr;
      *end = 0;
      benchmark::DoNotOptimize(end - out);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_to_chars_int);

void BM_engine_to_ql_int(benchmark::State& state) {
  Request& r = request();
  Values& v = values();
  char slot[16];
  for (auto _ : state) {
    for (const std::string& t : v.texts) {
      benchmark::DoNotOptimize(utlNVal2Ql(&r.env, integerT, slot, t.c_str(), 0));
      benchmark::DoNotOptimize(slot[8]);
    }
  }
}
BENCHMARK(BM_engine_to_ql_int);

void BM_from_chars_int(benchmark::State& state) {
  Values& v = values();
  for (auto _ : state) {
    for (const std::string& t : v.texts) {
      int32_t x = 0;
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), x));
      benchmark::DoNotOptimize(x);
    }
  }
}
BENCHMARK(BM_from_chars_int);

void BM_ql_to_engine_decimal(benchmark::State& state) {
  Request& r = request();
  Values& v = values();
  char out[96];
  for (auto _ : state)
    for (const std::vector<char>& d : v.decimals)
      benchmark::DoNotOptimize(utlQlVal2N(&r.env, decimalT | 0x0C02, out, d.data()));
}
BENCHMARK(BM_ql_to_engine_decimal);

void BM_ctml2asc_decimal(benchmark::State& state) {
  Values& v = values();
  char out[96];
  for (auto _ : state)
    for (const std::vector<char>& d : v.decimals) {
      benchmark::DoNotOptimize(ctml2asc(out, reinterpret_cast<const CNUM*>(d.data() + 8), 12, 2));
      benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_ctml2asc_decimal);
