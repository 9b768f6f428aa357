// The KVF value and token caches. FindToken (modes -2, 0 and 2) of 1,000,000
// values against a domain of 1,000,000 sorted texts in direct mode, after a
// first pass decoded its blocks, against std::lower_bound over a
// std::vector<std::string> of the same values; GetToken over every row of a
// 10,000,000-row column in order, decoding included, against CCLRF::ReadBlock
// of all its blocks into one buffer. Files go to KVF_BENCH_DIR (default the
// current folder).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "loader/kvfdcl/caches.h"
#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/tests/session_feed.h"

using namespace loader;

namespace {

constexpr size_t kValues = 1000000;
constexpr size_t kRows = 10000000;

std::string BenchPath(const char* name) {
  const char* dir = getenv("KVF_BENCH_DIR");
  return std::string(dir && *dir ? dir : ".") + "/" + name;
}

struct Data {
  std::vector<std::string> values;   // sorted
  std::vector<std::string> queries;  // half stored, half between two stored
  std::string path;
};

// Writes the file once: the domain of sorted texts and a column of random
// tokens over it.
Data& Table() {
  static Data data = [] {
    Data d;
    kvftest::DomSpec dom;
    dom.name = "Customer";
    dom.maxLen = 24;
    char v[32];
    for (size_t i = 0; i < kValues; ++i) {
      snprintf(v, sizeof v, "customer %08zu", i * 2);
      dom.values.push_back(v);
    }
    kvftest::ColSpec c;
    c.name = "CCustomer";
    std::mt19937 random(7);
    c.tokens.resize(kRows);
    for (uint32_t& t : c.tokens) t = 1 + random() % static_cast<uint32_t>(kValues);
    dom.columns.push_back(std::move(c));
    d.values = dom.values;
    for (size_t i = 0; i < kValues; ++i) {
      snprintf(v, sizeof v, "customer %08zu", static_cast<size_t>(random() % (2 * kValues)));
      d.queries.push_back(v);
    }
    d.path = BenchPath("bench_cache.kvf");
    kvftest::SessionTable t({dom}, kRows, &t);
    fflush(stdout);
    int saved = dup(1);
    FILE* devnull = fopen("/dev/null", "w");
    dup2(fileno(devnull), 1);
    bool ok = t.Write(d.path, nullptr, 1);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(devnull);
    if (!ok) d.path.clear();
    return d;
  }();
  return data;
}

void BM_FindToken(benchmark::State& state) {
  Data& d = Table();
  int32_t mode = static_cast<int32_t>(state.range(0));
  CDomCacheRef ref(400, 128, 0, nullptr);
  if (d.path.empty() || !ref.Open(d.path.c_str(), nullptr, 0) || !ref.Cache()->Direct()) {
    state.SkipWithError("no direct-mode cache");
    return;
  }
  uint32_t token = 0;
  for (const std::string& q : d.queries) ref.FindToken(&token, 0, q.c_str(), mode);  // decodes
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& q : d.queries) {
      ref.FindToken(&token, 0, q.c_str(), mode);
      sum += token;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["blocks"] = ref.Cache()->BlockCount();
}

void BM_LowerBound(benchmark::State& state) {
  Data& d = Table();
  int32_t mode = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& q : d.queries) {
      auto it = mode > 0 ? std::upper_bound(d.values.begin(), d.values.end(), q)
                         : std::lower_bound(d.values.begin(), d.values.end(), q);
      size_t i = static_cast<size_t>(it - d.values.begin());
      if (mode == 0) i = it != d.values.end() && *it == q ? i + 1 : 0;
      sum += i;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_GetTokenInOrder(benchmark::State& state) {
  Data& d = Table();
  for (auto _ : state) {
    CColumnCache r(1);
    if (d.path.empty() || !r.Open(d.path.c_str(), nullptr, "CCustomer")) {
      state.SkipWithError("no column");
      break;
    }
    uint64_t sum = 0;
    for (int64_t row = 0; row < static_cast<int64_t>(kRows); ++row) sum += r.GetToken(row);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_ReadBlocks(benchmark::State& state) {
  Data& d = Table();
  std::vector<uint32_t> all(kRows + kKVFTokensPerBlock);
  for (auto _ : state) {
    CCLRF f;
    if (d.path.empty() || !f.Open(d.path.c_str(), nullptr)) {
      state.SkipWithError("no file");
      break;
    }
    int32_t n = f.OpenColumn(0, 0);
    size_t at = 0;
    for (int32_t b = 0; b < n; ++b) at += static_cast<size_t>(f.ReadBlock(b, all.data() + at)) / 4;
    uint64_t sum = 0;
    for (size_t i = 0; i < kRows; ++i) sum += all[i];
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

BENCHMARK(BM_FindToken)->Arg(-2)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerBound)->Arg(-2)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTokenInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
