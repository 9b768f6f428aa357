// The worksheet's string cache: 1,000,000 GetString hits over 300 ids
// (their blocks read once before), against a std::unordered_map lookup of
// the same ids; both under one mutex.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "worksheet/app/wsmessages.h"

namespace {

// Builds string blocks in memory and hands them to AfxResource objects, so GetString can be timed
// on known text. The Table is a static because its entries were given pointers into its own
// blocks. Both benchmarks add up first characters and pass the sum to DoNotOptimize, which keeps
// the lookups from being removed.
constexpr UINT kIds = 300;

// 300 strings in 19 blocks of a module of the benchmark's own.
struct Table {
  char tag = 0;
  std::vector<std::u16string> blocks;
  std::vector<std::unique_ptr<AfxResource>> entries;
  HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(&tag); }
  Table() {
    // Room for 300 / 16 + 1 = 19 blocks up front: a reallocation would move the strings whose
    // data() the entries were given.
    blocks.reserve(kIds / 16 + 1);
    for (UINT b = 0; b <= (kIds - 1) / 16; ++b) {
      std::u16string block;
      for (UINT i = 0; i < 16; ++i) {
        std::u16string s = b * 16 + i < kIds ? u"string number " + std::u16string(1, u'A' + i % 26) : u"";
        // A length unit precedes the text; ids 300 to 303 fill the last block with length 0.
        block += static_cast<char16_t>(s.size());
        block += s;
      }
      blocks.push_back(block);
      entries.push_back(std::make_unique<AfxResource>(Module(), RT_STRING_BLOCK, b + 1, blocks.back().data()));
    }
  }
};

void BM_GetStringHits(benchmark::State& state) {
  static Table table;
  for (UINT id = 0; id < kIds; ++id) GetString(table.Module(), id);
  for (auto _ : state) {
    size_t n = 0;
    // 7 and 300 share no factor, so the stride reaches every id.
    for (UINT i = 0; i < 1000000; ++i) n += GetString(table.Module(), (i * 7) % kIds)[0];
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_GetStringHits)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapUnderAMutex(benchmark::State& state) {
  std::unordered_map<uint32_t, std::string> map;
  for (UINT id = 0; id < kIds; ++id) map[id] = "string number " + std::string(1, static_cast<char>('A' + id % 16 % 26));
  std::mutex lock;
  for (auto _ : state) {
    size_t n = 0;
    for (UINT i = 0; i < 1000000; ++i) {
      std::lock_guard<std::mutex> g(lock);
      n += map.find((i * 7) % kIds)->second[0];
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_UnorderedMapUnderAMutex)->Unit(benchmark::kMillisecond);

}  // namespace
