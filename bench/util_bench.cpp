// SQL-layer runtime support against plain references: engine mutexes against
// a bare pthread mutex, the blank-padded comparison against strcasecmp, an
// exception frame with a raise against a bare C++ try/throw, heap blocks
// against malloc/free, memory-object allocation against a monotonic buffer
// and a keyed-object-cache hit against an unordered_map under a mutex.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <strings.h>

#include <memory_resource>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xstring.h"

static void BM_pthread_mutex(benchmark::State& state) {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state) {
    pthread_mutex_lock(&m);
    // The clobber makes the compiler treat memory as changed between lock and unlock, standing in
    // for a critical section without adding work to it. The engine mutex loops do the same, so the
    // figures compare.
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
  // Opening and closing stay outside the loop, which times one uncontended get and release.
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
  // This outer get holds the mutex for the whole loop, so each get inside it is a nested one and
  // each inner release still leaves the mutex held. The release after the loop pairs with this get
  // and has to come before the close.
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

// The two names differ in case and in kA's two trailing blanks. strcasecmp walks all 30 letters
// and underscores and then finds a blank against the terminator, so both comparisons have to go
// through the full name.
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
  x_startup.maxusers = 1;
  utlCreateGlobalHeaps(&env, false);
  // The error record is built once, before the loop, and raised again in each pass. Only the
  // frame, the jump and the handler are timed, not the making of the record.
  excHead* rec = excError(&env, -1, "bench");
  for (auto _ : state) {
    excStatus_t st;
    excTry(
        &stack, st, [&] { excJump(&stack, rec); }, [](excStatus_t& s) { s.peType = nullptr; }, excNoFinally);
  }
  utlDestroyGlobalHeaps(&env);
}
BENCHMARK(BM_excTry_raise);

// 1,000 blocks of 16 to 512 bytes, then all of them back.
static std::vector<int64_t> block_sizes() {
  std::vector<int64_t> v;
  uint32_t x = 1;
  for (int i = 0; i < 1000; i++) {
    // The unsigned product wraps at 2^32 by definition, and the fixed start value gives both heap
    // benchmarks the same sizes. The first step makes x 1103527590; its upper half is 16838, 16838
    // % 497 is 437, and the first size is 453. The upper half is used because the low bits of such
    // a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    v.push_back(16 + (x >> 16) % 497);
  }
  return v;
}

static void BM_malloc_free(benchmark::State& state) {
  std::vector<int64_t> sizes = block_sizes();
  std::vector<void*> p(sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); i++) p[i] = malloc(static_cast<size_t>(sizes[i]));
    benchmark::ClobberMemory();
    for (void* q : p) free(q);
  }
}
BENCHMARK(BM_malloc_free);

static void BM_hpAlloc_hpFreeAll(benchmark::State& state) {
  std::vector<int64_t> sizes = block_sizes();
  envblock env{};
  env.ulThreadId = WdbGetThreadId();
  // One heap serves all passes: hpFreeAll gives back the blocks but leaves the heap usable, and
  // hpDestroy ends it after the loop. Its creation is not timed.
  HEAP heap = hpCreate(&env, 1 << 20, 128 << 10, 0, 1);
  for (auto _ : state) {
    for (int64_t s : sizes) benchmark::DoNotOptimize(hpAlloc(&env, heap, s));
    hpFreeAll(&env, heap);
  }
  hpDestroy(&env, heap);
}
BENCHMARK(BM_hpAlloc_hpFreeAll);

// 4,096 allocations of 8 to 64 bytes into a fresh arena each time.
static void BM_pmr_monotonic(benchmark::State& state) {
  for (auto _ : state) {
    std::pmr::monotonic_buffer_resource r(4096);
    // The sizes cycle through 8, 16, .. 64, 36 bytes on average, so a pass asks for 147,456 bytes.
    // That is far beyond the first 4,096, and the arena's growth is part of the figure.
    for (int i = 0; i < 4096; i++) benchmark::DoNotOptimize(r.allocate(8 + (i & 7) * 8, 8));
  }
}
BENCHMARK(BM_pmr_monotonic);

static void BM_mobAlloc(benchmark::State& state) {
  envblock env{};
  env.ulThreadId = WdbGetThreadId();
  HEAP heap = hpCreate(&env, 1 << 20, 128 << 10, 0, 1);
  for (auto _ : state) {
    // The memory object is made and freed within each pass, like the arena above, while the heap
    // beneath it lives on. The request sizes have to stay the same in both loops.
    MOB m = mobInstantiate(&env, 2048, 2048, heap);
    for (int i = 0; i < 4096; i++) benchmark::DoNotOptimize(mobAlloc(&env, m, 8 + (i & 7) * 8));
    mobFree(&env, m, false);
  }
  hpDestroy(&env, heap);
}
BENCHMARK(BM_mobAlloc);

// A keyed-object-cache hit (lookup and unpin) on a shared cache of 10,000
// objects with 16-byte keys, against an unordered_map find under a mutex.
namespace {
constexpr int kCacheObjects = 10000;
std::string bench_key(int i) {
  int64_t k[2] = {i, 7};
  // The length is given explicitly because the raw integers contain zero bytes, at which a C
  // string would end.
  return std::string(reinterpret_cast<const char*>(k), 16);
}
}  // namespace

static void BM_unordered_map_find(benchmark::State& state) {
  std::unordered_map<std::string, std::vector<char>> map;
  for (int i = 0; i < kCacheObjects; i++) map[bench_key(i)] = std::vector<char>(64);
  std::mutex mu;
  std::vector<std::string> keys;
  // 7919 shares no factor with 10,000, so the stride visits each key exactly once before
  // repeating: 0, 7919, 5838, 3757 and so on. Lookups thus do not follow the order of insertion.
  // The cache benchmark uses the same order.
  for (int i = 0; i < kCacheObjects; i++) keys.push_back(bench_key((i * 7919) % kCacheObjects));
  size_t i = 0;
  for (auto _ : state) {
    // The guard is taken anew in each pass, so the lock and unlock are timed with the find.
    std::lock_guard<std::mutex> g(mu);
    auto it = map.find(keys[i++ % keys.size()]);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_unordered_map_find);

static void BM_caLookup_caUnpin(benchmark::State& state) {
  envblock env{};
  excStack_t stack;
  excStackInit(&stack);
  env.ulThreadId = WdbGetThreadId();
  env.exceptions = &stack;
  CACHEID c = caCreate(&env, 16 << 20, 1 << 20, 64 << 10, 0, true);
  std::vector<std::string> keys;
  for (int i = 0; i < kCacheObjects; i++) {
    std::string k = bench_key(i);
    int64_t st = 0;
    void* o = caNew(&env, c, 64, 0, 16, k.data(), 0, &st, 1);
    caValidate(&env, o, 0);
    // The pin from creation is dropped here, before the timed loop; there each lookup is likewise
    // matched by one unpin, so pins do not pile up over the passes.
    caUnpin(&env, o, false);
  }
  for (int i = 0; i < kCacheObjects; i++) keys.push_back(bench_key((i * 7919) % kCacheObjects));
  size_t i = 0;
  for (auto _ : state) {
    const std::string& k = keys[i++ % keys.size()];
    void* o = caLookup(&env, c, 16, k.data(), 0, 0);
    benchmark::DoNotOptimize(o);
    caUnpin(&env, o, false);
  }
  caDestroy(&env, c);
}
BENCHMARK(BM_caLookup_caUnpin);
