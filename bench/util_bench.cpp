// SQL-layer runtime support against plain references: engine mutexes against
// a bare pthread mutex, the blank-padded comparison against strcasecmp, and an
// exception frame with a raise against a bare C++ try/throw.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <strings.h>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/standin.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xstring.h"

static void BM_pthread_mutex(benchmark::State& state) {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state) {
    pthread_mutex_lock(&m);
    benchmark::ClobberMemory();
    pthread_mutex_unlock(&m);
  }
}
BENCHMARK(BM_pthread_mutex);

static void BM_XSemMutex(benchmark::State& state) {
  envblock env{};
  env.ulThreadId = WdbGetThreadId();
  WdbEngMutex_t m;
  XSemMutexOpen(&env, &m, 0);
  for (auto _ : state) {
    XSemMutexGet(&env, &m, 0);
    benchmark::ClobberMemory();
    XSemMutexRelease(&env, &m);
  }
  XSemMutexClose(&env, &m);
}
BENCHMARK(BM_XSemMutex);

static void BM_XSemMutexReentry(benchmark::State& state) {
  envblock env{};
  env.ulThreadId = WdbGetThreadId();
  WdbEngMutex_t m;
  XSemMutexOpen(&env, &m, 0);
  XSemMutexGet(&env, &m, 0);
  for (auto _ : state) {
    XSemMutexGet(&env, &m, 0);
    benchmark::ClobberMemory();
    XSemMutexRelease(&env, &m);
  }
  XSemMutexRelease(&env, &m);
  XSemMutexClose(&env, &m);
}
BENCHMARK(BM_XSemMutexReentry);

static const char kA[] = "customer_account_balance_total  ";
static const char kB[] = "CUSTOMER_ACCOUNT_BALANCE_TOTAL";

static void BM_strcasecmp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(strcasecmp(kA, kB));
}
BENCHMARK(BM_strcasecmp);

static void BM_xstrcmp_nocase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xstrcmp(kA, kB, XSTR_NOCASE, nullptr));
}
BENCHMARK(BM_xstrcmp_nocase);

static void BM_cpp_throw(benchmark::State& state) {
  for (auto _ : state) {
    try {
      throw excUnwind{};
    } catch (const excUnwind&) {
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_cpp_throw);

static void BM_excTry_raise(benchmark::State& state) {
  excStack_t stack;
  excStackInit(&stack);
  envblock env{};
  env.exceptions = &stack;
  excHead* rec = excError(&env, -1, "bench");
  for (auto _ : state) {
    excStatus_t st;
    excTry(
        &stack, st, [&] { excJump(&stack, rec); }, [](excStatus_t& s) { s.peType = nullptr; }, excNoFinally);
  }
  utlCallHeapFreeUser(&env);
}
BENCHMARK(BM_excTry_raise);
